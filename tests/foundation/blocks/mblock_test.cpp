// KVMemoryBlock: local and platform forms, owned and foreign regions,
// bounds of every access, shifting, shrinking, and the on-disk word readers.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "folio/ods.h"
#include "folio/os.h"
#include "kvapi/foundation/kvmblock.h"
#include "thrown.h"

namespace {

// For platform blocks only: a local block has no handle, and GetBlockID would fail the expectation
// here. An empty block gives 0.
DHANDLE HandleOf(const KVMemoryBlock &block) {
    BLOCKID id{};
    EXPECT_EQ(block.GetBlockID(&id), KVNOERROR);
    return id.pool;
}

// True while the platform still knows the handle.
bool Alive(DHANDLE handle) {
    // A successful lock is undone at once, so asking does not change the block's state. Ask soon
    // after the free: if the platform gave the same handle to a new block, this would return true
    // again.
    if (!OSLockObject(handle))
        return false;
    OSUnlockObject(handle);
    return true;
}

// A platform block owned by the test (a note's value, say), filled with
// 0, 1, 2 ...
struct ForeignBlock {
    // The parameter hides the member of the same name in the body; both hold the same value. Bytes
    // wrap after 255, but no test asks for more than 64.
    explicit ForeignBlock(uint32_t size) : size(size) {
        EXPECT_EQ(OSMemAlloc(0, size, &handle), 0);
        unsigned char *p = static_cast<unsigned char *>(OSLockObject(handle));
        for (uint32_t i = 0; i < size; ++i)
            p[i] = static_cast<unsigned char>(i);
        OSUnlockObject(handle);
    }
    // The test stays the owner throughout. A KVMemoryBlock that freed this handle would leave it
    // to be freed a second time here.
    ~ForeignBlock() { OSMemFree(handle); }
    // Goes through the platform and not through a KVMemoryBlock, so a test can check a view's
    // effect independently. The index is not checked against size.
    unsigned char At(uint32_t i) const {
        unsigned char *p = static_cast<unsigned char *>(OSLockObject(handle));
        unsigned char b = p[i];
        OSUnlockObject(handle);
        return b;
    }
    DHANDLE handle = 0;
    uint32_t size;
};

std::vector<unsigned char> Bytes(const KVMemoryBlock &block) {
    std::vector<unsigned char> bytes(block.GetSize());
    // Read refuses a count of zero, so an empty block must skip it and give an empty vector. The
    // block must not be locked either, because Read throws then.
    if (!bytes.empty()) {
        EXPECT_EQ(block.Read(block.GetSize(), bytes.data(), 0), KVNOERROR);
    }
    return bytes;
}

// A block of size bytes (local or platform by force) holding 0, 1, 2 ...
void FillSequence(KVMemoryBlock &block, uint32_t size, int force) {
    // The ASSERT macros need a function returning void, and a failure leaves only this helper, not
    // the calling test. The block must be empty, or Alloc refuses.
    ASSERT_EQ(block.Alloc(size, force), KVNOERROR);
    std::vector<unsigned char> bytes(size);
    for (uint32_t i = 0; i < size; ++i)
        bytes[i] = static_cast<unsigned char>(i);
    ASSERT_EQ(block.Write(size, bytes.data(), 0), KVNOERROR);
}

} // namespace

TEST(MemoryBlock, AllocChoosesLocalOrPlatform) {
    struct Case {
        uint32_t size;
        int force;
        bool local;
    };
    // The local buffer holds up to 24 bytes, so 24 and 25 sit on either side of the limit. The
    // case of one byte with force 1 shows that the flag overrides the size.
    const Case cases[] = {{1, 0, true}, {24, 0, true}, {25, 0, false}, {1, 1, false}, {1000, 0, false}};
    for (const Case &c : cases) {
        KVMemoryBlock block;
        ASSERT_EQ(block.Alloc(c.size, c.force), KVNOERROR);
        EXPECT_EQ(block.GetSize(), c.size);
        EXPECT_EQ(block.UseLocalBuffer(), c.local ? 1 : 0) << c.size << "/" << c.force;
        BLOCKID id{};
        // Local bytes lie inside the object and have no platform handle to report, so the call is
        // refused instead of returning an empty id.
        EXPECT_EQ(block.GetBlockID(&id), c.local ? KVERR_UNANTICIPATED_FUNCTION_CALLED : KVNOERROR);
        if (!c.local) {
            EXPECT_NE(id.pool, 0u);
            EXPECT_EQ(id.block, 0);
        }
    }
}

TEST(MemoryBlock, AllocOverAnExistingBlockIsRefused) {
    KVMemoryBlock owned;
    ASSERT_EQ(owned.Alloc(100, 0), KVNOERROR);
    // The two refusals differ: a block that owns platform memory returns a status, while a filled
    // local one, which owns none, trips an assertion that is thrown.
    EXPECT_EQ(owned.Alloc(10, 0), KVERR_ALREADY_ALLOCATED);
    KVMemoryBlock local;
    ASSERT_EQ(local.Alloc(10, 0), KVNOERROR);
    EXPECT_EQ(ThrownBy([&] { local.Alloc(10, 0); }), KVERR_ASSERT_FAILED);
    KVMemoryBlock empty;
    EXPECT_EQ(ThrownBy([&] { empty.Alloc(0, 0); }), KVERR_ASSERT_FAILED);
}

TEST(MemoryBlock, WriteAndReadBackInBothForms) {
    for (uint32_t size : {24u, 200u}) {
        KVMemoryBlock block;
        ASSERT_EQ(block.Alloc(size, 0), KVNOERROR);
        const char text[] = "abcdefgh";
        // The last eight bytes of the block, at offset 16 of 24 or 192 of 200, so the access ends
        // exactly on the boundary.
        ASSERT_EQ(block.Write(8, text, size - 8), KVNOERROR);
        char out[9] = {};
        ASSERT_EQ(block.Read(8, out, size - 8), KVNOERROR);
        EXPECT_STREQ(out, text);
        EXPECT_FALSE(block.IsLocked());
    }
}

TEST(MemoryBlock, AccessBeyondTheRegionIsRefused) {
    for (int force : {0, 1}) {
        KVMemoryBlock block;
        ASSERT_EQ(block.Alloc(20, force), KVNOERROR);
        char buffer[8] = {};
        // 17 + 4 is 21, one past the 20 bytes, whereas 16 + 4 just fits below. Read and Write
        // report the same mistake with different statuses.
        EXPECT_EQ(block.Read(4, buffer, 17), KVERR_INVALID_RICHTEXT);
        EXPECT_EQ(block.Write(4, buffer, 17), KVERR_OBJECT_CORRUPTED);
        EXPECT_EQ(block.Read(4, buffer, 16), KVNOERROR);
        // An offset that would wrap around 32 bits is outside too.
        EXPECT_EQ(block.Read(2, buffer, 0xFFFFFFFFu), KVERR_INVALID_RICHTEXT);
        // In 32 bits 0xFFFFFFFF + 2 is 1, which would pass a plain comparison of offset plus count
        // with the size.
        EXPECT_EQ(block.Write(2, buffer, 0xFFFFFFFFu), KVERR_OBJECT_CORRUPTED);
        EXPECT_EQ(block.Read(0, buffer, 0), KVERR_INVALID_PARAMETER);
        EXPECT_EQ(block.Write(4, nullptr, 0), KVERR_INVALID_PARAMETER);
        EXPECT_FALSE(block.IsLocked());
    }
}

TEST(MemoryBlock, StatusesAreThrownWhenThrowAllErrorsIsOn) {
    KVMemoryBlock block;
    ASSERT_EQ(block.Alloc(4, 0), KVNOERROR);
    char buffer[8];
    KVSetThrowAllErrorsGlobal(1);
    // Eight bytes from a block of four: the status that Read otherwise returns now arrives as an
    // exception. The switch goes off again before the expectation is checked.
    const KVSTATUS thrown = ThrownBy([&] { block.Read(8, buffer, 0); });
    KVSetThrowAllErrorsGlobal(0);
    EXPECT_EQ(thrown, KVERR_INVALID_RICHTEXT);
}

TEST(MemoryBlock, LockAndUnlockMustAlternate) {
    for (int force : {0, 1}) {
        KVMemoryBlock block;
        FillSequence(block, 10, force);
        // Lock takes an offset and returns the address of that byte, which holds 3 in the
        // sequence.
        unsigned char *p = static_cast<unsigned char *>(block.Lock(3));
        EXPECT_EQ(p[0], 3);
        EXPECT_TRUE(block.IsLocked());
        EXPECT_EQ(ThrownBy([&] { block.Lock(0); }), KVERR_ASSERT_FAILED);
        char c;
        // Read and Write cannot be used while the caller holds a lock; work through the pointer or
        // unlock first.
        EXPECT_EQ(ThrownBy([&] { block.Read(1, &c, 0); }), KVERR_ASSERT_FAILED);
        // The refused calls above did not disturb the first lock, so exactly one Unlock is due and
        // the next one throws.
        block.Unlock();
        EXPECT_EQ(ThrownBy([&] { block.Unlock(); }), KVERR_ASSERT_FAILED);
    }
}

TEST(MemoryBlock, CloseAndDestructionFreeOnlyOwnedBlocks) {
    DHANDLE owned;
    {
        KVMemoryBlock block;
        ASSERT_EQ(block.Alloc(100, 0), KVNOERROR);
        owned = HandleOf(block);
        block.Lock(0); // Close also ends a lock
    }
    EXPECT_FALSE(Alive(owned));

    ForeignBlock foreign(64);
    {
        KVMemoryBlock view;
        ASSERT_EQ(view.Set(foreign.handle, 8, 16), KVNOERROR);
        EXPECT_EQ(view.Close(), KVNOERROR);
        EXPECT_TRUE(view.IsEmpty());
        // Set once more so that the destructor also meets a view that is still attached, not just
        // one already closed.
        ASSERT_EQ(view.Set(foreign.handle, 8, 16), KVNOERROR);
    }
    EXPECT_TRUE(Alive(foreign.handle));
}

TEST(MemoryBlock, DeleteFreesOnlyAnOwnedBlock) {
    ForeignBlock foreign(64);
    KVMemoryBlock view;
    ASSERT_EQ(view.Set(foreign.handle, 0, 64), KVNOERROR);
    view.Delete();
    EXPECT_TRUE(view.IsEmpty());
    EXPECT_TRUE(Alive(foreign.handle));

    KVMemoryBlock owned;
    ASSERT_EQ(owned.Alloc(64, 0), KVNOERROR);
    // Taken beforehand, because the emptied block can no longer name the handle it had.
    const DHANDLE handle = HandleOf(owned);
    owned.Delete();
    EXPECT_TRUE(owned.IsEmpty());
    EXPECT_FALSE(Alive(handle));
    EXPECT_EQ(ThrownBy([&] { owned.Delete(); }), KVERR_ASSERT_FAILED); // already empty
}

TEST(MemoryBlock, SetViewsAForeignRegionAndSetEmptyDetaches) {
    ForeignBlock foreign(64);
    KVMemoryBlock view;
    ASSERT_EQ(view.Set(foreign.handle, 10, 20), KVNOERROR);
    BLOCKID id{};
    ASSERT_EQ(view.GetBlockID(&id), KVNOERROR);
    EXPECT_EQ(id.pool, foreign.handle);
    EXPECT_EQ(id.block, 10);
    unsigned char b = 0;
    // Offsets count from the start of the view: byte 5 of a view that begins at 10 is byte 15 of
    // the platform block. The write below to offset 0 lands on byte 10 in the same way.
    ASSERT_EQ(view.Read(1, &b, 5), KVNOERROR);
    EXPECT_EQ(b, 15);
    b = 0xEE;
    ASSERT_EQ(view.Write(1, &b, 0), KVNOERROR);
    EXPECT_EQ(foreign.At(10), 0xEE);

    ASSERT_EQ(view.SetEmpty(), KVNOERROR);
    EXPECT_TRUE(view.IsEmpty());
    EXPECT_EQ(view.GetSize(), 0u);
    // An empty block answers with a zero pool and no error, unlike a local one, which refuses.
    ASSERT_EQ(view.GetBlockID(&id), KVNOERROR);
    EXPECT_EQ(id.pool, 0u);
    // With a size of 0, any read lies outside the region.
    EXPECT_EQ(view.Read(1, &b, 0), KVERR_INVALID_RICHTEXT);
}

TEST(MemoryBlock, SetIsRefusedOnAnOwnedOrLockedBlock) {
    ForeignBlock foreign(64);
    KVMemoryBlock owned;
    ASSERT_EQ(owned.Alloc(40, 0), KVNOERROR);
    // Replacing the handle of an owned block would lose the only record of memory that still has
    // to be freed, so the block must be closed or deleted first.
    EXPECT_EQ(ThrownBy([&] { owned.Set(foreign.handle, 0, 8); }), KVERR_ASSERT_FAILED);
    EXPECT_EQ(ThrownBy([&] { owned.SetEmpty(); }), KVERR_ASSERT_FAILED);
    KVMemoryBlock view;
    ASSERT_EQ(view.Set(foreign.handle, 0, 8), KVNOERROR);
    view.Lock(0);
    // The open lock belongs to the old region, so the view may not move until it is unlocked.
    EXPECT_EQ(ThrownBy([&] { view.Set(foreign.handle, 8, 8); }), KVERR_ASSERT_FAILED);
    view.Unlock();
}

TEST(MemoryBlock, SetFromAPlatformBlockViewsItsSubRange) {
    KVMemoryBlock source;
    FillSequence(source, 100, 0);
    KVMemoryBlock view;
    // Mind the argument order: this form takes size, then offset, while the form with a handle
    // takes offset, then size. Here it means 30 bytes starting at 50.
    ASSERT_EQ(view.Set(source, 30, 50), KVNOERROR);
    EXPECT_EQ(HandleOf(view), HandleOf(source));
    EXPECT_EQ(view.GetSize(), 30u);
    EXPECT_EQ(Bytes(view)[0], 50);
    // 51 + 50 is 101, one byte more than the source has.
    EXPECT_EQ(view.Set(source, 51, 50), KVERR_OBJECT_CORRUPTED);
    view.Close(); // a view never frees its source
    EXPECT_EQ(Bytes(source)[99], 99);
}

TEST(MemoryBlock, SetFromALocalBlockCopiesTheSubRangeAndDropsTheOldView) {
    ForeignBlock foreign(64);
    KVMemoryBlock source;
    FillSequence(source, 20, 0);
    KVMemoryBlock target;
    ASSERT_EQ(target.Set(foreign.handle, 0, 64), KVNOERROR);
    // A local source keeps its bytes inside its own object, so there is no handle to view and the
    // six bytes from offset 10 are copied. The target becomes local and depends on neither the
    // source nor its former region.
    ASSERT_EQ(target.Set(source, 6, 10), KVNOERROR);
    EXPECT_TRUE(target.UseLocalBuffer());
    EXPECT_EQ(target.GetSize(), 6u);
    EXPECT_EQ(Bytes(target), (std::vector<unsigned char>{10, 11, 12, 13, 14, 15}));
    EXPECT_EQ(foreign.At(0), 0); // the old view was only detached

    // From itself: the sub-range moves to the front.
    ASSERT_EQ(target.Set(target, 2, 3), KVNOERROR);
    // The target held 10 to 15; two bytes from offset 3 are 13 and 14.
    EXPECT_EQ(Bytes(target), (std::vector<unsigned char>{13, 14}));
}

TEST(MemoryBlock, GetBlockIDOfAnOffsetBeyondSixteenBits) {
    ForeignBlock foreign(16);
    KVMemoryBlock view;
    // 70000 is far outside the 16-byte block, but Assign accepts it. The test only asks for the id
    // and never reads through this view. The offset exceeds 65535, the largest value 16 bits can
    // hold, so GetBlockID must refuse it rather than cut it short.
    view.Assign(foreign.handle, 70000, 4);
    BLOCKID id{};
    EXPECT_EQ(view.GetBlockID(&id), KVERR_PARAMETER_OUT_OF_RANGE);
    EXPECT_EQ(ThrownBy([&] { view.GetBlockID(nullptr); }), KVERR_ASSERT_FAILED);
}

TEST(MemoryBlock, ShiftMovesBytesBothWays) {
    struct Case {
        uint32_t count;
        int32_t distance;
        uint32_t offset;
    };
    // The first two moves overlap their own source, one in each direction: bytes 2 to 11 go to 6
    // to 15, then 6 to 15 go to 2 to 11. The middle two do not overlap. The last two need all 32
    // bytes and run only in the platform form.
    const Case cases[] = {{10, 4, 2}, {10, -4, 6}, {4, 10, 0}, {4, -10, 12}, {1, 31, 0}, {16, -16, 16}};
    for (int force : {0, 1}) {
        const uint32_t size = force ? 32 : 24;
        for (const Case &c : cases) {
            // The sum is unsigned, so a negative distance wraps and comes back: 6 - 4 + 10 gives
            // 12. Cases too large for the 24 local bytes are skipped.
            if (c.offset + c.count > size || c.offset + c.distance + c.count > size)
                continue;
            KVMemoryBlock block;
            FillSequence(block, size, force);
            std::vector<unsigned char> expected = Bytes(block);
            // The run is saved before anything is overwritten, so the expected bytes are right for
            // overlapping moves as well. Bytes that the move does not cover keep their old value.
            std::vector<unsigned char> run(expected.begin() + c.offset,
                                           expected.begin() + c.offset + c.count);
            std::copy(run.begin(), run.end(), expected.begin() + (c.offset + c.distance));
            ASSERT_EQ(block.ShiftToRight(c.count, c.distance, c.offset), KVNOERROR);
            EXPECT_EQ(Bytes(block), expected)
                << "count " << c.count << " by " << c.distance << " from " << c.offset << " force " << force;
        }
    }
}

TEST(MemoryBlock, ShiftOutsideTheBlockIsRefusedAndChangesNothing) {
    struct Case {
        uint32_t count;
        int32_t distance;
        uint32_t offset;
        KVSTATUS status;
    };
    // Both the source and the target range must lie within the 32 bytes. In the third case the
    // source ends at 30 but the target at 34. The two extreme distances probe the arithmetic:
    // INT32_MIN has no positive counterpart in 32 bits, and adding 8 to INT32_MAX overflows a
    // signed sum.
    const Case cases[] = {
        {0, 4, 0, KVERR_PARAMETER_OUT_OF_RANGE},
        {4, 0, 0, KVERR_PARAMETER_OUT_OF_RANGE},
        {10, 4, 20, KVERR_OBJECT_CORRUPTED}, // end beyond the size
        {4, -3, 2, KVERR_OBJECT_CORRUPTED},  // before the start of the block
        {4, -1, 0, KVERR_OBJECT_CORRUPTED},
        {8, -4, 28, KVERR_OBJECT_CORRUPTED}, // source runs past the end
        {4, INT32_MIN, 8, KVERR_OBJECT_CORRUPTED},
        {4, INT32_MAX, 8, KVERR_OBJECT_CORRUPTED},
    };
    for (const Case &c : cases) {
        KVMemoryBlock block;
        FillSequence(block, 32, 1);
        const std::vector<unsigned char> before = Bytes(block);
        EXPECT_EQ(block.ShiftToRight(c.count, c.distance, c.offset), c.status)
            << "count " << c.count << " by " << c.distance << " from " << c.offset;
        EXPECT_EQ(Bytes(block), before);
    }
}

TEST(MemoryBlock, ShrinkingAnOwnedBlockIntoTheLocalBuffer) {
    KVMemoryBlock block;
    FillSequence(block, 100, 0);
    const DHANDLE handle = HandleOf(block);
    // 20 bytes fit the local buffer and force is 0, so the front of the block is copied into the
    // object and the platform memory is freed.
    ASSERT_EQ(block.ResizeValue(20, 0), KVNOERROR);
    EXPECT_TRUE(block.UseLocalBuffer());
    EXPECT_EQ(block.GetSize(), 20u);
    EXPECT_FALSE(Alive(handle));
    std::vector<unsigned char> expected(20);
    for (int i = 0; i < 20; ++i)
        expected[i] = static_cast<unsigned char>(i);
    EXPECT_EQ(Bytes(block), expected);
    // Now local and not owned: a new Alloc is refused by the non-empty check.
    EXPECT_EQ(ThrownBy([&] { block.Alloc(10, 0); }), KVERR_ASSERT_FAILED);
}

TEST(MemoryBlock, ShrinkingAnOwnedBlockInPlace) {
    // Two ways to stay on the platform: 30 bytes are too many for the local buffer, and 20 would
    // fit but are forced. The handle stays the same in both.
    for (auto [size, force] : {std::pair<uint32_t, int>{30, 0}, {20, 1}}) {
        KVMemoryBlock block;
        FillSequence(block, 100, 0);
        const DHANDLE handle = HandleOf(block);
        ASSERT_EQ(block.ResizeValue(size, force), KVNOERROR);
        EXPECT_EQ(HandleOf(block), handle);
        EXPECT_EQ(block.GetSize(), size);
        DWORD allocated = 0;
        // Asks the platform itself, to show that the allocation shrank and not just the size the
        // block reports.
        ASSERT_EQ(OSMemGetSize(handle, &allocated), 0);
        EXPECT_EQ(allocated, size);
        EXPECT_EQ(Bytes(block)[size - 1], size - 1);
    }
}

TEST(MemoryBlock, ShrinkingALocalBlock) {
    KVMemoryBlock kept;
    FillSequence(kept, 20, 0);
    ASSERT_EQ(kept.ResizeValue(10, 0), KVNOERROR);
    EXPECT_TRUE(kept.UseLocalBuffer());
    EXPECT_EQ(Bytes(kept)[9], 9);

    KVMemoryBlock forced;
    FillSequence(forced, 20, 0);
    // Force works on a local block too: its first ten bytes move out to a new platform block.
    ASSERT_EQ(forced.ResizeValue(10, 1), KVNOERROR);
    EXPECT_FALSE(forced.UseLocalBuffer());
    EXPECT_EQ(Bytes(forced)[9], 9);
    EXPECT_EQ(forced.Alloc(4, 0), KVERR_ALREADY_ALLOCATED); // it owns the new block
}

TEST(MemoryBlock, ShrinkingAForeignViewLeavesTheBlockAlone) {
    ForeignBlock foreign(64);
    KVMemoryBlock view;
    ASSERT_EQ(view.Set(foreign.handle, 16, 40), KVNOERROR);
    // Only the view gets shorter. The memory belongs to someone else, so its allocation must stay
    // at 64 bytes with the last byte intact.
    ASSERT_EQ(view.ResizeValue(8, 0), KVNOERROR);
    EXPECT_EQ(view.GetSize(), 8u);
    EXPECT_EQ(Bytes(view)[0], 16);
    DWORD allocated = 0;
    ASSERT_EQ(OSMemGetSize(foreign.handle, &allocated), 0);
    EXPECT_EQ(allocated, 64u);
    EXPECT_EQ(foreign.At(63), 63);
}

TEST(MemoryBlock, ResizeChecksItsArguments) {
    KVMemoryBlock block;
    EXPECT_EQ(ThrownBy([&] { block.ResizeValue(1, 0); }), KVERR_ASSERT_FAILED); // empty
    FillSequence(block, 10, 0);
    EXPECT_EQ(ThrownBy([&] { block.ResizeValue(0, 0); }), KVERR_ASSERT_FAILED);
    // Resizing never grows a block: the new size must lie between 1 and the present size, and the
    // present size itself is accepted.
    EXPECT_EQ(ThrownBy([&] { block.ResizeValue(11, 0); }), KVERR_ASSERT_FAILED);
    EXPECT_EQ(block.ResizeValue(10, 0), KVNOERROR);
}

TEST(MemoryBlock, WriteMemoryBlockCopiesFromTheStartOfTheOther) {
    KVMemoryBlock source;
    FillSequence(source, 8, 0);
    KVMemoryBlock target;
    ASSERT_EQ(target.Alloc(40, 0), KVNOERROR);
    ASSERT_EQ(target.WriteMemoryBlock(source, 30, 0), KVNOERROR); // 0: all of it
    // The arguments are target offset, then count: source bytes 0, 1 and 2 go to target bytes 2, 3
    // and 4.
    ASSERT_EQ(target.WriteMemoryBlock(source, 2, 3), KVNOERROR);
    const std::vector<unsigned char> bytes = Bytes(target);
    // Bytes 0, 1 and 5 were never written, so their zeros rely on Alloc handing out cleared
    // platform memory.
    EXPECT_EQ(std::vector<unsigned char>(bytes.begin(), bytes.begin() + 6),
              (std::vector<unsigned char>{0, 0, 0, 1, 2, 0}));
    EXPECT_EQ(std::vector<unsigned char>(bytes.begin() + 30, bytes.begin() + 38),
              (std::vector<unsigned char>{0, 1, 2, 3, 4, 5, 6, 7}));
    // Each side has its own limit and status: 9 is more than the 8 bytes of the source, while 33 +
    // 8 runs past the 40 of the target.
    EXPECT_EQ(target.WriteMemoryBlock(source, 0, 9), KVERR_INVALID_PARAMETER);
    EXPECT_EQ(target.WriteMemoryBlock(source, 33, 0), KVERR_OBJECT_CORRUPTED);
    EXPECT_FALSE(source.IsLocked());
    EXPECT_FALSE(target.IsLocked());
}

TEST(MemoryBlock, WriteMemoryBlockFromItselfAndFromALockedSource) {
    KVMemoryBlock block;
    FillSequence(block, 30, 0);
    // Bytes 0 to 3 go to 2 to 5 within one block. A plain forward copy would read bytes it had
    // already overwritten and leave 1 in byte 5 instead of 3. Source and target are also the same
    // object here, and its lock does not nest, so it can be locked only once.
    ASSERT_EQ(block.WriteMemoryBlock(block, 2, 4), KVNOERROR);
    EXPECT_EQ(Bytes(block)[2], 0);
    EXPECT_EQ(Bytes(block)[5], 3);
    EXPECT_FALSE(block.IsLocked());

    KVMemoryBlock source;
    FillSequence(source, 4, 0);
    source.Lock(0);
    EXPECT_EQ(ThrownBy([&] { block.WriteMemoryBlock(source, 0, 4); }), KVERR_ASSERT_FAILED);
    EXPECT_FALSE(block.IsLocked()); // nothing was left locked by the refusal
    source.Unlock();
}

TEST(MemoryBlock, RecordsRoundTripThroughTheirStoredForm) {
    KVMemoryBlock block;
    ASSERT_EQ(block.Alloc(16, 0), KVNOERROR);
    const DWORD words[2] = {0x11223344u, 0xA1B2C3D4u};
    // Offset 4, two records, so the block's bytes 4 to 11 are used.
    ASSERT_EQ(block.WriteODS(ODS_DWORD, words, 4, 2), KVNOERROR);
    unsigned char stored[4];
    ASSERT_EQ(block.Read(4, stored, 4), KVNOERROR);
    EXPECT_EQ(std::vector<unsigned char>(stored, stored + 4),
              (std::vector<unsigned char>{0x44, 0x33, 0x22, 0x11}));
    DWORD back[2] = {};
    ASSERT_EQ(block.ReadODS(ODS_DWORD, back, 4, 2), KVNOERROR);
    EXPECT_EQ(back[0], words[0]);
    EXPECT_EQ(back[1], words[1]);
    WORD half = 0;
    // A WORD read at the same offset takes the bytes 0x44 and 0x33, the low half of the first
    // record.
    ASSERT_EQ(block.ReadODS(ODS_WORD, &half, 4, 1), KVNOERROR);
    EXPECT_EQ(half, 0x3344);
}

TEST(MemoryBlock, RecordAccessChecks) {
    KVMemoryBlock block;
    ASSERT_EQ(block.Alloc(8, 0), KVNOERROR);
    DWORD words[3] = {};
    // The count is in records, not bytes: three DWORDs need 12 bytes and the block has 8. One
    // record at offset 6 would end at 10.
    EXPECT_EQ(block.ReadODS(ODS_DWORD, words, 0, 3), KVERR_INVALID_RICHTEXT);
    EXPECT_EQ(block.WriteODS(ODS_DWORD, words, 0, 3), KVERR_OBJECT_CORRUPTED);
    EXPECT_EQ(block.ReadODS(ODS_DWORD, words, 6, 1), KVERR_INVALID_RICHTEXT);
    EXPECT_EQ(block.ReadODS(ODS_DWORD, nullptr, 0, 1), KVERR_INVALID_PARAMETER);
    EXPECT_EQ(block.ReadODS(0x7FFF, words, 0, 1), KVERR_INVALID_PARAMETER); // unknown type
    // A count of zero trips an assertion here, whereas Read returns a status for it.
    EXPECT_EQ(ThrownBy([&] { block.ReadODS(ODS_WORD, words, 0, 0); }), KVERR_ASSERT_FAILED);
    EXPECT_FALSE(block.IsLocked());
}

TEST(MemoryBlock, CopyOfAnOwnedBlockOwnsItsOwnBytes) {
    KVMemoryBlock original;
    FillSequence(original, 50, 0);
    KVMemoryBlock copy(original);
    // With a shared handle, both destructors would free the same block.
    EXPECT_NE(HandleOf(copy), HandleOf(original));
    EXPECT_EQ(Bytes(copy), Bytes(original));
    unsigned char b = 0xFF;
    ASSERT_EQ(copy.Write(1, &b, 0), KVNOERROR);
    EXPECT_EQ(Bytes(original)[0], 0);

    KVMemoryBlock assigned;
    FillSequence(assigned, 40, 0); // its old block is freed by the assignment
    const DHANDLE old = HandleOf(assigned);
    assigned = original;
    EXPECT_FALSE(Alive(old));
    EXPECT_EQ(Bytes(assigned), Bytes(original));
    // Assignment frees the old block, which must not happen when that block is also the source.
    assigned = assigned;
    EXPECT_EQ(Bytes(assigned), Bytes(original));
}

TEST(MemoryBlock, CopyOfAViewOrALocalBlock) {
    ForeignBlock foreign(32);
    KVMemoryBlock view;
    ASSERT_EQ(view.Set(foreign.handle, 4, 8), KVNOERROR);
    {
        KVMemoryBlock copy(view);
        // Copying a view copies the reference, not the bytes. The copy owns nothing either, so the
        // end of this scope leaves the platform block alive.
        EXPECT_EQ(HandleOf(copy), foreign.handle);
    }
    EXPECT_TRUE(Alive(foreign.handle));
    KVMemoryBlock local;
    FillSequence(local, 12, 0);
    KVMemoryBlock copy(local);
    EXPECT_TRUE(copy.UseLocalBuffer());
    EXPECT_EQ(Bytes(copy), Bytes(local));
}

TEST(MemoryBlock, SwapExchangesEverything) {
    KVMemoryBlock platform;
    FillSequence(platform, 40, 0);
    const DHANDLE handle = HandleOf(platform);
    KVMemoryBlock local;
    ASSERT_EQ(local.Alloc(3, 0), KVNOERROR);
    const unsigned char abc[3] = {'a', 'b', 'c'};
    ASSERT_EQ(local.Write(3, abc, 0), KVNOERROR);
    // The two sides are in different forms, so handle, size, ownership and local bytes all have to
    // change places. If ownership stayed behind, the block would be freed by the wrong object or
    // not at all.
    EXPECT_EQ(platform.Swap(&local), KVNOERROR);
    EXPECT_EQ(HandleOf(local), handle);
    EXPECT_EQ(local.GetSize(), 40u);
    EXPECT_EQ(local.Alloc(1, 0), KVERR_ALREADY_ALLOCATED); // ownership moved too
    EXPECT_TRUE(platform.UseLocalBuffer());
    EXPECT_EQ(Bytes(platform), (std::vector<unsigned char>{'a', 'b', 'c'}));
}

TEST(OnDiskWords, ReadLittleEndianAtAnyAddress) {
    // The leading 0xEE shifts the values off their natural alignment. The DWORD reads start three
    // bytes apart, so at least one address is not a multiple of four. The last read takes EE 34 12
    // 78, lowest byte first, which gives 0x781234EE.
    unsigned char bytes[7] = {0xEE, 0x34, 0x12, 0x78, 0x56, 0x34, 0x12};
    EXPECT_EQ(KVODSReadWORD(bytes + 1), 0x1234);
    EXPECT_EQ(KVODSReadDWORD(bytes + 3), 0x12345678u);
    EXPECT_EQ(KVODSReadDWORD(bytes), 0x781234EEu);
}
