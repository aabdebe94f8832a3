// The environment functions: reading ini variables, and setting them with an
// atomic rewrite of the ini file.
#include <climits>
#include <cstring>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include "core/config.h"
#include "core/nativetext.h"
#include "platform_fixture.h"

namespace platformtest {
namespace {

// Runs the environment calls against a real ini file and compares what a get returns, what the
// file holds and what a new start reads back. A typical test calls Start, which creates the file,
// keeps its path in ini and starts the platform, then sets variables and checks both the file and
// the values in memory. Restart drops the values in memory, so whatever is read after it must have
// reached the disk. Tests that need another path, or no running platform, do without Start.
class EnvironmentTest : public PlatformTest {
protected:
    // ASSERT_EQ returns from the function it stands in, so helpers that use it must return void.
    void Start(const std::string &text) {
        ini = Ini(text);
        ASSERT_EQ(FolioInitIni(ini.c_str()), NOERROR);
    }

    // Stops and starts again, so the values come from the file on disk.
    void Restart() {
        ASSERT_EQ(FolioTerm(), NOERROR);
        ASSERT_EQ(FolioInitIni(ini.c_str()), NOERROR);
    }

    // Path of the ini file in use. Restart needs it to start again on the same file, so a test
    // that bypasses Start sets it itself.
    std::string ini;
};

TEST_F(EnvironmentTest, GetAnswersPresenceAndValue) {
    Start("[Folio]\nUserName=CN=Ada Lovelace/O=Example\nEmpty=\n$KVOBJAPI_MAX_CACHE_ENTRIES=250\n");
    // The buffer starts as "junk", so an empty string after a miss proves that the call wrote the
    // terminator. The extra byte is for that terminator, which the length argument leaves out.
    char buf[MAXENVVALUE + 1] = "junk";
    EXPECT_EQ(OSGetEnvironmentString("Missing", buf, MAXENVVALUE), FALSE);
    EXPECT_STREQ(buf, "");
    // An empty variable is still present: only the return value tells it from a missing one, as
    // both leave an empty buffer.
    EXPECT_EQ(OSGetEnvironmentString("Empty", buf, MAXENVVALUE), TRUE);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(OSGetEnvironmentString("USERNAME", buf, MAXENVVALUE), TRUE);
    // Only the first '=' of a line separates name and value, so those inside the value survive.
    EXPECT_STREQ(buf, "CN=Ada Lovelace/O=Example");
    EXPECT_EQ(OSGetEnvironmentString("$kvobjapi_max_cache_entries", buf, MAXENVVALUE), TRUE);
    EXPECT_STREQ(buf, "250");
    EXPECT_EQ(OSGetEnvironmentString(nullptr, buf, MAXENVVALUE), FALSE);
    EXPECT_EQ(OSGetEnvironmentString("UserName", nullptr, MAXENVVALUE), FALSE);

    std::string value;
    EXPECT_TRUE(folio::ConfigGet("username", &value));
    EXPECT_EQ(value, "CN=Ada Lovelace/O=Example");
    EXPECT_FALSE(folio::ConfigGet("Missing", &value));
}

// The length limit counts bytes without the terminator. In memory the value is six bytes: 'a',
// 'b', 0x01, 0xE9, 'c', 'd'. A limit of 3 would fall between 0x01 and 0xE9, so the result stops at
// "ab"; a limit of 4 takes the whole character. The largest limit, 7, plus the terminator just
// fills the 8-byte buffer.
TEST_F(EnvironmentTest, GetCutsAtMaxLenWithoutSplittingACharacter) {
    // "ab", then e-acute (UTF-8 in the file, a 2-byte OMBCS character once
    // read), then "cd".
    Start("Text=ab\xC3\xA9"
          "cd\n");
    char buf[8];
    struct {
        WORD maxLen;
        const char *expected;
    } cases[] = {{0, ""},
                 {2, "ab"},
                 {3, "ab"},
                 {4, "ab\x01\xE9"},
                 {5, "ab\x01\xE9"
                     "c"},
                 {7, "ab\x01\xE9"
                     "cd"}};
    for (const auto &c : cases) {
        // With no zero byte left in the buffer, the comparison holds only if the call terminates
        // the text at the right place, even for a limit of 0.
        std::memset(buf, 'X', sizeof buf);
        EXPECT_EQ(OSGetEnvironmentString("Text", buf, c.maxLen), TRUE);
        EXPECT_STREQ(buf, c.expected) << "maxLen " << c.maxLen;
    }
}

TEST_F(EnvironmentTest, GetLongReadsTheLeadingNumber) {
    // Reading stops at the first character that is not part of the number, so " 12abc" gives 12.
    // Numbers outside 32 bits are held at the nearest limit, and text without a number gives 0,
    // the same as an absent variable.
    Start("Plain=42\nNegative=-7\nTrailing= 12abc\nWord=abc\nHuge=99999999999\nTiny=-99999999999\n");
    struct {
        const char *name;
        int32_t expected;
    } cases[] = {{"Plain", 42},       {"Negative", -7},    {"Trailing", 12}, {"Word", 0},
                 {"Huge", INT32_MAX}, {"Tiny", INT32_MIN}, {"Absent", 0}};
    for (const auto &c : cases)
        EXPECT_EQ(OSGetEnvironmentLong(c.name), c.expected) << c.name;
}

TEST_F(EnvironmentTest, SetRewritesOneLineAndKeepsTheRest) {
    const std::string before = "[Folio]\n"
                               "; a comment line\n"
                               "\n"
                               "Directory=data\n"
                               "mailfile=mail/ada.vdb\n"
                               "Other=1\r\n";
    fs::create_directories(dir.path() / "data");
    Start(before);
    ASSERT_EQ(OSSetEnvironmentVariable("MailFile", "mail/new.vdb"), NOERROR);
    ASSERT_EQ(OSSetEnvironmentVariable("Added", "yes"), NOERROR);
    ASSERT_EQ(OSSetEnvironmentInt("$Count", -5), NOERROR);

    // The changed line keeps its place and the file's spelling of the name;
    // every other line, carriage return included, stays as it was.
    EXPECT_EQ(ReadFile(ini), "[Folio]\n"
                             "; a comment line\n"
                             "\n"
                             "Directory=data\n"
                             "mailfile=mail/new.vdb\n"
                             "Other=1\r\n"
                             "Added=yes\n"
                             "$Count=-5\n");
    EXPECT_EQ(Env("MAILFILE"), "mail/new.vdb");
    EXPECT_EQ(OSGetEnvironmentLong("$count"), -5);

    Restart();
    EXPECT_EQ(Env("MailFile"), "mail/new.vdb");
    EXPECT_EQ(Env("Added"), "yes");
    EXPECT_EQ(OSGetEnvironmentLong("$Count"), -5);
    // The carriage return kept in the file is not part of the value.
    EXPECT_EQ(Env("Other"), "1");
}

TEST_F(EnvironmentTest, SetLeavesNoTemporaryFileAndKeepsPermissions) {
    Start("A=1\n");
    // The mode changes after the start, so the rewritten file has to take it from the file on disk
    // at the time of the set.
    ASSERT_EQ(chmod(ini.c_str(), 0640), 0);
    ASSERT_EQ(OSSetEnvironmentVariable("A", "2"), NOERROR);
    // Only the ini file itself may remain; a temporary file left beside it would make the count 2.
    size_t files = 0;
    for (const auto &entry : fs::directory_iterator(dir.path()))
        files += entry.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 1u);
    struct stat info;
    ASSERT_EQ(stat(ini.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
}

TEST_F(EnvironmentTest, SetKeepsWhatAnotherProcessWroteMeanwhile) {
    Start("A=1\n");
    // The file changes behind the running platform. A set that wrote out only the values in memory
    // would lose the new line; the last check shows that the set also brings that line into
    // memory.
    WriteFile(ini, "A=1\nFromElsewhere=x\n");
    ASSERT_EQ(OSSetEnvironmentVariable("B", "2"), NOERROR);
    EXPECT_EQ(ReadFile(ini), "A=1\nFromElsewhere=x\nB=2\n");
    EXPECT_EQ(Env("FromElsewhere"), "x");
}

TEST_F(EnvironmentTest, SetRecreatesAnIniFileThatWasRemoved) {
    Start("A=1\n");
    // With no file to read, the set falls back on what the platform holds in memory, so A=1 comes
    // back too.
    fs::remove(ini);
    ASSERT_EQ(OSSetEnvironmentVariable("B", "2"), NOERROR);
    EXPECT_EQ(ReadFile(ini), "A=1\nB=2\n");
}

TEST_F(EnvironmentTest, SetThatCannotWriteChangesNothing) {
    // The ini file gets a folder of its own, so the test can remove the file and the place to
    // rewrite it together.
    fs::create_directories(dir.path() / "conf");
    ini = dir / "conf/folio.ini";
    WriteFile(ini, "A=1\n");
    ASSERT_EQ(FolioInitIni(ini.c_str()), NOERROR);
    fs::remove_all(dir.path() / "conf"); // nowhere to write the file
    EXPECT_EQ(OSSetEnvironmentVariable("A", "2"), ERR_FILE_IO);
    EXPECT_EQ(Env("A"), "1");
}

TEST_F(EnvironmentTest, ReadOnlyIniFileIsRefusedAndLeftAlone) {
    const std::string before = "A=1\n";
    Start(before);
    // Replacing a file by renaming needs write permission on the folder, not on the file, so this
    // mode alone would not stop an atomic rewrite. The refusal has to be deliberate.
    ASSERT_EQ(chmod(ini.c_str(), 0444), 0);
    EXPECT_EQ(OSSetEnvironmentVariable("A", "2"), ERR_INI_READ_ONLY);
    EXPECT_EQ(OSSetEnvironmentInt("B", 3), ERR_INI_READ_ONLY);
    EXPECT_EQ(Detail(ERR_INI_READ_ONLY), "\"" + ini + "\"");
    EXPECT_EQ(ReadFile(ini), before);
    EXPECT_EQ(Env("A"), "1");
    // Env answers this marker for a missing variable, which keeps it apart from an empty one.
    EXPECT_EQ(Env("B"), "<absent>");
    struct stat info;
    ASSERT_EQ(stat(ini.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0444u);

    // The detail tells of the latest call only.
    ASSERT_EQ(chmod(ini.c_str(), 0644), 0);
    ASSERT_EQ(OSSetEnvironmentVariable("A", "2"), NOERROR);
    EXPECT_EQ(Detail(ERR_INI_READ_ONLY), "");
}

TEST_F(EnvironmentTest, ByteOrderMarkIsSkippedAndKept) {
    fs::create_directories(dir.path() / "data");
    // Directory directly follows the mark: if the three bytes were not skipped, they would become
    // part of that name and the data folder would not be found.
    Start("\xEF\xBB\xBF"
          "Directory=data\nA=1\n");
    EXPECT_EQ(DataDir(), dir / "data");
    EXPECT_EQ(Env("Directory"), "data");
    ASSERT_EQ(OSSetEnvironmentVariable("A", "2"), NOERROR);
    EXPECT_EQ(ReadFile(ini), "\xEF\xBB\xBF"
                             "Directory=data\nA=2\n");
}

TEST_F(EnvironmentTest, ValuesAreUtf8InTheFileAndOmbcsInThePlatform) {
    // "Jörg" and a folder "Müller Ordner"; in OMBCS the umlauts are 0x01 +
    // their Latin-1 byte.
    const std::string folder = "M\xC3\xBCller Ordner";
    fs::create_directories(dir.path() / folder);
    Start("UserName=CN=J\xC3\xB6rg/O=Example\nDirectory=" + folder + "\n");
    EXPECT_EQ(Env("UserName"), "CN=J\x01\xF6rg/O=Example");
    EXPECT_EQ(DataDir(), folio::PlatformText(dir / folder));
    // The literal is split because a hex escape takes in every hex digit that follows, and 'e' is
    // one.
    ASSERT_EQ(OSSetEnvironmentVariable("Title", "Gr\x01\xF6\x01\xDF"
                                                "e"),
              NOERROR);
    EXPECT_EQ(ReadFile(ini), "UserName=CN=J\xC3\xB6rg/O=Example\nDirectory=" + folder +
                                 "\nTitle=Gr\xC3\xB6\xC3\x9F"
                                 "e\n");
    Restart();
    EXPECT_EQ(Env("Title"), "Gr\x01\xF6\x01\xDF"
                            "e");
}

TEST_F(EnvironmentTest, SetRefusesNamesAndValuesTheFileCannotHold) {
    const std::string before = "[Folio]\nA=1\n";
    Start(before);
    // Each refused name or value would not read back as it was given: a '=' ends the name early, a
    // line break starts another line.
    struct {
        const char *name;
        std::string value;
        STATUS expected;
    } cases[] = {
        {"", "x", ERR_BAD_PARAMETER},
        {nullptr, "x", ERR_BAD_PARAMETER},
        {"A=B", "x", ERR_BAD_PARAMETER},
        {"Two\nLines", "x", ERR_BAD_PARAMETER},
        {" Padded", "x", ERR_BAD_PARAMETER},
        {"Padded ", "x", ERR_BAD_PARAMETER},
        {"[Section]", "x", ERR_BAD_PARAMETER},
        {"A", "line\nbreak", ERR_BAD_PARAMETER},
        {"A", "carriage\rreturn", ERR_BAD_PARAMETER},
        {"A", std::string(256, 'v'), ERR_INI_VALUE_TOO_LONG},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(OSSetEnvironmentVariable(c.name, c.value.c_str()), c.expected)
            << (c.name ? c.name : "null");
        // Checking inside the loop ties a refused set that still changed the file or the memory to
        // its own case.
        EXPECT_EQ(ReadFile(ini), before);
        EXPECT_EQ(Env("A"), "1");
    }
    // 255 bytes is the longest value accepted; the 256 in the table is the first one refused.
    EXPECT_EQ(OSSetEnvironmentVariable("A", std::string(255, 'v').c_str()), NOERROR);
    EXPECT_EQ(Env("A"), std::string(255, 'v'));
}

TEST_F(EnvironmentTest, SetToEmptyOrNullKeepsTheVariablePresent) {
    Start("A=1\nB=2\n");
    ASSERT_EQ(OSSetEnvironmentVariable("A", ""), NOERROR);
    // A null value counts as an empty one and does not delete the variable.
    ASSERT_EQ(OSSetEnvironmentVariable("B", nullptr), NOERROR);
    EXPECT_EQ(Env("A"), "");
    EXPECT_EQ(Env("B"), "");
    EXPECT_EQ(ReadFile(ini), "A=\nB=\n");
}

// Without a platform the gets answer as for an absent variable, while the sets report an error.
TEST_F(EnvironmentTest, WithoutAStartedPlatformThereAreNoVariables) {
    char buf[16] = "junk";
    EXPECT_EQ(OSGetEnvironmentString("A", buf, 15), FALSE);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(OSGetEnvironmentLong("A"), 0);
    EXPECT_EQ(OSSetEnvironmentVariable("A", "1"), ERR_NOT_STARTED);
    EXPECT_EQ(OSSetEnvironmentInt("A", 1), ERR_NOT_STARTED);
    char path[MAXPATH] = "junk";
    EXPECT_EQ(OSGetDataDirectory(path), 0);
    EXPECT_STREQ(path, "");
    EXPECT_EQ(folio::DataDirectory(), "");
}

TEST_F(EnvironmentTest, ConcurrentSetsAreAllKept) {
    Start("[Folio]\n");
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            // Every set rewrites the whole file, so two overlapping sets that started from the
            // same content would lose a line. The names differ by thread and step, which makes 40
            // lines to find again.
            for (int i = 0; i < 10; ++i)
                EXPECT_EQ(OSSetEnvironmentInt(("T" + std::to_string(t) + "_" + std::to_string(i)).c_str(), i),
                          NOERROR);
        });
    for (auto &thread : threads)
        thread.join();
    // All threads are joined by now, so no set can meet a stopped platform.
    Restart();
    for (int t = 0; t < 4; ++t)
        for (int i = 0; i < 10; ++i)
            EXPECT_EQ(OSGetEnvironmentLong(("t" + std::to_string(t) + "_" + std::to_string(i)).c_str()), i);
}

} // namespace
} // namespace platformtest
