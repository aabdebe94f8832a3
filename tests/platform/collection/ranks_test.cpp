// Positions from the stored index's counted tree: for every entry a whole
// reading shows, its ordinal among its siblings, the number of its
// siblings and the entry at its position agree with the reading, through
// rounds of creates, changes, deletes and response moves (nodes split and
// go in a view large enough to have several levels), and after a rebuild;
// figures forged on disk are refused and the index is built again.
#include <sqlite3.h>

#include <algorithm>

#include "collection/handles.h"
#include "collection/index.h"
#include "collection_fixture.h"

using namespace collectiontest;
using folio::collection::kRankFill;
using folio::collection::kRankWidth;
using folio::collection::ReadStoredSiblings;
using folio::collection::Siblings;

namespace {

class RanksTest : public OneDatabaseTest {
protected:
    RanksTest() : OneDatabaseTest("ranks.vdb") {}

    // Walks the whole reading: each entry is found by its position among
    // the children of its parent (whose place the walk keeps), and its
    // place gives back its ordinal and its siblings' count.
    static void Check(HCOLLECTION coll) {
        const std::vector<Row> rows = ReadAll(coll);
        std::vector<std::string> places(MAXTUMBLERLEVELS);
        size_t top = 0;
        for (size_t i = 0; i < rows.size(); ++i) {
            const Row &r = rows[i];
            // The position reads "1.2.3": its last number is the ordinal.
            const WORD level = WORD(std::count(r.position.begin(), r.position.end(), '.'));
            const DWORD ordinal = DWORD(std::stoul(r.position.substr(r.position.rfind('.') + 1)));
            ASSERT_GE(ordinal, 1u);
            SCOPED_TRACE(testing::Message() << "entry " << i << " note " << std::hex << r.id);
            const std::string parent = level == 0 ? std::string() : places[level - 1];
            Siblings at, back;
            ASSERT_EQ(ReadStoredSiblings(coll, level, parent, {}, ordinal - 1, &at), NOERROR);
            ASSERT_TRUE(at.found);
            EXPECT_EQ(at.count, r.siblings);
            if (!(r.id & NOTEID_CATEGORY)) {
                // A document's place ends with its note ID.
                ASSERT_GE(at.place.size(), 4u);
                NOTEID ending = 0;
                for (size_t b = at.place.size() - 4; b < at.place.size(); ++b)
                    ending = (ending << 8) | static_cast<unsigned char>(at.place[b]);
                EXPECT_EQ(ending, r.id);
            }
            ASSERT_EQ(ReadStoredSiblings(coll, level, parent, at.place, at.count, &back), NOERROR);
            EXPECT_FALSE(back.found);
            EXPECT_EQ(back.ordinal, ordinal - 1u);
            places[level] = at.place;
            top += level == 0;
        }
        Siblings all;
        ASSERT_EQ(ReadStoredSiblings(coll, 0, {}, {}, 0, &all), NOERROR);
        EXPECT_EQ(all.count, top);
    }
};

TEST_F(RanksTest, PositionsFollowTheCollectionThroughUpdates) {
    for (const ChurnCase &c : ChurnCases()) {
        SCOPED_TRACE(c.what);
        std::vector<NOTEID> live;
        NOTEID view = 0;
        Churn(
            db(), c, 6,
            [&](HCOLLECTION coll, NOTEID churned) {
                view = churned;
                Check(coll);
            },
            &live);
        if (HasFatalFailure())
            return;
        Coll rebuilt(db(), view, OPEN_REBUILD_INDEX);
        ASSERT_EQ(rebuilt.Status(), NOERROR);
        Check(rebuilt);
        for (NOTEID id : live)
            ASSERT_EQ(VDBNoteDelete(db(), id, 0), NOERROR);
    }
}

// Entries added before every other one and in one run split the nodes
// that count them until a level more is needed; taken away, the nodes
// go and so does the level.
TEST_F(RanksTest, NodesSplitAndGoAsTheViewGrowsAndShrinks) {
    // One node of level 1 to start with.
    std::vector<NOTEID> docs;
    for (size_t i = 0; i < kRankFill - 8; ++i)
        docs.push_back(StoreDoc(db(), {{"Subject", TextValue("b" + std::to_string(1000 + i))}}));
    ViewSpec spec;
    spec.columns = {{"Subject", "", COLUMN_FLAG_SORT}};
    const NOTEID view = StoreView(db(), spec);
    Coll coll(db(), view);
    ASSERT_EQ(coll.Status(), NOERROR);
    auto levels = [&]() {
        int top = 0;
        sqlite3 *raw = nullptr;
        EXPECT_EQ(sqlite3_open_v2(Path().c_str(), &raw, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        sqlite3_exec(
            raw, "SELECT max(level) FROM vix_ranks_1",
            [](void *out, int, char **values, char **) {
                *static_cast<int *>(out) = values[0] ? std::atoi(values[0]) : 0;
                return 0;
            },
            &top, nullptr);
        sqlite3_close(raw);
        return top;
    };
    EXPECT_EQ(levels(), 1);
    for (int round = 0; round < 3; ++round) {
        // Each before every entry there is, descending.
        for (int64_t i = 0; i < kRankWidth * 2 + 22; ++i)
            docs.push_back(
                StoreDoc(db(), {{"Subject", TextValue("a" + std::to_string(9000 - round * 1000 - i))}}));
        ASSERT_EQ(VIXUpdateCollection(coll), NOERROR);
        Check(coll);
    }
    EXPECT_EQ(levels(), 2);
    // Every other document, then all but a few: the leading ones go too.
    for (size_t i = 0; i < docs.size(); i += 2)
        ASSERT_EQ(VDBNoteDelete(db(), docs[i], 0), NOERROR);
    ASSERT_EQ(VIXUpdateCollection(coll), NOERROR);
    Check(coll);
    for (size_t i = 1; i + 6 < docs.size(); i += 2)
        ASSERT_EQ(VDBNoteDelete(db(), docs[i], 0), NOERROR);
    ASSERT_EQ(VIXUpdateCollection(coll), NOERROR);
    Check(coll);
    EXPECT_EQ(levels(), 1);
    Siblings all;
    ASSERT_EQ(ReadStoredSiblings(coll, 0, {}, {}, 0, &all), NOERROR);
    EXPECT_EQ(all.count, 3u);
}

// Figures forged on disk (a node counting one entry too many, an entry
// gone from the tree, a node of the wrong width) are refused where a read
// meets them, and the next open builds the index again; an update that
// meets them (an entry to take away that the tree lacks) builds it again
// at once.
TEST_F(RanksTest, ForgedFiguresAreRefusedAndBuiltAgain) {
    std::vector<NOTEID> docs;
    for (int i = 0; i < 300; ++i)
        docs.push_back(StoreDoc(db(), {{"Subject", TextValue("s" + std::to_string(1000 + i))}}));
    ViewSpec spec;
    spec.columns = {{"Subject", "", COLUMN_FLAG_SORT}};
    const NOTEID view = StoreView(db(), spec);
    struct Forgery {
        const char *sql;
        uint64_t k; // the entry whose read meets it
    };
    const std::vector<Forgery> forgeries = {
        {"UPDATE vix_ranks_1 SET count = count + 1 WHERE level = 1 AND lead = (SELECT max(lead) FROM "
         "vix_ranks_1 WHERE level = 1)",
         299},
        {"DELETE FROM vix_ranks_1 WHERE level = 0 AND lead = (SELECT min(lead) FROM vix_ranks_1 WHERE level "
         "= 0)",
         0},
        {"UPDATE vix_ranks_1 SET width = width - 1 WHERE level = 2", 5},
    };
    for (const Forgery &forgery : forgeries) {
        SCOPED_TRACE(forgery.sql);
        {
            Coll first(db(), view);
            ASSERT_EQ(first.Status(), NOERROR);
        }
        RawSql(Path(), forgery.sql);
        Coll coll(db(), view, OPEN_NOUPDATE);
        ASSERT_EQ(coll.Status(), NOERROR);
        Siblings all;
        EXPECT_EQ(ReadStoredSiblings(coll, 0, {}, {}, forgery.k, &all), ERR_VIX_INDEX_DAMAGED);
        Coll again(db(), view);
        ASSERT_EQ(again.Status(), NOERROR);
        Check(again);
    }
    // The first document's entry goes from the tree; then the document.
    Coll coll(db(), view);
    ASSERT_EQ(coll.Status(), NOERROR);
    RawSql(Path(), forgeries[1].sql);
    ASSERT_EQ(VDBNoteDelete(db(), docs[0], 0), NOERROR);
    ASSERT_EQ(VIXUpdateCollection(coll), NOERROR);
    Check(coll);
    Siblings all;
    ASSERT_EQ(ReadStoredSiblings(coll, 0, {}, {}, 0, &all), NOERROR);
    EXPECT_EQ(all.count, 299u);
}

} // namespace
