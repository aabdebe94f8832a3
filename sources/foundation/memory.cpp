// The library's private heap. Every block made by KVNew carries a header that
// links it into one list of live blocks (newest first, head in word 4 of
// KVGlobalData), so that the final stop of the library can sweep what a
// program forgot. The list and the set of live objects are changed only
// under the heap mutex; allocation and release are constant time.
//
// Freed blocks of object sizes are kept for the next blocks of their size
// class, up to kCacheLimit bytes, instead of going back to the C heap: a
// tree of hundreds of thousands of objects let go and built again (an item
// loaded, closed and loaded again) would otherwise have the C heap hand its
// top back to the system and fault every page in again, which costs several
// times the building itself.
#include <pthread.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <vector>

#include "folio/os.h"
#include "kvapi/foundation/internal/sweep.h"
#include "kvapi/foundation/kvcommon.h"

#if defined(__SANITIZE_ADDRESS__)
#define KV_HEAP_POISON 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KV_HEAP_POISON 1
#endif
#endif
#ifdef KV_HEAP_POISON
#include <sanitizer/asan_interface.h>
#endif

namespace {

constexpr uint32_t kHeapMagic = 9457;

// Header in front of every block. Its size is a multiple of 16 so that the
// object after it is aligned for any type; the magic is the word just before
// the object.
struct BlockHeader {
    BlockHeader *Previous; // next newer live block, null for the newest
    BlockHeader *Next;     // next older live block, null for the oldest
    uint64_t Reserved;
    uint32_t SizeClass; // of a block that may be kept when freed; 0: freed at once
    uint32_t Magic;     // kHeapMagic
};
static_assert(sizeof(BlockHeader) % 16 == 0, "objects after the header stay aligned");

// Size classes of kept blocks: class c holds objects of up to c * kClassGrain
// bytes, for every size up to kMaxKeptSize (the library's objects, not the
// buffers some of them allocate).
constexpr size_t kClassGrain = 16;
constexpr size_t kMaxKeptSize = 1024;
constexpr uint32_t kSizeClasses = kMaxKeptSize / kClassGrain;
// Most bytes of freed blocks kept at once; what would go over is freed.
constexpr size_t kCacheLimit = size_t(64) << 20;
// The bytes of the next kept block of a class loaded ahead when one is
// taken: its header and the first lines of the object after it.
constexpr size_t kCacheLine = 64;
constexpr size_t kPrefetchedBytes = 4 * kCacheLine;

// Every block taken and given back locks the heap: a plain POSIX mutex,
// taken directly rather than through KVMutex, whose checks and lock count
// cost as much again as the lock itself on a load of many small objects.
// Statically initialized, so that it never needs creating nor destroying.
pthread_mutex_t heapMutex = PTHREAD_MUTEX_INITIALIZER;
bool heapInitialized = false;      // between KVMemoryInit and the heap's last block after KVMemoryTerm
bool terminationRequested = false; // KVMemoryTerm ran while blocks were still allocated
uint32_t allocatedBlocks = 0;      // blocks made by KVNew and not yet freed (under the mutex)

// Freed blocks kept for reuse, one list per size class linked through Next
// (under the mutex), and the bytes they hold with their headers.
BlockHeader *keptBlocks[kSizeClasses + 1] = {};
size_t keptBytes = 0;

uint32_t SizeClassOf(size_t size) {
    if (size > kMaxKeptSize)
        return 0;
    return size <= kClassGrain ? 1 : static_cast<uint32_t>((size + kClassGrain - 1) / kClassGrain);
}

size_t BlockBytes(uint32_t sizeClass) {
    return sizeof(BlockHeader) + sizeClass * kClassGrain;
}

// Under the sanitizers a kept block stays unaddressable, so that a use
// after KVDelete is still reported.
void SetKeptPoison(BlockHeader *header, uint32_t sizeClass, bool kept) {
#ifdef KV_HEAP_POISON
    if (kept)
        ASAN_POISON_MEMORY_REGION(header + 1, sizeClass * kClassGrain);
    else
        ASAN_UNPOISON_MEMORY_REGION(header + 1, sizeClass * kClassGrain);
#else
    (void)header;
    (void)sizeClass;
    (void)kept;
#endif
}

// A kept block of the class, or null (the caller holds the heap lock).
BlockHeader *TakeKeptBlock(uint32_t sizeClass) {
    BlockHeader *header = keptBlocks[sizeClass];
    if (header == nullptr)
        return nullptr;
    keptBlocks[sizeClass] = header->Next;
    keptBytes -= BlockBytes(sizeClass);
    SetKeptPoison(header, sizeClass, false);
    return header;
}

// Keeps a freed block of a size class while the cache has room; false when
// the caller is to free it (the caller holds the heap lock).
bool KeepBlock(BlockHeader *header) {
    const uint32_t sizeClass = header->SizeClass;
    if (sizeClass == 0 || terminationRequested || keptBytes + BlockBytes(sizeClass) > kCacheLimit)
        return false;
    SetKeptPoison(header, sizeClass, true);
    header->Previous = nullptr;
    header->Next = keptBlocks[sizeClass];
    keptBlocks[sizeClass] = header;
    keptBytes += BlockBytes(sizeClass);
    return true;
}

// Hands every kept block back to the C heap.
void FreeKeptBlocks() {
    for (uint32_t sizeClass = 1; sizeClass <= kSizeClasses; ++sizeClass) {
        while (BlockHeader *header = TakeKeptBlock(sizeClass))
            std::free(header);
    }
}

// A set of addresses kept in one open-addressed table (linear probing; a
// removal moves the entries after it back, so no tombstones build up).
// Adding and removing allocate nothing once the table has grown to the
// number of live objects; at most half of the slots are used.
class AddressSet {
public:
    // Starts loading the slot where a lookup of the address begins.
    void Prefetch(const void *address) const {
        if (!slots_.empty())
            __builtin_prefetch(&slots_[Home(address)], 1);
    }

    bool Contains(const void *address) const {
        if (slots_.empty())
            return false;
        for (size_t i = Home(address);; i = Next(i)) {
            if (slots_[i] == address)
                return true;
            if (slots_[i] == nullptr)
                return false;
        }
    }

    // The address must not be null nor in the set; may throw std::bad_alloc
    // (the set is then unchanged).
    void Insert(const void *address) {
        if ((count_ + 1) * 2 > slots_.size())
            Grow();
        size_t i = Home(address);
        while (slots_[i] != nullptr)
            i = Next(i);
        slots_[i] = address;
        ++count_;
    }

    bool Erase(const void *address) {
        if (slots_.empty())
            return false;
        size_t hole = Home(address);
        while (slots_[hole] != address) {
            if (slots_[hole] == nullptr)
                return false;
            hole = Next(hole);
        }
        // Moves back every later entry of the run whose home slot does not
        // lie between the hole and itself (cyclically).
        for (size_t i = Next(hole); slots_[i] != nullptr; i = Next(i)) {
            const size_t home = Home(slots_[i]);
            const bool reachable = hole <= i ? (home > hole && home <= i) : (home > hole || home <= i);
            if (!reachable) {
                slots_[hole] = slots_[i];
                hole = i;
            }
        }
        slots_[hole] = nullptr;
        --count_;
        return true;
    }

private:
    // Objects next to each other in memory get slots next to each other, so
    // that building or freeing a tree (whose objects the allocator mostly
    // places in the order they are made) walks the table as it walks the
    // objects, instead of missing the caches once per object as a table of
    // hundreds of thousands of objects does with scattered slots. Each 64 KB
    // of addresses starts at its own scattered slot, so that regions the
    // allocator aligns alike do not pile up on the same run of slots.
    size_t Home(const void *address) const {
        const uintptr_t at = reinterpret_cast<uintptr_t>(address);
        const uint64_t region = static_cast<uint64_t>(at >> 16) * 0x9E3779B97F4A7C15ull;
        return static_cast<size_t>(((at >> 4) + (region >> 32)) & (slots_.size() - 1));
    }
    size_t Next(size_t i) const { return (i + 1) & (slots_.size() - 1); }

    void Grow() {
        std::vector<const void *> old(slots_.empty() ? 64 : slots_.size() * 2, nullptr);
        old.swap(slots_);
        for (const void *address : old)
            if (address != nullptr) {
                size_t i = Home(address);
                while (slots_[i] != nullptr)
                    i = Next(i);
                slots_[i] = address;
            }
    }

    std::vector<const void *> slots_; // size a power of two, or empty
    size_t count_ = 0;
};

// Addresses of the objects of every live block. KVDelete and KVIsObjectOnHeap
// look an address up here instead of reading memory in front of it, which
// may belong to something else or not be readable at all. Never destroyed,
// so that handles destroyed at process exit can still release their bodies.
AddressSet &LiveObjects() {
    static auto *live = new AddressSet();
    return *live;
}

BlockHeader *Newest() {
    return reinterpret_cast<BlockHeader *>(KVGlobalData[4]);
}

void SetNewest(BlockHeader *header) {
    KVGlobalData[4] = reinterpret_cast<uintptr_t>(header);
}

class HeapLock {
public:
    HeapLock() {
        if (!heapInitialized)
            KVAssert(0, "MemMutex", "sources/memory", 552);
        if (pthread_mutex_lock(&heapMutex) != 0)
            throw KVSTATUS(KVERR_CANNOT_GET_MUTEX);
    }
    ~HeapLock() {
        const int unlockError = pthread_mutex_unlock(&heapMutex);
        if (unlockError != 0)
            KVAssert(0, "pthread_mutex_unlock_error == 0", "sources/memory", 640);
    }
    HeapLock(const HeapLock &) = delete;
    HeapLock &operator=(const HeapLock &) = delete;
};

BlockHeader *HeaderOf(const void *object) {
    return reinterpret_cast<BlockHeader *>(const_cast<void *>(object)) - 1;
}

// Takes a block out of the list of live blocks (the caller holds the heap
// lock). Unlinking a block twice is harmless.
void UnlinkBlock(BlockHeader *header) {
    BlockHeader *previous = header->Previous;
    if (previous != nullptr) {
        previous->Next = header->Next;
        header->Previous = nullptr;
    } else if (Newest() == header) {
        SetNewest(header->Next);
    } else if (header->Next != nullptr) {
        KVAssert(0, "header->Previous == 0", "sources/memory", 600);
    }
    if (header->Next != nullptr) {
        header->Next->Previous = previous;
        header->Next = nullptr;
    }
}

BlockHeader *NewestBlock() {
    if (!heapInitialized)
        return nullptr;
    HeapLock lock;
    return Newest();
}

} // namespace

KVSTATUS KVMemoryInit() {
    terminationRequested = false;
    heapInitialized = true;
    return KVNOERROR;
}

KVSTATUS KVMemoryTerm() {
    if (heapInitialized) {
        {
            // The library stops: no tree is built again to use them.
            HeapLock lock;
            terminationRequested = true;
            FreeKeptBlocks();
        }
        if (allocatedBlocks == 0)
            heapInitialized = false;
    }
    return KVNOERROR;
}

int KVIsSweepRunning() {
    return KVGlobalData[1] != 0;
}

void *KVNew(size_t size) {
    if (KVIsSweepRunning())
        throw KVSTATUS(KVERR_CANNOT_ALLOC_WHILE_DELETING);
    if (!heapInitialized) {
        KVSTATUS status = KVMemoryInit();
        if (status != KVNOERROR)
            throw KVSTATUS(status);
    }
    if (size > SIZE_MAX - sizeof(BlockHeader))
        throw KVSTATUS(KVERR_NO_MEMORY);
    const uint32_t sizeClass = SizeClassOf(size);
    const size_t bytes = sizeClass != 0 ? BlockBytes(sizeClass) : sizeof(BlockHeader) + size;

    HeapLock lock;
    BlockHeader *header = TakeKeptBlock(sizeClass);
    if (header == nullptr) {
        header = static_cast<BlockHeader *>(std::malloc(bytes));
    } else if (const BlockHeader *next = keptBlocks[sizeClass]) {
        // Kept blocks were freed long before (a whole tree let go): the next
        // one of the class, the object's lines that its constructor writes
        // first, and its slot in the set, are loaded while the caller builds
        // this object, instead of missing the caches then.
        const char *line = reinterpret_cast<const char *>(next);
        const char *end = line + std::min(BlockBytes(sizeClass), kPrefetchedBytes);
        for (; line < end; line += kCacheLine)
            __builtin_prefetch(line, 1);
        LiveObjects().Prefetch(next + 1);
    }
    if (header == nullptr)
        throw KVSTATUS(KVERR_NO_MEMORY);
    header->Previous = nullptr;
    header->Next = nullptr;
    header->Reserved = 0;
    header->SizeClass = sizeClass;
    header->Magic = kHeapMagic;
    void *object = header + 1;
    try {
        LiveObjects().Insert(object);
    } catch (const std::bad_alloc &) {
        std::free(header);
        throw KVSTATUS(KVERR_NO_MEMORY);
    }
    ++allocatedBlocks;
    header->Next = Newest();
    if (header->Next != nullptr)
        header->Next->Previous = header;
    SetNewest(header);
    return object;
}

void KVDelete(void *p) {
    if (p == nullptr)
        return;
    if (!heapInitialized)
        throw KVSTATUS(KVERR_NOT_KVNEW_BLOCK);
    BlockHeader *header = HeaderOf(p);
    bool lastBlock, kept;
    {
        HeapLock lock;
        if (!LiveObjects().Erase(p))
            throw KVSTATUS(KVERR_NOT_KVNEW_BLOCK);
        UnlinkBlock(header);
        --allocatedBlocks;
        lastBlock = allocatedBlocks == 0 && terminationRequested;
        kept = KeepBlock(header);
    }
    if (!kept)
        std::free(header);
    if (lastBlock)
        KVMemoryTerm();
}

int KVIsObjectOnHeap(const KVFolioClass *object) {
    if (object == nullptr || !heapInitialized)
        return 0;
    HeapLock lock;
    return LiveObjects().Contains(object);
}

uint32_t KVDeleteAllObjects() {
    if (KVIsSweepRunning())
        return 0;
    KVGlobalData[1] = 1;
    uint32_t count = 0;
    try {
        // Always restart from the newest block: a destructor may free others.
        while (BlockHeader *header = NewestBlock()) {
            auto *object = reinterpret_cast<KVFolioClass *>(header + 1);
            if (KVCloseOrDeleteObject(object)) {
                // A body still held by handles stays alive, out of the heap list.
                HeapLock lock;
                UnlinkBlock(header);
            }
            ++count;
        }
    } catch (...) {
        KVGlobalData[1] = 0;
        throw;
    }
    KVGlobalData[1] = 0;
    return count;
}

KVSTATUS KVOSMemAlloc(uint16_t type, uint32_t size, uint32_t *handle) {
    if ((type & 0x3FFFu) == 0)
        type = static_cast<uint16_t>(type + 0x3300u);
    return KVMakeKVSTATUS(OSMemAlloc(type, size, handle));
}

uint32_t KVDebugMemoryGetAllocatedBlockCount() {
    return allocatedBlocks;
}

size_t KVDebugMemoryGetKeptBytes() {
    if (!heapInitialized)
        return 0;
    HeapLock lock;
    return keptBytes;
}

void *KVDebugMemoryGetLastBlockPointer() {
    return NewestBlock();
}
