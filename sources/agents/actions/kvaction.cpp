// One action of an action bar: the action record and its companion records
// in memory, reading them from an action-bar item, writing them back, and
// the action handle.
#include "kvapi/agents/actions/kvaction.h"
#include "kvapi/agents/internal/kvactint.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "folio/os.h"
#include "folio/time.h"
#include "kvapi/database/kvdb.h"
#include "kvapi/foundation/kverrors.h"
#include "kvapi/notes/kvnote.h"

// Holds one action-bar action in memory as its platform records plus the title, code, formulas and
// names they describe, and converts that form to and from the bytes of an action-bar item. The
// reading constructor takes the action record apart and walks the companion records behind it;
// Save puts the parts back in the same order. Code lives in one of three stores chosen by
// codeKind_, and a code setter fills the store, sets record_.Type, calls StoreLength and marks the
// bar through SetParentDirty. IsWritable compares record_ with the stored parts at the end of a
// read and before Save writes. KVAction is the handle through which callers reach a body.
const KVActionsSystemCommand KVActionsSystemCommandTable[7] = {
    {KVACTIONCOMMAND_CATEGORIZE, 0x7C4E, "Categori_ze"},
    {KVACTIONCOMMAND_EDIT_DOCUMENT, 0x0A02, "_Edit Document"},
    {KVACTIONCOMMAND_SEND_DOCUMENT, 0x0A03, "Send Docu_ment"},
    {KVACTIONCOMMAND_FORWARD, 0x0A04, "_Forward"},
    {KVACTIONCOMMAND_MOVE_TO_FOLDER, 0x7C3D, "_Move To Folder..."},
    {KVACTIONCOMMAND_REMOVE_FROM_FOLDER, 0x7C3E, "_Remove From Folder"},
    {static_cast<KVACTIONCOMMAND>(0), 0, nullptr},
};

namespace {

using kvaction::Even;
using kvaction::PutPadded;
using kvaction::ThrowAll;

// Start flags of an ordinary new action. They differ from kCommandFlags in one bit: 0x19F and
// 0x19D are apart by 0x02.
constexpr uint32_t kNewFlags = 0x0000019Fu;
constexpr uint32_t kCommandFlags = 0x0000019Du;
constexpr uint16_t kDataTypeObject = 20; // compiled script object code
constexpr WORD kSimpleActionsWord = 16;  // leads the simple-action records

// A null formula counts as zero bytes, so callers can store or compare the length without asking a
// null handle for its code.
uint32_t CodeLength(const KVFormula &formula) {
    return formula.IsNull() ? 0 : formula.GetCodeLength();
}

// Keeps an item's value locked for a walk over its records.
class ValueLock {
public:
    // The value stays locked for this object's lifetime and is unlocked on a throw too, so a walk
    // may throw freely. Pointers from At end with the lock, and At checks no bounds: the offset
    // must have been tested first.
    explicit ValueLock(KVItemBody *item) : item_(item), p_(static_cast<char *>(item->LockValuePtr())) {}
    ~ValueLock() { item_->UnlockValuePtr(0); }
    ValueLock(const ValueLock &) = delete;
    ValueLock &operator=(const ValueLock &) = delete;
    char *At(uint32_t offset) const { return p_ + offset; }

private:
    KVItemBody *item_;
    char *p_;
};

// Reads length bytes at offset of the item's value into bytes.
void ReadBytes(KVItemBody *item, uint32_t offset, uint32_t length, std::vector<char> *bytes) {
    // A stored length past the value is measured before anything is made
    // for it.
    if (uint64_t(offset) + length > item->GetValueSize())
        throw KVSTATUS(KVERR_OFFSET_OUT_OF_RANGE);
    // The bound above is added in 64 bits, so an offset near the 32-bit limit cannot wrap to a
    // small sum and pass. A zero length leaves the vector empty and makes no read.
    bytes->assign(length, 0);
    if (length == 0)
        return;
    if (KVSTATUS status = item->Read(offset, length, bytes->data()))
        throw status;
}

// The signature and even length of the record at offset, whose header must
// lie within the value; a record running past the value is corrupt.
uint16_t RecordAt(const ValueLock &lock, uint32_t offset, uint32_t end, uint32_t *length) {
    // Six bytes must remain before the signature and length are decoded. With a value of 100
    // bytes, a record at 94 passes and one at 96 is refused.
    if (offset + 6 > end)
        throw KVSTATUS(KVERR_OBJECT_CORRUPTED);
    uint16_t signature = KVGetCDSignatureAndLength(lock.At(offset), length);
    // The lower bound also keeps the walk moving: a stored length of 0 would leave the caller at
    // the same offset for ever. The upper bound is tested on the stored length, which is then
    // rounded up for stepping, so 7 becomes 8.
    if (*length < 4 || offset + *length > end)
        throw KVSTATUS(KVERR_OBJECT_CORRUPTED);
    *length = Even(*length);
    return signature;
}

} // namespace

// --- Construction ---------------------------------------------------------------------------

void KVActionBody::InitDefaults() {
    // Clearing the whole record first leaves the type and the title and formula lengths at zero,
    // which the setters and GetCDActionHeaderLength count on.
    std::memset(&record_, 0, sizeof record_);
    record_.Signature = SIG_CD_ACTION;
    record_.Length = ODSLength(ODS_CDACTION);
    record_.Flags = kNewFlags;
    std::memset(&imageResource_, 0, sizeof imageResource_);
    imageResource_.Header.Signature = SIG_CD_RESOURCE;
    // The group's length covers the resource record and the replica ID behind it, with no name or
    // formula bytes yet. Length1 stays 0, which is what makes GetSize and Save leave the group
    // out.
    imageResource_.Header.Length = static_cast<WORD>(ODSLength(ODS_CDRESOURCE) + ODSLength(ODS_TIMEDATE));
    imageResource_.Type = CDRESOURCE_TYPE_NAMEDELEMENT;
    imageResource_.ResourceClass = CDRESOURCE_CLASS_IMAGE;
    TimeConstant(0, &imageReplica_);
    std::memset(&frame_, 0, sizeof frame_);
    frame_.Signature = SIG_FRAME_FORMULA;
    frame_.Length = ODSLength(ODS_FRAME_FORMULA_RECORD);
}

// The record type stays zero here. SetHideIfFormula takes that as "no kind yet" and makes it a
// formula action; the code setters put their own type in.
KVActionBody::KVActionBody() {
    InitDefaults();
}

// Only the title is placed; record_.Length is left to the code setter that follows. TitleLen is a
// 16-bit byte count: a title of 65546 bytes would be stored as 10, and IsWritable then refuses the
// action because the count no longer matches the text.
void KVActionBody::StartTitled(const KVString &title) {
    InitDefaults();
    title_ = title;
    record_.TitleLen = static_cast<WORD>(title.GetByteCount());
}

// A constructor cannot return the setter's status, so it is thrown here. The setter has been
// through SetParentDirty, hence the mark is cleared again for an action that has just been made.
void KVActionBody::Started(KVSTATUS status) {
    if (status != KVNOERROR)
        throw status;
    dirty_ = 0;
}

// The title goes in before the code, because the setter's StoreLength has to account for the title
// bytes as well.
KVActionBody::KVActionBody(const KVString &title, const KVFormula &formula) {
    StartTitled(title);
    Started(SetFormula(formula));
}

// A null script is accepted: SetOrielScript stores it as a script with empty source.
KVActionBody::KVActionBody(const KVString &title, const KVOrielScript &script) {
    StartTitled(title);
    Started(SetOrielScript(script));
}

// A null list makes this constructor throw, since SetSimpleActions refuses one and Started turns
// the status into an exception.
KVActionBody::KVActionBody(const KVString &title, const KVSimpleActions &actions) {
    StartTitled(title);
    Started(SetSimpleActions(actions));
}

KVActionBody::KVActionBody(const KVString &title, const KVJavaScript &script) {
    StartTitled(title);
    Started(SetJavaScript(script));
}

// The platform ID is the caller's and is not checked against the table, unlike in SetCommand.
// GetCommand searches by that ID, so an ID without a row there is reported as command 0 whatever
// command was passed.
KVActionBody::KVActionBody(const KVString &title, KVACTIONCOMMAND command, unsigned short platformId) {
    if (command < KVACTIONCOMMAND_CATEGORIZE || command > KVACTIONCOMMAND_REMOVE_FROM_FOLDER)
        throw KVSTATUS(KVERR_INVALID_PARAMETER);
    InitDefaults();
    record_.Flags = kCommandFlags;
    record_.Type = ACTION_SYS_COMMAND;
    title_ = title;
    record_.TitleLen = static_cast<WORD>(title.GetByteCount());
    WORD words[2] = {static_cast<WORD>(command), platformId};
    SetRawCode(words, sizeof words);
    StoreLength();
}

// The defaults are set before CopyBody so that the record is in a defined state even where the
// copy fails. CopyBody ends in SetParentDirty, so the mark is cleared afterwards.
KVActionBody::KVActionBody(const KVActionBody &other) : KVBody(other) {
    InitDefaults();
    if (KVSTATUS status = CopyBody(other))
        throw status;
    dirty_ = 0;
}

// Unlike the copy constructor this keeps the mark that SetParentDirty leaves, and the bar holding
// the target is told of the change.
KVActionBody &KVActionBody::operator=(const KVActionBody &other) {
    if (&other != this) {
        if (KVSTATUS status = CopyBody(other))
            throw status;
    }
    return *this;
}

KVActionBody::~KVActionBody() {
    FreeActionBuffer();
}

// Copies what the action says, not where it sits: bar_, hasDatabase_ and databaseID_ are left
// alone, so an assigned action stays in its own bar and keeps its own remembered database.
KVSTATUS KVActionBody::CopyBody(const KVActionBody &other) {
    if (&other == this)
        return KVNOERROR;
    FreeActionBuffer();
    record_ = other.record_;
    imageResource_ = other.imageResource_;
    imageReplica_ = other.imageReplica_;
    frame_ = other.frame_;
    title_ = other.title_;
    imageName_ = other.imageName_;
    imageFormula_ = other.imageFormula_;
    targetName_ = other.targetName_;
    hideWhen_ = other.hideWhen_;
    extra_ = other.extra_;
    codeKind_ = other.codeKind_;
    codeLength_ = other.codeLength_;
    // Only the store that codeKind_ names is copied; FreeActionBuffer has already emptied the
    // other two.
    switch (codeKind_) {
    case CODE_RAW:
        rawCode_ = other.rawCode_;
        break;
    case CODE_FORMULA:
        formulaCode_ = other.formulaCode_;
        break;
    case CODE_SCRIPT: {
        // A script of its own: a later change through the other action's
        // script handle stays there.
        KVOrielScript copy;
        KVSTATUS status = copy.SetSource(other.scriptCode_.GetSource());
        if (status == KVNOERROR && other.scriptCode_.GetObjectCodeLength() != 0)
            status = copy.SetObjectCode(other.scriptCode_.GetObjectCode(),
                                        other.scriptCode_.GetObjectCodeLength());
        if (status != KVNOERROR)
            return status;
        scriptCode_ = copy;
        break;
    }
    default:
        break;
    }
    SetParentDirty();
    return KVNOERROR;
}

// Empties all three stores whichever is in use, so no old code survives a change of kind.
// record_.Type and record_.Length are not touched: a caller that goes on using the action must set
// the type and call StoreLength after filling a store.
void KVActionBody::FreeActionBuffer() {
    rawCode_.Free();
    formulaCode_ = KVFormula();
    scriptCode_ = KVOrielScript();
    codeKind_ = CODE_NONE;
    codeLength_ = 0;
}

// Takes a copy of the bytes. The old code is released first, so bytes must not point into
// rawCode_, and a failed allocation leaves the action without code. Length 0 is valid and gives
// CODE_RAW with no bytes, which differs from CODE_NONE. Type and record length remain the caller's
// work.
KVSTATUS KVActionBody::SetRawCode(const void *bytes, uint32_t length) {
    FreeActionBuffer();
    if (length != 0) {
        unsigned char *p = rawCode_.Reallocate(length, 0);
        if (p == nullptr)
            return KVERR_NO_MEMORY;
        std::memcpy(p, bytes, length);
    }
    codeKind_ = CODE_RAW;
    codeLength_ = length;
    return KVNOERROR;
}

// The value record_.Length must have: the fixed part and each variable part rounded up to even. A
// title of 5 bytes, code of 9 and no hide formula add 6 + 10 + 0 = 16 to the fixed part.
// JavaScript code is left out because it is stored as records of its own behind the action record.
uint32_t KVActionBody::GetCDActionHeaderLength() const {
    uint32_t total = ODSLength(ODS_CDACTION) + Even(record_.TitleLen) + Even(record_.FormulaLen);
    if (record_.Type != ACTION_JAVASCRIPT)
        total += Even(codeLength_);
    return Even(total);
}

// --- Kinds, flags, code ---------------------------------------------------------------------

KVACTIONTYPE KVActionBody::GetActionType() const {
    switch (record_.Type) {
    case ACTION_FORMULA:
        return KVACTIONTYPE_FORMULA;
    case ACTION_SCRIPT:
        return KVACTIONTYPE_ORIELSCRIPT;
    case ACTION_SIMPLE:
        return KVACTIONTYPE_SIMPLEACTIONS;
    // Both command types are reported alike. The old one is kept as read and saved unchanged until
    // a setter replaces the code.
    case ACTION_SYS_COMMAND_OLD:
    case ACTION_SYS_COMMAND:
        return KVACTIONTYPE_SYSTEMCOMMAND;
    case ACTION_JAVASCRIPT:
        return KVACTIONTYPE_JAVASCRIPT;
    default:
        return KVACTIONTYPE_NONE;
    }
}

KVACTIONIMAGETYPE KVActionBody::GetActionImageType() const {
    // The resource flag wins over the icon index: with the flag set and an index of 3 the answer
    // is a name or formula image, and GetIconIndex returns 0.
    if (GetFlag(KVACTIONFLAG_IMAGE_RESOURCE))
        return (imageResource_.Flags & CDRESOURCE_FLAGS_FORMULA) ? KVACTIONIMAGETYPE_FORMULA
                                                                 : KVACTIONIMAGETYPE_NAME;
    return record_.IconIndex != 0 ? KVACTIONIMAGETYPE_ICON : KVACTIONIMAGETYPE_NONE;
}

KVACTIONCOMMAND KVActionBody::GetCommand() const {
    // Command code is exactly two WORDs, so any length other than 4 bytes is refused before the
    // copy below.
    if ((record_.Type != ACTION_SYS_COMMAND && record_.Type != ACTION_SYS_COMMAND_OLD) ||
        codeKind_ != CODE_RAW || codeLength_ > 4 || codeLength_ < 4)
        throw KVSTATUS(KVERR_UNANTICIPATED_FUNCTION_CALLED);
    WORD words[2];
    std::memcpy(words, rawCode_.GetBufferPtr(), sizeof words);
    // The command is found from the second word, the platform ID; the first word is not consulted.
    // A second word of 0x0A04 gives KVACTIONCOMMAND_FORWARD. The search ends at the table's zero
    // row, which must therefore stay last, and an unknown ID gives 0.
    for (const KVActionsSystemCommand *row = KVActionsSystemCommandTable; row->command != 0; ++row)
        if (row->platformId == words[1])
            return row->command;
    return static_cast<KVACTIONCOMMAND>(0);
}

// Changes only the bits in mask, and only in record_.Flags. The data behind a flag stays: with
// KVACTIONFLAG_TARGET_FRAME switched off GetTargetName returns an empty string, yet targetName_
// and frame_ are kept and still written by Save.
KVSTATUS KVActionBody::SetFlag(uint32_t mask, int on) {
    record_.Flags = on ? (record_.Flags | mask) : (record_.Flags & ~mask);
    SetParentDirty();
    return KVNOERROR;
}

KVSTATUS KVActionBody::GetFormula(KVFormula *formula) const {
    if (record_.Type != ACTION_FORMULA || formula == nullptr || codeKind_ == CODE_NONE)
        return KVReturnError(KVERR_UNANTICIPATED_FUNCTION_CALLED);
    // An action read from an item keeps its formula as raw bytes, while SetFormula keeps a formula
    // object, so both stores have to be served. Raw code of no bytes, as SetHideIfFormula leaves
    // on an action without code, is refused.
    if (codeKind_ == CODE_RAW) {
        if (codeLength_ == 0)
            return KVReturnError(KVERR_UNANTICIPATED_FUNCTION_CALLED);
        return KVReturnError(
            formula->SetCode(reinterpret_cast<const char *>(rawCode_.GetBufferPtr()), codeLength_, 0));
    }
    if (codeKind_ != CODE_FORMULA || formulaCode_.IsNull())
        return KVReturnError(KVERR_UNANTICIPATED_FUNCTION_CALLED);
    return KVReturnError(formula->SetCode(formulaCode_.GetCode(), formulaCode_.GetCodeLength(), 0));
}

KVSTATUS KVActionBody::GetHideIfFormula(KVFormula *formula) const {
    if (GetFlag(KVACTIONFLAG_NO_FORMULA) || formula == nullptr)
        return KVReturnError(KVERR_UNANTICIPATED_FUNCTION_CALLED);
    *formula = hideWhen_;
    return KVNOERROR;
}

// Gives out the script the action itself holds, which is why CopyBody and SetOrielScript build
// separate scripts rather than assign the handle they are given.
KVSTATUS KVActionBody::GetOrielScript(KVOrielScript *script) const {
    if (record_.Type != ACTION_SCRIPT || script == nullptr || codeKind_ != CODE_SCRIPT)
        return KVReturnError(KVERR_UNANTICIPATED_FUNCTION_CALLED);
    *script = scriptCode_;
    return KVNOERROR;
}

KVSTATUS KVActionBody::GetJavaScript(KVJavaScript *script) const {
    if (script == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    if (record_.Type != ACTION_JAVASCRIPT || codeKind_ != CODE_RAW)
        return KVReturnError(KVERR_UNANTICIPATED_FUNCTION_CALLED);
    // The output gets a value of its own, read from the records kept.
    KVJavaScript value;
    value.Clear();
    if (codeLength_ != 0) {
        // Copying into WORDs gives the parser aligned storage. The extra element covers an odd
        // length: 7 bytes need 7 / 2 + 1 = 4 words, or 8 bytes.
        std::vector<WORD> words(codeLength_ / 2 + 1);
        std::memcpy(words.data(), rawCode_.GetBufferPtr(), codeLength_);
        if (KVSTATUS status =
                value.ParseJavaScript(reinterpret_cast<const char *>(words.data()), codeLength_))
            return KVReturnError(status);
    }
    *script = value;
    return KVNOERROR;
}

KVSTATUS KVActionBody::SetJavaScript(const KVJavaScript &script) {
    // Kept as the records stored after the action's companion groups, as
    // a JavaScript action read from an item keeps them.
    const uint32_t size = script.IsNull() ? 0 : script.GetSize();
    // The extra word makes room for an odd size and keeps the vector non-empty when the script is
    // null or has no bytes, so data() can be passed on.
    std::vector<WORD> words(size / 2 + 1);
    void *end = words.data();
    if (size != 0) {
        if (KVSTATUS status = script.Update(words.data(), &end))
            return KVReturnError(status);
        // The bytes Update wrote must match the size announced before. The test comes ahead of
        // SetRawCode, so on a mismatch the action keeps its former code and type.
        if (static_cast<char *>(end) - reinterpret_cast<char *>(words.data()) != static_cast<ptrdiff_t>(size))
            return KVReturnError(KVERR_OBJECT_CORRUPTED);
    }
    if (KVSTATUS status = SetRawCode(words.data(), size))
        return KVReturnError(status);
    record_.Type = ACTION_JAVASCRIPT;
    StoreLength();
    SetParentDirty();
    return KVNOERROR;
}

KVSTATUS KVActionBody::GetRawCode(KVBuffer *code) const {
    if (code == nullptr || codeKind_ != CODE_RAW ||
        (record_.Type != ACTION_SIMPLE && record_.Type != ACTION_JAVASCRIPT))
        return KVReturnError(KVERR_UNANTICIPATED_FUNCTION_CALLED);
    // Simple-action code starts with a WORD that is no part of the records, so it is dropped for
    // the caller: 20 stored bytes give 18. JavaScript code has no such word and is returned whole.
    uint32_t skip = record_.Type == ACTION_SIMPLE ? 2 : 0;
    if (codeLength_ < skip)
        return KVReturnError(KVERR_INVALID_RICHTEXT);
    // The output is emptied first, so code that holds nothing beyond the skipped word leaves an
    // empty buffer and still succeeds.
    code->Free();
    if (codeLength_ > skip)
        std::memcpy(code->Reallocate(codeLength_ - skip, 0), rawCode_.GetBufferPtr() + skip,
                    codeLength_ - skip);
    return KVNOERROR;
}

// A null formula is accepted and stored with length 0. Save then writes no code bytes for it, and
// GetFormula refuses to return it.
KVSTATUS KVActionBody::SetFormula(const KVFormula &formula) {
    FreeActionBuffer();
    formulaCode_ = formula;
    codeKind_ = CODE_FORMULA;
    codeLength_ = CodeLength(formula);
    record_.Type = ACTION_FORMULA;
    StoreLength();
    SetParentDirty();
    return KVNOERROR;
}

KVSTATUS KVActionBody::SetOrielScript(const KVOrielScript &script) {
    FreeActionBuffer();
    // The action keeps a script of its own.
    KVOrielScript copy;
    KVSTATUS status = copy.SetSource(script.IsNull() ? KVString() : script.GetSource());
    if (status == KVNOERROR && !script.IsNull() && script.GetObjectCodeLength() != 0)
        status = copy.SetObjectCode(script.GetObjectCode(), script.GetObjectCodeLength());
    if (status != KVNOERROR)
        return KVReturnError(status);
    scriptCode_ = copy;
    codeKind_ = CODE_SCRIPT;
    // Only the source counts towards the record. Compiled object code never enters the action
    // record: Save puts it in a separate item of the note.
    codeLength_ = copy.GetSource().GetByteCount();
    record_.Type = ACTION_SCRIPT;
    StoreLength();
    SetParentDirty();
    return KVNOERROR;
}

KVSTATUS KVActionBody::SetSimpleActions(const KVSimpleActions &actions) {
    // A null list changes nothing: the action keeps the code it had.
    if (actions.IsNull())
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    uint32_t size = actions.GetSize();
    // Room for the leading WORD plus the records, with rounding: for 9 bytes of records this makes
    // 9 / 2 + 2 = 6 words, 12 bytes, where 11 are needed.
    std::vector<WORD> words(size / 2 + 2);
    void *p = words.data();
    WORD leading = kSimpleActionsWord;
    // The write moves p past the leading WORD, so Update places the records right behind it. The
    // total handed to SetRawCode counts that word too.
    ODSWriteMemory(&p, ODS_WORD, &leading, 1);
    void *end = nullptr;
    if (KVSTATUS status = actions.Update(p, &end))
        return KVReturnError(status);
    if (KVSTATUS status = SetRawCode(words.data(), ODSLength(ODS_WORD) + size))
        return KVReturnError(status);
    record_.Type = ACTION_SIMPLE;
    StoreLength();
    SetParentDirty();
    return KVNOERROR;
}

KVSTATUS KVActionBody::GetSimpleActions(KVSimpleActions *actions) const {
    if (actions == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    if (record_.Type != ACTION_SIMPLE || codeKind_ != CODE_RAW)
        return KVReturnError(KVERR_UNANTICIPATED_FUNCTION_CALLED);
    // Having no code at all is a warning rather than an error, and the caller's list is left as it
    // was.
    if (codeLength_ == 0)
        return KVWARN_NOT_FOUND;
    uint32_t skip = ODSLength(ODS_WORD);
    if (codeLength_ < skip)
        return KVReturnError(KVERR_INVALID_RICHTEXT);
    // The output gets a list of its own: a list it shared with others (an
    // agent's, say) is left whole.
    KVSimpleActions fresh;
    KVSTATUS status;
    // The parser may throw its status or return it, and callers get a returned status either way.
    try {
        status = fresh.ParseSimpleActions(reinterpret_cast<char *>(rawCode_.GetBufferPtr()) + skip,
                                          codeLength_ - skip);
    } catch (KVSTATUS thrown) {
        return KVReturnError(thrown);
    }
    // Only errors stop here. A warning still hands over the parsed list and is returned with it.
    if (KVIsError(status))
        return status;
    static_cast<KVSmartPtr &>(*actions) = fresh;
    return status;
}

KVSTATUS KVActionBody::SetCommand(KVACTIONCOMMAND command) {
    // This range check also protects the table index below. It throws, where a failure to store
    // the code is returned.
    if (command < KVACTIONCOMMAND_CATEGORIZE || command > KVACTIONCOMMAND_REMOVE_FROM_FOLDER)
        throw KVSTATUS(KVERR_INVALID_PARAMETER);
    // The row is taken by position, not searched for, so the table must stay in command order with
    // the first command numbered 1. GetCommand depends on the ID stored here.
    WORD words[2] = {static_cast<WORD>(command), KVActionsSystemCommandTable[command - 1].platformId};
    if (KVSTATUS status = SetRawCode(words, sizeof words))
        return KVReturnError(status);
    record_.Type = ACTION_SYS_COMMAND;
    StoreLength();
    SetParentDirty();
    return KVNOERROR;
}

// Sets the hide formula without touching existing code. The formula is part of the action record,
// so its length has to be in FormulaLen before StoreLength runs. A null formula gives length 0 and
// still clears KVACTIONFLAG_NO_FORMULA.
KVSTATUS KVActionBody::SetHideIfFormula(const KVFormula &formula) {
    hideWhen_ = formula;
    record_.Flags &= ~KVACTIONFLAG_NO_FORMULA;
    record_.FormulaLen = static_cast<WORD>(CodeLength(formula));
    if (record_.Type == 0)
        record_.Type = ACTION_FORMULA;
    // An action with only a hide formula still needs a code kind, because IsWritable refuses
    // CODE_NONE. Raw code of zero bytes meets that and writes nothing.
    if (codeKind_ == CODE_NONE) {
        codeKind_ = CODE_RAW;
        codeLength_ = 0;
    }
    StoreLength();
    SetParentDirty();
    return KVNOERROR;
}

// --- Image, target frame, title, shared id ---------------------------------------------------

uint32_t KVActionBody::GetIconIndex() const {
    return GetActionImageType() == KVACTIONIMAGETYPE_ICON ? record_.IconIndex : 0;
}

// The stored name is shown only while the image kind is a name. With the flags set for a formula
// or an icon the caller gets an empty string, not a leftover name.
KVString KVActionBody::GetImageName() const {
    return GetActionImageType() == KVACTIONIMAGETYPE_NAME ? imageName_ : KVString();
}

KVFormula KVActionBody::GetImageFormula() const {
    return GetActionImageType() == KVACTIONIMAGETYPE_FORMULA ? imageFormula_ : KVFormula();
}

KVString KVActionBody::GetTargetName() const {
    return GetFlag(KVACTIONFLAG_TARGET_FRAME) ? targetName_ : KVString();
}

// Header length and data length change together, because ReadCompanions rejects a group in which
// they disagree. A length of 0 removes the group from what GetSize counts and Save writes.
void KVActionBody::SetImageLength(WORD length) {
    imageResource_.Header.Length = static_cast<WORD>(kvaction::ImageGroupLength(length));
    imageResource_.Length1 = length;
    // A new image is written with the replica ID a new group gets.
    TimeConstant(0, &imageReplica_);
}

// An icon and an image resource exclude each other, so the flag, name and formula are all cleared.
// Only the low 16 bits of the index are kept, and index 0 leaves the action with no image.
KVSTATUS KVActionBody::SetIconIndex(uint32_t index) {
    record_.Flags &= ~KVACTIONFLAG_IMAGE_RESOURCE;
    imageResource_.Flags &= ~CDRESOURCE_FLAGS_FORMULA;
    SetImageLength(0);
    imageName_ = KVString();
    imageFormula_ = KVFormula();
    record_.IconIndex = static_cast<WORD>(index);
    SetParentDirty();
    return KVNOERROR;
}

// An empty name removes the image altogether. The formula flag must be cleared as well: it tells
// Save, IsWritable and ReadCompanions whether the group's bytes are a name or formula code.
KVSTATUS KVActionBody::SetImageName(const KVString &name) {
    imageName_ = name;
    imageFormula_ = KVFormula();
    WORD length = static_cast<WORD>(name.GetByteCount());
    SetImageLength(length);
    record_.Flags = length != 0 ? (record_.Flags | KVACTIONFLAG_IMAGE_RESOURCE)
                                : (record_.Flags & ~KVACTIONFLAG_IMAGE_RESOURCE);
    record_.IconIndex = 0;
    imageResource_.Flags &= ~CDRESOURCE_FLAGS_FORMULA;
    SetParentDirty();
    return KVNOERROR;
}

// The counterpart of SetImageName: a null or empty formula removes the image, any other one sets
// both the resource flag and the formula flag. Whether there is an image is judged by the 16-bit
// length that is stored.
KVSTATUS KVActionBody::SetImageFormula(const KVFormula &formula) {
    imageFormula_ = formula;
    WORD length = static_cast<WORD>(CodeLength(formula));
    SetImageLength(length);
    if (length != 0) {
        record_.Flags |= KVACTIONFLAG_IMAGE_RESOURCE;
        imageResource_.Flags |= CDRESOURCE_FLAGS_FORMULA;
    } else {
        record_.Flags &= ~KVACTIONFLAG_IMAGE_RESOURCE;
        imageResource_.Flags &= ~CDRESOURCE_FLAGS_FORMULA;
    }
    record_.IconIndex = 0;
    SetParentDirty();
    return KVNOERROR;
}

// The frame record's length is recomputed with the name, since a read accepts only a record whose
// two lengths agree. An empty name clears the flag and leaves FormulaLength 0, so no frame record
// is written.
KVSTATUS KVActionBody::SetTargetName(const KVString &name) {
    targetName_ = name;
    WORD length = static_cast<WORD>(name.GetByteCount());
    frame_.Length = static_cast<WORD>(kvaction::FrameGroupLength(length));
    frame_.FormulaLength = length;
    record_.Flags = length != 0 ? (record_.Flags | KVACTIONFLAG_TARGET_FRAME)
                                : (record_.Flags & ~KVACTIONFLAG_TARGET_FRAME);
    SetParentDirty();
    return KVNOERROR;
}

KVSTATUS KVActionBody::SetTitle(const KVString &title) {
    title_ = title;
    record_.TitleLen = static_cast<WORD>(title.GetByteCount());
    StoreLength();
    SetParentDirty();
    return KVNOERROR;
}

// A nonzero ID also marks the action as shared. ID 0 is stored but leaves the shared flag as it
// stands.
KVSTATUS KVActionBody::SetSharedActionID(uint32_t id) {
    if (id != 0)
        record_.Flags |= KVACTIONFLAG_SHARED;
    record_.ShareId = id;
    SetParentDirty();
    return KVNOERROR;
}

// An action outside a bar has no bar to tell. The action's own mark is set only when it is shared;
// for others it is reset to 0 and the change shows on the bar alone.
void KVActionBody::SetParentDirty() {
    if (bar_ != nullptr)
        bar_->SetDirty(1);
    dirty_ = IsShared() ? 1 : 0;
}

// --- Reading ----------------------------------------------------------------------------------

void KVActionBody::RememberDatabase(KVItemBody *item) {
    // Notes which database the action was last read from or written to, for Save to compare with
    // its target. Without a note or database nothing is remembered, and Save then makes no
    // comparison.
    KVNoteBody *note = item->GetNoteBody();
    KVDatabaseBody *db = note != nullptr ? note->GetDatabaseBody() : nullptr;
    hasDatabase_ = db != nullptr;
    if (db != nullptr)
        databaseID_ = db->GetDatabaseID();
}

// Walks the records behind an action up to the next action record or the end of the value. An
// image group is accepted only as the first record and a target frame only among the first two;
// after them come extra records, or the script's records for JavaScript. Anything else is refused
// as corrupt, since Save would have no place for it.
void KVActionBody::ReadCompanions(KVItemBody *item, uint32_t *position, int javaScript, uint32_t *replaced) {
    const uint32_t end = item->GetValueSize();
    ValueLock lock(item);
    bool imageSeen = false, frameSeen = false;
    uint32_t at = *position;
    // Moves past the image and frame groups but not past script records, so it ends at the
    // script's first byte.
    uint32_t codeStart = *position;
    for (uint32_t count = 1; at < end; ++count) {
        uint32_t length = 0;
        uint16_t signature = RecordAt(lock, at, end, &length);
        if (signature == SIG_CD_ACTION)
            break;
        if (signature == SIG_CD_RESOURCE && count == 1 && !imageSeen) {
            imageSeen = true;
            void *p = lock.At(at);
            // Each read moves p on, so the replica ID is taken from directly behind the resource
            // record.
            ODSReadMemory(&p, ODS_CDRESOURCE, &imageResource_, 1);
            ODSReadMemory(&p, ODS_TIMEDATE, &imageReplica_, 1);
            uint32_t data = at + ODSLength(ODS_CDRESOURCE) + ODSLength(ODS_TIMEDATE);
            // A name length that disagrees with its record could not be
            // written back whole.
            if (!kvaction::ImageGroupIsWhole(imageResource_) || data + imageResource_.Length1 > end)
                throw KVSTATUS(KVERR_OBJECT_CORRUPTED);
            const char *bytes = lock.At(data);
            if (imageResource_.Flags & CDRESOURCE_FLAGS_FORMULA) {
                if (KVSTATUS status = imageFormula_.SetCode(bytes, imageResource_.Length1, 0))
                    throw kvaction::StoredCodeStatus(status);
            } else {
                imageName_ = KVString(reinterpret_cast<const int *>(bytes), imageResource_.Length1);
            }
            at += length;
            codeStart = at;
            continue;
        }
        if (signature == SIG_FRAME_FORMULA && count <= 2 && !frameSeen) {
            frameSeen = true;
            void *p = lock.At(at);
            ODSReadMemory(&p, ODS_FRAME_FORMULA_RECORD, &frame_, 1);
            uint32_t data = at + ODSLength(ODS_FRAME_FORMULA_RECORD);
            // An empty frame name is refused too: Save leaves out a frame of length 0, so such a
            // record could not be written back.
            if (frame_.FormulaLength == 0 ||
                frame_.Length != kvaction::FrameGroupLength(frame_.FormulaLength) ||
                data + frame_.FormulaLength > end)
                throw KVSTATUS(KVERR_OBJECT_CORRUPTED);
            targetName_ = KVString(reinterpret_cast<const int *>(lock.At(data)), frame_.FormulaLength);
            at += length;
            codeStart = at;
            continue;
        }
        if (javaScript) {
            // Only these record kinds may make up a script. Here their padded lengths are summed;
            // the constructor later reads them as one block from codeStart.
            switch (signature) {
            case 0xFF5F:
            case 0xFF65:
            case 0xFF66:
            case 0xFFDC:
            case 0xFFF9:
                // The script's records: the code read after the walk.
                codeLength_ += length;
                at += length;
                continue;
            default:
                throw KVSTATUS(KVERR_OBJECT_CORRUPTED);
            }
        }
        // Of several extra records only the last is kept, and the size of each one given up goes
        // into replaced. For records of 20 and then 24 bytes, extra_ ends with 24 and replaced
        // with 20.
        if (signature != SIG_CD_ACTIONEXTRA)
            throw KVSTATUS(KVERR_OBJECT_CORRUPTED);
        *replaced += extra_.GetByteCount();
        extra_.Free();
        std::memcpy(extra_.Reallocate(length, 0), lock.At(at), length);
        at += length;
    }
    // A script's records follow the image and target-frame groups; the
    // position stays there so that the code is read from it.
    *position = javaScript ? codeStart : at;
}

KVActionBody::KVActionBody(uint32_t index, KVItemBody *item, uint32_t offset, uint32_t *next,
                           KVActionsBody *bar) {
    if (item == nullptr)
        throw KVSTATUS(KVERR_INVALID_PARAMETER);
    InitDefaults();
    ThrowAll off(0);
    bar_ = bar;
    if (KVSTATUS status = item->ReadODS(offset, ODS_CDACTION, &record_))
        throw status;
    const uint32_t fixed = ODSLength(ODS_CDACTION);
    const uint32_t end = item->GetValueSize();
    // The record must be an action record, hold its parts and lie within
    // the value.
    uint32_t least = fixed + Even(record_.TitleLen) + Even(record_.FormulaLen);
    // Checked before any part is read, as later offsets are worked out from these lengths. A
    // record shorter than its own title and hide formula would also make dataLength below wrap
    // round to a huge number.
    if (record_.Signature != SIG_CD_ACTION || record_.Length < least || offset + record_.Length > end)
        throw KVSTATUS(KVERR_OBJECT_CORRUPTED);
    uint32_t position = offset + fixed;
    std::vector<char> bytes;
    ReadBytes(item, position, record_.TitleLen, &bytes);
    title_ = KVString(reinterpret_cast<const int *>(bytes.data()), record_.TitleLen);
    position += Even(record_.TitleLen);
    if (record_.FormulaLen != 0) {
        // The hide formula is the last part of the action record, behind the code, so it is
        // located from the record's end rather than from position.
        ReadBytes(item, offset + record_.Length - Even(record_.FormulaLen), record_.FormulaLen, &bytes);
        if (KVSTATUS status = hideWhen_.SetCode(bytes.data(), record_.FormulaLen, 0))
            throw kvaction::StoredCodeStatus(status);
    }
    // Whatever the fixed part, title and hide formula leave over is code. If those come to 80
    // bytes and the record has 92, the code takes 12, pad included.
    const uint32_t dataLength = record_.Length - least;
    uint32_t replaced = 0; // bytes of extra records that a later one replaced
    // For JavaScript the companions are walked before the code is read, because only the walk
    // finds how long the script's records are. It leaves position at the first of them.
    if (record_.Type == ACTION_JAVASCRIPT) {
        position += Even(record_.FormulaLen);
        codeLength_ = 0;
        ReadCompanions(item, &position, 1, &replaced);
    }
    switch (record_.Type) {
    case ACTION_FORMULA:
    case ACTION_SIMPLE:
    case ACTION_SYS_COMMAND_OLD:
    case ACTION_SYS_COMMAND:
    case ACTION_JAVASCRIPT: {
        uint32_t length = record_.Type == ACTION_JAVASCRIPT ? codeLength_ : dataLength;
        ReadBytes(item, position, length, &bytes);
        // Formula code carries its own length: a pad byte read with it is
        // passed over when the code is used.
        if (KVSTATUS status = SetRawCode(bytes.data(), length))
            throw status;
        position += Even(length);
        break;
    }
    case ACTION_SCRIPT: {
        ReadBytes(item, position, dataLength, &bytes);
        // The source is stored padded to even; a pad byte is no text.
        uint32_t kept = dataLength;
        // At most one zero byte is dropped: a 7-byte source stored as 8 comes back as 7.
        if (kept != 0 && bytes[kept - 1] == 0)
            --kept;
        KVNoteBody *note = item->GetNoteBody();
        if (note == nullptr)
            throw KVSTATUS(KVERR_OBJECT_NOT_INITIALIZED);
        KVOrielScript script;
        KVSTATUS status = script.SetSource(KVString(reinterpret_cast<const int *>(bytes.data()), kept));
        char name[32];
        // The object code is found by the action's index, so the index given here must be the one
        // Save used when it named the item.
        std::snprintf(name, sizeof name, "$SCRIPTOBJ_%u", index);
        if (status == KVNOERROR && note->HasItem(KVString(name))) {
            KVItem object;
            status = note->GetItem(KVString(name), &object);
            // The first two bytes of the item's value are not object code and are skipped. A value
            // of 2 bytes or fewer, like a missing item, leaves the script with source only.
            if (status == KVNOERROR && object.GetValueSize() > 2) {
                std::vector<char> code;
                ReadBytes(object.GetItemBody(), 2, object.GetValueSize() - 2, &code);
                status = script.SetObjectCode(code.data(), static_cast<uint32_t>(code.size()));
            }
        }
        if (status != KVNOERROR)
            throw status;
        scriptCode_ = script;
        codeKind_ = CODE_SCRIPT;
        codeLength_ = script.GetSource().GetByteCount();
        position += Even(dataLength);
        break;
    }
    default:
        throw KVSTATUS(KVERR_INVALID_RICHTEXT);
    }
    // For the other kinds the companions start right after the action record, so position is reset
    // to the record's end whatever the code branch added.
    if (record_.Type != ACTION_JAVASCRIPT) {
        position = offset + record_.Length;
        ReadCompanions(item, &position, 0, &replaced);
    }
    // What cannot be written back whole is refused now rather than written
    // short later: the action must be consistent and take the bytes it was
    // read from, but for an extra record that a later one replaced.
    const int newFormat = bar != nullptr ? bar->IsV5Item() : 1;
    // The size check compares bytes consumed with bytes Save would produce. A 60-byte action with
    // extra records of 20 and 24 consumes 104; GetSize gives 84, and replaced supplies the other
    // 20. In the older format only consistency is checked.
    if (!IsWritable(newFormat) || (newFormat && GetSize(1) + replaced != position - offset))
        throw KVSTATUS(KVERR_OBJECT_CORRUPTED);
    // Set only after every check has passed, so a failed read leaves the caller's offset as it
    // was.
    if (next != nullptr)
        *next = position;
    RememberDatabase(item);
    dirty_ = 0;
}

// --- Writing ------------------------------------------------------------------------------------

uint32_t KVActionBody::GetSize(int newFormat) const {
    // The older format cannot hold a JavaScript action. It takes no room there, and Save refuses
    // to write it.
    if (!newFormat && record_.Type == ACTION_JAVASCRIPT)
        return 0;
    uint32_t size = Even(record_.Length);
    if (newFormat) {
        if (imageResource_.Length1 != 0)
            size += Even(kvaction::ImageGroupLength(imageResource_.Length1));
        if (frame_.FormulaLength != 0)
            size += Even(kvaction::FrameGroupLength(frame_.FormulaLength));
        size += Even(extra_.GetByteCount());
    }
    // Script records lie outside record_.Length, so they are added here; for other kinds the code
    // is already within that length.
    if (record_.Type == ACTION_JAVASCRIPT)
        size += Even(codeLength_);
    return size;
}

// The record must agree with what it describes, or Save would write
// something other than GetSize says.
bool KVActionBody::IsWritable(int newFormat) const {
    // Compares the recorded lengths with the real ones. The record fields are 16 bits wide, so
    // text or code too long for them shows up here as a mismatch.
    bool consistent = record_.Length == GetCDActionHeaderLength();
    switch (record_.Type) {
    // Raw code is what a read leaves and a formula object is what SetFormula leaves; both can be
    // written.
    case ACTION_FORMULA:
        consistent = consistent && (codeKind_ == CODE_FORMULA || codeKind_ == CODE_RAW);
        break;
    case ACTION_SCRIPT:
        consistent = consistent && (codeKind_ == CODE_SCRIPT || codeKind_ == CODE_RAW);
        break;
    case ACTION_SIMPLE:
    case ACTION_SYS_COMMAND_OLD: // as read: written back unchanged
    case ACTION_SYS_COMMAND:
    case ACTION_JAVASCRIPT:
        consistent = consistent && codeKind_ == CODE_RAW;
        break;
    default:
        consistent = false;
    }
    consistent = consistent && title_.GetByteCount() == record_.TitleLen;
    if (record_.FormulaLen != 0)
        consistent = consistent && CodeLength(hideWhen_) == record_.FormulaLen;
    // Image and frame are compared only for the newer format, because the older one does not write
    // them.
    if (newFormat) {
        uint32_t image = (imageResource_.Flags & CDRESOURCE_FLAGS_FORMULA) ? CodeLength(imageFormula_)
                                                                           : imageName_.GetByteCount();
        consistent = consistent && image == imageResource_.Length1 &&
                     targetName_.GetByteCount() == frame_.FormulaLength;
    }
    return consistent;
}

// Writes the action at *pos and moves *pos past it. The room is not checked here, so the caller
// must provide at least GetSize(newFormat) bytes. Both refusals come before the first byte is
// written.
KVSTATUS KVActionBody::Save(uint32_t index, KVItemBody *item, int newFormat, int shared,
                            unsigned char **pos) {
    if (!newFormat && record_.Type == ACTION_JAVASCRIPT)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    if (!IsWritable(newFormat))
        return KVReturnError(KVERR_OBJECT_CORRUPTED);

    if (shared) {
        record_.Flags |= KVACTIONFLAG_SHARED;
    } else if (hasDatabase_ && item->GetNoteBody() != nullptr &&
               item->GetNoteBody()->GetDatabaseBody() != nullptr) {
        // An action written into another database stops being shared.
        TIMEDATE target = item->GetNoteBody()->GetDatabaseBody()->GetDatabaseID();
        // A database ID is two words, and a difference in either one means another database. If
        // the target item has no note or database the flag stays as it is.
        if (target.Innards[0] != databaseID_.Innards[0] || target.Innards[1] != databaseID_.Innards[1])
            record_.Flags &= ~KVACTIONFLAG_SHARED;
    }

    void *p = *pos;
    ODSWriteMemory(&p, ODS_CDACTION, &record_, 1);
    *pos = static_cast<unsigned char *>(p);
    PutPadded(pos, title_.GetTextPtr(), record_.TitleLen);

    // The hide formula has two possible places, hence the helper: behind the code for most kinds,
    // but before the companions for JavaScript, whose code follows them.
    auto writeHideWhen = [&] {
        if (record_.FormulaLen != 0)
            PutPadded(pos, hideWhen_.GetCode(), record_.FormulaLen);
    };
    // Image before frame is the order ReadCompanions demands, so it must not be swapped.
    auto writeCompanions = [&] {
        if (imageResource_.Length1 != 0) {
            p = *pos;
            ODSWriteMemory(&p, ODS_CDRESOURCE, &imageResource_, 1);
            ODSWriteMemory(&p, ODS_TIMEDATE, &imageReplica_, 1);
            *pos = static_cast<unsigned char *>(p);
            if (imageResource_.Flags & CDRESOURCE_FLAGS_FORMULA)
                PutPadded(pos, imageFormula_.GetCode(), imageResource_.Length1);
            else
                PutPadded(pos, imageName_.GetTextPtr(), imageResource_.Length1);
        }
        if (frame_.FormulaLength != 0) {
            p = *pos;
            ODSWriteMemory(&p, ODS_FRAME_FORMULA_RECORD, &frame_, 1);
            *pos = static_cast<unsigned char *>(p);
            PutPadded(pos, targetName_.GetTextPtr(), frame_.FormulaLength);
        }
    };

    // With JavaScript the code comes last, so everything else is written first. For the other
    // kinds the code belongs inside the action record and the companions follow further down.
    if (record_.Type == ACTION_JAVASCRIPT) {
        writeHideWhen();
        writeCompanions();
    }
    KVSTATUS status = KVNOERROR;
    switch (codeKind_) {
    case CODE_FORMULA:
        if (!formulaCode_.IsNull())
            PutPadded(pos, formulaCode_.GetCode(), codeLength_);
        break;
    case CODE_SCRIPT: {
        KVString source = scriptCode_.GetSource();
        PutPadded(pos, source.GetTextPtr(), codeLength_);
        KVNoteBody *note = item->GetNoteBody();
        // The older item of a pair writes no script objects: its partner
        // writes them, once.
        const KVActionsBody *bar = dynamic_cast<const KVActionsBody *>(item);
        // Without a bar, or with an older bar that has no partner, the object code is written
        // here, as nobody else would do it.
        bool partnered = bar != nullptr && !bar->IsV5Item() && bar->GetOtherActionsBody() != nullptr;
        if (scriptCode_.GetObjectCodeLength() != 0 && note != nullptr && !partnered) {
            char name[32];
            std::snprintf(name, sizeof name, "$SCRIPTOBJ_%u", index);
            status = note->CreateItem(KVString(name), kDataTypeObject, scriptCode_.GetObjectCode(),
                                      scriptCode_.GetObjectCodeLength(), 0x0008, KVITEMOPTION_ADD_SAME_NAME,
                                      nullptr);
        }
        break;
    }
    case CODE_RAW:
        PutPadded(pos, rawCode_.GetBufferPtr(), codeLength_);
        break;
    default:
        break;
    }
    if (status != KVNOERROR)
        return KVReturnError(status);
    // The older format ends with the hide formula; image, frame and extra records are left out,
    // just as GetSize does not count them.
    if (record_.Type != ACTION_JAVASCRIPT) {
        writeHideWhen();
        if (newFormat) {
            writeCompanions();
            PutPadded(pos, extra_.GetBufferPtr(), extra_.GetByteCount());
        }
    }
    // From now on the action counts as belonging to this item's database, so the next Save
    // compares against it.
    RememberDatabase(item);
    return KVNOERROR;
}

// --- Handle ---------------------------------------------------------------------------------------

KVAction::KVAction(KVActionBody *body) : KVSmartPtr(body) {}

KVAction::KVAction(const KVString &title, const KVFormula &formula)
    : KVSmartPtr(new KVActionBody(title, formula)) {}

KVAction::KVAction(const KVString &title, const KVOrielScript &script)
    : KVSmartPtr(new KVActionBody(title, script)) {}

KVAction::KVAction(const KVString &title, const KVSimpleActions &actions)
    : KVSmartPtr(new KVActionBody(title, actions)) {}

KVAction::KVAction(const KVString &title, const KVJavaScript &script)
    : KVSmartPtr(new KVActionBody(title, script)) {}

// Wraps the single action in a list of one and builds the body from that. A failed append is
// thrown before any body is made.
KVAction::KVAction(const KVString &title, const KVSimpleAction &action) {
    KVSimpleActions actions;
    if (KVSTATUS status = actions.Append(action))
        throw status;
    *this = KVAction(new KVActionBody(title, actions));
}

KVAction &KVAction::operator=(const KVAction &other) {
    KVSmartPtr::operator=(other);
    return *this;
}

// The body is checked before the cast, so the methods below can use the result without a null test
// of their own.
KVActionBody *KVAction::GetActionBody() const {
    CheckBody();
    return static_cast<KVActionBody *>(body_);
}

// Makes sure there is a body to change. A null handle gets a new default body only when create is
// set; otherwise the error is returned and the handle stays null.
KVSTATUS KVAction::PrepareToModify(int create) {
    if (body_ != nullptr)
        return KVNOERROR;
    if (!create)
        return KVERR_OBJECT_NOT_INITIALIZED;
    *this = KVAction(new KVActionBody());
    return KVNOERROR;
}

// A flag alone never creates an action: on a null handle this throws KVERR_OBJECT_NOT_INITIALIZED.
void KVAction::SetFlagOf(uint32_t bit, int on) {
    if (KVSTATUS status = PrepareToModify(0))
        throw status;
    GetActionBody()->SetFlag(bit, on);
}

KVSTATUS KVAction::GetFormula(KVFormula *formula) const {
    return GetActionBody()->GetFormula(formula);
}

KVSTATUS KVAction::GetHideIfFormula(KVFormula *formula) const {
    return GetActionBody()->GetHideIfFormula(formula);
}

KVSTATUS KVAction::GetOrielScript(KVOrielScript *script) const {
    return GetActionBody()->GetOrielScript(script);
}

KVSTATUS KVAction::SetCommand(KVACTIONCOMMAND command) {
    KV_ACTION_FORWARD_SET(GetActionBody, 1, SetCommand(command));
}
KVSTATUS KVAction::SetFormula(const KVFormula &formula) {
    KV_ACTION_FORWARD_SET(GetActionBody, 1, SetFormula(formula));
}
KVSTATUS KVAction::SetHideIfFormula(const KVFormula &formula) {
    KV_ACTION_FORWARD_SET(GetActionBody, 1, SetHideIfFormula(formula));
}
KVSTATUS KVAction::SetOrielScript(const KVOrielScript &script) {
    KV_ACTION_FORWARD_SET(GetActionBody, 1, SetOrielScript(script));
}
KVSTATUS KVAction::GetJavaScript(KVJavaScript *script) const {
    return GetActionBody()->GetJavaScript(script);
}
KVSTATUS KVAction::SetJavaScript(const KVJavaScript &script) {
    KV_ACTION_FORWARD_SET(GetActionBody, 1, SetJavaScript(script));
}
KVSTATUS KVAction::GetSimpleActions(KVSimpleActions *actions) const {
    // A null handle is reported as a returned status here, ahead of the body check that GetFormula
    // and the similar getters go through.
    if (IsNull())
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    return GetActionBody()->GetSimpleActions(actions);
}
KVSTATUS KVAction::SetSimpleActions(const KVSimpleActions &actions) {
    KV_ACTION_FORWARD_SET(GetActionBody, 1, SetSimpleActions(actions));
}
// Replaces all the code the action had with a list of one; it does not add to an existing list. If
// the append fails the action is left unchanged.
KVSTATUS KVAction::SetSimpleAction(const KVSimpleAction &action) {
    KVSimpleActions actions;
    if (KVSTATUS status = actions.Append(action))
        return KVReturnError(status);
    return SetSimpleActions(actions);
}
KVSTATUS KVAction::SetTitle(const KVString &title) {
    KV_ACTION_FORWARD_SET(GetActionBody, 1, SetTitle(title));
}
KVSTATUS KVAction::SetIconIndex(uint32_t index) {
    KV_ACTION_FORWARD_SET(GetActionBody, 0, SetIconIndex(index));
}
KVSTATUS KVAction::SetImageFormula(const KVFormula &formula) {
    KV_ACTION_FORWARD_SET(GetActionBody, 0, SetImageFormula(formula));
}
KVSTATUS KVAction::SetImageName(const KVString &name) {
    KV_ACTION_FORWARD_SET(GetActionBody, 0, SetImageName(name));
}
KVSTATUS KVAction::SetTargetName(const KVString &name) {
    KV_ACTION_FORWARD_SET(GetActionBody, 0, SetTargetName(name));
}
KVSTATUS KVAction::SetSharedActionID(uint32_t id) {
    KV_ACTION_FORWARD_SET(GetActionBody, 0, SetSharedActionID(id));
}
