// KVMemoryBlock: regions of platform memory blocks or a small local buffer,
// and the on-disk word readers.
#include "kvapi/foundation/kvmblock.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "folio/ods.h"
#include "folio/os.h"

// Gives one interface to bytes that sit in a platform memory block or in the object's own small
// buffer. The test for a non-zero handle_ decides which store an access reaches, and owned_
// decides whether this object may free or reallocate the block. Data operations check the range
// with Fits, take the address from LockAt, move or convert the bytes and call Unlock before
// returning. The lock is a single flag and not a counter, so locks on one object cannot nest.
// Operations that can fail build the new state in locals first and store it in the fields last.
#define KVMBLOCK_ASSERT(condition, text) KVAssert((condition) ? 1 : 0, text, "sources/kvmblock", __LINE__)

namespace {

// Largest value a platform WORD holds; it limits the block offset in GetBlockID and the record
// count in ConvertODS, which are both cast to WORD.
constexpr uint32_t kMaxWord = 0xFFFF;

// Allocates an owned platform block of size bytes (zero-filled).
KVSTATUS AllocatePlatformBlock(uint32_t size, DHANDLE *handle) {
    *handle = 0;
    const KVSTATUS status = KVOSMemAlloc(0, size, handle);
    if (status)
        return status;
    // A zero handle would later read as "local buffer", so a successful status without a handle is
    // turned into an exception here.
    if (*handle == 0)
        throw KVSTATUS(KVERR_NO_MEMORY);
    return KVNOERROR;
}

} // namespace

KVMemoryBlock::KVMemoryBlock() = default;

// The fields copied here are enough for a local buffer or a foreign region. locked_ and owned_ are
// left at their default 0, so a copy starts unlocked even when the source is locked.
KVMemoryBlock::KVMemoryBlock(const KVMemoryBlock &other)
    : handle_(other.handle_), offset_(other.offset_), size_(other.size_) {
    std::memcpy(local_, other.local_, kLocalSize);
    if (!(other.owned_ && other.handle_))
        return;
    // An owned block gets its own copy: two owners would free it twice.
    handle_ = 0;
    // The new block holds just the region's bytes, so the copy's region starts at 0 wherever the
    // source's began.
    offset_ = 0;
    if (size_ == 0)
        return;
    DHANDLE copy = 0;
    const KVSTATUS status = AllocatePlatformBlock(size_, &copy);
    if (status)
        throw status;
    const unsigned char *from = static_cast<const unsigned char *>(OSLockObject(other.handle_));
    unsigned char *to = static_cast<unsigned char *>(OSLockObject(copy));
    if (from && to)
        std::memcpy(to, from + other.offset_, size_);
    if (from)
        OSUnlockObject(other.handle_);
    if (to)
        OSUnlockObject(copy);
    // The destructor does not run for an object whose constructor throws, so the new block must be
    // freed here by hand. owned_ is set only after this point.
    if (!from || !to) {
        OSMemFree(copy);
        throw KVSTATUS(KVERR_OBJECT_CORRUPTED);
    }
    handle_ = copy;
    owned_ = 1;
}

KVMemoryBlock &KVMemoryBlock::operator=(const KVMemoryBlock &other) {
    if (this != &other) {
        // All that can throw happens while the copy is built, so a failed assignment leaves this
        // object unchanged.
        KVMemoryBlock copy(other);
        Swap(&copy); // the old contents go with copy
    }
    return *this;
}

KVMemoryBlock::~KVMemoryBlock() {
    KVMemoryBlock::Close();
}

// Any region or local data must be dropped first, because the object has to be empty. With force
// 0, a size of 24 stays in the local buffer and 25 takes a platform block.
KVSTATUS KVMemoryBlock::Alloc(uint32_t size, int force) {
    if (owned_)
        return KVReturnError(KVERR_ALREADY_ALLOCATED);
    KVMBLOCK_ASSERT(IsEmpty(), "IsEmpty()");
    KVMBLOCK_ASSERT(!IsLocked(), "!IsLocked()");
    KVMBLOCK_ASSERT(size > 0, "size > 0");
    if (force || size > kLocalSize) {
        DHANDLE handle = 0;
        const KVSTATUS status = AllocatePlatformBlock(size, &handle);
        if (status)
            return KVReturnError(status);
        handle_ = handle;
        owned_ = 1;
    } else {
        handle_ = 0;
        std::memset(local_, 0, kLocalSize);
    }
    offset_ = 0;
    size_ = size;
    return KVNOERROR;
}

// owned_ and locked_ keep their values, so an object that owns its block would later free the
// handle given here.
void KVMemoryBlock::Assign(DHANDLE handle, uint32_t offset, uint32_t size) {
    handle_ = handle;
    offset_ = offset;
    size_ = size;
}

KVSTATUS KVMemoryBlock::Set(DHANDLE handle, uint32_t offset, uint32_t size) {
    // Overwriting handle_ would lose the only record of the block to free, so an owner has to go
    // through Close or Delete first.
    if (owned_) {
        KVMBLOCK_ASSERT(size_ == 0, "!AllocatedByThisClass");
        return KVReturnError(KVERR_OBJECT_CORRUPTED);
    }
    KVMBLOCK_ASSERT(!IsLocked(), "!IsLocked()");
    if (size == 0) {
        // A region of no bytes is no region: forget the one viewed so far.
        handle = 0;
        offset = 0;
    }
    handle_ = handle;
    offset_ = offset;
    size_ = size;
    return KVNOERROR;
}

KVSTATUS KVMemoryBlock::Set(const KVMemoryBlock &other, uint32_t size, uint32_t offset) {
    if (!other.Fits(offset, size))
        return KVReturnError(KVERR_OBJECT_CORRUPTED);
    // Offsets add up when a region is taken from a region: if other starts at 100 in its block,
    // offset 8 gives a view at 108. The view does not keep the block alive, so it must not be used
    // after the block's owner frees it.
    if (!other.UseLocalBuffer())
        return Set(other.handle_, other.offset_ + offset, size);
    // Take the bytes first: other may be this object.
    unsigned char bytes[kLocalSize];
    std::memcpy(bytes, other.local_ + offset, size);
    const KVSTATUS status = SetEmpty();
    if (status)
        return status;
    std::memcpy(local_, bytes, size);
    size_ = size;
    return KVNOERROR;
}

KVSTATUS KVMemoryBlock::Close() {
    // Unlocking comes first because Unlock needs handle_ to release the platform lock, and Delete
    // asserts that the block is unlocked.
    if (IsLocked())
        Unlock();
    if (owned_ && !IsEmpty())
        Delete();
    owned_ = 0;
    handle_ = 0;
    offset_ = 0;
    size_ = 0;
    std::memset(local_, 0, kLocalSize);
    return KVNOERROR;
}

void KVMemoryBlock::Delete() {
    KVMBLOCK_ASSERT(!IsEmpty(), "!IsEmpty()");
    KVMBLOCK_ASSERT(!IsLocked(), "!IsLocked()");
    // A foreign block belongs to someone else, who frees it.
    if (handle_ && owned_)
        OSMemFree(handle_);
    owned_ = 0;
    handle_ = 0;
    offset_ = 0;
    size_ = 0;
}

// Also answers 1 for an empty object, as only the handle is tested.
int KVMemoryBlock::UseLocalBuffer() const {
    if (handle_)
        return 0;
    KVMBLOCK_ASSERT(!owned_, "!AllocatedByThisClass");
    return 1;
}

// SetSize and Assign can store a size above 24 without a handle. The minimum keeps accesses inside
// local_: a size of 100 without a handle still gives 24.
uint32_t KVMemoryBlock::Extent() const {
    return handle_ ? size_ : std::min(size_, kLocalSize);
}

// Does no range check of its own; the data operations call Fits before they use the address. On
// failure locked_ stays 0, so the caller must not call Unlock.
KVSTATUS KVMemoryBlock::LockAt(uint32_t offset, unsigned char **address) const {
    KVMBLOCK_ASSERT(!IsLocked(), "!IsLocked()");
    if (UseLocalBuffer()) {
        *address = const_cast<unsigned char *>(local_) + offset;
    } else {
        unsigned char *base = static_cast<unsigned char *>(OSLockObject(handle_));
        if (!base)
            return KVERR_OBJECT_CORRUPTED;
        *address = base + offset_ + offset;
    }
    locked_ = 1;
    return KVNOERROR;
}

void *KVMemoryBlock::Lock(uint32_t offset) const {
    unsigned char *address = nullptr;
    const KVSTATUS status = LockAt(offset, &address);
    if (status)
        throw status;
    return address;
}

void KVMemoryBlock::Unlock() const {
    KVMBLOCK_ASSERT(IsLocked(), "IsLocked()");
    locked_ = 0;
    if (handle_)
        OSUnlockObject(handle_);
}

KVSTATUS KVMemoryBlock::GetBlockID(BLOCKID *blockid) const {
    KVMBLOCK_ASSERT(blockid != nullptr, "blockid");
    // Bytes in the local buffer have no platform handle that a BLOCKID could name. An empty object
    // passes this test and yields pool 0.
    if (!handle_ && size_)
        return KVReturnError(KVERR_UNANTICIPATED_FUNCTION_CALLED);
    // The block field is 16 bits wide; an offset of 65536 would be cut to 0 and name the wrong
    // place.
    if (offset_ > kMaxWord)
        return KVReturnError(KVERR_PARAMETER_OUT_OF_RANGE);
    *blockid = BLOCKID{};
    blockid->pool = handle_;
    blockid->block = static_cast<WORD>(offset_);
    return KVNOERROR;
}

KVSTATUS KVMemoryBlock::CopyBytes(uint32_t offset, void *memory, uint32_t count, bool intoBlock,
                                  KVSTATUS outside) const {
    if (count == 0 || memory == nullptr)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    // Fits adds in 64 bits, so an offset near the top of the 32-bit range cannot wrap round to a
    // small sum and pass.
    if (!Fits(offset, count))
        return KVReturnError(outside);
    unsigned char *address = nullptr;
    const KVSTATUS status = LockAt(offset, &address);
    if (status)
        return KVReturnError(status);
    if (intoBlock)
        std::memcpy(address, memory, count);
    else
        std::memcpy(memory, address, count);
    Unlock();
    return KVNOERROR;
}

KVSTATUS KVMemoryBlock::Read(uint32_t count, void *buffer, uint32_t offset) const {
    return CopyBytes(offset, buffer, count, false, KVERR_INVALID_RICHTEXT);
}

KVSTATUS KVMemoryBlock::Write(uint32_t count, const void *buffer, uint32_t offset) {
    // Casting away const is harmless here: with intoBlock true, CopyBytes only reads from the
    // buffer.
    return CopyBytes(offset, const_cast<void *>(buffer), count, true, KVERR_OBJECT_CORRUPTED);
}

KVSTATUS KVMemoryBlock::ConvertODS(uint16_t type, void *memory, uint32_t offset, uint32_t count,
                                   bool intoBlock, KVSTATUS outside) const {
    if (memory == nullptr)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    const WORD length = ODSLength(type);
    if (length == 0) // a type the platform does not know
        return KVReturnError(KVERR_INVALID_PARAMETER);
    // The range is measured in stored bytes, length per record times count, and multiplied in 64
    // bits so that a large count cannot overflow.
    if (!Fits(offset, uint64_t(length) * count))
        return KVReturnError(outside);
    // Keeps the casts of count to WORD below lossless, and runs before the lock so that a failure
    // leaves the block unlocked.
    KVMBLOCK_ASSERT(count > 0 && count < kMaxWord, "count > 0 && count < MAXWORD");
    unsigned char *address = nullptr;
    const KVSTATUS status = LockAt(offset, &address);
    if (status)
        return KVReturnError(status);
    void *stored = address;
    if (intoBlock)
        ODSWriteMemory(&stored, type, memory, static_cast<WORD>(count));
    else
        ODSReadMemory(&stored, type, memory, static_cast<WORD>(count));
    Unlock();
    return KVNOERROR;
}

KVSTATUS KVMemoryBlock::ReadODS(uint16_t type, void *buffer, uint32_t offset, uint32_t count) const {
    return ConvertODS(type, buffer, offset, count, false, KVERR_INVALID_RICHTEXT);
}

KVSTATUS KVMemoryBlock::WriteODS(uint16_t type, const void *buffer, uint32_t offset, uint32_t count) {
    return ConvertODS(type, const_cast<void *>(buffer), offset, count, true, KVERR_OBJECT_CORRUPTED);
}

KVSTATUS KVMemoryBlock::WriteMemoryBlock(const KVMemoryBlock &other, uint32_t offset, uint32_t count) {
    if (count > other.size_)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    const uint32_t n = count ? count : other.size_;
    // Tested even when there is nothing to copy, so an offset past the end is an error for an
    // empty source too.
    if (!Fits(offset, n))
        return KVReturnError(KVERR_OBJECT_CORRUPTED);
    if (n == 0)
        return KVNOERROR;
    // The first test used size_, which can exceed what a block without a handle really holds; this
    // one uses the addressable extent.
    if (!other.Fits(0, n))
        return KVReturnError(KVERR_INVALID_PARAMETER);
    if (&other == this) {
        // One lock serves both ends; the runs may overlap.
        unsigned char *address = nullptr;
        const KVSTATUS status = LockAt(0, &address);
        if (status)
            return KVReturnError(status);
        std::memmove(address + offset, address, n);
        Unlock();
        return KVNOERROR;
    }
    // Check both before locking either, so that a failed assertion leaves
    // neither block locked.
    KVMBLOCK_ASSERT(!IsLocked(), "!IsLocked()");
    KVMBLOCK_ASSERT(!other.IsLocked(), "!IsLocked()");
    unsigned char *to = nullptr;
    unsigned char *from = nullptr;
    KVSTATUS status = LockAt(offset, &to);
    if (status)
        return KVReturnError(status);
    status = other.LockAt(0, &from);
    if (status) {
        // The destination is already locked at this point and would stay so if only the error were
        // returned.
        Unlock();
        return KVReturnError(status);
    }
    // Two objects may view overlapping regions of one platform block.
    std::memmove(to, from, n);
    other.Unlock();
    Unlock();
    return KVNOERROR;
}

KVSTATUS KVMemoryBlock::ShiftToRight(uint32_t count, int32_t distance, uint32_t offset) {
    if (count == 0 || distance == 0)
        return KVReturnError(KVERR_PARAMETER_OUT_OF_RANGE);
    // The moved run must stay inside the block at both ends; in particular a
    // negative distance may not reach before its start.
    const int64_t target = int64_t(offset) + distance;
    // The sign test must come first: converted to uint64_t, a target of -4 plus a count of 10
    // wraps to 6 and could pass Fits. In a 20-byte block, moving 10 bytes from 5 by 8 is refused,
    // since 13 + 10 is 23.
    if (target < 0 || !Fits(offset, count) || !Fits(uint64_t(target), count))
        return KVReturnError(KVERR_OBJECT_CORRUPTED);
    unsigned char *address = nullptr;
    const KVSTATUS status = LockAt(0, &address);
    if (status)
        return KVReturnError(status);
    std::memmove(address + target, address + offset, count);
    Unlock();
    return KVNOERROR;
}

// Shrinking an owned 100-byte block to 20 moves the bytes into local_ and frees the block; with
// force it is reallocated at 20 instead. For a foreign region just size_ becomes 20.
KVSTATUS KVMemoryBlock::ResizeValue(uint32_t newSize, int force) {
    KVMBLOCK_ASSERT(!IsEmpty(), "!IsEmpty()");
    KVMBLOCK_ASSERT(newSize > 0, "newSize > 0");
    KVMBLOCK_ASSERT(newSize <= size_, "newSize <= Size");
    if (newSize == size_)
        return KVNOERROR;
    // Addresses obtained from Lock are no longer valid after this, as the bytes may move.
    if (IsLocked())
        Unlock();

    if (!force && newSize <= kLocalSize && (!handle_ || owned_)) {
        if (handle_) {
            // The owned block's first bytes move into the local buffer.
            unsigned char bytes[kLocalSize];
            const unsigned char *base = static_cast<const unsigned char *>(OSLockObject(handle_));
            if (!base)
                return KVReturnError(KVERR_OBJECT_CORRUPTED);
            std::memcpy(bytes, base + offset_, newSize);
            OSUnlockObject(handle_);
            // local_ and the fields change only once the free has succeeded, so after a failure
            // the object still refers to its block.
            const STATUS freed = OSMemFree(handle_);
            if (freed)
                return KVReturnError(KVMakeKVSTATUS(freed));
            std::memcpy(local_, bytes, newSize);
            handle_ = 0;
            offset_ = 0;
            owned_ = 0;
        }
        size_ = newSize;
        return KVNOERROR;
    }

    // Without a handle, this point is reached when force is set or newSize exceeds 24. The bytes
    // move from local_ into a new owned block.
    if (!handle_) {
        DHANDLE handle = 0;
        const KVSTATUS status = AllocatePlatformBlock(newSize, &handle);
        if (status)
            return KVReturnError(status);
        unsigned char *to = static_cast<unsigned char *>(OSLockObject(handle));
        if (!to) {
            OSMemFree(handle);
            return KVReturnError(KVERR_OBJECT_CORRUPTED);
        }
        // newSize may be larger than the local buffer, so the copy stops at 24 bytes.
        std::memcpy(to, local_, std::min(newSize, kLocalSize));
        OSUnlockObject(handle);
        std::memset(local_, 0, kLocalSize);
        handle_ = handle;
        offset_ = 0;
        owned_ = 1;
    } else if (owned_) {
        const STATUS status = OSMemRealloc(handle_, newSize);
        if (status)
            return KVReturnError(KVMakeKVSTATUS(status));
    }
    // A foreign block is not this object's to resize: only the view shrinks.
    size_ = newSize;
    return KVNOERROR;
}

// locked_ and owned_ travel with handle_, so the duty to unlock and free stays with the block. An
// address locked in a local buffer does not travel: it still points into the object it came from.
KVSTATUS KVMemoryBlock::Swap(KVMemoryBlock *other) {
    std::swap(handle_, other->handle_);
    std::swap(offset_, other->offset_);
    std::swap(local_, other->local_);
    std::swap(size_, other->size_);
    std::swap(locked_, other->locked_);
    std::swap(owned_, other->owned_);
    return KVNOERROR;
}

// p is passed by value, so the caller's pointer does not move. Nothing checks the range; the
// caller must know that a whole stored word lies at p.
uint16_t KVODSReadWORD(void *p) {
    WORD value = 0;
    ODSReadMemory(&p, ODS_WORD, &value, 1);
    return value;
}

uint32_t KVODSReadDWORD(void *p) {
    DWORD value = 0;
    ODSReadMemory(&p, ODS_DWORD, &value, 1);
    return value;
}
