// Attachments of encrypted notes through the library: written back only
// once the note is decrypted with a key its reader holds, byte for byte,
// and kept readable when the decrypted note is saved.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <random>
#include <string>

#include "folio/security.h"
#include "kvapi/kvapi.h"
#include "sectest.h"

namespace {

using sectest::ReadFileBytes;
using sectest::WriteFileBytes;

std::string Content(size_t size) {
    std::string out(size, '\0');
    std::mt19937 random(7);
    for (size_t i = 0; i < size; ++i)
        out[i] = static_cast<char>(random() & 0xFF);
    return out;
}

class SealedAttachmentsTest : public sectest::IdentityTest {
protected:
    void SetUp() override {
        IdentityTest::SetUp();
        if (HasFatalFailure())
            return;
        RegisterUser(*certifier_, "carol.id", "Cray", "Carol", "carol-pass-5521");
        content_ = Content(3 * (1u << 20) + 17);
        WriteFileBytes(P("big.bin"), content_);
    }
    std::string P(const std::string &name) const { return DataDir().File(name); }
    KVNote OpenNote(NOTEID id) {
        KVNote note(Db(), id);
        EXPECT_EQ(KVNOERROR, note.Open(0));
        return note;
    }
    // A saved note with the file attached twice (compressed and not),
    // encrypted for its author and saved again.
    NOTEID StoreEncrypted() {
        KVSTATUS status = KVNOERROR;
        KVNoteBody *body = new KVNoteBody(Db(), KVNOTETYPE_DOCUMENT, &status);
        EXPECT_EQ(KVNOERROR, status);
        KVNote note;
        note = body;
        KVAttachment made;
        EXPECT_EQ(KVNOERROR, note.CreateAttachment(KVString(P("big.bin").c_str()), "packed.bin", 1, &made));
        EXPECT_EQ(KVNOERROR, note.CreateAttachment(KVString(P("big.bin").c_str()), "plain.bin", 0, &made));
        EXPECT_EQ(KVNOERROR, note.Save());
        EXPECT_EQ(KVNOERROR, note.Encrypt(KVENCRYPTOPTION_PLATFORM_1));
        EXPECT_EQ(KVNOERROR, note.Save());
        return note.GetNoteID();
    }
    std::string content_;
};

TEST_F(SealedAttachmentsTest, AttachmentsAreWrittenBackOnlyAfterDecrypting) {
    const NOTEID id = StoreEncrypted();
    KVNote note = OpenNote(id);
    ASSERT_TRUE(note.IsEncrypted());
    KVAttachment packed;
    ASSERT_EQ(KVNOERROR, note.GetAttachment("packed.bin", &packed));
    EXPECT_EQ(KVSTATUS(ERR_ATTACH_NEED_KEY), packed.Detach(KVString(P("out.bin").c_str())));
    EXPECT_EQ(KVSTATUS(ERR_ATTACH_NEED_KEY), note.Detach("plain.bin", KVString(P("out.bin").c_str())));
    EXPECT_FALSE(std::ifstream(P("out.bin")).good());

    ASSERT_EQ(KVNOERROR, note.Decrypt());
    for (const char *name : {"packed.bin", "plain.bin"}) {
        SCOPED_TRACE(name);
        const std::string out = P(std::string("out-") + name);
        ASSERT_EQ(KVNOERROR, note.Detach(name, KVString(out.c_str())));
        EXPECT_TRUE(ReadFileBytes(out) == content_);
    }
    KVAttachment plain;
    ASSERT_EQ(KVNOERROR, note.GetAttachment("plain.bin", &plain));
    ASSERT_EQ(KVNOERROR, plain.Detach(KVString(P("again.bin").c_str())));
    EXPECT_TRUE(ReadFileBytes(P("again.bin")) == content_);
}

TEST_F(SealedAttachmentsTest, AReaderWithoutTheKeyGetsNoFile) {
    const NOTEID id = StoreEncrypted();
    UseIdentity("carol.id", "carol-pass-5521");
    KVNote note = OpenNote(id);
    EXPECT_EQ(KVSTATUS(ERR_NO_KEY), note.Decrypt());
    EXPECT_EQ(KVSTATUS(ERR_ATTACH_NEED_KEY), note.Detach("plain.bin", KVString(P("out.bin").c_str())));
    EXPECT_FALSE(std::ifstream(P("out.bin")).good());
}

TEST_F(SealedAttachmentsTest, ADecryptedNoteSavedStaysSealedAndKeepsItsAttachmentsReadable) {
    const NOTEID id = StoreEncrypted();
    {
        KVNote note = OpenNote(id);
        ASSERT_EQ(KVNOERROR, note.Decrypt());
        ASSERT_EQ(KVNOERROR, note.Save());
        // Still open to its saver, files included.
        ASSERT_EQ(KVNOERROR, note.Detach("plain.bin", KVString(P("saved.bin").c_str())));
        EXPECT_TRUE(ReadFileBytes(P("saved.bin")) == content_);
    }
    // Sealed for its author alone, it is saved sealed for her again: her
    // files open with the key the seal kept, and nobody else's.
    {
        KVNote note = OpenNote(id);
        EXPECT_TRUE(note.IsEncrypted());
        ASSERT_EQ(KVNOERROR, note.Decrypt());
        ASSERT_EQ(KVNOERROR, note.Detach("packed.bin", KVString(P("out.bin").c_str())));
        EXPECT_TRUE(ReadFileBytes(P("out.bin")) == content_);
    }
    UseIdentity("carol.id", "carol-pass-5521");
    KVNote note = OpenNote(id);
    EXPECT_TRUE(note.IsEncrypted());
    EXPECT_EQ(KVSTATUS(ERR_NO_KEY), note.Decrypt());
    EXPECT_EQ(KVSTATUS(ERR_ATTACH_NEED_KEY), note.Detach("packed.bin", KVString(P("other.bin").c_str())));
    EXPECT_FALSE(std::ifstream(P("other.bin")).good());
}

// The object the first "$FILE" of an open note names.
DWORD FileObjectOf(NOTEHANDLE note) {
    BLOCKID item{}, value{};
    DWORD length = 0;
    EXPECT_EQ(NOERROR, VDBItemInfo(note, "$FILE", 5, &item, nullptr, &value, &length));
    if (length < 2 + sizeof(FILEOBJECT))
        return 0;
    FILEOBJECT object;
    std::memcpy(&object, static_cast<const char *>(OSLockBlock(value)) + 2, sizeof object);
    OSUnlockBlock(value);
    return object.Header.RRV;
}

// The objects sealing makes for an in-memory copy belong to it until a
// store: closed unstored, the copy frees them; once any holder is stored
// into the database they stay, and the note sealed from keeps its own.
TEST_F(SealedAttachmentsTest, ObjectsOfASealedCopyNeverStoredAreFreedWhenItIsClosed) {
    auto exists = [&](DWORD object) {
        DWORD size = 0;
        return VDBDbGetObjectSize(DbHandle(), object, 0, &size, nullptr, nullptr) == NOERROR;
    };
    struct Case {
        const char *name;
        bool copyKept;   // a copy of the sealed note is still open when it closes
        bool copyStored; // ... and is then stored
        bool sealedStored;
    };
    const Case cases[] = {
        {"closed unstored", false, false, false},
        {"stored, then closed", false, false, true},
        {"a copy still open", true, false, false},
        {"a copy stored", true, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        NOTEHANDLE stored = NULLHANDLE, sealed = NULLHANDLE, copy = NULLHANDLE;
        ASSERT_EQ(NOERROR, VDBNoteCreate(DbHandle(), &stored));
        ASSERT_EQ(NOERROR, VDBNoteAttachFile(stored, "$FILE", 5, P("big.bin").c_str(), "big.bin", 0));
        ASSERT_EQ(NOERROR, VDBNoteUpdate(stored, 0));
        const DWORD clear = FileObjectOf(stored);
        ASSERT_EQ(NOERROR, VDBNoteCopyAndEncrypt(stored, SEAL_FOR_SELF, &sealed));
        const DWORD object = FileObjectOf(sealed);
        ASSERT_NE(clear, object);
        ASSERT_TRUE(exists(object));
        if (c.copyKept) {
            ASSERT_EQ(NOERROR, VDBNoteCopy(sealed, &copy));
        }
        if (c.sealedStored) {
            ASSERT_EQ(NOERROR, VDBNoteUpdate(sealed, 0));
        }
        ASSERT_EQ(NOERROR, VDBNoteClose(sealed));
        if (copy != NULLHANDLE) {
            EXPECT_TRUE(exists(object)) << "freed while a copy still names it";
            if (c.copyStored) {
                ASSERT_EQ(NOERROR, VDBNoteUpdate(copy, 0));
            }
            ASSERT_EQ(NOERROR, VDBNoteClose(copy));
        }
        const bool storedSealed = c.sealedStored || c.copyStored;
        EXPECT_EQ(storedSealed, exists(object));
        // The sealed note stored over the clear one frees the clear object;
        // unstored, the note sealed from keeps it.
        if (!storedSealed || c.sealedStored) {
            EXPECT_EQ(!storedSealed, exists(clear));
        }
        if (storedSealed) {
            NOTEHANDLE reopened = NULLHANDLE;
            NOTEID id = 0;
            ASSERT_EQ(NOERROR, VDBNoteGetInfo(stored, NOTE_INFO_ID, &id));
            ASSERT_EQ(NOERROR, VDBNoteOpen(DbHandle(), id, 0, &reopened));
            BYTE key[SEAL_ATTACHMENT_KEY_SIZE];
            ASSERT_EQ(NOERROR, VDBNoteDecrypt(reopened, 0, key));
            BLOCKID item{};
            ASSERT_EQ(NOERROR, VDBItemInfo(reopened, "$FILE", 5, &item, nullptr, nullptr, nullptr));
            ASSERT_EQ(NOERROR, VDBNoteExtractFile(reopened, item, P("out.bin").c_str(), key));
            EXPECT_TRUE(ReadFileBytes(P("out.bin")) == content_);
            VDBNoteClose(reopened);
        }
        VDBNoteClose(stored);
    }
}

} // namespace
