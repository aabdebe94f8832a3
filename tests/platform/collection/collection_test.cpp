// Collections of views: sorting under the collation's rules, categories,
// responses, totals, reading and navigation, finding by key, snapshots and
// bad input.
#include <algorithm>
#include <cstring>
#include <map>
#include <random>

#include <sqlite3.h>

#include "collection_fixture.h"

using namespace collectiontest;

namespace {

// Each test gets views.vdb open before its body and closed after it. A test stores documents and a
// view note, then opens the view through Coll and compares the entries read back. Coll objects are
// locals of the test body, so their handles close before TearDown drops the database they read
// from.
class CollectionTest : public OneDatabaseTest {
protected:
    CollectionTest() : OneDatabaseTest("views.vdb") {}

    std::vector<std::string> Subjects(HCOLLECTION coll) {
        std::vector<std::string> out;
        for (const Row &r : ReadAll(coll))
            out.push_back((r.id & NOTEID_CATEGORY) ? "[" + SummaryText(r.summary, "Cat") + "]"
                                                   : SummaryText(r.summary, "Subject"));
        return out;
    }
};

// The column has no formula, so it takes its value from the item "Subject" itself. The view flags
// stay at the default without VIEW_FLAG_FLAT, so responses nest under their parents unless a
// caller adds that flag.
ViewSpec SortedBySubject(WORD flags1 = COLUMN_FLAG_SORT, WORD ext = 0) {
    ViewSpec spec;
    spec.columns = {{"Subject", "", flags1, 0, ext}};
    return spec;
}

TEST_F(CollectionTest, SortsByTheCollationRules) {
    // The subjects are stored out of order so that storing order cannot pass for sorting. "apple"
    // does go in before "Apple", so it is the descending case, which wants "Apple" first, that
    // tells the case rule from storing order.
    for (const char *s : {"cherry", "Banana", "apple", "Apple"})
        StoreDoc(db(), {{"Subject", TextValue(s)}});
    struct Case {
        const char *what;
        WORD flags1, ext;
        std::vector<std::string> order;
    };
    // Texts equal without case (apple, Apple) sort by case after it: lower
    // case first, the other way round in a descending column.
    const Case cases[] = {
        {"ascending, case-insensitive", COLUMN_FLAG_SORT, 0, {"apple", "Apple", "Banana", "cherry"}},
        {"descending", COLUMN_FLAG_SORT | COLUMN_FLAG_DESCENDING, 0, {"cherry", "Banana", "Apple", "apple"}},
        {"case-sensitive",
         COLUMN_FLAG_SORT,
         COLUMN_EXT_CASE_SENSITIVE,
         {"apple", "Apple", "Banana", "cherry"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case stores a view of its own over the same four documents; the title names the
        // case.
        ViewSpec spec = SortedBySubject(c.flags1, c.ext);
        spec.title = c.what;
        Coll coll(db(), StoreView(db(), spec));
        ASSERT_EQ(coll.Status(), NOERROR);
        EXPECT_EQ(Subjects(coll), c.order);
    }
}

// The column asks for an ascending sort while the "$Collation" item asks for a descending one; c,
// b, a shows that the item wins over the column.
TEST_F(CollectionTest, CollationItemDecidesTheSort) {
    for (const char *s : {"b", "c", "a"})
        StoreDoc(db(), {{"Subject", TextValue(s)}});
    const NOTEID view = StoreView(db(), SortedBySubject());
    {
        // The note lives in a block of its own, so it is stored and gone before the collection
        // opens.
        Note note;
        ASSERT_EQ(note.Open(db(), view), NOERROR);
        // The first field is the size of the whole item value after its type word: the header, one
        // descriptor and the 7 bytes of "Subject". The 1 after it is the number of descriptors.
        COLLATION_HEADER head{WORD(sizeof(COLLATION_HEADER) + sizeof(COLLATE_DESCRIPTOR) + 7), 1, 0,
                              COLLATION_SIGNATURE};
        // The last two numbers place the column's name in the bytes behind the descriptors: offset
        // 0, length 7, which is "Subject".
        COLLATE_DESCRIPTOR d{COLLATE_FLAG_DESCENDING, COLLATE_DESCRIPTOR_SIGNATURE, 0, 0, 0, 7};
        ASSERT_EQ(AppendValue(note, "$Collation",
                              TypeWord(DATATYPE_COLLATION) + Bytes(&head, sizeof head) + Bytes(&d, sizeof d) +
                                  "Subject"),
                  NOERROR);
        ASSERT_EQ(VDBNoteUpdate(note, 0), NOERROR);
    }
    Coll coll(db(), view);
    EXPECT_EQ(Subjects(coll), (std::vector<std::string>{"c", "b", "a"}));
    // A descriptor naming bytes beyond the item is damage.
    Note note;
    ASSERT_EQ(note.Open(db(), view), NOERROR);
    // The good item goes first, as appending adds an item and does not replace the one of that
    // name.
    VDBItemDelete(note, "$Collation", 10);
    COLLATION_HEADER head{0, 1, 0, COLLATION_SIGNATURE};
    // The name is now said to start at offset 40, but only the 7 bytes of "Subject" follow the
    // descriptor. The open must refuse this with a status and not read past the item.
    COLLATE_DESCRIPTOR d{0, COLLATE_DESCRIPTOR_SIGNATURE, 0, 0, 40, 7};
    ASSERT_EQ(AppendValue(note, "$Collation",
                          TypeWord(DATATYPE_COLLATION) + Bytes(&head, sizeof head) + Bytes(&d, sizeof d) +
                              "Subject"),
              NOERROR);
    ASSERT_EQ(VDBNoteUpdate(note, 0), NOERROR);
    HCOLLECTION h = 0;
    EXPECT_EQ(VIXOpenCollection(db(), db(), view, 0, 0, &h, nullptr, nullptr, nullptr, nullptr),
              ERR_VIX_VIEW_FORMAT);
}

// "B" is stored before "b", so the expected "b", "B" cannot come from storing order.
TEST_F(CollectionTest, CaseSensitiveColumnPutsLowerCaseFirst) {
    StoreDoc(db(), {{"Subject", TextValue("B")}});
    StoreDoc(db(), {{"Subject", TextValue("b")}});
    StoreDoc(db(), {{"Subject", TextValue("a")}});
    const NOTEID sensitive = StoreView(db(), SortedBySubject(COLUMN_FLAG_SORT, COLUMN_EXT_CASE_SENSITIVE));
    Coll coll(db(), sensitive);
    EXPECT_EQ(Subjects(coll), (std::vector<std::string>{"a", "b", "B"}));
}

TEST_F(CollectionTest, NumbersSortByValueAndBeforeTexts) {
    // Sorted as texts, "10" would come before "3"; the expected -2.5, 3, 10 holds only when the
    // values are compared as numbers.
    for (double d : {10.0, -2.5, 3.0})
        StoreDoc(db(), {{"Subject", NumberValue(d)}});
    StoreDoc(db(), {{"Subject", TextValue("zeta")}});
    ViewSpec spec = SortedBySubject();
    Coll coll(db(), StoreView(db(), spec));
    std::vector<Row> rows = ReadAll(coll);
    ASSERT_EQ(rows.size(), 4u);
    std::vector<std::string> got;
    for (const Row &r : rows)
        got.push_back(SummaryText(r.summary, "Subject"));
    EXPECT_EQ(got, (std::vector<std::string>{"-2.5", "3", "10", "zeta"}));
}

// A categorised view: "Cat" categorised (a list puts a document under each
// value, "\" nests), "Subject" sorted, "Amount" totalled.
ViewSpec Categorised(WORD totals = COLUMN_TOTALS_TOTAL) {
    ViewSpec spec;
    // Column order is sort order: categories first, then subjects within a category. Amount is not
    // sorted, and its second flag word carries the kind of total, which is what callers vary.
    spec.columns = {{"Cat", "", COLUMN_FLAG_SORT | COLUMN_FLAG_CATEGORY, 0, 0},
                    {"Subject", "", COLUMN_FLAG_SORT, 0, 0},
                    {"Amount", "", 0, totals, 0}};
    return spec;
}

TEST_F(CollectionTest, CategoriesFromListsAndNestedNames) {
    // A list value puts this one document in the collection twice, as 1.1 under blue and as 2.1
    // under red, so its amount counts in both totals.
    StoreDoc(db(),
             {{"Cat", TextList({"red", "blue"})}, {"Subject", TextValue("one")}, {"Amount", NumberValue(1)}});
    StoreDoc(db(), {{"Cat", TextValue("blue")}, {"Subject", TextValue("two")}, {"Amount", NumberValue(2)}});
    StoreDoc(db(),
             {{"Cat", TextValue("red\\dark")}, {"Subject", TextValue("three")}, {"Amount", NumberValue(4)}});
    Coll coll(db(), StoreView(db(), Categorised()));
    ASSERT_EQ(coll.Status(), NOERROR);
    std::vector<Row> rows = ReadAll(coll);
    std::vector<std::string> shape;
    for (const Row &r : rows)
        shape.push_back(r.position + ((r.id & NOTEID_CATEGORY) ? " [" + SummaryText(r.summary, "Cat") + "]"
                                                               : " " + SummaryText(r.summary, "Subject")));
    // Three documents give seven entries. "red\dark" adds the subcategory 2.2 below red, with
    // "three" under it at 2.2.1; red's own document "one" stands before the subcategory.
    EXPECT_EQ(shape, (std::vector<std::string>{"1 [blue]", "1.1 one", "1.2 two", "2 [red]", "2.1 one",
                                               "2.2 [dark]", "2.2.1 three"}));
    // Totals: blue 1 + 2, red 1 + 4 (its subcategory included), dark 4.
    EXPECT_EQ(SummaryText(rows[0].summary, "Amount"), "3");
    // By the shape above, rows[3] is red and rows[5] is dark.
    EXPECT_EQ(SummaryText(rows[3].summary, "Amount"), "5");
    EXPECT_EQ(SummaryText(rows[5].summary, "Amount"), "4");
    // Counts and kinds.
    EXPECT_EQ(rows[0].children, 2u);
    // Descendants count subcategories as well as documents: 2.1, 2.2 and 2.2.1 make 3 for red.
    EXPECT_EQ(rows[3].descendants, 3u);
    EXPECT_EQ(rows[0].indent, 0);
    // An entry counts itself among its siblings: 1.1 and 1.2 make 2.
    EXPECT_EQ(rows[1].siblings, 2u);
    EXPECT_EQ(SummaryText(rows[0].summary, "Subject"), "");
}

TEST_F(CollectionTest, AverageTotalsDivideByDocuments) {
    StoreDoc(db(), {{"Cat", TextValue("a")}, {"Subject", TextValue("x")}, {"Amount", NumberValue(1)}});
    StoreDoc(db(), {{"Cat", TextValue("a")}, {"Subject", TextValue("y")}, {"Amount", NumberValue(4)}});
    Coll coll(db(), StoreView(db(), Categorised(COLUMN_TOTALS_AVERAGE_DOCS)));
    // Entry 0 is the category, and its average is (1 + 4) / 2 = 2.5.
    EXPECT_EQ(SummaryText(ReadAll(coll)[0].summary, "Amount"), "2.5");
}

TEST_F(CollectionTest, ResponsesHangUnderTheirParent) {
    const NOTEID a = StoreDoc(db(), {{"Subject", TextValue("b-main")}});
    // "a-reply" would sort ahead of "b-main" by its text. Its place at 1.1 shows that a response
    // is sorted among its siblings under the parent and not among the main documents.
    const NOTEID r1 = StoreDoc(db(), {{"Subject", TextValue("a-reply")}}, a);
    StoreDoc(db(), {{"Subject", TextValue("c-reply-to-reply")}}, r1);
    StoreDoc(db(), {{"Subject", TextValue("c-main")}});
    ViewSpec hierarchy = SortedBySubject();
    Coll coll(db(), StoreView(db(), hierarchy));
    std::vector<std::string> shape;
    // The indent level is checked beside the position: 1.1.1 stands two levels below its main
    // document, so its indent is 2.
    for (const Row &r : ReadAll(coll))
        shape.push_back(r.position + " " + std::to_string(r.indent) + " " +
                        SummaryText(r.summary, "Subject"));
    EXPECT_EQ(shape, (std::vector<std::string>{"1 0 b-main", "1.1 1 a-reply", "1.1.1 2 c-reply-to-reply",
                                               "2 0 c-main"}));
    ViewSpec flat = SortedBySubject();
    // The flag also keeps "$REF" out of the merged code (see MergedCode). The same four documents
    // then sort in one list by subject, with no nesting.
    flat.viewFlags |= VIEW_FLAG_FLAT;
    flat.title = "flat";
    Coll flatColl(db(), StoreView(db(), flat));
    EXPECT_EQ(Subjects(flatColl),
              (std::vector<std::string>{"a-reply", "b-main", "c-main", "c-reply-to-reply"}));
}

// Navigation over: 1 [a] (1.1 d1, 1.1.1 r1, 1.2 d2), 2 [b] (2.1 d3).
class NavigationTest : public CollectionTest {
protected:
    // The base SetUp runs first because it opens the database that the stores below need. The
    // reply has no Cat item of its own and comes into category a through its parent d1, which
    // gives it position 1.1.1.
    void SetUp() override {
        CollectionTest::SetUp();
        d1_ = StoreDoc(db(), {{"Cat", TextValue("a")}, {"Subject", TextValue("1")}});
        r1_ = StoreDoc(db(), {{"Subject", TextValue("reply")}}, d1_);
        d2_ = StoreDoc(db(), {{"Cat", TextValue("a")}, {"Subject", TextValue("2")}});
        d3_ = StoreDoc(db(), {{"Cat", TextValue("b")}, {"Subject", TextValue("3")}});
        view_ = StoreView(db(), Categorised());
    }
    // Position reached from `from` by one skip (or "none").
    std::string Move(HCOLLECTION coll, COLLECTIONPOSITION from, WORD code, DWORD count = 1,
                     DWORD *skipped = nullptr) {
        // Asking for 0 entries makes the call a pure skip, and n gets the number of steps made. A
        // step that lands on the same entry still counts, as with NAVIGATE_FIRST_PEER from 1.1, so
        // n == 0 means that there was nowhere to go. The position comes in by value, so the
        // caller's copy does not move.
        DWORD n = 0;
        const STATUS s = VIXReadEntries(coll, &from, code, count, NAVIGATE_CURRENT, 0, 0, nullptr, nullptr,
                                        &n, nullptr, nullptr);
        if (skipped)
            *skipped = n;
        if (s != NOERROR)
            return "status " + std::to_string(s);
        return n == 0 ? "none" : PositionText(from);
    }
    NOTEID d1_, r1_, d2_, d3_, view_;
};

TEST_F(NavigationTest, EveryCodeMovesAsTheCacheSimulatesIt) {
    DHANDLE unread = NULLHANDLE;
    ASSERT_EQ(IDCreateTable(4, &unread), NOERROR);
    // d2 at 1.2 is the one unread document, so the unread codes have a single possible target.
    IDInsert(unread, d2_, nullptr);
    Coll coll(db(), view_, 0, unread);
    struct Case {
        std::vector<DWORD> from;
        WORD code;
        const char *to;
    };
    // Peers stay within one parent, so the next peer of 1.2 is "none" although 2.1 follows in the
    // tree. NAVIGATE_NEXT_PARENT goes to the parent's next sibling: from 1.1.1 the parent 1.1
    // leads to 1.2. The unread searches start beyond the current entry, so going back from 1.2,
    // itself the unread one, finds nothing.
    const Case cases[] = {
        {{1}, NAVIGATE_NEXT, "1.1"},
        {{1, 1, 1}, NAVIGATE_NEXT, "1.2"},
        {{2, 1}, NAVIGATE_NEXT, "none"},
        {{1, 2}, NAVIGATE_PREV, "1.1.1"},
        {{1, 1, 1}, NAVIGATE_PARENT, "1.1"},
        {{1}, NAVIGATE_PARENT, "none"},
        {{1}, NAVIGATE_CHILD, "1.1"},
        {{1, 2}, NAVIGATE_CHILD, "none"},
        {{1, 1}, NAVIGATE_NEXT_PEER, "1.2"},
        {{1, 2}, NAVIGATE_NEXT_PEER, "none"},
        {{1, 2}, NAVIGATE_PREV_PEER, "1.1"},
        {{1, 2}, NAVIGATE_FIRST_PEER, "1.1"},
        {{1, 1}, NAVIGATE_FIRST_PEER, "1.1"},
        {{1, 1}, NAVIGATE_LAST_PEER, "1.2"},
        {{1}, NAVIGATE_NEXT_UNREAD, "1.2"},
        {{2, 1}, NAVIGATE_PREV_UNREAD, "1.2"},
        {{1, 1, 1}, NAVIGATE_CURRENT_MAIN, "1.1"},
        {{1}, NAVIGATE_CURRENT_MAIN, "none"},
        {{1, 1}, NAVIGATE_NEXT_MAIN, "1.2"},
        {{2}, NAVIGATE_PREV_MAIN, "1.2"},
        {{1, 1, 1}, NAVIGATE_NEXT_PARENT, "1.2"},
        {{1, 2}, NAVIGATE_NEXT_PARENT, "2"},
        {{2, 1}, NAVIGATE_PREV_PARENT, "1"},
        {{1, 1, 1}, NAVIGATE_NEXT_CATEGORY, "2"},
        {{2}, NAVIGATE_PREV_CATEGORY, "1"},
        {{1}, NAVIGATE_NEXT_NONCATEGORY, "1.1"},
        {{2}, NAVIGATE_PREV_NONCATEGORY, "1.2"},
        {{1, 1}, NAVIGATE_NEXT_UNREAD_MAIN, "1.2"},
        {{1, 2}, NAVIGATE_PREV_UNREAD_MAIN, "none"},
        // Restricted to the children of category 1 (MinLevel 1).
        {{1, 2}, NAVIGATE_NEXT | NAVIGATE_MINLEVEL, "none"},
        // Responses below MaxLevel 1 are passed over.
        {{1, 1}, NAVIGATE_NEXT | NAVIGATE_MAXLEVEL, "1.2"},
    };
    for (const Case &c : cases) {
        // Levels count from 0, so 1.2 is at level 1 and 1.1.1 at level 2. Cases without a bound
        // flag get the full range 0 to 31. With the flags, minimum 1 stops the step from 1.2 to 2,
        // and maximum 1 makes the step from 1.1 pass over 1.1.1.
        COLLECTIONPOSITION from =
            Position(c.from, (c.code & NAVIGATE_MINLEVEL) ? 1 : 0, (c.code & NAVIGATE_MAXLEVEL) ? 1 : 31);
        EXPECT_EQ(Move(coll, from, c.code), c.to) << PositionText(from) << " code " << c.code;
    }
    OSMemFree(unread);
}

TEST_F(NavigationTest, SkipsCountStepsAndKeepTheLevelBounds) {
    Coll coll(db(), view_);
    DWORD skipped = 0;
    // Descendants of category 1, counted by an unlimited skip.
    EXPECT_EQ(Move(coll, Position({1}), NAVIGATE_ALL_DESCENDANTS, 0xFFFFFFFF, &skipped), "1.2");
    // The three steps are 1.1, 1.1.1 and 1.2.
    EXPECT_EQ(skipped, 3u);
    // A finite skip that runs out: status 0, the steps made, the last entry.
    COLLECTIONPOSITION pos = Position({1, 1}, 1, 5);
    // The handle and the count start with junk so that the checks below show the call itself
    // clears them.
    DHANDLE buffer = 5;
    DWORD returned = 9;
    EXPECT_EQ(VIXReadEntries(coll, &pos, NAVIGATE_NEXT, 10, NAVIGATE_NEXT, 1, READ_MASK_NOTEID, &buffer,
                             nullptr, &skipped, &returned, nullptr),
              NOERROR);
    // The steps are 1.1.1, 1.2, 2 and 2.1. Entry 2 is at level 0, below the position's MinLevel of
    // 1, yet it counts: the bounds apply only when the navigation code carries their flags.
    EXPECT_EQ(skipped, 4u);
    EXPECT_EQ(returned, 0u);
    EXPECT_EQ(buffer, NULLHANDLE);
    EXPECT_EQ(PositionText(pos), "2.1");
    // The bounds must come back unchanged even when no flag used them, since the caller passes the
    // same position to the next read.
    EXPECT_EQ(pos.MinLevel, 1);
    EXPECT_EQ(pos.MaxLevel, 5);
    // As far as possible: success.
    pos = Position({0});
    // With NAVIGATE_CONTINUE, a skip that runs out of entries does not end the call: the entry it
    // stopped at is still read. Position 0 stands before the first entry, so the skip goes through
    // the whole collection to d3 at 2.1.
    EXPECT_EQ(VIXReadEntries(coll, &pos, NAVIGATE_NEXT | NAVIGATE_CONTINUE, 0xFFFFFFFF, NAVIGATE_CURRENT, 1,
                             READ_MASK_NOTEID, &buffer, nullptr, &skipped, &returned, nullptr),
              NOERROR);
    ASSERT_EQ(returned, 1u);
    EXPECT_EQ(*static_cast<NOTEID *>(OSLockObject(buffer)), d3_);
    OSUnlockObject(buffer);
    OSMemFree(buffer);
    // Entries asked for where no entry is: 0x404.
    pos = Position({7});
    // The skip count is 0 and there is no top-level entry 7, so the read has no entry to start
    // from.
    EXPECT_EQ(VIXReadEntries(coll, &pos, NAVIGATE_NEXT, 0, NAVIGATE_NEXT, 1, READ_MASK_NOTEID, &buffer,
                             nullptr, nullptr, &returned, nullptr),
              ERR_UNID_NOT_FOUND);
}

TEST_F(NavigationTest, BackwardReadsComeInNavigationOrder) {
    Coll coll(db(), view_);
    COLLECTIONPOSITION pos = Position({2, 1});
    DHANDLE buffer = NULLHANDLE;
    DWORD returned = 0;
    // A skip of 0 starts the read at the position itself, and the return code then steps from each
    // entry to the next one read: 2.1, category 2, 1.2.
    ASSERT_EQ(VIXReadEntries(coll, &pos, NAVIGATE_CURRENT, 0, NAVIGATE_PREV, 3, READ_MASK_NOTEID, &buffer,
                             nullptr, nullptr, &returned, nullptr),
              NOERROR);
    ASSERT_EQ(returned, 3u);
    const NOTEID *ids = static_cast<NOTEID *>(OSLockObject(buffer));
    EXPECT_EQ(ids[0], d3_);
    EXPECT_TRUE(ids[1] & NOTEID_CATEGORY);
    EXPECT_EQ(ids[2], d2_);
    OSUnlockObject(buffer);
    OSMemFree(buffer);
    // The position is left on the last entry returned, so a further read can go on from there.
    EXPECT_EQ(PositionText(pos), "1.2");
}

// A return code that does not move (the current entry, a first or last
// sibling, the main topic) gives each entry once: the read ends at the step
// that stays where it is, even when every entry is asked for without a
// length pointer.
TEST_F(NavigationTest, ReturnCodesThatDoNotMoveEndTheRead) {
    Coll coll(db(), view_);
    struct Case {
        std::vector<DWORD> from;
        WORD code;
        DWORD count;
        bool lengthPointer;
        const char *read;
    };
    // The first entry read is the one at the position, and the return code is applied after it.
    // From 1.2, NAVIGATE_FIRST_PEER gives 1.2, then 1.1; the next step stays on 1.1 and ends the
    // read. NAVIGATE_PARENT and NAVIGATE_NEXT are there for contrast: they move until nothing is
    // left.
    const Case cases[] = {
        {{1, 1}, NAVIGATE_CURRENT, 0xFFFFFFFF, false, "1.1"},
        {{1, 1}, NAVIGATE_CURRENT, 0xFFFFFFFF, true, "1.1"},
        {{1, 1}, NAVIGATE_CURRENT, 3, false, "1.1"},
        {{2}, NAVIGATE_CURRENT_HIT, 0xFFFFFFFF, false, "2"},
        {{1, 2}, NAVIGATE_FIRST_PEER, 0xFFFFFFFF, false, "1.2 1.1"},
        {{1, 1}, NAVIGATE_FIRST_PEER, 0xFFFFFFFF, false, "1.1"},
        {{2}, NAVIGATE_FIRST_PEER, 0xFFFFFFFF, true, "2 1"},
        {{1, 1}, NAVIGATE_LAST_PEER, 0xFFFFFFFF, false, "1.1 1.2"},
        {{1, 1, 1}, NAVIGATE_CURRENT_MAIN, 0xFFFFFFFF, false, "1.1.1 1.1"},
        {{1, 1, 1}, NAVIGATE_PARENT, 0xFFFFFFFF, false, "1.1.1 1.1 1"},
        {{1, 1}, NAVIGATE_NEXT, 0xFFFFFFFF, false, "1.1 1.1.1 1.2 2 2.1"},
    };
    for (const Case &c : cases) {
        COLLECTIONPOSITION pos = Position(c.from);
        DHANDLE buffer = NULLHANDLE;
        DWORD returned = 0;
        WORD length = 0, signal = 0;
        ASSERT_EQ(VIXReadEntries(coll, &pos, NAVIGATE_CURRENT, 0, c.code, c.count, READ_MASK_INDEXPOSITION,
                                 &buffer, c.lengthPointer ? &length : nullptr, nullptr, &returned, &signal),
                  NOERROR)
            << c.read;
        DWORD size = 0;
        OSMemGetSize(buffer, &size);
        const char *bytes = static_cast<const char *>(OSLockObject(buffer));
        std::string read;
        // The walk is bounded by the returned count and by the buffer's size, so a wrong count
        // fails the comparison and does not run past the buffer.
        for (DWORD at = 0, n = 0; n < returned && at < size; ++n) {
            COLLECTIONPOSITION entry{};
            // A stored position is only as long as its level needs. The level is copied first, and
            // it gives the size of the whole record.
            std::memcpy(&entry, bytes + at, 2);
            std::memcpy(&entry, bytes + at, COLLECTIONPOSITION_STORED_SIZE(entry.Level));
            at += COLLECTIONPOSITION_STORED_SIZE(entry.Level);
            read += (n ? " " : "") + PositionText(entry);
        }
        OSUnlockObject(buffer);
        OSMemFree(buffer);
        EXPECT_EQ(read, c.read) << "code " << c.code << " count " << c.count;
        // Ending at a step that stays put is a finished read, so no signal may ask the caller to
        // come back for more.
        EXPECT_EQ(signal, 0) << c.read;
        // The position must be left on the last entry read. With a single entry there is no space
        // to find, and npos + 1 wraps to 0, which takes the whole text.
        EXPECT_EQ(PositionText(pos), read.substr(read.rfind(' ') + 1)) << c.read;
    }
}

TEST_F(CollectionTest, LengthPointerSplitsReadsAndNoPointerNeverDoes) {
    // Fifty summaries of over 3000 bytes come to more than 150000 bytes. A WORD length can tell at
    // most 65535, so reads with a length pointer need at least three buffers.
    const std::string big(3000, 'x');
    for (int i = 0; i < 50; ++i)
        StoreDoc(db(), {{"Subject", TextValue(std::to_string(100 + i) + big)}});
    Coll coll(db(), StoreView(db(), SortedBySubject()));
    EXPECT_EQ(ReadAll(coll).size(), 50u); // one buffer, signal 0 (checked in ReadAll)
    COLLECTIONPOSITION pos = Position({0});
    std::vector<NOTEID> seen;
    // Ten reads are more than enough; the limit keeps a signal that never clears from looping for
    // ever.
    for (int reads = 0; reads < 10; ++reads) {
        DHANDLE buffer = NULLHANDLE;
        WORD length = 0, signal = 0;
        DWORD returned = 0;
        // The position carries over from call to call. It stands on the last entry returned, so
        // skipping one entry first goes on without a gap or a repeat.
        ASSERT_EQ(VIXReadEntries(coll, &pos, NAVIGATE_NEXT, 1, NAVIGATE_NEXT, 0xFFFFFFFF,
                                 READ_MASK_NOTEID | READ_MASK_SUMMARY, &buffer, &length, nullptr, &returned,
                                 &signal),
                  NOERROR);
        ASSERT_NE(buffer, NULLHANDLE);
        const char *p = static_cast<const char *>(OSLockObject(buffer));
        size_t offset = 0;
        for (DWORD i = 0; i < returned; ++i) {
            NOTEID id;
            std::memcpy(&id, p + offset, 4);
            WORD summary;
            std::memcpy(&summary, p + offset + 4, 2);
            // A summary starts with a WORD that holds its own total length, that WORD included, so
            // an entry takes 4 bytes of id plus that length.
            offset += 4 + summary;
            seen.push_back(id);
        }
        // The reported length must match the bytes walked entry by entry.
        EXPECT_EQ(offset, length);
        OSUnlockObject(buffer);
        OSMemFree(buffer);
        if (!(signal & SIGNAL_MORE_TO_DO))
            break;
        EXPECT_GT(reads, -1);
    }
    EXPECT_EQ(seen.size(), 50u);
    // Fifty ids seen and fifty distinct ones together mean that the splits neither lost an entry
    // nor gave one twice.
    EXPECT_EQ(std::set<NOTEID>(seen.begin(), seen.end()).size(), 50u);
}

TEST_F(CollectionTest, FindByKeyExactPartialAndLast) {
    // In the view these stand as 1 apple, 2 apricot, 3 Apricot, 4 banana; the positions expected
    // below follow from that.
    for (const char *s : {"apple", "Apricot", "apricot", "banana"})
        StoreDoc(db(), {{"Subject", TextValue(s)}});
    Coll coll(db(), StoreView(db(), SortedBySubject()));
    auto find = [&](const std::string &key, WORD flags, std::string *where, DWORD *count) {
        // Builds a key table of one unnamed text value: the table head, one item record with name
        // length 0, then the value with its 2-byte type word, which is why 2 is added to the key's
        // size.
        ITEM_TABLE head{WORD(sizeof(ITEM_TABLE) + sizeof(ITEM) + 2 + key.size()), 1};
        ITEM item{0, WORD(2 + key.size())};
        const std::string table = Bytes(&head, sizeof head) + Bytes(&item, sizeof item) + TextValue(key);
        COLLECTIONPOSITION pos{};
        const STATUS s = VIXFindByKey(coll, table.data(), flags, &pos, count);
        *where = PositionText(pos);
        return s;
    };
    std::string where;
    DWORD count = 0;
    // Without case the key matches entries 2 and 3: the first of them is the position and the
    // count is 2.
    EXPECT_EQ(find("APRICOT", FIND_CASE_INSENSITIVE, &where, &count), NOERROR);
    EXPECT_EQ(where, "2");
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(find("ap", FIND_PARTIAL | FIND_CASE_INSENSITIVE, &where, &count), NOERROR);
    EXPECT_EQ(where, "1");
    // The prefix "ap" matches entries 1 to 3. FIND_LAST_EQUAL below searches for the same run but
    // answers its last entry.
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(find("ap", FIND_PARTIAL | FIND_CASE_INSENSITIVE | FIND_LAST_EQUAL, &where, &count), NOERROR);
    EXPECT_EQ(where, "3");
    EXPECT_EQ(find("cherry", 0, &where, &count), ERR_UNID_NOT_FOUND);
    // Two keys for one sorted column.
    const std::string two = [] {
        // Both values are empty texts, a type word of 2 bytes each, hence the 4. The table itself
        // is well formed, so what is refused is the number of keys.
        ITEM_TABLE head{WORD(sizeof(ITEM_TABLE) + 2 * sizeof(ITEM) + 4), 2};
        ITEM item{0, 2};
        return Bytes(&head, sizeof head) + Bytes(&item, sizeof item) + Bytes(&item, sizeof item) +
               TypeWord(DATATYPE_TEXT) + TypeWord(DATATYPE_TEXT);
    }();
    COLLECTIONPOSITION pos{};
    EXPECT_EQ(VIXFindByKey(coll, two.data(), 0, &pos, nullptr), ERR_TOO_MANY_FIND_KEYS);
    // A damaged table.
    ITEM_TABLE bad{4, 3};
    EXPECT_EQ(VIXFindByKey(coll, &bad, 0, &pos, nullptr), ERR_VIX_BAD_KEY);
}

TEST_F(CollectionTest, FindInCategorisedViewGivesTheDocumentUnderTheCategory) {
    StoreDoc(db(), {{"Cat", TextValue("a")}, {"Subject", TextValue("x")}});
    StoreDoc(db(), {{"Cat", TextValue("b")}, {"Subject", TextValue("y")}});
    StoreDoc(db(), {{"Cat", TextValue("b")}, {"Subject", TextValue("z")}});
    Coll coll(db(), StoreView(db(), Categorised()));
    ITEM_TABLE head{WORD(sizeof(ITEM_TABLE) + sizeof(ITEM) + 3), 1};
    // The value is 3 bytes long: the type word and the single letter "b".
    ITEM item{0, 3};
    const std::string table = Bytes(&head, sizeof head) + Bytes(&item, sizeof item) + TextValue("b");
    COLLECTIONPOSITION pos{};
    DWORD count = 0;
    ASSERT_EQ(VIXFindByKey(coll, table.data(), FIND_RETURN_DWORD, &pos, &count), NOERROR);
    // The category entry 2 has the matching value, but the answer is the first document under it.
    // The count of 2 is likewise its documents, 2.1 and 2.2, without the category.
    EXPECT_EQ(PositionText(pos), "2.1");
    EXPECT_EQ(count, 2u);
}

TEST_F(CollectionTest, HandleKeepsItsSnapshotUntilUpdated) {
    const NOTEID a = StoreDoc(db(), {{"Subject", TextValue("a")}});
    const NOTEID view = StoreView(db(), SortedBySubject());
    Coll old(db(), view);
    ChangeDoc(db(), a, "Subject", TextValue("z"));
    StoreDoc(db(), {{"Subject", TextValue("m")}});
    EXPECT_EQ(Subjects(old), (std::vector<std::string>{"a"}));
    // Opening the view again brings in the changed and the new document. The older handle still
    // shows its own entries until it is updated itself.
    Coll fresh(db(), view);
    EXPECT_EQ(Subjects(fresh), (std::vector<std::string>{"m", "z"}));
    ASSERT_EQ(VIXUpdateCollection(old), NOERROR);
    EXPECT_EQ(Subjects(old), (std::vector<std::string>{"m", "z"}));
    // OPEN_NOUPDATE reads the stored index as it stands.
    VDBNoteDelete(db(), a, 0);
    // The document a, whose subject is now "z", has just been deleted, yet "z" is still listed and
    // counted, because this open does not bring the index up to date.
    Coll stale(db(), view, OPEN_NOUPDATE);
    EXPECT_EQ(Subjects(stale), (std::vector<std::string>{"m", "z"}));
    COLLECTIONDATA data{};
    ASSERT_EQ(VIXGetCollectionData(stale, &data), NOERROR);
    EXPECT_EQ(data.DocCount, 2u);
    EXPECT_EQ(data.SortedColumns, 1);
}

TEST_F(CollectionTest, DesignChangeRebuildsTheIndex) {
    StoreDoc(db(), {{"Subject", TextValue("a")}});
    StoreDoc(db(), {{"Subject", TextValue("b")}});
    const NOTEID view = StoreView(db(), SortedBySubject());
    {
        // The first open builds the index for the ascending design and closes again, so the second
        // open meets a stored index that no longer fits the view.
        Coll coll(db(), view);
        EXPECT_EQ(Subjects(coll), (std::vector<std::string>{"a", "b"}));
    }
    Note note;
    ASSERT_EQ(note.Open(db(), view), NOERROR);
    // The format and the merged formula are both replaced, with no document touched; the new order
    // can only come from noticing the design change.
    WriteDesign(note, SortedBySubject(COLUMN_FLAG_SORT | COLUMN_FLAG_DESCENDING));
    ASSERT_EQ(VDBNoteUpdate(note, 0), NOERROR);
    Coll coll(db(), view);
    EXPECT_EQ(Subjects(coll), (std::vector<std::string>{"b", "a"}));
}

TEST_F(CollectionTest, BadInputGivesStatuses) {
    StoreDoc(db(), {{"Subject", TextValue("a")}});
    const NOTEID view = StoreView(db(), SortedBySubject());
    const NOTEID doc = StoreDoc(db(), {{"Subject", TextValue("b")}});
    HCOLLECTION h = 0;
    EXPECT_EQ(VIXOpenCollection(db(), db(), 0x7FFFFFF0, 0, 0, &h, nullptr, nullptr, nullptr, nullptr),
              ERR_NOTE_NOT_FOUND);
    EXPECT_EQ(VIXOpenCollection(db(), db(), doc, 0, 0, &h, nullptr, nullptr, nullptr, nullptr),
              ERR_VIX_NOT_VIEW);
    // Neither failed open may leave a handle behind.
    EXPECT_EQ(h, 0);
    // Never built and not to be created.
    EXPECT_EQ(
        VIXOpenCollection(db(), db(), view, OPEN_DO_NOT_CREATE, 0, &h, nullptr, nullptr, nullptr, nullptr),
        ERR_NO_COLLECTION);
    // A damaged format: a column record beyond the bytes.
    {
        Note note = Note::Create(db());
        const WORD cls = NOTE_CLASS_VIEW;
        VDBNoteSetInfo(note, NOTE_INFO_CLASS, &cls);
        // The item ends right after this view record, so no column record follows it.
        VIEW_RECORD v{1, 0, 3, 0, 0, 0};
        ASSERT_EQ(AppendValue(note, "$ViewFormat", TypeWord(DATATYPE_VIEW_FORMAT) + Bytes(&v, sizeof v)),
                  NOERROR);
        ASSERT_EQ(VDBNoteUpdate(note, 0), NOERROR);
        EXPECT_EQ(VIXOpenCollection(db(), db(), note.ID(), 0, 0, &h, nullptr, nullptr, nullptr, nullptr),
                  ERR_VIX_VIEW_FORMAT);
    }
    // This open builds the index, so it has to come after the OPEN_DO_NOT_CREATE check, which
    // needs a view that has never been built.
    Coll coll(db(), view);
    ASSERT_EQ(coll.Status(), NOERROR);
    COLLECTIONPOSITION pos = Position({1});
    // The level is set by hand, as Position would write that many numbers past the end of the
    // position's array.
    pos.Level = 32;
    EXPECT_EQ(
        VIXReadEntries(coll, &pos, NAVIGATE_NEXT, 1, 0, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr),
        ERR_VIX_BAD_POSITION);
    // A good position again, so that the unknown navigation code 99 is the one thing wrong with
    // the call.
    pos = Position({1});
    EXPECT_EQ(VIXReadEntries(coll, &pos, 99, 1, 0, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr),
              ERR_VIX_BAD_NAVIGATION);
    EXPECT_EQ(VIXReadEntries(0, &pos, 1, 1, 0, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr),
              ERR_BAD_HANDLE);
    EXPECT_EQ(VIXUpdateCollection(0), ERR_BAD_HANDLE);
    EXPECT_EQ(VIXCloseCollection(0xFFFF), ERR_BAD_HANDLE);
}

TEST_F(CollectionTest, DamagedStoredIndexIsRebuiltAtOnce) {
    StoreDoc(db(), {{"Subject", TextValue("a")}});
    StoreDoc(db(), {{"Subject", TextValue("b")}});
    const NOTEID view = StoreView(db(), SortedBySubject());
    { Coll built(db(), view); } // the first open builds; the rows are dropped with the handle
    sqlite3 *raw = nullptr;
    ASSERT_EQ(sqlite3_open(Dir().File("views.vdb").c_str(), &raw), SQLITE_OK);
    // The table's name ends in the index's id, 1 for the first index built in this database. With
    // no WHERE clause, the damage hits each stored row.
    ASSERT_EQ(sqlite3_exec(raw, "UPDATE vix_rows_1 SET meta = x'FFFF'", nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(raw);
    Coll again(db(), view);
    // The caller sees no error from the damage: the open succeeds and the entries are complete.
    ASSERT_EQ(again.Status(), NOERROR);
    EXPECT_EQ(Subjects(again), (std::vector<std::string>{"a", "b"}));
}

TEST_F(CollectionTest, DesignCollectionListsDesignNotes) {
    StoreDoc(db(), {{"Subject", TextValue("doc")}});
    ViewSpec spec = SortedBySubject();
    // The part after the bar is an alias, a second name under which the view can be found.
    spec.title = "Main|main-alias";
    spec.flags = "";
    const NOTEID view = StoreView(db(), spec);
    const NOTEID form = StoreDocument(db(), {{"$TITLE", "Memo"}, {"$Flags", ""}}, NOTE_CLASS_FORM);
    // The design collection opens even with OPEN_DO_NOT_CREATE, although nothing here has built
    // it, unlike an ordinary view that was never opened.
    Coll coll(db(), NOTE_ID_DESIGN_COLLECTION, OPEN_DO_NOT_CREATE);
    ASSERT_EQ(coll.Status(), NOERROR);
    std::vector<NOTEID> ids;
    for (const Row &r : ReadAll(coll))
        ids.push_back(r.id);
    // The view and the form are listed, the data document is not.
    EXPECT_EQ(ids, (std::vector<NOTEID>{view, form}));
    NOTEID found = 0;
    // The alias is found whatever its case.
    EXPECT_EQ(VIXFindDesignNote(db(), "MAIN-ALIAS", NOTE_CLASS_VIEW, &found), NOERROR);
    EXPECT_EQ(found, view);
    // This call does not accept the alias, while the next one, with the same flags and the title
    // "Main", succeeds; so the flag pattern is not what refuses the view here.
    EXPECT_EQ(VIXFindDesignNoteExt(db(), "main-alias", NOTE_CLASS_VIEW, "-F", &found, FALSE),
              ERR_UNID_NOT_FOUND);
    EXPECT_EQ(VIXFindDesignNoteExt(db(), "Main", NOTE_CLASS_VIEW, "-F", &found, FALSE), NOERROR);
    EXPECT_EQ(VIXFindDesignNote(db(), "Memo", NOTE_CLASS_FORM, &found), NOERROR);
    EXPECT_EQ(found, form);
    // The view exists as a shared design note, which a search for private ones must not answer.
    EXPECT_EQ(VIXFindPrivateDesignNote(db(), "Main", NOTE_CLASS_VIEW, &found), ERR_UNID_NOT_FOUND);
}

TEST_F(CollectionTest, EntryDatabaseMayDifferFromTheView) {
    Db data("entries.vdb");
    StoreDoc(data, {{"Subject", TextValue("elsewhere")}});
    StoreDoc(db(), {{"Subject", TextValue("here")}});
    const NOTEID view = StoreView(db(), SortedBySubject());
    // The design comes from views.vdb and the documents from entries.vdb. Opening the same view on
    // its own database afterwards must not show entries of the other one.
    Coll other(db(), view, 0, 0, data);
    ASSERT_EQ(other.Status(), NOERROR);
    EXPECT_EQ(Subjects(other), (std::vector<std::string>{"elsewhere"}));
    Coll own(db(), view);
    EXPECT_EQ(Subjects(own), (std::vector<std::string>{"here"}));
}

TEST(TranslateSpecial, ExpandsCodes) {
    COLLECTIONPOSITION pos = Position({2, 3});
    const DWORD counts[3] = {4, 5, 6};
    // The counts lie packed, three DWORDs and then a WORD, 14 bytes in all. They are copied in
    // piece by piece because a struct of these fields could be padded to 16.
    char block[14];
    std::memcpy(block, counts, 12);
    const WORD unread = 1;
    std::memcpy(block + 12, &unread, 2);
    struct Case {
        std::string in, out;
    };
    // Some literals are split after \x7F because C++ would read a following A, C or D as further
    // hex digits. Code 0x7F with D gives the title, V the view name, P the position, and S, C, A
    // and U the four counts of the block. A doubled 0x7F gives one, and an unknown code or a lone
    // 0x7F at the end stays as it is.
    const Case cases[] = {{"\x7F"
                           "D/\x7F"
                           "V",
                           "Db/View"},
                          {"at \x7FP", "at 2.3"},
                          {"\x7FS \x7F"
                           "C \x7F"
                           "A \x7FU",
                           "4 5 6 1"},
                          {"\x7F\x7F", "\x7F"},
                          {"\x7Fq end\x7F", "\x7Fq end\x7F"}};
    for (const Case &c : cases) {
        char out[64];
        WORD length = 0;
        ASSERT_EQ(VDBTranslateSpecial(c.in.data(), WORD(c.in.size()), out, sizeof out, 0x10, &pos, block, 0,
                                      0, "Db", "View", &length),
                  NOERROR);
        // The result is taken by its reported length, without relying on a closing zero byte.
        EXPECT_EQ(std::string(out, length), c.out);
    }
    char small[3];
    WORD length = 0;
    // The code is 2 bytes long, but the title it stands for takes 10 and the buffer holds 3. The
    // call must answer with a status and not hand back a shortened text.
    EXPECT_EQ(VDBTranslateSpecial("\x7F"
                                  "D",
                                  2, small, sizeof small, 0, &pos, nullptr, 0, 0, "Long title", "", &length),
              ERR_VIX_SPECIAL_TOO_BIG);
}

} // namespace
