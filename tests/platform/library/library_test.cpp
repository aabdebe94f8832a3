// Shared libraries load only when a filter setting names them, by a plain
// name or an absolute path; missing libraries and entry points answer clear
// statuses, and the dialog signal keeps one process-wide handler.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "core/memory.h"
#include "folio/os.h"
#include "folio/status.h"

namespace {

namespace fs = std::filesystem;

const std::string kFilter = KV_TEST_FILTER_LIBRARY;

// The path of libfolio itself: a shared library without a filter entry.
std::string PlatformLibrary() {
    Dl_info info = {};
    // dladdr answers 0 on failure. The address of a function inside the library is enough to learn
    // which file it was loaded from.
    if (dladdr(reinterpret_cast<void *>(&OSLoadLibrary), &info) == 0 || info.dli_fname == nullptr)
        return std::string();
    // The loader may have recorded a relative path, while the settings and the load call need an
    // absolute one.
    return fs::absolute(info.dli_fname).string();
}

class LibraryTest : public ::testing::Test {
protected:
    void StartWith(const std::string &ini) {
        std::string pattern = (fs::temp_directory_path() / "library-XXXXXX").string();
        // mkdtemp writes the final name over the X's in place, so it needs the string's own
        // writable buffer. dir_ is set only once this succeeds, which keeps TearDown from removing
        // anything otherwise.
        ASSERT_NE(nullptr, mkdtemp(pattern.data()));
        dir_ = pattern;
        // "@DIR@" in the settings stands for the new directory.
        std::string text = ini;
        // Each round replaces one marker and searches again from the start, so the loop ends as
        // long as the directory's own path holds no marker.
        for (size_t at = text.find("@DIR@"); at != std::string::npos; at = text.find("@DIR@"))
            text.replace(at, 5, dir_);
        // The unnamed stream is destroyed at the end of the statement, which writes the file out
        // before FolioInitIni reads it.
        std::ofstream(dir_ + "/folio.ini") << text;
        ASSERT_EQ(NOERROR, FolioInitIni((dir_ + "/folio.ini").c_str()));
        started_ = true;
    }
    void TearDown() override {
        // Only a platform that StartWith brought up is ended, and that happens before its
        // directory, settings file included, is removed.
        if (started_) {
            EXPECT_EQ(NOERROR, FolioTerm());
        }
        if (!dir_.empty()) {
            std::error_code ignored;
            fs::remove_all(dir_, ignored);
        }
    }
    std::string dir_;
    bool started_ = false;
};

TEST_F(LibraryTest, LoadsALibraryASettingNamesAndCallsItsEntry) {
    StartWith("EDITIMP4=Text,0," + kFilter + ",,.TXT,\n");
    DHANDLE module = 0;
    LIBRARY_ENTRY entry = nullptr;
    ASSERT_EQ(NOERROR, OSLoadLibrary(kFilter.c_str(), 0, &module, &entry));
    ASSERT_NE(nullptr, entry);
    char block[900] = {};
    // The fixture answers 0x1234 for the argument "fail".
    EXPECT_EQ(0x1234, reinterpret_cast<FILTER_ENTRY>(entry)(block, 3, 0, "fail", "x.txt"));
    EXPECT_EQ(NOERROR, OSFreeLibrary(module));
    // The first free used the handle up: the same value is now refused, just as 0 is.
    EXPECT_EQ(ERR_BAD_HANDLE, OSFreeLibrary(module));
    EXPECT_EQ(ERR_BAD_HANDLE, OSFreeLibrary(0));
}

TEST_F(LibraryTest, LoadsThroughAnExportSettingToo) {
    StartWith("EDITEXP99=Text,0," + kFilter + ",,.TXT,\n");
    DHANDLE module = 0;
    LIBRARY_ENTRY entry = nullptr;
    ASSERT_EQ(NOERROR, OSLoadLibrary(kFilter.c_str(), 0, &module, &entry));
    EXPECT_EQ(NOERROR, OSFreeLibrary(module));
}

TEST_F(LibraryTest, RefusesWhatNoSettingNamesOrWhatIsNotPlainOrAbsolute) {
    const std::string folio = PlatformLibrary();
    ASSERT_FALSE(folio.empty());
    const std::string parent = fs::path(kFilter).parent_path().string();
    // The library is the third field of a setting. The first three values name one by a form that
    // is neither plain nor free of "..": with a parent of /x/lib the third reads /x/lib/../lib/
    // and the file, which leads back to the real filter. EDITEXP3 holds the filter's path in its
    // first field, where it does not count.
    StartWith("EDITIMP1=a,0,./libtextfilter.so,,.TXT,\n"
              "EDITIMP2=a,0,sub/libtextfilter.so,,.TXT,\n"
              "EDITIMP3=a,0," +
              parent + "/../" + fs::path(parent).filename().string() + "/" +
              fs::path(kFilter).filename().string() +
              ",,.TXT,\n"
              "EDITIMP5=a,0,libno-such-filter.so,,.TXT,\n"
              "EDITEXP1=a,0,@DIR@/folio.ini,,.TXT,\n"
              "EDITEXP2=a,0," +
              folio +
              ",,.TXT,\n"
              "EDITEXP3=" +
              kFilter + "\n");
    // Apart from the filter's own path and the empty name, each name is spelled just as a setting
    // above spells it, so the answer depends on its form or on the file behind it, not on a
    // missing setting.
    struct {
        std::string name;
        STATUS expected;
    } cases[] = {
        {kFilter, ERR_LIBRARY_NOT_ALLOWED}, // named only outside the library field
        {"./libtextfilter.so", ERR_LIBRARY_NOT_ALLOWED},
        {"sub/libtextfilter.so", ERR_LIBRARY_NOT_ALLOWED},
        {parent + "/../" + fs::path(parent).filename().string() + "/" + fs::path(kFilter).filename().string(),
         ERR_LIBRARY_NOT_ALLOWED},
        {"", ERR_LIBRARY_NOT_ALLOWED},
        {"libno-such-filter.so", ERR_LIBRARY_NOT_FOUND},
        {dir_ + "/folio.ini", ERR_LIBRARY_NOT_FOUND},
        {folio, ERR_LIBRARY_NO_ENTRY},
    };
    for (const auto &c : cases) {
        // A value no load gave out: finding it unchanged shows that a refused load writes neither
        // the handle nor the entry.
        DHANDLE module = 0x55;
        LIBRARY_ENTRY entry = nullptr;
        EXPECT_EQ(c.expected, OSLoadLibrary(c.name.c_str(), 0, &module, &entry)) << c.name;
        EXPECT_EQ(DHANDLE(0x55), module) << c.name;
        EXPECT_EQ(nullptr, entry) << c.name;
    }
    DHANDLE module = 0;
    LIBRARY_ENTRY entry = nullptr;
    // The path is one a setting names, so the second argument of 1 is what gets refused here,
    // ahead of the missing entry point that the table expects for the same path.
    EXPECT_EQ(ERR_BAD_PARAMETER, OSLoadLibrary(folio.c_str(), 1, &module, &entry));
    EXPECT_EQ(ERR_BAD_PARAMETER, OSLoadLibrary(nullptr, 0, &module, &entry));
    char text[200] = {};
    for (STATUS status : {ERR_LIBRARY_NOT_ALLOWED, ERR_LIBRARY_NOT_FOUND, ERR_LIBRARY_NO_ENTRY})
        EXPECT_GT(OSLoadString(0, status, text, sizeof text), 10) << status;
}

TEST_F(LibraryTest, APlainNameIsNeverLookedForInTheCurrentDirectory) {
    StartWith("EDITIMP1=a,0,libkvcwdfilter.so,,.TXT,\n");
    // The copy gives the name a real, loadable file in the directory that becomes the current one;
    // a search there would succeed and fail the test.
    fs::copy_file(kFilter, dir_ + "/libkvcwdfilter.so");
    const fs::path before = fs::current_path();
    fs::current_path(dir_);
    DHANDLE module = 0;
    LIBRARY_ENTRY entry = nullptr;
    STATUS status = OSLoadLibrary("libkvcwdfilter.so", 0, &module, &entry);
    // The old directory comes back before the check, and before TearDown removes the one that was
    // current.
    fs::current_path(before);
    EXPECT_EQ(ERR_LIBRARY_NOT_FOUND, status);
}

// StartWith is not called, so started_ stays false and TearDown ends no platform.
TEST_F(LibraryTest, NothingLoadsWithoutAStartedPlatform) {
    DHANDLE module = 0;
    LIBRARY_ENTRY entry = nullptr;
    EXPECT_EQ(ERR_NOT_STARTED, OSLoadLibrary(kFilter.c_str(), 0, &module, &entry));
}

STATUS FirstHandler(DWORD, WORD, void (*)(void)) {
    return 1;
}
STATUS SecondHandler(DWORD, WORD, void (*)(void)) {
    return 2;
}

TEST(SignalHandlerTest, TheDialogSignalAnswersTheHandlerBefore) {
    // The handler belongs to the whole process, so the one found here is kept and put back by the
    // third call. Each call answers the handler it replaces, which is how the next line sees the
    // one set here.
    OS_SIGNAL_HANDLER original = OSSetSignalHandler(OS_SIGNAL_DIALOG, FirstHandler);
    EXPECT_EQ(FirstHandler, OSSetSignalHandler(OS_SIGNAL_DIALOG, SecondHandler));
    EXPECT_EQ(SecondHandler, OSSetSignalHandler(OS_SIGNAL_DIALOG, original));
    // Other signals have no handler here: nothing is installed.
    EXPECT_EQ(nullptr, OSSetSignalHandler(7, FirstHandler));
    // Null once more: had the call before stored FirstHandler, it would be answered now.
    EXPECT_EQ(nullptr, OSSetSignalHandler(7, SecondHandler));
}

} // namespace
