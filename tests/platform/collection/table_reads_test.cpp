// Reads of a large view served from the stored index's tables: every
// request gives the same bytes (entries, position, counts, signal) as the
// handle's tree in memory, in the views the tables answer; the tree
// answers the codes and views they do not, a handle whose snapshot is
// older than the stored index, and a read that meets damage.
#include <random>

#include "table_reads.h"

using namespace collectiontest;

namespace {

class TableReadsTest : public OneDatabaseTest {
protected:
    TableReadsTest() : OneDatabaseTest("tablereads.vdb") {}
    void TearDown() override {
        SetTableReadThreshold(folio::collection::kTableReadEntries);
        if (unread_ != NULLHANDLE)
            OSMemFree(unread_);
        OneDatabaseTest::TearDown();
    }
    // n documents with subjects long enough that a buffer of 65,535 bytes
    // holds a few hundred of them; every third is unread.
    void Fill(int n) {
        ASSERT_EQ(IDCreateTable(4, &unread_), NOERROR);
        for (int i = 0; i < n; ++i) {
            const NOTEID id = StoreDoc(
                db(), {{"Subject", TextValue(std::to_string(1000 + (i * 7919) % n) + std::string(200, 'x'))},
                       {"N", NumberValue(i)}});
            ids_.push_back(id);
            if (i % 3 == 0)
                IDInsert(unread_, id, nullptr);
        }
    }
    static ViewSpec Flat(bool descending = false) {
        ViewSpec spec;
        spec.columns = {{"Subject", "", WORD(COLUMN_FLAG_SORT | (descending ? COLUMN_FLAG_DESCENDING : 0))},
                        {"N", ""}};
        return spec;
    }
    std::vector<NOTEID> ids_;
    DHANDLE unread_ = NULLHANDLE;
};

constexpr int kDocs = 300;

// Every kind of request the tables answer, against the tree: moves and
// reads forwards, backwards and in place, skips that run out or go as far
// as they can, positions before, past and below the entries, level bounds,
// masks, and buffers split by the length pointer.
TEST_F(TableReadsTest, EveryRequestReadsAsTheTree) {
    Fill(kDocs);
    for (const bool descending : {false, true}) {
        Coll coll(db(), StoreView(db(), Flat(descending)), 0, unread_);
        ASSERT_EQ(coll.Status(), NOERROR);
        const Request cases[] = {
            {{0}, 0, 31, NAVIGATE_NEXT, 1, NAVIGATE_NEXT, 0xFFFFFFFF},
            {{0}, 0, 31, NAVIGATE_NEXT, 1, NAVIGATE_NEXT, 0xFFFFFFFF, kAllFields, true},
            {{120}, 0, 31, NAVIGATE_NEXT, 1, NAVIGATE_NEXT, 0xFFFFFFFF, READ_MASK_NOTEID, true},
            {{5}, 0, 31, NAVIGATE_NEXT, 0, NAVIGATE_NEXT, 7},
            {{5}, 0, 31, NAVIGATE_NEXT_HIT, 3, NAVIGATE_NEXT_HIT, 300},
            {{300}, 0, 31, NAVIGATE_NEXT, 0, NAVIGATE_PREV, 300},
            {{300}, 0, 31, NAVIGATE_PREV, 20, NAVIGATE_PREV, 270, kAllFields, true},
            {{40}, 0, 31, NAVIGATE_PREV_HIT, 2, NAVIGATE_PREV_HIT, 100},
            {{17}, 0, 31, NAVIGATE_CURRENT, 1, NAVIGATE_CURRENT, 3},
            {{17}, 0, 31, NAVIGATE_NEXT, 0, NAVIGATE_CURRENT, 0xFFFFFFFF},
            {{300}, 0, 31, NAVIGATE_NEXT, 0, NAVIGATE_CURRENT_HIT, 0xFFFFFFFF, kAllFields, true},
            {{0}, 0, 31, NAVIGATE_CURRENT, 1, NAVIGATE_NEXT, 1},
            {{0}, 0, 31, NAVIGATE_NEXT, 0xFFFFFFFF, NAVIGATE_CURRENT, 1},
            {{0}, 0, 31, WORD(NAVIGATE_NEXT | NAVIGATE_CONTINUE), 1000, NAVIGATE_PREV, 2},
            {{290}, 0, 31, NAVIGATE_NEXT, 50, NAVIGATE_NEXT, 1},
            {{10}, 0, 31, NAVIGATE_PREV, 50, NAVIGATE_NEXT, 1},
            {{1}, 0, 31, NAVIGATE_PREV, 1, NAVIGATE_NEXT, 1},
            {{0}, 0, 31, NAVIGATE_NEXT, 0, NAVIGATE_NEXT, 1},
            {{301}, 0, 31, NAVIGATE_NEXT, 0, NAVIGATE_NEXT, 1},
            {{301}, 0, 31, NAVIGATE_PREV, 1, NAVIGATE_NEXT, 1},
            {{4, 1}, 0, 31, NAVIGATE_NEXT, 0, NAVIGATE_NEXT, 1},
            {{4, 1}, 0, 31, NAVIGATE_NEXT, 1, NAVIGATE_NEXT, 1},
            {{9}, 1, 31, WORD(NAVIGATE_NEXT | NAVIGATE_MINLEVEL), 1, NAVIGATE_NEXT, 4},
            {{9}, 1, 31, NAVIGATE_NEXT, 0, WORD(NAVIGATE_NEXT | NAVIGATE_MINLEVEL), 4},
            {{9},
             0,
             0,
             WORD(NAVIGATE_NEXT | NAVIGATE_MAXLEVEL),
             2,
             WORD(NAVIGATE_PREV | NAVIGATE_MAXLEVEL),
             4},
            {{200}, 0, 31, NAVIGATE_NEXT, 0, NAVIGATE_NEXT, 5, READ_MASK_SUMMARY},
            {{200},
             0,
             31,
             NAVIGATE_NEXT,
             0,
             NAVIGATE_NEXT,
             5,
             READ_MASK_INDEXPOSITION | READ_MASK_INDEXUNREAD | READ_MASK_SCORE},
            {{200}, 0, 31, NAVIGATE_NEXT, 0, NAVIGATE_NEXT, 5, 0},
            // Moves among siblings, to main topics and non-categories, and
            // those that find nothing above, below or beside a document.
            {{5}, 0, 31, NAVIGATE_NEXT_PEER, 3, NAVIGATE_NEXT_PEER, 260, kAllFields, true},
            {{0}, 0, 31, NAVIGATE_NEXT_PEER, 1, NAVIGATE_NEXT, 1},
            {{299}, 0, 31, NAVIGATE_PREV_PEER, 7, NAVIGATE_PREV_PEER, 0xFFFFFFFF},
            {{150}, 0, 31, NAVIGATE_FIRST_PEER, 1, NAVIGATE_NEXT, 2},
            {{150}, 0, 31, NAVIGATE_LAST_PEER, 1, NAVIGATE_PREV_MAIN, 3},
            {{150}, 0, 31, NAVIGATE_NEXT, 0, NAVIGATE_FIRST_PEER, 0xFFFFFFFF},
            {{150}, 0, 31, NAVIGATE_NEXT, 0, NAVIGATE_LAST_PEER, 0xFFFFFFFF},
            {{0}, 0, 31, NAVIGATE_LAST_PEER, 1, NAVIGATE_NEXT, 1},
            {{0}, 0, 31, NAVIGATE_NEXT_MAIN, 4, NAVIGATE_NEXT_MAIN, 9},
            {{0}, 0, 31, NAVIGATE_PREV_MAIN, 1, NAVIGATE_NEXT, 1},
            {{70}, 0, 31, NAVIGATE_PREV_NONCATEGORY, 9, NAVIGATE_NEXT_NONCATEGORY, 9},
            {{70}, 0, 31, NAVIGATE_CURRENT_MAIN, 1, NAVIGATE_CURRENT_MAIN, 4},
            {{0}, 0, 31, NAVIGATE_CHILD, 1, NAVIGATE_NEXT, 1},
            {{70}, 0, 31, NAVIGATE_CHILD, 1, NAVIGATE_NEXT, 1},
            {{70}, 0, 31, NAVIGATE_PARENT, 1, NAVIGATE_NEXT, 1},
            {{70}, 0, 31, NAVIGATE_NEXT, 0, NAVIGATE_PARENT, 3},
            {{70}, 0, 31, NAVIGATE_NEXT_PARENT, 1, NAVIGATE_NEXT, 1},
            {{70}, 0, 31, NAVIGATE_PREV_PARENT, 1, NAVIGATE_NEXT, 1},
            {{70}, 0, 31, NAVIGATE_NEXT_CATEGORY, 1, NAVIGATE_NEXT, 1},
            {{70}, 0, 31, NAVIGATE_NEXT, 0, NAVIGATE_PREV_CATEGORY, 3},
            {{0}, 0, 31, NAVIGATE_ALL_DESCENDANTS, 0xFFFFFFFF, NAVIGATE_CURRENT, 1},
            {{0}, 0, 31, NAVIGATE_NEXT, 1, NAVIGATE_ALL_DESCENDANTS, 50},
            {{70}, 0, 31, NAVIGATE_ALL_DESCENDANTS, 1, NAVIGATE_NEXT, 1},
            {{70}, 1, 31, WORD(NAVIGATE_FIRST_PEER | NAVIGATE_MINLEVEL), 1, NAVIGATE_NEXT, 1},
            // Unread moves (every third document is unread), across pages.
            {{0}, 0, 31, NAVIGATE_NEXT_UNREAD, 1, NAVIGATE_NEXT_UNREAD, 0xFFFFFFFF},
            {{300}, 0, 31, NAVIGATE_PREV_UNREAD, 40, NAVIGATE_PREV_UNREAD_MAIN, 0xFFFFFFFF, kAllFields, true},
            {{10}, 0, 31, NAVIGATE_NEXT_UNREAD_MAIN, 0xFFFFFFFF, NAVIGATE_CURRENT, 1},
            {{290}, 0, 31, NAVIGATE_NEXT_UNREAD_HIT, 20, NAVIGATE_NEXT, 1},
            {{0}, 0, 31, NAVIGATE_PREV_UNREAD_HIT, 1, NAVIGATE_NEXT, 1},
            {{150}, 0, 31, NAVIGATE_PREV_UNREAD_MAIN, 3, NAVIGATE_NEXT_UNREAD_HIT, 7},
            {{150}, 1, 31, WORD(NAVIGATE_NEXT_UNREAD | NAVIGATE_MINLEVEL), 1, NAVIGATE_NEXT, 1},
            {{0}, 1, 31, WORD(NAVIGATE_CHILD | NAVIGATE_MINLEVEL), 1, NAVIGATE_NEXT, 1},
        };
        for (const Request &r : cases) {
            Outcome tree, tables;
            bool served = false;
            ReadBothWays(coll, r, &tree, &tables, &served);
            EXPECT_TRUE(served) << Describe(r);
            EXPECT_TRUE(tree == tables)
                << Describe(r) << ": status " << tree.status << "/" << tables.status << ", returned "
                << tree.returned << "/" << tables.returned << ", position " << PositionText(tree.position)
                << "/" << PositionText(tables.position);
        }
        // A position past the deepest level is refused either way.
        COLLECTIONPOSITION deep = Position({1});
        deep.Level = MAXTUMBLERLEVELS;
        SetTableReadThreshold(0);
        EXPECT_EQ(VIXReadEntries(coll, &deep, NAVIGATE_NEXT, 0, NAVIGATE_NEXT, 1, kAllFields, nullptr,
                                 nullptr, nullptr, nullptr, nullptr),
                  ERR_VIX_BAD_POSITION);
        SetTableReadThreshold(folio::collection::kTableReadEntries);
    }
}

// Random requests, through rounds of creates, changes and deletes with the
// handle brought up to date after each, read the same both ways.
TEST_F(TableReadsTest, RandomRequestsReadAsTheTreeThroughUpdates) {
    Fill(kDocs);
    Coll coll(db(), StoreView(db(), Flat()), 0, unread_);
    ASSERT_EQ(coll.Status(), NOERROR);
    std::mt19937 random(20261217);
    const WORD codes[] = {NAVIGATE_NEXT,      NAVIGATE_PREV,      NAVIGATE_CURRENT,     NAVIGATE_NEXT_HIT,
                          NAVIGATE_PREV_HIT,  NAVIGATE_NEXT_PEER, NAVIGATE_PREV_PEER,   NAVIGATE_FIRST_PEER,
                          NAVIGATE_LAST_PEER, NAVIGATE_NEXT_MAIN, NAVIGATE_PREV_MAIN,   NAVIGATE_CURRENT_MAIN,
                          NAVIGATE_CHILD,     NAVIGATE_PARENT,    NAVIGATE_NEXT_UNREAD, NAVIGATE_PREV_UNREAD};
    const size_t codeCount = sizeof codes / sizeof *codes;
    const DWORD masks[] = {kAllFields, READ_MASK_NOTEID, READ_MASK_INDEXPOSITION | READ_MASK_SUMMARY};
    for (int round = 0; round < 4; ++round) {
        for (int i = 0; i < 60; ++i) {
            Request r;
            const DWORD size = DWORD(ids_.size());
            r.from = {DWORD(random() % (size + 3))};
            r.skipCode = codes[random() % codeCount];
            r.skipCount = random() % 4 == 0 ? 0xFFFFFFFF : DWORD(random() % 40);
            r.returnCode = codes[random() % codeCount];
            r.returnCount = random() % 4 == 0 ? 0xFFFFFFFF : DWORD(random() % 300);
            r.mask = masks[random() % 3];
            r.lengthPointer = random() % 2 == 0;
            Outcome tree, tables;
            bool served = false;
            ReadBothWays(coll, r, &tree, &tables, &served);
            EXPECT_TRUE(served) << Describe(r);
            ASSERT_TRUE(tree == tables) << "round " << round << ": " << Describe(r);
        }
        for (int k = 0; k < 10; ++k) {
            const size_t at = random() % ids_.size();
            switch (random() % 3) {
            case 0:
                ids_.push_back(StoreDoc(db(), {{"Subject", TextValue("new " + std::to_string(random()))}}));
                break;
            case 1:
                ChangeDoc(db(), ids_[at], "Subject", TextValue("changed " + std::to_string(random())));
                break;
            default:
                ASSERT_EQ(VDBNoteDelete(db(), ids_[at], 0), NOERROR);
                ids_.erase(ids_.begin() + std::ptrdiff_t(at));
            }
        }
        ASSERT_EQ(VIXUpdateCollection(coll), NOERROR);
    }
}

// Finds by key from the stored key index answer as the tree does (first
// or last match, how many, not found, too many keys) for whole, partial and
// case-blind keys over two sorted columns, one of them by case, with long
// runs of equal keys, through rounds of creates, changes and deletes.
TEST_F(TableReadsTest, FindsAnswerAsTheTreeThroughUpdates) {
    const std::vector<std::string> words = {"apple",        "Apple",  "APPLE",  "apricot",
                                            "\xc3\xa6ther", "aether", "banana", "Banana",
                                            "band",         "cherry", "",       "zz"};
    auto word = [&](size_t i) { return words[i % words.size()]; };
    std::mt19937 random(78);
    std::vector<NOTEID> ids;
    for (int i = 0; i < 400; ++i)
        ids.push_back(StoreDoc(
            db(), {{"Subject", TextValue(word(random() % 12))}, {"N", NumberValue(double(random() % 4))}}));
    for (const bool byCase : {false, true}) {
        ViewSpec spec;
        spec.title = byCase ? "by case" : "without case";
        spec.columns = {{"Subject", "", COLUMN_FLAG_SORT, 0, WORD(byCase ? COLUMN_EXT_CASE_SENSITIVE : 0)},
                        {"N", "", WORD(COLUMN_FLAG_SORT | (byCase ? COLUMN_FLAG_DESCENDING : 0))}};
        Coll coll(db(), StoreView(db(), spec));
        ASSERT_EQ(coll.Status(), NOERROR);
        const std::vector<std::string> probes = {"apple", "APPLE",  "ap", "Ap",   "ae", "ban", "band",
                                                 "c",     "cherry", "",   "none", "zz", "z",   "b"};
        const WORD flagSets[] = {0,
                                 FIND_PARTIAL,
                                 FIND_CASE_INSENSITIVE,
                                 FIND_PARTIAL | FIND_CASE_INSENSITIVE,
                                 FIND_LAST_EQUAL | FIND_CASE_INSENSITIVE,
                                 FIND_LAST_EQUAL | FIND_PARTIAL};
        for (int round = 0; round < 3; ++round) {
            for (const std::string &probe : probes)
                for (const WORD flags : flagSets)
                    for (int keys = 1; keys <= 3; ++keys) {
                        std::vector<std::string> key = {TextValue(probe)};
                        if (keys >= 2)
                            key.push_back(NumberValue(double(random() % 5)));
                        if (keys == 3)
                            key.push_back(TextValue("x"));
                        Found tree, tables;
                        bool served = false;
                        FindBothWays(coll, key, flags, &tree, &tables, &served);
                        // The tables answer every find, one of more keys
                        // than sorted columns too (0x330).
                        EXPECT_TRUE(served) << probe << " flags " << flags;
                        ASSERT_TRUE(tree == tables)
                            << spec.title << " round " << round << " key \"" << probe << "\" x" << keys
                            << " flags " << flags << ": " << tree.status << "/" << tables.status << " at "
                            << tree.position << "/" << tables.position << ", " << tree.matches << "/"
                            << tables.matches;
                        if (keys == 3) {
                            EXPECT_EQ(tables.status, ERR_TOO_MANY_FIND_KEYS);
                        }
                    }
            for (int k = 0; k < 30; ++k) {
                const size_t at = random() % ids.size();
                switch (random() % 3) {
                case 0:
                    ids.push_back(StoreDoc(db(), {{"Subject", TextValue(word(random() % 12))},
                                                  {"N", NumberValue(double(random() % 4))}}));
                    break;
                case 1:
                    ChangeDoc(db(), ids[at], "Subject", TextValue(word(random() % 12)));
                    break;
                default:
                    ASSERT_EQ(VDBNoteDelete(db(), ids[at], 0), NOERROR);
                    ids.erase(ids.begin() + std::ptrdiff_t(at));
                }
            }
            ASSERT_EQ(VIXUpdateCollection(coll), NOERROR);
        }
    }
}

// A handle whose snapshot is older than the stored index (another handle
// brought the index up to date) reads its own snapshot, from the tree;
// the newer handle reads the tables.
TEST_F(TableReadsTest, AHandleBehindTheStoredIndexReadsItsSnapshot) {
    Fill(40);
    const NOTEID view = StoreView(db(), Flat());
    Coll old(db(), view);
    const Request all{{0}, 0, 31, NAVIGATE_NEXT, 1, NAVIGATE_NEXT, 0xFFFFFFFF};
    Outcome before, unused;
    bool served = false;
    ReadBothWays(old, all, &before, &unused, &served);
    EXPECT_TRUE(served);
    ChangeDoc(db(), ids_[3], "Subject", TextValue("0000 first now"));
    ASSERT_EQ(VDBNoteDelete(db(), ids_[5], 0), NOERROR);
    Coll fresh(db(), view);
    Outcome tree, tables;
    ReadBothWays(old, all, &tree, &tables, &served);
    EXPECT_FALSE(served);
    EXPECT_TRUE(tables == before);
    EXPECT_TRUE(tree == before);
    ReadBothWays(fresh, all, &tree, &tables, &served);
    EXPECT_TRUE(served);
    EXPECT_TRUE(tree == tables);
    EXPECT_EQ(tables.returned, 39u);
    EXPECT_FALSE(tree == before);
}

// A handle keeps the statements and figures of its reads from the tables
// between calls: the index built again under it (its tables made anew), it
// reads its own snapshot from the tree, and once brought up to date reads
// the new tables as its tree shows them, keeping only the statements its
// reads of them prepared (as many as a fresh handle's same read).
TEST_F(TableReadsTest, AHandleReadsTheTablesOfAnIndexBuiltAgainUnderIt) {
    using folio::collection::KeptTableStatements;
    Fill(40);
    const NOTEID view = StoreView(db(), Flat());
    Coll reader(db(), view);
    const Request all{{0}, 0, 31, NAVIGATE_NEXT, 1, NAVIGATE_NEXT, 0xFFFFFFFF};
    const Request one{{7}, 0, 31, NAVIGATE_CURRENT, 0, NAVIGATE_NEXT, 1};
    const Request back{{30}, 0, 31, NAVIGATE_PREV, 3, NAVIGATE_PREV, 20};
    Outcome tree, tables, before;
    bool served = false;
    ReadBothWays(reader, back, &tree, &tables, &served);
    EXPECT_TRUE(served);
    EXPECT_TRUE(tree == tables);
    ReadBothWays(reader, all, &before, &tables, &served);
    EXPECT_TRUE(served);
    EXPECT_TRUE(before == tables);
    const size_t held = KeptTableStatements(reader);
    EXPECT_GT(held, 0u);
    ChangeDoc(db(), ids_[3], "Subject", TextValue("0000 first now"));
    {
        Coll rebuilt(db(), view, OPEN_REBUILD_INDEX);
        ASSERT_EQ(rebuilt.Status(), NOERROR);
    }
    ReadBothWays(reader, all, &tree, &tables, &served);
    EXPECT_FALSE(served);
    EXPECT_TRUE(tables == before);
    EXPECT_LT(KeptTableStatements(reader), held);
    ASSERT_EQ(VIXUpdateCollection(reader), NOERROR);
    ReadBothWays(reader, one, &tree, &tables, &served);
    EXPECT_TRUE(served);
    EXPECT_TRUE(tree == tables);
    {
        Coll other(db(), view);
        Outcome otherTree, otherTables;
        ReadBothWays(other, one, &otherTree, &otherTables, &served);
        EXPECT_TRUE(served);
        EXPECT_TRUE(otherTables == tables);
        EXPECT_EQ(KeptTableStatements(reader), KeptTableStatements(other));
        EXPECT_LT(KeptTableStatements(reader), held);
    }
    for (const Request &r : {all, one, all}) {
        ReadBothWays(reader, r, &tree, &tables, &served);
        EXPECT_TRUE(served);
        EXPECT_TRUE(tree == tables);
    }
    EXPECT_EQ(tables.returned, 40u);
    EXPECT_FALSE(tree == before);
}

// Views the tables do not answer yet (categories with totals, responses
// under their parents) and codes they do not serve are read from the tree,
// the same.
TEST_F(TableReadsTest, OtherViewsAndCodesAreReadFromTheTree) {
    Fill(30);
    StoreDoc(db(), {{"Subject", TextValue("reply")}}, ids_[2]);
    ViewSpec totalled;
    totalled.columns = {{"Subject", "", WORD(COLUMN_FLAG_SORT | COLUMN_FLAG_CATEGORY)},
                        {"N", "", 0, COLUMN_TOTALS_TOTAL}};
    ViewSpec responses = Flat();
    ViewSpec responsesAsMain = Flat();
    responsesAsMain.viewFlags = WORD(VIEW_FLAG_CONFLICTS | VIEW_FLAG_FLAT);
    struct Case {
        const char *what;
        ViewSpec spec;
        Request request;
        bool served;
    };
    const Case cases[] = {
        {"categories with totals",
         totalled,
         {{0}, 0, 31, NAVIGATE_NEXT, 1, NAVIGATE_NEXT, 0xFFFFFFFF},
         false},
        {"responses under parents",
         responses,
         {{0}, 0, 31, NAVIGATE_NEXT, 1, NAVIGATE_NEXT, 0xFFFFFFFF},
         true},
        {"responses as main documents",
         responsesAsMain,
         {{0}, 0, 31, NAVIGATE_NEXT, 1, NAVIGATE_NEXT, 0xFFFFFFFF},
         true},
        {"peer moves", responsesAsMain, {{3}, 0, 31, NAVIGATE_NEXT_PEER, 2, NAVIGATE_NEXT, 3}, true},
        {"reading by peers", responsesAsMain, {{3}, 0, 31, NAVIGATE_NEXT, 0, NAVIGATE_PREV_PEER, 3}, true},
        {"unread moves without unread flags",
         responsesAsMain,
         {{3}, 0, 31, NAVIGATE_NEXT_UNREAD, 2, NAVIGATE_NEXT, 3},
         true},
        {"reading by unread without unread flags",
         responsesAsMain,
         {{3}, 0, 31, NAVIGATE_NEXT, 0, NAVIGATE_PREV_UNREAD, 3},
         true},
        {"one entry read by another code",
         responsesAsMain,
         {{3}, 0, 31, NAVIGATE_NEXT, 0, NAVIGATE_NEXT_PEER, 1},
         true},
        {"an unknown code", responsesAsMain, {{3}, 0, 31, 99, 1, NAVIGATE_NEXT, 1}, false},
    };
    for (const Case &c : cases) {
        Coll coll(db(), StoreView(db(), c.spec));
        Outcome tree, tables;
        bool served = false;
        ReadBothWays(coll, c.request, &tree, &tables, &served);
        EXPECT_EQ(served, c.served) << c.what;
        EXPECT_TRUE(tree == tables) << c.what;
        EXPECT_TRUE(tree.status == NOERROR || tree.status == ERR_VIX_BAD_NAVIGATION) << c.what;
    }
}

// Damage the tables show to a read (a place at a response's level in a
// view without responses) stops the read from them: the caller gets the
// handle's snapshot as the tree reads it, and the next open builds the
// index again, after which the tables serve once more.
TEST_F(TableReadsTest, DamageMetInTheTablesFallsBackToTheSnapshot) {
    Fill(kDocs);
    const NOTEID view = StoreView(db(), Flat());
    const Request all{{0}, 0, 31, NAVIGATE_NEXT, 1, NAVIGATE_NEXT, 0xFFFFFFFF};
    // A skip through the unread entries that runs out past the damage (on
    // the second page): the position the tables had reached must not be
    // where the tree starts. It is read first after the damage, which the
    // read finds.
    const Request unread{{0}, 0, 31, NAVIGATE_NEXT_UNREAD, 100, NAVIGATE_NEXT, 1};
    ExpectDamageFallsBack(
        db(), Path(), view, unread_, {unread, all},
        "UPDATE vix_places_1 SET level = 1 WHERE place = (SELECT max(place) FROM vix_places_1)");
}

} // namespace
