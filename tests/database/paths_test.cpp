// Paths in any language: a data directory, an ini file and database names
// with non-ASCII characters and blanks work through the library, and the
// names on disk are the UTF-8 names the user gave.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "folio/nls.h"
#include "folio/os.h"
#include "folio/status.h"
#include "folio/vdb.h"
#include "kvapi/database/dbarray.h"
#include "kvapi/database/kvdb.h"
#include "kvtest.h"

namespace {

namespace fs = std::filesystem;

// The ini file lives in "Müller Ordner"; the data directory is its
// subfolder "Daten für Jürgen".
const char kIniFolder[] = "M\xC3\xBCller Ordner";
const char kDataFolder[] = "Daten f\xC3\xBCr J\xC3\xBCrgen";

std::string Native(const KVString &s) {
    return s.GetPlatformTextPtr();
}

// Native text of platform text.
std::string FromPlatform(const char *text, size_t length) {
    std::string native(length * 2 + 1, '\0');
    native.resize(OSTranslate(OS_TRANSLATE_OMBCS_TO_NATIVE, text, static_cast<WORD>(length), native.data(),
                              static_cast<WORD>(native.size())));
    return native;
}

// The paths ($Path, native) of the database files a directory search lists.
STATUS CollectPath(void *param, const SEARCH_MATCH *, const ITEM_TABLE *summary) {
    void *value = nullptr;
    WORD length = 0, type = 0;
    if (VDBLocateSummaryValue(summary, "$Path", &value, &length, &type))
        static_cast<std::vector<std::string> *>(param)->push_back(
            FromPlatform(static_cast<const char *>(value), length));
    return NOERROR;
}

std::vector<std::string> ListedDatabases() {
    std::vector<std::string> paths;
    DBHANDLE directory = NULLHANDLE;
    EXPECT_EQ(NOERROR, VDBDbOpen("", &directory));
    EXPECT_EQ(NOERROR,
              VDBSearch(directory, NULLHANDLE, nullptr, SEARCH_SUMMARY | SEARCH_FILETYPE,
                        FILE_TYPE_DATABASE | FILE_TYPE_RECURSE, nullptr, CollectPath, &paths, nullptr));
    VDBDbClose(directory);
    return paths;
}

class PathsTest : public ::testing::Test {
protected:
    void SetUp() override {
        temp_ = std::make_unique<kvtest::TempDataDir>();
        const std::string folder = temp_->File(kIniFolder);
        data_ = folder + "/" + kDataFolder;
        fs::create_directories(data_);
        std::ofstream(folder + "/folio.ini")
            << "UserName=" << kvtest::kTestUserName << "\nDirectory=" << kDataFolder << "\n";
        setenv("FOLIO_INI", (folder + "/folio.ini").c_str(), 1); // put back by temp_
        ASSERT_EQ(KVNOERROR, session_.Init(0, nullptr));
    }
    void TearDown() override { EXPECT_EQ(KVNOERROR, session_.Term(1)); }

    std::unique_ptr<kvtest::TempDataDir> temp_;
    std::string data_; // the data directory, native
    KVFolioSession session_;
};

TEST_F(PathsTest, DataDirectoryIsTheFolderAsNamed) {
    EXPECT_EQ(data_, Native(session_.GetDataDirectory()));
}

TEST_F(PathsTest, DatabasesAreCreatedOpenedListedAndDeletedByTheirNames) {
    fs::create_directories(data_ + "/\xE6\x97\xA5\xE6\x9C\xAC \xC3\xA9");
    const std::string absolute = data_ + "/Gr\xC3\xB6\xC3\x9F"
                                         "e absolut.vdb";
    struct Case {
        std::string given;  // the path the program passes (native)
        std::string onDisk; // the file's path relative to the data directory
    } cases[] = {
        {"Gr\xC3\xB6\xC3\x9F"
         "e.vdb",
         "Gr\xC3\xB6\xC3\x9F"
         "e.vdb"},
        {"\xE6\x97\xA5\xE6\x9C\xAC \xC3\xA9/\xF0\x9F\x98\x80 Notizen.vdb",
         "\xE6\x97\xA5\xE6\x9C\xAC \xC3\xA9/\xF0\x9F\x98\x80 Notizen.vdb"},
        {absolute, "Gr\xC3\xB6\xC3\x9F"
                   "e absolut.vdb"},
    };
    for (const Case &c : cases) {
        KVDatabase made;
        ASSERT_EQ(KVNOERROR, session_.CreateDatabase(c.given.c_str(), "", &made)) << c.given;
        EXPECT_TRUE(fs::is_regular_file(data_ + "/" + c.onDisk)) << c.onDisk;
        made.Close();

        KVDatabase opened;
        ASSERT_EQ(KVNOERROR, session_.GetDatabase(c.given.c_str(), &opened, ""));
        EXPECT_EQ(KVNOERROR, opened.Open()) << kvtest::StatusText(opened.Open());
        const tagTIMEDATE replicaID = opened.GetReplicaID();
        opened.Close();

        // Found again by its replica ID, under the name it was given.
        KVDatabase byReplica;
        ASSERT_EQ(KVNOERROR, session_.GetDatabase(replicaID, &byReplica, "")) << c.given;
        EXPECT_EQ(c.onDisk, Native(byReplica.GetFilepath()));
    }

    std::vector<std::string> listed = ListedDatabases();
    for (const Case &c : cases)
        EXPECT_NE(listed.end(), std::find(listed.begin(), listed.end(), c.onDisk)) << c.onDisk;

    // The library's listing names them as they were given.
    {
        KVDatabaseArray array;
        ASSERT_EQ(KVNOERROR, session_.GetDatabases(&array, "", "", KVDBARRAY_DATABASES | KVDBARRAY_SUBDIRECTORIES));
        std::vector<std::string> names;
        for (uint32_t i = 0; i < array.GetCount(); ++i)
            names.push_back(Native(array[i].GetFilepath()));
        for (const Case &c : cases)
            EXPECT_NE(names.end(), std::find(names.begin(), names.end(), c.onDisk)) << c.onDisk;
    }

    for (const Case &c : cases) {
        ASSERT_TRUE(fs::remove(data_ + "/" + c.onDisk)) << c.onDisk;
        KVDatabase gone;
        ASSERT_EQ(KVNOERROR, session_.GetDatabase(c.given.c_str(), &gone, ""));
        const KVSTATUS status = gone.Open();
        EXPECT_EQ(KVSTATUS(ERR_DB_NOT_FOUND), status);
        EXPECT_NE(std::string::npos, kvtest::StatusText(status).find("\"" + data_ + "/" + c.onDisk + "\""))
            << kvtest::StatusText(status);
    }
    EXPECT_TRUE(ListedDatabases().empty());

    // Deleting through the library removes the file of that name.
    for (const Case &c : cases) {
        KVDatabase made;
        ASSERT_EQ(KVNOERROR, session_.CreateDatabase(c.given.c_str(), "", &made)) << c.given;
        made.Close();
        ASSERT_EQ(KVNOERROR, session_.DeleteDatabase(KVString(c.given.c_str()), "")) << c.given;
        EXPECT_FALSE(fs::exists(data_ + "/" + c.onDisk)) << c.onDisk;
    }
    EXPECT_TRUE(ListedDatabases().empty());
    // The path belongs to the failure that named it: after a later call
    // the text of the status is the plain one again.
    EXPECT_EQ(std::string::npos, kvtest::StatusText(ERR_DB_NOT_FOUND).find('"'));
}

TEST_F(PathsTest, CreateInAFolderThatIsNotThereNamesTheFolder) {
    const std::string folder = data_ + "/Gibt es nicht \xC3\xB6";
    const KVSTATUS status = session_.CreateDatabase((folder + "/neu.vdb").c_str(), "", nullptr);
    EXPECT_EQ(KVSTATUS(ERR_DB_NOT_FOUND), status);
    EXPECT_NE(std::string::npos, kvtest::StatusText(status).find("the folder \"" + folder + "\""))
        << kvtest::StatusText(status);
}

} // namespace
