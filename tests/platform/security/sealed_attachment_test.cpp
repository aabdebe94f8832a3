// Files attached to sealed notes: sealing streams each attached object into
// a sealed object, extraction opens it with the note's attachment key, and
// every change to the sealed bytes (or a wrong key, or no key) is refused
// without leaving a file behind.
#include <gtest/gtest.h>

#include <dirent.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>

#include "folio/security.h"
#include "sectest.h"
#include "security/seal.h"

namespace {

using folio::security::kSealChunk;
using folio::security::kSealChunkOverhead;
using folio::security::kSealStreamPrefix;
using folio::security::SealedStreamSize;
using folio::security::SealNoteAttachmentKey;
using kvtest::Check;
using sectest::ReadFileBytes;
using sectest::WriteFileBytes;

constexpr size_t kMiB = 1u << 20;
// Room one full chunk takes in the sealed stream. The tests step through the stream in this unit,
// and only the last chunk may be shorter.
constexpr size_t kSealedChunk = kSealChunk + kSealChunkOverhead;

// Bytes that do not compress (random) or do (repeated lines).
std::string Content(size_t size, bool compressible) {
    std::string out(size, '\0');
    // Seeding with the size makes the bytes a function of the size alone, so a failing case fails
    // again with the same content.
    std::mt19937 random(static_cast<unsigned>(size));
    // The line is 21 characters long, so i % 21 runs from 0 to 20 and never reaches the literal's
    // closing NUL: byte 20 is the newline, byte 21 is 'l' again.
    for (size_t i = 0; i < size; ++i)
        out[i] = compressible ? "line of text number \n"[i % 21] : static_cast<char>(random() & 0xFF);
    return out;
}

// The first "$FILE" item of a note: its own block, which extraction asks for, the block of its
// value, and a copy of the record in that value. Changing the copy does not change the note;
// PointAt writes it back.
struct FileRecord {
    BLOCKID item{};
    BLOCKID value{};
    FILEOBJECT object{};
};

// Tests store and reopen notes through StoreWithFile, SealStored and Open to see what the database
// really holds. Record and PointAt work on an open note's memory only, so a note can be pointed at
// a damaged object while the stored one keeps its own.
class SealedAttachmentTest : public sectest::IdentityTest {
protected:
    using Key = std::array<uint8_t, SEAL_ATTACHMENT_KEY_SIZE>;

    std::string File(const std::string &name) const { return DataDir().File(name); }

    // Stores a note holding the content as an attachment; answers its ID.
    NOTEID StoreWithFile(const std::string &content, WORD encoding) {
        WriteFileBytes(File("in.bin"), content);
        NOTEHANDLE note = 0;
        Check(VDBNoteCreate(DbHandle(), &note), "VDBNoteCreate");
        EXPECT_EQ(NOERROR, VDBNoteAttachFile(note, "$FILE", 5, File("in.bin").c_str(), "in.bin", encoding));
        EXPECT_EQ(NOERROR, VDBNoteUpdate(note, 0));
        // The ID is asked for after the update and before the close, while the handle is still
        // good.
        NOTEID id = 0;
        Check(VDBNoteGetInfo(note, NOTE_INFO_ID, &id), "VDBNoteGetInfo");
        VDBNoteClose(note);
        return id;
    }
    NOTEHANDLE Open(NOTEID id, DBHANDLE db = 0) {
        NOTEHANDLE note = 0;
        Check(VDBNoteOpen(db ? db : DbHandle(), id, 0, &note), "VDBNoteOpen");
        return note;
    }
    // Seals the stored note for the process's own identity and stores it.
    void SealStored(NOTEID id) {
        NOTEHANDLE note = Open(id), sealed = 0;
        ASSERT_EQ(NOERROR, VDBNoteCopyAndEncrypt(note, SEAL_FOR_SELF, &sealed));
        VDBNoteClose(note);
        // The sealed copy carries the note's ID, so this update replaces the stored note and
        // callers go on using the same ID.
        ASSERT_EQ(NOERROR, VDBNoteUpdate(sealed, 0));
        VDBNoteClose(sealed);
    }
    static FileRecord Record(NOTEHANDLE note) {
        FileRecord r;
        WORD type = 0;
        DWORD length = 0;
        Check(VDBItemInfo(note, "$FILE", 5, &r.item, &type, &r.value, &length), "VDBItemInfo");
        EXPECT_EQ(DATATYPE_OBJECT, type);
        // The value starts with its two-byte type word, so the record begins at offset 2. It is
        // copied out because the pointer holds only while the block is locked.
        std::memcpy(&r.object, static_cast<char *>(OSLockBlock(r.value)) + 2, sizeof r.object);
        OSUnlockBlock(r.value);
        return r;
    }
    // Points the in-memory "$FILE" record at another object.
    static void PointAt(NOTEHANDLE note, DWORD objectID) {
        FileRecord r = Record(note);
        // Only the object's ID changes. File size, compression and the encrypted flag stay as
        // sealing left them, so extraction still treats the new object as a sealed one.
        r.object.Header.RRV = objectID;
        std::memcpy(static_cast<char *>(OSLockBlock(r.value)) + 2, &r.object, sizeof r.object);
        OSUnlockBlock(r.value);
    }
    static Key KeyOf(NOTEHANDLE note) {
        Key key{};
        EXPECT_EQ(NOERROR, SealNoteAttachmentKey(note, key.data()));
        return key;
    }
    std::string ObjectBytes(DWORD id, DBHANDLE db = 0) {
        db = db ? db : DbHandle();
        DWORD size = 0;
        Check(VDBDbGetObjectSize(db, id, 0, &size, nullptr, nullptr), "VDBDbGetObjectSize");
        // An empty object has no bytes to read, so it is answered before a block is asked for.
        if (size == 0)
            return "";
        DHANDLE block = 0;
        Check(VDBDbReadObject(db, id, 0, size, &block), "VDBDbReadObject");
        std::string bytes(static_cast<const char *>(OSLockObject(block)), size);
        OSUnlockObject(block);
        // The block that was read belongs to the caller: its bytes are copied into the string
        // first, then it is unlocked and freed.
        OSMemFree(block);
        return bytes;
    }
    DWORD NewObject(const std::string &bytes) {
        DWORD id = 0;
        // The object is made with its final size, zero included. For empty bytes that is all there
        // is to do, since nothing needs to be written.
        Check(VDBDbAllocObject(DbHandle(), static_cast<DWORD>(bytes.size()), 0, 0, &id), "VDBDbAllocObject");
        if (bytes.empty())
            return id;
        DHANDLE block = 0;
        Check(OSMemAlloc(0, static_cast<DWORD>(bytes.size()), &block), "OSMemAlloc");
        std::memcpy(OSLockObject(block), bytes.data(), bytes.size());
        OSUnlockObject(block);
        Check(VDBDbWriteObject(DbHandle(), id, block, 0, static_cast<DWORD>(bytes.size())),
              "VDBDbWriteObject");
        OSMemFree(block);
        return id;
    }
    // Extracts into an empty directory; answers the status and expects the
    // directory to hold the file exactly when the extraction succeeded.
    STATUS Extract(NOTEHANDLE note, const void *key, std::string *bytes = nullptr) {
        const std::string dir = File("out");
        std::string command = "rm -rf '" + dir + "' && mkdir '" + dir + "'";
        EXPECT_EQ(0, std::system(command.c_str()));
        // Record finds the first "$FILE", so this helper always extracts a note's first
        // attachment.
        const STATUS status = VDBNoteExtractFile(note, Record(note).item, (dir + "/file").c_str(), key);
        int entries = 0;
        if (DIR *d = opendir(dir.c_str())) {
            // Names that start with a dot are not counted, which leaves out "." and "..". Any
            // other entry counts, so a leftover under another name than "file" is noticed too.
            while (dirent *e = readdir(d))
                entries += e->d_name[0] != '.';
            closedir(d);
        }
        EXPECT_EQ(status == NOERROR ? 1 : 0, entries) << "status " << status;
        // On failure the caller's string is left alone; a caller that reuses one clears it first,
        // or old content could pass for new.
        if (bytes && status == NOERROR)
            *bytes = ReadFileBytes(dir + "/file");
        return status;
    }
};

TEST_F(SealedAttachmentTest, SealedFilesComeBackWithTheKeyAndOnlyWithIt) {
    struct Case {
        const char *what;
        size_t size;
        bool compressible;
        WORD encoding;
    };
    // The sizes sit at and between boundaries: 3 * kMiB + 777 is 3146505 bytes with an odd tail,
    // kSealChunk bytes end exactly where a chunk ends, and 0 leaves no content to seal.
    const Case cases[] = {
        {"stored, several storage chunks", 3 * kMiB + 777, false, 0},
        {"compressed, several storage chunks", 2 * kMiB + 5, false, 1},
        {"compressed well", 4 * kMiB, true, 1},
        {"exactly one sealed chunk", kSealChunk, false, 0},
        {"empty", 0, false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string content = Content(c.size, c.compressible);
        const NOTEID id = StoreWithFile(content, c.encoding);
        NOTEHANDLE note = Open(id), sealed = 0;
        // Taken before sealing, as the clear object's ID and stored size cannot be had once the
        // sealed note has replaced this one.
        const FileRecord clear = Record(note);
        const DWORD clearID = clear.object.Header.RRV, fileSize = clear.object.FileSize;
        const WORD compression = clear.object.Compression;
        const size_t storedSize = ObjectBytes(clearID).size();
        ASSERT_EQ(NOERROR, VDBNoteCopyAndEncrypt(note, SEAL_FOR_SELF, &sealed));
        // The note sealed from is as it was.
        EXPECT_EQ(clearID, DWORD(Record(note).object.Header.RRV));
        std::string bytes;
        EXPECT_EQ(NOERROR, Extract(note, nullptr, &bytes));
        EXPECT_EQ(content, bytes);
        VDBNoteClose(note);
        ASSERT_EQ(NOERROR, VDBNoteUpdate(sealed, 0));
        VDBNoteClose(sealed);
        // Once the sealed note is stored no clear copy is left.
        EXPECT_NE(NOERROR, VDBDbGetObjectSize(DbHandle(), clearID, 0, nullptr, nullptr, nullptr));

        note = Open(id);
        const FileRecord r = Record(note);
        EXPECT_TRUE(r.object.Header.ObjectType & OBJECT_ENCRYPTED);
        // The type word holds the kind of object and its flags together, so the kind is compared
        // under the mask.
        EXPECT_EQ(OBJECT_FILE, r.object.Header.ObjectType & OBJECT_TYPE_MASK);
        EXPECT_EQ(fileSize, DWORD(r.object.FileSize));
        EXPECT_EQ(compression, WORD(r.object.Compression));
        const std::string stored = ObjectBytes(r.object.Header.RRV);
        // The sealed size follows from the bytes as stored, after any compression, while the
        // record's FileSize remains that of the original file.
        EXPECT_EQ(SealedStreamSize(storedSize), stored.size());
        // Looks for 64 clear bytes from the middle, for 3146505 bytes those from offset 1573252.
        // The empty case must stay out: an empty string is found at position 0 of any string, and
        // the check would fail.
        if (c.size >= 4096) {
            EXPECT_EQ(std::string::npos, stored.find(content.substr(c.size / 2, 64)));
        }

        EXPECT_EQ(ERR_ATTACH_NEED_KEY, Extract(note, nullptr));
        const Key key = KeyOf(note);
        bytes.clear();
        EXPECT_EQ(NOERROR, Extract(note, key.data(), &bytes));
        // Compared as a truth value, so a mismatch does not print megabytes of binary content.
        EXPECT_TRUE(content == bytes);
        // The key that decrypting hands out opens the attachment as well.
        Key handed{};
        ASSERT_EQ(NOERROR, VDBNoteDecrypt(note, 0, handed.data()));
        EXPECT_EQ(key, handed);
        bytes.clear();
        EXPECT_EQ(NOERROR, Extract(note, handed.data(), &bytes));
        EXPECT_TRUE(content == bytes);
        VDBNoteClose(note);
    }
}

TEST_F(SealedAttachmentTest, ChangedSealedObjectsAndWrongKeysAreRefused) {
    const std::string content = Content(3 * kMiB + 1000, false);
    const NOTEID id = StoreWithFile(content, 0);
    SealStored(id);
    NOTEHANDLE note = Open(id);
    const Key key = KeyOf(note);
    const std::string sealed = ObjectBytes(Record(note).object.Header.RRV);
    // Whole chunks plus one for the shorter last chunk. If the content were resized so that the
    // last chunk came out full, this would count one too many.
    const size_t chunks = (sealed.size() - kSealStreamPrefix) / kSealedChunk + 1;
    // Makes the offsets below valid: with at least 41 chunks, chunks 1, 2 and 5 are full ones and
    // the middle one has index 20 or more.
    ASSERT_GT(chunks, 40u);
    auto flip = [](size_t at) {
        // The offset is captured by value because the lambda outlives the call to flip. The string
        // comes in by value as well, so each case starts from the untouched sealed bytes. Flipping
        // one bit always changes the byte, for example 0x41 to 0x40.
        return [at](std::string s) {
            s[at] = static_cast<char>(s[at] ^ 0x01);
            return s;
        };
    };
    auto chunkAt = [](size_t index) { return kSealStreamPrefix + index * kSealedChunk; };
    struct Case {
        const char *what;
        std::function<std::string(std::string)> change;
    };
    const Case cases[] = {
        {"stream prefix changed", flip(3)},
        {"byte of the first chunk changed", flip(chunkAt(0) + 100)},
        {"byte of a middle chunk changed", flip(chunkAt(chunks / 2) + 7)},
        {"tag of the last chunk changed", flip(sealed.size() - 1)},
        {"storage row dropped", [](std::string s) { return s.erase(kMiB, kMiB); }},
        {"sealed chunk dropped", [&](std::string s) { return s.erase(chunkAt(5), kSealedChunk); }},
        {"two chunks swapped",
         [&](std::string s) {
             // The first chunk is saved before it is overwritten. Both pieces have the same
             // length, so no offset moves and the stream differs in the order of its chunks alone.
             std::string first = s.substr(chunkAt(1), kSealedChunk);
             s.replace(chunkAt(1), kSealedChunk, s.substr(chunkAt(2), kSealedChunk));
             return s.replace(chunkAt(2), kSealedChunk, first);
         }},
        {"last chunk cut short", [](std::string s) { return s.substr(0, s.size() - 10); }},
        {"last chunk cut off", [&](std::string s) { return s.substr(0, chunkAt(chunks - 1)); }},
        {"only the prefix", [](std::string s) { return s.substr(0, kSealStreamPrefix); }},
        {"empty object", [](std::string) { return std::string(); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets an object of its own, and the note is never updated, so the object sealed
        // at the start is not touched.
        PointAt(note, NewObject(c.change(sealed)));
        // Extract also expects an empty directory here. That matters most for damage near the end,
        // such as the last tag, which follows many good chunks.
        EXPECT_EQ(ERR_SEAL_CORRUPT, Extract(note, key.data()));
    }
    // The untouched bytes, with the right key and a wrong one.
    PointAt(note, NewObject(sealed));
    // One bit of difference in the key is enough to be refused, with the same status as damaged
    // bytes.
    Key wrong = key;
    wrong[19] ^= 0x80;
    EXPECT_EQ(ERR_SEAL_CORRUPT, Extract(note, wrong.data()));
    std::string bytes;
    // The counterpart to the cases above: the same bytes in a new object still open, so the
    // refusals come from the changes and not from moving the note to another object.
    EXPECT_EQ(NOERROR, Extract(note, key.data(), &bytes));
    EXPECT_TRUE(content == bytes);
    VDBNoteClose(note);
}

TEST_F(SealedAttachmentTest, SealingAgainKeepsTheAttachmentKey) {
    const std::string content = Content(kMiB + 3, false);
    const NOTEID id = StoreWithFile(content, 1);
    SealStored(id);
    NOTEHANDLE note = Open(id), resealed = 0;
    Key first{};
    ASSERT_EQ(NOERROR, VDBNoteDecrypt(note, 0, first.data()));
    ASSERT_EQ(NOERROR, VDBNoteCopyAndEncrypt(note, SEAL_FOR_SELF, &resealed));
    VDBNoteClose(note);
    EXPECT_EQ(first, KeyOf(resealed));
    std::string bytes;
    // The copy has not been stored yet; the key handed out before it was made already opens its
    // attachment.
    EXPECT_EQ(NOERROR, Extract(resealed, first.data(), &bytes));
    EXPECT_TRUE(content == bytes);
    VDBNoteClose(resealed);
}

TEST_F(SealedAttachmentTest, ADecryptedNoteIsStoredWithClearAttachments) {
    // Once stored without its seal nothing holds the attachment key: the
    // attached files are decrypted with the note's values.
    const std::string content = Content(2 * kMiB + 99, false);
    const NOTEID id = StoreWithFile(content, 1);
    SealStored(id);
    NOTEHANDLE note = Open(id);
    // Kept from before the update, which is expected to replace this object with a clear one and
    // delete it.
    const DWORD sealedID = Record(note).object.Header.RRV;
    // No key is asked for, so the update has to manage without the caller's help. The note has no
    // "SecretEncryptionKeys" item either; one that names its keys would be refused with
    // ERR_NOTE_OPENED.
    ASSERT_EQ(NOERROR, VDBNoteDecrypt(note, 0, nullptr));
    ASSERT_EQ(NOERROR, VDBNoteUpdate(note, 0));
    VDBNoteClose(note);
    EXPECT_NE(NOERROR, VDBDbGetObjectSize(DbHandle(), sealedID, 0, nullptr, nullptr, nullptr));
    note = Open(id);
    EXPECT_FALSE(Record(note).object.Header.ObjectType & OBJECT_ENCRYPTED);
    std::string bytes;
    EXPECT_EQ(NOERROR, Extract(note, nullptr, &bytes));
    EXPECT_TRUE(content == bytes);
    VDBNoteClose(note);
}

TEST_F(SealedAttachmentTest, FilesAttachedToASealedNoteAreSealed) {
    const NOTEID id = StoreWithFile("first", 0);
    SealStored(id);
    const std::string content = Content(kMiB + kSealChunk + 9, false);
    WriteFileBytes(File("more.bin"), content);
    // The second round adds to the note the first one stored, so it holds two "$FILE" items after
    // the first round and three after the second.
    for (WORD encoding : {WORD(0), WORD(1)}) {
        NOTEHANDLE note = Open(id);
        ASSERT_EQ(NOERROR,
                  VDBNoteAttachFile(note, "$FILE", 5, File("more.bin").c_str(), "more.bin", encoding));
        ASSERT_EQ(NOERROR, VDBNoteUpdate(note, 0));
        VDBNoteClose(note);
        note = Open(id);
        // The new file is the last "$FILE": extract it by its block.
        BLOCKID item{}, value{}, last{};
        WORD type = 0;
        DWORD length = 0;
        FILEOBJECT object{};
        // Walks every "$FILE" to its end. The previous item is passed from last, apart from the
        // item being filled in, and when the search runs out last and object still describe the
        // final attachment.
        for (STATUS s = VDBItemInfo(note, "$FILE", 5, &item, &type, &value, &length); s == NOERROR;
             s = VDBItemInfoNext(note, last, "$FILE", 5, &item, &type, &value, &length)) {
            last = item;
            std::memcpy(&object, static_cast<char *>(OSLockBlock(value)) + 2, sizeof object);
            OSUnlockBlock(value);
        }
        EXPECT_TRUE(object.Header.ObjectType & OBJECT_ENCRYPTED);
        EXPECT_EQ(std::string::npos, ObjectBytes(object.Header.RRV).find(content.substr(5000, 64)));
        const Key key = KeyOf(note);
        // Called directly, since Extract would take the first "$FILE" and not the one just added.
        EXPECT_EQ(ERR_ATTACH_NEED_KEY, VDBNoteExtractFile(note, last, File("x").c_str(), nullptr));
        ASSERT_EQ(NOERROR, VDBNoteExtractFile(note, last, File("x").c_str(), key.data()));
        EXPECT_TRUE(content == ReadFileBytes(File("x")));
        VDBNoteClose(note);
    }
    // Someone who cannot open the seal cannot add to it.
    RegisterUser(*certifier_, "bob.id", "Babbage", "Bob", sectest::kBobPassword);
    // The identity holds for what follows, so this part has to come after everything that needs
    // the sealing user's key.
    UseIdentity("bob.id", sectest::kBobPassword);
    // Opening the note works without its key; it is attaching that is refused, as the new file
    // would have to be sealed with a key this user cannot get.
    NOTEHANDLE note = Open(id);
    EXPECT_EQ(ERR_NO_KEY, VDBNoteAttachFile(note, "$FILE", 5, File("more.bin").c_str(), "b.bin", 0));
    VDBNoteClose(note);
}

TEST_F(SealedAttachmentTest, CopiesOfSealedNotesKeepTheSealedObjects) {
    const std::string content = Content(2 * kMiB + 11, false);
    const NOTEID id = StoreWithFile(content, 1);
    SealStored(id);
    Key key{};
    {
        NOTEHANDLE note = Open(id);
        // Taken from the original note alone. That it opens both copies below shows that copying
        // does not seal the attachment under another key.
        key = KeyOf(note);
        VDBNoteClose(note);
    }
    // A note copied into another database, and a copy of the whole database.
    kvtest::CreatePlatformDatabase("other.vdb");
    DBHANDLE other = 0, copy = 0;
    ASSERT_EQ(NOERROR, VDBDbOpen("other.vdb", &other));
    NOTEID copiedID = 0;
    ASSERT_EQ(NOERROR,
              VDBDbCopyNote(DbHandle(), nullptr, nullptr, id, other, nullptr, nullptr, &copiedID, nullptr));
    ASSERT_EQ(NOERROR, VDBDbCreateAndCopy("secure.vdb", "copy.vdb", 0x7FFF, 0, 0, &copy));
    for (DBHANDLE db : {other, copy}) {
        // The single note gets a new ID in the other database, while a copy of the whole database
        // keeps the IDs of its notes.
        NOTEHANDLE note = Open(db == other ? copiedID : id, db);
        EXPECT_TRUE(Record(note).object.Header.ObjectType & OBJECT_ENCRYPTED);
        EXPECT_EQ(ERR_ATTACH_NEED_KEY, Extract(note, nullptr));
        std::string bytes;
        EXPECT_EQ(NOERROR, Extract(note, key.data(), &bytes));
        EXPECT_TRUE(content == bytes);
        VDBNoteClose(note);
    }
    VDBDbClose(other);
    VDBDbClose(copy);
}

} // namespace
