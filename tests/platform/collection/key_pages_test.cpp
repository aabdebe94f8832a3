// Pages of a view's stored index read from the file by key, without the
// rest of its rows: they follow the collection's documents in key order
// after a build and after updates, start where asked, and refuse an index
// that is not the view's present one or that is damaged.
#include <sqlite3.h>

#include <algorithm>
#include <memory>
#include <random>

#include "collection/handles.h"
#include "collection/index.h"
#include "collection_fixture.h"

using namespace collectiontest;
using folio::collection::IndexRow;
using folio::collection::ReadStoredPage;

namespace {

class KeyPagesTest : public OneDatabaseTest {
protected:
    KeyPagesTest() : OneDatabaseTest("keypages.vdb") {}

    void RawSql(const std::string &sql) { collectiontest::RawSql(Path(), sql); }
    int64_t RawCount(const std::string &sql) {
        sqlite3 *raw = nullptr;
        EXPECT_EQ(sqlite3_open(Path().c_str(), &raw), SQLITE_OK);
        sqlite3_stmt *st = nullptr;
        int64_t n = -1;
        if (sqlite3_prepare_v2(raw, sql.c_str(), -1, &st, nullptr) == SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW)
            n = sqlite3_column_int64(st, 0);
        sqlite3_finalize(st);
        sqlite3_close(raw);
        return n;
    }

    // The whole stored index walked by pages of `page` rows, each page
    // starting after the last key of the one before.
    static std::vector<IndexRow> Walk(HCOLLECTION coll, size_t page) {
        std::vector<IndexRow> all, rows;
        std::string from;
        bool inclusive = true;
        do {
            EXPECT_EQ(ReadStoredPage(coll, from, inclusive, page, &rows), NOERROR);
            EXPECT_LE(rows.size(), page);
            all.insert(all.end(), rows.begin(), rows.end());
            if (!rows.empty())
                from = rows.back().key;
            inclusive = false;
        } while (rows.size() == page);
        return all;
    }
    static std::vector<NOTEID> Notes(const std::vector<IndexRow> &rows) {
        std::vector<NOTEID> ids;
        for (const IndexRow &row : rows)
            ids.push_back(row.note);
        return ids;
    }
    // The documents of the collection as a reading shows them, in
    // collection order (key order: the views here show no responses).
    static std::vector<NOTEID> Documents(HCOLLECTION coll) {
        std::vector<NOTEID> ids;
        for (const Row &r : ReadAll(coll))
            if (!(r.id & NOTEID_CATEGORY))
                ids.push_back(r.id);
        return ids;
    }
};

std::string Category(std::mt19937 &random) {
    static const char *const kCats[] = {"red", "red\\dark", "green", "Blue", "blue", "amber\\pale\\x"};
    return kCats[random() % 6];
}

// Pages of any size walk the same rows the collection shows, after the
// build and after each round of changes brought in by an update (rows
// appended out of key order, rows deleted, documents under several
// categories).
TEST_F(KeyPagesTest, PagesWalkTheDocumentsInKeyOrderThroughUpdates) {
    std::mt19937 random(78);
    std::vector<NOTEID> docs;
    for (int i = 0; i < 240; ++i) {
        std::vector<std::string> cats = {Category(random)};
        if (i % 7 == 0)
            cats.push_back(Category(random)); // a second place
        docs.push_back(StoreDoc(db(), {{"Cat", TextList(cats)},
                                       {"Subject", TextValue("s" + std::to_string(random() % 90))},
                                       {"Size", NumberValue(double(i % 13))}}));
    }
    ViewSpec categorised;
    categorised.viewFlags |= VIEW_FLAG_FLAT;
    categorised.columns = {{"Cat", "", COLUMN_FLAG_SORT | COLUMN_FLAG_CATEGORY},
                           {"Subject", "", COLUMN_FLAG_SORT, COLUMN_FLAG2_SEPARATE_MULTIPLE},
                           {"Size", "", COLUMN_FLAG_SORT | COLUMN_FLAG_DESCENDING}};
    ViewSpec flat;
    flat.viewFlags |= VIEW_FLAG_FLAT;
    flat.columns = {{"Size", "", COLUMN_FLAG_SORT | COLUMN_FLAG_DESCENDING},
                    {"Subject", "", COLUMN_FLAG_SORT}};
    for (const ViewSpec *spec : {&categorised, &flat}) {
        SCOPED_TRACE(spec == &flat ? "flat" : "categorised");
        Coll coll(db(), StoreView(db(), *spec));
        ASSERT_EQ(coll.Status(), NOERROR);
        for (int round = 0; round < 4; ++round) {
            SCOPED_TRACE(round);
            const std::vector<NOTEID> shown = Documents(coll);
            ASSERT_FALSE(shown.empty());
            for (size_t page : {size_t(1), size_t(7), size_t(64), size_t(100000)}) {
                const std::vector<IndexRow> rows = Walk(coll, page);
                EXPECT_EQ(Notes(rows), shown) << "pages of " << page;
                for (size_t i = 1; i < rows.size(); ++i)
                    ASSERT_LT(rows[i - 1].key, rows[i].key);
            }
            // Changes: new places, a document gone, new documents.
            for (int i = 0; i < 12; ++i) {
                const NOTEID id = docs[random() % docs.size()];
                ChangeDoc(db(), id, "Cat", TextList({Category(random)}));
                ChangeDoc(db(), id, "Subject", TextValue("t" + std::to_string(random() % 90)));
            }
            const size_t gone = random() % docs.size();
            EXPECT_EQ(VDBNoteDelete(db(), docs[gone], 0), NOERROR);
            docs.erase(docs.begin() + long(gone));
            for (int i = 0; i < 5; ++i)
                docs.push_back(StoreDoc(db(), {{"Cat", TextList({Category(random), Category(random)})},
                                               {"Subject", TextValue("n" + std::to_string(i))},
                                               {"Size", NumberValue(double(i))}}));
            ASSERT_EQ(VIXUpdateCollection(coll), NOERROR);
        }
    }
}

// A page starts at the key asked for or after it, and holds no more than
// asked.
TEST_F(KeyPagesTest, APageStartsWhereAskedAndHoldsAtMostItsLimit) {
    for (int i = 0; i < 20; ++i)
        StoreDoc(db(), {{"Subject", TextValue("doc " + std::to_string(100 + i))}});
    ViewSpec spec;
    spec.columns = {{"Subject", "", COLUMN_FLAG_SORT}};
    Coll coll(db(), StoreView(db(), spec));
    ASSERT_EQ(coll.Status(), NOERROR);
    const std::vector<IndexRow> all = Walk(coll, 1000);
    ASSERT_EQ(all.size(), 20u);
    const std::string &middle = all[9].key;
    struct Case {
        const char *what;
        std::string from;
        bool inclusive;
        size_t limit;
        std::vector<NOTEID> expected;
    };
    const std::vector<Case> cases = {
        {"at a stored key", middle, true, 3, {all[9].note, all[10].note, all[11].note}},
        {"after a stored key", middle, false, 2, {all[10].note, all[11].note}},
        {"between two keys", middle.substr(0, middle.size() - 1), true, 1, {all[9].note}},
        {"before every key", "", false, 1, {all[0].note}},
        {"after the last key", all.back().key, false, 5, {}},
        {"past every key", std::string(1, '\xFF'), true, 5, {}},
        {"a limit of nothing", "", true, 0, {}},
        {"a limit past the rows", all[18].key, true, 50, {all[18].note, all[19].note}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<IndexRow> rows(1); // left over from before: cleared
        EXPECT_EQ(ReadStoredPage(coll, c.from, c.inclusive, c.limit, &rows), NOERROR);
        EXPECT_EQ(Notes(rows), c.expected);
    }
}

// A page is read only from the index of the view's present design, whole.
TEST_F(KeyPagesTest, APageIsRefusedFromAnIndexThatIsNotTheViewsOrDamaged) {
    for (int i = 0; i < 30; ++i)
        StoreDoc(db(), {{"Subject", TextValue("doc " + std::to_string(i))}});
    ViewSpec spec;
    spec.columns = {{"Subject", "", COLUMN_FLAG_SORT}};
    const NOTEID view = StoreView(db(), spec);
    std::vector<IndexRow> rows;
    {
        // Nothing built yet: no index in the file at all.
        Coll none(db(), view, OPEN_DO_NOT_CREATE);
        EXPECT_EQ(none.Status(), ERR_NO_COLLECTION);
    }
    {
        Coll coll(db(), view);
        ASSERT_EQ(coll.Status(), NOERROR);
        EXPECT_EQ(ReadStoredPage(HCOLLECTION(0), "", true, 5, &rows), ERR_BAD_HANDLE);
        {
            Coll design(db(), NOTE_ID_DESIGN_COLLECTION);
            ASSERT_EQ(design.Status(), NOERROR);
            EXPECT_EQ(ReadStoredPage(design, "", true, 5, &rows), ERR_NO_COLLECTION);
        }

        // An index stored in the layout before (no index by key) is built again
        // by the next open, and then read by pages.
        RawSql("DROP INDEX vix_rows_1_key; UPDATE vix_index SET design = substr(design, 1, length(design) - "
               "1) || "
               "CAST('6' AS BLOB)");
        EXPECT_EQ(ReadStoredPage(coll, "", true, 5, &rows), ERR_NO_COLLECTION);
        ASSERT_EQ(VIXUpdateCollection(coll), NOERROR);
        EXPECT_EQ(
            RawCount(
                "SELECT count(*) FROM sqlite_master WHERE type = 'index' AND name GLOB 'vix_rows_*_key'"),
            1);
        EXPECT_EQ(Walk(coll, 7).size(), 30u);

        // The design changed and no open built its index yet.
        Note note;
        ASSERT_EQ(note.Open(db(), view), NOERROR);
        spec.columns[0].flags1 |= COLUMN_FLAG_DESCENDING;
        WriteDesign(note, spec);
        ASSERT_EQ(VDBNoteUpdate(note, 0), NOERROR);
        EXPECT_EQ(ReadStoredPage(coll, "", true, 5, &rows), ERR_NO_COLLECTION);
        ASSERT_EQ(VIXUpdateCollection(coll), NOERROR);
        ASSERT_EQ(Walk(coll, 4).size(), 30u);
    }

    // A row whose bytes no longer fit its checksum, and a row repeated.
    const std::string table = "vix_rows_" + std::to_string(RawCount("SELECT max(id) FROM vix_index"));
    for (const std::string &damage :
         {"UPDATE " + table + " SET summary = summary || x'00' WHERE id = (SELECT min(id) FROM " + table +
              ")",
          "INSERT INTO " + table +
              " (key, note, class, unid, parent, meta, summary, crc) SELECT key, note, "
              "class, unid, parent, meta, summary, crc FROM " +
              table + " WHERE id = (SELECT max(id) FROM " + table + ")"}) {
        SCOPED_TRACE(damage);
        // A handle open before the damage reads its page from the file.
        auto open = std::make_unique<Coll>(db(), view);
        ASSERT_EQ(open->Status(), NOERROR);
        RawSql(damage);
        EXPECT_EQ(ReadStoredPage(*open, "", true, 100, &rows), STATUS(ERR_VIX_INDEX_DAMAGED));
        EXPECT_TRUE(rows.empty());
        // Once no handle holds the rows read before, the next open reads the
        // file, finds the damage and makes the index again from the notes.
        open.reset();
        Coll again(db(), view);
        ASSERT_EQ(again.Status(), NOERROR);
        EXPECT_EQ(Walk(again, 9).size(), 30u);
    }
}

} // namespace
