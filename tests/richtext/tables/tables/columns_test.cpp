// Columns of tables: appended, inserted and deleted, with the cells laid
// out again, the fixed-width flags, labels, merged regions and column
// paragraph definitions following, and the result saved and read back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../../records/load/load_fixture.h"
#include "../../rtrecords.h"
#include "folio/ods.h"
#include "kvapi/richtext/format/kvpabdef.h"
#include "kvapi/richtext/model/kvrtcrsr.h"
#include "kvapi/richtext/tables/kvrttabc.h"
#include "tables_fixture.h"

namespace {

using namespace rttest;

// Checks how a table is laid out again when columns are appended, inserted or deleted. The helpers
// turn a table into short strings, edges and fixed flags, so that a whole layout is compared in
// one line. Edges also verifies that each cell stands where its record says, and
// ExpectColumnDefinitions that the paragraph definitions followed the columns. The numbers rest on
// a new table reaching from 1440 to 30240 twips, 28800 wide, with its columns equally wide.
// Fractional widths are shares of 28800 whatever the real width, and a fixed column has 0.
class ColumnsTest : public tablestest::TableNoteTest {
protected:
    // Walks the direct children only and skips those that are not cells, so the cells of a nested
    // table are not counted. The order is that of the children, not of the row and column numbers
    // the cells carry.
    static std::vector<const KVTableCellBody *> Cells(const KVTable &table) {
        std::vector<const KVTableCellBody *> cells;
        const KVRTBaseContainerBody *body = table.GetRTBaseContainerBody();
        for (uint32_t i = 0; i < body->GetChildCount(); ++i)
            if (body->GetChild(i)->IsType(KVRTTYPE_TABLECELL))
                cells.push_back(static_cast<const KVTableCellBody *>(body->GetChild(i)));
        return cells;
    }
    // The edges and fractional width of each cell in child order, rows
    // apart by "|"; a cell whose record or body stands elsewhere than its
    // place in the sequence is marked "!".
    static std::string Edges(const KVTable &table) {
        std::string out;
        uint32_t at = 0;
        const uint32_t columns = table.GetColumnCount();
        for (const KVTableCellBody *cell : Cells(table)) {
            CDTABLECELL record = {};
            EXPECT_EQ(KVNOERROR, cell->GetCDTableCell(&record));
            if (at > 0 && at % columns == 0)
                out += "|";
            else if (at > 0)
                out += " ";
            // The sequence number gives the place a cell ought to have: with 4 columns, cell 6
            // belongs in row 1, column 2. Body and record each keep their own row and column, so
            // both are compared.
            const bool placed = cell->GetRowIndex() == at / columns &&
                                cell->GetColumnIndex() == at % columns && record.Row == at / columns &&
                                record.Column == at % columns;
            // Written as left-right/fraction: a first cell from 1440 to 8640 with a quarter share
            // reads "1440-8640/7200".
            out += (placed ? "" : "!") + std::to_string(record.LeftMargin) + "-" +
                   std::to_string(record.RightMargin) + "/" + std::to_string(record.FractionalWidth);
            ++at;
        }
        return out;
    }
    // One character for each column, "x" for fixed: "-x-" is a table of three columns with the
    // middle one fixed.
    static std::string Fixed(const KVTable &table) {
        std::string out;
        for (uint32_t c = 0; c < table.GetColumnCount(); ++c)
            out += table.GetIsColumnWidthFixed(c) ? "x" : "-";
        return out;
    }
    static CDPRETABLEBEGIN Pre(const KVTable &table) {
        CDPRETABLEBEGIN pre = {};
        // EXPECT and not ASSERT, because gtest's ASSERT macros can only be used in functions
        // returning void. After a failed read the caller gets the zeroed record.
        EXPECT_EQ(KVNOERROR,
                  table.GetTableBody()->GetPreTableBeginRecord()->ReadODS(ODS_CDPRETABLEBEGIN, &pre, 0, 1));
        return pre;
    }
    // Each column's definition stands in its row-0 cell with that cell's
    // margins, and every cell refers to its column's definition.
    static void ExpectColumnDefinitions(const KVTable &table) {
        for (uint32_t c = 0; c < table.GetColumnCount(); ++c) {
            SCOPED_TRACE("column " + std::to_string(c));
            KVTableCellBody *top = table(0, c).GetTableCellBody();
            KVRTObject found;
            // A failed ASSERT leaves only this helper; the calling test goes on.
            ASSERT_EQ(KVNOERROR, top->FindFirst(KVRTTYPE_PAB_DEFINITION, found));
            KVPABDefinition definition(found);
            const uint16_t id = definition.GetPABID();
            uint32_t left = 0, right = 0;
            ASSERT_EQ(KVNOERROR, top->GetCellMarginData(&left, &right, nullptr, nullptr));
            // The expected margins are not written out here. They come from a fresh definition
            // given the same cell edges, so the check holds for any column width.
            KVPABDefinition expected(1, KVUNITS_TWIPS, 0x0080);
            ASSERT_EQ(KVNOERROR, expected.SetTableCellMargins(left, right));
            // Both definitions must be in twips before their margins can be compared.
            ASSERT_EQ(KVNOERROR, definition.SetUnits(KVUNITS_TWIPS));
            EXPECT_DOUBLE_EQ(expected.GetLeftMargin(), definition.GetLeftMargin());
            EXPECT_DOUBLE_EQ(expected.GetRightMargin(), definition.GetRightMargin());
            // Includes row 0: the cell holding the definition refers to it like the cells below.
            for (uint32_t r = 0; r < table.GetRowCount(); ++r) {
                uint16_t ref = 0;
                ASSERT_EQ(KVNOERROR, table(r, c).GetTableCellBody()->GetPABReferencePABID(ref));
                EXPECT_EQ(id, ref);
            }
        }
    }
};

TEST_F(ColumnsTest, AnAutomaticTableKeepsItsWidthWhenColumnsAreAppended) {
    // Three columns of 9600 become four of 7200 (28800 / 4), and the right edge stays at 30240.
    KVTable table = NewTable(2, 3);
    Fill(table, {"a", "b", "c", "d", "e", "f"});
    ASSERT_EQ(KVNOERROR, table.AppendColumns(1));
    const std::string row = "1440-8640/7200 8640-15840/7200 15840-23040/7200 23040-30240/7200";
    EXPECT_EQ(row + "|" + row, Edges(table));
    EXPECT_EQ("a\tb\tc\t\nd\te\tf\t", TextOf(table));
    EXPECT_EQ(4u, table.GetColumnCount());
    EXPECT_EQ(4, Pre(table).Columns);
    ExpectColumnDefinitions(table);
}

TEST_F(ColumnsTest, ATableWithoutAutomaticWidthGrowsByTheAverageShareButNotPastTheLimit) {
    // The columns are 9600 wide, so one more would take the right edge from 30240 to 39840. Capped
    // at 32760, the table is 31320 wide and each of the four columns gets 7830.
    KVTable table = NewTable(1, 3);
    ASSERT_EQ(KVNOERROR, table.SetAutomaticWidth(0));
    ASSERT_EQ(KVNOERROR, table.AppendColumns(1));
    // The average share would reach 39840: the table stops at 32760.
    EXPECT_EQ("1440-9270/7200 9270-17100/7200 17100-24930/7200 24930-32760/7200", Edges(table));

    KVTable narrow = NewTable(1, 2);
    // Narrowed to 14400 twips, two columns of 7200, so that a third of the same width ends at
    // 23040, well below the limit, and the old columns keep their edges.
    ASSERT_EQ(KVNOERROR, narrow.GetTableBody()->SetRightMargin(15840));
    ASSERT_EQ(KVNOERROR, narrow.SetAutomaticWidth(0));
    EXPECT_EQ("1440-8640/14400 8640-15840/14400", Edges(narrow));
    ASSERT_EQ(KVNOERROR, narrow.AppendColumns(1));
    EXPECT_EQ("1440-8640/9600 8640-15840/9600 15840-23040/9600", Edges(narrow));
}

TEST_F(ColumnsTest, InsertedColumnsShiftTheFixedWidthFlagsAndTheFixedColumnKeepsItsWidth) {
    KVTable table = NewTable(2, 3);
    Fill(table, {"a", "b", "c", "d", "e", "f"});
    // The column is fixed at the width it has now, 9600.
    ASSERT_EQ(KVNOERROR, table.SetIsColumnWidthFixed(1, 1));
    EXPECT_EQ("-x-", Fixed(table));
    ASSERT_EQ(KVNOERROR, table.InsertColumns(0, 1));
    EXPECT_EQ("--x-", Fixed(table));
    // The fixed column has moved from 1 to 2 and still takes 9600. The other 19200 twips are split
    // among three free columns, 6400 each, and their fractions are 28800 / 3 = 9600.
    const std::string row = "1440-7840/9600 7840-14240/9600 14240-23840/0 23840-30240/9600";
    EXPECT_EQ(row + "|" + row, Edges(table));
    EXPECT_EQ("\ta\tb\tc\n\td\te\tf", TextOf(table));
    ExpectColumnDefinitions(table);

    // The new columns go in before column 3, so "c" moves from column 3 to column 5 and the fixed
    // column on the left stays where it is.
    ASSERT_EQ(KVNOERROR, table.InsertColumns(3, 2));
    EXPECT_EQ("--x---", Fixed(table));
    EXPECT_EQ("\ta\tb\t\t\tc\n\td\te\t\t\tf", TextOf(table));
    EXPECT_EQ(6, Pre(table).Columns);
    ExpectColumnDefinitions(table);
}

TEST_F(ColumnsTest, DeletedColumnsTakeTheirFlagsWithThemAndTheRestShareTheWidth) {
    KVTable table = NewTable(2, 4);
    Fill(table, {"a", "b", "c", "d", "e", "f", "g", "h"});
    ASSERT_EQ(KVNOERROR, table.SetIsColumnWidthFixed(2, 1));
    ASSERT_EQ(KVNOERROR, table.SetIsColumnWidthFixed(3, 1));
    // The arguments are first column and count: columns 1 and 2 go, and old column 3 becomes
    // column 1 with its flag.
    ASSERT_EQ(KVNOERROR, table.DeleteColumns(1, 2));
    EXPECT_EQ("-x", Fixed(table));
    // Columns 2 and 3 no longer exist. Asking about them gives false and not an error.
    EXPECT_FALSE(table.GetIsColumnWidthFixed(2));
    EXPECT_FALSE(table.GetIsColumnWidthFixed(3));
    // Only the bits of the two remaining columns may be set in the stored record; a stale bit
    // would make a column added later look fixed.
    EXPECT_EQ(0u, Pre(table).ColumnSizingBits1 & ~0x3u);
    // The fixed column keeps its 7200 twips, and the one free column takes the remaining 21600.
    const std::string row = "1440-23040/28800 23040-30240/0";
    EXPECT_EQ(row + "|" + row, Edges(table));
    EXPECT_EQ("a\td\ne\th", TextOf(table));
    EXPECT_EQ(2, Pre(table).Columns);
    ExpectColumnDefinitions(table);

    // The last column, then the first.
    ASSERT_EQ(KVNOERROR, table.AppendColumns(1));
    ASSERT_EQ(KVNOERROR, table.DeleteColumns(2, 1));
    EXPECT_EQ("a\td\ne\th", TextOf(table));
    ASSERT_EQ(KVNOERROR, table.DeleteColumns(0, 1));
    EXPECT_EQ("d\nh", TextOf(table));
    // The only column left is the fixed one, which shows that its flag moved down from 1 to 0.
    EXPECT_EQ("x", Fixed(table));
    ExpectColumnDefinitions(table);
}

TEST_F(ColumnsTest, RowLabelsStayWithTheFirstCellOfTheirRow) {
    KVTable table = NewTable(2, 3);
    ASSERT_EQ(KVNOERROR, table.SetRowTabLabel(0, KVString("one")));
    ASSERT_EQ(KVNOERROR, table.SetRowTabLabel(1, KVString("two")));
    ASSERT_EQ(KVNOERROR, table.SetRowName(1, KVString("second")));
    // This leaves the first cells in place; the next deletion removes them, and their labels and
    // names must pass to the cells that become first.
    ASSERT_EQ(KVNOERROR, table.DeleteColumns(1, 1));
    EXPECT_EQ("one", std::string(table.GetRowTabLabel(0).GetTextPtr()));
    ASSERT_EQ(KVNOERROR, table.DeleteColumns(0, 1));
    EXPECT_EQ("one", std::string(table.GetRowTabLabel(0).GetTextPtr()));
    EXPECT_EQ("two", std::string(table.GetRowTabLabel(1).GetTextPtr()));
    EXPECT_EQ("second", std::string(table.GetRowName(1).GetTextPtr()));
    // Now the first cells are new ones, and the labels have to move back to the left into them.
    ASSERT_EQ(KVNOERROR, table.InsertColumns(0, 2));
    EXPECT_EQ("two", std::string(table.GetRowTabLabel(1).GetTextPtr()));
    EXPECT_EQ("second", std::string(table.GetRowName(1).GetTextPtr()));
    // Column 2 is the cell that carried the label before the insertion, so a label copied instead
    // of moved would show up here.
    for (uint32_t c = 1; c < 3; ++c)
        EXPECT_EQ(nullptr, table(1, c).GetTableCellBody()->GetExtraRecord(KVTableCellBody::kTabLabel));
    KVTable back = SavedAndReloaded();
    EXPECT_EQ("one", std::string(back.GetRowTabLabel(0).GetTextPtr()));
    EXPECT_EQ("second", std::string(back.GetRowName(1).GetTextPtr()));
}

TEST_F(ColumnsTest, RefusalsLeaveTheTableAsItWas) {
    KVTable table = NewTable(2, 3);
    const std::string before = Edges(table);
    // The calls run while the array is being filled, all on the same table. A refusal that changed
    // something would spoil the later answers or the comparison with the edges taken before.
    const struct {
        KVSTATUS got, want;
    } kRefusals[] = {
        {table.AppendColumns(0), KVERR_COUNT_CANNOT_BE_ZERO},
        {table.InsertColumns(0, 0), KVERR_COUNT_CANNOT_BE_ZERO},
        {table.DeleteColumns(0, 0), KVERR_COUNT_CANNOT_BE_ZERO},
        // The column is tested before the count.
        {table.InsertColumns(3, 0), KVERR_COLUMN_OUT_OF_RANGE},
        {table.InsertColumns(3, 1), KVERR_COLUMN_OUT_OF_RANGE},
        {table.AppendColumns(62), KVERR_COUNT_EXCEEDS_MAXCOLUMNS},
        {table.InsertColumns(1, 62), KVERR_COUNT_EXCEEDS_MAXCOLUMNS},
        {table.DeleteColumns(3, 1), KVERR_COLUMN_OUT_OF_RANGE},
        {table.DeleteColumns(0, 3), KVERR_CANNOT_DELETE_ALL},
        {table.DeleteColumns(1, 3), KVERR_CANNOT_DELETE_PAST_END},
        {KVTable().AppendColumns(1), KVERR_OBJECT_NOT_INITIALIZED},
        {KVTable().InsertColumns(0, 1), KVERR_OBJECT_NOT_INITIALIZED},
        {KVTable().DeleteColumns(0, 1), KVERR_OBJECT_NOT_INITIALIZED},
    };
    for (const auto &r : kRefusals)
        EXPECT_EQ(r.want, r.got);
    EXPECT_EQ(before, Edges(table));
    EXPECT_EQ(3u, table.GetColumnCount());
}

TEST_F(ColumnsTest, SixtyFourColumnsAreTheMostAndStillDelete) {
    KVTable table = NewTable(1, 60);
    // 60 + 5 = 65 is one too many, while the 4 appended next reach the limit of 64 exactly.
    EXPECT_EQ(KVERR_COUNT_EXCEEDS_MAXCOLUMNS, table.AppendColumns(5));
    ASSERT_EQ(KVNOERROR, table.AppendColumns(4));
    EXPECT_EQ(64u, table.GetColumnCount());
    // No column narrower than 180 twips.
    for (uint32_t c = 0; c < 64; ++c)
        EXPECT_GE(table.GetTableBody()->GetColumnWidth(c), 180u);
    EXPECT_EQ(KVERR_COUNT_EXCEEDS_MAXCOLUMNS, table.InsertColumns(0, 1));
    // Deleting one column from the full table makes room for exactly one insertion.
    ASSERT_EQ(KVNOERROR, table.DeleteColumns(63, 1));
    ASSERT_EQ(KVNOERROR, table.InsertColumns(0, 1));
    EXPECT_EQ(64, Pre(table).Columns);
}

TEST_F(ColumnsTest, ColumnsThatCannotFitAtTheLeastWidthMakeTheTableTooWide) {
    KVTable table = NewTable(1, 2);
    KVTableBody *body = table.GetTableBody();
    // Column 0 is held at 14400 twips, half of the new table, so only column 1 can give way.
    ASSERT_EQ(KVNOERROR, table.SetIsColumnWidthFixed(0, 1));
    // With automatic width the right edge stays: the free column shrinks
    // to the least width.
    ASSERT_EQ(KVNOERROR, body->SetLeftMargin(18000));
    EXPECT_EQ("18000-32400/0 32400-32580/28800", Edges(table));
    const std::string before = Edges(table);
    // Two more would make three free columns: 18000 + 14400 + 3 * 180 = 32940, past 32760. Both
    // calls must refuse before they change any cell.
    EXPECT_EQ(KVERR_TABLE_TOO_WIDE, table.AppendColumns(2));
    EXPECT_EQ(KVERR_TABLE_TOO_WIDE, table.InsertColumns(1, 2));
    EXPECT_EQ(before, Edges(table));
    EXPECT_EQ(2u, table.GetColumnCount());
    // One more fits to the twip: 18000 + 14400 + 2 * 180 = 32760.
    ASSERT_EQ(KVNOERROR, table.AppendColumns(1));
    EXPECT_EQ("18000-32400/0 32400-32580/14400 32580-32760/14400", Edges(table));
}

TEST_F(ColumnsTest, MergedRegionsGrowAndShrinkWithColumnsInsideThem) {
    KVTable table = NewTable(2, 3);
    Fill(table, {"a", "b", "c", "d", "e", "f"});
    ASSERT_EQ(KVNOERROR, table.MergeCells(0, 0, 1, 1));
    // Written as rows x columns, read from the one cell of the region that is not covered.
    auto spans = [&](uint32_t row, uint32_t column) {
        const KVTableCellBody *cell = table(row, column).GetTableCellBody();
        return std::to_string(cell->GetCDTableCellRowSpan()) + "x" +
               std::to_string(cell->GetCDTableCellColumnSpan());
    };
    // One character for each cell in child order, with no mark between rows. The vertical flag is
    // tested first and wins if both are set.
    auto covered = [&] {
        std::string out;
        for (const KVTableCellBody *cell : Cells(table))
            out += (cell->GetCDTableCellFlags() & KVTABLECELL_FLAG_VMERGED)   ? "v"
                   : (cell->GetCDTableCellFlags() & KVTABLECELL_FLAG_HMERGED) ? "h"
                                                                              : "-";
        return out;
    };
    // The region keeps its bottom right cell, (1,1): the row above is covered vertically and the
    // cell to its left horizontally. The spans are therefore read at (1,1), not at (0,0).
    EXPECT_EQ("vv-h--", covered());
    // After the region: it keeps its span and reaches over its columns.
    ASSERT_EQ(KVNOERROR, table.AppendColumns(1));
    EXPECT_EQ("2x2", spans(1, 1));
    CDTABLECELL merged = {};
    ASSERT_EQ(KVNOERROR, table(1, 1).GetCDTableCell(&merged));
    EXPECT_EQ(1440, merged.LeftMargin);
    // The columns are now 7200 wide, and the merged cell spans two of them: 1440 + 2 * 7200 =
    // 15840. Its record starts at the left edge of the region, not of its own column 1.
    EXPECT_EQ(15840, merged.RightMargin);
    // Inside the region: it covers the new column too.
    ASSERT_EQ(KVNOERROR, table.InsertColumns(1, 1));
    // The column went in to the left of the visible cell, which is now at (1,2).
    EXPECT_EQ("2x3", spans(1, 2));
    EXPECT_EQ("vvv--hh---", covered());
    ASSERT_EQ(KVNOERROR, table(1, 2).GetCDTableCell(&merged));
    uint32_t left = 0;
    ASSERT_EQ(KVNOERROR, table(1, 0).GetTableCellBody()->GetLeftMargin(left));
    EXPECT_EQ(left, merged.LeftMargin);
    // Deleting inside it narrows it; deleting its left part leaves it
    // starting at column 0.
    ASSERT_EQ(KVNOERROR, table.DeleteColumns(1, 1));
    EXPECT_EQ("2x2", spans(1, 1));
    EXPECT_EQ("vv--h---", covered());
    // The region is down to one column, and its visible cell lands in column 0 with only the cell
    // above it still covered.
    ASSERT_EQ(KVNOERROR, table.DeleteColumns(0, 1));
    EXPECT_EQ("2x1", spans(1, 0));
    EXPECT_EQ("v-----", covered());
    // The text "e" belongs to the visible cell and must outlast all the changes around it.
    EXPECT_NE(std::string::npos, TextOf(table).find("e"));
}

TEST_F(ColumnsTest, ChangedColumnsSaveAndReadBackTheSame) {
    KVTable table = NewTable(3, 2);
    Fill(table, {"a", "b", "c", "d", "e", "f"});
    // Row 0 goes from "a b" to "a _ _ b", then "a _ _ b _", and without its first column ends as
    // "_ _ b _".
    ASSERT_EQ(KVNOERROR, table.InsertColumns(1, 2));
    ASSERT_EQ(KVNOERROR, table.AppendColumns(1));
    ASSERT_EQ(KVNOERROR, table.DeleteColumns(0, 1));
    const std::string edges = Edges(table), text = TextOf(table);
    EXPECT_EQ("\t\tb\t\n\t\td\t\n\t\tf\t", text);
    KVTable back = SavedAndReloaded();
    EXPECT_EQ(4u, back.GetColumnCount());
    EXPECT_EQ(3u, back.GetRowCount());
    // Compared with the strings taken before the save, so the reload must give the same edges and
    // fractions, not just the same column count.
    EXPECT_EQ(edges, Edges(back));
    EXPECT_EQ(text, TextOf(back));
    ExpectColumnDefinitions(back);
}

TEST_F(ColumnsTest, ANestedTablesNewCellsTakeTheNestedSignature) {
    KVTable outer = NewTable(1, 1);
    KVTableCell cell = outer(0, 0);
    KVRTCursor at;
    ASSERT_EQ(KVNOERROR, cell.GetEndCursor(&at));
    KVTable inner;
    ASSERT_EQ(KVNOERROR, cell.CreateTable(1, 2, &at, &inner));
    // Cells are added both at the end and at the front, so each way of making them is covered.
    ASSERT_EQ(KVNOERROR, inner.AppendColumns(1));
    ASSERT_EQ(KVNOERROR, inner.InsertColumns(0, 1));
    // Old and new cells alike must carry the nested signature.
    for (const KVTableCellBody *c : Cells(inner)) {
        CDTABLECELL record = {};
        ASSERT_EQ(KVNOERROR, c->GetCDTableCell(&record));
        EXPECT_EQ(0xD0, record.Header.Signature);
    }
    KVTable back = SavedAndReloaded();
    KVRTObject nested;
    ASSERT_EQ(KVNOERROR, back(0, 0).GetTableCellBody()->FindFirst(KVRTTYPE_TABLE, nested));
    EXPECT_EQ(4u, KVTable(nested).GetColumnCount());
}

} // namespace
