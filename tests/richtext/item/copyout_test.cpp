// Copying part of rich text out as a new free-standing rich text: ranges
// that cut runs or cross paragraphs, counts, enclosing objects and single
// objects; the refusals; and a copy saved into a note and read back.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "../../notes/notes_fixture.h"
#include "../../support/kvtest.h"
#include "../rtrecords.h"
#include "attachrec.h"
#include "describe.h"
#include "folio/cdpara.h"
#include "kvapi/foundation/kverrors.h"
#include "kvapi/foundation/kvsession.h"
#include "kvapi/richtext/containers/kvrtbcnt.h"
#include "kvapi/richtext/format/kvparagr.h"
#include "kvapi/richtext/item/kvrt.h"
#include "kvapi/richtext/model/kvrtcrsr.h"
#include "kvapi/richtext/model/kvrttext.h"

namespace {

using kvtest::Describe;
using kvtest::Lines;
using notetest::NotesTest;

// Checks that a copied range, count, object or enclosing object becomes an independent rich text
// holding just the selected text and the paragraph records it needs. Trees are compared through
// Describe, which gives one short line per object ("def 1", "ref 1", "run ...", "par"), while Text
// compares the plain characters. The first fixture builds its source in memory, and its TearDown
// compares the source with the description in before_, so a test that edits the source on purpose
// has to take that description again. The second fixture works on stored notes, which are closed
// and reopened so that the comparison is with what was really saved.
constexpr KVRTTYPE kSection = 33;

// The n-th text run (0-based) at the top of a rich text.
KVStylizedTextBody *RunOf(KVRichText &rt, int n) {
    KVRTBaseContainerBody *top = rt.GetRTContainer().GetRTBaseContainerBody();
    // Looks at direct children only, so runs inside sections or tables are neither counted nor
    // returned.
    for (uint32_t i = 0; i < top->GetChildCount(); ++i) {
        // The type test comes first, so n is counted down by text runs alone: with n = 1, the
        // paragraph records and the first run are passed over and the second run is returned.
        if (KVRTIsTextRun(top->GetChild(i)) && n-- == 0)
            return dynamic_cast<KVStylizedTextBody *>(top->GetChild(i));
    }
    // Too few runs gives null, so callers must ask for a run that their text really has.
    return nullptr;
}

std::string Text(KVRichText &rt) {
    KVString text;
    // A non-fatal EXPECT, because the fatal ASSERT macros can't be used in a function that returns
    // a value.
    EXPECT_EQ(KVNOERROR, rt.GetText(&text));
    // The byte length is passed along, so the result doesn't depend on where a terminating zero
    // stands.
    return std::string(static_cast<const char *>(text), text.GetByteLength());
}

// The range form takes the same kind of cursors as GetRichText, so a copy can be checked against
// the text of the range it was made from.
std::string Text(KVRichText &rt, const KVRTCursor &start, const KVRTCursor &end) {
    KVString text;
    EXPECT_EQ(KVNOERROR, rt.GetText(start, end, &text));
    return std::string(static_cast<const char *>(text), text.GetByteLength());
}

// Two paragraphs: "alpha beta" and "gamma delta".
class CopyOutTest : public kvtest::SessionTest {
protected:
    void SetUp() override {
        kvtest::SessionTest::SetUp();
        // Failures come back as status values from here on, which the ASSERT_EQ and EXPECT_EQ
        // checks rely on.
        KVSetThrowAllErrors(0);
        // Gives two top-level runs, 0 and 1, with a paragraph break between them; both paragraphs
        // refer to definition 1.
        ASSERT_EQ(KVNOERROR, source_.Append(KVString("alpha beta\ngamma delta"), 1));
        before_ = Describe(source_);
    }
    void TearDown() override {
        // Nothing copied out changes the source.
        EXPECT_EQ(before_, Describe(source_));
        // The handle is let go while the session still runs; the base TearDown comes last.
        source_ = KVRichText();
        kvtest::SessionTest::TearDown();
    }
    KVRichText source_;
    // The source as it should look at the end of the test. Tests that change source_ themselves
    // must assign it again after the change, or TearDown reports a difference.
    Lines before_;
};

// Offsets count from 1 and the end is exclusive. In "alpha beta", 3 to 8 takes characters 3 to 7,
// "pha b"; 12 is one past the 11 characters of "gamma delta", so it takes that run to its end.
TEST_F(CopyOutTest, RangesCopyTheirTextWithTheParagraphRecordsTheyNeed) {
    struct Case {
        int startRun;
        uint32_t startOffset;
        int endRun;
        uint32_t endOffset;
        Lines copy;
    };
    const Case cases[] = {
        // Inside one run: only the characters of the range, the source run
        // stays whole; the reference in force and its definition come along.
        {0, 3, 0, 8, {"def 1", "ref 1", "run pha b"}},
        // Across the paragraph break.
        {0, 7, 1, 6, {"def 1", "ref 1", "run beta", "par", "ref 1", "run gamma"}},
        // From the start of the first run to the end of the last.
        {0, 1, 1, 12, {"def 1", "ref 1", "run alpha beta", "par", "ref 1", "run gamma delta"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.copy));
        // The cursors are made anew from run numbers for each case, which also relies on the
        // earlier copies having left the source runs whole.
        const KVRTCursor start(RunOf(source_, c.startRun), c.startOffset, 0);
        const KVRTCursor end(RunOf(source_, c.endRun), c.endOffset, 0);
        KVRichText copy;
        ASSERT_EQ(KVNOERROR, source_.GetRichText(start, end, &copy));
        EXPECT_EQ(c.copy, Describe(copy));
        // Ties two separate paths together: reading the text of the range directly, and copying
        // the range and then reading all of the copy.
        EXPECT_EQ(Text(source_, start, end), Text(copy));
        // The copy must have a body of its own, not share the source's.
        EXPECT_NE(source_.GetRichTextBody(), copy.GetRichTextBody());
    }
}

// Start offset 3 and count 5 must mean the same as the range 3 to 8, whose last character is
// number 7.
TEST_F(CopyOutTest, ACountCopiesAsTheRangeItEnds) {
    const KVRTCursor start(RunOf(source_, 0), 3, 0);
    KVRichText counted, ranged;
    ASSERT_EQ(KVNOERROR, source_.GetRichTextCount(start, 5, &counted));
    ASSERT_EQ(KVNOERROR, source_.GetRichText(start, start + 5, &ranged));
    EXPECT_EQ(Describe(ranged), Describe(counted));
    EXPECT_EQ("pha b", Text(counted));
}

// An empty range is no error: the result is a valid rich text with paragraph records and one empty
// run. A count of 0 gives the same as equal start and end cursors.
TEST_F(CopyOutTest, NothingSelectedGivesTheEmptyStringInPlaceOfWhatTheResultHeld) {
    const KVRTCursor at(RunOf(source_, 1), 4, 0);
    KVRichText result(KVString("old"));
    // Kept only to compare addresses afterwards; it isn't used to reach the old body.
    KVRichTextBody *old = result.GetRichTextBody();
    ASSERT_EQ(KVNOERROR, source_.GetRichText(at, at, &result));
    EXPECT_NE(old, result.GetRichTextBody());
    EXPECT_EQ((Lines{"def 1", "ref 1", "run "}), Describe(result));
    KVRichText none;
    ASSERT_EQ(KVNOERROR, source_.GetRichTextCount(at, 0, &none));
    EXPECT_EQ((Lines{"def 1", "ref 1", "run "}), Describe(none));
}

TEST_F(CopyOutTest, OneObjectAndTheEnclosingObjectOfAType) {
    KVRichText object;
    // A single run is copied whole, and still gets the reference and definition in force for it,
    // though neither is part of the object asked for.
    ASSERT_EQ(KVNOERROR, source_.GetRichText(KVRTObject(RunOf(source_, 1)), &object));
    EXPECT_EQ((Lines{"def 1", "ref 1", "run gamma delta"}), Describe(object));
    // The run is the nearest object of its own type around a cursor in it.
    KVRichText enclosing;
    // Only the object around the cursor matters, not the offset 3: the whole run is copied, not
    // the part after the cursor.
    ASSERT_EQ(KVNOERROR, source_.GetRichTextOfType(KVRTCursor(RunOf(source_, 1), 3, 0), KVRTTYPE_STYLIZEDTEXT,
                                                   &enclosing));
    EXPECT_EQ(Describe(object), Describe(enclosing));
}

TEST_F(CopyOutTest, TheContainerHandleCopiesAsTheItemDoes) {
    KVRTContainer top = source_.GetRTContainer();
    const KVRTCursor start(RunOf(source_, 0), 7, 0), end(RunOf(source_, 1), 6, 0);
    KVRichText byItem, byContainer;
    ASSERT_EQ(KVNOERROR, source_.GetRichText(start, end, &byItem));
    ASSERT_EQ(KVNOERROR, top.GetRichText(start, end, &byContainer));
    EXPECT_EQ(Describe(byItem), Describe(byContainer));
    KVRichText counted;
    ASSERT_EQ(KVNOERROR, top.GetRichTextCount(start, 2, &counted));
    // Offset 7 of "alpha beta" is the "b" of "beta", so a count of 2 gives "be".
    EXPECT_EQ("be", Text(counted));
}

TEST_F(CopyOutTest, ARichTextMayBeReplacedByItsOwnCopy) {
    KVRichText alone(KVString("one two three"));
    KVStylizedTextBody *run = RunOf(alone, 0);
    // Source and result are the same handle here, so the range has to be read before the old
    // content is replaced. Offsets 5 to 8 of "one two three" are "two". The run pointer belongs to
    // the replaced content and isn't used after this call.
    ASSERT_EQ(KVNOERROR, alone.GetRichText(KVRTCursor(run, 5, 0), KVRTCursor(run, 8, 0), &alone));
    EXPECT_EQ("two", Text(alone));
    // A character position is no container; a container handle that
    // carries a character offset all the same is refused before anything
    // else.
    KVRichText result;
    KVRTObject character(RunOf(source_, 0));
    // With a nonzero offset the handle stands for a character in the run, no longer for the run as
    // an object.
    character.SetOffset(2);
    // A constructor has no status to return, so the refusal arrives as an exception even though
    // throwing all errors is off.
    EXPECT_EQ(KVERR_INVALID_CONVERSION, kvtest::ThrownBy([&] { KVRTContainer refused(character); }));
    KVRTContainer onCharacter(KVRTObject(RunOf(source_, 0)));
    // The offset is set after the conversion, since converting a handle that already has one is
    // refused, as shown just above.
    onCharacter.SetOffset(2);
    // The refusal is thrown too, not returned as a status, so a plain comparison of the return
    // value wouldn't see it.
    EXPECT_EQ(KVERR_ASSERT_FAILED,
              kvtest::ThrownBy([&] { onCharacter.GetRichText(KVRTObject(RunOf(source_, 0)), &result); }));
    onCharacter.SetOffset(0);
}

// Each row's call runs while the table is being built, so all of them have happened before the
// loop compares the first status. They share one result handle, which makes the final null check
// cover every refused call that was given it.
TEST_F(CopyOutTest, Refusals) {
    KVRichText other(KVString("elsewhere"));
    const KVRTCursor a(RunOf(source_, 0), 2, 0), b(RunOf(source_, 1), 3, 0);
    // A well-formed cursor, but its run belongs to another rich text; that alone must make the
    // call fail.
    const KVRTCursor foreign(RunOf(other, 0), 2, 0);
    KVRichText result;
    struct Case {
        const char *what;
        KVSTATUS expected;
        KVSTATUS got;
    };
    const Case cases[] = {
        {"null result", KVERR_INVALID_PARAMETER, source_.GetRichText(a, b, nullptr)},
        {"null result, count", KVERR_INVALID_PARAMETER, source_.GetRichTextCount(a, 2, nullptr)},
        {"null result, type", KVERR_INVALID_PARAMETER,
         source_.GetRichTextOfType(a, KVRTTYPE_STYLIZEDTEXT, nullptr)},
        {"null result, object", KVERR_INVALID_PARAMETER,
         source_.GetRichText(KVRTObject(RunOf(source_, 0)), nullptr)},
        {"cursor of another rich text", KVERR_INVALID_CURSOR, source_.GetRichText(a, foreign, &result)},
        {"count from another rich text", KVERR_INVALID_CURSOR, source_.GetRichTextCount(foreign, 2, &result)},
        {"type at another rich text", KVERR_INVALID_CURSOR,
         source_.GetRichTextOfType(foreign, KVRTTYPE_STYLIZEDTEXT, &result)},
        {"reversed range", KVERR_INVALID_SELECTION, source_.GetRichText(b, a, &result)},
        {"no object of the type", KVERR_INVALID_SELECTION, source_.GetRichTextOfType(a, kSection, &result)},
        {"null object", KVERR_INVALID_RICHTEXT, source_.GetRichText(KVRTObject(), &result)},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.expected, c.got) << c.what;
    // A refused call must not leave a partial copy in the result.
    EXPECT_EQ(nullptr, result.GetRichTextBody());
}

// Covers both kinds of handle, item and container, with valid cursors and a valid result, so the
// null handle is the only possible cause of the status.
TEST_F(CopyOutTest, NullHandlesAnswerNotInitialized) {
    const KVRTCursor a(RunOf(source_, 0), 2, 0), b(RunOf(source_, 1), 3, 0);
    KVRichText empty, result;
    KVRTContainer none;
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, empty.GetRichText(a, b, &result));
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, empty.GetRichTextCount(a, 1, &result));
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, empty.GetRichTextOfType(a, KVRTTYPE_STYLIZEDTEXT, &result));
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, empty.GetRichText(KVRTObject(RunOf(source_, 0)), &result));
    // The refused calls must not have given the handle a body on the way.
    EXPECT_EQ(nullptr, empty.GetRichTextBody());
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, none.GetRichText(a, b, &result));
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, none.GetRichTextCount(a, 1, &result));
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, none.GetRichTextOfType(a, KVRTTYPE_STYLIZEDTEXT, &result));
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, none.GetRichText(KVRTObject(RunOf(source_, 0)), &result));
    EXPECT_EQ(nullptr, none.GetRTObjectBody());
    EXPECT_EQ(nullptr, result.GetRichTextBody());
    // With throw-all-errors on the status is thrown.
    KVSetThrowAllErrors(1);
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, kvtest::ThrownBy([&] { none.GetRichText(a, b, &result); }));
    // Put back so that whatever runs next gets statuses again, as SetUp arranged.
    KVSetThrowAllErrors(0);
}

// A paragraph whose definition lies before the range: the copy carries the
// definition in front of the first reference to it.
TEST_F(CopyOutTest, ADefinitionBeforeTheRangeIsCarriedAhead) {
    KVParagraphStyle style;
    // The style is read first and then only its left margin changed, so the paragraph's other
    // settings are written back as they were.
    ASSERT_EQ(KVNOERROR, source_.GetParagraphStyle(KVRTCursor(RunOf(source_, 1), 1, 0), &style));
    style.SetLeftMargin(0.75);
    ASSERT_EQ(KVNOERROR, source_.SetParagraphStyle(KVRTCursor(RunOf(source_, 1), 1, 0), style));
    // The style change is meant, so the expected state of the source is taken again for TearDown.
    before_ = Describe(source_);
    KVRichText copy;
    ASSERT_EQ(KVNOERROR, source_.GetRichText(KVRTCursor(RunOf(source_, 1), 2, 0),
                                             KVRTCursor(RunOf(source_, 1), 5, 0), &copy));
    const Lines lines = Describe(copy);
    // Fatal, because the lines are read by index below.
    ASSERT_EQ(3u, lines.size());
    EXPECT_EQ("run amm", lines[2]);
    // The second paragraph's own reference and definition, not the first's.
    EXPECT_NE("ref 1", lines[1]);
    // Skips the four characters of "ref " to get the ID: "ref 2" would ask for "def 2". The ID
    // itself isn't fixed by the test, only that the two records agree.
    EXPECT_EQ("def " + lines[1].substr(4), lines[0]);
    KVParagraphStyle carried;
    ASSERT_EQ(KVNOERROR, copy.GetParagraphStyle(KVRTCursor(RunOf(copy, 0), 1, 0), &carried));
    // The margin shows that the definition's content came along, not just a record with a matching
    // ID.
    EXPECT_DOUBLE_EQ(0.75, carried.GetLeftMargin());
}

// A range whose objects share a section: the copy holds a copy of the
// section holding the selected part, not the objects at its top.
TEST_F(CopyOutTest, ARangeInsideASectionArrivesInACopyOfTheSection) {
    KVRTContainer section(new KVRTContainerBody(0));
    // Gives a plain container the type that FindFirst is later asked for; the paragraphs and runs
    // at the top of the copy don't have it.
    section.GetRTObjectBody()->SetRTType(kSection);
    KVStylizedTextBody *one = new KVStylizedTextBody(KVString("one"));
    KVStylizedTextBody *two = new KVStylizedTextBody(KVString("two"));
    ASSERT_EQ(KVNOERROR, section.AppendChild(KVRTObject(one)));
    ASSERT_EQ(KVNOERROR, section.AppendChild(KVRTObject(two)));
    // From here the runs lie one level below the top, where RunOf doesn't reach, so the test keeps
    // the pointers one and two to place its cursors.
    ASSERT_EQ(KVNOERROR, source_.GetRTContainer().AppendChild(section));
    before_ = Describe(source_);
    KVRichText copy;
    // Both ends cut a run: from offset 2 "one" gives "ne", and up to offset 3 "two" gives "tw".
    ASSERT_EQ(KVNOERROR, source_.GetRichText(KVRTCursor(one, 2, 0), KVRTCursor(two, 3, 0), &copy));
    KVRTBaseContainerBody *top = copy.GetRTContainer().GetRTBaseContainerBody();
    KVRTObject found;
    ASSERT_EQ(KVNOERROR, top->FindFirst(kSection, found));
    EXPECT_NE(section.GetRTObjectBody(), found.GetRTObjectBody());
    // The copied section hangs directly below the top of the copy, with no further container in
    // between.
    EXPECT_EQ(top, found.GetRTObjectBody()->GetParentBody());
    // In the section: the paragraph in force and the two cut runs.
    const Lines inside = Describe(found.GetRTBaseContainerBody());
    // Guards the step back of two from the end on the next line.
    ASSERT_GE(inside.size(), 2u);
    EXPECT_EQ((Lines{"run ne", "run tw"}), Lines(inside.end() - 2, inside.end()));
    EXPECT_EQ("netw", Text(copy));
    // The section was copied, not moved: the source's one still has both runs.
    EXPECT_EQ(2u, section.GetChildCount());
}

// Adds to the notes fixture a way to store a note with an empty rich text body and a way to open
// that body as rich text.
class CopyOutNoteTest : public NotesTest {
protected:
    NOTEID StoreBody() {
        // The library's own records for an empty rich text, so the item is well formed before
        // anything is appended.
        const std::vector<uint8_t> &r = KVEmptyRichTextRecords();
        return StoreNote(NOTE_CLASS_DOCUMENT, {{"Body", TYPE_COMPOSITE, std::string(r.begin(), r.end())}});
    }
    static KVRichText Body(KVNote &note) {
        KVItem item;
        EXPECT_EQ(KVNOERROR, note.GetItem(KVString("Body"), &item));
        return KVRichText(item);
    }
};

// A stored table whose cell paragraph uses a definition standing before the
// table, among the definitions of the item's first paragraph: the copy of the
// table carries that definition into the cell, so the cell's paragraph keeps
// its style.
TEST_F(CopyOutNoteTest, ACellKeepsTheDefinitionItsParagraphUses) {
    // The two definitions differ in ID and spacing above only, so the spacing read back later
    // tells which of them a paragraph really uses.
    auto definition = [](uint16_t id, uint16_t spacingAbove) {
        CDPABDEFINITION pab{};
        pab.Signature = SIG_CD_PABDEFINITION;
        pab.Length = sizeof pab;
        pab.PABID = id;
        pab.SpacingAbove = spacingAbove;
        pab.LeftMargin = pab.FirstLineMargin = 1440;
        pab.Flags = PABFLAG_HIDE_UNLINK;
        return rttest::Bytes(&pab, sizeof pab);
    };
    using rttest::NewParagraph;
    using rttest::Reference;
    using rttest::TextRun;
    // Both definitions stand ahead of the first paragraph, but only the cell refers to number 2.
    // Copying the table alone therefore leaves that definition outside the copied object, and it
    // has to be fetched from before the table.
    const std::string records = definition(1, 0) + definition(2, 2) + Reference(1) +
                                TextRun(0x0A000001, "x") + NewParagraph() + Reference(1) +
                                rttest::TableBegin() + rttest::Cell(0, 0, 0, 2880) + Reference(2) +
                                TextRun(0x0A000001, "c1") + rttest::TableEnd() + NewParagraph() +
                                Reference(1) + TextRun(0x0A000001, "after");
    KVNote note = OpenNote(StoreNote(NOTE_CLASS_DOCUMENT, {{"Body", TYPE_COMPOSITE, records}}));
    KVRichText rt = Body(note);
    KVRTObject table;
    ASSERT_EQ(KVNOERROR, rt.GetRTContainer().FindFirst(KVRTTYPE(36), &table));

    KVRichText copy;
    ASSERT_EQ(KVNOERROR, rt.GetRTContainer().GetRichText(table, &copy));
    KVRTObject cell, run;
    ASSERT_EQ(KVNOERROR, copy.GetRTContainer().FindFirst(KVRTTYPE(37), &cell));
    ASSERT_EQ(KVNOERROR, KVRTContainer(cell).FindFirst(KVRTTYPE_STYLIZED_TEXT, &run));
    KVParagraphStyle style;
    ASSERT_EQ(KVNOERROR, copy.GetParagraphStyle(KVRTCursor(KVRTElement(run), 0), &style));
    // Definition 1 has spacing 0, so 2 can't come from the cell falling back to the first
    // paragraph's definition.
    EXPECT_EQ(2, style.GetSpacingAbove());
    // The definition stands in the cell, right before the reference.
    const Lines inCell = Describe(cell.GetRTBaseContainerBody());
    // Searches by content instead of a fixed position, so other records in the cell don't matter.
    // The two checks that follow make it valid to dereference the iterator and to step back one
    // from it.
    const auto reference = std::find(inCell.begin(), inCell.end(), "ref 2");
    ASSERT_NE(inCell.end(), reference) << ::testing::PrintToString(inCell);
    ASSERT_NE(inCell.begin(), reference);
    EXPECT_EQ("def 2", *(reference - 1)) << ::testing::PrintToString(inCell);
}

TEST_F(CopyOutNoteTest, ACopyOutOfANoteSavedIntoAnotherReadsBackEqual) {
    // Two separate notes, so the second one has paragraph records of its own that the copy must
    // fit in with.
    NOTEID from = StoreBody(), to = StoreBody();
    {
        // The block closes the note after saving; the next one opens it again and so copies from
        // stored records, not from the objects just built.
        KVNote note = OpenNote(from);
        KVRichText rt = Body(note);
        ASSERT_EQ(KVNOERROR, rt.Append(KVString("first line\nsecond line\nthird"), 1));
        ASSERT_EQ(KVNOERROR, rt.Save());
        ASSERT_EQ(KVNOERROR, note.Save());
    }
    // Declared outside the block so that it is still there once the source note and its rich text
    // are gone.
    KVRichText copy;
    {
        KVNote note = OpenNote(from);
        KVRichText rt = Body(note);
        const Lines stored = Describe(rt);
        // Starts at the space after "first" and ends before the space after "second", which gives
        // " line", a paragraph break and "second".
        ASSERT_EQ(KVNOERROR,
                  rt.GetRichText(KVRTCursor(RunOf(rt, 0), 6, 0), KVRTCursor(RunOf(rt, 1), 7, 0), &copy));
        EXPECT_EQ(stored, Describe(rt));
        // Copying out only reads, so the note must not look as if it needed saving.
        EXPECT_FALSE(rt.IsDirty());
    }
    // The copy outlives the note it came from.
    EXPECT_EQ(" line\nsecond", Text(copy));
    Lines expected;
    {
        KVNote note = OpenNote(to);
        KVRichText rt = Body(note);
        ASSERT_EQ(KVNOERROR, rt.Append(copy));
        // Taken before saving; the comparison after reopening then shows that storing and reading
        // lost nothing.
        expected = Describe(rt);
        ASSERT_EQ(KVNOERROR, rt.Save());
        ASSERT_EQ(KVNOERROR, note.Save());
    }
    KVNote note = OpenNote(to);
    KVRichText rt = Body(note);
    EXPECT_EQ(expected, Describe(rt));
    // The appended copy is the last records of the note's body; its
    // paragraph definition took a free ID of that body (1 was taken).
    const auto withoutIDs = [](Lines lines) {
        // Takes its argument by copy and cuts "def 2" to "def", so the caller's lines keep their
        // IDs for the check on "def 2" below.
        for (std::string &line : lines)
            if (line.rfind("def ", 0) == 0 || line.rfind("ref ", 0) == 0)
                line.resize(3);
        return lines;
    };
    const Lines copied = withoutIDs(Describe(copy));
    const Lines stored = withoutIDs(expected);
    // Without this the step back from the end could go before the first line.
    ASSERT_LE(copied.size(), stored.size());
    EXPECT_TRUE(std::equal(copied.begin(), copied.end(), stored.end() - copied.size()))
        << ::testing::PrintToString(copied) << " / " << ::testing::PrintToString(expected);
    // The copy's lines are the last ones, so this index is its first line, the definition. It has
    // to be renumbered, as ID 1 already means the target body's own definition.
    EXPECT_EQ("def 2", expected[expected.size() - copied.size()]);
    const std::string all = Text(rt);
    // The expected text has 12 characters: 5 for " line", 1 for the break, 6 for "second". With
    // fewer in the body, the subtraction below would wrap round and substr would throw.
    ASSERT_GE(all.size(), 12u);
    EXPECT_EQ(" line\nsecond", all.substr(all.size() - 12));
}

TEST_F(CopyOutNoteTest, AttachmentsStayBehind) {
    // Supplies the definition, reference and empty run that stand before the attachments, and
    // which are all that the copy may keep.
    const std::vector<uint8_t> &empty = KVEmptyRichTextRecords();
    const std::string records = std::string(empty.begin(), empty.end()) + kvtest::AttachmentRecords("a.txt") +
                                kvtest::AttachmentRecords("b.txt");
    NOTEID id = StoreNote(NOTE_CLASS_DOCUMENT, {{"Body", TYPE_COMPOSITE, records}});
    KVNote note = OpenNote(id);
    KVRichText rt = Body(note);
    // Makes sure the stored records are recognised as attachments at all; otherwise the copy
    // having none would prove nothing.
    ASSERT_EQ(1, rt.HasAttachments());
    KVRTCursor start, end;
    ASSERT_EQ(KVNOERROR, rt.GetCursor(&start));
    // Start and end cursors take in the whole item, so both attachments lie inside the range and
    // aren't missing just because they weren't selected.
    ASSERT_EQ(KVNOERROR, rt.GetEndCursor(&end));
    const Lines source = Describe(rt);
    KVRichText copy;
    ASSERT_EQ(KVNOERROR, rt.GetRichText(start, end, &copy));
    EXPECT_EQ(0, copy.HasAttachments());
    EXPECT_EQ(1, rt.HasAttachments());
    EXPECT_EQ(source, Describe(rt));
    // Only the paragraph records and the opening run remain.
    EXPECT_EQ((Lines{"def 1", "ref 1", "run "}), Describe(copy));
}

} // namespace
