// A view's note saved elsewhere is read again when the view opens its
// entries, unless it holds unsaved changes; a folder's note is read again
// after its contents change, and a folder opened again shows them.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "../navigate/nav_fixture.h"

namespace {

using namespace navtest;

class RereadTest : public NavTest {
protected:
    // Another writer adds an item to the stored note, a clock tick (1/100 s)
    // after the last save, so that the stored time differs.
    void SaveElsewhere(NOTEID id, const std::string &name) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        NOTEHANDLE note = 0;
        ASSERT_EQ(NOERROR, VDBNoteOpen(DbHandle(), id, 0, &note));
        kvtest::AppendItems(note, {Text(name, "written elsewhere")});
        EXPECT_EQ(NOERROR, VDBNoteUpdate(note, 0));
        VDBNoteClose(note);
    }
};

TEST_F(RereadTest, NoteSavedElsewhereIsReadAgainWhenTheEntriesOpen) {
    MakeDocuments();
    const NOTEID id = MakeView();
    KVViewFolder view(Db(), id);
    ASSERT_EQ(KVNOERROR, view.Open(KVVFOPENFLAGS_DESIGN_ONLY));
    SaveElsewhere(id, "Extra");
    EXPECT_FALSE(view.HasItem(KVString("Extra")));
    // Opening the entries compares the note's time with the stored one.
    ASSERT_EQ(KVNOERROR, view.Open(0));
    EXPECT_TRUE(view.HasItem(KVString("Extra")));
    EXPECT_EQ(10u, view.GetEntryCount());
    // The note read again is the stored one: a second change is seen too.
    view.Close();
    SaveElsewhere(id, "More");
    ASSERT_EQ(KVNOERROR, view.Open(0));
    EXPECT_TRUE(view.HasItem(KVString("More")));
}

TEST_F(RereadTest, UnsavedChangesAreNotReadOver) {
    const NOTEID id = MakeView();
    KVViewFolder view(Db(), id);
    ASSERT_EQ(KVNOERROR, view.Open(KVVFOPENFLAGS_DESIGN_ONLY));
    SaveElsewhere(id, "Extra");
    view.GetViewFolderBody()->SetModified(1);
    ASSERT_EQ(KVNOERROR, view.Open(0));
    EXPECT_FALSE(view.HasItem(KVString("Extra")));
    EXPECT_TRUE(view.GetViewFolderBody()->KVNoteBody::IsModified());
}

TEST_F(RereadTest, FolderChangeReadsTheNoteAgainAndReopeningShowsTheContents) {
    MakeDocuments();
    const NOTEID id = MakeView("Box", "F");
    KVViewFolder folder(Db(), id);
    ASSERT_EQ(KVNOERROR, folder.Open(0));
    EXPECT_EQ(0u, folder.GetEntryCount());
    SaveElsewhere(id, "Extra");
    KVDocument a1(Db(), ids_["a1"], 0);
    ASSERT_EQ(KVNOERROR, folder.FolderAddDocument(a1));
    EXPECT_TRUE(folder.HasItem(KVString("Extra")));
    // The open collection keeps its reading; the folder opened again shows
    // the new member under its category.
    EXPECT_EQ(0u, folder.GetEntryCount());
    folder.Close();
    ASSERT_EQ(KVNOERROR, folder.Open(0));
    EXPECT_EQ(2u, folder.GetEntryCount());
    KVVFNavigator all;
    ASSERT_EQ(KVNOERROR, folder.GetEntries(&all));
    EXPECT_EQ((std::vector<std::string>{"1", "1.1"}), Walk(all));

    SaveElsewhere(id, "More");
    ASSERT_EQ(KVNOERROR, folder.FolderRemoveAllDocuments());
    EXPECT_TRUE(folder.HasItem(KVString("More")));
    folder.Close();
    ASSERT_EQ(KVNOERROR, folder.Open(0));
    EXPECT_EQ(0u, folder.GetEntryCount());
}

} // namespace
