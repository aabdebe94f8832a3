// Item bodies and the item handle: type mapping, construction limits, raw
// access and its bounds, locking, resizing, whole-value operations, names,
// and the list forms that number and time values take before a save.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "folio/ods.h"
#include "folio/os.h"
#include "folio/status.h"
#include "items_util.h"
#include "kvapi/foundation/kvdtime.h"
#include "kvapi/foundation/kvnum.h"
#include "kvtest.h"
#include "kvapi/foundation/kvtext.h"

using items::Bytes;
using items::Header;
using items::ThrownBy;
using items::TypeWord;

namespace {

// --- Type mapping -------------------------------------------------------------------------

struct MapCase {
    // The stored type word. Its high byte is the type class, so 0x0501 and 0x0500 belong to the
    // same family.
    uint16_t datatype;
    uint16_t flags;
    // Matters for data type 0x0001, where the table expects a different result for some body
    // classes.
    KVCLASSID bodyclass;
    // The mapped type. For some classes of data type 0x0001 it carries marks in the top bits above
    // the 16-bit data type, so it needs 32 bits.
    uint32_t expected;
};

class MapItemTypeTest : public ::testing::TestWithParam<MapCase> {};

// Runs once for each row of the table below. The message prints the data type in hex and the class
// in decimal, because the parameter itself is a plain struct that would be hard to read in a
// failure.
TEST_P(MapItemTypeTest, MapsDataTypeAndClass) {
    const MapCase &c = GetParam();
    EXPECT_EQ(KVMapItemType(c.datatype, c.flags, c.bodyclass), c.expected)
        << std::hex << "datatype 0x" << c.datatype << " class " << std::dec << int(c.bodyclass);
}

// Each row gives data type, flags, body class and expected type. The single forms 0x0300, 0x0400
// and 0x0500 map to their list types, so 0x0500 gives 0x501. Rows with flags of 0x0004 or 0xFFFF
// show that flags do not change the result. For 0x0001 the class decides: an OLE object gives
// 0xC0000001, while a rich text body gives plain 1. Neighbours of valid types, such as 0x0017 and
// 0x0502, give 0.
INSTANTIATE_TEST_SUITE_P(
    Table, MapItemTypeTest,
    ::testing::Values(
        // Lists and their single forms, whatever the flags and class.
        MapCase{0x0500, 0, KVCLASSID_ItemBody, 0x501}, MapCase{0x0501, 0xFFFF, KVCLASSID_TextBody, 0x501},
        MapCase{0x0501, 0x0004, KVCLASSID_OLEObjectBody, 0x501},
        MapCase{0x0300, 0, KVCLASSID_ItemBody, 0x301}, MapCase{0x0301, 0x0004, KVCLASSID_NumbersBody, 0x301},
        MapCase{0x0400, 0, KVCLASSID_ItemBody, 0x401}, MapCase{0x0401, 0, KVCLASSID_DatetimesBody, 0x401},
        // Composite items by body class.
        MapCase{0x0001, 0, KVCLASSID_OLEObjectBody, 0xC0000001u},
        MapCase{0x0001, 0, KVCLASSID_FontTableBody, 0x80000001u},
        MapCase{0x0001, 0, KVCLASSID_ActionsBody, 0xA0000001u}, MapCase{0x0001, 0, KVCLASSID_ItemBody, 1},
        MapCase{0x0001, 0x0004, KVCLASSID_RichTextBody, 1},
        // Object, links table and the types that map to themselves.
        MapCase{0x0003, 0, KVCLASSID_ItemBody, 3}, MapCase{0x0007, 0, KVCLASSID_ItemBody, 7},
        MapCase{0x0002, 0, KVCLASSID_ItemBody, 2}, MapCase{0x0016, 0, KVCLASSID_ItemBody, 0x16},
        MapCase{0x0018, 0, KVCLASSID_ItemBody, 0x18}, MapCase{0x0100, 0, KVCLASSID_ItemBody, 0x100},
        MapCase{0x0200, 0, KVCLASSID_ItemBody, 0x200}, MapCase{0x0600, 0, KVCLASSID_ItemBody, 0x600},
        MapCase{0x0700, 0, KVCLASSID_ItemBody, 0x700},
        // Everything else is 0.
        MapCase{0x0000, 0, KVCLASSID_ItemBody, 0}, MapCase{0x0017, 0, KVCLASSID_ItemBody, 0},
        MapCase{0x0019, 0, KVCLASSID_ItemBody, 0}, MapCase{0x00FF, 0, KVCLASSID_ItemBody, 0},
        MapCase{0x0302, 0, KVCLASSID_ItemBody, 0}, MapCase{0x0502, 0, KVCLASSID_ItemBody, 0},
        MapCase{0xFFFF, 0, KVCLASSID_ItemBody, 0}));

// The flags start at 0x1234 so that the check for 0 proves the call writes them. Unmapping keeps
// the low 16 bits, so 0xC0000001 comes back as 0x0001 and the mark in the top bits is lost.
TEST(UnmapItemType, StoresLowWordAndNoFlags) {
    uint16_t datatype = 0, flags = 0x1234;
    KVUnmapItemType(0x301, &datatype, &flags);
    EXPECT_EQ(datatype, 0x0301);
    EXPECT_EQ(flags, 0);
    KVUnmapItemType(0xC0000001u, &datatype, &flags);
    EXPECT_EQ(datatype, 0x0001);
}

// A plain TEST without the session fixture, since it needs the library not to be initialized. The
// constructor has no status to return and throws, while SetValue on a handle returns the same code
// and leaves the handle null.
TEST(ItemBodyWithoutLibrary, ConstructorsThrowNotInitialized) {
    EXPECT_EQ(ThrownBy([] { delete new KVItemBody(); }), KVERR_SESSION_NOT_INITIALIZED);
    KVText t;
    EXPECT_EQ(t.SetValue(KVString(), 1), KVERR_SESSION_NOT_INITIALIZED);
    EXPECT_TRUE(t.IsNull());
}

// --- Bodies -------------------------------------------------------------------------------

class ItemBodyTest : public kvtest::SessionTest {
protected:
    // A free untyped body holding the bytes 0, 1, 2 ... (size bytes).
    KVItem Filled(uint32_t size) {
        // The bytes cover the whole value, including the first two where a type word would
        // normally stand. The type passed to the constructor is therefore not repeated in the
        // data. Values wrap at 256, so for large sizes byte 256 is 0 again.
        std::vector<uint8_t> data(size);
        for (uint32_t i = 0; i < size; ++i)
            data[i] = uint8_t(i);
        KVItem item;
        // The cast to a 32-bit type together with the 32-bit size picks the constructor that can
        // take sizes from 0 to beyond 65535, rather than the 16-bit one.
        item = new KVItemBody(data.data(), uint32_t(0x0600), size);
        return item;
    }
};

// A value must hold at least its two-byte type word and at most 65535 bytes. Null data is accepted
// when the size is in range, so the limits are tested here without any source bytes.
TEST_F(ItemBodyTest, DataConstructorSizeLimits) {
    struct {
        uint32_t size;
        KVSTATUS thrown;
    } cases[] = {{0, KVERR_INVALID_PARAMETER},
                 {1, KVERR_INVALID_PARAMETER},
                 {2, KVNOERROR},
                 {65535, KVNOERROR},
                 {65536, KVERR_INVALID_PARAMETER}};
    for (auto &c : cases) {
        EXPECT_EQ(ThrownBy([&] { delete new KVItemBody(nullptr, uint32_t(0x0600), c.size); }), c.thrown)
            << "size " << c.size;
    }
    // The 16-bit casts select a different constructor overload, which must apply the same lower
    // limit.
    EXPECT_EQ(ThrownBy([] { delete new KVItemBody(nullptr, uint16_t(0x0500), uint16_t(1)); }),
              KVERR_INVALID_PARAMETER);
    // The overload over an existing block has the lower limit too. Handle 1 is made up, so this
    // counts on the size being refused before the block is used.
    EXPECT_EQ(ThrownBy([] {
                  delete new KVItemBody(BLOCKID{1, 0, 0}, uint32_t(0x501), 1);
              }),
              KVERR_INVALID_PARAMETER);
}

TEST_F(ItemBodyTest, DataConstructorCopiesAndOwnsTheValue) {
    // The first two bytes are the type word 0x0600 with its low byte first, so here the data
    // agrees with the type argument.
    uint8_t data[] = {0x00, 0x06, 'a', 'b', 'c'};
    auto *body = new KVItemBody(data, uint32_t(0x0600), uint32_t(sizeof data));
    KVItem item(nullptr, body);
    EXPECT_EQ(Bytes(body), std::vector<uint8_t>(data, data + sizeof data));
    EXPECT_EQ(item.GetType(), 0x600u);
    EXPECT_EQ(item.GetFlags(), 0);
    EXPECT_TRUE(body->GetFreeValueMem());
    EXPECT_FALSE(item.IsDirty());
    // The handle is kept before Close, because the body's block ID is null afterwards and could no
    // longer be used to ask whether the memory was freed.
    DHANDLE pool = body->GetValueBlockID().pool;
    EXPECT_EQ(body->Close(), KVNOERROR);
    EXPECT_FALSE(items::Alive(pool));
    // A second Close is harmless: it answers with a warning instead of freeing the block again.
    EXPECT_EQ(body->Close(), KVWARN_NOT_OPEN);
    EXPECT_TRUE(body->IsValueBlockIDNull());
}

// A body built from a BLOCKID borrows the memory. The inner scope closes the body and ends its
// handle before the block is checked, so neither step may free it, and the test frees the block
// itself.
TEST_F(ItemBodyTest, BodyOverAGivenBlockNeverFreesIt) {
    DHANDLE handle = 0;
    ASSERT_EQ(OSMemAlloc(0, 12, &handle), NOERROR);
    {
        KVText text(KVItem(nullptr, new KVTextBody(BLOCKID{handle, 0, 0}, 12)));
        EXPECT_EQ(text.GetItemBody()->GetVDBType(), 0x0501);
        EXPECT_FALSE(text.GetItemBody()->GetFreeValueMem());
        EXPECT_EQ(text.GetItemBody()->Close(), KVNOERROR);
    }
    EXPECT_TRUE(items::Alive(handle));
    OSMemFree(handle);
}

// An access is valid when offset plus length does not pass the size, so offset 10 with length 0 is
// fine on a 10-byte value. The last case would wrap to 1 in 32-bit arithmetic (0xFFFFFFFF + 2) and
// must still be refused.
TEST_F(ItemBodyTest, ReadAndWriteBounds) {
    KVItem item = Filled(10);
    uint8_t buffer[16] = {};
    struct {
        uint32_t offset, length;
        KVSTATUS status;
    } cases[] = {{0, 10, KVNOERROR},
                 {10, 0, KVNOERROR},
                 {9, 1, KVNOERROR},
                 {10, 1, KVERR_OFFSET_OUT_OF_RANGE},
                 {0, 11, KVERR_OFFSET_OUT_OF_RANGE},
                 {0xFFFFFFFFu, 2, KVERR_OFFSET_OUT_OF_RANGE}};
    for (auto &c : cases) {
        // Read comes before Write so that each successful write puts back the bytes just read. In
        // the other order the first write would zero the value, and the check for 3 and 6 at the
        // end would fail.
        EXPECT_EQ(item.Read(c.offset, c.length, buffer), c.status) << c.offset << "+" << c.length;
        EXPECT_EQ(item.Write(c.offset, c.length, buffer), c.status) << c.offset << "+" << c.length;
    }
    uint8_t abc[] = {'x', 'y'};
    // Clears the dirty state left by the writes in the loop, so the check after the next write is
    // about that write.
    item.GetItemBody()->Save(nullptr);
    ASSERT_EQ(item.Write(4, 2, abc), KVNOERROR);
    EXPECT_TRUE(item.IsModified());
    ASSERT_EQ(item.Read(3, 4, buffer), KVNOERROR);
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 4), (std::vector<uint8_t>{3, 'x', 'y', 6}));
}

// Values are stored low byte first: the DWORD 0xA1B2C3D4 lies as D4 C3 B2 A1, so a WORD read at
// the same offset gives 0xC3D4. The size of the ODS type counts in the bounds check: in 8 bytes a
// DWORD fits at offset 4, but at 5 it would end at 9.
TEST_F(ItemBodyTest, ReadAndWriteOds) {
    KVItem item = Filled(8);
    uint32_t dword = 0xA1B2C3D4u;
    ASSERT_EQ(item.WriteODS(2, ODS_DWORD, &dword), KVNOERROR);
    uint16_t word = 0;
    ASSERT_EQ(item.ReadODS(2, ODS_WORD, &word), KVNOERROR);
    EXPECT_EQ(word, 0xC3D4);
    uint32_t back = 0;
    EXPECT_EQ(item.ReadODS(4, ODS_DWORD, &back), KVNOERROR);
    EXPECT_EQ(item.ReadODS(5, ODS_DWORD, &back), KVERR_OFFSET_OUT_OF_RANGE);
    EXPECT_EQ(item.WriteODS(6, ODS_DWORD, &dword), KVERR_OFFSET_OUT_OF_RANGE);
}

// Expanding 6 bytes by 3 at offset 2 keeps bytes 0 and 1, opens a gap at 2 to 4 and moves the old
// bytes 2 to 5 up to offset 5. What the gap contains is not checked, so callers should fill it.
TEST_F(ItemBodyTest, ExpandOpensAGapAndGrowsTheBlock) {
    KVItem item = Filled(6);
    ASSERT_EQ(item.Expand(2, 3), KVNOERROR);
    ASSERT_EQ(item.GetValueSize(), 9u);
    std::vector<uint8_t> bytes = Bytes(item.GetItemBody());
    EXPECT_EQ(bytes[0], 0);
    EXPECT_EQ(bytes[1], 1);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 5, bytes.end()), (std::vector<uint8_t>{2, 3, 4, 5}));

    ASSERT_EQ(item.Expand(9, 2), KVNOERROR); // at the end: appends
    EXPECT_EQ(item.GetValueSize(), 11u);
    // The value now has 11 bytes. Offset 11 would append, but 12 lies past the end.
    EXPECT_EQ(item.Expand(12, 1), KVERR_OFFSET_OUT_OF_RANGE);
    // Resets the dirty state, so that the zero-length Expand can be seen to leave the value
    // unmodified.
    item.GetItemBody()->Save(nullptr);
    EXPECT_EQ(item.Expand(3, 0), KVNOERROR);
    EXPECT_EQ(item.GetValueSize(), 11u);
    EXPECT_FALSE(item.IsDirty());
}

// 65000 + 536 is 65536, one byte too many, while adding 535 reaches exactly 65535. The refused
// calls must leave the size as it was.
TEST_F(ItemBodyTest, ExpandAndResizeStopAtTheValueLimit) {
    KVItem item = Filled(65000);
    EXPECT_EQ(item.Expand(0, 536), KVERR_SIZE_LIMIT_EXCEEDED);
    EXPECT_EQ(item.GetItemBody()->ResizeValue(65536), KVERR_SIZE_LIMIT_EXCEEDED);
    EXPECT_EQ(item.GetValueSize(), 65000u);
    EXPECT_EQ(item.Expand(65000, 535), KVNOERROR);
    EXPECT_EQ(item.GetValueSize(), 65535u);
}

// Shorten(2, 5) removes bytes 2 to 6 and moves the tail 7, 8, 9 down. The value size falls to 5
// while the allocation stays the same, so the allocated size of the block must not be taken for
// the value size.
TEST_F(ItemBodyTest, ShortenRemovesBytesAndKeepsTheBlock) {
    KVItem item = Filled(10);
    DWORD allocated = 0;
    OSMemGetSize(item.GetItemBody()->GetValueBlockID().pool, &allocated);
    ASSERT_EQ(item.Shorten(2, 5), KVNOERROR);
    EXPECT_EQ(Bytes(item.GetItemBody()), (std::vector<uint8_t>{0, 1, 7, 8, 9}));
    DWORD after = 0;
    OSMemGetSize(item.GetItemBody()->GetValueBlockID().pool, &after);
    EXPECT_EQ(after, allocated);
    // The bounds follow the new size of 5: 3 + 3 passes it, while removing 0 bytes at the very end
    // is allowed.
    EXPECT_EQ(item.Shorten(3, 3), KVERR_OFFSET_OUT_OF_RANGE);
    EXPECT_EQ(item.Shorten(5, 0), KVNOERROR);
    EXPECT_EQ(item.GetValueSize(), 5u);
}

TEST_F(ItemBodyTest, ResizeValue) {
    KVItem item = Filled(6);
    KVItemBody *body = item.GetItemBody();
    // One byte cannot hold the type word. The refused call must not mark the body dirty either.
    EXPECT_EQ(body->ResizeValue(1), KVERR_INVALID_PARAMETER);
    EXPECT_FALSE(body->IsDirty());
    EXPECT_EQ(body->ResizeValue(6), KVNOERROR); // same size: only the dirty bit
    EXPECT_TRUE(body->IsDirty());
    EXPECT_EQ(body->ResizeValue(100), KVNOERROR);
    EXPECT_EQ(body->GetValueSize(), 100u);
    std::vector<uint8_t> bytes = Bytes(body);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 6),
              (std::vector<uint8_t>{0, 1, 2, 3, 4, 5}));
    // Shrinking cuts the end off and keeps the leading bytes, and an odd size such as 3 is
    // allowed.
    EXPECT_EQ(body->ResizeValue(3), KVNOERROR);
    EXPECT_EQ(Bytes(body), (std::vector<uint8_t>{0, 1, 2}));

    // A body made without data has no value at all, which differs from a handle without a body.
    // Even a zero-length read fails, with KVERR_UNDEFINED_ITEM. Calls that return a status report
    // it, while those returning a pointer or a block ID throw it.
    KVItem empty;
    empty = new KVItemBody();
    EXPECT_EQ(empty.GetItemBody()->ResizeValue(10), KVERR_UNDEFINED_ITEM);
    uint8_t b = 0;
    EXPECT_EQ(empty.Read(0, 0, &b), KVERR_UNDEFINED_ITEM);
    EXPECT_EQ(empty.Write(0, 0, &b), KVERR_UNDEFINED_ITEM);
    EXPECT_EQ(empty.Expand(0, 1), KVERR_UNDEFINED_ITEM);
    EXPECT_EQ(ThrownBy([&] { empty.GetItemBody()->LockValuePtr(); }), KVERR_UNDEFINED_ITEM);
    EXPECT_EQ(ThrownBy([&] { empty.GetItemBody()->GetValueBlockID(); }), KVERR_UNDEFINED_ITEM);
}

// The platform's refusal to reallocate a locked block serves as a probe for whether the body still
// holds a lock. Each lock needs its own unlock, and a nested lock returns the same address.
TEST_F(ItemBodyTest, LocksNestAndResizeReleasesThem) {
    KVItem item = Filled(8);
    KVItemBody *body = item.GetItemBody();
    DHANDLE pool = body->GetValueBlockID().pool;
    void *first = body->LockValuePtr();
    EXPECT_EQ(body->LockValuePtr(), first);
    body->UnlockValuePtr(0);
    // Still locked once: the platform refuses to move the block.
    EXPECT_EQ(OSMemRealloc(pool, 64), ERR_BLOCK_LOCKED);
    body->UnlockValuePtr(0);
    EXPECT_EQ(OSMemRealloc(pool, 64), NOERROR);

    body->LockValuePtr();
    body->LockValuePtr();
    // The argument 1 releases every lock the body holds. Two were taken, so if just one were
    // dropped the next reallocation would fail.
    body->UnlockValuePtr(1);
    EXPECT_EQ(OSMemRealloc(pool, 32), NOERROR);
    body->UnlockValuePtr(0); // not locked: nothing happens

    body->LockValuePtr();
    // Pointers from earlier LockValuePtr calls must not be used after a resize. The lock must be
    // taken again, since it is gone and the block may have moved.
    EXPECT_EQ(body->ResizeValue(40), KVNOERROR); // resizing drops the body's own locks
    EXPECT_EQ(OSMemRealloc(pool, 48), NOERROR);
}

TEST_F(ItemBodyTest, AssignAndAlloc) {
    KVItem item;
    // Alloc on an empty handle creates the body, and the new value counts as dirty at once.
    ASSERT_EQ(item.Alloc(12, 0x301), KVNOERROR);
    KVItemBody *body = item.GetItemBody();
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(item.GetValueSize(), 12u);
    EXPECT_EQ(body->GetVDBType(), 0x0301);
    EXPECT_EQ(item.GetType(), 0x301u);
    EXPECT_TRUE(item.IsDirty());
    DHANDLE pool = body->GetValueBlockID().pool;

    uint8_t data[20];
    for (int i = 0; i < 20; ++i)
        data[i] = uint8_t(100 + i);
    // Growing from 12 to 20 bytes keeps the same memory handle, so the block is resized rather
    // than replaced.
    ASSERT_EQ(body->Assign(data, 0x600, 20), KVNOERROR);
    EXPECT_EQ(Bytes(body), std::vector<uint8_t>(data, data + 20));
    EXPECT_EQ(body->GetValueBlockID().pool, pool);
    // A smaller size keeps the block and its allocation.
    DWORD allocated = 0;
    OSMemGetSize(pool, &allocated);
    // Null data with a nonzero size keeps the present bytes and changes just the size, leaving the
    // first four here.
    ASSERT_EQ(body->Assign(nullptr, 0x600, 4), KVNOERROR);
    DWORD after = 0;
    OSMemGetSize(pool, &after);
    EXPECT_EQ(after, allocated);
    EXPECT_EQ(Bytes(body), std::vector<uint8_t>(data, data + 4));

    // Size 0 is refused when data is given, but with null data it means dropping the value: the
    // block is freed, the block ID becomes null and the body no longer owns memory.
    EXPECT_EQ(body->Assign(data, 0x600, 0), KVERR_INVALID_PARAMETER);
    EXPECT_EQ(body->Assign(nullptr, 0x600, 0), KVNOERROR);
    EXPECT_TRUE(body->IsValueBlockIDNull());
    EXPECT_FALSE(body->GetFreeValueMem());
    EXPECT_FALSE(items::Alive(pool));
    EXPECT_EQ(body->Assign(nullptr, 0x600, 65536), KVERR_SIZE_LIMIT_EXCEEDED);
}

// The caller owns the copy and must free its handle, as done below. The original is overwritten
// with zeros before the copy is read, so memory shared between the two would show up.
TEST_F(ItemBodyTest, CopyValueIsIndependent) {
    KVItem item = Filled(6);
    BLOCKID copy{};
    ASSERT_EQ(item.GetItemBody()->CopyValue(&copy), KVNOERROR);
    EXPECT_EQ(copy.block, 0);
    EXPECT_NE(copy.pool, item.GetItemBody()->GetValueBlockID().pool);
    uint8_t zero[6] = {};
    item.Write(0, 6, zero);
    auto *p = static_cast<uint8_t *>(OSLockObject(copy.pool));
    EXPECT_EQ(std::vector<uint8_t>(p, p + 6), (std::vector<uint8_t>{0, 1, 2, 3, 4, 5}));
    OSUnlockObject(copy.pool);
    OSMemFree(copy.pool);
    // A null target is a programming error, so it throws an assertion failure instead of returning
    // a status.
    EXPECT_EQ(ThrownBy([&] { item.GetItemBody()->CopyValue(nullptr); }), KVERR_ASSERT_FAILED);
}

// A name may fill KVITEMNAMESIZE bytes completely and can still be read back as a terminated
// string. The limit counts bytes rather than characters: 129 accented letters take 258 bytes and
// are refused.
TEST_F(ItemBodyTest, NamesAreBoundedToTheBuffer) {
    KVItemBody *body = new KVItemBody();
    KVItem item(nullptr, body);
    std::string longest(KVITEMNAMESIZE, 'n');
    ASSERT_EQ(body->SetName(KVString(longest.c_str())), KVNOERROR);
    EXPECT_EQ(body->GetNameLength(), KVITEMNAMESIZE);
    EXPECT_EQ(std::string(body->GetNamePtr()), longest);

    // One byte more, in ASCII or as multi-byte characters, is refused and
    // leaves the name as it was.
    EXPECT_EQ(body->SetName(KVString((longest + "x").c_str())), KVERR_STRING_TOO_LONG);
    std::string accents;
    for (int i = 0; i < 129; ++i)
        accents += "\xC3\xA9"; // 129 x 2 OMBCS bytes
    EXPECT_EQ(body->SetName(KVString(accents.c_str())), KVERR_STRING_TOO_LONG);
    EXPECT_EQ(body->GetNameLength(), KVITEMNAMESIZE);
    EXPECT_EQ(std::string(body->GetNamePtr()), longest);

    // A free value answers the empty name and has no modification time.
    EXPECT_TRUE(item.GetName().IsNull());
    EXPECT_FALSE(item.IsNoteItem());
    EXPECT_EQ(ThrownBy([&] { item.GetLastModified(); }), KVERR_NOT_NOTE_ITEM);
}

// IsType compares with the mapped type, not the stored word. The word 0x0017 maps to 0, so
// IsType(0) holds and IsType(0x17) does not. The argument 0xFFFFFFFF matches whatever the type is.
TEST_F(ItemBodyTest, TypeTests) {
    KVItem item = Filled(2);
    item.GetItemBody()->SetVDBType(0x0017);
    EXPECT_EQ(item.GetType(), 0u);
    EXPECT_TRUE(item.IsType(0xFFFFFFFFu));
    EXPECT_TRUE(item.IsType(0));
    EXPECT_FALSE(item.IsType(0x17));
    EXPECT_FALSE(item.GetItemBody()->IsList());
    for (uint16_t t : {0x0301, 0x0401, 0x0501}) {
        item.GetItemBody()->SetVDBType(t);
        EXPECT_TRUE(item.GetItemBody()->IsList()) << t;
    }
}

// Without a body, calls that return a status report KVERR_OBJECT_NOT_INITIALIZED and calls that
// return something else throw it, even IsType with the match-all argument. IsNoteItem, GetItemBody
// and GetClassID still answer, so they can be used to examine such a handle.
TEST_F(ItemBodyTest, HandleWithoutBody) {
    KVItem item;
    uint8_t b = 0;
    EXPECT_EQ(item.Read(0, 1, &b), KVERR_OBJECT_NOT_INITIALIZED);
    EXPECT_EQ(item.Write(0, 1, &b), KVERR_OBJECT_NOT_INITIALIZED);
    EXPECT_EQ(item.Expand(0, 1), KVERR_OBJECT_NOT_INITIALIZED);
    EXPECT_EQ(item.Shorten(0, 1), KVERR_OBJECT_NOT_INITIALIZED);
    EXPECT_EQ(item.ReadODS(0, ODS_WORD, &b), KVERR_OBJECT_NOT_INITIALIZED);
    EXPECT_EQ(item.WriteODS(0, ODS_WORD, &b), KVERR_OBJECT_NOT_INITIALIZED);
    EXPECT_EQ(ThrownBy([&] { item.GetType(); }), KVERR_OBJECT_NOT_INITIALIZED);
    EXPECT_EQ(ThrownBy([&] { item.GetName(); }), KVERR_OBJECT_NOT_INITIALIZED);
    EXPECT_EQ(ThrownBy([&] { item.IsType(0xFFFFFFFFu); }), KVERR_OBJECT_NOT_INITIALIZED);
    EXPECT_EQ(ThrownBy([&] { item.GetValueSize(); }), KVERR_OBJECT_NOT_INITIALIZED);
    EXPECT_EQ(ThrownBy([&] { item.IsDirty(); }), KVERR_OBJECT_NOT_INITIALIZED);
    EXPECT_EQ(ThrownBy([&] { item.SetExpandOnSave(1); }), KVERR_OBJECT_NOT_INITIALIZED);
    EXPECT_FALSE(item.IsNoteItem());
    EXPECT_EQ(item.GetItemBody(), nullptr);
    EXPECT_EQ(item.GetClassID(), KVCLASSID_Item);

    // In this mode a failing status is thrown even by calls that normally return it. The setting
    // is global and has to be switched off again, or later tests would see exceptions where they
    // expect statuses.
    KVSetThrowAllErrorsGlobal(1);
    EXPECT_EQ(ThrownBy([&] { item.Read(0, 1, &b); }), KVERR_OBJECT_NOT_INITIALIZED);
    KVSetThrowAllErrorsGlobal(0);
}

TEST_F(ItemBodyTest, ListEntryCountHeaderIsUnaligned) {
    uint8_t buffer[7] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    // Starting at buffer + 1 forces an odd address for one of the two possible alignments of the
    // buffer. The header is four bytes, list count then range count, low byte first: 0x1234
    // becomes 34 12. The 0xEE bytes around it show that nothing else is written.
    KVItemBody::SetListEntryCount(buffer + 1, 0x1234, 0xFFFF);
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 7),
              (std::vector<uint8_t>{0xEE, 0x34, 0x12, 0xFF, 0xFF, 0xEE, 0xEE}));
    uint16_t ranges = 0;
    EXPECT_EQ(KVItemBody::GetListEntryCount(buffer + 1, &ranges), 0x1234u);
    EXPECT_EQ(ranges, 0xFFFF);
    EXPECT_EQ(KVItemBody::GetListEntryCount(buffer + 1, nullptr), 0x1234u);
    // Both counts are stored in 16 bits, so 0x10000 must be refused instead of being cut to 0.
    EXPECT_EQ(ThrownBy([&] { KVItemBody::SetListEntryCount(buffer, 0x10000, 0); }), KVERR_ASSERT_FAILED);
    EXPECT_EQ(ThrownBy([&] { KVItemBody::SetListEntryCount(buffer, 0, 0x10000); }), KVERR_ASSERT_FAILED);
    EXPECT_EQ(ThrownBy([&] { KVItemBody::GetListEntryCount(nullptr, nullptr); }), KVERR_ASSERT_FAILED);
}

// --- List forms of numbers (the shared number and time algorithms) -------------------------------

class ListFormTest : public kvtest::SessionTest {
protected:
    static KVNumbers Single(double d) {
        KVNumbers n;
        n.SetValue(d);
        return n;
    }
    static KVNumbers Empty() {
        KVNumbers n;
        // Here the size counts the data after the type word, so 0 is allowed and gives a number
        // value with no number in it.
        n = KVItem(nullptr, new KVNumbersBody(nullptr, TYPE_NUMBER, 0));
        return n;
    }
    // Bounds come in pairs, low and high, so four bounds make two ranges.
    static KVNumbers List(std::vector<double> entries, std::vector<double> bounds = {}) {
        return items::NumberList(entries, bounds);
    }
};

// The list form takes 2 bytes of type word, 4 of counts and 8 per number, so one number needs 14
// and an empty list 6. The type is kept both in the body and in the value's first two bytes, and
// both must change together.
TEST_F(ListFormTest, ExpandSingleNumber) {
    KVNumbers n = Single(3.25);
    KVItemBody *body = n.GetItemBody();
    ASSERT_EQ(body->ExpandToList(), KVNOERROR);
    EXPECT_EQ(body->GetVDBType(), TYPE_NUMBER_RANGE);
    EXPECT_EQ(TypeWord(body), TYPE_NUMBER_RANGE);
    EXPECT_EQ(n.GetValueSize(), 14u);
    EXPECT_EQ(Header(body), std::make_pair(1u, uint16_t(0)));
    EXPECT_EQ(double(n[0]), 3.25);
    EXPECT_EQ(n.GetCount(), 1u);

    KVNumbers e = Empty();
    ASSERT_EQ(e.GetItemBody()->ExpandToList(), KVNOERROR);
    EXPECT_EQ(e.GetValueSize(), 6u);
    EXPECT_EQ(Header(e.GetItemBody()), std::make_pair(0u, uint16_t(0)));
    EXPECT_EQ(e.GetCount(), 0u);

    // A list is left alone.
    ASSERT_EQ(body->ExpandToList(), KVNOERROR);
    EXPECT_EQ(n.GetValueSize(), 14u);
}

// A list shrinks to the single form when it holds exactly one entry and no range: dropping the 4
// count bytes takes 14 bytes to 10. A lone range or two entries cannot be expressed as a single
// number and stay byte for byte the same.
TEST_F(ListFormTest, CompactOnlyASingleListEntry) {
    KVNumbers one = List({7.5});
    ASSERT_EQ(one.GetItemBody()->CompactList(), KVNOERROR);
    EXPECT_EQ(one.GetItemBody()->GetVDBType(), TYPE_NUMBER);
    EXPECT_EQ(TypeWord(one.GetItemBody()), TYPE_NUMBER);
    EXPECT_EQ(one.GetValueSize(), 10u);
    EXPECT_EQ(double(one[0]), 7.5);

    KVNumbers range = List({}, {1, 2});
    std::vector<uint8_t> before = Bytes(range.GetItemBody());
    ASSERT_EQ(range.GetItemBody()->CompactList(), KVNOERROR);
    EXPECT_EQ(Bytes(range.GetItemBody()), before);

    KVNumbers two = List({1, 2});
    before = Bytes(two.GetItemBody());
    ASSERT_EQ(two.GetItemBody()->CompactList(), KVNOERROR);
    EXPECT_EQ(Bytes(two.GetItemBody()), before);
}

TEST_F(ListFormTest, CompactOrExpandBeforeSave) {
    // An empty single number becomes an empty list.
    KVNumbers e = Empty();
    // Set by hand, so that the clean state checked afterwards is the work of CompactOrExpand.
    e.GetItemBody()->SetDirty(1);
    ASSERT_EQ(e.GetItemBody()->CompactOrExpand(), KVNOERROR);
    EXPECT_EQ(e.GetItemBody()->GetVDBType(), TYPE_NUMBER_RANGE);
    EXPECT_EQ(e.GetValueSize(), 6u);
    EXPECT_FALSE(e.IsDirty());

    // With expand-on-save a single number becomes a one-entry list ...
    KVNumbers s = Single(2);
    // This setting decides the direction. Without it the one-entry list further down is compacted
    // instead.
    s.SetExpandOnSave(1);
    ASSERT_EQ(s.GetItemBody()->CompactOrExpand(), KVNOERROR);
    EXPECT_EQ(s.GetValueSize(), 14u);
    // ... and without it a one-entry list becomes a single number.
    KVNumbers l = List({4});
    ASSERT_EQ(l.GetItemBody()->CompactOrExpand(), KVNOERROR);
    EXPECT_EQ(l.GetValueSize(), 10u);
    EXPECT_EQ(double(l[0]), 4.0);
}

// Deleting the entries also turns the list type back into the single type, leaving just the 2-byte
// type word. The Save calls reset the dirty state, which separates a real deletion from one on an
// already empty value. A null handle has nothing to delete and reports success.
TEST_F(ListFormTest, DeleteAllLeavesAnEmptySingleValue) {
    KVNumbers n = List({1, 2, 3});
    n.GetItemBody()->Save(nullptr);
    ASSERT_EQ(n.DeleteAll(), KVNOERROR);
    EXPECT_EQ(n.GetValueSize(), 2u);
    EXPECT_EQ(TypeWord(n.GetItemBody()), TYPE_NUMBER);
    EXPECT_EQ(n.GetCount(), 0u);
    EXPECT_TRUE(n.IsDirty());

    n.GetItemBody()->Save(nullptr);
    ASSERT_EQ(n.DeleteAll(), KVNOERROR); // empty: nothing changes
    EXPECT_FALSE(n.IsDirty());
    KVNumbers null;
    EXPECT_EQ(null.DeleteAll(), KVNOERROR);
}

// A range counts as one entry whatever its width: two numbers plus four bounds, which are two
// ranges, make 4.
TEST_F(ListFormTest, CountIncludesRanges) {
    KVNumbers n = List({1, 2}, {5, 6, 7, 8});
    EXPECT_EQ(n.GetCount(), 4u);
    EXPECT_EQ(Empty().GetCount(), 0u);
    EXPECT_EQ(Single(1).GetCount(), 1u);
}

TEST_F(ListFormTest, SetValueCopiesTheWholeValue) {
    KVNumbers source = List({1, 2, 3});
    KVNumbers target = Single(9);
    // The values become equal but the handles keep separate bodies, so later edits to one do not
    // reach the other.
    ASSERT_EQ(target.SetValue(source), KVNOERROR);
    EXPECT_EQ(Bytes(target.GetItemBody()), Bytes(source.GetItemBody()));
    EXPECT_EQ(target.GetCount(), 3u);
    EXPECT_NE(target.GetItemBody(), source.GetItemBody());

    // Copying from a null handle empties this handle.
    ASSERT_EQ(target.SetValue(KVNumbers()), KVNOERROR);
    EXPECT_TRUE(target.IsNull());

    // The body's own SetValue with a null other makes an empty single value.
    ASSERT_EQ(source.GetItemBody()->SetValue(KVItem()), KVNOERROR);
    EXPECT_EQ(source.GetValueSize(), 2u);
    EXPECT_EQ(TypeWord(source.GetItemBody()), TYPE_NUMBER);
    EXPECT_EQ(source.GetCount(), 0u);

    // Self-copy leaves the value as it is.
    KVNumbers self = List({4, 5});
    std::vector<uint8_t> before = Bytes(self.GetItemBody());
    ASSERT_EQ(self.SetValue(self), KVNOERROR);
    EXPECT_EQ(Bytes(self.GetItemBody()), before);
}

// A number body does not convert text. Handing it an item of another class throws an assertion
// failure.
TEST_F(ListFormTest, SetValueOfAnotherClassAsserts) {
    KVNumbers n = Single(1);
    KVText t;
    t.SetValue(KVString("x"), 1);
    EXPECT_EQ(ThrownBy([&] { n.GetItemBody()->SetValue(t); }), KVERR_ASSERT_FAILED);
}

} // namespace
