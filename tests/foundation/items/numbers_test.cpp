// Number items: building single numbers and lists, edits at every position,
// inserting lists (into themselves too), stored values with ranges, the
// 64 KB limit, text and elements.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "items_util.h"
#include "kvapi/foundation/kvnum.h"
#include "kvtest.h"
#include "kvapi/foundation/kvtext.h"
#include "kvapi/foundation/number.h"

using items::Bytes;
using items::Header;
using items::Native;
using items::ThrownBy;
using items::TypeWord;

namespace {

using Numbers = std::vector<double>;

// Make builds values through Append and Read takes them apart through GetCount and the elements,
// so most comparisons below cross both directions of the public interface.
class NumbersTest : public kvtest::SessionTest {
protected:
    // The form follows from the number of appends: Make({4}) holds a single number, two or more
    // numbers give a list, and an empty vector would give a handle without a body. EXPECT is used
    // because ASSERT needs a function that returns void.
    static KVNumbers Make(const Numbers &numbers) {
        KVNumbers list;
        for (double d : numbers)
            EXPECT_EQ(list.Append(d), KVNOERROR);
        return list;
    }
    // Each element is converted to double, which throws for a range, so this works for values that
    // hold plain numbers.
    static Numbers Read(const KVNumbers &list) {
        Numbers numbers;
        for (uint32_t i = 0; i < list.GetCount(); ++i)
            numbers.push_back(list[i]);
        return numbers;
    }
};

TEST_F(NumbersTest, AppendBuildsASingleNumberThenAList) {
    KVNumbers list;
    ASSERT_EQ(list.Append(1.5), KVNOERROR);
    EXPECT_EQ(list.GetItemBody()->GetVDBType(), TYPE_NUMBER);
    // 2 bytes of type word and 8 bytes for the double.
    EXPECT_EQ(list.GetValueSize(), 10u);
    ASSERT_EQ(list.Append(2.5), KVNOERROR);
    EXPECT_EQ(list.GetItemBody()->GetVDBType(), TYPE_NUMBER_RANGE);
    // The type is held by the body and also in the first word of the value; both have to change
    // when the single number becomes a list.
    EXPECT_EQ(TypeWord(list.GetItemBody()), TYPE_NUMBER_RANGE);
    // 2 bytes of type word, 4 bytes for the two counts and 2 * 8 bytes of numbers. The header
    // checked next holds 2 numbers and 0 ranges.
    EXPECT_EQ(list.GetValueSize(), 22u);
    EXPECT_EQ(Header(list.GetItemBody()), std::make_pair(2u, uint16_t(0)));
    EXPECT_EQ(Read(list), (Numbers{1.5, 2.5}));
    EXPECT_TRUE(list.IsDirty());
}

TEST_F(NumbersTest, InsertAtEveryPosition) {
    const Numbers base = {1, 2, 3};
    // The bound is inclusive: inserting at 3 in a list of three is the same as appending.
    for (uint32_t at = 0; at <= base.size(); ++at) {
        KVNumbers list = Make(base);
        ASSERT_EQ(list.Insert(at, -7.25), KVNOERROR);
        Numbers expected = base;
        expected.insert(expected.begin() + at, -7.25);
        EXPECT_EQ(Read(list), expected) << at;
        EXPECT_EQ(Header(list.GetItemBody()), std::make_pair(4u, uint16_t(0)));
    }
    KVNumbers list = Make({1, 2});
    // For two entries index 2 is the last valid insert position, so 3 is refused and the list
    // stays as it was.
    EXPECT_EQ(list.Insert(3, 9.0), KVERR_PARAMETER_OUT_OF_RANGE);
    EXPECT_EQ(Read(list), (Numbers{1, 2}));
    KVNumbers null;
    EXPECT_EQ(null.Insert(1, 9.0), KVERR_PARAMETER_OUT_OF_RANGE);
    // A null handle accepts index 0 alone and gets a new body holding a single number.
    ASSERT_EQ(null.Insert(0, 9.0), KVNOERROR);
    EXPECT_EQ(null.GetValueSize(), 10u);
}

TEST_F(NumbersTest, DeleteAtEveryPosition) {
    const Numbers base = {1, 2, 3, 4};
    for (uint32_t at = 0; at < base.size(); ++at) {
        for (uint32_t count = 1; at + count <= base.size(); ++count) {
            KVNumbers list = Make(base);
            ASSERT_EQ(list.Delete(at, count), KVNOERROR);
            Numbers expected = base;
            expected.erase(expected.begin() + at, expected.begin() + at + count);
            EXPECT_EQ(Read(list), expected) << at << "," << count;
            // The value keeps its list form while it shrinks: one remaining number takes 6 + 8 =
            // 14 bytes, not the 10 of a single number, and deleting all four leaves the 6 header
            // bytes.
            EXPECT_EQ(list.GetValueSize(), 6u + 8u * expected.size());
            EXPECT_EQ(Header(list.GetItemBody()).first, expected.size());
        }
    }
    KVNumbers list = Make({1, 2});
    // A count of zero is an invalid parameter, whereas a span that runs past the end is out of
    // range. Index 2 is a valid place to insert here, but there is nothing to delete at it.
    EXPECT_EQ(list.Delete(1, 0), KVERR_INVALID_PARAMETER);
    EXPECT_EQ(list.Delete(1, 2), KVERR_PARAMETER_OUT_OF_RANGE);
    EXPECT_EQ(list.Delete(2, 1), KVERR_PARAMETER_OUT_OF_RANGE);
    EXPECT_EQ(KVNumbers().Delete(0, 1), KVERR_OBJECT_NOT_INITIALIZED);
}

TEST_F(NumbersTest, DeletingTheSingleNumberLeavesAnEmptyValue) {
    KVNumbers single = Make({4});
    ASSERT_EQ(single.Delete(0, 1), KVNOERROR);
    // Only the type word is left. A single number has no count field, so a count of 0 has to
    // follow from the size.
    EXPECT_EQ(single.GetValueSize(), 2u);
    EXPECT_EQ(TypeWord(single.GetItemBody()), TYPE_NUMBER);
    EXPECT_EQ(single.GetCount(), 0u);
    // Saved, it becomes an empty list.
    ASSERT_EQ(single.GetItemBody()->CompactOrExpand(), KVNOERROR);
    // The 2 bytes grow to 6: the type word of a list and two counts of zero.
    EXPECT_EQ(single.GetValueSize(), 6u);
    EXPECT_EQ(Header(single.GetItemBody()), std::make_pair(0u, uint16_t(0)));
    // And appending to the empty list works.
    ASSERT_EQ(single.Append(8.0), KVNOERROR);
    EXPECT_EQ(Read(single), (Numbers{8}));
}

TEST_F(NumbersTest, InsertList) {
    KVNumbers list = Make({1, 4});
    ASSERT_EQ(list.Insert(1, Make({2, 3})), KVNOERROR);
    EXPECT_EQ(Read(list), (Numbers{1, 2, 3, 4}));
    ASSERT_EQ(list.Append(Make({5})), KVNOERROR); // a single number
    EXPECT_EQ(Read(list), (Numbers{1, 2, 3, 4, 5}));
    // The operators chain, and list[0] appends the number it refers to, which is the 1 at the end.
    list << Make({6, 7}) << 8.0 << list[0];
    EXPECT_EQ(Read(list), (Numbers{1, 2, 3, 4, 5, 6, 7, 8, 1}));
    // A null source has its own error, distinct from the one for a null target. In the next call
    // index 10 is one past the last insert position of nine entries.
    EXPECT_EQ(list.Insert(0, KVNumbers()), KVERR_UNINITIALIZED_OBJECT_PARAMETER);
    EXPECT_EQ(list.Insert(10, Make({1})), KVERR_PARAMETER_OUT_OF_RANGE);
}

TEST_F(NumbersTest, InsertListIntoEmptyCopiesTheValue) {
    for (const KVNumbers &source : {Make({1, 2, 3}), Make({9})}) {
        KVNumbers target = Make({0});
        // The target now has a body without entries, which is a different case from a null handle.
        target.Delete(0, 1);
        ASSERT_EQ(target.Insert(0, source), KVNOERROR);
        // The bytes are equal including the type word, so a single number stays a single number
        // instead of becoming a list of one.
        EXPECT_EQ(Bytes(target.GetItemBody()), Bytes(source.GetItemBody()));
        EXPECT_EQ(target.GetCount(), source.GetCount());
    }
}

TEST_F(NumbersTest, InsertListIntoItself) {
    KVNumbers list = Make({1, 2, 3});
    // Source and target are one body. The inserted entries must be those from before the call: 1,
    // then 1 2 3, then the remaining 2 3.
    ASSERT_EQ(list.Insert(1, list), KVNOERROR);
    EXPECT_EQ(Read(list), (Numbers{1, 1, 2, 3, 2, 3}));
    KVNumbers single = Make({5});
    // Here the value also changes from a single number to a list while it is its own source.
    single << single;
    EXPECT_EQ(Read(single), (Numbers{5, 5}));
}

TEST_F(NumbersTest, ElementAssignmentKeepsTheDirtyBit) {
    KVNumbers list = Make({1, 2});
    // Appending leaves the value dirty, so it is saved first; the IsModified check below then
    // speaks for the assignment alone.
    list.GetItemBody()->Save(nullptr);
    list[1] = 20.0;
    EXPECT_EQ(Read(list), (Numbers{1, 20}));
    EXPECT_FALSE(list.IsModified());
    // Assigning one element to another copies the number into the list; it does not make the left
    // element refer to another entry.
    list[0] = list[1];
    EXPECT_EQ(Read(list), (Numbers{20, 20}));

    KVNumbers single = Make({3});
    single[0] = 4.0;
    EXPECT_EQ(single.GetValueSize(), 10u);
    EXPECT_EQ(double(single[0]), 4.0);
    // The body's Replace reports a bad index as a status, while the subscript operator of the
    // handle throws.
    EXPECT_EQ(single.GetNumbersBody()->Replace(1, 5.0), KVERR_PARAMETER_OUT_OF_RANGE);
}

TEST_F(NumbersTest, ElementAccessErrors) {
    EXPECT_EQ(ThrownBy([] { KVNumbers()[0]; }), KVERR_OBJECT_NOT_INITIALIZED);
    KVNumbers list = Make({1, 2});
    EXPECT_EQ(ThrownBy([&] { list[2]; }), KVERR_SUBSCRIPT_OUT_OF_RANGE);
    KVNumbersElement element = list[1];
    list = KVNumbers();
    EXPECT_EQ(double(element), 2.0); // the element keeps the body
}

TEST_F(NumbersTest, ValuesWithRangesAreNotEditedAsNumbers) {
    KVNumbers stored = items::NumberList({1, 2}, {10, 20});
    // Numbers and ranges are counted together: 2 numbers and the one range 10 to 20 make 3
    // entries, with the range after the numbers.
    EXPECT_EQ(stored.GetCount(), 3u);
    EXPECT_EQ(double(stored[1]), 2.0);
    // Index 2 is within the count, so the subscript succeeds; it is the conversion to one double
    // that throws.
    EXPECT_EQ(ThrownBy([&] { (void)static_cast<double>(stored[2]); }), KVERR_ITEM_MISMATCH);

    const std::vector<uint8_t> before = Bytes(stored.GetItemBody());
    EXPECT_EQ(stored.Append(3.0), KVERR_ITEM_MISMATCH);
    EXPECT_EQ(stored.Insert(0, 3.0), KVERR_ITEM_MISMATCH);
    EXPECT_EQ(stored.Append(Make({3})), KVERR_ITEM_MISMATCH);
    EXPECT_EQ(stored.Delete(0, 1), KVERR_ITEM_MISMATCH);
    EXPECT_EQ(stored.GetNumbersBody()->Replace(0, 3.0), KVERR_ITEM_MISMATCH);
    EXPECT_EQ(ThrownBy([&] { stored[0] = 3.0; }), KVERR_ITEM_MISMATCH);
    KVString text("unchanged");
    EXPECT_EQ(stored.GetText(&text, KVString(", ")), KVERR_ITEM_MISMATCH);
    EXPECT_EQ(Native(text), "unchanged");
    EXPECT_EQ(Bytes(stored.GetItemBody()), before);

    // Its numbers cannot be inserted into another list either ...
    KVNumbers other = Make({7, 8});
    EXPECT_EQ(other.Append(stored), KVERR_ITEM_MISMATCH);
    EXPECT_EQ(Read(other), (Numbers{7, 8}));
    // ... but it can be copied whole and emptied.
    KVNumbers empty = Make({0});
    empty.Delete(0, 1);
    ASSERT_EQ(empty.Append(stored), KVNOERROR);
    EXPECT_EQ(Bytes(empty.GetItemBody()), before);
    // Emptying drops the ranges with the numbers and leaves the type word, after which the value
    // can be edited as numbers again.
    ASSERT_EQ(stored.DeleteAll(), KVNOERROR);
    EXPECT_EQ(stored.GetValueSize(), 2u);
    ASSERT_EQ(stored.Append(3.0), KVNOERROR);
    EXPECT_EQ(Read(stored), (Numbers{3}));
}

TEST_F(NumbersTest, ValueLimit) {
    // 8191 numbers fill a list to 65534 bytes; one more would not fit.
    Numbers many(8191);
    for (size_t i = 0; i < many.size(); ++i)
        many[i] = double(i);
    KVNumbers full = items::NumberList(many);
    // 6 + 8191 * 8 = 65534. Another number would need 65542 bytes, more than a 16-bit size can
    // express.
    EXPECT_EQ(full.GetValueSize(), 65534u);
    EXPECT_EQ(full.GetCount(), 8191u);

    std::vector<uint8_t> before = Bytes(full.GetItemBody());
    EXPECT_EQ(full.Append(1.0), KVERR_SIZE_LIMIT_EXCEEDED);
    EXPECT_EQ(full.Insert(0, Make({1, 2})), KVERR_SIZE_LIMIT_EXCEEDED);
    EXPECT_EQ(full.Insert(0, full), KVERR_SIZE_LIMIT_EXCEEDED);
    // Equal bytes show that each refusal comes before anything is moved or written.
    EXPECT_EQ(Bytes(full.GetItemBody()), before);
    EXPECT_EQ(full.GetCount(), 8191u);

    ASSERT_EQ(full.Delete(0, 1), KVNOERROR);
    ASSERT_EQ(full.Append(-1.0), KVNOERROR);
    // The delete made room for exactly one number, which lands at the last index, 8191 - 1.
    EXPECT_EQ(double(full[8190]), -1.0);
}

TEST_F(NumbersTest, GetText) {
    KVString text;
    ASSERT_EQ(Make({1, 2.5}).GetText(&text, KVString(", ")), KVNOERROR);
    EXPECT_EQ(Native(text), "1, 2.5");
    ASSERT_EQ(Make({-0.125}).GetText(&text, KVString("; ")), KVNOERROR);
    EXPECT_EQ(Native(text), "-0.125");
    KVNumbers empty = Make({1});
    empty.Delete(0, 1);
    // An empty value is a success that replaces the earlier text with an empty one, unlike the
    // failures, which leave the text alone.
    ASSERT_EQ(empty.GetText(&text, KVString(", ")), KVNOERROR);
    EXPECT_EQ(Native(text), "");
    EXPECT_EQ(empty.GetText(nullptr, KVString(", ")), KVERR_NULL_POINTER_PARAMETER);
    EXPECT_EQ(KVNumbers().GetText(&text, KVString(", ")), KVERR_OBJECT_NOT_INITIALIZED);

    // With a format and settings; settings that hold nothing fail the first
    // conversion and leave the result as it was.
    INTLFORMAT record;
    ASSERT_EQ(OSGetIntlSettings(&record, sizeof record), NOERROR);
    KVInternational settings(record);
    KVNumberFormat fixed;
    fixed.SetFormat(KVNUMBERFORMAT_FIXED);
    fixed.SetDigits(2);
    ASSERT_EQ(Make({1, 2.5}).GetText(fixed, settings, &text, KVString(" | ")), KVNOERROR);
    EXPECT_EQ(Native(text), "1.00 | 2.50");
    EXPECT_EQ(Make({1}).GetText(fixed, KVInternational(), &text, KVString(", ")),
              KVERR_UNINITIALIZED_OBJECT_PARAMETER);
    EXPECT_EQ(Native(text), "1.00 | 2.50");
}

TEST_F(NumbersTest, TypedHandleAndCopies) {
    KVText text;
    text.SetValue(KVString("1"), 1);
    EXPECT_EQ(ThrownBy([&] { KVNumbers n(text); }), KVERR_ITEM_MISMATCH);

    KVNumbers first = Make({1});
    // The cast selects the constructor that takes any item and checks its type. The new handle
    // shares the body, so the append below shows up in first.
    KVNumbers shared(static_cast<const KVItem &>(first));
    shared << 2.0;
    EXPECT_EQ(Read(first), (Numbers{1, 2}));
    EXPECT_EQ(first.GetType(), 0x301u);

    KVNumbers copy;
    // SetValue copies the value into a body of its own, so later edits to the copy do not reach
    // first.
    ASSERT_EQ(copy.SetValue(first), KVNOERROR);
    EXPECT_TRUE(copy.IsDirty());
    copy[0] = 100.0;
    EXPECT_EQ(Read(first), (Numbers{1, 2}));
    EXPECT_EQ(Read(copy), (Numbers{100, 2}));

    ASSERT_EQ(copy.SetValue(3.0), KVNOERROR);
    // Setting one number replaces the whole list and returns the value to the 10-byte single form.
    EXPECT_EQ(copy.GetValueSize(), 10u);
    EXPECT_EQ(copy.GetCount(), 1u);
}

} // namespace
