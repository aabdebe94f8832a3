// Memory handles: lifecycle, nested locks, BLOCKID addressing and every
// misuse a caller can make. None of this needs a started platform.
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/config.h"
#include "core/memory.h"
#include "platform_fixture.h"

namespace platformtest {
namespace {

// Allocates a block and frees it at the end unless the test already did.
class Block {
public:
    explicit Block(DWORD size) { EXPECT_EQ(OSMemAlloc(0x3300, size, &handle), NOERROR); }
    ~Block() { OSMemFree(handle); }
    Block(const Block &) = delete;
    Block &operator=(const Block &) = delete;

    DHANDLE handle = NULLHANDLE;
};

// A new block of size bytes, every byte 0xA5 (NULLHANDLE when none is made).
DHANDLE DirtyBlock(DWORD size) {
    DHANDLE handle = NULLHANDLE;
    if (OSMemAlloc(0, size, &handle) != NOERROR)
        return NULLHANDLE;
    std::memset(OSLockObject(handle), 0xA5, size);
    OSUnlockObject(handle);
    return handle;
}

bool AllZero(const void *p, size_t n) {
    const auto *bytes = static_cast<const unsigned char *>(p);
    for (size_t i = 0; i < n; ++i)
        if (bytes[i] != 0)
            return false;
    return true;
}

TEST(MemoryTest, WorksWithoutAStartedPlatform) {
    ASSERT_FALSE(folio::PlatformStarted());
    Block block(8);
    EXPECT_NE(block.handle, NULLHANDLE);
    EXPECT_NE(OSLockObject(block.handle), nullptr);
    EXPECT_EQ(OSUnlockObject(block.handle), NOERROR);
}

TEST(MemoryTest, LifecycleKeepsContentsAndZeroFills) {
    size_t blocksBefore = folio::MemBlockCount();
    DHANDLE handle = NULLHANDLE;
    ASSERT_EQ(OSMemAlloc(0, 100, &handle), NOERROR);
    EXPECT_EQ(folio::MemBlockCount(), blocksBefore + 1);

    auto *p = static_cast<unsigned char *>(OSLockObject(handle));
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(AllZero(p, 100));
    for (int i = 0; i < 100; ++i)
        p[i] = static_cast<unsigned char>(i + 1);
    ASSERT_EQ(OSUnlockObject(handle), NOERROR);

    DWORD size = 0;
    ASSERT_EQ(OSMemGetSize(handle, &size), NOERROR);
    EXPECT_EQ(size, 100u);

    ASSERT_EQ(OSMemRealloc(handle, 300), NOERROR);
    ASSERT_EQ(OSMemGetSize(handle, &size), NOERROR);
    EXPECT_EQ(size, 300u);
    p = static_cast<unsigned char *>(OSLockObject(handle));
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(p[i], i + 1) << "byte " << i;
    EXPECT_TRUE(AllZero(p + 100, 200)) << "grown bytes must be zero";
    p[150] = 0xAB; // dirt that a shrink followed by a grow must not bring back
    ASSERT_EQ(OSUnlockObject(handle), NOERROR);

    ASSERT_EQ(OSMemRealloc(handle, 10), NOERROR);
    ASSERT_EQ(OSMemRealloc(handle, 200), NOERROR);
    p = static_cast<unsigned char *>(OSLockObject(handle));
    for (int i = 0; i < 10; ++i)
        ASSERT_EQ(p[i], i + 1);
    EXPECT_TRUE(AllZero(p + 10, 190));
    ASSERT_EQ(OSUnlockObject(handle), NOERROR);

    ASSERT_EQ(OSMemFree(handle), NOERROR);
    EXPECT_EQ(folio::MemBlockCount(), blocksBefore);
}

// Freed buffers of middling size are kept for later blocks of about their
// size: a block given such a buffer starts zeroed as any new block, whatever
// the freed block held, and grows zero-filled.
TEST(MemoryTest, ABlockMadeFromAFreedOneStartsZeroed) {
    struct Case {
        DWORD freed, made;
    } const cases[] = {
        {32 * 1024, 32 * 1024}, // the same size
        {40 * 1024, 24 * 1024}, // a smaller block in a larger buffer
        {16 * 1024, 16 * 1024}, // the smallest kept
        {1024 * 1024, 600 * 1024},
        {8 * 1024, 8 * 1024},   // too small to keep
        {2048 * 1024, 2048 * 1024}, // too large to keep
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.freed) + " then " + std::to_string(c.made));
        const DHANDLE freed = DirtyBlock(c.freed);
        ASSERT_NE(freed, NULLHANDLE);
        ASSERT_EQ(OSMemFree(freed), NOERROR);
        Block made(c.made);
        DWORD size = 0;
        ASSERT_EQ(OSMemGetSize(made.handle, &size), NOERROR);
        EXPECT_EQ(size, c.made);
        EXPECT_TRUE(AllZero(OSLockObject(made.handle), c.made));
        OSUnlockObject(made.handle);
        ASSERT_EQ(OSMemRealloc(made.handle, c.made + 4096), NOERROR);
        const auto *grown = static_cast<const unsigned char *>(OSLockObject(made.handle));
        EXPECT_TRUE(AllZero(grown, c.made + 4096));
        OSUnlockObject(made.handle);
    }
}

// A block cut to a part of its buffer (as a stream cuts its last segment to
// what it holds) keeps its first bytes; the bytes past the cut never come
// back, whether the block grows again or its buffer serves a new block.
TEST(MemoryTest, ABlockCutAndGrownOrFreedShowsNoOldBytes) {
    struct Case {
        DWORD made, cut;
    } const cases[] = {
        {40960, 30752}, // a segment cut to three image records
        {40960, 20480}, // cut to half
        {40960, 16384}, // the smallest kept size
        {40960, 100},   // cut far down
        {64 * 1024, 40000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.made) + " cut to " + std::to_string(c.cut));
        const DHANDLE handle = DirtyBlock(c.made);
        ASSERT_NE(handle, NULLHANDLE);
        ASSERT_EQ(OSMemRealloc(handle, c.cut), NOERROR);
        DWORD size = 0;
        ASSERT_EQ(OSMemGetSize(handle, &size), NOERROR);
        EXPECT_EQ(size, c.cut);
        const auto *p = static_cast<const unsigned char *>(OSLockObject(handle));
        EXPECT_EQ(p[0], 0xA5);
        EXPECT_EQ(p[c.cut - 1], 0xA5);
        OSUnlockObject(handle);
        ASSERT_EQ(OSMemRealloc(handle, c.made), NOERROR);
        p = static_cast<const unsigned char *>(OSLockObject(handle));
        EXPECT_EQ(p[c.cut - 1], 0xA5);
        EXPECT_TRUE(AllZero(p + c.cut, c.made - c.cut)) << "grown again: the cut bytes are zero";
        OSUnlockObject(handle);
        ASSERT_EQ(OSMemRealloc(handle, c.cut), NOERROR);
        ASSERT_EQ(OSMemFree(handle), NOERROR);
        Block again(c.made);
        EXPECT_TRUE(AllZero(OSLockObject(again.handle), c.made)) << "a new block from the freed buffer";
        OSUnlockObject(again.handle);
    }
}

TEST(MemoryTest, ZeroSizeBlockIsUsable) {
    Block block(0);
    DWORD size = 1;
    ASSERT_EQ(OSMemGetSize(block.handle, &size), NOERROR);
    EXPECT_EQ(size, 0u);
    EXPECT_NE(OSLockObject(block.handle), nullptr);
    EXPECT_EQ(OSUnlockObject(block.handle), NOERROR);
    ASSERT_EQ(OSMemRealloc(block.handle, 16), NOERROR);
    void *p = OSLockObject(block.handle);
    EXPECT_TRUE(AllZero(p, 16));
    EXPECT_EQ(OSUnlockObject(block.handle), NOERROR);
}

TEST(MemoryTest, LocksNestAndALockedBlockNeverMoves) {
    Block block(64);
    void *first = OSLockObject(block.handle);
    void *second = OSLockObject(block.handle);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);

    EXPECT_EQ(OSMemRealloc(block.handle, 1 << 20), ERR_BLOCK_LOCKED);
    EXPECT_EQ(OSUnlockObject(block.handle), NOERROR);
    EXPECT_EQ(OSMemRealloc(block.handle, 1 << 20), ERR_BLOCK_LOCKED) << "one lock is still held";
    DWORD size = 0;
    ASSERT_EQ(OSMemGetSize(block.handle, &size), NOERROR);
    EXPECT_EQ(size, 64u) << "a refused resize changes nothing";

    EXPECT_EQ(OSUnlockObject(block.handle), NOERROR);
    EXPECT_EQ(OSUnlockObject(block.handle), ERR_BLOCK_NOT_LOCKED);
    EXPECT_EQ(OSMemRealloc(block.handle, 1 << 20), NOERROR);
}

TEST(MemoryTest, StaleAndUnknownHandlesAnswerStatuses) {
    DHANDLE stale = NULLHANDLE;
    ASSERT_EQ(OSMemAlloc(0, 32, &stale), NOERROR);
    ASSERT_EQ(OSMemFree(stale), NOERROR);

    for (DHANDLE handle : {stale, NULLHANDLE, static_cast<DHANDLE>(0xFFFFFFF0u)}) {
        SCOPED_TRACE(handle);
        DWORD size = 7;
        EXPECT_EQ(OSLockObject(handle), nullptr);
        EXPECT_EQ(OSUnlockObject(handle), ERR_BAD_HANDLE);
        EXPECT_EQ(OSMemRealloc(handle, 64), ERR_BAD_HANDLE);
        EXPECT_EQ(OSMemGetSize(handle, &size), ERR_BAD_HANDLE);
        EXPECT_EQ(size, 0u);
        EXPECT_EQ(OSMemFree(handle), ERR_BAD_HANDLE); // a second free of the stale handle
        EXPECT_EQ(OSLockBlock(BLOCKID{handle, 0, 0}), nullptr);
        EXPECT_EQ(OSUnlockBlock(BLOCKID{handle, 0, 0}), ERR_BAD_HANDLE);
    }
}

TEST(MemoryTest, FreeingALockedBlockFreesIt) {
    DHANDLE handle = NULLHANDLE;
    ASSERT_EQ(OSMemAlloc(0, 32, &handle), NOERROR);
    ASSERT_NE(OSLockObject(handle), nullptr);
    EXPECT_EQ(OSMemFree(handle), NOERROR);
    EXPECT_EQ(OSUnlockObject(handle), ERR_BAD_HANDLE);
}

TEST(MemoryTest, NullOutParametersAreRefused) {
    EXPECT_EQ(OSMemAlloc(0, 8, nullptr), ERR_BAD_PARAMETER);
    Block block(8);
    EXPECT_EQ(OSMemGetSize(block.handle, nullptr), ERR_BAD_PARAMETER);
}

TEST(MemoryTest, HandlesAreNotReusedSoonAfterTheyAreFreed) {
    std::set<DHANDLE> seen;
    for (int i = 0; i < 2000; ++i) {
        DHANDLE handle = NULLHANDLE;
        ASSERT_EQ(OSMemAlloc(0, 4, &handle), NOERROR);
        EXPECT_NE(handle, NULLHANDLE);
        EXPECT_TRUE(seen.insert(handle).second) << "handle " << handle << " given out twice";
        ASSERT_EQ(OSMemFree(handle), NOERROR);
    }
}

TEST(MemoryTest, BlockIdAddressesThePoolPlusTheOffset) {
    Block pool(16);
    auto *base = static_cast<unsigned char *>(OSLockObject(pool.handle));
    ASSERT_NE(base, nullptr);
    std::memcpy(base, "0123456789abcdef", 16);
    ASSERT_EQ(OSUnlockObject(pool.handle), NOERROR);

    auto *at4 = static_cast<char *>(OSLockBlock(BLOCKID{pool.handle, 4, 0}));
    ASSERT_NE(at4, nullptr);
    EXPECT_EQ(std::string(at4, 4), "4567");
    auto *at15 = static_cast<char *>(OSLockBlock(BLOCKID{pool.handle, 15, 0}));
    ASSERT_NE(at15, nullptr);
    EXPECT_EQ(*at15, 'f');
    EXPECT_EQ(OSUnlockBlock(BLOCKID{pool.handle, 15, 0}), NOERROR);
    EXPECT_EQ(OSUnlockBlock(BLOCKID{pool.handle, 4, 0}), NOERROR);

    // An offset outside the pool answers null and takes no lock.
    EXPECT_EQ(OSLockBlock(BLOCKID{pool.handle, 16, 0}), nullptr);
    EXPECT_EQ(OSUnlockObject(pool.handle), ERR_BLOCK_NOT_LOCKED);
}

TEST(MemoryTest, ThreadsShareTheTableSafely) {
    size_t blocksBefore = folio::MemBlockCount();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 500; ++i) {
                DHANDLE handle = NULLHANDLE;
                ASSERT_EQ(OSMemAlloc(0, 64, &handle), NOERROR);
                auto *p = static_cast<unsigned char *>(OSLockObject(handle));
                ASSERT_NE(p, nullptr);
                ASSERT_TRUE(AllZero(p, 64));
                std::memset(p, t + 1, 64);
                ASSERT_EQ(OSUnlockObject(handle), NOERROR);
                ASSERT_EQ(OSMemRealloc(handle, 128), NOERROR);
                p = static_cast<unsigned char *>(OSLockObject(handle));
                ASSERT_EQ(p[63], t + 1);
                ASSERT_EQ(p[64], 0);
                ASSERT_EQ(OSUnlockObject(handle), NOERROR);
                ASSERT_EQ(OSMemFree(handle), NOERROR);
            }
        });
    for (auto &thread : threads)
        thread.join();
    EXPECT_EQ(folio::MemBlockCount(), blocksBefore);
}

} // namespace
} // namespace platformtest
