// The shared test fixture itself: others build their tests on it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "folio/os.h"
#include "kvtest.h"

namespace {

TEST(TempDataDirTest, IniPointsAtDirectoryAndEverythingIsUndone) {
    // A value set beforehand tells restoring the variable from merely unsetting it.
    setenv("FOLIO_INI", "/previous/folio.ini", 1);
    // Copied out because dir is gone by the time the directory's removal is checked.
    std::string path;
    {
        kvtest::TempDataDir dir("Extra=1\n");
        path = dir.Path();
        EXPECT_TRUE(std::filesystem::is_regular_file(dir.IniPath()));
        EXPECT_EQ(dir.File("folio.ini"), dir.IniPath());
        EXPECT_EQ(dir.IniPath(), std::getenv("FOLIO_INI"));
    }
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_STREQ("/previous/folio.ini", std::getenv("FOLIO_INI"));
    unsetenv("FOLIO_INI");
}

class FixtureTest : public kvtest::SessionTest {
protected:
    // Read back below as 42 to show that extra lines reach the ini file.
    std::string ExtraIni() const override { return "KVTestSetting=42\n"; }
};

TEST_F(FixtureTest, SessionIsStartedOnTheTestDirectory) {
    EXPECT_EQ(1, Session().IsInitialized());
    EXPECT_EQ(&Session(), KVGetSession());
    char directory[MAXPATH];
    ASSERT_NE(0, OSGetDataDirectory(directory));
    // Symbolic links in the fixture's path are resolved first, or the same directory could compare
    // unequal.
    EXPECT_EQ(std::filesystem::canonical(DataDir().Path()).string(), directory);
    EXPECT_EQ(42, OSGetEnvironmentLong("KVTestSetting"));
    // The extra byte holds the terminating null after MAXENVVALUE characters.
    char user[MAXENVVALUE + 1];
    ASSERT_TRUE(OSGetEnvironmentString("UserName", user, MAXENVVALUE));
    EXPECT_STREQ(kvtest::kTestUserName, user);
}

} // namespace
