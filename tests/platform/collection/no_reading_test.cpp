// Handles of a large view hold no reading of it: every read, find, count
// and full-text result comes from the stored index's tables. The threshold
// is lowered so that small views are read so, and each answer is compared
// with a handle of the same view that holds its reading.
#include <limits>

#include "collection/handles.h"
#include "collection/snapshot.h"
#include "collection_fixture.h"
#include "folio/ft.h"

using namespace collectiontest;
using folio::collection::LiveSnapshots;
using folio::collection::SetWholeReadingThreshold;

namespace {

// Handles opened while it lives hold no reading of a view the tables serve
// alone, whatever its size.
class NoReading : public ScopedSetting<size_t> {
public:
    NoReading() : ScopedSetting(SetWholeReadingThreshold, 0) {}
};

// A handle that holds its reading, whatever the view's size (other handles
// opened while it lives do too).
class Reading : private ScopedSetting<size_t>, public Coll {
public:
    Reading(DBHANDLE db, NOTEID view)
        : ScopedSetting(SetWholeReadingThreshold, std::numeric_limits<size_t>::max()), Coll(db, view) {}
};

// The collection's figures; the time of its last build left out unless
// `built`.
std::string DataText(HCOLLECTION coll, bool built) {
    COLLECTIONDATA data{};
    const STATUS status = VIXGetCollectionData(coll, &data);
    return std::to_string(status) + ": " + std::to_string(data.DocCount) + " docs " +
           std::to_string(data.EntryCount) + " entries " + std::to_string(data.CategoryCount) + " categories " +
           std::to_string(data.TopLevelCount) + " top " + std::to_string(data.SortedColumns) + "/" +
           std::to_string(data.CategoryLevels) + " columns " + std::to_string(data.AppliedSequence) +
           (built ? " " + Bytes(&data.LastBuilt, sizeof data.LastBuilt) : std::string());
}

std::string FindText(HCOLLECTION coll, const std::vector<std::string> &keys, WORD flags) {
    const std::string table = KeyTable(keys);
    COLLECTIONPOSITION pos{};
    DWORD matches = 0;
    const STATUS status = VIXFindByKey(coll, table.data(), flags, &pos, &matches);
    return std::to_string(status) + (status == NOERROR ? " " + PositionText(pos) + " x" + std::to_string(matches)
                                                       : std::string());
}

// What a handle shows: every entry, the collection's figures and finds of
// each category and subject (first and last of their runs, partial and
// without case), and one of more keys than sorted columns; the time of the
// last build unless the index was built again since.
std::string Shown(HCOLLECTION coll, bool categorised, bool built = true) {
    std::string out;
    for (const Row &r : ReadAll(coll))
        out += r.position + " " + std::to_string(r.id) + " " +
               std::to_string(r.siblings) + "/" + std::to_string(r.children) + "/" +
               std::to_string(r.descendants) + " " + std::to_string(r.indent) + " " +
               Bytes(r.summary.data(), r.summary.size()) + "\n";
    out += DataText(coll, built) + "\n";
    const std::vector<std::string> firsts =
        categorised ? std::vector<std::string>{"red", "blue", "red\\dark", "green", "RED", "re", "none"}
                    : std::vector<std::string>{"a", "b", "c", "d", "e", "f", "A", "z"};
    for (const std::string &first : firsts)
        for (const WORD flags : {WORD(0), WORD(FIND_PARTIAL | FIND_CASE_INSENSITIVE),
                                 WORD(FIND_LAST_EQUAL | FIND_CASE_INSENSITIVE)}) {
            out += first + " " + std::to_string(flags) + ": " + FindText(coll, {TextValue(first)}, flags) + "\n";
            if (categorised)
                out += FindText(coll, {TextValue(first), TextValue("c")}, flags) + "\n";
        }
    out += FindText(coll, {TextValue("a"), TextValue("b"), TextValue("c")}, 0) + "\n";
    return out;
}

class NoReadingTest : public OneDatabaseTest {
protected:
    NoReadingTest() : OneDatabaseTest("noreading.vdb") {}
};

// Through rounds of creates, changes, deletes and response moves, a handle
// without a reading, one opened afresh and one kept and updated, shows
// what a handle with its reading shows, and holds no snapshot.
TEST_F(NoReadingTest, ReadsFindsAndFiguresAreTheReadingsThroughUpdates) {
    for (const ChurnCase &c : ChurnCases()) {
        SCOPED_TRACE(c.what);
        db_.reset();
        std::filesystem::remove(Path());
        db_ = std::make_unique<Db>("noreading.vdb");
        const bool categorised = c.columns.size() > 1;
        std::unique_ptr<Coll> kept;
        std::vector<NOTEID> live;
        Churn(
            db(), c, 6,
            [&](HCOLLECTION churned, NOTEID view) {
                const std::string want = Shown(churned, categorised);
                NoReading none;
                const size_t snapshots = LiveSnapshots();
                Coll fresh(db(), view);
                ASSERT_EQ(fresh.Status(), NOERROR);
                EXPECT_EQ(LiveSnapshots(), snapshots);
                EXPECT_TRUE(Shown(fresh, categorised) == want);
                if (!kept)
                    kept = std::make_unique<Coll>(db(), view);
                else
                    ASSERT_EQ(VIXUpdateCollection(*kept), NOERROR);
                EXPECT_TRUE(Shown(*kept, categorised) == want);
                EXPECT_EQ(LiveSnapshots(), snapshots);
            },
            &live);
        kept.reset();
    }
}

// The tables cannot serve every handle alone: a view whose categories
// show totals, and a view over a file whose documents the rights may
// hide (tested with the rights), hold their reading at any size.
TEST_F(NoReadingTest, AViewWhoseCategoriesShowTotalsHoldsItsReading) {
    for (int i = 0; i < 12; ++i)
        StoreDoc(db(), {{"Cat", TextValue(i % 3 ? "odd" : "even")}, {"Number", NumberValue(i)}});
    ViewSpec totals, plain;
    totals.title = "totals";
    totals.columns = {{"Cat", "", WORD(COLUMN_FLAG_SORT | COLUMN_FLAG_CATEGORY)},
                      {"Number", "", 0, COLUMN_TOTALS_TOTAL}};
    plain.title = "plain";
    plain.columns = {{"Cat", "", WORD(COLUMN_FLAG_SORT | COLUMN_FLAG_CATEGORY)}, {"Number", ""}};
    NoReading none;
    const size_t snapshots = LiveSnapshots();
    Coll withTotals(db(), StoreView(db(), totals));
    ASSERT_EQ(withTotals.Status(), NOERROR);
    EXPECT_EQ(LiveSnapshots(), snapshots + 1);
    Coll without(db(), StoreView(db(), plain));
    ASSERT_EQ(without.Status(), NOERROR);
    EXPECT_EQ(LiveSnapshots(), snapshots + 1);
    EXPECT_EQ(ReadAll(withTotals).size(), 14u);
    EXPECT_EQ(ReadAll(without).size(), 14u);
}

// A handle without a reading shows the stored index as it is: when another
// handle brings it up to date, or builds it again, its next read shows that
// state (one with a reading keeps showing its own until updated). Its finds
// too: a view of some hundred entries has nodes of positions above the
// first level, which a handle keeps between its reads in one state only.
TEST_F(NoReadingTest, AHandleWithoutAReadingShowsTheStoredIndexAsItIs) {
    ViewSpec spec;
    spec.columns = {{"Subject", "", COLUMN_FLAG_SORT}};
    std::vector<NOTEID> docs;
    for (int i = 0; i < 300; ++i)
        docs.push_back(StoreDoc(db(), {{"Subject", TextValue(std::to_string(100 + i))}}));
    const NOTEID view = StoreView(db(), spec);
    NoReading none;
    Coll behind(db(), view), updated(db(), view);
    ASSERT_EQ(ReadAll(behind).size(), 300u);
    const std::vector<std::string> finds = {"101", "250", "399"};
    auto found = [&](HCOLLECTION coll) {
        std::string out;
        for (const std::string &key : finds)
            out += FindText(coll, {TextValue(key)}, 0) + "\n";
        return out;
    };
    EXPECT_EQ(found(behind), "0 2 x1\n0 151 x1\n0 300 x1\n");
    StoreDoc(db(), {{"Subject", TextValue("200 between")}});
    ASSERT_EQ(Coll(db(), view).Status(), NOERROR);
    EXPECT_EQ(found(behind), "0 2 x1\n0 152 x1\n0 301 x1\n");
    for (const WORD flags : {WORD(0), WORD(OPEN_REBUILD_INDEX)}) {
        SCOPED_TRACE(flags);
        StoreDoc(db(), {{"Subject", TextValue("0 first")}});
        StoreDoc(db(), {{"Subject", TextValue("200 between")}});
        Coll other(db(), view, flags);
        ASSERT_EQ(other.Status(), NOERROR);
        const std::vector<Row> now = ReadAll(other);
        EXPECT_EQ(ReadAll(behind), now);
        EXPECT_EQ(SummaryText(ReadAll(behind).front().summary, "Subject"), "0 first");
        EXPECT_EQ(found(behind), found(other));
        ASSERT_EQ(VIXUpdateCollection(updated), NOERROR);
        EXPECT_EQ(ReadAll(updated), now);
    }
    EXPECT_EQ(found(behind), "0 4 x1\n0 156 x1\n0 305 x1\n");
    // The rows a find read before are not those of the newer state.
    ASSERT_EQ(VDBNoteDelete(db(), docs[150], 0), NOERROR);
    ChangeDoc(db(), docs[299], "Subject", TextValue("399 changed"));
    ASSERT_EQ(Coll(db(), view).Status(), NOERROR);
    EXPECT_EQ(found(behind), "0 4 x1\n" + std::to_string(ERR_UNID_NOT_FOUND) + "\n" +
                                 std::to_string(ERR_UNID_NOT_FOUND) + "\n");
}

// Damage met in the tables under a handle without a reading builds the
// index again from the notes, and the handle reads the whole view.
TEST_F(NoReadingTest, DamageMetInTheTablesBuildsTheIndexAgain) {
    const std::vector<std::pair<const char *, std::string>> damage = {
        {"half the rows deleted", "DELETE FROM vix_rows_1 WHERE id % 2 = 0"},
        {"a summary changed", "UPDATE vix_rows_1 SET summary = summary || x'00' WHERE id = 3"},
        {"a thread's figures forged", "UPDATE vix_threads_1 SET children = descendants + 1"},
        {"the counted tree emptied", "DELETE FROM vix_ranks_1"},
    };
    for (const auto &d : damage) {
        SCOPED_TRACE(d.first);
        db_.reset();
        std::filesystem::remove(Path());
        db_ = std::make_unique<Db>("noreading.vdb");
        std::vector<NOTEID> live;
        const ChurnCase &c = ChurnCases().front();
        NOTEID view = 0;
        Churn(
            db(), c, 1, [&](HCOLLECTION, NOTEID v) { view = v; }, &live);
        std::string want;
        {
            Reading whole(db(), view);
            want = Shown(whole, true, false);
        }
        NoReading none;
        const size_t snapshots = LiveSnapshots();
        Coll coll(db(), view);
        ASSERT_EQ(coll.Status(), NOERROR);
        EXPECT_TRUE(Shown(coll, true, false) == want);
        RawSql(Path(), d.second);
        EXPECT_TRUE(Shown(coll, true, false) == want);
        // The index built again serves the handle: it holds no reading.
        EXPECT_EQ(LiveSnapshots(), snapshots);
        Coll again(db(), view);
        EXPECT_TRUE(Shown(again, true, false) == want);
        EXPECT_EQ(LiveSnapshots(), snapshots);
    }
}

// A full-text search over a handle without a reading shows the hits that
// are documents of the view, as over a handle with its reading, until the
// handle is updated.
TEST_F(NoReadingTest, AFullTextResultIsTheReadingsUntilUpdated) {
    ViewSpec spec;
    spec.columns = {{"Cat", "", WORD(COLUMN_FLAG_SORT | COLUMN_FLAG_CATEGORY)}, {"Subject", "", COLUMN_FLAG_SORT}};
    StoreDoc(db(), {{"Cat", TextList({"a", "b"})}, {"Subject", TextValue("the quick fox")}});
    StoreDoc(db(), {{"Cat", TextValue("b")}, {"Subject", TextValue("a lazy dog and a fox")}});
    StoreDoc(db(), {{"Cat", TextValue("b")}, {"Subject", TextValue("nothing here")}});
    spec.selection = "SELECT Form != \"x\"";
    const NOTEID view = StoreView(db(), spec);
    StoreDoc(db(), {{"Cat", TextValue("c")}, {"Subject", TextValue("fox outside")}, {"Form", TextValue("x")}});
    auto search = [&](HCOLLECTION coll, const char *query, std::string *shown) {
        DHANDLE handle = NULLHANDLE;
        EXPECT_EQ(FTOpenSearch(&handle), NOERROR);
        DWORD count = 0;
        const STATUS status = FTSearchExt(db(), &handle, coll, query, 0x288 | 0x0011, 250, 0, &count, nullptr,
                                          nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
        FTCloseSearch(handle);
        *shown = std::to_string(status) + " " + std::to_string(count) + "\n";
        for (const Row &r : ReadAll(coll))
            *shown += r.position + " " + std::to_string(r.id) + " " + Bytes(r.summary.data(), r.summary.size());
        return status;
    };
    std::string want, wantNone;
    std::string before;
    {
        Reading whole(db(), view);
        before = Shown(whole, true);
        ASSERT_EQ(search(whole, "fox", &want), NOERROR);
        EXPECT_EQ(search(whole, "zebra", &wantNone), ERR_FT_NO_MATCH);
    }
    NoReading none;
    Coll coll(db(), view);
    std::string got;
    ASSERT_EQ(search(coll, "fox", &got), NOERROR);
    EXPECT_TRUE(got == want);
    EXPECT_EQ(search(coll, "zebra", &got), ERR_FT_NO_MATCH);
    EXPECT_EQ(got, wantNone);
    ASSERT_EQ(search(coll, "fox", &got), NOERROR);
    EXPECT_TRUE(got == want);
    EXPECT_EQ(FindText(coll, {TextValue("b")}, 0), std::to_string(ERR_VIX_FULLTEXT_MODE));
    ASSERT_EQ(VIXUpdateCollection(coll), NOERROR);
    EXPECT_TRUE(Shown(coll, true) == before);
}

} // namespace
