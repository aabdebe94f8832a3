// ID tables and deletions of a view whose documents show in more than one
// entry (one per value of a column that shows multiple values).
#include <gtest/gtest.h>

#include "../navigate/nav_fixture.h"

namespace {

using namespace navtest;

class SharedEntriesTest : public NavTest {
protected:
    // A document filed under each of its categories.
    NOTEID Filed(const std::vector<std::string> &categories, const std::string &subject) {
        NOTEID id = StoreNote(0x0001, {{"Category", kTypeTextList, TextList(categories), 0x0004},
                                       Text("Subject", subject)});
        ids_[subject] = id;
        return id;
    }
};

TEST_F(SharedEntriesTest, IDTablesHoldEachDocumentOnce) {
    NOTEID both = Filed({"A", "B"}, "both");
    NOTEID one = Filed({"B"}, "one");
    NOTEID folderID = MakeView("Box", "F");
    ASSERT_EQ(KVNOERROR, OpenWith(MakeView(), 0));
    KVVFNavigator all;
    ASSERT_EQ(KVNOERROR, view_.GetEntries(&all));
    // A, both, B, both, one.
    ASSERT_EQ(5u, all.GetEntryCount());
    const std::vector<NOTEID> expected = {std::min(both, one), std::max(both, one)};
    DHANDLE table = 0;
    ASSERT_EQ(KVNOERROR, view_.GetIDTable(&table));
    EXPECT_EQ(expected, IDs(table));
    ASSERT_EQ(KVNOERROR, all.GetIDTable(&table));
    EXPECT_EQ(expected, IDs(table));
    // A find result over the entries of one document.
    KVVFFindKeys keys;
    ASSERT_EQ(KVNOERROR, keys.Append(KVString("B")));
    ASSERT_EQ(KVNOERROR, keys.Append(KVString("both")));
    KVVFNavigator found;
    KVVFEntry entry;
    uint32_t count = 0;
    ASSERT_EQ(KVNOERROR, all.Find(keys, &entry, &count, &found));
    ASSERT_EQ(KVNOERROR, found.GetIDTable(&table));
    EXPECT_EQ(std::vector<NOTEID>{both}, IDs(table));
    // A folder takes the view's documents.
    KVViewFolder folder(Db(), folderID);
    ASSERT_EQ(KVNOERROR, folder.FolderAddDocuments(view_));
    ASSERT_EQ(KVNOERROR, folder.Open(0));
    EXPECT_EQ(5u, folder.GetEntryCount());
    folder.Close();
    // Deleting everything the navigator covers deletes both documents.
    ASSERT_EQ(KVNOERROR, all.DeleteAllEntries());
    EXPECT_FALSE(Exists(DbHandle(), both));
    EXPECT_FALSE(Exists(DbHandle(), one));
}

TEST_F(SharedEntriesTest, DeletingACategoryWithADocumentTwiceBelowIt) {
    // "A\x" and "A\y" nest under A: the document is below A twice.
    NOTEID twice = Filed({"A\\x", "A\\y"}, "twice");
    NOTEID other = Filed({"B"}, "other");
    ASSERT_EQ(KVNOERROR, OpenWith(MakeView(), 0));
    KVVFNavigator all;
    ASSERT_EQ(KVNOERROR, view_.GetEntries(&all));
    KVVFEntry category;
    ASSERT_EQ(KVNOERROR, all.Goto(KVNAV_FIRST, &category));
    ASSERT_TRUE(category.IsCategory());
    ASSERT_EQ(4u, category.GetDescendantCount());
    EXPECT_EQ(KVNOERROR, all.DeleteEntries(&category, 1));
    EXPECT_FALSE(Exists(DbHandle(), twice));
    EXPECT_TRUE(Exists(DbHandle(), other));
}

} // namespace
