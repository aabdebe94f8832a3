// Registration options, ID files and certifiers: defaults and range checks,
// the session's certifier calls, registration of users, servers and
// certifiers, the facts of ID files, and the refusals of each.
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>

#include "folio/acl.h"
#include "folio/names.h"
#include "folio/security.h"
#include "kvapi/kvapi.h"
#include "sectest.h"

namespace {

using kvtest::ThrownBy;
using sectest::kAlicePassword;
using sectest::kCertifierPassword;
using sectest::ReadFileBytes;
using sectest::WriteFileBytes;

// Gives a std::string, so that the assertions compare characters and print them on failure.
std::string Str(const KVString &s) {
    return s.GetTextPtr();
}

// --- Options (no session needed) ---------------------------------------------

TEST(RegistrationOptionsTest, DefaultsAndClassID) {
    // A fresh object reports null texts, not merely empty ones, and zero flags. The default client
    // type is what those zero flags read as.
    KVRegistrationOptions options;
    EXPECT_EQ(KVIDTYPE_HIERARCHICAL, options.GetIDType());
    EXPECT_EQ(KVMAILPROGRAM_FOLIO, options.GetMailProgram());
    EXPECT_EQ(0u, options.GetMinPasswordLength());
    EXPECT_EQ(0u, options.GetFlags());
    EXPECT_EQ(KVCLIENTTYPE_DEFAULT, options.GetClientType());
    for (const KVString &text :
         {options.GetAdministrator(), options.GetComment(), options.GetCountry(),
          options.GetForwardingAddress(), options.GetLocalAdministrator(), options.GetLocation(),
          options.GetMailFilepath(), options.GetMailServer(), options.GetNetworkName(),
          options.GetOrganizationUnit(), options.GetPassword(), options.GetProfileNames(),
          options.GetRegistrationServer(), options.GetTitle()})
        EXPECT_TRUE(text.IsNull());
    EXPECT_EQ(KVCLASSID(204), options.GetClassID());
}

// One call of one setter: name labels the test, set applies the value, and expected is the status
// it must return.
struct SetterCase {
    const char *name;
    std::function<KVSTATUS(KVRegistrationOptions &)> set;
    KVSTATUS expected;
};

// GoogleTest finds this by argument lookup and prints the case's name instead of the raw bytes of
// the struct.
void PrintTo(const SetterCase &c, std::ostream *os) {
    *os << c.name;
}

class OptionSetterTest : public ::testing::TestWithParam<SetterCase> {};

TEST_P(OptionSetterTest, AcceptsOnlyItsValuesAndKeepsTheOldOneOnRefusal) {
    KVRegistrationOptions options;
    // The copy is taken before the setter runs and serves as the record of the old values.
    KVRegistrationOptions before(options);
    EXPECT_EQ(GetParam().expected, GetParam().set(options));
    if (GetParam().expected != KVNOERROR) {
        EXPECT_EQ(before.GetIDType(), options.GetIDType());
        EXPECT_EQ(before.GetMailProgram(), options.GetMailProgram());
        EXPECT_EQ(before.GetMinPasswordLength(), options.GetMinPasswordLength());
        // The client type is stored inside the flags, so this comparison also covers a refused
        // SetClientType.
        EXPECT_EQ(before.GetFlags(), options.GetFlags());
    }
}

// The cases sit on the edges of each range: a minimum length of 31 passes and 32 does not, and ID
// types 0 and 1 pass while -1 and 2 do not. Mail programs are not one continuous range, since 99
// is accepted but 3 and 100 are refused.
INSTANTIATE_TEST_SUITE_P(
    Setters, OptionSetterTest,
    ::testing::Values(
        SetterCase{"MinLength31", [](auto &o) { return o.SetMinPasswordLength(31); }, KVNOERROR},
        SetterCase{"MinLength32", [](auto &o) { return o.SetMinPasswordLength(32); },
                   KVERR_INVALID_PARAMETER},
        SetterCase{"IDType0", [](auto &o) { return o.SetIDType(KVIDTYPE(0)); }, KVNOERROR},
        SetterCase{"IDType1", [](auto &o) { return o.SetIDType(KVIDTYPE(1)); }, KVNOERROR},
        SetterCase{"IDType2", [](auto &o) { return o.SetIDType(KVIDTYPE(2)); }, KVERR_INVALID_PARAMETER},
        SetterCase{"IDType3", [](auto &o) { return o.SetIDType(KVIDTYPE(3)); }, KVERR_INVALID_PARAMETER},
        SetterCase{"IDTypeMinus1", [](auto &o) { return o.SetIDType(KVIDTYPE(-1)); },
                   KVERR_INVALID_PARAMETER},
        SetterCase{"Mail99", [](auto &o) { return o.SetMailProgram(KVMAILPROGRAM(99)); }, KVNOERROR},
        SetterCase{"Mail3", [](auto &o) { return o.SetMailProgram(KVMAILPROGRAM(3)); },
                   KVERR_INVALID_PARAMETER},
        SetterCase{"Mail100", [](auto &o) { return o.SetMailProgram(KVMAILPROGRAM(100)); },
                   KVERR_INVALID_PARAMETER},
        SetterCase{"Client3", [](auto &o) { return o.SetClientType(KVCLIENTTYPE(3)); },
                   KVERR_INVALID_PARAMETER}),
    [](const ::testing::TestParamInfo<SetterCase> &info) { return std::string(info.param.name); });

// Type 2 sets bit 0x80, type 0 sets bit 0x100 and type 1 clears both. Starting from 0x1003, type 2
// gives 0x1083, type 0 then gives 0x1103, and type 1 returns to 0x1003. The bits 0x1003 belong to
// other options and must survive each change.
TEST(RegistrationOptionsTest, ClientTypeLivesInTwoFlagBitsAndLeavesTheOthersAlone) {
    KVRegistrationOptions options;
    options.SetFlags(0x1003);
    ASSERT_EQ(KVNOERROR, options.SetClientType(KVCLIENTTYPE(2)));
    EXPECT_EQ(0x1083u, options.GetFlags());
    ASSERT_EQ(KVNOERROR, options.SetClientType(KVCLIENTTYPE(0)));
    EXPECT_EQ(0x1103u, options.GetFlags());
    EXPECT_EQ(KVCLIENTTYPE(0), options.GetClientType());
    ASSERT_EQ(KVNOERROR, options.SetClientType(KVCLIENTTYPE(1)));
    EXPECT_EQ(0x1003u, options.GetFlags());
    // Both bits set read as type 2.
    options.SetFlags(0x0180);
    EXPECT_EQ(KVCLIENTTYPE(2), options.GetClientType());
}

// Texts are made in the platform's character set, so this one needs a session.
class RegistrationOptionsTextTest : public kvtest::SessionTest {};

TEST_F(RegistrationOptionsTextTest, CopiesAreIndependentAndSelfAssignmentChangesNothing) {
    KVRegistrationOptions options;
    options.SetComment("first");
    options.SetTitle("Head");
    ASSERT_EQ(KVNOERROR, options.SetMinPasswordLength(9));
    // The copy is made before the comment changes, so "first" in it shows that later changes to
    // the source do not reach it.
    KVRegistrationOptions copy(options);
    options.SetComment("second");
    EXPECT_EQ("first", Str(copy.GetComment()));
    EXPECT_EQ("Head", Str(copy.GetTitle()));
    EXPECT_EQ(9u, copy.GetMinPasswordLength());
    // Assigning through a reference keeps compilers from warning about a plain self-assignment.
    KVRegistrationOptions &self = options;
    options = self;
    EXPECT_EQ("second", Str(options.GetComment()));
    // Assignment replaces texts the target already holds, here "first" by "second".
    copy = options;
    EXPECT_EQ("second", Str(copy.GetComment()));
}

// --- ID files and certifiers ---------------------------------------------------

class RegistrationTest : public sectest::IdentityTest {};

TEST_F(RegistrationTest, IDFileFactsOfACertifierAndAUser) {
    KVIDFile org, alice;
    ASSERT_EQ(KVNOERROR, Session().GetIDFile("org.id", &org));
    ASSERT_EQ(KVNOERROR, Session().GetIDFile("alice.id", &alice));
    // Both files are queried without a password, so these facts can be read from an ID file before
    // it is opened for use.
    EXPECT_TRUE(org.IsCertifier());
    EXPECT_FALSE(alice.IsCertifier());
    EXPECT_TRUE(alice.IsHierarchical());
    EXPECT_FALSE(alice.IsSafe());
    EXPECT_EQ(KVCLIENTTYPE_DEFAULT, alice.GetClientType());
    KVString name;
    ASSERT_EQ(KVNOERROR, alice.GetUserName(&name));
    EXPECT_EQ(sectest::kAliceName, Str(name));
    ASSERT_EQ(KVNOERROR, org.GetUserName(&name));
    EXPECT_EQ(sectest::kOrgName, Str(name));
    // A null result pointer is refused with the general parameter status here, whereas GetIDFile
    // answers one with KVERR_NULL_POINTER_PARAMETER.
    EXPECT_EQ(KVERR_INVALID_PARAMETER, alice.GetUserName(nullptr));
    // The path comes back as it was given, not expanded to the data directory.
    EXPECT_EQ("alice.id", Str(alice.GetFilepath()));
    EXPECT_EQ(KVCLASSID(127), alice.GetClassID());
}

// Names in any script register, certify, sign and verify: an organisation
// with a non-ASCII name, and users named in several scripts.
TEST_F(RegistrationTest, NamesInAnyScriptRegisterSignAndVerify) {
    KVCertifier org;
    KVRegistrationOptions orgOptions;
    // The password set here protects the new certifier's ID file, and the country becomes the last
    // part of its name and of the names below it.
    orgOptions.SetPassword(kCertifierPassword);
    orgOptions.SetCountry("DE");
    ASSERT_EQ(KVNOERROR,
              Session().CreateCertifier("exa.id", orgOptions, "Exämple", DaysFromNow(365), &org, ""));
    // The last name stands before the first name, in the order RegisterUser takes them.
    struct Case {
        const char *idFile, *last, *first;
    } cases[] = {
        {"ase.id", "Ødegård", "Åse"},  {"mueller.id", "Müller", "Jürgen"}, {"zoe.id", "Παπαδοπούλου", "Ζωή"},
        {"ivan.id", "Петров", "Иван"}, {"taro.id", "山田", "太郎"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.idFile);
        KVRegistrationOptions options;
        options.SetPassword(kAlicePassword);
        ASSERT_EQ(KVNOERROR, org.RegisterUser(c.idFile, options, c.last, c.first, ""));
        // The common name puts the first name before the last, so the first case gives CN=Åse
        // Ødegård/O=Exämple/C=DE.
        const std::string expected = std::string("CN=") + c.first + " " + c.last + "/O=Exämple/C=DE";
        KVIDFile id;
        ASSERT_EQ(KVNOERROR, Session().GetIDFile(c.idFile, &id));
        KVString name;
        ASSERT_EQ(KVNOERROR, id.GetUserName(&name));
        // The names are compared through the platform text because they hold characters outside
        // ASCII, which Str is not used for here.
        EXPECT_EQ(expected, std::string(name.GetPlatformTextPtr()));

        // Signing uses the identity of the process, so it has to become the newly registered user
        // before the note is signed.
        UseIdentity(c.idFile, kAlicePassword);
        // The item carries ITEM_SIGN so that the signature has an item to cover.
        const NOTEID noteID =
            StoreNote(NOTE_CLASS_DOCUMENT, {{"Subject", DATATYPE_TEXT, "signed", ITEM_SIGN}});
        KVNote note(Db(), noteID);
        ASSERT_EQ(KVNOERROR, note.Open(0));
        ASSERT_EQ(KVNOERROR, note.Sign());
        ASSERT_EQ(KVNOERROR, note.Save());
        // The signer is the user and the verifier is the organisation that certified that user, so
        // a correct pair shows the whole chain from registration to signature.
        EXPECT_EQ(expected, std::string(note.GetSigner().GetPlatformTextPtr()));
        EXPECT_EQ("O=Exämple/C=DE", std::string(note.GetVerifier().GetPlatformTextPtr()));
    }
}

TEST_F(RegistrationTest, AnEmptyIDFileObjectRefusesEveryQuery) {
    // An object made with a null path can exist, but has no file to ask about. Queries that return
    // a status return the refusal, and queries that return a value throw it.
    KVIDFile empty(&Session(), KVString());
    EXPECT_TRUE(empty.GetFilepath().IsNull());
    KVString name;
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, empty.GetUserName(&name));
    // The four yes-or-no queries share one signature, so a list of member pointers runs them
    // through the same check.
    for (auto query :
         {&KVIDFile::IsCertifier, &KVIDFile::IsHierarchical, &KVIDFile::IsNorthAmerican, &KVIDFile::IsSafe})
        EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, ThrownBy([&] { (empty.*query)(); }));
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, ThrownBy([&] { empty.GetClientType(); }));
    // The constructor does not look at the file, so a missing one shows up at the first query.
    // Session().GetIDFile below reports it at once.
    KVIDFile missing(&Session(), "missing.id");
    EXPECT_EQ(KVSTATUS(ERR_ID_NOT_FOUND), ThrownBy([&] { missing.IsSafe(); }));
    KVIDFile filled;
    EXPECT_EQ(KVSTATUS(ERR_ID_NOT_FOUND), Session().GetIDFile("missing.id", &filled));
    EXPECT_EQ(KVERR_NULL_STRING_PARAMETER, Session().GetIDFile(KVString(), &filled));
    EXPECT_EQ(KVERR_NULL_POINTER_PARAMETER, Session().GetIDFile("org.id", nullptr));
}

TEST_F(RegistrationTest, ClientTypeAndServerAndUnitCertifierRegistration) {
    KVRegistrationOptions options;
    options.SetPassword("server-pass-77");
    ASSERT_EQ(KVNOERROR, options.SetClientType(KVCLIENTTYPE(0)));
    // The organisation and country in the server's name come from the certifier, so "Hub" becomes
    // CN=Hub/O=Example/C=GB.
    ASSERT_EQ(KVNOERROR, certifier_->RegisterServer("hub.id", options, "Hub", "ExampleDomain"));
    KVIDFile hub(&Session(), "hub.id");
    EXPECT_EQ(KVCLIENTTYPE(0), hub.GetClientType());
    KVString name;
    ASSERT_EQ(KVNOERROR, hub.GetUserName(&name));
    EXPECT_EQ("CN=Hub/O=Example/C=GB", Str(name));

    // The same options object is used again, so its client type and password must be replaced
    // before the unit certifier is registered.
    ASSERT_EQ(KVNOERROR, options.SetClientType(KVCLIENTTYPE(2)));
    options.SetPassword("unit-pass-881");
    ASSERT_EQ(KVNOERROR, certifier_->RegisterCertifier(KVIDFile(&Session(), "lab.id"), options, "Lab"));
    KVIDFile lab(&Session(), "lab.id");
    EXPECT_TRUE(lab.IsCertifier());
    EXPECT_EQ(KVCLIENTTYPE(2), lab.GetClientType());
    // The unit certifier registers users below itself.
    KVCertifier unit;
    // The unit is opened with its own password, not with that of the organisation above it.
    ASSERT_EQ(KVNOERROR, Session().GetCertifier(lab, DaysFromNow(100), &unit, "unit-pass-881", ""));
    EXPECT_EQ("OU=Lab/O=Example/C=GB", Str(unit.GetName()));
    EXPECT_TRUE(unit.IsHierarchical());
    // The new user's name takes in the unit's whole name, which puts OU=Lab between the common
    // name and the organisation.
    RegisterUser(unit, "dora.id", "Dee", "Dora", "dora-pass-123");
    ASSERT_EQ(KVNOERROR, KVIDFile(&Session(), "dora.id").GetUserName(&name));
    EXPECT_EQ("CN=Dora Dee/OU=Lab/O=Example/C=GB", Str(name));
}

TEST_F(RegistrationTest, AnEmptyCertifierRefusesWorkWithoutCallingThePlatform) {
    KVCertifier empty;
    // A context of zero marks a certifier that has not been opened.
    EXPECT_EQ(0u, empty.GetCertifierContext());
    KVRegistrationOptions options;
    // The registration calls return the refusal as a status, while the getters further down throw
    // it because they return values.
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, empty.RegisterUser("x.id", options, "X", "", ""));
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, empty.RegisterServer("x.id", options, "X", "D"));
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, empty.RegisterCertifier("x.id", options, "X"));
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, empty.CrossCertify("alice.id", "", ""));
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, empty.Recertify("alice.id", DaysFromNow(5), "", ""));
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, ThrownBy([&] { empty.GetName(); }));
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, ThrownBy([&] { empty.GetVersion(); }));
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, ThrownBy([&] { empty.IsHierarchical(); }));
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, ThrownBy([&] { empty.GetExpirationDate(); }));
}

TEST_F(RegistrationTest, RequiredInputsAreCheckedBeforeThePlatform) {
    KVRegistrationOptions options;
    // A usable password is set so that the missing input is the only reason left for each refusal.
    options.SetPassword("some-pass-123");
    EXPECT_EQ(KVERR_INVALID_PARAMETER, certifier_->RegisterUser("x.id", options, "", "Ann", ""));
    EXPECT_EQ(KVERR_INVALID_PARAMETER, certifier_->RegisterServer("x.id", options, "", "Domain"));
    EXPECT_EQ(KVERR_INVALID_PARAMETER, certifier_->RegisterServer("x.id", options, "Hub", ""));
    EXPECT_EQ(KVERR_INVALID_PARAMETER, certifier_->RegisterCertifier("", options, "Unit"));
    EXPECT_EQ(KVERR_INVALID_PARAMETER, certifier_->RegisterCertifier("x.id", options, ""));
    EXPECT_EQ(KVERR_INVALID_PARAMETER, certifier_->CrossCertify("", "", ""));
    // A time without a date cannot serve as an expiry, and neither can the empty date and time
    // tried after it.
    KVDatetime timeOnly = DaysFromNow(3);
    timeOnly.SetDateToWildCard();
    EXPECT_EQ(KVERR_INVALID_PARAMETER, certifier_->Recertify("alice.id", timeOnly, "", ""));
    EXPECT_EQ(KVERR_INVALID_PARAMETER, certifier_->Recertify("alice.id", KVDatetime(), "", ""));
    struct stat info;
    // A nonzero result from stat means the file is not there, so none of the refused calls left an
    // x.id behind.
    EXPECT_NE(0, stat(DataDir().File("x.id").c_str(), &info));
}

TEST_F(RegistrationTest, ARegistrarTheAddressBookLetsOnlyReadAddsNobodyAndLeavesNoIDFile) {
    // The book's maker (the ini's user) now lets every other user only read it.
    DHANDLE names = NULLHANDLE;
    // The book is opened under this names list rather than as the current user, because changing
    // the access list needs the rights of the book's maker.
    ASSERT_EQ(NOERROR, VDBBuildNamesList(kvtest::kTestUserName, 0, &names));
    DBHANDLE book = NULLHANDLE;
    const STATUS opened = VDBDbOpenExtended("names.vdb", 0, names, nullptr, &book, nullptr, nullptr);
    // The list is freed before the status is asserted, so a failed opening does not leak it.
    OSMemFree(names);
    ASSERT_EQ(NOERROR, opened);
    DHANDLE acl = NULLHANDLE;
    ASSERT_EQ(NOERROR, VDBDbReadACL(book, &acl));
    // With no name given the change goes to the default entry, and ACL_UPDATE_LEVEL limits it to
    // the access level. These two checks are not fatal, so the cleanup below still runs if one
    // fails.
    EXPECT_EQ(NOERROR, ACLUpdateEntry(acl, nullptr, ACL_UPDATE_LEVEL, nullptr, ACCLEVEL_READER, nullptr, 0));
    // The update changed the list in memory; it takes effect for other openings of the book once
    // it is stored.
    EXPECT_EQ(NOERROR, VDBDbStoreACL(book, acl, 0, 0));
    OSMemFree(acl);
    VDBDbClose(book);
    KVRegistrationOptions options;
    options.SetPassword("carol-pass-5521");
    EXPECT_EQ(KVSTATUS(ERR_NOACCESS), certifier_->RegisterUser("carol.id", options, "Cray", "Carol", ""));
    struct stat info;
    // Registration writes both an ID file and an address book entry. When the entry is refused, no
    // file may remain for a user the book does not know.
    EXPECT_NE(0, stat(DataDir().File("carol.id").c_str(), &info));
}

// One refused registration: adjust spoils options that would otherwise be good, and the path and
// server are the other two things that a case can get wrong.
struct RegistrationRefusal {
    const char *name;
    std::function<void(KVRegistrationOptions &)> adjust;
    const char *idPath;
    const char *registrationServer;
    KVSTATUS expected;
};

void PrintTo(const RegistrationRefusal &r, std::ostream *os) {
    *os << r.name;
}

// The fixture is already a test class, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class RegistrationRefusalTest : public RegistrationTest,
                                public ::testing::WithParamInterface<RegistrationRefusal> {};

TEST_P(RegistrationRefusalTest, RefusedRegistrationsLeaveNoIDFile) {
    KVRegistrationOptions options;
    // This password is good enough for the cases that do not replace it, so each of those fails
    // for its own reason.
    options.SetPassword("long-enough-1");
    GetParam().adjust(options);
    // Set after adjust, so the server in the case decides, even when it is empty.
    options.SetRegistrationServer(GetParam().registrationServer);
    KVSTATUS status = certifier_->RegisterUser(GetParam().idPath, options, "Zed", "Zoe", "");
    EXPECT_EQ(GetParam().expected, status);
    // The check is skipped for alice.id, which exists before the call, and for an empty path,
    // which names no ID file.
    if (std::string(GetParam().idPath) != "alice.id" && *GetParam().idPath) {
        struct stat info;
        EXPECT_NE(0, stat(DataDir().File(GetParam().idPath).c_str(), &info));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, RegistrationRefusalTest,
    ::testing::Values(
        RegistrationRefusal{"PasswordShorterThanMinimum",
                            [](KVRegistrationOptions &o) {
                                // Five characters against a minimum of eight.
                                o.SetPassword("short");
                                o.SetMinPasswordLength(8);
                            },
                            "zoe.id", "", ERR_PASSWORD_TOO_SHORT},
        RegistrationRefusal{"ExistingIDFile", [](KVRegistrationOptions &) {}, "alice.id", "", ERR_ID_EXISTS},
        RegistrationRefusal{"NoIDPath", [](KVRegistrationOptions &) {}, "", "", ERR_BAD_PARAMETER},
        RegistrationRefusal{"RemoteRegistrationServer", [](KVRegistrationOptions &) {}, "zoe.id",
                            "Faraway/Example", ERR_SERVER_UNREACHABLE},
        RegistrationRefusal{"NameWithSeparator",
                            [](KVRegistrationOptions &o) { o.SetOrganizationUnit("A/B"); }, "zoe.id", "",
                            ERR_CERT_NAME}),
    [](const ::testing::TestParamInfo<RegistrationRefusal> &info) { return std::string(info.param.name); });

TEST_F(RegistrationTest, OpeningACertifierChecksPasswordKindAndFile) {
    KVCertifier certifier;
    KVDatetime expires = DaysFromNow(30);
    EXPECT_EQ(KVSTATUS(ERR_ID_WRONG_PASSWORD),
              Session().GetCertifier("org.id", expires, &certifier, "wrong", ""));
    // The password is the right one for this file, so the refusal is about the kind of ID and not
    // about the password.
    EXPECT_EQ(KVSTATUS(ERR_NOT_CERTIFIER),
              Session().GetCertifier("alice.id", expires, &certifier, kAlicePassword, ""));
    // The password "x" is wrong too, yet the parameter status comes back, so the expiry date is
    // checked before the file is opened.
    EXPECT_EQ(KVERR_INVALID_PARAMETER, Session().GetCertifier("org.id", KVDatetime(), &certifier, "x", ""));
    EXPECT_EQ(KVERR_INVALID_PARAMETER, Session().GetCertifier("org.id", expires, nullptr, "x", ""));
    // After four refusals the object still holds no context.
    EXPECT_EQ(0u, certifier.GetCertifierContext());
    ASSERT_EQ(KVNOERROR, Session().GetCertifier("org.id", expires, &certifier, kCertifierPassword, ""));
    DHANDLE first = certifier.GetCertifierContext();
    EXPECT_NE(0u, first);
    EXPECT_EQ(sectest::kOrgName, Str(certifier.GetName()));
    // A second opening frees the first context.
    ASSERT_EQ(KVNOERROR, Session().GetCertifier("org.id", expires, &certifier, kCertifierPassword, ""));
    EXPECT_NE(first, certifier.GetCertifierContext());
    // Freeing a context twice answers ERR_BAD_CONTEXT, which proves that the second opening had
    // released this one.
    EXPECT_EQ(ERR_BAD_CONTEXT, SECKFMFreeCertifierCtx(first));
}

// A damaged ID file answers its own status, never a half-read identity.
struct Damage {
    // One way to damage a file: change receives all its bytes and returns what is written back,
    // and the two statuses are those expected from reading its facts and from opening it.
    const char *name;
    std::function<std::string(const std::string &)> change;
    STATUS facts;   // REGGetIDInfo
    STATUS opening; // GetCertifier with the right password
};

void PrintTo(const Damage &d, std::ostream *os) {
    *os << d.name;
}

class DamagedIDTest : public RegistrationTest, public ::testing::WithParamInterface<Damage> {};

TEST_P(DamagedIDTest, IsToldApartFromAWrongPassword) {
    std::string path = DataDir().File("org.id");
    // The good org.id made by the fixture is overwritten in place, so both calls below meet the
    // damaged bytes under the same name.
    WriteFileBytes(path, GetParam().change(ReadFileBytes(path)));
    DWORD value = 0;
    EXPECT_EQ(GetParam().facts, REGGetIDInfo("org.id", REGIDGET_CERTIFIER, &value, sizeof value, nullptr));
    KVCertifier certifier;
    // The password is correct, so ERR_ID_WRONG_PASSWORD would be the wrong answer here; the damage
    // has to be noticed and named.
    EXPECT_EQ(KVSTATUS(GetParam().opening),
              Session().GetCertifier("org.id", DaysFromNow(3), &certifier, kCertifierPassword, ""));
    EXPECT_EQ(0u, certifier.GetCertifierContext());
}

INSTANTIATE_TEST_SUITE_P(
    Damages, DamagedIDTest,
    ::testing::Values(Damage{"Truncated", [](const std::string &b) { return b.substr(0, b.size() / 2); },
                             ERR_ID_CORRUPT, ERR_ID_CORRUPT},
                      Damage{"Empty", [](const std::string &) { return std::string(); }, ERR_ID_CORRUPT,
                             ERR_ID_CORRUPT},
                      Damage{"OneByteChanged",
                             [](const std::string &b) {
                                 std::string out = b;
                                 // Flips a single bit and leaves the length alone, so the damage
                                 // can be found only in the contents. In a file of 300 bytes this
                                 // is byte 100, where 0x41 would become 0x51.
                                 out[out.size() / 3] = static_cast<char>(out[out.size() / 3] ^ 0x10);
                                 return out;
                             },
                             ERR_ID_CORRUPT, ERR_ID_CORRUPT},
                      Damage{"NotAnIDFile", [](const std::string &) { return std::string("[ini]\nA=B\n"); },
                             ERR_ID_CORRUPT, ERR_ID_CORRUPT}),
    [](const ::testing::TestParamInfo<Damage> &info) { return std::string(info.param.name); });

} // namespace

namespace {

// Follows the identity of the process through three ID files: the one the fixture set, a newly
// registered one and a missing one.
TEST_F(RegistrationTest, TheProcessIsTheUserItsIDFileNames) {
    char name[MAXUSERNAME];
    ASSERT_EQ(NOERROR, SECKFMGetUserName(name));
    EXPECT_STREQ(sectest::kAliceName, name);
    // The file has to be registered before the switch, since UseIdentity names an ID file that
    // must exist to give an identity.
    RegisterUser(*certifier_, "bob.id", "Babbage", "Bob", sectest::kBobPassword);
    UseIdentity("bob.id", sectest::kBobPassword);
    ASSERT_EQ(NOERROR, SECKFMGetUserName(name));
    EXPECT_STREQ(sectest::kBobName, name);
    // An ID file that cannot be read is no identity at all, never another one.
    UseIdentity("missing.id", "whatever-1");
    // The failed switch must not fall back to the user before it, or work would go on under a name
    // the caller no longer meant.
    EXPECT_EQ(ERR_NO_IDENTITY, SECKFMGetUserName(name));
}

} // namespace
