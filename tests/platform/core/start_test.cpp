// Platform start and stop: where the ini file is found, nesting, thread
// pairs, the data directory, and what an unusable ini file answers.
#include <thread>
#include <vector>

#include "core/config.h"
#include "core/nativetext.h"
#include "platform_fixture.h"

namespace platformtest {
namespace {

using StartTest = PlatformTest;

// Which ini file a start reads: the "=PATH" argument, else FOLIO_INI, else
// folio.ini in the working directory. Each candidate file names itself in
// the variable "Which".
struct LookupCase {
    // Becomes the last part of the test's name through the lambda at the instantiation, so it must
    // be unique in the table and hold only letters, digits and underscores.
    const char *label;
    const char *argument; // "arg", "missing", "none", or an ignored argument
    const char *env;      // "env", "empty", or "none"
    // When false, the working directory still exists and is entered, but holds no folio.ini.
    bool cwdFile;
    const char *expected; // the value of Which, or nullptr for ERR_NO_INI_FILE
};

// WithParamInterface is used instead of TestWithParam because PlatformTest already derives from
// testing::Test, and a second Test base would make the class ambiguous.
class IniLookupTest : public PlatformTest, public ::testing::WithParamInterface<LookupCase> {};

// Puts one candidate file in each of three separate folders, offers the start the ones the case
// names, and reads back "Which" to learn which file was taken.
TEST_P(IniLookupTest, FindsTheIniFileInOrder) {
    const LookupCase &c = GetParam();
    fs::create_directories(dir.path() / "a");
    fs::create_directories(dir.path() / "e");
    fs::create_directories(dir.path() / "w");
    WriteFile(dir / "a/arg.ini", "Which=arg\n");
    WriteFile(dir / "e/env.ini", "Which=env\n");
    // The other two files are written in every case; a case leaves them out by not pointing the
    // argument or the variable at them.
    if (c.cwdFile)
        WriteFile(dir / "w/folio.ini", "Which=cwd\n");

    // The guard comes before any change to the variable, so its destructor restores the old value
    // on each way out, the early return below included.
    EnvGuard env("FOLIO_INI");
    if (std::string(c.env) == "env")
        env.Set(dir / "e/env.ini");
    else if (std::string(c.env) == "empty")
        env.Set("");
    else
        env.Unset();
    // A local, so the old working directory is back before the fixture removes the temporary one.
    CwdGuard cwd(dir.path() / "w");

    // A value that is neither "arg", "missing" nor "none", such as "-x", goes to the start
    // unchanged.
    std::string argument = c.argument;
    if (argument == "arg")
        argument = "=" + (dir / "a/arg.ini");
    else if (argument == "missing")
        argument = "=" + (dir / "a/nothing.ini");
    // argv needs writable characters, so the strings are locals that outlive the call. The "-v"
    // takes the second place, so "=PATH" has to be found behind an argument that means nothing
    // here.
    std::string program = "prog", flag = "-v";
    std::vector<char *> argv = {program.data(), flag.data()};
    if (argument != "none")
        argv.push_back(argument.data());

    STATUS status = FolioInitExtended(static_cast<int>(argv.size()), argv.data());
    if (c.expected == nullptr) {
        EXPECT_EQ(status, ERR_NO_INI_FILE);
        EXPECT_FALSE(folio::PlatformStarted());
        // The detail names the file looked for and every way to name one.
        const std::string detail = Detail(ERR_NO_INI_FILE);
        // With a missing argument file the search ends at that file. Otherwise the last candidate,
        // folio.ini in the working directory, is the one reported.
        const std::string looked =
            std::string(c.argument) == "missing" ? dir / "a/nothing.ini" : dir / "w/folio.ini";
        EXPECT_NE(detail.find("\"" + looked + "\""), std::string::npos) << detail;
        for (const char *way : {"FOLIO_INI=<the file's path>", "=<the file's path>", "./folio.ini"})
            EXPECT_NE(detail.find(way), std::string::npos) << detail;
        // A bare PATH reads as the shell's search path.
        EXPECT_EQ(detail.find("PATH"), std::string::npos) << detail;
        // Nothing was started, so there is no variable to compare.
        return;
    }
    ASSERT_EQ(status, NOERROR);
    EXPECT_EQ(Env("Which"), c.expected);
}

// The columns are label, argument, env, cwdFile and expected. The first three rows take away one
// source at a time, so each source is seen to win once the stronger ones are gone.
const LookupCase kLookupCases[] = {
    {"ArgumentWinsOverAll", "arg", "env", true, "arg"},
    {"EnvironmentWinsOverWorkingDirectory", "none", "env", true, "env"},
    {"WorkingDirectoryLast", "none", "none", true, "cwd"},
    {"EmptyEnvironmentCountsAsUnset", "none", "empty", true, "cwd"},
    {"OtherArgumentsAreIgnored", "-x", "env", true, "env"},
    {"NothingFound", "none", "none", false, nullptr},
    // A named ini file that does not exist is an error, not a reason to look
    // elsewhere.
    {"MissingArgumentFileDoesNotFallBack", "missing", "env", true, nullptr},
};

INSTANTIATE_TEST_SUITE_P(Order, IniLookupTest, ::testing::ValuesIn(kLookupCases),
                         [](const auto &info) { return std::string(info.param.label); });

// With a count of 0 and a null argv the start must go on to FOLIO_INI without touching the
// argument list.
TEST_F(StartTest, NoArgumentsAtAllUseTheEnvironment) {
    EnvGuard env("FOLIO_INI");
    env.Set(Ini("Which=env\n"));
    ASSERT_EQ(FolioInitExtended(0, nullptr), NOERROR);
    EXPECT_EQ(Env("Which"), "env");
}

TEST_F(StartTest, IniFileThatIsNotThereAnswers421) {
    // Null and "" are refused like an absent file; FolioInitIni does not fall back to FOLIO_INI or
    // the working directory.
    EXPECT_EQ(FolioInitIni((dir / "absent.ini").c_str()), ERR_NO_INI_FILE);
    EXPECT_EQ(FolioInitIni(nullptr), ERR_NO_INI_FILE);
    EXPECT_EQ(FolioInitIni(""), ERR_NO_INI_FILE);
    EXPECT_EQ(FolioInitIni(dir.path().c_str()), ERR_NO_INI_FILE); // a directory
    EXPECT_FALSE(folio::PlatformStarted());
    // None of the four failed starts was counted, so even the first stop has nothing to end.
    EXPECT_EQ(FolioTerm(), ERR_NOT_STARTED);
}

// Follows the start count through 1, 2, 1 and 0: the configuration of the first start holds until
// the count is back at 0, and only then can another file be read.
TEST_F(StartTest, StartsNestAndKeepTheFirstConfiguration) {
    std::string first = Ini("Which=first\n", "first.ini");
    std::string second = Ini("Which=second\n", "second.ini");

    ASSERT_EQ(FolioInitIni(first.c_str()), NOERROR);
    ASSERT_EQ(FolioInitIni(second.c_str()), NOERROR);
    EXPECT_EQ(Env("Which"), "first");

    EXPECT_EQ(FolioTerm(), NOERROR);
    EXPECT_TRUE(folio::PlatformStarted());
    EXPECT_EQ(Env("Which"), "first");

    // This stop matches the first start, so the variables and the data directory go with it.
    EXPECT_EQ(FolioTerm(), NOERROR);
    EXPECT_FALSE(folio::PlatformStarted());
    EXPECT_EQ(Env("Which"), "<absent>");
    EXPECT_EQ(DataDir(), "");
    EXPECT_EQ(FolioTerm(), ERR_NOT_STARTED);

    // After the complete stop a new start reads its own file.
    ASSERT_EQ(FolioInitIni(second.c_str()), NOERROR);
    EXPECT_EQ(Env("Which"), "second");
}

TEST_F(StartTest, NestedStartDoesNotReadItsIniFile) {
    ASSERT_EQ(FolioInitIni(Ini("A=1\n").c_str()), NOERROR);
    // A nested start only counts, so its own ini file is not looked at.
    EXPECT_EQ(FolioInitIni((dir / "absent.ini").c_str()), NOERROR);
    // Two starts succeeded, so exactly two stops do; the third finds the platform stopped.
    EXPECT_EQ(FolioTerm(), NOERROR);
    EXPECT_EQ(FolioTerm(), NOERROR);
    EXPECT_EQ(FolioTerm(), ERR_NOT_STARTED);
}

// Thread starts are counted for each thread: this thread goes up to 2, other threads come and go,
// and this thread must still have its 2 to give back.
TEST_F(StartTest, ThreadStartsPairPerThread) {
    ASSERT_EQ(FolioInitIni(Ini("A=1\n").c_str()), NOERROR);
    EXPECT_EQ(FolioInitThread(), NOERROR);
    EXPECT_EQ(FolioInitThread(), NOERROR);

    // Joining before the check makes the other thread's write visible here.
    STATUS otherThread = NOERROR;
    std::thread([&] { otherThread = FolioTermThread(); }).join();
    EXPECT_EQ(otherThread, ERR_THREAD_NOT_STARTED) << "another thread's start must not count here";

    // Begins with a value that is not NOERROR, so a call that stored nothing could not pass.
    STATUS pair[2] = {1, 1};
    std::thread([&] {
        pair[0] = FolioInitThread();
        pair[1] = FolioTermThread();
    }).join();
    EXPECT_EQ(pair[0], NOERROR);
    EXPECT_EQ(pair[1], NOERROR);

    // The pair made by the other thread has not used up either of this thread's two starts.
    EXPECT_EQ(FolioTermThread(), NOERROR);
    EXPECT_EQ(FolioTermThread(), NOERROR);
    EXPECT_EQ(FolioTermThread(), ERR_THREAD_NOT_STARTED);
}

struct DirectoryCase {
    const char *label;
    // Only the first "@" is replaced, so a text can hold one at most.
    const char *iniText;  // "@" stands for the temporary directory
    const char *expected; // relative to the temporary directory
};

class DataDirectoryTest : public PlatformTest, public ::testing::WithParamInterface<DirectoryCase> {};

TEST_P(DataDirectoryTest, FollowsDirectoryOrTheIniFolder) {
    const DirectoryCase &c = GetParam();
    fs::create_directories(dir.path() / "conf");
    const std::string expected = (dir.path() / c.expected).lexically_normal().string();
    // The expected directory must exist before the start, which otherwise answers
    // ERR_NO_DATA_DIRECTORY.
    fs::create_directories(expected);
    std::string ini = dir / "conf/folio.ini", text = c.iniText;
    if (size_t at = text.find('@'); at != std::string::npos)
        text.replace(at, 1, dir.path().string());
    WriteFile(ini, text);
    ASSERT_EQ(FolioInitIni(ini.c_str()), NOERROR);
    // The C call and the C++ accessor must give the same normalized path. For
    // "Directory=../data/./x" in conf/folio.ini, conf/../data/./x becomes data/x.
    EXPECT_EQ(DataDir(), expected);
    EXPECT_EQ(folio::DataDirectory(), expected);
}

// Relative values count from the ini file's folder, conf, and not from the working directory.
const DirectoryCase kDirectoryCases[] = {
    {"IniFolderByDefault", "A=1\n", "conf"},
    {"EmptyDirectoryMeansIniFolder", "Directory=\n", "conf"},
    {"Absolute", "Directory=@/srv/data\n", "srv/data"},
    {"AbsoluteTrailingSlashDropped", "Directory=@/srv/data/\n", "srv/data"},
    {"RelativeToIniFolder", "Directory=data\n", "conf/data"},
    {"RelativeWithDots", "Directory=../data/./x\n", "data/x"},
    {"NameIsCaseInsensitive", "[Folio]\ndirectory=data\n", "conf/data"},
};

INSTANTIATE_TEST_SUITE_P(Directory, DataDirectoryTest, ::testing::ValuesIn(kDirectoryCases),
                         [](const auto &info) { return std::string(info.param.label); });

// Covers a path that does not exist and one that exists but is a plain file; both count as no
// directory.
TEST_F(StartTest, DataDirectoryThatIsNotThereIsRefusedAndNamed) {
    WriteFile(dir / "plain-file", "");
    struct {
        std::string value;
        std::string named; // the directory the detail names
    } cases[] = {{"missing", dir / "missing"}, {dir / "plain-file", dir / "plain-file"}};
    for (const auto &c : cases) {
        // Each round overwrites the same folio.ini, so the path in the detail stays the same while
        // the value changes.
        const std::string ini = Ini("Directory=" + c.value + "\n");
        EXPECT_EQ(FolioInitIni(ini.c_str()), ERR_NO_DATA_DIRECTORY) << c.value;
        EXPECT_FALSE(folio::PlatformStarted());
        const std::string detail = Detail(ERR_NO_DATA_DIRECTORY);
        // rfind from position 0 can match only at the very start, so this is a prefix test that
        // leaves the rest of the detail open. For "missing" the prefix holds the full path, then
        // the value as written, then the ini file.
        EXPECT_EQ(detail.rfind("\"" + c.named + "\" (Directory=" + c.value + " in \"" + ini + "\")", 0), 0u)
            << detail;
    }
    // A start that succeeds leaves no detail behind.
    ASSERT_EQ(FolioInitIni(Ini("A=1\n").c_str()), NOERROR);
    EXPECT_EQ(Detail(ERR_NO_DATA_DIRECTORY), "");
}

TEST_F(StartTest, IniPathInAnyLanguageWithBlanks) {
    // The path is native text, as the command line and environment give it.
    const std::string folder = dir / "\xE6\x97\xA5\xE6\x9C\xAC M\xC3\xBCller";
    fs::create_directories(folder);
    const std::string ini = folder + "/folio.ini";
    WriteFile(ini, "Which=here\n");
    // The same path is given once as "=PATH" and once through FOLIO_INI, as both have to take
    // non-ASCII bytes and blanks.
    for (bool fromArgument : {true, false}) {
        EnvGuard env("FOLIO_INI");
        std::string program = "prog", argument = "=" + ini;
        std::vector<char *> argv = {program.data()};
        if (fromArgument)
            argv.push_back(argument.data());
        else
            env.Set(ini);
        ASSERT_EQ(FolioInitExtended(static_cast<int>(argv.size()), argv.data()), NOERROR);
        EXPECT_EQ(Env("Which"), "here");
        // DataDir answers in the platform's own text form, so it is turned back into native text
        // before it is compared with the folder's bytes.
        EXPECT_EQ(folio::NativeText(DataDir()), folder);
        // Without this stop the second round would be a nested start, which reads no ini file and
        // would pass without testing anything.
        ASSERT_EQ(FolioTerm(), NOERROR);
    }
}

TEST_F(StartTest, UnusableSettingsAreNamed) {
    const std::string tooLong = Ini("Long=" + std::string(256, 'x') + "\n");
    EXPECT_EQ(FolioInitIni(tooLong.c_str()), ERR_INI_VALUE_TOO_LONG);
    EXPECT_EQ(Detail(ERR_INI_VALUE_TOO_LONG), "Long in \"" + tooLong + "\"");
    EXPECT_EQ(FolioInitIni(Ini("FolioClockRate=fast\n").c_str()), ERR_BAD_CLOCK_SETTING);
    EXPECT_EQ(Detail(ERR_BAD_CLOCK_SETTING), "FolioClockRate=fast");
    // The clock failure replaced the detail of the earlier one, so asking for the earlier status
    // now gives an empty text.
    EXPECT_EQ(Detail(ERR_INI_VALUE_TOO_LONG), "") << "only the latest failure has a detail";
}

TEST_F(StartTest, RelativeIniPathGivesAbsoluteDataDirectory) {
    Ini("A=1\n");
    // The file was written through its absolute path; from here on the bare name "folio.ini" finds
    // it.
    CwdGuard cwd(dir.path());
    ASSERT_EQ(FolioInitIni("folio.ini"), NOERROR);
    EXPECT_EQ(DataDir(), dir.path().string());
}

TEST_F(StartTest, DataDirectoryOver255BytesIsRefused) {
    // The directory, a slash and the filler make size + 1 + (MAXPATH - 2 - size) = MAXPATH - 1 =
    // 255 bytes, which leaves one byte of a MAXPATH buffer for the terminator.
    const std::string longDirectory = dir / std::string(MAXPATH - 2 - dir.path().string().size(), 'd');
    ASSERT_EQ(longDirectory.size(), 255u);
    fs::create_directories(longDirectory);
    EXPECT_EQ(FolioInitIni(Ini("Directory=" + longDirectory + "\n").c_str()), NOERROR);
    EXPECT_EQ(DataDir(), longDirectory);
    // The next start must be a first one, or it would only be counted and the long path never
    // seen.
    ASSERT_EQ(FolioTerm(), NOERROR);
    // 255 bytes of value is the limit, so a longer path can only come from a
    // relative one that grows when made absolute.
    EXPECT_EQ(FolioInitIni(Ini("Directory=" + std::string(250, 'd') + "\n").c_str()), ERR_PATH_TOO_LONG);
    // The 250 letters pass as a value, but a slash and the temporary directory's own name of 17
    // letters already bring the absolute path to 268 bytes.
    EXPECT_FALSE(folio::PlatformStarted());
}

// Checks both sides of the limit: 256 bytes are refused, 255 are kept whole.
TEST_F(StartTest, ValueOver255BytesIsRefused) {
    EXPECT_EQ(FolioInitIni(Ini("Long=" + std::string(256, 'x') + "\n").c_str()), ERR_INI_VALUE_TOO_LONG);
    EXPECT_FALSE(folio::PlatformStarted());
    ASSERT_EQ(FolioInitIni(Ini("Long=" + std::string(255, 'x') + "\n").c_str()), NOERROR);
    EXPECT_EQ(Env("Long"), std::string(255, 'x'));
}

TEST_F(StartTest, LinesAreReadAsTheFormatSays) {
    ASSERT_EQ(FolioInitIni(Ini("[Folio]\r\n"
                               "Crlf=value\r\n"
                               "  Padded\t = kept as is \n"
                               "no equals sign here\n"
                               "=no name\n"
                               "\n"
                               "$Dollar=1\n"
                               "Twice=first\n"
                               "TWICE=second\n"
                               "Equals=a=b\n"
                               "Last=no line feed")
                               .c_str()),
              NOERROR);
    // The carriage return before the line feed is not part of the value, and names match in either
    // case.
    EXPECT_EQ(Env("crlf"), "value");
    // Blanks and tabs around the name are dropped, while those after the equals sign belong to the
    // value.
    EXPECT_EQ(Env("Padded"), " kept as is ");
    EXPECT_EQ(Env("$dollar"), "1");
    // Names that differ only in case are the same variable, and the first line wins.
    EXPECT_EQ(Env("twice"), "first");
    // The line is split at its first equals sign; later ones stay in the value.
    EXPECT_EQ(Env("Equals"), "a=b");
    EXPECT_EQ(Env("Last"), "no line feed");
    EXPECT_EQ(Env("[Folio]"), "<absent>");
    // The line "=no name" defines nothing, so the empty name finds no value.
    EXPECT_EQ(Env(""), "<absent>");
}

TEST_F(StartTest, UnusableClockSettingsAreRefused) {
    // A rate must be a finite number above zero with nothing after it, so "2x" fails on its tail.
    // The anchor 1e300 is a well-formed number and is refused all the same.
    const char *bad[] = {"FolioClockRate=0\n",      "FolioClockRate=-2\n",  "FolioClockRate=fast\n",
                         "FolioClockRate=2x\n",     "FolioClockRate=inf\n", "FolioClockAnchor=noon\n",
                         "FolioClockAnchor=1e300\n"};
    for (const char *text : bad) {
        EXPECT_EQ(FolioInitIni(Ini(text).c_str()), ERR_BAD_CLOCK_SETTING) << text;
        // A start left running would turn the following rounds into nested ones that never read
        // their text.
        EXPECT_FALSE(folio::PlatformStarted()) << text;
    }
    // Values keep their blanks, so the clock settings themselves must accept " 60 ". An empty rate
    // is no error, and fractions are allowed in both settings.
    const char *good[] = {"FolioClockRate=0.25\n", "FolioClockRate= 60 \n", "FolioClockRate=\n",
                          "FolioClockAnchor=1700000000\n", "FolioClockAnchor=1700000000.5\n"};
    for (const char *text : good) {
        EXPECT_EQ(FolioInitIni(Ini(text).c_str()), NOERROR) << text;
        EXPECT_EQ(FolioTerm(), NOERROR);
    }
}

} // namespace
} // namespace platformtest
