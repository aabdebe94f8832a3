// Damage the storage finds in the pages of a view's stored index (a page
// whose checksums fail): the index is the view's own derived data, so the
// view is made again from its documents, and the file, whose other pages
// the damage does not touch, goes on taking documents.
#include <sqlite3.h>

#include <algorithm>
#include <functional>

#include "collection_fixture.h"
#include "folio/ft.h"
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
    // kDocuments documents, their subjects and IDs in *subjects and *ids,
    // and a view sorted by subject; answers the view. Some summaries are
    // longer than a page (overflow pages); every seventh note holds "word0".
    static NOTEID StoreDocumentsAndView(DBHANDLE db, std::vector<std::string> *subjects,
                                        std::vector<NOTEID> *ids) {
        for (int i = 0; i < kDocuments; ++i) {
            subjects->push_back("row " + std::to_string(1000 + i));
            ids->push_back(
                StoreDoc(db, {{"Subject", TextValue(subjects->back())},
                              {"Note", TextValue(std::string(i % 25 == 0 ? 6000 : 10, char('a' + i % 26)) +
                                                 " word" + std::to_string(i % 7))}}));
        }
        ViewSpec spec;
        spec.columns = {{"Subject", "", COLUMN_FLAG_SORT}, {"Note", "", 0}};
        return StoreView(db, spec);
    }
    // What SQLite's integrity check of the closed file says, line by line.
    static std::string IntegrityCheck(const std::string &path) {
        sqlite3 *conn = nullptr;
        std::string said;
        if (sqlite3_open_v2(path.c_str(), &conn, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK)
            sqlite3_exec(
                conn, "PRAGMA integrity_check",
                [](void *out, int, char **values, char **) {
                    auto *text = static_cast<std::string *>(out);
                    *text += (text->empty() ? "" : "\n") + std::string(values[0] ? values[0] : "");
                    return 0;
                },
                &said, nullptr);
        sqlite3_close(conn);
        return said;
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
            std::vector<NOTEID> ids;
            view = StoreDocumentsAndView(db, &subjects, &ids);
            first = ids.front();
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

// The number of documents a full-text query finds (-1: the search failed).
long Hits(DBHANDLE db, const char *query) {
    DHANDLE search = NULLHANDLE;
    if (FTOpenSearch(&search) != NOERROR)
        return -1;
    DWORD count = 0;
    const STATUS status =
        FTSearch(db, &search, NULLHANDLE, query, 0, 0, NULLHANDLE, &count, nullptr, nullptr);
    FTCloseSearch(search);
    return status == NOERROR ? long(count) : -1;
}

// A damaged page of a derived index (the full-text index, a view's stored
// index) never stops the file: deleting the index and compacting the file
// answer success, and leave a file whose documents all read, that takes
// documents, and whose index can be built again.
TEST_F(IndexPagesTest, ADamagedDerivedIndexIsDeletedOrCompactedAway) {
    struct Case {
        const char *what;
        std::string table, where;
        // Meets the damage: deletes the index, compacts the file.
        std::function<void(const std::string &file, NOTEID view)> run;
    };
    const auto compact = [](const std::string &file) {
        DWORD sizes[2] = {};
        EXPECT_EQ(VDBDbCompact(file.c_str(), 0, sizes), NOERROR);
    };
    const auto deleteFullText = [](const std::string &file, NOTEID) {
        Db db(file, false);
        EXPECT_EQ(FTDeleteIndex(db), NOERROR);
        TIMEDATE last{};
        EXPECT_EQ(ERR(FTGetLastIndexTime(db, &last)), ERR_FT_NO_INDEX);
    };
    const auto compactOnly = [&](const std::string &file, NOTEID) { compact(file); };
    const auto rebuildThenCompact = [&](const std::string &file, NOTEID view) {
        {
            Db db(file, false);
            Coll coll(db, view);
            EXPECT_EQ(coll.Status(), NOERROR);
            EXPECT_EQ(ReadAll(coll).size(), size_t(kDocuments));
        }
        compact(file);
    };
    const auto deleteViewThenCompact = [&](const std::string &file, NOTEID view) {
        {
            Db db(file, false);
            EXPECT_EQ(VDBNoteDelete(db, view, 0), NOERROR);
        }
        compact(file);
    };
    const auto deleteFullTextThenCompact = [&](const std::string &file, NOTEID view) {
        deleteFullText(file, view);
        compact(file);
    };
    const std::vector<Case> cases = {
        {"full text: the index deleted", "ft_notes_data", "pagetype = 'leaf'", deleteFullText},
        {"full text: the index deleted, then the file compacted", "ft_notes_data", "pagetype = 'leaf'",
         deleteFullTextThenCompact},
        {"full text: the root deleted", "ft_notes_data", "path = '/'", deleteFullText},
        {"full text: the file compacted", "ft_notes_data", "pagetype = 'leaf'", compactOnly},
        {"full text: its words' table, the file compacted", "ft_notes_idx", "path = '/'", compactOnly},
        {"view: the file compacted", "vix_rows_1", "pagetype = 'leaf'", compactOnly},
        {"view: made again, then the file compacted", "vix_rows_1", "pagetype = 'leaf'", rebuildThenCompact},
        {"view: deleted, then the file compacted", "vix_rows_1", "pagetype = 'leaf'", deleteViewThenCompact},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string file = "derived" + std::to_string(n++) + ".vdb";
        NOTEID view = 0;
        std::vector<NOTEID> ids;
        {
            Db db(file);
            std::vector<std::string> subjects;
            view = StoreDocumentsAndView(db, &subjects, &ids);
            Coll coll(db, view);
            ASSERT_EQ(coll.Status(), NOERROR);
            FT_INDEX_STATS stats{};
            ASSERT_EQ(FTIndex(db, 0, nullptr, &stats), NOERROR);
        }
        const int64_t page = PageOf(Dir().File(file), c.table, c.where);
        ASSERT_NE(page, 0) << "no such page";
        Damage(Dir().File(file), page);

        c.run(file, view);

        // Every document reads, the file takes another, and the indexes are
        // built again from the documents.
        {
            Db db(file, false);
            for (NOTEID id : ids) {
                Note note;
                EXPECT_EQ(note.Open(db, id), NOERROR) << id;
            }
            StoreDoc(db, {{"Subject", TextValue("row after")}, {"Note", TextValue("word0")}});
            FT_INDEX_STATS stats{};
            EXPECT_EQ(FTIndex(db, 0, nullptr, &stats), NOERROR);
            EXPECT_EQ(Hits(db, "word0"), long((kDocuments + 6) / 7 + 1));
            if (VDBDbGetNoteInfo(db, view, nullptr, nullptr, nullptr) == NOERROR) {
                Coll coll(db, view);
                EXPECT_EQ(coll.Status(), NOERROR);
                EXPECT_EQ(ReadAll(coll).size(), size_t(kDocuments + 1));
            }
        }
        // Compacted, the file holds nothing of the damage.
        compact(file);
        EXPECT_EQ(IntegrityCheck(Dir().File(file)), "ok");
    }
}

} // namespace
