// Members of the view handle and the column handle beyond their checks:
// columns appended, copied from a model and deleted by position, column
// fonts entered through the view note's font table, the heading's view,
// finds by a date-time or a number with options, a folder's contents by
// note ID and by ID table, the database's shorter forms of making folders
// and views, and note arrays filled from a view or a navigator.
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "../navigate/nav_fixture.h"
#include "folio/idtable.h"
#include "kvapi/kvapi.h"

namespace {

using namespace navtest;
using kvtest::ThrownBy;

// Follows the column count through each change: 2 at first, 3 and 5 after the appends, 6 and 7
// with the two copies, 6 after the deletion. The indexes used below depend on that order.
TEST_F(NavTest, ColumnsAppendedCopiedAndDeletedByPosition) {
    ASSERT_EQ(KVNOERROR, OpenWith(MakeView(), KVVFOPENFLAGS_DESIGN_ONLY));
    KVVFColumn added;
    ASSERT_EQ(KVNOERROR, view_.AppendColumn(&added));
    EXPECT_EQ(3u, view_.GetColumnCount());
    EXPECT_EQ(2u, added.GetColumnNumber());
    ASSERT_EQ(KVNOERROR, added.SetTitle(KVString("Added")));
    // The title was set through the column handle and is read through the view, so both work on
    // the same column.
    EXPECT_EQ("Added", Str(view_.GetColumnTitle(2)));
    // With three columns the last index is 2; an index equal to the count is already out of range.
    EXPECT_EQ(KVSTATUS(KVERR_PARAMETER_OUT_OF_RANGE), ThrownBy([&] { view_.GetColumnTitle(3); }));
    ASSERT_EQ(KVNOERROR, view_.AppendColumns(2));
    EXPECT_EQ(5u, view_.GetColumnCount());

    // A model from another view is copied, not shared.
    KVViewFolder other;
    const NOTEID otherID = MakeView("Other");
    other = KVViewFolder(Db(), otherID);
    ASSERT_EQ(KVNOERROR, other.Open(KVVFOPENFLAGS_DESIGN_ONLY));
    KVVFColumn model;
    ASSERT_EQ(KVNOERROR, other.GetColumn(1, &model));
    KVVFColumn copy;
    ASSERT_EQ(KVNOERROR, view_.AppendColumn(model, &copy));
    // The field name came from the model, while the different body pointers on the next line show
    // that the new column has a body of its own.
    EXPECT_EQ("Subject", Str(copy.GetFieldName()));
    EXPECT_NE(model.GetVFColumnBody(), copy.GetVFColumnBody());
    // Inserting at 0 moves the others up by one, so "Added" goes from index 2 to 3. The copy
    // handle now refers to this new column and no longer to the appended one.
    ASSERT_EQ(KVNOERROR, view_.InsertColumn(0, model, &copy));
    EXPECT_EQ(0u, copy.GetColumnNumber());
    EXPECT_EQ(7u, view_.GetColumnCount());
    // The model's view keeps its two columns, so copying does not move the column out of it.
    EXPECT_EQ(2u, other.GetColumnCount());
    KVVFColumn empty;
    EXPECT_EQ(KVERR_UNINITIALIZED_OBJECT_PARAMETER, view_.InsertColumn(0, empty, &copy));
    // With seven columns the end of the list is position 7, so 8 would leave a gap.
    EXPECT_EQ(KVERR_PARAMETER_OUT_OF_RANGE, view_.InsertColumn(8, model, &copy));

    // By position: the column at 0 goes; a handle on it is detached.
    ASSERT_EQ(KVNOERROR, view_.DeleteColumn(0u));
    EXPECT_EQ(6u, view_.GetColumnCount());
    // The copy handle was pointed at the column inserted at 0, which is the one just deleted.
    EXPECT_EQ(KVSTATUS(KVERR_OBJECT_NOT_INITIALIZED), ThrownBy([&] { copy.GetTitle(); }));
    // Six columns remain, with indexes 0 to 5.
    EXPECT_EQ(KVERR_PARAMETER_OUT_OF_RANGE, view_.DeleteColumn(6u));
    ASSERT_EQ(KVNOERROR, view_.Save());
    view_.Close();
    // Opening again after the save reads the design back from the note, so the two checks below
    // cover what was stored.
    ASSERT_EQ(KVNOERROR, view_.Open(KVVFOPENFLAGS_DESIGN_ONLY));
    EXPECT_EQ(6u, view_.GetColumnCount());
    // Deleting the column at 0 undid the shift of the insertion, which puts "Added" back at index
    // 2.
    EXPECT_EQ("Added", Str(view_.GetColumnTitle(2)));
}

// A column stores a font ID, and the face name behind it lives in the view note's font table. The
// test therefore saves, reopens and reads the names back, which works only if the table was stored
// with the columns.
TEST_F(NavTest, ColumnFontsGoThroughTheViewsFontTable) {
    const NOTEID id = MakeView();
    ASSERT_EQ(KVNOERROR, OpenWith(id, KVVFOPENFLAGS_DESIGN_ONLY));
    KVVFColumn column;
    ASSERT_EQ(KVNOERROR, view_.GetColumn(1, &column));
    // A new column's fonts are the standard ones.
    EXPECT_EQ(0x0A000001u, column.GetFontStyle().GetFontID());
    EXPECT_EQ(0x09000101u, column.GetTitleFontStyle().GetFontID());
    KVFontStyle values(2, 0x10, KVString("Garamond"), 0, 0);
    values.SetPointSize(12);
    KVFontStyle title(2, 0x20, KVString("Optima"), 1, 0);
    // The style is entered in the view's table on a copy; the caller's object is checked below to
    // still have its own face name.
    ASSERT_EQ(KVNOERROR, column.SetFontStyle(values));
    ASSERT_EQ(KVNOERROR, column.SetTitleFontStyle(title));
    // The caller's styles keep their own faces.
    EXPECT_STREQ("Garamond", values.GetFaceName().GetTextPtr());
    // A style made without values has no font to enter in the table, so it is refused as a
    // parameter and the font set above stays.
    EXPECT_EQ(KVERR_UNINITIALIZED_OBJECT_PARAMETER, column.SetFontStyle(KVFontStyle()));
    ASSERT_EQ(KVNOERROR, view_.Save());
    view_.Close();

    ASSERT_EQ(KVNOERROR, OpenWith(id, KVVFOPENFLAGS_DESIGN_ONLY));
    ASSERT_EQ(KVNOERROR, view_.GetColumn(1, &column));
    const KVFontStyle readValues = column.GetFontStyle();
    // Resolves the stored ID through the table read from the note, so the name survives the
    // reopening.
    EXPECT_STREQ("Garamond", readValues.GetFaceName().GetTextPtr());
    EXPECT_EQ(12u, readValues.GetPointSize());
    EXPECT_STREQ("Optima", column.GetTitleFontStyle().GetFaceName().GetTextPtr());
    // Two different styles need two IDs; a shared one would give the values and the title the same
    // font.
    EXPECT_NE(readValues.GetFontID(), column.GetTitleFontStyle().GetFontID());
}

// Uses the categorized first column and the plain second column side by side, because the flat
// category option is accepted only on the first.
TEST_F(NavTest, HeadingViewAndFlatCategories) {
    const NOTEID target = MakeView("Target");
    ASSERT_EQ(KVNOERROR, OpenWith(MakeView(), KVVFOPENFLAGS_DESIGN_ONLY));
    KVVFColumn category, subject;
    ASSERT_EQ(KVNOERROR, view_.GetColumn(0, &category));
    ASSERT_EQ(KVNOERROR, view_.GetColumn(1, &subject));
    category.SetCategorizedIsFlatInR5(1);
    EXPECT_NE(0, category.GetCategorizedIsFlatInR5());
    // The setter has no status to return, so its refusal is thrown with the default setting too.
    EXPECT_EQ(KVSTATUS(KVERR_INVALID_FOR_NON_CATEGORIZED),
              ThrownBy([&] { subject.SetCategorizedIsFlatInR5(1); }));

    KVViewFolder heading;
    // A column without a heading view answers with a warning and leaves the caller's handle null.
    EXPECT_EQ(KVWARN_NOT_FOUND, subject.GetHeadingSortViewFolder(&heading));
    EXPECT_TRUE(heading.IsNull());
    KVViewFolder other(Db(), target);
    // The target handle has a note but was never opened: the note is enough to set it.
    ASSERT_EQ(KVNOERROR, subject.SetHeadingSortViewFolder(other));
    ASSERT_EQ(KVNOERROR, subject.GetHeadingSortViewFolder(&heading));
    EXPECT_EQ(target, heading.GetNoteID());
    // A heading cannot lead to the view that holds the column, so the column's own view is
    // refused.
    EXPECT_EQ(KVERR_INVALID_HEADING_SORT_VIEW_FOLDER, subject.SetHeadingSortViewFolder(view_));
    EXPECT_EQ(KVERR_UNINITIALIZED_OBJECT_PARAMETER, subject.SetHeadingSortViewFolder(KVViewFolder()));
}

TEST(UniversalIDs, ResetAndNullTest) {
    UNIVERSALNOTEID unid;
    // Fills every byte with a nonzero value first, so the reset is seen to clear the ID and not
    // just to find it cleared.
    std::memset(&unid, 0xAB, sizeof unid);
    EXPECT_FALSE(IsUNIDNull(unid));
    ResetUNID(&unid);
    EXPECT_TRUE(IsUNIDNull(unid));
    // The first and the last byte are the two ends of the structure. A null check that stopped
    // short of the end would miss the second case.
    for (size_t byte : {size_t(0), sizeof unid - 1}) {
        // Each round starts from the cleared ID, so exactly one byte differs from null.
        UNIVERSALNOTEID one = unid;
        reinterpret_cast<unsigned char *>(&one)[byte] = 1;
        EXPECT_FALSE(IsUNIDNull(one)) << byte;
    }
}

// A view sorted by a number ("N") and then a date-time ("When").
class ValueFindTest : public NavTest {
protected:
    // Stores a view without columns and builds its two sorted columns through the handle. The
    // checks are EXPECT because gtest's ASSERT returns without a value and cannot be used in a
    // function that returns one.
    NOTEID MakeValueView() {
        const NOTEID id = StoreView("Values", ViewFormat(), {});
        KVViewFolder design(Db(), id);
        EXPECT_EQ(KVNOERROR, design.Open(0));
        // Both columns go in at the front, so the number is sorted first and the date-time only
        // orders entries with equal numbers.
        EXPECT_EQ(KVNOERROR, design.InsertColumns(0, 2));
        KVVFColumn number, when;
        EXPECT_EQ(KVNOERROR, design.GetColumn(0, &number));
        EXPECT_EQ(KVNOERROR, design.GetColumn(1, &when));
        EXPECT_EQ(KVNOERROR, number.SetFieldName(KVString("N")));
        EXPECT_EQ(KVNOERROR, number.SetSortOption(KVVFSORTOPTION_ASCENDING));
        EXPECT_EQ(KVNOERROR, when.SetFieldName(KVString("When")));
        EXPECT_EQ(KVNOERROR, when.SetSortOption(KVVFSORTOPTION_ASCENDING));
        // The test opens the view by its note ID on another handle, so the columns must be in the
        // stored note by then.
        EXPECT_EQ(KVNOERROR, design.Save());
        design.Close();
        return id;
    }
    NOTEID ValueDoc(double n, const TIMEDATE &when) {
        // The items are given as raw bytes: 8 for the double here and 8 for the date-time below.
        std::string number = kvtest::Bytes(&n, 8);
        return StoreNote(0x0001, {{"N", DATATYPE_NUMBER, number, 0x0004},
                                  {"When", DATATYPE_TIME, kvtest::Bytes(&when, 8), 0x0004}});
    }
};

TEST_F(ValueFindTest, FindsByNumberAndByDateTimeWithAndWithoutOptions) {
    TIMEDATE days[3];
    for (int i = 0; i < 3; ++i) {
        // The values rise with i in both parts, so days[0] sorts before days[1] and days[1] before
        // days[2].
        days[i].Innards[0] = 1000u * (i + 1);
        days[i].Innards[1] = 0x00A00000u + uint32_t(i);
    }
    // Two documents share the number 2.0. The earlier date-time puts this one first, which makes
    // it the expected result of a find for 2.0.
    const NOTEID two = ValueDoc(2.0, days[0]);
    ValueDoc(2.0, days[1]);
    const NOTEID five = ValueDoc(5.0, days[2]);
    ASSERT_EQ(KVNOERROR, OpenWith(MakeValueView(), 0));
    KVVFEntry entry;
    uint32_t count = 0;
    ASSERT_EQ(KVNOERROR, view_.Find(2.0, &entry, &count, nullptr));
    EXPECT_EQ(two, entry.GetNoteID());
    // The count covers all matching entries, not just the one that was returned.
    EXPECT_EQ(2u, count);
    KVVFFindOptions last;
    // Asks for the last of the equal entries: the find now stops at the second document with 2.0,
    // while the count stays 2.
    ASSERT_EQ(KVNOERROR, last.SetComparison(KVVFCOMPARISON_LAST_EQUAL));
    ASSERT_EQ(KVNOERROR, view_.Find(2.0, last, &entry, &count, nullptr));
    EXPECT_NE(two, entry.GetNoteID());
    EXPECT_EQ(2u, count);
    // 3.0 lies between the stored 2.0 and 5.0, so a neighbouring entry does not count as a match.
    EXPECT_EQ(KVWARN_NOT_FOUND, view_.Find(3.0, &entry, &count, nullptr));

    // The date-time is the second sorted column: it comes with a number.
    KVVFFindKeys keys;
    // Keys are matched to the sorted columns in the order they are appended, so the number has to
    // come before the date-time.
    ASSERT_EQ(KVNOERROR, keys.Append(5.0));
    ASSERT_EQ(KVNOERROR, keys.Append(KVDatetime(days[2])));
    ASSERT_EQ(KVNOERROR, view_.Find(keys, &entry, &count, nullptr));
    EXPECT_EQ(five, entry.GetNoteID());
    // A date-time alone is compared with the number column: no match.
    EXPECT_EQ(KVWARN_NOT_FOUND, view_.Find(KVDatetime(days[2]), &entry, &count, nullptr));
    EXPECT_EQ(KVWARN_NOT_FOUND, view_.Find(KVDatetime(days[2]), last, &entry, &count, nullptr));
    // A key that cannot be made is refused before the handle is looked at.
    KVViewFolder empty;
    EXPECT_EQ(KVERR_PARAMETER_OUT_OF_RANGE, empty.Find(KVString(""), &entry, &count, nullptr));
    // A number always makes a key, so here it is the check of the handle that answers.
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, empty.Find(2.0, last, &entry, &count, nullptr));
}

// A design name cannot hold a line break (it would be stored but never
// found by it) nor a NUL byte (the platform would see only what comes
// before it): both are refused, whether the view is made or renamed.
TEST_F(NavTest, ViewNamesWithALineBreakOrANulByteAreRefused) {
    // Saves one view under an accepted name first, so that each bad name can be tried on a rename
    // as well as on new designs.
    KVViewFolder view, folder, found;
    ASSERT_EQ(KVNOERROR, db_.CreateView(KVString("Tab\there"), &view));
    ASSERT_EQ(KVNOERROR, view.Save());
    for (const KVString &name :
         {KVString("Line\nbreak"), KVString("Carriage\rreturn"), KVString("Nul\0byte", 8)}) {
        // The trace reads the buffer as a C string and so shows only "Nul" for the third name.
        // That name is built with its length, 3 + 1 + 4 = 8, as it would otherwise end at the NUL
        // byte and be accepted.
        SCOPED_TRACE(name.GetBuf());
        KVViewFolder made;
        EXPECT_EQ(KVERR_INVALID_PARAMETER, db_.CreateView(name, &made));
        EXPECT_EQ(KVERR_INVALID_PARAMETER, db_.CreateFolder(name, &made));
        // A refused creation leaves the output handle null, for the view and for the folder.
        EXPECT_TRUE(made.IsNull());
        // The refused rename must keep the old name, which the checks after the loop read back.
        EXPECT_EQ(KVERR_INVALID_PARAMETER, view.SetName(name));
    }
    // Other control characters are kept, and found by them.
    EXPECT_EQ(0, KVStringCompare(KVString("Tab\there"), view.GetName(), 1));
    EXPECT_EQ(KVNOERROR, db_.GetViewFolder(KVString("Tab\there"), &found));
}

// Changes a folder by single note ID and by table, before and after it is opened.
TEST_F(NavTest, FolderContentsByNoteIDAndByTable) {
    MakeDocuments();
    const NOTEID folderID = StoreView("Box", ViewFormat(), {}, "F");
    KVViewFolder folder(Db(), folderID);
    // The folder has not been opened yet: its note is enough for adding documents.
    ASSERT_EQ(KVNOERROR, folder.FolderAddDocument(ids_["a1"]));
    DHANDLE table = NULLHANDLE;
    ASSERT_EQ(NOERROR, IDCreateTable(sizeof(NOTEID), &table));
    // The table holds b1 and c1 but not a1, so the additions do not overlap and the folder ends up
    // with 1 + 2 = 3 entries.
    ASSERT_EQ(NOERROR, IDInsert(table, ids_["b1"], nullptr));
    ASSERT_EQ(NOERROR, IDInsert(table, ids_["c1"], nullptr));
    ASSERT_EQ(KVNOERROR, folder.FolderAddDocuments(table));
    // The table stays the caller's.
    EXPECT_EQ(2u, IDEntries(table));
    ASSERT_EQ(KVNOERROR, folder.Open(0));
    EXPECT_EQ(3u, folder.GetEntryCount());
    ASSERT_EQ(KVNOERROR, folder.FolderRemoveDocument(ids_["a1"]));
    // The folder was open when the document was removed, so it is refreshed before its entries are
    // counted again.
    ASSERT_EQ(KVNOERROR, folder.Refresh());
    EXPECT_EQ(2u, folder.GetEntryCount());
    // The same table is used a second time, which is possible only because the addition left it
    // intact.
    ASSERT_EQ(KVNOERROR, folder.FolderRemoveDocuments(table));
    ASSERT_EQ(KVNOERROR, folder.Refresh());
    EXPECT_EQ(0u, folder.GetEntryCount());
    // Destroyed by the test that created it, after its last use.
    IDDestroyTable(table);
    KVViewFolder empty;
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, empty.FolderAddDocument(ids_["a1"]));
    // The handle is checked before the table, so the null table does not affect the answer.
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, empty.FolderRemoveDocuments(NULLHANDLE));
}

// The shorter forms fill in what they leave out: without a sharing option the folder is shared,
// and without a model nothing is copied. The output handles are reused, each success replacing
// what they held.
TEST_F(NavTest, DatabaseMakesFoldersAndViewsInEveryForm) {
    KVViewFolder folder;
    ASSERT_EQ(KVNOERROR, db_.CreateFolder(KVString("Plain"), &folder));
    EXPECT_NE(0, folder.IsFolder());
    EXPECT_EQ(KVVFSHARING_SHARED, folder.GetSharingOption());
    ASSERT_EQ(KVNOERROR, db_.CreateFolder(KVString("Mine"), KVVFSHARING_PRIVATE, &folder));
    EXPECT_EQ(KVVFSHARING_PRIVATE, folder.GetSharingOption());

    const NOTEID templateID = MakeView("Model");
    // Only names the note and is never opened by the test; that is enough for it to serve as a
    // model.
    KVViewFolder model(Db(), templateID);
    KVViewFolder view;
    ASSERT_EQ(KVNOERROR, db_.CreateView(KVString("Fresh"), &view));
    EXPECT_NE(0, view.IsView());
    ASSERT_EQ(KVNOERROR, db_.CreateView(KVString("Copied"), KVVFSHARING_SHARED, model, &view));
    // Matches the two columns of the model, so its design was copied into the new view.
    EXPECT_EQ(2u, view.GetColumnCount());
    ASSERT_EQ(KVNOERROR, db_.CreateFolder(KVString("Shaped"), KVVFSHARING_SHARED, model, &folder));
    EXPECT_EQ(2u, folder.GetColumnCount());
    ASSERT_EQ(KVNOERROR, db_.CreateView(KVString("Private"), KVVFSHARING_PRIVATE, &view));
    EXPECT_EQ(KVVFSHARING_PRIVATE, view.GetSharingOption());

    KVDatabase none;
    // With no database behind the handle, each form fails on the handle check before it looks at
    // the name.
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, none.CreateFolder(KVString("x"), &folder));
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, none.CreateView(KVString("x"), KVVFSHARING_SHARED, &view));
}

// Collects the IDs in a set so that arrays can be compared whatever order they keep their notes
// in.
std::set<NOTEID> NoteIDs(const KVNoteArray &array) {
    std::set<NOTEID> ids;
    for (uint32_t i = 0; i < array.GetCount(); ++i)
        ids.insert(array.GetNoteID(i));
    return ids;
}

// A view or navigator given to a note array stands for the notes of its
// entries (never for the view's own design note), in the constructors and in
// every Add and Remove form.
TEST_F(NavTest, NoteArraysTakeTheNotesOfAViewsOrNavigatorsEntries) {
    // Fills ids_, from which the expected sets below are built, so it must come before them.
    MakeDocuments();
    const NOTEID viewID = MakeView();
    ASSERT_EQ(KVNOERROR, OpenWith(viewID, 0));
    std::set<NOTEID> all;
    for (const auto &named : ids_)
        all.insert(named.second);
    const NOTEID folderID = StoreView("Box", ViewFormat(), {}, "F");
    KVViewFolder folder(Db(), folderID);
    ASSERT_EQ(KVNOERROR, folder.FolderAddDocument(ids_["a1"]));
    ASSERT_EQ(KVNOERROR, folder.FolderAddDocument(ids_["b1"]));
    ASSERT_EQ(KVNOERROR, folder.Open(0));
    KVVFNavigator boxed;
    ASSERT_EQ(KVNOERROR, folder.GetEntries(&boxed));
    // The folder holds just these two documents, so its navigator stands for a proper subset of
    // the view's notes.
    const std::set<NOTEID> box = {ids_["a1"], ids_["b1"]};
    // What is left when the folder's notes are taken from the whole view: the expected array after
    // the second step.
    std::set<NOTEID> rest = all;
    for (NOTEID id : box)
        rest.erase(id);

    KVNoteArray fromView(view_);
    EXPECT_EQ(all, NoteIDs(fromView));
    // The array takes its note type from documents; StoreNote is given the same value 1 for them.
    EXPECT_EQ(1u, fromView.GetNoteType());
    EXPECT_EQ(Db(), fromView.GetDatabaseBody());
    KVNoteArray fromNavigator(boxed);
    EXPECT_EQ(box, NoteIDs(fromNavigator));
    EXPECT_EQ(1u, fromNavigator.GetNoteType());
    // The arrays are copies: changing one leaves the view's table alone.
    ASSERT_EQ(KVNOERROR, fromView.Remove(ids_["a1"]));
    // A new array made from the view still has a1, so the removal above touched only the first
    // array.
    EXPECT_EQ(all, NoteIDs(KVNoteArray(view_)));
    EXPECT_TRUE(KVNoteArray(KVViewFolder()).IsNull());
    EXPECT_TRUE(KVNoteArray(KVVFNavigator()).IsNull());

    // Each step starts from the array the one before left.
    struct Step {
        // The expected sets run from empty to all, then rest, all again, empty, and finally box.
        // The third step adds only what the second took out, so each form is seen to change
        // something.
        const char *what;
        std::function<KVSTATUS(KVNoteArray &)> change;
        std::set<NOTEID> after;
    } const steps[] = {
        {"Add(view)", [&](KVNoteArray &a) { return a.Add(view_); }, all},
        {"Remove(navigator)", [&](KVNoteArray &a) { return a.Remove(boxed); }, rest},
        {"Add(folder)", [&](KVNoteArray &a) { return a.Add(folder); }, all},
        {"Remove(view)", [&](KVNoteArray &a) { return a.Remove(view_); }, {}},
        {"Add(navigator)", [&](KVNoteArray &a) { return a.Add(boxed); }, box},
    };
    KVNoteArray array(db_);
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        // ASSERT, because a failed step would leave the wrong starting array for those after it.
        ASSERT_EQ(KVNOERROR, step.change(array));
        EXPECT_EQ(step.after, NoteIDs(array));
        // Giving a view to the array must not bring in the view's own design note.
        EXPECT_FALSE(array.Contains(viewID));
    }

    const std::string otherName = "other.vdb";
    kvtest::CreatePlatformDatabase(otherName);
    KVDatabase otherDb;
    ASSERT_EQ(KVNOERROR, Session().GetDatabase(otherName.c_str(), &otherDb, KVString()));
    // The other database is opened, so the refusal below comes from the mismatch and not from a
    // closed database.
    ASSERT_EQ(KVNOERROR, otherDb.Open());
    KVNoteArray foreign(otherDb);
    // Has a note but no open entries, whereas the next handle is open and has none. The table
    // expects a different status for each.
    KVViewFolder closed(Db(), viewID);
    KVViewFolder empty(Db(), StoreView("Empty", ViewFormat(), {}, "F"));
    ASSERT_EQ(KVNOERROR, empty.Open(0));
    struct Refusal {
        const char *what;
        // The calls are stored as lambdas and made in the loop, so each one runs under its own
        // trace and a failure names its case.
        std::function<KVSTATUS()> change;
        // Adding notes of another database is refused, but removing them answers KVNOERROR.
        KVSTATUS status;
    } const refusals[] = {
        {"null view", [&] { return array.Add(KVViewFolder()); }, KVERR_UNINITIALIZED_OBJECT_PARAMETER},
        {"null navigator", [&] { return array.Remove(KVVFNavigator()); },
         KVERR_UNINITIALIZED_OBJECT_PARAMETER},
        {"empty array", [&] { return KVNoteArray().Add(view_); }, KVERR_OBJECT_NOT_INITIALIZED},
        {"other database", [&] { return foreign.Add(boxed); }, KVERR_WRONG_DATABASE},
        {"other database, removed", [&] { return foreign.Remove(view_); }, KVNOERROR},
        {"closed view", [&] { return array.Add(closed); }, KVERR_VIEW_FOLDER_CLOSED},
        {"no entries", [&] { return array.Remove(empty); }, KVERR_EMPTY_ARRAY_PARAMETER},
    };
    for (const Refusal &refusal : refusals) {
        SCOPED_TRACE(refusal.what);
        EXPECT_EQ(refusal.status, refusal.change());
    }
    // The array still holds the notes of the last step above, so none of these calls changed it in
    // part.
    EXPECT_EQ(box, NoteIDs(array));
}

} // namespace
