// Memory handles: a guarded table from handle numbers to blocks.
//
// Each block is its own heap allocation, so a block never moves while it is
// locked (OSMemRealloc refuses locked blocks). Handle numbers come from a
// counter that skips 0 and numbers in use, so a freed handle is not given out
// again until the counter has gone round 2^32 numbers.
//
// The table is created on first use and never destroyed, so a program's
// static objects may still free blocks while the process exits. The table
// keeps block addresses disguised, so LeakSanitizer (which follows pointers
// in reachable memory) does not count them as held: a block still allocated
// at exit is reported like any other leak.
#include "core/memory.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "folio/os.h"
#include "folio/status.h"

namespace {

constexpr uintptr_t kDisguise = static_cast<uintptr_t>(0x5A5A5A5A5A5A5A5Aull);

uintptr_t Disguise(unsigned char *data) {
    return reinterpret_cast<uintptr_t>(data) ^ kDisguise;
}

struct Block {
    uintptr_t hidden; // the calloc'd address (at least 1 byte even for size 0), disguised
    size_t size;      // allocated size as the caller asked for it
    uint32_t locks;   // nested locks held

    unsigned char *data() const { return reinterpret_cast<unsigned char *>(hidden ^ kDisguise); }
};

class Table {
public:
    std::mutex mutex;
    std::unordered_map<DHANDLE, Block> blocks;
    DHANDLE next = 1;

    // A fresh handle number; call with the mutex held.
    DHANDLE NewHandle() {
        while (next == 0 || blocks.count(next) != 0)
            ++next;
        return next++;
    }

    Block *Find(DHANDLE handle) {
        auto found = blocks.find(handle);
        return found == blocks.end() ? nullptr : &found->second;
    }
};

Table &TheTable() {
    static Table *table = new Table;
    return *table;
}

// Locks the block and answers its address plus offset, or null for a bad
// handle or an offset outside the block.
void *LockAt(DHANDLE handle, size_t offset) {
    Table &table = TheTable();
    std::lock_guard<std::mutex> hold(table.mutex);
    Block *block = table.Find(handle);
    if (block == nullptr || (offset != 0 && offset >= block->size))
        return nullptr;
    ++block->locks;
    return block->data() + offset;
}

} // namespace

namespace folio {

size_t MemBlockCount() {
    Table &table = TheTable();
    std::lock_guard<std::mutex> hold(table.mutex);
    return table.blocks.size();
}

bool MemBlockRoom(const void *address, size_t *room) {
    const auto at = reinterpret_cast<uintptr_t>(address);
    Table &table = TheTable();
    std::lock_guard<std::mutex> hold(table.mutex);
    for (const auto &entry : table.blocks) {
        const auto start = reinterpret_cast<uintptr_t>(entry.second.data());
        // A block of size 0 still owns the one byte it was given.
        if (at >= start && at - start < std::max<size_t>(entry.second.size, 1)) {
            *room = entry.second.size - std::min(entry.second.size, at - start);
            return true;
        }
    }
    return false;
}

} // namespace folio

extern "C" {

FOLIO_API STATUS OSMemAlloc(WORD type, DWORD size, DHANDLE *retHandle) {
    (void)type;
    if (retHandle == nullptr)
        return ERR_BAD_PARAMETER;
    *retHandle = NULLHANDLE;
    auto *data = static_cast<unsigned char *>(std::calloc(size == 0 ? 1 : size, 1));
    if (data == nullptr)
        return ERR_MEMORY;
    try {
        Table &table = TheTable();
        std::lock_guard<std::mutex> hold(table.mutex);
        DHANDLE handle = table.NewHandle();
        table.blocks.emplace(handle, Block{Disguise(data), size, 0});
        *retHandle = handle;
        return NOERROR;
    } catch (...) {
        std::free(data);
        return ERR_MEMORY;
    }
}

FOLIO_API void *OSLockObject(DHANDLE handle) {
    return LockAt(handle, 0);
}

FOLIO_API STATUS OSUnlockObject(DHANDLE handle) {
    Table &table = TheTable();
    std::lock_guard<std::mutex> hold(table.mutex);
    Block *block = table.Find(handle);
    if (block == nullptr)
        return ERR_BAD_HANDLE;
    if (block->locks == 0)
        return ERR_BLOCK_NOT_LOCKED;
    --block->locks;
    return NOERROR;
}

FOLIO_API STATUS OSMemRealloc(DHANDLE handle, DWORD newSize) {
    Table &table = TheTable();
    std::lock_guard<std::mutex> hold(table.mutex);
    Block *block = table.Find(handle);
    if (block == nullptr)
        return ERR_BAD_HANDLE;
    if (block->locks != 0)
        return ERR_BLOCK_LOCKED;
    auto *data = static_cast<unsigned char *>(std::realloc(block->data(), newSize == 0 ? 1 : newSize));
    if (data == nullptr)
        return ERR_MEMORY;
    if (newSize > block->size)
        std::memset(data + block->size, 0, newSize - block->size);
    block->hidden = Disguise(data);
    block->size = newSize;
    return NOERROR;
}

FOLIO_API STATUS OSMemGetSize(DHANDLE handle, DWORD *retSize) {
    if (retSize == nullptr)
        return ERR_BAD_PARAMETER;
    *retSize = 0;
    Table &table = TheTable();
    std::lock_guard<std::mutex> hold(table.mutex);
    Block *block = table.Find(handle);
    if (block == nullptr)
        return ERR_BAD_HANDLE;
    *retSize = static_cast<DWORD>(block->size);
    return NOERROR;
}

FOLIO_API STATUS OSMemFree(DHANDLE handle) {
    Table &table = TheTable();
    std::lock_guard<std::mutex> hold(table.mutex);
    auto found = table.blocks.find(handle);
    if (found == table.blocks.end())
        return ERR_BAD_HANDLE;
    std::free(found->second.data());
    table.blocks.erase(found);
    return NOERROR;
}

FOLIO_API void *OSLockBlock(BLOCKID blockId) {
    return LockAt(blockId.pool, blockId.block);
}

FOLIO_API STATUS OSUnlockBlock(BLOCKID blockId) {
    return OSUnlockObject(blockId.pool);
}

} // extern "C"
