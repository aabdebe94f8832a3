// The categories a view's stored index keeps with their figures agree with
// the categories a reading of the collection shows, after a build and after
// each update that brings in changed, new and deleted documents.
#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

#include "collection/handles.h"
#include "collection/index.h"
#include "collection_fixture.h"

using namespace collectiontest;
using folio::collection::ReadStoredSiblings;
using folio::collection::Siblings;

namespace {

class StoredCategoriesTest : public OneDatabaseTest {
protected:
    StoredCategoriesTest() : OneDatabaseTest("categories.vdb") {}

    // A category's figures; with the totals of the view's "Amount" (a sum)
    // and "Share" (an average over its documents) columns when it has them.
    struct Figures {
        DWORD children = 0, descendants = 0;
        std::vector<double> totals;
        bool operator==(const Figures &o) const {
            if (children != o.children || descendants != o.descendants || totals.size() != o.totals.size())
                return false;
            for (size_t t = 0; t < totals.size(); ++t)
                if (std::abs(totals[t] - o.totals[t]) > 1e-9 * std::max(1.0, std::abs(o.totals[t])))
                    return false;
            return true;
        }
        friend void PrintTo(const Figures &f, std::ostream *out) {
            *out << f.children << "/" << f.descendants;
            for (double t : f.totals)
                *out << " " << t;
        }
    };
    // The stored categories of the view's index in key order: children are
    // the places directly in one and its subcategories directly below,
    // descendants every place and subcategory below; each totalled column
    // keeps a sum and the part of it additions rounded off, an average is
    // the sum over the main documents' places.
    std::vector<Figures> Stored(NOTEID view) {
        sqlite3 *raw = nullptr;
        EXPECT_EQ(sqlite3_open_v2(Path().c_str(), &raw, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        sqlite3_stmt *st = nullptr;
        const std::string sql = "SELECT direct + kids, places + cats, totals, docs FROM vix_cats_" +
                                IndexOf(raw, view) + " ORDER BY prefix, level";
        EXPECT_EQ(sqlite3_prepare_v2(raw, sql.c_str(), -1, &st, nullptr), SQLITE_OK) << sql;
        std::vector<Figures> out;
        while (sqlite3_step(st) == SQLITE_ROW) {
            Figures f{DWORD(sqlite3_column_int64(st, 0)), DWORD(sqlite3_column_int64(st, 1)), {}};
            const auto *totals = static_cast<const char *>(sqlite3_column_blob(st, 2));
            const size_t width = size_t(sqlite3_column_bytes(st, 2)) / 16;
            for (size_t t = 0; t < width; ++t) {
                double sum, compensation;
                std::memcpy(&sum, totals + t * 16, 8);
                std::memcpy(&compensation, totals + t * 16 + 8, 8);
                f.totals.push_back(t == 1 ? (sum + compensation) / double(sqlite3_column_int64(st, 3))
                                          : sum + compensation);
            }
            out.push_back(f);
        }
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
    // A number item of a summary (an ITEM_TABLE); none: not a number.
    static bool Number(const std::string &summary, const std::string &name, double *number) {
        ITEM_TABLE head{};
        std::memcpy(&head, summary.data(), sizeof head);
        size_t at = sizeof head + size_t(head.Items) * sizeof(ITEM);
        for (WORD i = 0; i < head.Items; ++i) {
            ITEM item{};
            std::memcpy(&item, summary.data() + sizeof head + i * sizeof(ITEM), sizeof item);
            const std::string itemName = summary.substr(at, item.NameLength);
            const std::string value = summary.substr(at + item.NameLength, item.ValueLength);
            at += size_t(item.NameLength) + item.ValueLength;
            WORD type = 0;
            if (itemName == name && value.size() == 10 &&
                (std::memcpy(&type, value.data(), 2), type) == DATATYPE_NUMBER) {
                std::memcpy(number, value.data() + 2, 8);
                return true;
            }
        }
        return false;
    }
    // A categorised view's columns with a sum ("Amount") and an average
    // over the documents ("Share"); "Sub" a second category level when
    // asked.
    static std::vector<ColumnSpec> TotalledColumns(bool subLevel = false) {
        std::vector<ColumnSpec> columns = {{"Cat", "", COLUMN_FLAG_SORT | COLUMN_FLAG_CATEGORY}};
        if (subLevel)
            columns.push_back({"Sub", "", COLUMN_FLAG_SORT | COLUMN_FLAG_CATEGORY});
        columns.push_back({"Subject", "", COLUMN_FLAG_SORT});
        columns.push_back({"Amount", "", 0, COLUMN_TOTALS_TOTAL});
        columns.push_back({"Share", "", 0, COLUMN_TOTALS_AVERAGE_DOCS});
        return columns;
    }
    static std::vector<Figures> Shown(HCOLLECTION coll) { return Shown(ReadAll(coll)); }
    static std::vector<Figures> Shown(const std::vector<Row> &rows) {
        std::vector<Figures> out;
        for (const Row &r : rows)
            if (r.id & NOTEID_CATEGORY) {
                Figures f{r.children, r.descendants, {}};
                for (const char *name : {"Amount", "Share"}) {
                    double number = 0;
                    if (Number(r.summary, name, &number))
                        f.totals.push_back(number);
                }
                out.push_back(f);
            }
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
    // Values that no binary fraction holds, and large ones beside small:
    // totals kept by adding and taking away stay the sums a build makes.
    auto amount = [&] {
        static const double kAmounts[] = {0.1, 0.7, 1e15, 3.3, -2.2, 1e-3, 12345.678};
        return kAmounts[random() % 7] * double(1 + random() % 5);
    };
    for (int i = 0; i < 150; ++i)
        docs.push_back(StoreDoc(db(), {{"Cat", TextList(categories())},
                                       {"Subject", TextValue("s" + std::to_string(random() % 40))},
                                       {"Amount", NumberValue(amount())},
                                       {"Share", NumberValue(amount())}}));
    ViewSpec spec;
    spec.viewFlags |= VIEW_FLAG_FLAT;
    spec.columns = TotalledColumns();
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
        for (int i = 0; i < 10; ++i)
            ChangeDoc(db(), docs[random() % docs.size()], random() % 2 ? "Amount" : "Share",
                      NumberValue(amount()));
        for (int i = 0; i < 3 && docs.size() > 1; ++i) {
            const size_t gone = random() % docs.size();
            EXPECT_EQ(VDBNoteDelete(db(), docs[gone], 0), NOERROR);
            docs.erase(docs.begin() + long(gone));
        }
        if (round == 4) // every document of one category goes
            for (size_t i = 0; i < docs.size(); ++i)
                ChangeDoc(db(), docs[i], "Cat", TextList({"green"}));
        for (int i = 0; i < 4; ++i)
            docs.push_back(StoreDoc(db(), {{"Cat", TextList(categories())},
                                           {"Subject", TextValue("n")},
                                           {"Amount", NumberValue(amount())}}));
        ASSERT_EQ(VIXUpdateCollection(coll), NOERROR);
    }
    // A rebuild stores the same figures as the updates did.
    const std::vector<Figures> updated = Stored(view);
    Coll rebuilt(db(), view, OPEN_REBUILD_INDEX);
    ASSERT_EQ(rebuilt.Status(), NOERROR);
    EXPECT_EQ(Stored(view), updated);
    EXPECT_EQ(Shown(rebuilt), updated);
}

// With responses under their parents a category counts the places of the
// threads its main documents head, each response under each place of its
// thread's main document, whatever the response's own category says: a
// category only responses name is shown nowhere and counted nowhere, and
// the totals and averages are the main documents'. Through rounds of
// creates, changes, deletes and response moves (loops among them), in
// designs of one and two category levels, nested and multi-value
// categories, and the hierarchy off, the stored figures are those the tree
// shows and the counted tree counts the entries it shows.
TEST_F(StoredCategoriesTest, FiguresCountResponsesInTheirThreadsCategory) {
    struct Case {
        const char *what;
        WORD viewFlags;
        bool subLevel; // "Sub" a second categorised column
        bool lists;    // "Cat" of several values, some nested
    };
    const std::vector<Case> cases = {
        {"one level", VIEW_FLAG_CONFLICTS, false, false},
        {"two levels", VIEW_FLAG_CONFLICTS, true, false},
        {"several values, nested", VIEW_FLAG_CONFLICTS, false, true},
        {"two levels of several values", VIEW_FLAG_CONFLICTS, true, true},
        {"hierarchy off", WORD(VIEW_FLAG_CONFLICTS | VIEW_FLAG_FLAT), true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::mt19937 random(1218);
        auto pick = [&](size_t n) { return size_t(random() % n); };
        // Main documents and responses mostly in categories of their own:
        // "violet" and "blue\deep" only a response (or a response
        // become a main document) ever names.
        static const char *const kMain[] = {"red", "blue", "red\\dark", "green"};
        static const char *const kResponse[] = {"violet", "blue\\deep", "red", "violet\\pale"};
        auto cat = [&](bool response) {
            const char *const *from = response ? kResponse : kMain;
            std::vector<std::string> values = {from[pick(4)]};
            if (c.lists && pick(3) == 0)
                values.push_back(from[pick(4)]);
            return TextList(values);
        };
        auto amount = [&] { return NumberValue(double(pick(9)) * 0.1 + 1e12 * double(pick(2))); };
        auto items = [&](bool response) {
            Items out = {{"Cat", cat(response)},
                         {"Subject", TextValue(std::string(1, char('a' + pick(6))))},
                         {"Amount", amount()},
                         {"Share", amount()}};
            if (c.subLevel)
                out.push_back({"Sub", TextList({response ? "inner" : pick(2) ? "outer" : "inner"})});
            return out;
        };
        std::vector<NOTEID> live;
        for (int i = 0; i < 40; ++i) {
            const bool response = i > 5 && pick(3) != 0;
            live.push_back(StoreDoc(db(), items(response), response ? live[pick(live.size())] : 0));
        }
        ViewSpec spec;
        spec.title = c.what;
        spec.viewFlags = c.viewFlags;
        spec.columns = TotalledColumns(c.subLevel);
        const NOTEID view = StoreView(db(), spec);
        Coll coll(db(), view);
        ASSERT_EQ(coll.Status(), NOERROR);
        const std::string built = BuiltAt(Path(), view);
        auto check = [&](HCOLLECTION handle) {
            const std::vector<Row> rows = ReadAll(handle);
            EXPECT_EQ(Stored(view), Shown(rows));
            // The counted tree holds the entries shown, its top those at
            // the top.
            sqlite3 *raw = nullptr;
            ASSERT_EQ(sqlite3_open_v2(Path().c_str(), &raw, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
            const std::string counted =
                RawValue(Path(), "SELECT count(*) FROM vix_ranks_" + IndexOf(raw, view) + " WHERE level = 0");
            sqlite3_close(raw);
            EXPECT_EQ(counted, std::to_string(rows.size()));
            Siblings top;
            ASSERT_EQ(ReadStoredSiblings(handle, 0, {}, {}, 0, &top), NOERROR);
            EXPECT_EQ(top.count, size_t(std::count_if(rows.begin(), rows.end(), [](const Row &r) {
                          return r.position.find('.') == std::string::npos;
                      })));
        };
        for (int round = 0; round < 8; ++round) {
            SCOPED_TRACE(round);
            check(coll);
            if (HasFatalFailure())
                return;
            for (int step = 0; step < 8; ++step) {
                const NOTEID some = live[pick(live.size())];
                switch (pick(6)) {
                case 0: {
                    const bool response = pick(3) != 0;
                    live.push_back(StoreDoc(db(), items(response), response ? live[pick(live.size())] : 0));
                    break;
                }
                case 1:
                    ChangeDoc(db(), some, "Cat", cat(pick(2) == 0));
                    break;
                case 2:
                    ChangeDoc(db(), some, pick(2) ? "Amount" : "Share", amount());
                    break;
                case 3:
                    if (live.size() > 10) {
                        const size_t at = pick(live.size());
                        ASSERT_EQ(VDBNoteDelete(db(), live[at], 0), NOERROR);
                        live.erase(live.begin() + long(at));
                    }
                    break;
                default: // a move, to the top now and then; a loop may close
                    SetParent(db(), some, pick(5) == 0 ? 0 : live[pick(live.size())]);
                    break;
                }
            }
            ASSERT_EQ(VIXUpdateCollection(coll), NOERROR);
        }
        check(coll);
        // The updates kept the index they found whole, and a rebuild
        // stores what they kept.
        EXPECT_EQ(BuiltAt(Path(), view), built);
        const std::vector<Figures> updated = Stored(view);
        {
            Coll rebuilt(db(), view, OPEN_REBUILD_INDEX);
            ASSERT_EQ(rebuilt.Status(), NOERROR);
            EXPECT_EQ(Stored(view), updated);
            check(rebuilt);
        }
        for (NOTEID id : live)
            ASSERT_EQ(VDBNoteDelete(db(), id, 0), NOERROR);
    }
}

// A main document at the deepest level the tree shows (31 category levels
// and more) has its responses beside it there, in its last category, while
// one a level higher keeps them below it: the stored figures and the
// counted tree follow both through an update that moves a response.
TEST_F(StoredCategoriesTest, ResponsesAtTheDeepestLevelAreInTheLastCategory) {
    const std::string deep = NestedCategory('d', 33), shallow = NestedCategory('s', 30);
    auto doc = [&](const std::string &cat, NOTEID parent) {
        return StoreDoc(db(),
                        {{"Cat", TextList({cat})},
                         {"Subject", TextValue("x")},
                         {"Amount", NumberValue(2)},
                         {"Share", NumberValue(parent ? 10 : 4)}},
                        parent);
    };
    const NOTEID deepMain = doc(deep, 0), shallowMain = doc(shallow, 0);
    const NOTEID first = doc("other", deepMain);
    doc("other", first);
    doc(deep, shallowMain);
    ViewSpec spec;
    spec.columns = TotalledColumns();
    const NOTEID view = StoreView(db(), spec);
    Coll coll(db(), view);
    ASSERT_EQ(coll.Status(), NOERROR);
    auto check = [&] {
        const std::vector<Row> rows = ReadAll(coll);
        EXPECT_EQ(Stored(view), Shown(rows));
        EXPECT_EQ(RawValue(Path(), "SELECT count(*) FROM vix_ranks_1 WHERE level = 0"),
                  std::to_string(rows.size()));
    };
    check();
    SetParent(db(), first, shallowMain);
    ASSERT_EQ(VIXUpdateCollection(coll), NOERROR);
    check();
    SetParent(db(), first, deepMain);
    ASSERT_EQ(VIXUpdateCollection(coll), NOERROR);
    check();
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
        {"a category without a main document", "UPDATE vix_cats_1 SET docs = 0 WHERE level = 0"},
        {"more main documents in one than places", "UPDATE vix_cats_1 SET docs = places + 1"},
        {"a category lost", "DELETE FROM vix_cats_1 WHERE level = 0"},
        {"totals of another width than the design's", "UPDATE vix_cats_1 SET totals = x'00'"},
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
