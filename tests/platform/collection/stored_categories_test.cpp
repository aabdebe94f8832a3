// The categories a view's stored index keeps with their figures agree with
// the categories a reading of the collection shows, after a build and after
// each update that brings in changed, new and deleted documents.
#include <sqlite3.h>

#include <random>

#include "collection_fixture.h"

using namespace collectiontest;

namespace {

class StoredCategoriesTest : public OneDatabaseTest {
protected:
    StoredCategoriesTest() : OneDatabaseTest("categories.vdb") {}

    struct Figures {
        DWORD children = 0, descendants = 0;
        bool operator==(const Figures &o) const {
            return children == o.children && descendants == o.descendants;
        }
    };
    // The stored categories of the view's index in key order: children are
    // the places directly in one and its subcategories directly below,
    // descendants every place and subcategory below.
    std::vector<Figures> Stored(NOTEID view) {
        sqlite3 *raw = nullptr;
        EXPECT_EQ(sqlite3_open_v2(Path().c_str(), &raw, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        sqlite3_stmt *st = nullptr;
        const std::string sql = "SELECT direct + kids, places + cats FROM vix_cats_" + IndexOf(raw, view) +
                                " ORDER BY prefix, level";
        EXPECT_EQ(sqlite3_prepare_v2(raw, sql.c_str(), -1, &st, nullptr), SQLITE_OK) << sql;
        std::vector<Figures> out;
        while (sqlite3_step(st) == SQLITE_ROW)
            out.push_back({DWORD(sqlite3_column_int64(st, 0)), DWORD(sqlite3_column_int64(st, 1))});
        sqlite3_finalize(st);
        sqlite3_close(raw);
        return out;
    }
    static std::string IndexOf(sqlite3 *raw, NOTEID view) {
        sqlite3_stmt *st = nullptr;
        sqlite3_prepare_v2(raw, "SELECT id FROM vix_index WHERE view = ?", -1, &st, nullptr);
        sqlite3_bind_int64(st, 1, view);
        const std::string id =
            sqlite3_step(st) == SQLITE_ROW ? std::to_string(sqlite3_column_int64(st, 0)) : "?";
        sqlite3_finalize(st);
        return id;
    }
    static std::vector<Figures> Shown(HCOLLECTION coll) {
        std::vector<Figures> out;
        for (const Row &r : ReadAll(coll))
            if (r.id & NOTEID_CATEGORY)
                out.push_back({r.children, r.descendants});
        return out;
    }
};

std::string Category(std::mt19937 &random) {
    static const char *const kCats[] = {"red",  "red\\dark",   "red\\dark\\deep", "green", "Blue",
                                        "blue", "amber\\pale", "amber\\pale\\x",  "amber", ""};
    return kCats[random() % 10];
}

TEST_F(StoredCategoriesTest, StoredFiguresFollowTheCollectionThroughUpdates) {
    std::mt19937 random(2026);
    std::vector<NOTEID> docs;
    auto categories = [&] {
        std::vector<std::string> cats = {Category(random)};
        if (random() % 5 == 0)
            cats.push_back(Category(random)); // a second place, maybe in the same category
        return cats;
    };
    for (int i = 0; i < 150; ++i)
        docs.push_back(StoreDoc(db(), {{"Cat", TextList(categories())},
                                       {"Subject", TextValue("s" + std::to_string(random() % 40))}}));
    ViewSpec spec;
    spec.viewFlags |= VIEW_FLAG_FLAT;
    spec.columns = {{"Cat", "", COLUMN_FLAG_SORT | COLUMN_FLAG_CATEGORY}, {"Subject", "", COLUMN_FLAG_SORT}};
    const NOTEID view = StoreView(db(), spec);
    Coll coll(db(), view);
    ASSERT_EQ(coll.Status(), NOERROR);
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(round);
        const std::vector<Figures> shown = Shown(coll);
        ASSERT_FALSE(shown.empty());
        EXPECT_EQ(Stored(view), shown);
        // Documents move between categories (some emptied, some new), go
        // and come.
        for (int i = 0; i < 10; ++i)
            ChangeDoc(db(), docs[random() % docs.size()], "Cat", TextList(categories()));
        for (int i = 0; i < 3 && docs.size() > 1; ++i) {
            const size_t gone = random() % docs.size();
            EXPECT_EQ(VDBNoteDelete(db(), docs[gone], 0), NOERROR);
            docs.erase(docs.begin() + long(gone));
        }
        if (round == 4) // every document of one category goes
            for (size_t i = 0; i < docs.size(); ++i)
                ChangeDoc(db(), docs[i], "Cat", TextList({"green"}));
        for (int i = 0; i < 4; ++i)
            docs.push_back(StoreDoc(db(), {{"Cat", TextList(categories())}, {"Subject", TextValue("n")}}));
        ASSERT_EQ(VIXUpdateCollection(coll), NOERROR);
    }
    // A rebuild stores the same figures as the updates did.
    const std::vector<Figures> updated = Stored(view);
    Coll rebuilt(db(), view, OPEN_REBUILD_INDEX);
    ASSERT_EQ(rebuilt.Status(), NOERROR);
    EXPECT_EQ(Stored(view), updated);
    EXPECT_EQ(Shown(rebuilt), updated);
}

// Figures that cannot be right (forged or damaged) are found by the update
// that changes them: the index is made again and the view reads whole.
TEST_F(StoredCategoriesTest, ImpossibleFiguresRebuildTheIndex) {
    struct Case {
        const char *what, *sql;
    };
    const std::vector<Case> cases = {
        {"a category without places", "UPDATE vix_cats_1 SET places = 0 WHERE level = 0"},
        {"more places directly in one than in it", "UPDATE vix_cats_1 SET direct = places + 1"},
        {"a category lost", "DELETE FROM vix_cats_1 WHERE level = 0"},
    };
    std::vector<NOTEID> docs;
    for (int i = 0; i < 12; ++i)
        docs.push_back(StoreDoc(db(), {{"Cat", TextList({i % 2 ? "odd" : "even\\x"})},
                                       {"Subject", TextValue("s" + std::to_string(i))}}));
    ViewSpec spec;
    spec.viewFlags |= VIEW_FLAG_FLAT;
    spec.columns = {{"Cat", "", COLUMN_FLAG_SORT | COLUMN_FLAG_CATEGORY}, {"Subject", "", COLUMN_FLAG_SORT}};
    const NOTEID view = StoreView(db(), spec);
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Coll coll(db(), view);
        ASSERT_EQ(coll.Status(), NOERROR);
        RawSql(Path(), c.sql);
        // Both categories lose a document to a new one.
        for (size_t i = 0; i < 2; ++i)
            ChangeDoc(db(), docs[size_t(2 * n) + i], "Cat", TextList({"moved " + std::to_string(n)}));
        ++n;
        EXPECT_EQ(VIXUpdateCollection(coll), NOERROR);
        const std::vector<Figures> shown = Shown(coll);
        EXPECT_EQ(ReadAll(coll).size(), docs.size() + shown.size());
        // The figures of the index made again are whole.
        Coll again(db(), view, OPEN_NOUPDATE);
        EXPECT_EQ(Stored(view), shown);
    }
}

} // namespace
