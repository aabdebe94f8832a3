// Opening a view over the documents of another database, unread marks of
// the documents shown, saving a renamed folder, and closing a folder marked
// for deletion.
#include <gtest/gtest.h>

#include "../navigate/nav_fixture.h"

namespace {

using namespace navtest;
using kvtest::ThrownBy;

class OpeningTest : public NavTest {
protected:
    void TearDown() override {
        other_ = static_cast<KVDatabaseBody *>(nullptr);
        NavTest::TearDown();
    }
    // other.vdb with two documents of its own.
    void MakeOther() {
        kvtest::CreatePlatformDatabase("other.vdb");
        ASSERT_EQ(KVNOERROR, Session().GetDatabase("other.vdb", &other_, KVString()));
        ASSERT_EQ(KVNOERROR, other_.Open());
        for (const char *subject : {"x1", "x2"})
            kvtest::StoreNote(other_.GetDatabaseBody()->GetDbHandle(), 0x0001,
                              {Text("Category", "X"), Text("Subject", subject)});
    }
    KVDatabase other_;
};

TEST_F(OpeningTest, ViewOverAnotherDatabaseNamedByPathAndServer) {
    MakeOther();
    NOTEID id = MakeView(); // views.vdb holds no documents
    view_ = KVViewFolder(Db(), id);
    // The path names the database, the server (empty: local) where it is.
    ASSERT_EQ(KVNOERROR, view_.Open(0, KVString(""), KVString("other.vdb")));
    EXPECT_EQ("other.vdb", Str(view_.GetEntryDatabase().GetFilepath()));
    EXPECT_NE(0u, view_.GetEntryCount()); // X, x1, x2
    EXPECT_EQ("other.vdb", Str(view_.GetEntryDatabase().GetFilepath()));
    view_.Close();
    ASSERT_EQ(KVNOERROR, OpenWith(id, 0));
    EXPECT_EQ(0u, view_.GetEntryCount());
}

// An open whose collection fails answers the failure and leaves the view to
// be opened again, over the same or another database.
TEST_F(OpeningTest, AFailedCollectionOpenLeavesTheViewToOpenAgain) {
    NOTEID id = StoreView("Unbuilt", ViewFormat()); // its collection never built
    view_ = KVViewFolder(Db(), id);
    EXPECT_EQ(KVERR_CANNOT_CREATE_COLLECTION, view_.Open(KVVFOPENFLAGS_NO_CREATE));
    EXPECT_EQ(KVSTATUS(KVERR_CANNOT_CREATE_COLLECTION), ThrownBy([&] { view_.GetEntryCount(); }));
    ASSERT_EQ(KVNOERROR, view_.Open(0));
    EXPECT_EQ(0u, view_.GetEntryCount());
    EXPECT_EQ(KVWARN_ALREADY_OPEN, view_.Open(0));
    view_.Close();

    MakeOther();
    view_ = KVViewFolder(Db(), id);
    EXPECT_TRUE(KVIsError(view_.Open(0, KVString(""), KVString("missing.vdb"))));
    ASSERT_EQ(KVNOERROR, view_.Open(0, KVString(""), KVString("other.vdb")));
    EXPECT_EQ("other.vdb", Str(view_.GetEntryDatabase().GetFilepath()));
    EXPECT_NE(0u, view_.GetEntryCount());
    view_.Close();
    EXPECT_TRUE(KVIsError(view_.Open(0, KVString(""), KVString("missing.vdb"))));
    ASSERT_EQ(KVNOERROR, view_.Open(0));
    EXPECT_EQ(Db(), view_.GetEntryDatabase().GetDatabaseBody());
    EXPECT_EQ(0u, view_.GetEntryCount());
}

TEST_F(OpeningTest, UnreadMarksAreThoseOfTheDocumentsShown) {
    MakeOther();
    NOTEID id = MakeView();
    view_ = KVViewFolder(Db(), id);
    ASSERT_EQ(KVNOERROR, view_.Open(KVVFOPENFLAGS_USE_UNREAD_LIST, other_));
    KVVFEntry entry;
    ASSERT_EQ(KVNOERROR, view_.GotoNextUnread(&entry));
    EXPECT_TRUE(entry.IsUnread());
    EXPECT_TRUE(entry.IsMainTopic());
}

TEST_F(OpeningTest, RenamedFolderKeepsTheDesignSavedWithIt) {
    NOTEID id = MakeView("Box", "F");
    KVViewFolder folder(Db(), id);
    ASSERT_EQ(KVNOERROR, folder.Open(0));
    ASSERT_EQ(KVNOERROR, folder.SetName(KVString("Crate")));
    ASSERT_EQ(KVNOERROR, folder.SetLinesPerRow(4));
    ASSERT_EQ(KVNOERROR, folder.Save());
    folder.Close();
    KVViewFolder again(Db(), id);
    ASSERT_EQ(KVNOERROR, again.Open(KVVFOPENFLAGS_DESIGN_ONLY));
    EXPECT_EQ("Crate", Str(again.GetName()));
    EXPECT_EQ(4u, again.GetLinesPerRow());
}

TEST_F(OpeningTest, ClosingAFolderMarkedForDeletionReportsTheDeletion) {
    NOTEID id = MakeView("Box", "F");
    KVViewFolder folder(Db(), id);
    ASSERT_EQ(KVNOERROR, folder.Open(0));
    folder.GetViewFolderBody()->SetDeleteOnClose(1);
    EXPECT_EQ(KVNOERROR, folder.GetViewFolderBody()->Close());
    ORIGINATORID oid{};
    EXPECT_NE(NOERROR, VDBDbGetNoteInfo(DbHandle(), id, &oid, nullptr, nullptr));

    // A folder already gone underneath: the failed deletion is reported.
    NOTEID second = MakeView("Bin", "F");
    KVViewFolder bin(Db(), second);
    ASSERT_EQ(KVNOERROR, bin.Open(0));
    ASSERT_EQ(NOERROR, VDBNoteDelete(DbHandle(), second, 0));
    bin.GetViewFolderBody()->SetDeleteOnClose(1);
    KVSTATUS status = bin.GetViewFolderBody()->Close();
    EXPECT_NE(KVNOERROR, status);
}

} // namespace
