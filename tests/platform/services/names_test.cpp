// Hierarchical names, the process's identity, the server list, reachability,
// the console and network paths.
#include <gtest/gtest.h>

#include <string>

#include "folio/addin.h"
#include "folio/console.h"
#include "folio/list.h"
#include "folio/mq.h"
#include "folio/names.h"
#include "folio/ns.h"
#include "folio/os.h"
#include "folio/status.h"
#include "names/identity.h"
#include "services_fixture.h"

namespace {

using servicestest::StartedPlatform;

// A name in any accepted form with the two forms it must turn into. The abbreviated form is also
// fed back as input, so it has to lead to the same canonical name.
struct NameCase {
    const char *input;
    const char *canonical;
    const char *abbreviated;
};

// gtest finds this overload by the argument's type and uses it to show the input instead of the
// struct's raw bytes.
void PrintTo(const NameCase &c, std::ostream *os) {
    *os << '"' << c.input << '"';
}

class NameFormsTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(NameFormsTest, CanonicalAndAbbreviated) {
    char out[MAXUSERNAME];
    WORD length = 0;
    ASSERT_EQ(DNCanonicalize(0, nullptr, GetParam().input, out, sizeof(out), &length), NOERROR);
    EXPECT_STREQ(out, GetParam().canonical);
    // The length leaves out the closing NUL.
    EXPECT_EQ(length, std::string(GetParam().canonical).size());
    // An empty template is taken just as the null one above, and the length output may be null.
    ASSERT_EQ(DNAbbreviate(0, "", GetParam().input, out, sizeof(out), nullptr), NOERROR);
    EXPECT_STREQ(out, GetParam().abbreviated);
    // Each form converts to the other and back.
    ASSERT_EQ(DNCanonicalize(0, nullptr, GetParam().abbreviated, out, sizeof(out), nullptr), NOERROR);
    EXPECT_STREQ(out, GetParam().canonical);
}

// Plain parts get their labels by position: first CN, last O, those between OU.
// Ada/Research/Example/GB has four parts and ends in a country, giving OU, O and C, while
// Ada/Lab/Research/Example also has four but gives two OU parts and an O. Labels come out in
// capitals, and blanks around a part are dropped.
INSTANTIATE_TEST_SUITE_P(
    Forms, NameFormsTest,
    ::testing::Values(
        NameCase{"Ada Lovelace/Example", "CN=Ada Lovelace/O=Example", "Ada Lovelace/Example"},
        NameCase{"CN=Ada Lovelace/O=Example", "CN=Ada Lovelace/O=Example", "Ada Lovelace/Example"},
        NameCase{"cn=Ada/ou=Lab/o=Example", "CN=Ada/OU=Lab/O=Example", "Ada/Lab/Example"},
        NameCase{"Ada/Research/Example/GB", "CN=Ada/OU=Research/O=Example/C=GB", "Ada/Research/Example/GB"},
        NameCase{"Ada/Lab/Research/Example", "CN=Ada/OU=Lab/OU=Research/O=Example",
                 "Ada/Lab/Research/Example"},
        // Two components are a person and an organisation, never a country.
        NameCase{"Ada/GB", "CN=Ada/O=GB", "Ada/GB"},
        NameCase{" Ada Lovelace / Example ", "CN=Ada Lovelace/O=Example", "Ada Lovelace/Example"},
        NameCase{"*/Example", "CN=*/O=Example", "*/Example"},
        // Flat names stay as they are.
        NameCase{"Ada Lovelace", "Ada Lovelace", "Ada Lovelace"},
        NameCase{"Caf\x01\xE9/Example", "CN=Caf\x01\xE9/O=Example", "Caf\x01\xE9/Example"}));

TEST(NameErrors, InvalidNamesRoomAndTemplates) {
    char out[MAXUSERNAME];
    // The empty name, an empty part in the middle, in front and at the end, then labelled and
    // plain parts mixed in both orders.
    for (const char *bad : {"", "Ada//Example", "/Example", "Ada/", "CN=Ada/Example", "Ada/O=Example"}) {
        // Set before each call so that the NUL checked below proves a failed conversion clears the
        // output.
        out[0] = 'x';
        EXPECT_EQ(DNCanonicalize(0, nullptr, bad, out, sizeof(out), nullptr), ERR_NAME_INVALID) << bad;
        EXPECT_EQ(out[0], '\0') << bad;
        EXPECT_EQ(DNAbbreviate(0, nullptr, bad, out, sizeof(out), nullptr), ERR_NAME_INVALID) << bad;
    }
    // The result must fit with its NUL: "CN=A/O=B" is 8 bytes.
    char small[9];
    // The size argument decides, not the array's real size, so one array of 9 serves both the
    // refusal at 8 and the success at 9.
    EXPECT_EQ(DNCanonicalize(0, nullptr, "A/B", small, 8, nullptr), ERR_BUFFER_TOO_SMALL);
    EXPECT_EQ(small[0], '\0');
    EXPECT_EQ(DNCanonicalize(0, nullptr, "A/B", small, 9, nullptr), NOERROR);
    EXPECT_STREQ(small, "CN=A/O=B");
    // A template with text in it is refused, unlike the null and empty ones. A null name is a bad
    // parameter, while an empty one is an invalid name.
    EXPECT_EQ(DNCanonicalize(0, "O=Example", "Ada", out, sizeof(out), nullptr), ERR_NOT_SUPPORTED);
    EXPECT_EQ(DNCanonicalize(0, nullptr, nullptr, out, sizeof(out), nullptr), ERR_BAD_PARAMETER);
}

// Holds only while no StartedPlatform is alive; the other tests stop theirs in its destructor.
// Both calls also clear their outputs when they fail.
TEST(Identity, BeforeStartThereIsNone) {
    char name[MAXUSERNAME] = "x";
    EXPECT_EQ(SECKFMGetUserName(name), ERR_NOT_STARTED);
    EXPECT_STREQ(name, "");
    DHANDLE list = 0;
    EXPECT_EQ(NSGetServerList(nullptr, &list), ERR_NOT_STARTED);
    EXPECT_EQ(list, 0u);
}

TEST(Identity, WorkstationRunsAsItsUser) {
    // Only UserName is configured, so the process takes the user's identity; the abbreviated name
    // comes back in canonical form.
    StartedPlatform platform("UserName=Ada Lovelace/Example\n");
    ASSERT_EQ(platform.status(), NOERROR);
    char name[MAXUSERNAME];
    ASSERT_EQ(SECKFMGetUserName(name), NOERROR);
    EXPECT_STREQ(name, "CN=Ada Lovelace/O=Example");
    ASSERT_EQ(SECKFMUserInfo(SECKFM_USERINFO_NAME, name, nullptr), NOERROR);
    EXPECT_STREQ(name, "CN=Ada Lovelace/O=Example");
    EXPECT_EQ(SECKFMUserInfo(7, name, nullptr), ERR_BAD_PARAMETER);

    // No server here: an empty server list, and no server answers.
    DHANDLE list = 0;
    // Having no servers is a success: the caller still gets a list to free, holding just its
    // 2-byte count.
    ASSERT_EQ(NSGetServerList(nullptr, &list), NOERROR);
    const void *p = OSLockObject(list);
    EXPECT_EQ(ListGetNumEntries(p, FALSE), 0);
    EXPECT_EQ(ListGetSize(p, FALSE), 2);
    OSUnlockObject(list);
    EXPECT_EQ(OSMemFree(list), NOERROR);
    // The process's own name does not answer here, because it is a user's; IsThisMachine below
    // does accept it.
    EXPECT_EQ(NSPingServer("Ada Lovelace/Example", nullptr, nullptr), ERR_SERVER_UNREACHABLE);
    // A value other than 0, so the check below shows that a failed command clears the handle.
    DHANDLE reply = 7;
    EXPECT_EQ(VDBRemoteConsole("Hub/Example", "SHOW SERVER", &reply), ERR_SERVER_UNREACHABLE);
    EXPECT_EQ(reply, 0u);

    // A server part that is empty or names the identity is this machine.
    EXPECT_TRUE(folio::IsThisMachine(""));
    // The comparison ignores case and works across the labelled and the abbreviated form.
    EXPECT_TRUE(folio::IsThisMachine("cn=ada lovelace/o=example"));
    EXPECT_FALSE(folio::IsThisMachine("Hub/Example"));
}

TEST(Identity, NoNameConfigured) {
    StartedPlatform platform("FolioClockRate=1\n");
    // Starting without any name succeeds. The lack shows only when the identity is asked for, with
    // a status distinct from ERR_NOT_STARTED.
    ASSERT_EQ(platform.status(), NOERROR);
    char name[MAXUSERNAME] = "x";
    EXPECT_EQ(SECKFMGetUserName(name), ERR_NO_IDENTITY);
    EXPECT_STREQ(name, "");
}

// Runs each test against a platform configured with both a server and a user name, where the
// server's name becomes the identity. The platform starts in the constructor, but its status is
// checked in SetUp, since ASSERT macros cannot be used in constructors.
class ServerTest : public ::testing::Test {
protected:
    ServerTest() : platform("ServerName=Hub/Example\nUserName=CN=Ada Lovelace/O=Example\n") {}
    void SetUp() override { ASSERT_EQ(platform.status(), NOERROR); }

    // Runs a console command and answers its reply text.
    std::string Console(const char *server, const char *command, STATUS expected = NOERROR) {
        DHANDLE reply = 0;
        EXPECT_EQ(VDBRemoteConsole(server, command, &reply), expected) << command;
        // A command that fails leaves no reply block, so there is nothing to unlock or free.
        if (!reply)
            return std::string();
        // The reply is NUL-terminated text in a block the caller owns, so it is copied out before
        // the block is unlocked and freed.
        std::string text = static_cast<const char *>(OSLockObject(reply));
        OSUnlockObject(reply);
        EXPECT_EQ(OSMemFree(reply), NOERROR);
        return text;
    }

    StartedPlatform platform;
};

TEST_F(ServerTest, ProcessRunsAsTheServer) {
    char name[MAXUSERNAME];
    ASSERT_EQ(SECKFMGetUserName(name), NOERROR);
    EXPECT_STREQ(name, "CN=Hub/O=Example");
    EXPECT_TRUE(folio::IsThisMachine("Hub/Example"));
    // UserName is configured too, but it is not the identity once a server name is present.
    EXPECT_FALSE(folio::IsThisMachine("Ada Lovelace/Example"));
}

TEST_F(ServerTest, ServerListHoldsThisServer) {
    DHANDLE list = 0;
    ASSERT_EQ(NSGetServerList(nullptr, &list), NOERROR);
    // The layout the library reads: WORD count, WORD lengths, texts.
    const BYTE *p = static_cast<const BYTE *>(OSLockObject(list));
    // Count 1, then length 0x0010, low byte first: "CN=Hub/O=Example" has 16 bytes. The explicit 4
    // is needed because the literal contains NULs, at which the string would otherwise end.
    std::string expected = std::string("\x01\x00\x10\x00", 4) + "CN=Hub/O=Example";
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(p), expected.size()), expected);
    OSUnlockObject(list);
    EXPECT_EQ(OSMemFree(list), NOERROR);
}

TEST_F(ServerTest, OnlyThisServerAnswers) {
    EXPECT_EQ(NSPingServer("Hub/Example", nullptr, nullptr), NOERROR);
    EXPECT_EQ(NSPingServer("cn=hub/o=example", nullptr, nullptr), NOERROR);
    EXPECT_EQ(NSPingServer("Elsewhere/Example", nullptr, nullptr), ERR_SERVER_UNREACHABLE);
    EXPECT_EQ(NSPingServer("Ada Lovelace/Example", nullptr, nullptr), ERR_SERVER_UNREACHABLE);
    // Pinging needs a name, although IsThisMachine takes the empty one as this machine.
    EXPECT_EQ(NSPingServer("", nullptr, nullptr), ERR_BAD_PARAMETER);
    Console("Elsewhere/Example", "SHOW SERVER", ERR_SERVER_UNREACHABLE);
}

TEST_F(ServerTest, ConsoleCommands) {
    // Commands are matched without regard to case: the same one is written in capitals elsewhere.
    std::string server = Console("CN=Hub/O=Example", "show server");
    EXPECT_NE(server.find("Server name: CN=Hub/O=Example\n"), std::string::npos) << server;
    EXPECT_NE(server.find(platform.dir()), std::string::npos) << server;

    // A status line appears under SHOW TASKS as its name, two spaces and its text, and is gone
    // from the next reply once deleted.
    DHANDLE line = AddInCreateStatusLine("Sweeper");
    AddInSetStatusLine(line, "%s", "Idle");
    std::string tasks = Console("Hub/Example", "SHOW TASKS");
    EXPECT_NE(tasks.find("Sweeper  Idle\n"), std::string::npos) << tasks;
    AddInDeleteStatusLine(line);
    EXPECT_EQ(Console("Hub/Example", "SHOW TASKS").find("Sweeper"), std::string::npos);

    // TELL passes the rest of the command to the task's queue.
    ASSERT_EQ(MQCreate("ConsoleTask", 0, 0), NOERROR);
    MQHANDLE queue = 0;
    ASSERT_EQ(MQOpen("ConsoleTask", 0, &queue), NOERROR);
    // The task name finds the queue "ConsoleTask" despite its case. Both blanks after it are
    // dropped, so the message read below starts at PROCESS.
    EXPECT_NE(Console("Hub/Example", "TELL consoletask  PROCESS INTERVAL").find("consoletask"),
              std::string::npos);
    char message[64];
    WORD length = 0;
    ASSERT_EQ(MQGet(queue, message, sizeof(message), 0, 0, &length), NOERROR);
    EXPECT_EQ(std::string(message, length), "PROCESS INTERVAL");
    EXPECT_EQ(MQClose(queue, 0), NOERROR);

    Console("Hub/Example", "TELL ADMINP PROCESS INTERVAL", ERR_TASK_NOT_RUNNING);
    // No queue ADMINP exists here either, so the missing message text is noticed before the task
    // is looked up.
    Console("Hub/Example", "TELL ADMINP", ERR_BAD_PARAMETER);
    Console("Hub/Example", "RESTART SERVER", ERR_NOT_SUPPORTED);
    // Words after a known command make it unknown; they are not ignored.
    Console("Hub/Example", "SHOW SERVER NOW", ERR_NOT_SUPPORTED);
    Console("Hub/Example", "", ERR_BAD_PARAMETER);
}

// The parts of a network path and the path they make. Port and server may be null or empty, which
// both mean the part is absent.
struct NetPathCase {
    const char *port;
    const char *server;
    const char *file;
    const char *path;
};

void PrintTo(const NetPathCase &c, std::ostream *os) {
    *os << '"' << c.path << '"';
}

class NetPathTest : public ::testing::TestWithParam<NetPathCase> {};

TEST_P(NetPathTest, ConstructAndParseAreInverses) {
    const NetPathCase &c = GetParam();
    char path[MAXPATH];
    ASSERT_EQ(OSPathNetConstruct(c.port, c.server, c.file, path), NOERROR);
    EXPECT_STREQ(path, c.path);
    char port[MAXPORTNAME], server[MAXPATH], file[MAXPATH];
    ASSERT_EQ(OSPathNetParse(path, port, server, file), NOERROR);
    // A port has no place in a path without a server: "TCPIP" with a null server gives just
    // "names.vdb". Parsing then cannot recover the port, so an empty one is expected.
    bool local = !c.server || !*c.server;
    EXPECT_STREQ(port, local || !c.port ? "" : c.port);
    EXPECT_STREQ(server, c.server ? c.server : "");
    EXPECT_STREQ(file, c.file);
}

// The last case puts "!!" before a file that itself starts with '!', giving three in a row.
// Parsing must take the first two as the separator and leave "!odd!" as the file.
INSTANTIATE_TEST_SUITE_P(Paths, NetPathTest,
                         ::testing::Values(NetPathCase{nullptr, "", "local/db.vdb", "local/db.vdb"},
                                           NetPathCase{"TCPIP", nullptr, "names.vdb", "names.vdb"},
                                           NetPathCase{nullptr, "Hub/Example", "mail/ada.vdb",
                                                       "Hub/Example!!mail/ada.vdb"},
                                           NetPathCase{"TCPIP", "CN=Hub/O=Example", "names.vdb",
                                                       "TCPIP!!CN=Hub/O=Example!!names.vdb"},
                                           NetPathCase{"", "Hub", "", "Hub!!"},
                                           NetPathCase{"TCPIP", "Hub", "!odd!", "TCPIP!!Hub!!!odd!"}));

TEST(NetPaths, PartsThatWouldNotReadBackAreRefused) {
    char path[MAXPATH] = "x";
    // Joined, this would be "Hub!!!db.vdb", which reads back as server "Hub" and file "!db.vdb".
    EXPECT_EQ(OSPathNetConstruct(nullptr, "Hub!", "db.vdb", path), ERR_NETPATH_INVALID);
    EXPECT_STREQ(path, "");
    EXPECT_EQ(OSPathNetConstruct("A!", "Hub", "db.vdb", path), ERR_NETPATH_INVALID);
    // "Hub!!a!!b" would read back as port "Hub", server "a" and file "b". Without a server, as in
    // the next call, "a!!b" would turn "a" into one.
    EXPECT_EQ(OSPathNetConstruct(nullptr, "Hub", "a!!b", path), ERR_NETPATH_INVALID);
    EXPECT_EQ(OSPathNetConstruct(nullptr, "", "a!!b", path), ERR_NETPATH_INVALID);

    // The result, and each part, must fit its room.
    std::string longest(MAXPATH - 1 - 5, 'f'); // "Hub!!" + file = 255 bytes
    EXPECT_EQ(OSPathNetConstruct(nullptr, "Hub", longest.c_str(), path), NOERROR);
    // The 255 bytes and the closing NUL fill `path` exactly, so the one byte added next no longer
    // fits.
    EXPECT_EQ(std::string(path).size(), MAXPATH - 1u);
    std::string tooLong = longest + "f";
    EXPECT_EQ(OSPathNetConstruct(nullptr, "Hub", tooLong.c_str(), path), ERR_NETPATH_TOO_LONG);
    EXPECT_STREQ(path, "");
    // As many characters as a port buffer holds, leaving no room for the NUL. The whole path would
    // be short enough, so it is the part's own limit that refuses it.
    std::string longPort(MAXPORTNAME, 'p');
    EXPECT_EQ(OSPathNetConstruct(longPort.c_str(), "Hub", "db", path), ERR_NETPATH_TOO_LONG);

    char port[MAXPORTNAME], server[MAXPATH], file[MAXPATH];
    std::string longParse = longPort + "!!Hub!!db";
    EXPECT_EQ(OSPathNetParse(longParse.c_str(), port, server, file), ERR_NETPATH_TOO_LONG);
    // The server and file would fit, yet a failed parse clears all three outputs and hands back no
    // partial result.
    EXPECT_STREQ(port, "");
    EXPECT_STREQ(server, "");
    EXPECT_STREQ(file, "");
    // Outputs are optional.
    EXPECT_EQ(OSPathNetParse("Hub!!db", nullptr, server, nullptr), NOERROR);
    // With a single separator, the part in front of it is the server, not the port.
    EXPECT_STREQ(server, "Hub");
}

} // namespace
