// Attachments of encrypted notes through the library: written back only
// once the note is decrypted with a key its reader holds, byte for byte,
// and kept readable when the decrypted note is saved.
#include <gtest/gtest.h>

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

TEST_F(SealedAttachmentsTest, ADecryptedNoteSavedKeepsItsAttachmentsReadable) {
    const NOTEID id = StoreEncrypted();
    {
        KVNote note = OpenNote(id);
        ASSERT_EQ(KVNOERROR, note.Decrypt());
        ASSERT_EQ(KVNOERROR, note.Save());
    }
    // Anyone may now read the note and its files, without any key.
    UseIdentity("carol.id", "carol-pass-5521");
    KVNote note = OpenNote(id);
    EXPECT_FALSE(note.IsEncrypted());
    ASSERT_EQ(KVNOERROR, note.Detach("packed.bin", KVString(P("out.bin").c_str())));
    EXPECT_TRUE(ReadFileBytes(P("out.bin")) == content_);
}

} // namespace
