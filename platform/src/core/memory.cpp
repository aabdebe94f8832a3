// Memory handles: a guarded table from handle numbers to blocks.
//
// Each block is its own heap allocation, so a block never moves while it is
// locked (OSMemRealloc refuses locked blocks). Handle numbers come from a
// counter that skips 0 and numbers in use, so a freed handle is not given out
// again until the counter has gone round 2^32 numbers.
//
// Buffers of freed blocks between 16 KB and 1 MB are kept, up to 8 MB in
// all, and given to the next blocks of about their size: a heap that hands
// such memory back to the system at every free makes the next block of the
// kind fault its pages in again, and rich text writes and frees blocks of
// up to 40 KB by the dozen. A kept buffer is zeroed as a new one would be.
// In sanitizer builds a kept buffer is poisoned until it is given out again,
// so that a late use of a freed block is still caught.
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
#include <malloc.h>
#include <new>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "folio/os.h"
#include "folio/status.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/asan_interface.h>
#endif
#endif
#ifndef ASAN_POISON_MEMORY_REGION
#define ASAN_POISON_MEMORY_REGION(address, size) ((void)(address), (void)(size))
#define ASAN_UNPOISON_MEMORY_REGION(address, size) ((void)(address), (void)(size))
#endif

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

constexpr size_t kKeptMin = 16 * 1024, kKeptMax = 1024 * 1024, kKeptTotal = 8 * 1024 * 1024;

class Table {
public:
    std::mutex mutex;
    std::unordered_map<DHANDLE, Block> blocks;
    DHANDLE next = 1;
    // Buffers of freed blocks, with their usable sizes, newest last. Their
    // addresses are kept plain: they are the table's, not leaked.
    std::vector<std::pair<unsigned char *, size_t>> kept;
    size_t keptBytes = 0;

    // A zeroed kept buffer for a block of size bytes, or null; call with the
    // mutex held.
    unsigned char *TakeKept(size_t size) {
        if (size < kKeptMin || size > kKeptMax)
            return nullptr;
        for (size_t i = kept.size(); i-- > 0;) {
            const size_t room = kept[i].second;
            if (room < size || room / 2 > size)
                continue;
            unsigned char *data = kept[i].first;
            keptBytes -= room;
            kept.erase(kept.begin() + static_cast<long>(i));
            // Past the block's size the buffer stays poisoned, as a block
            // of its own would end there.
            ASAN_UNPOISON_MEMORY_REGION(data, size);
            std::memset(data, 0, size);
            return data;
        }
        return nullptr;
    }

    // Keeps or frees a freed block's buffer; call with the mutex held.
    void Release(unsigned char *data) {
        const size_t room = malloc_usable_size(data);
        if (room >= kKeptMin && room <= kKeptMax && keptBytes + room <= kKeptTotal) {
            try {
                kept.emplace_back(data, room);
                keptBytes += room;
                ASAN_POISON_MEMORY_REGION(data, room);
                return;
            } catch (const std::bad_alloc &) {
            }
        }
        std::free(data);
    }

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

bool MemFreeUnlessLocked(DHANDLE handle) {
    Table &table = TheTable();
    std::lock_guard<std::mutex> hold(table.mutex);
    auto found = table.blocks.find(handle);
    if (found == table.blocks.end() || found->second.locks != 0)
        return false;
    table.Release(found->second.data());
    table.blocks.erase(found);
    return true;
}

} // namespace folio

extern "C" {

FOLIO_API STATUS OSMemAlloc(WORD type, DWORD size, DHANDLE *retHandle) {
    (void)type;
    if (retHandle == nullptr)
        return ERR_BAD_PARAMETER;
    *retHandle = NULLHANDLE;
    Table &table = TheTable();
    unsigned char *data = nullptr;
    {
        std::lock_guard<std::mutex> hold(table.mutex);
        data = table.TakeKept(size);
    }
    if (data == nullptr)
        data = static_cast<unsigned char *>(std::calloc(size == 0 ? 1 : size, 1));
    if (data == nullptr)
        return ERR_MEMORY;
    try {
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
    // A block cut to no less than half its buffer (a stream's last segment
    // cut to what it holds) keeps the buffer: freed, it then serves the
    // next block of the old size from the kept buffers instead of a fresh
    // allocation that has to be zeroed and paged in.
    const size_t room = malloc_usable_size(block->data());
    if (newSize < block->size && newSize >= kKeptMin && room <= kKeptMax && newSize >= room / 2) {
        ASAN_POISON_MEMORY_REGION(block->data() + newSize, block->size - newSize);
        block->size = newSize;
        return NOERROR;
    }
    ASAN_UNPOISON_MEMORY_REGION(block->data(), room);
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
    table.Release(found->second.data());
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
