// The action bar: the body of an "$ACTIONS" or "$V5ACTIONS" item (reading
// its value on first use, the list of actions, the six default system
// actions, writing the value when the note is saved) and its item handle.
#include <algorithm>
#include <cstring>
#include <vector>

#include "folio/cdfont.h"
#include "folio/os.h"
#include "folio/time.h"
#include "kvapi/agents/actions/kvaction.h"
#include "kvapi/agents/internal/kvactint.h"
#include "kvapi/database/kvdb.h"
#include "kvapi/foundation/kverrors.h"
#include "kvapi/foundation/kvitema.h"
#include "kvapi/notes/kvnote.h"

namespace {

using kvaction::Even;
using kvaction::PutPadded;
using kvaction::ThrowAll;

const char kSourceName[] = "sources/kvaction";
const char kOldItem[] = "$ACTIONS";
const char kNewItem[] = "$V5ACTIONS";
const char kScriptObjectPrefix[] = "$SCRIPTOBJ_";
// Type code given to bodies made outside a note; KVActions::operator=(KVActionsBody *) compares a
// body's type with it before taking the body.
constexpr uint32_t kTypeActions = 0xA0000001u;
// The upper half is the design type: 0x70004 >> 16 gives 7, the value that DesignTypeOf yields and
// Save tests for.
constexpr uint32_t kSharedActionsType = 0x70004u;
constexpr uint16_t kDataTypeObject = 20;
constexpr uint16_t kSigFontTable = 0xFF8B;
// ReallocateArray rounds the list's capacity to a multiple of this and leaves room above the count
// asked for: 0 and 9 give 10 slots, 10 gives 20.
constexpr uint32_t kGrowth = 10;
constexpr WORD kTitleRoom = 129;

// Bar record flags.
constexpr uint32_t kBarOwnColors = 0x0001;
// Follows the image's length: the two background image setters turn it on for a name or formula
// that has bytes and off for an empty one.
constexpr uint32_t kBarImage = 0x0010;
constexpr uint32_t kBarMargin = 0x0040;
constexpr uint32_t kBarHeight = 0x0100;
// This bit and the next one count only while kBarHeight is set as well; see
// GetActionBarButtonHeightOption.
constexpr uint32_t kBarHeightFixed = 0x0200;
constexpr uint32_t kBarHeightBackground = 0x0400;
// Two bits that belong together: the width option reads as background only when both are set, and
// SetFlag sets or clears both at once.
constexpr uint32_t kBarWidth = 0x0800 | 0x1000;

// The design type of the note that holds a bar, or 0 for a bar in no note.
uint32_t DesignTypeOf(KVNoteBody *note) {
    // A note type carries the design type in its upper 16 bits, so 0x70004 answers 7.
    return note != nullptr ? note->GetNoteType() >> 16 : 0;
}

// Whether system-command actions are left out of a bar of the design type;
// -1 for a design type that has no action bar.
int OmitsSystemActions(uint32_t designType) {
    // Callers must test for a negative answer before using it as a yes or no: Save and the
    // KVActions(const KVNote &) constructor refuse such notes with KVERR_NOTE_MISMATCH.
    switch (designType) {
    case 1:  // form
    case 3:  // page
    case 14: // view or folder
        return 0;
    case 2: // subform
    case 7: // shared actions
        return 1;
    default:
        return -1;
    }
}

// The colour's stored value, marked as the one to use.
COLOR_VALUE Marked(const KVColor &color) {
    // The flag matters on reading: GetActionBarFontColor uses an extension colour that carries it
    // and otherwise falls back to the palette number in the font ID.
    COLOR_VALUE value = color.GetColorValue();
    value.Flags |= COLOR_VALUE_FLAGS_ISRGB;
    return value;
}

// Byte 0 is the lowest. For 0x09000001, byte 0 is 1, byte 2 is 0 and byte 3 is 9.
uint8_t FontByte(DWORD fontID, int n) {
    return static_cast<uint8_t>(fontID >> (8 * n));
}

// Clears one byte and puts the new value there, leaving the other three alone: byte 2 of
// 0x09000001 set to 4 gives 0x09040001.
DWORD WithFontByte(DWORD fontID, int n, uint8_t value) {
    return (fontID & ~(0xFFu << (8 * n))) | (DWORD(value) << (8 * n));
}

// Byte positions within a font ID, as FontByte and WithFontByte count them: the face is the lowest
// byte, the palette colour the third.
constexpr int kFaceByte = 0;
constexpr int kColorByte = 2;

} // namespace

// --- Construction -------------------------------------------------------------------------------

void KVActionsBody::InitEmpty() {
    // The bar record must be filled first, because the extension's default colours are derived
    // from its BackColor, LineColor and FontID.
    SetActionsBarDefaults();
    SetActionsBarExtDefaults(&actionBar_);
    SetActionsBarResourceDefaults();
}

// A bar that belongs to no note. There is no stored value to read, so it counts as parsed at once
// and gets an empty list with room for ten actions.
KVActionsBody::KVActionsBody() : KVItemBody(nullptr, kTypeActions, 2u) {
    InitEmpty();
    parsed_ = 1;
    if (KVSTATUS status = ReallocateArray(0))
        throw status;
}

// Makes a free-standing copy with action bodies of its own. A null source gets past the test below
// but is refused by CopyActionsBody, whose status is then thrown.
KVActionsBody::KVActionsBody(KVActionsBody *source) : KVItemBody(nullptr, kTypeActions, 2u) {
    InitEmpty();
    parsed_ = 1;
    if (source != nullptr) {
        hasSystemActions_ = source->hasSystemActions_;
        omitSystemActions_ = source->omitSystemActions_;
    }
    if (KVSTATUS status = CopyActionsBody(source))
        throw status;
}

// The body counts as parsed from the start, so its value is not read back over what is set in
// memory. No array is made here; AppendInternal allocates one at the first action.
KVActionsBody::KVActionsBody(KVNoteBody *note, BLOCKID item, uint16_t datatype, uint16_t flags, BLOCKID value,
                             uint32_t size)
    : KVItemBody(note, item, datatype, flags, value, size) {
    InitEmpty();
    parsed_ = 1;
}

// For an item found in a note: parsed_ is not set here, so the value is read at the first use
// through EnsureParsed. The name decides which of the two forms is read and written.
KVActionsBody::KVActionsBody(KVNoteBody *note, const char *name, uint32_t nameLength, BLOCKID item,
                             uint16_t datatype, uint16_t flags, BLOCKID value, uint32_t size)
    : KVItemBody(note, item, datatype, flags, value, size) {
    InitEmpty();
    // The length is compared as well as the characters, so a longer name that merely begins with
    // the newer item's name does not count as one.
    isV5Item_ = nameLength == sizeof kNewItem - 1 && std::strncmp(name, kNewItem, nameLength) == 0;
    KVAssert(datatype == TYPE_COMPOSITE, "itemtype == TYPE_COMPOSITE", kSourceName, __LINE__);
    // A value too short for the bar's records leaves the note open: the bar
    // answers that it is damaged when it is read (ParseActionData).
    SetDirty(0);
}

// The partner must not keep a pointer to a body that is going away. It is cleared only if it still
// points back here, since the partner may have been paired with another body meanwhile.
KVActionsBody::~KVActionsBody() {
    if (otherActionsBody_ != nullptr && otherActionsBody_->otherActionsBody_ == this)
        otherActionsBody_->otherActionsBody_ = nullptr;
    ReleaseActions();
    Close();
}

// Empties the list and leaves actions_ null, so the list needs ReallocateArray before it takes
// actions again. Action bodies can be held by other handles and outlive the bar, so their pointer
// back to it is cleared, unless they have moved to another bar.
void KVActionsBody::ReleaseActions() {
    for (uint32_t i = 0; i < actionCount_; ++i) {
        KVActionBody *body = static_cast<KVActionBody *>(actions_[i].GetBody());
        if (body != nullptr && body->GetBar() == this)
            body->SetBar(nullptr);
    }
    delete[] actions_;
    actions_ = nullptr;
    actionCount_ = 0;
    actionCapacity_ = 0;
}

void KVActionsBody::SetActionsBarDefaults() {
    std::memset(&actionBar_, 0, sizeof actionBar_);
    actionBar_.Signature = static_cast<BYTE>(SIG_CD_ACTIONBAR);
    actionBar_.Length = static_cast<BYTE>(ODSLength(ODS_CDACTIONBAR));
    actionBar_.BackColor = 15;
    actionBar_.LineColor = 0;
    actionBar_.LineStyle = 1;
    actionBar_.BorderStyle = 1;
    actionBar_.BorderWidth = 0;
    // With this flag a new bar uses its own colours, so GetActionBarUseSystemColor answers 0.
    actionBar_.Flags = kBarOwnColors;
    actionBar_.ShareID = 0;
    // The face byte is 1, below kFirstTableFace, so the default font needs no font table record.
    actionBar_.FontID = 0x09000001u;
    actionBar_.BtnHeight = 8;
    actionBar_.HeightSpc = 2;
}

void KVActionsBody::SetActionsBarExtDefaults(const CDACTIONBAR *bar) {
    // The colours are the palette entries the bar record names (the
    // background and line colours marked as given, the font colour not);
    // without a bar record, entries 14 and 0.
    std::memset(&actionBarExt_, 0, sizeof actionBarExt_);
    actionBarExt_.Signature = SIG_CD_ACTIONBAREXT;
    actionBarExt_.Length = ODSLength(ODS_CDACTIONBAREXT);
    actionBarExt_.BackColor = Marked(KVColor(uint16_t(bar != nullptr ? bar->BackColor : 14)));
    actionBarExt_.LineColor = Marked(KVColor(uint16_t(bar != nullptr ? bar->LineColor : 0)));
    // Left unmarked on purpose of the fallback: GetActionBarFontColor then takes the colour from
    // the font ID, which names the same palette entry.
    actionBarExt_.FontColor = KVColor(uint16_t(bar != nullptr ? FontByte(bar->FontID, kColorByte) : 0));
    actionBarExt_.ButtonColor = Marked(KVColor(uint16_t(15)));
    actionBarExt_.BtnBorderDisplay = 0;
    actionBarExt_.Spare = 36;
}

// The header length covers the fixed record and the TIMEDATE after it, with no name or formula
// bytes. Length1 stays 0, which means no image, and RewriteActionsBody then leaves the whole group
// out.
void KVActionsBody::SetActionsBarResourceDefaults() {
    std::memset(&imageResource_, 0, sizeof imageResource_);
    imageResource_.Header.Signature = SIG_CD_RESOURCE;
    imageResource_.Header.Length = static_cast<WORD>(ODSLength(ODS_CDRESOURCE) + ODSLength(ODS_TIMEDATE));
    imageResource_.Type = CDRESOURCE_TYPE_NAMEDELEMENT;
    imageResource_.ResourceClass = CDRESOURCE_CLASS_IMAGE;
}

// --- State ---------------------------------------------------------------------------------------

uint32_t KVActionsBody::GetCount() const {
    // Counting may be the first use of a stored bar, so the value is read here although the method
    // is const. A value that cannot be read makes this throw.
    const_cast<KVActionsBody *>(this)->EnsureParsed();
    return actionCount_;
}

// A change to the newer item marks the older one too, because the older one is rebuilt from it
// when saved. The mark does not travel the other way. The base method is called on the partner so
// that nothing is passed on again.
void KVActionsBody::SetDirty(int dirty) {
    KVItemBody::SetDirty(dirty);
    if (dirty && isV5Item_ && otherActionsBody_ != nullptr)
        otherActionsBody_->KVItemBody::SetDirty(1);
}

void KVActionsBody::SetOtherActionsBodyPtr(KVActionsBody *other) {
    // The first partner stays: a later call with another body changes nothing. MakeOlderPartner is
    // the way to replace a partner.
    if (otherActionsBody_ == nullptr)
        otherActionsBody_ = other;
}

// Used by the getters, which return a value and so can report a failed read only by throwing. The
// setters use EnsureParsedStatus and return the status.
void KVActionsBody::EnsureParsed() {
    if (KVSTATUS status = EnsureParsedStatus())
        throw status;
}

KVSTATUS KVActionsBody::EnsureParsedStatus() {
    // After a failed read parsed_ is 0 again, so the next use tries once more and does not work on
    // a half-filled bar.
    if (parsed_)
        return KVNOERROR;
    return ParseActionData();
}

// Gives room for more than n actions and keeps the present ones; n must not be below actionCount_,
// or the copy loop would run past the new array. For n = 10 the capacity is 10 * (1 + 1) = 20. If
// the allocation gives null, the old array stays in use.
KVSTATUS KVActionsBody::ReallocateArray(uint32_t n) {
    uint32_t capacity = kGrowth * (n / kGrowth + 1);
    KVAction *array = new (std::nothrow) KVAction[capacity];
    if (array == nullptr)
        return KVERR_NO_MEMORY;
    for (uint32_t i = 0; i < actionCount_; ++i)
        array[i] = actions_[i];
    delete[] actions_;
    actions_ = array;
    actionCapacity_ = capacity;
    return KVNOERROR;
}

int KVActionsBody::IsR4CompatibleAction(const KVAction &action) const {
    // JavaScript actions are kept out of the older item. RewriteActionsBody skips them by this
    // test and CheckAgainstOlderItem counts by it, so the two must go on agreeing.
    return action.GetActionType() != KVACTIONTYPE_JAVASCRIPT;
}

// --- Reading the value ----------------------------------------------------------------------------

uint16_t KVActionsBody::PeekRecord(uint32_t offset, uint32_t *length) {
    *length = 0;
    const uint32_t size = GetValueSize();
    // Fewer than four bytes cannot hold a header. Signature 0 with length 0 matches no record, so
    // the reader treats an optional record here as absent.
    if (offset + 4 > size)
        return 0;
    // The header is read from a copy: a long header (six bytes) may reach
    // past the value's end, where the copy holds zeros.
    char header[6] = {};
    char *p = static_cast<char *>(LockValuePtr());
    std::memcpy(header, p + offset, std::min<uint32_t>(sizeof header, size - offset));
    UnlockValuePtr(0);
    return KVGetCDSignatureAndLength(header, length);
}

// Copies a record unread, header included, so that it can be written back as it was. The offset
// then moves to the next record, which starts on an even position: a record of 7 bytes moves it by
// 8.
KVSTATUS KVActionsBody::ReadRawRecord(uint32_t *offset, uint32_t length, KVBuffer *buffer) {
    // A length of 0 is what PeekRecord leaves when there is no header. It is refused along with a
    // record that would reach past the value's end.
    if (length == 0 || *offset + length > GetValueSize())
        return KVERR_OBJECT_CORRUPTED;
    buffer->Free();
    KVSTATUS status = Read(*offset, length, buffer->Reallocate(length, 0));
    *offset += Even(length);
    return status;
}

namespace {

// Items of the name in the note.
uint32_t ItemsNamed(NOTEHANDLE note, const char *name) {
    BLOCKID item{}, value{};
    WORD type = 0;
    DWORD length = 0;
    const WORD nameLength = static_cast<WORD>(std::strlen(name));
    uint32_t count = 0;
    STATUS status = VDBItemInfo(note, name, nameLength, &item, &type, &value, &length);
    // Each search starts from the item found before it and then overwrites that item's id. A
    // status other than NOERROR, an error included, ends the count with what was found so far.
    while (status == NOERROR) {
        ++count;
        status = VDBItemInfoNext(note, item, name, nameLength, &item, &type, &value, &length);
    }
    return count;
}

} // namespace

// Runs before a stored value is read. The smallest value is the two-byte type word plus the bar
// record, and for the newer item the extension record too.
KVSTATUS KVActionsBody::CheckStoredShape() {
    // The bar record (and, in the newer item, its extension) comes first.
    uint32_t least = ODSLength(ODS_CDACTIONBAR) + 2;
    if (isV5Item_)
        least += ODSLength(ODS_CDACTIONBAREXT);
    if (GetValueSize() < least)
        return KVERR_OBJECT_CORRUPTED;
    // One bar is one item: a second item of the name is no part of it, and
    // writing the first would hide what the second holds.
    KVNoteBody *note = GetNoteBody();
    if (note != nullptr && note->IsOpen() &&
        ItemsNamed(note->GetNoteHandle(), isV5Item_ ? kNewItem : kOldItem) > 1)
        return KVERR_OBJECT_CORRUPTED;
    return KVNOERROR;
}

// Detects a newer item cut off at an action boundary, which reads without error but lacks actions.
// Reading the older item from here cannot come back round, because this check ends at once for an
// item that is not the newer one.
KVSTATUS KVActionsBody::CheckAgainstOlderItem() {
    KVNoteBody *note = GetNoteBody();
    if (!isV5Item_ || note == nullptr || !note->IsOpen() || !note->HasItem(KVString(kOldItem)))
        return KVNOERROR;
    KVItem item;
    if (note->GetItem(KVString(kOldItem), &item) != KVNOERROR || item.GetItemBody() == nullptr ||
        item.GetItemBody()->GetClassID() != KVCLASSID_ActionsBody)
        return KVNOERROR;
    auto *older = static_cast<KVActionsBody *>(item.GetItemBody());
    // An older item that cannot be read itself says nothing of this one.
    if (older == this || older->EnsureParsedStatus() != KVNOERROR)
        return KVNOERROR;
    // The older item holds every action of the newer one that it can hold:
    // a newer item holding fewer ends before the bar does.
    uint32_t written = 0;
    for (uint32_t i = 0; i < actionCount_; ++i)
        written += IsR4CompatibleAction(actions_[i]) ? 1 : 0;
    // Example: five actions, one of them JavaScript, count as 4. An older item with 4 actions
    // agrees; one with 5 means this item has lost some.
    return written < older->actionCount_ ? KVSTATUS(KVERR_OBJECT_CORRUPTED) : KVSTATUS(KVNOERROR);
}

// Reads the type word, an optional font table, the bar record, an optional extension, an optional
// image group, an optional border record and then actions up to the end of the value.
// RewriteActionsBody writes the same order, so a change to one needs the same change in the other.
// On failure the list is empty, and the next use reads again.
KVSTATUS KVActionsBody::ParseActionData() {
    // Reading changes nothing of the item, also when it fails.
    const int wasDirty = KVItemBody::IsDirty();
    ReleaseActions();
    // Set before the reading is done because AppendInternal refuses a bar that is not parsed; the
    // failure paths set it back to 0.
    parsed_ = 1;
    hasSystemActions_ = 0;
    if (KVSTATUS status = ReallocateArray(0)) {
        parsed_ = 0;
        return KVReturnError(status);
    }
    // Skips the type word that RewriteActionsBody puts at the front of the value.
    uint32_t position = 2;
    uint32_t commands = 0;
    KVSTATUS status = IsNoteItem() ? CheckStoredShape() : KVSTATUS(KVNOERROR);
    // Reading changes nothing of either item: the partner is not marked
    // while the actions are appended.
    KVActionsBody *partner = otherActionsBody_;
    otherActionsBody_ = nullptr;
    try {
        uint32_t length = 0;
        // Optional records are recognised by their signature alone. When one is missing, its
        // buffer is emptied so that nothing from an earlier reading is written back.
        if (PeekRecord(position, &length) == kSigFontTable)
            status = ReadRawRecord(&position, length, &fontTableRecord_);
        else
            fontTableRecord_.Free();
        if (status == KVNOERROR) {
            status = ReadODS(position, ODS_CDACTIONBAR, &actionBar_);
            position += ODSLength(ODS_CDACTIONBAR);
        }
        if (status == KVNOERROR) {
            if (PeekRecord(position, &length) == SIG_CD_ACTIONBAREXT) {
                // The record is written back at its own size.
                status = length == ODSLength(ODS_CDACTIONBAREXT)
                             ? ReadODS(position, ODS_CDACTIONBAREXT, &actionBarExt_)
                             : KVSTATUS(KVERR_OBJECT_CORRUPTED);
                position += Even(length);
            } else {
                // Without an extension record the colours come from the bar record read just
                // above, so this must follow that read.
                SetActionsBarExtDefaults(&actionBar_);
            }
        }
        if (status == KVNOERROR) {
            uint16_t signature = PeekRecord(position, &length);
            if (signature == SIG_CD_RESOURCE || signature == SIG_CD_RESOURCE_OLD) {
                status = ReadODS(position, ODS_CDRESOURCE, &imageResource_);
                // A name length that disagrees with its record could not be
                // written back whole.
                if (status == KVNOERROR &&
                    (!kvaction::ImageGroupIsWhole(imageResource_) || imageResource_.Header.Length != length))
                    status = KVERR_OBJECT_CORRUPTED;
                // Length1 counts the name or formula bytes, which follow the fixed record and a
                // TIMEDATE that is skipped on reading. The flag in the same record tells which of
                // the two the bytes are.
                WORD data = imageResource_.Length1;
                if (status == KVNOERROR && data != 0) {
                    std::vector<char> bytes(data);
                    status = Read(position + ODSLength(ODS_CDRESOURCE) + ODSLength(ODS_TIMEDATE), data,
                                  bytes.data());
                    if (status == KVNOERROR && (imageResource_.Flags & CDRESOURCE_FLAGS_FORMULA))
                        status = kvaction::StoredCodeStatus(imageFormula_.SetCode(bytes.data(), data, 0));
                    else if (status == KVNOERROR)
                        imageName_ = KVString(reinterpret_cast<const int *>(bytes.data()), data);
                }
                // Moves by the length in the record's header, which was checked above against the
                // parts of the group.
                position += Even(length);
            } else {
                SetActionsBarResourceDefaults();
            }
        }
        if (status == KVNOERROR) {
            if (PeekRecord(position, &length) == SIG_CD_BORDERINFO)
                status = ReadRawRecord(&position, length, &borderInfoRecord_);
            else
                borderInfoRecord_.Free();
        }
        // Actions have no count in the value; they run to its end. The loop advances only through
        // the address of position handed to the action's constructor, so that constructor has to
        // move it past the action it reads.
        for (uint32_t index = 0; status == KVNOERROR && position < GetValueSize(); ++index) {
            KVAction action(new KVActionBody(index, this, position, &position, this));
            status = AppendInternal(action);
            if (action.GetActionType() == KVACTIONTYPE_SYSTEMCOMMAND)
                ++commands;
        }
        if (status == KVNOERROR)
            status = CheckAgainstOlderItem();
    } catch (KVSTATUS thrown) {
        status = thrown;
    } catch (const std::bad_alloc &) {
        status = KVERR_NO_MEMORY;
    }
    // The partner is joined again after success and failure alike; otherwise later changes to the
    // newer item would no longer mark the older one.
    otherActionsBody_ = partner;
    if (status != KVNOERROR) {
        ReleaseActions();
        parsed_ = 0;
        KVItemBody::SetDirty(wasDirty);
        return KVReturnError(status);
    }
    // A stored bar has the system actions its writer left in it: the
    // default ones are given only to a bar the note did not have, never a
    // second time to one that lacks a few of them.
    (void)commands;
    hasSystemActions_ = IsNoteItem() ? 1 : 0;
    // Appending the actions marked the item dirty. Its content equals the stored value, so the
    // mark is taken off.
    KVItemBody::SetDirty(0);
    return KVNOERROR;
}

// --- Size and writing -------------------------------------------------------------------------------

uint32_t KVActionsBody::GetSize() {
    // Gives the bytes of the records without the leading type word. The older form has the bar
    // record and the actions; the newer one adds the extension, font table, image group and border
    // record. Odd-sized parts are counted with their pad byte.
    EnsureParsed();
    uint32_t size = ODSLength(ODS_CDACTIONBAR);
    if (isV5Item_) {
        size += ODSLength(ODS_CDACTIONBAREXT);
        if (imageResource_.Length1 != 0)
            size = Even(size + kvaction::ImageGroupLength(imageResource_.Length1));
        size += Even(fontTableRecord_.GetByteCount()) + Even(borderInfoRecord_.GetByteCount());
    }
    size = Even(size);
    for (uint32_t i = 0; i < actionCount_; ++i) {
        KVActionBody *body = actions_[i].GetActionBody();
        // RewriteActionsBody leaves out the same actions, so the size and the bytes written stay
        // in step.
        if (omitSystemActions_ && body->GetActionType() == KVACTIONTYPE_SYSTEMCOMMAND)
            continue;
        size += body->GetSize(isV5Item_);
    }
    return Even(size);
}

// Builds the whole value in a new memory block without touching the item. On success the caller
// owns the block and must free it, as WriteValue does; on failure the block is freed here and
// nothing is handed out.
KVSTATUS KVActionsBody::RewriteActionsBody(int sharedActionsNote, BLOCKID *block, uint32_t *size) {
    uint32_t total = 0;
    try {
        // The two extra bytes are for the type word, which GetSize does not count.
        total = GetSize() + 2;
    } catch (KVSTATUS thrown) {
        return KVReturnError(thrown);
    }
    uint32_t handle = 0;
    KVSTATUS status = KVOSMemAlloc(0xC000, total, &handle);
    if (status != KVNOERROR)
        return KVReturnError(status);
    unsigned char *start = static_cast<unsigned char *>(OSLockObject(static_cast<DHANDLE>(handle)));
    // Pad bytes are not all written one by one, and the block may end with unused space; clearing
    // it first makes those bytes zero in the stored value.
    std::memset(start, 0, total);
    unsigned char *pos = start;
    try {
        WORD type = TYPE_COMPOSITE;
        // Two cursors share the work: the ODS calls advance p and PutPadded advances pos. Each
        // must be copied to the other whenever the writing switches between them, or the next
        // record would land on the last one.
        void *p = pos;
        ODSWriteMemory(&p, ODS_WORD, &type, 1);
        pos = static_cast<unsigned char *>(p);
        if (isV5Item_)
            PutPadded(&pos, fontTableRecord_.GetBufferPtr(), fontTableRecord_.GetByteCount());
        p = pos;
        ODSWriteMemory(&p, ODS_CDACTIONBAR, &actionBar_, 1);
        if (isV5Item_) {
            ODSWriteMemory(&p, ODS_CDACTIONBAREXT, &actionBarExt_, 1);
            WORD length = imageResource_.Length1;
            if (length != 0) {
                ODSWriteMemory(&p, ODS_CDRESOURCE, &imageResource_, 1);
                // Fills the TIMEDATE that ParseActionData steps over before it reads the name or
                // formula. Leaving it out would shift those bytes.
                TIMEDATE replica;
                TimeConstant(0, &replica);
                ODSWriteMemory(&p, ODS_TIMEDATE, &replica, 1);
                pos = static_cast<unsigned char *>(p);
                if (imageResource_.Flags & CDRESOURCE_FLAGS_FORMULA)
                    PutPadded(&pos, imageFormula_.GetCode(), length);
                else
                    PutPadded(&pos, imageName_.GetTextPtr(), length);
                p = pos;
            }
            pos = static_cast<unsigned char *>(p);
            PutPadded(&pos, borderInfoRecord_.GetBufferPtr(), borderInfoRecord_.GetByteCount());
        } else {
            pos = static_cast<unsigned char *>(p);
        }
        for (uint32_t i = 0; i < actionCount_ && status == KVNOERROR; ++i) {
            KVActionBody *body = static_cast<KVActionBody *>(actions_[i].GetBody());
            if (body == nullptr) {
                // An action without a body cannot be written. Stopping here keeps a bar with a
                // missing action from replacing the stored one.
                status = KVERR_OBJECT_NOT_INITIALIZED;
                break;
            }
            if (!isV5Item_ && !IsR4CompatibleAction(actions_[i]))
                continue;
            if (omitSystemActions_ && body->GetActionType() == KVACTIONTYPE_SYSTEMCOMMAND)
                continue;
            // Each action writes the size it gives; the buffer is never
            // written past.
            if (body->GetSize(isV5Item_) > static_cast<uint32_t>(start + total - pos)) {
                status = KVERR_OBJECT_CORRUPTED;
                break;
            }
            // The action writes itself at pos and moves pos on. It is given its index in the list,
            // which still counts the actions skipped above.
            status = body->Save(i, this, isV5Item_, sharedActionsNote, &pos);
        }
    } catch (...) {
        // The block is released before the exception goes on, since the caller has not been given
        // its handle and could not free it.
        OSUnlockObject(static_cast<DHANDLE>(handle));
        OSMemFree(static_cast<DHANDLE>(handle));
        throw;
    }
    OSUnlockObject(static_cast<DHANDLE>(handle));
    if (status != KVNOERROR) {
        OSMemFree(static_cast<DHANDLE>(handle));
        return KVReturnError(status);
    }
    // The BLOCKID serves only to carry the memory handle: WriteValue locks and frees the pool and
    // makes no use of the block part.
    block->pool = static_cast<DHANDLE>(handle);
    block->block = 0;
    *size = total;
    return KVNOERROR;
}

// --- The list ---------------------------------------------------------------------------------------

KVAction &KVActionsBody::operator[](uint32_t index) {
    // The reference points into the array, so it must not be kept across an append, insert or
    // delete, which may replace the array or shift its actions.
    EnsureParsed();
    if (actions_ == nullptr)
        throw KVSTATUS(KVERR_OBJECT_NOT_INITIALIZED);
    if (index >= actionCount_)
        throw KVSTATUS(KVERR_SUBSCRIPT_OUT_OF_RANGE);
    return actions_[index];
}

// The bare append that the reader uses as well. It does not call EnsureParsedStatus, which would
// be wrong during a read, and it gives out no shared action ID; Append does both. An action
// without a body is stored as it is.
KVSTATUS KVActionsBody::AppendInternal(const KVAction &action) {
    if (!parsed_)
        return KVERR_OBJECT_NOT_INITIALIZED;
    if (actions_ == nullptr || actionCount_ + 1 > actionCapacity_) {
        if (KVSTATUS status = ReallocateArray(actionCount_ + 1))
            return status;
    }
    // The body is shared with the caller's handle, so it has to know its bar before the list holds
    // it; ReleaseActions and Delete rely on that pointer.
    if (KVActionBody *body = static_cast<KVActionBody *>(action.GetBody()))
        body->SetBar(this);
    actions_[actionCount_++] = action;
    SetDirty(1);
    return KVNOERROR;
}

KVSTATUS KVActionsBody::Append(const KVAction &action) {
    if (KVSTATUS status = EnsureParsedStatus())
        return status;
    KVNoteBody *note = GetNoteBody();
    // In the shared-actions note each appended action with a body gets an ID one above the largest
    // in the list. With IDs 1, 4 and 2 the new action gets 5, and 5 is recorded in the bar as the
    // last ID given.
    if (note != nullptr && note->GetNoteType() == kSharedActionsType && !action.IsNull()) {
        uint32_t largest = 0;
        for (uint32_t i = 0; i < actionCount_; ++i) {
            uint32_t id = actions_[i].IsNull() ? 0 : actions_[i].GetSharedActionID();
            largest = id > largest ? id : largest;
        }
        action.GetActionBody()->SetSharedActionID(largest + 1);
        SetLastSharedActionID(largest + 1);
    }
    return KVReturnError(AppendInternal(action));
}

KVSTATUS KVActionsBody::Insert(uint32_t index, const KVAction &action) {
    if (KVSTATUS status = EnsureParsedStatus())
        return status;
    // An index at or past the end is no error: the action is appended, and takes the shared-ID
    // path of Append.
    if (index >= actionCount_)
        return Append(action);
    if (actions_ == nullptr || actionCount_ + 1 >= actionCapacity_) {
        if (KVSTATUS status = ReallocateArray(actionCount_ + 1))
            return KVReturnError(status);
    }
    // Works from the end down so that no action is overwritten before it has moved. With 3 actions
    // and index 1, slot 2 goes to 3, slot 1 goes to 2, and slot 1 is free.
    for (uint32_t i = actionCount_; i > index; --i)
        actions_[i] = actions_[i - 1];
    actions_[index] = action;
    ++actionCount_;
    SetDirty(1);
    return KVNOERROR;
}

KVSTATUS KVActionsBody::Delete(uint32_t index, uint32_t count) {
    if (KVSTATUS status = EnsureParsedStatus())
        return status;
    if (actions_ == nullptr)
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    if (index >= actionCount_)
        return KVReturnError(KVERR_SUBSCRIPT_OUT_OF_RANGE);
    KVSTATUS result = KVNOERROR;
    // Compared by subtraction, because index + count could overflow. Deleting 10 from index 3 of 5
    // actions removes 2 and answers KVWARN_END_OF_DATA, so that warning means the deletion was
    // done.
    if (count > actionCount_ - index) {
        count = actionCount_ - index;
        result = KVWARN_END_OF_DATA;
    }
    for (uint32_t i = index; i < index + count; ++i) {
        // The link to the bar is cut while the slots still hold these actions; the shift below
        // overwrites them.
        KVActionBody *body = static_cast<KVActionBody *>(actions_[i].GetBody());
        if (body != nullptr && body->GetBar() == this)
            body->SetBar(nullptr);
    }
    for (uint32_t i = index; i + count < actionCount_; ++i)
        actions_[i] = actions_[i + count];
    // The slots freed at the end get empty handles, so that the array does not go on holding
    // bodies that are no longer in the list.
    for (uint32_t i = actionCount_ - count; i < actionCount_; ++i)
        actions_[i] = KVAction();
    actionCount_ -= count;
    SetDirty(1);
    return result;
}

// Replaces this bar's content with the source's. Copying from itself is a no-op that must be
// caught first, since ReleaseActions would otherwise empty the source.
KVSTATUS KVActionsBody::CopyActionsBody(KVActionsBody *source) {
    if (source == this)
        return KVNOERROR;
    if (source == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    parsed_ = 1;
    // Cleared here because the source's setting may not fit this bar's note; Save works it out
    // again from the design type.
    omitSystemActions_ = 0;
    hasSystemActions_ = source->hasSystemActions_;
    ReleaseActions();
    if (KVSTATUS status = source->EnsureParsedStatus())
        return status;
    if (source->fontTableRecord_.GetByteCount() != 0)
        fontTableRecord_ = source->fontTableRecord_;
    actionBar_ = source->actionBar_;
    actionBarExt_ = source->actionBarExt_;
    imageResource_ = source->imageResource_;
    imageName_ = source->imageName_;
    imageFormula_ = source->imageFormula_;
    if (source->borderInfoRecord_.GetByteCount() != 0)
        borderInfoRecord_ = source->borderInfoRecord_;
    if (KVSTATUS status = ReallocateArray(source->actionCount_))
        return KVReturnError(status);
    try {
        for (uint32_t i = 0; i < source->actionCount_; ++i) {
            // Each action gets a new body, so that a later change to one bar's action does not
            // show in the other bar.
            KVActionBody *copy = new KVActionBody(*source->actions_[i].GetActionBody());
            copy->SetBar(this);
            actions_[actionCount_++] = KVAction(copy);
        }
    } catch (KVSTATUS thrown) {
        return KVReturnError(thrown);
    }
    SetDirty(1);
    return KVNOERROR;
}

// Puts the system actions in front of those the bar already has. It does not look for ones already
// there; callers use hasSystemActions_ to avoid adding them twice.
KVSTATUS KVActionsBody::CreateDefaultActions() {
    if (!parsed_)
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    uint32_t n = 0;
    // The table ends at a row whose command is 0, so a new row has to stand before that one.
    while (KVActionsSystemCommandTable[n].command != 0)
        ++n;
    if (n != 0) {
        if (actions_ == nullptr || actionCount_ + n > actionCapacity_) {
            if (KVSTATUS status = ReallocateArray(actionCount_ + n))
                return KVReturnError(status);
        }
        // Shifts the existing actions up by n, last one first, so that none is overwritten. With 2
        // actions and n = 6, slot 1 goes to 7 and slot 0 to 6.
        for (uint32_t i = actionCount_; i > 0; --i)
            actions_[i - 1 + n] = actions_[i - 1];
        for (uint32_t r = 0; r < n; ++r) {
            const KVActionsSystemCommand &row = KVActionsSystemCommandTable[r];
            char title[kTitleRoom] = {};
            // The titles are looked up by row number from 2954 on, so the table's order has to
            // match the strings. If no string is found the length is 0 and the title in the table
            // is used.
            WORD length = OSLoadString(0, static_cast<STATUS>(2954 + r), title, kTitleRoom);
            KVString text =
                length != 0 ? KVString(reinterpret_cast<const int *>(title), length) : KVString(row.title);
            actions_[r] = KVAction(new KVActionBody(text, row.command, row.platformId));
        }
        actionCount_ += n;
    }
    // Tells Save that the defaults are in, even if the user deletes some of them later.
    hasSystemActions_ = 1;
    SetDirty(1);
    return KVNOERROR;
}

uint32_t KVActionsBody::GetLastSharedActionID() {
    EnsureParsed();
    return actionBar_.ShareID;
}

KVSTATUS KVActionsBody::SetLastSharedActionID(uint32_t id) {
    if (KVSTATUS status = EnsureParsedStatus())
        return status;
    // The ID is kept in the bar record itself, so it is stored with the bar and survives a reload.
    actionBar_.ShareID = id;
    SetDirty(1);
    return KVNOERROR;
}

// --- Saving -----------------------------------------------------------------------------------------

KVSTATUS KVActionsBody::Save(const char *) {
    // Settles the partner item first, then the look and the system actions, and writes the value
    // last. Deleting old script objects and updating the shared-actions note follow only after
    // that write succeeded.
    KVNoteBody *note = GetNoteBody();
    if (note == nullptr)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    if (KVSTATUS status = EnsureParsedStatus())
        return status;
    bool cleanScripts = true;
    if (!isV5Item_ && otherActionsBody_ != nullptr) {
        // The older item holds what the newer one holds.
        if (KVSTATUS status = CopyActionsBody(otherActionsBody_))
            return status;
        // The newer item's own save deals with the script objects. If the older item deleted them
        // too, it could remove those the newer one has just written.
        cleanScripts = false;
    } else if (isV5Item_ && otherActionsBody_ == nullptr) {
        // A newer item is not saved alone: the older item is made from it here and replaces one of
        // that name already in the note.
        if (KVSTATUS status = MakeOlderPartner(false))
            return status;
    }
    // The compiled script objects the actions write again; they go once the
    // new value is written, so that a failed save keeps them.
    std::vector<KVItem> scriptObjects;
    if (cleanScripts) {
        KVObjectList *items = note->GetItemListPtr();
        for (KVFolioClass *object = items->GetFirst(); object != nullptr; object = items->GetNext(object)) {
            KVItemBody *item = static_cast<KVItemBody *>(object);
            // The prefix has 11 characters, so the length test makes sure that the name has them
            // before they are compared.
            if (item->GetVDBType() == kDataTypeObject && item->GetNameLength() > 10 &&
                std::strncmp(item->GetNamePtr(), kScriptObjectPrefix, 11) == 0)
                scriptObjects.push_back(KVItem(note, item));
        }
    }
    const uint32_t designType = DesignTypeOf(note);
    int sharedActionsNote = designType == 7;
    if (sharedActionsNote) {
        // The shared actions have no look of their own.
        uint32_t last = actionBar_.ShareID;
        fontTableRecord_.Free();
        borderInfoRecord_.Free();
        SetActionsBarDefaults();
        actionBar_.ShareID = last;
        SetActionsBarResourceDefaults();
        imageName_ = KVString();
        imageFormula_ = KVFormula();
        SetActionsBarExtDefaults(&actionBar_);
    }
    // Worked out anew at each save, since CopyActionsBody clears the setting. A design type with
    // no action bar is refused before the value is written.
    int omit = OmitsSystemActions(designType);
    if (omit < 0)
        return KVReturnError(KVERR_NOTE_MISMATCH);
    omitSystemActions_ = omit;
    // The default actions join a bar that lacks them, in a note that shows them, and only if it
    // has other actions: an empty bar stays empty.
    if (!hasSystemActions_ && !omitSystemActions_ && actionCount_ != 0) {
        if (KVSTATUS status = CreateDefaultActions())
            return status;
        hasSystemActions_ = 1;
    }
    if (KVSTATUS status = WriteValue(sharedActionsNote))
        return status;
    for (KVItem &item : scriptObjects) {
        // Only the items that were there before this save.
        if (KVSTATUS status = note->DeleteItem(&item))
            return KVReturnError(status);
    }
    return CarrySharedActionsOver();
}

// Creates the older item from this one and links the two. This item must belong to a note. With
// keepOther the new item is added beside one of the same name, otherwise it replaces it.
KVSTATUS KVActionsBody::MakeOlderPartner(bool keepOther) {
    // A partner this item had is replaced: the two let go of each other.
    if (otherActionsBody_ != nullptr) {
        otherActionsBody_->otherActionsBody_ = nullptr;
        otherActionsBody_ = nullptr;
    }
    KVActions partner;
    KVSTATUS status = GetNoteBody()->CreateActionsItem(
        KVString(kOldItem), KVActions(nullptr, this), 0x0001,
        keepOther ? KVITEMOPTION_ADD_SAME_NAME : KVITEMOPTION_REPLACE_SAME_NAME, &partner);
    if (status != KVNOERROR)
        return KVReturnError(status);
    KVActionsBody *made = partner.GetActionsBody();
    // Makes the new item write the older form, whatever the bar it was copied from.
    made->isV5Item_ = 0;
    made->otherActionsBody_ = this;
    otherActionsBody_ = made;
    // Marked so that the older item is written too when the note is saved; its value is built by
    // its own Save from this item.
    made->KVItemBody::SetDirty(1);
    return KVNOERROR;
}

// Tells SetNewActions whether this very item can go on as the note's bar. It must be open, not
// deleted, in this note and under its proper name. An older item qualifies only if it has no
// partner and the note holds no newer item, because it is about to take the newer name.
int KVActionsBody::CanStayNoteBar(KVNoteBody *note) const {
    if (note == nullptr || GetNoteBody() != note || !IsOpen() || IsDeleted())
        return 0;
    const char *name = isV5Item_ ? kNewItem : kOldItem;
    if (GetNameLength() != std::strlen(name) || std::strncmp(GetNamePtr(), name, GetNameLength()) != 0)
        return 0;
    return isV5Item_ || (otherActionsBody_ == nullptr && !note->HasItem(KVString(kNewItem)));
}

KVSTATUS KVActionsBody::KeepAsNoteBar() {
    // The older partner is made from this item, then this item takes the
    // newer name and comes last: the two stand in the note where a bar
    // written afresh would. An older item alone keeps its item of the name
    // beside the partner until it is renamed; a newer one's partner
    // replaces the older item there is.
    const bool older = !isV5Item_;
    if (KVSTATUS status = MakeOlderPartner(older))
        return status;
    KVNoteBody *note = GetNoteBody();
    KVSTATUS status = note->RenameItemAsStored(this, KVString(kNewItem));
    // If the rename fails after a partner was added beside the older item, that partner is
    // removed, which leaves the note with the one item it had.
    if (status != KVNOERROR && older) {
        KVActionsBody *made = otherActionsBody_;
        // Both links are cut before the deletion, so neither body is left pointing at the other.
        made->otherActionsBody_ = nullptr;
        otherActionsBody_ = nullptr;
        KVItem partner(note, made);
        note->DeleteItem(&partner);
    }
    if (status != KVNOERROR)
        return status;
    // Must come before SetDirty, which passes the mark to the partner only from a newer item.
    isV5Item_ = 1;
    SetDirty(1);
    note->SetModified(1);
    return KVNOERROR;
}

// The complete value is built before the item is resized, so a failure while building leaves the
// stored value as it was.
KVSTATUS KVActionsBody::WriteValue(int sharedActionsNote) {
    BLOCKID block = {};
    uint32_t size = 0;
    if (KVSTATUS status = RewriteActionsBody(sharedActionsNote, &block, &size))
        return status;
    KVSTATUS status = ResizeValue(size);
    if (status == KVNOERROR) {
        try {
            void *value = LockValuePtr();
            std::memcpy(value, OSLockObject(block.pool), size);
            OSUnlockObject(block.pool);
            UnlockValuePtr(0);
        } catch (KVSTATUS thrown) {
            status = thrown;
        }
    }
    // Reached after success and after a failed resize or copy, so the block from
    // RewriteActionsBody is freed once on either path.
    OSMemFree(block.pool);
    if (status != KVNOERROR)
        return KVReturnError(status);
    // The item counts as unchanged only now that its value is written; on the failures above it
    // keeps its dirty mark.
    KVItemBody::SetDirty(0);
    return KVNOERROR;
}

KVSTATUS KVActionsBody::CarrySharedActionsOver() {
    KVNoteBody *note = GetNoteBody();
    KVDatabaseBody *db = note->GetDatabaseBody();
    // A note without a database has no shared-actions note to bring up to date.
    if (db == nullptr)
        return KVNOERROR;
    ThrowAll on(1);
    try {
        if (!db->DesignNoteExists(KVString(kOldItem), kSharedActionsType, KVString()))
            return KVNOERROR;
        KVNote shared;
        db->GetDesignNote(KVString(kOldItem), kSharedActionsType, &shared, KVString());
        // Saving the shared-actions note also ends up here. Opening and saving it a second time
        // from within its own save has to be avoided.
        if (shared.GetNoteID() == note->GetNoteID()) {
            // This is the shared-actions note itself.
            return KVNOERROR;
        }
        std::vector<KVAction> changed;
        for (uint32_t i = 0; i < actionCount_; ++i) {
            KVActionBody *body = static_cast<KVActionBody *>(actions_[i].GetBody());
            // Takes the shared actions changed since they were last carried over. Their mark is
            // cleared here, so the next save does not carry them again. If there are none, the
            // shared-actions note is not opened.
            if (body != nullptr && body->IsShared() && body->IsDirty()) {
                body->SetDirty(0);
                changed.push_back(actions_[i]);
            }
        }
        if (changed.empty())
            return KVNOERROR;
        shared.Open(0);
        KVSTATUS status = KVNOERROR;
        try {
            KVActions bar;
            bar.Load(shared.GetNoteBody(), 0);
            KVActionsBody *target = bar.GetActionsBody();
            bool replaced = false;
            for (const KVAction &action : changed) {
                for (uint32_t i = 0; i < target->GetCount(); ++i) {
                    KVAction &slot = (*target)[i];
                    // Both the ID and the title must agree. An action that has been renamed here
                    // therefore finds no match, and the one in the shared-actions note stays as it
                    // is.
                    if (slot.GetSharedActionID() == action.GetSharedActionID() &&
                        KVStringCompare(slot.GetTitle(), action.GetTitle(), 0) == 0) {
                        slot = action;
                        replaced = true;
                    }
                }
            }
            // The shared-actions note is saved only if one of its actions was replaced.
            if (replaced) {
                target->SetDirty(1);
                shared.Save(0);
            }
        } catch (KVSTATUS thrown) {
            // Errors are held here so that the note opened above is closed before the status is
            // returned.
            status = thrown;
        }
        shared.Close();
        return status;
    } catch (KVSTATUS thrown) {
        return thrown;
    }
}

// --- Look ---------------------------------------------------------------------------------------

int KVActionsBody::GetFlag(uint32_t mask) {
    EnsureParsed();
    // Answers yes if any bit of the mask is set, which suits single-bit masks; the two-bit width
    // option has a test of its own.
    return (actionBar_.Flags & mask) != 0;
}

KVSTATUS KVActionsBody::SetFlag(uint32_t mask, int on) {
    if (KVSTATUS status = EnsureParsedStatus())
        return status;
    actionBar_.Flags = on ? (actionBar_.Flags | mask) : (actionBar_.Flags & ~mask);
    SetDirty(1);
    return KVNOERROR;
}

KVACTIONBARLINESTYLE KVActionsBody::GetActionBarLineStyle() {
    EnsureParsed();
    WORD style = actionBar_.LineStyle;
    // Stored styles outside 1 to 4 are answered as 0, a value that the setter does not accept.
    return static_cast<KVACTIONBARLINESTYLE>(style >= 1 && style <= 4 ? style : 0);
}

KVSTATUS KVActionsBody::SetActionBarLineStyle(KVACTIONBARLINESTYLE style) {
    if (KVSTATUS status = EnsureParsedStatus())
        return status;
    if (style < 1 || style > 4)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    actionBar_.LineStyle = static_cast<WORD>(style);
    SetDirty(1);
    return KVNOERROR;
}

KVACTIONBARLINETYPE KVActionsBody::GetActionBarLineType() {
    EnsureParsed();
    WORD type = actionBar_.BorderStyle;
    // Here 0 is a valid type as well as the answer for a stored value above 3, and the setter
    // accepts 0 to 3.
    return static_cast<KVACTIONBARLINETYPE>(type <= 3 ? type : 0);
}

KVSTATUS KVActionsBody::SetActionBarLineType(KVACTIONBARLINETYPE type) {
    if (KVSTATUS status = EnsureParsedStatus())
        return status;
    if (type > 3)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    actionBar_.BorderStyle = static_cast<WORD>(type);
    SetDirty(1);
    return KVNOERROR;
}

uint32_t KVActionsBody::GetActionBarLineLength() {
    EnsureParsed();
    // The line length is kept in the record's BorderWidth field.
    return actionBar_.BorderWidth;
}

KVSTATUS KVActionsBody::SetActionBarLineLength(uint32_t length) {
    if (KVSTATUS status = EnsureParsedStatus())
        return status;
    actionBar_.BorderWidth = static_cast<WORD>(length);
    SetDirty(1);
    return KVNOERROR;
}

KVACTIONBARBTNHEIGHTOPTION KVActionsBody::GetActionBarButtonHeightOption() {
    EnsureParsed();
    uint32_t flags = actionBar_.Flags;
    // Without kBarHeight the option is the default, whatever the two finer bits say. If both finer
    // bits are set, background wins because it is tested last.
    KVACTIONBARBTNHEIGHTOPTION option = KVACTIONBARBTNHEIGHT_DEFAULT;
    if ((flags & kBarHeight) && !(flags & (kBarHeightFixed | kBarHeightBackground)))
        option = KVACTIONBARBTNHEIGHT_MINIMUM;
    if ((flags & kBarHeight) && (flags & kBarHeightFixed))
        option = KVACTIONBARBTNHEIGHT_FIXED;
    if ((flags & kBarHeight) && (flags & kBarHeightBackground))
        option = KVACTIONBARBTNHEIGHT_BACKGROUND;
    return option;
}

KVSTATUS KVActionsBody::SetActionBarButtonHeightOption(KVACTIONBARBTNHEIGHTOPTION option) {
    if (KVSTATUS status = EnsureParsedStatus())
        return status;
    if (option > KVACTIONBARBTNHEIGHT_BACKGROUND)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    // Choosing the option already in force leaves the item unmarked, so it causes no needless
    // write.
    if (option == GetActionBarButtonHeightOption())
        return KVNOERROR;
    // Indexed by the option, so the entries must follow the enumeration's order; the range check
    // above keeps the index inside. Fixed, for example, sets 0x0100 | 0x0200 = 0x0300.
    static const uint32_t kSet[] = {0, kBarHeight, kBarHeight | kBarHeightFixed,
                                    kBarHeight | kBarHeightBackground};
    // All three bits are cleared first, so that nothing of the earlier option remains beside the
    // new one.
    actionBar_.Flags =
        (actionBar_.Flags & ~(kBarHeight | kBarHeightFixed | kBarHeightBackground)) | kSet[option];
    SetDirty(1);
    return KVNOERROR;
}

uint32_t KVActionsBody::GetActionBarButtonHeight() {
    // A height counts only with the fixed option. The field holds 8 from the defaults even when
    // nobody set a height, so callers have to ask for the option first.
    if (GetActionBarButtonHeightOption() != KVACTIONBARBTNHEIGHT_FIXED)
        throw KVSTATUS(KVERR_UNANTICIPATED_FUNCTION_CALLED);
    return actionBar_.BtnHeight;
}

KVSTATUS KVActionsBody::SetActionBarButtonHeight(uint32_t height) {
    // Giving a height implies the fixed option; without it GetActionBarButtonHeight would throw
    // instead of returning the value.
    if (KVSTATUS status = SetActionBarButtonHeightOption(KVACTIONBARBTNHEIGHT_FIXED))
        return status;
    actionBar_.BtnHeight = static_cast<WORD>(height);
    SetDirty(1);
    return KVNOERROR;
}

KVACTIONBARBTNMARGINOPTION KVActionsBody::GetActionBarButtonMarginOption() {
    return GetFlag(kBarMargin) ? KVACTIONBARBTNMARGIN_FIXED : KVACTIONBARBTNMARGIN_DEFAULT;
}

KVSTATUS KVActionsBody::SetActionBarButtonMarginOption(KVACTIONBARBTNMARGINOPTION option) {
    if (option > KVACTIONBARBTNMARGIN_FIXED)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    return SetFlag(kBarMargin, option == KVACTIONBARBTNMARGIN_FIXED);
}

uint32_t KVActionsBody::GetActionBarButtonMargin() {
    // As with the height, the stored margin has a meaning only while the fixed option is set; its
    // default in the record is 2.
    if (GetActionBarButtonMarginOption() != KVACTIONBARBTNMARGIN_FIXED)
        throw KVSTATUS(KVERR_UNANTICIPATED_FUNCTION_CALLED);
    return actionBar_.HeightSpc;
}

KVSTATUS KVActionsBody::SetActionBarButtonMargin(uint32_t margin) {
    if (KVSTATUS status = SetActionBarButtonMarginOption(KVACTIONBARBTNMARGIN_FIXED))
        return status;
    actionBar_.HeightSpc = static_cast<WORD>(margin);
    SetDirty(1);
    return KVNOERROR;
}

KVACTIONBARBTNWIDTHOPTION KVActionsBody::GetActionBarButtonWidthOption() {
    EnsureParsed();
    // Both width bits are needed: a bar with one of the two set is answered as the default.
    return (actionBar_.Flags & kBarWidth) == kBarWidth ? KVACTIONBARBTNWIDTH_BACKGROUND
                                                       : KVACTIONBARBTNWIDTH_DEFAULT;
}

KVSTATUS KVActionsBody::SetActionBarButtonWidthOption(KVACTIONBARBTNWIDTHOPTION option) {
    if (KVSTATUS status = EnsureParsedStatus())
        return status;
    if (option > KVACTIONBARBTNWIDTH_BACKGROUND)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    if (option == GetActionBarButtonWidthOption())
        return KVNOERROR;
    return SetFlag(kBarWidth, option == KVACTIONBARBTNWIDTH_BACKGROUND);
}

KVACTIONBARBTNBORDERDISPLAYOPTION KVActionsBody::GetActionBarButtonBorderDisplayOption() {
    EnsureParsed();
    return actionBarExt_.BtnBorderDisplay;
}

KVSTATUS KVActionsBody::SetActionBarButtonBorderDisplayOption(KVACTIONBARBTNBORDERDISPLAYOPTION option) {
    if (KVSTATUS status = EnsureParsedStatus())
        return status;
    actionBarExt_.BtnBorderDisplay = static_cast<WORD>(option);
    SetDirty(1);
    return KVNOERROR;
}

KVString KVActionsBody::GetActionBarButtonBackgroundImageName() {
    EnsureParsed();
    // The image is given either by name or by formula, and the flag says which. Asking for the
    // wrong one throws, so callers check IsActionBarButtonBackgroundImageFormula first.
    if (imageResource_.Flags & CDRESOURCE_FLAGS_FORMULA)
        throw KVSTATUS(KVERR_UNANTICIPATED_FUNCTION_CALLED);
    return imageName_;
}

KVSTATUS KVActionsBody::SetActionBarButtonBackgroundImageName(const KVString &name) {
    if (KVSTATUS status = EnsureParsedStatus())
        return status;
    WORD length = static_cast<WORD>(name.GetByteCount());
    // The flag, both lengths, the name, the formula and the bar's image flag describe one image
    // and must change together. An empty name removes the image: Length1 becomes 0 and the group
    // is no longer written.
    imageResource_.Flags &= ~CDRESOURCE_FLAGS_FORMULA;
    imageResource_.Length1 = length;
    // ParseActionData compares this length with the record's size and its parts, and answers that
    // the bar is damaged if they disagree.
    imageResource_.Header.Length =
        static_cast<WORD>(ODSLength(ODS_CDRESOURCE) + ODSLength(ODS_TIMEDATE) + length);
    imageFormula_ = KVFormula();
    imageName_ = name;
    actionBar_.Flags = length != 0 ? (actionBar_.Flags | kBarImage) : (actionBar_.Flags & ~kBarImage);
    SetDirty(1);
    return KVNOERROR;
}

KVFormula KVActionsBody::GetActionBarButtonBackgroundImageFormula() {
    EnsureParsed();
    if (!(imageResource_.Flags & CDRESOURCE_FLAGS_FORMULA))
        throw KVSTATUS(KVERR_UNANTICIPATED_FUNCTION_CALLED);
    return imageFormula_;
}

KVSTATUS KVActionsBody::SetActionBarButtonBackgroundImageFormula(const KVFormula &formula) {
    if (KVSTATUS status = EnsureParsedStatus())
        return status;
    // A null formula counts as length 0 and removes the image, while the flag still says formula,
    // so the name getter throws afterwards.
    WORD length = static_cast<WORD>(formula.IsNull() ? 0 : formula.GetCodeLength());
    imageResource_.Flags |= CDRESOURCE_FLAGS_FORMULA;
    imageResource_.Length1 = length;
    imageResource_.Header.Length =
        static_cast<WORD>(ODSLength(ODS_CDRESOURCE) + ODSLength(ODS_TIMEDATE) + length);
    imageFormula_ = formula;
    imageName_ = KVString();
    actionBar_.Flags = length != 0 ? (actionBar_.Flags | kBarImage) : (actionBar_.Flags & ~kBarImage);
    SetDirty(1);
    return KVNOERROR;
}

int KVActionsBody::IsActionBarButtonBackgroundImageFormula() {
    EnsureParsed();
    return (imageResource_.Flags & CDRESOURCE_FLAGS_FORMULA) != 0;
}

int KVActionsBody::GetActionBarUseSystemColor() {
    // The stored flag means the opposite, that the bar uses its own colours, so it is turned round
    // here and in the setter.
    return !GetFlag(kBarOwnColors);
}

KVSTATUS KVActionsBody::SetActionBarUseSystemColor(int on) {
    return SetFlag(kBarOwnColors, !on);
}

namespace {
// Faces below this number need no table. From here on a face is an entry in the bar's font table,
// counted from this number: face 5 is entry 0, face 6 is entry 1.
constexpr uint8_t kFirstTableFace = 5;
constexpr uint32_t kBarNoButtonColor = 0x0004;
} // namespace

KVColor KVActionsBody::GetActionBarBackgroundColor() {
    EnsureParsed();
    return KVColor(actionBarExt_.BackColor);
}

KVSTATUS KVActionsBody::SetActionBarBackgroundColor(const KVColor &color) {
    if (KVSTATUS status = EnsureParsedStatus())
        return status;
    // The colour is kept twice: as a palette number in the bar record, which both items store, and
    // as the full value in the extension, which only the newer item stores. The getter reads the
    // extension, so both must be set.
    actionBar_.BackColor = color.GetRelease4Color();
    actionBarExt_.BackColor = Marked(color);
    // Asking for the system's default colour also turns off the bar's own colours.
    if (color.GetUseSystemDefaultColor())
        actionBar_.Flags &= ~kBarOwnColors;
    SetDirty(1);
    return KVNOERROR;
}

KVColor KVActionsBody::GetActionBarLineColor() {
    EnsureParsed();
    return KVColor(actionBarExt_.LineColor);
}

KVSTATUS KVActionsBody::SetActionBarLineColor(const KVColor &color) {
    if (KVSTATUS status = EnsureParsedStatus())
        return status;
    actionBar_.LineColor = color.GetRelease4Color();
    actionBarExt_.LineColor = Marked(color);
    SetDirty(1);
    return KVNOERROR;
}

KVColor KVActionsBody::GetActionBarButtonColor() {
    EnsureParsed();
    return KVColor(actionBarExt_.ButtonColor);
}

KVSTATUS KVActionsBody::SetActionBarButtonColor(const KVColor &color) {
    if (KVSTATUS status = EnsureParsedStatus())
        return status;
    // The bar record gets no colour for the buttons, so unlike the line and background colours
    // this one is lost when only the older item is read.
    actionBarExt_.ButtonColor = Marked(color);
    if (color.GetHasNoColor())
        actionBar_.Flags |= kBarNoButtonColor;
    SetDirty(1);
    return KVNOERROR;
}

KVColor KVActionsBody::GetActionBarFontColor() {
    EnsureParsed();
    // An unmarked value is the default derived from a bar record; the font ID's colour byte is
    // then the one to go by.
    if (actionBarExt_.FontColor.Flags & COLOR_VALUE_FLAGS_ISRGB)
        return KVColor(actionBarExt_.FontColor);
    return KVColor(static_cast<uint16_t>(FontByte(actionBar_.FontID, kColorByte)));
}

KVSTATUS KVActionsBody::SetActionBarFontColor(const KVColor &color) {
    if (KVSTATUS status = EnsureParsedStatus())
        return status;
    // The older form knows the font colour only as the palette number in the font ID, so that byte
    // is kept in step with the extension.
    actionBar_.FontID =
        WithFontByte(actionBar_.FontID, kColorByte, static_cast<uint8_t>(color.GetRelease4Color()));
    actionBarExt_.FontColor = Marked(color);
    SetDirty(1);
    return KVNOERROR;
}

KVFontStyle KVActionsBody::GetActionBarFontStyle() {
    EnsureParsed();
    KVFontStyle style;
    if (KVSTATUS status = style.SetDefaults())
        throw status;
    DWORD fontID = actionBar_.FontID;
    uint8_t face = FontByte(fontID, kFaceByte);
    if (face < kFirstTableFace) {
        style.SetFontID(fontID, 0xFFFFFFFFu);
        style.SetFaceID(face);
    } else {
        style.SetFontID(fontID, 0xFFFDFFFFu);
        uint32_t header = ODSLength(ODS_CDFONTTABLE);
        uint32_t entry = ODSLength(ODS_CDFACE);
        uint32_t have = fontTableRecord_.GetByteCount();
        // The table must be there and hold at least its header before its face count can be read.
        if (have < header)
            throw KVSTATUS(KVERR_EMPTY_FONT_TABLE);
        CDFONTTABLE table;
        void *p = fontTableRecord_.GetBufferPtr();
        ODSReadMemory(&p, ODS_CDFONTTABLE, &table, 1);
        // With Fonts = 2 the faces 5 and 6 exist: face 7 gives 7 >= 2 + 5 and is refused.
        if (face >= table.Fonts + kFirstTableFace)
            throw KVSTATUS(KVERR_TOO_MANY_FONTS);
        // The face count is not enough, since the record may be shorter than it claims. Face 6
        // needs the header and (6 - 5 + 1) = 2 entries.
        if (have < header + (face - kFirstTableFace + 1) * entry)
            throw KVSTATUS(KVERR_EMPTY_FONT_TABLE);
        CDFACE cdface;
        void *at = fontTableRecord_.GetBufferPtr() + header + (face - kFirstTableFace) * entry;
        ODSReadMemory(&at, ODS_CDFACE, &cdface, 1);
        if (KVSTATUS status = style.SetCDFace(cdface))
            throw status;
    }
    style.SetColor(KVColor(actionBarExt_.FontColor));
    return style;
}

KVSTATUS KVActionsBody::SetActionBarFontStyle(const KVFontStyle &style) {
    if (KVSTATUS status = EnsureParsedStatus())
        return status;
    if (style.IsNull())
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    DWORD fontID = style.GetFontID();
    // A face from the style's own table has a number that means nothing here, so its entry is
    // copied into a new table for the bar. The lower faces need no entry.
    if (style.GetFaceID() >= kFirstTableFace) {
        CDFACE face;
        if (KVSTATUS status = style.GetCDFace(&face))
            return KVReturnError(status);
        // The entry and the face byte of the font ID must name the same number, so both become 5:
        // a style using face 9 is stored with face 5.
        face.Face = kFirstTableFace;
        // The bar's table holds exactly the one face its font names.
        uint32_t size = ODSLength(ODS_CDFONTTABLE) + ODSLength(ODS_CDFACE);
        KVBuffer record;
        void *p = record.Reallocate(size, 0);
        if (p == nullptr)
            return KVReturnError(KVERR_NO_MEMORY);
        CDFONTTABLE table = {};
        table.Signature = kSigFontTable;
        table.Length = static_cast<WORD>(size);
        table.Fonts = 1;
        ODSWriteMemory(&p, ODS_CDFONTTABLE, &table, 1);
        ODSWriteMemory(&p, ODS_CDFACE, &face, 1);
        // The bar is changed only from here on; the failures above return with the old font and
        // table still matching.
        fontTableRecord_ = record;
        fontID = WithFontByte(fontID, kFaceByte, kFirstTableFace);
    }
    actionBar_.FontID = fontID;
    actionBarExt_.FontColor = Marked(style.GetColor());
    SetDirty(1);
    return KVNOERROR;
}

// --- Handle ---------------------------------------------------------------------------------------

KVActionsBody *KVActions::Checked(const KVItem &item) {
    KVCLASSID cls = item.GetClassID();
    KVItemBody *body = item.GetItemBody();
    if ((cls != KVCLASSID_Actions && cls != KVCLASSID_Item) ||
        (body != nullptr && body->GetClassID() != KVCLASSID_ActionsBody))
        throw KVSTATUS(KVERR_ITEM_MISMATCH);
    return static_cast<KVActionsBody *>(body);
}

KVActions::KVActions(const KVItem &item) : KVItem(nullptr, Checked(item)) {}

KVActions::KVActions(KVNoteBody *note, KVActionsBody *body) : KVItem(note, body) {}

KVActions::KVActions(const KVNote &note) {
    // A note bound but not opened has no body yet: it is a closed note; only
    // a handle that names no note at all is uninitialized.
    if (!note.IsNull() && !note.IsOpen())
        throw KVSTATUS(KVERR_NOTE_CLOSED);
    KVNoteBody *body = note.GetNoteBody();
    if (body == nullptr)
        throw KVSTATUS(KVERR_OBJECT_NOT_INITIALIZED);
    // Checked before Load, which would otherwise create a bar item in a note whose design type has
    // none.
    if (OmitsSystemActions(DesignTypeOf(body)) < 0)
        throw KVSTATUS(KVERR_NOTE_MISMATCH);
    if (KVSTATUS status = Load(body, 0))
        throw status;
}

KVActions &KVActions::operator=(const KVActions &other) {
    KVItem::operator=(other);
    return *this;
}

KVActions &KVActions::operator=(const KVItem &item) {
    if (&item != this)
        KVItem::operator=(Checked(item));
    return *this;
}

KVActions &KVActions::operator=(KVActionsBody *body) {
    // Unlike Checked, which lets an empty item through, this refuses a null body.
    if (body == nullptr)
        throw KVSTATUS(KVERR_NULL_POINTER_PARAMETER);
    if (body->GetType() != kTypeActions)
        throw KVSTATUS(KVERR_OBJECT_MISMATCH);
    KVItem::operator=(body);
    return *this;
}

KVActionsBody *KVActions::GetActionsBody() const {
    CheckBody();
    return static_cast<KVActionsBody *>(body_);
}

uint32_t KVActions::GetCount() const {
    // An empty handle counts as a bar with no actions, whereas GetActionsBody goes through
    // CheckBody first.
    return body_ == nullptr ? 0 : GetActionsBody()->GetCount();
}

// Gives an empty handle a free-standing bar to change when create is set, and refuses the change
// otherwise. A handle that has a body is left alone.
KVSTATUS KVActions::PrepareToModify(int create) {
    if (body_ != nullptr)
        return KVNOERROR;
    if (!create)
        return KVERR_OBJECT_NOT_INITIALIZED;
    KVItem::operator=(new KVActionsBody());
    return KVNOERROR;
}

KVSTATUS KVActions::Append(const KVAction &action) {
    KV_ACTION_FORWARD_SET(GetActionsBody, 1, Append(action));
}
KVSTATUS KVActions::Insert(uint32_t index, const KVAction &action) {
    KV_ACTION_FORWARD_SET(GetActionsBody, 1, Insert(index, action));
}
KVSTATUS KVActions::Delete(uint32_t index, uint32_t count) {
    KV_ACTION_FORWARD_SET(GetActionsBody, 0, Delete(index, count));
}
KVSTATUS KVActions::SetLastSharedActionID(uint32_t id) {
    KV_ACTION_FORWARD_SET(GetActionsBody, 1, SetLastSharedActionID(id));
}
KVSTATUS KVActions::SetActionBarLineStyle(KVACTIONBARLINESTYLE style) {
    KV_ACTION_FORWARD_SET(GetActionsBody, 1, SetActionBarLineStyle(style));
}
KVSTATUS KVActions::SetActionBarLineType(KVACTIONBARLINETYPE type) {
    KV_ACTION_FORWARD_SET(GetActionsBody, 1, SetActionBarLineType(type));
}
KVSTATUS KVActions::SetActionBarLineLength(uint32_t length) {
    KV_ACTION_FORWARD_SET(GetActionsBody, 1, SetActionBarLineLength(length));
}
KVSTATUS KVActions::SetActionBarButtonHeightOption(KVACTIONBARBTNHEIGHTOPTION option) {
    KV_ACTION_FORWARD_SET(GetActionsBody, 1, SetActionBarButtonHeightOption(option));
}
KVSTATUS KVActions::SetActionBarButtonHeight(uint32_t height) {
    KV_ACTION_FORWARD_SET(GetActionsBody, 1, SetActionBarButtonHeight(height));
}
KVSTATUS KVActions::SetActionBarButtonMarginOption(KVACTIONBARBTNMARGINOPTION option) {
    KV_ACTION_FORWARD_SET(GetActionsBody, 1, SetActionBarButtonMarginOption(option));
}
KVSTATUS KVActions::SetActionBarButtonMargin(uint32_t margin) {
    KV_ACTION_FORWARD_SET(GetActionsBody, 1, SetActionBarButtonMargin(margin));
}
KVSTATUS KVActions::SetActionBarButtonWidthOption(KVACTIONBARBTNWIDTHOPTION option) {
    KV_ACTION_FORWARD_SET(GetActionsBody, 1, SetActionBarButtonWidthOption(option));
}
KVSTATUS KVActions::SetActionBarButtonBorderDisplayOption(KVACTIONBARBTNBORDERDISPLAYOPTION option) {
    KV_ACTION_FORWARD_SET(GetActionsBody, 1, SetActionBarButtonBorderDisplayOption(option));
}
KVSTATUS KVActions::SetActionBarButtonBackgroundImageName(const KVString &name) {
    KV_ACTION_FORWARD_SET(GetActionsBody, 1, SetActionBarButtonBackgroundImageName(name));
}
KVSTATUS KVActions::SetActionBarButtonBackgroundImageFormula(const KVFormula &formula) {
    KV_ACTION_FORWARD_SET(GetActionsBody, 1, SetActionBarButtonBackgroundImageFormula(formula));
}
KVSTATUS KVActions::SetActionBarUseSystemColor(int on) {
    KV_ACTION_FORWARD_SET(GetActionsBody, 1, SetActionBarUseSystemColor(on));
}
KVSTATUS KVActions::SetActionBarBackgroundColor(const KVColor &color) {
    KV_ACTION_FORWARD_SET(GetActionsBody, 1, SetActionBarBackgroundColor(color));
}
KVSTATUS KVActions::SetActionBarLineColor(const KVColor &color) {
    KV_ACTION_FORWARD_SET(GetActionsBody, 1, SetActionBarLineColor(color));
}
KVSTATUS KVActions::SetActionBarButtonColor(const KVColor &color) {
    KV_ACTION_FORWARD_SET(GetActionsBody, 1, SetActionBarButtonColor(color));
}
KVSTATUS KVActions::SetActionBarFontColor(const KVColor &color) {
    KV_ACTION_FORWARD_SET(GetActionsBody, 1, SetActionBarFontColor(color));
}
KVSTATUS KVActions::SetActionBarFontStyle(const KVFontStyle &style) {
    KV_ACTION_FORWARD_SET(GetActionsBody, 1, SetActionBarFontStyle(style));
}

// Makes this handle refer to the note's bar, or to a new one if the note has none. On the failures
// after the null check that throw or come from reading, the handle is left empty, so it cannot go
// on naming another bar.
KVSTATUS KVActions::Load(KVNoteBody *note, int createDefaults) {
    if (note == nullptr)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    bool found = false;
    try {
        // The newer item is tried first because it can hold JavaScript actions and records that
        // the older one leaves out. The older item is used only when there is no newer one.
        const char *names[] = {kNewItem, kOldItem};
        for (const char *name : names) {
            if (!note->HasItem(KVString(name)))
                continue;
            KVItem item;
            if (KVSTATUS status = note->GetItem(KVString(name), &item))
                return KVReturnError(status);
            *this = item;
            found = true;
            // A stored bar that cannot be read is answered here, and handed
            // to nobody who could write it back.
            KVActionsBody *read = GetActionsBody();
            // The value is read at once, not at first use, so that a damaged bar is reported by
            // Load itself. A body already read is not read again, which would discard its unsaved
            // changes.
            if (KVSTATUS status = read->IsParsed() ? KVSTATUS(KVNOERROR) : read->ParseActionData()) {
                DeleteBody();
                return status; // answered through KVReturnError by the reader
            }
            break;
        }
        if (!found) {
            // A new bar starts as the older item alone; Save writes it in that form as long as it
            // has no partner.
            DeleteBody();
            KVActions made;
            KVSTATUS status =
                note->CreateActionsItem(KVString(kOldItem), 0x0001, KVITEMOPTION_REPLACE_SAME_NAME, &made);
            if (status != KVNOERROR)
                return KVReturnError(status);
            *this = made;
            if (createDefaults) {
                if (KVSTATUS status = GetActionsBody()->CreateDefaultActions())
                    return status;
            }
        }
    } catch (KVSTATUS thrown) {
        DeleteBody();
        return KVReturnError(thrown);
    }
    KVActionsBody *body = GetActionsBody();
    // A bar read from the note keeps the system actions it has.
    if (!found)
        body->SetHasSystemActions(createDefaults ? 1 : 0);
    // Holds until the next save, where the design type decides again.
    body->SetOmitSystemActions(createDefaults ? 0 : 1);
    return KVNOERROR;
}

KVSTATUS KVActions::SetNewActions(KVNoteBody *note) const {
    if (note == nullptr)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    if (body_ == nullptr) {
        // Setting an empty handle removes the bar from the note, the newer item first. If that
        // deletion fails, the older item is not touched.
        KVSTATUS status = note->DeleteItem(KVString(kNewItem), 1);
        if (status == KVNOERROR)
            status = note->DeleteItem(KVString(kOldItem), 1);
        return status;
    }
    // The note's own bar item stays its bar: the handles to it go on
    // changing what the note saves.
    KVActionsBody *bar = GetActionsBody();
    if (bar->CanStayNoteBar(note))
        return bar->KeepAsNoteBar();
    // A bar from elsewhere is given to the note as two items, each created from the same handle,
    // and the handle itself goes on referring to its own body.
    KVActions older, newer;
    KVSTATUS status =
        note->CreateActionsItem(KVString(kOldItem), *this, 0x0001, KVITEMOPTION_REPLACE_SAME_NAME, &older);
    if (status == KVNOERROR)
        status = note->CreateActionsItem(KVString(kNewItem), *this, 0x0001, KVITEMOPTION_REPLACE_SAME_NAME,
                                         &newer);
    if (status != KVNOERROR)
        return status;
    if (older.IsNull() || newer.IsNull())
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    // Linked both ways: the newer item passes its dirty mark to the older one, and the older one
    // copies its content from the newer one when saved.
    older.GetActionsBody()->SetOtherActionsBodyPtr(newer.GetActionsBody());
    newer.GetActionsBody()->SetOtherActionsBodyPtr(older.GetActionsBody());
    return KVNOERROR;
}

KVSTATUS KVGetDesignActions(KVNoteBody *note, KVActions *out, int withSystemActions) {
    if (out == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    // withSystemActions matters chiefly when the note has no bar: Load then fills the new one with
    // the default system actions.
    return KVReturnError(out->Load(note, withSystemActions));
}

KVSTATUS KVSetDesignActions(KVNoteBody *note, const KVActions &actions) {
    return KVReturnError(actions.SetNewActions(note));
}
