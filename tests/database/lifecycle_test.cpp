// Database handles and bodies: getting, opening, closing, the statuses of
// null handles and closed databases, bad paths, and who closes what.
#include <sys/stat.h>

#include <fstream>
#include <string>

#include "db_fixture.h"

namespace {

using dbtest::DatabaseTest;
using dbtest::PlatformDb;
using dbtest::ThrowAll;
using dbtest::ThrownBy;

// The text is copied into the result, so a temporary KVString, such as the one GetFilepath
// returns, may be passed in.
std::string Native(const KVString &s) {
    return s.GetPlatformTextPtr();
}

class DatabaseLifecycleTest : public DatabaseTest {};

TEST_F(DatabaseLifecycleTest, OpensClosesAndReopensTheSameBody) {
    KVDatabase db = GetDatabase(CreateDatabase());
    // The body exists before the file is opened, and its address is kept to show that closing and
    // reopening work on this one object.
    KVDatabaseBody *body = db.GetDatabaseBody();
    ASSERT_NE(nullptr, body);
    EXPECT_EQ(0, db.IsOpen());
    EXPECT_EQ("test.vdb", Native(db.GetFilepath()));

    ThrowAll on(1); // the two warnings are never thrown
    EXPECT_EQ(KVNOERROR, db.Open());
    EXPECT_EQ(1, db.IsOpen());
    EXPECT_NE(0u, body->GetDbHandle());
    EXPECT_EQ(uint32_t(ACCLEVEL_MANAGER), body->GetAccessLevel());
    // A second open changes nothing and answers a warning, so the database stays open and a single
    // Close is enough.
    EXPECT_EQ(KVWARN_ALREADY_OPEN, db.Open());
    EXPECT_EQ(1, db.IsOpen());

    EXPECT_EQ(KVNOERROR, db.Close());
    EXPECT_EQ(KVWARN_NOT_OPEN, db.Close());
    EXPECT_EQ(0, db.IsOpen());
    EXPECT_EQ(body, db.GetDatabaseBody());

    EXPECT_EQ(KVNOERROR, db.Open());
    EXPECT_EQ(1, db.IsOpen());
}

TEST_F(DatabaseLifecycleTest, NullHandleAnswersNotInitialized) {
    // Both settings are run because they change only how a status-returning method reports its
    // error. The methods that return a value throw either way.
    for (int throwAll : {0, 1}) {
        SCOPED_TRACE(throwAll);
        ThrowAll setting(throwAll);
        KVDatabase db;
        if (throwAll)
            EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, ThrownBy([&] { db.Open(); }));
        else
            EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, db.Open());
        // Closing a null handle is merely a warning, so the plain call works in both rounds.
        EXPECT_EQ(KVWARN_NOT_OPEN, db.Close());
        EXPECT_EQ(0, db.IsOpen());
        EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, ThrownBy([&] { db.IsRemote(); }));
        EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, ThrownBy([&] { db.GetDatabaseOpenFlags(); }));
        EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, ThrownBy([&] { db.GetFilepath(); }));
        EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, ThrownBy([&] { db.GetDatabaseHandle(1); }));
        // These calls return their status only while throw-all is off; in the other round the
        // exception would leave the test.
        if (!throwAll) {
            KVNote note;
            EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, db.GetNote(4u, &note));
            EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, db.DeleteNote(4u));
        }
    }
}

// Reading a value of a closed database throws whatever the throw-all
// setting; operations that answer a status return it (or throw it when
// throw-all is on).
TEST_F(DatabaseLifecycleTest, ClosedDatabaseAnswersDatabaseClosed) {
    const std::string path = CreateDatabase();
    KVDatabase db = GetDatabase(path);
    KVDatabaseBody *body = db.GetDatabaseBody();
    for (int throwAll : {0, 1}) {
        SCOPED_TRACE(throwAll);
        ThrowAll setting(throwAll);
        EXPECT_EQ(KVERR_DATABASE_CLOSED, ThrownBy([&] { body->GetDbHandle(); }));
        EXPECT_EQ(KVERR_DATABASE_CLOSED, ThrownBy([&] { body->GetDelayCommit(); }));
        EXPECT_EQ(KVERR_DATABASE_CLOSED, ThrownBy([&] { body->GetAccessLevel(); }));
        EXPECT_EQ(KVERR_DATABASE_CLOSED, ThrownBy([&] { db.GetDatabaseOpenFlags(); }));
        EXPECT_EQ(KVERR_DATABASE_CLOSED, ThrownBy([&] { db.GetDatabaseHandle(1); }));
        EXPECT_EQ(KVERR_DATABASE_CLOSED, ThrownBy([&] { db.GetReplicaID(); }));
        EXPECT_EQ(KVERR_DATABASE_CLOSED, ThrownBy([&] { db.IsFTIndexed(); }));
        // What the handle holds without the file is answered as held.
        EXPECT_EQ(path, Native(db.GetFilepath()));
        // The test database's path is a bare file name, so path and file name are the same text
        // here.
        EXPECT_EQ(path, Native(db.GetFilename()));
        EXPECT_TRUE(db.GetServer().IsNull());
        EXPECT_TRUE(db.GetTitle().IsNull()); // never read
        KVNote note;
        KVACL acl;
        if (throwAll) {
            EXPECT_EQ(KVERR_DATABASE_CLOSED, ThrownBy([&] { db.DeleteNote(4u); }));
            // The note is not initialized either, but the closed database is what gets reported.
            EXPECT_EQ(KVERR_DATABASE_CLOSED, ThrownBy([&] { db.DeleteNote(&note); }));
            EXPECT_EQ(KVERR_DATABASE_CLOSED, ThrownBy([&] { db.GetACL(&acl); }));
        } else {
            EXPECT_EQ(KVERR_DATABASE_CLOSED, db.DeleteNote(4u));
            EXPECT_EQ(KVERR_DATABASE_CLOSED, db.DeleteNote(&note));
            EXPECT_EQ(KVERR_DATABASE_CLOSED, db.GetACL(&acl));
            EXPECT_EQ(KVERR_DATABASE_CLOSED, db.GetACL(nullptr)); // the closed database first
        }
    }
    // Closed is not null: the handle still holds its body after all the failed calls.
    EXPECT_FALSE(db.IsNull());
}

// flags go to Open, and sessionFlags are set on the session beforehand. The last two members are
// compared only when the open succeeds, so in the refused cases they are mere fillers.
struct OpenFlagsCase {
    uint32_t flags;
    uint32_t sessionFlags;
    KVSTATUS status;
    int delayCommit;
    uint32_t openFlags;
};

class OpenFlagsTest : public DatabaseTest, public ::testing::WithParamInterface<OpenFlagsCase> {};

TEST_P(OpenFlagsTest, OpensWithTheFlagsItAccepts) {
    const OpenFlagsCase &c = GetParam();
    // The session's flags are in place before the database is fetched and opened, so they are
    // there when Open has to fall back on them.
    ASSERT_EQ(KVNOERROR, Session().SetDatabaseOpenFlags(c.sessionFlags));
    KVDatabase db = GetDatabase(CreateDatabase());
    EXPECT_EQ(c.status, db.Open(c.flags, KVString()));
    EXPECT_EQ(c.status == KVNOERROR, db.IsOpen() != 0);
    if (db.IsOpen()) {
        EXPECT_EQ(c.delayCommit, db.GetDatabaseBody()->GetDelayCommit());
        // What is reported are the flags in effect, not those passed in: 0x20000 with a session
        // value of 0x10000 reads back as 0x10000.
        EXPECT_EQ(c.openFlags, db.GetDatabaseOpenFlags());
    }
}

// Delayed commit is 1 exactly where 0x10000 is in effect. 0x103BF leaves out 0x0040, which is
// refused on its own. 0x30000 is 0x20000 combined with 0x10000, and 0x20000 is accepted only by
// itself.
INSTANTIATE_TEST_SUITE_P(Flags, OpenFlagsTest,
                         ::testing::Values(OpenFlagsCase{0, 0, KVNOERROR, 0, 0},
                                           OpenFlagsCase{0x10000, 0, KVNOERROR, 1, 0x10000},
                                           OpenFlagsCase{0x103BF, 0, KVNOERROR, 1, 0x103BF},
                                           // the session's flags stand in for 0x20000 alone
                                           OpenFlagsCase{0x20000, 0x10000, KVNOERROR, 1, 0x10000},
                                           OpenFlagsCase{0x20000, 0, KVNOERROR, 0, 0},
                                           OpenFlagsCase{0x40000, 0, KVERR_INVALID_PARAMETER, 0, 0},
                                           OpenFlagsCase{0x30000, 0, KVERR_INVALID_PARAMETER, 0, 0},
                                           OpenFlagsCase{0x0040, 0, KVERR_INVALID_PARAMETER, 0, 0}));

TEST_F(DatabaseLifecycleTest, OpensAsTheSessionUserOrAnother) {
    KVDatabase db = GetDatabase(CreateDatabase());
    // The session's own user, in its abbreviated form, and another user.
    for (const char *user : {"Test User/Example", "CN=Someone Else/O=Example"}) {
        SCOPED_TRACE(user);
        EXPECT_EQ(KVNOERROR, db.Open(0, KVString(user)));
        EXPECT_EQ(1, db.IsOpen());
        // The same handle serves both users, so it must be closed in each round; otherwise the
        // next Open would answer KVWARN_ALREADY_OPEN.
        EXPECT_EQ(KVNOERROR, db.Close());
    }
}

TEST_F(DatabaseLifecycleTest, MissingFileFailsAtOpenAndOpenMayBeTriedAgain) {
    // Getting a database does not look for its file, so a missing one is noticed only by Open.
    KVDatabase db = GetDatabase("later.vdb");
    EXPECT_EQ(KVMakeKVSTATUS(ERR_DB_NOT_FOUND), db.Open());
    EXPECT_EQ(0, db.IsOpen());
    {
        // The braces end throw-all before the file is created and opened.
        ThrowAll on(1);
        EXPECT_EQ(KVMakeKVSTATUS(ERR_DB_NOT_FOUND), ThrownBy([&] { db.Open(); }));
    }
    CreateDatabase("later.vdb");
    // The failed attempts leave nothing behind on the body, so the same handle opens once the file
    // exists.
    EXPECT_EQ(KVNOERROR, db.Open());
    EXPECT_EQ(1, db.IsOpen());
}

TEST_F(DatabaseLifecycleTest, GarbageFileIsRefusedAndLeavesTheBodyClosed) {
    {
        // The stream's scope ends before Open, which flushes and closes the file so that all 4096
        // bytes are there to be read.
        std::ofstream out(DataDir().File("garbage.vdb"), std::ios::binary);
        // The cast keeps the low byte of i * 37 + 11, so the content is the same in every run: 11,
        // 48, 85 and so on, with 270 becoming 14 at i = 7.
        for (int i = 0; i < 4096; ++i)
            out.put(static_cast<char>(i * 37 + 11));
    }
    KVDatabase db = GetDatabase("garbage.vdb");
    KVSTATUS status = db.Open();
    // Which error the platform picks for such content is left open; it only has to be an error and
    // not a warning.
    EXPECT_TRUE(KVIsError(status)) << kvtest::StatusText(status);
    EXPECT_EQ(0, db.IsOpen());
    EXPECT_EQ(KVWARN_NOT_OPEN, db.Close());
}

TEST_F(DatabaseLifecycleTest, DirectoryIsNoDatabase) {
    ASSERT_EQ(0, mkdir(DataDir().File("folder").c_str(), 0700));
    KVDatabase db = GetDatabase("folder");
    // A directory is told apart from a missing or damaged file by a status of the library's own.
    EXPECT_EQ(KVERR_DB_IS_DIRECTORY, db.Open());
    EXPECT_EQ(0, db.IsOpen());
    EXPECT_EQ(KVWARN_NOT_OPEN, db.Close());
}

// serverLength counts the whole server name with its "CN=", so it must be 0 or at least 3.
// Anything between would wrap around in the subtraction below.
struct PathCase {
    size_t pathLength;
    size_t serverLength;
    KVSTATUS status;
};

class DatabasePathTest : public DatabaseTest, public ::testing::WithParamInterface<PathCase> {};

// The network path lives in a 256-byte field: what does not fit is refused,
// and the handle keeps the body it had.
TEST_P(DatabasePathTest, PathMustFitItsField) {
    const PathCase &c = GetParam();
    KVDatabase db = GetDatabase(CreateDatabase());
    KVDatabaseBody *before = db.GetDatabaseBody();
    std::string path(c.pathLength, 'p');
    // A length of 60 becomes "CN=" and 57 letters.
    std::string server = c.serverLength ? "CN=" + std::string(c.serverLength - 3, 's') : "";
    EXPECT_EQ(c.status, Session().GetDatabase(path.c_str(), &db, KVString(server.c_str())));
    if (c.status == KVNOERROR) {
        EXPECT_NE(before, db.GetDatabaseBody());
        EXPECT_EQ(path, Native(db.GetFilepath()));
    } else {
        // A refused call must not touch the handle passed in, so the body is still the one fetched
        // at the start.
        EXPECT_EQ(before, db.GetDatabaseBody());
    }
}

// 255 characters and the terminating zero just fill the 256 bytes. 200 and 60 would each fit alone
// but not together, and 300 is too long for a server whatever the path.
INSTANTIATE_TEST_SUITE_P(Lengths, DatabasePathTest,
                         ::testing::Values(PathCase{0, 0, KVERR_INVALID_DATABASE_NAME},
                                           PathCase{1, 0, KVNOERROR}, PathCase{255, 0, KVNOERROR},
                                           PathCase{256, 0, KVERR_STRING_TOO_LONG},
                                           PathCase{4000, 0, KVERR_STRING_TOO_LONG},
                                           PathCase{200, 60, KVERR_STRING_TOO_LONG},
                                           PathCase{10, 300, KVERR_STRING_TOO_LONG}));

TEST_F(DatabaseLifecycleTest, GetDatabaseChecksSessionAndOutput) {
    EXPECT_EQ(KVERR_NULL_POINTER_PARAMETER, Session().GetDatabase("a.vdb", nullptr, ""));
    KVDatabase db;
    {
        // This session is never initialized, and that is reported for both ways of getting a
        // database. The handle 1 need not be a real one, as the session is checked first.
        KVFolioSession idle;
        EXPECT_EQ(KVERR_SESSION_NOT_INITIALIZED, idle.GetDatabase("a.vdb", &db, ""));
        EXPECT_EQ(KVERR_SESSION_NOT_INITIALIZED, idle.GetDatabase(DHANDLE(1), &db));
    }
    EXPECT_TRUE(db.IsNull());
}

struct RemoteCase {
    const char *server;
    int remote;
};

class RemoteTest : public DatabaseTest, public ::testing::WithParamInterface<RemoteCase> {};

TEST_P(RemoteTest, ServerThatIsNotTheUserIsRemote) {
    KVDatabase db;
    // The file is never created or opened: IsRemote is answered from the server name alone. The
    // user's own name counts as local in its full and in its abbreviated form.
    ASSERT_EQ(KVNOERROR, Session().GetDatabase("x.vdb", &db, GetParam().server));
    EXPECT_EQ(GetParam().remote, db.IsRemote());
}

INSTANTIATE_TEST_SUITE_P(Servers, RemoteTest,
                         ::testing::Values(RemoteCase{"", 0}, RemoteCase{"CN=Test User/O=Example", 0},
                                           RemoteCase{"Test User/Example", 0},
                                           RemoteCase{"CN=Elsewhere/O=Example", 1}));

// Term closes the databases the session handed out; a body still held by a
// handle stays alive, closed, until the handle lets go. A body replaced on
// its handle has left the session's list by then.
TEST_F(DatabaseLifecycleTest, TermClosesTheDatabasesOfTheSession) {
    std::string path = CreateDatabase();
    KVDatabase db;
    {
        // A second session is used so that it can be ended here without ending the fixture's.
        KVFolioSession inner;
        ASSERT_EQ(KVNOERROR, inner.Init(0));
        ASSERT_EQ(KVNOERROR, inner.GetDatabase(path.c_str(), &db, ""));
        // Fetching again gives db a new body and drops the first, so Term must not come across the
        // dropped one.
        ASSERT_EQ(KVNOERROR, inner.GetDatabase(path.c_str(), &db, ""));
        ASSERT_EQ(KVNOERROR, db.Open());
        KVDatabase unheld;
        ASSERT_EQ(KVNOERROR, inner.GetDatabase(path.c_str(), &unheld, ""));
        ASSERT_EQ(KVNOERROR, unheld.Open());
        ASSERT_EQ(KVNOERROR, inner.Term(1));
        // The handle still holds its body at this point, so the body can be asked and has to
        // answer that it is closed.
        EXPECT_EQ(0, unheld.IsOpen());
    }
    // The inner session is gone by now, yet db keeps its body, and closing it again is only a
    // warning.
    ASSERT_FALSE(db.IsNull());
    EXPECT_EQ(0, db.IsOpen());
    EXPECT_EQ(KVWARN_NOT_OPEN, db.Close());
}

TEST_F(DatabaseLifecycleTest, GetDatabaseAroundAnOpenPlatformHandle) {
    std::string path = CreateDatabase();
    PlatformDb platform(path);
    // Release gives up the handle without closing it, which leaves the body fetched below as its
    // one owner.
    DBHANDLE h = platform.Release();
    KVDatabase db;
    // Both arguments are wrong here, and the zero handle is the one reported. The next line has a
    // good handle and gets the complaint about the output.
    EXPECT_EQ(KVERR_INVALID_PARAMETER, Session().GetDatabase(DHANDLE(0), nullptr));
    EXPECT_EQ(KVERR_NULL_POINTER_PARAMETER, Session().GetDatabase(h, nullptr));
    ASSERT_EQ(KVNOERROR, Session().GetDatabase(h, &db));
    EXPECT_EQ(1, db.IsOpen());
    // With 1 the handle is only lent: db stays open and goes on owning it.
    EXPECT_EQ(h, db.GetDatabaseHandle(1));
    EXPECT_EQ(path, Native(db.GetFilepath()));
    EXPECT_EQ(0u, db.GetDatabaseOpenFlags());

    // The body owns the handle: the last handle of the database closes it.
    db = static_cast<KVDatabaseBody *>(nullptr);
    WORD mode = 0;
    // Asking for the mode serves as a probe: it fails once the handle has been closed.
    EXPECT_NE(NOERROR, VDBDbModeGet(h, &mode));
}

TEST_F(DatabaseLifecycleTest, GetDatabaseHandleZeroHandsTheHandleOver) {
    KVDatabase db = GetDatabase(CreateDatabase());
    ASSERT_EQ(KVNOERROR, db.Open());
    // Both handles share one body, so what is done through db shows in other.
    KVDatabase other = db;
    // With 0 the handle leaves the body for good. db becomes null, and other is left with a closed
    // body.
    DBHANDLE h = db.GetDatabaseHandle(0);
    EXPECT_NE(0u, h);
    EXPECT_TRUE(db.IsNull());
    EXPECT_EQ(0, other.IsOpen());
    EXPECT_EQ(KVWARN_NOT_OPEN, other.Close());
    WORD mode = 0;
    EXPECT_EQ(NOERROR, VDBDbModeGet(h, &mode));
    // After the handover the caller owns the handle and has to close it; the successful call also
    // shows that nobody closed it before.
    EXPECT_EQ(NOERROR, VDBDbClose(h));
}

// A failed read of the access level is that failure, not a level; closing
// still leaves the body closed when the platform's close fails.
TEST_F(DatabaseLifecycleTest, FailedAccessReadIsReportedNotAnswered) {
    PlatformDb platform(CreateDatabase());
    // Get leaves the handle with platform, so platform and the body refer to the same one until it
    // is closed below.
    DBHANDLE h = platform.Get();
    KVDatabase db;
    ASSERT_EQ(KVNOERROR, Session().GetDatabase(h, &db));
    // The platform handle goes away behind the body's back.
    ASSERT_EQ(NOERROR, VDBDbClose(platform.Release()));
    // The platform's status is thrown, because returned as a plain number it could be taken for an
    // access level.
    EXPECT_EQ(KVMakeKVSTATUS(ERR_BAD_HANDLE), ThrownBy([&] { db.GetDatabaseBody()->GetAccessLevel(); }));
    EXPECT_EQ(KVMakeKVSTATUS(ERR_BAD_HANDLE), db.Close());
    // Although Close answered the platform's failure, the body no longer counts as open, so it is
    // not stuck with a dead handle.
    EXPECT_EQ(0, db.IsOpen());
}

} // namespace
