// Compaction keeps everything a database holds: notes and their items,
// design notes, attachments in rows and in the object file, stored view
// indexes, folders, unread marks, the full-text index, profile documents
// and deletion stubs, for files made now and files of earlier builds.
#include <sqlite3.h>

#include <random>

#include "../collection/collection_fixture.h"
#include "folio/ft.h"
#include "storage/pagesum.h"

using namespace collectiontest;

namespace {

constexpr size_t kChunk = 1u << 20;
const char kUser[] = "CN=Reader One/O=Example";

std::string RandomText(size_t n, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(n, '\0');
    for (char &c : bytes)
        c = char(random());
    return bytes;
}

// The note IDs of a table, or the status that kept it from being read.
std::string IDsText(STATUS status, DHANDLE table) {
    if (status != NOERROR)
        return "status " + std::to_string(status);
    if (table == NULLHANDLE)
        return "none";
    std::string text;
    for (DWORD id : TableIDs(table))
        text += std::to_string(id) + " ";
    IDDestroyTable(table);
    return text;
}

// Everything a reader can learn of the database, one line per fact, so that
// two readings compare line by line.
class Reading {
public:
    // Listing profile documents gives items the index of profile names:
    // a file without profiles is read without.
    Reading(const DataDir &dir, DBHANDLE db, NOTEID view, NOTEID folder, bool profiles) : dir_(dir), db_(db) {
        Notes();
        Collection("view", view);
        Collection("folder", folder);
        DWORD members = 0;
        Add("folder members",
            std::to_string(FolderDocCount(db, 0, folder, 0, &members)) + " " + std::to_string(members));
        DHANDLE unread = NULLHANDLE;
        const STATUS status = VDBDbGetUnreadNoteTable(db, kUser, WORD(strlen(kUser)), FALSE, &unread);
        Add("unread", IDsText(status, unread));
        FullText("alpha");
        FullText("omega");
        if (profiles)
            Profiles();
    }
    std::vector<std::string> lines;

private:
    void Add(const std::string &what, const std::string &value) { lines.push_back(what + ": " + value); }

    void Notes() {
        DHANDLE table = NULLHANDLE;
        TIMEDATE until{};
        STATUS status = VDBDbGetModifiedNoteTable(db_, NOTE_CLASS_ALL, TIMEDATE{}, &until, &table);
        const std::vector<DWORD> ids = status == NOERROR ? TableIDs(table) : std::vector<DWORD>();
        Add("notes", IDsText(status, table));
        NOTEID last = ids.empty() ? 0 : ids.back();
        for (NOTEID id = 4; id <= last + 8; id += 4) {
            ORIGINATORID oid{};
            TIMEDATE modified{};
            WORD noteClass = 0;
            status = VDBDbGetNoteInfo(db_, id, &oid, &modified, &noteClass);
            std::string info = std::to_string(status) + " class " + std::to_string(noteClass) + " " +
                               Bytes(&oid, sizeof oid) + Bytes(&modified, sizeof modified);
            if (status == NOERROR) {
                Note note;
                status = note.Open(db_, id);
                info += " open " + std::to_string(status);
                if (status == NOERROR)
                    for (const auto &[name, value] : Contents(note))
                        info += " | " + name + "=" + value;
                if (status == NOERROR)
                    Attachments(note, id);
            }
            Add("note " + std::to_string(id), info);
        }
    }

    // The bytes of every attached file, extracted.
    void Attachments(NOTEHANDLE note, NOTEID id) {
        BLOCKID item, value;
        WORD type = 0;
        int n = 0;
        for (STATUS s = VDBItemInfo(note, "$FILE", 5, &item, &type, &value, nullptr); s == NOERROR;
             s = VDBItemInfoNext(note, item, "$FILE", 5, &item, &type, &value, nullptr)) {
            const std::string out = dir_.File("extracted");
            const STATUS status = VDBNoteExtractFile(note, item, out.c_str(), nullptr);
            Add("file " + std::to_string(id) + "." + std::to_string(n++),
                std::to_string(status) + " " + (status == NOERROR ? ReadFile(out) : ""));
        }
    }

    void Collection(const char *what, NOTEID view) {
        // The stored index must still be there: it is not made anew.
        Coll coll(db_, view, OPEN_DO_NOT_CREATE | OPEN_NOUPDATE);
        std::string rows = std::to_string(coll.Status());
        if (coll.Status() == NOERROR)
            for (const Row &r : ReadAll(coll))
                rows += " | " + std::to_string(r.id) + " " + r.position + " " + r.summary;
        Add(what, rows);
    }

    void FullText(const char *word) {
        DHANDLE search = NULLHANDLE;
        ASSERT_EQ(FTOpenSearch(&search), NOERROR);
        DWORD count = 0;
        const STATUS status =
            FTSearch(db_, &search, NULLHANDLE, word, 0, 0, NULLHANDLE, &count, nullptr, nullptr);
        FTCloseSearch(search);
        Add(std::string("full text ") + word, std::to_string(status) + " " + std::to_string(count));
    }

    void Profiles() {
        std::vector<std::string> found;
        auto each = [](DBHANDLE, void *context, const char *name, WORD nameLength, const char *owner,
                       WORD ownerLength, NOTEID id) -> STATUS {
            static_cast<std::vector<std::string> *>(context)->push_back(std::string(name, nameLength) + "/" +
                                                                        std::string(owner, ownerLength) +
                                                                        "/" + std::to_string(id));
            return NOERROR;
        };
        const STATUS status = VDBProfileEnum(db_, nullptr, 0, each, &found, 0);
        std::string text = std::to_string(status);
        for (const std::string &f : found)
            text += " " + f;
        Add("profiles", text);
    }

    const DataDir &dir_;
    DBHANDLE db_;
};

// Two readings agree line by line (a difference is shown short).
void ExpectSame(const std::vector<std::string> &after, const std::vector<std::string> &before) {
    EXPECT_EQ(after.size(), before.size());
    int shown = 0;
    for (size_t i = 0; i < std::min(after.size(), before.size()) && shown < 5; ++i)
        if (after[i] != before[i]) {
            ADD_FAILURE() << "now:  " << after[i].substr(0, 300) << "\nwas:  " << before[i].substr(0, 300);
            ++shown;
        }
}

class CompactTest : public StorageTest {
protected:
    // A database holding every kind of stored data.
    // Profile documents give items an index of their own, which the other
    // files do not have.
    void Fill(const std::string &path, bool fullText = true, bool profiles = true) {
        Db db(path);
        std::vector<NOTEID> docs;
        for (int i = 0; i < 40; ++i) {
            Items items = {{"Subject", TextValue((i % 2 ? "alpha " : "beta ") + std::to_string(i))},
                           {"Cat", TextValue(i % 3 ? "one" : "two")}};
            // Documents with many items, some longer than a page.
            for (int k = 0; k < 1 + i % 25; ++k)
                items.emplace_back("Field" + std::to_string(k),
                                   TextValue(std::string(k * (i % 5 == 0 ? 60 : 5), char('a' + k % 26))));
            items.emplace_back("Amount", NumberValue(i * 1.5));
            docs.push_back(StoreDoc(db, items));
        }
        for (int i = 0; i < 3; ++i)
            docs.push_back(
                StoreDoc(db, {{"Subject", TextValue("reply omega " + std::to_string(i))}}, docs[i]));
        // Attachments: small, compressed, and streamed into the object file.
        {
            Note note;
            ASSERT_EQ(note.Open(db, docs[1]), NOERROR);
            const struct {
                size_t size;
                WORD encoding;
            } files[] = {{100, 0}, {kChunk + 4321, 1}, {3 * kChunk + 7, 0}};
            unsigned seed = 7;
            for (const auto &f : files) {
                WriteFile(Dir().File("in.bin"),
                          RandomText(f.size / 2, seed++) + std::string(f.size - f.size / 2, 'z'));
                ASSERT_EQ(
                    VDBNoteAttachFile(note, "$FILE", 5, Dir().File("in.bin").c_str(), "in.bin", f.encoding),
                    NOERROR);
            }
            ASSERT_EQ(VDBNoteUpdate(note, 0), NOERROR);
        }
        // A view with a built stored index, a folder with members.
        ViewSpec spec;
        spec.columns = {{"Cat", "", COLUMN_FLAG_SORT | COLUMN_FLAG_CATEGORY},
                        {"Subject", "", COLUMN_FLAG_SORT}};
        view_ = StoreView(db, spec);
        {
            Coll coll(db, view_);
            ASSERT_EQ(coll.Status(), NOERROR);
        }
        ASSERT_EQ(FolderCreate(db, 0, 0, 0, "kept", 4, 0, 0, &folder_), NOERROR);
        DHANDLE members = NULLHANDLE;
        ASSERT_EQ(IDCreateTable(sizeof(NOTEID), &members), NOERROR);
        for (size_t i = 0; i < docs.size(); i += 4)
            IDInsert(members, docs[i], nullptr);
        ASSERT_EQ(FolderDocAdd(db, 0, folder_, members, 0), NOERROR);
        IDDestroyTable(members);
        {
            Coll coll(db, folder_);
            ASSERT_EQ(coll.Status(), NOERROR);
        }
        // Unread marks of a user: every document but a few read.
        DHANDLE unread = NULLHANDLE;
        ASSERT_EQ(VDBDbGetUnreadNoteTable(db, kUser, WORD(strlen(kUser)), TRUE, &unread), NOERROR);
        for (size_t i = 0; i < docs.size(); i += 5)
            IDDelete(unread, docs[i], nullptr);
        ASSERT_EQ(VDBDbSetUnreadNoteTable(db, kUser, WORD(strlen(kUser)), TRUE, NULLHANDLE, unread), NOERROR);
        IDDestroyTable(unread);
        // Profile documents.
        for (const char *owner : {"", "CN=Owner/O=Example"}) {
            if (!profiles)
                break;
            NOTEHANDLE profile = NULLHANDLE;
            ASSERT_EQ(VDBProfileOpen(db, "Settings", 8, owner, WORD(strlen(owner)), FALSE, &profile),
                      NOERROR);
            Note note(profile);
            ASSERT_EQ(AppendText(note, "Colour", std::string("blue ") + owner), NOERROR);
            ASSERT_EQ(VDBNoteUpdate(note, 0), NOERROR);
        }
        // Deleted notes leave stubs, and free space to compact.
        for (size_t i = 2; i < 40; i += 3)
            ASSERT_EQ(VDBNoteDelete(db, docs[i], 0), NOERROR);
        if (fullText) {
            ASSERT_EQ(FTIndex(db, 0, nullptr, nullptr), NOERROR);
        }
    }

    std::vector<std::string> Read(const std::string &path, bool profiles = true) {
        Db db(path, false);
        return Reading(Dir(), db, view_, folder_, profiles).lines;
    }

    NOTEID view_ = 0, folder_ = 0;
};

TEST_F(CompactTest, KeepsEveryKindOfStoredData) {
    for (bool profiles : {false, true}) {
        SCOPED_TRACE(profiles ? "with profile documents" : "without profile documents");
        const std::string path = profiles ? "profiles.vdb" : "all.vdb";
        Fill(path, true, profiles);
        const std::vector<std::string> before = Read(path, profiles);
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round);
            DWORD sizes[2] = {};
            ASSERT_EQ(VDBDbCompact(path.c_str(), 0, sizes), NOERROR);
            if (round == 0) {
                EXPECT_LT(sizes[1], sizes[0]);
            }
            ExpectSame(Read(path, profiles), before);
            Db db(path, false);
            DWORD damaged = 0;
            DHANDLE table = NULLHANDLE;
            ASSERT_EQ(VDBDbGetDamagedNoteTable(db, &damaged, &table), NOERROR);
            IDDestroyTable(table);
            EXPECT_EQ(damaged, 0u);
        }
        // The file takes new notes after its rewrites.
        Db db(path, false);
        const NOTEID id = StoreDocument(db, {{"Subject", "after"}});
        Note note;
        EXPECT_EQ(note.Open(db, id), NOERROR);
    }
}

// Page 1's reserved-bytes field and PRAGMA application_id, read from the
// file itself.
struct Header {
    int reserved = -1;
    int64_t mark = 0;
};
Header HeaderOf(const std::string &path) {
    Header header;
    const std::string bytes = ReadFile(path);
    if (bytes.size() >= 100) {
        header.reserved = static_cast<unsigned char>(bytes[20]);
        for (int i = 68; i < 72; ++i)
            header.mark = header.mark << 8 | static_cast<unsigned char>(bytes[i]);
    }
    return header;
}

// Runs SQL on a database file through SQLite itself.
void Sql(const std::string &path, const std::string &sql) {
    sqlite3 *conn = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &conn), SQLITE_OK);
    char *error = nullptr;
    EXPECT_EQ(sqlite3_exec(conn, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
    sqlite3_free(error);
    sqlite3_close(conn);
}

// Turns a database of this build into one of an earlier build: the same
// tables and rows (items with their rowids, which are their keys) in a file
// without reserved page bytes or the mark of checked pages.
void WithoutPageChecksums(const std::string &path) {
    sqlite3 *conn = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &conn), SQLITE_OK);
    std::string tables, copies, rest;
    sqlite3_stmt *query = nullptr;
    ASSERT_EQ(
        sqlite3_prepare_v2(conn,
                           "SELECT name, type, sql FROM sqlite_schema WHERE sql IS NOT NULL AND name NOT "
                           "LIKE 'sqlite%'",
                           -1, &query, nullptr),
        SQLITE_OK);
    while (sqlite3_step(query) == SQLITE_ROW) {
        const std::string name = reinterpret_cast<const char *>(sqlite3_column_text(query, 0));
        const std::string type = reinterpret_cast<const char *>(sqlite3_column_text(query, 1));
        const std::string create =
            reinterpret_cast<const char *>(sqlite3_column_text(query, 2)) + std::string(";");
        if (type != "table") {
            rest += create; // indexes and triggers once the rows are in
            continue;
        }
        tables += create;
        copies += name == "items"
                      ? "INSERT INTO main.items (rowid, note, position, name, flags, type, value, "
                        "modified, crc) SELECT rowid, note, position, name, flags, type, value, "
                        "modified, crc FROM src.items;"
                      : "INSERT INTO main.\"" + name + "\" SELECT * FROM src.\"" + name + "\";";
    }
    sqlite3_finalize(query);
    ASSERT_EQ(sqlite3_prepare_v2(conn, "PRAGMA user_version", -1, &query, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(query), SQLITE_ROW);
    const int64_t version = sqlite3_column_int64(query, 0);
    sqlite3_finalize(query);
    sqlite3_close(conn);
    const std::string old = path + ".old";
    Sql(old, "PRAGMA page_size = 1024; ATTACH '" + path + "' AS src; BEGIN;" + tables + copies + rest +
                 "COMMIT; DETACH src; PRAGMA user_version = " + std::to_string(version) +
                 "; PRAGMA journal_mode = WAL;");
    // The object file stays: its extents are the objects' bytes.
    for (const char *suffix : {"-wal", "-shm"})
        fs::remove(path + suffix);
    fs::rename(old, path);
}

// A file of an earlier build keeps every note and object through its
// compaction, and its pages carry checksums from then on.
TEST_F(CompactTest, EarlierFilesKeepTheirNotesAndGainPageChecksums) {
    // Full-text tables are SQLite's own (not copied here); no profiles, so
    // items have no index at all.
    Fill("old.vdb", false, false);
    const std::vector<std::string> before = Read("old.vdb", false);
    WithoutPageChecksums(Dir().File("old.vdb"));
    EXPECT_EQ(HeaderOf(Dir().File("old.vdb")).reserved, 0);
    EXPECT_EQ(HeaderOf(Dir().File("old.vdb")).mark, 0);
    ExpectSame(Read("old.vdb", false), before); // the earlier file reads as the one it was made from
    ASSERT_EQ(VDBDbCompact("old.vdb", 0, nullptr), NOERROR);
    EXPECT_EQ(HeaderOf(Dir().File("old.vdb")).reserved, folio::storage::kPageChecksumBytes);
    EXPECT_EQ(HeaderOf(Dir().File("old.vdb")).mark, folio::storage::kPageChecksumMark);
    ExpectSame(Read("old.vdb", false), before);
}

// The first file format keeps its notes too.
TEST_F(CompactTest, FirstFormatFilesKeepTheirNotes) {
    fs::copy_file(std::string(KV_TEST_SOURCE_DIR) + "/platform/storage/version1.vdb", Dir().File("v1.vdb"));
    const std::vector<std::string> before = Read("v1.vdb");
    ASSERT_EQ(VDBDbCompact("v1.vdb", 0, nullptr), NOERROR);
    EXPECT_EQ(HeaderOf(Dir().File("v1.vdb")).reserved, folio::storage::kPageChecksumBytes);
    ExpectSame(Read("v1.vdb"), before);
}

// Items renumbered by a compaction of an earlier build (their notes then
// answer damage) get their keys back from the next compaction.
TEST_F(CompactTest, RenumberedItemsGetTheirKeysBack) {
    Fill("renumbered.vdb");
    const std::vector<std::string> before = Read("renumbered.vdb");
    Sql(Dir().File("renumbered.vdb"), "CREATE TEMP TABLE kept AS SELECT * FROM items; DELETE FROM items; "
                                      "INSERT INTO items SELECT * FROM kept;");
    {
        Db db("renumbered.vdb", false);
        Note note;
        EXPECT_EQ(note.Open(db, 4), ERR_FILE_CORRUPT) << "the rows are not where their keys say";
    }
    ASSERT_EQ(VDBDbCompact("renumbered.vdb", 0, nullptr), NOERROR);
    ExpectSame(Read("renumbered.vdb"), before);
}

} // namespace
