// Collection positions, find keys and find options.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "kvapi/views/vfindkey.h"
#include "kvapi/views/vfindopt.h"
#include "kvapi/views/viewpos.h"
#include "kvtest.h"

namespace {

using kvtest::ThrownBy;

// Checks the small value types that describe a place in a collection and a search through it,
// using values built in memory and no view. Positions are built from raw records made by Path and
// read back as text, level and order. Find keys are tried one at a time and then packed into the
// item table that a key list builds on request. Failures come back in two ways: key constructors,
// Append and SetComparison report a status, while conversions, comparisons, subscripts and table
// building throw, which ThrownBy turns into a status to compare.
class ValuesTest : public kvtest::SessionTest {};

// Level counts from zero, so {1, 2, 3} gives Level 2. Pass 1 to 32 numbers: an empty list would
// wrap Level to 0xFFFF, and more than 32 would write past EntryNumber.
COLLECTIONPOSITION Path(std::vector<DWORD> numbers, BYTE minLevel = 0, BYTE maxLevel = 31) {
    COLLECTIONPOSITION p;
    std::memset(&p, 0, sizeof p);
    p.Level = static_cast<WORD>(numbers.size() - 1);
    p.MinLevel = minLevel;
    p.MaxLevel = maxLevel;
    for (size_t i = 0; i < numbers.size(); ++i)
        p.EntryNumber[i] = numbers[i];
    return p;
}

std::string Text(const KVString &s) {
    // The byte count sets the length, so the result does not depend on a terminating zero.
    return std::string(s.GetBuf(), s.GetByteCount());
}

TEST_F(ValuesTest, NewPositionIsTheFirstEntry) {
    KVVFPosition p;
    EXPECT_EQ(0, p.GetCollectionPosition()->Level);
    EXPECT_EQ(31, p.GetCollectionPosition()->MaxLevel);
    EXPECT_EQ(1u, p.GetDocLevel());
    EXPECT_EQ("1", Text(p.GetDocNumber('.')));
}

TEST_F(ValuesTest, PositionTextAndLevel) {
    COLLECTIONPOSITION r = Path({1, 2, 3});
    KVVFPosition p(&r);
    EXPECT_EQ(3u, p.GetDocLevel());
    EXPECT_EQ("1.2.3", Text(p.GetDocNumber('.')));
    EXPECT_EQ("1, 2, 3", Text(p.GetDocNumber(KVString(", "))));
}

TEST_F(ValuesTest, PositionsOrderLikeTheCollection) {
    struct Case {
        // The first differing number decides before depth does: {2} comes after {1, 9, 9}. When
        // one path begins the other, the shorter comes first, so a parent precedes its children.
        std::vector<DWORD> a, b;
        int order;
    } cases[] = {
        {{1, 2}, {1, 2, 1}, -1}, {{1, 2}, {1, 2, 7}, -1}, {{1, 3}, {1, 2, 5}, 1},
        {{2}, {1, 9, 9}, 1},     {{1, 2}, {1, 2}, 0},
    };
    for (const Case &c : cases) {
        COLLECTIONPOSITION a = Path(c.a), b = Path(c.b);
        KVVFPosition p(&a);
        EXPECT_EQ(c.order, p.Compare(&b));
        // The operand is a pointer, but the operators compare the record behind it, not its
        // address.
        EXPECT_EQ(c.order == 0, p == &b);
        EXPECT_EQ(c.order < 0, p < &b);
        EXPECT_EQ(c.order > 0, p > &b);
    }
    // Level limits take no part in order or equality.
    COLLECTIONPOSITION a = Path({4, 1}, 0, 31), b = Path({4, 1}, 1, 2);
    KVVFPosition pa(&a), pb(&b);
    EXPECT_TRUE(pa == pb);
    EXPECT_EQ(0, pa.Compare(&b));
}

TEST_F(ValuesTest, ShallowerAssignmentKeepsDeeperNumbersWithoutEffect) {
    COLLECTIONPOSITION deep = Path({1, 2, 3}), shallow = Path({5});
    KVVFPosition p(&deep);
    p = &shallow;
    // The shallow record was zeroed, so a 3 here shows that only the numbers up to its Level were
    // copied. Code reading EntryNumber directly must stop at Level.
    EXPECT_EQ(3u, p.GetCollectionPosition()->EntryNumber[2]);
    EXPECT_EQ("5", Text(p.GetDocNumber('.')));
    EXPECT_TRUE(p == &shallow);
}

TEST_F(ValuesTest, NullPositions) {
    KVVFPosition p;
    // The cast picks the raw record overload. Assigning null is allowed and leaves the position
    // without a record, so the error comes only on later use.
    p = static_cast<const COLLECTIONPOSITION *>(nullptr);
    EXPECT_EQ(nullptr, p.GetCollectionPosition());
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, ThrownBy([&] { p.Reset(); }));
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, ThrownBy([&] { p.GetDocLevel(); }));
    KVVFPosition copy(p);
    EXPECT_EQ(nullptr, copy.GetCollectionPosition());
    KVVFPosition valid;
    // A position without a record is an uninitialized object even as the right operand, whereas a
    // null record pointer is a bad parameter.
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, ThrownBy([&] { (void)(valid == p); }));
    EXPECT_EQ(KVERR_NULL_POINTER_PARAMETER,
              ThrownBy([&] { valid.Compare(static_cast<const COLLECTIONPOSITION *>(nullptr)); }));
    COLLECTIONPOSITION r = Path({2});
    p = &r;
    EXPECT_EQ(1u, p.GetDocLevel());
}

// A Level past 31 from outside would copy past the 132-byte record.
TEST_F(ValuesTest, LevelsAbove31AreRefused) {
    COLLECTIONPOSITION bad = Path({1});
    bad.Level = 32;
    EXPECT_EQ(KVERR_INVALID_PARAMETER, ThrownBy([&] { KVVFPosition p(&bad); }));
    KVVFPosition p;
    EXPECT_EQ(KVERR_INVALID_PARAMETER, ThrownBy([&] { p = &bad; }));
    EXPECT_EQ(1u, p.GetDocLevel()); // unchanged
    bad.Level = 0xFFFF;
    EXPECT_EQ(KVERR_INVALID_PARAMETER, ThrownBy([&] { p.Compare(&bad); }));
    // 32 numbers give Level 31, the highest accepted, which GetDocLevel reports as 32.
    COLLECTIONPOSITION deepest = Path(std::vector<DWORD>(32, 1));
    KVVFPosition ok(&deepest);
    EXPECT_EQ(32u, ok.GetDocLevel());
}

TEST_F(ValuesTest, KeysConvertBackAndRefuseOtherKinds) {
    // Starting from a value other than KVNOERROR proves that the constructor writes the status on
    // success too.
    KVSTATUS status = 1;
    KVVFFindKey number(2.5, &status);
    ASSERT_EQ(KVNOERROR, status);
    EXPECT_EQ(2.5, static_cast<double>(number));
    EXPECT_EQ(KVERR_INVALID_CONVERSION, ThrownBy([&] { (void)static_cast<KVString>(number); }));
    KVVFFindKey text(KVString("abc"), &status);
    ASSERT_EQ(KVNOERROR, status);
    EXPECT_EQ("abc", Text(static_cast<KVString>(text)));
    // The size includes the two-byte type word: 2 + 3 = 5.
    EXPECT_EQ(5, text.GetValueSize());
    KVVFFindKey empty(KVString(""), &status);
    EXPECT_EQ(KVERR_PARAMETER_OUT_OF_RANGE, status);
    // The refused key holds no value of either kind, so the conversion reports an uninitialized
    // object rather than a wrong type.
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, ThrownBy([&] { (void)static_cast<double>(empty); }));
}

TEST_F(ValuesTest, TextKeyLengthLimits) {
    KVSTATUS status = 1;
    // With its type word this text takes 65535 bytes, the most a WORD can hold; one more character
    // would need 65536.
    KVVFFindKey longest(KVString(std::string(65533, 'x').c_str()), &status);
    EXPECT_EQ(KVNOERROR, status);
    KVVFFindKey tooLong(KVString(std::string(65534, 'x').c_str()), &status);
    EXPECT_EQ(KVERR_STRING_TOO_LONG, status);
    KVVFFindKeys keys;
    EXPECT_EQ(KVERR_PARAMETER_OUT_OF_RANGE, keys.Append(KVString("")));
    EXPECT_EQ(0u, keys.GetCount());
    // The key fits by itself, but the table adds a 4-byte header and a 4-byte entry: 4 + 4 + 2 +
    // 65526 = 65536, one too many. Append therefore succeeds and the failure appears only when the
    // table is built.
    ASSERT_EQ(KVNOERROR, keys.Append(KVString(std::string(65526, 'x').c_str())));
    EXPECT_EQ(KVERR_ITEM_TABLE_TOO_BIG, ThrownBy([&] { keys.GetItemTable(); }));
}

TEST_F(ValuesTest, KeyTableLayout) {
    KVVFFindKeys keys;
    ASSERT_EQ(KVNOERROR, keys.Append(KVString("ab")));
    ASSERT_EQ(KVNOERROR, keys.Append(7.0));
    const unsigned char *t = static_cast<const unsigned char *>(keys.GetItemTable());
    WORD words[6];
    std::memcpy(words, t, sizeof words);
    // Total length: header 4, two entries of 4, "ab" with its type word 4, and the number with its
    // type word 10, which makes 26.
    EXPECT_EQ(4 + 8 + 4 + 10, words[0]);
    EXPECT_EQ(2, words[1]);
    // Each entry is a pair of name length and value length. Find keys have no names, so the first
    // is 0.
    EXPECT_EQ(0, words[2]);
    EXPECT_EQ(4, words[3]);
    EXPECT_EQ(0, words[4]);
    EXPECT_EQ(10, words[5]);
    // Values start at offset 12, after the header and both entries. The literal is split because
    // \x05ab would be read as a single hex escape.
    EXPECT_EQ(0, std::memcmp(t + 12,
                             "\x00\x05"
                             "ab",
                             4));
    // Without a change to the keys, repeated calls return the same table. The counts below show
    // that Append and DeleteAllKeys make it be built again.
    EXPECT_EQ(keys.GetItemTable(), keys.GetItemTable());
    ASSERT_EQ(KVNOERROR, keys.Append(KVString("c")));
    std::memcpy(words, keys.GetItemTable(), 4);
    EXPECT_EQ(3, words[1]);
    keys.DeleteAllKeys();
    ASSERT_EQ(KVNOERROR, keys.Append(KVString("z")));
    std::memcpy(words, keys.GetItemTable(), 4);
    EXPECT_EQ(1, words[1]);
    EXPECT_EQ(KVERR_SUBSCRIPT_OUT_OF_RANGE, ThrownBy([&] { keys[1]; }));
}

TEST_F(ValuesTest, AssigningKeyListsCopiesTheKeys) {
    KVVFFindKeys two, three;
    ASSERT_EQ(KVNOERROR, two.Append(KVString("a")));
    ASSERT_EQ(KVNOERROR, two.Append(1.0));
    // The target starts longer than the source, so the assignment must also drop the surplus key.
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(KVNOERROR, three.Append(KVString("x")));
    three = two;
    ASSERT_EQ(2u, three.GetCount());
    EXPECT_EQ("a", Text(static_cast<KVString>(three[0])));
    EXPECT_EQ(1.0, static_cast<double>(three[1]));
    // Different addresses show that the lists do not share key objects.
    EXPECT_NE(&two[0], &three[0]);
}

TEST_F(ValuesTest, FindOptionFlags) {
    KVVFFindOptions o;
    EXPECT_EQ(0x000B, o.GetFlags());
    // Turning this on clears bit 0x0002, giving 0x000B - 0x0002 = 0x0009; turning it off sets the
    // bit again. SetMatchWholeWord(1) clears 0x0001 in the same way.
    o.SetMatchCase(1);
    EXPECT_EQ(0x0009, o.GetFlags());
    o.SetMatchCase(0);
    o.SetMatchWholeWord(1);
    EXPECT_EQ(0x000A, o.GetFlags());
    KVVFFindOptions fresh;
    EXPECT_EQ(KVNOERROR, fresh.SetComparison(0x0040));
    EXPECT_EQ(0x004B, fresh.GetFlags());
    // A refused value leaves the flags as the previous call set them.
    EXPECT_EQ(KVERR_INVALID_PARAMETER, fresh.SetComparison(0x0001));
    EXPECT_EQ(0x004B, fresh.GetFlags());
}

} // namespace
