// The "$Flags" letters of design notes.
#include "kvapi/design/flags/desflags.h"
#include "kvapi/design/internal/kvletters.h"

#include <string>

#include "folio/nls.h"
#include "kvapi/foundation/kvcommon.h"
#include "kvapi/foundation/kvtext.h"
#include "kvapi/notes/kvnote.h"

namespace {

const char kSourceName[] = "sources/desflags";
const char kItemName[] = "$Flags";
// The array's size counts the terminating zero, so 7 - 1 gives 6.
constexpr uint32_t kItemNameLength = sizeof kItemName - 1;
// Library item types of text and text lists.
constexpr uint32_t kTypeText = 0x500;
constexpr uint32_t kTypeTextList = 0x501;

// These values index the five-element words arrays. Save lists its members by position in this
// same order, so a change here must be matched there.
enum Word { kAgent, kForm, kViewFolder, kOther, kHideFrom };

// Ties a letter to one bit of one word. Bit values repeat from word to word, so a bit means
// something only together with its word.
struct Letter {
    char letter;
    Word word;
    uint16_t bit;
};

// Every letter, in the order Save writes them.
constexpr Letter kLetters[] = {
    {'A', kForm, 0x0001},       {'C', kForm, 0x0002},       {'D', kForm, 0x0004},
    {'H', kForm, 0x0008},       {'N', kForm, 0x0010},       {'U', kForm, 0x0020},
    {'x', kForm, 0x0040},       {'W', kForm, 0x0080},       {'#', kForm, 0x0100},
    {'i', kForm, 0x0200},       {'@', kForm, 0x0400},       {'y', kForm, 0x0800},
    {'c', kViewFolder, 0x0001}, {'F', kViewFolder, 0x0002}, {'G', kViewFolder, 0x0004},
    {'o', kViewFolder, 0x0008}, {'p', kViewFolder, 0x0010}, {'T', kViewFolder, 0x0020},
    {'B', kAgent, 0x0001},      {'S', kAgent, 0x0002},      {'E', kAgent, 0x0004},
    {'f', kAgent, 0x0008},      {'I', kAgent, 0x0010},      {'J', kAgent, 0x0020},
    {'j', kAgent, 0x1000},      {'L', kAgent, 0x0040},      {'q', kAgent, 0x0080},
    {'X', kAgent, 0x0100},      {'s', kAgent, 0x0200},      {'t', kAgent, 0x0400},
    {'u', kAgent, 0x0800},      {'m', kAgent, 0x2000},      {'Q', kOther, 0x0001},
    {'M', kOther, 0x0002},      {'O', kOther, 0x0004},      {'d', kOther, 0x0008},
    {'P', kOther, 0x0010},      {'r', kOther, 0x0020},      {'R', kOther, 0x0040},
    {'V', kOther, 0x0080},      {'Y', kOther, 0x0100},      {'n', kHideFrom, 0x0001},
    {'w', kHideFrom, 0x0002},   {'3', kHideFrom, 0x0004},   {'4', kHideFrom, 0x0008},
    {'5', kHideFrom, 0x0010},   {'6', kHideFrom, 0x0020},   {'7', kHideFrom, 0x0040},
    {'8', kHideFrom, 0x0080},   {'9', kHideFrom, 0x0100}};

// Hide-from letters 4 to 9.
constexpr uint16_t kR4AndLaterMenus[] = {0x0008, 0x0010, 0x0020, 0x0040, 0x0080, 0x0100};

// The match is case-sensitive: 'C' is a form bit while 'c' is a view-or-folder bit. Returns null
// for a character that is not in the table.
const Letter *FindLetter(char c) {
    for (const Letter &known : kLetters)
        if (known.letter == c)
            return &known;
    return nullptr;
}

// Sets the bits of the letters of text in words and appends every other
// character to kept. Whole characters: a byte inside a multi-byte character
// is never taken for a letter, and the character is kept together.
void ScanLetters(const char *p, size_t length, uint16_t words[5], std::string *kept) {
    const char *end = p + length;
    NLS_INFO *info = OSGetOMBCSCLS();
    while (p < end) {
        const char *start = p;
        const size_t left = static_cast<size_t>(end - p);
        // The length argument is a 16-bit WORD, so a longer remainder is capped; uncapped, 65536
        // bytes left would be cast to 0. The cap limits one step only, and the loop still covers
        // the whole text.
        WORD step = NLS_goto_next(&p, static_cast<WORD>(left < 0xFFFE ? left : 0xFFFE), info);
        // No advance would loop forever, so the byte at start is then taken as a one-byte
        // character and still looked up in the table.
        if (step == 0) {
            p = start + 1;
            step = 1;
        }
        // Only a one-byte character can be a letter. A repeated letter sets the same bit again and
        // so is written back once, whereas repeated kept characters all stay.
        const Letter *known = step == 1 ? FindLetter(*start) : nullptr;
        if (known != nullptr)
            words[known->word] |= known->bit;
        else
            kept->append(start, step);
    }
}

// The letters of the set bits in the table's order, then the kept characters.
std::string ComposeLetters(const uint16_t words[5], const char *kept, size_t keptLength) {
    std::string value;
    for (const Letter &known : kLetters)
        if (words[known.word] & known.bit)
            value.push_back(known.letter);
    // Appended by length, so a zero byte among the kept characters does not cut them short.
    value.append(kept, keptLength);
    return value;
}

// The one writer of "$Flags": summary, replacing every item of the name.
KVSTATUS WriteFlagsItem(KVNoteBody *note, const std::string &value) {
    KVText text;
    // The item is created only if the text took the value, so a failure here leaves the note's
    // present item alone.
    KVSTATUS status = text.SetValue(
        KVString(reinterpret_cast<const int *>(value.data()), static_cast<uint32_t>(value.size())), 1);
    if (status == KVNOERROR)
        status = note->CreateItem(KVString(kItemName), text, 0x0004, KVITEMOPTION_REPLACE_SAME_NAME, nullptr);
    return status;
}

} // namespace

// Brings letters into the order Save uses by unpacking and composing them again. For example
// "4Fz4" sets 0x0008 in the hide-from word and 0x0002 in the view-or-folder word and keeps "z";
// the result is "F4z", as F stands before 4 in the table.
std::string KVOrderDesignLetters(const std::string &letters) {
    uint16_t words[5] = {};
    std::string kept;
    ScanLetters(letters.data(), letters.size(), words, &kept);
    return ComposeLetters(words, kept.data(), kept.size());
}

KVSTATUS KVSaveDesignLetters(KVNoteBody *note, const std::string &letters, std::string *written) {
    KVAssert(note != nullptr, "note", kSourceName, __LINE__);
    const std::string value = KVOrderDesignLetters(letters);
    KVSTATUS status = WriteFlagsItem(note, value);
    // The caller gets the ordered string as stored, not the letters passed in; on failure *written
    // is left untouched.
    if (status == KVNOERROR && written != nullptr)
        *written = value;
    return status;
}

void KVDesignFlags::Init() {
    agentFlags_ = formFlags_ = viewFolderFlags_ = otherFlags_ = hideFromFlags_ = 0;
}

void KVDesignFlags::Copy(const KVDesignFlags &other) {
    agentFlags_ = other.agentFlags_;
    formFlags_ = other.formFlags_;
    viewFolderFlags_ = other.viewFolderFlags_;
    // The source's own mark may be clear after its Save, so the mark is added here rather than
    // copied.
    otherFlags_ = static_cast<uint16_t>(other.otherFlags_ | kModified);
    hideFromFlags_ = other.hideFromFlags_;
    preserved_ = other.preserved_;
}

// Bits outside the mask keep their state: clearing 0x0008 in 0x0028 leaves 0x0020.
void KVDesignFlags::Set(uint16_t *word, uint16_t bits, int on) {
    *word = static_cast<uint16_t>(on ? (*word | bits) : (*word & ~bits));
    // Set after the word is stored, because word may point at otherFlags_ itself; the mark then
    // survives whatever bits were cleared.
    otherFlags_ |= kModified;
}

// The six bits together are 0x01F8. With 0x00F8 the letter 9 is missing and the answer is 0, so a
// partly set group reads the same as an empty one.
int KVDesignFlags::GetHideFromR4AndLaterMenus() const {
    for (uint16_t bit : kR4AndLaterMenus)
        if (!(hideFromFlags_ & bit))
            return 0;
    return 1;
}

// Touches only those six bits; the letters n, w and 3 (0x0007) keep their state.
void KVDesignFlags::SetHideFromR4AndLaterMenus(int on) {
    for (uint16_t bit : kR4AndLaterMenus)
        SetHideFromFlag(bit, on);
}

KVSTATUS KVDesignFlags::Load(KVNoteBody *note) {
    KVAssert(note != nullptr, "note", kSourceName, __LINE__);
    // A closed note holds no items to read: it is not a note without letters.
    if (!note->IsOpen())
        return KVERR_NOTE_CLOSED;
    KVItemBody *body = note->GetItemBody(kItemName, kItemNameLength);
    // The type test has to precede the cast to KVTextBody below.
    if (body == nullptr || (body->GetVDBType() != kTypeText && body->GetVDBType() != kTypeTextList))
        return KVWARN_NOT_FOUND;
    KVText text;
    text.Assign(note, static_cast<KVTextBody *>(body));
    // Letters are gathered in locals and reach the members only after the reading is done, so a
    // read that throws leaves the old flags whole.
    uint16_t words[5] = {};
    std::string kept;
    // A text list without entries is not the same as a missing item: the words stay 0, and the
    // members are cleared with KVNOERROR.
    if (text.GetCount() != 0) {
        KVString first(text[0]);
        ScanLetters(first.GetBuf(), first.GetByteCount(), words, &kept);
    }
    agentFlags_ = words[kAgent];
    formFlags_ = words[kForm];
    viewFolderFlags_ = words[kViewFolder];
    // This also drops the modified mark, since no letter in the table maps to 0x8000; freshly
    // loaded flags count as unmodified.
    otherFlags_ = words[kOther];
    hideFromFlags_ = words[kHideFrom];
    preserved_ = kept.empty() ? KVString()
                              : KVString(reinterpret_cast<const int *>(kept.data()),
                                         static_cast<uint32_t>(kept.size()));
    return KVNOERROR;
}

KVSTATUS KVDesignFlags::Save(KVNoteBody *note) {
    KVAssert(note != nullptr, "note", kSourceName, __LINE__);
    // otherFlags_ goes in with its modified mark, which never reaches the item: ComposeLetters
    // writes only bits that have a letter. Any other bit without one is likewise lost on writing.
    const uint16_t words[5] = {agentFlags_, formFlags_, viewFolderFlags_, otherFlags_, hideFromFlags_};
    // Sized to what is there: preserved characters read from another
    // program's item are written back whole, however many there are.
    KVSTATUS status =
        WriteFlagsItem(note, ComposeLetters(words, preserved_.GetBuf(), preserved_.GetByteCount()));
    // After a failed write the mark stays, so IsModified still reports the unsaved change.
    if (status == KVNOERROR)
        otherFlags_ &= static_cast<uint16_t>(~kModified);
    return status;
}
