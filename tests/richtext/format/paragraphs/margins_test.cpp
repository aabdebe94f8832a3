// Paragraph margins: lengths and percentages, first-line indentation, and
// margins re-based on table cells.
#include <gtest/gtest.h>

#include "kvtest.h"
#include "para_support.h"

namespace {

using kvtest::ThrownBy;
using paratest::PabRecord;
using paratest::Value;

// Drives the margin setters of a paragraph definition and checks the two places a margin lives in:
// the record words, which hold positions in twips, and the six extension words, which hold the
// length or percentage as it was set. A value goes from the setter through unit conversion and
// range checks into the extension, and the record word is derived from it by adding the cell edge
// where there is one. Cell edges come from a reader function registered with the library, so
// MarginsTest saves and restores it around each test. CellMarginsTest then installs a reader with
// fixed edges.
class MarginsTest : public kvtest::SessionTest {
protected:
    // The reader the library installed is put back after each test.
    void SetUp() override {
        kvtest::SessionTest::SetUp();
        // Setting a reader returns the one it replaces, so the current reader is learnt by
        // swapping in null and putting it straight back.
        installed_ = KVSetTableCellGeometryReader(nullptr);
        KVSetTableCellGeometryReader(installed_);
    }
    void TearDown() override {
        // Runs while the session is still open. Without it a reader set by one test would answer
        // for the cells of the next.
        KVSetTableCellGeometryReader(installed_);
        kvtest::SessionTest::TearDown();
    }
    KVTableCellGeometryReader installed_ = nullptr;
    static const CDPABDEFINITION &Record(const KVPABDefinition &def) {
        return def.GetPABDefinitionBody()->GetRecord();
    }
    // Words 0, 2 and 4 hold the left, first line and right lengths; words 1 and 3 hold the left
    // and first line percentages.
    static const uint16_t *Ext(const KVPABDefinition &def) {
        return def.GetPABDefinitionBody()->GetExtension();
    }
};

TEST_F(MarginsTest, LeftLengthMovesTheFirstLineWithIt) {
    KVPABDefinition def(1, 0, 0x0100);
    ASSERT_EQ(KVNOERROR, def.SetLeftMargin(2.0));
    EXPECT_EQ(2880, Record(def).LeftMargin);
    EXPECT_EQ(2880, Record(def).FirstLineMargin);
    EXPECT_EQ(2880, Ext(def)[0]);
    EXPECT_EQ(2880, Ext(def)[2]);
    // A new definition has 0x0794. Setting the left margin clears the default bits of the left and
    // first line margins (0x0300), while the right margin's default bit 0x0400 and the length form
    // bits 0x0094 stay.
    EXPECT_EQ(0x0494, Record(def).Flags2);
    EXPECT_EQ(0u, def.GetFirstLineIndentation());
    EXPECT_DOUBLE_EQ(2.0, def.GetLeftMargin());

    // The default value is stored as 0 with the default bit.
    ASSERT_EQ(KVNOERROR, def.SetLeftMargin(1.0));
    EXPECT_EQ(0, Ext(def)[0]);
    EXPECT_TRUE(Record(def).Flags2 & PABFLAG2_LM_DEFAULT);
    EXPECT_EQ(1440, Record(def).LeftMargin);
    EXPECT_DOUBLE_EQ(1.0, def.GetLeftMargin());
}

TEST_F(MarginsTest, LengthsOutOfRangeChangeNothing) {
    KVPABDefinition def(1, 0, 0x0100);
    const CDPABDEFINITION before = Record(def);
    // 33120 still fits in 16 bits but is past the largest margin, while 46 inches give 66240
    // twips, more than a 16-bit word can hold. Both end in the same status.
    EXPECT_EQ(KVERR_INVALID_PARAGRAPH_MARGIN, def.SetLeftMargin(23.0)); // 33120 twips
    EXPECT_EQ(KVERR_INVALID_PARAGRAPH_MARGIN, def.SetLeftMargin(46.0)); // does not convert
    EXPECT_EQ(KVERR_INVALID_PARAGRAPH_MARGIN, def.SetRightMargin(-1.0));
    EXPECT_EQ(0, std::memcmp(&before, &Record(def), sizeof before));
}

TEST_F(MarginsTest, FirstLineIndentationSteps) {
    KVPABDefinition def(1, 0, 0x0100);
    // Without an indentation the value setter does nothing.
    ASSERT_EQ(KVNOERROR, def.SetFirstLineIndentationValue(0.25));
    EXPECT_EQ(1440, Record(def).FirstLineMargin);

    ASSERT_EQ(KVNOERROR, def.SetFirstLineIndentation(1));
    // Kind 1 indents and kind 2 outdents by the indentation value, here 0.25 inch or 360 twips:
    // 1440 + 360 = 1800, then 1440 - 360 = 1080.
    EXPECT_EQ(1800, Record(def).FirstLineMargin);
    EXPECT_EQ(1u, def.GetFirstLineIndentation());
    ASSERT_EQ(KVNOERROR, def.SetFirstLineIndentation(2));
    EXPECT_EQ(1080, Record(def).FirstLineMargin);
    EXPECT_EQ(2u, def.GetFirstLineIndentation());
    ASSERT_EQ(KVNOERROR, def.SetFirstLineIndentationValue(0.5));
    EXPECT_EQ(720, Record(def).FirstLineMargin);
    EXPECT_DOUBLE_EQ(0.5, def.GetFirstLineIndentationValue());
    // The indentation follows a new left margin.
    ASSERT_EQ(KVNOERROR, def.SetLeftMargin(2.0));
    // The outdent of 720 twips is kept and measured from the new left margin: 2880 - 720 = 2160.
    EXPECT_EQ(2160, Record(def).FirstLineMargin);
    ASSERT_EQ(KVNOERROR, def.SetFirstLineIndentation(0));
    EXPECT_EQ(2880, Record(def).FirstLineMargin);
    EXPECT_EQ(KVERR_INVALID_PARAMETER, def.SetFirstLineIndentation(3));
    // An outdent larger than the left margin is refused.
    ASSERT_EQ(KVNOERROR, def.SetLeftMargin(0.1));
    ASSERT_EQ(KVNOERROR, def.SetFirstLineIndentation(1));
    // The left margin is 144 twips here, so an outdent of even 360 would put the first line left
    // of the page edge.
    EXPECT_EQ(KVERR_INVALID_PARAGRAPH_MARGIN, def.SetFirstLineIndentation(2));
}

TEST_F(MarginsTest, PercentagesOfThePageAndTheirLimits) {
    KVPABDefinition def(1, 0, 0x0100);
    ASSERT_EQ(KVNOERROR, def.SetLeftMarginPercent(50));
    // Percentages are taken of a page 12240 twips wide, so 50 gives 6120 and the 20 set further
    // down gives 2448.
    EXPECT_EQ(6120, Record(def).LeftMargin);
    EXPECT_EQ(6120, Record(def).FirstLineMargin);
    EXPECT_TRUE(def.IsLeftMarginPercent());
    EXPECT_DOUBLE_EQ(50.0, def.GetLeftMargin());
    // The right margin is a position counted from the left edge, not a gap on the right: 40
    // percent lies at 4896, left of the left margin at 6120.
    EXPECT_EQ(KVERR_TABLE_LEFTMARGIN_EXCEEDS_RIGHTMARGIN, def.SetRightMarginPercent(40));
    EXPECT_EQ(KVERR_INVALID_PARAGRAPH_MARGIN, def.SetLeftMarginPercent(101));
    ASSERT_EQ(KVNOERROR, def.SetRightMarginPercent(80));
    EXPECT_TRUE(def.IsRightMarginPercent());
    EXPECT_DOUBLE_EQ(80.0, def.GetRightMargin());
    EXPECT_EQ(0, Record(def).RightMargin); // outside a cell the record holds none
    EXPECT_EQ(KVERR_TABLE_LEFTMARGIN_EXCEEDS_RIGHTMARGIN, def.SetLeftMarginPercent(90));
    // First line in the left margin's form: a percentage.
    ASSERT_EQ(KVNOERROR, def.SetFirstLineMargin(20.0));
    EXPECT_EQ(2448, Record(def).FirstLineMargin);
    EXPECT_DOUBLE_EQ(20.0, def.GetFirstLineMargin());
    // The kind is worked out from the two positions: a first line at 2448 against a left margin at
    // 6120 is an outdent.
    EXPECT_EQ(2u, def.GetFirstLineIndentation());
}

TEST_F(MarginsTest, RightMarginLengths) {
    KVPABDefinition def(1, 0, 0x0100);
    ASSERT_EQ(KVNOERROR, def.SetRightMargin(0.0));
    EXPECT_EQ(0, Ext(def)[4]);
    EXPECT_TRUE(Record(def).Flags2 & PABFLAG2_RM_DEFAULT);
    EXPECT_EQ(0, Record(def).RightMargin);
    EXPECT_DOUBLE_EQ(0.0, def.GetRightMargin());
    ASSERT_EQ(KVNOERROR, def.SetRightMargin(6.0));
    EXPECT_EQ(8640, Ext(def)[4]);
    EXPECT_DOUBLE_EQ(6.0, def.GetRightMargin());
    // Left or first line beyond the right margin.
    EXPECT_EQ(KVERR_TABLE_LEFTMARGIN_EXCEEDS_RIGHTMARGIN, def.SetLeftMargin(7.0));
    EXPECT_EQ(KVERR_TABLE_LEFTMARGIN_EXCEEDS_RIGHTMARGIN, def.SetFirstLineMargin(6.5));
    // 0.5 inch is 720 twips, left of the untouched left margin at 1440. The order of the margins
    // is checked from whichever side is being set.
    EXPECT_EQ(KVERR_TABLE_LEFTMARGIN_EXCEEDS_RIGHTMARGIN, def.SetRightMargin(0.5));
}

TEST_F(MarginsTest, DefaultFirstLinePercentageReadsTen) {
    KVPABDefinition def(1, 0, 0x0100);
    ASSERT_EQ(KVNOERROR, def.SetLeftMarginPercent(10));
    EXPECT_TRUE(Record(def).Flags2 & PABFLAG2_FLLM_DEFAULT);
    // The default bit is set, yet the answer is 10, in the left margin's percentage form, and not
    // the 1 inch that a default length reads as.
    EXPECT_DOUBLE_EQ(10.0, def.GetFirstLineMargin());
}

// A definition in a cell of a table the library made lays its margins out
// on the cell's edges, which the tables code tells it.
TEST_F(MarginsTest, DefinitionsInATableCellLayOutOnItsEdges) {
    KVRichText rt;
    ASSERT_EQ(KVNOERROR, rt.Append(KVString("x"), 0));
    KVTable table;
    ASSERT_EQ(KVNOERROR, rt.CreateTable(1, 1, nullptr, &table));
    KVTableCell cell = table(0, 0);
    auto *cellBody = static_cast<KVTableCellBody *>(cell.GetRTObjectBody());
    ASSERT_EQ(KVNOERROR, cellBody->UpdateMargins(2000, 5000, 0));
    KVRTObject found;
    // The test adds no definition to the cell itself; this one came with the table.
    ASSERT_EQ(KVNOERROR, cell.FindFirst(KVRTTYPE_PAB_DEFINITION, &found));
    KVPABDefinition def(found);
    ASSERT_TRUE(def.GetInTableCell());
    ASSERT_EQ(KVNOERROR, def.SetUnits(KVUNITS_TWIPS));
    ASSERT_EQ(KVNOERROR, def.SetLeftMargin(300));
    // The record holds the position on the page, 2000 + 300, and the extension keeps the length
    // from the cell's edge.
    EXPECT_EQ(2300, Record(def).LeftMargin);
    EXPECT_EQ(300, Ext(def)[0]);
    // The cell's width as a right length is the default: the cell's edge.
    ASSERT_EQ(KVNOERROR, def.SetRightMargin(3000));
    EXPECT_EQ(5000, Record(def).RightMargin);
    EXPECT_TRUE(Record(def).Flags2 & PABFLAG2_RM_DEFAULT);
    EXPECT_DOUBLE_EQ(3000.0, def.GetRightMargin());
    ASSERT_EQ(KVNOERROR, def.SetRightMarginPercent(50));
    // Half of the cell's width of 3000 is 1500, counted from the left edge at 2000.
    EXPECT_EQ(3500, Record(def).RightMargin);
    ASSERT_EQ(KVNOERROR, def.SetRightMargin(0.0));
    // One twip past the width fails both calls, but with different codes: a first line is refused
    // for passing the right margin, a right margin for leaving the cell.
    EXPECT_EQ(KVERR_TABLE_LEFTMARGIN_EXCEEDS_RIGHTMARGIN, def.SetFirstLineMargin(3001));
    EXPECT_EQ(KVERR_INVALID_PARAGRAPH_MARGIN, def.SetRightMargin(3001));
}

// A table cell (type 37) holding the definition, with edges 2000 and 5000.
class CellMarginsTest : public MarginsTest {
protected:
    // The base class must go first, since it records the reader to restore. Installing the fixed
    // one earlier would make that the saved reader, and it would outlive the test.
    void SetUp() override {
        MarginsTest::SetUp();
        KVSetTableCellGeometryReader([](const KVRTObjectBody *, uint32_t *left, uint32_t *right) -> KVSTATUS {
            *left = 2000;
            *right = 5000;
            return KVNOERROR;
        });
        auto *cell = new KVRTContainerBody(0);
        cell->SetRTType(37);
        cell_ = KVRTContainer(cell);
    }
    void TearDown() override {
        // The children are detached and the handle dropped before the base class closes the
        // session.
        cell_.GetRTBaseContainerBody()->RemoveAllChildren();
        cell_ = KVRTContainer();
        MarginsTest::TearDown();
    }
    // Margins in these tests are given in twips (unit 2). The checks use EXPECT because a gtest
    // ASSERT returns without a value and cannot stand in a function that returns one.
    KVPABDefinition InCell() {
        KVPABDefinition def(1, 2, 0x0100);
        EXPECT_EQ(KVNOERROR, cell_.AppendChild(def));
        EXPECT_TRUE(def.GetInTableCell());
        return def;
    }
    KVRTContainer cell_;
};

TEST_F(CellMarginsTest, MarginsAreMeasuredFromTheCell) {
    KVPABDefinition def = InCell();
    EXPECT_TRUE(Record(def).Flags & PABFLAG_DISPLAY_RM);
    ASSERT_EQ(KVNOERROR, def.SetLeftMargin(300));
    EXPECT_EQ(2300, Record(def).LeftMargin);
    EXPECT_EQ(300, Ext(def)[0]);
    ASSERT_EQ(KVNOERROR, def.SetRightMargin(3000)); // the whole width
    EXPECT_EQ(5000, Record(def).RightMargin);
    EXPECT_TRUE(Record(def).Flags2 & PABFLAG2_RM_DEFAULT);
    EXPECT_DOUBLE_EQ(3000.0, def.GetRightMargin());
    ASSERT_EQ(KVNOERROR, def.SetRightMarginPercent(50));
    EXPECT_EQ(3500, Record(def).RightMargin);
    ASSERT_EQ(KVNOERROR, def.SetRightMargin(0.0));
    EXPECT_EQ(KVERR_TABLE_LEFTMARGIN_EXCEEDS_RIGHTMARGIN, def.SetFirstLineMargin(3001));
    EXPECT_EQ(KVERR_INVALID_PARAGRAPH_MARGIN, def.SetRightMargin(3001));
}

TEST_F(CellMarginsTest, CellEdgesRebaseDefaults) {
    KVPABDefinition def(1, 2, 0x0100);
    // No cell object is passed, so the edges have to come from the SetTableCellMargins call.
    def.SetInTableCell(1, nullptr);
    ASSERT_EQ(KVNOERROR, def.SetTableCellMargins(2000, 5000));
    // In a cell the default left margin is 15 twips and not 1440, hence 2000 + 15 = 2015. The
    // right margin's default is the cell's right edge.
    EXPECT_EQ(15, Ext(def)[0]);
    EXPECT_EQ(2015, Record(def).LeftMargin);
    EXPECT_EQ(2015, Record(def).FirstLineMargin);
    EXPECT_EQ(5000, Record(def).RightMargin);
    EXPECT_EQ(KVERR_TABLE_LEFTMARGIN_EXCEEDS_RIGHTMARGIN, def.SetTableCellMargins(5000, 2000));
    EXPECT_EQ(KVERR_INVALID_PARAGRAPH_MARGIN, def.SetTableCellMargins(0, 32761));
    // A left margin the caller set keeps its length.
    KVPABDefinition set(1, 2, 0x0100);
    // 1440 is also the page default, so neither the length nor the default bit tells this margin
    // from an untouched one. It still must not shrink to 15 in the cell: 2000 + 1440 = 3440.
    ASSERT_EQ(KVNOERROR, set.SetLeftMargin(1440));
    set.SetInTableCell(1, nullptr);
    ASSERT_EQ(KVNOERROR, set.SetTableCellMargins(2000, 5000));
    EXPECT_EQ(3440, Record(set).LeftMargin);
}

TEST_F(CellMarginsTest, LeavingTheCellRestoresPagePositions) {
    // Stored inside a cell: record words are cell positions.
    CDPABDEFINITION pab = {};
    pab.Flags = PABFLAG_DISPLAY_RM | PABFLAG_HIDE_UNLINK;
    pab.LeftMargin = 2300;
    pab.FirstLineMargin = 2300;
    pab.RightMargin = 5000;
    pab.Flags2 = PABFLAG2_LM_OFFSET | PABFLAG2_FLLM_OFFSET | PABFLAG2_RM_OFFSET | PABFLAG2_RM_DEFAULT;
    const uint16_t extension[6] = {300, 0, 300, 0, 0, 0};
    std::vector<uint8_t> record = PabRecord(pab, 82, extension);
    KVPABDefinition def(new KVPABDefinitionBody(SIG_CD_PABDEFINITION, Value(record), 2, 82));
    EXPECT_TRUE(def.GetInTableCell());
    def.SetInTableCell(0, nullptr);
    // The record words are worked out again from the extension: without an edge to add, 300 stays
    // 300, and a right margin at its default becomes 0.
    ASSERT_EQ(KVNOERROR, def.GetPABDefinitionBody()->NormalizeMargins());
    EXPECT_EQ(300, Record(def).LeftMargin);
    EXPECT_EQ(300, Record(def).FirstLineMargin);
    EXPECT_EQ(0, Record(def).RightMargin);
    // Moved into a cell again, the words follow the cell.
    ASSERT_EQ(KVNOERROR, cell_.AppendChild(def));
    ASSERT_EQ(KVNOERROR, def.GetPABDefinitionBody()->NormalizeMargins());
    EXPECT_EQ(2300, Record(def).LeftMargin);
    EXPECT_EQ(5000, Record(def).RightMargin);
}

TEST_F(CellMarginsTest, TableLeftPercentageInAndOutOfCells) {
    KVPABDefinition def = InCell();
    ASSERT_EQ(KVNOERROR, def.SetTableLeftMarginPercent(20));
    // In a cell the percentage moves the first line alone, to 2000 + 20 percent of 3000 = 2600,
    // and the left margin keeps its default of 15 from the edge.
    EXPECT_EQ(2015, Record(def).LeftMargin);
    EXPECT_EQ(2600, Record(def).FirstLineMargin);
    KVPABDefinition outside(1, 2, 0x0100);
    ASSERT_EQ(KVNOERROR, outside.SetTableLeftMarginPercent(20));
    // The mask covers the form bits of the left and first line margins. 0x0028 means both changed
    // from length to percentage.
    EXPECT_EQ(0x0028, Record(outside).Flags2 & 0x003C);
    EXPECT_EQ(20, Ext(outside)[1]);
    EXPECT_EQ(20, Ext(outside)[3]);
    EXPECT_EQ(KVERR_INVALID_PARAGRAPH_MARGIN, outside.SetTableLeftMarginPercent(101));
    // The percentages are in force: neither margin is left at its default.
    EXPECT_TRUE(outside.IsLeftMarginPercent());
    EXPECT_DOUBLE_EQ(20.0, outside.GetLeftMargin());
    EXPECT_DOUBLE_EQ(20.0, outside.GetFirstLineMargin());
    EXPECT_EQ(0, Record(outside).Flags2 & (PABFLAG2_LM_DEFAULT | PABFLAG2_FLLM_DEFAULT));
}

TEST_F(CellMarginsTest, GeometryFailureIsPassedOn) {
    KVPABDefinition def = InCell();
    // Swapped in after InCell, so the append still sees working edges. The setter asks the reader
    // again on its own call and must do so before it touches the record.
    KVSetTableCellGeometryReader(
        [](const KVRTObjectBody *, uint32_t *, uint32_t *) -> KVSTATUS { return KVERR_OBJECT_CORRUPTED; });
    const CDPABDEFINITION before = Record(def);
    EXPECT_EQ(KVERR_OBJECT_CORRUPTED, def.SetLeftMargin(300));
    EXPECT_EQ(0, std::memcmp(&before, &Record(def), sizeof before));
}

} // namespace
