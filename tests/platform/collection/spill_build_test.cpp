// A build whose rows pass its working set stages them in a table of their
// own and has SQLite sort them into the index: it must store what a build
// in memory stores, every table row for row (rows with their rowids and
// checksums, places, categories with their figures and totals, the counted
// tree, the threads' figures) with the index's counts, and its handle must
// read the same entries. Designs: sorted with a permuted multi-value
// column, categorised (nested and multi-value categories, totals), with
// responses under their parents (chains past the deepest level, loops,
// parents left out), categorised with responses, and a folder.
#include <map>
#include <random>
#include <string>
#include <vector>

#include "collection/index.h"
#include "collection_fixture.h"

using namespace collectiontest;
using folio::collection::SetBuildWorkingSet;
using folio::collection::SpilledBuilds;

namespace {

class SpillBuildTest : public OneDatabaseTest {
protected:
    SpillBuildTest() : OneDatabaseTest("spill.vdb") {}

    Items DocItems() {
        std::vector<std::string> tags;
        for (size_t n = random_() % 4; n > 0; --n)
            tags.push_back("t" + std::to_string(random_() % 9));
        return {{"Cat", MixedCategory(random_)},
                {"Subject", TextValue(std::to_string(random_() % 50))},
                {"Tags", tags.empty() ? TextValue("") : TextList(tags)},
                // Values no binary fraction holds, large beside small.
                {"Amount", NumberValue(random_() % 7 == 0 ? 1e15 + double(random_() % 10) / 10
                                                          : double(random_() % 100) / 10)},
                {"Form", TextValue(random_() % 10 == 0 ? "Hidden" : "Memo")}};
    }
    void Add() {
        const NOTEID parent = !ids_.empty() && random_() % 3 == 0 ? ids_[random_() % ids_.size()] : 0;
        ids_.push_back(StoreDoc(db(), DocItems(), parent));
    }
    void Chain(size_t n) {
        NOTEID parent = ids_[random_() % ids_.size()];
        for (size_t i = 0; i < n; ++i)
            ids_.push_back(parent = StoreDoc(db(), DocItems(), parent));
    }

    std::mt19937 random_{20261218};
    std::vector<NOTEID> ids_;
};

TEST_F(SpillBuildTest, AStagedBuildStoresWhatABuildInMemoryStores) {
    for (int i = 0; i < 400; ++i)
        Add();
    Chain(40); // past the deepest level
    // A loop of two, and a document its own parent.
    const NOTEID a = ids_[3], b = StoreDoc(db(), DocItems(), a);
    ids_.push_back(b);
    SetParent(db(), a, b);
    SetParent(db(), ids_[7], ids_[7]);

    const std::string shown = "SELECT Form != \"Hidden\"";
    struct Design {
        const char *what;
        ViewSpec spec;
        bool folder = false;
        bool threads = false, cats = false; // what its index must hold
    };
    std::vector<Design> designs(5);
    designs[0].what = "sorted, a permuted multi-value column, flat";
    designs[0].spec.columns = {{"Tags", "", COLUMN_FLAG_SORT, COLUMN_FLAG2_SEPARATE_MULTIPLE},
                               {"Subject", "", WORD(COLUMN_FLAG_SORT | COLUMN_FLAG_DESCENDING)}};
    designs[0].spec.viewFlags = VIEW_FLAG_CONFLICTS | VIEW_FLAG_FLAT;
    designs[1].what = "categorised with totals";
    designs[1].spec.columns = {{"Cat", "", WORD(COLUMN_FLAG_SORT | COLUMN_FLAG_CATEGORY)},
                               {"Subject", "", COLUMN_FLAG_SORT},
                               {"Amount", "", 0, COLUMN_TOTALS_TOTAL}};
    designs[1].spec.viewFlags = VIEW_FLAG_CONFLICTS | VIEW_FLAG_FLAT;
    designs[1].cats = true;
    designs[2].what = "responses under their parents";
    designs[2].spec.columns = {{"Subject", "", COLUMN_FLAG_SORT}, {"Amount", ""}};
    designs[2].spec.selection = shown;
    designs[2].threads = true;
    designs[3].what = "two category levels with responses";
    designs[3].spec.columns = {{"Cat", "", WORD(COLUMN_FLAG_SORT | COLUMN_FLAG_CATEGORY)},
                               {"Tags", "", WORD(COLUMN_FLAG_SORT | COLUMN_FLAG_CATEGORY)},
                               {"Subject", "", COLUMN_FLAG_SORT}};
    designs[3].spec.selection = shown;
    designs[3].threads = designs[3].cats = true;
    designs[4].what = "a folder with responses";
    designs[4].spec = designs[2].spec;
    designs[4].folder = designs[4].threads = true;

    for (size_t d = 0; d < designs.size(); ++d) {
        const Design &design = designs[d];
        SCOPED_TRACE(design.what);
        designs[d].spec.title = "view " + std::to_string(d);
        NOTEID view = StoreView(db(), designs[d].spec);
        if (design.folder) {
            const std::string name = "folder " + std::to_string(d);
            ASSERT_EQ(FolderCreate(db(), 0, view, db(), name.data(), WORD(name.size()), 0, 0, &view),
                      NOERROR);
            DHANDLE members = NULLHANDLE;
            ASSERT_EQ(IDCreateTable(4, &members), NOERROR);
            for (size_t i = 0; i < ids_.size(); ++i)
                if (i % 4 != 1)
                    IDInsert(members, ids_[i], nullptr);
            ASSERT_EQ(FolderDocAdd(db(), 0, view, members, 0), NOERROR);
            OSMemFree(members);
        }
        std::map<std::string, std::vector<std::string>> inMemory;
        std::vector<Row> read;
        {
            ScopedSetting<size_t> set(SetBuildWorkingSet, SIZE_MAX);
            const size_t spilled = SpilledBuilds();
            Coll coll(db(), view, OPEN_REBUILD_INDEX);
            ASSERT_EQ(coll.Status(), NOERROR);
            EXPECT_EQ(SpilledBuilds(), spilled);
            inMemory = StoredIndex(Path(), view);
            read = ReadAll(coll);
        }
        ASSERT_GT(inMemory.at("vix_rows_").size(), 300u);
        ASSERT_GT(inMemory.at("vix_ranks_").size(), 300u);
        EXPECT_EQ(!inMemory.at("vix_threads_").empty(), design.threads);
        EXPECT_EQ(!inMemory.at("vix_cats_").empty(), design.cats);
        // One byte: every batch of notes staged. A few kB: several batches
        // to a table, the last rows staged from memory at the end.
        for (size_t bytes : {size_t(1), size_t(24) << 10}) {
            SCOPED_TRACE("working set " + std::to_string(bytes));
            ScopedSetting<size_t> set(SetBuildWorkingSet, bytes);
            const size_t spilled = SpilledBuilds();
            Coll coll(db(), view, OPEN_REBUILD_INDEX);
            ASSERT_EQ(coll.Status(), NOERROR);
            EXPECT_EQ(SpilledBuilds(), spilled + 1);
            const auto staged = StoredIndex(Path(), view);
            for (const auto &[table, rows] : inMemory) {
                SCOPED_TRACE(table);
                const std::vector<std::string> &other = staged.at(table);
                EXPECT_EQ(other.size(), rows.size());
                for (size_t r = 0; r < rows.size() && r < other.size(); ++r)
                    ASSERT_EQ(other[r], rows[r]) << "row " << r;
            }
            // The reading the handle made from the stored rows.
            EXPECT_EQ(ReadAll(coll), read);
        }
    }
}

} // namespace
