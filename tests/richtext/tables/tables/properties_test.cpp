// What tables and cells show and how: merged regions, row and tab labels,
// transitions, vertical alignment, row displays and rotation, spacing,
// wrapping, row heights and the handle's units; set, saved and read back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../../records/load/load_fixture.h"
#include "../../rtrecords.h"
#include "folio/ods.h"
#include "folio/vdb.h"
#include "kvapi/richtext/format/kvpabdef.h"
#include "kvapi/richtext/model/kvcdrec.h"
#include "kvapi/richtext/model/kvrtcrsr.h"
#include "kvapi/richtext/tables/kvrttabc.h"
#include "thrown.h"
#include <cstring>

namespace {

using namespace rttest;
using loadtest::RichTextLoadTest;

using tablestest::Thrown;

// Keeps just the rich text between calls. The note belongs to the test, which passes a pointer to
// it into the helpers, and every helper that opens a note also moves rt_ to the body of that note.
class TablePropertiesTest : public RichTextLoadTest {
protected:
    // The rich text is released before the base fixture's teardown, as the tests leave it set when
    // they end.
    void TearDown() override {
        rt_ = KVRichText();
        RichTextLoadTest::TearDown();
    }
    // A note holding one stored 2 x 2 table, with a pre-table begin record
    // when one is given.
    KVTable StoredTable(const std::string &preTable, KVNote *note) {
        // The two columns run from 1440 to 11040 and from 11040 to 20640, so both are 9600 wide
        // and meet without a gap. With an empty preTable the table has no pre-table begin record,
        // which several tests need to see when one gets created.
        const std::string stored = Reference(1) + TextRun(0x0A000001, "x") + preTable + TableBegin() +
                                   Cell(0, 0, 1440, 11040) + CellText("a") + Cell(0, 1, 11040, 20640) +
                                   CellText("b") + Cell(1, 0, 1440, 11040) + CellText("c") +
                                   Cell(1, 1, 11040, 20640) + CellText("d") + TableEnd();
        *note = OpenNote(StoreBody({stored}));
        rt_ = Body(*note);
        return FirstTable(rt_);
    }
    KVTable FirstTable(KVRichText &rt) {
        // Looks through the whole body and takes the first table, so the helper suits bodies where
        // the wanted table comes first.
        KVRTObject found;
        EXPECT_EQ(KVNOERROR, rt.GetRTContainer().GetRTBaseContainerBody()->FindFirst(KVRTTYPE_TABLE, found));
        return KVTable(found);
    }
    // A table created in a note (so that it saves), and after saving it, the
    // table read back.
    KVTable CreatedTable(uint32_t rows, uint32_t columns, KVNote *note) {
        // The table lives in rt_, which OpenText has just pointed at the new note's body.
        OpenText(note);
        KVTable table;
        EXPECT_EQ(KVNOERROR, rt_.CreateTable(rows, columns, nullptr, &table));
        return table;
    }
    // A note holding a line of text and no table.
    void OpenText(KVNote *note) {
        *note = OpenNote(StoreBody({Reference(1) + TextRun(0x0A000001, "before")}));
        rt_ = Body(*note);
    }
    KVTable SavedAndReloaded(KVNote &note, KVNote *reopened) {
        // The order matters: the rich text is written to its item first, and saving the note then
        // stores that item. The other way round, the stored note would lack the changes made to
        // the table.
        EXPECT_EQ(KVNOERROR, rt_.Save("Body"));
        EXPECT_EQ(KVNOERROR, note.Save());
        *reopened = OpenNote(note.GetNoteID());
        // From here on rt_ belongs to the reopened note. What the test reads next comes from
        // storage and not from the objects it has edited.
        rt_ = Body(*reopened);
        return FirstTable(rt_);
    }
    // Needs a table that has the record, because the pointer is used without a check. The result
    // is a copy: a test that changes it has to write it back with WriteODS.
    static CDPRETABLEBEGIN PreTableOf(const KVTable &table) {
        CDPRETABLEBEGIN pre = {};
        EXPECT_EQ(KVNOERROR,
                  table.GetTableBody()->GetPreTableBeginRecord()->ReadODS(ODS_CDPRETABLEBEGIN, &pre, 0, 1));
        return pre;
    }
    // Takes the length from the byte count and not from a terminating zero, so a string with wrong
    // extra bytes cannot pass for a shorter one.
    static std::string Text(const KVString &text) {
        return std::string(text.GetTextPtr(), text.GetByteCount());
    }
    KVRichText rt_;
};

// --- Merged regions --------------------------------------------------------------------------------

// Marks rows 0-1 and columns 0-1 of a 3 x 3 table as one region, as a
// merge writes it: the bottom-right cell carries the spans, the cells above
// the last row flag 0x08, the others of the last row flag 0x04.
void MarkRegion(KVTable &table) {
    // The call replaces the whole flag byte, so 0x02, which a new cell has set, is written along
    // with the merge flag.
    table(0, 0).GetTableCellBody()->SetCDTableCellFlags(0x02 | KVTABLECELL_FLAG_VMERGED);
    table(0, 1).GetTableCellBody()->SetCDTableCellFlags(0x02 | KVTABLECELL_FLAG_VMERGED);
    table(1, 0).GetTableCellBody()->SetCDTableCellFlags(0x02 | KVTABLECELL_FLAG_HMERGED);
    // A span counts the cell itself: from row 1, a span of 2 reaches back to 1 - 2 + 1 = 0. The
    // same holds for the column.
    table(1, 1).GetTableCellBody()->SetCDTableCellRowSpan(2);
    table(1, 1).GetTableCellBody()->SetCDTableCellColumnSpan(2);
}

TEST_F(TablePropertiesTest, EveryCellOfAMergedRegionFindsTheRegionsBounds) {
    KVTable table(3, 3);
    MarkRegion(table);
    // Asks each of the four cells, since any of them may be the one a caller happens to hold.
    for (const auto &at : std::vector<std::pair<uint32_t, uint32_t>>{{0, 0}, {0, 1}, {1, 0}, {1, 1}}) {
        SCOPED_TRACE(std::to_string(at.first) + "," + std::to_string(at.second));
        // The 9s lie outside the 3 x 3 table, so an output that was left unset would be seen.
        uint32_t r1 = 9, c1 = 9, r2 = 9, c2 = 9;
        EXPECT_EQ(KVNOERROR, table(at.first, at.second).GetMergeBoundaries(&r1, &c1, &r2, &c2));
        // The bounds are inclusive. From (0, 0), flag 0x08 leads down to row 1, flag 0x04 leads
        // right to column 1, and the spans of 2 found there lead back to (0, 0).
        EXPECT_EQ((std::vector<uint32_t>{0, 0, 1, 1}), (std::vector<uint32_t>{r1, c1, r2, c2}));
    }
    uint32_t r1 = 9, c2 = 9;
    // A cell on its own gives a warning, but the outputs still receive its own position. Outputs
    // that are not wanted may be null.
    EXPECT_EQ(KVWARN_CELL_NOT_MERGED, table(2, 2).GetMergeBoundaries(&r1, nullptr, nullptr, &c2));
    EXPECT_EQ(2u, r1);
    EXPECT_EQ(2u, c2);

    EXPECT_TRUE(table(0, 1).IsCellMergedVertically());
    EXPECT_FALSE(table(0, 1).IsCellMergedHorizontally());
    EXPECT_TRUE(table(1, 0).IsCellMergedHorizontally());
    EXPECT_TRUE(table(1, 0).IsCellMerged());
    // The cell that carries the spans has neither merge flag and so does not count as merged. Its
    // region shows in its spans or through GetMergeBoundaries.
    EXPECT_FALSE(table(1, 1).IsCellMerged());
}

TEST_F(TablePropertiesTest, MergeFlagsThatRunOffTheTableAreReportedDamaged) {
    KVTable table(2, 2);
    // Flag 0x08 down to the last row: no row holds the region's end.
    table(0, 0).GetTableCellBody()->SetCDTableCellFlags(KVTABLECELL_FLAG_VMERGED);
    // Both rows now point downwards, and below row 1 there is none that could carry the spans.
    table(1, 0).GetTableCellBody()->SetCDTableCellFlags(KVTABLECELL_FLAG_VMERGED);
    EXPECT_EQ(KVERR_OBJECT_CORRUPTED, table(0, 0).GetMergeBoundaries(nullptr, nullptr, nullptr, nullptr));
    // Flag 0x04 to the last column.
    table(1, 1).GetTableCellBody()->SetCDTableCellFlags(KVTABLECELL_FLAG_HMERGED);
    // Cells (1, 0) and (1, 1) both point to the right, past the last column, so no cell ends the
    // region.
    table(1, 0).GetTableCellBody()->SetCDTableCellFlags(KVTABLECELL_FLAG_HMERGED);
    EXPECT_EQ(KVERR_OBJECT_CORRUPTED, table(1, 0).GetMergeBoundaries(nullptr, nullptr, nullptr, nullptr));

    // A cell outside any table is a warning, an empty handle an error. IsCellMerged returns no
    // status, so on the empty handle it throws.
    KVTableCell detached(new KVTableCellBody(0, 0));
    EXPECT_EQ(KVWARN_NOT_FOUND, detached.GetMergeBoundaries(nullptr, nullptr, nullptr, nullptr));
    KVTableCell none;
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, none.GetMergeBoundaries(nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, Thrown([&] { none.IsCellMerged(); }));
}

// A table created in a note with a letter in every cell, row by row.
KVTable Lettered(KVRichText &rt, uint32_t rows, uint32_t columns) {
    KVTable table;
    EXPECT_EQ(KVNOERROR, rt.CreateTable(rows, columns, nullptr, &table));
    // Counts through the cells row by row. With three columns, i = 5 is row 5 / 3 = 1 and column 5
    // % 3 = 2 and gets the letter f. More than 26 cells would run past z.
    for (uint32_t i = 0; i < rows * columns; ++i) {
        KVTableCell cell = table(i / columns, i % columns);
        KVRTCursor at;
        // A new cell already has content of its own, so the letter goes in at the cursor for the
        // cell's end.
        EXPECT_EQ(KVNOERROR, cell.GetEndCursor(&at));
        EXPECT_EQ(KVNOERROR,
                  cell.Insert(KVString(std::string(1, static_cast<char>('a' + i)).c_str()), &at, 0));
    }
    return table;
}

std::string ContentOf(const KVTableCell &cell) {
    KVString text;
    EXPECT_EQ(KVNOERROR, cell.GetTableCellBody()->GetText(&text));
    return std::string(text.GetTextPtr(), text.GetByteCount());
}

TEST_F(TablePropertiesTest, MergingGivesTheBottomRightCellTheRegionAndItsContent) {
    KVNote note;
    OpenText(&note);
    KVTable table = Lettered(rt_, 3, 3);
    // The outer margins of the region are read before the merge, because the merge rewrites the
    // left margin of the very cell that will carry the region.
    uint32_t left = 0, right = 0;
    ASSERT_EQ(KVNOERROR, table(0, 0).GetTableCellBody()->GetLeftMargin(left));
    ASSERT_EQ(KVNOERROR, table(1, 2).GetTableCellBody()->GetRightMargin(right));
    ASSERT_EQ(KVNOERROR, table.MergeCells(0, 0, 1, 2));
    KVTableCellBody *merged = table(1, 2).GetTableCellBody();
    // Rows 0 to 1 and columns 0 to 2 give spans of 2 and 3.
    EXPECT_EQ(2, merged->GetCDTableCellRowSpan());
    EXPECT_EQ(3, merged->GetCDTableCellColumnSpan());
    uint32_t mergedLeft = 0, mergedRight = 0;
    ASSERT_EQ(KVNOERROR, merged->GetLeftMargin(mergedLeft));
    ASSERT_EQ(KVNOERROR, merged->GetRightMargin(mergedRight));
    // The merged cell reaches from the left edge of column 0 to the right edge of column 2, where
    // it had started as one column wide.
    EXPECT_EQ(left, mergedLeft);
    EXPECT_EQ(right, mergedRight);
    // The six letters arrive row by row, with a line break between the contents of two cells.
    EXPECT_EQ("a\nb\nc\nd\ne\nf", ContentOf(table(1, 2)));
    for (uint32_t c = 0; c < 3; ++c)
        EXPECT_TRUE(table(0, c).IsCellMergedVertically());
    // In the region's last row the other cells point to the right, while the row above points
    // down. That is the pattern GetMergeBoundaries follows.
    EXPECT_TRUE(table(1, 0).IsCellMergedHorizontally());
    EXPECT_TRUE(table(1, 1).IsCellMergedHorizontally());
    // The contents are moved and not copied, so the former cells are left empty.
    EXPECT_EQ("", ContentOf(table(0, 0)));
    uint32_t r1 = 9, c1 = 9, r2 = 9, c2 = 9;
    EXPECT_EQ(KVNOERROR, table(0, 1).GetMergeBoundaries(&r1, &c1, &r2, &c2));
    EXPECT_EQ((std::vector<uint32_t>{0, 0, 1, 2}), (std::vector<uint32_t>{r1, c1, r2, c2}));

    // Saved and read back, the region and its content stay.
    KVNote reopened;
    KVTable back = SavedAndReloaded(note, &reopened);
    ASSERT_FALSE(back.IsNull());
    EXPECT_EQ(KVNOERROR, back(0, 0).GetMergeBoundaries(&r1, &c1, &r2, &c2));
    EXPECT_EQ("a\nb\nc\nd\ne\nf", ContentOf(back(1, 2)));

    // Split: flags and spans cleared, the content to the top-left cell.
    EXPECT_EQ(KVERR_TABLE_MERGE_OVERLAP, back.SplitCells(0, 0, 1, 1));
    // A split has to name the whole region. The first range leaves out column 2 and this one
    // leaves out row 0, and both are refused.
    EXPECT_EQ(KVERR_TABLE_MERGE_OVERLAP, back.SplitCells(1, 0, 1, 2));
    ASSERT_EQ(KVNOERROR, back.SplitCells(back(0, 0), back(1, 2)));
    // The index covers the region's six cells: i / 3 is the row, 0 or 1, and i % 3 the column, 0
    // to 2.
    for (uint32_t i = 0; i < 6; ++i) {
        EXPECT_FALSE(back(i / 3, i % 3).IsCellMerged());
        EXPECT_EQ(1, back(i / 3, i % 3).GetTableCellBody()->GetCDTableCellRowSpan());
    }
    // The joined text is not shared out again among the cells. It moves as one piece from the
    // bottom-right cell to the top-left one.
    EXPECT_EQ("a\nb\nc\nd\ne\nf", ContentOf(back(0, 0)));
    EXPECT_EQ("", ContentOf(back(1, 2)));
}

TEST_F(TablePropertiesTest, MergesThatWouldOverlapOrCrossFixedColumnsAreRefused) {
    KVNote note;
    OpenText(&note);
    KVTable table = Lettered(rt_, 4, 4);
    ASSERT_EQ(KVNOERROR, table.MergeCells(1, 1, 2, 2));
    // An earlier region reaching up out of the new one.
    EXPECT_EQ(KVERR_TABLE_MERGE_OVERLAP, table.MergeCells(2, 2, 3, 3));
    // The refused merge must not have begun its work. The letter p is the 16th, at index 3 * 4 + 3
    // = 15, and is still in its own cell.
    EXPECT_EQ(1, table(3, 3).GetTableCellBody()->GetCDTableCellRowSpan());
    EXPECT_EQ("p", ContentOf(table(3, 3)));
    // A reversed region.
    EXPECT_EQ(KVERR_INVALID_PARAMETER, table.MergeCells(3, 3, 2, 2));
    // Four rows are numbered 0 to 3, so row 4 is already outside.
    EXPECT_EQ(KVERR_ROW_OUT_OF_RANGE, table.MergeCells(0, 0, 4, 0));
    // A region holding the earlier one whole.
    EXPECT_EQ(KVNOERROR, table.MergeCells(0, 0, 2, 2));
    // The new region covers rows 0 to 2, and its span of 3 replaces the span of 2 this cell
    // carried for the earlier region.
    EXPECT_EQ(3, table(2, 2).GetTableCellBody()->GetCDTableCellRowSpan());

    // A fixed-width column takes no part in a merge.
    KVTable fixed = Lettered(rt_, 2, 2);
    CDPRETABLEBEGIN pre = PreTableOf(fixed);
    // The bits count columns from 0, so 0x2 marks column 1 as fixed and leaves column 0 free.
    pre.ColumnSizingBits1 = 0x2;
    // Written back over its full stored length, so the record keeps its size.
    ASSERT_EQ(KVNOERROR, fixed.GetTableBody()->GetPreTableBeginRecord()->WriteODS(ODS_CDPRETABLEBEGIN, &pre,
                                                                                  0, pre.Header.Length, 1));
    EXPECT_EQ(KVERR_TABLE_MERGE_COLUMN_FIXED, fixed.MergeCells(0, 0, 1, 1));
    EXPECT_EQ(1, fixed(1, 1).GetTableCellBody()->GetCDTableCellColumnSpan());
    // Merging down column 0 alone does not touch the fixed column and is allowed.
    EXPECT_EQ(KVNOERROR, fixed.MergeCells(0, 0, 1, 0));
    KVTable none;
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, none.MergeCells(0, 0, 1, 1));
}

// --- Labels, transitions, alignment -------------------------------------------------------------

TEST_F(TablePropertiesTest, RowAndTabLabelsHoldUpTo127Bytes) {
    KVTable table(2, 1);
    KVTableCellBody *cell = table(0, 0).GetTableCellBody();
    EXPECT_EQ("", Text(cell->GetRowLabel()));
    EXPECT_EQ("", Text(cell->GetTabLabel()));
    // The longest label has 127 bytes. With a terminating zero it fills the 128-byte field that
    // the stored-label test below overwrites.
    const std::string longest(127, 'r');
    EXPECT_EQ(KVNOERROR, cell->SetRowLabel(KVString(longest.c_str())));
    EXPECT_EQ(longest, Text(cell->GetRowLabel()));
    const std::string tooLong(128, 't');
    EXPECT_EQ(KVERR_STRING_TOO_LONG, cell->SetRowLabel(KVString(tooLong.c_str())));
    EXPECT_EQ(KVERR_STRING_TOO_LONG, cell->SetTabLabel(KVString(tooLong.c_str())));
    // A label that is too long is refused outright, not cut, and the label set before it stays.
    EXPECT_EQ(longest, Text(cell->GetRowLabel()));
    // Neither reading the missing tab label nor the refused attempt to set one has left a record
    // behind.
    EXPECT_EQ(nullptr, cell->GetExtraRecord(KVTableCellBody::kTabLabel));
    // A tab label needs a table around the cell.
    KVTableCellBody *detached = new KVTableCellBody(0, 0);
    // Not used again: it keeps a handle on the body allocated just above.
    KVTableCell hold(detached);
    EXPECT_EQ(KVWARN_NOT_FOUND, detached->SetTabLabel(KVString("x")));
}

TEST_F(TablePropertiesTest, AStoredLabelWithoutItsEndIsReadWithinItsField) {
    // Starts from a well-formed label record and then overwrites the 128 bytes after its first 4,
    // so that no terminating zero is left within the field.
    std::string label = TableLabel("", 1);
    for (size_t i = 4; i < 4 + 128; ++i)
        label[i] = 'n';
    const std::string stored = Reference(1) + TextRun(0x0A000001, "x") + TableBegin() +
                               Cell(0, 0, 1440, 11040) + CellText("a") + label + TableEnd();
    KVNote note = OpenNote(StoreBody({stored}));
    rt_ = Body(note);
    KVTable table = FirstTable(rt_);
    // The answer ends after 128 bytes, at the field's limit, and takes in nothing of what follows
    // in the record.
    EXPECT_EQ(std::string(128, 'n'), Text(table.GetRowName(0)));
}

TEST_F(TablePropertiesTest, ATabLabelGivesTheTableItsRecordAndTurnsNumberedRowsIntoTabs) {
    KVNote note;
    KVTable table = StoredTable("", &note);
    // The starting point matters: the table has no record, so the one found after the label is set
    // was created by that call.
    ASSERT_EQ(nullptr, table.GetTableBody()->GetPreTableBeginRecord());
    EXPECT_EQ(KVNOERROR, table.SetRowTabLabel(1, KVString("second")));
    ASSERT_NE(nullptr, table.GetTableBody()->GetPreTableBeginRecord());
    EXPECT_EQ("second", Text(table.GetRowTabLabel(1)));
    // The created record already describes the table and has its two rows.
    EXPECT_EQ(2u, PreTableOf(table).Rows);

    // Display 8 is the one that a tab label turns into display 2. The label is set on the other
    // row this time, with the record already there.
    ASSERT_EQ(KVNOERROR, table.SetRowDisplay(8));
    EXPECT_EQ(KVNOERROR, table.SetRowTabLabel(0, KVString("first")));
    EXPECT_EQ(2u, table.GetRowDisplay());
}

TEST_F(TablePropertiesTest, TransitionEffectsAreStoredOnlyInRangeAndStartTheRotation) {
    KVNote note;
    KVTable bare = StoredTable("", &note);
    // Without a pre-table begin record the table cannot show transitions.
    EXPECT_EQ(KVERR_INVALID_TABLE_FORMAT, bare(0, 0).SetTransitionEffect(3));
    // The refusal comes before anything is stored, so the cell has no transition record.
    EXPECT_EQ(nullptr, bare(0, 0).GetTableCellBody()->GetExtraRecord(KVTableCellBody::kTransition));

    // A table built this way, unlike the stored one, can take a transition at once.
    KVTable table(2, 2);
    KVTableCell cell = table(1, 0);
    EXPECT_EQ(0u, cell.GetTransitionEffect());
    EXPECT_EQ(KVNOERROR, cell.SetTransitionEffect(3));
    EXPECT_EQ(3u, cell.GetTransitionEffect());
    // The first effect also starts the rotation: an interval of 2000 and row display 3, neither of
    // which was set by the test.
    EXPECT_EQ(2000u, table.GetRowTimeInterval());
    EXPECT_EQ(3u, table.GetRowDisplay());
    // Effects the getter cannot answer are refused and change nothing.
    for (KVTRANSITIONEFFECT effect : {0u, 8u, 9u}) {
        EXPECT_EQ(KVERR_INVALID_TRANS_EFFECT, cell.SetTransitionEffect(effect));
        EXPECT_EQ(3u, cell.GetTransitionEffect());
    }
    // With an interval already in place, a further effect leaves it alone: 700 stays and is not
    // set back to 2000.
    ASSERT_EQ(KVNOERROR, table.SetRowTimeInterval(700));
    EXPECT_EQ(KVNOERROR, table(0, 0).SetTransitionEffect(7));
    EXPECT_EQ(700u, table.GetRowTimeInterval());
    KVTableCell none;
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, none.SetTransitionEffect(1));
}

TEST_F(TablePropertiesTest, AStoredTransitionOutsideTheEffectsIsRefusedWhenRead) {
    // A transition of 9 cannot be set through the handle, so it is put into the stored bytes.
    const std::string stored = Reference(1) + TextRun(0x0A000001, "x") + TableBegin() +
                               Cell(0, 0, 1440, 11040) + CellText("a") + Transition(9) + TableEnd();
    KVNote note = OpenNote(StoreBody({stored}));
    rt_ = Body(note);
    KVTable table = FirstTable(rt_);
    // The getter returns the effect itself and has no status to return, so a value out of range is
    // thrown.
    EXPECT_EQ(KVERR_INVALID_TRANS_EFFECT, Thrown([&] { table(0, 0).GetTransitionEffect(); }));
}

TEST_F(TablePropertiesTest, VerticalAlignmentKeepsTheCellsOtherFlags) {
    KVTable table(1, 1);
    KVTableCell cell = table(0, 0);
    struct Case {
        KVCELLALIGNMENT set, read;
        uint8_t flags;
    };
    // The cell starts with flags 0x02. Alignment 1 adds 0x20 and gives 0x22; alignment 2 then
    // gives 0x82, which shows that 0x20 was taken away again. An alignment of 5 is accepted but
    // stored as 0. In each case 0x02 stays.
    for (const Case &c :
         {Case{1, 1, 0x22}, Case{2, 2, 0x82}, Case{5, 0, 0x02}, Case{1, 1, 0x22}, Case{0, 0, 0x02}}) {
        SCOPED_TRACE(c.set);
        EXPECT_EQ(KVNOERROR, cell.SetVerticalAlignment(c.set));
        EXPECT_EQ(c.read, cell.GetVerticalAlignment());
        EXPECT_EQ(c.flags, cell.GetTableCellBody()->GetCDTableCellFlags());
    }
}

// --- Borders and transparency ----------------------------------------------------------------------

std::vector<uint32_t> Borders(const KVTableCell &cell) {
    // Four types and then four widths, both in the order left, right, top, bottom. Tests rely on
    // this layout: the width for the type at index i is at 4 + i.
    return {cell.GetLeftBorderType(),   cell.GetRightBorderType(),  cell.GetTopBorderType(),
            cell.GetBottomBorderType(), cell.GetLeftBorderWidth(),  cell.GetRightBorderWidth(),
            cell.GetTopBorderWidth(),   cell.GetBottomBorderWidth()};
}

// Left, right, top and bottom border types.
std::vector<uint32_t> Types(const KVTableCell &cell) {
    const std::vector<uint32_t> all = Borders(cell);
    return std::vector<uint32_t>(all.begin(), all.begin() + 4);
}

TEST_F(TablePropertiesTest, ABorderWidthSetsItsSidesTypeAndOnlyThatSide) {
    KVTable table(1, 1);
    KVTableCell cell = table(0, 0);
    // A new cell has a single border of width 1 on each side.
    EXPECT_EQ((std::vector<uint32_t>{1, 1, 1, 1, 1, 1, 1, 1}), Borders(cell));
    EXPECT_TRUE(cell.GetTransparent());
    struct Case {
        uint32_t width;
        KVCELLBORDERTYPE type;
    };
    // The width decides the type: 0 gives none, 1 gives single, and from 2 up to the limit of 10
    // it is double.
    for (const Case &c : {Case{0, 0}, Case{1, 1}, Case{2, 2}, Case{10, 2}}) {
        SCOPED_TRACE(c.width);
        ASSERT_EQ(KVNOERROR, cell.SetLeftBorderWidth(c.width));
        EXPECT_EQ(c.width, cell.GetLeftBorderWidth());
        EXPECT_EQ(c.type, cell.GetLeftBorderType());
    }
    // One above the limit is refused, and the width of 10 from the last pass stays.
    EXPECT_EQ(KVERR_TABLE_INVALID_CELL_WIDTH, cell.SetLeftBorderWidth(11));
    EXPECT_EQ(10u, cell.GetLeftBorderWidth());
    ASSERT_EQ(KVNOERROR, cell.SetBottomBorderType(KVCELLBORDERTYPE_DOUBLE));
    // It does not work the other way round: the bottom type is now 2 while its width is still 1.
    EXPECT_EQ((std::vector<uint32_t>{2, 1, 1, 2, 10, 1, 1, 1}), Borders(cell));
    ASSERT_EQ(KVNOERROR, cell.GetTableCellBody()->SetAllBorderWidths(0));
    // Setting all widths at once on the body leaves the types as they were, unlike the setter for
    // a single side.
    EXPECT_EQ((std::vector<uint32_t>{2, 1, 1, 2, 0, 0, 0, 0}), Borders(cell));
    EXPECT_EQ(KVERR_ASSERT_FAILED, Thrown([&] { cell.SetTopBorderType(3); }));
    KVTableCell none;
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, none.SetTopBorderWidth(1));
}

TEST_F(TablePropertiesTest, AWidthOnACellReadingWidthsFromTypesTakesEffect) {
    KVTable table(1, 1);
    KVTableCellBody *cell = table(0, 0).GetTableCellBody();
    // Types double, none, single, double; widths not in force.
    cell->SetCDTableCellFlags(0);
    CDTABLECELL record = {};
    ASSERT_EQ(KVNOERROR, cell->GetCDTableCell(&record));
    // The border byte has two bits per side, from the lowest up: left 2, right 0, top 1, bottom 2.
    // Together that is 0x02 + 0x10 + 0x80 = 0x92.
    record.Border = 0x02 | 0x00 << 2 | 0x01 << 4 | 0x02 << 6;
    ASSERT_EQ(KVNOERROR, cell->SetCDRecord(record));
    // With the widths not in force, the getters answer a side's type as its width, hence 2, 0, 1,
    // 2 twice.
    EXPECT_EQ((std::vector<uint32_t>{2, 0, 1, 2, 2, 0, 1, 2}), Borders(table(0, 0)));
    ASSERT_EQ(KVNOERROR, cell->SetTopBorderWidth(5));
    // Setting one side brings the stored widths into force for the whole cell. The other three
    // must therefore be given the widths they showed before, 2, 0 and 2, or they would change
    // along with the top.
    EXPECT_EQ((std::vector<uint32_t>{2, 0, 2, 2, 2, 0, 5, 2}), Borders(table(0, 0)));
}

TEST_F(TablePropertiesTest, OutliningGivesTheOuterSidesTheirBordersAndClearsTheInnerOnes) {
    struct Case {
        uint32_t rows, columns, row, column;
        std::vector<uint32_t> types; // left, right, top, bottom
    };
    // The cells cover the middle, two opposite corners, a single row, a single column and a single
    // cell. In the 3 x 3 table, cell (0, 0) lies on the left and top edge, so it gets {2, 0, 2,
    // 0}. In a 1 x 1 table all four sides are outer ones.
    const Case kCases[] = {
        {3, 3, 1, 1, {0, 0, 0, 0}}, {3, 3, 0, 0, {2, 0, 2, 0}}, {3, 3, 2, 2, {0, 2, 0, 2}},
        {1, 3, 0, 1, {0, 0, 2, 2}}, {3, 1, 1, 0, {2, 2, 0, 0}}, {1, 1, 0, 0, {2, 2, 2, 2}},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(std::to_string(c.rows) + "x" + std::to_string(c.columns) + " at " +
                     std::to_string(c.row) + "," + std::to_string(c.column));
        KVTable table(c.rows, c.columns);
        KVTableCellBody *cell = table(c.row, c.column).GetTableCellBody();
        // All sides start at width 3, so a side that was cleared can be told from one that kept
        // its width.
        ASSERT_EQ(KVNOERROR, cell->SetAllBorderWidths(3));
        // The arguments are the indexes of the last column and the last row, in that order, not
        // the counts. Both overloads run, and the checks below see their joint result.
        ASSERT_EQ(KVNOERROR,
                  cell->SetBorderForTableOutline(c.columns - 1, c.rows - 1, KVCELLBORDERTYPE_DOUBLE));
        ASSERT_EQ(KVNOERROR, cell->SetBorderForTableOutline(c.columns - 1, c.rows - 1));
        const std::vector<uint32_t> all = Borders(table(c.row, c.column));
        EXPECT_EQ(c.types, std::vector<uint32_t>(all.begin(), all.begin() + 4));
        // An outer side still has its width of 3, while an inner one has lost its width together
        // with its type.
        for (size_t i = 0; i < 4; ++i)
            EXPECT_EQ(c.types[i] ? 3u : 0u, all[4 + i]);
    }
}

// A cell has a gradient colour only while it is graded (cell flag 0x10)
// and its colour record carries one; otherwise KVERR_NO_GRADIENT_COLOR,
// thrown with throw-all on, and the colour given is left as it was.
TEST_F(TablePropertiesTest, AGradientColourNeedsAGradedCellAndAGradientInItsRecord) {
    // Each case prepares a fresh cell through its function and names the status that reading the
    // gradient colour then has to give.
    struct Case {
        const char *what;
        void (*make)(KVTableCell &);
        KVSTATUS expected;
    };
    const Case kCases[] = {
        {"graded, record with a gradient", [](KVTableCell &c) { c.SetColorStyle(1); }, KVNOERROR},
        {"solid, record with a gradient",
         [](KVTableCell &c) {
             // The style stores the gradient and marks the cell as graded. Replacing the flags
             // afterwards takes the mark away and leaves the colour record as it is.
             c.SetColorStyle(1);
             c.SetCDTableCellFlags(KVTABLECELL_FLAG_WIDTHS);
         },
         KVERR_NO_GRADIENT_COLOR},
        {"graded, record without a gradient",
         [](KVTableCell &c) {
             // The background colour creates a colour record without a gradient, and the flag is
             // then forced on, so that just the record is lacking.
             c.SetBackgroundColor(KVColor(1u, 2u, 3u));
             c.SetCDTableCellFlags(KVTABLECELL_FLAG_WIDTHS | KVTABLECELL_FLAG_GRADIENT);
         },
         KVERR_NO_GRADIENT_COLOR},
        {"graded, no colour record",
         [](KVTableCell &c) { c.SetCDTableCellFlags(KVTABLECELL_FLAG_WIDTHS | KVTABLECELL_FLAG_GRADIENT); },
         KVERR_NO_GRADIENT_COLOR},
        {"new cell", [](KVTableCell &) {}, KVERR_NO_GRADIENT_COLOR},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.what);
        KVTable table(1, 1);
        KVTableCell cell = table(0, 0);
        c.make(cell);
        // A colour that none of the cases stores, so that an output touched by a failed call would
        // be noticed.
        KVColor color(7u, 7u, 7u);
        EXPECT_EQ(c.expected, cell.GetGradientColor(&color));
        if (c.expected != KVNOERROR) {
            EXPECT_EQ(7u, color.GetRedValue());
            // Set after the status check, for the rest of this block: the same call must now throw
            // what it returned before.
            kvtest::ThrowAll on(1);
            EXPECT_EQ(c.expected, Thrown([&] { cell.GetGradientColor(&color); }));
        }
    }
}

TEST_F(TablePropertiesTest, ACellsColourStyleGradesItsColourRecord) {
    KVTable table(1, 1);
    KVTableCell cell = table(0, 0);
    EXPECT_EQ(0u, cell.GetColorStyle());
    ASSERT_EQ(KVNOERROR, cell.SetColorStyle(1));
    EXPECT_EQ(1u, cell.GetColorStyle());
    // Style 1 brings its own colours: the background has red at 255 and the gradient has red at 0.
    EXPECT_EQ(255u, cell.GetBackgroundColor().GetRedValue());
    KVColor gradient;
    ASSERT_EQ(KVNOERROR, cell.GetGradientColor(&gradient));
    EXPECT_EQ(0u, gradient.GetRedValue());
    // Choosing a colour style does not end the cell's transparency.
    EXPECT_TRUE(cell.GetTransparent());
    // A gradient colour keeps the first style; the second otherwise.
    ASSERT_EQ(KVNOERROR, cell.SetGradientColor(KVColor(0u, 0u, 0x80u)));
    EXPECT_EQ(1u, cell.GetColorStyle());
    // A new background colour leaves both the style and the gradient colour in place: the blue of
    // 0x80 set above is still there.
    ASSERT_EQ(KVNOERROR, cell.SetBackgroundColor(KVColor(0x11u, 0x22u, 0x33u)));
    EXPECT_EQ(1u, cell.GetColorStyle());
    ASSERT_EQ(KVNOERROR, cell.GetGradientColor(&gradient));
    EXPECT_EQ(0x80u, gradient.GetBlueValue());
    // Any style but the two gradients is solid: the gradient goes.
    ASSERT_EQ(KVNOERROR, cell.SetColorStyle(7));
    EXPECT_EQ(0u, cell.GetColorStyle());
    // The solid style has dropped the gradient, but the background colour set before it survives.
    EXPECT_EQ(KVERR_NO_GRADIENT_COLOR, cell.GetGradientColor(&gradient));
    EXPECT_EQ(0x22u, cell.GetBackgroundColor().GetGreenValue());
    ASSERT_EQ(KVNOERROR, cell.SetGradientColor(KVColor(1u, 2u, 3u)));
    // On a solid cell a gradient colour selects style 2, where a cell already in style 1 stays
    // there.
    EXPECT_EQ(2u, cell.GetColorStyle());
}

TEST_F(TablePropertiesTest, TransparencyFollowsTheColourFlagAlone) {
    KVTable table(1, 1);
    KVTableCell cell = table(0, 0);
    ASSERT_EQ(KVNOERROR, cell.SetTransparent(0));
    EXPECT_FALSE(cell.GetTransparent());
    // Switching transparency off sets flag 0x01 next to the 0x02 of a new cell.
    EXPECT_EQ(0x03, cell.GetTableCellBody()->GetCDTableCellFlags());
    ASSERT_EQ(KVNOERROR, cell.SetTransparent(1));
    EXPECT_TRUE(cell.GetTransparent());
    // Giving a background colour switches transparency off by itself, with no call to
    // SetTransparent.
    ASSERT_EQ(KVNOERROR, cell.SetBackgroundColor(KVColor(0x10)));
    EXPECT_FALSE(cell.GetTransparent());
}

TEST_F(TablePropertiesTest, TheCellBorderStyleMovesTheSpacingAndTheFirstParagraph) {
    KVNote note;
    OpenText(&note);
    KVTable table;
    ASSERT_EQ(KVNOERROR, rt_.CreateTable(1, 2, nullptr, &table));
    EXPECT_EQ(1u, table.GetCellBorderStyle());
    // The styles used in this test are 1, 5 and 6; 2 is refused and leaves the table on style 1.
    EXPECT_EQ(KVERR_INVALID_PARAMETER, table.SetCellBorderStyle(2));
    // A table on the first spacing pair (20 and 80).
    KVTableBody *body = table.GetTableBody();
    CDTABLEBEGIN begin = {};
    ASSERT_EQ(KVNOERROR, table.GetCDTableBegin(&begin));
    // The record is rewritten by hand because a created table does not use this spacing pair.
    // Flags of exactly 0x0001 are the state from which the change of style has to move the spacing
    // over.
    begin.Flags = 0x0001;
    begin.HorizInterCellSpace = 20;
    begin.VertInterCellSpace = 80;
    ASSERT_EQ(KVNOERROR, body->WriteODS(ODS_CDTABLEBEGIN, &begin, 0, begin.Header.Length, 1));
    KVRTObject found;
    ASSERT_EQ(KVNOERROR, table(0, 0).GetTableCellBody()->FindFirst(KVRTTYPE_PAB_DEFINITION, found));
    KVPABDefinition definition(found);
    // The margin is read in twips, so that the shift expected below is a whole number.
    ASSERT_EQ(KVNOERROR, definition.SetUnits(KVUNITS_TWIPS));
    const double margin = definition.GetLeftMargin();

    ASSERT_EQ(KVNOERROR, table.SetCellBorderStyle(6));
    EXPECT_EQ(6u, table.GetCellBorderStyle());
    ASSERT_EQ(KVNOERROR, table.GetCDTableBegin(&begin));
    // The horizontal space goes from 20 to 40 and the vertical one stays at 80. The pair as it
    // was, 20 and 80, now stands in the V4 fields, and the flags have gone from 0x0001 to 0x0007.
    EXPECT_EQ((std::vector<uint16_t>{40, 80, 20, 80, 0x0007}),
              (std::vector<uint16_t>{begin.HorizInterCellSpace, begin.VertInterCellSpace,
                                     begin.V4HorizInterCellSpace, begin.V4VertInterCellSpace, begin.Flags}));
    // Style 6 moves the first paragraph 30 twips to the right. Going on to style 5 must not add
    // another 30, and the return to style 1 takes the 30 off again.
    EXPECT_EQ(margin + 30, KVPABDefinition(found).GetLeftMargin());
    ASSERT_EQ(KVNOERROR, table.SetCellBorderStyle(5));
    EXPECT_EQ(margin + 30, KVPABDefinition(found).GetLeftMargin());
    ASSERT_EQ(KVNOERROR, table.SetCellBorderStyle(1));
    EXPECT_EQ(margin, KVPABDefinition(found).GetLeftMargin());
    EXPECT_EQ(1u, table.GetBorderStyle());
}

TEST_F(TablePropertiesTest, OutliningATableOutlinesEachCell) {
    KVTable table(1, 3);
    ASSERT_EQ(KVNOERROR, table.Outline(KVCELLBORDERTYPE_DOUBLE));
    // In a table of one row each cell has an outer top and bottom. The first cell adds the left
    // side, and the middle one has no outer side to the left or right.
    EXPECT_EQ((std::vector<uint32_t>{2, 0, 2, 2}), Types(table(0, 0)));
    EXPECT_EQ((std::vector<uint32_t>{0, 0, 2, 2}), Types(table(0, 1)));
    ASSERT_EQ(KVNOERROR, table.OutlineWithStyle(5));
    EXPECT_EQ(5u, table.GetCellBorderStyle());
    // The style replaces widths as well: an inner side has width 0 and an outer one width 1.
    EXPECT_EQ(0u, table(0, 1).GetLeftBorderWidth());
    EXPECT_EQ(1u, table(0, 1).GetTopBorderWidth());
    EXPECT_EQ(KVERR_INVALID_PARAMETER, table.OutlineWithStyle(3));

    ASSERT_EQ(KVNOERROR, table.SetBackgroundColor(KVColor(0x20, 0x40, 0x60)));
    // The table's colour reaches all its cells and makes them opaque, and SetTransparent on the
    // table undoes this in the same way.
    for (uint32_t c = 0; c < 3; ++c) {
        EXPECT_FALSE(table(0, c).GetTransparent());
        EXPECT_EQ(0x40u, table(0, c).GetBackgroundColor().GetGreenValue());
    }
    ASSERT_EQ(KVNOERROR, table.SetTransparent(1));
    EXPECT_TRUE(table(0, 2).GetTransparent());
}

TEST_F(TablePropertiesTest, ColourStylesCarryTheirColours) {
    KVNote note;
    KVTable table = StoredTable("", &note);
    EXPECT_EQ(0u, table.GetColorStyle());
    // The stored table has no pre-table begin record, so the style has to create one to hold its
    // colours.
    ASSERT_EQ(KVNOERROR, table.SetColorStyle(3));
    ASSERT_NE(nullptr, table.GetTableBody()->GetPreTableBeginRecord());
    EXPECT_EQ(3u, table.GetColorStyle());
    // Style 3 comes with colours of its own, which no call has set: grey as the main colour and an
    // alternate with blue at 0x80.
    EXPECT_EQ(0xC0C0C0u, PreTableOf(table).StyleColor1);
    EXPECT_EQ(0x80u, table.GetAlternateColor().GetBlueValue());
    struct Case {
        KVTABLECOLORSTYLE style;
        uint16_t bits;
    };
    // One table runs through all the styles. Style 1 sets all seven bits of the mask 0x6F80 and
    // style 2 has one of them, 0x0800, so each change has to clear the bits of the style before. A
    // style of 9 sets none.
    for (const Case &c : {Case{1, 0x6F80}, Case{2, 0x0800}, Case{4, 0x0080}, Case{5, 0x0200}, Case{6, 0x2000},
                          Case{7, 0x4000}, Case{8, 0x0100}, Case{9, 0}}) {
        SCOPED_TRACE(c.style);
        ASSERT_EQ(KVNOERROR, table.SetColorStyle(c.style));
        CDTABLEBEGIN begin = {};
        ASSERT_EQ(KVNOERROR, table.GetCDTableBegin(&begin));
        EXPECT_EQ(c.bits, begin.Flags & 0x6F80);
        // Style 9 is accepted, but it reads back as 0, which means no style.
        EXPECT_EQ(c.style > 8 ? 0u : c.style, table.GetColorStyle());
    }
    EXPECT_EQ(0u, table.GetColor().GetRedValue());
    // A colour on an unstyled table styles it; style 1 has no alternate.
    ASSERT_EQ(KVNOERROR, table.SetColor(KVColor(0x12, 0x34, 0x56)));
    EXPECT_EQ(1u, table.GetColorStyle());
    // The record has red in its lowest byte: 0x12, then 0x34 and 0x56 above it, which makes
    // 0x563412.
    EXPECT_EQ(0x563412u, PreTableOf(table).StyleColor1);
    EXPECT_EQ(0u, table.GetAlternateColor().GetBlueValue());
    // An alternate colour may be stored while style 1 is in force. It shows once style 2 is
    // chosen, and the main colour is kept through that change.
    ASSERT_EQ(KVNOERROR, table.SetAlternateColor(KVColor(1, 2, 3)));
    ASSERT_EQ(KVNOERROR, table.SetColorStyle(2));
    EXPECT_EQ(3u, table.GetAlternateColor().GetBlueValue());
    EXPECT_EQ(0x34u, table.GetColor().GetGreenValue());

    EXPECT_EQ(0u, table.GetCellBorderColor().GetRedValue());
    ASSERT_EQ(KVNOERROR, table.SetCellBorderColor(KVColor(9, 8, 7)));
    EXPECT_EQ(9u, table.GetCellBorderColor().GetRedValue());
    // Black is also what an unset border colour reads as, so a flag in the record tells that one
    // has been given.
    EXPECT_TRUE(PreTableOf(table).Flags & KVPRETABLE_FLAG_CELLBORDERCOLOR);
}

// --- Row display and rotation ----------------------------------------------------------------------

TEST_F(TablePropertiesTest, EachRowDisplayIsStoredAsItsByteAndFlags) {
    struct Case {
        KVTABLEROWDISPLAY display;
        uint8_t viewer;
        uint32_t flags;
    };
    // Displays 4 and 5 share the byte 5 and differ in flag 0x80. The other displays have a byte of
    // their own and no flags.
    const Case kCases[] = {{1, 0, 0},    {2, 4, 0}, {3, 2, 0}, {4, 5, 0x08},
                           {5, 5, 0x88}, {6, 3, 0}, {7, 6, 0}, {8, 1, 0}};
    KVTable table(1, 1);
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.display);
        // The same table goes through all displays, so the flags of an earlier one must be
        // cleared. After display 5 with 0x88, display 6 has to be back at no display flags, with
        // the automatic width flag kept throughout.
        ASSERT_EQ(KVNOERROR, table.SetRowDisplay(c.display));
        EXPECT_EQ(c.display, table.GetRowDisplay());
        const CDPRETABLEBEGIN pre = PreTableOf(table);
        EXPECT_EQ(c.viewer, pre.ViewerType);
        EXPECT_EQ(c.flags | KVPRETABLE_FLAG_AUTOWIDTH, pre.Flags);
    }
    ASSERT_EQ(KVNOERROR, table.SetRowDisplay(4));
    // The values just outside 1 to 8 are refused, and display 4 stays.
    EXPECT_EQ(KVERR_INVALID_PARAMETER, table.SetRowDisplay(0));
    EXPECT_EQ(KVERR_INVALID_PARAMETER, table.SetRowDisplay(9));
    EXPECT_EQ(4u, table.GetRowDisplay());
    KVTable none;
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, none.SetRowDisplay(1));
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, Thrown([&] { none.GetRowDisplay(); }));
}

TEST_F(TablePropertiesTest, StoredRowDisplayBytesReadBackByTheirByteAndFlag0x80) {
    struct Case {
        uint8_t viewer;
        uint32_t flags;
        KVTABLEROWDISPLAY display;
    };
    // Byte 5 reads as display 4 with or without flag 0x08; flag 0x80 alone decides for 5. An
    // unknown byte such as 7 reads as 0.
    for (const Case &c :
         {Case{5, 0x08, 4}, Case{5, 0x80, 5}, Case{5, 0x00, 4}, Case{7, 0, 0}, Case{1, 0, 8}}) {
        SCOPED_TRACE(std::to_string(c.viewer) + "/" + std::to_string(c.flags));
        std::string pre = PreTable(2, 2, c.flags);
        // Byte 20 of the stored record is the one that is read back as ViewerType.
        pre[20] = static_cast<char>(c.viewer);
        KVNote note;
        KVTable table = StoredTable(pre, &note);
        EXPECT_EQ(c.display, table.GetRowDisplay());
    }
    // Without the record: all rows, no rotation, and reading creates none.
    KVNote note;
    KVTable bare = StoredTable("", &note);
    EXPECT_EQ(1u, bare.GetRowDisplay());
    EXPECT_EQ(0u, bare.GetRowTimeInterval());
    // The getters answer with defaults and leave the table as stored: neither record has come into
    // being through the reading.
    EXPECT_EQ(nullptr, bare.GetTableBody()->GetPreTableBeginRecord());
    EXPECT_EQ(nullptr, bare.GetTableBody()->GetTimerInfoRecord());
}

TEST_F(TablePropertiesTest, ARowTimeIntervalRotatesTablesThatShowAllRowsOrTabs) {
    struct Case {
        KVTABLEROWDISPLAY before, after;
    };
    // Displays 1 and 2 do not rotate, so an interval turns them into 3. Displays 3, 5 and 8 stay
    // as they are and simply take the interval.
    for (const Case &c : {Case{1, 3}, Case{2, 3}, Case{3, 3}, Case{5, 5}, Case{8, 8}}) {
        SCOPED_TRACE(c.before);
        KVTable table(1, 1);
        ASSERT_EQ(KVNOERROR, table.SetRowDisplay(c.before));
        EXPECT_EQ(KVNOERROR, table.SetRowTimeInterval(500));
        EXPECT_EQ(c.after, table.GetRowDisplay());
        EXPECT_EQ(500u, table.GetRowTimeInterval());
    }
    // A rotating table changes only the interval of the record it read.
    std::string timer = TimerInfo(1000);
    // Marks a byte that the interval does not use. It reads back as the low byte of Reserved[0],
    // so its survival shows that the record was changed in place and not written anew.
    timer[6] = 0x5A;
    const std::string stored = Reference(1) + TextRun(0x0A000001, "x") + PreTable(1, 1) + TableBegin() +
                               Cell(0, 0, 1440, 11040) + CellText("a") + timer + TableEnd();
    KVNote note = OpenNote(StoreBody({stored}));
    rt_ = Body(note);
    KVTable table = FirstTable(rt_);
    ASSERT_EQ(KVNOERROR, table.SetRowDisplay(6));
    // An interval of 0 is accepted and stored. The record is not removed, since it is read again
    // below.
    EXPECT_EQ(KVNOERROR, table.SetRowTimeInterval(0));
    EXPECT_EQ(0u, table.GetRowTimeInterval());
    CDTIMERINFO read = {};
    ASSERT_EQ(KVNOERROR, table.GetTableBody()->GetTimerInfoRecord()->ReadODS(ODS_CDTIMERINFO, &read, 0, 1));
    EXPECT_EQ(0x5Au, read.Reserved[0] & 0xFF);
}

TEST_F(TablePropertiesTest, RowNamesAndTabLabelsCheckTheRow) {
    KVTable table(2, 2);
    EXPECT_EQ(KVNOERROR, table.SetRowName(1, KVString("last")));
    EXPECT_EQ("last", Text(table.GetRowName(1)));
    // The row's name is the row label of its first cell.
    EXPECT_EQ("last", Text(table(1, 0).GetTableCellBody()->GetRowLabel()));
    // In a table of two rows, index 2 is the first one outside. The setters return the status; the
    // getters return text and therefore throw it.
    EXPECT_EQ(KVERR_ROW_OUT_OF_RANGE, table.SetRowName(2, KVString("x")));
    EXPECT_EQ(KVERR_ROW_OUT_OF_RANGE, table.SetRowTabLabel(2, KVString("x")));
    EXPECT_EQ(KVERR_ROW_OUT_OF_RANGE, Thrown([&] { table.GetRowName(2); }));
    EXPECT_EQ(KVERR_ROW_OUT_OF_RANGE, Thrown([&] { table.GetRowTabLabel(2); }));
    // A tab label must not be empty, whereas a row name may be, as the next lines show.
    EXPECT_EQ(KVERR_NULL_POINTER_PARAMETER, table.SetRowTabLabel(0, KVString("")));
    // An empty row name is a name like any other.
    EXPECT_EQ(KVNOERROR, table.SetRowName(1, KVString("")));
    EXPECT_EQ("", Text(table.GetRowName(1)));
}

// --- Spacing, wrapping, row height ---------------------------------------------------------------

TEST_F(TablePropertiesTest, RowSpacingWritesThePairInForce) {
    KVTable table(1, 2);
    // A new table has no spacing in either direction.
    EXPECT_EQ(0.0, table.GetColumnSpacing());
    EXPECT_EQ(0.0, table.GetRowSpacing());
    KVTableBody *body = table.GetTableBody();
    ASSERT_EQ(KVNOERROR, body->SetRowSpacing(10));
    CDTABLEBEGIN begin = {};
    ASSERT_EQ(KVNOERROR, table.GetCDTableBegin(&begin));
    // A spacing of 10 goes into the V4 field as given, while the other field does not drop below
    // 60. With 100, which is above that floor, both fields are equal.
    EXPECT_EQ(10, begin.V4VertInterCellSpace);
    EXPECT_EQ(60, begin.VertInterCellSpace);
    ASSERT_EQ(KVNOERROR, body->SetRowSpacing(100));
    ASSERT_EQ(KVNOERROR, table.GetCDTableBegin(&begin));
    EXPECT_EQ(100, begin.V4VertInterCellSpace);
    EXPECT_EQ(100, begin.VertInterCellSpace);
    EXPECT_EQ(KVNOERROR, body->SetRowSpacing(32760));
    EXPECT_EQ(KVERR_INVALID_CELL_SPACE, body->SetRowSpacing(32761));
    // The highest accepted value is still in force after 32761 was refused.
    EXPECT_EQ(32760u, body->GetRowSpacing());
    uint32_t left = 0;
    ASSERT_EQ(KVNOERROR, table(0, 1).GetTableCellBody()->GetLeftMargin(left));
    EXPECT_EQ(15840u, left);

    // A stored table using the first pair changes only the first word.
    KVNote note;
    // The flags of 0x0001 put the first pair in force, as opposed to the table created above.
    const std::string stored = Reference(1) + TextRun(0x0A000001, "x") + TableBegin(false, 0x0001) +
                               Cell(0, 0, 1440, 11040) + CellText("a") + TableEnd();
    note = OpenNote(StoreBody({stored}));
    rt_ = Body(note);
    KVTable first = FirstTable(rt_);
    EXPECT_EQ(60u, first.GetTableBody()->GetRowSpacing());
    ASSERT_EQ(KVNOERROR, first.GetTableBody()->SetRowSpacing(20));
    ASSERT_EQ(KVNOERROR, first.GetCDTableBegin(&begin));
    // Here 20 is stored as it is, without the floor of 60, because this field is now the one in
    // force. The V4 field stays at 0.
    EXPECT_EQ(20, begin.VertInterCellSpace);
    EXPECT_EQ(0, begin.V4VertInterCellSpace);
}

TEST_F(TablePropertiesTest, TheWidestColumnSpacingLeavesRoomForEveryColumn) {
    // The temporary table lives until the end of the full expression, which is long enough for the
    // call on its body. With 64 columns the room left for spacing falls from 16290 to 165.
    EXPECT_EQ(16290u, KVTable(1, 1).GetTableBody()->GetMaxColumnSpacing());
    EXPECT_EQ(165u, KVTable(1, 64).GetTableBody()->GetMaxColumnSpacing());
}

TEST_F(TablePropertiesTest, SwitchedOffOnABareTableCreateNothing) {
    KVNote note;
    KVTable table = StoredTable("", &note);
    // Switching off what is not there has to be a no-op. Creating a record for it would change a
    // table that the caller has not really altered.
    table.SetUseR4Spacing(0);
    table.SetWrapTextAroundTable(0);
    EXPECT_EQ(nullptr, table.GetTableBody()->GetPreTableBeginRecord());
    EXPECT_FALSE(table.GetWrapTextAroundTable());
    table.SetWrapTextAroundTable(1);
    ASSERT_NE(nullptr, table.GetTableBody()->GetPreTableBeginRecord());
    EXPECT_TRUE(table.GetWrapTextAroundTable());
    EXPECT_FALSE(table.GetUseR4Spacing());
    table.SetUseR4Spacing(1);
    EXPECT_TRUE(table.GetUseR4Spacing());
    // The created record has the automatic width flag from the start, so the expected values
    // include it.
    const uint32_t width = KVPRETABLE_FLAG_AUTOWIDTH;
    EXPECT_EQ(width | KVPRETABLE_FLAG_WRAPAROUND | KVPRETABLE_FLAG_R4SPACING, PreTableOf(table).Flags);
    table.SetWrapTextAroundTable(0);
    // Switching wrapping off clears its own flag and leaves the spacing flag that was set in
    // between.
    EXPECT_EQ(width | KVPRETABLE_FLAG_R4SPACING, PreTableOf(table).Flags);
}

TEST_F(TablePropertiesTest, WrappingBetweenCellsAndTheMinimumRowHeightShareOneRecord) {
    KVTable table(1, 1);
    KVTableBody *body = table.GetTableBody();
    // Collects the minimum height, the wrapping height and whether the record exists. As one
    // record serves both heights, at most one of the first two is non-zero in the states checked
    // here.
    auto heights = [&] {
        return std::vector<uint32_t>{body->GetMinimumRowHeight(), body->GetWrapTextBetweenCellsHeight(),
                                     body->GetTableRowHeightRecord() != nullptr};
    };
    EXPECT_EQ((std::vector<uint32_t>{0, 0, 0}), heights());
    ASSERT_EQ(KVNOERROR, body->SetMinimumRowHeight(500));
    EXPECT_EQ((std::vector<uint32_t>{500, 0, 1}), heights());
    body->SetWrapTextBetweenCells(1);
    // Wrapping starts with a height of 1440, and the minimum reads as 0 while it is on.
    EXPECT_EQ((std::vector<uint32_t>{0, 1440, 1}), heights());
    body->SetWrapTextBetweenCells(0);
    // The former minimum of 500 is back, so switching wrapping on had put it aside and not dropped
    // it.
    EXPECT_EQ((std::vector<uint32_t>{500, 0, 1}), heights());
    // A wrapping height turns wrapping on; a minimum turns it off.
    ASSERT_EQ(KVNOERROR, body->SetWrapTextBetweenCellsHeight(800));
    EXPECT_EQ((std::vector<uint32_t>{0, 800, 1}), heights());
    ASSERT_EQ(KVNOERROR, body->SetMinimumRowHeight(300));
    EXPECT_FALSE(body->GetWrapTextBetweenCells());
    EXPECT_EQ((std::vector<uint32_t>{300, 0, 1}), heights());
    ASSERT_EQ(KVNOERROR, body->SetMinimumRowHeight(0));
    // A minimum of 0 removes the record altogether, which brings the table back to its first
    // state.
    EXPECT_EQ((std::vector<uint32_t>{0, 0, 0}), heights());

    // The upper limit is 8640 for both heights. One more is refused by either setter, and the
    // value in force stays.
    EXPECT_EQ(KVNOERROR, body->SetMinimumRowHeight(8640));
    EXPECT_EQ(KVERR_PARAMETER_OUT_OF_RANGE, body->SetMinimumRowHeight(8641));
    EXPECT_EQ(KVERR_PARAMETER_OUT_OF_RANGE, body->SetWrapTextBetweenCellsHeight(8641));
    EXPECT_EQ(8640u, body->GetMinimumRowHeight());
}

TEST_F(TablePropertiesTest, WrappingOffOnATableWithoutAStoredMinimumDropsTheRowHeight) {
    KVNote note;
    // The table is stored with wrapping already on and a row height of 900, so no minimum was ever
    // put aside for it.
    const std::string stored = Reference(1) + TextRun(0x0A000001, "x") + TableBegin(false, 0x8003) +
                               Cell(0, 0, 1440, 11040) + CellText("a") + RowHeight(900) + TableEnd();
    note = OpenNote(StoreBody({stored}));
    rt_ = Body(note);
    KVTable table = FirstTable(rt_);
    // The handle answers in inches here: 900 / 1440 = 0.625.
    EXPECT_EQ(900.0 / 1440.0, table.GetWrapTextBetweenCellsHeight());
    table.SetWrapTextBetweenCells(0);
    EXPECT_EQ(0.0, table.GetMinimumRowHeight());
    // With no minimum to go back to, the 900 must not turn into one, so the record goes as well.
    EXPECT_EQ(nullptr, table.GetTableBody()->GetTableRowHeightRecord());
}

TEST_F(TablePropertiesTest, HandleLengthsConvertByTheTablesUnits) {
    KVTable table(1, 1);
    struct Case {
        KVUNITS units;
        double value;
        uint32_t twips;
    };
    // Inches and centimetres round to the nearest twip: 0.0003 * 1440 = 0.432 gives 0, 0.0004 *
    // 1440 = 0.576 gives 1, and 115 / 2.54 * 1440 = 65196.85 gives 65197. A value in twips is cut,
    // so 100.9 gives 100.
    const Case kCases[] = {
        {KVUNITS_INCHES, 45.0, 64800},       {KVUNITS_INCHES, 0.0003, 0}, {KVUNITS_INCHES, 0.0004, 1},
        {KVUNITS_CENTIMETERS, 115.0, 65197}, {KVUNITS_TWIPS, 100.9, 100}, {KVUNITS_TWIPS, 65535.0, 65535},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(std::to_string(c.units) + ": " + std::to_string(c.value));
        table.SetUnits(c.units);
        EXPECT_EQ(c.twips, table.Convert(c.value));
    }
    struct Refused {
        KVUNITS units;
        double value;
    };
    // Each unit has its own upper limit. 45.0001 inches would still fit into 16 bits as twips, but
    // it lies above the 45 allowed. Negative lengths are refused too.
    for (const Refused &r : {Refused{KVUNITS_INCHES, 45.0001}, Refused{KVUNITS_CENTIMETERS, 115.01},
                             Refused{KVUNITS_TWIPS, 65535.5}, Refused{KVUNITS_TWIPS, -1.0}}) {
        table.SetUnits(r.units);
        EXPECT_EQ(KVERR_INVALID_PARAMETER, Thrown([&] { table.Convert(r.value); }));
    }
    table.SetUnits(KVUNITS_INCHES);
    // The cast to uint32_t selects the overload that converts the other way, from twips to the
    // table's units.
    EXPECT_EQ(1.0, table.Convert(uint32_t(1440)));
    table.SetUnits(KVUNITS_CENTIMETERS);
    EXPECT_DOUBLE_EQ(2.54, table.Convert(uint32_t(1440)));
    // Handle setters take the table's units.
    table.SetUnits(KVUNITS_INCHES);
    // Half an inch is 0.5 * 1440 = 720 twips, which is what the body stores.
    ASSERT_EQ(KVNOERROR, table.SetMinimumRowHeight(0.5));
    EXPECT_EQ(720u, table.GetTableBody()->GetMinimumRowHeight());
    // The setter throws the conversion's status instead of returning it, although it returns a
    // status otherwise.
    EXPECT_EQ(KVERR_INVALID_PARAMETER, Thrown([&] { table.SetRowSpacing(-0.5); }));
    KVTable none;
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, none.SetMinimumRowHeight(1.0));
}

// --- HTML attributes, name and row selection ------------------------------------------------------

// The name kept after the pre-table begin record's fixed part, and what
// follows it.
std::string PreTableTail(const KVTable &table, uint16_t *nameLength) {
    const KVRTObjectBody *record = table.GetTableBody()->GetPreTableBeginRecord();
    CDPRETABLEBEGIN pre = {};
    EXPECT_EQ(KVNOERROR, record->ReadODS(ODS_CDPRETABLEBEGIN, &pre, 0, 1));
    *nameLength = pre.NameLength;
    // What follows the fixed part is counted by the length in the record's header. That length
    // must be at least the fixed size, or the subtraction would wrap around.
    const uint32_t fixed = ODSLength(ODS_CDPRETABLEBEGIN);
    std::string tail(pre.Header.Length - fixed, '\0');
    // With nothing behind the fixed part there is nothing to read, and the check avoids a read of
    // no bytes.
    if (!tail.empty())
        EXPECT_EQ(KVNOERROR, record->Read(static_cast<uint32_t>(tail.size()), &tail[0], fixed));
    return tail;
}

TEST_F(TablePropertiesTest, TheTableIDIsKeptInThePreTableRecordAheadOfItsOtherBytes) {
    KVTable table(1, 1);
    KVHTMLTags tags;
    ASSERT_EQ(KVNOERROR, table.GetHTMLTags(&tags));
    EXPECT_TRUE(tags.IsNull());
    // A table without attributes still succeeds: the tags are empty but already have the signature
    // they would be stored under. Asking has not created an ID record.
    EXPECT_EQ(SIG_CD_IDNAME, tags.GetCDSignature());
    EXPECT_EQ(nullptr, table.GetTableBody()->GetPrefixGroup()->GetIDNameRecord());

    tags.SetIdTag(KVString("abc"));
    tags.SetString(1, KVString("wide"));
    ASSERT_EQ(KVNOERROR, table.SetHTMLTags(tags));
    uint16_t length = 0;
    // The length of 4 is passed along because the string would otherwise end before its zero. That
    // zero is part of the stored name and counts in the name length.
    EXPECT_EQ(std::string("abc\0", 4), PreTableTail(table, &length));
    EXPECT_EQ(4, length);
    KVHTMLTags back;
    ASSERT_EQ(KVNOERROR, table.GetHTMLTags(&back));
    EXPECT_EQ("abc", Text(back.GetIdTag()));
    EXPECT_EQ("wide", Text(back.GetString(1)));
    EXPECT_EQ("abc", Text(table.GetTableName()));

    // Bytes stored after the name follow a shorter or longer one in order.
    KVNote note;
    // A stored record with two bytes of its own after the name.
    std::string pre = PreTable(2, 2, 1, "longname").substr(0, 57) + "zz";
    // The 57 bytes up to the end of the name and the two added ones make 59. The length in the
    // header has to say so, or the added bytes would not belong to the record.
    pre[2] = 59;
    KVTable stored = StoredTable(Padded(pre), &note);
    ASSERT_EQ(KVNOERROR, stored.SetTableName(KVString("ab")));
    // The shorter name closes up and the two foreign bytes move forward behind its zero. The name
    // length is 3, for two letters and the zero.
    EXPECT_EQ(std::string("ab\0zz", 5), PreTableTail(stored, &length));
    EXPECT_EQ(3, length);
    ASSERT_EQ(KVNOERROR, stored.SetHTMLTags(KVHTMLTags()));
    // Setting empty tags takes the name away but not the bytes that came after it.
    EXPECT_EQ("zz", PreTableTail(stored, &length));
    EXPECT_EQ(0, length);
    EXPECT_EQ(nullptr, stored.GetTableBody()->GetPrefixGroup()->GetIDNameRecord());
    EXPECT_EQ("", Text(stored.GetTableName()));

    // A signature that is not accepted throws before anything is changed: the name set earlier is
    // still there.
    EXPECT_EQ(KVERR_ASSERT_FAILED, Thrown([&] { table.GetTableBody()->SetHTMLTags(tags, 0xFF7B); }));
    EXPECT_EQ("abc", Text(table.GetTableName()));
    EXPECT_EQ(KVERR_NULL_POINTER_PARAMETER, table.GetHTMLTags(nullptr));
}

TEST_F(TablePropertiesTest, AStoredNameLongerThanItsRecordIsNotRewritten) {
    std::string pre = PreTable(2, 2, 1, "ab");
    pre[42] = 40; // name length beyond the record
    KVNote note;
    KVTable table = StoredTable(pre, &note);
    // A stored name length of 40 reaches past the end of the record, so the end of the old name
    // cannot be trusted and the call leaves the record alone.
    EXPECT_EQ(KVERR_OBJECT_CORRUPTED, table.SetTableName(KVString("x")));
}

TEST_F(TablePropertiesTest, RowSelectionsLiveInANoteItemNamedAfterTheTable) {
    KVNote note;
    KVTable table = CreatedTable(1, 2, &note);
    ASSERT_EQ(KVNOERROR, table.SetTableName(KVString("T1")));
    ASSERT_EQ(KVNOERROR, table.SetRowSelectionFormula(KVFormula("\"2\"")));
    // The item's name is a dollar sign followed by the table's name, and its type shows that it
    // holds a formula.
    EXPECT_EQ(0x600u, note.GetItemType(KVString("$T1")));
    EXPECT_TRUE(table.IsRowSelectionFormula());
    EXPECT_FALSE(table.IsRowSelectionString());
    KVFormula formula;
    ASSERT_EQ(KVNOERROR, table.GetRowSelectionFormula(&formula));
    const KVFormula expected("\"2\"");
    // The lengths are compared with a fatal ASSERT, so the byte comparison that follows stays
    // within both codes.
    ASSERT_EQ(expected.GetCodeLength(), formula.GetCodeLength());
    EXPECT_EQ(0, memcmp(expected.GetCode(), formula.GetCode(), formula.GetCodeLength()));
    KVString string;
    // Asking for the other kind gives a status of its own and does not try to convert.
    EXPECT_EQ(KVERR_TABLE_NO_SELECTION_STRING, table.GetRowSelectionString(&string));

    // A second selection replaces the first, whatever its type.
    ASSERT_EQ(KVNOERROR, table.SetRowSelectionString(KVString("Row 2")));
    EXPECT_TRUE(table.IsRowSelectionString());
    EXPECT_FALSE(table.IsRowSelectionFormula());
    ASSERT_EQ(KVNOERROR, table.GetRowSelectionString(&string));
    EXPECT_EQ("Row 2", Text(string));
    ASSERT_EQ(KVNOERROR, table.SetRowSelectionString(KVString("Row 1")));
    ASSERT_EQ(KVNOERROR, table.GetRowSelectionString(&string));
    EXPECT_EQ("Row 1", Text(string));
    EXPECT_EQ(KVERR_TABLE_NO_SELECTION_FORMULA, table.GetRowSelectionFormula(&formula));
    KVItemArray items;
    ASSERT_EQ(KVNOERROR, note.GetItems(&items));
    uint32_t named = 0;
    // Counts the items by name. Since a note may hold several items of one name, checking that the
    // item exists would not reveal a leftover from an earlier selection.
    for (uint32_t i = 0; i < items.GetCount(); ++i)
        named += Text(items[i].GetName()) == "$T1";
    EXPECT_EQ(1u, named);

    // Renaming the table renames its item; naming it as it is renames the
    // item onto itself, which is refused, and changes nothing.
    ASSERT_EQ(KVNOERROR, table.SetTableName(KVString("T2")));
    EXPECT_FALSE(note.HasItem(KVString("$T1")));
    // The selection is now found through the new name, so the item has moved with its content.
    ASSERT_EQ(KVNOERROR, table.GetRowSelectionString(&string));
    EXPECT_EQ("Row 1", Text(string));
    EXPECT_EQ(KVERR_ITEM_ALREADY_EXISTS, table.SetTableName(KVString("T2")));
    EXPECT_EQ("T2", Text(table.GetTableName()));
    EXPECT_TRUE(note.HasItem(KVString("$T2")));
    ASSERT_EQ(KVNOERROR, table.GetRowSelectionString(&string));
    EXPECT_EQ("Row 1", Text(string));
    // A name whose item exists already is refused and kept.
    ASSERT_EQ(KVNOERROR, note.CreateItem(KVString("$T3"), DATATYPE_TEXT, "x", 1, 0,
                                         KVITEMOPTION_ADD_SAME_NAME, nullptr));
    // The item is checked before the name is changed. Otherwise the table would take the name T3
    // and with it an item that is not its selection.
    EXPECT_EQ(KVERR_ITEM_ALREADY_EXISTS, table.SetTableName(KVString("T3")));
    EXPECT_EQ("T2", Text(table.GetTableName()));
}

TEST_F(TablePropertiesTest, RowSelectionsNeedATableInANote) {
    KVTable table(1, 1);
    KVFormula formula;
    KVString string;
    // Setting needs a note to put the item in. Reading without one is no special case: it reports
    // that there is no selection, and the two questions answer false.
    EXPECT_EQ(KVERR_NOT_NOTE_ITEM, table.SetRowSelectionFormula(KVFormula("1")));
    EXPECT_EQ(KVERR_NOT_NOTE_ITEM, table.SetRowSelectionString(KVString("1")));
    EXPECT_EQ(KVERR_TABLE_NO_SELECTION_FORMULA, table.GetRowSelectionFormula(&formula));
    EXPECT_EQ(KVERR_TABLE_NO_SELECTION_STRING, table.GetRowSelectionString(&string));
    EXPECT_FALSE(table.IsRowSelectionFormula());
    EXPECT_FALSE(table.IsRowSelectionString());
    // A name can be set without a note, as it is kept in the table's own record and there is no
    // item to rename.
    EXPECT_EQ(KVNOERROR, table.SetTableName(KVString("Free")));
    EXPECT_EQ("Free", Text(table.GetTableName()));

    // An unnamed table in a note uses the item "$".
    KVNote note;
    KVTable unnamed = CreatedTable(1, 1, &note);
    // The dollar sign stands alone here because there is no name to follow it.
    ASSERT_EQ(KVNOERROR, unnamed.SetRowSelectionString(KVString("x")));
    EXPECT_TRUE(note.HasItem(KVString("$")));
    KVTable none;
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, none.SetTableName(KVString("x")));
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, Thrown([&] { none.IsRowSelectionString(); }));
}

// --- Saved and read back -------------------------------------------------------------------------

TEST_F(TablePropertiesTest, TablePropertiesSaveAndReadBack) {
    KVNote note;
    KVTable table = CreatedTable(2, 2, &note);
    ASSERT_EQ(KVNOERROR, table.SetRowName(0, KVString("one")));
    ASSERT_EQ(KVNOERROR, table.SetRowTabLabel(1, KVString("Two")));
    ASSERT_EQ(KVNOERROR, table(1, 1).SetTransitionEffect(5));
    ASSERT_EQ(KVNOERROR, table(0, 1).SetVerticalAlignment(2));
    ASSERT_EQ(KVNOERROR, table.GetTableBody()->SetMinimumRowHeight(400));
    // Set after the tab label and the transition effect, because both of those can change the row
    // display themselves. The interval that follows leaves a display of 5 as it is.
    ASSERT_EQ(KVNOERROR, table.SetRowDisplay(5));
    ASSERT_EQ(KVNOERROR, table.SetRowTimeInterval(1500));
    ASSERT_EQ(KVNOERROR, table.GetTableBody()->SetRowSpacing(30));
    table.SetWrapTextAroundTable(1);
    ASSERT_EQ(KVNOERROR, table.SetTableName(KVString("Prices")));

    KVNote reopened;
    KVTable back = SavedAndReloaded(note, &reopened);
    ASSERT_FALSE(back.IsNull());
    EXPECT_EQ("one", Text(back.GetRowName(0)));
    EXPECT_EQ("Two", Text(back.GetRowTabLabel(1)));
    // Row 0 was given no tab label, and saving must not have produced one.
    EXPECT_EQ("", Text(back.GetRowTabLabel(0)));
    EXPECT_EQ(5u, back(1, 1).GetTransitionEffect());
    EXPECT_EQ(2u, back(0, 1).GetVerticalAlignment());
    EXPECT_EQ(400u, back.GetTableBody()->GetMinimumRowHeight());
    EXPECT_EQ(5u, back.GetRowDisplay());
    EXPECT_EQ(1500u, back.GetRowTimeInterval());
    EXPECT_EQ(30u, back.GetTableBody()->GetRowSpacing());
    EXPECT_TRUE(back.GetWrapTextAroundTable());
    EXPECT_EQ("Prices", Text(back.GetTableName()));
    uint16_t length = 0;
    // Checks the stored bytes as well as the getter: the name comes back with its terminating
    // zero, seven bytes in all, and with nothing behind it.
    EXPECT_EQ(std::string("Prices\0", 7), PreTableTail(back, &length));
}

} // namespace
