// The mail-message handle: recipient items and the prevent-copying setting.
#include "kvapi/mail/kvmailmsg.h"

namespace {

const char kSendToItem[] = "SendTo";
const char kCopyToItem[] = "CopyTo";
const char kBlindCopyToItem[] = "BlindCopyTo";
const char kKeepPrivateItem[] = "$KeepPrivate";

// Item flags of "SendTo".
constexpr uint16_t kRecipientFlags = 0x0045;

} // namespace

KVSTATUS KVMailMessage::Open(KVDocumentBody **body) const {
    if (KVSTATUS status = CheckForward())
        return status;
    *body = GetDocumentBody();
    return *body == nullptr ? KVERR_NOTE_MISMATCH : KVNOERROR;
}

KVSTATUS KVMailMessage::ReadList(KVDocumentBody *body, const char *itemName, KVText *list) {
    KVString name(itemName);
    if (!body->HasItem(name)) {
        *list = KVText();
        return KVWARN_NOT_FOUND;
    }
    return body->GetItem(name, list);
}

KVSTATUS KVMailMessage::WriteRecipients(KVDocumentBody *body, const KVText &list) {
    KVText entries;
    KVSTATUS status = list.GetCount() == 0 ? entries.Append(KVString()) : entries.SetValue(list);
    if (status != KVNOERROR)
        return KVReturnError(status);
    return body->CreateItem(KVString(kSendToItem), entries, kRecipientFlags, KVITEMOPTION_REPLACE_SAME_NAME,
                            nullptr);
}

KVSTATUS KVMailMessage::SplitNames(const KVString &names, KVText *list) {
    const char *text = names.GetTextPtr();
    const char *end = text + names.GetByteCount();
    for (const char *piece = text;;) {
        const char *comma = piece;
        while (comma < end && *comma != ',')
            ++comma;
        if (KVSTATUS status = list->Append(
                KVString(reinterpret_cast<const int *>(piece), static_cast<uint32_t>(comma - piece))))
            return status;
        if (comma == end)
            return KVNOERROR;
        piece = comma + 1;
    }
}

int KVMailMessage::PreventsCopying(KVDocumentBody *body) {
    KVString name(kKeepPrivateItem);
    if (!body->HasItem(name))
        return 0;
    KVText keep;
    if (KVSTATUS status = body->GetItem(name, &keep))
        throw status;
    KVString first = keep[0];
    uint32_t position = 0;
    return first.FindChar('1', 0, &position) == KVNOERROR || first.FindChar('2', 0, &position) == KVNOERROR;
}

KVSTATUS KVMailMessage::GetRecipients(KVText *list) const {
    return GetList(kSendToItem, list);
}

KVSTATUS KVMailMessage::GetCC(KVText *list) const {
    return GetList(kCopyToItem, list);
}

KVSTATUS KVMailMessage::GetBCC(KVText *list) const {
    return GetList(kBlindCopyToItem, list);
}

KVSTATUS KVMailMessage::GetList(const char *itemName, KVText *list) const {
    if (list == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    KVDocumentBody *body = nullptr;
    if (KVSTATUS status = Open(&body))
        return KVReturnError(status);
    return ReadList(body, itemName, list);
}

KVSTATUS KVMailMessage::SetRecipients(const KVText &list) const {
    KVDocumentBody *body = nullptr;
    if (KVSTATUS status = Open(&body))
        return KVReturnError(status);
    return WriteRecipients(body, list);
}

KVSTATUS KVMailMessage::SetRecipients(const KVString &names) const {
    KVText list;
    if (KVSTATUS status = SplitNames(names, &list))
        return KVReturnError(status);
    return SetRecipients(list);
}

int KVMailMessage::GetPreventCopying() const {
    KVDocumentBody *body = nullptr;
    if (KVSTATUS status = Open(&body))
        throw status;
    return PreventsCopying(body);
}
