// No secret in the clear: after registration, signing, sealing, secret-key
// sharing and failed attempts, no password and no private key is found in any
// file of the data directory (databases, address book, ID files, logs),
// in a status text, or in an item; the password files themselves excepted.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "folio/os.h"
#include "folio/security.h"
#include "kvapi/kvapi.h"
#include "sectest.h"

namespace {

using sectest::kAlicePassword;
using sectest::kBobPassword;
using sectest::kCertifierPassword;

// What a private key in the clear looks like in DER: the rsaEncryption
// algorithm identifier followed by an OCTET STRING (PKCS#8). A public key
// carries the same identifier followed by a BIT STRING instead.
const std::string kPrivateKeyMarker("\x2a\x86\x48\x86\xf7\x0d\x01\x01\x01\x05\x00\x04", 12);
// The start of a bare RSA private key: version 0, then the modulus.
const std::string kRsaPrivateMarker("\x02\x01\x00\x02\x82\x01\x01\x00", 8);

class SecretsTest : public sectest::IdentityTest {};

TEST_F(SecretsTest, NoPasswordOrPrivateKeyIsLeftInTheClear) {
    RegisterUser(*certifier_, "bob.id", "Babbage", "Bob", kBobPassword);
    SECKFMPASSWORD alice{}, bob{};
    ASSERT_EQ(NOERROR, SECKFMCreatePassword(kAlicePassword, &alice));
    ASSERT_EQ(NOERROR, SECKFMCreatePassword(kBobPassword, &bob));
    EXPECT_EQ(std::string::npos,
              std::string(reinterpret_cast<char *>(&alice), sizeof alice).find(kAlicePassword));
    ASSERT_EQ(NOERROR, SECIDCreateSecretKey("alice.id", &alice, "Team"));
    ASSERT_EQ(NOERROR, SECIDCopySecretKey("alice.id", &alice, "bob.id", &bob, "Team"));
    SECKFMWipePassword(&alice);
    SECKFMWipePassword(&bob);
    EXPECT_EQ(std::string(sizeof alice, '\0'), std::string(reinterpret_cast<char *>(&alice), sizeof alice));

    // A new note, encrypted before it is first stored.
    {
        KVSTATUS status = KVNOERROR;
        KVNoteBody *body = new KVNoteBody(Db(), KVNOTETYPE_DOCUMENT, &status);
        ASSERT_EQ(KVNOERROR, status);
        KVNote note;
        note = body;
        const std::string subject = "plans", text = "the plans themselves";
        ASSERT_EQ(KVNOERROR,
                  note.CreateItem("Subject", DATATYPE_TEXT, subject.data(), uint32_t(subject.size()),
                                  ITEM_SIGN, KVITEMOPTION_REPLACE_SAME_NAME, nullptr));
        ASSERT_EQ(KVNOERROR, note.CreateItem("Body", DATATYPE_TEXT, text.data(), uint32_t(text.size()),
                                             ITEM_SEAL, KVITEMOPTION_REPLACE_SAME_NAME, nullptr));
        KVText names;
        ASSERT_EQ(KVNOERROR, names.Append(KVString("Team")));
        ASSERT_EQ(KVNOERROR, names.Append(KVString("Bob Babbage/Example/GB")));
        ASSERT_EQ(KVNOERROR, note.Encrypt(names));
        ASSERT_EQ(KVNOERROR, note.Sign());
        ASSERT_EQ(KVNOERROR, note.Save());
        EXPECT_TRUE(note.IsEncrypted());
        EXPECT_TRUE(note.IsSigned());
        ASSERT_EQ(KVNOERROR, note.Close());
    }
    // Failed attempts: their statuses and details name no password.
    KVCertifier wrong;
    KVSTATUS refused = Session().GetCertifier("org.id", DaysFromNow(1), &wrong, "guessed-password", "");
    ASSERT_EQ(KVSTATUS(ERR_ID_WRONG_PASSWORD), refused);
    std::string text = kvtest::StatusText(refused);
    EXPECT_EQ(std::string::npos, text.find("guessed"));
    EXPECT_EQ(std::string::npos, text.find(kCertifierPassword));
    ASSERT_EQ(KVNOERROR, certifier_->Recertify("bob.id", DaysFromNow(60), "", ""));

    // Every file but the password files.
    int scanned = 0;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(DataDir().Path())) {
        if (!entry.is_regular_file() || entry.path().extension() == ".pw")
            continue;
        const std::string bytes = sectest::ReadFileBytes(entry.path().string());
        const std::string name = entry.path().filename().string();
        ++scanned;
        for (const char *password : {kCertifierPassword, kAlicePassword, kBobPassword, "guessed-password"})
            EXPECT_EQ(std::string::npos, bytes.find(password)) << name << " holds a password";
        EXPECT_EQ(std::string::npos, bytes.find(kPrivateKeyMarker)) << name << " holds a private key";
        EXPECT_EQ(std::string::npos, bytes.find(kRsaPrivateMarker)) << name << " holds a private key";
        EXPECT_EQ(std::string::npos, bytes.find("the plans themselves")) << name << " holds sealed text";
    }
    EXPECT_GE(scanned, 5); // the ID files, the database and the address book at least

    // ID files and the address book are the process user's alone.
    for (const char *file : {"org.id", "alice.id", "bob.id"}) {
        struct stat info {};
        ASSERT_EQ(0, stat(DataDir().File(file).c_str(), &info));
        EXPECT_EQ(0600u, info.st_mode & 0777) << file;
    }
}

} // namespace
