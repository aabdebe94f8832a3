// Attaching files to notes, extracting and detaching them, and the chunked
// objects that hold their bytes.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>

#include "../storage/storage_fixture.h"
#include "folio/ods.h"
#include "folio/security.h"
#include "storage/attach.h"

namespace {

using namespace storagetest;

// 1 MiB, or 1048576 bytes, written out here rather than taken from the storage code. The sizes and
// offsets below are built from it, so they straddle a chunk boundary only while it equals the
// chunk size the storage uses.
constexpr size_t kChunk = 1u << 20;

// The generator's sequence is fixed by the C++ standard, so a seed gives the same bytes on each
// run and a failing case can be repeated. Each draw is 32 bits wide, of which the cast keeps the
// low eight.
std::string RandomBytes(size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::string bytes(n, '\0');
    for (char &c : bytes)
        c = static_cast<char>(gen());
    return bytes;
}

// The stream is a temporary, destroyed at the end of the statement, so the bytes are flushed and
// the file is closed before the caller hands its path to the platform. An existing file is
// truncated first.
void WriteFile(const std::string &path, const std::string &bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// A file that cannot be opened gives an empty string, just as an empty file does. Tests that need
// to know a file is absent therefore open a stream and check good() instead.
std::string ReadFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

// What LastFile found. The record is a copy, so changing it does not change the note;
// RewriteRecord does that. An empty name means the note had no "$FILE" item.
struct Attached {
    BLOCKID item{};
    FILEOBJECT object{};
    std::string name;
};

// The last "$FILE" item of the note.
Attached LastFile(NOTEHANDLE note) {
    Attached found;
    BLOCKID item, value;
    WORD type = 0;
    DWORD length = 0;
    // Each pass overwrites what the pass before found, so the last item wins. The walk ends at the
    // first status other than NOERROR; if the very first lookup fails, the result keeps its empty
    // defaults.
    for (STATUS s = VDBItemInfo(note, "$FILE", 5, &item, &type, &value, &length); s == NOERROR;
         s = VDBItemInfoNext(note, item, "$FILE", 5, &item, &type, &value, &length)) {
        const std::string bytes = ValueBytes(value, length);
        found.item = item;
        // The value starts with a two-byte data type word, then the record, then the name. The
        // record is copied out rather than pointed at, as an offset of 2 need not suit its
        // alignment.
        std::memcpy(&found.object, bytes.data() + 2, sizeof found.object);
        // The name's length comes from the record, not from a terminator: for "in.bin" it is 6.
        found.name = bytes.substr(2 + sizeof(FILEOBJECT), found.object.NameLength);
    }
    return found;
}

class AttachTest : public StorageTest {
protected:
    void SetUp() override {
        StorageTest::SetUp();
        db_ = std::make_unique<Db>(Dir().File("attach.vdb"));
    }
    void TearDown() override {
        // The database is closed before the base class tears down what it set up, the reverse of
        // the order in SetUp.
        db_.reset();
        StorageTest::TearDown();
    }
    DBHANDLE DbHandle() const { return *db_; }
    std::unique_ptr<Db> db_;
};

// Needs no database, hence a plain TEST. The attachment's name follows its fixed-length record
// directly, so a record of another length would move the name.
TEST(AttachRecords, StructureLengthsAreTheStoredOnes) {
    EXPECT_EQ(ODSLength(ODS_FILEOBJECT), 36);
    EXPECT_EQ(ODSLength(ODS_CDFONTTABLE), 6);
    EXPECT_EQ(ODSLength(ODS_CDACTIONBAR), 28);
    EXPECT_EQ(ODSLength(ODS_OLEOBJINFO), 48);
}

// Files of sizes around the chunk boundary come back byte for byte, with and
// without compression; the record tells size, compression and type.
TEST_F(AttachTest, FilesComeBackByteForByte) {
    struct Case {
        size_t size;
        // Three settings packed in one word: the low four bits give the compression, 0x0F00 the
        // attachment type and 0x1000 the rich text flag. So 0x1001 is compression 1 with the flag
        // and type 0, while 0x0900 is uncompressed, of type 0x0900 and without the flag.
        WORD encoding;
    } cases[] = {{0, 0},          {1, 0},
                 {kChunk - 1, 0}, {kChunk, 0},
                 {kChunk + 1, 0}, {3 * kChunk + 7, 0},
                 {0, 1},          {1, 1},
                 {kChunk + 1, 1}, {3 * kChunk + 7, 0x1001},
                 {100, 0x0900}};
    // Raised for each case, so the random halves differ and an output file left by the case before
    // does not pass for this one's.
    unsigned seed = 1;
    for (const Case &c : cases) {
        // The second half takes the odd byte, so the total is exact: size 1 gives no random byte
        // and one 'x'.
        SCOPED_TRACE(testing::Message() << "size " << c.size << " encoding " << c.encoding);
        // Half random, half repeated, so compression has something to do.
        std::string bytes = RandomBytes(c.size / 2, seed++) + std::string(c.size - c.size / 2, 'x');
        WriteFile(Dir().File("in.bin"), bytes);
        Note note = Note::Create(DbHandle());
        ASSERT_EQ(VDBNoteAttachFile(note, "$FILE", 5, Dir().File("in.bin").c_str(), "in.bin", c.encoding),
                  NOERROR);
        Attached a = LastFile(note);
        EXPECT_EQ(a.name, "in.bin");
        EXPECT_EQ(a.object.FileSize, c.size);
        EXPECT_EQ(a.object.Compression, c.encoding & 0x000F);
        EXPECT_EQ(a.object.AttachmentType, c.encoding & 0x0F00);
        EXPECT_EQ(a.object.AttachmentFlags, (c.encoding & 0x1000) ? ATTACHFLAG_RICHTEXT : 0);
        ASSERT_EQ(VDBNoteUpdate(note, 0), NOERROR);
        // Extracted from a note read back from the database.
        Note stored;
        ASSERT_EQ(stored.Open(DbHandle(), note.ID()), NOERROR);
        Attached b = LastFile(stored);
        ASSERT_EQ(VDBNoteExtractFile(stored, b.item, Dir().File("out.bin").c_str(), nullptr), NOERROR);
        // Compared inside EXPECT_TRUE because EXPECT_EQ would print both strings on a mismatch,
        // and these run to megabytes.
        EXPECT_TRUE(ReadFile(Dir().File("out.bin")) == bytes);
        DWORD objectSize = 0;
        ASSERT_EQ(VDBDbGetObjectSize(DbHandle(), b.object.Header.RRV, 0, &objectSize, nullptr, nullptr),
                  NOERROR);
        // Only an uncompressed object has a length known beforehand. With compression it depends
        // on the encoder, so just the round trip is checked.
        if ((c.encoding & 0xF) == 0) {
            EXPECT_EQ(objectSize, c.size);
        }
    }
}

// Object reads and writes that cross chunk rows see one contiguous object.
TEST_F(AttachTest, ObjectCallsSpanChunks) {
    // Two full chunks and a third of 10 bytes. The note is never stored in this test: the object
    // can be read and written as soon as the file is attached.
    const std::string bytes = RandomBytes(2 * kChunk + 10, 7);
    WriteFile(Dir().File("in.bin"), bytes);
    Note note = Note::Create(DbHandle());
    ASSERT_EQ(VDBNoteAttachFile(note, "$FILE", 5, Dir().File("in.bin").c_str(), "in.bin", 0), NOERROR);
    const DWORD id = LastFile(note).object.Header.RRV;
    // A read across the first boundary.
    DHANDLE block = NULLHANDLE;
    // Bytes 1048571 to 1048580, five on each side of the first boundary.
    ASSERT_EQ(VDBDbReadObject(DbHandle(), id, kChunk - 5, 10, &block), NOERROR);
    EXPECT_EQ(std::string(static_cast<const char *>(OSLockObject(block)), 10), bytes.substr(kChunk - 5, 10));
    OSUnlockObject(block);
    OSMemFree(block);
    // A write across the second boundary, then the whole object read back.
    DHANDLE patch = Block("ABCDEFGHIJ");
    // Again five bytes on each side, now of the boundary at 2097152. Reading the whole object back
    // also shows that the bytes around the patch were left alone.
    ASSERT_EQ(VDBDbWriteObject(DbHandle(), id, patch, 2 * kChunk - 5, 10), NOERROR);
    OSMemFree(patch);
    std::string expected = bytes;
    expected.replace(2 * kChunk - 5, 10, "ABCDEFGHIJ");
    block = NULLHANDLE;
    ASSERT_EQ(VDBDbReadObject(DbHandle(), id, 0, DWORD(expected.size()), &block), NOERROR);
    EXPECT_TRUE(std::string(static_cast<const char *>(OSLockObject(block)), expected.size()) == expected);
    OSUnlockObject(block);
    OSMemFree(block);
    block = NULLHANDLE;
    // Starts on the last byte and asks for two, so it runs one byte past the end. Such a read is
    // refused whole, not shortened to what is there.
    EXPECT_EQ(VDBDbReadObject(DbHandle(), id, DWORD(expected.size()) - 1, 2, &block), ERR_OBJECT_RANGE);
    // A large zero-filled object is as long as asked and zero throughout.
    DWORD big = 0;
    // This object belongs to no note, so the test frees it itself at the end.
    ASSERT_EQ(VDBDbAllocObject(DbHandle(), 2 * kChunk + 3, 0, 0, &big), NOERROR);
    DWORD size = 0;
    ASSERT_EQ(VDBDbGetObjectSize(DbHandle(), big, 0, &size, nullptr, nullptr), NOERROR);
    EXPECT_EQ(size, 2 * kChunk + 3);
    block = NULLHANDLE;
    // These three bytes are all that the third chunk holds, so this reads the short tail of the
    // object.
    ASSERT_EQ(VDBDbReadObject(DbHandle(), big, 2 * kChunk, 3, &block), NOERROR);
    EXPECT_EQ(std::string(static_cast<const char *>(OSLockObject(block)), 3), std::string(3, '\0'));
    OSUnlockObject(block);
    OSMemFree(block);
    EXPECT_EQ(VDBDbFreeObject(DbHandle(), big), NOERROR);
    EXPECT_EQ(VDBDbGetObjectSize(DbHandle(), big, 0, &size, nullptr, nullptr), ERR_OBJECT_NOT_FOUND);
}

// Names from outside never become paths: the platform refuses any name that
// is more than a file name.
TEST_F(AttachTest, AttachmentNamesMustNameAFile) {
    WriteFile(Dir().File("in.bin"), "data");
    // Covers the empty name, the two directory names, separators of both styles, a drive prefix
    // and control characters, DEL included.
    const char *bad[] = {"",     ".",   "..",         "../x",      "/etc/passwd", "a/b",
                         "a\\b", "c:x", "line\nfeed", "tab\there", "del\x7f"};
    for (const char *name : bad) {
        SCOPED_TRACE(name);
        // A fresh note for each name, so that the empty result from LastFile shows this refused
        // call added no item.
        Note note = Note::Create(DbHandle());
        EXPECT_EQ(VDBNoteAttachFile(note, "$FILE", 5, Dir().File("in.bin").c_str(), name, 0),
                  ERR_ATTACH_BAD_NAME);
        EXPECT_EQ(LastFile(note).name, "");
    }
    Note note = Note::Create(DbHandle());
    // Leading dots, trailing dots and spaces are fine as long as the name is more than "." or
    // "..". The two calls after it have good names and fail for their source: a directory, then a
    // missing file.
    EXPECT_EQ(VDBNoteAttachFile(note, "$FILE", 5, Dir().File("in.bin").c_str(), "..x.. ok", 0), NOERROR);
    EXPECT_EQ(VDBNoteAttachFile(note, "$FILE", 5, Dir().Path().c_str(), "dir", 0), ERR_ATTACH_SOURCE);
    EXPECT_EQ(VDBNoteAttachFile(note, "$FILE", 5, Dir().File("missing").c_str(), "m", 0), ERR_ATTACH_SOURCE);
}

// Extraction writes the path it is given and nothing else: a link there is
// replaced rather than followed, and a failure leaves no file behind.
TEST_F(AttachTest, ExtractionWritesOnlyItsPath) {
    WriteFile(Dir().File("in.bin"), "secret");
    WriteFile(Dir().File("victim"), "untouched");
    Note note = Note::Create(DbHandle());
    ASSERT_EQ(VDBNoteAttachFile(note, "$FILE", 5, Dir().File("in.bin").c_str(), "in.bin", 0), NOERROR);
    const Attached a = LastFile(note);
    ASSERT_EQ(symlink(Dir().File("victim").c_str(), Dir().File("link").c_str()), 0);
    ASSERT_EQ(VDBNoteExtractFile(note, a.item, Dir().File("link").c_str(), nullptr), NOERROR);
    EXPECT_EQ(ReadFile(Dir().File("victim")), "untouched");
    struct stat st {};
    // lstat looks at the path itself. stat would follow a surviving link and report the regular
    // file behind it, so the check would pass even if the link had not been replaced.
    ASSERT_EQ(lstat(Dir().File("link").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(ReadFile(Dir().File("link")), "secret");
    // A directory that does not exist: a clear status, nothing written.
    EXPECT_EQ(VDBNoteExtractFile(note, a.item, Dir().File("no/such/out").c_str(), nullptr),
              ERR_ATTACH_TARGET);
    // An empty path is a bad argument, told apart from a path whose directory is missing.
    EXPECT_EQ(VDBNoteExtractFile(note, a.item, "", nullptr), ERR_BAD_PARAMETER);
    // An item that is not an attachment.
    ASSERT_EQ(AppendText(note, "Text", "abc"), NOERROR);
    BLOCKID text;
    ASSERT_EQ(VDBItemInfo(note, "Text", 4, &text, nullptr, nullptr, nullptr), NOERROR);
    EXPECT_EQ(VDBNoteExtractFile(note, text, Dir().File("out").c_str(), nullptr), ERR_ATTACH_NOT_FILE);
    EXPECT_EQ(VDBNoteDetachFile(note, text), ERR_ATTACH_NOT_FILE);
    EXPECT_FALSE(std::ifstream(Dir().File("out")).good());
}

// Rewrites the record of the note's last "$FILE" item.
void RewriteRecord(NOTEHANDLE note, const std::function<void(FILEOBJECT *)> &change) {
    Attached a = LastFile(note);
    BLOCKID value;
    DWORD length = 0;
    // A failed ASSERT returns from this helper only; the test that called it goes on.
    ASSERT_EQ(VDBItemQuery(note, a.item, nullptr, 0, nullptr, nullptr, nullptr, &value, &length), NOERROR);
    // Edits the value in place in the open note, so a later extraction through the same handle
    // sees the change without an update. The pointer holds only until the block is unlocked.
    char *p = static_cast<char *>(OSLockBlock(value));
    FILEOBJECT object;
    std::memcpy(&object, p + 2, sizeof object);
    change(&object);
    std::memcpy(p + 2, &object, sizeof object);
    OSUnlockBlock(value);
}

// Stored bytes that do not give back the recorded file, and encrypted
// objects, answer clear statuses and leave no file.
TEST_F(AttachTest, DamagedAndEncryptedObjects) {
    WriteFile(Dir().File("in.bin"), std::string(5000, 'a'));
    const std::string out = Dir().File("out.bin");
    struct Case {
        const char *what;
        WORD encoding;
        std::function<void(FILEOBJECT *)> change;
        const void *key;
        STATUS expected;
    };
    const BYTE key[20] = {1};
    // The file is 5000 bytes, so the size cases record 5001 or 4999. Both directions must fail:
    // extraction may neither stop quietly at the recorded size nor accept fewer bytes than it
    // promises.
    const Case cases[] = {
        {"size larger than stored", 0, [](FILEOBJECT *o) { o->FileSize += 1; }, nullptr, ERR_ATTACH_DAMAGED},
        {"size smaller than stored", 0, [](FILEOBJECT *o) { o->FileSize -= 1; }, nullptr, ERR_ATTACH_DAMAGED},
        {"compressed size off", 1, [](FILEOBJECT *o) { o->FileSize -= 1; }, nullptr, ERR_ATTACH_DAMAGED},
        {"raw bytes read as compressed", 0, [](FILEOBJECT *o) { o->Compression = 1; }, nullptr,
         ERR_ATTACH_DAMAGED},
        {"unknown compression", 0, [](FILEOBJECT *o) { o->Compression = 3; }, nullptr, ERR_NOT_SUPPORTED},
        {"encrypted without key", 0, [](FILEOBJECT *o) { o->Header.ObjectType |= OBJECT_ENCRYPTED; }, nullptr,
         ERR_ATTACH_NEED_KEY},
        {"clear bytes marked encrypted", 0, [](FILEOBJECT *o) { o->Header.ObjectType |= OBJECT_ENCRYPTED; },
         key, ERR_SEAL_CORRUPT},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Note note = Note::Create(DbHandle());
        ASSERT_EQ(VDBNoteAttachFile(note, "$FILE", 5, Dir().File("in.bin").c_str(), "in.bin", c.encoding),
                  NOERROR);
        RewriteRecord(note, c.change);
        EXPECT_EQ(VDBNoteExtractFile(note, LastFile(note).item, out.c_str(), c.key), c.expected);
        // The cases share one output path and none may create it, so the first trace to fail here
        // names the case that left a file.
        EXPECT_FALSE(std::ifstream(out).good());
    }
}

// A detached attachment's object lives until the note is stored without it.
TEST_F(AttachTest, DetachFreesTheObjectWhenTheNoteIsStored) {
    WriteFile(Dir().File("in.bin"), "bytes");
    Note note = Note::Create(DbHandle());
    ASSERT_EQ(VDBNoteAttachFile(note, "$FILE", 5, Dir().File("in.bin").c_str(), "in.bin", 0), NOERROR);
    ASSERT_EQ(VDBNoteUpdate(note, 0), NOERROR);
    // Taken before detaching, as the object's id is needed afterwards to ask whether the object
    // still exists.
    const Attached a = LastFile(note);
    ASSERT_EQ(VDBNoteDetachFile(note, a.item), NOERROR);
    EXPECT_EQ(LastFile(note).name, "");
    DWORD size = 0;
    EXPECT_EQ(VDBDbGetObjectSize(DbHandle(), a.object.Header.RRV, 0, &size, nullptr, nullptr), NOERROR);
    // The stored note still names it until the update.
    Note stored;
    ASSERT_EQ(stored.Open(DbHandle(), note.ID()), NOERROR);
    EXPECT_EQ(VDBNoteExtractFile(stored, LastFile(stored).item, Dir().File("out").c_str(), nullptr), NOERROR);
    ASSERT_EQ(VDBNoteUpdate(note, 0), NOERROR);
    EXPECT_EQ(VDBDbGetObjectSize(DbHandle(), a.object.Header.RRV, 0, &size, nullptr, nullptr),
              ERR_OBJECT_NOT_FOUND);
    // The item left the note when it was detached, so its old block id is answered with a status
    // of its own.
    EXPECT_EQ(VDBNoteDetachFile(note, a.item), ERR_NOT_AN_ITEM);
}

// An object that another stored note names outlives its detaching from the
// first note, whichever way the second note came to name it.
TEST_F(AttachTest, AnObjectNamedByAnotherNoteOutlivesItsDetaching) {
    WriteFile(Dir().File("in.bin"), "shared bytes");
    Note first = Note::Create(DbHandle());
    ASSERT_EQ(VDBNoteAttachFile(first, "$FILE", 5, Dir().File("in.bin").c_str(), "in.bin", 0), NOERROR);
    ASSERT_EQ(VDBNoteUpdate(first, 0), NOERROR);
    const Attached a = LastFile(first);
    // The second note holds a raw copy of the item's value.
    BLOCKID value;
    DWORD length = 0;
    WORD type = 0;
    ASSERT_EQ(VDBItemQuery(first, a.item, nullptr, 0, nullptr, nullptr, &type, &value, &length), NOERROR);
    const std::string bytes = ValueBytes(value, length);
    Note second = Note::Create(DbHandle());
    // The append call takes the data type as an argument, so the type word that leads the copied
    // value is skipped. Passing it too would push the record two bytes along.
    ASSERT_EQ(
        VDBItemAppend(second, 0, "$FILE", 5, DATATYPE_OBJECT, bytes.data() + 2, DWORD(bytes.size() - 2)),
        NOERROR);
    // The second note must be stored before the first lets go, since it is a stored reference that
    // keeps the object alive.
    ASSERT_EQ(VDBNoteUpdate(second, 0), NOERROR);

    ASSERT_EQ(VDBNoteDetachFile(first, a.item), NOERROR);
    // This update is the step that would free the object if no other note named it; detaching
    // alone does not.
    ASSERT_EQ(VDBNoteUpdate(first, 0), NOERROR);
    Note stored;
    ASSERT_EQ(stored.Open(DbHandle(), second.ID()), NOERROR);
    ASSERT_EQ(VDBNoteExtractFile(stored, LastFile(stored).item, Dir().File("out.bin").c_str(), nullptr),
              NOERROR);
    EXPECT_EQ(ReadFile(Dir().File("out.bin")), "shared bytes");

    // Once the last note lets it go, the object goes.
    ASSERT_EQ(VDBNoteDetachFile(stored, LastFile(stored).item), NOERROR);
    ASSERT_EQ(VDBNoteUpdate(stored, 0), NOERROR);
    DWORD size = 0;
    EXPECT_EQ(VDBDbGetObjectSize(DbHandle(), a.object.Header.RRV, 0, &size, nullptr, nullptr),
              ERR_OBJECT_NOT_FOUND);
}

// An extracted file is created as open(2) would create it under the
// process's umask, never wider.
TEST_F(AttachTest, ExtractedFilesFollowTheUmask) {
    WriteFile(Dir().File("in.bin"), "bytes");
    Note note = Note::Create(DbHandle());
    ASSERT_EQ(VDBNoteAttachFile(note, "$FILE", 5, Dir().File("in.bin").c_str(), "in.bin", 0), NOERROR);
    const Attached a = LastFile(note);
    // The umask belongs to the whole process, so the old one is kept here and put back after the
    // loop for the tests that follow.
    const mode_t saved = umask(022);
    for (mode_t mask : {mode_t(022), mode_t(077), mode_t(027), mode_t(0)}) {
        SCOPED_TRACE(testing::Message() << "umask " << std::oct << mask);
        umask(mask);
        // A new path for each mask, so each extraction creates its file afresh. The number is in
        // decimal: mask 022 gives "out-18".
        const std::string out = Dir().File("out-" + std::to_string(mask));
        ASSERT_EQ(VDBNoteExtractFile(note, a.item, out.c_str(), nullptr), NOERROR);
        struct stat st {};
        ASSERT_EQ(stat(out.c_str(), &st), 0);
        // Masks 022, 077, 027 and 0 give modes 0644, 0600, 0640 and 0666; no execute bit is ever
        // expected.
        EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
    }
    umask(saved);
}

// A copied database carries large objects whole.
TEST_F(AttachTest, CopiesCarryChunkedObjects) {
    // One full chunk and 100 bytes more, so the copy has to carry more than the first chunk.
    const std::string bytes = RandomBytes(kChunk + 100, 3);
    WriteFile(Dir().File("in.bin"), bytes);
    Note note = Note::Create(DbHandle());
    ASSERT_EQ(VDBNoteAttachFile(note, "$FILE", 5, Dir().File("in.bin").c_str(), "in.bin", 0), NOERROR);
    ASSERT_EQ(VDBNoteUpdate(note, 0), NOERROR);
    // Kept because the note is closed before the copy is made, and the copied note is opened by
    // the same ID.
    const NOTEID id = note.ID();
    note.Close();
    DBHANDLE made = NULLHANDLE;
    ASSERT_EQ(VDBDbCreateAndCopy(Dir().File("attach.vdb").c_str(), Dir().File("copy.vdb").c_str(), 0xFFFF, 0,
                                 0, &made),
              NOERROR);
    // The copy is closed and opened anew, so the checks do not lean on the handle that the copying
    // returned.
    VDBDbClose(made);
    Db copy(Dir().File("copy.vdb"), false);
    Note stored;
    ASSERT_EQ(stored.Open(copy, id), NOERROR);
    ASSERT_EQ(VDBNoteExtractFile(stored, LastFile(stored).item, Dir().File("out.bin").c_str(), nullptr),
              NOERROR);
    EXPECT_TRUE(ReadFile(Dir().File("out.bin")) == bytes);
}

} // namespace
