// The session's environment, identity and server services.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "folio/names.h"
#include "folio/ns.h"
#include "folio/os.h"
#include "folio/status.h"
#include "folio/time.h"
#include "folio/vdb.h"
#include "kvapi/foundation/kvdtime.h"
#include "kvapi/foundation/kvmq.h"
#include "kvapi/foundation/kvsaddin.h"
#include "kvapi/foundation/kvtext.h"
#include "session_support.h"

using namespace sessiontest;

namespace {

// Checks the session's services around the platform: ini variables, data directory, clock, user
// and server names, console commands, net paths, versions, open flags and cache size.
// EnvironmentTest runs them as a workstation and ServerTest with a server of its own;
// DataDirectoryCache starts and stops the platform itself. Variables set through the session land
// in the ini file, and several services read them back from there, so tests change a variable and
// then ask the service. Outputs are often preset to a marker such as "stale" or 7 to show whether
// a failing call touched them.
class EnvironmentTest : public kvtest::SessionTest {};

TEST_F(EnvironmentTest, AbsentVariableIsEmptyNotAnError) {
    // With throw-all on, an absent variable treated as an error would surface as an exception
    // here; the defaults are an empty string and 0.
    ThrowAll on(1);
    EXPECT_EQ("", Native(Session().GetEnvironmentString("KVTestNeverSet")));
    EXPECT_EQ(0, Session().GetEnvironmentValue("KVTestNeverSet"));
}

TEST_F(EnvironmentTest, ValueReachesTheIniFileAsNativeText) {
    ASSERT_EQ(KVNOERROR, Session().SetEnvironmentString("KVTestPlace", "Caf\xC3\xA9 du Nord"));
    EXPECT_EQ("Caf\xC3\xA9 du Nord", Native(Session().GetEnvironmentString("KVTestPlace")));
    // The ini file is UTF-8, as a person editing it expects.
    EXPECT_NE(std::string::npos, FileText(DataDir().IniPath()).find("KVTestPlace=Caf\xC3\xA9 du Nord\n"));
}

// A number is stored as decimal text, so -42 can be read either as a value or as the string "-42".
TEST_F(EnvironmentTest, NumbersAreWrittenAndReadBack) {
    ASSERT_EQ(KVNOERROR, Session().SetEnvironmentValue("KVTestCount", -42));
    EXPECT_EQ(-42, Session().GetEnvironmentValue("KVTestCount"));
    EXPECT_EQ("-42", Native(Session().GetEnvironmentString("KVTestCount")));
}

TEST_F(EnvironmentTest, EmptyNameIsRefusedAndChangesNothing) {
    // The whole file is compared before and after, which would also catch a line written with an
    // empty name.
    std::string before = FileText(DataDir().IniPath());
    EXPECT_EQ(KVERR_NULL_STRING_PARAMETER, Session().SetEnvironmentString("", "x"));
    EXPECT_EQ(KVERR_NULL_STRING_PARAMETER, Session().SetEnvironmentValue("", 1));
    EXPECT_EQ(before, FileText(DataDir().IniPath()));
    ThrowAll on(1);
    EXPECT_EQ(KVERR_NULL_STRING_PARAMETER, ThrownBy([&] { Session().SetEnvironmentString("", "x"); }));
}

TEST_F(EnvironmentTest, ValueThePlatformRefusesIsReportedNotSwallowed) {
    // 300 characters exceed what the platform accepts. The empty read afterwards shows that no
    // shortened value was stored.
    std::string tooLong(300, 'v');
    EXPECT_EQ(KVSTATUS(ERR_INI_VALUE_TOO_LONG),
              Session().SetEnvironmentString("KVTestLong", tooLong.c_str()));
    EXPECT_EQ("", Native(Session().GetEnvironmentString("KVTestLong")));
    // Ini lines have the form name=value, so a name holding an equals sign could not be read back
    // as written; the platform refuses it.
    EXPECT_EQ(KVSTATUS(ERR_BAD_PARAMETER), Session().SetEnvironmentValue("KVTest=Odd", 1));
}

// Names and values are handed to the platform as NUL-terminated text: one
// holding a NUL byte is refused, never cut short at it.
TEST_F(EnvironmentTest, NamesWithANulByteAreRefusedNotCutShort) {
    // The length is passed explicitly: 8 characters, the NUL and 2 more make 11. Taken as a plain
    // C string, the name would already end after KVTestAb.
    const KVString name("KVTestAb\0cd", 11);
    const KVString value("one\0two", 7);
    // One refused call: its label for failure messages, the status it must return and the call
    // itself, wrapped so that different members fit one table.
    struct Case {
        const char *what;
        KVSTATUS expected;
        std::function<KVSTATUS()> call;
    } cases[] = {
        {"variable name", KVERR_INVALID_PARAMETER, [&] { return Session().SetEnvironmentString(name, "x"); }},
        {"variable value", KVERR_INVALID_PARAMETER,
         [&] { return Session().SetEnvironmentString("KVTestAb", value); }},
        {"number's name", KVERR_INVALID_PARAMETER, [&] { return Session().SetEnvironmentValue(name, 1); }},
        {"database path", KVERR_INVALID_DATABASE_NAME,
         [&] {
             KVDatabase db;
             return Session().CreateDatabase(KVString("KVTestAb\0cd.vdb", 15), "", &db);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.expected, c.call());
    }
    // KVTestAb is what a name cut at the NUL would have become. Neither a variable nor a file in
    // the data directory may exist under it.
    EXPECT_EQ("", Native(Session().GetEnvironmentString("KVTestAb")));
    EXPECT_FALSE(std::ifstream(Native(Session().GetDataDirectory()) + "/KVTestAb").good());
}

TEST_F(EnvironmentTest, DataDirectoryIsThePlatforms) {
    char directory[MAXPATH];
    ASSERT_NE(0, OSGetDataDirectory(directory));
    EXPECT_EQ(directory, Native(Session().GetDataDirectory()));
}

// The data directory is asked once per session start: a platform restarted
// on another directory underneath the session is seen only after Term.
TEST(DataDirectoryCache, KeptUntilTerm) {
    // Two directories with an ini file each. The test starts the platform itself, because it has
    // to restart it while the session is live.
    kvtest::TempDataDir first, second;
    ASSERT_EQ(NOERROR, FolioInitIni(first.IniPath().c_str()));
    {
        KVFolioSession session;
        ASSERT_EQ(KVNOERROR, session.Init(0));
        std::string cached = Native(session.GetDataDirectory());
        // Compares just the last path component with its slash, so a different spelling of the
        // leading directories does not matter.
        EXPECT_NE(std::string::npos, cached.find(first.Path().substr(first.Path().rfind('/'))));

        // Restarts the platform on the second directory without telling the session, which must go
        // on answering with the first.
        FolioTerm();
        ASSERT_EQ(NOERROR, FolioInitIni(second.IniPath().c_str()));
        EXPECT_EQ(cached, Native(session.GetDataDirectory()));

        // Term drops the kept directory, and the following Init on the same object lets it be
        // asked again.
        ASSERT_EQ(KVNOERROR, session.Term(1));
        ASSERT_EQ(KVNOERROR, session.Init(0));
        char directory[MAXPATH];
        OSGetDataDirectory(directory);
        EXPECT_EQ(directory, Native(session.GetDataDirectory()));
        EXPECT_NE(cached, Native(session.GetDataDirectory()));
        EXPECT_EQ(KVNOERROR, session.Term(1));
    }
    FolioTerm();
}

// The session's time is bracketed by two platform readings: before must not be later than now, and
// after must not be earlier. Equal times pass, so a coarse clock does no harm.
TEST_F(EnvironmentTest, CurrentDatetimeIsThePlatformClock) {
    TIMEDATE before, after;
    OSCurrentTIMEDATE(&before);
    KVDatetime now = Session().GetCurrentDatetime();
    OSCurrentTIMEDATE(&after);
    EXPECT_LE(TimeDateCompare(&before, now.GetTIMEDATE()), 0);
    EXPECT_GE(TimeDateCompare(&after, now.GetTIMEDATE()), 0);
}

// The name comes from the UserName variable; changing that variable changes the answer without a
// new session.
TEST_F(EnvironmentTest, UserNameFollowsTheIni) {
    EXPECT_EQ(kvtest::kTestUserName, Native(Session().GetUserName()));
    ASSERT_EQ(KVNOERROR, Session().SetEnvironmentString("UserName", "CN=Someone Else/O=Example"));
    EXPECT_EQ("CN=Someone Else/O=Example", Native(Session().GetUserNameText()));
}

// An empty user name must not be remembered as the answer. If it were, the name set afterwards
// would not be seen.
TEST_F(EnvironmentTest, MissingUserNameIsAskedForAgain) {
    ASSERT_EQ(KVNOERROR, Session().SetEnvironmentString("UserName", ""));
    EXPECT_EQ("", Native(Session().GetUserNameText()));
    ASSERT_EQ(KVNOERROR, Session().SetEnvironmentString("UserName", "CN=Late Comer/O=Example"));
    EXPECT_EQ("CN=Late Comer/O=Example", Native(Session().GetUserNameText()));
}

// One conversion: the flag picks AbbreviateName or CanonicalizeName, and status 0 means success.
struct NameCase {
    const char *input;
    bool abbreviate;
    KVSTATUS status;
    const char *expected; // native text; the output keeps "unchanged" on failure
};

TEST_F(EnvironmentTest, NameConversions) {
    // The first two rows are the same name in both directions. A lone common name passes through
    // either way, and UTF-8 text survives. The last two are refused: one has an empty component,
    // the other mixes a labelled part with an unlabelled one.
    const NameCase cases[] = {
        {"CN=Ada Lovelace/OU=Research/O=Example/C=GB", true, 0, "Ada Lovelace/Research/Example/GB"},
        {"Ada Lovelace/Research/Example/GB", false, 0, "CN=Ada Lovelace/OU=Research/O=Example/C=GB"},
        {"Ada Lovelace", true, 0, "Ada Lovelace"},
        {"Ada Lovelace", false, 0, "Ada Lovelace"},
        {"CN=Zo\xC3\xAB \xC3\x9Cnal/O=Caf\xC3\xA9", true, 0, "Zo\xC3\xAB \xC3\x9Cnal/Caf\xC3\xA9"},
        {"CN=Ada//O=Example", false, ERR_NAME_INVALID, "unchanged"},
        {"CN=Ada/Example", true, ERR_NAME_INVALID, "unchanged"},
    };
    for (const NameCase &c : cases) {
        // Preset for each row, so a failed conversion that clears or half-fills its output is
        // caught.
        KVString out = "unchanged";
        KVSTATUS status = c.abbreviate ? Session().AbbreviateName(c.input, &out)
                                       : Session().CanonicalizeName(c.input, &out);
        EXPECT_EQ(c.status, status) << c.input;
        EXPECT_EQ(c.expected, Native(out)) << c.input;
    }
}

TEST_F(EnvironmentTest, NameConversionArgumentsAreChecked) {
    KVString out;
    EXPECT_EQ(KVERR_NULL_STRING_PARAMETER, Session().AbbreviateName("", &out));
    EXPECT_EQ(KVERR_NULL_STRING_PARAMETER, Session().CanonicalizeName("", &out));
    EXPECT_EQ(KVERR_NULL_POINTER_PARAMETER, Session().AbbreviateName("Ada", nullptr));
    EXPECT_EQ(KVERR_NULL_POINTER_PARAMETER, Session().CanonicalizeName("Ada", nullptr));
}

// Without a server the name list is empty yet the call succeeds, and the availability question
// answers 0 rather than throwing.
TEST_F(EnvironmentTest, WorkstationKnowsNoServer) {
    KVText servers;
    ASSERT_EQ(KVNOERROR, Session().GetServerNames(&servers));
    EXPECT_EQ(0u, servers.GetCount());
    EXPECT_EQ(0, Session().IsServerAvailable(kServerShortName));
    EXPECT_EQ(KVERR_NULL_POINTER_PARAMETER, Session().GetServerNames(nullptr));
}

// Runs under the server fixture, where the process has one server of its own, known by a short and
// a full name.
class ServerTest : public ServerSessionTest {};

TEST_F(ServerTest, OwnServerIsListed) {
    KVText servers;
    ASSERT_EQ(KVNOERROR, Session().GetServerNames(&servers));
    // Fatal unless there is exactly one entry, since the next line reads entry 0.
    ASSERT_EQ(1u, servers.GetCount());
    EXPECT_EQ(kServerName, Native(KVString(servers[0])));
}

// Both spellings of the own server answer 1. An unknown server and a malformed name count as not
// available, but an empty name is a caller's mistake and throws.
TEST_F(ServerTest, OnlyTheOwnServerAnswers) {
    const std::pair<const char *, int> cases[] = {
        {kServerShortName, 1},
        {kServerName, 1},
        {"Tessel Two/Example", 0},
        {"CN=Tessel One//O=Example", 0}, // no canonical form
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.second, Session().IsServerAvailable(c.first)) << c.first;
    EXPECT_EQ(KVERR_INVALID_PARAMETER, ThrownBy([&] { Session().IsServerAvailable(""); }));
}

TEST_F(ServerTest, ConsoleOfTheOwnServer) {
    KVString response;
    ASSERT_EQ(KVNOERROR, Session().ExecuteServer(kServerShortName, "show server", &response));
    EXPECT_NE(std::string::npos, Native(response).find(std::string("Server name: ") + kServerName));
}

// The response must be emptied on failure, or a caller could take an earlier command's text for
// this one's.
TEST_F(ServerTest, FailedConsoleCommandLeavesResponseEmpty) {
    const std::pair<const char *, const char *> cases[] = {
        {"Tessel Two/Example", "show server"}, // not reachable
        {kServerShortName, "restart server"},  // not a command this console runs
        {"CN=Tessel One//O=Example", "show server"},
    };
    // Matched to the cases by index: row i of one table belongs to row i of the other, so both
    // must be changed together.
    const KVSTATUS expected[] = {ERR_SERVER_UNREACHABLE, ERR_NOT_SUPPORTED, ERR_NAME_INVALID};
    for (size_t i = 0; i < 3; ++i) {
        KVString response = "stale";
        EXPECT_EQ(expected[i], Session().ExecuteServer(cases[i].first, cases[i].second, &response))
            << cases[i].first << ": " << cases[i].second;
        EXPECT_EQ("", Native(response));
    }
}

TEST_F(ServerTest, ConsoleArgumentsAreChecked) {
    KVString response = "stale";
    EXPECT_EQ(KVERR_NULL_POINTER_PARAMETER,
              Session().ExecuteServer(kServerShortName, "show server", nullptr));
    EXPECT_EQ(KVERR_INVALID_PARAMETER, Session().ExecuteServer("", "show server", &response));
    EXPECT_EQ(KVERR_INVALID_PARAMETER, Session().ExecuteServer(kServerShortName, "", &response));
}

// The word after tell names the queue, and the rest of the line becomes the message: "tell
// KVTellTask purge now" delivers "purge now".
TEST_F(ServerTest, ConsoleTellReachesATaskQueue) {
    KVMessageQueue queue;
    // The queue must exist before the command runs, and its name must match the one in the
    // command.
    ASSERT_EQ(KVNOERROR, Session().CreateMessageQueue("KVTellTask", &queue));
    KVString response;
    ASSERT_EQ(KVNOERROR, Session().ExecuteServer(kServerShortName, "tell KVTellTask purge now", &response));
    char message[64];
    uint32_t length = 0;
    ASSERT_EQ(KVNOERROR, queue.GetNextMessage(sizeof message, message, &length, 0));
    EXPECT_EQ("purge now", std::string(message, length));
}

// One path to build: the two inputs, the platform's status and the text that must end up in the
// buffer, which is empty on failure.
struct NetPathCase {
    const char *path;
    const char *server;
    KVSTATUS status;
    const char *expected;
};

TEST_F(ServerTest, NetPaths) {
    // Kept in a variable of its own because the table stores just a pointer to its text, which
    // must stay valid through the loop.
    std::string tooLong(300, 'd');
    // With a server, its short or full name turns into canonical form and is joined to the path by
    // "!!". A path that already holds "!!" is therefore ambiguous and refused.
    const NetPathCase cases[] = {
        {"mail/ada.vdb", "", 0, "mail/ada.vdb"}, // no server: a local path, no port
        {"mail/ada.vdb", kServerName, 0, "CN=Tessel One/O=Example!!mail/ada.vdb"},
        {"mail!!ada.vdb", "", ERR_NETPATH_INVALID, ""},
        {tooLong.c_str(), "", ERR_NETPATH_TOO_LONG, ""},
    };
    // The platform's status comes back as it is, even with throw-all on.
    ThrowAll on(1);
    for (const NetPathCase &c : cases) {
        // Filled with x and no terminator, so the comparison with an empty string shows that a
        // failing call still writes its terminator.
        std::vector<char> out(KVMAXPATH, 'x'); // exactly the documented room
        EXPECT_EQ(c.status, Session().ConstructNetPathname(c.path, c.server, out.data())) << c.path;
        EXPECT_STREQ(c.expected, out.data()) << c.path;
    }
}

TEST_F(ServerTest, NetPathArgumentsAreChecked) {
    char out[KVMAXPATH];
    EXPECT_EQ(KVERR_INVALID_DATABASE_NAME, Session().ConstructNetPathname("", kServerName, out));
    // A null output buffer is a failed assertion and is thrown although throw-all was not switched
    // on here, unlike the empty path above, which is returned.
    KVSTATUS thrown = ThrownBy([&] { Session().ConstructNetPathname("a.vdb", "", nullptr); });
    ASSERT_EQ(KVERR_ASSERT_FAILED, thrown);
    std::string text = kvtest::StatusText(thrown);
    // The status text must carry these three pieces, so changing any of them in the assertion
    // makes this test fail.
    EXPECT_NE(std::string::npos, text.find("sources/session")) << text;
    EXPECT_NE(std::string::npos, text.find("550")) << text;
    EXPECT_NE(std::string::npos, text.find("buffer")) << text;
}

TEST_F(EnvironmentTest, FolioVersionNeedsAnOutput) {
    EXPECT_EQ(KVERR_NULL_POINTER_PARAMETER, Session().GetFolioVersion(nullptr, ""));
}

// This machine's version is read once per session, a server's on every call:
// with the data directory gone only the server's reading fails.
TEST_F(ServerTest, FolioVersionOfThisMachineIsKept) {
    uint16_t local = 0, remote = 0;
    // This first local reading succeeds while the directory is in place, and is the one the later
    // local call must repeat.
    ASSERT_EQ(KVNOERROR, Session().GetFolioVersion(&local, ""));
    ASSERT_EQ(KVNOERROR, Session().GetFolioVersion(&remote, kServerName));
    EXPECT_EQ(FOLIO_BUILD_VERSION, local);
    EXPECT_EQ(FOLIO_BUILD_VERSION, remote);

    std::string moved = DataDir().Path() + ".moved";
    // Moves the data directory away under the running session, so that a fresh reading has nothing
    // to open.
    ASSERT_EQ(0, std::rename(DataDir().Path().c_str(), moved.c_str()));
    uint16_t again = 0;
    // A marker: the failing server call must leave it at 7.
    remote = 7;
    KVSTATUS localStatus = Session().GetFolioVersion(&again, "");
    KVSTATUS remoteStatus = Session().GetFolioVersion(&remote, kServerName);
    // The directory is put back before the results are checked, so a failed check cannot leave it
    // moved for the fixture's cleanup. That is why both statuses were saved first.
    ASSERT_EQ(0, std::rename(moved.c_str(), DataDir().Path().c_str()));
    EXPECT_EQ(KVNOERROR, localStatus);
    EXPECT_EQ(FOLIO_BUILD_VERSION, again);
    EXPECT_EQ(KVSTATUS(ERR_DB_NOT_FOUND), remoteStatus);
    EXPECT_EQ(7, remote);
}

TEST_F(ServerTest, FolioVersionOfAnUnreachableServer) {
    uint16_t version = 7;
    EXPECT_EQ(KVSTATUS(ERR_SERVER_UNREACHABLE), Session().GetFolioVersion(&version, "Tessel Two/Example"));
    EXPECT_EQ(7, version);
}

// A value is accepted when it is 0 or shares at least one bit with 0x103BF, and is then stored
// whole. So 0x20001 passes thanks to its lowest bit and keeps 0x20000 as well, while 0x20000 alone
// is refused.
TEST_F(EnvironmentTest, DatabaseOpenFlags) {
    const std::pair<uint32_t, KVSTATUS> cases[] = {
        {0, 0},
        {0x0001, 0},
        {0x10000, 0},                       // delay commit alone
        {0x20001, 0},                       // an accepted bit: stored with the others
        {0x20000, KVERR_INVALID_PARAMETER}, // only bits outside 0x103BF
        {0x0040, KVERR_INVALID_PARAMETER},
        {0x80000C00, KVERR_INVALID_PARAMETER},
    };
    EXPECT_EQ(0u, Session().GetDatabaseOpenFlags());
    // Follows the last accepted value. The three refused rows at the end must each leave 0x20001
    // in place.
    uint32_t stored = 0;
    for (const auto &c : cases) {
        EXPECT_EQ(c.second, Session().SetDatabaseOpenFlags(c.first)) << std::hex << c.first;
        if (c.second == KVNOERROR)
            stored = c.first;
        EXPECT_EQ(stored, Session().GetDatabaseOpenFlags()) << std::hex << c.first;
    }
}

// The size lives in an ini variable and is read from it on each call, so text set directly shows
// up at once.
TEST_F(EnvironmentTest, ViewCacheSize) {
    const char kVariable[] = "$KVOBJAPI_MAX_CACHE_ENTRIES";
    EXPECT_EQ(100u, Session().GetViewFolderCacheSize());

    // Setting 0 selects the default: the variable then holds 100, not 0.
    ASSERT_EQ(KVNOERROR, Session().SetViewFolderCacheSize(0));
    EXPECT_EQ(100, Session().GetEnvironmentValue(kVariable));
    ASSERT_EQ(KVNOERROR, Session().SetViewFolderCacheSize(42));
    EXPECT_EQ(42u, Session().GetViewFolderCacheSize());

    // The text is read as a number, its fraction dropped and the rest reduced to 32 bits. So -3.9
    // becomes -3, which is 0xFFFFFFFD unsigned, and 4294967298, which is 2^32 + 2, becomes 2.
    const std::pair<const char *, uint32_t> texts[] = {
        {"250.7", 250}, {"-3.9", 0xFFFFFFFDu}, {"4294967298", 2}};
    for (const auto &t : texts) {
        ASSERT_EQ(KVNOERROR, Session().SetEnvironmentString(kVariable, t.first));
        EXPECT_EQ(t.second, Session().GetViewFolderCacheSize()) << t.first;
    }
}

// Every service before Init: thrown or returned as each member's kind says.
TEST_F(EnvironmentTest, EveryServiceNeedsAnInitializedSession) {
    // Throw-all is off, so an exception seen below comes from the member's own way of reporting
    // and not from the setting.
    ThrowAll off(0);
    KVString name = "KVTestVariable", value = "v", out;
    KVText text;
    KVMessageQueue queue;
    KVServerAddin addin;
    uint16_t version = 0;
    char path[KVMAXPATH];
    KVFolioSession idle; // constructed, never initialized
    // Members that give back a status. The arguments are valid, so the missing Init is the one
    // reason left for refusing them.
    const std::vector<std::pair<const char *, std::function<KVSTATUS()>>> returned = {
        {"SetEnvironmentString", [&] { return idle.SetEnvironmentString(name, value); }},
        {"SetEnvironmentValue", [&] { return idle.SetEnvironmentValue(name, 1); }},
        {"AbbreviateName", [&] { return idle.AbbreviateName(name, &out); }},
        {"CanonicalizeName", [&] { return idle.CanonicalizeName(name, &out); }},
        {"GetServerNames", [&] { return idle.GetServerNames(&text); }},
        {"GetFolioVersion", [&] { return idle.GetFolioVersion(&version, ""); }},
        {"ConstructNetPathname", [&] { return idle.ConstructNetPathname(name, "", path); }},
        {"ExecuteServer", [&] { return idle.ExecuteServer(kServerName, name, &out); }},
        {"SetDatabaseOpenFlags", [&] { return idle.SetDatabaseOpenFlags(1); }},
        {"GetServerAddin", [&] { return idle.GetServerAddin(name, value, &addin); }},
        {"CreateMessageQueue", [&] { return idle.CreateMessageQueue(name, &queue); }},
        {"CreateMessageQueue with quota", [&] { return idle.CreateMessageQueue(name, 5, &queue); }},
        {"GetMessageQueue", [&] { return idle.GetMessageQueue(name, &queue); }},
    };
    // Two things are checked for each member: nothing was thrown, and the result, preset to
    // success, was replaced by the error.
    for (const auto &member : returned) {
        KVSTATUS result = KVNOERROR;
        EXPECT_EQ(KVNOERROR, ThrownBy([&] { result = member.second(); })) << member.first;
        EXPECT_EQ(KVERR_SESSION_NOT_INITIALIZED, result) << member.first;
    }
    // Members whose failure comes as an exception, mostly because their return value is the answer
    // itself and has no room for a status.
    const std::vector<std::pair<const char *, std::function<void()>>> thrown = {
        {"GetEnvironmentString", [&] { idle.GetEnvironmentString(name); }},
        {"GetEnvironmentValue", [&] { idle.GetEnvironmentValue(name); }},
        {"GetDataDirectory", [&] { idle.GetDataDirectory(); }},
        {"GetCurrentDatetime", [&] { idle.GetCurrentDatetime(); }},
        {"GetUserNameText", [&] { idle.GetUserNameText(); }},
        {"GetUserName", [&] { idle.GetUserName(); }},
        {"IsServerAvailable", [&] { idle.IsServerAvailable(kServerName); }},
        {"GetDatabaseOpenFlags", [&] { idle.GetDatabaseOpenFlags(); }},
        {"GetViewFolderCacheSize", [&] { idle.GetViewFolderCacheSize(); }},
        {"SetViewFolderCacheSize", [&] { idle.SetViewFolderCacheSize(5); }},
    };
    for (const auto &member : thrown)
        EXPECT_EQ(KVERR_SESSION_NOT_INITIALIZED, ThrownBy(member.second)) << member.first;
    // The refused queue calls above must not have attached a body to the handle.
    EXPECT_TRUE(queue.IsNull());
}

} // namespace
