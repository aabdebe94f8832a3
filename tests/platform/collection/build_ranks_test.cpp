// The counted tree a build writes, read back from the file: level 0 holds
// every category and document place once (count 1, width 0), and each level
// above holds one node per kRankFill nodes of the level below in lead order (its
// lead the first's, its count their sum, its width how many), up to one
// node. A design whose entries the build meets out of rank order (nested
// categories, documents outside any category, responses), the same without
// responses (whose tree is made from the rows in memory) and a flat one, each
// large enough for three levels; level 0 holds each category at its level
// and each place at its depth.
#include <sqlite3.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "collection/index.h"
#include "collection_fixture.h"

using namespace collectiontest;
using folio::collection::kRankFill;

namespace {

struct Node {
    std::string lead;
    int64_t count = 0, width = 0;
    bool operator==(const Node &other) const {
        return lead == other.lead && count == other.count && width == other.width;
    }
};

// The nodes of the counted tree of the view's index by level, each level
// in lead order.
std::map<int64_t, std::vector<Node>> StoredTree(const std::string &path, NOTEID view) {
    const std::string ix =
        RawValue(path, "SELECT CAST(id AS TEXT) FROM vix_index WHERE view = " + std::to_string(view));
    std::map<int64_t, std::vector<Node>> tree;
    sqlite3 *raw = nullptr;
    EXPECT_EQ(sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt *st = nullptr;
    const std::string sql = "SELECT level, lead, count, width FROM vix_ranks_" + ix + " ORDER BY level, lead";
    EXPECT_EQ(sqlite3_prepare_v2(raw, sql.c_str(), -1, &st, nullptr), SQLITE_OK);
    while (st != nullptr && sqlite3_step(st) == SQLITE_ROW)
        tree[sqlite3_column_int64(st, 0)].push_back(
            {std::string(static_cast<const char *>(sqlite3_column_blob(st, 1)), size_t(sqlite3_column_bytes(st, 1))),
             sqlite3_column_int64(st, 2), sqlite3_column_int64(st, 3)});
    sqlite3_finalize(st);
    sqlite3_close(raw);
    return tree;
}

// The entries level 0 must hold, in rank-key order: each category (its
// level, then its prefix) and each place (its depth, then the place). A
// place's depth is the number of categories whose prefix it starts with (its
// thread's main row's levels) plus its response level, 31 at most.
std::vector<std::string> ExpectedEntries(const std::string &path, NOTEID view) {
    const std::string ix =
        RawValue(path, "SELECT CAST(id AS TEXT) FROM vix_index WHERE view = " + std::to_string(view));
    sqlite3 *raw = nullptr;
    EXPECT_EQ(sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    auto each = [&](const std::string &sql, auto &&take) {
        sqlite3_stmt *st = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(raw, sql.c_str(), -1, &st, nullptr), SQLITE_OK);
        while (st != nullptr && sqlite3_step(st) == SQLITE_ROW)
            take(std::string(static_cast<const char *>(sqlite3_column_blob(st, 0)), size_t(sqlite3_column_bytes(st, 0))),
                 sqlite3_column_int64(st, 1));
        sqlite3_finalize(st);
    };
    std::vector<std::string> prefixes, entries;
    each("SELECT prefix, level FROM vix_cats_" + ix, [&](const std::string &prefix, int64_t level) {
        prefixes.push_back(prefix);
        entries.push_back(std::string(1, char(level)) + prefix);
    });
    each("SELECT place, level FROM vix_places_" + ix, [&](const std::string &place, int64_t level) {
        int64_t depth = level;
        for (const std::string &prefix : prefixes)
            depth += place.compare(0, prefix.size(), prefix) == 0 ? 1 : 0;
        entries.push_back(std::string(1, char(std::min<int64_t>(depth, 30))) + place);
    });
    sqlite3_close(raw);
    std::sort(entries.begin(), entries.end());
    return entries;
}

int64_t Count(const std::string &path, NOTEID view, const char *table) {
    const std::string ix =
        RawValue(path, "SELECT CAST(id AS TEXT) FROM vix_index WHERE view = " + std::to_string(view));
    const std::string value = RawValue(path, "SELECT CAST(count(*) AS TEXT) FROM " + std::string(table) + ix);
    return std::stoll(value.empty() ? "0" : value);
}

class BuildRanksTest : public OneDatabaseTest {
protected:
    BuildRanksTest() : OneDatabaseTest("buildranks.vdb") {}

    // Checks the stored tree against the rule, and its entries against
    // the index's categories and places.
    void CheckTree(NOTEID view, const char *what) {
        SCOPED_TRACE(what);
        const std::map<int64_t, std::vector<Node>> tree = StoredTree(Path(), view);
        ASSERT_GE(tree.size(), 3u); // levels 0 to 2 at the least
        const std::vector<Node> &entries = tree.begin()->second;
        EXPECT_EQ(tree.begin()->first, 0);
        EXPECT_EQ(int64_t(entries.size()), Count(Path(), view, "vix_cats_") + Count(Path(), view, "vix_places_"));
        for (const Node &entry : entries)
            EXPECT_TRUE(entry.count == 1 && entry.width == 0);
        std::vector<std::string> leads;
        for (const Node &entry : entries)
            leads.push_back(entry.lead);
        EXPECT_TRUE(leads == ExpectedEntries(Path(), view));
        std::vector<Node> below = entries;
        int64_t level = 1;
        for (; below.size() > 1 || level == 1; ++level) {
            std::vector<Node> expected;
            for (size_t i = 0; i < below.size(); i += kRankFill) {
                Node node{below[i].lead, 0, 0};
                for (size_t j = i; j < below.size() && j < i + kRankFill; ++j, ++node.width)
                    node.count += below[j].count;
                expected.push_back(node);
            }
            ASSERT_TRUE(tree.count(level)) << "level " << level;
            EXPECT_TRUE(tree.at(level) == expected) << "level " << level;
            below = expected;
        }
        EXPECT_EQ(tree.rbegin()->first, level - 1);
        EXPECT_EQ(below.front().count, int64_t(entries.size()));
    }
};

TEST_F(BuildRanksTest, BuildsCountEveryEntryOnceInNodesOfTheLevelBelow) {
    struct Case {
        const char *what;
        int documents;
        std::vector<ColumnSpec> columns;
        bool responses;
    };
    const std::vector<Case> cases = {
        {"nested categories and uncategorised documents, with responses",
         300,
         {{"Cat", "", COLUMN_FLAG_SORT | COLUMN_FLAG_CATEGORY}, {"Subject", "", COLUMN_FLAG_SORT}},
         true},
        {"nested categories and uncategorised documents, without responses",
         500,
         {{"Cat", "", COLUMN_FLAG_SORT | COLUMN_FLAG_CATEGORY}, {"Subject", "", COLUMN_FLAG_SORT}},
         false},
        {"flat, descending", 500, {{"Subject", "", COLUMN_FLAG_SORT | COLUMN_FLAG_DESCENDING}}, false},
    };
    const std::vector<std::string> cats = {"red", "blue\\dark\\deep", "", "red\\dark", "green\\pale"};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string form = std::string("Form") + std::to_string(&c - cases.data());
        std::vector<NOTEID> docs;
        for (int i = 0; i < c.documents; ++i) {
            Items items = {{"Form", TextValue(form)}, {"Subject", TextValue("s" + std::to_string(100000 + (i * 7919) % c.documents))}};
            if (!cats[size_t(i) % cats.size()].empty())
                items.push_back({"Cat", TextValue(cats[size_t(i) % cats.size()])});
            docs.push_back(StoreDoc(db(), items, c.responses && i % 4 == 3 ? docs[size_t(i) - 2] : 0));
        }
        ViewSpec spec;
        spec.columns = c.columns;
        spec.selection = "SELECT Form = \"" + form + "\"";
        const NOTEID view = StoreView(db(), spec);
        {
            Coll coll(db(), view);
            ASSERT_EQ(coll.Status(), NOERROR);
        }
        CheckTree(view, "built at the first open");
        HCOLLECTION again = 0;
        ASSERT_EQ(VIXOpenCollection(db(), db(), view, OPEN_REBUILD_INDEX, NULLHANDLE, &again, nullptr, nullptr,
                                    nullptr, nullptr),
                  NOERROR);
        VIXCloseCollection(again);
        CheckTree(view, "built again");
    }
}

} // namespace
