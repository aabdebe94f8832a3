// Pages of a view's stored index read in collection order by their places:
// walked page by page they give the documents of the collection as a
// whole reading shows them (responses under every place of their parent,
// loops broken as the tree breaks them), through rounds of updates and the
// same after a rebuild; an index of the layout before them gains them at
// its first open, and forged places are refused.
#include <sqlite3.h>

#include <algorithm>

#include "collection/handles.h"
#include "collection/index.h"
#include "collection_fixture.h"

using namespace collectiontest;
using folio::collection::PlacedRow;
using folio::collection::ReadStoredPlaces;

namespace {

class PlacePagesTest : public OneDatabaseTest {
protected:
    PlacePagesTest() : OneDatabaseTest("places.vdb") {}

    struct Shown {
        NOTEID note;
        uint32_t level;
        bool operator==(const Shown &o) const { return note == o.note && level == o.level; }
        friend void PrintTo(const Shown &e, std::ostream *out) { *out << e.note << "/" << e.level; }
    };

    // The stored places walked by pages of `page`, each page starting after
    // the last place of the one before.
    static std::vector<PlacedRow> Walk(HCOLLECTION coll, size_t page) {
        std::vector<PlacedRow> all, entries;
        std::string from;
        bool inclusive = true;
        do {
            EXPECT_EQ(ReadStoredPlaces(coll, from, inclusive, page, &entries), NOERROR);
            all.insert(all.end(), entries.begin(), entries.end());
            if (!entries.empty())
                from = entries.back().place;
            inclusive = false;
        } while (entries.size() == page);
        return all;
    }
    // The stored entries as a view without categories shows them: past the
    // deepest level a position says, a response is shown at it.
    static std::vector<Shown> Stored(const std::vector<PlacedRow> &entries) {
        std::vector<Shown> out;
        for (const PlacedRow &e : entries)
            out.push_back({e.row.note, std::min<uint32_t>(e.level, MAXTUMBLERLEVELS - 1)});
        return out;
    }
    // The documents of a whole reading in collection order, with their
    // response levels.
    static std::vector<Shown> Read(HCOLLECTION coll) {
        std::vector<Shown> out;
        for (const Row &r : ReadAll(coll))
            if (!(r.id & NOTEID_CATEGORY))
                out.push_back({r.id, r.indent});
        return out;
    }
    static std::string Text(const std::vector<Shown> &shown) {
        std::string s;
        for (const Shown &e : shown)
            s += std::to_string(e.note) + "/" + std::to_string(e.level) + " ";
        return s;
    }
};

TEST_F(PlacePagesTest, PlacesFollowTheCollectionThroughUpdates) {
    for (const ChurnCase &c : ChurnCases()) {
        SCOPED_TRACE(c.what);
        std::vector<NOTEID> live;
        NOTEID view = 0;
        ChurnKept(
            db(), Path(), c, 10,
            [&](HCOLLECTION coll) {
                const std::vector<Shown> read = Read(coll), stored = Stored(Walk(coll, 7));
                ASSERT_EQ(stored, read) << Text(stored) << "\n" << Text(read);
            },
            &live, &view);
        if (HasFatalFailure())
            return;
        // A rebuild stores exactly the places the updates kept.
        std::vector<PlacedRow> updated;
        {
            Coll coll(db(), view, OPEN_NOUPDATE);
            ASSERT_EQ(coll.Status(), NOERROR);
            updated = Walk(coll, 1000);
        }
        Coll rebuilt(db(), view, OPEN_REBUILD_INDEX);
        ASSERT_EQ(rebuilt.Status(), NOERROR);
        const std::vector<PlacedRow> built = Walk(rebuilt, 1000);
        ASSERT_EQ(built.size(), updated.size());
        for (size_t i = 0; i < built.size(); ++i)
            EXPECT_TRUE(built[i].place == updated[i].place && built[i].level == updated[i].level) << i;
        EXPECT_EQ(Stored(built), Read(rebuilt));
        for (NOTEID id : live)
            ASSERT_EQ(VDBNoteDelete(db(), id, 0), NOERROR);
    }
}

// Responses deeper than a position can say keep their own level in the
// stored place; a loop of responses is broken at its first document in key
// order, as the tree breaks it; a page starts where asked.
TEST_F(PlacePagesTest, DeepThreadsLoopsAndWhereAPageStarts) {
    std::vector<NOTEID> chain = {StoreDoc(db(), {{"Subject", TextValue("root")}})};
    for (int i = 1; i < 40; ++i)
        chain.push_back(StoreDoc(db(), {{"Subject", TextValue("r" + std::to_string(i))}}, chain.back()));
    const NOTEID b = StoreDoc(db(), {{"Subject", TextValue("b")}});
    const NOTEID c = StoreDoc(db(), {{"Subject", TextValue("c")}}, b);
    ViewSpec spec;
    spec.columns = {{"Subject", "", COLUMN_FLAG_SORT}};
    const NOTEID view = StoreView(db(), spec);
    Coll coll(db(), view);
    ASSERT_EQ(coll.Status(), NOERROR);
    std::vector<PlacedRow> all = Walk(coll, 5);
    ASSERT_EQ(all.size(), chain.size() + 2);
    EXPECT_EQ(all[0].row.note, b);
    EXPECT_EQ(all[1].row.note, c);
    for (size_t i = 0; i < chain.size(); ++i) {
        EXPECT_EQ(all[i + 2].row.note, chain[i]);
        EXPECT_EQ(all[i + 2].level, i);
    }
    // A page from inside the thread goes on from there.
    std::vector<PlacedRow> page;
    ASSERT_EQ(ReadStoredPlaces(coll, all[10].place, true, 3, &page), NOERROR);
    ASSERT_EQ(page.size(), 3u);
    EXPECT_EQ(page[0].row.note, all[10].row.note);
    ASSERT_EQ(ReadStoredPlaces(coll, all[10].place, false, 1, &page), NOERROR);
    ASSERT_EQ(page.size(), 1u);
    EXPECT_EQ(page[0].row.note, all[11].row.note);

    // b answers c, which answers b: the loop breaks at b (first by key).
    SetParent(db(), b, c);
    ASSERT_EQ(VIXUpdateCollection(coll), NOERROR);
    all = Walk(coll, 5);
    ASSERT_GE(all.size(), 2u);
    EXPECT_EQ(Stored({all[0], all[1]}), (std::vector<Shown>{{b, 0}, {c, 1}}));
    EXPECT_EQ(Stored(all), Read(coll));
    // The root goes: its responses lead their own threads.
    ASSERT_EQ(VDBNoteDelete(db(), chain[0], 0), NOERROR);
    ASSERT_EQ(VIXUpdateCollection(coll), NOERROR);
    EXPECT_EQ(Stored(Walk(coll, 5)), Read(coll));
}

// An index of the layout before places is built again at its first open,
// with them.
TEST_F(PlacePagesTest, AnIndexWithoutPlacesGainsThemAtItsFirstOpen) {
    const NOTEID a = StoreDoc(db(), {{"Subject", TextValue("a")}});
    const NOTEID b = StoreDoc(db(), {{"Subject", TextValue("b")}}, a);
    ViewSpec spec;
    spec.columns = {{"Subject", "", COLUMN_FLAG_SORT}};
    const NOTEID view = StoreView(db(), spec);
    { Coll first(db(), view); }
    RawSql(Path(),
           "DROP TABLE vix_places_1; UPDATE vix_index SET design = substr(design, 1, length(design) - 1) "
           "|| CAST('7' AS BLOB)");
    Coll coll(db(), view);
    ASSERT_EQ(coll.Status(), NOERROR);
    EXPECT_EQ(Stored(Walk(coll, 10)), (std::vector<Shown>{{a, 0}, {b, 1}}));
}

// Places that do not fit their rows are refused as the index's damage, and
// the next update builds the index again.
TEST_F(PlacePagesTest, ForgedPlacesAreRefused) {
    struct Case {
        const char *what, *sql;
    };
    const std::vector<Case> cases = {
        {"a place naming another row", "UPDATE vix_places_1 SET row = 3 - row"},
        {"a main document at a response's level", "UPDATE vix_places_1 SET level = 1"},
        {"a place that does not end with its row's key",
         "UPDATE vix_places_1 SET place = CAST(place || x'00' AS BLOB)"},
    };
    StoreDoc(db(), {{"Subject", TextValue("a")}});
    StoreDoc(db(), {{"Subject", TextValue("b")}});
    ViewSpec spec;
    spec.columns = {{"Subject", "", COLUMN_FLAG_SORT}};
    const NOTEID view = StoreView(db(), spec);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        {
            Coll build(db(), view, OPEN_REBUILD_INDEX);
            ASSERT_EQ(build.Status(), NOERROR);
        }
        RawSql(Path(), c.sql);
        Coll coll(db(), view);
        ASSERT_EQ(coll.Status(), NOERROR);
        std::vector<PlacedRow> page;
        EXPECT_EQ(ReadStoredPlaces(coll, "", true, 10, &page), ERR_VIX_INDEX_DAMAGED);
        // The update that follows builds the index again.
        ASSERT_EQ(VIXUpdateCollection(coll), NOERROR);
        EXPECT_EQ(Stored(Walk(coll, 10)), Read(coll));
        EXPECT_EQ(Read(coll).size(), 2u);
    }
}

} // namespace
