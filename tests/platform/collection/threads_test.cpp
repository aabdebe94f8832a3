// The figures of threads in a view's stored index: for every document a
// whole reading shows, the responses below its place and directly below
// it agree with the reading's children and descendants, through rounds of
// creates, changes, deletes and response moves (loops among them), in
// threads deeper than a position can say and after a rebuild; an index of
// the layout before them gains them at its first open, and forged figures
// are refused by a read and build the index again when an update meets
// them.
#include <algorithm>

#include "collection/handles.h"
#include "collection/index.h"
#include "collection_fixture.h"

using namespace collectiontest;
using folio::collection::ReadStoredSiblings;
using folio::collection::ReadStoredThread;
using folio::collection::Siblings;
using folio::collection::ThreadFigures;

namespace {

class ThreadsTest : public OneDatabaseTest {
protected:
    ThreadsTest() : OneDatabaseTest("threads.vdb") {}

    // The place of every entry of a whole reading (from the counted tree,
    // the k-th child of its parent), with the reading's rows.
    static std::vector<std::string> Places(HCOLLECTION coll, const std::vector<Row> &rows) {
        std::vector<std::string> places, above(MAXTUMBLERLEVELS);
        for (const Row &r : rows) {
            const WORD level = WORD(std::count(r.position.begin(), r.position.end(), '.'));
            const DWORD ordinal = DWORD(std::stoul(r.position.substr(r.position.rfind('.') + 1)));
            Siblings at;
            EXPECT_EQ(ReadStoredSiblings(coll, level, level == 0 ? std::string() : above[level - 1], {},
                                         ordinal - 1, &at),
                      NOERROR);
            EXPECT_TRUE(at.found) << r.position;
            above[level] = at.place;
            places.push_back(at.place);
        }
        return places;
    }

    // Each document's stored figures, as the tree shows them at its level,
    // are the reading's.
    static void Check(HCOLLECTION coll) {
        const std::vector<Row> rows = ReadAll(coll);
        const std::vector<std::string> places = Places(coll, rows);
        ASSERT_EQ(places.size(), rows.size());
        for (size_t i = 0; i < rows.size(); ++i) {
            const Row &r = rows[i];
            if (r.id & NOTEID_CATEGORY)
                continue;
            SCOPED_TRACE(testing::Message() << "entry " << i << " at " << r.position);
            const uint32_t level = uint32_t(std::count(r.position.begin(), r.position.end(), '.'));
            ThreadFigures figures;
            ASSERT_EQ(ReadStoredThread(coll, places[i], &figures), NOERROR);
            const ThreadFigures shown = figures.AtDepth(level);
            EXPECT_EQ(shown.children, r.children);
            EXPECT_EQ(shown.descendants, r.descendants);
        }
    }

    // Every figure the view's index stores, in place order.
    std::string Figures(NOTEID view) {
        const std::string ix = RawValue(Path(), "SELECT id FROM vix_index WHERE view = " + std::to_string(view));
        return RawValue(Path(), "SELECT group_concat(hex(place) || ' ' || descendants || ' ' || children, "
                                "char(10)) FROM (SELECT * FROM vix_threads_" +
                                    ix + " ORDER BY place)");
    }
};

TEST_F(ThreadsTest, FiguresFollowTheCollectionThroughUpdates) {
    for (const ChurnCase &c : ChurnCases()) {
        SCOPED_TRACE(c.what);
        std::vector<NOTEID> live;
        NOTEID view = 0;
        ChurnKept(db(), Path(), c, 10, Check, &live, &view);
        if (HasFatalFailure())
            return;
        // A rebuild stores exactly the figures the updates kept.
        const std::string updated = Figures(view);
        Coll rebuilt(db(), view, OPEN_REBUILD_INDEX);
        ASSERT_EQ(rebuilt.Status(), NOERROR);
        EXPECT_EQ(Figures(view), updated);
        EXPECT_EQ(updated.empty(), !c.responses || (c.viewFlags & VIEW_FLAG_FLAT)) << updated;
        Check(rebuilt);
        for (NOTEID id : live)
            ASSERT_EQ(VDBNoteDelete(db(), id, 0), NOERROR);
    }
}

// A chain of responses deeper than a position can say, under no category
// and under two: the stored figures count every level, and the tree's
// deepest level takes all below it; a loop closed and opened again, and
// the chain's root gone.
TEST_F(ThreadsTest, DeepThreadsAndLoops) {
    std::vector<NOTEID> chain = {StoreDoc(db(), {{"Cat", TextValue("x\\y")}, {"Subject", TextValue("root")}})};
    for (int i = 1; i < 40; ++i)
        chain.push_back(StoreDoc(db(), {{"Cat", TextValue("x\\y")}, {"Subject", TextValue("r" + std::to_string(i))}},
                                 chain.back()));
    const NOTEID b = StoreDoc(db(), {{"Cat", TextValue("x")}, {"Subject", TextValue("b")}});
    const NOTEID c = StoreDoc(db(), {{"Cat", TextValue("x")}, {"Subject", TextValue("c")}}, b);
    StoreDoc(db(), {{"Cat", TextValue("x")}, {"Subject", TextValue("d")}}, c);
    const std::vector<std::vector<ColumnSpec>> designs = {
        {{"Subject", "", COLUMN_FLAG_SORT}},
        {{"Cat", "", COLUMN_FLAG_SORT | COLUMN_FLAG_CATEGORY}, {"Subject", "", COLUMN_FLAG_SORT}},
    };
    std::vector<NOTEID> views;
    for (const std::vector<ColumnSpec> &columns : designs) {
        SCOPED_TRACE(columns.size());
        ViewSpec spec;
        spec.title = "deep " + std::to_string(columns.size());
        spec.columns = columns;
        const NOTEID view = StoreView(db(), spec);
        views.push_back(view);
        Coll coll(db(), view);
        ASSERT_EQ(coll.Status(), NOERROR);
        Check(coll);
        if (columns.size() == 1) {
            // The root holds every level below it.
            ThreadFigures root;
            const std::vector<Row> rows = ReadAll(coll);
            const std::vector<std::string> places = Places(coll, rows);
            const auto at = std::find_if(rows.begin(), rows.end(), [&](const Row &r) { return r.id == chain[0]; });
            ASSERT_NE(at, rows.end());
            ASSERT_EQ(ReadStoredThread(coll, places[size_t(at - rows.begin())], &root), NOERROR);
            EXPECT_EQ(root.descendants, 39u);
            EXPECT_EQ(root.children, 1u);
        }
        // b answers d, which answers c, which answers b: the loop breaks at b.
        SetParent(db(), b, chain.back());
        ASSERT_EQ(VIXUpdateCollection(coll), NOERROR);
        Check(coll);
        SetParent(db(), b, 0);
        ASSERT_EQ(VIXUpdateCollection(coll), NOERROR);
        Check(coll);
    }
    // The root goes: its response leads the chain.
    ASSERT_EQ(VDBNoteDelete(db(), chain[0], 0), NOERROR);
    for (NOTEID view : views) {
        Coll coll(db(), view);
        ASSERT_EQ(coll.Status(), NOERROR);
        Check(coll);
    }
}

// An index of the layout before the figures of threads is built again at
// its first open, with them.
TEST_F(ThreadsTest, AnIndexWithoutFiguresGainsThemAtItsFirstOpen) {
    const NOTEID a = StoreDoc(db(), {{"Subject", TextValue("a")}});
    StoreDoc(db(), {{"Subject", TextValue("b")}}, a);
    ViewSpec spec;
    spec.columns = {{"Subject", "", COLUMN_FLAG_SORT}};
    const NOTEID view = StoreView(db(), spec);
    { Coll first(db(), view); }
    RawSql(Path(), "DROP TABLE vix_threads_1; UPDATE vix_index SET design = substr(design, 1, length(design) - 2) "
                   "|| CAST('9' AS BLOB)");
    Coll coll(db(), view);
    ASSERT_EQ(coll.Status(), NOERROR);
    Check(coll);
    EXPECT_EQ(Figures(view), RawValue(Path(), "SELECT hex(key) FROM vix_rows_1 WHERE parent IS NULL") + " 1 1");
}

// Figures that cannot be right are refused by a read (the next open builds
// the index again); figures that are not the places' are found by an update
// that writes their thread again, which builds the index again at once.
TEST_F(ThreadsTest, ForgedFiguresAreRefusedAndBuiltAgain) {
    const NOTEID a = StoreDoc(db(), {{"Subject", TextValue("a")}});
    const NOTEID b = StoreDoc(db(), {{"Subject", TextValue("b")}}, a);
    StoreDoc(db(), {{"Subject", TextValue("c")}}, b);
    ViewSpec spec;
    spec.columns = {{"Subject", "", COLUMN_FLAG_SORT}};
    const NOTEID view = StoreView(db(), spec);
    const std::string first = "(SELECT min(place) FROM vix_threads_1)";
    struct Case {
        const char *what;
        std::string sql;
        bool readSees; // a read of the figures refuses them
    };
    const std::vector<Case> cases = {
        {"no response directly below", "UPDATE vix_threads_1 SET children = 0 WHERE place = " + first, true},
        {"more directly below than below", "UPDATE vix_threads_1 SET children = descendants + 1 WHERE place = " + first,
         true},
        {"one response more below", "UPDATE vix_threads_1 SET descendants = descendants + 1 WHERE place = " + first,
         false},
        {"figures lost", "DELETE FROM vix_threads_1 WHERE place = " + first, false},
        {"figures of a place without responses",
         "INSERT INTO vix_threads_1 SELECT place, 1, 1 FROM vix_places_1 WHERE level = 2", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        {
            Coll build(db(), view, OPEN_REBUILD_INDEX);
            ASSERT_EQ(build.Status(), NOERROR);
        }
        const std::string figures = Figures(view), built = BuiltAt(Path(), view);
        RawSql(Path(), c.sql);
        {
            Coll coll(db(), view, OPEN_NOUPDATE);
            ASSERT_EQ(coll.Status(), NOERROR);
            if (c.readSees) {
                ThreadFigures read;
                const std::vector<Row> rows = ReadAll(coll);
                EXPECT_EQ(ReadStoredThread(coll, Places(coll, rows)[0], &read), ERR_VIX_INDEX_DAMAGED);
                // The next open builds the index again.
                Coll again(db(), view);
                ASSERT_EQ(again.Status(), NOERROR);
                Check(again);
                EXPECT_EQ(Figures(view), figures);
                continue;
            }
        }
        // A change in the thread: its update meets the figures.
        ChangeDoc(db(), b, "Subject", TextValue("bb"));
        Coll coll(db(), view);
        ASSERT_EQ(coll.Status(), NOERROR);
        EXPECT_NE(BuiltAt(Path(), view), built);
        Check(coll);
        ChangeDoc(db(), b, "Subject", TextValue("b"));
    }
}

} // namespace
