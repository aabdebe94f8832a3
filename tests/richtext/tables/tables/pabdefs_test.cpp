// The paragraph definitions of table columns: each column's definition in
// its row-0 cell, the cells' references to it, definitions borrowed from
// and lent to other tables, renumbering, and the paragraph-style answers
// of cells and tables.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../../records/load/load_fixture.h"
#include "../../rtrecords.h"
#include "kvapi/richtext/format/kvpabdef.h"
#include "kvapi/richtext/format/kvparagr.h"
#include "kvapi/richtext/format/kvparstl.h"
#include "kvapi/richtext/tables/kvrttabc.h"
#include "thrown.h"

namespace {

using namespace rttest;
using loadtest::RichTextLoadTest;

using tablestest::Thrown;

// Holds the note and its rich text as members, so that a table handle returned by Tables still has
// its document behind it while the test runs. A second call of Tables replaces both, which the
// tests that loop over two variants rely on for a fresh start.
class TablePABTest : public RichTextLoadTest {
protected:
    // The rich text goes before the note it was opened from, and both go before the base fixture
    // does its own teardown, so no member still refers to the document at that point.
    void TearDown() override {
        rt_ = KVRichText();
        note_ = KVNote();
        RichTextLoadTest::TearDown();
    }
    // count tables of rows x columns created one after another in a note.
    std::vector<KVTable> Tables(uint32_t count, uint32_t rows = 2, uint32_t columns = 3) {
        // One stored line of text is enough of a body to create tables in. Its reference uses ID
        // 1.
        note_ = OpenNote(StoreBody({Reference(1) + TextRun(0x0A000001, "before")}));
        rt_ = Body(note_);
        // The vector gets its full size first, so the address passed to CreateTable is the
        // handle's final place and no later growth moves it.
        std::vector<KVTable> tables(count);
        for (KVTable &table : tables)
            EXPECT_EQ(KVNOERROR, rt_.CreateTable(rows, columns, nullptr, &table));
        return tables;
    }
    // Hands out a raw pointer that the caller does not own. The tests keep it across several
    // calls, so the table has to stay alive for as long as the pointer is used.
    static KVTableCellBody *CellOf(const KVTable &table, uint32_t row, uint32_t column) {
        return table(row, column).GetTableCellBody();
    }
    // Uses EXPECT because a fatal ASSERT cannot be used in a function that returns a value. After
    // a failure the test goes on with whatever is in id, which starts at 0.
    static uint16_t RefID(const KVTable &table, uint32_t row, uint32_t column) {
        uint16_t id = 0;
        EXPECT_EQ(KVNOERROR, CellOf(table, row, column)->GetPABReferencePABID(id));
        return id;
    }
    // The ID of the cell's first definition, 0 when it holds none.
    static uint16_t DefID(const KVTable &table, uint32_t row, uint32_t column) {
        // Any status but success counts as "no definition", so a cell that has merely a reference
        // gives 0. The tests use that 0 to show that a definition is absent.
        KVRTObject found;
        if (CellOf(table, row, column)->FindFirst(KVRTTYPE_PAB_DEFINITION, found) != KVNOERROR)
            return 0;
        return KVPABDefinition(found).GetPABID();
    }
    // Column of table takes the other's definition: its own goes, and
    // every cell of it refers to the ID.
    static void Borrow(KVTable &table, uint32_t column, uint16_t id) {
        // The definition has to go before the IDs are set. SetPABID also renumbers a definition it
        // finds in the cell, so with the old one still in row 0 the column would hold a second
        // definition under the lent ID instead of borrowing one. A failing ASSERT here leaves this
        // helper but does not end the calling test.
        KVPABDefinition dropped;
        ASSERT_EQ(KVNOERROR, CellOf(table, 0, column)->RemoveParagraphDefinition(&dropped));
        for (uint32_t row = 0; row < table.GetRowCount(); ++row)
            ASSERT_EQ(KVNOERROR, CellOf(table, row, column)->SetPABID(id));
    }
    KVNote note_;
    KVRichText rt_;
};

// --- Cells ----------------------------------------------------------------------------------------

TEST_F(TablePABTest, EveryCellOfAColumnRefersToTheDefinitionInRowZero) {
    // The handle is copied out of a temporary vector. The table itself stays in the rich text held
    // by the fixture.
    KVTable table = Tables(1)[0];
    for (uint32_t column = 0; column < 3; ++column) {
        KVTableCellBody *top = CellOf(table, 0, column), *below = CellOf(table, 1, column);
        uint32_t id = 0, belowID = 0;
        KVPABDefinition definition;
        // The answer is true where the cell holds the definition itself, and then both outputs are
        // filled.
        ASSERT_TRUE(top->GetCellPABDefinition(&id, &definition));
        EXPECT_EQ(id, definition.GetPABID());
        EXPECT_TRUE(top->ContainsPABDef(static_cast<uint16_t>(id)));
        // The neighbouring number shows that the ID is compared, and that having some definition
        // is not enough.
        EXPECT_FALSE(top->ContainsPABDef(static_cast<uint16_t>(id + 1)));
        // Row 1 only refers to it: the definition output stays empty.
        EXPECT_FALSE(below->GetCellPABDefinition(&belowID, &definition));
        // The variable still held row 0's definition from the call above, so a null here proves
        // that the call clears the output and does not just leave it alone.
        EXPECT_TRUE(definition.IsNull());
        // The ID is delivered even though the answer was false, so a caller can go on to look for
        // the definition elsewhere.
        EXPECT_EQ(id, belowID);
        EXPECT_FALSE(below->ContainsPABDef(static_cast<uint16_t>(id)));
        EXPECT_TRUE(below->ContainsPABRef(static_cast<uint16_t>(id)));
        EXPECT_FALSE(below->ContainsPABRef(static_cast<uint16_t>(id + 1)));
    }
    EXPECT_NE(RefID(table, 0, 0), RefID(table, 0, 1));
}

TEST_F(TablePABTest, ACellWithoutAReferenceIsDamagedRichText) {
    Tables(1);
    // A cell body that belongs to no table and has no children, hence no reference either.
    KVTableCellBody bare;
    uint32_t id = 0;
    uint16_t shortID = 0;
    KVPABDefinition definition;
    // The same damage is reported in three ways: GetCellPABDefinition throws the status,
    // GetPABReferencePABID returns it, and ContainsPABRef simply answers false.
    EXPECT_EQ(KVERR_TABLECELL_REQUIRES_PABREF, Thrown([&] { bare.GetCellPABDefinition(&id, &definition); }));
    EXPECT_EQ(KVERR_TABLECELL_REQUIRES_PABREF, bare.GetPABReferencePABID(shortID));
    EXPECT_FALSE(bare.ContainsPABRef(1));
    // No new paragraph to put a definition behind: the cell stays empty.
    KVPABDefinition own(5, KVUNITS_INCHES, 0);
    EXPECT_FALSE(bare.InsertPABDef(own));
    EXPECT_EQ(0u, bare.GetChildCount());
}

TEST_F(TablePABTest, ARowZeroCellWithoutADefinitionGetsANewOneWithItsMargins) {
    KVTable table = Tables(1)[0];
    const uint16_t old = RefID(table, 0, 1);
    KVPABDefinition taken;
    // Removing the definition leaves the reference in the cell, so the column now refers to an ID
    // that its row 0 no longer defines.
    ASSERT_EQ(KVNOERROR, CellOf(table, 0, 1)->RemoveParagraphDefinition(&taken));
    EXPECT_EQ(old, taken.GetPABID());
    EXPECT_EQ(0, DefID(table, 0, 1));

    // The cell's own record is the source of the margins. It is read back unchanged for the first
    // update and altered for the second.
    CDTABLECELL record = {};
    ASSERT_EQ(KVNOERROR, CellOf(table, 0, 1)->GetCDTableCell(&record));
    ASSERT_EQ(KVNOERROR, CellOf(table, 0, 1)->UpdateParagraphDefinition(record));
    const uint16_t fresh = DefID(table, 0, 1);
    // The replacement draws a higher ID and does not take up the old one again.
    EXPECT_GT(fresh, old);
    // Behind the new paragraph, in front of the reference it now serves.
    KVTableCellBody *cell = CellOf(table, 0, 1);
    EXPECT_TRUE(cell->GetChild(0)->IsType(KVRTTYPE_NEWPARAGRAPH));
    EXPECT_TRUE(cell->GetChild(1)->IsType(KVRTTYPE_PAB_DEFINITION));
    EXPECT_EQ(fresh, RefID(table, 0, 1));
    // The rows below keep the ID they had.
    EXPECT_EQ(old, RefID(table, 1, 1));
    // This handle wraps the object inside the cell, not a copy, so the margin change made further
    // down can be read through it.
    KVPABDefinition made(KVRTObject(cell->GetChild(1)));
    // The mask limits the check to this one flag; other flags may be set as well.
    EXPECT_EQ(0x0080, made.GetCDPABDefinitionFlags() & 0x0080);

    // With a definition, only its margins change.
    record.RightMargin = static_cast<WORD>(record.RightMargin - 2000);
    ASSERT_EQ(KVNOERROR, cell->UpdateParagraphDefinition(record));
    EXPECT_EQ(fresh, DefID(table, 0, 1));
    // An independent definition given the same two margins serves as the expected value. Its ID of
    // 1 plays no part, since just the right margins are compared, both in twips.
    KVPABDefinition expected(1, KVUNITS_TWIPS, 0x0080);
    ASSERT_EQ(KVNOERROR, expected.SetTableCellMargins(record.LeftMargin, record.RightMargin));
    ASSERT_EQ(KVNOERROR, made.SetUnits(KVUNITS_TWIPS));
    EXPECT_DOUBLE_EQ(expected.GetRightMargin(), made.GetRightMargin());
}

TEST_F(TablePABTest, DefinitionsMoveInAndOutOfRowZeroOnly) {
    KVTable table = Tables(1)[0];
    KVTableCellBody *below = CellOf(table, 1, 0);
    // The child count is taken before the refused calls, so that the check after them shows that
    // neither changed the cell.
    const uint32_t children = below->GetChildCount();
    KVPABDefinition definition(9, KVUNITS_INCHES, 0);
    // Outside row 0 both calls throw an assertion status instead of returning one, and they do so
    // for a valid argument too.
    EXPECT_EQ(KVERR_ASSERT_FAILED, Thrown([&] { below->InsertParagraphDefinition(&definition); }));
    EXPECT_EQ(KVERR_ASSERT_FAILED, Thrown([&] { below->RemoveParagraphDefinition(&definition); }));
    EXPECT_EQ(children, below->GetChildCount());

    KVTableCellBody *top = CellOf(table, 0, 0);
    // The two calls answer a null argument with different statuses. The casts give the null a
    // definite pointer type.
    EXPECT_EQ(KVERR_ARGUMENT_CANNOT_BE_NULL,
              top->RemoveParagraphDefinition(static_cast<KVPABDefinition *>(nullptr)));
    EXPECT_EQ(KVERR_INVALID_PARAMETER,
              top->InsertParagraphDefinition(static_cast<KVPABDefinition *>(nullptr)));
    KVPABDefinition taken;
    ASSERT_EQ(KVNOERROR, top->RemoveParagraphDefinition(&taken));
    // With the definition already taken out, a second removal is a warning and not an error.
    EXPECT_EQ(KVWARN_NOT_FOUND, top->RemoveParagraphDefinition(&definition));
    // Back in front of the first reference.
    ASSERT_EQ(KVNOERROR, top->InsertParagraphDefinition(&taken));
    // The expected order is new paragraph, definition, reference: children 0, 1 and 2. The
    // definition returns to the place it was taken from.
    EXPECT_TRUE(top->GetChild(1)->IsType(KVRTTYPE_PAB_DEFINITION));
    EXPECT_TRUE(top->GetChild(2)->IsType(KVRTTYPE_PAB_REFERENCE));
}

TEST_F(TablePABTest, SettingACellsIDRenumbersItsDefinitionAndReference) {
    KVTable table = Tables(1)[0];
    // In row 0 one call changes both objects, which keeps the reference and the definition it
    // names in step. In row 1 there is a reference alone, and setting the ID does not create a
    // definition there.
    ASSERT_EQ(KVNOERROR, CellOf(table, 0, 2)->SetPABID(300));
    EXPECT_EQ(300, DefID(table, 0, 2));
    EXPECT_EQ(300, RefID(table, 0, 2));
    ASSERT_EQ(KVNOERROR, CellOf(table, 1, 2)->SetPABID(301));
    EXPECT_EQ(301, RefID(table, 1, 2));
    EXPECT_EQ(0, DefID(table, 1, 2));
}

TEST_F(TablePABTest, AStyleAppliedInACellTakesTheCellsMarginsAndAlignment) {
    KVTable table = Tables(1)[0];
    KVTableCellBody *cell = CellOf(table, 0, 1);
    KVRTObject found;
    ASSERT_EQ(KVNOERROR, cell->FindFirst(KVRTTYPE_PAB_DEFINITION, found));
    // The cell's definition gets alignment 2, a value that none of the given styles below uses, so
    // an adopted alignment can be told from a kept one.
    ASSERT_EQ(KVNOERROR, KVPABDefinition(found).SetAlignment(2));
    uint32_t left = 0, right = 0;
    ASSERT_EQ(KVNOERROR, cell->GetLeftMargin(left));
    ASSERT_EQ(KVNOERROR, cell->GetRightMargin(right));
    // The expected margins come from the same conversion, fed with the cell's own left and right
    // margins.
    KVParagraphStyle cellMargins;
    ASSERT_EQ(KVNOERROR, cellMargins.SetTableCellMargins(left, right));

    // Alignment 4 gives way to the cell's alignment, here 2. The values 3, 0 and 1 are kept as the
    // style had them.
    const struct { uint16_t given, expected; } cases[] = {{4, 2}, {3, 3}, {0, 0}, {1, 1}};
    for (const auto &c : cases) {
        KVParagraphStyle style;
        ASSERT_EQ(KVNOERROR, style.SetAlignment(c.given));
        // The style starts with margins of its own, 0 and 500, which the cell's margins must
        // replace whatever the alignment is.
        ASSERT_EQ(KVNOERROR, style.SetTableCellMargins(0, 500));
        // Input and output may be one object.
        ASSERT_EQ(KVNOERROR, cell->AdjustParagraphStyle(style, &style));
        EXPECT_EQ(c.expected, style.GetAlignment()) << c.given;
        EXPECT_DOUBLE_EQ(cellMargins.GetRightMargin(), style.GetRightMargin()) << c.given;
    }
}

TEST_F(TablePABTest, ACellFindsItsEqualDefinitionButNotOneWithNothingBehindIt) {
    KVTable table = Tables(1)[0];
    KVTableCellBody *cell = CellOf(table, 0, 0);
    KVParagraphStyle own;
    ASSERT_EQ(KVNOERROR, cell->FindParagraphStyle(own));
    // The output starts as a real definition, so that both a found object and a cleared output
    // show up as a change.
    KVPABDefinition definition(4, KVUNITS_INCHES, 0);
    KVPABHide hide;
    ASSERT_EQ(KVNOERROR, cell->FindSameParagraphStyle(own, &definition, nullptr, &hide));
    // Comparing the bodies' addresses shows that the answer is the object in the cell, not an
    // equal copy of it.
    EXPECT_EQ(cell->GetChild(1), definition.GetRTObjectBody());
    EXPECT_TRUE(hide.IsNull());

    // Picks an alignment that is sure to differ from the present one: 3 becomes 1, and anything
    // else becomes 3.
    ASSERT_EQ(KVNOERROR, own.SetAlignment(own.GetAlignment() == 3 ? 1 : 3));
    EXPECT_EQ(KVWARN_NOT_FOUND, cell->FindSameParagraphStyle(own, &definition, nullptr, nullptr));
    EXPECT_TRUE(definition.IsNull());
    // The failed search just above cleared the output, so it is filled again. Otherwise the next
    // null check would pass without the call doing anything.
    definition = KVPABDefinition(4, KVUNITS_INCHES, 0);
    EXPECT_EQ(KVWARN_NOT_FOUND,
              cell->FindSameParagraphStyle(KVParagraphStyle(), &definition, nullptr, nullptr));
    EXPECT_TRUE(definition.IsNull());
    EXPECT_EQ(KVERR_INVALID_PARAMETER, cell->FindSameParagraphStyle(own, nullptr, nullptr, nullptr));

    // A cell whose only definition is its last object: never matched, until
    // something follows it.
    KVTableCellBody bare;
    KVPABDefinition last(7, KVUNITS_INCHES, 0), copy;
    // The style to look for is built on a copy, so a match has to come from equal contents and not
    // from one shared object.
    ASSERT_EQ(KVNOERROR, copy.Copy(last));
    ASSERT_EQ(KVNOERROR, bare.AppendChild(last.GetRTObjectBody()));
    KVParagraphStyle same(new KVParagraphStyleBody(&copy, nullptr));
    EXPECT_EQ(KVWARN_NOT_FOUND, bare.FindSameParagraphStyle(same, &definition, nullptr, nullptr));
    // A reference behind the definition is all that changes between the two searches, so it alone
    // turns "not found" into a match.
    KVPABReference behind(7);
    ASSERT_EQ(KVNOERROR, bare.AppendChild(behind.GetRTObjectBody()));
    ASSERT_EQ(KVNOERROR, bare.FindSameParagraphStyle(same, &definition, nullptr, nullptr));
    EXPECT_EQ(last.GetRTObjectBody(), definition.GetRTObjectBody());
}

TEST_F(TablePABTest, ResettingReferencesInACellGoesFromStartToEndInclusive) {
    // One cell with three pieces of text, each bringing a reference with ID 1. That gives a first,
    // a middle and a last reference to use as range ends.
    const std::string stored = Reference(1) + TextRun(0x0A000001, "x") + PreTable(1, 1) + TableBegin() +
                               Cell(0, 0, 1440, 11040) + CellText("a") + CellText("b") + CellText("c") +
                               TableEnd();
    note_ = OpenNote(StoreBody({stored}));
    rt_ = Body(note_);
    KVRTObject found;
    ASSERT_EQ(KVNOERROR, rt_.GetRTContainer().GetRTBaseContainerBody()->FindFirst(KVRTTYPE_TABLECELL, found));
    // The cast relies on FindFirst having been asked for a table cell.
    auto *cell = static_cast<KVTableCellBody *>(found.GetRTObjectBody());
    std::vector<KVPABReference> refs;
    for (uint32_t i = 0; i < cell->GetChildCount(); ++i)
        if (cell->GetChild(i)->IsType(KVRTTYPE_PAB_REFERENCE))
            refs.emplace_back(KVRTObject(cell->GetChild(i)));
    ASSERT_EQ(3u, refs.size());
    auto ids = [&] {
        std::vector<uint16_t> all;
        for (const KVPABReference &r : refs)
            all.push_back(r.GetPABID());
        return all;
    };
    // With start and end the same object, that one reference changes and its neighbours keep ID 1.
    ASSERT_EQ(KVNOERROR, cell->ResetPABReferences(&refs[1], &refs[1], 8, 8));
    EXPECT_EQ((std::vector<uint16_t>{1, 8, 1}), ids());
    // Start after end: only end.
    ASSERT_EQ(KVNOERROR, cell->ResetPABReferences(&refs[2], &refs[0], 9, 9));
    // The first reference, given as the end, takes 9. The middle one still has the 8 of the call
    // before, and the last, given as the start, keeps its 1.
    EXPECT_EQ((std::vector<uint16_t>{9, 8, 1}), ids());
    ASSERT_EQ(KVNOERROR, cell->ResetPABReferences(&refs[0], &refs[2], 5, 5));
    EXPECT_EQ((std::vector<uint16_t>{5, 5, 5}), ids());
    // Two different IDs make formula references.
    ASSERT_EQ(KVNOERROR, cell->ResetPABReferences(&refs[0], &refs[1], 6, 2));
    EXPECT_TRUE(cell->GetChild(1)->IsType(KVRTTYPE_PAB_FORMULA_REFERENCE));
}

// --- Tables ---------------------------------------------------------------------------------------

TEST_F(TablePABTest, AColumnBorrowingFromAFartherTableTakesACopyAndTheTableIsRenumbered) {
    std::vector<KVTable> tables = Tables(3);
    const uint16_t lent = RefID(tables[0], 0, 2);
    // The definition comes from the first table, two tables back, so the search has to pass the
    // table between, which does not use that ID.
    Borrow(tables[2], 2, lent);
    const uint16_t middle = DefID(tables[1], 0, 2);
    const uint16_t before = RefID(tables[2], 0, 0);

    // The check runs on the borrowing table. It makes that table independent by putting a
    // definition into the column's row-0 cell and then renumbering the table.
    ASSERT_EQ(KVNOERROR, tables[2].GetTableBody()->CheckTablePABDefinitions());
    // The copy went in and took a fresh ID with the rest of the table.
    const uint16_t copied = DefID(tables[2], 0, 2);
    EXPECT_NE(0, copied);
    EXPECT_GT(copied, lent);
    EXPECT_EQ(copied, RefID(tables[2], 1, 2));
    // Column 0 borrowed nothing and still has a new ID, which shows that all columns are
    // renumbered and not just the borrowing one.
    EXPECT_NE(before, RefID(tables[2], 0, 0));
    // The lender and the table between keep theirs.
    EXPECT_EQ(lent, DefID(tables[0], 0, 2));
    EXPECT_EQ(lent, RefID(tables[0], 1, 2));
    EXPECT_EQ(middle, DefID(tables[1], 0, 2));
}

TEST_F(TablePABTest, LaterTablesBorrowingADefinitionEachGetTheirOwnCopy) {
    std::vector<KVTable> tables = Tables(3);
    const uint16_t lent = RefID(tables[0], 0, 1);
    // The second table borrows the same ID in two columns and the third in one, to tell one copy
    // per table from one copy per column.
    Borrow(tables[1], 0, lent);
    Borrow(tables[1], 1, lent);
    Borrow(tables[2], 2, lent);

    // This time the check runs on the lender. The later tables keep the lent ID and receive
    // definitions for it, while the lender itself moves to new IDs.
    ASSERT_EQ(KVNOERROR, tables[0].GetTableBody()->CheckTablePABDefinitions());
    // One copy per later table, in its first column using the ID.
    EXPECT_EQ(lent, DefID(tables[1], 0, 0));
    // No second copy for this column: its cells find the one in column 0 of the same table, under
    // the same ID.
    EXPECT_EQ(0, DefID(tables[1], 0, 1));
    EXPECT_EQ(lent, DefID(tables[2], 0, 2));
    EXPECT_EQ(lent, RefID(tables[1], 1, 1));
    // The lender now uses IDs no one else refers to.
    const uint16_t renumbered = DefID(tables[0], 0, 1);
    EXPECT_NE(lent, renumbered);
    EXPECT_EQ(renumbered, RefID(tables[0], 1, 1));
}

TEST_F(TablePABTest, ATableThatNeitherBorrowsNorLendsIsLeftAsItIs) {
    std::vector<KVTable> tables = Tables(2);
    std::vector<uint16_t> before;
    for (uint32_t c = 0; c < 3; ++c)
        before.push_back(RefID(tables[1], 1, c));
    // Success alone would not show that nothing happened, so the IDs taken before are compared
    // column by column afterwards.
    ASSERT_EQ(KVNOERROR, tables[1].GetTableBody()->CheckTablePABDefinitions());
    for (uint32_t c = 0; c < 3; ++c)
        EXPECT_EQ(before[c], RefID(tables[1], 1, c));

    // A table in no item has nothing to share and no IDs to draw.
    KVTable loose(2, 2);
    // The check succeeds because there is nothing to do, whereas both renumbering calls need the
    // rich text to draw IDs from and fail without it.
    EXPECT_EQ(KVNOERROR, loose.GetTableBody()->CheckTablePABDefinitions());
    EXPECT_EQ(KVERR_INVALID_RICHTEXT, loose.GetTableBody()->ResetAllTablePABIDs());
    EXPECT_EQ(KVERR_INVALID_RICHTEXT, loose.GetTableBody()->ResetPABIDs());
}

TEST_F(TablePABTest, RenumberingDrawsOneIDPerColumnAndEveryCellFollowsItsColumn) {
    // Runs the same expectations over both renumbering functions, each time on a new note:
    // ResetAllTablePABIDs for 1, ResetPABIDs for 0.
    for (int all : {1, 0}) {
        std::vector<KVTable> tables = Tables(1);
        KVTableBody *table = tables[0].GetTableBody();
        // Asking for an ID uses it up. If first is 10, the three columns draw 11, 12 and 13, and
        // the next request gives 14, which is first + 4. More or fewer draws would show in that
        // number.
        const uint16_t first = rt_.GetRichTextBody()->GetNewPABID();
        ASSERT_EQ(KVNOERROR, all ? table->ResetAllTablePABIDs() : table->ResetPABIDs());
        EXPECT_EQ(first + 4, rt_.GetRichTextBody()->GetNewPABID()) << all;
        for (uint32_t c = 0; c < 3; ++c) {
            EXPECT_GT(DefID(tables[0], 0, c), first) << all;
            EXPECT_EQ(DefID(tables[0], 0, c), RefID(tables[0], 0, c)) << all;
            EXPECT_EQ(DefID(tables[0], 0, c), RefID(tables[0], 1, c)) << all;
        }
        uint16_t id = 0;
        // The first reference met in the table is the one in its top-left cell, so it must carry
        // column 0's new ID.
        ASSERT_EQ(KVNOERROR, table->GetFirstPABReference(id));
        EXPECT_EQ(DefID(tables[0], 0, 0), id);
    }
}

TEST_F(TablePABTest, RenumberingStopsAtACellWithoutAReference) {
    for (int all : {1, 0}) {
        std::vector<KVTable> tables = Tables(1);
        KVRTObject reference;
        ASSERT_EQ(KVNOERROR, CellOf(tables[0], 1, 0)->FindFirst(KVRTTYPE_PAB_REFERENCE, reference));
        ASSERT_EQ(KVNOERROR, reference.RemoveThis());
        // Cell (1, 1) comes right after the damaged cell (1, 0) in the row. Keeping its old ID
        // shows that the walk ended before reaching it.
        const uint16_t after = RefID(tables[0], 1, 1);
        KVTableBody *table = tables[0].GetTableBody();
        // Both functions stop at the same place but report it differently: one with a warning, the
        // other with success.
        EXPECT_EQ(all ? KVWARN_NOT_FOUND : KVNOERROR,
                  all ? table->ResetAllTablePABIDs() : table->ResetPABIDs());
        EXPECT_EQ(after, RefID(tables[0], 1, 1)) << all;
    }
}

TEST_F(TablePABTest, AColumnsDefinitionCellIsItsFirstCellSpanningOneColumn) {
    std::vector<KVTable> tables = Tables(1, 3, 2);
    KVTableBody *table = tables[0].GetTableBody();
    const uint16_t column0 = DefID(tables[0], 0, 0);
    // A cell spanning two columns cannot stand for column 0 alone, so the lookup moves on to the
    // cell below.
    CellOf(tables[0], 0, 0)->SetCDTableCellColumnSpan(2);
    uint32_t id = 0;
    KVPABDefinition definition;
    // Row 1 stands for the column: it only refers to the definition.
    EXPECT_FALSE(table->GetColumnPABDefinition(0, &id, &definition));
    // The answer is false, yet the ID is filled in from row 1's reference, which still names
    // column 0's definition.
    EXPECT_EQ(column0, id);
    // The bottom cell gets an ID of its own, so the next lookup reveals which cell was used.
    ASSERT_EQ(KVNOERROR, CellOf(tables[0], 2, 0)->SetPABID(77));
    CellOf(tables[0], 1, 0)->SetCDTableCellColumnSpan(2);
    CellOf(tables[0], 2, 0)->SetCDTableCellColumnSpan(2);
    // Every cell spans more: the bottom one.
    EXPECT_FALSE(table->GetColumnPABDefinition(0, &id, &definition));
    EXPECT_EQ(77u, id);
    // A column the table does not have holds nothing.
    EXPECT_FALSE(table->GetColumnPABDefinition(5, &id, &definition));
    EXPECT_FALSE(table->GetPABDef(5, column0, &definition));
    // Column and ID must both fit: the right ID in its own column is found, and the number after
    // it in the same column is not.
    EXPECT_TRUE(table->GetPABDef(1, DefID(tables[0], 0, 1), &definition));
    EXPECT_FALSE(table->GetPABDef(1, DefID(tables[0], 0, 1) + 1, &definition));
}

TEST_F(TablePABTest, ATableIsNotSearchedForStylesNorResetAsAWhole) {
    std::vector<KVTable> tables = Tables(1);
    KVTableBody *table = tables[0].GetTableBody();
    KVParagraphStyle style;
    ASSERT_EQ(KVNOERROR, style.SetAlignment(1));
    KVPABDefinition definition(3, KVUNITS_INCHES, 0);
    // A style with content is refused as not implemented, but the output is cleared all the same.
    // An empty style gives a plain "not found" instead. The null output is tested with the filled
    // style and gets its own status, so it is checked ahead of the refusal.
    EXPECT_EQ(KVERR_NOT_IMPLEMENTED, table->FindSameParagraphStyle(style, &definition, nullptr, nullptr));
    EXPECT_TRUE(definition.IsNull());
    EXPECT_EQ(KVWARN_NOT_FOUND,
              table->FindSameParagraphStyle(KVParagraphStyle(), &definition, nullptr, nullptr));
    EXPECT_EQ(KVERR_ARGUMENT_CANNOT_BE_NULL, table->FindSameParagraphStyle(style, nullptr, nullptr, nullptr));
    KVPABReference reference(1);
    // Resetting a range of references works on a cell; a table refuses it even with valid
    // arguments.
    EXPECT_EQ(KVERR_ILLEGAL_OPERATION, table->ResetPABReferences(&reference, &reference, 2, 2));
}

TEST_F(TablePABTest, ChangingTheBorderStyleLeavesTheLendingTablesParagraphWhereItWas) {
    std::vector<KVTable> tables = Tables(2);
    const uint16_t lent = RefID(tables[0], 0, 0);
    Borrow(tables[1], 0, lent);
    KVRTObject found;
    ASSERT_EQ(KVNOERROR, CellOf(tables[0], 0, 0)->FindFirst(KVRTTYPE_PAB_DEFINITION, found));
    // Wraps the lender's own object, so reading the margin again after the style change shows
    // whether that object was touched.
    KVPABDefinition lender(found);
    const double margin = lender.GetLeftMargin();

    ASSERT_EQ(KVNOERROR, tables[1].SetCellBorderStyle(5));
    EXPECT_DOUBLE_EQ(margin, lender.GetLeftMargin());
    // The borrowing table moved its own copy.
    ASSERT_EQ(KVNOERROR, CellOf(tables[1], 0, 0)->FindFirst(KVRTTYPE_PAB_DEFINITION, found));
    // A different ID means that the borrowing table had its own definition by the time the margin
    // moved.
    EXPECT_NE(lent, KVPABDefinition(found).GetPABID());
    // The copy began with the lender's margin, so a larger value is the shift made by the border
    // style.
    EXPECT_GT(KVPABDefinition(found).GetLeftMargin(), margin);
}

} // namespace
