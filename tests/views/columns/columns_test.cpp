// The column array (slots, numbering, secondary sort columns following their
// columns) and the column properties with their checks.
#include <gtest/gtest.h>

#include "../views_fixture.h"

namespace {

using namespace viewtest;

// Checks how the columns of an open view behave when they are inserted, deleted, configured and
// saved. Tests that need a view store a design note built from a ViewFormat, open it, and work on
// the view body and the column bodies inside it. Results are checked through returned or thrown
// statuses, through getters and records and, where a save matters, through the raw stored items. A
// column refers to its secondary sort column by position, so an insert or delete has to correct
// the column numbers and these references together.
class ColumnsTest : public ViewTest {
protected:
    // A view of n stored columns titled T0, T1, ...; with letters "c" a
    // calendar view.
    KVViewFolderBody *OpenWithColumns(int n, KVViewFolder *view, const std::string &letters = "",
                                      void (*edit)(ViewFormat *) = nullptr) {
        ViewFormat format;
        for (int i = 0; i < n; ++i)
            format.columns.push_back(StoredColumn("C" + std::to_string(i), "T" + std::to_string(i)));
        // The edit runs after the columns are in place, so it can change their raw records by
        // index, such as columns[3] of four. This puts values into the note without passing the
        // checks of the setters.
        if (edit)
            edit(&format);
        return Open(StoreView("Columns", format, {}, letters), view);
    }
    // Invariant after an insert or delete: the number a column body holds equals the slot it sits
    // in. A column that moved without being renumbered fails here.
    static void ExpectNumbered(KVViewFolderBody *body) {
        for (uint32_t i = 0; i < body->GetColumnCount(); ++i)
            EXPECT_EQ(i, body->GetColumnBody(i)->GetColumnNumber());
    }
};

// Capacity is rounded up to a multiple of 32: 1 and 32 both give 32 slots, 33 gives 64. Capacity
// is not the column count, so inserting at position 1 of the still empty array is refused although
// 64 slots exist.
TEST_F(ColumnsTest, SlotsGrowInStepsOf32) {
    KVVFColumnBodyArray array;
    array.Allocate(1);
    EXPECT_EQ(32u, array.GetCapacity());
    array.Allocate(32);
    EXPECT_EQ(32u, array.GetCapacity());
    array.Allocate(33);
    EXPECT_EQ(64u, array.GetCapacity());
    EXPECT_EQ(KVERR_PARAMETER_OUT_OF_RANGE, array.Insert(1, 1u));
    // The u suffix picks the overload that takes a count. A plain 0 would convert equally well to
    // a count and to a null column pointer, and the call would be ambiguous.
    EXPECT_EQ(KVERR_PARAMETER_OUT_OF_RANGE, array.Insert(0, 0u));
    EXPECT_EQ(KVERR_NULL_POINTER_PARAMETER, array.Insert(0, static_cast<KVVFColumnBody *>(nullptr)));
}

// Deleting two columns at 1 leaves T0, T3 and T4 in slots 0, 1 and 2. T0 sorted secondarily by
// column 3, which is now column 1, so its reference drops by two. T4 pointed at the deleted column
// 2, so its secondary sort is switched off.
TEST_F(ColumnsTest, DeletingColumnsMovesSecondarySortColumns) {
    KVViewFolder view;
    KVViewFolderBody *body = OpenWithColumns(5, &view);
    ASSERT_EQ(KVNOERROR, body->GetColumnBody(0)->SetSecondarySortColumn(3));
    ASSERT_EQ(KVNOERROR, body->GetColumnBody(4)->SetSecondarySortColumn(2));
    ASSERT_EQ(KVNOERROR, body->DeleteColumns(1, 2));
    ASSERT_EQ(3u, body->GetColumnCount());
    ExpectNumbered(body);
    EXPECT_EQ("T3", Str(body->GetColumnTitle(1)));
    EXPECT_EQ(1u, body->GetColumnBody(0)->GetSecondarySortColumn());
    KVVFColumnBody *last = body->GetColumnBody(2);
    EXPECT_EQ(KVVFSORTOPTION_NONE, last->GetSecondarySortOption());
    // The stored index is reset to 0 as well, so no stale position stays behind in the record.
    EXPECT_EQ(0u, last->GetColumnRecord2().SecondarySortColumn);
    // A count of zero is an error, not a call without effect. The next call asks for columns 2 and
    // 3 of three and is refused as a whole, which is why the delete of three after it still
    // succeeds.
    EXPECT_EQ(KVERR_PARAMETER_OUT_OF_RANGE, body->DeleteColumns(0, 0));
    EXPECT_EQ(KVERR_PARAMETER_OUT_OF_RANGE, body->DeleteColumns(2, 2));
    EXPECT_EQ(KVNOERROR, body->DeleteColumns(0, 3));
    EXPECT_EQ(0u, body->GetColumnCount());
}

// Two new columns at the front move the old column 2 to slot 4, and its reference from 1 to 3. T0
// is then found in slot 2.
TEST_F(ColumnsTest, InsertingAtTheFrontShiftsSecondarySortColumns) {
    KVViewFolder view;
    KVViewFolderBody *body = OpenWithColumns(3, &view);
    ASSERT_EQ(KVNOERROR, body->GetColumnBody(2)->SetSecondarySortColumn(1));
    ASSERT_EQ(KVNOERROR, body->InsertColumns(0, 2));
    ExpectNumbered(body);
    EXPECT_EQ(3u, body->GetColumnBody(4)->GetSecondarySortColumn());
    EXPECT_EQ("T0", Str(body->GetColumnTitle(2)));
}

// The column count is held in two bytes of the stored format, so 65535 is the largest count a view
// can have. Both ways of inserting must refuse one more and leave the count as it was.
TEST_F(ColumnsTest, NoMoreThan65535Columns) {
    KVViewFolder view;
    KVViewFolderBody *body = OpenWithColumns(0, &view);
    ASSERT_EQ(KVNOERROR, body->InsertColumns(0, 65535));
    EXPECT_EQ(KVERR_TOO_MANY_COLUMNS, body->InsertColumns(0, 1));
    KVVFColumn column;
    EXPECT_EQ(KVERR_TOO_MANY_COLUMNS, body->InsertColumn(65535, &column));
    EXPECT_EQ(65535u, body->GetColumnCount());
    EXPECT_EQ(KVNOERROR, body->DeleteColumns(0, 65535));
}

// In a calendar view the secondary sort getters refuse; moving columns there
// still renumbers every column and leaves no released column in the array.
TEST_F(ColumnsTest, CalendarViewColumnsMoveCompletely) {
    KVViewFolder view;
    // The secondary sort is written straight into the stored records, because a calendar view
    // refuses the sort calls. The checks below read the records for the same reason.
    KVViewFolderBody *body = OpenWithColumns(4, &view, "c", [](ViewFormat *f) {
        f->columns[3].record.Flags1 |= COLUMN_FLAG_SECONDARY_SORT;
        f->columns[3].record2.SecondarySortColumn = 1;
    });
    ASSERT_TRUE(body->IsCalendar());
    ASSERT_EQ(KVNOERROR, body->InsertColumns(0, 1));
    ExpectNumbered(body);
    // T3 moved from slot 3 to 4 and its secondary column from 1 to 2.
    EXPECT_EQ(2, body->GetColumnBody(4)->GetColumnRecord2().SecondarySortColumn);
    // This removes T0 and T1 from slots 1 and 2. T1 was the secondary column of T3, which itself
    // moves from slot 4 to 2.
    ASSERT_EQ(KVNOERROR, body->DeleteColumns(1, 2));
    ASSERT_EQ(3u, body->GetColumnCount());
    ExpectNumbered(body);
    EXPECT_EQ("T3", Str(body->GetColumnTitle(2)));
    // Its secondary column was deleted: the secondary sort is off.
    EXPECT_EQ(0, body->GetColumnBody(2)->GetColumnRecord().Flags1 & COLUMN_FLAG_SECONDARY_SORT);
}

// A stored secondary sort column past the last column does not break the
// save of the heading re-sort collations.
TEST_F(ColumnsTest, SecondarySortColumnOutOfRangeSavesOneDescriptor) {
    KVViewFolder view;
    KVViewFolderBody *body = OpenWithColumns(2, &view, "", [](ViewFormat *f) {
        // Column 7 does not exist in a view of two columns. Loading accepts the index, so the code
        // that builds the collation has to check it before it looks up the column.
        f->columns[0].record.Flags1 |= COLUMN_FLAG_SECONDARY_SORT | 0x0100;
        f->columns[0].record2.SecondarySortColumn = 7;
    });
    // The settings came with the note and do not count as a change. Without this mark the save
    // would have no reason to write the collations.
    body->MarkColumnModified();
    ASSERT_EQ(KVNOERROR, view.Save());
    std::string data;
    ASSERT_TRUE(StoredItem(view.GetNoteID(), "$Collation1", &data));
    // The bytes are copied into a record of their own because the string data has no guaranteed
    // alignment for the structure.
    COLLATION_HEADER header;
    std::memcpy(&header, data.data(), sizeof header);
    // One item means a descriptor for the column itself and none for the missing column 7. The
    // unary plus hands gtest a temporary value instead of a reference to a field of the record.
    EXPECT_EQ(1, +header.Items);
}

// A heading that sorts both ways needs one stored collation per direction. Setting a secondary
// sort option without naming a column picks the first other column, here column 1.
TEST_F(ColumnsTest, HeadingResortBothWaysWritesTwoCollations) {
    KVViewFolder view;
    KVViewFolderBody *body = OpenWithColumns(3, &view);
    KVVFColumnBody *c = body->GetColumnBody(0);
    ASSERT_EQ(KVNOERROR, c->SetHeadingSortOption(KVVFHEADINGSORT_BOTH));
    ASSERT_EQ(KVNOERROR, c->SetSecondarySortOption(KVVFSORTOPTION_DESCENDING));
    ASSERT_EQ(KVNOERROR, view.Save());
    std::string first, second;
    ASSERT_TRUE(StoredItem(view.GetNoteID(), "$Collation1", &first));
    ASSERT_TRUE(StoredItem(view.GetNoteID(), "$Collation2", &second));
    ASSERT_EQ(first.size(), second.size());
    // The descriptors follow the header, so this is the offset of the first descriptor, whose
    // first byte holds the flags. Bit 0x01 set there means descending: clear in the first
    // collation, set in the second.
    size_t slot = ODSLength(ODS_COLLATION_HEADER);
    EXPECT_EQ(0, first[slot] & 0x01);
    EXPECT_EQ(1, second[slot] & 0x01);
    EXPECT_EQ(first.substr(slot + 1), second.substr(slot + 1)); // only the direction differs
    COLLATE_DESCRIPTOR secondary;
    // The secondary descriptor lies one descriptor length further on. It is descending in both
    // collations, since the heading direction turns only the primary column around.
    std::memcpy(&secondary, first.data() + slot + ODSLength(ODS_COLLATE_DESCRIPTOR), sizeof secondary);
    EXPECT_EQ(1, secondary.Flags & 0x01);
    // The value ends with the item names of the two columns, primary first and without a
    // separator.
    EXPECT_EQ("C0C1", first.substr(first.size() - 4));
}

// A width of 80 reads as 10 characters, so one character counts as 8 units. A column without a
// formula answers a warning and not an error, and its missing title reads as null.
TEST_F(ColumnsTest, NewColumnDefaults) {
    KVViewFolder view;
    KVViewFolderBody *body = OpenWithColumns(0, &view);
    KVVFColumn column;
    ASSERT_EQ(KVNOERROR, body->InsertColumn(0, &column));
    KVVFColumnBody *c = column.GetVFColumnBody();
    EXPECT_EQ(80u, c->GetExactWidth());
    EXPECT_EQ(10u, c->GetWidthInCharacters());
    EXPECT_EQ(0x0A000001u, c->GetFontID());
    EXPECT_EQ(0x09000101u, c->GetTitleFontID());
    EXPECT_EQ(KVVFSORTOPTION_NONE, c->GetSortOption());
    KVFormula formula;
    EXPECT_EQ(KVWARN_NOT_FOUND, c->GetFormula(&formula));
    EXPECT_TRUE(c->GetTitle().IsNull());
    EXPECT_EQ(NOVFSUMMARYINDEX, c->GetSummaryIndex());
}

// One call with the status it must answer. The lambdas in the table capture nothing, which lets
// them convert to this plain function pointer.
struct StatusCase {
    const char *what;
    KVSTATUS expected;
    KVSTATUS (*call)(KVVFColumnBody *);
};

// The width pairs test both ends of the range: 7 and 65536 fail, 8 and 65535 pass. At 8 units a
// character, 0x20000001 characters would wrap in 32 bits to a width of 8 and look valid, so the
// check must come before the result is cut to 32 bits.
TEST_F(ColumnsTest, SettersCheckTheirArguments) {
    const StatusCase cases[] = {
        {"width 7", KVERR_PARAMETER_OUT_OF_RANGE, [](KVVFColumnBody *c) { return c->SetExactWidth(7); }},
        {"width 8", KVNOERROR, [](KVVFColumnBody *c) { return c->SetExactWidth(8); }},
        {"width 65535", KVNOERROR, [](KVVFColumnBody *c) { return c->SetExactWidth(65535); }},
        {"width 65536", KVERR_PARAMETER_OUT_OF_RANGE,
         [](KVVFColumnBody *c) { return c->SetExactWidth(65536); }},
        {"characters wrap", KVERR_PARAMETER_OUT_OF_RANGE,
         [](KVVFColumnBody *c) { return c->SetWidthInCharacters(0x20000001); }},
        {"empty field name", KVERR_NULL_STRING_PARAMETER,
         [](KVVFColumnBody *c) { return c->SetFieldName(KVString("")); }},
        {"null formula", KVERR_INVALID_PARAMETER,
         [](KVVFColumnBody *c) { return c->SetFormula(KVFormula()); }},
        {"sort 3", KVERR_INVALID_PARAMETER,
         [](KVVFColumnBody *c) { return c->SetSortOption(static_cast<KVVFSORTOPTION>(3)); }},
        {"heading sort 0x400", KVERR_INVALID_PARAMETER,
         [](KVVFColumnBody *c) {
             return c->SetHeadingSortOption(static_cast<KVVFHEADINGSORTOPTION>(0x400));
         }},
        {"justification 3", KVERR_INVALID_PARAMETER,
         [](KVVFColumnBody *c) { return c->SetJustification(static_cast<KVVFJUSTIFICATION>(3)); }},
        {"separator 0x5000", KVERR_INVALID_PARAMETER,
         [](KVVFColumnBody *c) { return c->SetSeparator(static_cast<KVVFSEPARATOR>(0x5000)); }},
        {"separator 0x1001", KVERR_INVALID_PARAMETER,
         [](KVVFColumnBody *c) { return c->SetSeparator(static_cast<KVVFSEPARATOR>(0x1001)); }},
        {"totals 0x18", KVERR_INVALID_PARAMETER,
         [](KVVFColumnBody *c) { return c->SetTotalsOption(static_cast<KVVFTOTALSOPTION>(0x18)); }},
        {"secondary = itself", KVERR_INVALID_SECONDARY_SORT_COLUMN,
         [](KVVFColumnBody *c) { return c->SetSecondarySortColumn(0u); }},
        {"secondary past the end", KVERR_PARAMETER_OUT_OF_RANGE,
         [](KVVFColumnBody *c) { return c->SetSecondarySortColumn(3u); }},
        {"secondary by unknown title", KVERR_NOT_FOUND,
         [](KVVFColumnBody *c) { return c->SetSecondarySortColumn(KVString("nope")); }},
        {"internal name of a field column", KVERR_CANNOT_CHANGE_INTERNAL_NAME,
         [](KVVFColumnBody *c) { return c->SetInternalName(KVString("x")); }},
    };
    for (const StatusCase &c : cases) {
        SCOPED_TRACE(c.what);
        // A new view for each case keeps an accepted setting from influencing the next one. The
        // calls act on column 0 of three, so index 0 names the column itself and index 3 is the
        // first one past the end.
        KVViewFolder view;
        KVViewFolderBody *body = OpenWithColumns(3, &view);
        EXPECT_EQ(c.expected, c.call(body->GetColumnBody(0)));
    }
}

// With a single column there is nothing to sort by secondarily. Once there are three, the default
// is the lowest column that is not the column itself: 1 for column 0, but 0 for column 2. A column
// can also be named by its title.
TEST_F(ColumnsTest, SecondarySortNeedsAnotherColumn) {
    KVViewFolder view;
    KVViewFolderBody *body = OpenWithColumns(1, &view);
    EXPECT_EQ(KVERR_NO_SECONDARY_SORT_COLUMN_AVAILABLE,
              body->GetColumnBody(0)->SetSecondarySortOption(KVVFSORTOPTION_ASCENDING));
    ASSERT_EQ(KVNOERROR, body->InsertColumns(1, 2));
    ASSERT_EQ(KVNOERROR, body->GetColumnBody(0)->SetSecondarySortOption(KVVFSORTOPTION_ASCENDING));
    EXPECT_EQ(1u, body->GetColumnBody(0)->GetSecondarySortColumn());
    ASSERT_EQ(KVNOERROR, body->GetColumnBody(2)->SetSecondarySortOption(KVVFSORTOPTION_ASCENDING));
    EXPECT_EQ(0u, body->GetColumnBody(2)->GetSecondarySortColumn());
    ASSERT_EQ(KVNOERROR, body->GetColumnBody(1)->SetSecondarySortColumn(KVString("T0")));
    EXPECT_EQ(0u, body->GetColumnBody(1)->GetSecondarySortColumn());
}

TEST_F(ColumnsTest, CalendarViewRefusesCategoriesTotalsAndSorting) {
    KVViewFolder view;
    KVVFColumnBody *c = OpenWithColumns(2, &view, "c")->GetColumnBody(0);
    // The refusal reaches the caller in two ways: these two calls throw the status, while the
    // setters below return it. KVSTATUS() wraps the constant so that both sides of the comparison
    // are status values.
    EXPECT_EQ(KVSTATUS(KVERR_NOT_SUPPORTED_FOR_CALENDAR), kvtest::ThrownBy([&] { c->SetIsCategorized(1); }));
    EXPECT_EQ(KVSTATUS(KVERR_NOT_SUPPORTED_FOR_CALENDAR),
              kvtest::ThrownBy([&] { c->GetSecondarySortOption(); }));
    EXPECT_EQ(KVERR_NOT_SUPPORTED_FOR_CALENDAR, c->SetTotalsOption(KVVFTOTALS_TOTAL));
    EXPECT_EQ(KVERR_NOT_SUPPORTED_FOR_CALENDAR, c->SetHeadingSortOption(KVVFHEADINGSORT_ASCENDING));
    // The title has nothing to do with categories, totals or sorting, so a calendar view accepts
    // it.
    EXPECT_EQ(KVNOERROR, c->SetTitle(KVString("allowed")));
}

// The order of calls matters: the flat option is refused until the column is categorized, and it
// is dropped again when the categorized setting is taken away.
TEST_F(ColumnsTest, FlagsThatGoTogether) {
    KVViewFolder view;
    KVVFColumnBody *c = OpenWithColumns(2, &view)->GetColumnBody(0);
    EXPECT_EQ(KVSTATUS(KVERR_INVALID_FOR_NON_CATEGORIZED),
              kvtest::ThrownBy([&] { c->SetCategorizedIsFlatInR5(1); }));
    c->SetIsCategorized(1);
    c->SetSeparateMultipleValues(0);
    EXPECT_TRUE(c->GetSeparateMultipleValues()); // categorized columns always separate
    c->SetCategorizedIsFlatInR5(1);
    c->SetIsCategorized(0);
    EXPECT_FALSE(c->GetCategorizedIsFlatInR5());
    // The case and accent settings must also show through the R4 getters, without a separate call
    // for them.
    c->SetUseCaseSensitiveSort(1);
    EXPECT_TRUE(c->GetUseCaseSensitiveSortR4());
    c->SetUseAccentSensitiveSort(0);
    EXPECT_FALSE(c->GetUseAccentSensitiveSortR4());
    COLLATE_DESCRIPTOR d;
    ASSERT_EQ(KVNOERROR, c->SetSortOption(KVVFSORTOPTION_DESCENDING));
    // The descriptor is not initialized here, so the call has to set the flags itself and cannot
    // just add bits to them.
    c->UpdateCollateDescriptor(&d);
    // The expected value is 0x45. The mask 0xC7 leaves bits 0x08, 0x10 and 0x20 out of the
    // comparison but still requires 0x02 and 0x80 to be clear.
    EXPECT_EQ(0x01 | 0x40 | 0x04, d.Flags & 0xC7);
}

// A formula column without a name gets one at save: "$" and the current sequence number, 3, which
// then moves on to 4. The second save must keep the name and not use up another number, or items
// stored under the old name would no longer match.
TEST_F(ColumnsTest, GeneratedInternalNameFollowsTheSequenceNumber) {
    KVViewFolder view;
    KVViewFolderBody *body =
        OpenWithColumns(0, &view, "", [](ViewFormat *f) { f->view.ItemSequenceNumber = 3; });
    KVVFColumn column;
    ASSERT_EQ(KVNOERROR, body->InsertColumn(0, &column));
    ASSERT_EQ(KVNOERROR, column.SetFormula(KVFormula("@Created")));
    ASSERT_EQ(KVNOERROR, view.Save());
    EXPECT_EQ("$3", Str(column.GetInternalName()));
    EXPECT_EQ(4, body->GetItemSequenceNumber());
    // Marks the design as changed so that the second save really writes it and passes the naming
    // step again.
    body->MarkModified();
    ASSERT_EQ(KVNOERROR, view.Save());
    EXPECT_EQ("$3", Str(column.GetInternalName()));
    EXPECT_EQ(4, body->GetItemSequenceNumber());
}

// Before a target is set, the getter answers a warning. A view cannot be its own target, and a
// handle that refers to no view is refused as well.
TEST_F(ColumnsTest, HeadingSortsToAnotherView) {
    NOTEID otherID = StoreView("Other", ViewFormat());
    KVViewFolder view;
    KVViewFolderBody *body = OpenWithColumns(1, &view);
    KVVFColumnBody *c = body->GetColumnBody(0);
    KVViewFolder target;
    EXPECT_EQ(KVWARN_NOT_FOUND, c->GetHeadingSortViewFolder(&target));
    EXPECT_EQ(KVERR_NULL_POINTER_PARAMETER, c->GetHeadingSortViewFolder(nullptr));
    EXPECT_EQ(KVERR_INVALID_HEADING_SORT_VIEW_FOLDER, c->SetHeadingSortViewFolder(view));
    EXPECT_EQ(KVERR_UNINITIALIZED_OBJECT_PARAMETER, c->SetHeadingSortViewFolder(KVViewFolder()));
    KVViewFolder other(Db(), otherID);
    ASSERT_EQ(KVNOERROR, c->SetHeadingSortViewFolder(other));
    ASSERT_EQ(KVNOERROR, view.Save());
    // Closing and reopening makes the getter work from the stored note and not from what is still
    // in memory. The old column pointer is not used after this, and the body is fetched again.
    view.Close();
    body = Open(view.GetNoteID(), &view);
    ASSERT_EQ(KVNOERROR, body->GetColumnBody(0)->GetHeadingSortViewFolder(&target));
    EXPECT_EQ(otherID, target.GetNoteID());
}

} // namespace
