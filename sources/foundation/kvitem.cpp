// Items and item bodies: the value's place and size, raw access, resizing,
// whole-value copies, the list forms of numbers and times, and the mapping
// between platform data types and library item types.
#include "kvapi/foundation/kvitem.h"

#include <cstring>

#include "folio/ods.h"
#include "folio/os.h"
#include "folio/status.h"
#include "folio/vdb.h"
#include "kvapi/foundation/kvdtime.h"
#include "kvapi/notes/kvnote.h"

namespace {

const char kSourceName[] = "sources/kvitem";

// For calls that answer by value or build an object and so have no status to return; CheckValue
// makes the same test for calls that return a KVSTATUS.
void ThrowIfNotInitialized() {
    if (!KVIsFolioInitialized())
        throw KVSTATUS(KVERR_SESSION_NOT_INITIALIZED);
}

// Copies the bytes instead of casting the pointer, since a value may start at any address and a
// misaligned 16-bit read is undefined. The word is taken in the machine's own byte order.
uint16_t ReadTypeWord(const char *value) {
    uint16_t word;
    memcpy(&word, value, sizeof word);
    return word;
}

void WriteTypeWord(char *value, uint16_t datatype) {
    memcpy(value, &datatype, sizeof datatype);
}

// The single form of a number, time or text list type (the type itself
// otherwise).
uint16_t SingleForm(uint16_t datatype) {
    switch (datatype) {
    case TYPE_NUMBER_RANGE:
        return TYPE_NUMBER;
    case TYPE_TIME_RANGE:
        return TYPE_TIME;
    case TYPE_TEXT_LIST:
        return TYPE_TEXT;
    default:
        return datatype;
    }
}

// Locks a value's pool for one access and unlocks it at the end of the scope.
class BlockLock {
public:
    // Works beside LockValuePtr and touches neither lockedPtr_ nor lockCount_, so it can be used
    // on a block that no body holds yet, as CopyValue does. Get() is null when the lock failed,
    // and then nothing is unlocked.
    explicit BlockLock(BLOCKID id) : id_(id), ptr_(static_cast<char *>(OSLockBlock(id))) {}
    ~BlockLock() {
        if (ptr_ != nullptr)
            OSUnlockBlock(id_);
    }
    // A copy would unlock the same block a second time.
    BlockLock(const BlockLock &) = delete;
    BlockLock &operator=(const BlockLock &) = delete;

    char *Get() const { return ptr_; }

private:
    BLOCKID id_;
    char *ptr_;
};

} // namespace

// --- Type mapping ---------------------------------------------------------------------

uint32_t KVMapItemType(uint16_t datatype, uint16_t flags, KVCLASSID bodyclass) {
    (void)flags;
    // Single and list forms share one library type: a lone number and a number list both give
    // 0x301. Only a composite needs the body class, because its data type word alone does not tell
    // the kinds of composite apart.
    switch (datatype) {
    case TYPE_NUMBER:
    case TYPE_NUMBER_RANGE:
        return 0x301;
    case TYPE_TIME:
    case TYPE_TIME_RANGE:
        return 0x401;
    case TYPE_TEXT:
    case TYPE_TEXT_LIST:
        return 0x501;
    case TYPE_COMPOSITE:
        if (bodyclass == KVCLASSID_OLEObjectBody)
            return 0xC0000001u;
        if (bodyclass == KVCLASSID_FontTableBody)
            return 0x80000001u;
        if (bodyclass == KVCLASSID_ActionsBody)
            return 0xA0000001u;
        return 1;
    case 0x0100:
    case 0x0200:
    case 0x0600:
    case 0x0700:
    case 24:
        return datatype;
    default:
        // 2 to 22 (object and links table included) map to themselves; 0,
        // 23, 25 to 0xFF and everything else to 0.
        return datatype >= 2 && datatype <= 22 ? datatype : 0;
    }
}

// Keeps the low 16 bits, so 0xC0000001 and 0x80000001 both come back as 1, the plain composite. It
// is no exact inverse of KVMapItemType: a single number goes out as 0x301 and comes back as 0x301,
// the same as a list. Either output may be null.
void KVUnmapItemType(uint32_t type, uint16_t *datatype, uint16_t *flags) {
    if (datatype != nullptr)
        *datatype = static_cast<uint16_t>(type & 0xFFFFu);
    if (flags != nullptr)
        *flags = 0;
}

// --- Construction and state -------------------------------------------------------------

KVItemBody::KVItemBody() {
    Init();
    ThrowIfNotInitialized();
    SetSession(KVGetSession());
}

// Refers to a block that already exists. The free bit is not set here, so Close leaves the memory
// alone and the block must outlive the body's use of it.
KVItemBody::KVItemBody(BLOCKID value, uint32_t type, uint32_t size) {
    Init();
    ThrowIfNotInitialized();
    // Sizes pass to the platform as 16-bit values; a larger one cannot be a
    // value.
    if (size < 2 || size > KVMAXITEMVALUESIZE)
        throw KVSTATUS(KVERR_INVALID_PARAMETER);
    SetSession(KVGetSession());
    KVUnmapItemType(type, &dataType_, &flags_);
    value_ = value;
    valueSize_ = size;
}

// Makes a block of its own and copies the data in. The size includes the leading type word, and
// the data must already begin with it: the type argument sets dataType_ only and is not written
// into the memory.
KVItemBody::KVItemBody(void *data, uint32_t type, uint32_t size) {
    Init();
    ThrowIfNotInitialized();
    if (size < 2 || size > KVMAXITEMVALUESIZE)
        throw KVSTATUS(KVERR_INVALID_PARAMETER);
    SetSession(KVGetSession());
    DHANDLE handle = 0;
    KVSTATUS status = KVOSMemAlloc(0x4000, size, &handle);
    if (status != KVNOERROR)
        throw status;
    value_ = {handle, 0, 0};
    valueSize_ = size;
    // Set as soon as the block is in value_, so that FreeOwnedValue will give it back.
    SetFreeValueMem(1);
    KVUnmapItemType(type, &dataType_, &flags_);
    if (data != nullptr) {
        BlockLock lock(value_);
        memcpy(lock.Get(), data, size);
    }
}

// The casts to 32 bits pick the constructor above; without them the 16-bit overload would delegate
// to itself.
KVItemBody::KVItemBody(void *data, uint16_t datatype, uint16_t size)
    : KVItemBody(data, uint32_t(datatype), uint32_t(size)) {}

KVItemBody::~KVItemBody() {
    Close();
}

// Resets the fields without freeing or unlocking anything, so a held value must be dealt with
// first, as Close does. It calls ReleaseNote, so note_ must already be null or a counted reference
// when it runs. It also leaves the state open with all other state bits clear.
void KVItemBody::Init() {
    count_ = kCountUnknown;
    state_ = kOpen;
    item_ = {0, 0, 0};
    ReleaseNote();
    flags_ = 0;
    dataType_ = 0;
    value_ = {0, 0, 0};
    lockedPtr_ = nullptr;
    lockCount_ = 0;
    valueSize_ = 0;
    name_.clear();
}

// The order matters. Unlocking and freeing both need value_, which Init wipes, and Init marks the
// body open again, so the open bit is cleared last. A second call finds the body closed and
// returns the warning without touching anything.
KVSTATUS KVItemBody::Close() {
    if (!IsOpen())
        return KVWARN_NOT_OPEN;
    UnlockValuePtr(1);
    FreeOwnedValue();
    Init();
    SetOpen(0);
    return KVNOERROR;
}

// Does nothing for a value the body does not own, such as one inside a note, and then leaves
// value_ as it is. A caller that wants value_ cleared in every case must clear it itself, as
// Assign does.
void KVItemBody::FreeOwnedValue() {
    if (!GetFreeValueMem())
        return;
    if (!IsValueBlockIDNull())
        OSMemFree(value_.pool);
    value_ = {0, 0, 0};
    SetFreeValueMem(0);
}

// Adds the two bytes of the type word to a data length: 8 bytes of data give a value of 10. The
// sum is tested in 32 bits before it is narrowed, since a length of 0xFFFF would otherwise come
// out as 1.
uint16_t KVItemBody::TypedValueSize(uint16_t datatype, uint16_t single, uint16_t list, uint16_t length,
                                    const char *file) {
    KVAssert(datatype == single || datatype == list, "datatype == single || datatype == list", file,
             __LINE__);
    if (uint32_t(length) + 2 > KVMAXITEMVALUESIZE)
        throw KVSTATUS(KVERR_INVALID_PARAMETER);
    return static_cast<uint16_t>(length + 2);
}

KVSTATUS KVItemBody::CheckValue() const {
    if (!KVIsFolioInitialized())
        return KVERR_SESSION_NOT_INITIALIZED;
    if (IsValueBlockIDNull())
        return KVERR_UNDEFINED_ITEM;
    return KVNOERROR;
}

// Setting dirty also sets kChanged, but clearing dirty leaves kChanged alone. The item thus still
// counts as changed after a plain Save; CompactOrExpand is what clears that bit, and only for note
// items.
void KVItemBody::SetDirty(int dirty) {
    SetBit(kDirty, dirty);
    if (dirty)
        SetBit(kChanged, 1);
}

KVSTATUS KVItemBody::Save(const char *) {
    SetDirty(0);
    return KVNOERROR;
}

// Outside a note the answer is 0, whatever flags_ holds.
uint16_t KVItemBody::GetFlags() const {
    return IsNoteItem() ? flags_ : 0;
}

// The limit is in bytes, not characters. Setting the same name again keeps the note's index; only
// a real change drops it. The name changes in this body alone, with no call to the platform.
KVSTATUS KVItemBody::SetName(const KVString &name) {
    uint32_t length = name.GetByteCount();
    if (length > KVITEMNAMESIZE)
        return KVReturnError(KVERR_STRING_TOO_LONG);
    // The note's cache finds its bodies by name.
    if (note_ != nullptr && (length != name_.size() || memcmp(name_.data(), name.GetTextPtr(), length) != 0))
        note_->DropNameIndex();
    name_.assign(name.GetTextPtr(), length);
    return KVNOERROR;
}

uint32_t KVItemBody::GetType() const {
    return KVMapItemType(dataType_, flags_, GetClassID());
}

// 0xFFFFFFFF stands for any type. Since GetType maps to library types, asking for 0x301 matches a
// single number as well as a number list.
int KVItemBody::IsType(uint32_t type) const {
    return type == 0xFFFFFFFFu || type == GetType();
}

int KVItemBody::IsList() const {
    return dataType_ == TYPE_TEXT_LIST || dataType_ == TYPE_NUMBER_RANGE || dataType_ == TYPE_TIME_RANGE;
}

BLOCKID KVItemBody::GetValueBlockID() const {
    if (IsValueBlockIDNull())
        throw KVSTATUS(KVERR_UNDEFINED_ITEM);
    return value_;
}

int KVItemBody::IsBlockID(BLOCKID item) const {
    return item.pool == item_.pool && item.block == item_.block;
}

// Judges data a caller hands in, so a bad layout is reported as an invalid parameter.
// CheckLockedLayout throws the platform's own error instead, because there the bad bytes are in
// the stored value.
void KVItemBody::CheckLayout(uint16_t datatype, const void *data, uint32_t length) {
    if (VDBValueCheck(datatype, data, length) != NOERROR)
        throw KVSTATUS(KVERR_INVALID_PARAMETER);
}

void KVItemBody::CheckOwnLayout() const {
    // A value of just the type word has no data to check and passes.
    if (IsValueBlockIDNull() || valueSize_ <= 2)
        return;
    KVItemValueLock lock(const_cast<KVItemBody *>(this));
    CheckLockedLayout(lock.Get());
}

// Expects the pointer to the start of the value, type word included, and checks what follows it:
// for a 10-byte value, the 8 bytes from offset 2. The size must be at least 2, or the unsigned
// subtraction would wrap.
void KVItemBody::CheckLockedLayout(const char *value) const {
    STATUS error = VDBValueCheck(dataType_, value + 2, valueSize_ - 2);
    if (error != NOERROR)
        throw KVMakeKVSTATUS(error);
}

// The header starts right after the type word, so callers pass the value pointer plus 2. It holds
// two 16-bit counts, list entries first and ranges second; the second is handed out only when
// asked for.
uint32_t KVItemBody::GetListEntryCount(const void *header, uint16_t *rangecount) {
    KVAssert(header != nullptr, "header", kSourceName, __LINE__);
    uint16_t counts[2];
    // The read goes through a pointer to a pointer, so a local copy is passed and the caller's
    // header pointer stays where it was.
    void *p = const_cast<void *>(header);
    ODSReadMemory(&p, ODS_WORD, counts, 2);
    if (rangecount != nullptr)
        *rangecount = counts[1];
    return counts[0];
}

void KVItemBody::SetListEntryCount(void *header, uint32_t listcount, uint32_t rangecount) {
    KVAssert(header != nullptr, "header", kSourceName, __LINE__);
    KVAssert(listcount <= 0xFFFFu, "listcount <= MAXWORD", kSourceName, __LINE__);
    KVAssert(rangecount <= 0xFFFFu, "rangecount <= MAXWORD", kSourceName, __LINE__);
    uint16_t counts[2] = {static_cast<uint16_t>(listcount), static_cast<uint16_t>(rangecount)};
    ODSWriteMemory(&header, ODS_WORD, counts, 2);
}

// --- Locking ----------------------------------------------------------------------------

void *KVItemBody::LockValuePtr() {
    if (lockedPtr_ == nullptr) {
        if (IsValueBlockIDNull())
            throw KVSTATUS(KVERR_UNDEFINED_ITEM);
        char *p = static_cast<char *>(OSLockBlock(value_));
        if (p == nullptr)
            throw KVMakeKVSTATUS(ERR_BAD_HANDLE);
        lockedPtr_ = p;
        lockCount_ = 0;
    }
    ++lockCount_;
    return lockedPtr_;
}

// With all set, every nested lock is dropped at once, which is needed before the block is moved or
// freed. Otherwise one level goes and the block is unlocked when the count reaches 0. A call with
// nothing locked is harmless, so a scope may still unlock after a resize has already done so.
void KVItemBody::UnlockValuePtr(int all) {
    if (lockedPtr_ == nullptr)
        return;
    if (all)
        lockCount_ = 0;
    else
        --lockCount_;
    if (lockCount_ == 0) {
        OSUnlockBlock(value_);
        lockedPtr_ = nullptr;
    }
}

// --- Raw access -------------------------------------------------------------------------

KVSTATUS KVItemBody::CheckReadable(uint32_t offset, uint32_t length) const {
    if ((IsNoteItem() && item_.pool == 0 && item_.block == 0) || IsValueBlockIDNull())
        return KVERR_UNDEFINED_ITEM;
    if (uint64_t(offset) + length > valueSize_)
        return KVERR_OFFSET_OUT_OF_RANGE;
    return KVNOERROR;
}

// Raw writes are for standalone values only. A note item is refused even when its value could be
// read; its value is changed through ResizeValue or SetNoteItemValue.
KVSTATUS KVItemBody::CheckWritable() const {
    if (IsNoteItem())
        return KVERR_NOTE_ITEM;
    if (IsValueBlockIDNull())
        return KVERR_UNDEFINED_ITEM;
    return KVNOERROR;
}

KVSTATUS KVItemBody::Read(uint32_t offset, uint32_t length, void *buffer) {
    KVSTATUS status = CheckReadable(offset, length);
    if (status != KVNOERROR)
        return KVReturnError(status);
    BlockLock lock(value_);
    if (lock.Get() == nullptr)
        return KVReturnError(ERR_BAD_HANDLE);
    memcpy(buffer, lock.Get() + offset, length);
    return KVNOERROR;
}

// The range is checked with ODSLength, the bytes the record takes in the value, and a type of
// length 0 is refused because no range could be checked for it. The record must have room for one
// structure of that type.
KVSTATUS KVItemBody::ReadODS(uint32_t offset, uint16_t odstype, void *record) {
    uint16_t length = ODSLength(odstype);
    if (length == 0)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    KVSTATUS status = CheckReadable(offset, length);
    if (status != KVNOERROR)
        return KVReturnError(status);
    BlockLock lock(value_);
    if (lock.Get() == nullptr)
        return KVReturnError(ERR_BAD_HANDLE);
    void *p = lock.Get() + offset;
    ODSReadMemory(&p, odstype, record, 1);
    return KVNOERROR;
}

KVSTATUS KVItemBody::Write(uint32_t offset, uint32_t length, void *buffer) {
    KVSTATUS status = CheckWritable();
    if (status == KVNOERROR && uint64_t(offset) + length > valueSize_)
        status = KVERR_OFFSET_OUT_OF_RANGE;
    if (status != KVNOERROR)
        return KVReturnError(status);
    BlockLock lock(value_);
    if (lock.Get() == nullptr)
        return KVReturnError(ERR_BAD_HANDLE);
    memcpy(lock.Get() + offset, buffer, length);
    InvalidateCount(); // the bytes may no longer hold what was counted
    SetDirty(1);
    return KVNOERROR;
}

// Tests run in order, each only if the last one passed, so a note item is reported as such even
// when the type or the offset is wrong too.
KVSTATUS KVItemBody::WriteODS(uint32_t offset, uint16_t odstype, void *record) {
    uint16_t length = ODSLength(odstype);
    KVSTATUS status = CheckWritable();
    if (status == KVNOERROR && length == 0)
        status = KVERR_INVALID_PARAMETER;
    if (status == KVNOERROR && uint64_t(offset) + length > valueSize_)
        status = KVERR_OFFSET_OUT_OF_RANGE;
    if (status != KVNOERROR)
        return KVReturnError(status);
    BlockLock lock(value_);
    if (lock.Get() == nullptr)
        return KVReturnError(ERR_BAD_HANDLE);
    void *p = lock.Get() + offset;
    ODSWriteMemory(&p, odstype, record, 1);
    InvalidateCount(); // the bytes may no longer hold what was counted
    SetDirty(1);
    return KVNOERROR;
}

// Opens a gap of the given length at the offset. With a 10-byte value, offset 4 and length 6, the
// bytes 4 to 9 move to 10 to 15 and the size becomes 16. The gap keeps its old bytes until the
// caller writes to it. An offset equal to the size adds at the end.
KVSTATUS KVItemBody::Expand(uint32_t offset, uint32_t length) {
    KVSTATUS status = CheckWritable();
    if (status == KVNOERROR && offset > valueSize_)
        status = KVERR_OFFSET_OUT_OF_RANGE;
    if (status != KVNOERROR)
        return KVReturnError(status);
    if (length == 0)
        return KVNOERROR;
    uint64_t newSize = uint64_t(valueSize_) + length;
    if (newSize > KVMAXITEMVALUESIZE)
        return KVReturnError(KVERR_SIZE_LIMIT_EXCEEDED);
    DWORD allocated = 0;
    STATUS error = OSMemGetSize(value_.pool, &allocated);
    // The value may start inside its block, so value_.block counts towards the space needed. Room
    // left over by an earlier Shorten is used before the block is grown.
    if (error == NOERROR && value_.block + newSize > allocated)
        error = OSMemRealloc(value_.pool, static_cast<DWORD>(value_.block + newSize));
    if (error != NOERROR)
        return KVReturnError(KVMakeKVSTATUS(error));
    BlockLock lock(value_);
    if (lock.Get() == nullptr)
        return KVReturnError(ERR_BAD_HANDLE);
    char *p = lock.Get();
    // The old and new places overlap when the gap is shorter than the tail, which is why this is
    // memmove and not memcpy. It must run before valueSize_ changes, as the tail is measured with
    // the old size.
    memmove(p + offset + length, p + offset, valueSize_ - offset);
    valueSize_ = static_cast<uint32_t>(newSize);
    InvalidateCount(); // the bytes may no longer hold what was counted
    SetDirty(1);
    return KVNOERROR;
}

// Cuts bytes out and closes the gap. With a 10-byte value, offset 2 and length 4, the bytes 6 to 9
// move down to 2 and the size becomes 6. The block itself keeps its size.
KVSTATUS KVItemBody::Shorten(uint32_t offset, uint32_t length) {
    KVSTATUS status = CheckWritable();
    if (status == KVNOERROR && uint64_t(offset) + length > valueSize_)
        status = KVERR_OFFSET_OUT_OF_RANGE;
    if (status != KVNOERROR)
        return KVReturnError(status);
    if (length == 0)
        return KVNOERROR;
    BlockLock lock(value_);
    if (lock.Get() == nullptr)
        return KVReturnError(ERR_BAD_HANDLE);
    char *p = lock.Get();
    memmove(p + offset, p + offset + length, valueSize_ - offset - length);
    valueSize_ -= length;
    InvalidateCount(); // the bytes may no longer hold what was counted
    SetDirty(1);
    return KVNOERROR;
}

// Works for note items and standalone values alike and marks the body dirty, even when the size is
// already right. It leaves count_ as it was, so a caller that changes the entries must set the
// count itself. On failure the recorded place and size stay as before.
KVSTATUS KVItemBody::ResizeValue(uint32_t size) {
    if (IsValueBlockIDNull())
        return KVReturnError(KVERR_UNDEFINED_ITEM);
    if (size < 2)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    // Values pass through the platform with 16-bit sizes.
    if (size > KVMAXITEMVALUESIZE)
        return KVReturnError(KVERR_SIZE_LIMIT_EXCEEDED);
    if (size == valueSize_) {
        SetDirty(1);
        return KVNOERROR;
    }
    // Growing may move the memory, so pointers from LockValuePtr must not live past this point.
    UnlockValuePtr(1);
    STATUS error;
    if (IsNoteItem()) {
        // Inside the note: the value may move, and the platform gives its
        // new place.
        BLOCKID value = value_;
        error = VDBItemRealloc(item_, &value, size);
        if (error != NOERROR)
            return KVReturnError(KVMakeKVSTATUS(error));
        value_ = value;
        valueSize_ = size;
        SetDirty(1);
        return KVNOERROR;
    }
    error = OSMemRealloc(value_.pool, value_.block + size);
    if (error != NOERROR)
        return KVReturnError(KVMakeKVSTATUS(error));
    valueSize_ = size;
    SetDirty(1);
    return KVNOERROR;
}

// Points the body at an item's new place. The old value is unlocked and freed while value_ still
// names it. The new value is not owned, because FreeOwnedValue has cleared the free bit by then.
// The dirty bit is left alone.
void KVItemBody::UpdateItemBody(BLOCKID item, uint16_t datatype, uint16_t flags, BLOCKID value,
                                uint32_t size) {
    // The font-table body overrides this to reset its table after the move.
    UnlockValuePtr(1);
    FreeOwnedValue();
    item_ = item;
    dataType_ = datatype;
    flags_ = flags;
    value_ = value;
    valueSize_ = size;
    InvalidateCount();
}

// --- Whole values -----------------------------------------------------------------------

KVSTATUS KVItemBody::Assign(void *data, uint32_t type, uint32_t size) {
    if (IsNoteItem())
        return KVReturnError(KVERR_NOTE_ITEM);
    if (size != 0) {
        if (size > KVMAXITEMVALUESIZE)
            return KVReturnError(KVERR_SIZE_LIMIT_EXCEEDED);
        if (IsValueBlockIDNull()) {
            DHANDLE handle = 0;
            KVSTATUS status = KVOSMemAlloc(0x4000, size, &handle);
            if (status != KVNOERROR)
                return KVReturnError(status);
            value_ = {handle, 0, 0};
            SetFreeValueMem(1);
        } else if (size > valueSize_) {
            STATUS error = OSMemRealloc(value_.pool, value_.block + size);
            if (error != NOERROR)
                return KVReturnError(KVMakeKVSTATUS(error));
        }
        if (data != nullptr) {
            BlockLock lock(value_);
            if (lock.Get() == nullptr)
                return KVReturnError(ERR_BAD_HANDLE);
            memcpy(lock.Get(), data, size);
        }
    } else {
        if (data != nullptr)
            return KVReturnError(KVERR_INVALID_PARAMETER);
        UnlockValuePtr(1);
        FreeOwnedValue();
        // Needed for a value the body does not own, which FreeOwnedValue leaves in place.
        value_ = {0, 0, 0};
    }
    valueSize_ = size;
    KVUnmapItemType(type, &dataType_, &flags_);
    InvalidateCount();
    SetDirty(1);
    return KVNOERROR;
}

// Gives the caller a separate block with the same bytes, which the caller then owns. The output is
// set only on success.
KVSTATUS KVItemBody::CopyValue(BLOCKID *copy) {
    KVAssert(copy != nullptr, "copy", kSourceName, __LINE__);
    DHANDLE handle = 0;
    KVSTATUS status = KVOSMemAlloc(0x4000, valueSize_, &handle);
    if (status != KVNOERROR)
        return KVReturnError(status);
    try {
        KVItemValueLock source(this);
        BlockLock target({handle, 0, 0});
        memcpy(target.Get(), source.Get(), valueSize_);
    } catch (...) {
        // Both locks went out of scope before this point, so the new block is already unlocked
        // when it is freed.
        OSMemFree(handle);
        throw;
    }
    *copy = {handle, 0, 0};
    return KVNOERROR;
}

// The type is kept twice, in dataType_ and in the first two bytes of the value; this keeps them
// the same. The value must exist, or the lock throws.
void KVItemBody::SetDataTypeWord(uint16_t datatype) {
    dataType_ = datatype;
    KVItemValueLock lock(this);
    WriteTypeWord(lock.Get(), datatype);
}

// Takes ownership of the block: the caller must not free it afterwards. The type, the count and
// the dirty bit are left for the caller to bring into line with the new bytes.
void KVItemBody::AdoptValueBlock(DHANDLE block, uint32_t size) {
    UnlockValuePtr(1);
    FreeOwnedValue();
    value_ = {block, 0, 0};
    valueSize_ = size;
    SetFreeValueMem(1);
}

// Copies bytes, type and count, but not the name or the flags. The resize comes before either lock
// because it drops this body's locks and may move its value; it also marks the body dirty. A
// source with no value has size 0 and is refused by the resize.
KVSTATUS KVItemBody::CopyValueFrom(KVItemBody &other) {
    if (&other == this) {
        SetDirty(1);
        return KVNOERROR;
    }
    uint32_t size = other.GetValueSize();
    KVSTATUS status = ResizeValue(size);
    if (status != KVNOERROR)
        return status;
    KVItemValueLock source(&other);
    KVItemValueLock target(this);
    memmove(target.Get(), source.Get(), size);
    // The copied bytes carry their own type word, so the field is read back from them.
    dataType_ = ReadTypeWord(target.Get());
    count_ = other.count_;
    return KVNOERROR;
}

// Needs a value to be there already, even though it will be overwritten. A handle with no body
// empties this item: the value shrinks to the type word alone, in the single form for the body's
// class, with a count of 0.
KVSTATUS KVItemBody::SetValue(const KVItem &other) {
    KVCLASSID own = GetClassID();
    KVAssert(own == KVCLASSID_TextBody || own == KVCLASSID_NumbersBody || own == KVCLASSID_DatetimesBody,
             "GetClassID() == KVCLASSID_TextBody || GetClassID() == KVCLASSID_NumbersBody || "
             "GetClassID() == KVCLASSID_DatetimesBody",
             kSourceName, __LINE__);
    KVSTATUS status = CheckValue();
    if (status != KVNOERROR)
        return KVReturnError(status);
    KVItemBody *source = other.GetItemBody();
    if (source != nullptr) {
        KVAssert(source->GetClassID() == own, "other->GetClassID() == GetClassID()", kSourceName, __LINE__);
        if (source->IsValueBlockIDNull())
            return KVReturnError(KVERR_INVALID_PARAMETER);
        return CopyValueFrom(*source);
    }
    status = ResizeValue(2);
    if (status != KVNOERROR)
        return status;
    uint16_t single = own == KVCLASSID_TextBody      ? TYPE_TEXT
                      : own == KVCLASSID_NumbersBody ? TYPE_NUMBER
                                                     : TYPE_TIME;
    SetDataTypeWord(single);
    count_ = 0;
    return KVNOERROR;
}

// --- List forms of numbers and times -------------------------------------------------------

uint32_t KVItemBody::GetCount() const {
    KVCLASSID own = GetClassID();
    KVAssert(own == KVCLASSID_NumbersBody || own == KVCLASSID_DatetimesBody,
             "GetClassID() == KVCLASSID_NumbersBody || GetClassID() == KVCLASSID_DatetimesBody", kSourceName,
             __LINE__);
    if (IsCountValid())
        return count_;
    ThrowIfNotInitialized();
    uint32_t count;
    if (IsValueBlockIDNull() || valueSize_ <= 2) {
        count = 0;
    } else {
        // Entries are found through the value's own counts: they must fit
        // it. Checked and counted under one lock.
        KVItemValueLock lock(const_cast<KVItemBody *>(this));
        CheckLockedLayout(lock.Get());
        uint16_t ranges = 0;
        count = IsList() ? GetListEntryCount(lock.Get() + 2, &ranges) + ranges : 1;
    }
    count_ = count;
    return count;
}

// Turns a single number or time into its list form; other types are left alone and succeed. A
// 10-byte number grows by KVLISTHEADERSIZE, its 8 data bytes move up past the header and the
// counts become 1 and 0. An empty one of 2 bytes gets a header with both counts 0.
KVSTATUS KVItemBody::ExpandToList() {
    if (dataType_ != TYPE_NUMBER && dataType_ != TYPE_TIME)
        return KVNOERROR;
    // Taken before the resize, which changes what GetValueSize returns. The type changes only once
    // the resize has worked, so a failure leaves a proper single value.
    uint32_t n = GetValueSize();
    KVSTATUS status = ResizeValue(n + KVLISTHEADERSIZE);
    if (status != KVNOERROR)
        return status;
    uint16_t list = dataType_ == TYPE_NUMBER ? TYPE_NUMBER_RANGE : TYPE_TIME_RANGE;
    dataType_ = list;
    KVItemValueLock lock(this);
    char *p = lock.Get();
    WriteTypeWord(p, list);
    if (n > 2)
        memmove(p + 2 + KVLISTHEADERSIZE, p + 2, n - 2);
    SetListEntryCount(p + 2, n > 2 ? 1 : 0, 0);
    count_ = n > 2 ? 1 : 0;
    return KVNOERROR;
}

// The reverse of ExpandToList, for a list of exactly one plain entry. Empty lists and longer ones
// are left as they are.
KVSTATUS KVItemBody::CompactList() {
    if (dataType_ != TYPE_NUMBER_RANGE && dataType_ != TYPE_TIME_RANGE)
        return KVNOERROR;
    if (GetCount() != 1)
        return KVNOERROR;
    {
        KVItemValueLock lock(this);
        char *p = lock.Get();
        uint16_t ranges = 0;
        GetListEntryCount(p + 2, &ranges);
        if (ranges != 0)
            return KVNOERROR; // the one entry is a range: it stays a list
        uint16_t single = SingleForm(dataType_);
        dataType_ = single;
        WriteTypeWord(p, single);
        // The entry slides down over the header to sit right after the type word: 2 + 8 bytes,
        // hence the final size of 10. The lock ends with this scope, before the resize can move
        // the value.
        memmove(p + 2, p + 2 + KVLISTHEADERSIZE, 8);
    }
    return ResizeValue(10);
}

// Chooses the stored form of the value. An empty single number or time of 2 bytes becomes an empty
// list, a one-entry list becomes a single value, and SetExpandOnSave(1) asks for a list instead.
KVSTATUS KVItemBody::CompactOrExpand() {
    KVSTATUS status;
    // A note item nobody changed is stored again as it was read: an empty
    // single number stays the type word alone, a one-entry list a list.
    if (GetKeepFormOnSave() || (IsNoteItem() && !IsChangedSinceRead())) {
        // The request to keep the form holds for one save only.
        SetKeepFormOnSave(0);
        status = KVNOERROR;
    } else if (GetExpandOnSave() || ((dataType_ == TYPE_NUMBER || dataType_ == TYPE_TIME) && valueSize_ == 2))
        status = ExpandToList();
    else
        status = CompactList();
    if (status != KVNOERROR)
        return KVReturnError(status);
    // Expanding and compacting go through ResizeValue, which sets dirty and changed, so both bits
    // can be cleared only after the work is done.
    SetDirty(0);
    // The value now has the form it is stored in.
    if (IsNoteItem())
        SetBit(kChanged, 0);
    return KVNOERROR;
}

KVSTATUS KVItemBody::DeleteAll() {
    KVCLASSID own = GetClassID();
    KVAssert(own == KVCLASSID_TextBody || own == KVCLASSID_NumbersBody || own == KVCLASSID_DatetimesBody,
             "GetClassID() == KVCLASSID_TextBody || GetClassID() == KVCLASSID_NumbersBody || "
             "GetClassID() == KVCLASSID_DatetimesBody",
             kSourceName, __LINE__);
    KVSTATUS status = CheckValue();
    if (status != KVNOERROR)
        return KVReturnError(status);
    // An item that is already empty keeps its form and is not marked dirty.
    if (GetCount() == 0)
        return KVNOERROR;
    status = ResizeValue(2);
    if (status != KVNOERROR)
        return status;
    SetDataTypeWord(SingleForm(dataType_));
    count_ = 0;
    return KVNOERROR;
}

// --- Note items -------------------------------------------------------------------------
//
// A note item's body is made by the note body from an open note's item and
// reaches its value through the note: VDBItemQuery for its name,
// VDBItemRealloc to resize it, VDBItemAppendByBLOCKID and
// VDBItemDeleteByBLOCKID to replace it, VDBItemGetModifiedTimeByBLOCKID for
// its time. The body keeps a counted reference on its note body while it is
// open; closing the body lets go of it.

KVItemBody::KVItemBody(KVNoteBody *note, BLOCKID item, uint16_t datatype, uint16_t flags, BLOCKID value,
                       uint32_t size) {
    Init();
    ThrowIfNotInitialized();
    KVAssert(note != nullptr, "note", kSourceName, __LINE__);
    if (size < 2 || size > KVMAXITEMVALUESIZE)
        throw KVSTATUS(KVERR_INVALID_PARAMETER);
    SetSession(note->GetSession());
    item_ = item;
    dataType_ = datatype;
    flags_ = flags;
    value_ = value;
    valueSize_ = size;
    note->IncRef();
    note_ = note;
    SetOpen(note->IsOpen());
    // The name is asked for once and kept in name_; GetItemName gives its length. With a closed
    // note it stays empty.
    if (IsOpen()) {
        char name[KVITEMNAMESIZE + 1];
        name_.assign(name, note->GetItemName(item, name));
    }
}

// Clears note_ before letting go, so that nothing run while the note is being deleted can reach it
// through this body or release it twice.
void KVItemBody::ReleaseNote() {
    KVNoteBody *note = note_;
    note_ = nullptr;
    if (note != nullptr && note->DecRef() == 0)
        delete note;
}

int KVItemBody::IsNoteOpen() const {
    return IsNoteItem() && note_->IsOpen();
}

KVNote KVItemBody::GetNote() const {
    KVNote note;
    note.Share(note_);
    return note;
}

KVNoteBody *KVItemBody::GetNoteBody() const {
    return note_;
}

DHANDLE KVItemBody::GetNoteHandle() const {
    // The note body throws KVERR_NOTE_CLOSED when it is not open.
    return IsNoteItem() ? note_->GetNoteHandle() : 0;
}

// Three cases: a standalone item has an empty name, an item whose note is closed throws, and an
// item in an open note gives the name kept in name_.
KVString KVItemBody::GetName() const {
    if (!IsNoteItem()) {
        if (noteClosed_)
            throw KVSTATUS(KVERR_NOTE_CLOSED);
        return KVString();
    }
    if (!IsNoteOpen())
        throw KVSTATUS(KVERR_NOTE_CLOSED);
    return KVString(reinterpret_cast<const int *>(name_.c_str()), GetNameLength());
}

// Asks the platform on each call, as the time is not kept in the body. An item outside a note
// throws one of two errors, depending on noteClosed_.
KVDatetime KVItemBody::GetLastModified() const {
    if (!IsNoteItem())
        throw KVSTATUS(noteClosed_ ? KVERR_NOTE_CLOSED : KVERR_NOT_NOTE_ITEM);
    if (IsValueBlockIDNull())
        throw KVSTATUS(KVERR_UNDEFINED_ITEM);
    TIMEDATE stamp = {};
    STATUS error = VDBItemGetModifiedTimeByBLOCKID(GetNoteHandle(), item_, 0, &stamp);
    if (error != NOERROR)
        throw KVMakeKVSTATUS(error);
    return KVDatetime(stamp);
}

// Replaces the item by adding a new one under the same name and flags and then deleting the old
// one. The value is a block that already holds the type word. Appending first means that a refused
// append leaves the old item in the note.
KVSTATUS KVItemBody::SetNoteItemValue(const BLOCKID &value, uint32_t size) {
    if (!IsNoteItem())
        return KVReturnError(KVERR_NOT_NOTE_ITEM);
    KVNoteBody *note = GetNoteBody();
    if (note == nullptr || !note->IsOpen())
        return KVReturnError(KVERR_NOTE_CLOSED);
    DHANDLE handle = note->GetNoteHandle();
    // The old value goes with the old item.
    UnlockValuePtr(1);
    BLOCKID appended = {};
    STATUS error = KVNoteBody::VDBItemAppendByBLOCKID(handle, flags_, name_.c_str(), GetNameLength(), value,
                                                      size, &appended);
    if (error != NOERROR) {
        // The note took nothing: the block is still the one handed in, and
        // this call owns it.
        OSMemFree(value.pool);
        return KVReturnError(KVMakeKVSTATUS(error));
    }
    error = VDBItemDeleteByBLOCKID(handle, item_);
    if (error != NOERROR)
        return KVReturnError(KVMakeKVSTATUS(error));
    // The item is looked up again by name, since both its place and the place of its value are
    // new; until the fields below are set, item_ still names the deleted item.
    BLOCKID item = {}, newValue = {};
    uint16_t datatype = 0;
    uint32_t newSize = 0;
    KVSTATUS status =
        note->GetUpdatedItemInfo(name_.c_str(), GetNameLength(), &item, &datatype, &newValue, &newSize);
    if (status != KVNOERROR)
        return status;
    item_ = item;
    dataType_ = datatype;
    value_ = newValue;
    valueSize_ = newSize;
    SetDirty(1);
    return KVNOERROR;
}

STATUS KVItemBody::VDBItemAppend(uint16_t flags, char *name, uint16_t namelength, uint16_t datatype,
                                 void *value, uint32_t size) {
    return KVNoteBody::VDBItemAppend(GetNoteHandle(), flags, name, namelength, datatype, value, size);
}

STATUS KVItemBody::VDBItemAppendByBLOCKID(uint16_t flags, char *name, uint16_t namelength, BLOCKID value,
                                          uint32_t size, BLOCKID *item) {
    return KVNoteBody::VDBItemAppendByBLOCKID(GetNoteHandle(), flags, name, namelength, value, size, item);
}

// --- Letting go of item bodies ----------------------------------------------------------

namespace {

// A counted reference on the note body of an item body for the length of a
// scope, so that letting go of the item cannot delete the note under the
// caller; leaving the scope closes the note when nothing but its own item
// cache holds it any more. A note that something else holds is left alone.
class NoteHold {
public:
    // A note for which MayBeIsland is false is not held at all, so the scope then costs no
    // counting.
    explicit NoteHold(const KVItemBody *item) : note_(item != nullptr ? item->GetNoteBody() : nullptr) {
        if (note_ != nullptr && !note_->MayBeIsland())
            note_ = nullptr;
        if (note_ != nullptr)
            note_->IncRef();
    }
    ~NoteHold() { KVNoteBody::Release(note_); }
    NoteHold(const NoteHold &) = delete;
    NoteHold &operator=(const NoteHold &) = delete;

private:
    KVNoteBody *note_;
};

} // namespace

// The hold is declared first and so ends last: deleting the body may drop its reference on the
// note, and the note must still exist when the hold lets go. The body must not be null.
void KVItemBody::Release(KVItemBody *body) {
    NoteHold hold(body);
    if (body->DecRef() == 0)
        delete body;
}

// --- The handle -------------------------------------------------------------------------

KVItem::KVItem(KVNoteBody *, KVItemBody *body) : KVSmartPtr(body) {}

KVItem::~KVItem() {
    DeleteBody();
}

// Closing the body makes it drop its value and its reference on the note. The next argument is the
// body about to be put in this handle; it is spared, or assigning a handle its own body would
// close it.
void KVItem::CloseIsland(const KVBody *next) {
    KVItemBody *body = GetItemBody();
    if (body != nullptr && body != next && body->IsIsland())
        body->Close();
}

void KVItem::DeleteBody() {
    // Taken first, because closing the body already gives up the body's own reference on the note.
    NoteHold hold(GetItemBody());
    CloseIsland(nullptr);
    KVSmartPtr::DeleteBody();
}

// Shares the other handle's body and copies no value; a change made through one handle is seen
// through the other.
KVItem &KVItem::operator=(const KVItem &other) {
    if (this != &other)
        *this = other.GetItemBody();
    return *this;
}

KVItem &KVItem::operator=(KVItemBody *body) {
    // No hold is needed when the same body is put back, as nothing is let go.
    NoteHold hold(body != GetItemBody() ? GetItemBody() : nullptr);
    CloseIsland(body);
    KVSmartPtr::operator=(body);
    return *this;
}

// The note argument is not used: a note item's body already carries its own reference on its note.
void KVItem::Assign(KVNoteBody *, KVItemBody *body) {
    *this = body;
}

// The getters below go through here, so a missing body is dealt with in CheckBody. Calls that
// return a KVSTATUS use CheckBodyStatus and hand its result back.
KVItemBody *KVItem::Item() const {
    CheckBody();
    return GetItemBody();
}

// Makes a body when the handle has none, otherwise reuses the one it shares, so other handles on
// that body see the new value too. A note item is refused by Assign.
KVSTATUS KVItem::Alloc(uint32_t size, uint32_t type) {
    if (body_ == nullptr)
        *this = new KVItemBody();
    return GetItemBody()->Assign(nullptr, type, size);
}

KVSTATUS KVItem::Expand(uint32_t offset, uint32_t length) {
    if (KVSTATUS status = CheckBodyStatus())
        return status;
    return GetItemBody()->Expand(offset, length);
}

KVSTATUS KVItem::Shorten(uint32_t offset, uint32_t length) {
    if (KVSTATUS status = CheckBodyStatus())
        return status;
    return GetItemBody()->Shorten(offset, length);
}

KVSTATUS KVItem::Read(uint32_t offset, uint32_t length, void *buffer) {
    if (KVSTATUS status = CheckBodyStatus())
        return status;
    return GetItemBody()->Read(offset, length, buffer);
}

KVSTATUS KVItem::ReadODS(uint32_t offset, uint16_t odstype, void *record) {
    if (KVSTATUS status = CheckBodyStatus())
        return status;
    return GetItemBody()->ReadODS(offset, odstype, record);
}

KVSTATUS KVItem::Write(uint32_t offset, uint32_t length, void *buffer) {
    if (KVSTATUS status = CheckBodyStatus())
        return status;
    return GetItemBody()->Write(offset, length, buffer);
}

KVSTATUS KVItem::WriteODS(uint32_t offset, uint16_t odstype, void *record) {
    if (KVSTATUS status = CheckBodyStatus())
        return status;
    return GetItemBody()->WriteODS(offset, odstype, record);
}

uint16_t KVItem::GetFlags() const {
    return Item()->GetFlags();
}
KVString KVItem::GetName() const {
    return Item()->GetName();
}
uint32_t KVItem::GetType() const {
    return Item()->GetType();
}
int KVItem::IsType(uint32_t type) const {
    return Item()->IsType(type);
}
uint32_t KVItem::GetValueSize() const {
    return Item()->GetValueSize();
}

KVDatetime KVItem::GetLastModified() const {
    return Item()->GetLastModified();
}
int KVItem::IsDirty() const {
    return Item()->IsDirty();
}
int KVItem::IsDeleted() const {
    return Item()->IsDeleted();
}
int KVItem::GetExpandOnSave() const {
    return Item()->GetExpandOnSave();
}
void KVItem::SetExpandOnSave(int expand) {
    Item()->SetExpandOnSave(expand);
}
// Answers 0 for a handle with no body and does not go through CheckBody; GetNote likewise returns
// an empty note handle then.
int KVItem::IsNoteItem() const {
    return body_ != nullptr && GetItemBody()->IsNoteItem();
}

KVNote KVItem::GetNote() const {
    return body_ != nullptr ? GetItemBody()->GetNote() : KVNote();
}
