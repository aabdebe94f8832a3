// Fixture of the security tests: a started session with an open database, an
// organisation certifier "Example" (country GB) created through the session,
// and the user Alice registered by it and made the process's identity
// (KeyFileName, and a password file readable only by its owner); every
// identity may register users in the address book.
#ifndef KVTEST_SECTEST_H
#define KVTEST_SECTEST_H

#include <fstream>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "folio/acl.h"
#include "kvdbtest.h"

namespace sectest {

constexpr const char *kCertifierPassword = "Certifier pass phrase 7";
constexpr const char *kAlicePassword = "alice-pass-4832";
constexpr const char *kBobPassword = "bob-pass-1195";
constexpr const char *kOrgName = "O=Example/C=GB";
constexpr const char *kAliceName = "CN=Alice Lovelace/O=Example/C=GB";
constexpr const char *kBobName = "CN=Bob Babbage/O=Example/C=GB";

inline std::string ReadFileBytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFileBytes(const std::string &path, const std::string &bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

class IdentityTest : public kvtest::OpenDatabaseTest {
protected:
    IdentityTest() : OpenDatabaseTest("secure.vdb") {}

    void SetUp() override {
        OpenDatabaseTest::SetUp();
        if (HasFatalFailure())
            return;
        certifier_ = std::make_unique<KVCertifier>();
        KVRegistrationOptions options;
        options.SetPassword(kCertifierPassword);
        options.SetCountry("GB");
        ASSERT_EQ(KVNOERROR, Session().CreateCertifier("org.id", options, "Example", DaysFromNow(365),
                                                       certifier_.get(), ""));
        RegisterUser(*certifier_, "alice.id", "Lovelace", "Alice", kAlicePassword);
        LetEveryIdentityRegister();
        UseIdentity("alice.id", kAlicePassword);
    }
    void TearDown() override {
        certifier_.reset();
        OpenDatabaseTest::TearDown();
    }

    KVDatetime DaysFromNow(int days) {
        KVDatetime when = Session().GetCurrentDatetime();
        when.AdjustDate(0, days, 0);
        return when;
    }
    void RegisterUser(KVCertifier &certifier, const char *idPath, const char *last, const char *first,
                      const char *password) {
        KVRegistrationOptions options;
        options.SetPassword(password);
        ASSERT_EQ(KVNOERROR, options.SetMinPasswordLength(8));
        ASSERT_EQ(KVNOERROR, certifier.RegisterUser(idPath, options, last, first, ""));
    }
    // The address book is its maker's (the ini's user) to change; the tests
    // register users as each identity they take, so every user may add to it.
    static void LetEveryIdentityRegister() {
        DBHANDLE book = NULLHANDLE;
        ASSERT_EQ(NOERROR, VDBDbOpen("names.vdb", &book));
        DHANDLE acl = NULLHANDLE;
        STATUS status = VDBDbReadACL(book, &acl);
        if (status == NOERROR)
            status = ACLUpdateEntry(acl, nullptr, ACL_UPDATE_LEVEL, nullptr, ACCLEVEL_AUTHOR, nullptr, 0);
        if (status == NOERROR)
            status = VDBDbStoreACL(book, acl, 0, 0);
        if (acl != NULLHANDLE)
            OSMemFree(acl);
        VDBDbClose(book);
        ASSERT_EQ(NOERROR, status);
    }
    // Makes the ID file the process's identity, its password in a file that
    // only the owner may read.
    void UseIdentity(const std::string &idPath, const std::string &password) {
        std::string passwordFile = idPath + ".pw";
        std::string full = DataDir().File(passwordFile);
        WriteFileBytes(full, password + "\n");
        ASSERT_EQ(0, chmod(full.c_str(), 0600));
        ASSERT_EQ(KVNOERROR, Session().SetEnvironmentString("KeyFileName", idPath.c_str()));
        ASSERT_EQ(KVNOERROR, Session().SetEnvironmentString("KeyFilePasswordFile", passwordFile.c_str()));
    }
    // A certifier of another organisation, opened.
    std::unique_ptr<KVCertifier> OtherCertifier(const char *idPath, const char *organisation) {
        auto other = std::make_unique<KVCertifier>();
        KVRegistrationOptions options;
        options.SetPassword(kCertifierPassword);
        EXPECT_EQ(KVNOERROR, Session().CreateCertifier(idPath, options, organisation, DaysFromNow(365),
                                                       other.get(), ""));
        return other;
    }

    std::unique_ptr<KVCertifier> certifier_;
};

} // namespace sectest

#endif
