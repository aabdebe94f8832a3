// Views and folders of a database: lookup by name and alias, creation (with
// cascaded names), copying, moving, the default view and name validation.
#include <gtest/gtest.h>

#include <set>

#include "../../views/views_fixture.h"
#include "folio/os.h"

namespace {

using namespace viewtest;
using kvtest::ThrownBy;

class DatabaseViewsTest : public ViewTest {
protected:
    void TearDown() override {
        view_ = KVViewFolder();
        ViewTest::TearDown();
    }
    // A shared folder made and saved.
    void MakeFolder(const char *name) {
        KVViewFolder folder;
        ASSERT_EQ(KVNOERROR, db_.CreateFolder(KVString(name), KVVFSHARING_SHARED, nullptr, &folder));
        ASSERT_EQ(KVNOERROR, folder.Save());
        folder.Close();
    }
    int Exists(const char *name) { return db_.ViewFolderExists(KVString(name)); }
    KVViewFolder view_;
};

TEST_F(DatabaseViewsTest, LookupByNameOrAlias) {
    NOTEID id = StoreView("By Date|date", ViewFormat());
    struct Case {
        const char *name;
        KVSTATUS status;
    } cases[] = {
        {"By Date", KVNOERROR},         {"by date", KVNOERROR},        {"  By Date  ", KVNOERROR},
        {"|date", KVNOERROR},           {"By Date|other", KVNOERROR},  {"date", KVNOERROR},
        {"By Author", KVERR_NOT_FOUND}, {"|nothing", KVERR_NOT_FOUND},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        KVViewFolder view;
        EXPECT_EQ(c.status, db_.GetViewFolder(KVString(c.name), &view));
        if (c.status == KVNOERROR) {
            EXPECT_EQ(id, view.GetNoteID());
            EXPECT_FALSE(view.IsOpen()); // bound, not opened
        }
    }
}

TEST_F(DatabaseViewsTest, LookupRefusesHandlesOfAnotherKind) {
    StoreView("Mine", ViewFormat());
    KVDocument document;
    EXPECT_EQ(KVERR_NOTE_MISMATCH, Db()->GetDesignNote(KVString("Mine"), 0xE0008, &document, KVString()));
    EXPECT_TRUE(Db()->DesignNoteExists(KVString("Mine"), 0xE0008, KVString()));
    EXPECT_FALSE(Db()->DesignNoteExists(KVString("Yours"), 0xE0008, KVString()));
    // A folder is no view by the view pattern.
    StoreView("Box", ViewFormat(), {}, "F");
    EXPECT_FALSE(Db()->DesignNoteExists(KVString("Box"), 0xE0008, Db()->GetViewFolderPattern(KVVFTYPE_VIEW)));
    EXPECT_TRUE(
        Db()->DesignNoteExists(KVString("Box"), 0xE0008, Db()->GetViewFolderPattern(KVVFTYPE_FOLDER)));
    KVString pattern;
    EXPECT_EQ(KVNOERROR, Db()->GetDefaultPattern(0x0400, &pattern));
    EXPECT_TRUE(pattern.IsNull());
    EXPECT_EQ(KVERR_INVALID_PARAMETER, Db()->GetDefaultPattern(0xE0008, nullptr));
}

TEST_F(DatabaseViewsTest, FolderNamesAndSharing) {
    std::string longest(129, 'f');
    std::string tooLong(130, 'f');
    KVViewFolder folder;
    EXPECT_EQ(KVERR_STRING_TOO_LONG,
              db_.CreateFolder(KVString(tooLong.c_str()), KVVFSHARING_SHARED, nullptr, &folder));
    EXPECT_EQ(KVERR_INVALID_PARAMETER,
              db_.CreateFolder(KVString("Shared"), KVVFSHARING_PRIVATE_ON_FIRST_USE, nullptr, &folder));
    EXPECT_EQ(KVNOERROR, db_.CreateFolder(KVString(longest.c_str()), KVVFSHARING_SHARED, nullptr, nullptr));
    EXPECT_TRUE(Exists(longest.c_str()));
    EXPECT_EQ(KVERR_VIEW_FOLDER_DUPLICATE_NAME,
              db_.CreateFolder(KVString(longest.c_str()), KVVFSHARING_SHARED, nullptr, nullptr));
}

TEST_F(DatabaseViewsTest, CascadedNameLeavesNoNewParents) {
    ASSERT_EQ(KVNOERROR, db_.CreateFolder(KVString("Projects\\Alpha"), KVVFSHARING_SHARED, nullptr, nullptr));
    EXPECT_TRUE(Exists("Projects\\Alpha"));
    EXPECT_FALSE(Exists("Projects"));
    MakeFolder("Archive");
    ASSERT_EQ(KVNOERROR, db_.CreateFolder(KVString("Archive\\2026"), KVVFSHARING_SHARED, nullptr, nullptr));
    EXPECT_TRUE(Exists("Archive"));
    EXPECT_TRUE(Exists("Archive\\2026"));
}

TEST_F(DatabaseViewsTest, UnsavedNewFolderIsGoneAfterClose) {
    KVViewFolder folder;
    ASSERT_EQ(KVNOERROR, db_.CreateFolder(KVString("Temp"), KVVFSHARING_SHARED, nullptr, &folder));
    EXPECT_TRUE(folder.IsOpen());
    EXPECT_TRUE(folder.IsFolder());
    folder.Close();
    EXPECT_FALSE(Exists("Temp"));
    MakeFolder("Kept");
    EXPECT_TRUE(Exists("Kept"));
}

TEST_F(DatabaseViewsTest, NewViewIsNoFolder) {
    KVViewFolder view;
    ASSERT_EQ(KVNOERROR, db_.CreateView(KVString("Fresh"), KVVFSHARING_SHARED, nullptr, &view));
    EXPECT_TRUE(view.IsView());
    EXPECT_FALSE(view.Design()->HasDesignFlag('F'));
    ASSERT_EQ(KVNOERROR, view.Save());
    NOTEID id = view.GetNoteID();
    view.Close();
    std::string flags;
    if (StoredItem(id, "$Flags", &flags)) {
        EXPECT_EQ(std::string::npos, flags.find('F'));
    }
    EXPECT_FALSE(StoredItem(id, "$Name", &flags));
    // Without an output handle the view is saved and stays.
    ASSERT_EQ(KVNOERROR, db_.CreateView(KVString("Second"), KVVFSHARING_SHARED, nullptr, nullptr));
    KVViewFolder found;
    ASSERT_EQ(KVNOERROR, db_.GetViewFolder(KVString("Second"), &found));
    ASSERT_EQ(KVNOERROR, found.Open());
    EXPECT_TRUE(found.IsView());
}

TEST_F(DatabaseViewsTest, NewViewFromATemplateTakesItsColumns) {
    ViewFormat format;
    format.columns = {StoredColumn("Subject", "Subject"), StoredColumn("From", "Author")};
    StoreView("Template", format);
    KVViewFolder templateView;
    ASSERT_EQ(KVNOERROR, db_.GetViewFolder(KVString("Template"), &templateView));
    KVViewFolder view;
    ASSERT_EQ(KVNOERROR, db_.CreateView(KVString("FromTemplate"), KVVFSHARING_SHARED, &templateView, &view));
    ASSERT_EQ(2u, view.GetColumnCount());
    EXPECT_EQ("Author", Str(view.Design()->GetColumnTitle(1)));
}

// A template handle bound to no note (note ID 0) is refused as a parameter,
// returned with throw-all-errors off, and nothing is made.
TEST_F(DatabaseViewsTest, TemplateWithoutANoteIsAnInvalidParameter) {
    KVViewFolder none;
    for (int throwAll : {0, 1}) {
        SCOPED_TRACE(throwAll);
        kvtest::ThrowAll setting(throwAll);
        const auto folder = [&] {
            return db_.CreateFolder(KVString("Made"), KVVFSHARING_SHARED, &none, nullptr);
        };
        const auto view = [&] {
            return db_.CreateView(KVString("Made"), KVVFSHARING_SHARED, &none, nullptr);
        };
        EXPECT_EQ(KVERR_INVALID_PARAMETER, throwAll ? kvtest::ThrownBy(folder) : folder());
        EXPECT_EQ(KVERR_INVALID_PARAMETER, throwAll ? kvtest::ThrownBy(view) : view());
    }
    EXPECT_FALSE(Exists("Made"));
}

TEST_F(DatabaseViewsTest, CopyingAViewUnderANewName) {
    ViewFormat format;
    format.columns = {StoredColumn("Subject", "Subject")};
    NOTEID id = StoreView("Original", format);
    KVViewFolder source;
    Open(id, &source);
    KVViewFolder copy;
    EXPECT_EQ(KVERR_VIEW_FOLDER_DUPLICATE_NAME, db_.CreateViewFolder(KVString("Original"), source, &copy));
    ASSERT_EQ(KVNOERROR, db_.CreateViewFolder(KVString("Copy"), source, &copy));
    EXPECT_EQ("Copy", Str(copy.GetName()));
    ASSERT_EQ(KVNOERROR, copy.Save());
    EXPECT_TRUE(Exists("Copy"));
    EXPECT_TRUE(Exists("Original"));
    KVViewFolder unopened;
    EXPECT_EQ(KVERR_UNINITIALIZED_OBJECT_PARAMETER, db_.CreateViewFolder(KVString("X"), unopened, nullptr));
}

TEST_F(DatabaseViewsTest, MovingFolders) {
    MakeFolder("Inbox");
    MakeFolder("Old");
    EXPECT_EQ(KVERR_NOT_FOUND, db_.MoveFolder(KVString("Old"), KVString("Nowhere")));
    EXPECT_TRUE(Exists("Old"));
    ASSERT_EQ(KVNOERROR, db_.MoveFolder(KVString("Old"), KVString("Inbox")));
    EXPECT_TRUE(Exists("Inbox\\Old"));
    EXPECT_FALSE(Exists("Old"));
    KVViewFolder empty;
    EXPECT_EQ(KVERR_UNINITIALIZED_OBJECT_PARAMETER, db_.MoveFolder(empty, empty));
}

TEST_F(DatabaseViewsTest, DefaultViewOnlyWhenThereIsOne) {
    KVViewFolder view;
    EXPECT_EQ(KVWARN_NOT_FOUND, db_.GetDefaultViewFolder(&view));
    EXPECT_TRUE(view.IsNull());
    NOTEID id = StoreView("Main", ViewFormat());
    KVViewFolder main;
    Open(id, &main)->SetIsDefaultViewFolder(1);
    ASSERT_EQ(KVNOERROR, main.Save());
    main.Close();
    EXPECT_EQ(KVNOERROR, db_.GetDefaultViewFolder(&view));
    EXPECT_EQ(id, view.GetNoteID());
}

TEST_F(DatabaseViewsTest, NameValidationByKindAndPrivacy) {
    StoreView("Shared View", ViewFormat());
    EXPECT_FALSE(db_.IsValidViewFolderName(KVString("Shared View"), KVVFTYPE_VIEW, KVVFSHARING_SHARED));
    EXPECT_TRUE(db_.IsValidViewFolderName(KVString("Shared View"), KVVFTYPE_VIEW, KVVFSHARING_PRIVATE));
    EXPECT_TRUE(db_.IsValidViewFolderName(KVString("Shared View"), KVVFTYPE_FOLDER, KVVFSHARING_SHARED));
    EXPECT_TRUE(db_.IsValidViewFolderName(KVString("Unused"), KVVFTYPE_VIEW, KVVFSHARING_SHARED));
    struct Case {
        std::string name;
        KVVFTYPE kind;
        KVSTATUS status;
    } cases[] = {
        {"", KVVFTYPE_VIEW, KVERR_NULL_STRING_PARAMETER},
        {std::string(64, 'n'), KVVFTYPE_VIEW, KVERR_STRING_TOO_LONG},
        {"Name", KVVFTYPE_UNKNOWN, KVERR_INVALID_PARAMETER},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.status, ThrownBy([&] {
                      db_.IsValidViewFolderName(KVString(c.name.c_str()), c.kind, KVVFSHARING_SHARED);
                  }));
    }
    EXPECT_TRUE(
        db_.IsValidViewFolderName(KVString(std::string(63, 'n').c_str()), KVVFTYPE_VIEW, KVVFSHARING_SHARED));
}

TEST_F(DatabaseViewsTest, PrivateFolderIsFoundThroughThePrivateLookup) {
    KVViewFolder folder;
    ASSERT_EQ(KVNOERROR, db_.CreateFolder(KVString("Mine"), KVVFSHARING_PRIVATE, nullptr, &folder));
    ASSERT_EQ(KVNOERROR, folder.Save());
    NOTEID id = folder.GetNoteID();
    folder.Close();
    KVViewFolder found;
    ASSERT_EQ(KVNOERROR, db_.GetViewFolder(KVString("Mine"), &found));
    EXPECT_EQ(id, found.GetNoteID());
}

// A private folder or view is its creator's: it reads back as private, is
// listed for its owner when private elements are asked for, and is neither
// listed nor found under another identity, which may take the name for a
// private element of its own. A shared element of the name lives beside it.
TEST_F(DatabaseViewsTest, PrivateElementsBelongToTheirCreator) {
    auto made = [&](const char *name, KVVFSHARINGOPTION sharing, bool view) {
        KVViewFolder element;
        const KVSTATUS status = view ? db_.CreateView(KVString(name), sharing, nullptr, &element)
                                     : db_.CreateFolder(KVString(name), sharing, nullptr, &element);
        EXPECT_EQ(KVNOERROR, status) << name;
        EXPECT_EQ(sharing, element.GetSharingOption()) << name;
        EXPECT_EQ(KVNOERROR, element.Save());
        const NOTEID id = element.GetNoteID();
        element.Close();
        return id;
    };
    auto listed = [&](int withPrivate) {
        KVViewFolderArray all;
        std::set<NOTEID> ids;
        const KVSTATUS status = db_.GetViewFolders(&all, withPrivate);
        EXPECT_TRUE(status == KVNOERROR || status == KVWARN_NOT_FOUND) << std::hex << status;
        for (uint32_t i = 0; i < all.GetCount(); ++i)
            ids.insert(all.GetNoteID(i));
        return ids;
    };
    const NOTEID folder = made("Mine", KVVFSHARING_PRIVATE, false);
    const NOTEID view = made("My view", KVVFSHARING_PRIVATE, true);
    const NOTEID shared = made("Mine", KVVFSHARING_SHARED, false);
    EXPECT_FALSE(db_.IsValidViewFolderName(KVString("Mine"), KVVFTYPE_FOLDER, KVVFSHARING_PRIVATE));
    EXPECT_EQ((std::set<NOTEID>{folder, view, shared}), listed(1));
    KVViewFolder found;
    ASSERT_EQ(KVNOERROR, db_.GetViewFolder(KVString("My view"), &found));
    EXPECT_EQ(view, found.GetNoteID());
    ASSERT_EQ(KVNOERROR, found.Open(0));
    EXPECT_EQ(KVVFSHARING_PRIVATE, found.GetSharingOption());
    found.Close();

    ASSERT_EQ(NOERROR, OSSetEnvironmentVariable("UserName", "CN=Bob Other/O=Example"));
    EXPECT_EQ((std::set<NOTEID>{shared}), listed(1));
    EXPECT_EQ(KVERR_NOT_FOUND, db_.GetViewFolder(KVString("My view"), &found));
    ASSERT_EQ(KVNOERROR, db_.GetViewFolder(KVString("Mine"), &found));
    EXPECT_EQ(shared, found.GetNoteID());
    found.Close();
    EXPECT_TRUE(db_.IsValidViewFolderName(KVString("Mine"), KVVFTYPE_FOLDER, KVVFSHARING_PRIVATE));
    const NOTEID bobs = made("Mine", KVVFSHARING_PRIVATE, false);
    EXPECT_EQ((std::set<NOTEID>{shared, bobs}), listed(1));
    ASSERT_EQ(NOERROR, OSSetEnvironmentVariable("UserName", kvtest::kTestUserName));
    EXPECT_EQ((std::set<NOTEID>{folder, view, shared}), listed(1));
}

TEST_F(DatabaseViewsTest, ClosedDatabaseAnswersClosed) {
    db_.Close();
    KVViewFolder view;
    EXPECT_EQ(KVERR_DATABASE_CLOSED, db_.GetViewFolder(KVString("Any"), &view));
    EXPECT_EQ(KVERR_DATABASE_CLOSED, db_.CreateFolder(KVString("Any"), KVVFSHARING_SHARED, nullptr, nullptr));
    EXPECT_EQ(KVERR_DATABASE_CLOSED, db_.GetDefaultViewFolder(&view));
    EXPECT_EQ(KVSTATUS(KVERR_DATABASE_CLOSED), ThrownBy([&] { db_.ViewFolderExists(KVString("Any")); }));
}

} // namespace
