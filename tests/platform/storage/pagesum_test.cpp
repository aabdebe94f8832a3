// Page checksums: a byte changed anywhere in a page of a database file
// makes whatever reads that page answer the damaged status, never a short
// or different answer.
#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <map>

#include "../collection/collection_fixture.h"
#include "folio/time.h"
#include "storage/pagesum.h"

using namespace collectiontest;

namespace {

class PageChecksumTest : public StorageTest {};

const char kFormula[] = "SELECT Subject != \"\"";

// What was written: each document's items.
using Written = std::map<NOTEID, Items>;

Written Fill(DBHANDLE db) {
    Written written;
    for (int i = 0; i < 60; ++i) {
        // Bodies past a page make overflow pages; many notes make interior pages.
        const std::string body(i % 4 == 0 ? 9000 : 40 + i, char('a' + i % 26));
        const NOTEID id = StoreDocument(db, {{"Subject", "subject " + std::to_string(i)}, {"Body", body}});
        Note note;
        if (note.Open(db, id) != NOERROR)
            throw std::runtime_error("stored note does not open");
        written[id] = Contents(note);
    }
    return written;
}

// How one reading of the whole file went: each step's status, and whether
// any step answered something other than what was written.
struct Outcome {
    std::vector<STATUS> statuses;
    std::vector<std::string> wrong;
    bool Damaged() const {
        return std::find(statuses.begin(), statuses.end(), ERR_FILE_CORRUPT) != statuses.end();
    }
};

STATUS CollectMatch(void *param, const SEARCH_MATCH *match, const ITEM_TABLE *) {
    static_cast<std::vector<DWORD> *>(param)->push_back(match->NoteID);
    return NOERROR;
}

// Opens the file and reads all of it every way there is: the listing of
// all notes and of those changed since a time, a formula search over every
// item, each note by ID and by its UNID (through the UNID index).
Outcome ReadEverything(const std::string &path, const Written &written, const TIMEDATE &start) {
    Outcome out;
    std::vector<DWORD> all;
    for (const auto &entry : written)
        all.push_back(entry.first);
    auto step = [&](const std::string &what, STATUS status, bool whole) {
        out.statuses.push_back(status);
        if (status == NOERROR && !whole)
            out.wrong.push_back(what);
    };
    DBHANDLE db = NULLHANDLE;
    const STATUS opened = VDBDbOpen(path.c_str(), &db);
    step("open", opened, true);
    if (opened != NOERROR)
        return out;
    for (const TIMEDATE &since : {TIMEDATE{}, start}) {
        DHANDLE table = NULLHANDLE;
        const STATUS status = VDBDbGetModifiedNoteTable(db, NOTE_CLASS_DOCUMENT, since, nullptr, &table);
        step("listing", status, status == NOERROR && TableIDs(table) == all);
        if (table != NULLHANDLE)
            IDDestroyTable(table);
    }
    {
        DHANDLE formula = Compile(kFormula);
        std::vector<DWORD> found;
        const STATUS status = VDBSearch(db, formula, nullptr, SEARCH_SUMMARY, NOTE_CLASS_DOCUMENT, nullptr,
                                        CollectMatch, &found, nullptr);
        OSMemFree(formula);
        step("search", status, found == all);
    }
    for (const auto &[id, items] : written) {
        Note note;
        STATUS status = note.Open(db, id);
        step("note " + std::to_string(id), status, status == NOERROR && Contents(note) == items);
        if (status != NOERROR)
            continue;
        ORIGINATORID oid{};
        VDBNoteGetInfo(note, NOTE_INFO_OID, &oid);
        note.Close();
        UNIVERSALNOTEID unid{oid.File, oid.Note};
        NOTEID found = 0;
        status = VDBDbGetNoteInfoByUNID(db, &unid, &found, nullptr, nullptr, nullptr);
        step("unid " + std::to_string(id), status, status == NOERROR && found == id);
    }
    VDBDbClose(db);
    return out;
}

// The pages of the file, by the table or index they belong to and their
// kind (SQLite's own account of them).
struct PageKind {
    std::string name, type;
    bool operator<(const PageKind &o) const { return std::tie(name, type) < std::tie(o.name, o.type); }
};
std::map<PageKind, std::vector<int64_t>> PagesOf(const std::string &path) {
    std::map<PageKind, std::vector<int64_t>> pages;
    sqlite3 *conn = nullptr;
    if (sqlite3_open_v2(path.c_str(), &conn, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        throw std::runtime_error("cannot open " + path);
    sqlite3_stmt *query = nullptr;
    sqlite3_prepare_v2(conn, "SELECT name, pagetype, pageno FROM dbstat ORDER BY pageno", -1, &query,
                       nullptr);
    while (sqlite3_step(query) == SQLITE_ROW)
        pages[{reinterpret_cast<const char *>(sqlite3_column_text(query, 0)),
               reinterpret_cast<const char *>(sqlite3_column_text(query, 1))}]
            .push_back(sqlite3_column_int64(query, 2));
    sqlite3_finalize(query);
    sqlite3_close(conn);
    return pages;
}

TEST_F(PageChecksumTest, NewFilesReserveBytesForTheSums) {
    { Db db("new.vdb"); }
    const std::string bytes = ReadFile(Dir().File("new.vdb"));
    ASSERT_GT(PageSizeOf(bytes), 0u);
    EXPECT_EQ(bytes[20], folio::storage::kPageChecksumBytes);
}

// A table of pages of every kind, each with one byte changed (in the
// page's used bytes or its free space alike): every reading answers the
// damaged status where it meets the page, never a short answer.
TEST_F(PageChecksumTest, AChangedByteInAnyPageAnswersDamage) {
    TIMEDATE start{};
    OSCurrentTIMEDATE(&start);
    Written written;
    {
        Db db("pristine.vdb");
        written = Fill(db);
    }
    const std::string pristine = ReadFile(Dir().File("pristine.vdb"));
    const size_t page_size = PageSizeOf(pristine);
    ASSERT_GT(page_size, 0u);
    const auto pages = PagesOf(Dir().File("pristine.vdb"));
    struct Case {
        std::string what;
        int64_t page; // counted from 1
        size_t offset;
    };
    std::vector<Case> cases = {
        {"the header's reserved-bytes field", 1, 20},
        {"the header's mark", 1, 70},
        {"the schema", 1, 600},
    };
    const PageKind kinds[] = {{"notes", "internal"}, {"notes", "leaf"},
                              {"items", "internal"}, {"items", "leaf"},
                              {"items", "overflow"}, {"sqlite_autoindex_notes_1", "leaf"}};
    for (const PageKind &kind : kinds) {
        const auto found = pages.find(kind);
        ASSERT_TRUE(found != pages.end()) << kind.name << " " << kind.type;
        const std::vector<int64_t> &list = found->second;
        for (size_t offset : {size_t(9), size_t(500), page_size - 12})
            cases.push_back({kind.name + " " + kind.type + " at " + std::to_string(offset),
                             list[list.size() / 2], offset});
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string bytes = pristine;
        const size_t at = size_t(c.page - 1) * page_size + c.offset;
        bytes[at] = char(bytes[at] ^ 0x08);
        const std::string name = "damaged.vdb";
        WriteFile(Dir().File(name), bytes);
        const Outcome outcome = ReadEverything(name, written, start);
        EXPECT_TRUE(outcome.wrong.empty()) << outcome.wrong.front() << " answered short or different";
        EXPECT_TRUE(outcome.Damaged()) << "no reading answered the damaged status";
        for (STATUS status : outcome.statuses)
            EXPECT_TRUE(status == NOERROR || status == ERR_FILE_CORRUPT) << status;
    }
    // The file itself reads whole.
    WriteFile(Dir().File("whole.vdb"), pristine);
    const Outcome whole = ReadEverything("whole.vdb", written, start);
    EXPECT_FALSE(whole.Damaged());
    EXPECT_TRUE(whole.wrong.empty());
}

// A stored view index is read through a memory mapping of the file (a
// connection of its own): a changed byte of one of its pages' sums (which
// nothing but the page check reads) is found there. The index is the view's
// own: it is made again, and the file goes on taking documents.
TEST_F(PageChecksumTest, MappedPagesAreCheckedToo) {
    NOTEID view = 0;
    {
        Db db("mapped.vdb");
        for (int i = 0; i < 300; ++i)
            StoreDoc(db, {{"Subject", TextValue("row " + std::to_string(1000 + i))}});
        ViewSpec spec;
        spec.columns = {{"Subject", "", COLUMN_FLAG_SORT}};
        view = StoreView(db, spec);
        Coll coll(db, view);
        ASSERT_EQ(coll.Status(), NOERROR);
        ASSERT_EQ(ReadAll(coll).size(), 300u);
    }
    auto built = [&] {
        sqlite3 *conn = nullptr;
        sqlite3_open_v2(Dir().File("mapped.vdb").c_str(), &conn, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt *query = nullptr;
        sqlite3_prepare_v2(conn, "SELECT hex(built) FROM vix_index", -1, &query, nullptr);
        const std::string stamp = sqlite3_step(query) == SQLITE_ROW
                                      ? reinterpret_cast<const char *>(sqlite3_column_text(query, 0))
                                      : "";
        sqlite3_finalize(query);
        sqlite3_close(conn);
        return stamp;
    };
    const std::string before = built();
    const auto pages = PagesOf(Dir().File("mapped.vdb"));
    const auto rows = pages.find({"vix_rows_1", "leaf"});
    ASSERT_TRUE(rows != pages.end());
    std::string bytes = ReadFile(Dir().File("mapped.vdb"));
    const size_t at = size_t(rows->second[rows->second.size() / 2]) * PageSizeOf(bytes) - 4;
    bytes[at] = char(bytes[at] ^ 0x01);
    WriteFile(Dir().File("mapped.vdb"), bytes);
    Db db("mapped.vdb", false);
    {
        Coll coll(db, view, OPEN_NOUPDATE);
        ASSERT_EQ(coll.Status(), NOERROR);
        EXPECT_EQ(ReadAll(coll).size(), 300u);
    }
    EXPECT_NE(built(), before) << "the damaged page was read as it was";
    NOTEHANDLE handle = NULLHANDLE;
    ASSERT_EQ(VDBNoteCreate(db, &handle), NOERROR);
    Note note(handle);
    ASSERT_EQ(AppendValue(note, "Subject", TextValue("after the damage"), ITEM_SUMMARY), NOERROR);
    EXPECT_EQ(VDBNoteUpdate(note, 0), NOERROR);
}

// A file of an earlier build (no reserved bytes) reads and takes notes as
// before, unchecked.
TEST_F(PageChecksumTest, EarlierFilesWorkUnchecked) {
    fs::copy_file(std::string(KV_TEST_SOURCE_DIR) + "/platform/storage/version1.vdb", Dir().File("v1.vdb"));
    EXPECT_EQ(ReadFile(Dir().File("v1.vdb"))[20], 0);
    Db db("v1.vdb", false);
    Note note;
    EXPECT_EQ(note.Open(db, 4), NOERROR);
    const NOTEID id = StoreDocument(db, {{"Subject", "new in an old file"}});
    Note stored;
    EXPECT_EQ(stored.Open(db, id), NOERROR);
    EXPECT_EQ(ReadFile(Dir().File("v1.vdb"))[20], 0);
}

// A connection closed as the process ends, after this thread's buffers are
// gone: its last checkpoint still writes summed pages. Its file lies outside
// the test's data directory, which is gone by then (SQLite copies nothing
// into a file no longer at its path), and goes with it.
struct ClosedAtExit {
    std::string path;
    sqlite3 *conn = nullptr;
    ~ClosedAtExit() {
        sqlite3_close(conn);
        for (const char *suffix : {"", "-wal", "-shm"})
            std::remove((path + suffix).c_str());
    }
};

TEST_F(PageChecksumTest, ADatabaseClosedAsTheProcessEndsWritesItsLastPages) {
    static ClosedAtExit last;
    last.path = std::string(KV_TEST_BINARY_DIR) + "/last-" + std::to_string(::getpid()) + ".vdb";
    {
        Db db("last.vdb");
        StoreDocument(db, {{"Subject", "before the end"}});
    }
    std::filesystem::copy_file(Dir().File("last.vdb"), last.path);
    // This thread copies pages into the file once (a checkpoint) ...
    sqlite3 *first = nullptr;
    ASSERT_EQ(sqlite3_open(last.path.c_str(), &first), SQLITE_OK);
    ASSERT_EQ(
        sqlite3_exec(first, "CREATE TABLE kept(x); INSERT INTO kept VALUES (1)", nullptr, nullptr, nullptr),
        SQLITE_OK);
    ASSERT_EQ(sqlite3_wal_checkpoint_v2(first, "main", SQLITE_CHECKPOINT_FULL, nullptr, nullptr), SQLITE_OK);
    // ... and the last connection keeps a change in the log until the
    // process ends, when closing it copies the change in.
    ASSERT_EQ(sqlite3_open(last.path.c_str(), &last.conn), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(last.conn, "INSERT INTO kept VALUES (2)", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(first);
}

} // namespace
