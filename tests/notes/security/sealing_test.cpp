// Encrypting and decrypting notes through the library: for named secret keys
// and for people of the address book, who can open what, and what a failed
// or refused encryption leaves behind.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "folio/security.h"
#include "kvapi/kvapi.h"
#include "sectest.h"
#include "security/seal.h"

namespace {

using kvtest::ThrownBy;
using sectest::kAlicePassword;
using sectest::kBobPassword;

std::string Str(const KVString &s) {
    return s.GetTextPtr();
}

class SealingTest : public sectest::IdentityTest {
protected:
    void SetUp() override {
        IdentityTest::SetUp();
        if (HasFatalFailure())
            return;
        RegisterUser(*certifier_, "bob.id", "Babbage", "Bob", kBobPassword);
        RegisterUser(*certifier_, "carol.id", "Cray", "Carol", "carol-pass-5521");
        SECKFMPASSWORD password{};
        ASSERT_EQ(NOERROR, SECKFMCreatePassword(kAlicePassword, &password));
        ASSERT_EQ(NOERROR, SECIDCreateSecretKey("alice.id", &password, "Team"));
        SECKFMWipePassword(&password);
    }
    NOTEID StoreLetter() {
        return StoreNote(NOTE_CLASS_DOCUMENT, {{"Subject", DATATYPE_TEXT, "Salaries", ITEM_SUMMARY},
                                               {"Body", DATATYPE_TEXT, "the figures themselves", ITEM_SEAL},
                                               {"SecretEncryptionKeys", DATATYPE_TEXT, "Old", ITEM_SUMMARY}});
    }
    KVNote OpenNote(NOTEID id) {
        KVNote note(Db(), id);
        EXPECT_EQ(KVNOERROR, note.Open(0));
        return note;
    }
    std::string BodyText(const KVNote &note) {
        KVText body;
        KVSTATUS status = note.GetItem("Body", &body);
        return status == KVNOERROR ? Str(KVString(body[0])) : "<" + kvtest::StatusText(status) + ">";
    }
    // Encrypts the stored letter for the names and saves it.
    void EncryptStored(NOTEID id, const KVText &names) {
        KVNote note = OpenNote(id);
        ASSERT_EQ(KVNOERROR, note.Encrypt(names));
        ASSERT_EQ(KVNOERROR, note.Save());
        ASSERT_EQ(KVNOERROR, note.Close());
    }
    KVText Names(std::initializer_list<const char *> names) {
        KVText list;
        for (const char *name : names)
            EXPECT_EQ(KVNOERROR, list.Append(KVString(name)));
        return list;
    }
};

TEST_F(SealingTest, EncryptingForTwoKeysWritesBothNamesAndSealsTheFlaggedItems) {
    NOTEID id = StoreLetter();
    KVNote note = OpenNote(id);
    ASSERT_EQ(KVNOERROR, note.Encrypt(Names({"Team", "Bob Babbage/Example/GB"})));
    EXPECT_TRUE(note.IsEncrypted());
    KVText keys;
    ASSERT_EQ(KVNOERROR, note.GetItem("SecretEncryptionKeys", &keys));
    ASSERT_EQ(2u, keys.GetCount());
    EXPECT_EQ("Team", Str(KVString(keys[0])));
    EXPECT_EQ("Bob Babbage/Example/GB", Str(KVString(keys[1])));
    // The cache reflects the encrypted note: the body is no text any more,
    // while what was not flagged stays readable.
    EXPECT_NE("the figures themselves", BodyText(note));
    KVText subject;
    ASSERT_EQ(KVNOERROR, note.GetItem("Subject", &subject));
    EXPECT_EQ("Salaries", Str(KVString(subject[0])));
    ASSERT_EQ(KVNOERROR, note.Save());
    ASSERT_EQ(KVNOERROR, note.Close());
    // The stored note holds no trace of the sealed text.
    for (const kvtest::RawItem &item : ReadNote(id))
        EXPECT_EQ(std::string::npos, item.data.find("figures")) << item.name;
}

struct Reader {
    const char *name;
    const char *idPath;
    const char *password;
    KVSTATUS decrypt;
};

void PrintTo(const Reader &r, std::ostream *os) {
    *os << r.name;
}

class ReaderTest : public SealingTest, public ::testing::WithParamInterface<Reader> {};

TEST_P(ReaderTest, OnlyHoldersOfAKeyCanReadTheSealedItems) {
    NOTEID id = StoreLetter();
    EncryptStored(id, Names({"Team", "Bob Babbage/Example/GB"}));
    UseIdentity(GetParam().idPath, GetParam().password);
    KVNote note = OpenNote(id);
    ASSERT_TRUE(note.IsEncrypted());
    ASSERT_EQ(GetParam().decrypt, note.Decrypt());
    if (GetParam().decrypt == KVNOERROR) {
        EXPECT_FALSE(note.IsEncrypted());
        EXPECT_EQ("the figures themselves", BodyText(note));
        EXPECT_NE(nullptr, note.GetNoteBody()->GetAttachmentDecryptionKey());
    } else {
        // Unreadable, never garbage: the item is no text at all.
        EXPECT_TRUE(note.IsEncrypted());
        EXPECT_NE("the figures themselves", BodyText(note));
        EXPECT_EQ(nullptr, note.GetNoteBody()->GetAttachmentDecryptionKey());
    }
}

INSTANTIATE_TEST_SUITE_P(Readers, ReaderTest,
                         ::testing::Values(Reader{"SecretKeyHolder", "alice.id", kAlicePassword, KVNOERROR},
                                           Reader{"NamedPerson", "bob.id", kBobPassword, KVNOERROR},
                                           Reader{"Outsider", "carol.id", "carol-pass-5521", ERR_NO_KEY}),
                         [](const ::testing::TestParamInfo<Reader> &info) {
                             return std::string(info.param.name);
                         });

TEST_F(SealingTest, ASharedSecretKeyOpensTheNoteForItsNewHolder) {
    NOTEID id = StoreLetter();
    EncryptStored(id, Names({"Team"}));
    UseIdentity("carol.id", "carol-pass-5521");
    EXPECT_EQ(KVSTATUS(ERR_NO_KEY), OpenNote(id).Decrypt());
    SECKFMPASSWORD alice{}, carol{};
    ASSERT_EQ(NOERROR, SECKFMCreatePassword(kAlicePassword, &alice));
    ASSERT_EQ(NOERROR, SECKFMCreatePassword("carol-pass-5521", &carol));
    ASSERT_EQ(NOERROR, SECIDCopySecretKey("alice.id", &alice, "carol.id", &carol, "Team"));
    SECKFMWipePassword(&alice);
    SECKFMWipePassword(&carol);
    KVNote note = OpenNote(id);
    ASSERT_EQ(KVNOERROR, note.Decrypt());
    EXPECT_EQ("the figures themselves", BodyText(note));
}

TEST_F(SealingTest, OptionOneAlsoSealsForTheEncryptingUser) {
    NOTEID id = StoreLetter();
    {
        KVNote note = OpenNote(id);
        ASSERT_EQ(KVNOERROR,
                  note.CreateItem(KVString("SecretEncryptionKeys"), KVText(Names({"Bob Babbage/Example/GB"})),
                                  KVITEMFLAG_SUMMARY, KVITEMOPTION_REPLACE_SAME_NAME, nullptr));
        ASSERT_EQ(KVNOERROR, note.Encrypt(KVENCRYPTOPTION_PLATFORM_1));
        ASSERT_EQ(KVNOERROR, note.Save());
    }
    // Alice holds no named key but sealed it for herself as well.
    KVNote note = OpenNote(id);
    ASSERT_EQ(KVNOERROR, note.Decrypt());
    EXPECT_EQ("the figures themselves", BodyText(note));
    UseIdentity("carol.id", "carol-pass-5521");
    EXPECT_EQ(KVSTATUS(ERR_NO_KEY), OpenNote(id).Decrypt());
}

// Alice seals the letter for Bob; Bob opens it, decrypts it and saves it,
// with or without a change (and signed or not): the saved note is sealed
// again for the keys it names, so Carol, who holds none, still reads
// nothing, while Bob's open note stays readable to him.
TEST_F(SealingTest, ADecryptedNoteIsSavedSealedForTheKeysItNames) {
    struct Case {
        const char *what;
        const char *body; // the new body, or null for no change
        bool sign;
    } cases[] = {
        {"saved unchanged", nullptr, false},
        {"saved with a change", "the revised figures", false},
        {"signed and saved with a change", "the revised figures", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        UseIdentity("alice.id", kAlicePassword);
        const NOTEID id = StoreLetter();
        EncryptStored(id, Names({"Bob Babbage/Example/GB"}));
        const std::string body = c.body ? c.body : "the figures themselves";
        UseIdentity("bob.id", kBobPassword);
        {
            KVNote note = OpenNote(id);
            ASSERT_EQ(KVNOERROR, note.Decrypt());
            if (c.body) {
                KVText text;
                ASSERT_EQ(KVNOERROR, note.GetItem("Body", &text));
                ASSERT_EQ(KVNOERROR, text.SetValue(KVString(c.body), 1));
            }
            if (c.sign)
                ASSERT_EQ(KVNOERROR, note.Sign());
            ASSERT_EQ(KVNOERROR, note.Save());
            EXPECT_FALSE(note.IsEncrypted());
            EXPECT_EQ(body, BodyText(note));
        }
        for (const kvtest::RawItem &item : ReadNote(id))
            EXPECT_EQ(std::string::npos, item.data.find("figures")) << item.name;
        UseIdentity("carol.id", "carol-pass-5521");
        {
            KVNote note = OpenNote(id);
            EXPECT_TRUE(note.IsEncrypted());
            EXPECT_EQ(KVSTATUS(ERR_NO_KEY), note.Decrypt());
            EXPECT_NE(body, BodyText(note));
        }
        UseIdentity("bob.id", kBobPassword);
        KVNote note = OpenNote(id);
        EXPECT_TRUE(note.IsEncrypted());
        ASSERT_EQ(KVNOERROR, note.Decrypt());
        EXPECT_EQ(body, BodyText(note));
        if (c.sign)
            EXPECT_TRUE(note.IsSigned());
    }
}

// A decrypted note that cannot be sealed again for the keys it names now
// is not saved: the stored note stays sealed as it was, and the open note
// as the caller left it.
TEST_F(SealingTest, ADecryptedNoteThatCannotBeSealedAgainIsNotSaved) {
    const NOTEID id = StoreLetter();
    EncryptStored(id, Names({"Bob Babbage/Example/GB"}));
    UseIdentity("bob.id", kBobPassword);
    {
        KVNote note = OpenNote(id);
        ASSERT_EQ(KVNOERROR, note.Decrypt());
        ASSERT_EQ(KVNOERROR,
                  note.CreateItem(KVString("SecretEncryptionKeys"), KVText(Names({"Nobody/Example/GB"})),
                                  KVITEMFLAG_SUMMARY, KVITEMOPTION_REPLACE_SAME_NAME, nullptr));
        EXPECT_EQ(KVSTATUS(ERR_ENCRYPT_KEY_NOT_FOUND), note.Save());
        EXPECT_FALSE(note.IsEncrypted());
        EXPECT_EQ("the figures themselves", BodyText(note));
    }
    KVNote note = OpenNote(id);
    EXPECT_TRUE(note.IsEncrypted());
    ASSERT_EQ(KVNOERROR, note.Decrypt());
    EXPECT_EQ("the figures themselves", BodyText(note));
}

TEST_F(SealingTest, RefusedEncryptionsChangeNothing) {
    NOTEID id = StoreLetter();
    KVNote note = OpenNote(id);
    EXPECT_EQ(KVERR_INVALID_PARAMETER, note.Encrypt(static_cast<KVENCRYPTOPTION>(2)));
    EXPECT_EQ(KVERR_UNINITIALIZED_OBJECT_PARAMETER, note.Encrypt(KVText()));
    EXPECT_EQ(KVERR_NULL_STRING_PARAMETER, note.Encrypt(KVString("")));
    KVText emptyFirst = Names({"Team"});
    ASSERT_EQ(KVNOERROR, emptyFirst.Insert(0, KVString("")));
    ASSERT_EQ(2u, emptyFirst.GetCount());
    EXPECT_EQ(KVERR_NULL_STRING_PARAMETER, note.Encrypt(emptyFirst));
    // A name that is neither a held key nor a person of the address book.
    EXPECT_EQ(KVSTATUS(ERR_ENCRYPT_KEY_NOT_FOUND), note.Encrypt(Names({"Nobody/Example/GB"})));
    EXPECT_FALSE(note.IsEncrypted());
    EXPECT_EQ("the figures themselves", BodyText(note));
    EXPECT_EQ(KVERR_NOTE_CLOSED, KVNote(Db(), id).Decrypt());
}

TEST_F(SealingTest, APersonCertifiedByAnUntrustedCertifierGetsNoKey) {
    // The address book may hold anyone; only people whose certificate leads
    // to the sealer's own organisation receive the key.
    std::unique_ptr<KVCertifier> other = OtherCertifier("other.id", "Elsewhere");
    RegisterUser(*other, "mallory.id", "Mallory", "", "mallory-pass-1");
    NOTEID id = StoreLetter();
    KVNote note = OpenNote(id);
    EXPECT_EQ(KVSTATUS(ERR_CERT_UNTRUSTED), note.Encrypt(Names({"Mallory/Elsewhere"})));
    EXPECT_FALSE(note.IsEncrypted());
}

TEST_F(SealingTest, AnAlteredSealedValueIsRefusedAndTheNoteStaysWhollySealed) {
    NOTEID id = StoreNote(NOTE_CLASS_DOCUMENT, {{"First", DATATYPE_TEXT, "one", ITEM_SEAL},
                                                {"Second", DATATYPE_TEXT, "two", ITEM_SEAL}});
    EncryptStored(id, Names({"Team"}));
    NOTEHANDLE raw = 0;
    kvtest::Check(VDBNoteOpen(DbHandle(), id, 0, &raw), "VDBNoteOpen");
    BLOCKID item{}, value{};
    DWORD length = 0;
    kvtest::Check(VDBItemInfo(raw, "Second", 6, &item, nullptr, &value, &length), "VDBItemInfo");
    char *p = static_cast<char *>(OSLockObject(value.pool)) + value.block;
    p[length - 1] = static_cast<char>(p[length - 1] ^ 0x40);
    OSUnlockObject(value.pool);
    EXPECT_EQ(ERR_SEAL_CORRUPT, VDBNoteDecrypt(raw, 0, nullptr));
    BOOL sealed = FALSE;
    ASSERT_EQ(NOERROR, VDBNoteIsSignedOrSealed(raw, nullptr, &sealed));
    EXPECT_TRUE(sealed);
    WORD type = 0;
    kvtest::Check(VDBItemInfo(raw, "First", 5, nullptr, &type, nullptr, nullptr), "VDBItemInfo");
    EXPECT_EQ(DATATYPE_SEALED, type);
    VDBNoteClose(raw);
}

// A seal hides each item but does not prove the set: a writer may drop a
// sealed item or put a clear one of the same name in its place. A note both
// signed and sealed (the signature is made over the sealed values, so it is
// checked before Decrypt) shows either change as a signature that fails.
TEST_F(SealingTest, ASignedSealedNoteShowsADroppedOrReplacedSealedItem) {
    struct Case {
        const char *what;
        bool addClear;
    } cases[] = {{"sealed item dropped", false}, {"clear item of the same name put in", true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        NOTEID id =
            StoreNote(NOTE_CLASS_DOCUMENT, {{"Subject", DATATYPE_TEXT, "Salaries", ITEM_SIGN},
                                            {"Body", DATATYPE_TEXT, "the figures", ITEM_SEAL | ITEM_SIGN}});
        {
            KVNote note = OpenNote(id);
            ASSERT_EQ(KVNOERROR, note.Sign());
            ASSERT_EQ(KVNOERROR, note.Encrypt(Names({"Team"})));
            ASSERT_EQ(KVNOERROR, note.Save());
            ASSERT_EQ(KVNOERROR, note.Close());
        }
        {
            // Untouched, the signature (made over the sealed values) holds
            // and the seal opens.
            KVNote note = OpenNote(id);
            EXPECT_EQ(sectest::kAliceName, Str(note.GetSigner()));
            ASSERT_EQ(KVNOERROR, note.Decrypt());
        }
        NOTEHANDLE raw = 0;
        kvtest::Check(VDBNoteOpen(DbHandle(), id, 0, &raw), "VDBNoteOpen");
        kvtest::Check(VDBItemDelete(raw, "Body", 4), "VDBItemDelete");
        if (c.addClear)
            kvtest::Check(VDBItemAppend(raw, ITEM_SIGN, "Body", 4, DATATYPE_TEXT, "forged", 6),
                          "VDBItemAppend");
        kvtest::Check(VDBNoteUpdate(raw, 0), "VDBNoteUpdate");
        VDBNoteClose(raw);
        KVNote note = OpenNote(id);
        EXPECT_EQ(KVMakeKVSTATUS(ERR_SIGNATURE_INVALID), ThrownBy([&] { note.GetSigner(); }));
    }
}

TEST_F(SealingTest, TheAttachmentKeyOfDecryptIsTheOneTheSealedNoteCarries) {
    NOTEID id = StoreLetter();
    EncryptStored(id, Names({"Team"}));
    NOTEHANDLE raw = 0;
    kvtest::Check(VDBNoteOpen(DbHandle(), id, 0, &raw), "VDBNoteOpen");
    uint8_t carried[SEAL_ATTACHMENT_KEY_SIZE] = {};
    ASSERT_EQ(NOERROR, folio::security::SealNoteAttachmentKey(raw, carried));
    VDBNoteClose(raw);
    KVNote note = OpenNote(id);
    ASSERT_EQ(KVNOERROR, note.Decrypt());
    const uint8_t *key = note.GetNoteBody()->GetAttachmentDecryptionKey();
    ASSERT_NE(nullptr, key);
    EXPECT_EQ(0, memcmp(key, carried, sizeof carried));
    // Without a key the note's attachment key is not handed out.
    UseIdentity("carol.id", "carol-pass-5521");
    kvtest::Check(VDBNoteOpen(DbHandle(), id, 0, &raw), "VDBNoteOpen");
    EXPECT_EQ(ERR_NO_KEY, folio::security::SealNoteAttachmentKey(raw, carried));
    VDBNoteClose(raw);
}

TEST_F(SealingTest, IsEncryptedAnswersFalseWhenThePlatformCannotTell) {
    NOTEID id = StoreLetter();
    EncryptStored(id, Names({"Team"}));
    KVNote note = OpenNote(id);
    ASSERT_TRUE(note.IsEncrypted());
    // The platform note goes away under the open body: the test fails, and
    // the answer is a plain "no" instead of whatever the flag held.
    KVNoteBody *body = note.GetNoteBody();
    ASSERT_EQ(NOERROR, VDBNoteClose(body->GetNoteHandle()));
    EXPECT_EQ(0, note.IsEncrypted());
    EXPECT_EQ(0, note.IsSigned());
}

} // namespace
