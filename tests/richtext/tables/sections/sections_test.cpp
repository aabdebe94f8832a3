// Sections: created around a range, their title bar (text or formula,
// flags, border style and colour), saved and read back; stored bar records
// that do not hold their title are refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kvapi/richtext/containers/kvrtbcnt.h"
#include "kvapi/richtext/format/kvpabdef.h"
#include "kvapi/richtext/hotspots/kvbutton.h"
#include "kvapi/richtext/hotspots/kvrtlink.h"
#include "kvapi/richtext/objects/kvhrule.h"
#include "kvapi/richtext/tables/kvrttabl.h"
#include "sections_fixture.h"

namespace {

using namespace rttest;
using sectiontest::SectionsTest;

// The text reads "first\nsecond": "first" takes positions 0 to 4, the paragraph break position 5,
// and "second" positions 6 to 11. Ranges in the tests below are counted from this, so 0 to 5
// covers "first" and 6 to 12 covers "second". Changing a word here moves those numbers.
const std::string kTwoParagraphs = Reference(1) + TextRun(0x0A000001, "first") + NewParagraph() +
                                   Reference(1) + TextRun(0x0A000001, "second");

TEST_F(SectionsTest, ANewSectionHasItsDefaultBarAndSurvivesSavingAndReading) {
    Open(kTwoParagraphs);
    KVRTCursor start, end;
    Range(6, 12, &start, &end); // "second"
    KVSection section;
    // The creating call fills the section handle, so the checks that follow read the live section
    // before anything is saved. They pin the defaults of a new bar: text title, border style 1,
    // collapsed, and colour 0, 0x80, 0x80.
    ASSERT_EQ(KVNOERROR, rt_.CreateStringSection(KVString("Details"), &start, &end, &section));
    EXPECT_EQ(1, section.IsTitleText());
    EXPECT_EQ(0, section.IsTitleFormula());
    EXPECT_EQ(0, section.IsControlled());
    EXPECT_EQ("Details", Text(section.GetTitleText()));
    EXPECT_EQ(1u, section.GetBorderStyle());
    EXPECT_EQ(0, section.GetIsExpanded());
    const KVColor color = section.GetBorderColor();
    EXPECT_EQ(0u, color.GetRedValue());
    EXPECT_EQ(0x80u, color.GetGreenValue());
    EXPECT_EQ(0x80u, color.GetBlueValue());
    // The section is a paragraph of its own, after the break it took in.
    EXPECT_EQ("first\n\nsecond", TextOf(rt_));

    KVRichText back = SaveAndReopen();
    KVSection loaded = FirstSection(back);
    ASSERT_FALSE(loaded.IsNull());
    EXPECT_EQ("Details", Text(loaded.GetTitleText()));
    EXPECT_EQ(0x80u, loaded.GetBorderColor().GetBlueValue());
    KVString inside;
    // The section's own text also holds the paragraph break it took in, so the test searches it
    // for "second" instead of comparing the whole string. The absence of "first" shows that the
    // paragraph in front stayed outside.
    ASSERT_EQ(KVNOERROR, loaded.GetRTObjectBody()->GetText(&inside));
    EXPECT_NE(std::string::npos, Text(inside).find("second"));
    EXPECT_EQ(std::string::npos, Text(inside).find("first"));
    EXPECT_EQ("first\n\nsecond", TextOf(back));
}

TEST_F(SectionsTest, TitlesAndBarPropertiesChangeAndReadBack) {
    Open(kTwoParagraphs);
    KVRTCursor start, end;
    Range(0, 5, &start, &end);
    KVSection section;
    ASSERT_EQ(KVNOERROR, rt_.CreateStringSection(KVString("A long first title"), &start, &end, &section));
    // The new title has 5 characters where the old one had 18, so the bar must shrink. Anything
    // left of the longer title would show when the saved bar is read back.
    ASSERT_EQ(KVNOERROR, section.SetTitleText(KVString("Short")));
    section.SetIsExpanded(1);
    section.SetHideTitleWhenExpanded(2); // only 1 sets the flag
    // Style 5 is taken and 6 refused. The reloaded section still answering 5 shows that the
    // refused call left the stored value alone.
    ASSERT_EQ(KVNOERROR, section.SetBorderStyle(5));
    EXPECT_EQ(KVERR_INVALID_PARAMETER, section.SetBorderStyle(6));
    KVRichText back = SaveAndReopen();
    KVSection loaded = FirstSection(back);
    EXPECT_EQ("Short", Text(loaded.GetTitleText()));
    EXPECT_EQ(1, loaded.GetIsExpanded());
    EXPECT_EQ(0, loaded.GetHideTitleWhenExpanded());
    EXPECT_EQ(5u, loaded.GetBorderStyle());

    // A bar holds either a text or a formula as its title, and setting one ends the other. With
    // the formula set, the text title reads as empty; with a text set again, the formula comes
    // back as a null handle. Code that asks for a title must therefore ask which kind it is first.
    ASSERT_EQ(KVNOERROR, loaded.SetTitleFormula(KVFormula("\"computed\"")));
    EXPECT_EQ(1, loaded.IsTitleFormula());
    EXPECT_EQ("", Text(loaded.GetTitleText()));
    EXPECT_EQ("\"computed\"", Text(loaded.GetTitleFormula().GetText()));
    ASSERT_EQ(KVNOERROR, loaded.SetTitleText(KVString("Again")));
    EXPECT_TRUE(loaded.GetTitleFormula().IsNull());
    // A formula without a body has no code to ask for: refused, the title
    // kept.
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, loaded.SetTitleFormula(KVFormula()));
    EXPECT_EQ("Again", Text(loaded.GetTitleText()));
    // An empty title is refused and the title kept.
    for (const KVString &empty : {KVString(""), KVString()}) {
        // An empty string and a string handle that was never given a value get the same status
        // here. A formula handle without a body, tried just above, answers with a different one.
        EXPECT_EQ(KVERR_NULL_POINTER_PARAMETER, loaded.SetTitleText(empty));
        EXPECT_EQ("Again", Text(loaded.GetTitleText()));
    }
}

TEST_F(SectionsTest, ANewBorderColourMarksTheSectionChangedAndIsSaved) {
    // The bar is stored with a colour record behind it inside the same 0xFFAC group, so the setter
    // meets an existing colour and has to replace it, not add a first one. The stored colour is 0,
    // 0x80, 0x80, and the new one differs in each component.
    Open(SectionBegin() + Begin(0xFFAC) + SectionBar(0x14000000, "T") +
         ColorRecord(0xD2, ColorValue(1, 0, 0x80, 0x80)) + End(0xFFAC) + TextRun(0x0A000001, "") +
         NewParagraph() + Reference(1) + TextRun(0x0A000001, "in") + HotspotEnd());
    KVSection section = FirstSection(rt_);
    // Reading a section must not mark the rich text as changed. Without this check, the dirty
    // state seen after the colour is set could come from loading alone.
    EXPECT_FALSE(rt_.IsDirty());
    ASSERT_EQ(KVNOERROR, section.SetBorderColor(KVColor(0x11u, 0x22u, 0x33u)));
    EXPECT_TRUE(rt_.IsDirty());
    KVRichText back = SaveAndReopen();
    EXPECT_EQ(0x22u, FirstSection(back).GetBorderColor().GetGreenValue());
    KVColor gradient;
    // No gradient is stored, so asking for one gives a warning status. The border colour that was
    // just saved must not be taken for a gradient.
    EXPECT_EQ(KVWARN_NOT_FOUND, FirstSection(back).GetGradientColor(&gradient));
}

TEST_F(SectionsTest, ABarRecordTooShortForItsTitleIsReportedDamaged) {
    // Lengths that stop inside the fixed part, before the colour word, or
    // before the title's NUL: no read past the record.
    const std::string full = SectionBar(0x14000000, "Title");
    // The full record is cut to each length in turn. Its own length word, at bytes 2 and 3 with
    // the low byte first, is rewritten to match; otherwise the record would still claim its full
    // size and the test would be about a different kind of damage.
    for (uint16_t length : {13, 14, 6}) {
        SCOPED_TRACE(length);
        std::string bar = full.substr(0, length);
        bar[2] = static_cast<char>(length);
        bar[3] = 0;
        bar = Padded(bar);
        Open(SectionBegin() + Begin(0xFFAC) + bar + End(0xFFAC) + TextRun(0x0A000001, "") + NewParagraph() +
             Reference(1) + TextRun(0x0A000001, "in") + HotspotEnd());
        // Opening succeeds and the section is found even though its bar is damaged. The damage is
        // reported only when the title is asked for, so one bad bar does not keep the rest of the
        // rich text from loading.
        KVSection section = FirstSection(rt_);
        ASSERT_FALSE(section.IsNull());
        KVSTATUS status = KVNOERROR;
        // GetTitleText returns the title itself and has no status to return, so it reports failure
        // by throwing one. The variable starts as KVNOERROR, which makes the check below fail if
        // nothing is thrown.
        try {
            section.GetTitleText();
        } catch (KVSTATUS thrown) {
            status = thrown;
        }
        EXPECT_EQ(KVERR_OBJECT_CORRUPTED, status);
    }
}

TEST_F(SectionsTest, AnEmptyHandleAnswersNoQuestionAboutItsTitle) {
    KVSection none;
    // Its body is asked for without a test: there is none.
    EXPECT_EQ(nullptr, none.GetSectionBody());
    // The three members share one signature, which lets the braced list deduce a single
    // pointer-to-member type. A member with another return type or another constness could not
    // join this loop.
    for (auto ask : {&KVSection::IsControlled, &KVSection::IsTitleFormula, &KVSection::IsTitleText}) {
        KVSTATUS status = KVNOERROR;
        try {
            (none.*ask)();
        } catch (KVSTATUS thrown) {
            status = thrown;
        }
        EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, status);
    }
    // Members that return a status hand the error back, while the questions above, which return a
    // plain value, throw it. Callers need both ways of handling a section handle that may be
    // empty.
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, none.SetTitleText(KVString("x")));
    // A section handle made from a null object is refused, not made null.
    KVSTATUS status = KVNOERROR;
    try {
        // The braces matter: with parentheses this line would declare a function named fromNull,
        // no constructor would run, and the check below would find KVNOERROR.
        KVSection fromNull{KVRTObject()};
    } catch (KVSTATUS thrown) {
        status = thrown;
    }
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, status);
}

// A section copied into another takes its bar, title and hotspot end with
// its content; a table is not copied into a section.
TEST_F(SectionsTest, ASectionCopiedIntoAnotherTakesItsBarAndTitle) {
    // Both sections are built from bodies alone and stand in no document, so the copy is tested
    // without cursors, paragraphs or saving.
    KVSection from(new KVSectionBody(KVString("Source title")));
    KVSection into(new KVSectionBody(KVString("Other")));
    ASSERT_EQ(KVNOERROR, into.GetSectionBody()->CopyRTObject(from.GetSectionBody(), KVRTCOPY_DEEP));
    EXPECT_EQ("Source title", Text(into.GetTitleText()));
    ASSERT_NE(nullptr, into.GetSectionBody()->GetHotspotEnd());
    // The copy must have a hotspot end and a bar of its own. Were they shared, a change to one
    // section's title or flags would show in the other. Equal sizes then show that the separate
    // records take the same room.
    EXPECT_NE(from.GetSectionBody()->GetHotspotEnd(), into.GetSectionBody()->GetHotspotEnd());
    EXPECT_NE(from.GetSectionBody()->GetBar(), into.GetSectionBody()->GetBar());
    EXPECT_EQ(from.GetSectionBody()->GetSize(), into.GetSectionBody()->GetSize());
    KVRTObject table(new KVTableBody());
    EXPECT_EQ(KVERR_ILLEGAL_OPERATION,
              into.GetSectionBody()->CopyRTObject(table.GetRTObjectBody(), KVRTCOPY_DEEP));
    // Source and target are the same body here, which is refused with a status of its own,
    // different from the one for a table as the source.
    EXPECT_EQ(KVERR_INVALID_PARAMETER,
              into.GetSectionBody()->CopyRTObject(into.GetSectionBody(), KVRTCOPY_DEEP));
}

TEST_F(SectionsTest, RangesThatAreNoSelectionAndControlledSectionsAreRefused) {
    Open(kTwoParagraphs);
    KVRTCursor start, end;
    Range(5, 2, &start, &end); // backwards
    KVSection section;
    EXPECT_EQ(KVERR_INVALID_SELECTION, rt_.CreateStringSection(KVString("x"), &start, &end, &section));
    // The range is made valid again, so the refusals that follow can only come from the request
    // for a controlled section and not from the selection. Going through the container with a last
    // argument of 1 and going through the rich text give the same status.
    Range(0, 5, &start, &end);
    // A document holds no access field.
    EXPECT_EQ(KVERR_UNANTICIPATED_FUNCTION_CALLED,
              rt_.GetRTContainer().CreateStringSection(KVString("x"), &start, &end, &section, 1));
    EXPECT_EQ(KVERR_UNANTICIPATED_FUNCTION_CALLED,
              rt_.CreateControlledSection(KVString("x"), &start, &end, &section));
    // None of the refused calls may fill the handle or leave a half-made section, paragraph or
    // break in the text.
    EXPECT_TRUE(section.IsNull());
    EXPECT_EQ("first\nsecond", TextOf(rt_));
}

TEST_F(SectionsTest, AFormulaSectionWrapsARangeInsideARun) {
    Open(kTwoParagraphs);
    KVRTCursor start, end;
    Range(1, 4, &start, &end); // "irs"
    KVSection section;
    // Positions 1 to 4 lie inside the run "first", so it has to be cut on both sides: "f" stays in
    // front, "irs" goes into the section and "t" stays behind.
    ASSERT_EQ(KVNOERROR, rt_.CreateFormulaSection(KVFormula("\"T\""), &start, &end, &section));
    EXPECT_EQ(1, section.IsTitleFormula());
    KVString inside;
    ASSERT_EQ(KVNOERROR, section.GetRTObjectBody()->GetText(&inside));
    // The leading line break belongs to the section's text because the section holds the paragraph
    // break that starts its content. Compare "irs", the selected range, with "\nirs", what the
    // section then answers.
    EXPECT_EQ("\nirs", Text(inside));
    KVRichText back = SaveAndReopen();
    EXPECT_EQ("\"T\"", Text(FirstSection(back).GetTitleFormula().GetText()));
}

TEST_F(SectionsTest, ASectionWhoseRecordsEndEarlyGetsItsHotspotEndRecord) {
    const std::string cut = Reference(1) + TextRun(0x0A000001, "x") + SectionBegin() + Begin(0xFFAC) +
                            SectionBar(0x14000000, "Cut") + End(0xFFAC) + TextRun(0x0A000001, "") +
                            NewParagraph() + Reference(1) + TextRun(0x0A000001, "inside");
    // The stored records stop after "inside" with no hotspot end. Loading closes the section by
    // itself, and the comparison at the end of the test is on the written bytes, so the records
    // already present must come out unchanged and in the same order.
    Open(cut);
    KVSection section = FirstSection(rt_);
    ASSERT_FALSE(section.IsNull());
    EXPECT_EQ("Cut", Text(section.GetTitleText()));
    // Closed, and an empty run behind it where it ended the item.
    EXPECT_EQ(cut + HotspotEnd() + TextRun(0x0A000001, ""), Stream(rt_.GetRichTextBody()));
}

// What the tail of a section cut short is completed with: its title bar
// gets an empty title, the section a paragraph at its end, a hotspot end
// record, and an empty run follows.
TEST_F(SectionsTest, ASectionCutShortIsCompletedAndSavesWhatItReadsBack) {
    const std::string head = Reference(1) + TextRun(0x0A000001, "x");
    const std::string bar = SectionBar(0x14000000, "Cut");
    const std::string color = ColorRecord(0xD2, ColorValue(1, 0, 0x80, 0x80));
    struct Case {
        const char *what;
        std::string stored;
        bool bracketed; // the section took a group's begin record
    };
    // In the first case the bar's group is complete but nothing follows it, so title run,
    // paragraph and hotspot end are all absent. In the second the records stop within that group,
    // and an outer 0xFFAD group opened before the section is unfinished too.
    const Case cases[] = {
        {"after its bar group", head + SectionBegin() + Begin(0xFFAC) + bar + color + End(0xFFAC), false},
        {"inside its bar group", head + Begin(0xFFAD) + SectionBegin() + Begin(0xFFAC) + bar + color, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Open(c.stored);
        KVSection section = FirstSection(rt_);
        ASSERT_FALSE(section.IsNull());
        KVSectionBody *body = section.GetSectionBody();
        EXPECT_EQ("Cut", Text(section.GetTitleText()));
        // A title run must exist even though its text is empty. Checking the pointer first keeps a
        // section without a run apart from one whose run is empty.
        ASSERT_NE(nullptr, body->GetTitleRun());
        EXPECT_EQ("", KVRTGetRunString(body->GetTitleRun()));
        ASSERT_NE(nullptr, body->GetHotspotEnd());
        EXPECT_EQ(0xAE, body->GetHotspotEnd()->GetCDSignature());
        // Only a section that took a group's begin record may have an end record. With 0xFFAD in
        // front it must have one so that the pair balances; without it, an end record would close
        // a group that was never opened.
        EXPECT_EQ(c.bracketed, body->GetEndRecord() != nullptr);
        const uint32_t n = body->GetChildCount();
        // The two checks below count back from the end of the children. With fewer than two
        // children, the unsigned n - 2 would wrap round to a huge index, so the test stops here
        // first.
        ASSERT_GE(n, 2u);
        EXPECT_TRUE(body->GetChild(n - 2)->IsType(KVRTTYPE_NEWPARAGRAPH));
        EXPECT_TRUE(body->GetChild(n - 1)->IsType(KVRTTYPE_PAB_REFERENCE));
        KVRTObject after;
        // The empty run is looked for as the section's next sibling: it stands behind the section
        // in the container and is not part of its content.
        ASSERT_EQ(KVNOERROR, body->GetNextSibling(&after));
        EXPECT_TRUE(after.IsType(KVRTTYPE_STYLIZEDTEXT));
        // What it writes reads back as the same records.
        const std::string written = Stream(rt_.GetRichTextBody());
        // The completed records are opened again and must be written back byte for byte, so
        // completing a section a second time adds nothing. The comparison is with the written
        // stream and not with c.stored, which lacks the added records. The section is looked up
        // anew because the old handle belongs to the rich text opened before.
        Open(written);
        EXPECT_EQ(written, Stream(rt_.GetRichTextBody()));
        EXPECT_EQ("Cut", Text(FirstSection(rt_).GetTitleText()));
    }
}

TEST_F(SectionsTest, ASectionPlacedRightAfterATableGetsAParagraphOfItsOwnWithADefaultDefinition) {
    Open(Reference(1) + TextRun(0x0A000001, "before"));
    KVTable table;
    ASSERT_EQ(KVNOERROR, rt_.CreateTable(1, 1, nullptr, &table));
    // The definitions in force are centred: the section's own is not.
    KVRTBaseContainerBody *top = rt_.GetRTContainer().GetRTBaseContainerBody();
    // Alignment 2 differs from the default, so a definition copied from the surrounding paragraphs
    // would be told apart from a fresh one by the comparisons at the end.
    for (uint32_t i = 0; i < top->GetChildCount(); ++i)
        if (top->GetChild(i)->IsType(KVRTTYPE_PAB_DEFINITION))
            ASSERT_EQ(KVNOERROR, KVPABDefinition(KVRTObject(top->GetChild(i))).SetAlignment(2));
    KVSection section(new KVSectionBody(KVString("T"), 0));
    // The section is first placed behind the table, and only then are the records around it added.
    // The second call works on the section's siblings, so it needs the section to stand in a
    // container already.
    ASSERT_EQ(KVNOERROR, table.GetRTObjectBody()->InsertNextSibling(&section));
    ASSERT_EQ(KVNOERROR, section.GetSectionBody()->InsertSiblingRecords(1, 1, nullptr));

    // The table's index is the base for the offsets below. In the expected list the table is 0,
    // the new definition 3, the reference 4 and the section 6, so at + 3 and at + 4 further down
    // pick the definition and its reference. A change to the list must be carried over to those
    // two.
    const uint32_t at = static_cast<uint32_t>(top->FindChild(table.GetRTObjectBody()));
    const KVRTTYPE expected[] = {KVRTTYPE_TABLE,          KVRTTYPE_STYLIZEDTEXT,  KVRTTYPE_NEWPARAGRAPH,
                                 KVRTTYPE_PAB_DEFINITION, KVRTTYPE_PAB_REFERENCE, KVRTTYPE_STYLIZEDTEXT,
                                 KVRTTYPE_SECTION,        KVRTTYPE_STYLIZEDTEXT};
    for (uint32_t k = 0; k < sizeof expected / sizeof expected[0]; ++k)
        EXPECT_TRUE(top->GetChild(at + k)->IsType(expected[k])) << k;
    KVPABDefinition definition{KVRTObject(top->GetChild(at + 3))};
    uint16_t id = 0, source = 0;
    ASSERT_TRUE(KVRTGetPABIDs(top->GetChild(at + 4), &id, &source));
    // The reference in front of the section must name the definition just added. If it named an
    // older one, the section's paragraph would take on the centred layout.
    EXPECT_EQ(definition.GetPABID(), id);
    KVPABDefinition defaults;
    ASSERT_EQ(KVNOERROR, defaults.SetDefaults());
    EXPECT_EQ(defaults.GetAlignment(), definition.GetAlignment());
    // The defaults are given the new definition's id before the two are compared as a whole, so
    // that a difference in the id alone cannot make the comparison fail.
    ASSERT_EQ(KVNOERROR, defaults.SetPABID(id));
    EXPECT_TRUE(defaults == definition);
}

TEST_F(SectionsTest, ANewSectionHasAnEmptyRunBehindItWhateverFollows) {
    Open(Reference(1) + TextRun(0x0A000001, "abcdef"));
    KVRTCursor start, end;
    // The run "abcdef" is cut into "ab", "cd" and "ef". What follows the section is therefore text
    // of the same paragraph, the case in which an empty run behind the section might seem
    // unneeded.
    Range(2, 4, &start, &end); // "cd"
    KVSection section;
    ASSERT_EQ(KVNOERROR, rt_.CreateStringSection(KVString("S"), &start, &end, &section));
    KVRTObject behind, after;
    ASSERT_EQ(KVNOERROR, section.GetRTObjectBody()->GetNextSibling(&behind));
    ASSERT_TRUE(behind.IsType(KVRTTYPE_STYLIZEDTEXT));
    EXPECT_EQ(0u, KVStylizedText(behind).GetByteCount());
    ASSERT_EQ(KVNOERROR, behind.GetRTObjectBody()->GetNextSibling(&after));
    KVString rest;
    ASSERT_EQ(KVNOERROR, after.GetRTObjectBody()->GetText(&rest));
    EXPECT_EQ("ef", Text(rest));
    // The added breaks stand in front of the section only. Behind it comes the empty run, which
    // has no text, so "cd" from the section and "ef" after it read as "cdef".
    EXPECT_EQ("ab\n\ncdef", TextOf(rt_));
}

TEST_F(SectionsTest, ASectionWithoutABodyIsRefusedAfterTheRangeAndChangesNothing) {
    Open(Reference(1) + TextRun(0x0A000001, "abcdef"));
    KVRTContainerBody *top = rt_.GetRTContainer().GetRTContainerBody();
    const std::string before = Stream(rt_.GetRichTextBody());
    KVRTCursor start, end;
    Range(4, 2, &start, &end); // backwards
    KVSection none;
    // This call is wrong in two ways, a backwards range and a section without a body, and the
    // answer shows that the range is checked first. The next call has a valid range, so only the
    // absent body is left to refuse.
    EXPECT_EQ(KVERR_INVALID_SELECTION, top->CreateSectionContainer(&none, &start, &end));
    Range(2, 4, &start, &end);
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, top->CreateSectionContainer(&none, &start, &end));
    // The record stream is compared instead of the text, since a run cut into "ab" and "cd" would
    // still read the same as text.
    EXPECT_EQ(before, Stream(rt_.GetRichTextBody())); // no run was cut
}

// Text runs right beside a table, without paragraph records between them.
const std::string kTableBetweenRuns = Reference(1) + TextRun(0x0A000001, "ab") + TableBegin() +
                                      Cell(0, 0, 1440, 11040) + CellText("x") + Cell(0, 1, 11040, 20640) +
                                      CellText("y") + TableEnd() + TextRun(0x0A000001, "cd");

TEST_F(SectionsTest, ASectionAroundATableBesideTextHoldsTheWholeTable) {
    Open(kTableBetweenRuns);
    KVRTCursor start, end;
    Range(2, 0, &start, &end); // from after "b" to before "c"
    // The end is found by searching for "c", which spares the test from counting how many
    // positions the table and its cells take up.
    ASSERT_EQ(KVNOERROR, end.GotoFirst(KVString("c")));
    KVSection section;
    ASSERT_EQ(KVNOERROR, rt_.CreateStringSection(KVString("Table"), &start, &end, &section));
    KVRTObject table;
    ASSERT_EQ(KVNOERROR, section.GetSectionBody()->FindFirst(KVRTTYPE_TABLE, table));
    // The section's parent must be the top container, not a cell: it goes around the table
    // although the range covers positions inside it.
    EXPECT_EQ(rt_.GetRTContainer().GetRTObjectBody(), section.GetRTObjectBody()->GetParentBody());
    EXPECT_EQ("ab\n\nx\tycd", TextOf(rt_));

    KVRichText back = SaveAndReopen();
    EXPECT_EQ("ab\n\nx\tycd", TextOf(back));
    KVSection loaded = FirstSection(back);
    ASSERT_FALSE(loaded.IsNull());
    ASSERT_EQ(KVNOERROR, loaded.GetSectionBody()->FindFirst(KVRTTYPE_TABLE, table));
    // One row and two columns after reloading show that the table went into the section whole,
    // with neither cell left outside.
    EXPECT_EQ(1u, KVTable(table).GetRowCount());
    EXPECT_EQ(2u, KVTable(table).GetColumnCount());
}

// A range that holds one element and nothing else: the element's body holds
// its records as children, yet the section goes around the element, in the
// container the element stands in.
TEST_F(SectionsTest, ASectionAroundOneElementBesideTextHoldsTheElement) {
    struct Case {
        const char *what;
        KVRTTYPE type;
        // The lambdas in the table below capture nothing, which is what lets them convert to this
        // plain function pointer. Whatever they need, the rich text, the database and the cursor,
        // is therefore passed in.
        KVSTATUS (*place)(KVRichText &rt, const KVDatabase &db, KVRTCursor *at);
    };
    const Case cases[] = {
        {"database link", KVRTTYPE_DATABASE_LINK,
         [](KVRichText &rt, const KVDatabase &db, KVRTCursor *at) {
             KVDatabaseLink link;
             return rt.CreateDatabaseLink(db, at, &link);
         }},
        {"button", KVRTTYPE_BUTTON,
         [](KVRichText &rt, const KVDatabase &, KVRTCursor *at) {
             KVButton button;
             return rt.CreateButton(KVString("Go"), KVFormula("1"), at, &button);
         }},
        {"horizontal rule", KVRTTYPE_HORIZONTALRULE,
         [](KVRichText &rt, const KVDatabase &, KVRTCursor *at) {
             KVHorizontalRule rule;
             return rt.CreateHorizontalRule(50.0, 0.1, at, &rule);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Open(Reference(1) + TextRun(0x0A000001, "abcd"));
        KVRTCursor at;
        ASSERT_EQ(KVNOERROR, rt_.GetCursor(&at));
        at += 2;
        ASSERT_EQ(KVNOERROR, c.place(rt_, db_, &at));
        // From after "b" to before "c": the element alone.
        KVRTCursor start, end;
        Range(0, 0, &start, &end);
        // The search puts the cursor in front of "b", so one step more is needed to stand behind
        // it. The end cursor stays in front of "c", which leaves only the element between the two,
        // whatever number of positions it takes.
        ASSERT_EQ(KVNOERROR, start.GotoFirst(KVString("b")));
        ++start;
        ASSERT_EQ(KVNOERROR, end.GotoFirst(KVString("c")));
        KVSection section;
        ASSERT_EQ(KVNOERROR, rt_.CreateStringSection(KVString("One"), &start, &end, &section));
        EXPECT_EQ(rt_.GetRTContainer().GetRTObjectBody(), section.GetRTObjectBody()->GetParentBody());
        KVRTObject held;
        ASSERT_EQ(KVNOERROR, section.GetSectionBody()->FindFirst(c.type, held));
        // Two parents are checked: the section stands in the top container, and the element stands
        // directly in the section. A section made inside the element's own body would fail both.
        EXPECT_EQ(section.GetRTObjectBody(), held.GetRTObjectBody()->GetParentBody());
        KVString inside;
        ASSERT_EQ(KVNOERROR, section.GetRTObjectBody()->GetText(&inside));
        // Any one of these four letters would mean that neighbouring text was drawn in. The
        // button's label "Go" has none of them, so it cannot disturb the check.
        EXPECT_EQ(std::string::npos, Text(inside).find_first_of("abcd"));
        // The section is a paragraph of its own between the two halves.
        EXPECT_EQ("ab\n\ncd", TextOf(rt_));

        KVRichText back = SaveAndReopen();
        KVSection loaded = FirstSection(back);
        ASSERT_FALSE(loaded.IsNull());
        EXPECT_EQ(KVNOERROR, loaded.GetSectionBody()->FindFirst(c.type, held));
        EXPECT_EQ("ab\n\ncd", TextOf(back));
    }
}

} // namespace

namespace {

// An access-controlled section as stored: hotspot type 13, its field record
// (flag 0x0020) and an empty run first among its children.
std::string ControlledSection(const std::string &title, const std::string &text) {
    const std::string field = sectiontest::AccessField("Editors");
    // The two empty runs have different roles. The one right behind the bar's group is the title
    // run, which is not counted among the children; the one after the field is ordinary content.
    // That makes the field child 0.
    return SectionBegin(13) + Begin(0xFFAC) + SectionBar(0x14000000, title) + End(0xFFAC) +
           TextRun(0x0A000001, "") + field + TextRun(0x0A000001, "") + NewParagraph() + Reference(1) +
           TextRun(0x0A000001, text) + HotspotEnd();
}

TEST_F(SectionsTest, AStoredAccessControlledSectionKeepsItsFieldThroughEditsAndSaves) {
    Open(Reference(1) + TextRun(0x0A000001, "x") + ControlledSection("Guarded", "inside"));
    KVSection section = FirstSection(rt_);
    ASSERT_FALSE(section.IsNull());
    EXPECT_TRUE(section.IsControlled());
    EXPECT_EQ("Guarded", Text(section.GetTitleText()));
    // The field leads the content; the title run is not a child.
    ASSERT_GE(section.GetChildCount(), 2u);
    EXPECT_EQ(SIG_CD_FIELD, section.GetSectionBody()->GetChild(0)->GetCDSignature());
    // Both edits rewrite the bar, whose title also grows from 7 to 12 characters. The checks after
    // reloading show that this neither moves the field from first place nor turns the section into
    // an ordinary one.
    ASSERT_EQ(KVNOERROR, section.SetTitleText(KVString("Editors only")));
    section.SetIsExpanded(1);

    KVRichText back = SaveAndReopen();
    KVSection loaded = FirstSection(back);
    ASSERT_FALSE(loaded.IsNull());
    EXPECT_TRUE(loaded.IsControlled());
    EXPECT_EQ("Editors only", Text(loaded.GetTitleText()));
    EXPECT_TRUE(loaded.GetIsExpanded());
    EXPECT_EQ(SIG_CD_FIELD, loaded.GetSectionBody()->GetChild(0)->GetCDSignature());
    EXPECT_NE(std::string::npos, TextOf(back).find("inside"));
}

} // namespace
