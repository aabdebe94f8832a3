// The "$WebFlags" letters of forms and views.
#include "kvapi/design/flags/webflags.h"

#include <string>

#include "kvapi/foundation/kvcommon.h"
#include "kvapi/foundation/kvtext.h"
#include "kvapi/notes/kvnote.h"

namespace {

// Converts between the letters of the "$WebFlags" item and a word of bits, so that callers test
// and set bits while the note stores text. Load takes the first text value apart byte by byte, the
// Set methods change bits and raise the modified mark, and Save builds the text again and lowers
// the mark. Bytes that match no letter of the table travel from Load to Save in preserved_.
const char kSourceName[] = "sources/webflags";
const char kItemName[] = "$WebFlags";
constexpr uint32_t kItemNameLength = sizeof kItemName - 1;
// Library item types of text and text lists.
constexpr uint32_t kTypeText = 0x500;
constexpr uint32_t kTypeTextList = 0x501;

// The known letters in the order they are written, with their bits.
struct Letter {
    char letter;
    uint16_t bit;
};
// Save walks this table, so its order is the stored order: "FxB" loads as the bits of F and B with
// "x" preserved, and is written back as "BFx".
constexpr Letter kLetters[] = {{'B', KVWEBFLAG_USE_APPLET_IN_BROWSER},
                               {'H', KVWEBFLAG_TREAT_AS_HTML},
                               {'V', KVWEBFLAG_V},
                               {'F', KVWEBFLAG_GENERATE_HTML_FIELDS},
                               {'J', KVWEBFLAG_J}};

} // namespace

void KVWebFlags::Copy(const KVWebFlags &other) {
    webFlags_ = other.webFlags_;
    preserved_ = other.preserved_;
}

void KVWebFlags::SetWebFlag(uint16_t flags, int on) {
    webFlags_ = static_cast<uint16_t>(on ? (webFlags_ | flags) : (webFlags_ & ~flags));
    otherFlags_ |= kModified;
}

void KVWebFlags::SetOtherFlag(uint16_t flags, int on) {
    otherFlags_ = static_cast<uint16_t>(on ? (otherFlags_ | flags) : (otherFlags_ & ~flags));
    // Set last, so that even a call that clears 0x8000 leaves the object marked as modified.
    otherFlags_ |= kModified;
}

KVSTATUS KVWebFlags::Load(KVNoteBody *note) {
    KVAssert(note != nullptr, "note", kSourceName, __LINE__);
    KVItemBody *body = note->GetItemBody(kItemName, kItemNameLength);
    if (body == nullptr || (body->GetVDBType() != kTypeText && body->GetVDBType() != kTypeTextList))
        return KVWARN_NOT_FOUND;
    KVText text;
    text.Assign(note, static_cast<KVTextBody *>(body));
    // The old bits and preserved bytes are cleared only now, after the type test has passed.
    Init();
    preserved_ = KVString();
    if (text.GetCount() == 0)
        return KVNOERROR;
    // Only the first entry of a text list is interpreted.
    KVString first(text[0]);
    const char *bytes = first.GetBuf();
    const uint32_t count = first.GetByteCount();
    std::string kept;
    for (uint32_t i = 0; i < count; ++i) {
        // Zero means that no letter matched, which is why each table entry needs a nonzero bit.
        uint16_t bit = 0;
        for (const Letter &known : kLetters)
            if (bytes[i] == known.letter)
                bit = known.bit;
        if (bit != 0)
            webFlags_ |= bit;
        else
            kept.push_back(bytes[i]);
    }
    if (!kept.empty())
        preserved_ = KVString(reinterpret_cast<const int *>(kept.data()), static_cast<uint32_t>(kept.size()));
    return KVNOERROR;
}

KVSTATUS KVWebFlags::Save(KVNoteBody *note) {
    KVAssert(note != nullptr, "note", kSourceName, __LINE__);
    // The letters, then every preserved byte: sized to what is there, so a
    // long item read from a file is written back whole.
    std::string letters;
    for (const Letter &known : kLetters)
        if (webFlags_ & known.bit)
            letters.push_back(known.letter);
    letters.append(preserved_.GetBuf(), preserved_.GetByteCount());
    KVSTATUS status = KVNOERROR;
    if (!letters.empty()) {
        KVText text;
        status = text.SetValue(
            KVString(reinterpret_cast<const int *>(letters.data()), static_cast<uint32_t>(letters.size())),
            1);
        if (status == KVNOERROR)
            status =
                note->CreateItem(KVString(kItemName), text, 0x0005, KVITEMOPTION_REPLACE_SAME_NAME, nullptr);
    } else {
        status = note->DeleteItem(KVString(kItemName), 1);
    }
    if (status != KVNOERROR)
        return KVReturnError(status);
    otherFlags_ &= static_cast<uint16_t>(~kModified);
    return KVNOERROR;
}
