// Database files: creation, opening, handles, information, damaged files,
// names lists and size limits.
#include <malloc.h>
#include <sqlite3.h>
#if defined(__SANITIZE_ADDRESS__)
// Declared by hand with C linkage so that the name matches the symbol in the sanitizer's runtime.
// It is needed only in sanitizer builds, where malloc is replaced and glibc's own counters no
// longer describe the heap.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

#include "storage_fixture.h"

using namespace storagetest;

namespace {

class DatabaseTest : public StorageTest {};

// Bytes the process has allocated and not freed (under the address
// sanitizer without the freed memory it holds back to catch late uses).
size_t LiveHeapBytes() {
#if defined(__SANITIZE_ADDRESS__)
    return __sanitizer_get_current_allocated_bytes();
#else
    // mallinfo2 has size_t fields; the int fields of the older mallinfo wrap once the heap passes
    // 2 GiB.
    return mallinfo2().uordblks;
#endif
}

TEST_F(DatabaseTest, CreateOpenAndDescribe) {
    // Folding "mail/.." away as text would leave "first.vdb", and the create would succeed. The
    // expected status means that the missing mail directory counts. The next create, made without
    // overwrite, also shows that this call left no first.vdb behind.
    ASSERT_EQ(VDBDbCreateExtended("mail/../first.vdb", 0, FALSE, 0, 0, 0), ERR_DB_NOT_FOUND)
        << "no directory is made on the way";
    ASSERT_EQ(VDBDbCreateExtended("first.vdb", 0, FALSE, 0, 0, 0), NOERROR);
    EXPECT_EQ(VDBDbCreateExtended("first.vdb", 0, FALSE, 0, 0, 0), ERR_FILE_EXISTS);

    DBHANDLE db = NULLHANDLE;
    ASSERT_EQ(VDBDbOpen("first.vdb", &db), NOERROR);
    WORD mode = 0, level = 0, flags = 9, version = 0;
    EXPECT_EQ(VDBDbModeGet(db, &mode), NOERROR);
    EXPECT_EQ(mode, DB_MODE_DATABASE);
    EXPECT_EQ(VDBDbAccessGet(db, &level, &flags), NOERROR);
    EXPECT_EQ(level, ACCLEVEL_MANAGER);
    EXPECT_EQ(VDBDbGetBuildVersion(db, &version), NOERROR);
    EXPECT_EQ(version, FOLIO_BUILD_VERSION);

    char canonical[MAXPATH], expanded[MAXPATH];
    EXPECT_EQ(VDBDbPathGet(db, canonical, expanded), NOERROR);
    EXPECT_STREQ(canonical, "first.vdb");
    EXPECT_STREQ(expanded, "first.vdb");

    // The database ID is the creation stamp, and stays across opens.
    TIMEDATE id{}, again{};
    EXPECT_EQ(VDBDbIDGet(db, &id), NOERROR);
    // Both stamps start as zeros, so without this check the comparison of id and again below would
    // also pass if neither call wrote anything.
    EXPECT_NE(id.Innards[1], 0u);
    DBHANDLE second = NULLHANDLE;
    ASSERT_EQ(VDBDbOpen(Dir().File("first.vdb").c_str(), &second), NOERROR) << "absolute paths open too";
    EXPECT_NE(second, db);
    EXPECT_EQ(VDBDbIDGet(second, &again), NOERROR);
    EXPECT_EQ(std::memcmp(&id, &again, sizeof id), 0);

    EXPECT_EQ(VDBDbClose(second), NOERROR);
    EXPECT_EQ(VDBDbClose(db), NOERROR);
    // No open comes between the two closes, so the result does not depend on whether handle
    // numbers are used again.
    EXPECT_EQ(VDBDbClose(db), ERR_BAD_HANDLE) << "a closed handle is gone";
    EXPECT_EQ(VDBDbModeGet(db, &mode), ERR_BAD_HANDLE);
}

TEST_F(DatabaseTest, OverwriteReplacesOnlyADatabaseNobodyHasOpen) {
    {
        Db db("replace.vdb");
        StoreDocument(db, {{"Subject", "old"}});
        // The TRUE argument asks for overwriting, yet the handle held by db wins. The inner scope
        // then ends db's life, and the same call succeeds.
        EXPECT_EQ(VDBDbCreateExtended("replace.vdb", 0, TRUE, 0, 0, 0), ERR_DB_BUSY);
    }
    ASSERT_EQ(VDBDbCreateExtended("replace.vdb", 0, TRUE, 0, 0, 0), NOERROR);
    Db db("replace.vdb", false);
    DHANDLE table = NULLHANDLE;
    // A zero start time reaches back to before any note, so a surviving "old" document would be
    // listed. The status for an empty result therefore proves that the file was replaced and not
    // merely reopened.
    EXPECT_EQ(VDBDbGetModifiedNoteTable(db, NOTE_CLASS_ALL, TIMEDATE{}, nullptr, &table),
              ERR_NO_MODIFIED_NOTES);
    EXPECT_EQ(table, NULLHANDLE);
}

TEST_F(DatabaseTest, DirectoryOpensAsADirectory) {
    fs::create_directory(Dir().File("sub"));
    struct Case {
        const char *path;
        WORD mode;
    } cases[] = {{"", DB_MODE_DIRECTORY},
                 {"sub", DB_MODE_DIRECTORY},
                 {"CN=Test User/O=Example!!sub", DB_MODE_DIRECTORY}};
    // The third path carries a server name before "!!". This one is served locally and leads to
    // the same directory as plain "sub", whereas the foreign names in OpenFailures end in
    // ERR_SERVER_UNREACHABLE.
    for (const Case &c : cases) {
        DBHANDLE db = NULLHANDLE;
        ASSERT_EQ(VDBDbOpen(c.path, &db), NOERROR) << c.path;
        WORD mode = 0, version = 0;
        EXPECT_EQ(VDBDbModeGet(db, &mode), NOERROR);
        EXPECT_EQ(mode, c.mode) << c.path;
        EXPECT_EQ(VDBDbGetBuildVersion(db, &version), NOERROR);
        NOTEHANDLE note = NULLHANDLE;
        // A directory handle answers questions about mode and version and must be closed like a
        // database handle, but it cannot hold notes.
        EXPECT_EQ(VDBNoteCreate(db, &note), ERR_DB_IS_DIRECTORY);
        EXPECT_EQ(VDBDbClose(db), NOERROR);
    }
}

TEST_F(DatabaseTest, OpenFailures) {
    struct Case {
        const char *path;
        STATUS expected;
    } cases[] = {
        {"missing.vdb", ERR_DB_NOT_FOUND},
        {"no/such/dir.vdb", ERR_DB_NOT_FOUND},
        {"Other Server/O=Elsewhere!!some.vdb", ERR_SERVER_UNREACHABLE},
    };
    for (const Case &c : cases) {
        // The handle starts with a marker value, so finding NULLHANDLE afterwards shows that a
        // failed open resets the caller's variable and does not just leave it alone.
        DBHANDLE db = 77;
        EXPECT_EQ(VDBDbOpen(c.path, &db), c.expected) << c.path;
        EXPECT_EQ(db, NULLHANDLE) << c.path;
    }
    EXPECT_EQ(VDBDbOpen(nullptr, nullptr), ERR_BAD_PARAMETER);
    EXPECT_EQ(VDBDbCreateExtended("Other/O=Elsewhere!!x.vdb", 0, FALSE, 0, 0, 0), ERR_SERVER_UNREACHABLE);
    // A database with local security is refused outright, not created without it, and the refusal
    // must leave no file under that name.
    EXPECT_EQ(VDBDbCreateExtended("secret.vdb", 0, FALSE, DBCREATE_LOCALSECURITY, 2, 0), ERR_NOT_SUPPORTED);
    EXPECT_FALSE(fs::exists(Dir().File("secret.vdb")));
}

// Files that are not databases of this platform give a status, stay exactly
// as they were, and never crash anything.
TEST_F(DatabaseTest, DamagedAndForeignFilesAreRefusedUntouched) {
    {
        Db good("good.vdb");
        for (int i = 0; i < 50; ++i)
            StoreDocument(good, {{"Subject", std::string(500, char('a' + i % 26))}});
    }
    const std::string good = ReadFile(Dir().File("good.vdb"));
    // 50 subjects of 500 bytes make 25,000 bytes of text. The check ensures that the cuts at 100
    // and 4096 bytes below really shorten the file and stay inside it.
    ASSERT_GT(good.size(), 8192u);

    std::string garbage(4096, '\0');
    // A multiplicative pattern gives the same noise on each run, so a failure can be repeated. For
    // i = 1, 2654435761 >> 13 is 324027, whose low byte is 187.
    for (size_t i = 0; i < garbage.size(); ++i)
        garbage[i] = char((i * 2654435761u) >> 13);
    // The first 100 bytes are SQLite's file header. The filler after them brings the file to 4096
    // bytes, so the header is genuine but the page contents that follow it are not.
    std::string headerOnly = good.substr(0, 100) + std::string(3996, '\x5A');

    struct Case {
        const char *name;
        std::string bytes;
    } cases[] = {
        {"garbage.vdb", garbage},
        {"empty.vdb", ""},
        {"header.vdb", headerOnly},
        {"truncated.vdb", good.substr(0, 4096)},
        {"text.vdb", "this is not a database\n"},
    };
    // The empty file is the special case: SQLite itself takes a zero-length file for a new
    // database and would fill it. The library has to refuse it first, and comparing the bytes
    // afterwards would reveal pages written on the way.
    for (const Case &c : cases) {
        WriteFile(Dir().File(c.name), c.bytes);
        DBHANDLE db = NULLHANDLE;
        EXPECT_EQ(VDBDbOpen(c.name, &db), ERR_FILE_CORRUPT) << c.name;
        EXPECT_EQ(db, NULLHANDLE) << c.name;
        EXPECT_EQ(ReadFile(Dir().File(c.name)), c.bytes) << c.name << " was changed";
    }

    // A file with a valid header and nothing behind it.
    WriteFile(Dir().File("foreign2.vdb"), good.substr(0, 100) + std::string(good.size() - 100, '\0'));
    // This file keeps the full length of the good one, so a check of the length against the header
    // cannot reject it; the contents have to.
    DBHANDLE db = NULLHANDLE;
    EXPECT_EQ(VDBDbOpen("foreign2.vdb", &db), ERR_FILE_CORRUPT);
}

TEST_F(DatabaseTest, CorruptionFoundAfterOpeningIsAStatus) {
    NOTEID id = 0;
    {
        Db db("late.vdb");
        // 200 bodies of 3000 bytes are 600,000 bytes, far more than the first page holds. After
        // the loop id names the last note stored, which is read back below.
        for (int i = 0; i < 200; ++i)
            id = StoreDocument(db, {{"Body", std::string(3000, 'x')}});
    }
    // Keep the first page (the schema) and scramble every later one.
    std::string bytes = ReadFile(Dir().File("late.vdb"));
    // The pattern puts a zero at the start of each 4096-byte page, since 4096 * 31 is a multiple
    // of 256. Zero is not a valid SQLite page type.
    for (size_t i = 4096; i < bytes.size(); ++i)
        bytes[i] = char(i * 31);
    WriteFile(Dir().File("late.vdb"), bytes);

    DBHANDLE db = NULLHANDLE;
    STATUS status = VDBDbOpen("late.vdb", &db);
    // Both outcomes are accepted: an open that reads beyond the first page meets the damage at
    // once, one that does not leaves it to the note read below. After a failed open there is no
    // handle to close.
    if (status != NOERROR) {
        EXPECT_EQ(status, ERR_FILE_CORRUPT);
        return;
    }
    NOTEHANDLE note = NULLHANDLE;
    status = VDBNoteOpen(db, id, 0, &note);
    EXPECT_NE(status, NOERROR);
    if (status == NOERROR)
        VDBNoteClose(note);
    EXPECT_EQ(VDBDbClose(db), NOERROR);
}

// A note header that cannot be read is reported for that note only, also
// when it lies among headers read together.
TEST_F(DatabaseTest, DamagedNoteHeaderFailsOnlyItsOwnNote) {
    Db db("rows.vdb");
    std::vector<NOTEID> ids;
    for (int i = 0; i < 10; ++i)
        ids.push_back(StoreDocument(db, {{"Subject", std::to_string(i)}}));
    sqlite3 *conn = nullptr;
    // The damage goes in through a separate SQLite connection while db stays open. The statement
    // commits by itself, and the connection is closed before the library reads the rows again.
    ASSERT_EQ(sqlite3_open(Dir().File("rows.vdb").c_str(), &conn), SQLITE_OK);
    const std::string damage = "UPDATE notes SET oid = x'00' WHERE id = " + std::to_string(ids[4]);
    EXPECT_EQ(sqlite3_exec(conn, damage.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(conn);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(VDBDbGetNoteInfo(db, ids[i], nullptr, nullptr, nullptr),
                  i == 4 ? ERR_FILE_CORRUPT : NOERROR)
            << i;
}

// Handles that were opened, used and closed leave no memory behind.
TEST_F(DatabaseTest, ClosedHandlesGiveTheirMemoryBack) {
    NOTEID id = 0;
    {
        Db db("memory.vdb");
        id = StoreDocument(db, {{"Subject", "kept"}});
    }
    // ASSERT_EQ returns from the lambda only, so a failure ends this cycle but not the test. Note
    // is declared after db and is therefore destroyed first, which closes the note before its
    // database.
    auto cycle = [&](int handles) {
        for (int i = 0; i < handles; ++i) {
            Db db("memory.vdb", false);
            Note note;
            ASSERT_EQ(note.Open(db, id), NOERROR);
            ASSERT_EQ(VDBDbGetNoteInfo(db, id, nullptr, nullptr, nullptr), NOERROR);
        }
    };
    cycle(100); // SQLite's and the tables' one-time allocations
    const size_t before = LiveHeapBytes();
    cycle(2000);
    // The allowance is 262,144 bytes for 2,000 rounds, about 131 bytes a round, so even a small
    // block lost in each round exceeds it.
    EXPECT_LT(LiveHeapBytes(), before + (256u << 10)) << "bytes kept by 2,000 closed handles";
}

TEST_F(DatabaseTest, NamesListsOpenAsTheirUser) {
    DHANDLE names = NULLHANDLE;
    ASSERT_EQ(VDBBuildNamesList("Ada Lovelace/Research/Example", 0, &names), NOERROR);
    const char *p = static_cast<const char *>(OSLockObject(names));
    NAMES_LIST head;
    std::memcpy(&head, p, sizeof head);
    std::vector<std::string> listed;
    // The names follow the header back to back, each with its NUL. The step is therefore the
    // length plus one: "*" takes two bytes.
    const char *name = p + sizeof head;
    for (WORD i = 0; i < head.NumNames; ++i) {
        listed.emplace_back(name);
        name += listed.back().size() + 1;
    }
    OSUnlockObject(names);
    // The abbreviated name is expanded to its canonical form, then come wildcards from the
    // narrowest level to the widest, ending with the one that matches everybody.
    EXPECT_EQ(listed, (std::vector<std::string>{"CN=Ada Lovelace/OU=Research/O=Example",
                                                "*/OU=Research/O=Example", "*/O=Example", "*"}));

    // The library marks the list authenticated before it opens with it.
    auto *words = static_cast<DWORD *>(OSLockObject(names));
    words[3] = 2;
    OSUnlockObject(names);
    { Db create("shared.vdb"); }
    DBHANDLE db = NULLHANDLE;
    EXPECT_EQ(VDBDbOpenExtended("shared.vdb", 0, names, nullptr, &db, nullptr, nullptr), NOERROR);
    EXPECT_EQ(VDBDbClose(db), NOERROR);
    // Opening with the list does not take it over: the caller still owns the block and frees it
    // after the database is closed.
    EXPECT_EQ(OSMemFree(names), NOERROR);

    EXPECT_EQ(VDBBuildNamesList("", 0, &names), ERR_BAD_PARAMETER);
    // Eight bytes end before the DWORD at offset 12 that was set in the real list above, so the
    // block is too short to be one.
    DHANDLE junk = Block(std::string(8, '\0'));
    EXPECT_EQ(VDBDbOpenExtended("shared.vdb", 0, junk, nullptr, &db, nullptr, nullptr),
              ERR_NAMES_LIST_INVALID);
    OSMemFree(junk);
}

TEST_F(DatabaseTest, OpenExtendedReportsModificationTimes) {
    NOTEID id = 0;
    {
        Db db("times.vdb");
        usleep(20000); // later than the creation stamp, which the design time still holds
        id = StoreDocument(db, {{"Subject", "x"}});
    }
    DBHANDLE db = NULLHANDLE;
    TIMEDATE data{}, design{};
    ASSERT_EQ(VDBDbOpenExtended("times.vdb", 0, 0, nullptr, &db, &data, &design), NOERROR);
    TIMEDATE modified{};
    EXPECT_EQ(VDBDbGetNoteInfo(db, id, nullptr, &modified, nullptr), NOERROR);
    EXPECT_EQ(std::memcmp(&data, &modified, sizeof data), 0) << "storing a document changes the data time";
    EXPECT_NE(std::memcmp(&design, &modified, sizeof design), 0);
    VDBDbClose(db);
}

TEST_F(DatabaseTest, SizeLimitStopsGrowth) {
    ASSERT_EQ(VDBDbCreateExtended("small.vdb", 0, FALSE, DBCREATE_MAX_SIZE, 0, 200 * 1024), NOERROR);
    Db db("small.vdb", false);
    STATUS status = NOERROR;
    int stored = 0;
    // The loop offers up to 2,000,000 bytes of text against a limit of 204,800, so the status has
    // to change well before the rounds run out. The count includes the attempt that failed.
    for (; stored < 100 && status == NOERROR; ++stored) {
        Note note = Note::Create(db);
        ASSERT_EQ(AppendText(note, "Body", std::string(20000, 'z'), 0), NOERROR);
        status = VDBNoteUpdate(note, 0);
    }
    EXPECT_EQ(status, ERR_DB_FULL);
    EXPECT_LT(stored, 100);
    EXPECT_LE(fs::file_size(Dir().File("small.vdb")), 200u * 1024);
}

// A store that meets the size limit part way through the note's rows
// writes nothing of the note: the stored version stays whole, and the note
// stores once it fits again.
TEST_F(DatabaseTest, AStoreStoppedPartWayLeavesTheStoredNoteWhole) {
    ASSERT_EQ(VDBDbCreateExtended("small.vdb", 0, FALSE, DBCREATE_MAX_SIZE, 0, 200 * 1024), NOERROR);
    Db db("small.vdb", false);
    Note note = Note::Create(db);
    ASSERT_EQ(AppendText(note, "Subject", "first", 0), NOERROR);
    ASSERT_EQ(VDBNoteUpdate(note, 0), NOERROR);
    Items stored;
    {
        Note reopened;
        ASSERT_EQ(reopened.Open(db, note.ID()), NOERROR);
        stored = Contents(reopened);
    }
    // The small Subject change is appended ahead of 800,000 bytes of Body text. A store without
    // rollback could leave the new Subject in the file when the limit is met later.
    ASSERT_EQ(AppendText(note, "Subject", "second", ITEM_SUMMARY), NOERROR);
    for (int i = 0; i < 40; ++i)
        ASSERT_EQ(AppendText(note, "Body", std::string(20000, char('a' + i % 26)), 0), NOERROR);
    ASSERT_EQ(VDBNoteUpdate(note, 0), ERR_DB_FULL);
    {
        // A fresh handle reads what the file holds; note itself still carries the changes that
        // were not stored.
        Note reopened;
        ASSERT_EQ(reopened.Open(db, note.ID()), NOERROR);
        EXPECT_EQ(Contents(reopened), stored);
    }
    // The failed update leaves the appended items in the open note. Each call is repeated until no
    // Body remains, and then the same handle must be able to store again.
    while (VDBItemDelete(note, "Body", 4) == NOERROR) {
    }
    ASSERT_EQ(VDBNoteUpdate(note, 0), NOERROR);
    Note reopened;
    ASSERT_EQ(reopened.Open(db, note.ID()), NOERROR);
    EXPECT_EQ(Contents(reopened), Contents(note));
}

TEST_F(DatabaseTest, EveryStatusHasAText) {
    const STATUS statuses[] = {ERR_NOTE_NOT_FOUND,  ERR_DB_NOT_FOUND,       ERR_DB_BUSY,
                               ERR_DB_IS_DIRECTORY, ERR_ITEM_NAME_TOO_LONG, ERR_ITEM_VALUE_TOO_SHORT,
                               ERR_UNID_IN_USE,     ERR_OBJECT_NOT_FOUND,   ERR_OBJECT_RANGE,
                               ERR_DB_FULL,         ERR_NOT_AN_ITEM,        ERR_NAMES_LIST_INVALID};
    for (STATUS s : statuses) {
        char text[256];
        EXPECT_GT(OSLoadString(0, s, text, sizeof text), 0) << std::hex << s;
    }
}

} // namespace
