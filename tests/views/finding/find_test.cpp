// Finding by key, full-text search of a view, ID tables of navigators,
// deleting entries and a folder's contents.
#include <gtest/gtest.h>

#include "../navigate/nav_fixture.h"
#include "folio/idtable.h"
#include "kvapi/database/kvft.h"
#include "kvapi/notes/kvnotea.h"

namespace {

using namespace navtest;
using kvtest::ThrownBy;

TEST_F(NavTest, FindByKey) {
    MakeDocuments();
    ASSERT_EQ(KVNOERROR, OpenWith(MakeView(), 0));
    KVVFNavigator all;
    ASSERT_EQ(KVNOERROR, view_.GetEntries(&all));
    KVVFEntry entry;
    uint32_t count = 99;
    // One key, first equal: the category above the matches.
    ASSERT_EQ(KVNOERROR, all.Find(KVString("A"), &entry, &count, nullptr));
    EXPECT_TRUE(entry.IsCategory());
    EXPECT_EQ(1u, count);
    // Last equal: the last match itself, with the number of matches; the
    // result navigator starts at the first match.
    KVVFFindOptions last;
    ASSERT_EQ(KVNOERROR, last.SetComparison(KVVFCOMPARISON_LAST_EQUAL));
    KVVFNavigator matches;
    ASSERT_EQ(KVNOERROR, all.Find(KVString("A"), last, &entry, &count, &matches));
    EXPECT_EQ(ids_["a2"], entry.GetNoteID());
    EXPECT_EQ(2u, count);
    EXPECT_EQ((std::vector<std::string>{"1.1", "1.2"}), Walk(matches));
    EXPECT_EQ(2u, matches.GetEntryCount());
    EXPECT_EQ(ids_["a1"], matches[0].GetNoteID());
    EXPECT_EQ(KVSTATUS(KVERR_SUBSCRIPT_OUT_OF_RANGE), ThrownBy([&] { matches[2]; }));
    EXPECT_EQ(KVERR_NOT_SUPPORTED_FOR_SEARCH_NAVIGATOR, matches.Find(KVString("A"), &entry, &count, nullptr));
    EXPECT_EQ(KVERR_NOT_SUPPORTED_FOR_SEARCH_NAVIGATOR, matches.Refresh());
    // Two keys: category and subject.
    KVVFFindKeys keys;
    ASSERT_EQ(KVNOERROR, keys.Append(KVString("B")));
    ASSERT_EQ(KVNOERROR, keys.Append(KVString("b1")));
    ASSERT_EQ(KVNOERROR, all.Find(keys, &entry, &count, nullptr));
    EXPECT_EQ(ids_["b1"], entry.GetNoteID());
    // No match, a key of the wrong type, more keys than sorted columns.
    EXPECT_EQ(KVWARN_NOT_FOUND, all.Find(KVString("Z"), &entry, &count, nullptr));
    EXPECT_EQ(0u, count);
    KVSTATUS wrongType = all.Find(2.0, &entry, &count, nullptr);
    EXPECT_TRUE(wrongType == KVWARN_NOT_FOUND || KVIsError(wrongType));
    ASSERT_EQ(KVNOERROR, keys.Append(KVString("extra")));
    EXPECT_EQ(KVERR_TOO_MANY_FIND_KEYS, all.Find(keys, &entry, &count, nullptr));
    KVVFFindKeys none;
    EXPECT_EQ(KVERR_UNINITIALIZED_OBJECT_PARAMETER, all.Find(none, &entry, &count, nullptr));
    // A match outside a restricted navigator is no match.
    KVVFNavigator underB;
    ASSERT_EQ(KVNOERROR, view_.GotoNextCategory(nullptr));
    ASSERT_EQ(KVNOERROR, view_.GetDescendants(&underB));
    count = 5;
    EXPECT_EQ(KVWARN_NOT_FOUND, underB.Find(KVString("A"), last, &entry, &count, nullptr));
    EXPECT_EQ(0u, count);
}

TEST_F(NavTest, FullTextSearchOfTheView) {
    MakeDocuments();
    ASSERT_EQ(KVNOERROR, OpenWith(MakeView(), 0));
    KVVFNavigator hits;
    EXPECT_EQ(KVERR_NULL_STRING_PARAMETER, view_.FTSearch(KVString(""), &hits));
    ASSERT_EQ(KVNOERROR, view_.FTSearch(KVString("a1 OR a2 OR b1"), &hits));
    EXPECT_TRUE(hits.IsFTSearch());
    EXPECT_FALSE(hits.IsCategorized());
    ASSERT_EQ(3u, hits.GetEntryCount());
    std::vector<NOTEID> found;
    KVVFEntry entry;
    for (KVSTATUS status = hits.Goto(KVNAV_FIRST, &entry); status == KVNOERROR;
         status = hits.Goto(KVNAV_NEXT, &entry))
        found.push_back(entry.GetNoteID());
    std::sort(found.begin(), found.end());
    std::vector<NOTEID> expected = {ids_["a1"], ids_["a2"], ids_["b1"]};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(expected, found);
    EXPECT_EQ(KVWARN_NOT_FOUND, hits.Goto(KVNAV_NEXT, &entry)); // past hit 3 of 3
    // A position-only move to the first hit, then its entry.
    ASSERT_EQ(KVNOERROR, hits.Goto(KVNAV_FIRST, nullptr));
    KVVFPosition where;
    ASSERT_EQ(KVNOERROR, hits.GetPosition(&where));
    EXPECT_EQ("1", Where(where));
    ASSERT_EQ(KVNOERROR, hits.GetEntry(&entry));
    DHANDLE table = 0;
    ASSERT_EQ(KVNOERROR, hits.GetIDTable(&table));
    std::vector<NOTEID> tableIDs = IDs(table);
    std::sort(tableIDs.begin(), tableIDs.end());
    EXPECT_EQ(expected, tableIDs);

    // Refining the result with itself keeps the old result alive through
    // the search.
    KVFTSearchOptions options;
    ASSERT_EQ(KVNOERROR, view_.FTSearch(KVString("b1 OR c1"), &hits, options, hits));
    ASSERT_EQ(1u, hits.GetEntryCount());
    EXPECT_EQ(ids_["b1"], hits[0].GetNoteID());
    // Nothing found: a result whose moves find nothing.
    KVVFNavigator nothing;
    EXPECT_EQ(KVWARN_NOT_FOUND, view_.FTSearch(KVString("nowhere"), &nothing));
    EXPECT_EQ(0u, nothing.GetEntryCount());
    EXPECT_EQ(KVWARN_NOT_FOUND, nothing.Goto(KVNAV_FIRST, &entry));
}

TEST_F(NavTest, IDTablesHoldDocumentsOnly) {
    MakeDocuments();
    ASSERT_EQ(KVNOERROR, OpenWith(MakeView(), 0));
    DHANDLE table = 0;
    ASSERT_EQ(KVNOERROR, view_.GetIDTable(&table));
    EXPECT_EQ(7u, IDEntries(table)); // no category pseudo-IDs
    KVVFNavigator underA;
    ASSERT_EQ(KVNOERROR, view_.GotoFirst(nullptr));
    ASSERT_EQ(KVNOERROR, view_.GetDescendants(&underA));
    ASSERT_EQ(KVNOERROR, underA.GetIDTable(&table));
    std::vector<NOTEID> got = IDs(table);
    std::vector<NOTEID> expected = {ids_["a1"], ids_["r1"], ids_["rr1"], ids_["a2"]};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(expected, got);
    // A note array built from the table.
    KVNoteArray notes(db_);
    ASSERT_EQ(KVNOERROR, notes.AddTable(table));
    EXPECT_EQ(4u, notes.GetCount());
    EXPECT_EQ(KVERR_NULL_POINTER_PARAMETER, underA.GetIDTable(nullptr));
}

// The navigator body builds a table from any read of its collection: the
// documents the read reaches, never a category's pseudo-ID; the read moves
// the position it is given.
TEST_F(NavTest, IDTablesOfAReadHoldTheDocumentsItReaches) {
    MakeDocuments();
    ASSERT_EQ(KVNOERROR, OpenWith(MakeView(), 0));
    KVVFNavigator all;
    ASSERT_EQ(KVNOERROR, view_.GetEntries(&all));
    const KVVFNavigatorBody *body = all.GetVFNavigatorBody();
    ASSERT_NE(nullptr, body);
    // The collection: A, a1, r1, rr1, a2, B, b1, rb1, C, c1.
    struct Case {
        const char *what;
        uint16_t skip;
        uint32_t skipCount;
        uint16_t ret;
        uint32_t count;
        std::vector<std::string> documents;
    } const cases[] = {
        {"every entry", 0, 0, NAVIGATE_NEXT, 0xFFFFFFFFu, {"a1", "r1", "rr1", "a2", "b1", "rb1", "c1"}},
        {"the first three entries", 0, 0, NAVIGATE_NEXT, 3, {"a1", "r1"}},
        {"six entries after the first", NAVIGATE_NEXT, 1, NAVIGATE_NEXT, 6, {"a1", "r1", "rr1", "a2", "b1"}},
        {"everything below the first category",
         NAVIGATE_NEXT,
         1,
         NAVIGATE_ALL_DESCENDANTS,
         0xFFFFFFFFu,
         {"a1", "r1", "rr1", "a2"}},
        {"one category alone", 0, 0, NAVIGATE_NEXT, 1, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        COLLECTIONPOSITION pos = *body->GetStartPosition()->GetCollectionPosition();
        DHANDLE table = 0;
        ASSERT_EQ(KVNOERROR, body->CreateIDTable(&pos, c.skip, c.skipCount, c.ret, c.count, &table));
        ASSERT_NE(0u, table);
        std::vector<NOTEID> expected;
        for (const std::string &name : c.documents)
            expected.push_back(ids_[name]);
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(expected, IDs(table));
        IDDestroyTable(table); // the caller's own
    }
    // The position is moved to where the read stopped.
    COLLECTIONPOSITION pos = *body->GetStartPosition()->GetCollectionPosition();
    DHANDLE table = 0;
    ASSERT_EQ(KVNOERROR, body->CreateIDTable(&pos, 0, 0, NAVIGATE_NEXT, 2, &table));
    IDDestroyTable(table);
    EXPECT_EQ(1u, pos.Level);
    EXPECT_EQ(1u, pos.EntryNumber[1]);
    // A read of no entries, or nowhere to put the table, is a caller's fault.
    EXPECT_EQ(KVSTATUS(KVERR_ASSERT_FAILED),
              ThrownBy([&] { body->CreateIDTable(&pos, 0, 0, NAVIGATE_NEXT, 0, &table); }));
    EXPECT_EQ(KVSTATUS(KVERR_ASSERT_FAILED),
              ThrownBy([&] { body->CreateIDTable(&pos, 0, 0, NAVIGATE_NEXT, 1, nullptr); }));
}

TEST_F(NavTest, DeletingEntries) {
    MakeDocuments();
    ASSERT_EQ(KVNOERROR, OpenWith(MakeView(), 0));
    KVVFNavigator all, other;
    ASSERT_EQ(KVNOERROR, view_.GetEntries(&all));
    ASSERT_EQ(KVNOERROR, view_.GetEntries(&other));
    KVVFEntry category = all[0];
    // A category alone is no document.
    EXPECT_EQ(KVERR_CANNOT_DELETE_CATEGORY, all.DeleteEntries(&category, 0));
    // An entry read through another navigator.
    KVVFEntry foreign = other[1];
    EXPECT_EQ(KVERR_CANNOT_DELETE_ENTRIES, all.DeleteEntries(&foreign, 1));
    EXPECT_FALSE(foreign.IsNull());
    EXPECT_EQ(KVERR_NULL_POINTER_PARAMETER, all.DeleteEntries(nullptr, 0));
    // A document with its responses.
    KVVFEntry b1 = all[6];
    ASSERT_EQ(ids_["b1"], b1.GetNoteID());
    ASSERT_EQ(KVNOERROR, all.DeleteEntries(&b1, 1));
    EXPECT_TRUE(b1.IsNull());
    EXPECT_FALSE(Exists(DbHandle(), ids_["b1"]));
    EXPECT_FALSE(Exists(DbHandle(), ids_["rb1"]));
    // The category with everything below it: its own pseudo-ID goes into
    // no table.
    ASSERT_EQ(KVNOERROR, all.DeleteEntries(&category, 1));
    for (const char *name : {"a1", "r1", "rr1", "a2"})
        EXPECT_FALSE(Exists(DbHandle(), ids_[name])) << name;
    EXPECT_TRUE(Exists(DbHandle(), ids_["c1"]));
    EXPECT_EQ(10u, all.GetEntryCount()); // until refreshed
    ASSERT_EQ(KVNOERROR, all.Refresh());
    EXPECT_EQ(2u, all.GetEntryCount());
    ASSERT_EQ(KVNOERROR, all.DeleteAllEntries());
    EXPECT_FALSE(Exists(DbHandle(), ids_["c1"]));
}

class FolderTest : public NavTest {};

TEST_F(FolderTest, AddingAndRemovingDocuments) {
    MakeDocuments();
    NOTEID viewID = MakeView();
    NOTEID folderID = MakeView("Box", "F");
    KVViewFolder folder(Db(), folderID);
    // Documents added by note, by note array and by navigator.
    KVDocument a1(Db(), ids_["a1"], 0);
    ASSERT_EQ(KVNOERROR, folder.FolderAddDocument(a1));
    KVNoteArray notes(db_);
    ASSERT_EQ(KVNOERROR, notes.Add(ids_["c1"]));
    ASSERT_EQ(KVNOERROR, folder.FolderAddDocuments(notes));
    ASSERT_EQ(KVNOERROR, folder.Open(0));
    EXPECT_EQ(4u, folder.GetEntryCount()); // A, a1, C, c1
    // The view is no folder.
    ASSERT_EQ(KVNOERROR, OpenWith(viewID, 0));
    EXPECT_EQ(KVERR_NOT_FOLDER, view_.FolderAddDocument(a1));
    KVVFNavigator b;
    ASSERT_EQ(KVNOERROR, view_.Find(KVString("B"), nullptr, nullptr, nullptr));
    ASSERT_EQ(KVNOERROR, view_.GetDescendants(&b));
    ASSERT_EQ(KVNOERROR, folder.FolderAddDocuments(b));
    ASSERT_EQ(KVNOERROR, folder.Refresh());
    EXPECT_EQ(7u, folder.GetEntryCount());

    // A note never saved: adding is refused, removing does nothing.
    KVDocument fresh;
    ASSERT_EQ(KVNOERROR, db_.CreateDocument(&fresh));
    EXPECT_EQ(KVERR_CANNOT_ADD_NEW_NOTE, folder.FolderAddDocument(fresh));
    EXPECT_EQ(KVNOERROR, folder.FolderRemoveDocument(fresh));
    KVDocument null;
    EXPECT_EQ(KVERR_UNINITIALIZED_OBJECT_PARAMETER, folder.FolderAddDocument(null));

    // Documents of another database are refused both ways: their note IDs
    // name other documents here.
    kvtest::CreatePlatformDatabase("other.vdb");
    KVDatabase other;
    ASSERT_EQ(KVNOERROR, Session().GetDatabase("other.vdb", &other, KVString()));
    ASSERT_EQ(KVNOERROR, other.Open());
    NOTEID stranger = kvtest::StoreNote(other.GetDatabaseBody()->GetDbHandle(), 0x0001,
                                        {Text("Category", "A"), Text("Subject", "x")});
    ASSERT_EQ(ids_["a1"], stranger) << "the fixture expects equal note IDs";
    KVDocument strangerDoc(other.GetDatabaseBody(), stranger, 0);
    EXPECT_EQ(KVERR_WRONG_DATABASE, folder.FolderAddDocument(strangerDoc));
    EXPECT_EQ(KVERR_WRONG_DATABASE, folder.FolderRemoveDocument(strangerDoc));
    ASSERT_EQ(KVNOERROR, folder.Refresh());
    EXPECT_EQ(7u, folder.GetEntryCount());

    ASSERT_EQ(KVNOERROR, folder.FolderRemoveDocument(a1));
    ASSERT_EQ(KVNOERROR, folder.Refresh());
    EXPECT_EQ(5u, folder.GetEntryCount()); // its category goes with it
    ASSERT_EQ(KVNOERROR, folder.FolderRemoveAllDocuments());
    ASSERT_EQ(KVNOERROR, folder.Refresh());
    EXPECT_EQ(0u, folder.GetEntryCount());
    other = static_cast<KVDatabaseBody *>(nullptr);
}

} // namespace
