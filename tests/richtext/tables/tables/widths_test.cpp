// Table geometry: margins and their percentages, column widths, fixed-width
// columns, the width type, minimum widths and the column spacing, each
// laying the cells out again.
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
#include "thrown.h"

namespace {

using namespace rttest;
using tablestest::Thrown;

// Builds a table, changes one geometry setting and compares the cell records that result with
// worked-out edges, in twips of 1440 to the inch. The helpers read the stored records back, so a
// test sees what was written to the cells and to the begin records, not just what a getter
// reports. Tests on a stored table replace note_ first and then rt_, which is taken from it,
// before they look the table up. Refused calls are followed in several tests by a second read
// showing that nothing moved.
class WidthsTest : public tablestest::TableNoteTest {
protected:
    // The edges and fractional width of each row-0 cell.
    static std::string Edges(const KVTable &table) {
        // Cells come out as left-right/fraction with a space between them, so a whole row compares
        // as one string. Only row 0 is read; a test that cares about lower rows has to fetch those
        // cells itself.
        std::string out;
        for (uint32_t c = 0; c < table.GetColumnCount(); ++c) {
            CDTABLECELL record = {};
            // EXPECT is used because ASSERT returns without a value, which does not compile in a
            // function that returns one. On failure the zeroed record is printed.
            EXPECT_EQ(KVNOERROR, table(0, c).GetCDTableCell(&record));
            out += (c ? " " : "") + std::to_string(record.LeftMargin) + "-" +
                   std::to_string(record.RightMargin) + "/" + std::to_string(record.FractionalWidth);
        }
        return out;
    }
    static CDTABLEBEGIN Begin(const KVTable &table) {
        CDTABLEBEGIN begin = {};
        EXPECT_EQ(KVNOERROR, table.GetCDTableBegin(&begin));
        return begin;
    }
    // Follows the record pointer without a check, so the table must have a pre-table begin record.
    // A stored table may have none, in which case GetPreTableBeginRecord returns null.
    static uint32_t PreFlags(const KVTable &table) {
        CDPRETABLEBEGIN pre = {};
        EXPECT_EQ(KVNOERROR,
                  table.GetTableBody()->GetPreTableBeginRecord()->ReadODS(ODS_CDPRETABLEBEGIN, &pre, 0, 1));
        return pre.Flags;
    }
    // A table in the only cell of an outer table whose cell spans
    // 1440 to 4440.
    KVTable NestedInNarrowCell() {
        // The outer table has one automatic column, so moving its right margin to 4440 leaves a
        // cell 3000 twips wide. That differs from the twelve inches used outside a cell, so a
        // percentage shows which base was taken. Only the inner handle is returned; the outer
        // table is reached through the inner body's containing cell.
        KVTable outer = NewTable(1, 1);
        EXPECT_EQ(KVNOERROR, outer.GetTableBody()->SetRightMargin(4440));
        KVTableCell cell = outer(0, 0);
        KVRTCursor at;
        EXPECT_EQ(KVNOERROR, cell.GetEndCursor(&at));
        KVTable inner;
        EXPECT_EQ(KVNOERROR, cell.CreateTable(1, 2, &at, &inner));
        return inner;
    }
};

TEST_F(WidthsTest, TheLeftMarginKeepsTheRightEdgeOfAnAutomaticTableAndMovesAnyOther) {
    KVTable table = NewTable(1, 2);
    KVTableBody *body = table.GetTableBody();
    EXPECT_EQ(1440u, body->GetLeftMargin());
    EXPECT_EQ(30240u, body->GetRightMargin());
    // With the right edge held at 30240 the width drops to 27360, so each column gets 13680 and
    // the inner edge falls at 2880 + 13680 = 16560. The fractional widths are shares and stay at
    // 14400.
    ASSERT_EQ(KVNOERROR, body->SetLeftMargin(2880));
    EXPECT_EQ("2880-16560/14400 16560-30240/14400", Edges(table));
    EXPECT_EQ(30240u, body->GetRightMargin());
    ASSERT_EQ(KVNOERROR, table.SetAutomaticWidth(0));
    // Now the table keeps its width of 27360 and shifts as a whole, so its right edge lands at
    // 1440 + 27360 = 28800.
    ASSERT_EQ(KVNOERROR, body->SetLeftMargin(1440));
    EXPECT_EQ("1440-15120/14400 15120-28800/14400", Edges(table));
    EXPECT_EQ(1440, Begin(table).LeftMargin);
    // The moved right edge may reach 32760 but not pass it. For a width of 27360 the last accepted
    // left margin is therefore 5400, and 5401 is refused.
    EXPECT_EQ(KVERR_TABLE_TOO_WIDE, body->SetLeftMargin(32760 - 27360 + 1));
    EXPECT_EQ(KVNOERROR, body->SetLeftMargin(32760 - 27360));
}

TEST_F(WidthsTest, TheRightMarginIsCheckedAgainstTheLeftAndTheWidestTable) {
    KVTable table = NewTable(1, 2);
    KVTableBody *body = table.GetTableBody();
    // The automatic table shrinks to 15840 - 1440 = 14400, split evenly into two columns of 7200.
    ASSERT_EQ(KVNOERROR, body->SetRightMargin(15840));
    EXPECT_EQ("1440-8640/14400 8640-15840/14400", Edges(table));
    EXPECT_EQ(15840u, body->GetRightMargin());
    EXPECT_EQ(KVERR_TABLE_TOO_WIDE, body->SetRightMargin(32761));
    EXPECT_EQ(KVERR_TABLE_LEFTMARGIN_EXCEEDS_RIGHTMARGIN, body->SetRightMargin(1439));
    // Without automatic width the cells keep their widths, even at a right
    // edge on the left margin.
    ASSERT_EQ(KVNOERROR, table.SetAutomaticWidth(0));
    ASSERT_EQ(KVNOERROR, body->SetRightMargin(1440));
    EXPECT_EQ("1440-8640/14400 8640-15840/14400", Edges(table));
}

TEST_F(WidthsTest, PercentagesReferToTheContainingCellOrToTwelveInches) {
    KVTable table = NewTable(1, 2);
    // Twelve inches are 17280 twips, half of which is 8640. The 400 percent below would come to
    // 69120, beyond the 32760 limit.
    ASSERT_EQ(KVNOERROR, table.GetTableBody()->SetLeftMarginPercent(50));
    EXPECT_EQ(8640u, table.GetTableBody()->GetLeftMargin());
    EXPECT_EQ(KVERR_TABLE_TOO_WIDE, table.GetTableBody()->SetRightMarginPercent(400));

    KVTable inner = NestedInNarrowCell();
    KVTableBody *body = inner.GetTableBody();
    EXPECT_EQ(1440u, body->GetContainerMarginOffset());
    // The cell is 4440 - 1440 = 3000 wide, so half is 1500. The getter adds the container offset
    // of 1440 and returns 2940.
    ASSERT_EQ(KVNOERROR, body->SetLeftMarginPercent(50));
    EXPECT_EQ(1440u + 1500u, body->GetLeftMargin());
    // Plain margins of a nested table are in the cell's coordinates too.
    ASSERT_EQ(KVNOERROR, body->SetLeftMargin(100));
    EXPECT_EQ(1540u, body->GetLeftMargin());
    EXPECT_EQ(0u, table.GetTableBody()->GetContainerMarginOffset());
}

TEST_F(WidthsTest, AColumnWidthIsTakenFromTheFreeColumnsOrChangesTheTable) {
    const struct {
        const char *name;
        int automatic;
        bool fixed;
        const char *edges;
    } kCases[] = {
        // The free columns give up what the column gains.
        {"automatic, free", 1, false, "1440-6240/4800 6240-18240/12000 18240-30240/12000"},
        {"automatic, fixed", 1, true, "1440-6240/0 6240-18240/14400 18240-30240/14400"},
        // The table narrows by what the column loses.
        {"fixed width, free", 0, false, "1440-6240/5760 6240-15840/11520 15840-25440/11520"},
        {"fixed width, fixed", 0, true, "1440-6240/0 6240-15840/14400 15840-25440/14400"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        KVTable table = NewTable(2, 3);
        if (c.fixed) {
            ASSERT_EQ(KVNOERROR, table.SetIsColumnWidthFixed(0, 1));
        }
        if (!c.automatic) {
            ASSERT_EQ(KVNOERROR, table.SetAutomaticWidth(0));
        }
        ASSERT_EQ(KVNOERROR, table.GetTableBody()->SetColumnWidth(0, 4800));
        EXPECT_EQ(c.edges, Edges(table));
        EXPECT_EQ(4800u, table.GetTableBody()->GetColumnWidth(0));
        // Every row follows row 0.
        CDTABLECELL below = {};
        ASSERT_EQ(KVNOERROR, table(1, 2).GetCDTableCell(&below));
        // The text after the last space is the entry for column 2, which the cell in row 1 must
        // match.
        EXPECT_EQ(std::string(c.edges).substr(std::string(c.edges).rfind(' ') + 1),
                  std::to_string(below.LeftMargin) + "-" + std::to_string(below.RightMargin) + "/" +
                      std::to_string(below.FractionalWidth));
    }
}

TEST_F(WidthsTest, ColumnWidthsOutsideTheLimitsAreRefused) {
    KVTable table = NewTable(1, 2);
    KVTableBody *body = table.GetTableBody();
    const std::string before = Edges(table);
    // A column may be 180 to 32760 twips wide. The value 32760 passes that check but is still
    // refused below, with a different status, because the second column no longer fits beside it.
    EXPECT_EQ(KVERR_COLWIDTH_TOO_SMALL, body->SetColumnWidth(0, 179));
    EXPECT_EQ(KVERR_INVALID_CELL_SPACE, body->SetColumnWidth(0, 32761));
    EXPECT_EQ(KVERR_COLUMN_OUT_OF_RANGE, body->SetColumnWidth(2, 1000));
    EXPECT_EQ(KVERR_TABLE_TOO_WIDE, body->SetColumnWidth(0, 32760));
    EXPECT_EQ(before, Edges(table));
    ASSERT_EQ(KVNOERROR, body->SetColumnWidth(0, 180));
    EXPECT_EQ(180u, body->GetColumnWidth(0));
    // A column whose edges are out of order reads as the least width.
    CDTABLECELL record = {};
    ASSERT_EQ(KVNOERROR, table(0, 1).GetCDTableCell(&record));
    // Writing the record directly gives the cell a width of 0, bypassing the checks in
    // SetColumnWidth.
    record.RightMargin = record.LeftMargin;
    ASSERT_EQ(KVNOERROR, table(0, 1).SetCDTableCell(record));
    EXPECT_EQ(180u, body->GetColumnWidth(1));
}

TEST_F(WidthsTest, FixedWidthFlagsLiveInThePreTableBeginRecord) {
    // A stored table without a pre-table begin record has no fixed column.
    const NOTEID id =
        StoreBody({Reference(1) + TextRun(0x0A000001, "x") + TableBegin() + Cell(0, 0, 1440, 11040) +
                   CellText("a") + Cell(0, 1, 11040, 20640) + CellText("b") + TableEnd()});
    note_ = OpenNote(id);
    rt_ = Body(note_);
    KVRTObject found;
    ASSERT_EQ(KVNOERROR, rt_.GetRTContainer().GetRTBaseContainerBody()->FindFirst(KVRTTYPE_TABLE, found));
    KVTable table(found);
    ASSERT_EQ(nullptr, table.GetTableBody()->GetPreTableBeginRecord());
    EXPECT_FALSE(table.GetIsColumnWidthFixed(0));
    EXPECT_FALSE(table.GetIsColumnWidthFixed(64));
    // Columns are numbered from 0, so 2 is past the end of this two-column table. The refused call
    // must not create the record as a side effect, which the next line checks.
    EXPECT_EQ(KVERR_COLWIDTH_EXCEEDS_TABLE_WIDTH, table.SetIsColumnWidthFixed(2, 1));
    EXPECT_EQ(nullptr, table.GetTableBody()->GetPreTableBeginRecord());
    ASSERT_EQ(KVNOERROR, table.SetIsColumnWidthFixed(1, 1));
    ASSERT_NE(nullptr, table.GetTableBody()->GetPreTableBeginRecord());
    EXPECT_TRUE(table.GetIsColumnWidthFixed(1));
    EXPECT_FALSE(table.GetIsColumnWidthFixed(0));
    // Fixing column 1 leaves its edges alone and sets its fraction to 0; column 0, the only free
    // one, takes the whole 28800.
    EXPECT_EQ("1440-11040/28800 11040-20640/0", Edges(table));
    ASSERT_EQ(KVNOERROR, table.SetIsColumnWidthFixed(1, 0));
    EXPECT_FALSE(table.GetIsColumnWidthFixed(1));
}

TEST_F(WidthsTest, WidthTypesSetTheirFlagsInBothRecords) {
    const struct {
        KVTABLEWIDTHTYPE type;
        uint16_t begin;
        uint32_t pre;
        int automatic;
    } kTypes[] = {
        {0, 0x0000, 0x00, 0}, {1, 0x1000, 0x00, 0}, {2, 0x0020, 0x00, 0},
        {3, 0x0001, 0x01, 1}, {4, 0x0001, 0x41, 1},
    };
    // One table goes through all the types in turn, so each step also proves that the bits of the
    // type before it were cleared. The masks 0x1021 and 0x41 cover just the bits listed above.
    KVTable table = NewTable(1, 2);
    for (const auto &t : kTypes) {
        SCOPED_TRACE(t.type);
        ASSERT_EQ(KVNOERROR, table.SetWidthType(t.type));
        EXPECT_EQ(t.type, table.GetWidthType());
        EXPECT_EQ(t.automatic, table.GetAutomaticWidth());
        EXPECT_EQ(t.begin, Begin(table).Flags & 0x1021);
        EXPECT_EQ(t.pre, PreFlags(table) & 0x41);
    }
    EXPECT_EQ(KVERR_INVALID_PARAMETER, table.SetWidthType(5));
    EXPECT_EQ(4u, table.GetWidthType());
    // A fixed column keeps the table begin record's bit clear.
    ASSERT_EQ(KVNOERROR, table.SetWidthType(0));
    ASSERT_EQ(KVNOERROR, table.SetIsColumnWidthFixed(0, 1));
    ASSERT_EQ(KVNOERROR, table.SetAutomaticWidth(1));
    EXPECT_EQ(0, Begin(table).Flags & 0x0001);
    EXPECT_EQ(0x01u, PreFlags(table) & 0x41);
    // The table begin record's bit is clear here, so the type and the automatic width must come
    // from the 0x01 in the pre-table begin record.
    EXPECT_EQ(3u, table.GetWidthType());
    EXPECT_TRUE(table.GetAutomaticWidth());
    // The type it has already lays nothing out again.
    CDTABLECELL record = {};
    ASSERT_EQ(KVNOERROR, table(0, 1).GetCDTableCell(&record));
    // 1234 is a marker: laying the cells out again would overwrite it.
    record.FractionalWidth = 1234;
    ASSERT_EQ(KVNOERROR, table(0, 1).SetCDTableCell(record));
    ASSERT_EQ(KVNOERROR, table.SetWidthType(3));
    ASSERT_EQ(KVNOERROR, table(0, 1).GetCDTableCell(&record));
    EXPECT_EQ(1234, record.FractionalWidth);
}

TEST_F(WidthsTest, AStoredTableWithoutPreTableRecordTakesTypesThatNeedNone) {
    const NOTEID id = StoreBody({Reference(1) + TextRun(0x0A000001, "x") + TableBegin(false, 0x0003) +
                                 Cell(0, 0, 1440, 11040) + CellText("a") + TableEnd()});
    note_ = OpenNote(id);
    rt_ = Body(note_);
    KVRTObject found;
    ASSERT_EQ(KVNOERROR, rt_.GetRTContainer().GetRTBaseContainerBody()->FindFirst(KVRTTYPE_TABLE, found));
    KVTable table(found);
    // The table begin record's automatic-width bit stands alone.
    EXPECT_EQ(3u, table.GetWidthType());
    EXPECT_TRUE(table.GetAutomaticWidth());
    // Type 2 fits in the table begin record, so no pre-table begin record appears. Type 4 needs
    // the 0x40 bit, so setting it creates one.
    ASSERT_EQ(KVNOERROR, table.SetWidthType(2));
    EXPECT_EQ(nullptr, table.GetTableBody()->GetPreTableBeginRecord());
    EXPECT_EQ(2u, table.GetWidthType());
    ASSERT_EQ(KVNOERROR, table.SetWidthType(4));
    ASSERT_NE(nullptr, table.GetTableBody()->GetPreTableBeginRecord());
    EXPECT_EQ(4u, table.GetWidthType());
}

TEST_F(WidthsTest, MinimumWidthsCountNestedTables) {
    KVTable table = NewTable(1, 3);
    // Each column counts for at least 180, so three give 540. Below, the two inner columns need
    // 360, which raises the outer cell's minimum from 180 to 360.
    EXPECT_EQ(540u, table.GetTableBody()->GetMinimumDisplayWidth());
    KVTable inner = NestedInNarrowCell();
    EXPECT_EQ(360u, inner.GetTableBody()->GetMinimumDisplayWidth());
    KVTableBody *outer = inner.GetTableBody()->GetContainingTableCellBody()->GetTableBody();
    EXPECT_EQ(360u, outer->GetMinimumColumnWidth(0));
    EXPECT_EQ(360u, outer->GetMinimumDisplayWidth());
}

TEST_F(WidthsTest, TheColumnSpacingMovesEveryCellsInnerEdges) {
    KVTable table = NewTable(2, 2);
    KVTableBody *body = table.GetTableBody();
    // The spacing is taken off both sides of every cell: 1440 to 15840 becomes 1450 to 15830,
    // leaving 20 between neighbours. The two record fields can differ, holding 10 and 40 here but
    // both 100 further down.
    ASSERT_EQ(KVNOERROR, body->SetColumnSpacing(10));
    EXPECT_EQ(10, Begin(table).V4HorizInterCellSpace);
    EXPECT_EQ(40, Begin(table).HorizInterCellSpace);
    EXPECT_EQ("1450-15830/14400 15850-30230/14400", Edges(table));
    // The new spacing replaces the old one instead of adding to it: the first left edge is 1440 +
    // 100 = 1540, not 1550.
    ASSERT_EQ(KVNOERROR, body->SetColumnSpacing(100));
    EXPECT_EQ(100, Begin(table).V4HorizInterCellSpace);
    EXPECT_EQ(100, Begin(table).HorizInterCellSpace);
    EXPECT_EQ("1540-15740/14400 15940-30140/14400", Edges(table));
    CDTABLECELL below = {};
    ASSERT_EQ(KVNOERROR, table(1, 1).GetCDTableCell(&below));
    EXPECT_EQ(15940, below.LeftMargin);
    // The spacing it has already touches no cell.
    CDTABLECELL record = {};
    ASSERT_EQ(KVNOERROR, table(0, 1).GetCDTableCell(&record));
    record.FractionalWidth = 1234;
    ASSERT_EQ(KVNOERROR, table(0, 1).SetCDTableCell(record));
    ASSERT_EQ(KVNOERROR, body->SetColumnSpacing(100));
    ASSERT_EQ(KVNOERROR, table(0, 1).GetCDTableCell(&record));
    EXPECT_EQ(1234, record.FractionalWidth);
    // The handle's spacing in its units.
    table.SetUnits(KVUNITS_TWIPS);
    ASSERT_EQ(KVNOERROR, table.SetColumnSpacing(50.0));
    EXPECT_DOUBLE_EQ(50.0, table.GetColumnSpacing());
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, KVTable().SetColumnSpacing(1.0));
}

TEST_F(WidthsTest, TheLargestColumnSpacingLeavesEveryColumnTheLeastWidth) {
    KVTable one = NewTable(1, 1);
    // Every column needs twice the spacing plus 180 within 32760. One column allows 2 * 16290 +
    // 180 = 32760 exactly.
    EXPECT_EQ(KVERR_INVALID_CELL_SPACE, one.GetTableBody()->SetColumnSpacing(16291));
    EXPECT_EQ(KVNOERROR, one.GetTableBody()->SetColumnSpacing(16290));
    KVTable wide = NewTable(1, 64);
    // For 64 columns, 166 would need 64 * 512 = 32768, just over the limit, while 165 needs 64 *
    // 510 = 32640.
    EXPECT_EQ(KVERR_INVALID_CELL_SPACE, wide.GetTableBody()->SetColumnSpacing(166));
    EXPECT_EQ(KVNOERROR, wide.GetTableBody()->SetColumnSpacing(165));
}

TEST_F(WidthsTest, TheHandleWorksInItsUnitsAndTheDefinitionBeforeTheTableFollows) {
    KVTable table = NewTable(1, 2);
    table.SetUnits(KVUNITS_INCHES);
    EXPECT_DOUBLE_EQ(1.0, table.GetLeftMargin());
    EXPECT_DOUBLE_EQ(21.0, table.GetRightMargin());
    EXPECT_DOUBLE_EQ(10.0, table.GetColumnWidth(1));
    ASSERT_EQ(KVNOERROR, table.SetLeftMargin(2.0));
    EXPECT_DOUBLE_EQ(2.0, table.GetLeftMargin());
    KVRTObject found;
    KVRTBaseContainerBody *top = rt_.GetRTContainer().GetRTBaseContainerBody();
    // The paragraph definition before the table has to carry the new margin too: 2.0 inches read
    // back as 2880 twips.
    ASSERT_EQ(KVNOERROR, top->FindPrevious(KVRTObject(table.GetTableBody()), KVRTTYPE_PAB_DEFINITION, found));
    KVPABDefinition before(found);
    ASSERT_EQ(KVNOERROR, before.SetUnits(KVUNITS_TWIPS));
    EXPECT_DOUBLE_EQ(2880.0, before.GetLeftMargin());
    ASSERT_EQ(KVNOERROR, table.SetRightMargin(20.0));
    EXPECT_DOUBLE_EQ(20.0, table.GetRightMargin());
    ASSERT_EQ(KVNOERROR, table.SetColumnWidth(0, 5.0));
    EXPECT_DOUBLE_EQ(5.0, table.GetColumnWidth(0));
    // A negative width is thrown, not returned, hence the Thrown wrapper.
    EXPECT_EQ(KVERR_INVALID_PARAMETER, Thrown([&] { table.SetColumnWidth(0, -1.0); }));
    ASSERT_EQ(KVNOERROR, table.SetIsColumnWidthFixed(1, 1));
    EXPECT_TRUE(table.GetIsColumnWidthFixed(1));

    // A free-standing table has no definition before it: it changes all
    // the same.
    KVTable alone(1, 2);
    alone.SetUnits(KVUNITS_TWIPS);
    // KVWARN_NOT_FOUND reports only the absent definition; the margin is set all the same. The 10
    // percent below is taken from 17280 and gives 1728.
    EXPECT_EQ(KVWARN_NOT_FOUND, alone.SetLeftMargin(2000.0));
    EXPECT_DOUBLE_EQ(2000.0, alone.GetLeftMargin());
    EXPECT_EQ(KVWARN_NOT_FOUND, alone.SetLeftMarginPercent(10));
    EXPECT_DOUBLE_EQ(1728.0, alone.GetLeftMargin());

    KVTable empty;
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, empty.SetLeftMargin(1.0));
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, empty.SetRightMarginPercent(10));
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, empty.SetColumnWidth(0, 1.0));
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, empty.SetIsColumnWidthFixed(0, 1));
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, empty.SetAutomaticWidth(1));
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, Thrown([&] { empty.GetLeftMargin(); }));
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, Thrown([&] { empty.GetWidthType(); }));
    // On an empty handle SetWidthType throws, whereas the setters above return the same status.
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, Thrown([&] { empty.SetWidthType(1); }));
}

} // namespace
