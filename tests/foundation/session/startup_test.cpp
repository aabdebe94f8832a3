// A new user's first calls: a start that finds no ini file or no data
// directory says which and how to fix it, a read-only ini file is refused,
// and a session after Term answers that it is not initialized.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "folio/os.h"
#include "folio/status.h"
#include "kvapi/database/kvdb.h"
#include "kvapi/foundation/kvmq.h"
#include "kvapi/foundation/kvtext.h"
#include "session_support.h"

using namespace sessiontest;

namespace {

namespace fs = std::filesystem;

// No session is started here, so a test decides itself how Init is called. It must also end its
// sessions itself: TearDown expects the library to be stopped before the directory goes.
class StartupTest : public ::testing::Test {
protected:
    void SetUp() override { dir_ = std::make_unique<kvtest::TempDataDir>(); }
    void TearDown() override {
        EXPECT_EQ(0, KVIsFolioInitialized()) << "a test left the library running";
        dir_.reset();
    }
    std::unique_ptr<kvtest::TempDataDir> dir_;
};

// How the ini file is named in each case, and the file the message names.
struct MissingIniCase {
    const char *label;
    bool argument;    // "=PATH" given
    bool environment; // FOLIO_INI set (else unset)
};

class MissingIniTest : public StartupTest, public ::testing::WithParamInterface<MissingIniCase> {};

TEST_P(MissingIniTest, MessageNamesTheFileAndHowToNameOne) {
    const MissingIniCase &c = GetParam();
    const std::string named = dir_->File("nowhere/folio.ini");
    const std::string cwd = fs::current_path();
    fs::current_path(dir_->File(""));
    fs::remove(dir_->IniPath()); // no ./folio.ini either
    // The variable is set or removed in both branches, because a value left from the fixture's
    // directory would decide which file is looked for.
    if (c.environment)
        setenv("FOLIO_INI", named.c_str(), 1);
    else
        unsetenv("FOLIO_INI");
    std::string program = "prog", argument = "=" + named;
    // argv holds pointers into program and argument, so both strings must stay alive until Init
    // returns. argc comes out as 1, or 2 with the argument.
    std::vector<char *> argv = {program.data()};
    if (c.argument)
        argv.push_back(argument.data());

    KVFolioSession session;
    const KVSTATUS status = session.Init(static_cast<int>(argv.size()), argv.data());
    // Restored before the first ASSERT, which leaves the test on failure. The working directory
    // belongs to the whole process, and later tests would otherwise run in this test's directory.
    fs::current_path(cwd);
    ASSERT_EQ(KVSTATUS(ERR_NO_INI_FILE), status);
    EXPECT_EQ(0, session.IsInitialized());

    const std::string text = kvtest::StatusText(status);
    // rfind with position 0 can match at the start alone, so this tests a prefix: the general text
    // and a colon come before the details.
    EXPECT_EQ(0u, text.rfind(kvtest::StatusText(KVERR_NO_FOLIO_INI) + ": ", 0)) << text;
    // Either way of naming gives the named path. The WorkingDirectory case has both flags false
    // and expects the full path of folio.ini in the temporary directory, not the relative
    // ./folio.ini.
    const std::string looked = c.argument || c.environment ? named : dir_->File("folio.ini");
    EXPECT_NE(std::string::npos, text.find("\"" + looked + "\"")) << text;
    for (const char *way : {"FOLIO_INI=<the file's path>", "=<the file's path>", "./folio.ini"})
        EXPECT_NE(std::string::npos, text.find(way)) << text;
}

const MissingIniCase kMissingIniCases[] = {
    {"NamedByArgument", true, false},
    {"NamedByEnvironment", false, true},
    {"WorkingDirectory", false, false},
};

INSTANTIATE_TEST_SUITE_P(Start, MissingIniTest, ::testing::ValuesIn(kMissingIniCases),
                         [](const auto &info) { return std::string(info.param.label); });

TEST_F(StartupTest, DataDirectoryThatDoesNotExistIsRefusedByName) {
    // A space and a two-byte UTF-8 character in the name show that the path passes unchanged
    // through the ini file, the message and GetDataDirectory.
    const std::string missing = dir_->File("Daten \xC3\xBC");
    {
        // Appending keeps the settings already in the file. The block closes the stream, which
        // flushes the new line before Init reads it.
        std::ofstream ini(dir_->IniPath(), std::ios::app);
        ini << "Directory=" << missing << "\n";
    }
    KVFolioSession session;
    const KVSTATUS status = session.Init(0, nullptr);
    EXPECT_EQ(KVSTATUS(ERR_NO_DATA_DIRECTORY), status);
    EXPECT_EQ(0, session.IsInitialized());
    const std::string text = kvtest::StatusText(status);
    EXPECT_NE(std::string::npos, text.find("does not exist")) << text;
    EXPECT_NE(std::string::npos, text.find("\"" + missing + "\" (Directory=" + missing)) << text;

    fs::create_directory(missing);
    ASSERT_EQ(KVNOERROR, session.Init(0, nullptr));
    EXPECT_EQ(missing, Native(session.GetDataDirectory()));
    EXPECT_EQ(KVNOERROR, session.Term(1));
}

TEST_F(StartupTest, ReadOnlyIniFileIsRefusedAndKept) {
    KVFolioSession session;
    ASSERT_EQ(KVNOERROR, session.Init(0, nullptr));
    const std::string before = FileText(dir_->IniPath());
    // Made read-only after the start, so that the refusal comes from writing the setting and not
    // from Init.
    ASSERT_EQ(0, chmod(dir_->IniPath().c_str(), 0444));
    const KVSTATUS status = session.SetEnvironmentString("KVTestPlace", "Nord");
    EXPECT_EQ(KVSTATUS(ERR_INI_READ_ONLY), status);
    EXPECT_NE(std::string::npos, kvtest::StatusText(status).find("\"" + dir_->IniPath() + "\""))
        << kvtest::StatusText(status);
    EXPECT_EQ(before, FileText(dir_->IniPath()));
    EXPECT_TRUE(session.GetEnvironmentString("KVTestPlace").IsNull());
    EXPECT_EQ(KVNOERROR, session.Term(1));
}

TEST_F(StartupTest, CallsAfterTermAnswerSessionNotInitialized) {
    KVFolioSession session;
    ASSERT_EQ(KVNOERROR, session.Init(0, nullptr));
    ASSERT_EQ(KVNOERROR, session.Term(1));

    // Whether a member returns the status or throws it (texts built from
    // native text need the library started) the answer is the same.
    ThrowAll off(0);
    KVDatabase db;
    KVText servers;
    KVMessageQueue queue;
    // The last four members return a value and not a status. Their lambdas drop it with the comma
    // operator and answer KVNOERROR, so they pass the check below just by throwing.
    const std::vector<std::function<KVSTATUS()>> calls = {
        [&] { return session.GetDatabase("any.vdb", &db, ""); },
        [&] { return session.CreateDatabase("any.vdb", "", nullptr); },
        [&] { return session.SetEnvironmentString("A", "1"); },
        [&] { return session.SetEnvironmentValue("A", 1); },
        [&] { return session.GetServerNames(&servers); },
        [&] { return session.CreateMessageQueue("q", &queue); },
        [&] { return session.Term(1); },
        [&] { return session.GetDataDirectory(), KVNOERROR; },
        [&] { return session.GetUserName(), KVNOERROR; },
        [&] { return session.GetInternational(), KVNOERROR; },
        [&] { return session.GetDatabaseOpenFlags(), KVNOERROR; },
    };
    for (size_t i = 0; i < calls.size(); ++i) {
        KVSTATUS answer = KVNOERROR;
        // A throw skips the assignment and leaves answer at KVNOERROR; a returned status leaves
        // thrown at KVNOERROR. The check takes whichever was set.
        const KVSTATUS thrown = ThrownBy([&] { answer = calls[i](); });
        EXPECT_EQ(KVERR_SESSION_NOT_INITIALIZED, thrown != KVNOERROR ? thrown : answer) << "call " << i;
    }
    EXPECT_EQ(0, KVIsFolioInitialized());
}

} // namespace
