// Deleting ranges whose ends lie in text runs, table cells and sections,
// and tables and sections as whole objects: the tree left behind saves and
// reads back as the cursors promise.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../../records/load/load_fixture.h"
#include "../../rtrecords.h"
#include "kvapi/richtext/model/kvrtcrsr.h"
#include "kvapi/richtext/model/kvrttext.h"
#include "kvapi/richtext/tables/kvrttabc.h"
#include "kvapi/richtext/tables/kvsectio.h"

namespace {

using namespace rttest;
using loadtest::RichTextLoadTest;

// Each test opens a body into note_ and rt_, places two cursors (or takes an object handle), calls
// Delete and then passes the expected text and table and cell counts to ExpectSaved. That helper
// checks the live tree first and then a reopened copy, so a wrong deletion can be told from a
// wrong save. InRun finds positions by the text of a run, so the texts within one body must
// differ. The section tests reuse these helpers on a stored body of their own.
class TableDeleteTest : public RichTextLoadTest {
protected:
    // Members outlive TearDown, so the handles are emptied here by assignment, rich text and table
    // before the notes they came from, and all of them before the base fixture tears down.
    void TearDown() override {
        rt_ = KVRichText();
        table_ = KVTable();
        note_ = reopened_ = KVNote();
        RichTextLoadTest::TearDown();
    }
    // "before", a 2 x 2 table of a, b, c, d, then "after" (a stored
    // paragraph each side).
    void OpenWithTable() {
        note_ = OpenNote(StoreBody({Reference(1) + TextRun(0x0A000001, "before")}));
        rt_ = Body(note_);
        ASSERT_EQ(KVNOERROR, rt_.CreateTable(2, 2, nullptr, &table_));
        const char *texts[] = {"a", "b", "c", "d"};
        for (uint32_t i = 0; i < 4; ++i) {
            // Row and column count from zero: i = 2 gives row 1, column 0, which receives "c".
            KVTableCell cell = table_(i / 2, i % 2);
            KVRTCursor at;
            ASSERT_EQ(KVNOERROR, cell.GetEndCursor(&at));
            ASSERT_EQ(KVNOERROR, cell.Insert(KVString(texts[i]), &at, 0));
        }
        // Taken once the table is in place, so "after" lands behind it and not behind "before".
        KVRTCursor end;
        ASSERT_EQ(KVNOERROR, rt_.GetEndCursor(&end));
        ASSERT_EQ(KVNOERROR, rt_.Insert(KVString("after"), &end, 0));
    }
    // A cursor offset characters into the run holding text.
    KVRTCursor InRun(const char *text, uint32_t offset) {
        // The search from the top container also reaches runs inside cells and sections, which is
        // how "b" and "second" are found. The whole text of a run must match, and the first match
        // wins.
        KVRTCursor at;
        KVRTObject run;
        const KVRTBaseContainerBody *top = rt_.GetRTContainer().GetRTBaseContainerBody();
        EXPECT_EQ(KVNOERROR, top->FindFirst(KVRTTYPE_STYLIZEDTEXT, run));
        while (!run.IsNull() && Text(run) != text) {
            // A separate handle receives the result, so the run being searched from is not
            // overwritten during the call. A null run ends the loop, which is why the status is
            // not looked at.
            KVRTObject next;
            top->FindNext(run, KVRTTYPE_STYLIZEDTEXT, next);
            run = next;
        }
        EXPECT_FALSE(run.IsNull()) << text;
        EXPECT_EQ(KVNOERROR, KVStylizedText(run).GetCursor(&at));
        // The offset counts from the start of the run: 3 in "before" stands between "bef" and
        // "ore", and 0 stays in front of the first character.
        at += offset;
        return at;
    }
    static std::string Text(const KVRTObject &object) {
        KVString text;
        object.GetRTObjectBody()->GetText(&text);
        return std::string(text.GetTextPtr(), text.GetByteCount());
    }
    static std::string TextOf(KVRichText &rt) {
        KVString text;
        EXPECT_EQ(KVNOERROR, rt.GetText(&text, nullptr));
        return std::string(text.GetTextPtr(), text.GetByteCount());
    }
    static uint32_t Count(KVRichText &rt, KVRTTYPE type) {
        uint32_t n = 0;
        const KVRTBaseContainerBody *top = rt.GetRTContainer().GetRTBaseContainerBody();
        KVRTObject at;
        // The search resumes from a temporary copy of at, because at itself is the output of the
        // same call. Nested objects count too, so a table's cells are found from the top.
        for (KVSTATUS s = top->FindFirst(type, at); s == KVNOERROR;
             s = top->FindNext(KVRTObject(at), type, at))
            ++n;
        return n;
    }
    // Saves, reopens and checks the text and the counts of tables and
    // cells read back.
    void ExpectSaved(const std::string &text, uint32_t tables, uint32_t cells) {
        EXPECT_EQ(text, TextOf(rt_));
        // The rich text has to be written to the note's item before the note is saved; the
        // reopened note would otherwise lack the deletion.
        ASSERT_EQ(KVNOERROR, rt_.Save("Body"));
        ASSERT_EQ(KVNOERROR, note_.Save());
        reopened_ = OpenNote(note_.GetNoteID());
        KVRichText back = Body(reopened_);
        EXPECT_EQ(text, TextOf(back));
        EXPECT_EQ(tables, Count(back, KVRTTYPE_TABLE));
        EXPECT_EQ(cells, Count(back, KVRTTYPE_TABLECELL));
    }
    KVNote note_, reopened_;
    KVRichText rt_;
    KVTable table_;
};

TEST_F(TableDeleteTest, ARangeFromRunToRunTakesTheTableBetweenThemWhole) {
    OpenWithTable();
    // Offset 3 keeps "bef" and offset 2 drops "af", so the two runs join as "befter" with no
    // paragraph break left.
    KVRTCursor start = InRun("before", 3), end = InRun("after", 2);
    ASSERT_EQ(KVNOERROR, rt_.Delete(&start, &end));
    // Delete updates the caller's cursors: both end at the point where the range closed up.
    EXPECT_TRUE(start == end);
    ExpectSaved("befter", 0, 0);
}

TEST_F(TableDeleteTest, ARangeInsideACellLeavesTheCellAndItsTable) {
    OpenWithTable();
    KVRTCursor start, end;
    // The two cursors enclose all of the cell's content, "b". The emptied cell still counts, hence
    // the bare tab after "a" in the expected text.
    ASSERT_EQ(KVNOERROR, table_(0, 1).GetCursor(&start));
    ASSERT_EQ(KVNOERROR, table_(0, 1).GetEndCursor(&end));
    ASSERT_EQ(KVNOERROR, rt_.Delete(&start, &end));
    EXPECT_EQ(2u, table_.GetColumnCount());
    ExpectSaved("before\na\t\nc\td\nafter", 1, 4);
}

TEST_F(TableDeleteTest, ARangeFromTheTableStartToARunAfterTakesTheTable) {
    OpenWithTable();
    KVRTCursor start, end = InRun("after", 5);
    // This cursor stands at the table itself, not in its first cell, so the range covers the table
    // whole. Offset 5 is the full length of "after", which leaves only "before".
    ASSERT_EQ(KVNOERROR, table_.GetCursor(&start));
    ASSERT_EQ(KVNOERROR, rt_.Delete(&start, &end));
    ExpectSaved("before", 0, 0);
}

TEST_F(TableDeleteTest, ARangeFromACellIntoTheTextAfterTheTableIsNoSelection) {
    OpenWithTable();
    // The start lies within a cell and the end outside the table, so the range would cut the table
    // apart. Delete refuses it, and the unchanged text shows that nothing was removed before the
    // refusal.
    KVRTCursor start = InRun("b", 0), end = InRun("after", 2);
    EXPECT_EQ(KVERR_INVALID_SELECTION, rt_.Delete(&start, &end));
    ExpectSaved("before\na\tb\nc\td\nafter", 1, 4);
}

TEST_F(TableDeleteTest, ATableBesideTextWithoutParagraphRecordsIsDeletedWhole) {
    // Runs right beside the table: the range from the end of one to the
    // start of the other is the table alone.
    note_ = OpenNote(StoreBody({Reference(1) + TextRun(0x0A000001, "ab") + TableBegin() +
                                Cell(0, 0, 1440, 11040) + CellText("x") + Cell(0, 1, 11040, 20640) +
                                CellText("y") + TableEnd() + TextRun(0x0A000001, "cd")}));
    rt_ = Body(note_);
    KVRTCursor start = InRun("ab", 2), end = InRun("cd", 0);
    ASSERT_EQ(KVNOERROR, rt_.Delete(&start, &end));
    ExpectSaved("abcd", 0, 0);
}

TEST_F(TableDeleteTest, ATableTheLibraryPlacedIsDeletedAsOneObject) {
    OpenWithTable();
    // A second handle to the table: Delete nulls the one it is given, and table_ is cleared
    // separately before the save.
    KVRTObject table = table_;
    ASSERT_EQ(KVNOERROR, rt_.Delete(&table));
    EXPECT_TRUE(table.IsNull());
    table_ = KVTable();
    // The table's paragraph goes with it, its breaks included.
    ExpectSaved("beforeafter", 0, 0);
}

// "first", a section holding "second" and a nested table, then "third".
class SectionDeleteTest : public TableDeleteTest {
protected:
    void OpenWithSection() {
        // The section is closed by its hotspot end in an empty paragraph after the nested table.
        // That paragraph is the blank line between "t" and "third" in the expected text.
        note_ = OpenNote(StoreBody(
            {Reference(1) + TextRun(0x0A000001, "first") + SectionBegin() + Begin(0xFFAC) +
             SectionBar(0x14000000, "S") + ColorRecord(0xD2, ColorValue(1, 0, 0x80, 0x80)) + End(0xFFAC) +
             TextRun(0x0A000001, "") + NewParagraph() + Reference(1) + TextRun(0x0A000001, "second") +
             NewParagraph() + Reference(1) + PreTable(1, 1) + TableBegin() + Cell(0, 0, 1440, 30240) +
             CellText("t") + TableEnd() + NewParagraph() + Reference(1) + TextRun(0x0A000001, "") +
             HotspotEnd() + NewParagraph() + Reference(1) + TextRun(0x0A000001, "third")}));
        rt_ = Body(note_);
    }
};

TEST_F(SectionDeleteTest, ARangeEndingInsideASectionTrimsItsContent) {
    OpenWithSection();
    // Unlike a range that starts in a cell and leaves the table, one that runs into a section is
    // accepted. "fi" and "ond" join as "fiond", while the section and its table remain.
    KVRTCursor start = InRun("first", 2), end = InRun("second", 3);
    ASSERT_EQ(KVNOERROR, rt_.Delete(&start, &end));
    EXPECT_EQ(1u, Count(rt_, KVRTTYPE_SECTION));
    ExpectSaved("fiond\nt\n\nthird", 1, 1);
}

TEST_F(SectionDeleteTest, ARangeOverAWholeSectionTakesItAndTheTableInIt) {
    OpenWithSection();
    // Both ends lie outside the section, so it goes as a whole: "fi" and "hird" give "fihird".
    KVRTCursor start = InRun("first", 2), end = InRun("third", 1);
    ASSERT_EQ(KVNOERROR, rt_.Delete(&start, &end));
    EXPECT_EQ(0u, Count(rt_, KVRTTYPE_SECTION));
    ExpectSaved("fihird", 0, 0);
}

} // namespace
