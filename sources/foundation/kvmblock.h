// KVMemoryBlock: a run of bytes the library reads and writes. It is either a
// region (handle, offset, size) of a platform memory block, or, for data of
// at most 24 bytes, the object's own local buffer. A platform block may be
// owned (allocated by this object, freed by Close) or belong to someone else
// (a note's item value, another memory block); a foreign block is never
// resized or freed. The platform block is locked only for the time of one
// access; every data operation unlocks it again before it returns.
//
// Records are converted between their stored and memory forms through
// ODSReadMemory/ODSWriteMemory (ReadODS, WriteODS). KVODSReadWORD and
// KVODSReadDWORD read one stored 16-bit or 32-bit word.
//
// Copying a block that owns its platform block copies the bytes into a new
// owned block; a copy of a foreign region refers to the same region.
//
// Statuses are returned through KVReturnError; a misuse (locking twice,
// allocating over a block, an owned block without a handle) fails an
// assertion. Thread rule: a block belongs to one thread.
#ifndef KVMBLOCK_H
#define KVMBLOCK_H

#include <cstdint>

#include "folio/global.h"
#include "kvapi/foundation/kvcommon.h"

class KVMemoryBlock {
public:
    // Bytes held by the local buffer.
    static constexpr uint32_t kLocalSize = 24;

    KVMemoryBlock();
    KVMemoryBlock(const KVMemoryBlock &other);
    KVMemoryBlock &operator=(const KVMemoryBlock &other);
    virtual ~KVMemoryBlock();

    // size bytes: an owned platform block when force is non-zero or size
    // exceeds 24 bytes, else the local buffer. KVERR_ALREADY_ALLOCATED when
    // the object already owns a block.
    KVSTATUS Alloc(uint32_t size, int force);
    // Sets handle, offset and size without any check or release.
    void Assign(DHANDLE handle, uint32_t offset, uint32_t size);
    // Refers to a region of a platform block the object does not own; a size
    // of 0 empties the object.
    KVSTATUS Set(DHANDLE handle, uint32_t offset, uint32_t size);
    // Refers to size bytes at offset of other; a local source is copied into
    // this object's local buffer.
    KVSTATUS Set(const KVMemoryBlock &other, uint32_t size, uint32_t offset);
    // Detaches from the region viewed (without freeing it).
    KVSTATUS SetEmpty() { return Set(0, 0, 0); }
    // Unlocks, frees an owned block and empties the object; returns 0.
    virtual KVSTATUS Close();
    // Frees the platform block when this object owns it, and empties the
    // object. The object must not be empty or locked.
    void Delete();

    int IsEmpty() const { return handle_ == 0 && size_ == 0; }
    int IsLocked() const { return locked_; }
    int UseLocalBuffer() const;

    // Locks the block and returns the address of offset in the region; the
    // block must not be locked already. Throws KVERR_OBJECT_CORRUPTED when
    // the platform no longer knows the handle.
    void *Lock(uint32_t offset) const;
    void Unlock() const;

    uint32_t GetSize() const { return size_; }
    void SetSize(uint32_t size) { size_ = size; }
    // The region as a platform BLOCKID (pool = handle, block = offset).
    KVSTATUS GetBlockID(BLOCKID *blockid) const;

    // Copy count bytes at offset out of or into the block.
    KVSTATUS Read(uint32_t count, void *buffer, uint32_t offset) const;
    KVSTATUS Write(uint32_t count, const void *buffer, uint32_t offset);
    // Convert count records of ODS type at offset into memory form in buffer,
    // or from memory form in buffer into the block.
    KVSTATUS ReadODS(uint16_t type, void *buffer, uint32_t offset, uint32_t count) const;
    KVSTATUS WriteODS(uint16_t type, const void *buffer, uint32_t offset, uint32_t count);
    // Copies count bytes (all of other when count is 0) from the start of
    // other to offset in this block.
    KVSTATUS WriteMemoryBlock(const KVMemoryBlock &other, uint32_t offset, uint32_t count);
    // Moves count bytes at offset by distance bytes (negative: towards the
    // start). Source and destination must both lie inside the block.
    KVSTATUS ShiftToRight(uint32_t count, int32_t distance, uint32_t offset);
    // Shrinks the block to newSize bytes; an owned block of at most 24 bytes
    // moves into the local buffer unless force is non-zero.
    KVSTATUS ResizeValue(uint32_t newSize, int force);
    // Exchanges every field with other; returns 0.
    KVSTATUS Swap(KVMemoryBlock *other);

private:
    // Bytes that may be addressed in the region: the size, and no more than
    // the local buffer for a block without handle.
    uint32_t Extent() const;
    bool Fits(uint64_t offset, uint64_t count) const { return offset + count <= Extent(); }
    // Lock at offset without throwing: KVERR_OBJECT_CORRUPTED for a handle
    // the platform does not know (nothing is locked then).
    KVSTATUS LockAt(uint32_t offset, unsigned char **address) const;
    // Bounds-checked copy between the block and memory, in either direction
    // (const because Read shares it; the bytes are reached through Lock).
    KVSTATUS CopyBytes(uint32_t offset, void *memory, uint32_t count, bool intoBlock, KVSTATUS outside) const;
    // Bounds-checked ODS conversion, in either direction.
    KVSTATUS ConvertODS(uint16_t type, void *memory, uint32_t offset, uint32_t count, bool intoBlock,
                        KVSTATUS outside) const;

    DHANDLE handle_ = 0;                   // platform block; 0 for the local buffer or empty
    uint32_t offset_ = 0;                  // start of the region in the platform block
    unsigned char local_[kLocalSize] = {}; // data of a small block without handle
    uint32_t size_ = 0;                    // bytes in the region or the local buffer
    mutable int32_t locked_ = 0;           // non-zero between Lock and Unlock
    int32_t owned_ = 0;                    // AllocatedByThisClass: Close frees handle_
};

// The 16-bit or 32-bit value stored (in the platform's on-disk order) at p.
uint16_t KVODSReadWORD(void *p);
uint32_t KVODSReadDWORD(void *p);

#endif
