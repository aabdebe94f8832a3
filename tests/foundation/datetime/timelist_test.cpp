// Time lists: the single and list forms, singles ahead of ranges, insertion
// and deletion at every kind of position, replacing, text, the value limit,
// lists added to themselves, and single <-> list compaction.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dt_test.h"
#include "kvapi/foundation/kvdts.h"
#include "kvapi/foundation/kvnum.h"
#include "kvapi/foundation/kvtext.h"

namespace {

using dttest::Native;
using dttest::ThrownBy;

// The value as the platform sees it.
struct Layout {
    uint16_t type;
    // Counts the two-byte type word as well as the data after it.
    uint32_t size;
    uint16_t singles; // list form only
    uint16_t ranges;
};

class TimeListTest : public dttest::SessionInZone {
protected:
    // The 1st to 28th of July 2026, date only.
    static KVDatetime Day(int day) {
        // Pads to two digits, so Day(4) parses "07/04/2026". Tests compare days of the month only,
        // which is why all the dates share one month.
        std::string text = "07/" + std::string(day < 10 ? "0" : "") + std::to_string(day) + "/2026";
        return At(text.c_str());
    }
    static KVDatetimeRange Days(int first, int last) {
        KVDatetimeRange range;
        // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and so
        // cannot be used in a function that returns one.
        EXPECT_EQ(KVNOERROR, range.SetBegin(Day(first)));
        EXPECT_EQ(KVNOERROR, range.SetEnd(Day(last)));
        return range;
    }
    // Singles first, then ranges, as the platform writes them.
    static KVDatetimes List(std::vector<int> singles, std::vector<std::pair<int, int>> ranges) {
        // Starts as a null handle and gets its body from the first Append. List({}, {}) would
        // therefore stay null, which is not the same as a list emptied by Delete.
        KVDatetimes list;
        for (int day : singles)
            EXPECT_EQ(KVNOERROR, list.Append(Day(day)));
        for (const auto &range : ranges)
            EXPECT_EQ(KVNOERROR, list.Append(Days(range.first, range.second)));
        return list;
    }
    // The entries as "1,2,10-11": days of the month, in index order.
    static std::string Entries(const KVDatetimes &list) {
        // Shows the kind of each entry as well as its day: a dash appears only when the end is
        // defined, so "3,10-11" is one single followed by one range.
        std::string out;
        for (uint32_t i = 0; i < list.GetCount(); ++i) {
            KVDatetimeRange range = list[i].GetDatetimeRange();
            if (!out.empty())
                out += ',';
            out += std::to_string(range.GetBegin().GetDay());
            if (range.IsEndDefined())
                out += '-' + std::to_string(range.GetEnd().GetDay());
        }
        return out;
    }
    // Reads the stored bytes rather than asking the list for its counts, so tests can check the
    // two against each other. The list must have a body, because the pointer is used without a
    // test.
    static Layout LayoutOf(const KVDatetimes &list) {
        KVItemBody *body = list.GetItemBody();
        Layout layout{body->GetVDBType(), body->GetValueSize(), 0, 0};
        uint16_t words[3] = {0, 0, 0};
        // An emptied value is only the two-byte type word, so six bytes are read only when the
        // value is that long.
        EXPECT_EQ(KVNOERROR, body->Read(0, layout.size >= 6 ? 6 : 2, words));
        EXPECT_EQ(layout.type, words[0]);
        // Only the list form has counts after the type word. In the single form the same bytes
        // belong to the stamp, so singles and ranges stay 0.
        if (layout.type == TYPE_TIME_RANGE) {
            layout.singles = words[1];
            layout.ranges = words[2];
            // Six bytes of header, 8 for each single and 16 for each range. Two singles make 6 +
            // 16 = 22 bytes, and so does one range.
            EXPECT_EQ(layout.size, 6u + 8u * words[1] + 16u * words[2]);
        }
        return layout;
    }
};

TEST_F(TimeListTest, FirstAppendMakesASingleValueAndTheSecondAList) {
    KVDatetimes list;
    ASSERT_EQ(KVNOERROR, list.Append(Day(1)));
    Layout single = LayoutOf(list);
    EXPECT_EQ(TYPE_TIME, single.type);
    // The type word and one 8-byte stamp, with no counts: 2 + 8 = 10.
    EXPECT_EQ(10u, single.size);
    EXPECT_EQ(1u, list.GetCount());
    TIMEDATE stored;
    // Offset 2 skips the type word, so the stamp is read exactly as it is stored.
    ASSERT_EQ(KVNOERROR, list.GetItemBody()->Read(2, 8, &stored));
    EXPECT_EQ(0, std::memcmp(Day(1).GetTIMEDATE(), &stored, 8));

    // The second entry forces the change to the list form, which adds 4 bytes of counts as well as
    // the new stamp: 10 + 4 + 8 = 22.
    ASSERT_EQ(KVNOERROR, list.Append(Day(2)));
    Layout two = LayoutOf(list);
    EXPECT_EQ(TYPE_TIME_RANGE, two.type);
    EXPECT_EQ(22u, two.size);
    EXPECT_EQ(2u, two.singles);
    EXPECT_EQ(0u, two.ranges);
    EXPECT_EQ("1,2", Entries(list));
}

TEST_F(TimeListTest, SinglesStayAheadOfRanges) {
    KVDatetimes list;
    ASSERT_EQ(KVNOERROR, list.Append(Days(10, 11)));
    // Append does not mean last in the list: a single goes after the existing singles, so the 3rd
    // ends up at index 0 and the range moves to index 1.
    ASSERT_EQ(KVNOERROR, list.Append(Day(3)));
    EXPECT_EQ("3,10-11", Entries(list));
    EXPECT_EQ(1u, list.GetDatetimeCount());
    EXPECT_EQ(1u, list.GetDatetimeRangeCount());
    // A range's entry read as a date-time is its begin.
    EXPECT_EQ(10u, KVDatetime(list[1]).GetDay());

    // A range without an end is a single.
    KVDatetimeRange open;
    ASSERT_EQ(KVNOERROR, open.SetBegin(Day(5)));
    // Without an end it is stored as an 8-byte single, so the 5th lands behind the 3rd and ahead
    // of 10-11 even though it was passed as a range.
    ASSERT_EQ(KVNOERROR, list.Append(open));
    ASSERT_EQ(KVNOERROR, list.Append(Days(20, 21)));
    EXPECT_EQ("3,5,10-11,20-21", Entries(list));
    Layout layout = LayoutOf(list);
    EXPECT_EQ(2u, layout.singles);
    EXPECT_EQ(2u, layout.ranges);
}

// Index L is the one position open to both kinds, since it ends the singles and begins the ranges.
// An index up to n on the wrong side gives a kind error, and one above n gives a range error.
TEST_F(TimeListTest, InsertionKeepsEachKindInItsPlace) {
    // Singles 1, 2; ranges 10-11: L = 2, n = 3.
    const struct {
        const char *what;
        bool range;
        uint32_t index;
        KVSTATUS status;
        const char *entries;
    } cases[] = {
        {"single at the front", false, 0, KVNOERROR, "5,1,2,10-11"},
        {"single at L", false, 2, KVNOERROR, "1,2,5,10-11"},
        {"single among the ranges", false, 3, KVERR_ENTRY_MUST_BE_DATETIME_RANGE, "1,2,10-11"},
        {"single past the end", false, 4, KVERR_PARAMETER_OUT_OF_RANGE, "1,2,10-11"},
        {"range among the singles", true, 1, KVERR_ENTRY_MUST_BE_DATETIME, "1,2,10-11"},
        {"range at L", true, 2, KVNOERROR, "1,2,5-6,10-11"},
        {"range at the end", true, 3, KVNOERROR, "1,2,10-11,5-6"},
        {"range past the end", true, 4, KVERR_PARAMETER_OUT_OF_RANGE, "1,2,10-11"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Rebuilt for each case, so an insertion that succeeded cannot shift the positions the
        // next case relies on.
        KVDatetimes list = List({1, 2}, {{10, 11}});
        uint32_t sizeBefore = list.GetValueSize();
        KVSTATUS status = c.range ? list.Insert(c.index, Days(5, 6)) : list.Insert(c.index, Day(5));
        EXPECT_EQ(c.status, status);
        EXPECT_EQ(c.entries, Entries(list));
        // A refused insertion must leave the size alone as well as the entries. An accepted one
        // adds exactly one stamp or one pair.
        if (status != KVNOERROR)
            EXPECT_EQ(sizeBefore, list.GetValueSize());
        else
            EXPECT_EQ(sizeBefore + (c.range ? 16u : 8u), list.GetValueSize());
    }
}

// A source with both kinds fits only at L, where its singles extend the singles and its ranges
// come before the old ranges: 7 and 20-21 at index 2 give 1,2,7,20-21,10-11. A source with one
// kind may go anywhere within that kind's part.
TEST_F(TimeListTest, InsertingAListMustKeepSinglesAheadOfRanges) {
    // Target: singles 1, 2; ranges 10-11 (L = 2).
    const struct {
        const char *what;
        std::vector<int> singles;
        std::vector<std::pair<int, int>> ranges;
        uint32_t index;
        KVSTATUS status;
        const char *entries;
    } cases[] = {
        {"both kinds at L", {7}, {{20, 21}}, 2, KVNOERROR, "1,2,7,20-21,10-11"},
        {"both kinds before L", {7}, {{20, 21}}, 1, KVERR_CANNOT_INSERT_DATETIMES, "1,2,10-11"},
        {"both kinds after L", {7}, {{20, 21}}, 3, KVERR_CANNOT_INSERT_DATETIMES, "1,2,10-11"},
        {"singles at the front", {7, 8}, {}, 0, KVNOERROR, "7,8,1,2,10-11"},
        {"singles among the ranges", {7, 8}, {}, 3, KVERR_CANNOT_INSERT_DATETIMES, "1,2,10-11"},
        {"ranges at the end", {}, {{20, 21}, {22, 23}}, 3, KVNOERROR, "1,2,10-11,20-21,22-23"},
        {"ranges at L", {}, {{20, 21}}, 2, KVNOERROR, "1,2,20-21,10-11"},
        {"ranges among the singles", {}, {{20, 21}}, 1, KVERR_CANNOT_INSERT_DATETIMES, "1,2,10-11"},
        {"past the end", {7}, {}, 4, KVERR_PARAMETER_OUT_OF_RANGE, "1,2,10-11"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        KVDatetimes list = List({1, 2}, {{10, 11}});
        KVDatetimes other = List(c.singles, c.ranges);
        EXPECT_EQ(c.status, list.Insert(c.index, other));
        EXPECT_EQ(c.entries, Entries(list));
        // The counts in the header have to agree with the number of entries after refused
        // insertions too, not only after accepted ones.
        Layout layout = LayoutOf(list);
        EXPECT_EQ(layout.singles + layout.ranges, list.GetCount());
    }

    // A list of singles goes at the end of a list without ranges.
    KVDatetimes singles = List({1, 2}, {});
    // Without ranges L equals the entry count, so the end of the list is also the end of the
    // singles and index 2 is allowed.
    ASSERT_EQ(KVNOERROR, singles.Insert(2, List({3, 4}, {})));
    EXPECT_EQ("1,2,3,4", Entries(singles));
}

TEST_F(TimeListTest, AppendingAListPutsItsSinglesAfterTheSingles) {
    KVDatetimes list = List({1, 2}, {{10, 11}});
    // Append splits the source: its singles go in at L and its ranges at the very end. Insert at L
    // would instead have put 20-21 ahead of 10-11.
    ASSERT_EQ(KVNOERROR, list.Append(List({3}, {{20, 21}})));
    EXPECT_EQ("1,2,3,10-11,20-21", Entries(list));
    ASSERT_EQ(KVNOERROR, list.Append(List({4}, {})));
    ASSERT_EQ(KVNOERROR, list.Append(List({}, {{24, 25}})));
    EXPECT_EQ("1,2,3,4,10-11,20-21,24-25", Entries(list));
    Layout layout = LayoutOf(list);
    EXPECT_EQ(4u, layout.singles);
    EXPECT_EQ(3u, layout.ranges);

    // Appended to a single value, and into a list without entries.
    KVDatetimes single = List({9}, {});
    // The target is still in the single form, so it has to become a list before it can take a
    // range.
    ASSERT_EQ(KVNOERROR, single.Append(List({}, {{12, 13}})));
    EXPECT_EQ("9,12-13", Entries(single));

    KVDatetimes empty = List({9}, {});
    // Leaves a body with no entries whose type is still TYPE_TIME. Appending a range must then
    // change the type as well, because the single form cannot hold a range.
    ASSERT_EQ(KVNOERROR, empty.Delete(0, 1));
    ASSERT_EQ(KVNOERROR, empty.Append(List({}, {{12, 13}})));
    EXPECT_EQ("12-13", Entries(empty));
    EXPECT_EQ(TYPE_TIME_RANGE, LayoutOf(empty).type);
}

TEST_F(TimeListTest, AListAddedToItselfAddsACopyOfItself) {
    KVDatetimes list = List({1, 2}, {{10, 11}});
    // Source and target are the same bytes, so the source's counts and entries must be taken as
    // they were before the target grows. The copy is split by kind like any other appended list.
    ASSERT_EQ(KVNOERROR, list.Append(list));
    EXPECT_EQ("1,2,1,2,10-11,10-11", Entries(list));

    KVDatetimes other = List({1, 2}, {{10, 11}});
    KVDatetimes sameBody(other);
    // The source is a second handle made from the first, not the same object, so comparing the
    // handles would not reveal the overlap.
    ASSERT_EQ(KVNOERROR, other.Insert(other.GetDatetimeCount(), sameBody));
    EXPECT_EQ("1,2,1,2,10-11,10-11", Entries(other));

    KVDatetimes singles = List({1, 2, 3}, {});
    // The hardest overlap: opening a gap at index 1 moves 2 and 3, which are also part of the
    // source. The result has to be 1, then the old 1,2,3, then the old 2,3.
    ASSERT_EQ(KVNOERROR, singles.Insert(1, singles));
    EXPECT_EQ("1,1,2,3,2,3", Entries(singles));
    Layout layout = LayoutOf(singles);
    EXPECT_EQ(6u, layout.singles);
}

TEST_F(TimeListTest, NullHandleTakesTheFirstValue) {
    KVDatetimes list;
    EXPECT_EQ(0u, list.GetCount());
    // With no body, index 0 is the only valid one. The status differs from the one a list with
    // entries gives for a bad index, and the failed call must not leave a body behind.
    EXPECT_EQ(KVERR_SUBSCRIPT_OUT_OF_RANGE, list.Insert(1, Day(1)));
    EXPECT_TRUE(list.IsNull());
    ASSERT_EQ(KVNOERROR, list.Insert(0, Days(1, 2)));
    EXPECT_EQ("1-2", Entries(list));
    Layout layout = LayoutOf(list);
    EXPECT_EQ(TYPE_TIME_RANGE, layout.type);
    // A lone range takes the list form, because the single form has room for one stamp only: 6 +
    // 16 = 22 bytes.
    EXPECT_EQ(22u, layout.size);
    EXPECT_EQ(0u, layout.singles);
    EXPECT_EQ(1u, layout.ranges);

    KVDatetimes null;
    KVString text;
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, null.Delete(0, 1));
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, null.GetText(&text, KVString(",")));
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, ThrownBy([&] { null[0]; }));
    // Clearing a null handle succeeds because there is nothing to remove, while Delete on the same
    // handle is an error.
    EXPECT_EQ(KVNOERROR, null.DeleteAll());
}

TEST_F(TimeListTest, UndefinedArgumentsAreRefused) {
    KVDatetimes list;
    EXPECT_EQ(KVERR_UNINITIALIZED_OBJECT_PARAMETER, list.SetValue(KVDatetime()));
    EXPECT_EQ(KVERR_UNINITIALIZED_OBJECT_PARAMETER, list.SetValue(KVDatetimeRange()));
    // Gives the list a body, so the calls below test the refusal on a real value rather than on a
    // null handle.
    list = List({1}, {});
    EXPECT_EQ(KVERR_UNINITIALIZED_OBJECT_PARAMETER, list.Append(KVDatetime()));
    EXPECT_EQ(KVERR_UNINITIALIZED_OBJECT_PARAMETER, list.Append(KVDatetimeRange()));
    EXPECT_EQ(KVERR_UNINITIALIZED_OBJECT_PARAMETER, list.Insert(0, KVDatetimes()));
    EXPECT_EQ(KVERR_UNINITIALIZED_OBJECT_PARAMETER, list.GetDatetimesBody()->Replace(0, KVDatetime()));
    EXPECT_EQ("1", Entries(list));
    // Makes failing calls throw their status instead of returning it. The switch is global and has
    // to go back to 0, or later tests that compare returned statuses would see exceptions.
    KVSetThrowAllErrorsGlobal(1);
    EXPECT_EQ(KVERR_UNINITIALIZED_OBJECT_PARAMETER, ThrownBy([&] { list.Append(KVDatetime()); }));
    KVSetThrowAllErrorsGlobal(0);
}

TEST_F(TimeListTest, DeletionAcrossKinds) {
    KVDatetimes list = List({1, 2, 3}, {{10, 11}, {12, 13}});
    EXPECT_EQ(KVERR_INVALID_PARAMETER, list.Delete(0, 0));
    // Five entries: starting at 4, a count of 2 would run to 6. The deletion is refused whole
    // rather than cut down to the one entry that exists.
    EXPECT_EQ(KVERR_PARAMETER_OUT_OF_RANGE, list.Delete(4, 2));
    EXPECT_EQ(KVERR_PARAMETER_OUT_OF_RANGE, list.Delete(5, 1));
    // In 32 bits 1 + 0xFFFFFFFF wraps to 0, so a check on the plain sum of index and count would
    // let this through.
    EXPECT_EQ(KVERR_PARAMETER_OUT_OF_RANGE, list.Delete(1, 0xFFFFFFFFu));
    EXPECT_EQ("1,2,3,10-11,12-13", Entries(list));

    // Straddling: one single and one range, 24 bytes.
    uint32_t size = list.GetValueSize();
    // Takes index 2, the single 3, and index 3, the range 10-11. Entry sizes differ by kind, so
    // the bytes removed are 8 + 16 = 24 and both counts drop by one.
    ASSERT_EQ(KVNOERROR, list.Delete(2, 2));
    EXPECT_EQ("1,2,12-13", Entries(list));
    EXPECT_EQ(size - 24, list.GetValueSize());
    Layout layout = LayoutOf(list);
    EXPECT_EQ(2u, layout.singles);
    EXPECT_EQ(1u, layout.ranges);

    ASSERT_EQ(KVNOERROR, list.Delete(0, 1));
    // After the 1st has gone, index 1 is the range 12-13, so this removes the last range and
    // leaves the 2nd alone.
    ASSERT_EQ(KVNOERROR, list.Delete(1, 1));
    EXPECT_EQ("2", Entries(list));

    KVDatetimes single = List({4}, {});
    // Deleting the last entry keeps the body. What remains is the type word, so the list has no
    // entries but is not null.
    ASSERT_EQ(KVNOERROR, single.Delete(0, 1));
    EXPECT_EQ(0u, single.GetCount());
    EXPECT_EQ(2u, single.GetValueSize());
    EXPECT_EQ(TYPE_TIME, LayoutOf(single).type);
}

TEST_F(TimeListTest, ReplacementKeepsTheKindAndTheSize) {
    KVDatetimes list = List({1, 2}, {{10, 11}});
    KVDatetimeRange open;
    ASSERT_EQ(KVNOERROR, open.SetBegin(Day(20)));
    KVDatetimesBody *body = list.GetDatetimesBody();
    EXPECT_EQ(KVERR_ENTRY_MUST_BE_DATETIME_RANGE, body->Replace(2, Day(5)));
    // A range without an end counts as a single here too, so it cannot take the 16-byte place of
    // 10-11.
    EXPECT_EQ(KVERR_ENTRY_MUST_BE_DATETIME_RANGE, body->Replace(2, open));
    EXPECT_EQ(KVERR_ENTRY_MUST_BE_DATETIME, body->Replace(0, Days(5, 6)));
    EXPECT_EQ(KVERR_PARAMETER_OUT_OF_RANGE, body->Replace(3, Day(5)));
    EXPECT_EQ("1,2,10-11", Entries(list));

    uint32_t size = list.GetValueSize();
    // Assigning to an element replaces the entry in place. Each new value has the kind already
    // stored there, so the size does not change; the open range fits index 1 because it is a
    // single.
    list[0] = Day(7);
    list[1] = open;
    list[2] = Days(14, 15);
    EXPECT_EQ("7,20,14-15", Entries(list));
    EXPECT_EQ(size, list.GetValueSize());

    // Through the elements: a refused kind and an unreadable text are thrown.
    EXPECT_EQ(KVERR_ENTRY_MUST_BE_DATETIME_RANGE, ThrownBy([&] { list[2] = Day(1); }));
    EXPECT_NE(KVNOERROR, ThrownBy([&] { list[0] = KVString("no date"); }));
    list[0] = KVString("07/09/2026");
    // Copies the value of entry 0 into entry 1. It does not make the left element refer to another
    // entry.
    list[1] = list[0];
    EXPECT_EQ("9,9,14-15", Entries(list));
}

TEST_F(TimeListTest, ElementsAreCheckedWhenMadeAndKeepTheirBody) {
    KVDatetimes list = List({1, 2}, {});
    // The subscript operator reports a bad index as a subscript error, while building an element
    // directly treats the same index, or a null body, as a failed assertion.
    EXPECT_EQ(KVERR_SUBSCRIPT_OUT_OF_RANGE, ThrownBy([&] { list[2]; }));
    EXPECT_EQ(KVERR_ASSERT_FAILED, ThrownBy([&] { KVDatetimesElement e(list.GetDatetimesBody(), 2); }));
    EXPECT_EQ(KVERR_ASSERT_FAILED, ThrownBy([&] { KVDatetimesElement e(nullptr, 0); }));

    KVDatetimesElement second = list[1];
    // Drops the handle's hold on the body. If the element did not keep a count of its own, the
    // read below would use a freed body.
    list = KVDatetimes(); // the element now holds the only count on the body
    EXPECT_EQ(2u, KVDatetime(second).GetDay());

    // A stale index fails when the entry is read.
    KVDatetimes shrinking = List({1, 2}, {});
    KVDatetimesElement last = shrinking[1];
    // The element remembers index 1, not the entry it was made for. One entry is left, so that
    // index is now past the end, and the failure comes at the read rather than at the Delete.
    ASSERT_EQ(KVNOERROR, shrinking.Delete(0, 1));
    EXPECT_EQ(KVERR_PARAMETER_OUT_OF_RANGE, ThrownBy([&] { last.GetDatetimeRange(); }));
}

TEST_F(TimeListTest, AppendingAnElementKeepsItsKind) {
    KVDatetimes source = List({1}, {{10, 11}});
    KVDatetimes target;
    // The first << gives the null target its body. The range goes in first, yet the single
    // appended after it still ends up in front.
    target << source[1] << source[0];
    EXPECT_EQ("1,10-11", Entries(target));
    EXPECT_EQ(1u, target.GetDatetimeCount());
    // Every value goes to the part for its kind: 2 and 5 join the singles, while 3-4 follows 10-11
    // because ranges keep the order they were appended in, not date order.
    target << Day(2) << Days(3, 4) << List({5}, {});
    EXPECT_EQ("1,2,5,10-11,3-4", Entries(target));
    // The operator is chained and cannot return a status, so a refused value is thrown without the
    // global switch.
    EXPECT_EQ(KVERR_UNINITIALIZED_OBJECT_PARAMETER, ThrownBy([&] { target << KVDatetime(); }));
}

TEST_F(TimeListTest, TextJoinsTheEntries) {
    KVDatetimes list = List({1}, {{10, 11}});
    KVString text;
    // The separator goes between entries only. The dash inside a range belongs to the range's own
    // text.
    ASSERT_EQ(KVNOERROR, list.GetText(&text, KVString("; ")));
    EXPECT_EQ("07/01/2026; 07/10/2026 - 07/11/2026", Native(text));

    KVInternational intl = DefaultSettings();
    ASSERT_EQ(KVNOERROR, intl.SetDateOrder(KVDATEORDER_DMY));
    KVDatetimeFormat format;
    format.SetDateFormat(KVDATEFORMAT_MONTH_DAY);
    // Format and settings apply to every entry: month and day in day-first order turn July 10 into
    // 10/07.
    ASSERT_EQ(KVNOERROR, list.GetText(format, intl, &text, KVString(",")));
    EXPECT_EQ("01/07,10/07 - 11/07", Native(text));

    KVDatetimes empty = List({1}, {});
    ASSERT_EQ(KVNOERROR, empty.Delete(0, 1));
    text = KVString("old");
    // A list without entries is a success with an empty text, so the old string has to be
    // replaced. A null handle is an error instead.
    ASSERT_EQ(KVNOERROR, empty.GetText(&text, KVString(",")));
    EXPECT_EQ("", Native(text));

    EXPECT_EQ(KVERR_NULL_POINTER_PARAMETER, list.GetDatetimesBody()->GetText(nullptr, nullptr, nullptr, ","));
    KVInternational notValid;
    text = KVString("old");
    // The undefined settings are refused before the output is touched, so the old text stays.
    EXPECT_EQ(KVERR_UNINITIALIZED_OBJECT_PARAMETER, list.GetText(format, notValid, &text, KVString(",")));
    EXPECT_EQ("old", Native(text));
}

TEST_F(TimeListTest, WildcardsAndSpecialStampsAreStoredAsGiven) {
    KVDatetimes list;
    // The maximum is accepted as a single although IsEndDefined and the like do not count it as
    // defined in a range. Only a fully undefined date-time is refused.
    list << At("10:30 PM") << Day(4) << KVDatetime(KVDATETIMESPECIAL_MAXIMUM) << Days(1, 2);
    KVDatetimeRange mixed;
    ASSERT_EQ(KVNOERROR, mixed.SetBegin(At("08:00 AM")));
    ASSERT_EQ(KVNOERROR, mixed.SetEnd(At("05:00 PM")));
    // Both sides hold a time without a date, and that is enough for a range: it is stored as a
    // pair, at index 4 behind the three singles and 1-2.
    list << mixed;
    EXPECT_EQ(3u, list.GetDatetimeCount());
    EXPECT_EQ(2u, list.GetDatetimeRangeCount());

    KVDatetime first = list[0];
    EXPECT_TRUE(first.IsDateWildCard());
    EXPECT_EQ(22u, first.GetHour());
    KVDatetime second = list[1];
    EXPECT_TRUE(second.IsTimeWildCard());
    EXPECT_TRUE(KVDatetime(list[2]).IsMaximum());
    KVDatetimeRange hours = list[4].GetDatetimeRange();
    EXPECT_TRUE(hours.GetBegin().IsDateWildCard());
    EXPECT_EQ(17u, hours.GetEnd().GetHour());
}

TEST_F(TimeListTest, WholeValues) {
    KVDatetimes list = List({1, 2, 3}, {});
    // Replaces the whole value whatever it held before. Three singles took 6 + 24 = 30 bytes, and
    // the one range takes 22.
    ASSERT_EQ(KVNOERROR, list.SetValue(Days(5, 6)));
    Layout layout = LayoutOf(list);
    EXPECT_EQ(TYPE_TIME_RANGE, layout.type);
    EXPECT_EQ(22u, layout.size);
    EXPECT_EQ(1u, layout.ranges);

    KVDatetimeRange open;
    ASSERT_EQ(KVNOERROR, open.SetBegin(Day(8)));
    // An open range is stored as its begin alone, so the value goes back from the list form to the
    // 10-byte single form.
    ASSERT_EQ(KVNOERROR, list.SetValue(open));
    EXPECT_EQ(TYPE_TIME, LayoutOf(list).type);
    EXPECT_EQ(10u, list.GetValueSize());
    EXPECT_EQ("8", Entries(list));

    // A copy is independent of its source and counts as changed.
    KVDatetimes source = List({1}, {{10, 11}});
    KVDatetimes copy;
    ASSERT_EQ(KVNOERROR, copy.SetValue(source));
    EXPECT_TRUE(copy.IsModified());
    ASSERT_EQ(KVNOERROR, copy.Append(Day(2)));
    EXPECT_EQ("1,10-11", Entries(source));
    EXPECT_EQ("1,2,10-11", Entries(copy));
    // A null list is a valid source and makes the target null, unlike an undefined date-time or
    // range, which SetValue refuses.
    ASSERT_EQ(KVNOERROR, copy.SetValue(KVDatetimes()));
    EXPECT_TRUE(copy.IsNull());

    // Clears the entries but keeps the body, reduced to its type word. The range that was there
    // does not hold the type at TYPE_TIME_RANGE.
    ASSERT_EQ(KVNOERROR, source.DeleteAll());
    EXPECT_EQ(0u, source.GetCount());
    EXPECT_EQ(2u, source.GetValueSize());
    EXPECT_EQ(TYPE_TIME, LayoutOf(source).type);
}

TEST_F(TimeListTest, HandleFromAnItemOfAnotherTypeIsRefused) {
    KVText text;
    ASSERT_EQ(KVNOERROR, text.SetValue(KVString("not a time"), 0));
    KVItem item(text);
    EXPECT_EQ(KVERR_ITEM_MISMATCH, ThrownBy([&] { KVDatetimes list(item); }));
    KVDatetimes list;
    // Assignment has to check the type just as the constructor does, or a time list handle could
    // end up on a text body.
    EXPECT_EQ(KVERR_ITEM_MISMATCH, ThrownBy([&] { list = item; }));

    KVDatetimes times = List({1}, {});
    KVItem asItem(times);
    KVDatetimes back(asItem);
    // Going through a plain item and back shares the same body instead of copying it. A null item
    // passes the type check and gives a null list.
    EXPECT_EQ(times.GetItemBody(), back.GetItemBody());
    EXPECT_TRUE(KVDatetimes(KVItem()).IsNull());
}

TEST_F(TimeListTest, BytesThatDoNotMakeATimeValueAreRefused) {
    // The buffer leaves out the type word, which is passed as an argument: 4 bytes of counts and
    // room for one 8-byte stamp.
    char bytes[4 + 8] = {};
    KVItemBody::SetListEntryCount(bytes, 2, 0); // says two singles, holds one
    EXPECT_EQ(KVERR_INVALID_PARAMETER,
              ThrownBy([&] { new KVDatetimesBody(bytes, TYPE_TIME_RANGE, sizeof bytes); }));
    // The single form needs a whole 8-byte stamp, so 4 bytes are too few. A type that is not a
    // time is a failed assertion rather than a bad parameter.
    EXPECT_EQ(KVERR_INVALID_PARAMETER, ThrownBy([&] { new KVDatetimesBody(bytes, TYPE_TIME, 4); }));
    EXPECT_EQ(KVERR_ASSERT_FAILED, ThrownBy([&] { new KVDatetimesBody(bytes, TYPE_NUMBER, 8); }));

    // The same buffer becomes valid once its counts match its length: 4 + 8 = 12.
    KVItemBody::SetListEntryCount(bytes, 1, 0);
    KVDatetimes list = KVItem(nullptr, new KVDatetimesBody(bytes, TYPE_TIME_RANGE, sizeof bytes));
    EXPECT_EQ(1u, list.GetCount());
    EXPECT_EQ(1u, list.GetDatetimeCount());
}

// A list of count singles (the 1st of July), built from its bytes.
KVDatetimes ListOfSingles(uint32_t count, const TIMEDATE &stamp) {
    // Leaves out the type word, so the finished value is 2 bytes longer than this buffer. For 8191
    // singles the buffer takes 65532 bytes, which still fits the 16-bit length passed below.
    std::vector<char> bytes(4 + 8 * count);
    KVItemBody::SetListEntryCount(bytes.data(), count, 0);
    for (uint32_t i = 0; i < count; ++i)
        std::memcpy(&bytes[4 + 8 * i], &stamp, 8);
    return KVItem(nullptr,
                  new KVDatetimesBody(bytes.data(), TYPE_TIME_RANGE, static_cast<uint16_t>(bytes.size())));
}

TEST_F(TimeListTest, ValueLimitIsCheckedBeforeAnythingChanges) {
    // 8191 singles take 65534 bytes: the largest list of singles.
    KVDatetimes full = ListOfSingles(8191, *Day(1).GetTIMEDATE());
    ASSERT_EQ(65534u, full.GetValueSize());
    // One more single would need 65534 + 8 = 65542 bytes, more than a 16-bit size can hold. The
    // refusal has to come before any count or byte is changed.
    EXPECT_EQ(KVERR_SIZE_LIMIT_EXCEEDED, full.Append(Day(2)));
    EXPECT_EQ(KVERR_SIZE_LIMIT_EXCEEDED, full.Append(Days(2, 3)));
    EXPECT_EQ(KVERR_SIZE_LIMIT_EXCEEDED, full.Insert(0, List({2}, {})));
    EXPECT_EQ(KVERR_SIZE_LIMIT_EXCEEDED, full.Append(full));
    EXPECT_EQ(65534u, full.GetValueSize());
    EXPECT_EQ(8191u, full.GetCount());
    EXPECT_EQ(8191u, full.GetDatetimeCount());

    KVSetThrowAllErrorsGlobal(1);
    EXPECT_EQ(KVERR_SIZE_LIMIT_EXCEEDED, ThrownBy([&] { full << Day(2); }));
    KVSetThrowAllErrorsGlobal(0);

    // A single value that a list would not fit stays a single value.
    KVDatetimes single = List({1}, {});
    // The merged list would have 8192 singles and pass the limit. The size has to be checked
    // before the single form is turned into a list, or the failure would leave a changed type
    // behind.
    EXPECT_EQ(KVERR_SIZE_LIMIT_EXCEEDED, single.Append(ListOfSingles(8191, *Day(2).GetTIMEDATE())));
    EXPECT_EQ(TYPE_TIME, LayoutOf(single).type);
    EXPECT_EQ(10u, single.GetValueSize());
    // One entry fewer fits exactly: 1 + 8190 singles make 6 + 8 * 8191 = 65534 bytes.
    ASSERT_EQ(KVNOERROR, single.Append(ListOfSingles(8190, *Day(2).GetTIMEDATE())));
    EXPECT_EQ(8191u, single.GetCount());
    EXPECT_EQ(65534u, single.GetValueSize());
}

TEST_F(TimeListTest, OneEntryListsCompactBeforeSaving) {
    KVDatetimes list = List({1, 2}, {});
    ASSERT_EQ(KVNOERROR, list.Delete(1, 1));
    // Delete leaves the list form in place even with one single left, at 6 + 8 = 14 bytes. Only
    // CompactOrExpand brings it down to 10.
    ASSERT_EQ(TYPE_TIME_RANGE, LayoutOf(list).type);
    ASSERT_EQ(KVNOERROR, list.GetItemBody()->CompactOrExpand());
    EXPECT_EQ(TYPE_TIME, LayoutOf(list).type);
    EXPECT_EQ(10u, list.GetValueSize());
    EXPECT_EQ("1", Entries(list));

    KVDatetimes range = List({}, {{3, 4}});
    // A lone range stays as it is, because there is no shorter form that could hold both of its
    // stamps.
    ASSERT_EQ(KVNOERROR, range.GetItemBody()->CompactOrExpand());
    EXPECT_EQ(TYPE_TIME_RANGE, LayoutOf(range).type);

    KVDatetimes expand = List({5}, {});
    // Reverses the choice: with this flag a single value is written out as a list with one entry
    // instead of being kept short.
    expand.SetExpandOnSave(1);
    ASSERT_EQ(KVNOERROR, expand.GetItemBody()->CompactOrExpand());
    Layout layout = LayoutOf(expand);
    EXPECT_EQ(TYPE_TIME_RANGE, layout.type);
    EXPECT_EQ(1u, layout.singles);
    EXPECT_EQ("5", Entries(expand));
}

} // namespace
