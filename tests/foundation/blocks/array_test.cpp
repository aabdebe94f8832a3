// KVArray: growth, appending, insertion, removal and replacement at both
// ends, and arrays left unchanged by operations that fail.
#include <gtest/gtest.h>

#include <vector>

#include "kvapi/foundation/kvarray.h"
#include "thrown.h"

namespace {

// Distinct pointers to put in arrays: P(i) is the address of slot i.
int slots[400];
// The arrays compare and hand back these addresses and the tests never read the slots, so their
// values do not matter. i must stay below 400, and slot 399 also serves as the filler in
// MakeWithNulls.
void *P(int i) {
    return &slots[i];
}

// Copies nulls as well, so one comparison checks count, order and nulls together.
std::vector<void *> Entries(const KVArray &array) {
    std::vector<void *> entries;
    for (uint32_t i = 0; i < array.GetCount(); ++i)
        entries.push_back(array[i]);
    return entries;
}

// An array of these (non-null) entries, appended in order.
KVArray Make(const std::vector<void *> &entries) {
    KVArray array;
    for (void *p : entries)
        array << p;
    return array;
}

// An array holding exactly these entries, nulls included.
KVArray MakeWithNulls(const std::vector<void *> &entries) {
    // Appending drops nulls, but replacing a single entry stores them. So the array is first
    // filled to its length, then overwritten: {P(0), nullptr} starts as two fillers, and entry 0
    // becomes P(0) and entry 1 null.
    KVArray array;
    for (size_t i = 0; i < entries.size(); ++i)
        array << P(399);
    for (size_t i = 0; i < entries.size(); ++i)
        array.Replace(static_cast<uint32_t>(i), entries[i]);
    return array;
}

} // namespace

TEST(Array, GrowsPastEachHundredKeepingOrder) {
    KVArray array;
    // The append answers the entry and not the array, so appends cannot be chained. 350 entries go
    // past 100, 200 and 300.
    for (int i = 0; i < 350; ++i)
        ASSERT_EQ(array << P(i), P(i));
    ASSERT_EQ(array.GetCount(), 350u);
    for (int i = 0; i < 350; ++i)
        ASSERT_EQ(array[i], P(i)) << i;
}

TEST(Array, AppendingNullAddsNothing) {
    KVArray array;
    array << P(0);
    EXPECT_EQ(array << nullptr, nullptr);
    EXPECT_EQ(Entries(array), (std::vector<void *>{P(0)}));
}

TEST(Array, IndexAtOrBeyondCountThrows) {
    KVArray array;
    EXPECT_EQ(ThrownBy([&] { array[0]; }), KVERR_PARAMETER_OUT_OF_RANGE);
    array << P(0);
    // The const reference selects the read-only index operator, which must check the range as
    // well.
    const KVArray &constant = array;
    EXPECT_EQ(constant[0], P(0));
    EXPECT_EQ(ThrownBy([&] { constant[1]; }), KVERR_PARAMETER_OUT_OF_RANGE);
    array[0] = P(5); // the reference form writes the entry
    EXPECT_EQ(array[0], P(5));
}

TEST(Array, InsertAtBothEndsAndInTheMiddle) {
    struct Case {
        uint32_t index;
        void *p;
        std::vector<void *> expected;
    };
    const Case cases[] = {
        {0, P(9), {P(9), P(0), P(1), P(2)}},       {1, P(9), {P(0), P(9), P(1), P(2)}},
        {3, P(9), {P(0), P(1), P(2), P(9)}},       // at the count: appended
        {1, nullptr, {P(0), nullptr, P(1), P(2)}}, // a null in the middle is stored
        {3, nullptr, {P(0), P(1), P(2)}},          // at the end it is not
    };
    // Insert answers the pointer it was given, even in the last case, where the null is not stored
    // and the count stays 3.
    for (const Case &c : cases) {
        KVArray array = Make({P(0), P(1), P(2)});
        EXPECT_EQ(array.Insert(c.index, c.p), c.p);
        EXPECT_EQ(Entries(array), c.expected) << "index " << c.index;
    }
}

// With two entries, index 2 would still append; 3 is the first one refused, both for a single
// entry and for an array.
TEST(Array, InsertBeyondCountThrowsAndChangesNothing) {
    KVArray array = Make({P(0), P(1)});
    EXPECT_EQ(ThrownBy([&] { array.Insert(3, P(9)); }), KVERR_PARAMETER_OUT_OF_RANGE);
    KVArray other = Make({P(7)});
    EXPECT_EQ(ThrownBy([&] { array.Insert(3, other); }), KVERR_PARAMETER_OUT_OF_RANGE);
    EXPECT_EQ(Entries(array), (std::vector<void *>{P(0), P(1)}));
}

TEST(Array, InsertInTheMiddleAcrossGrowth) {
    KVArray array;
    for (int i = 0; i < 100; ++i)
        array << P(i);
    array.Insert(50, P(300)); // the 101st entry needs new storage
    ASSERT_EQ(array.GetCount(), 101u);
    // Entries before the place stay, and those from it on move up by one: old entry 50 is now at
    // 51 and old entry 99 at 100.
    EXPECT_EQ(array[49], P(49));
    EXPECT_EQ(array[50], P(300));
    EXPECT_EQ(array[51], P(50));
    EXPECT_EQ(array[100], P(99));
}

TEST(Array, RemoveReturnsTheEntryAndDropsEveryNull) {
    KVArray array = MakeWithNulls({P(0), nullptr, P(2), P(3), nullptr});
    // Removing one entry compacts the whole array: the nulls at 1 and 4 go too, and five entries
    // become two. Indexes held from before are then no longer valid, so 2 is now out of range.
    EXPECT_EQ(array.Remove(2), P(2));
    EXPECT_EQ(Entries(array), (std::vector<void *>{P(0), P(3)}));
    EXPECT_EQ(ThrownBy([&] { array.Remove(2); }), KVERR_PARAMETER_OUT_OF_RANGE);
    EXPECT_EQ(Entries(array), (std::vector<void *>{P(0), P(3)}));
}

TEST(Array, ReindexKeepsTheOrderOfNonNullEntries) {
    KVArray array = MakeWithNulls({nullptr, P(1), nullptr, nullptr, P(4), P(5)});
    array.Reindex();
    EXPECT_EQ(Entries(array), (std::vector<void *>{P(1), P(4), P(5)}));
    // The freed places are null again: appending reuses them cleanly.
    array << P(6);
    EXPECT_EQ(Entries(array), (std::vector<void *>{P(1), P(4), P(5), P(6)}));
}

TEST(Array, RemoveRangeIncludesLast) {
    struct Case {
        uint32_t first, last;
        std::vector<void *> expected;
    };
    // Both bounds belong to the range: {1, 2} takes two of the five entries and leaves three.
    const Case cases[] = {
        {1, 2, {P(0), P(3), P(4)}},
        {0, 0, {P(1), P(2), P(3), P(4)}},
        {4, 4, {P(0), P(1), P(2), P(3)}},
        {2, 4, {P(0), P(1)}},
        {2, 99, {P(0), P(1)}}, // last clamped to the final entry
        {0, 4, {}},
    };
    for (const Case &c : cases) {
        KVArray array = Make({P(0), P(1), P(2), P(3), P(4)});
        array.RemoveRange(c.first, c.last);
        EXPECT_EQ(Entries(array), c.expected) << c.first << ".." << c.last;
    }
}

TEST(Array, RemoveRangeRefusesBadRangesUnchanged) {
    // For three entries: a first index at the count, one beyond it, and a last before the first.
    // Only a last that is too high is clamped.
    const std::pair<uint32_t, uint32_t> bad[] = {{3, 3}, {5, 9}, {2, 1}};
    for (auto [first, last] : bad) {
        KVArray array = Make({P(0), P(1), P(2)});
        EXPECT_EQ(ThrownBy([&] { array.RemoveRange(first, last); }), KVERR_PARAMETER_OUT_OF_RANGE);
        // The run form of Replace must refuse before it removes anything, as the check below
        // expects all three entries.
        EXPECT_EQ(ThrownBy([&] { array.Replace(first, last, Make({P(9)})); }), KVERR_PARAMETER_OUT_OF_RANGE);
        EXPECT_EQ(Entries(array), (std::vector<void *>{P(0), P(1), P(2)}));
    }
}

TEST(Array, ReplaceOneEntryMayStoreNull) {
    KVArray array = Make({P(0), P(1)});
    // Unlike an append, this keeps the null and the count. An index equal to the count is refused
    // and does not append.
    EXPECT_EQ(array.Replace(1, nullptr), nullptr);
    EXPECT_EQ(Entries(array), (std::vector<void *>{P(0), nullptr}));
    EXPECT_EQ(ThrownBy([&] { array.Replace(2, P(9)); }), KVERR_PARAMETER_OUT_OF_RANGE);
}

TEST(Array, ReplaceRunAtEitherEndAndInTheMiddle) {
    struct Case {
        uint32_t first, last;
        std::vector<void *> expected;
    };
    const Case cases[] = {
        {0, 1, {P(8), P(9), P(2), P(3)}},
        {1, 2, {P(0), P(8), P(9), P(3)}},
        {2, 3, {P(0), P(1), P(8), P(9)}}, // the run ends the array
        {3, 50, {P(0), P(1), P(2), P(8), P(9)}},
    };
    for (const Case &c : cases) {
        KVArray array = Make({P(0), P(1), P(2), P(3)});
        // The run and its replacement may differ in length: {3, 50} is clamped to one entry, which
        // two replace, giving five. The answer is the last entry put in.
        EXPECT_EQ(array.Replace(c.first, c.last, Make({P(8), P(9)})), P(9));
        EXPECT_EQ(Entries(array), c.expected) << c.first << ".." << c.last;
    }
}

TEST(Array, ReplaceLandsWhereTheRunWasWhenNullsGoBeforeIt) {
    // Compacting drops the null before the run; the new entries still go
    // where the removed ones were.
    KVArray array = MakeWithNulls({P(0), nullptr, P(2), P(3)});
    // Removing 2 to 3 and compacting leaves only P(0), so the place must move from 2 to 1.
    // Inserting at 2 would be beyond the count and throw.
    array.Replace(2, 3, Make({P(8)}));
    EXPECT_EQ(Entries(array), (std::vector<void *>{P(0), P(8)}));
}

TEST(Array, ReplaceByItself) {
    KVArray array = Make({P(0), P(1), P(2)});
    // All three original entries go in where P(1) was, although P(1) itself is removed. Reading
    // the source only after the removal would insert just P(0) and P(2).
    array.Replace(1, 1, array);
    EXPECT_EQ(Entries(array), (std::vector<void *>{P(0), P(0), P(1), P(2), P(2)}));
}

TEST(Array, InsertArrayAtTheEndSkipsNullsWithoutThrowing) {
    KVArray array = Make({P(0)});
    KVArray other = MakeWithNulls({P(1), nullptr, P(2)});
    // The skipped null does not raise the count, so the place must not advance for it either: P(2)
    // would otherwise go to index 3 while the count is 2, and throw.
    EXPECT_EQ(array.Insert(1, other), P(2));
    EXPECT_EQ(Entries(array), (std::vector<void *>{P(0), P(1), P(2)}));
}

TEST(Array, InsertArrayInTheMiddleKeepsItsNulls) {
    KVArray array = Make({P(0), P(3)});
    KVArray other = MakeWithNulls({P(1), nullptr});
    EXPECT_EQ(array.Insert(1, other), nullptr); // the last entry inserted
    EXPECT_EQ(Entries(array), (std::vector<void *>{P(0), P(1), nullptr, P(3)}));
}

TEST(Array, InsertArrayIntoItself) {
    KVArray array;
    for (int i = 0; i < 80; ++i)
        array << P(i);
    // 160 entries no longer fit in the storage for the first hundred, so the source moves during
    // the insertion. The first 40 stay, the 80 copies take 40 to 119, and the old second half ends
    // at 120 to 159.
    array.Insert(40, array); // grows while reading its own entries
    ASSERT_EQ(array.GetCount(), 160u);
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(array[i], P(i));
    for (int i = 0; i < 80; ++i)
        EXPECT_EQ(array[40 + i], P(i));
    for (int i = 40; i < 80; ++i)
        EXPECT_EQ(array[80 + i], P(i));
}

TEST(Array, AppendArray) {
    KVArray array = Make({P(0)});
    // The answer is the last entry really appended, P(1), and not the null that ends the source.
    EXPECT_EQ(array << MakeWithNulls({nullptr, P(1), nullptr}), P(1));
    EXPECT_EQ(Entries(array), (std::vector<void *>{P(0), P(1)}));
    // The number of entries to copy must be fixed before the first append, as the source grows
    // along with the target.
    array << array;
    EXPECT_EQ(Entries(array), (std::vector<void *>{P(0), P(1), P(0), P(1)}));
}

TEST(Array, AppendingOnlyNullsToAnEmptyArrayAnswersNull) {
    KVArray empty;
    EXPECT_EQ(empty << KVArray(), nullptr);
    EXPECT_EQ(empty << MakeWithNulls({nullptr, nullptr}), nullptr);
    EXPECT_EQ(empty.GetCount(), 0u);
}

TEST(Array, CopiesAreIndependent) {
    KVArray big;
    for (int i = 0; i < 250; ++i)
        big << P(i);
    KVArray copy(big);
    KVArray assigned = Make({P(300)});
    assigned = big;
    // Writing to an entry comes first, since an emptied array has none. Storage shared with a copy
    // would show P(399) at its entry 0.
    big.Replace(0, P(399));
    big.RemoveAll();
    for (const KVArray *array : {&copy, &assigned}) {
        ASSERT_EQ(array->GetCount(), 250u);
        for (int i = 0; i < 250; ++i)
            ASSERT_EQ((*array)[i], P(i));
    }
    // Assigning a small array to a large one leaves exactly its entries.
    assigned = Make({P(1)});
    EXPECT_EQ(Entries(assigned), (std::vector<void *>{P(1)}));
    // Self-assignment must not clear the entries before copying them.
    assigned = assigned;
    EXPECT_EQ(Entries(assigned), (std::vector<void *>{P(1)}));
}

TEST(Array, RemoveAllEmptiesAndTheArrayStaysUsable) {
    KVArray array;
    for (int i = 0; i < 250; ++i)
        array << P(i);
    array.RemoveAll();
    EXPECT_EQ(array.GetCount(), 0u);
    EXPECT_EQ(ThrownBy([&] { array[0]; }), KVERR_PARAMETER_OUT_OF_RANGE);
    // Refilling goes past one hundred, so growth must work again after the array was emptied.
    for (int i = 0; i < 150; ++i)
        array << P(i);
    EXPECT_EQ(array[149], P(149));
}

TEST(Array, ReallocateMakesRoomWithoutChangingEntries) {
    KVArray array = Make({P(0), P(1)});
    array.Reallocate(1000);
    array.Reallocate(10); // never shrinks
    EXPECT_EQ(Entries(array), (std::vector<void *>{P(0), P(1)}));
    // Brings the count to 399, within the room asked for. The entries stop at P(398), inside the
    // 400 slots.
    for (int i = 2; i < 399; ++i)
        array << P(i);
    EXPECT_EQ(array[398], P(398));
}
