// Creating a database through the session, and the create-database options.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "acl_rows.h"
#include "folio/status.h"
#include "kvapi/database/kvcrdbopt.h"
#include "kvapi/database/kvdb.h"
#include "kvtest.h"
#include "test_documents.h"

namespace {

using lockertest::AclRow;
using lockertest::DefaultName;
using lockertest::Row;
using lockertest::StoredRows;

// The list every new database gets: its creator manages it.
std::vector<AclRow> NewDatabaseRows() {
    // The order matters, because tests compare this with the stored rows as whole vectors.
    return {Row(DefaultName(), ACCLEVEL_DESIGNER), Row(kvtest::kTestUserName, ACCLEVEL_MANAGER),
            Row("LocalDomainServers", ACCLEVEL_MANAGER, 0x0042),
            Row("OtherDomainServers", ACCLEVEL_MANAGER, 0x0042)};
}

// Sets the thread's throw-all setting for a scope.
class ThrowAll {
public:
    // The old setting is saved in the initializer list, before the body changes it. The destructor
    // puts it back even when a scope is left by an exception or a failed ASSERT, so one test's
    // setting does not leak into the next.
    explicit ThrowAll(int on) : saved_(KVGetThrowAllErrors()) { KVSetThrowAllErrors(on); }
    ~ThrowAll() { KVSetThrowAllErrors(saved_); }

private:
    int saved_;
};

// What call answers, or throws when throw-all is on.
KVSTATUS Outcome(const std::function<KVSTATUS()> &call) {
    // Turns both ways of reporting an error into one value, so a test can expect the same status
    // with throw-all on and off. Exceptions of other types pass through.
    try {
        return call();
    } catch (KVSTATUS thrown) {
        return thrown;
    }
}

class CreateDatabaseTest : public kvtest::SessionTest {
protected:
    // Asks the file system and not the library, so it also notices a file that a failed call left
    // behind.
    bool Exists(const std::string &path) const { return std::filesystem::exists(DataDir().File(path)); }

    // A database made by the platform holding one document.
    void MakeDatabaseWithDocument(const std::string &path) {
        // A failed ASSERT in a helper leaves only the helper; the calling test goes on.
        ASSERT_EQ(NOERROR, VDBDbCreateExtended(path.c_str(), 0, FALSE, 0, 0, 0));
        lockertest::AddDocument(path, {lockertest::Text("Subject", "kept")});
    }
    // Counts the subjects read back from the file, so 0 means that no document is left.
    size_t DocumentCount(const std::string &path) { return lockertest::Subjects(path).size(); }
};

TEST_F(CreateDatabaseTest, WithoutAHandleTheNewDatabaseGetsItsListAndIsClosedAgain) {
    EXPECT_EQ(KVNOERROR, Session().CreateDatabase("new.vdb", "", nullptr));
    EXPECT_TRUE(Exists("new.vdb"));
    EXPECT_EQ(NewDatabaseRows(), StoredRows("new.vdb"));
    EXPECT_EQ(0u, DocumentCount("new.vdb"));
    // Nothing stays listed: the fixture's Term(1) reports any object left.
}

TEST_F(CreateDatabaseTest, WithAHandleTheNewDatabaseIsOpenAndListedBySession) {
    KVDatabase db;
    ASSERT_EQ(KVNOERROR, Session().CreateDatabase("held.vdb", "", &db));
    EXPECT_EQ(1, db.IsOpen());
    EXPECT_STREQ("held.vdb", static_cast<const char *>(db.GetFilepath()));
    EXPECT_EQ(NewDatabaseRows(), StoredRows("held.vdb"));
    // Term closes what the session lists (the body this handle still holds
    // counts as left behind, so leaks are not reported).
    EXPECT_EQ(KVNOERROR, Session().Term(0));
    // The handle learns that its database was closed, although it was the session and not the
    // handle that closed it.
    EXPECT_EQ(0, db.IsOpen());
}

TEST_F(CreateDatabaseTest, FailuresCreateNothingAndFollowTheThrowAllSetting) {
    MakeDatabaseWithDocument("exists.vdb");
    // An empty path, a file that is already there and a server that cannot be reached. Statuses
    // that come from the platform are wrapped by KVMakeKVSTATUS, while the empty path has a status
    // of the library's own.
    struct Case {
        const char *path;
        const char *server;
        KVSTATUS expected;
    } cases[] = {
        {"", "", KVERR_INVALID_DATABASE_NAME},
        {"exists.vdb", "", KVMakeKVSTATUS(ERR_FILE_EXISTS)},
        {"far.vdb", "CN=Elsewhere/O=Other", KVMakeKVSTATUS(ERR_SERVER_UNREACHABLE)},
    };
    for (int throwAll : {0, 1}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.path) + " throw-all " + std::to_string(throwAll));
            ThrowAll setting(throwAll);
            // A fresh object for each case, so the checks below show that the failed call attached
            // nothing to it.
            KVDatabase db;
            EXPECT_EQ(c.expected, Outcome([&] { return Session().CreateDatabase(c.path, c.server, &db); }));
            EXPECT_EQ(0, db.IsOpen());
            EXPECT_TRUE(db.GetBody() == nullptr);
        }
    }
    EXPECT_FALSE(Exists("far.vdb"));
    // The existing database still holds its document after two refused attempts, one for each
    // throw-all setting.
    EXPECT_EQ(1u, DocumentCount("exists.vdb"));
}

TEST_F(CreateDatabaseTest, OverwriteReplacesAnExistingDatabase) {
    MakeDatabaseWithDocument("again.vdb");
    KVCreateDatabaseOptions options;
    // Without this option the same call answers ERR_FILE_EXISTS, as the failure test shows. The
    // document made above must be gone afterwards, which tells a replaced file from one that was
    // merely opened.
    options.SetOverwriteExistingFile(1);
    EXPECT_EQ(KVNOERROR, Session().CreateDatabase("again.vdb", "", options, nullptr));
    EXPECT_EQ(0u, DocumentCount("again.vdb"));
    EXPECT_EQ(NewDatabaseRows(), StoredRows("again.vdb"));
}

TEST_F(CreateDatabaseTest, AFullTextIndexIsBuiltWithTheDefaultOptions) {
    KVCreateDatabaseOptions options;
    options.SetCreateFTIndex(1);
    KVDatabase db;
    ASSERT_EQ(KVNOERROR, Session().CreateDatabase("indexed.vdb", "", options, &db));
    // Checked through the handle still open from the creation, so the index exists as soon as
    // CreateDatabase returns.
    EXPECT_EQ(1, db.IsFTIndexed());
    uint16_t flags = 0;
    EXPECT_EQ(KVNOERROR, db.GetFTIndexFlags(&flags));
    EXPECT_EQ(0x0100, flags);
    EXPECT_EQ(NewDatabaseRows(), StoredRows("indexed.vdb"));
    EXPECT_EQ(KVNOERROR, Session().Term(0));
}

TEST_F(CreateDatabaseTest, EncryptionAndSizeLimitReachThePlatform) {
    KVCreateDatabaseOptions encrypted;
    ASSERT_EQ(KVNOERROR, encrypted.SetLocalEncryption(KVLOCALENCRYPTION_SIMPLE));
    // The platform's refusal comes back as the status of the creation, and no file may remain from
    // the attempt.
    EXPECT_EQ(KVMakeKVSTATUS(ERR_NOT_SUPPORTED),
              Session().CreateDatabase("secret.vdb", "", encrypted, nullptr));
    EXPECT_FALSE(Exists("secret.vdb"));

    KVCreateDatabaseOptions limited;
    ASSERT_EQ(KVNOERROR, limited.SetSizeLimitInMB(1));
    KVDatabase db;
    ASSERT_EQ(KVNOERROR, Session().CreateDatabase("small.vdb", "", limited, &db));
    // The documents are written with the platform's own calls, so the limit is seen to be stored
    // in the database and not just kept in the options.
    DHANDLE hDb = db.GetDatabaseHandle(1);
    const std::string chunk(60000, 'x');
    STATUS status = NOERROR;
    // The limit is 1048576 bytes. Seventeen chunks of 60000 bytes make 1020000 and the eighteenth
    // passes the limit, so 40 rounds are more than enough, and the loop stops at the first failed
    // update.
    for (int i = 0; i < 40 && status == NOERROR; ++i) {
        NOTEHANDLE note = NULLHANDLE;
        ASSERT_EQ(NOERROR, VDBNoteCreate(hDb, &note));
        ASSERT_EQ(NOERROR,
                  VDBItemAppend(note, 0, "Body", 4, DATATYPE_TEXT, chunk.data(), DWORD(chunk.size())));
        status = VDBNoteUpdate(note, 0);
        // Reached after a failed update too, since the status is tested only at the top of the
        // loop, so no note stays open.
        VDBNoteClose(note);
    }
    EXPECT_EQ(ERR_DB_FULL, ERR(status));
}

TEST(CreateDatabaseSessionTest, ASessionNotStartedIsRefused) {
    // This test uses no fixture, and the session is never initialized. The refusal must come in
    // both throw-all modes.
    KVFolioSession session;
    for (int throwAll : {0, 1}) {
        ThrowAll setting(throwAll);
        EXPECT_EQ(KVERR_SESSION_NOT_INITIALIZED,
                  Outcome([&] { return session.CreateDatabase("never.vdb", "", nullptr); }));
    }
}

// --- Options ---------------------------------------------------------------------

TEST(CreateDatabaseOptionsTest, Defaults) {
    KVCreateDatabaseOptions options;
    // 0x20 is the bit of SetCopyACL, which is why GetCopyACL answers 1 on a new object while the
    // create flags are still 0.
    EXPECT_EQ(0x20u, options.GetCopyFlags());
    EXPECT_EQ(0u, options.GetCreateFlags());
    EXPECT_EQ(0, options.GetEncryptionByte());
    EXPECT_EQ(0u, options.GetSizeLimitInMB());
    EXPECT_EQ(1, options.GetCopyACL());
    EXPECT_EQ(0, options.GetCreateFTIndex());
    EXPECT_EQ(1, options.GetInheritDesign());
    EXPECT_EQ(0, options.GetOverwriteExistingFile());
    EXPECT_EQ(0, options.GetCopyDesignOnly());
    EXPECT_EQ(KVCLASSID_CreateDatabaseOptions, options.GetClassID());
}

TEST(CreateDatabaseOptionsTest, FlagSettersSetAndClearTheirBitsOnly) {
    KVCreateDatabaseOptions options;
    options.SetCopyACL(0);
    options.SetCreateFTIndex(1);
    options.SetPreserveNoteModifiedTime(1);
    // Clearing the list option removes 0x0020. The index option adds 0x0010 and the modified-time
    // option 0x0200, which together make 0x0210.
    EXPECT_EQ(0x0210u, options.GetCopyFlags());
    EXPECT_EQ(0, options.GetCopyACL());
    EXPECT_EQ(1, options.GetCreateFTIndex());
    options.SetCopyACL(1);
    options.SetCreateFTIndex(0);
    options.SetPreserveNoteModifiedTime(0);
    // Undoing the three calls gives the default word again, so no setter left a bit behind.
    EXPECT_EQ(0x0020u, options.GetCopyFlags());

    options.SetOverwriteExistingFile(1);
    options.SetCopyDesignOnly(1);
    options.SetInheritDesign(0);
    EXPECT_EQ(1, options.GetOverwriteExistingFile());
    EXPECT_EQ(1, options.GetCopyDesignOnly());
    EXPECT_EQ(0, options.GetInheritDesign());
}

TEST(CreateDatabaseOptionsTest, LocalEncryptionKeepsOneLevel) {
    KVCreateDatabaseOptions options;
    // Sets 0x0200 beforehand, so every step also shows that changing the encryption leaves bits of
    // other options alone.
    options.SetPreserveNoteModifiedTime(1);
    // The steps run in order on one object. Levels 1, 2 and 3 use the copy bits 0x0040, 0x0080 and
    // 0x0100, and a new level replaces the old bit: 0x0260 becomes 0x02A0, not 0x02E0. Level 4 is
    // refused and leaves level 3 in place. Level 0 clears the level's bit, the create flag and the
    // byte.
    struct Step {
        uint32_t level;
        KVSTATUS status;
        uint32_t copyFlags;
        uint32_t createFlags;
        uint8_t byte;
    } steps[] = {
        {1, KVNOERROR, 0x0260, 0x0001, 1}, {2, KVNOERROR, 0x02A0, 0x0001, 2},
        {3, KVNOERROR, 0x0320, 0x0001, 3}, {4, KVERR_INVALID_PARAMETER, 0x0320, 0x0001, 3},
        {0, KVNOERROR, 0x0220, 0x0000, 0},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.level);
        EXPECT_EQ(s.status, options.SetLocalEncryption(static_cast<KVLOCALENCRYPTION>(s.level)));
        EXPECT_EQ(s.copyFlags, options.GetCopyFlags());
        EXPECT_EQ(s.createFlags, options.GetCreateFlags());
        EXPECT_EQ(s.byte, options.GetEncryptionByte());
    }
}

TEST(CreateDatabaseOptionsTest, SizeLimitInMegabytesAndBytes) {
    KVCreateDatabaseOptions options;
    // A megabyte is 1 << 20 bytes, so 4095 gives 0xFFF00000, while 4096 would need 33 bits and is
    // answered as 0xFFFFFFFF. The refused 4097 keeps the limit set before it. The create flag
    // 0x0004 is set while there is a limit and goes away with 0.
    struct Step {
        uint32_t megabytes;
        KVSTATUS status;
        uint32_t stored;
        uint32_t bytes;
        uint32_t createFlags;
    } steps[] = {
        {1, KVNOERROR, 1, 0x00100000, 0x0004},
        {4095, KVNOERROR, 4095, 0xFFF00000, 0x0004},
        // The largest limit does not fit 32 bits: it must not wrap to 0.
        {4096, KVNOERROR, 4096, 0xFFFFFFFF, 0x0004},
        {4097, KVERR_PARAMETER_OUT_OF_RANGE, 4096, 0xFFFFFFFF, 0x0004},
        {0, KVNOERROR, 0, 0, 0x0000},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.megabytes);
        EXPECT_EQ(s.status, options.SetSizeLimitInMB(s.megabytes));
        EXPECT_EQ(s.stored, options.GetSizeLimitInMB());
        EXPECT_EQ(s.bytes, options.GetSizeLimitInBytes());
        EXPECT_EQ(s.createFlags, options.GetCreateFlags());
    }
}

TEST(CreateDatabaseOptionsTest, CopiesCarryEveryWord) {
    KVCreateDatabaseOptions options;
    // These calls move both flag words, the encryption byte, the size limit and the design-only
    // option away from their defaults, so a copy that missed one of them would differ.
    options.SetLocalEncryption(KVLOCALENCRYPTION_MEDIUM);
    options.SetSizeLimitInMB(7);
    options.SetCopyDesignOnly(1);
    options.SetCopyACL(0);
    auto same = [](const KVCreateDatabaseOptions &a, const KVCreateDatabaseOptions &b) {
        return a.GetCopyFlags() == b.GetCopyFlags() && a.GetCreateFlags() == b.GetCreateFlags() &&
               a.GetEncryptionByte() == b.GetEncryptionByte() &&
               a.GetSizeLimitInMB() == b.GetSizeLimitInMB() &&
               a.GetCopyDesignOnly() == b.GetCopyDesignOnly() &&
               a.GetInheritDesign() == b.GetInheritDesign() &&
               a.GetOverwriteExistingFile() == b.GetOverwriteExistingFile();
    };
    KVCreateDatabaseOptions copied(options);
    EXPECT_TRUE(same(options, copied));
    // Starts with the defaults, so it can match only if the assignment carried the values over.
    KVCreateDatabaseOptions assigned;
    assigned = options;
    EXPECT_TRUE(same(options, assigned));
    KVCreateDatabaseOptions viaCopy;
    viaCopy.Copy(options);
    EXPECT_TRUE(same(options, viaCopy));
    const KVCreateDatabaseOptions &alias = assigned;
    // A self-assignment through the alias, which must leave the values as they were.
    assigned = alias;
    EXPECT_TRUE(same(options, assigned));
}

} // namespace
