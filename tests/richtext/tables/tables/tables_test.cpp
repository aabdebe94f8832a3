// Tables built by programs and read from items: their records, cells,
// counts, limits, text, nesting, colours and the repair of a table whose
// records end early.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../../records/load/load_fixture.h"
#include "../../rtrecords.h"
#include "folio/ods.h"
#include "kvapi/richtext/hotspots/kvrsclnk.h"
#include "kvapi/richtext/model/kvrtcrsr.h"
#include "kvapi/richtext/model/kvrttext.h"
#include "kvapi/richtext/tables/kvrttabc.h"

namespace {

using namespace rttest;
using loadtest::RichTextLoadTest;

class TablesTest : public RichTextLoadTest {
protected:
    // A note whose rich text holds one run, and the table created after it.
    KVTable NewTable(KVNote *note, KVRichText *rt, uint32_t rows, uint32_t columns) {
        *note = OpenNote(StoreBody({Reference(1) + TextRun(0x0A000001, "before")}));
        *rt = Body(*note);
        KVTable table;
        EXPECT_EQ(KVNOERROR, rt->CreateTable(rows, columns, nullptr, &table));
        return table;
    }
    static void Fill(KVTable &table, const std::vector<std::string> &texts) {
        for (uint32_t i = 0; i < texts.size(); ++i) {
            KVTableCell cell = table(i / table.GetColumnCount(), i % table.GetColumnCount());
            KVRTCursor at;
            ASSERT_EQ(KVNOERROR, cell.GetEndCursor(&at));
            ASSERT_EQ(KVNOERROR, cell.Insert(KVString(texts[i].c_str()), &at, 0));
        }
    }
    static std::string TextOf(const KVRTObject &object) {
        KVString text;
        EXPECT_EQ(KVNOERROR, object.GetRTObjectBody()->GetText(&text));
        return std::string(text.GetTextPtr(), text.GetByteCount());
    }
    // Saves the rich text into the note under "Body" and reopens it.
    KVRichText SaveAndReopen(KVNote &note, KVRichText &rt, KVNote *reopened) {
        EXPECT_EQ(KVNOERROR, rt.Save("Body"));
        EXPECT_EQ(KVNOERROR, note.Save());
        *reopened = OpenNote(note.GetNoteID());
        return Body(*reopened);
    }
    // A link's begin record and the byte signature of its end record.
    struct LinkForm {
        std::string begin;
        uint8_t end;
    };
    // Each form of link: a URL hotspot and the resource form.
    static std::vector<LinkForm> LinkForms() {
        return {{Padded(Word(0xFFAD) + Word(12 + 18) + Word(11) + Dword(0) + Word(18) +
                        std::string("http://x.example/\0", 18)),
                 0xAE},
                {Word(0xFF7E) + Word(12) + Word(32) + Dword(0) + Word(0), 0x7F}};
    }
    // A table of one row whose link opens in cell (0,0) around "a" and the
    // records of tail, and ends in cell (0,1) after "b"; cell (0,2) holds "c".
    static std::string LinkAcrossCells(const LinkForm &form, const std::string &tail = std::string()) {
        return Reference(1) + TextRun(0x0A000001, "x") + PreTable(1, 3) + TableBegin() +
               Cell(0, 0, 1440, 11040) + NewParagraph() + Reference(1) + form.begin +
               TextRun(0x0A000001, "a") + tail + Cell(0, 1, 11040, 20640) + TextRun(0x0A000001, "b") +
               Byte(form.end) + Byte(2) + Cell(0, 2, 20640, 30240) + CellText("c") + TableEnd();
    }
    static KVTable FirstTable(KVRichText &rt, KVRTTYPE type = KVRTTYPE_TABLE) {
        KVRTObject found;
        EXPECT_EQ(KVNOERROR, rt.GetRTContainer().GetRTBaseContainerBody()->FindFirst(type, found));
        return KVTable(found);
    }
    // The link of cell (0,column) of the first table holds its ID name and
    // its end record, and no raw record.
    static void ExpectLinkOwnsItsIDName(KVRichText &rt, uint32_t column) {
        KVRTObject link;
        EXPECT_EQ(KVNOERROR,
                  FirstTable(rt)(0, column).GetTableCellBody()->FindFirst(KVRTTYPE_LINK_HOTSPOT, link));
        auto *body = static_cast<KVResourceLinkBody *>(link.GetRTObjectBody());
        EXPECT_NE(nullptr, body->GetIDNameRecord());
        EXPECT_NE(nullptr, body->GetHotspotEnd());
        for (uint32_t i = 0; i < body->GetChildCount(); ++i)
            EXPECT_FALSE(body->GetChild(i)->IsType(KVRTTYPE_COMPOSITEDATA));
    }
};

TEST_F(TablesTest, ANewTableHasItsDefaultRecordsAndCellsSpreadOverTheWidth) {
    KVTable table(2, 3);
    CDTABLEBEGIN begin = {};
    ASSERT_EQ(KVNOERROR, table.GetCDTableBegin(&begin));
    EXPECT_EQ(0xA3, begin.Header.Signature);
    EXPECT_EQ(1440, begin.LeftMargin);
    EXPECT_EQ(40, begin.HorizInterCellSpace);
    EXPECT_EQ(60, begin.VertInterCellSpace);
    EXPECT_EQ(0x0003, begin.Flags);
    CDPRETABLEBEGIN pre = {};
    ASSERT_EQ(KVNOERROR,
              table.GetTableBody()->GetPreTableBeginRecord()->ReadODS(ODS_CDPRETABLEBEGIN, &pre, 0, 1));
    EXPECT_EQ(0xFFFB, pre.Header.Signature);
    EXPECT_EQ(1u, pre.Flags);
    EXPECT_EQ(2, pre.Rows);
    EXPECT_EQ(3, pre.Columns);
    EXPECT_EQ(COLOR_VALUE_FLAGS_ISRGB, pre.InnerBorderColor.Flags);
    // No brackets around a group that holds only the pre-table record.
    EXPECT_EQ(nullptr, table.GetTableBody()->GetPrefixGroup()->GetBeginRecord());
    const uint16_t edges[][2] = {{1440, 11040}, {11040, 20640}, {20640, 30240}};
    for (uint32_t r = 0; r < 2; ++r)
        for (uint32_t c = 0; c < 3; ++c) {
            CDTABLECELL cell = {};
            ASSERT_EQ(KVNOERROR, table(r, c).GetCDTableCell(&cell));
            EXPECT_EQ(0xA4, cell.Header.Signature);
            EXPECT_EQ(edges[c][0], cell.LeftMargin);
            EXPECT_EQ(edges[c][1], cell.RightMargin);
            EXPECT_EQ(9600, cell.FractionalWidth);
            EXPECT_EQ(0x55, cell.Border);
            EXPECT_EQ(0x02, cell.Flags);
            EXPECT_EQ(0x1111, cell.BorderWidth);
            EXPECT_EQ(1, cell.RowSpan);
            EXPECT_EQ(1, cell.ColumnSpan);
            // Row 0 holds the column's definition: new paragraph,
            // definition, reference, run; other rows the reference alone.
            EXPECT_EQ(r == 0 ? 4u : 3u, table(r, c).GetChildCount());
        }
    CDTABLEEND end = {};
    ASSERT_EQ(KVNOERROR, table.GetCDTableEnd(&end));
    EXPECT_EQ(0xA5, end.Header.Signature);
    EXPECT_EQ(28800u, table.GetTableBody()->GetTableWidth());
}

TEST_F(TablesTest, SevenColumnsShareTheWidthInWholeFractions) {
    KVTable table(1, 7);
    uint32_t right = 0;
    ASSERT_EQ(KVNOERROR, table(0, 0).GetTableCellBody()->GetRightMargin(right));
    EXPECT_EQ(5554u, right);
    ASSERT_EQ(KVNOERROR, table(0, 6).GetTableCellBody()->GetRightMargin(right));
    EXPECT_EQ(30238u, right);
    EXPECT_EQ(4114u, table(0, 6).GetTableCellBody()->GetFractionalWidth());
}

TEST_F(TablesTest, CountsOutsideTheLimitsAreRefused) {
    struct Limit {
        uint32_t rows, columns;
        KVSTATUS status;
    };
    const Limit kLimits[] = {
        {0, 5, KVERR_INVALID_PARAMETER},
        {5, 0, KVERR_INVALID_PARAMETER},
        {256, 1, KVERR_TABLE_TOO_MANY_ROWS},
        {1, 65, KVERR_TABLE_TOO_MANY_COLUMNS},
        {256, 65, KVERR_TABLE_TOO_MANY_ROWS},
        {255, 1, KVNOERROR},
        {1, 64, KVNOERROR},
    };
    for (const Limit &l : kLimits) {
        SCOPED_TRACE(std::to_string(l.rows) + " x " + std::to_string(l.columns));
        KVSTATUS status = KVNOERROR;
        try {
            KVTable table(l.rows, l.columns);
            EXPECT_EQ(l.rows, table.GetRowCount());
            EXPECT_EQ(l.columns, table.GetColumnCount());
        } catch (KVSTATUS thrown) {
            status = thrown;
        }
        EXPECT_EQ(l.status, status);
    }
}

TEST_F(TablesTest, CellsAreFoundByPositionAndPositionsOutsideAreRefused) {
    KVTable table(2, 3);
    EXPECT_EQ(1u, table(1, 2).GetRowIndex());
    EXPECT_EQ(2u, table(1, 2).GetColumnIndex());
    KVTable tall(10, 1);
    for (uint32_t r = 0; r < 10; ++r)
        EXPECT_EQ(r, tall(r, 0).GetRowIndex());
    auto thrown = [&](uint32_t r, uint32_t c) {
        try {
            table(r, c);
        } catch (KVSTATUS status) {
            return status;
        }
        return KVSTATUS(KVNOERROR);
    };
    EXPECT_EQ(KVERR_ROW_OUT_OF_RANGE, thrown(2, 0));
    EXPECT_EQ(KVERR_COLUMN_OUT_OF_RANGE, thrown(0, 3));
    KVTableCell detached(new KVTableCellBody(0, 0));
    KVTable none;
    EXPECT_EQ(KVERR_TABLECELL_PARENT_NOT_TABLE, detached.GetTable(&none));
    EXPECT_EQ(KVERR_ARGUMENT_CANNOT_BE_NULL, detached.GetTable(nullptr));
}

TEST_F(TablesTest, AStoredTableWithoutTheCellAskedForIsReportedDamaged) {
    // The last cell says 1 x 3, but (0, 1) is missing: no other cell stands
    // in for it.
    const std::string stored = Reference(1) + TextRun(0x0A000001, "x") + TableBegin() +
                               Cell(0, 0, 1440, 11040) + CellText("a") + Cell(0, 2, 20640, 30240) +
                               CellText("c") + TableEnd();
    NOTEID id = StoreBody({stored});
    KVNote note = OpenNote(id);
    KVRichText rt = Body(note);
    KVTable table = FirstTable(rt);
    EXPECT_EQ(1u, table.GetRowCount());
    EXPECT_EQ(3u, table.GetColumnCount());
    KVSTATUS status = KVNOERROR;
    try {
        table(0, 1);
    } catch (KVSTATUS thrown) {
        status = thrown;
    }
    EXPECT_EQ(KVERR_OBJECT_CORRUPTED, status);
    EXPECT_EQ("c", TextOf(table(0, 2)));
}

TEST_F(TablesTest, ContentGoesIntoCellsNotIntoTheTable) {
    KVTable table(1, 1);
    KVTable empty;
    KVRTObject inserted;
    KVStylizedText run(KVString("x"));
    for (KVTable *t : {&table, &empty}) {
        EXPECT_EQ(KVERR_CANNOT_APPEND_TO_TABLE, t->Append(KVString("x"), 0));
        EXPECT_EQ(KVERR_CANNOT_APPEND_TO_TABLE, t->Append(run, &inserted));
    }
    EXPECT_EQ(KVERR_CANNOT_APPEND_TO_TABLE, table.GetTableBody()->Append(KVString("x"), 0));
    EXPECT_EQ(2u, table.GetChildCount()); // the cell and the end object
    KVTableCell none;
    KVSTATUS status = KVNOERROR;
    try {
        none.Append(KVString("x"), 0);
    } catch (KVSTATUS thrown) {
        status = thrown;
    }
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, status);
    // Units outside the four values are refused: every length would
    // convert to nothing.
    status = KVNOERROR;
    try {
        table.SetUnits(7);
    } catch (KVSTATUS thrown) {
        status = thrown;
    }
    EXPECT_EQ(KVERR_INVALID_PARAMETER, status);
}

TEST_F(TablesTest, ATableCreatedInANoteSavesReloadsAndReadsAsTabsAndLines) {
    KVNote note;
    KVRichText rt;
    KVTable table = NewTable(&note, &rt, 2, 2);
    Fill(table, {"a", "b", "c", "d"});
    EXPECT_EQ("a\tb\nc\td", TextOf(table));
    KVNote reopened;
    KVRichText back = SaveAndReopen(note, rt, &reopened);
    KVTable loaded = FirstTable(back);
    ASSERT_FALSE(loaded.IsNull());
    EXPECT_EQ(2u, loaded.GetRowCount());
    EXPECT_EQ(2u, loaded.GetColumnCount());
    EXPECT_EQ("a\tb\nc\td", TextOf(loaded));
    KVString all;
    ASSERT_EQ(KVNOERROR, back.GetText(&all, nullptr));
    EXPECT_NE(std::string::npos, std::string(all.GetTextPtr()).find("a\tb\nc\td"));
    // The table stands in a paragraph of its own: a new paragraph just
    // before its definition and reference.
    KVRTObject previous;
    ASSERT_EQ(KVNOERROR, loaded.GetPreviousSibling(&previous));
    EXPECT_TRUE(previous.IsType(KVRTTYPE_PAB_REFERENCE));
}

TEST_F(TablesTest, ATablePlacedInACellTakesTheNestedSignatures) {
    KVNote note;
    KVRichText rt;
    KVTable outer = NewTable(&note, &rt, 1, 2);
    KVTableCell cell = outer(0, 1);
    KVRTCursor at;
    ASSERT_EQ(KVNOERROR, cell.GetEndCursor(&at));
    KVTable inner;
    ASSERT_EQ(KVNOERROR, cell.CreateTable(1, 2, &at, &inner));
    Fill(inner, {"x", "y"});
    CDTABLEBEGIN begin = {};
    ASSERT_EQ(KVNOERROR, inner.GetCDTableBegin(&begin));
    EXPECT_EQ(0xCF, begin.Header.Signature);
    CDTABLECELL record = {};
    ASSERT_EQ(KVNOERROR, inner(0, 1).GetCDTableCell(&record));
    EXPECT_EQ(0xD0, record.Header.Signature);
    CDTABLEEND end = {};
    ASSERT_EQ(KVNOERROR, inner.GetCDTableEnd(&end));
    EXPECT_EQ(0xD1, end.Header.Signature);
    ASSERT_EQ(KVNOERROR, outer.GetCDTableBegin(&begin));
    EXPECT_EQ(0xA3, begin.Header.Signature);

    KVNote reopened;
    KVRichText back = SaveAndReopen(note, rt, &reopened);
    KVTable loaded = FirstTable(back);
    KVRTObject nested;
    ASSERT_EQ(KVNOERROR, loaded(0, 1).GetTableCellBody()->FindFirst(KVRTTYPE_TABLE, nested));
    EXPECT_EQ("x\ty", TextOf(nested));
    EXPECT_EQ(1u, KVTable(nested).GetRowCount());
    EXPECT_EQ(2u, KVTable(nested).GetColumnCount());
}

// The colour of a nested table's cell is the one set, before the save and
// after it, not the nearest of the older colour indexes.
TEST_F(TablesTest, ANestedTablesCellColourSavesAsSet) {
    KVNote note;
    KVRichText rt;
    KVTable outer = NewTable(&note, &rt, 1, 3);
    KVRTCursor at;
    ASSERT_EQ(KVNOERROR, outer(0, 1).GetEndCursor(&at));
    KVTable inner;
    ASSERT_EQ(KVNOERROR, outer(0, 1).CreateTable(3, 3, &at, &inner));
    ASSERT_EQ(KVNOERROR, inner(0, 0).SetBackgroundColor(KVColor(0, 0, 200)));
    ASSERT_EQ(KVNOERROR, inner(1, 2).SetBackgroundColor(KVColor(182, 234, 200)));
    auto colour = [](const KVTableCell &cell) {
        const KVColor c = cell.GetBackgroundColor();
        return std::vector<uint32_t>{c.GetRedValue(), c.GetGreenValue(), c.GetBlueValue()};
    };
    EXPECT_EQ((std::vector<uint32_t>{0, 0, 200}), colour(inner(0, 0)));
    EXPECT_EQ((std::vector<uint32_t>{182, 234, 200}), colour(inner(1, 2)));

    KVNote reopened;
    KVRichText back = SaveAndReopen(note, rt, &reopened);
    KVRTObject nested;
    ASSERT_EQ(KVNOERROR, FirstTable(back)(0, 1).GetTableCellBody()->FindFirst(KVRTTYPE_TABLE, nested));
    KVTable loaded(nested);
    EXPECT_EQ((std::vector<uint32_t>{0, 0, 200}), colour(loaded(0, 0)));
    EXPECT_EQ((std::vector<uint32_t>{182, 234, 200}), colour(loaded(1, 2)));
}

TEST_F(TablesTest, ATableWhoseRecordsEndEarlyIsClosedWithItsOwnNesting) {
    // The item ends inside the nested table's second cell: both tables are
    // completed, the nested one with the nested end record, so that it
    // reads back as the same two tables.
    const std::string cut = Reference(1) + TextRun(0x0A000001, "x") + TableBegin() + Cell(0, 0, 1440, 11040) +
                            CellText("a") + TableBegin(true) + Cell(0, 0, 1440, 11040, true) + CellText("b") +
                            Cell(0, 1, 11040, 20640, true) + CellText("c");
    NOTEID id = StoreBody({cut});
    KVNote note = OpenNote(id);
    KVRichText rt = Body(note);
    const std::string written = Stream(rt.GetRichTextBody());
    // Each table's last cell lies in row 0: the table is whole and the
    // paragraph after it gets its records.
    const std::string after = NewParagraph() + Reference(1) + TextRun(0x0A000001, "");
    EXPECT_EQ(cut + TableEnd(true) + after + TableEnd(false) + after, written);
    NOTEID again = StoreBody({written});
    KVNote second = OpenNote(again);
    KVRichText reread = Body(second);
    KVTable outer = FirstTable(reread);
    EXPECT_EQ(1u, outer.GetChildCount() - 1); // one cell and the end object
    KVRTObject nested;
    ASSERT_EQ(KVNOERROR, outer(0, 0).GetTableCellBody()->FindFirst(KVRTTYPE_TABLE, nested));
    EXPECT_EQ(2u, KVTable(nested).GetColumnCount());
    EXPECT_EQ(written, Stream(reread.GetRichTextBody()));
}

TEST_F(TablesTest, ATableCutAtTheEndOfARowIsFollowedByAParagraph) {
    // (rows read, columns, the last cell's row and column, whole): a table
    // cut inside a row gets no paragraph records after it.
    const struct {
        uint8_t columns, row, column;
        bool whole;
    } cases[] = {{3, 0, 1, true}, {3, 2, 1, false}, {3, 1, 2, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.row) + "," + std::to_string(c.column));
        // The counts the table is read with.
        const uint8_t columns = c.row == 0 ? static_cast<uint8_t>(c.column + 1) : c.columns;
        std::string cut = Reference(1) + TextRun(0x0A000001, "x") +
                          PreTable(static_cast<uint8_t>(c.row + 1), columns) + TableBegin();
        for (uint8_t r = 0; r <= c.row; ++r)
            for (uint8_t k = 0; k < c.columns && (r < c.row || k <= c.column); ++k)
                cut += Cell(r, k, static_cast<uint16_t>(1440 + 9600 * k),
                            static_cast<uint16_t>(11040 + 9600 * k)) +
                       CellText("t");
        KVNote note = OpenNote(StoreBody({cut}));
        KVRichText rt = Body(note);
        const std::string after = c.whole ? NewParagraph() + Reference(1) + TextRun(0x0A000001, "") : "";
        EXPECT_EQ(cut + TableEnd() + after, Stream(rt.GetRichTextBody()));
        EXPECT_EQ(c.row + 1u, FirstTable(rt).GetRowCount());
    }
}

TEST_F(TablesTest, TextBetweenCursorsKeepsTheTablesSeparators) {
    const std::string stored = Reference(1) + TextRun(0x0A000001, "xx") + PreTable(2, 2) + TableBegin() +
                               Cell(0, 0, 1440, 11040) + CellText("abc") + Cell(0, 1, 11040, 20640) +
                               CellText("def") + Cell(1, 0, 1440, 11040) + CellText("ghi") +
                               Cell(1, 1, 11040, 20640) + CellText("jkl") + TableEnd() + NewParagraph() +
                               Reference(1) + TextRun(0x0A000001, "yy");
    KVNote note = OpenNote(StoreBody({stored}));
    KVRichText rt = Body(note);
    KVTable table = FirstTable(rt);
    KVTableBody *body = table.GetTableBody();
    KVRTCursor before, after, inB, inC;
    ASSERT_EQ(KVNOERROR, rt.GetCursor(&before));
    ASSERT_EQ(KVNOERROR, rt.GetEndCursor(&after));
    ASSERT_EQ(KVNOERROR, table(0, 1).GetCursor(&inB));
    ASSERT_EQ(KVNOERROR, table(1, 0).GetCursor(&inC));
    inB += 1;
    inC += 2;
    // (start, end, text, status): the range around the table gives every
    // cell from its content's start with the table's separators; one from
    // inside cell (0,1) to inside cell (1,0) gives no separator after the
    // cell it ends in; ranges beside the table give nothing.
    const struct {
        KVRTCursor start, end;
        std::string text;
        KVSTATUS status;
    } cases[] = {
        {before, after, "abc\tdef\nghi\tjkl", KVNOERROR},
        {inB, inC, "ef\ngh", KVNOERROR},
        {inB, inB + 1, "e", KVNOERROR},
        {before, before + 1, "", KVNOERROR},
        {after - 1, after, "", KVNOERROR},
        {inC, inB, "", KVERR_CURSOR_ARGS_INCORRECT},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        KVString text;
        EXPECT_EQ(c.status, body->GetText(c.start, c.end, &text));
        EXPECT_EQ(c.text, std::string(text.GetTextPtr(), text.GetByteCount()));
    }
    // A cell asked for a range around it gives its content alone; an end
    // before the start is refused.
    KVString text;
    EXPECT_EQ(KVNOERROR, table(1, 1).GetTableCellBody()->GetText(before, after, &text));
    EXPECT_EQ("jkl", std::string(text.GetTextPtr(), text.GetByteCount()));
    EXPECT_EQ(KVERR_INVALID_PARAMETER, table(0, 1).GetTableCellBody()->GetText(inB + 1, inB, &text));
}

TEST_F(TablesTest, TheTextOfATableStopsBeforeTheCellThatWouldPassTheLimit) {
    KVNote note;
    KVRichText rt;
    KVTable table = NewTable(&note, &rt, 1, 2);
    for (uint32_t column = 0; column < 2; ++column) {
        KVTableCell cell = table(0, column);
        KVRTCursor at;
        ASSERT_EQ(KVNOERROR, cell.GetEndCursor(&at));
        // A run this long is kept with a warning.
        EXPECT_EQ(KVWARN_TEXT_TOO_BIG_FOR_FOLIO,
                  cell.Insert(KVString(std::string(40000, column ? 'B' : 'A').c_str()), &at, 0));
    }
    KVString text;
    EXPECT_EQ(KVWARN_TOO_MUCH_TEXT, table.GetTableBody()->GetText(&text));
    EXPECT_EQ(std::string(40000, 'A') + "\t", std::string(text.GetTextPtr(), text.GetByteCount()));
    // The item's text stops with its cursor at the cell that did not fit.
    KVString all;
    KVRTCursor stop;
    EXPECT_EQ(KVWARN_TOO_MUCH_TEXT, rt.GetText(&all, &stop));
    KVRTObject at;
    ASSERT_EQ(KVNOERROR, stop.GetObject(&at));
    const KVRTObjectBody *in = at.GetRTObjectBody();
    while (in != nullptr && in != table(0, 1).GetRTObjectBody())
        in = in->GetParentBody();
    EXPECT_NE(nullptr, in);
    EXPECT_EQ(std::string(40000, 'B'), TextOf(at));
}

TEST_F(TablesTest, ACellCopiesOnlyAnotherCell) {
    KVTable table(1, 2);
    KVTableCell source = table(0, 1), target = table(0, 0);
    ASSERT_EQ(KVNOERROR, source.SetTransitionEffect(4));
    Fill(table, {"t", "s"});
    KVStylizedText run(KVString("q"));
    EXPECT_EQ(KVERR_OBJECT_IS_NOT_TABLECELL,
              target.GetTableCellBody()->CopyRTObject(run.GetRTObjectBody(), KVRTCOPY_DEEP));
    EXPECT_EQ("t", TextOf(target));
    EXPECT_EQ(0u, target.GetColumnIndex());
    // Another cell: its place and its own records, copies of its own.
    KVRTObject copy;
    ASSERT_EQ(KVNOERROR, copy.CopyRTObject(source, KVRTCOPY_DEEP));
    KVTableCellBody *made = KVTableCell(copy).GetTableCellBody();
    EXPECT_EQ(1u, made->GetColumnIndex());
    EXPECT_EQ("s", TextOf(copy));
    ASSERT_NE(nullptr, made->GetExtraRecord(KVTableCellBody::kTransition));
    EXPECT_NE(source.GetTableCellBody()->GetExtraRecord(KVTableCellBody::kTransition),
              made->GetExtraRecord(KVTableCellBody::kTransition));
}

TEST_F(TablesTest, ALinkOpenWhenTheNextCellComesGoesOnInThatCell) {
    // The link opened in cell (0,0) is still open when cell (0,1) starts:
    // it ends with its cell and a copy of it takes "b" in the next one,
    // for each form of link.
    for (const LinkForm &form : LinkForms()) {
        SCOPED_TRACE(form.end);
        const std::string stored = LinkAcrossCells(form);
        KVNote note = OpenNote(StoreBody({stored}));
        KVRichText rt = Body(note);
        KVTable table = FirstTable(rt);
        ASSERT_FALSE(table.IsNull());
        ASSERT_EQ(3u, table.GetColumnCount());
        EXPECT_EQ("c", TextOf(table(0, 2)));
        // Each link shows its text as a child or, for a document link, as
        // its text record.
        for (uint32_t column = 0; column < 2; ++column) {
            KVRTObject link;
            ASSERT_EQ(KVNOERROR, table(0, column).GetTableCellBody()->FindFirst(KVRTTYPE_LINK_HOTSPOT, link));
            const KVRTObject &record =
                static_cast<KVResourceLinkBody *>(link.GetRTObjectBody())->GetTextRecord();
            EXPECT_EQ(std::string(column ? "b" : "a"), record.IsNull() ? TextOf(link) : TextOf(record));
        }
        // Written back, each cell holds its own link with its end record,
        // and that reads and writes the same again.
        const std::string written = Stream(rt.GetRichTextBody());
        const std::string closed = form.begin + TextRun(0x0A000001, "a") + Byte(form.end) + Byte(2) +
                                   Cell(0, 1, 11040, 20640) + form.begin + TextRun(0x0A000001, "b") +
                                   Byte(form.end) + Byte(2);
        EXPECT_NE(std::string::npos, written.find(closed));
        KVNote again = OpenNote(StoreBody({written}));
        KVRichText reread = Body(again);
        EXPECT_EQ(3u, FirstTable(reread).GetColumnCount());
        EXPECT_EQ(written, Stream(reread.GetRichTextBody()));
    }
}

TEST_F(TablesTest, ALinkEndedByTheNextCellKeepsTheIDNameBeforeIt) {
    // The link in cell (0,0) ends with an ID-name record when cell (0,1)
    // starts. A save writes that record just before the link's end record,
    // where a load takes it as the link's own: the first load takes it so
    // too, and the record is neither lost nor moved by a load and a save.
    const std::string id = IDNameWith("t1");
    for (const LinkForm &form : LinkForms()) {
        SCOPED_TRACE(form.end);
        const std::string stored = LinkAcrossCells(form, id);
        // Cell (0,0)'s link holds its ID name and no raw record, at each load.
        auto linkInFirstCell = [](KVRichText &rt) { ExpectLinkOwnsItsIDName(rt, 0); };
        KVNote note = OpenNote(StoreBody({stored}));
        KVRichText rt = Body(note);
        ASSERT_EQ(3u, FirstTable(rt).GetColumnCount());
        linkInFirstCell(rt);
        const std::string written = Stream(rt.GetRichTextBody());
        // Written in its own cell, between the link's text and its end record.
        const size_t kept = written.find(TextRun(0x0A000001, "a") + id + Byte(form.end) + Byte(2));
        ASSERT_NE(std::string::npos, kept);
        EXPECT_LT(kept, written.find(Cell(0, 1, 11040, 20640)));
        KVNote again = OpenNote(StoreBody({written}));
        KVRichText reread = Body(again);
        ASSERT_EQ(3u, FirstTable(reread).GetColumnCount());
        linkInFirstCell(reread);
        EXPECT_EQ(written, Stream(reread.GetRichTextBody()));
    }
}

TEST_F(TablesTest, ALinkStillOpenWhenTheTableEndsGetsItsEndRecord) {
    // The link of cell (0,0), its ID name last, is never ended: it goes on
    // in cells (0,1) and (0,2) and is still open at the table's end. It ends
    // there with its end record, so the ID name its copies carry is written
    // where a load takes it as the link's own, and a load, a save and a load
    // again give the same tree and the same bytes.
    const std::string id = IDNameWith("t1");
    for (const LinkForm &form : LinkForms()) {
        SCOPED_TRACE(form.end);
        const std::string stored = Reference(1) + TextRun(0x0A000001, "x") + PreTable(1, 3) + TableBegin() +
                                   Cell(0, 0, 1440, 11040) + NewParagraph() + Reference(1) + form.begin +
                                   TextRun(0x0A000001, "a") + id + Cell(0, 1, 11040, 20640) +
                                   TextRun(0x0A000001, "b") + Cell(0, 2, 20640, 30240) + CellText("c") +
                                   TableEnd();
        auto linkInLastCell = [](KVRichText &rt) { ExpectLinkOwnsItsIDName(rt, 2); };
        KVNote note = OpenNote(StoreBody({stored}));
        KVRichText rt = Body(note);
        ASSERT_EQ(3u, FirstTable(rt).GetColumnCount());
        linkInLastCell(rt);
        const std::string written = Stream(rt.GetRichTextBody());
        // The last cell's link ends with its ID name and its end record.
        const size_t last = written.rfind(id + Byte(form.end) + Byte(2));
        ASSERT_NE(std::string::npos, last);
        EXPECT_GT(last, written.find(Cell(0, 2, 20640, 30240)));
        KVNote again = OpenNote(StoreBody({written}));
        KVRichText reread = Body(again);
        ASSERT_EQ(3u, FirstTable(reread).GetColumnCount());
        linkInLastCell(reread);
        EXPECT_EQ(written, Stream(reread.GetRichTextBody()));
    }
}

TEST_F(TablesTest, AHotspotOpenInsideALinkEndsBeforeTheLink) {
    // A text pop-up opened inside a link in the table's cell is still open
    // when the table's end (or the value's) ends the link: the link gets its
    // end record there, and so does the pop-up first. Written after the
    // pop-up alone, the link's end record would end the pop-up at the next
    // load instead, and the next save would write one end record more.
    const std::string popup = Padded(Word(0xFFAD) + Word(12 + 4) + Word(1) + Dword(0) + Word(4) + "note");
    for (const bool tableEnd : {false, true})
        for (const LinkForm &form : LinkForms()) {
            SCOPED_TRACE(std::to_string(form.end) + (tableEnd ? " table end" : " value end"));
            const std::string stored = Reference(1) + TextRun(0x0A000001, "x") + PreTable(1, 1) +
                                       TableBegin() + Cell(0, 0, 1440, 11040) + NewParagraph() +
                                       Reference(1) + form.begin + TextRun(0x0A000001, "a") + popup +
                                       TextRun(0x0A000001, "p") + (tableEnd ? TableEnd() : std::string());
            KVNote note = OpenNote(StoreBody({stored}));
            KVRichText rt = Body(note);
            ASSERT_EQ(1u, FirstTable(rt).GetColumnCount());
            const std::string written = Stream(rt.GetRichTextBody());
            EXPECT_NE(std::string::npos, written.find(TextRun(0x0A000001, "p") + Byte(0xAE) + Byte(2) +
                                                      Byte(form.end) + Byte(2)));
            KVNote again = OpenNote(StoreBody({written}));
            KVRichText reread = Body(again);
            ASSERT_EQ(1u, FirstTable(reread).GetColumnCount());
            EXPECT_EQ(written, Stream(reread.GetRichTextBody()));
        }
}

TEST_F(TablesTest, ALinkOpenInTheLastCellEndsWithTheTable) {
    // A link opens in the table's last cell and is never ended: the table's
    // end record ends it, or the value ends (the load closes the table and
    // the save writes its end record, which at the next load ends the
    // link). Either way the link gets its end record at the first load, and
    // an ID-name record last in it is its own, as a save writes it right
    // before that end record: the first and the second save write the same
    // bytes.
    const std::string id = IDNameWith("t1");
    const struct {
        const char *name;
        std::string tail;
        std::string end;
    } cases[] = {{"value ends", "", ""},
                 {"value ends after an ID name", id, ""},
                 {"table ends", "", TableEnd()},
                 {"table ends after an ID name", id, TableEnd()}};
    for (const LinkForm &form : LinkForms()) {
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(c.name) + " " + std::to_string(form.end));
            const std::string stored = Reference(1) + TextRun(0x0A000001, "x") + PreTable(1, 2) +
                                       TableBegin() + Cell(0, 0, 1440, 11040) + CellText("b") +
                                       Cell(0, 1, 11040, 20640) + NewParagraph() + Reference(1) + form.begin +
                                       TextRun(0x0A000001, "a") + c.tail + c.end;
            KVNote note = OpenNote(StoreBody({stored}));
            KVRichText rt = Body(note);
            ASSERT_EQ(2u, FirstTable(rt).GetColumnCount());
            if (!c.tail.empty())
                ExpectLinkOwnsItsIDName(rt, 1);
            const std::string written = Stream(rt.GetRichTextBody());
            EXPECT_NE(std::string::npos,
                      written.find(TextRun(0x0A000001, "a") + c.tail + Byte(form.end) + Byte(2)));
            KVNote again = OpenNote(StoreBody({written}));
            KVRichText reread = Body(again);
            ASSERT_EQ(2u, FirstTable(reread).GetColumnCount());
            if (!c.tail.empty())
                ExpectLinkOwnsItsIDName(reread, 1);
            EXPECT_EQ(written, Stream(reread.GetRichTextBody()));
        }
    }
}

TEST_F(TablesTest, PrefixRecordsTakeThePlaceOfTheirKind) {
    KVTable table(1, 1);
    KVTableBody *body = table.GetTableBody();
    auto record = [](KVRTTYPE type) {
        KVRTObject made(new KVRTObjectBody(0));
        made.GetRTObjectBody()->SetRTType(type);
        return made;
    };
    auto kinds = [&] {
        std::string seen;
        const KVCompositeContainerBody *group = body->GetPrefixGroup();
        for (uint32_t i = 0; i < group->GetChildCount(); ++i)
            seen += std::to_string(group->GetChild(i)->GetType()) + " ";
        return seen;
    };
    for (KVRTTYPE type :
         {KVRTTYPE_BORDERIMAGE, KVRTTYPE_BORDERINFO, KVRTTYPE_TABLEDATAFLAGS, KVRTTYPE_TABLEDATAEXTENSION}) {
        KVRTObject made = record(type);
        EXPECT_EQ(KVNOERROR, body->InsertPrefixRecord(made));
    }
    EXPECT_EQ("91 103 104 92 105 ", kinds());
    // (record, status): a second record of a kind, a second pre-table begin
    // record; the group is unchanged.
    const struct {
        KVRTTYPE type;
        KVSTATUS status;
    } refused[] = {{KVRTTYPE_BORDERINFO, KVERR_RTOBJECT_ALREADY_IN_CONTAINER},
                   {KVRTTYPE_PRETABLEBEGIN, KVERR_INVALID_PARAMETER}};
    for (const auto &r : refused) {
        KVRTObject made = record(r.type);
        EXPECT_EQ(r.status, body->InsertPrefixRecord(made));
        EXPECT_EQ("91 103 104 92 105 ", kinds());
    }
    // Any other record goes last; an ID-name record still goes in front of
    // it, behind the last record of the kinds before it.
    KVRTObject other = record(KVRTTYPE_COMPOSITEDATA), idName = record(KVRTTYPE_IDNAME);
    EXPECT_EQ(KVNOERROR, body->InsertPrefixRecord(other));
    EXPECT_EQ(KVNOERROR, body->InsertPrefixRecord(idName));
    EXPECT_EQ("91 103 104 92 105 81 3 ", kinds());

    // A table without a pre-table begin record: the brackets make an empty
    // group, which takes no other record first.
    KVNote note = OpenNote(StoreBody({Reference(1) + TextRun(0x0A000001, "x") + TableBegin() +
                                      Cell(0, 0, 1440, 11040) + CellText("a") + TableEnd()}));
    KVRichText rt = Body(note);
    KVTableBody *stored = FirstTable(rt).GetTableBody();
    ASSERT_EQ(nullptr, stored->GetPrefixGroup());
    ASSERT_EQ(KVNOERROR, stored->AddBeginEndRecords());
    ASSERT_NE(nullptr, stored->GetPrefixGroup());
    CDBEGINRECORD begin = {};
    ASSERT_EQ(KVNOERROR,
              stored->GetPrefixGroup()->GetBeginRecord()->ReadODS(ODS_CDBEGINRECORD, &begin, 0, 1));
    EXPECT_EQ(SIG_CD_BEGIN, begin.Header.Signature);
    EXPECT_EQ(1, begin.Version);
    EXPECT_EQ(SIG_CD_PRETABLEBEGIN, begin.Signature);
    KVRTObject border = record(KVRTTYPE_BORDERINFO);
    EXPECT_EQ(KVERR_INVALID_PARAMETER, stored->InsertPrefixRecord(border));
    EXPECT_EQ(0u, stored->GetPrefixGroup()->GetChildCount());
}

TEST_F(TablesTest, StoredCellRecordsAreReadIntoTheCellAndTable) {
    const std::string gradient =
        ColorRecord(0xD3, ColorValue(0x0011, 255, 255, 255), ColorValue(1, 0, 0, 0x80));
    const std::string stored = Reference(1) + TextRun(0x0A000001, "x") + PreTable(1, 2) + TableBegin() +
                               Cell(0, 0, 1440, 20640, false, 1, 2, 0x16) + CellText("m") + RowHeight(720) +
                               Transition(3) + gradient + Cell(0, 1, 11040, 20640, false, 1, 1, 0x12) +
                               CellText("") + ColorRecord(0xD3, ColorValue(0x0011, 1, 2, 3)) +
                               TimerInfo(2000) + TableEnd();
    NOTEID id = StoreBody({stored});
    KVNote note = OpenNote(id);
    KVRichText rt = Body(note);
    KVTable table = FirstTable(rt);
    KVTableCellBody *merged = table(0, 0).GetTableCellBody();
    EXPECT_EQ(2, merged->GetCDTableCellColumnSpan());
    EXPECT_EQ(0x16, merged->GetCDTableCellFlags());
    ASSERT_NE(nullptr, table.GetTableBody()->GetTableRowHeightRecord());
    ASSERT_NE(nullptr, table.GetTableBody()->GetTimerInfoRecord());
    ASSERT_NE(nullptr, merged->GetExtraRecord(KVTableCellBody::kTransition));
    KVColor color;
    ASSERT_EQ(KVNOERROR, table(0, 0).GetGradientColor(&color));
    EXPECT_EQ(0x80u, color.GetBlueValue());
    EXPECT_EQ(255u, table(0, 0).GetBackgroundColor().GetRedValue());
    // A gradient flag whose length stops before the gradient: none.
    EXPECT_EQ(KVERR_NO_GRADIENT_COLOR, table(0, 1).GetGradientColor(&color));
    EXPECT_EQ(2u, table(0, 1).GetBackgroundColor().GetGreenValue());
    EXPECT_EQ("m\t", TextOf(table));
}

TEST_F(TablesTest, CellColoursAreSavedAsColourRecordsWithTheirGradient) {
    KVNote note;
    KVRichText rt;
    KVTable table = NewTable(&note, &rt, 1, 2);
    ASSERT_EQ(KVNOERROR, table(0, 0).SetBackgroundColor(KVColor(10u, 20u, 30u)));
    ASSERT_EQ(KVNOERROR, table(0, 0).SetGradientColor(KVColor(40u, 50u, 60u)));
    ASSERT_EQ(KVNOERROR, table(0, 1).SetGradientColor(KVColor(1u, 2u, 3u)));
    KVNote reopened;
    KVRichText back = SaveAndReopen(note, rt, &reopened);
    KVTable loaded = FirstTable(back);
    const KVRTObjectBody *record = loaded(0, 0).GetTableCellBody()->GetExtraRecord(KVTableCellBody::kColor);
    ASSERT_NE(nullptr, record);
    EXPECT_EQ(0xD3, record->GetBytes()[0]);
    EXPECT_EQ(ODSLength(ODS_CDCOLOR) + ODSLength(ODS_COLOR_VALUE), record->GetBytes()[1]);
    KVColor color = loaded(0, 0).GetBackgroundColor();
    EXPECT_EQ(10u, color.GetRedValue());
    EXPECT_EQ(30u, color.GetBlueValue());
    ASSERT_EQ(KVNOERROR, loaded(0, 0).GetGradientColor(&color));
    EXPECT_EQ(50u, color.GetGreenValue());
    // A gradient alone starts from white.
    EXPECT_EQ(255u, loaded(0, 1).GetBackgroundColor().GetRedValue());
    ASSERT_EQ(KVNOERROR, loaded(0, 1).GetGradientColor(&color));
    EXPECT_EQ(3u, color.GetBlueValue());
    CDTABLECELL cell = {};
    ASSERT_EQ(KVNOERROR, loaded(0, 0).GetCDTableCell(&cell));
    EXPECT_TRUE(cell.Flags & KVTABLECELL_FLAG_COLOR);
}

TEST_F(TablesTest, ACopiedTableCarriesItsGroupAndTableRecords) {
    const std::string stored = Reference(1) + TextRun(0x0A000001, "x") + PreTable(1, 2, 1, "T") +
                               TableBegin() + Cell(0, 0, 1440, 11040) + CellText("a") + RowHeight(360) +
                               ColorRecord(0xD3, ColorValue(1, 9, 9, 9)) + Cell(0, 1, 11040, 20640) +
                               CellText("b") + TimerInfo(500) + TableEnd();
    NOTEID id = StoreBody({stored});
    KVNote note = OpenNote(id);
    KVRichText rt = Body(note);
    KVTable table = FirstTable(rt);
    KVRTObject copy(table.GetRTObjectBody()->Clone());
    KVTable copied(copy);
    EXPECT_EQ(table.GetRTObjectBody()->GetSize(), copied.GetRTObjectBody()->GetSize());
    EXPECT_EQ("a\tb", TextOf(copied));
    EXPECT_EQ(1u, copied.GetRowCount());
    EXPECT_EQ(2u, copied.GetColumnCount());
    ASSERT_NE(nullptr, copied.GetTableBody()->GetTimerInfoRecord());
    ASSERT_NE(nullptr, copied.GetTableBody()->GetTableRowHeightRecord());
    EXPECT_NE(table.GetTableBody()->GetTimerInfoRecord(), copied.GetTableBody()->GetTimerInfoRecord());
    EXPECT_EQ(9u, copied(0, 0).GetBackgroundColor().GetRedValue());
    // A copy given to another table by the object model's copy.
    KVTable target(new KVTableBody());
    ASSERT_EQ(KVNOERROR, target.GetRTObjectBody()->CopyRTObject(table.GetRTObjectBody(), KVRTCOPY_DEEP));
    EXPECT_EQ("a\tb", TextOf(target));
    KVRTObject run(KVNewEmptyStylizedTextBody());
    EXPECT_EQ(KVERR_OBJECT_IS_NOT_TABLE,
              target.GetRTObjectBody()->CopyRTObject(run.GetRTObjectBody(), KVRTCOPY_DEEP));
}

} // namespace

namespace {

// The row of each cell and whether it holds a paragraph definition, in
// child order, with the text of every cell.
std::string Layout(const KVTable &table) {
    std::string out;
    const KVRTBaseContainerBody *body = table.GetRTBaseContainerBody();
    for (uint32_t i = 0; i < body->GetChildCount(); ++i) {
        const KVRTObjectBody *child = body->GetChild(i);
        if (!child->IsType(KVRTTYPE_TABLECELL))
            continue;
        const auto *cell = static_cast<const KVTableCellBody *>(child);
        KVRTObject definition;
        CDTABLECELL record = {};
        cell->GetCDTableCell(&record);
        out += std::to_string(cell->GetRowIndex()) + (record.Row == cell->GetRowIndex() ? "" : "!") +
               (cell->FindFirst(KVRTTYPE_PAB_DEFINITION, definition) == KVNOERROR ? "d " : " ");
    }
    return out;
}

TEST_F(TablesTest, SetValueIsRefusedAndLeavesTheTableWhole) {
    KVTable table(2, 2);
    Fill(table, {"a", "b", "c", "d"});
    const uint32_t children = table.GetChildCount();
    KVRTContainer asContainer(table);
    const KVSTATUS got[] = {table.SetValue(KVString("x"), 0), asContainer.SetValue(KVString("x"), 1)};
    for (KVSTATUS status : got)
        EXPECT_EQ(KVERR_CANNOT_APPEND_TO_TABLE, status);
    EXPECT_EQ(children, table.GetChildCount());
    EXPECT_EQ("a\tb\nc\td", TextOf(table));
    EXPECT_EQ(2u, table.GetRowCount());
    EXPECT_EQ(2u, table.GetColumnCount());
    KVString cell;
    ASSERT_EQ(KVNOERROR, table(1, 1).GetText(&cell));
    EXPECT_EQ("d", std::string(static_cast<const char *>(cell), cell.GetByteLength()));
    // An empty handle: its Append refuses the text and it stays empty.
    KVTable empty;
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, empty.SetValue(KVString("x"), 0));
    EXPECT_TRUE(empty.IsNull());
}

TEST_F(TablesTest, RowsAreAppendedInsertedAndDeletedWithTheColumnDefinitionsInRowZero) {
    KVTable table(2, 2);
    Fill(table, {"a", "b", "c", "d"});
    ASSERT_EQ(KVNOERROR, table.AppendRows(1));
    EXPECT_EQ("0d 0d 1 1 2 2 ", Layout(table));
    EXPECT_EQ("a\tb\nc\td\n\t", TextOf(table));
    ASSERT_EQ(KVNOERROR, table.InsertRows(0, 1));
    EXPECT_EQ("0d 0d 1 1 2 2 3 3 ", Layout(table));
    EXPECT_EQ("\t\na\tb\nc\td\n\t", TextOf(table));
    ASSERT_EQ(KVNOERROR, table.DeleteRows(0, 2));
    EXPECT_EQ("0d 0d 1 1 ", Layout(table));
    EXPECT_EQ("c\td\n\t", TextOf(table));
    EXPECT_EQ(2u, table.GetRowCount());
    CDPRETABLEBEGIN pre = {};
    ASSERT_EQ(KVNOERROR,
              table.GetTableBody()->GetPreTableBeginRecord()->ReadODS(ODS_CDPRETABLEBEGIN, &pre, 0, 1));
    EXPECT_EQ(2, pre.Rows);

    const struct {
        KVSTATUS got, want;
    } kRefusals[] = {
        {table.AppendRows(0), KVERR_COUNT_CANNOT_BE_ZERO},
        {table.AppendRows(254), KVERR_COUNT_EXCEEDS_MAXROWS},
        {table.InsertRows(2, 1), KVERR_ROW_OUT_OF_RANGE},
        {table.DeleteRows(0, 2), KVERR_CANNOT_DELETE_ALL},
        {table.DeleteRows(1, 2), KVERR_CANNOT_DELETE_PAST_END},
        {KVTable().AppendRows(1), KVERR_OBJECT_NOT_INITIALIZED},
    };
    for (const auto &r : kRefusals)
        EXPECT_EQ(r.want, r.got);
    EXPECT_EQ("0d 0d 1 1 ", Layout(table));
    ASSERT_EQ(KVNOERROR, table.AppendRows(253));
    EXPECT_EQ(255u, table.GetRowCount());
}

TEST_F(TablesTest, AddedRowsSaveAndReadBack) {
    KVNote note;
    KVRichText rt;
    KVTable table = NewTable(&note, &rt, 1, 2);
    ASSERT_EQ(KVNOERROR, table.AppendRows(2));
    Fill(table, {"a", "b", "c", "d", "e", "f"});
    KVNote reopened;
    KVRichText back = SaveAndReopen(note, rt, &reopened);
    KVTable loaded = FirstTable(back);
    EXPECT_EQ(3u, loaded.GetRowCount());
    EXPECT_EQ("a\tb\nc\td\ne\tf", TextOf(loaded));
}

} // namespace
