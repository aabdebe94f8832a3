// Sums of the object file's extents: an attachment's bytes past its first
// chunk that changed on the disk are answered as damaged by every reading
// (extraction, object reads, writes into them, database copies), never as
// good bytes; files made before the sums still read and gain them.
#include <sqlite3.h>
#include <unistd.h>
#include <zlib.h>

#include <cstring>
#include <random>

#include "folio/ods.h"
#include "storage_fixture.h"

using namespace storagetest;

namespace {

constexpr size_t kMiB = 1u << 20;

// Flips the bits of one byte of a file in place.
void Flip(const std::string &path, int64_t at) {
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.seekg(at);
    const int byte = file.get();
    ASSERT_NE(byte, EOF) << at;
    file.seekp(at);
    file.put(static_cast<char>(byte ^ 0x5A));
}

// Runs SQL on the file through its own connection; false when it fails.
bool Sql(const std::string &path, const std::string &sql) {
    sqlite3 *conn = nullptr;
    const bool ran = sqlite3_open(path.c_str(), &conn) == SQLITE_OK &&
                     sqlite3_exec(conn, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    if (!ran)
        ADD_FAILURE() << sqlite3_errmsg(conn);
    sqlite3_close(conn);
    return ran;
}

// The extent rows without a sum.
int Unsummed(const std::string &path) {
    sqlite3 *conn = nullptr;
    sqlite3_stmt *query = nullptr;
    int count = -1;
    if (sqlite3_open(path.c_str(), &conn) == SQLITE_OK &&
        sqlite3_prepare_v2(conn, "SELECT count(*) FROM object_extents WHERE crc IS NULL", -1, &query,
                           nullptr) == SQLITE_OK &&
        sqlite3_step(query) == SQLITE_ROW)
        count = sqlite3_column_int(query, 0);
    sqlite3_finalize(query);
    sqlite3_close(conn);
    return count;
}

class ObjectSumTest : public StorageTest {
protected:
    std::string Path(const std::string &name) const { return Dir().File(name); }
    std::string ObjectFile(const std::string &db) const { return Path(db) + "-objects"; }

    // The files of the data directory whose names start with prefix.
    int FilesStartingWith(const std::string &prefix) const {
        int count = 0;
        for (const auto &entry : fs::directory_iterator(Dir().Path()))
            if (entry.path().filename().string().rfind(prefix, 0) == 0)
                ++count;
        return count;
    }

    // Attaches content as a new stored note's file; its note ID.
    NOTEID Attach(DBHANDLE db, const std::string &content, const std::string &name, WORD encoding = 0) {
        WriteFile(Path(name), content);
        Note note = Note::Create(db);
        EXPECT_EQ(VDBNoteAttachFile(note, "$FILE", 5, Path(name).c_str(), name.c_str(), encoding), NOERROR);
        EXPECT_EQ(VDBNoteUpdate(note, 0), NOERROR);
        return note.ID();
    }

    // The object of the stored note's file, 0 when it has none.
    DWORD ObjectOf(DBHANDLE db, NOTEID id) {
        Note note;
        BLOCKID item{};
        return note.Open(db, id) == NOERROR ? FileObject(note, &item) : 0;
    }

    // Extracts the note's file to out: the status; *bytes what is there.
    STATUS Extract(DBHANDLE db, NOTEID id, const std::string &out, std::string *bytes) {
        Note note;
        STATUS status = note.Open(db, id);
        BLOCKID item{};
        if (status == NOERROR && FileObject(note, &item) == 0)
            status = ERR_ATTACH_NOT_FILE;
        if (status == NOERROR)
            status = VDBNoteExtractFile(note, item, out.c_str(), nullptr);
        *bytes = access(out.c_str(), F_OK) == 0 ? ReadFile(out) : "(no file)";
        return status;
    }
};

// A byte changed anywhere in a plain attachment's extents: extraction
// answers the damaged status and leaves no file, the object's reads answer
// it for the extent that changed, a write into that extent is refused (its
// new sum would vouch for the damage), and a copy of the database answers
// it and leaves nothing. Another attachment still reads; with the byte put
// back, the damaged one extracts and copies again.
TEST_F(ObjectSumTest, AChangedByteOfAnExtentIsDamageEverywhere) {
    // One row chunk, then extents of 1 MiB, 1 MiB and 100 bytes, the first
    // object of the file: extent k starts at (k - 1) MiB of the object file.
    const std::string content = Content(3 * kMiB + 100, 7), other = Content(2 * kMiB + 9, 8);
    const struct {
        const char *what;
        int64_t at;        // in the object file
        uint64_t objectAt; // the same byte in the object
    } flips[] = {
        {"the first byte", 0, kMiB},
        {"a middle byte of the first extent", int64_t(kMiB / 2 + 3), kMiB + kMiB / 2 + 3},
        {"a middle byte of a later extent", int64_t(kMiB + kMiB / 2), 2 * kMiB + kMiB / 2},
        {"the last byte", int64_t(2 * kMiB + 99), 3 * kMiB + 99},
    };
    for (const auto &flip : flips) {
        SCOPED_TRACE(flip.what);
        ASSERT_EQ(VDBDbCreateExtended(Path("flips.vdb").c_str(), 0, FALSE, 0, 0, 0), NOERROR);
        NOTEID damaged = 0, sound = 0;
        DWORD object = 0;
        {
            Db db("flips.vdb", false);
            damaged = Attach(db, content, "big.bin");
            sound = Attach(db, other, "other.bin");
            object = ObjectOf(db, damaged);
        }
        Flip(ObjectFile("flips.vdb"), flip.at);
        {
            Db db("flips.vdb", false);
            std::string bytes;
            EXPECT_EQ(Extract(db, damaged, Path("out.bin"), &bytes), ERR_FILE_CORRUPT);
            EXPECT_EQ(bytes, "(no file)");
            EXPECT_EQ(FilesStartingWith("out.bin"), 0) << "a file was left beside the path";

            DHANDLE block = NULLHANDLE;
            EXPECT_EQ(VDBDbReadObject(db, object, 0, DWORD(content.size()), &block), ERR_FILE_CORRUPT);
            if (block != NULLHANDLE)
                OSMemFree(block);
            block = NULLHANDLE;
            EXPECT_EQ(VDBDbReadObject(db, object, DWORD(flip.objectAt), 1, &block), ERR_FILE_CORRUPT);
            if (block != NULLHANDLE)
                OSMemFree(block);
            // The row chunk lies in the database, which is sound.
            block = NULLHANDLE;
            ASSERT_EQ(VDBDbReadObject(db, object, 0, 16, &block), NOERROR);
            EXPECT_EQ(std::string(static_cast<const char *>(OSLockObject(block)), 16), content.substr(0, 16));
            OSUnlockObject(block);
            OSMemFree(block);

            block = Block("p");
            EXPECT_EQ(VDBDbWriteObject(db, object, block, DWORD(flip.objectAt), 1), ERR_FILE_CORRUPT);
            OSMemFree(block);

            EXPECT_EQ(Extract(db, sound, Path("other.out"), &bytes), NOERROR);
            EXPECT_TRUE(bytes == other) << "the sound attachment reads";
        }
        DBHANDLE copy = NULLHANDLE;
        EXPECT_EQ(VDBDbCreateAndCopy("flips.vdb", "copy.vdb", NOTE_CLASS_ALL, 0, DBCOPY_NO_FULLTEXT, &copy),
                  ERR_FILE_CORRUPT);
        EXPECT_EQ(copy, NULLHANDLE);
        EXPECT_EQ(FilesStartingWith("copy.vdb"), 0) << "a copy was left behind";

        Flip(ObjectFile("flips.vdb"), flip.at); // put back
        ASSERT_EQ(VDBDbCreateAndCopy("flips.vdb", "copy.vdb", NOTE_CLASS_ALL, 0, DBCOPY_NO_FULLTEXT, &copy),
                  NOERROR);
        std::string bytes;
        EXPECT_EQ(Extract(copy, damaged, Path("copied.bin"), &bytes), NOERROR);
        EXPECT_TRUE(bytes == content) << "the copy carries the bytes";
        VDBDbClose(copy);
        {
            Db db("flips.vdb", false);
            EXPECT_EQ(Extract(db, damaged, Path("out.bin"), &bytes), NOERROR);
            EXPECT_TRUE(bytes == content);
        }
        ASSERT_EQ(VDBDbDelete("flips.vdb"), NOERROR);
        ASSERT_EQ(VDBDbDelete("copy.vdb"), NOERROR);
        for (const char *name : {"out.bin", "other.out", "copied.bin"})
            fs::remove(Path(name));
    }
}

// A compressed attachment's stored bytes are checked before they are
// inflated: a change answers the damaged status, not a failed inflation.
TEST_F(ObjectSumTest, ACompressedAttachmentIsCheckedBeforeItIsInflated) {
    const std::string content = Content(2 * kMiB + 5000, 9); // does not compress: extents follow
    Db db("packed.vdb");
    const NOTEID id = Attach(db, content, "big.bin", FILEOBJECT_COMPRESS_ZLIB);
    ASSERT_GT(fs::file_size(ObjectFile("packed.vdb")), kMiB);
    Flip(ObjectFile("packed.vdb"), int64_t(kMiB / 3));
    std::string bytes;
    EXPECT_EQ(Extract(db, id, Path("out.bin"), &bytes), ERR_FILE_CORRUPT);
    EXPECT_EQ(bytes, "(no file)");
    Flip(ObjectFile("packed.vdb"), int64_t(kMiB / 3));
    EXPECT_EQ(Extract(db, id, Path("out.bin"), &bytes), NOERROR);
    EXPECT_TRUE(bytes == content);
}

// Reads of parts of an extent check the whole extent, and a write into a
// sound extent gives the patched extent a sum of its own.
TEST_F(ObjectSumTest, PartialReadsAndWritesKeepTheSums) {
    const std::string content = Content(2 * kMiB + 77, 10);
    Db db("parts.vdb");
    const NOTEID id = Attach(db, content, "big.bin");
    const DWORD object = ObjectOf(db, id);
    ASSERT_NE(object, 0u);
    std::string expected = content;
    expected.replace(kMiB + 10, 5, "patch");
    DHANDLE block = Block("patch");
    ASSERT_EQ(VDBDbWriteObject(db, object, block, DWORD(kMiB + 10), 5), NOERROR);
    OSMemFree(block);
    for (uint64_t at : {uint64_t(kMiB + 8), uint64_t(2 * kMiB - 3), uint64_t(2 * kMiB + 70)}) {
        block = NULLHANDLE;
        ASSERT_EQ(VDBDbReadObject(db, object, DWORD(at), 7, &block), NOERROR) << at;
        EXPECT_EQ(std::string(static_cast<const char *>(OSLockObject(block)), 7), expected.substr(at, 7));
        OSUnlockObject(block);
        OSMemFree(block);
    }
    EXPECT_EQ(Unsummed(Path("parts.vdb")), 0);
    std::string bytes;
    EXPECT_EQ(Extract(db, id, Path("out.bin"), &bytes), NOERROR);
    EXPECT_TRUE(bytes == expected);
}

// A byte changed after an extent was checked is seen by the next reading
// through the same handle, whole or in part: what a handle keeps of the
// last extent it checked never stands for the disk once the file changed.
TEST_F(ObjectSumTest, AChangeAfterACheckedReadIsSeenByTheNext) {
    const std::string content = Content(2 * kMiB + 50, 12);
    Db db("later.vdb");
    const NOTEID id = Attach(db, content, "big.bin");
    const DWORD object = ObjectOf(db, id);
    ASSERT_NE(object, 0u);
    const auto readPart = [&](uint64_t at) {
        DHANDLE block = NULLHANDLE;
        const STATUS status = VDBDbReadObject(db, object, DWORD(at), 9, &block);
        if (status == NOERROR) {
            EXPECT_EQ(std::string(static_cast<const char *>(OSLockObject(block)), 9), content.substr(at, 9));
        }
        if (block != NULLHANDLE) {
            OSUnlockObject(block);
            OSMemFree(block);
        }
        return status;
    };
    ASSERT_EQ(readPart(kMiB + 100), NOERROR);
    ASSERT_EQ(readPart(kMiB + 200), NOERROR);
    Flip(ObjectFile("later.vdb"), int64_t(kMiB / 2));
    EXPECT_EQ(readPart(kMiB + 300), ERR_FILE_CORRUPT);
    ASSERT_EQ(readPart(2 * kMiB + 10), NOERROR);
    EXPECT_EQ(readPart(kMiB + 300), ERR_FILE_CORRUPT);
    std::string bytes;
    EXPECT_EQ(Extract(db, id, Path("out.bin"), &bytes), ERR_FILE_CORRUPT);
    Flip(ObjectFile("later.vdb"), int64_t(kMiB / 2));
    EXPECT_EQ(readPart(kMiB + 300), NOERROR);
    EXPECT_EQ(Extract(db, id, Path("out.bin"), &bytes), NOERROR);
    EXPECT_TRUE(bytes == content);
}

// A file made before the sums (extent rows without the column, version 3)
// opens, reads and copies; each extent gains its sum as it is first read,
// so a later change of its bytes is damage there too. In a version 4 file
// an extent row without a sum is damage.
TEST_F(ObjectSumTest, FilesMadeBeforeTheSumsReadAndGainThem) {
    const std::string content = Content(3 * kMiB + 1, 11);
    NOTEID id = 0;
    {
        Db db("old.vdb");
        id = Attach(db, content, "big.bin");
    }
    ASSERT_TRUE(Sql(Path("old.vdb"), "ALTER TABLE object_extents DROP COLUMN crc; PRAGMA user_version = 3"));
    {
        Db db("old.vdb", false);
        EXPECT_EQ(Unsummed(Path("old.vdb")), 3) << "the column is added, empty";
        std::string bytes;
        EXPECT_EQ(Extract(db, id, Path("out.bin"), &bytes), NOERROR);
        EXPECT_TRUE(bytes == content);
        EXPECT_EQ(Unsummed(Path("old.vdb")), 0) << "the extents took their sums as they were read";
    }
    DBHANDLE copy = NULLHANDLE;
    ASSERT_EQ(VDBDbCreateAndCopy("old.vdb", "copy.vdb", NOTE_CLASS_ALL, 0, DBCOPY_NO_FULLTEXT, &copy),
              NOERROR);
    VDBDbClose(copy);
    EXPECT_EQ(Unsummed(Path("copy.vdb")), 0);
    Flip(ObjectFile("old.vdb"), int64_t(kMiB + 5));
    {
        Db db("old.vdb", false);
        std::string bytes;
        EXPECT_EQ(Extract(db, id, Path("out2.bin"), &bytes), ERR_FILE_CORRUPT);
    }
    // A sum dropped from a version 4 file.
    ASSERT_TRUE(Sql(Path("copy.vdb"), "UPDATE object_extents SET crc = NULL WHERE seq = 2"));
    {
        Db db("copy.vdb", false);
        std::string bytes;
        EXPECT_EQ(Extract(db, id, Path("out3.bin"), &bytes), ERR_FILE_CORRUPT);
    }
}

// Extent rows written before the sums became CRC-32C hold a zlib CRC-32:
// such a file still extracts and copies, and a changed byte in one of its
// extents is damage.
TEST_F(ObjectSumTest, ExtentsSummedByZlibStillCheck) {
    const std::string content = Content(3 * kMiB + 1, 12);
    NOTEID id = 0;
    {
        Db db("zlib.vdb");
        id = Attach(db, content, "big.bin");
    }
    std::string sql;
    {
        const std::string objects = ReadFile(ObjectFile("zlib.vdb"));
        sqlite3 *conn = nullptr;
        sqlite3_stmt *rows = nullptr;
        ASSERT_EQ(sqlite3_open(Path("zlib.vdb").c_str(), &conn), SQLITE_OK);
        ASSERT_EQ(
            sqlite3_prepare_v2(conn, "SELECT rowid, at, length FROM object_extents", -1, &rows, nullptr),
            SQLITE_OK);
        while (sqlite3_step(rows) == SQLITE_ROW) {
            const size_t at = size_t(sqlite3_column_int64(rows, 1)),
                         length = size_t(sqlite3_column_int64(rows, 2));
            ASSERT_LE(at + length, objects.size());
            const uLong crc = crc32(crc32(0, nullptr, 0),
                                    reinterpret_cast<const Bytef *>(objects.data() + at), uInt(length));
            sql += "UPDATE object_extents SET crc = " + std::to_string(crc) +
                   " WHERE rowid = " + std::to_string(sqlite3_column_int64(rows, 0)) + ";";
        }
        sqlite3_finalize(rows);
        sqlite3_close(conn);
    }
    ASSERT_FALSE(sql.empty());
    ASSERT_TRUE(Sql(Path("zlib.vdb"), sql));
    {
        Db db("zlib.vdb", false);
        std::string bytes;
        EXPECT_EQ(Extract(db, id, Path("out.bin"), &bytes), NOERROR);
        EXPECT_TRUE(bytes == content);
    }
    DBHANDLE copy = NULLHANDLE;
    ASSERT_EQ(VDBDbCreateAndCopy("zlib.vdb", "copy.vdb", NOTE_CLASS_ALL, 0, DBCOPY_NO_FULLTEXT, &copy),
              NOERROR);
    VDBDbClose(copy);
    for (const char *name : {"zlib.vdb", "copy.vdb"}) {
        SCOPED_TRACE(name);
        Flip(ObjectFile(name), int64_t(kMiB + 5));
        Db db(name, false);
        std::string bytes;
        EXPECT_EQ(Extract(db, id, Path("out2.bin"), &bytes), ERR_FILE_CORRUPT);
    }
}

} // namespace
