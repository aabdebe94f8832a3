// Damage the storage finds in the pages of a view's stored index (a page
// whose checksums fail): the index is the view's own derived data, so the
// view is made again from its documents, and the file, whose other pages
// the damage does not touch, goes on taking documents.
#include <sqlite3.h>

#include <algorithm>
#include <functional>

#include "collection_fixture.h"
#include "folio/security.h"

using namespace collectiontest;

namespace {

constexpr int kDocuments = 300;

class IndexPagesTest : public StorageTest {
protected:
    // The page (counted from 1) of the table or index `name` that where
    // picks, from SQLite's own account of the file's pages.
    static int64_t PageOf(const std::string &path, const std::string &name, const std::string &where) {
        sqlite3 *conn = nullptr;
        EXPECT_EQ(sqlite3_open_v2(path.c_str(), &conn, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        sqlite3_stmt *query = nullptr;
        const std::string sql = "SELECT pageno FROM dbstat WHERE name = ?1 AND " + where + " ORDER BY pageno";
        EXPECT_EQ(sqlite3_prepare_v2(conn, sql.c_str(), -1, &query, nullptr), SQLITE_OK);
        sqlite3_bind_text(query, 1, name.c_str(), -1, SQLITE_TRANSIENT);
        std::vector<int64_t> pages;
        while (sqlite3_step(query) == SQLITE_ROW)
            pages.push_back(sqlite3_column_int64(query, 0));
        sqlite3_finalize(query);
        sqlite3_close(conn);
        return pages.empty() ? 0 : pages[pages.size() / 2];
    }
    // Changes one byte of the page in the closed file.
    void Damage(const std::string &path, int64_t page) {
        std::string bytes = ReadFile(path);
        const size_t at = size_t(page - 1) * PageSizeOf(bytes) + 600;
        ASSERT_LT(at, bytes.size());
        bytes[at] = char(bytes[at] ^ 0x01);
        WriteFile(path, bytes);
    }
    static std::vector<std::string> Subjects(DBHANDLE db, NOTEID view, WORD flags, STATUS *status) {
        Coll coll(db, view, flags);
        *status = coll.Status();
        std::vector<std::string> out;
        for (const Row &r : ReadAll(coll))
            out.push_back(SummaryText(r.summary, "Subject"));
        return out;
    }
    static int RowTables(const std::string &path) {
        sqlite3 *conn = nullptr;
        EXPECT_EQ(sqlite3_open_v2(path.c_str(), &conn, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        sqlite3_stmt *query = nullptr;
        sqlite3_prepare_v2(conn, "SELECT count(*) FROM sqlite_master WHERE name GLOB 'vix_rows_*'", -1,
                           &query, nullptr);
        const int n = sqlite3_step(query) == SQLITE_ROW ? sqlite3_column_int(query, 0) : -1;
        sqlite3_finalize(query);
        sqlite3_close(conn);
        return n;
    }
};

TEST_F(IndexPagesTest, ADamagedIndexIsMadeAgainAndNeverStopsTheFile) {
    struct Operation {
        const char *what;
        // Meets the damage; answers whether the view is still there.
        std::function<bool(DBHANDLE db, NOTEID view, NOTEID doc, std::vector<std::string> *subjects)> run;
    };
    const Operation reopen{"a reopen reads the rows",
                           [](DBHANDLE db, NOTEID view, NOTEID, std::vector<std::string> *) {
                               Coll coll(db, view, OPEN_NOUPDATE);
                               EXPECT_EQ(coll.Status(), NOERROR);
                               EXPECT_EQ(ReadAll(coll).size(), size_t(kDocuments));
                               return true;
                           }};
    const Operation update{"an update takes a changed document's rows out",
                           [](DBHANDLE db, NOTEID view, NOTEID doc, std::vector<std::string> *subjects) {
                               Coll coll(db, view, OPEN_NOUPDATE);
                               EXPECT_EQ(coll.Status(), NOERROR);
                               ChangeDoc(db, doc, "Subject", TextValue("changed"));
                               (*subjects)[0] = "changed";
                               EXPECT_EQ(VIXUpdateCollection(coll), NOERROR);
                               return true;
                           }};
    const Operation seal{"storing a sealed document takes its rows out",
                         [](DBHANDLE db, NOTEID, NOTEID doc, std::vector<std::string> *) {
                             Note note;
                             EXPECT_EQ(note.Open(db, doc), NOERROR);
                             EXPECT_EQ(AppendValue(note, "Secret",
                                                   TypeWord(DATATYPE_SEALED) + std::string(40, 'Z'),
                                                   ITEM_SUMMARY | ITEM_SEAL),
                                       NOERROR);
                             EXPECT_EQ(VDBNoteUpdate(note, 0), NOERROR);
                             return true;
                         }};
    const Operation remove{"deleting the view drops its index",
                           [](DBHANDLE db, NOTEID view, NOTEID, std::vector<std::string> *) {
                               EXPECT_EQ(VDBNoteDelete(db, view, 0), NOERROR);
                               return false;
                           }};
    struct Case {
        const char *page;
        std::string name, where;
        const Operation &operation;
    };
    const std::vector<Case> cases = {
        {"a leaf of the rows", "vix_rows_1", "pagetype = 'leaf'", reopen},
        {"an overflow page of the rows", "vix_rows_1", "pagetype = 'overflow'", reopen},
        {"the root of the rows", "vix_rows_1", "path = '/'", reopen},
        {"the root of the rows", "vix_rows_1", "path = '/'", update},
        {"the root of the rows' index by note", "vix_rows_1_note", "path = '/'", update},
        {"the root of the rows' index by note", "vix_rows_1_note", "path = '/'", seal},
        {"the root of the rows' index by key", "vix_rows_1_key", "path = '/'", update},
        {"a leaf of the rows' index by key", "vix_rows_1_key", "pagetype = 'leaf'", seal},
        {"a leaf of the rows", "vix_rows_1", "pagetype = 'leaf'", remove},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.page) + ", " + c.operation.what);
        const std::string file = "pages" + std::to_string(n++) + ".vdb";
        NOTEID view = 0, first = 0;
        std::vector<std::string> subjects;
        {
            Db db(file);
            for (int i = 0; i < kDocuments; ++i) {
                subjects.push_back("row " + std::to_string(1000 + i));
                // Some summaries longer than a page: overflow pages.
                const NOTEID id = StoreDoc(
                    db, {{"Subject", TextValue(subjects.back())},
                         {"Note", TextValue(std::string(i % 25 == 0 ? 6000 : 10, char('a' + i % 26)))}});
                if (i == 0)
                    first = id;
            }
            ViewSpec spec;
            spec.columns = {{"Subject", "", COLUMN_FLAG_SORT}, {"Note", "", 0}};
            view = StoreView(db, spec);
            STATUS status = NOERROR;
            ASSERT_EQ(Subjects(db, view, 0, &status), subjects);
        }
        const int64_t page = PageOf(Dir().File(file), c.name, c.where);
        ASSERT_NE(page, 0) << "no such page";
        Damage(Dir().File(file), page);

        bool viewStays = false;
        {
            Db db(file, false);
            viewStays = c.operation.run(db, view, first, &subjects);
            // The file takes documents, and the view shows every one.
            subjects.push_back("row after");
            StoreDoc(db, {{"Subject", TextValue(subjects.back())}, {"Note", TextValue("n")}});
            std::sort(subjects.begin(), subjects.end());
            if (viewStays) {
                STATUS status = NOERROR;
                EXPECT_EQ(Subjects(db, view, 0, &status), subjects);
                EXPECT_EQ(status, NOERROR);
            }
        }
        // The index made again is stored whole: a reopen reads it.
        if (!viewStays) {
            EXPECT_EQ(RowTables(Dir().File(file)), 0);
        } else {
            Db db(file, false);
            STATUS status = NOERROR;
            EXPECT_EQ(Subjects(db, view, OPEN_NOUPDATE, &status), subjects);
            EXPECT_EQ(status, NOERROR);
        }
    }
}

} // namespace
