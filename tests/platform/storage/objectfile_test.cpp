// Attachments' bytes in the object file beside the database: a writer
// killed mid-attach leaves no half object and nothing overlapping, writes
// into such an object replace whole extents, freed objects give their disk
// space back, and copies of the database carry the bytes along.
#include <fcntl.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <random>
#include <thread>

#include "folio/ods.h"
#include "storage_fixture.h"

using namespace storagetest;

namespace {

constexpr size_t kMiB = 1u << 20;

class ObjectFileTest : public StorageTest {
protected:
    std::string Path(const std::string &name) const { return Dir().File(name); }
    std::string ObjectFile(const std::string &db) const { return Path(db) + "-objects"; }
};

std::string Extract(NOTEHANDLE note, const std::string &path) {
    BLOCKID item{};
    FileObject(note, &item);
    if (VDBNoteExtractFile(note, item, path.c_str(), nullptr) != NOERROR)
        return "(not extracted)";
    return ReadFile(path);
}

int64_t DiskBytes(const std::string &path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? int64_t(st.st_blocks) * 512 : -1;
}

// Attaches the file to new notes and stores them until killed, writing each
// stored note's ID to out.
[[noreturn]] void AttachUntilKilled(int out, const std::string &file) {
    DBHANDLE db = NULLHANDLE;
    if (VDBDbOpen("crash.vdb", &db) != NOERROR)
        _exit(2);
    for (;;) {
        NOTEHANDLE note = NULLHANDLE;
        if (VDBNoteCreate(db, &note) != NOERROR)
            _exit(3);
        STATUS status = VDBNoteAttachFile(note, "$FILE", 5, file.c_str(), "big.bin", 0);
        if (status == NOERROR)
            status = VDBNoteUpdate(note, 0);
        NOTEID id = 0;
        VDBNoteGetInfo(note, NOTE_INFO_ID, &id);
        VDBNoteClose(note);
        if (status != NOERROR)
            _exit(4);
        if (write(out, &id, sizeof id) != sizeof id)
            _exit(5);
    }
}

TEST_F(ObjectFileTest, AWriterKilledMidAttachLeavesWholeObjectsOnly) {
    const std::string content = Content(12 * kMiB + 5, 1);
    WriteFile(Path("big.bin"), content);
    { Db create("crash.vdb"); } // no connection may cross the fork
    int readEnd = -1;
    const pid_t child =
        ForkWithPipe([&](int writeEnd) { AttachUntilKilled(writeEnd, Path("big.bin")); }, &readEnd);
    ASSERT_GE(child, 0);
    // Killed once two notes are stored, as soon as the object file grows
    // again: in the middle of the next attach.
    std::vector<NOTEID> stored;
    NOTEID id = 0;
    while (stored.size() < 2 && read(readEnd, &id, sizeof id) == sizeof id)
        stored.push_back(id);
    const int64_t before = DiskBytes(ObjectFile("crash.vdb"));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (DiskBytes(ObjectFile("crash.vdb")) < before + int64_t(3 * kMiB) &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    kill(child, SIGKILL);
    while (read(readEnd, &id, sizeof id) == sizeof id)
        stored.push_back(id);
    close(readEnd);
    int wstatus = 0;
    ASSERT_EQ(waitpid(child, &wstatus, 0), child);
    ASSERT_TRUE(WIFSIGNALED(wstatus)) << "the writer stopped on its own: exit " << WEXITSTATUS(wstatus);
    ASSERT_GE(stored.size(), 2u);

    Db db("crash.vdb", false);
    // Every object the file holds is whole: the one being written when the
    // writer died is not there at all.
    sqlite3 *conn = nullptr;
    ASSERT_EQ(sqlite3_open_v2(Path("crash.vdb").c_str(), &conn, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt *query = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(conn, "SELECT id FROM objects", -1, &query, nullptr), SQLITE_OK);
    size_t objects = 0;
    while (sqlite3_step(query) == SQLITE_ROW) {
        DWORD size = 0;
        EXPECT_EQ(VDBDbGetObjectSize(db, DWORD(sqlite3_column_int64(query, 0)), 0, &size, nullptr, nullptr),
                  NOERROR);
        EXPECT_EQ(size, content.size());
        ++objects;
    }
    sqlite3_finalize(query);
    sqlite3_close(conn);
    EXPECT_GE(objects, stored.size());
    EXPECT_LE(objects, stored.size() + 1); // attached, then killed before its note was stored

    // A file attached now takes space of its own: the stored files stay
    // intact beside it.
    const std::string other = Content(5 * kMiB, 2);
    WriteFile(Path("other.bin"), other);
    Note fresh = Note::Create(db);
    ASSERT_EQ(VDBNoteAttachFile(fresh, "$FILE", 5, Path("other.bin").c_str(), "other.bin", 0), NOERROR);
    ASSERT_EQ(VDBNoteUpdate(fresh, 0), NOERROR);
    EXPECT_TRUE(Extract(fresh, Path("out.bin")) == other);
    for (NOTEID storedID : stored) {
        Note note;
        ASSERT_EQ(note.Open(db, storedID), NOERROR);
        EXPECT_TRUE(Extract(note, Path("out.bin")) == content) << "note " << storedID;
    }
}

// Writes into an attachment's object replace whole extents of the object
// file; the object reads as one string across them, and its space goes
// back to the disk when it is freed.
TEST_F(ObjectFileTest, WritesAndFreesOfAttachedObjects) {
    const std::string content = Content(3 * kMiB + 100, 3);
    WriteFile(Path("big.bin"), content);
    Db db("objects.vdb");
    Note note = Note::Create(db);
    ASSERT_EQ(VDBNoteAttachFile(note, "$FILE", 5, Path("big.bin").c_str(), "big.bin", 0), NOERROR);
    BLOCKID item{};
    const DWORD object = FileObject(note, &item);
    ASSERT_NE(object, 0u);

    std::string expected = content;
    const std::string patch = "across two extents";
    const DWORD at = DWORD(2 * kMiB - 7);
    expected.replace(at, patch.size(), patch);
    DHANDLE block = NULLHANDLE;
    ASSERT_EQ(OSMemAlloc(0, DWORD(patch.size()), &block), NOERROR);
    std::memcpy(OSLockObject(block), patch.data(), patch.size());
    OSUnlockObject(block);
    ASSERT_EQ(VDBDbWriteObject(db, object, block, at, DWORD(patch.size())), NOERROR);
    OSMemFree(block);

    block = NULLHANDLE;
    ASSERT_EQ(VDBDbReadObject(db, object, 0, DWORD(expected.size()), &block), NOERROR);
    EXPECT_TRUE(std::string(static_cast<const char *>(OSLockObject(block)), expected.size()) == expected);
    OSUnlockObject(block);
    OSMemFree(block);
    EXPECT_TRUE(Extract(note, Path("out.bin")) == expected);

    const int64_t held = DiskBytes(ObjectFile("objects.vdb"));
    EXPECT_GE(held, int64_t(2 * kMiB));
    ASSERT_EQ(VDBDbFreeObject(db, object), NOERROR);
    EXPECT_LT(DiskBytes(ObjectFile("objects.vdb")), int64_t(kMiB)) << "held " << held << " bytes before";
    EXPECT_EQ(VDBNoteExtractFile(note, item, Path("gone.bin").c_str(), nullptr), ERR_OBJECT_NOT_FOUND);
}

// Copies of the database take the object file's bytes into their own;
// deleting the source takes its object file with it.
TEST_F(ObjectFileTest, CopiesCarryTheObjectFile) {
    const std::string content = Content(4 * kMiB + 3, 4);
    WriteFile(Path("big.bin"), content);
    NOTEID id = 0;
    {
        Db db("source.vdb");
        Note note = Note::Create(db);
        ASSERT_EQ(VDBNoteAttachFile(note, "$FILE", 5, Path("big.bin").c_str(), "big.bin", 0), NOERROR);
        ASSERT_EQ(VDBNoteUpdate(note, 0), NOERROR);
        id = note.ID();
    }
    DBHANDLE copy = NULLHANDLE;
    ASSERT_EQ(VDBDbCreateAndCopy("source.vdb", "copy.vdb", NOTE_CLASS_ALL, 0, DBCOPY_NO_FULLTEXT, &copy),
              NOERROR);
    ASSERT_EQ(VDBDbDelete("source.vdb"), NOERROR);
    EXPECT_NE(access(ObjectFile("source.vdb").c_str(), F_OK), 0) << "the source's object file stayed";
    {
        Note note;
        ASSERT_EQ(note.Open(copy, id), NOERROR);
        EXPECT_TRUE(Extract(note, Path("out.bin")) == content);
    }
    VDBDbClose(copy);
}

// A database's size limit counts its object file: a file that would carry
// it past the limit is refused, with or without compression, and leaves no
// object behind.
TEST_F(ObjectFileTest, TheSizeLimitCountsTheObjectFile) {
    WriteFile(Path("big.bin"), Content(3 * kMiB, 5));
    ASSERT_EQ(VDBDbCreateExtended("small.vdb", 0, FALSE, DBCREATE_MAX_SIZE, 0, DWORD(2 * kMiB)), NOERROR);
    Db db("small.vdb", false);
    for (WORD encoding : {WORD(0), WORD(FILEOBJECT_COMPRESS_ZLIB)}) {
        SCOPED_TRACE(encoding);
        Note note = Note::Create(db);
        EXPECT_EQ(VDBNoteAttachFile(note, "$FILE", 5, Path("big.bin").c_str(), "big.bin", encoding),
                  ERR_DB_FULL);
        BLOCKID item{};
        EXPECT_EQ(FileObject(note, &item), 0u);
    }
    EXPECT_LE(DiskBytes(ObjectFile("small.vdb")), int64_t(3 * kMiB)); // written, never named, reused
    // A file that fits is still taken.
    WriteFile(Path("small.bin"), Content(kMiB + 10, 6));
    Note note = Note::Create(db);
    ASSERT_EQ(VDBNoteAttachFile(note, "$FILE", 5, Path("small.bin").c_str(), "small.bin", 0), NOERROR);
    EXPECT_TRUE(Extract(note, Path("out.bin")) == Content(kMiB + 10, 6));
}

// What a size limit counts of the object file is the disk space its bytes
// in use take: large values or attachments replaced again and again, each
// well within the limit, never fill a database whose disk use stays small
// (the freed extents' blocks went back to the disk), while one that
// really outgrows the limit is still refused.
TEST_F(ObjectFileTest, ReplacedValuesAndFilesNeverFillASizeLimitedDatabase) {
    WriteFile(Path("part.bin"), Content(300000, 7));
    struct Case {
        const char *what;
        std::function<STATUS(NOTEHANDLE, int)> replace;
    };
    const std::vector<Case> cases = {
        {"a large value",
         [](NOTEHANDLE note, int round) {
             VDBItemDelete(note, "Body", 4);
             return AppendValue(note, "Body", TypeWord(DATATYPE_COMPOSITE) + Content(60000, 100 + round));
         }},
        {"an attachment",
         [this](NOTEHANDLE note, int) {
             BLOCKID item{};
             if (FileObject(note, &item) != 0)
                 VDBNoteDetachFile(note, item);
             return VDBNoteAttachFile(note, "$FILE", 5, Path("part.bin").c_str(), "part.bin", 0);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(VDBDbCreateExtended("limited.vdb", 0, TRUE, DBCREATE_MAX_SIZE, 0, DWORD(kMiB)), NOERROR);
        {
            Db db("limited.vdb", false);
            Note note = Note::Create(db);
            // Forty replacements hand out several times the limit.
            for (int round = 0; round < 40; ++round) {
                ASSERT_EQ(c.replace(note, round), NOERROR) << "round " << round;
                ASSERT_EQ(VDBNoteUpdate(note, 0), NOERROR) << "round " << round;
            }
            EXPECT_LT(DiskBytes(ObjectFile("limited.vdb")), int64_t(kMiB));
            // Many at once do not fit.
            Note many = Note::Create(db);
            STATUS status = NOERROR;
            for (int i = 0; i < 40 && status == NOERROR; ++i) {
                status = AppendValue(many, "Part" + std::to_string(i),
                                     TypeWord(DATATYPE_COMPOSITE) + Content(60000, i));
                if (status == NOERROR)
                    status = VDBNoteUpdate(many, 0);
            }
            EXPECT_EQ(status, ERR_DB_FULL);
        }
        ASSERT_EQ(VDBDbDelete("limited.vdb"), NOERROR);
    }
}

} // namespace
