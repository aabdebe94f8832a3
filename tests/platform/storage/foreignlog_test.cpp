// Logs and rollback journals beside a database file: only the file's own
// log is applied at open. A stale log of the same file, another file's
// journal, the file's own older pages as a journal, or a killed writer's
// log beside a restored backup are set aside, and the file reads as it was
// last committed (or answers the damaged status), never as a mixture.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <map>

#include "storage_fixture.h"

using namespace storagetest;

namespace {

class ForeignLogTest : public StorageTest {};

using Documents = std::map<NOTEID, std::string>; // note ID -> its Subject

std::string Subject(int n) {
    return "document " + std::to_string(n) + std::string(300, char('a' + n % 26));
}

void Store(DBHANDLE db, int from, int to, Documents *stored) {
    for (int n = from; n < to; ++n)
        (*stored)[StoreDocument(db, {{"Subject", Subject(n)}})] = Subject(n);
}

// The case's database, made with documents from to to and closed.
std::string Made(const DataDir &dir, int from, int to, Documents *committed) {
    const std::string path = dir.File("mine.vdb");
    Db db(path);
    Store(db, from, to, committed);
    return path;
}

// Every document the listing gives, read whole; damaged when any read
// answers the damaged status.
struct Reading {
    Documents documents;
    bool damaged = false;
    STATUS other = NOERROR; // a status that is neither success nor damage
};

Reading Read(DBHANDLE db) {
    Reading reading;
    DHANDLE table = NULLHANDLE;
    STATUS status = VDBDbGetModifiedNoteTable(db, NOTE_CLASS_DOCUMENT, TIMEDATE{}, nullptr, &table);
    if (status == ERR_FILE_CORRUPT)
        reading.damaged = true;
    else if (status != NOERROR)
        reading.other = status;
    if (status != NOERROR)
        return reading;
    for (DWORD id : TableIDs(table)) {
        Note note;
        status = note.Open(db, id);
        if (status == ERR_FILE_CORRUPT)
            reading.damaged = true;
        else if (status != NOERROR)
            reading.other = status;
        else
            reading.documents[id] = Value(note, "Subject").substr(2);
    }
    IDDestroyTable(table);
    return reading;
}

// The file answers what was last committed, or the damaged status from the
// open or a read; never other content, nor a listing with notes that do
// not open.
void ExpectCommittedOrDamaged(const std::string &path, const Documents &committed, const char *what) {
    SCOPED_TRACE(std::string(what) + ": " + path);
    DBHANDLE db = NULLHANDLE;
    const STATUS opened = VDBDbOpen(path.c_str(), &db);
    if (opened == ERR_FILE_CORRUPT)
        return;
    ASSERT_EQ(opened, NOERROR);
    const Reading reading = Read(db);
    EXPECT_EQ(reading.other, NOERROR);
    if (!reading.damaged) {
        EXPECT_EQ(reading.documents.size(), committed.size());
        EXPECT_TRUE(reading.documents == committed) << "content that is not the last committed";
    } else {
        for (const auto &[id, subject] : reading.documents) {
            auto found = committed.find(id);
            EXPECT_TRUE(found != committed.end() && found->second == subject) << "note " << id;
        }
    }
    EXPECT_EQ(VDBDbClose(db), NOERROR);
}

// The log's or journal's bytes, taken from a raw connection to a database
// file in rollback mode while its transaction deleting every item is open
// (unsynced, so the journal's header counts its pages by its size).
std::string JournalOf(const std::string &path) {
    sqlite3 *conn = nullptr;
    std::string bytes;
    if (sqlite3_open(path.c_str(), &conn) == SQLITE_OK &&
        sqlite3_exec(conn,
                     "PRAGMA journal_mode = DELETE; PRAGMA synchronous = OFF; PRAGMA cache_size = 2;"
                     "BEGIN; DELETE FROM items; UPDATE notes SET crc = 0;",
                     nullptr, nullptr, nullptr) == SQLITE_OK)
        bytes = ReadFile(path + "-journal");
    else
        ADD_FAILURE() << sqlite3_errmsg(conn);
    sqlite3_exec(conn, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(conn);
    return bytes;
}

// A connection of its own to the file, through the page checks, that has
// read it (so it knows the file is in log mode).
sqlite3 *Connection(const std::string &path) {
    sqlite3 *conn = nullptr;
    if (sqlite3_open_v2(path.c_str(), &conn, SQLITE_OPEN_READWRITE, "folio-pages") != SQLITE_OK ||
        sqlite3_exec(conn, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr) != SQLITE_OK)
        ADD_FAILURE() << sqlite3_errmsg(conn);
    return conn;
}

// Copies the log into the file through the connection, as any connection's
// checkpoint does, leaving the log in use.
void CopyWholeLog(sqlite3 *conn) {
    int done = -1, copied = -1;
    if (sqlite3_wal_checkpoint_v2(conn, "main", SQLITE_CHECKPOINT_PASSIVE, &done, &copied) != SQLITE_OK)
        ADD_FAILURE() << sqlite3_errmsg(conn);
    EXPECT_GT(done, 0);
    EXPECT_EQ(copied, done) << "every frame copied";
}

void Checkpoint(const std::string &path) {
    sqlite3 *conn = Connection(path);
    CopyWholeLog(conn);
    sqlite3_close(conn);
}

// A checkpoint through a connection of its own that fails part way: the
// file may not grow, so the pages past its end are not written, while
// those before it (the first page among them) are copied in.
void CheckpointFailingPartWay(const std::string &path) {
    const size_t size = ReadFile(path).size();
    sqlite3 *conn = Connection(path);
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    rlimit limited = before;
    limited.rlim_cur = size;
    void (*handler)(int) = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    const int rc = sqlite3_wal_checkpoint_v2(conn, "main", SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    setrlimit(RLIMIT_FSIZE, &before);
    signal(SIGXFSZ, handler);
    EXPECT_NE(rc, SQLITE_OK) << "the checkpoint was to fail";
    EXPECT_EQ(ReadFile(path).size(), size);
    sqlite3_close(conn);
}

// A connection of its own holding a read transaction: while it lasts, the
// log is not started over, and later commits follow the copied frames.
class Reader {
public:
    explicit Reader(const std::string &path) {
        if (sqlite3_open_v2(path.c_str(), &conn_, SQLITE_OPEN_READONLY, "folio-pages") != SQLITE_OK ||
            sqlite3_exec(conn_, "BEGIN; SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr) !=
                SQLITE_OK)
            ADD_FAILURE() << sqlite3_errmsg(conn_);
    }
    ~Reader() {
        sqlite3_exec(conn_, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(conn_);
    }
    Reader(const Reader &) = delete;
    Reader &operator=(const Reader &) = delete;

private:
    sqlite3 *conn_ = nullptr;
};

// A child process opens the database, stores documents, and is killed
// once they are committed: its log stays beside the file.
void StoreInKilledWriter(const std::string &path, int from, int to, Documents *stored) {
    int in = -1;
    const pid_t child = ForkWithPipe(
        [&](int out) {
            DBHANDLE db = NULLHANDLE;
            if (VDBDbOpen(path.c_str(), &db) != NOERROR)
                _exit(2);
            for (int n = from; n < to; ++n) {
                const NOTEID id = StoreDocument(db, {{"Subject", Subject(n)}});
                if (write(out, &id, sizeof id) != sizeof id)
                    _exit(3);
            }
            for (;;)
                pause(); // killed here, its handle open
        },
        &in);
    ASSERT_GE(child, 0);
    for (int n = from; n < to; ++n) {
        NOTEID id = 0;
        ASSERT_EQ(read(in, &id, sizeof id), ssize_t(sizeof id));
        (*stored)[id] = Subject(n);
    }
    close(in);
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
}

struct Case {
    const char *name;
    // Builds the file and what lies beside it; answers the documents last
    // committed to the file.
    void (*build)(const DataDir &dir, Documents *committed);
    const char *setAside; // the companion expected moved aside, or null
};

const Case kCases[] = {
    {"an older log of the same file put back after a later edit",
     [](const DataDir &dir, Documents *committed) {
         const std::string path = dir.File("mine.vdb");
         std::string stale;
         {
             Db db(path);
             Store(db, 0, 10, committed);
             stale = ReadFile(path + "-wal");
             ASSERT_GT(stale.size(), 32u);
             Store(db, 10, 30, committed); // the later edit of 20 documents
         }
         WriteFile(path + "-wal", stale);
     },
     "mine.vdb-wal.set-aside"},
    {"a shorter copy of the file's own log put back after checkpoints copied later frames",
     [](const DataDir &dir, Documents *committed) {
         const std::string path = dir.File("mine.vdb");
         std::string stale, file, log;
         {
             Db db(path);
             Store(db, 0, 10, committed);
             stale = ReadFile(path + "-wal");
             ASSERT_GT(stale.size(), 32u);
             Store(db, 10, 30, committed); // the later edit of 20 documents
             Checkpoint(path);
             // What a writer killed now leaves: the file, and the log it
             // still uses, now copied whole into the file.
             file = ReadFile(path);
             log = ReadFile(path + "-wal");
         }
         ASSERT_GT(log.size(), stale.size());
         ASSERT_EQ(log.compare(0, 32, stale, 0, 32), 0) << "one log, the copy shorter";
         WriteFile(path, file);
         WriteFile(path + "-wal", stale);
     },
     "mine.vdb-wal.set-aside"},
    {"a shorter copy of the file's own log put back after a checkpoint that failed part way",
     [](const DataDir &dir, Documents *committed) {
         const std::string path = dir.File("mine.vdb");
         std::string stale, file;
         {
             Db db(path);
             Store(db, 0, 5, committed);
             stale = ReadFile(path + "-wal");
             Store(db, 5, 20, committed); // the later edit, on pages past the file's end too
             ASSERT_EQ(ReadFile(path + "-wal").compare(0, 32, stale, 0, 32), 0)
                 << "one log, the copy shorter";
             CheckpointFailingPartWay(path);
             file = ReadFile(path);
         }
         // The file's own log is lost: what is left is the copy's.
         WriteFile(path, file);
         WriteFile(path + "-wal", stale);
     },
     "mine.vdb-wal.set-aside"},
    {"the file's own log, restarted after a connection whose next checkpoint failed before copying",
     [](const DataDir &dir, Documents *committed) {
         const std::string path = dir.File("mine.vdb");
         std::string file, log;
         {
             Db db(path);
             Store(db, 0, 20, committed);
             sqlite3 *conn = Connection(path);
             CopyWholeLog(conn);
             const std::string copiedLog = ReadFile(path + "-wal");
             Store(db, 20, 22, committed); // a new log, shorter than the one copied
             ASSERT_NE(ReadFile(path + "-wal").compare(0, 32, copiedLog, 0, 32), 0) << "the log started over";
             // What SQLite tells the file when its checkpoint fails at the
             // log's sync, before it starts copying.
             EXPECT_EQ(sqlite3_file_control(conn, "main", SQLITE_FCNTL_CKPT_DONE, nullptr), SQLITE_NOTFOUND);
             file = ReadFile(path);
             log = ReadFile(path + "-wal");
             sqlite3_close(conn);
         }
         WriteFile(path, file);
         WriteFile(path + "-wal", log);
     },
     nullptr},
    {"the file's own log holding saves after a checkpoint",
     [](const DataDir &dir, Documents *committed) {
         const std::string path = dir.File("mine.vdb");
         std::string file, log;
         {
             Db db(path);
             Store(db, 0, 10, committed);
             Reader reader(path);
             Checkpoint(path);
             Store(db, 10, 30, committed); // after the frames copied, in the same log
             file = ReadFile(path);
             log = ReadFile(path + "-wal");
         }
         WriteFile(path, file);
         WriteFile(path + "-wal", log);
     },
     nullptr},
    {"the file's own log with a byte changed in the last frame copied",
     [](const DataDir &dir, Documents *committed) {
         const std::string path = dir.File("mine.vdb");
         std::string file, log;
         size_t copied = 0; // the log's size when the checkpoint copied it
         {
             Db db(path);
             Store(db, 0, 10, committed);
             Reader reader(path);
             Checkpoint(path);
             copied = ReadFile(path + "-wal").size();
             Documents lost = *committed; // in frames past the damaged one
             Store(db, 10, 30, &lost);
             file = ReadFile(path);
             log = ReadFile(path + "-wal");
         }
         const size_t frame = 24 + PageSizeOf(file);
         ASSERT_GT(copied, 32 + 2 * frame);
         ASSERT_EQ((copied - 32) % frame, 0u);
         // SQLite's recovery would stop there and lay the earlier frames'
         // older pages over the newer ones the checkpoint copied.
         log[copied - frame + 24 + 200] ^= 0x20;
         WriteFile(path, file);
         WriteFile(path + "-wal", log);
     },
     "mine.vdb-wal.set-aside"},
    {"another database's rollback journal",
     [](const DataDir &dir, Documents *committed) {
         const std::string path = Made(dir, 0, 30, committed);
         {
             Db other(dir.File("other.vdb"));
             Documents ignored;
             Store(other, 100, 400, &ignored);
         }
         const std::string journal = JournalOf(dir.File("other.vdb"));
         ASSERT_GT(journal.size(), 512u);
         WriteFile(path + "-journal", journal);
     },
     "mine.vdb-journal.set-aside"},
    {"the file's own older pages as a journal",
     [](const DataDir &dir, Documents *committed) {
         const std::string path = Made(dir, 0, 10, committed);
         WriteFile(dir.File("twin.vdb"), ReadFile(path));
         const std::string journal = JournalOf(dir.File("twin.vdb"));
         ASSERT_GT(journal.size(), 512u);
         {
             Db db(path, false);
             Store(db, 10, 50, committed); // 40 edits
         }
         WriteFile(path + "-journal", journal);
     },
     "mine.vdb-journal.set-aside"},
    {"a backup restored beside a killed writer's log",
     [](const DataDir &dir, Documents *committed) {
         const std::string path = Made(dir, 0, 10, committed);
         const std::string backup = ReadFile(path);
         Documents later = *committed;
         {
             Db db(path, false);
             Store(db, 10, 40, &later); // copied into the file at the close
         }
         StoreInKilledWriter(path, 40, 60, &later);
         // Restored in place, as a copy program does.
         WriteFile(path, backup);
     },
     "mine.vdb-wal.set-aside"},
    {"the file's own log after a killed writer",
     [](const DataDir &dir, Documents *committed) {
         const std::string path = Made(dir, 0, 10, committed);
         StoreInKilledWriter(path, 10, 30, committed);
         ASSERT_GT(ReadFile(path + "-wal").size(), 32u);
     },
     nullptr},
    {"no log",
     [](const DataDir &dir, Documents *committed) {
         Db db(dir.File("mine.vdb"));
         Store(db, 0, 10, committed);
     },
     nullptr},
};

TEST_F(ForeignLogTest, OnlyTheFilesOwnLogIsApplied) {
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        DataDir here; // each case in a directory of its own
        Documents committed;
        c.build(here, &committed);
        if (HasFatalFailure())
            return;
        const std::string path = here.File("mine.vdb");
        std::string aside;
        if (c.setAside != nullptr) {
            const std::string companion = std::string(c.setAside);
            aside = ReadFile(here.File(companion.substr(0, companion.size() - std::strlen(".set-aside"))));
        }
        ExpectCommittedOrDamaged(path, committed, "open");
        if (c.setAside != nullptr) {
            // Set aside whole, never deleted.
            EXPECT_TRUE(ReadFile(here.File(c.setAside)) == aside)
                << c.setAside << " is not the file put there";
        }
        DBHANDLE copy = NULLHANDLE;
        const std::string copyPath = here.File("copy.vdb");
        const STATUS copied = VDBDbCreateAndCopy(path.c_str(), copyPath.c_str(), 0x6FFF, 0, 0, &copy);
        if (copied == NOERROR) {
            VDBDbClose(copy);
            ExpectCommittedOrDamaged(copyPath, committed, "copy");
        } else {
            EXPECT_EQ(copied, ERR_FILE_CORRUPT);
        }
        const STATUS compacted = VDBDbCompact(path.c_str(), 0, nullptr);
        if (compacted == NOERROR)
            ExpectCommittedOrDamaged(path, committed, "compacted");
        else
            EXPECT_EQ(compacted, ERR_FILE_CORRUPT);
    }
}

} // namespace
