// A build of a view whose responses hang under their parents writes its
// places, the figures of its threads and its counted tree from the rows it
// holds; a folder's build reads its rows back to place them. Both must
// store the same tables: every stored table of the index, row by row, with
// the index's row and entry counts, over designs flat and categorised (one
// level, nested and multi-value categories, a main document at the deepest
// level, totals), through rounds of creates, changes, deletes and response
// moves: responses of responses, chains deeper than 31 levels, loops,
// parents deleted or left out by the selection.
#include <sqlite3.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "collection/index.h"
#include "collection_fixture.h"

using namespace collectiontest;
using folio::collection::SetPlacesReadBack;

namespace {

// Sets whether builds read their places back, for the test's length.
class ReadBack : public ScopedSetting<bool> {
public:
    explicit ReadBack(bool readBack) : ScopedSetting(SetPlacesReadBack, readBack) {}
};

class HungBuildTest : public OneDatabaseTest {
protected:
    HungBuildTest() : OneDatabaseTest("hungbuild.vdb") {}

    // A document's items; one in ten is left out by the selection unless
    // shown is asked.
    Items DocItems(bool shown = false) {
        return {{"Cat", MixedCategory(random_)},
                {"Subject", TextValue(std::to_string(random_() % 30))},
                {"Amount", NumberValue(double(random_() % 100) / 10)},
                {"Form", TextValue(!shown && random_() % 10 == 0 ? "Hidden" : "Memo")}};
    }
    // A document, a response to a live one half the time.
    void Add() {
        const NOTEID parent = !ids_.empty() && random_() % 2 ? ids_[random_() % ids_.size()] : 0;
        ids_.push_back(StoreDoc(db(), DocItems(), parent));
    }
    // A chain of n responses, each to the one before, from a live document.
    void Chain(size_t n) {
        NOTEID parent = ids_[random_() % ids_.size()];
        for (size_t i = 0; i < n; ++i)
            ids_.push_back(parent = StoreDoc(db(), DocItems(true), parent));
    }
    // Random changes (RandomChange), then a loop of two closed, one of a
    // document with itself, and a chain grown.
    void Change() {
        for (int k = 0; k < 30 && !HasFatalFailure(); ++k)
            RandomChange(
                db(), random_, &ids_, [this] { return DocItems(); }, [this] { Add(); });
        const NOTEID a = ids_[random_() % ids_.size()], b = StoreDoc(db(), DocItems(), a);
        ids_.push_back(b);
        SetParent(db(), a, b);
        const NOTEID self = ids_[random_() % ids_.size()];
        SetParent(db(), self, self);
        Chain(4 + random_() % 36);
    }
    // Builds the view's index again, its places read back or not, and
    // answers what it stores.
    std::map<std::string, std::vector<std::string>> Built(NOTEID view, bool readBack) {
        ReadBack set(readBack);
        Coll coll(db(), view, OPEN_REBUILD_INDEX);
        EXPECT_EQ(coll.Status(), NOERROR);
        return StoredIndex(Path(), view);
    }

    std::mt19937 random_{20261218};
    std::vector<NOTEID> ids_;
};

TEST_F(HungBuildTest, ABuildFromItsRowsStoresWhatAReadBackStores) {
    ViewSpec flat, one, two;
    flat.columns = {{"Subject", "", WORD(COLUMN_FLAG_SORT | COLUMN_FLAG_DESCENDING)}, {"Cat", ""}};
    flat.selection = "SELECT Form != \"Hidden\"";
    one.columns = {{"Cat", "", WORD(COLUMN_FLAG_SORT | COLUMN_FLAG_CATEGORY)},
                   {"Subject", "", COLUMN_FLAG_SORT},
                   {"Amount", "", 0, COLUMN_TOTALS_TOTAL}};
    one.selection = flat.selection;
    two.columns = {{"Cat", "", WORD(COLUMN_FLAG_SORT | COLUMN_FLAG_CATEGORY)},
                   {"Subject", "", WORD(COLUMN_FLAG_SORT | COLUMN_FLAG_CATEGORY | COLUMN_FLAG_DESCENDING)},
                   {"Amount", ""}};
    two.selection = flat.selection;
    flat.title = "flat";
    one.title = "one level";
    two.title = "two levels";
    // Two long chains, whose entries past the deepest level interleave in
    // the counted tree's order there (and fill nodes of their own).
    for (int i = 0; i < 250; ++i)
        Add();
    Chain(120);
    Chain(120);
    std::vector<NOTEID> views;
    for (const ViewSpec *spec : {&flat, &one, &two})
        views.push_back(StoreView(db(), *spec));
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        for (NOTEID view : views) {
            SCOPED_TRACE("view " + std::to_string(view));
            const auto fromRows = Built(view, false), readBack = Built(view, true);
            // Responses hang: a place below another, and a tree of several
            // levels.
            ASSERT_FALSE(readBack.at("vix_threads_").empty());
            ASSERT_GT(readBack.at("vix_ranks_").size(), 200u);
            for (const auto &[table, rows] : readBack) {
                SCOPED_TRACE(table);
                const std::vector<std::string> &other = fromRows.at(table);
                EXPECT_EQ(other.size(), rows.size());
                for (size_t r = 0; r < rows.size() && r < other.size(); ++r)
                    ASSERT_EQ(other[r], rows[r]) << "row " << r;
            }
        }
        Change();
    }
}

} // namespace
