// The mail-message handle: the items of a mail memo.
#include "kvapi/mail/kvmailmsg.h"

#include "kvapi/database/kvdb.h"
#include "kvapi/foundation/kvdtime.h"
#include "kvapi/foundation/kvdts.h"
#include "kvapi/foundation/kvsession.h"
#include "kvapi/richtext/item/kvrt.h"

namespace {

const char kSourceName[] = "sources/kvmail";

// Indexed by KVRECIPIENTTYPE.
const char *const kRecipientItems[] = {"SendTo", "CopyTo", "BlindCopyTo"};
// Names the same item as the first entry of kRecipientItems. WriteRecipients writes it directly,
// since it works on a body and takes no recipient type; the two spellings must stay equal.
const char kSendToItem[] = "SendTo";
const char kSubjectItem[] = "Subject";
const char kFromItem[] = "From";
const char kPostedDateItem[] = "PostedDate";
const char kBodyItem[] = "Body";
const char kPriorityItem[] = "DeliveryPriority";
const char kReportItem[] = "DeliveryReport";
const char kImportanceItem[] = "Importance";
const char kMoodItem[] = "SenderTag";
const char kReturnReceiptItem[] = "ReturnReceipt";
const char kKeepPrivateItem[] = "$KeepPrivate";
const char kAssistMailItem[] = "$AssistMail";

// Letters indexed by the enumerations (no terminator counted).
const char kPriorities[] = {'H', 'N', 'L'};
const char kImportances[] = {'1', '2', '3'};
const char kDeliveryReports[] = {'B', 'C', 'D', 'T', 'R', 'N'};
// The position of a letter is its enumeration value: KVMOODSTAMP_JOKE is 7 and the letter at index
// 7 is 'J'. The setters use sizeof of the table as the limit, so it must stay a list of
// characters; a string literal would add a NUL and let index 11 pass.
const char kMoodStamps[] = {'N', 'P', 'C', 'R', 'T', 'F', 'G', 'J', 'Y', 'Q', 'M'};

// Item flags: summary 0x0004, names 0x0040, signed 0x0001.
constexpr uint16_t kSignedRecipientFlags = 0x0045;
// Summary and names (0x0004 + 0x0040), leaving out the signed bit that the other recipient lists
// carry.
constexpr uint16_t kBlindRecipientFlags = 0x0044;
constexpr uint16_t kSubjectFlags = 0x0005;
constexpr uint16_t kLetterFlags = 0x0004;

// The type indexes kRecipientItems, and an enumeration with a fixed uint32_t base can hold values
// beyond its three names, so this must run before the lookup.
void AssertRecipientType(KVRECIPIENTTYPE type) {
    KVAssert(type == KVRECIPIENTTYPE_PRIMARY || type == KVRECIPIENTTYPE_CC || type == KVRECIPIENTTYPE_BCC,
             "type == KVRECIPIENTTYPE_PRIMARY || type == KVRECIPIENTTYPE_CC || type == KVRECIPIENTTYPE_BCC",
             kSourceName, __LINE__);
}

uint16_t RecipientFlags(KVRECIPIENTTYPE type) {
    return type == KVRECIPIENTTYPE_BCC ? kBlindRecipientFlags : kSignedRecipientFlags;
}

// The list as written: a null list becomes one empty entry.
KVSTATUS ListToWrite(const KVText &list, KVText *entries) {
    return list.GetCount() == 0 ? entries->Append(KVString("")) : entries->SetValue(list);
}

} // namespace

// --- Helpers shared with the document's mail operations ---

KVSTATUS KVMailMessage::ReadList(KVDocumentBody *body, const char *itemName, KVText *list) {
    KVString name(itemName);
    // Testing first turns a missing item into a warning with an emptied list, which callers can
    // tell from a failed read. The list pointer is used unchecked, so callers test it beforehand.
    if (!body->HasItem(name)) {
        *list = KVText();
        return KVWARN_NOT_FOUND;
    }
    return body->GetItem(name, list);
}

// Replaces the whole "SendTo" item of a body rather than adding to it. A null list still leaves an
// item behind, because ListToWrite supplies one entry.
KVSTATUS KVMailMessage::WriteRecipients(KVDocumentBody *body, const KVText &list) {
    KVText entries;
    if (KVSTATUS status = ListToWrite(list, &entries))
        return KVReturnError(status);
    return body->CreateItem(KVString(kSendToItem), entries, kSignedRecipientFlags,
                            KVITEMOPTION_REPLACE_SAME_NAME, nullptr);
}

// Appends the pieces to whatever the list already holds. For example "a, b,,c" gives "a", " b", ""
// and "c": nothing is trimmed or dropped, and a string without a comma gives one entry.
KVSTATUS KVMailMessage::SplitNames(const KVString &names, KVText *list) {
    const char *text = names.GetTextPtr();
    const char *end = text + names.GetByteCount();
    for (const char *piece = text;;) {
        const char *comma = piece;
        while (comma < end && *comma != ',')
            ++comma;
        // A piece is not NUL-terminated, so it is built from pointer and length; the cast selects
        // the KVString constructor for that.
        if (KVSTATUS status = list->Append(
                KVString(reinterpret_cast<const int *>(piece), static_cast<uint32_t>(comma - piece))))
            return status;
        // Tested only after the append, so the last piece is kept even when it is empty: "a,"
        // gives "a" and "".
        if (comma == end)
            return KVNOERROR;
        piece = comma + 1;
    }
}

// Answers 1 or 0 and throws the status of a failed read, so a failure is not mistaken for
// permission to copy. A missing item means that copying is allowed.
int KVMailMessage::PreventsCopying(KVDocumentBody *body) {
    KVString name(kKeepPrivateItem);
    if (!body->HasItem(name))
        return 0;
    KVText keep;
    if (KVSTATUS status = body->GetItem(name, &keep))
        throw status;
    KVString first = keep[0];
    uint32_t position = 0;
    // Either of the two characters anywhere in the first entry counts. Not finding one is an
    // ordinary "no"; other statuses are thrown.
    KVSTATUS status = first.FindChar(KVString("12"), 0, &position);
    if (status == KVWARN_NOT_FOUND)
        return 0;
    if (status != KVNOERROR)
        throw status;
    return 1;
}

// --- The open-document check ---

KVSTATUS KVMailMessage::OpenBody(KVDocumentBody **body) const {
    // Must come before the body is fetched, so that a handle without a note is answered with its
    // own status.
    if (KVSTATUS status = CheckForward())
        return status;
    *body = GetDocumentBody();
    // The handle refers to something, but not to a document body.
    if (*body == nullptr)
        return KVERR_NOTE_MISMATCH;
    // *body is already set when KVERR_NOTE_CLOSED is returned, so callers must go by the status
    // and not by the pointer.
    return (*body)->IsOpen() ? KVNOERROR : KVERR_NOTE_CLOSED;
}

// For the methods that return a value and have no status to report with. The result is never null.
KVDocumentBody *KVMailMessage::OpenOrThrow() const {
    KVDocumentBody *body = nullptr;
    if (KVSTATUS status = OpenBody(&body))
        throw status;
    return body;
}

// --- Recipients and subject ---

KVSTATUS KVMailMessage::GetList(const char *itemName, KVText *list) const {
    KVDocumentBody *body = nullptr;
    if (KVSTATUS status = OpenBody(&body))
        return KVReturnError(status);
    if (list == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    return ReadList(body, itemName, list);
}

// Common path of the recipient and subject setters. The item is replaced as a whole, so its flags
// are also those given here and not the earlier ones.
KVSTATUS KVMailMessage::WriteList(const char *itemName, const KVText &list, uint16_t flags) const {
    KVDocumentBody *body = nullptr;
    if (KVSTATUS status = OpenBody(&body))
        return KVReturnError(status);
    KVText entries;
    if (KVSTATUS status = ListToWrite(list, &entries))
        return KVReturnError(status);
    return body->CreateItem(KVString(itemName), entries, flags, KVITEMOPTION_REPLACE_SAME_NAME, nullptr);
}

// Checks the type even before the document, so a wrong type throws whatever state the note is in.
KVSTATUS KVMailMessage::GetRecipients(KVRECIPIENTTYPE type, KVText *list) const {
    AssertRecipientType(type);
    return GetList(kRecipientItems[type], list);
}

KVSTATUS KVMailMessage::GetRecipients(KVText *list) const {
    return GetRecipients(KVRECIPIENTTYPE_PRIMARY, list);
}

KVSTATUS KVMailMessage::GetCC(KVText *list) const {
    return GetRecipients(KVRECIPIENTTYPE_CC, list);
}

KVSTATUS KVMailMessage::GetBCC(KVText *list) const {
    return GetRecipients(KVRECIPIENTTYPE_BCC, list);
}

KVSTATUS KVMailMessage::SetRecipients(KVRECIPIENTTYPE type, const KVText &list) const {
    AssertRecipientType(type);
    return WriteList(kRecipientItems[type], list, RecipientFlags(type));
}

// The string form only builds a list and hands it to the list form, which does the type check and
// the write.
KVSTATUS KVMailMessage::SetRecipients(KVRECIPIENTTYPE type, const KVString &names) const {
    KVText list;
    // A null string skips the splitting and leaves the list null, which WriteList then stores as
    // one empty entry.
    if (!names.IsNull())
        if (KVSTATUS status = SplitNames(names, &list))
            return KVReturnError(status);
    return SetRecipients(type, list);
}

KVSTATUS KVMailMessage::SetRecipients(const KVText &list) const {
    return SetRecipients(KVRECIPIENTTYPE_PRIMARY, list);
}

KVSTATUS KVMailMessage::SetRecipients(const KVString &names) const {
    return SetRecipients(KVRECIPIENTTYPE_PRIMARY, names);
}

KVSTATUS KVMailMessage::SetCC(const KVText &list) const {
    return SetRecipients(KVRECIPIENTTYPE_CC, list);
}

KVSTATUS KVMailMessage::GetSubject(KVText *subject) const {
    return GetList(kSubjectItem, subject);
}

// The string becomes a single entry; unlike the recipient strings, it is not split at commas.
KVSTATUS KVMailMessage::SetSubject(const KVString &subject) const {
    KVText list;
    if (KVSTATUS status = list.Append(subject))
        return KVReturnError(status);
    return SetSubject(list);
}

KVSTATUS KVMailMessage::SetSubject(const KVText &subject) const {
    return WriteList(kSubjectItem, subject, kSubjectFlags);
}

// --- Sender, date sent and body ---

KVSTATUS KVMailMessage::GetSender(KVString *sender) const {
    KVDocumentBody *body = nullptr;
    if (KVSTATUS status = OpenBody(&body))
        return KVReturnError(status);
    if (sender == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    KVText from;
    KVSTATUS status = ReadList(body, kFromItem, &from);
    // The warning goes back directly with the output reset, while real failures pass through
    // KVReturnError below and leave *sender as it was.
    if (status == KVWARN_NOT_FOUND) {
        *sender = KVString("");
        return status;
    }
    if (status != KVNOERROR)
        return KVReturnError(status);
    *sender = KVString(from[0]);
    return KVNOERROR;
}

KVSTATUS KVMailMessage::GetDateSent(KVDatetime *date) const {
    KVDocumentBody *body = nullptr;
    if (KVSTATUS status = OpenBody(&body))
        return KVReturnError(status);
    if (date == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    // ReadList handles text lists only, so the test for a missing item is repeated here for the
    // date-time list.
    KVString name(kPostedDateItem);
    if (!body->HasItem(name)) {
        *date = KVDatetime();
        return KVWARN_NOT_FOUND;
    }
    KVDatetimes posted;
    if (KVSTATUS status = body->GetItem(name, &posted))
        return KVReturnError(status);
    *date = posted[0];
    return KVNOERROR;
}

KVSTATUS KVMailMessage::GetBody(KVRichText *richText) const {
    KVDocumentBody *body = nullptr;
    if (KVSTATUS status = OpenBody(&body))
        return KVReturnError(status);
    if (richText == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    KVString name(kBodyItem);
    if (!body->HasItem(name)) {
        *richText = KVRichText();
        return KVWARN_NOT_FOUND;
    }
    return body->GetItem(name, richText);
}

// --- One-letter items ---

char KVMailMessage::GetCharValue(const KVString &itemName) const {
    // Throws when the document is not open. The result 0 stands for "no usable letter", so a
    // missing item and a longer entry such as "HL" look the same to callers.
    KVDocumentBody *body = OpenOrThrow();
    if (!body->HasItem(itemName))
        return 0;
    KVText value;
    if (KVSTATUS status = body->GetItem(itemName, &value))
        throw status;
    KVString first = value[0];
    return first.GetBufLength() == 1 ? first.GetTextPtr()[0] : 0;
}

KVSTATUS KVMailMessage::SetCharValue(const KVString &itemName, char letter) const {
    KVDocumentBody *body = nullptr;
    if (KVSTATUS status = OpenBody(&body))
        return KVReturnError(status);
    KVText value;
    // The second byte ends the string, as the KVString constructor is given no length.
    const char text[2] = {letter, 0};
    if (KVSTATUS status = value.Append(KVString(text)))
        return KVReturnError(status);
    return body->CreateItem(itemName, value, kLetterFlags, KVITEMOPTION_REPLACE_SAME_NAME, nullptr);
}

// Turns an enumeration value into its letter and writes it through SetCharValue. The document is
// checked before the index, so a closed note is reported even when the value is also out of range.
KVSTATUS KVMailMessage::SetTableLetter(const char *itemName, const char *table, uint32_t size,
                                       uint32_t index) const {
    KVDocumentBody *body = nullptr;
    if (KVSTATUS status = OpenBody(&body))
        return KVReturnError(status);
    // The limit is the table size: a priority of 3 is refused because kPriorities has 3 letters,
    // at indexes 0 to 2.
    if (index >= size)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    return SetCharValue(KVString(itemName), table[index]);
}

// The reverse of SetTableLetter: a stored 'T' in kDeliveryReports gives 3. Index 0 is also the
// answer when nothing matches, so this suits only enumerations whose default is 0.
uint32_t KVMailMessage::GetTableIndex(const char *itemName, const char *table, uint32_t size) const {
    char letter = GetCharValue(KVString(itemName));
    for (uint32_t i = 0; letter != 0 && i < size; ++i)
        if (table[i] == letter)
            return i;
    return 0;
}

KVSTATUS KVMailMessage::SetDeliveryPriority(KVDELIVERYPRIORITY priority) const {
    return SetTableLetter(kPriorityItem, kPriorities, sizeof kPriorities, priority);
}

KVSTATUS KVMailMessage::SetDeliveryReport(KVDELIVERYREPORT report) const {
    return SetTableLetter(kReportItem, kDeliveryReports, sizeof kDeliveryReports, report);
}

KVSTATUS KVMailMessage::SetMailImportance(KVMAILIMPORTANCE importance) const {
    return SetTableLetter(kImportanceItem, kImportances, sizeof kImportances, importance);
}

KVSTATUS KVMailMessage::SetMoodStamp(KVMOODSTAMP stamp) const {
    return SetTableLetter(kMoodItem, kMoodStamps, sizeof kMoodStamps, stamp);
}

// The default here is NORMAL, which is 1, so GetTableIndex with its fallback of 0 would read a
// missing item as HIGH.
KVDELIVERYPRIORITY KVMailMessage::GetDeliveryPriority() const {
    switch (GetCharValue(KVString(kPriorityItem))) {
    case 'H':
        return KVDELIVERYPRIORITY_HIGH;
    case 'L':
        return KVDELIVERYPRIORITY_LOW;
    default:
        return KVDELIVERYPRIORITY_NORMAL;
    }
}

// Uses a switch for the same reason as the priority: a missing or unknown letter must give NORMAL
// (1), not the first table entry.
KVMAILIMPORTANCE KVMailMessage::GetMailImportance() const {
    switch (GetCharValue(KVString(kImportanceItem))) {
    case '1':
        return KVMAILIMPORTANCE_HIGH;
    case '3':
        return KVMAILIMPORTANCE_LOW;
    default:
        return KVMAILIMPORTANCE_NORMAL;
    }
}

KVDELIVERYREPORT KVMailMessage::GetDeliveryReport() const {
    return KVDELIVERYREPORT(GetTableIndex(kReportItem, kDeliveryReports, sizeof kDeliveryReports));
}

KVMOODSTAMP KVMailMessage::GetMoodStamp() const {
    return KVMOODSTAMP(GetTableIndex(kMoodItem, kMoodStamps, sizeof kMoodStamps));
}

// --- Flags ---

KVSTATUS KVMailMessage::SetFlag(const char *itemName, int on) const {
    KVDocumentBody *body = nullptr;
    if (KVSTATUS status = OpenBody(&body))
        return KVReturnError(status);
    KVString name(itemName);
    if (on)
        return SetCharValue(name, '1');
    // Clearing a flag that is not set succeeds without touching the note, so repeated calls with
    // zero are harmless.
    return body->HasItem(name) ? body->DeleteItem(name, 0) : KVNOERROR;
}

KVSTATUS KVMailMessage::SetReturnReceipt(int on) const {
    return SetFlag(kReturnReceiptItem, on);
}

KVSTATUS KVMailMessage::SetPreventCopying(int on) const {
    return SetFlag(kKeepPrivateItem, on);
}

// Only an entry of exactly "1" counts, whereas the copy flag also accepts "2". A document that is
// not open throws.
int KVMailMessage::GetReturnReceipt() const {
    return GetCharValue(KVString(kReturnReceiptItem)) == '1';
}

int KVMailMessage::GetPreventCopying() const {
    return PreventsCopying(OpenOrThrow());
}

int KVMailMessage::IsSentByAgent() const {
    // The mere presence of the item decides; its value is not read.
    return OpenOrThrow()->HasItem(KVString(kAssistMailItem)) ? 1 : 0;
}

// --- Session ---

KVSTATUS KVFolioSession::CreateMailMessage(KVMailMessage *message) {
    if (!IsInitialized())
        return KVReturnError(KVERR_SESSION_NOT_INITIALIZED);
    if (message == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    KVDatabase mailDatabase;
    KVSTATUS status = GetMailDatabase(&mailDatabase);
    if (status == KVNOERROR)
        status = mailDatabase.Open();
    // A mail database that was open before is as good as one opened now, so that warning does not
    // stop the call.
    if (status != KVNOERROR && status != KVWARN_ALREADY_OPEN)
        return KVReturnError(status);
    KVDocumentBody *body = new KVDocumentBody(mailDatabase.GetDatabaseBody(), &status, KVMAILMSGTYPE_MEMO);
    // The constructor reports failure through the status, so the body exists and no handle has
    // taken it yet; it is deleted here. *message changes only on success.
    if (status != KVNOERROR) {
        delete body;
        return KVReturnError(status);
    }
    *message = body;
    return KVNOERROR;
}
