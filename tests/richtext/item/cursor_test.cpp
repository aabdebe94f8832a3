// Cursors of rich-text items and containers, and what is done at them: the
// text of an item or of a range (with its 64 KB stop), page breaks, font
// styles over a range and insertion at a cursor.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "../../notes/notes_fixture.h"
#include "../../support/kvtest.h"
#include "../../support/testutil.h"
#include "describe.h"
#include "kvapi/foundation/kverrors.h"
#include "kvapi/foundation/kvsession.h"
#include "kvapi/richtext/format/font.h"
#include "kvapi/richtext/format/kvparagr.h"
#include "kvapi/richtext/item/kvrt.h"
#include "kvapi/richtext/containers/kvrtbcnt.h"
#include "kvapi/richtext/model/kvrtcrsr.h"
#include "kvapi/richtext/model/kvrttext.h"
#include "kvapi/richtext/objects/kvhrule.h"

namespace {

using kvtest::Describe;
using kvtest::Lines;

// The text run that is child index of the item's top container.
KVStylizedTextBody *RunAt(KVRichText &rt, uint32_t index) {
    // A child that is not a text run gives a null pointer here, not an error, so the index has to
    // count the paragraph records too. In an item built by appending with paragraph breaks, child
    // 0 is the definition, 1 the reference and 2 the first run. Each break then adds "par", "ref"
    // and a run, so the next runs are children 5, 8 and 11.
    return dynamic_cast<KVStylizedTextBody *>(rt.GetRTContainer().GetRTBaseContainerBody()->GetChild(index));
}

std::string Text(const KVString &s) {
    // The byte count sets the length, not a terminating zero, so the comparisons in the tests
    // cover exactly what the library says the string holds.
    return std::string(s.GetBuf(), s.GetByteCount());
}

std::string ItemText(const KVRichText &rt) {
    KVString text;
    // A function that returns a value cannot use the ASSERT macros, so a failing GetText is
    // recorded here and the test runs on with whatever text came back.
    EXPECT_EQ(KVNOERROR, rt.GetText(&text));
    return Text(text);
}

KVFontStyle Bold() {
    KVFontStyle style;
    // The defaults come first and bold is set on top of them; in the opposite order the defaults
    // could wipe out the bold attribute.
    style.SetDefaults();
    style.SetAttributes(KVSETFONTSTYLEFLAGS_BOLD);
    return style;
}

class RichTextCursors : public kvtest::SessionTest {};

TEST_F(RichTextCursors, AnEmptyHandleGetsAnEmptyRichTextAndACursorAtItsStart) {
    // The handle has no body yet. Asking for a cursor builds one, which the checks below see as a
    // definition, its reference and one empty run. The empty run matters because it is the element
    // a cursor can stand on.
    KVRichText rt;
    KVRTCursor start, end;
    ASSERT_EQ(KVNOERROR, rt.GetCursor(&start));
    ASSERT_NE(nullptr, rt.GetRichTextBody());
    EXPECT_EQ((Lines{"def 1", "ref 1", "run "}), Describe(rt));
    ASSERT_EQ(KVNOERROR, rt.GetEndCursor(&end));
    // Offsets count from 1, so 1 is the place before the first character and also the start of a
    // run that has no characters.
    EXPECT_EQ(1u, start.GetOffset());
    EXPECT_EQ(1, start.IsAtStart());
    // The end stands after character 1 of the empty run.
    EXPECT_EQ(1, end.IsAfterElement());
    EXPECT_EQ(1, end.IsAtEnd());
    KVRTChar element;
    ASSERT_EQ(KVNOERROR, start.GetRTElement(&element));
    EXPECT_EQ(RunAt(rt, 2), element.GetRTObjectBody());
}

TEST_F(RichTextCursors, CursorsStandAtTheFirstAndLastCharacters) {
    KVRichText rt;
    // The break makes the children def, ref, "ab", par, ref, "cd", so the start cursor must name
    // child 2 and the end cursor child 5.
    ASSERT_EQ(KVNOERROR, rt.Append(KVString("ab\ncd"), 1));
    KVRTCursor start, end;
    ASSERT_EQ(KVNOERROR, rt.GetCursor(&start));
    ASSERT_EQ(KVNOERROR, rt.GetEndCursor(&end));
    KVRTChar first, last;
    ASSERT_EQ(KVNOERROR, start.GetRTElement(&first));
    ASSERT_EQ(KVNOERROR, end.GetRTElement(&last));
    EXPECT_EQ(RunAt(rt, 2), first.GetRTObjectBody());
    EXPECT_EQ(RunAt(rt, 5), last.GetRTObjectBody());
    // Both cursors name an element and a side of it: the start stands before its character, the
    // end after its own. A cursor before the last character would fail the next check though it
    // names the same run.
    EXPECT_EQ(0, start.IsAfterElement());
    EXPECT_EQ(1, end.IsAfterElement());
    EXPECT_EQ(1, end.IsAtEnd());
    EXPECT_EQ(3u, end.GetOffset()); // after character 2 of "cd"
    EXPECT_EQ(KVERR_INVALID_PARAMETER, rt.GetCursor(nullptr));
}

TEST_F(RichTextCursors, AContainerWithoutElementsGivesANullCursor) {
    KVRTContainer container(new KVRTContainerBody(0));
    // A definition and a reference are records, not elements, so the container has children and
    // still offers no place for a cursor. The answer is a warning with a null cursor, and no run
    // is added to make a place, unlike what happens with a null handle.
    ASSERT_EQ(KVNOERROR, container.AppendChild(KVRTObject(KVRTNewPABDefinition(1))));
    ASSERT_EQ(KVNOERROR, container.AppendChild(KVRTObject(KVRTNewPABReference(1))));
    KVRTCursor cursor;
    EXPECT_EQ(KVWARN_NOT_FOUND, container.GetCursor(&cursor));
    EXPECT_TRUE(cursor.IsNull());
    // A cursor that held a position is emptied too.
    KVRichText rt;
    ASSERT_EQ(KVNOERROR, rt.GetCursor(&cursor));
    EXPECT_EQ(KVWARN_NOT_FOUND, container.GetEndCursor(&cursor));
    EXPECT_TRUE(cursor.IsNull());
}

TEST_F(RichTextCursors, ANullContainerHandleGetsAFreeContainerWithAnEmptyRun) {
    // Unlike an empty rich text handle, which gets a definition and a reference as well, a null
    // container handle gets one child only, the empty run. Code that builds on such a container
    // cannot count on a paragraph reference being there.
    KVRTContainer container;
    KVRTCursor cursor;
    ASSERT_EQ(KVNOERROR, container.GetCursor(&cursor));
    ASSERT_NE(nullptr, container.GetRTContainerBody());
    EXPECT_EQ(1u, container.GetChildCount());
    KVRTChar element;
    ASSERT_EQ(KVNOERROR, cursor.GetRTElement(&element));
    EXPECT_EQ(container.GetRTContainerBody()->GetChild(0), element.GetRTObjectBody());
    EXPECT_EQ(1u, cursor.GetOffset());
    // A text run handle keeps its own cursors: its body is a run.
    KVStylizedText run(KVString("xyz"));
    KVRTCursor end;
    ASSERT_EQ(KVNOERROR, run.GetEndCursor(&end));
    // Three characters give end offset 4, since the offset of a cursor standing after character 3
    // is already moved on by one.
    EXPECT_EQ(4u, end.GetOffset());
}

TEST_F(RichTextCursors, ClosedBodiesAndEmptyHandlesAnswerTheirErrors) {
    // With this setting at 0 the calls hand their errors back as a status, which the comparisons
    // below need.
    KVSetThrowAllErrors(0);
    KVRichText rt;
    ASSERT_EQ(KVNOERROR, rt.Append(KVString("abc"), 0));
    KVRTCursor cursor;
    ASSERT_EQ(KVNOERROR, rt.GetCursor(&cursor));
    KVRichText empty;
    // The text starts with a value of its own, so that the empty result shows GetText clearing its
    // output and not just leaving it alone.
    KVString text("unchanged");
    // GetText of an empty handle is the empty string, and makes no body.
    EXPECT_EQ(KVNOERROR, empty.GetText(&text));
    EXPECT_EQ("", Text(text));
    EXPECT_EQ(nullptr, empty.GetRichTextBody());
    EXPECT_EQ(KVERR_INVALID_PARAMETER, empty.GetText(nullptr));
    // The cursor is a good one, taken from another item, so the error here comes from the empty
    // handle. The handle is therefore tested before the question of whose cursor it is, which
    // would answer KVERR_INVALID_CURSOR.
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, empty.GetText(cursor, cursor, &text));
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, empty.Insert(KVString("x"), &cursor, 0));
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, empty.SetPageBreakBefore(cursor, 1));
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED,
              empty.SetFontStyle(cursor, cursor, Bold(), KVSETFONTSTYLEFLAGS_ALL));
    // GetPageBreakBefore returns its answer directly and has no status to give, so its error
    // arrives as an exception even while the throw-all setting is off. ThrownBy turns that
    // exception into the code compared here.
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, kvtest::ThrownBy([&] { empty.GetPageBreakBefore(cursor); }));
    EXPECT_EQ(nullptr, empty.GetRichTextBody());
    // Insertion without a cursor appends, body and all.
    EXPECT_EQ(KVNOERROR, empty.Insert(KVString("x"), nullptr, 0));
    EXPECT_EQ("x", ItemText(empty));

    // The handle keeps pointing to its body after the close, so the calls below meet a closed body
    // and not an empty handle; the two have different error codes.
    rt.GetRichTextBody()->Close();
    EXPECT_EQ(KVERR_OBJECT_CLOSED, rt.GetCursor(&cursor));
    EXPECT_EQ(KVERR_OBJECT_CLOSED, rt.GetText(&text));
    EXPECT_EQ(KVERR_OBJECT_CLOSED, rt.SetPageBreakBefore(cursor, 1));
    EXPECT_EQ(KVERR_OBJECT_CLOSED, rt.SetFontStyle(cursor, Bold()));
    EXPECT_EQ(KVERR_OBJECT_CLOSED, kvtest::ThrownBy([&] { rt.GetPageBreakBefore(cursor); }));
    // The range form has no closed test of its own: the build answers.
    KVSTATUS range = rt.SetFontStyle(cursor, cursor, Bold(), KVSETFONTSTYLEFLAGS_ALL);
    // Either code is accepted, because the error comes from deep within the call and not from a
    // check at its start. Adding such a check to the range form would change the code and so needs
    // a change here.
    EXPECT_TRUE(range == KVERR_OBJECT_CORRUPTED || range == KVERR_INVALID_RICHTEXT) << std::hex << range;
}

// --- Text -----------------------------------------------------------------------------------------

TEST_F(RichTextCursors, TheTextHasALineFeedForEachNewParagraphAndNothingForRecords) {
    KVRichText rt;
    // The text ends in a break, so the first append leaves a third paragraph open and "three"
    // becomes its text. The definition and references between the runs add nothing to the result.
    ASSERT_EQ(KVNOERROR, rt.Append(KVString("one\ntwo\n"), 1));
    ASSERT_EQ(KVNOERROR, rt.Append(KVString("three"), 0));
    EXPECT_EQ("one\ntwo\nthree", ItemText(rt));
    // A run's own line break (no paragraph) stays a line feed too.
    KVRichText lines;
    // With 0 as the second argument the line feed is kept inside the one run, and no paragraph
    // records are made for it.
    ASSERT_EQ(KVNOERROR, lines.Append(KVString("a\nb"), 0));
    EXPECT_EQ("a\nb", ItemText(lines));
}

TEST_F(RichTextCursors, TheTextBetweenTwoCursors) {
    KVRichText rt;
    ASSERT_EQ(KVNOERROR, rt.Append(KVString("hello\nworld"), 1));
    KVStylizedTextBody *first = RunAt(rt, 2), *second = RunAt(rt, 5);
    // Offsets are characters counted from 1, and a cursor stands before its character. In "hello",
    // 2 to 4 therefore covers "e" and the first "l", while from 4 on the range takes "lo", the
    // break, and "wo" up to character 3 of "world".
    struct Case {
        KVStylizedTextBody *startRun;
        uint32_t startOffset;
        KVStylizedTextBody *endRun;
        uint32_t endOffset;
        const char *expected;
    } cases[] = {
        {first, 2, first, 4, "el"},            // inside one run
        {first, 4, second, 3, "lo\nwo"},       // across the paragraph break
        {first, 1, second, 6, "hello\nworld"}, // before the first, before the last character's end
        {second, 2, second, 2, ""},            // equal cursors
    };
    for (const Case &c : cases) {
        KVRTCursor start(c.startRun, c.startOffset, 0);
        // "world" has five characters, so the 6 in the table means the place after the last one. A
        // cursor is built for that place from character 5 with the after flag set, not from a
        // sixth character.
        KVRTCursor end(c.endRun, c.endOffset == 6 ? 5 : c.endOffset, c.endOffset == 6 ? 1 : 0);
        KVString text;
        EXPECT_EQ(KVNOERROR, rt.GetText(start, end, &text)) << c.expected;
        EXPECT_EQ(c.expected, Text(text));
    }
    KVSetThrowAllErrors(0);
    KVString text("x");
    EXPECT_EQ(KVERR_INVALID_PARAMETER, rt.GetText(KVRTCursor(second, 2, 0), KVRTCursor(first, 2, 0), &text));
    // A refused range still empties the output, so a caller cannot mistake text from an earlier
    // call for the result of this one.
    EXPECT_EQ("", Text(text));
}

TEST_F(RichTextCursors, TextStopsBeforeThePieceThatPassesTheCapAndSaysWhere) {
    // Runs hold at most KVRT_MAX_RUN_TEXT bytes, so the text goes in two runs.
    const uint32_t cap = 65533;
    const uint32_t firstRun = KVRT_MAX_RUN_TEXT;
    {
        // Exactly 65,533 bytes still fit: the status is plain success and the stop cursor stays
        // null. A null stop thus means that nothing was left out.
        KVRichText rt;
        ASSERT_EQ(KVNOERROR, rt.Append(KVString(std::string(cap, 'a').c_str()), 0));
        KVString text;
        KVRTCursor stop;
        EXPECT_EQ(KVNOERROR, rt.GetText(&text, &stop));
        EXPECT_EQ(cap, text.GetByteCount());
        EXPECT_TRUE(stop.IsNull());
    }
    KVRichText rt;
    // One byte more is enough to pass the cap. The pieces weighed against it are whole runs, so
    // the text given ends well before the cap and not at byte 65,533.
    ASSERT_EQ(KVNOERROR, rt.Append(KVString(std::string(cap + 1, 'a').c_str()), 0));
    KVString text;
    KVRTCursor stop;
    EXPECT_EQ(KVWARN_TOO_MUCH_TEXT, rt.GetText(&text, &stop));
    // The second run is dropped whole, and the stop is at its start.
    EXPECT_EQ(firstRun, text.GetByteCount());
    KVRTChar element;
    ASSERT_EQ(KVNOERROR, stop.GetRTElement(&element));
    EXPECT_EQ(RunAt(rt, 3), element.GetRTObjectBody());
    EXPECT_EQ(1u, stop.GetOffset());
    // A null stop cursor is allowed, with the throw-all setting on too.
    KVSetThrowAllErrors(1);
    EXPECT_EQ(KVWARN_TOO_MUCH_TEXT, rt.GetText(&text));
    // The rest is read from the stop on.
    KVRTCursor end;
    ASSERT_EQ(KVNOERROR, rt.GetEndCursor(&end));
    ASSERT_EQ(KVNOERROR, rt.GetText(stop, end, &text));
    // The two calls together give 65,534 bytes: the first run, then what is left of them. The stop
    // can therefore be used directly as the start of the next range, with no character lost or
    // repeated.
    EXPECT_EQ(cap + 1 - firstRun, text.GetByteCount());
}

// --- Page breaks --------------------------------------------------------------------------------

class RichTextAtCursorInNote : public notetest::NotesTest {
protected:
    // The rich text is opened from the note's own item, so it works on that item's content. It
    // fits only notes that already have a composite Body, which StoreText takes care of.
    static KVRichText Body(KVNote &note) {
        KVItem item;
        EXPECT_EQ(KVNOERROR, note.GetItem(KVString("Body"), &item));
        return KVRichText(item);
    }
    // A document whose Body holds the text, saved.
    NOTEID StoreText(const char *text, int paragraphs) {
        // Opening the Body needs a composite item to be there, so the note is first stored with
        // the records of an empty rich text. The real text is then added through the same calls
        // that the tests exercise.
        const std::vector<uint8_t> &empty = KVEmptyRichTextRecords();
        NOTEID id = StoreNote(
            NOTE_CLASS_DOCUMENT,
            {{"Subject", TYPE_TEXT, "x"}, {"Body", TYPE_COMPOSITE, std::string(empty.begin(), empty.end())}});
        KVNote note = OpenNote(id);
        KVRichText rt = Body(note);
        EXPECT_EQ(KVNOERROR, rt.Append(KVString(text), paragraphs));
        // The item is saved before the note. In the opposite order the stored note would still
        // hold the empty Body, and a test that opens it again would not find its text.
        EXPECT_EQ(KVNOERROR, rt.Save());
        EXPECT_EQ(KVNOERROR, note.Save());
        return id;
    }
};

TEST_F(RichTextAtCursorInNote, APageBreakIsSetForTheParagraphAtTheCursorAndSaved) {
    NOTEID id = StoreText("one\ntwo\nthree", 1);
    {
        KVNote note = OpenNote(id);
        KVRichText rt = Body(note);
        // Child 5 is the run "two". The cursor arguments are the run, a character counted from 1,
        // and 0 for before or 1 for after that character.
        KVRTCursor two(RunAt(rt, 5), 2, 0);
        EXPECT_EQ(0, rt.GetPageBreakBefore(two));
        ASSERT_EQ(KVNOERROR, rt.SetPageBreakBefore(two, 1));
        // A new definition before the reference of "two"; the paragraph
        // after it keeps the style it had.
        EXPECT_EQ((Lines{"def 1", "ref 1", "run one", "par", "def 2", "ref 2", "run two", "par", "ref 1",
                         "run three"}),
                  Describe(rt));
        // The cursor holds on to its run, not to a child index, so it still answers for "two"
        // although a definition now stands in front of that paragraph's reference.
        EXPECT_EQ(1, rt.GetPageBreakBefore(two));
        ASSERT_EQ(KVNOERROR, rt.Save());
        ASSERT_EQ(KVNOERROR, note.Save());
    }
    KVNote note = OpenNote(id);
    KVRichText rt = Body(note);
    // The added definition moves the later runs on by one: "one" is still child 2, but "two" is
    // now child 6 and "three" child 9. The paragraphs on both sides are read to show that the page
    // break has not spread to them.
    EXPECT_EQ(0, rt.GetPageBreakBefore(KVRTCursor(RunAt(rt, 2), 1, 0)));
    EXPECT_EQ(1, rt.GetPageBreakBefore(KVRTCursor(RunAt(rt, 6), 1, 0)));
    EXPECT_EQ(0, rt.GetPageBreakBefore(KVRTCursor(RunAt(rt, 9), 1, 0)));
    // Switched off again, with a definition of its own.
    KVRTCursor two(RunAt(rt, 6), 1, 0);
    ASSERT_EQ(KVNOERROR, rt.SetPageBreakBefore(two, 0));
    EXPECT_EQ(0, rt.GetPageBreakBefore(two));
    EXPECT_EQ("one\ntwo\nthree", ItemText(rt));
}

TEST_F(RichTextAtCursorInNote, CursorsOfAnotherItemAreRefused) {
    NOTEID id = StoreText("abc", 0);
    KVNote note = OpenNote(id);
    KVRichText rt = Body(note);
    KVRichText other;
    ASSERT_EQ(KVNOERROR, other.Append(KVString("xyz"), 0));
    KVRTCursor foreign;
    ASSERT_EQ(KVNOERROR, other.GetCursor(&foreign));
    // Each call has to look at which item the cursor belongs to before it changes anything. The
    // texts compared at the end show that neither the target item nor the cursor's own item was
    // touched.
    KVSetThrowAllErrors(0);
    EXPECT_EQ(KVERR_INVALID_CURSOR, rt.Insert(KVString("q"), &foreign, 0));
    EXPECT_EQ(KVERR_INVALID_CURSOR, rt.SetFontStyle(foreign, Bold()));
    EXPECT_EQ(KVERR_INVALID_CURSOR, rt.SetPageBreakBefore(foreign, 1));
    EXPECT_EQ("abc", ItemText(rt));
    EXPECT_EQ("xyz", ItemText(other));
}

// --- Font styles --------------------------------------------------------------------------------

TEST_F(RichTextCursors, AFontStyleOverARangeCutsTheRunsAtTheCursors) {
    KVRichText rt;
    ASSERT_EQ(KVNOERROR, rt.Append(KVString("abcdef\nghij"), 1));
    KVRTCursor start(RunAt(rt, 2), 3, 0); // before "c"
    KVRTCursor end(RunAt(rt, 5), 3, 0);   // before "i"
    ASSERT_EQ(KVNOERROR, rt.SetFontStyle(start, end, Bold(), KVSETFONTSTYLEFLAGS_BOLD));
    // The asterisk marks a run with the new style. "abcdef" is cut before "c" and "ghij" before
    // "i", so only the inner halves "cdef" and "gh" change. The cut adds runs but no text, and the
    // paragraph records between them stay as they were.
    EXPECT_EQ((Lines{"def 1", "ref 1", "run ab", "run* cdef", "par", "ref 1", "run* gh", "run ij"}),
              Describe(rt));
    EXPECT_EQ("abcdef\nghij", ItemText(rt));
    // Equal cursors change nothing; swapped ones are refused.
    KVRTCursor at(RunAt(rt, 2), 1, 0);
    EXPECT_EQ(KVNOERROR, rt.SetFontStyle(at, at, Bold(), KVSETFONTSTYLEFLAGS_BOLD));
    KVSetThrowAllErrors(0);
    // After the cuts child 7 is "ij", which lies behind the cursor in "ab", so the range runs
    // backwards. The runs must be looked up again here, as the indexes from before the styling no
    // longer fit.
    EXPECT_EQ(KVERR_INVALID_PARAMETER,
              rt.SetFontStyle(KVRTCursor(RunAt(rt, 7), 1, 0), at, Bold(), KVSETFONTSTYLEFLAGS_BOLD));
    EXPECT_EQ("run ab", Describe(rt)[2]);
}

TEST_F(RichTextCursors, TheCursorFormStylesTheRunFromTheCursorOn) {
    KVRichText rt;
    ASSERT_EQ(KVNOERROR, rt.Append(KVString("abcd"), 0));
    // Character 3 is "c", so the run is cut after "ab" and the style goes to "cd", which is now
    // child 3. With the cursor at character 1 there would be no text before it to keep apart.
    ASSERT_EQ(KVNOERROR, rt.SetFontStyle(KVRTCursor(RunAt(rt, 2), 3, 0), Bold()));
    EXPECT_EQ((Lines{"def 1", "ref 1", "run ab", "run* cd"}), Describe(rt));
    KVFontStyle read;
    ASSERT_EQ(KVNOERROR, rt.GetFontStyle(KVRTCursor(RunAt(rt, 3), 1, 0), &read));
    EXPECT_EQ(KVSETFONTSTYLEFLAGS_BOLD, read.GetAttributes() & KVSETFONTSTYLEFLAGS_BOLD);
    // A cursor before a paragraph record is no place for a font.
    KVSetThrowAllErrors(0);
    // Child 1 is the paragraph reference. It can be wrapped as an element and given to a cursor,
    // so building the cursor succeeds and SetFontStyle has to refuse it.
    KVRTCursor record(KVRTElement(KVRTObject(rt.GetRTContainer().GetRTBaseContainerBody()->GetChild(1))), 0);
    EXPECT_EQ(KVERR_INVALID_CURSOR, rt.SetFontStyle(record, Bold()));
}

// --- Insertion ----------------------------------------------------------------------------------

TEST_F(RichTextCursors, TextInsertedAtACursor) {
    // All cases start with "abcd" and a cursor before "c". With breaks as paragraphs, "X\nY" puts
    // X at the end of "ab" and Y in front of "cd", so the new run is "Ycd" and the cursor stands
    // before its character 2. After "X\n" the last run is "cd" alone and the cursor is before
    // character 1. A zero in the last column means that the exact place is not checked.
    struct Case {
        const char *text;
        int paragraphs;
        Lines expected;
        const char *after; // the text after the cursor that follows the insertion
        uint32_t before;   // where paragraphs were made: the last run's character the cursor stands before
    } cases[] = {
        {"XY", 0, {"def 1", "ref 1", "run abXYcd"}, "cd", 0},
        {"X\nY", 0, {"def 1", "ref 1", "run abX\nYcd"}, "cd", 0},
        {"X\nY", 1, {"def 1", "ref 1", "run abX", "par", "ref 1", "run Ycd"}, "cd", 2},
        {"X\n", 1, {"def 1", "ref 1", "run abX", "par", "ref 1", "run cd"}, "cd", 1},
        {"", 1, {"def 1", "ref 1", "run abcd"}, "cd", 0},
    };
    for (const Case &c : cases) {
        KVRichText rt;
        ASSERT_EQ(KVNOERROR, rt.Append(KVString("abcd"), 0));
        KVRTCursor cursor(RunAt(rt, 2), 3, 0);
        // Insert moves the cursor behind the new text, so a caller can insert again with the same
        // cursor and get the pieces in order.
        ASSERT_EQ(KVNOERROR, rt.Insert(KVString(c.text), &cursor, c.paragraphs)) << c.text;
        EXPECT_EQ(c.expected, Describe(rt)) << c.text;
        KVRTCursor end;
        ASSERT_EQ(KVNOERROR, rt.GetEndCursor(&end));
        KVString rest;
        ASSERT_EQ(KVNOERROR, rt.GetText(cursor, end, &rest));
        EXPECT_EQ(c.after, Text(rest)) << c.text;
        // When breaks split the run, the cursor has to move over to the run behind the last break.
        // If it stayed with the old one, it would point into the paragraph before the insertion's
        // end.
        if (c.before != 0) {
            KVRTChar element;
            ASSERT_EQ(KVNOERROR, cursor.GetRTElement(&element));
            const KVRTBaseContainerBody *top = rt.GetRTContainer().GetRTBaseContainerBody();
            EXPECT_EQ(top->GetChild(top->GetChildCount() - 1), element.GetRTObjectBody()) << c.text;
            EXPECT_EQ(c.before, cursor.GetOffset()) << c.text;
            EXPECT_EQ(0, cursor.IsAfterElement()) << c.text;
        }
    }
}

// Text inserted where no paragraph reference is in force: its breaks all
// refer to one new ID, drawn once for the call.
TEST_F(RichTextCursors, BreaksWithoutAReferenceInForceShareOneNewID) {
    KVRTContainer container;
    ASSERT_EQ(KVNOERROR, container.Append(KVString("abc"), 0));
    KVRTContainerBody *body = container.GetRTContainerBody();
    // IDs are compared with the value from before the call, since the test depends on how many
    // were drawn and not on a certain number.
    const uint16_t before = body->GetHighestPABID();
    // The unchecked cast holds because this container got no paragraph records: its first child is
    // the run "abc" itself. The cursor stands before "b".
    KVRTCursor cursor(static_cast<KVStylizedTextBody *>(body->GetChild(0)), 2, 0);
    ASSERT_EQ(KVNOERROR, container.Insert(KVString("1\n2\n3"), &cursor, 1));
    const uint16_t id = body->GetHighestPABID();
    EXPECT_EQ(before + 1, id);
    const std::string ref = "ref " + std::to_string(id);
    // The text is cut at "a|bc": "1" joins "a", "3" joins "bc", and "2" gets a run of its own.
    // Both breaks name the same ID, and "a1" still has no reference in front of it.
    EXPECT_EQ((Lines{"run a1", "par", ref, "run 2", "par", ref, "run 3bc"}), Describe(body));
    // Between two elements, text without a break draws its ID as well.
    KVRTContainer rules;
    ASSERT_EQ(KVNOERROR, rules.Append(KVHorizontalRule(50.0, 0.1), nullptr));
    ASSERT_EQ(KVNOERROR, rules.Append(KVHorizontalRule(50.0, 0.1), nullptr));
    KVRTContainerBody *between = rules.GetRTContainerBody();
    const uint16_t first = between->GetHighestPABID();
    // The 1 puts the cursor after the first rule, so there is no run beside it to take the text
    // and a new one has to be made.
    KVRTCursor after(KVRTElement(KVRTObject(between->GetChild(0))), 1);
    ASSERT_EQ(KVNOERROR, rules.Insert(KVString("x"), &after, 0));
    EXPECT_EQ(first + 1, between->GetHighestPABID());
}

// A container's own insertions without a cursor go to its end cursor; one
// holding no element has none and takes nothing.
TEST_F(RichTextCursors, WithoutACursorTheContainerInsertsAtItsEndCursor) {
    KVRichText other;
    ASSERT_EQ(KVNOERROR, other.Append(KVString("XY"), 0));
    KVRTContainer records;
    // A reference is no element, so this container has no end cursor. Both insertions below answer
    // with a warning and leave its single record alone, where a container with a run takes the
    // same rich text at its end.
    ASSERT_EQ(KVNOERROR, records.AppendChild(KVRTObject(KVRTNewPABReference(1))));
    KVRTContainerBody *body = records.GetRTContainerBody();
    EXPECT_EQ(KVWARN_NOT_FOUND, body->Insert(other, nullptr));
    EXPECT_EQ(KVWARN_NOT_FOUND, body->Insert(KVString("text"), nullptr, 0));
    EXPECT_EQ((Lines{"ref 1"}), Describe(body));
    KVRTContainer text;
    ASSERT_EQ(KVNOERROR, text.Append(KVString("ab"), 0));
    ASSERT_EQ(KVNOERROR, text.GetRTContainerBody()->Insert(other, nullptr));
    KVString all;
    ASSERT_EQ(KVNOERROR, text.GetRTObjectBody()->GetText(&all));
    EXPECT_EQ("abXY", Text(all));
}

TEST_F(RichTextCursors, RichTextAndObjectsInsertedAtACursor) {
    KVRichText rt;
    ASSERT_EQ(KVNOERROR, rt.Append(KVString("abcd"), 0));
    KVRichText other;
    ASSERT_EQ(KVNOERROR, other.Append(KVString("XY"), 0));
    KVRTCursor cursor(RunAt(rt, 2), 3, 0);
    ASSERT_EQ(KVNOERROR, rt.Insert(other, &cursor));
    EXPECT_EQ("abXYcd", ItemText(rt));
    // The inserted rich text is copied in, so the source keeps its content and can be inserted
    // again elsewhere.
    EXPECT_EQ("XY", ItemText(other));
    // An object goes in as a copy, and the copy is handed back.
    KVStylizedText run(KVString("Z"));
    KVRTCursor start;
    ASSERT_EQ(KVNOERROR, rt.GetCursor(&start));
    KVRTObject inserted;
    ASSERT_EQ(KVNOERROR, rt.Insert(run, &start, &inserted));
    EXPECT_EQ("ZabXYcd", ItemText(rt));
    EXPECT_NE(run.GetRTObjectBody(), inserted.GetRTObjectBody());
    // The object handed back is already a child of the item's container. Changes meant for the
    // item have to go through it, as the caller's own run stays outside.
    EXPECT_EQ(rt.GetRTContainer().GetRTBaseContainerBody(), inserted.GetRTObjectBody()->GetParentBody());
    // Without a cursor both append.
    ASSERT_EQ(KVNOERROR, rt.Insert(run, nullptr, nullptr));
    EXPECT_EQ("ZabXYcdZ", ItemText(rt));
}

TEST_F(RichTextAtCursorInNote, TextInsertedAtACursorIsSavedAndReadBack) {
    NOTEID id = StoreText("one\nthree", 1);
    {
        KVNote note = OpenNote(id);
        KVRichText rt = Body(note);
        KVRTCursor cursor;
        ASSERT_EQ(KVNOERROR, rt.GetEndCursor(&cursor));
        // The search needs a cursor that already belongs to the item, which is why the end cursor
        // is fetched first. It is then moved to the start of "three", where the insertion has to
        // happen.
        ASSERT_EQ(KVNOERROR, cursor.GotoFirst(KVString("three")));
        // The line feed at the end closes the new paragraph: "two" takes the place at the
        // reference that "three" had, and "three" goes on behind a new break and a reference to
        // the same ID 1.
        ASSERT_EQ(KVNOERROR, rt.Insert(KVString("two\n"), &cursor, 1));
        ASSERT_EQ(KVNOERROR, rt.Save());
        ASSERT_EQ(KVNOERROR, note.Save());
    }
    KVNote note = OpenNote(id);
    KVRichText rt = Body(note);
    EXPECT_EQ("one\ntwo\nthree", ItemText(rt));
    EXPECT_EQ((Lines{"def 1", "ref 1", "run one", "par", "ref 1", "run two", "par", "ref 1", "run three"}),
              Describe(rt));
}

} // namespace

namespace {

// --- Paragraph styles over a range ----------------------------------------------------------------

TEST_F(RichTextCursors, AParagraphStyleOverARangeRepointsTheReferencesItGoverns) {
    KVRichText rt;
    ASSERT_EQ(KVNOERROR, rt.Append(KVString("one\ntwo\nthree\nfour"), 1));
    // Each paragraph with its own reference, so that the range decides.
    KVParagraphStyle wide;
    ASSERT_EQ(KVNOERROR, wide.SetDefaults());
    ASSERT_EQ(KVNOERROR, wide.SetSpacingAbove(2));
    // The ID is kept for the check further down. The item gives its copy of the style an ID of its
    // own, and the caller's style must not be renumbered by that, or using it a second time would
    // change its meaning.
    const uint16_t callersID = wide.GetParagraphStyleBody()->GetPABDefinitionBody()->GetPABID();
    KVRTCursor two(RunAt(rt, 5), 2, 0), three(RunAt(rt, 8), 2, 0);
    ASSERT_EQ(KVNOERROR, rt.SetParagraphStyle(two, three, wide));
    // One new definition serves the whole range: it stands before the first reference that uses
    // it, and the references of "two" and "three" both point to ID 2. The reference of "four"
    // keeps ID 1, so the style ends with the range.
    EXPECT_EQ((Lines{"def 1", "ref 1", "run one", "par", "def 2", "ref 2", "run two", "par", "ref 2",
                     "run three", "par", "ref 1", "run four"}),
              Describe(rt));
    KVParagraphStyle read;
    // With the definition added, "three" has moved from child 8 to 9 and "four" from 11 to 12.
    ASSERT_EQ(KVNOERROR, rt.GetParagraphStyle(KVRTCursor(RunAt(rt, 9), 1, 0), &read));
    EXPECT_EQ(2, read.GetSpacingAbove());
    ASSERT_EQ(KVNOERROR, rt.GetParagraphStyle(KVRTCursor(RunAt(rt, 12), 1, 0), &read));
    EXPECT_NE(2, read.GetSpacingAbove());
    // The caller's style keeps its own definition.
    EXPECT_EQ(callersID, wide.GetParagraphStyleBody()->GetPABDefinitionBody()->GetPABID());
    KVSetThrowAllErrors(0);
    EXPECT_EQ(KVERR_INVALID_PARAMETER, rt.SetParagraphStyle(three, two, wide));
    // A style without a body has no definition to copy, so it is refused like a wrong argument.
    EXPECT_EQ(KVERR_INVALID_PARAMETER, rt.SetParagraphStyle(two, KVParagraphStyle()));
}

TEST_F(RichTextCursors, WithoutAReferenceInForceNoStyleIsSet) {
    KVRTContainer container(new KVRTContainerBody(0));
    ASSERT_EQ(KVNOERROR, container.Append(KVString("abc"), 0));
    KVRTCursor cursor;
    ASSERT_EQ(KVNOERROR, container.GetCursor(&cursor));
    KVParagraphStyle style;
    ASSERT_EQ(KVNOERROR, style.SetDefaults());
    KVSetThrowAllErrors(0);
    // A paragraph style is applied by pointing a reference to a definition. This container holds a
    // run only, so there is nothing to point, and the child count below shows that no unused
    // definition is left behind.
    EXPECT_EQ(KVERR_RTOBJECT_NOT_IN_CONTAINER,
              container.GetRTContainerBody()->SetParagraphStyle(cursor, cursor, style));
    EXPECT_EQ(1u, container.GetChildCount());
}

// --- Containers, nesting and the remaining item members -----------------------------------------

TEST_F(RichTextCursors, AContainerHandleInsertsAtACursorOrAppends) {
    KVRTContainer container;
    KVRTCursor cursor;
    KVSetThrowAllErrors(0);
    // The temporary handle has no body and a cursor is given, so nothing can be inserted. With a
    // null cursor the next call makes the body instead and appends.
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, KVRTContainer().Insert(KVString("x"), &cursor, 0));
    ASSERT_EQ(KVNOERROR, container.Insert(KVString("ad"), nullptr, 0));
    ASSERT_EQ(KVNOERROR, container.GetCursor(&cursor));
    // One step moves the cursor from before "a" to before "d", which makes "ad" into "abcd".
    cursor += 1;
    ASSERT_EQ(KVNOERROR, container.Insert(KVString("bc"), &cursor, 0));
    KVString text;
    ASSERT_EQ(KVNOERROR, container.GetText(&text));
    EXPECT_EQ("abcd", Text(text));
}

TEST_F(RichTextCursors, TheTextOfANestedContainerStandsAtItsPlace) {
    KVRichText rt;
    ASSERT_EQ(KVNOERROR, rt.Append(KVString("ab"), 0));
    KVRTContainer inner(new KVRTContainerBody(0));
    ASSERT_EQ(KVNOERROR, inner.Append(KVString("x\ny"), 0));
    // The two ways to a line feed stand side by side: the one inside "x\ny" is text of a run,
    // while this one comes from a paragraph record between two runs.
    ASSERT_EQ(KVNOERROR, inner.AppendChild(KVRTObject(KVRTNewParagraphRecord())));
    ASSERT_EQ(KVNOERROR, inner.Append(KVString("z"), 0));
    ASSERT_EQ(KVNOERROR, rt.Append(inner, nullptr));
    ASSERT_EQ(KVNOERROR, rt.Append(KVString("cd"), 0));
    EXPECT_EQ("abx\ny\nzcd", ItemText(rt));
    // A range that starts inside the nested container.
    const KVRTBaseContainerBody *copy =
        static_cast<const KVRTBaseContainerBody *>(rt.GetRTContainer().GetRTBaseContainerBody()->GetChild(3));
    // The run is taken from the container that stands in the item as child 3, because the runs of
    // the caller's own container are not part of the item. Character 2 of "x\ny" is the line feed,
    // so the range starts before "y" at character 3.
    KVRTCursor start(dynamic_cast<KVStylizedTextBody *>(copy->GetChild(0)), 3, 0), end;
    ASSERT_EQ(KVNOERROR, rt.GetEndCursor(&end));
    KVString text;
    ASSERT_EQ(KVNOERROR, rt.GetText(start, end, &text));
    EXPECT_EQ("y\nzcd", Text(text));
}

TEST_F(RichTextCursors, AnObjectAppendedWithSiblingRecordsKeepsParagraphsApart) {
    KVRichText rt;
    ASSERT_EQ(KVNOERROR, rt.Append(KVString("a"), 0));
    KVRTObject reference(KVRTNewPABReference(1));
    KVRTObject inserted;
    // The 1 asks for a sibling after the reference, which shows up as an empty run, so the item
    // again ends in a place for text. With 0, as in the next append, the reference itself is the
    // last child.
    ASSERT_EQ(KVNOERROR, rt.Append(reference, 1, &inserted));
    EXPECT_EQ((Lines{"def 1", "ref 1", "run a", "ref 1", "run "}), Describe(rt));
    ASSERT_EQ(KVNOERROR, rt.Append(reference, 0, nullptr));
    EXPECT_EQ("ref 1", Describe(rt).back());
    EXPECT_NE(reference.GetRTObjectBody(), inserted.GetRTObjectBody());
}

TEST_F(RichTextCursors, ParagraphRecordsRaiseTheItemsHighestIDOnceBuilt) {
    KVRichText rt;
    ASSERT_EQ(KVNOERROR, rt.Append(KVString("a"), 0));
    KVRTObject definition(KVRTNewPABDefinition(9));
    ASSERT_EQ(KVNOERROR, rt.GetRichTextBody()->AddParagraphsToList(&definition));
    // A definition with ID 9 is taken into account at once, so the next new ID is 10 and cannot
    // collide with it. Without this, a later style could be given an ID that is already in use.
    EXPECT_EQ(10, rt.GetRichTextBody()->GetNewPABID());
    KVRichTextBody *unbuilt = new KVRichTextBody();
    KVRichText hold(unbuilt);
    KVSetThrowAllErrors(0);
    EXPECT_EQ(KVERR_UNANTICIPATED_FUNCTION_CALLED, unbuilt->AddParagraphsToList(&definition));
}

} // namespace

namespace {

TEST_F(RichTextAtCursorInNote, AFontStyleOverARangeIsSavedWithItsFaceInTheNote) {
    NOTEID id = StoreText("abcdef", 0);
    {
        KVNote note = OpenNote(id);
        KVRichText rt = Body(note);
        KVFontStyle style = Bold();
        CDFACE face = {};
        face.Face = 7;
        std::snprintf(face.Name, sizeof face.Name, "%s", "Test Face");
        ASSERT_EQ(KVNOERROR, style.SetCDFace(face));
        // Both cursors stand in the same run, before "b" and before "d", so the run has to be cut
        // twice: "a", the styled "bc", and "def".
        KVRTCursor start(RunAt(rt, 2), 2, 0), end(RunAt(rt, 2), 4, 0);
        ASSERT_EQ(KVNOERROR,
                  rt.SetFontStyle(start, end, style, KVSETFONTSTYLEFLAGS_BOLD | KVSETFONTSTYLEFLAGS_FACE));
        ASSERT_EQ(KVNOERROR, rt.Save());
        ASSERT_EQ(KVNOERROR, note.Save());
    }
    KVNote note = OpenNote(id);
    KVRichText rt = Body(note);
    EXPECT_EQ((Lines{"def 1", "ref 1", "run a", "run* bc", "run def"}), Describe(rt));
    KVFontStyle read;
    ASSERT_EQ(KVNOERROR, rt.GetFontStyle(KVRTCursor(RunAt(rt, 3), 1, 0), &read));
    // The face went in with ID 7 but is not looked up by that number after saving. The note keeps
    // faces in a table of its own, so the ID only has to lie in the table's range and the name is
    // what identifies the face.
    EXPECT_GE(read.GetFaceID(), KVFIRSTTABLEFACE); // a face of the note's font table
    EXPECT_EQ("Test Face", Text(read.GetFaceName()));
}

} // namespace

namespace {

TEST_F(RichTextCursors, ARangeBesideAContainerGivesItNoTextAndACapInsideItStopsThere) {
    KVRichText rt;
    ASSERT_EQ(KVNOERROR, rt.Append(KVString("ab"), 0));
    KVRTContainer inner(new KVRTContainerBody(0));
    ASSERT_EQ(KVNOERROR, inner.Append(KVString(std::string(KVRT_MAX_RUN_TEXT, 'x').c_str()), 0));
    ASSERT_EQ(KVNOERROR, inner.Append(KVString(std::string(KVRT_MAX_RUN_TEXT, 'y').c_str()), 0));
    ASSERT_EQ(KVNOERROR, rt.Append(inner, nullptr));
    ASSERT_EQ(KVNOERROR, rt.Append(KVString("cd"), 0));
    const KVRTBaseContainerBody *top = rt.GetRTContainer().GetRTBaseContainerBody();
    auto *nested = static_cast<const KVRTContainerBody *>(top->GetChild(3));
    // The nested container is child 3, so these are the runs directly before and behind it.
    KVStylizedTextBody *before = RunAt(rt, 2), *after = RunAt(rt, 4);
    KVString text("x");
    // Ranges that end before the nested container, or begin after it.
    EXPECT_EQ(KVNOERROR, nested->GetText(KVRTCursor(before, 1, 0), KVRTCursor(before, 2, 1), &text));
    EXPECT_EQ("", Text(text));
    EXPECT_EQ(KVNOERROR, nested->GetText(KVRTCursor(after, 1, 0), KVRTCursor(after, 2, 1), &text));
    EXPECT_EQ("", Text(text));
    // The cap is reached inside the nested container: the stop stands at
    // its second run, and the text before it is given, the container's
    // first run included.
    KVRTCursor stop;
    EXPECT_EQ(KVWARN_TOO_MUCH_TEXT, rt.GetText(&text, &stop));
    // "ab" and the full run of x fit, and the full run of y would pass the cap. Only that run is
    // held back, so a container is not one piece that is taken or dropped whole.
    EXPECT_EQ("ab" + std::string(KVRT_MAX_RUN_TEXT, 'x'), Text(text));
    KVRTChar element;
    ASSERT_EQ(KVNOERROR, stop.GetRTElement(&element));
    EXPECT_EQ(nested->GetChild(1), element.GetRTObjectBody());
}

TEST_F(RichTextCursors, ARangeFromRightBeforeANestedContainerTakesItsText) {
    KVRichText rt;
    ASSERT_EQ(KVNOERROR, rt.Append(KVString("ab"), 0));
    KVRTContainer inner(new KVRTContainerBody(0));
    ASSERT_EQ(KVNOERROR, inner.Append(KVString("inner"), 0));
    ASSERT_EQ(KVNOERROR, rt.Append(inner, nullptr));
    ASSERT_EQ(KVNOERROR, rt.Append(KVString("cd"), 0));
    KVRTCursor end;
    ASSERT_EQ(KVNOERROR, rt.GetEndCursor(&end));
    // After "ab" the next object is the nested container itself.
    KVString text;
    // The cursor names a run outside the container, and the range still enters it: nothing of "ab"
    // is left after character 2, so the text starts with the first run inside.
    ASSERT_EQ(KVNOERROR, rt.GetText(KVRTCursor(RunAt(rt, 2), 2, 1), end, &text));
    EXPECT_EQ("innercd", Text(text));
}

// The whole text of an item, read piece by piece: each call goes on from
// where the one before stopped.
std::string ReadOn(const KVRichText &rt, int *calls) {
    KVString piece;
    KVRTCursor stop, end;
    EXPECT_EQ(KVNOERROR, rt.GetEndCursor(&end));
    KVSTATUS status = rt.GetText(&piece, &stop);
    std::string all = Text(piece);
    // The first call is counted before the loop and each further one after it. The limit of 10
    // ends the loop if a stop ever fails to move on; the status check below then reports it, as
    // the last status is still the warning.
    for (*calls = 1; status == KVWARN_TOO_MUCH_TEXT && *calls < 10; ++*calls) {
        // The start is copied because the same variable also receives the new stop. Reading the
        // start from it while the call writes to it could change the range half way.
        const KVRTCursor from = stop;
        status = rt.GetText(from, end, &piece, &stop);
        all += Text(piece);
    }
    EXPECT_EQ(KVNOERROR, status);
    return all;
}

TEST_F(RichTextCursors, ReadingOnFromEachStopGivesTheWholeTextOnce) {
    // The lengths put the cap at chosen places. 40,000 + 1 + 25,532 is exactly 65,533, so in the
    // first case the next break is the piece that does not fit. "ab" and x give only 30,002 bytes,
    // leaving y to pass the cap, while a and x give 70,000 and pass it already at x.
    const std::string a(40000, 'a'), b(65533 - 40001, 'b'), x(30000, 'x'), y(KVRT_MAX_RUN_TEXT, 'y');
    struct Case {
        const char *what;
        std::function<void(KVRichText &)> build;
        std::string text;
    } cases[] = {
        // The new paragraph after 65,533 bytes is the piece that does not
        // fit: the stop must keep its line feed for the next call.
        {"a break just past the cap",
         [&](KVRichText &rt) {
             ASSERT_EQ(KVNOERROR, rt.Append(KVString(a.c_str()), 0));
             ASSERT_EQ(KVNOERROR, rt.Append(KVString(("\n" + b).c_str()), 1));
             ASSERT_EQ(KVNOERROR, rt.Append(KVString("\nz"), 1));
         },
         a + "\n" + b + "\nz"},
        // A nested container stops inside itself after its first run.
        {"a nested container reaching the cap after short text",
         [&](KVRichText &rt) {
             ASSERT_EQ(KVNOERROR, rt.Append(KVString("ab"), 0));
             KVRTContainer inner(new KVRTContainerBody(0));
             ASSERT_EQ(KVNOERROR, inner.Append(KVString(x.c_str()), 0));
             ASSERT_EQ(KVNOERROR, inner.Append(KVString(y.c_str()), 0));
             ASSERT_EQ(KVNOERROR, rt.Append(inner, nullptr));
         },
         "ab" + x + y},
        // ... and after so much text that its first run no longer fits.
        {"a nested container reaching the cap after long text",
         [&](KVRichText &rt) {
             ASSERT_EQ(KVNOERROR, rt.Append(KVString(a.c_str()), 0));
             KVRTContainer inner(new KVRTContainerBody(0));
             ASSERT_EQ(KVNOERROR, inner.Append(KVString(x.c_str()), 0));
             ASSERT_EQ(KVNOERROR, inner.Append(KVString(y.c_str()), 0));
             ASSERT_EQ(KVNOERROR, rt.Append(inner, nullptr));
         },
         a + x + y},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        KVRichText rt;
        // A failed ASSERT in a build function leaves that function only. This check ends the test
        // too, so that a half built item is not read.
        ASSERT_NO_FATAL_FAILURE(c.build(rt));
        int calls = 0;
        const std::string all = ReadOn(rt, &calls);
        EXPECT_EQ(c.text.size(), all.size());
        // The strings are compared as a truth value, so a failure does not print tens of thousands
        // of bytes; the sizes above give the first hint of what went wrong.
        EXPECT_TRUE(all == c.text);
        // A single call would mean that the cap was never reached, and the case would prove
        // nothing about reading on.
        EXPECT_GT(calls, 1);
    }
}

} // namespace

namespace {

TEST_F(RichTextCursors, ANewParagraphStartsAtTheCursorWithTheReferenceInForce) {
    // The three cases are the middle, the start and the end of "abcd". At either edge an empty run
    // is left or made, so both paragraphs have an element for a cursor. The cursor ends up behind
    // the break, and the text from there on is "cd", "abcd" or nothing.
    struct Case {
        uint32_t offset;
        int after;
        Lines expected;
        const char *rest; // the text from the cursor on
    } cases[] = {
        {3, 0, {"def 1", "ref 1", "run ab", "par", "ref 1", "run cd"}, "cd"},
        {1, 0, {"def 1", "ref 1", "run ", "par", "ref 1", "run abcd"}, "abcd"},
        {4, 1, {"def 1", "ref 1", "run abcd", "par", "ref 1", "run "}, ""},
    };
    for (const Case &c : cases) {
        KVRichText rt;
        ASSERT_EQ(KVNOERROR, rt.Append(KVString("abcd"), 0));
        KVRTCursor cursor(RunAt(rt, 2), c.offset, c.after);
        ASSERT_EQ(KVNOERROR, rt.StartNewParagraph(&cursor));
        EXPECT_EQ(c.expected, Describe(rt));
        KVRTCursor end;
        ASSERT_EQ(KVNOERROR, rt.GetEndCursor(&end));
        KVString rest;
        ASSERT_EQ(KVNOERROR, rt.GetText(cursor, end, &rest));
        EXPECT_EQ(c.rest, Text(rest));
    }
    // A container without a reference refers the break to ID 1.
    KVRTContainer container;
    ASSERT_EQ(KVNOERROR, container.Append(KVString("xy"), 0));
    KVRTCursor cursor;
    ASSERT_EQ(KVNOERROR, container.GetCursor(&cursor));
    // The step puts the cursor before "y". No new ID is drawn here, unlike an insertion of text
    // with breaks into such a container.
    ++cursor;
    ASSERT_EQ(KVNOERROR, container.StartNewParagraph(&cursor));
    EXPECT_EQ((Lines{"run x", "par", "ref 1", "run y"}), Describe(container.GetRTBaseContainerBody()));
    KVSetThrowAllErrors(0);
    EXPECT_EQ(KVERR_INVALID_PARAMETER, container.StartNewParagraph(nullptr));
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, KVRichText().StartNewParagraph(&cursor));
}

} // namespace

namespace {

// Five paragraphs "p1" to "p5", each after its own break.
KVRichText FiveParagraphs() {
    // The item starts with def 1, ref 1 and "p1" as child 2, and each break adds three children,
    // so "p2" to "p5" are the runs 5, 8, 11 and 14. The indexes in the tests below rest on this.
    KVRichText rt;
    EXPECT_EQ(KVNOERROR, rt.Append(KVString("p1\np2\np3\np4\np5"), 1));
    return rt;
}

TEST_F(RichTextCursors, ParagraphsAreJoinedByTakingOutTheirBreaks) {
    {
        KVRichText rt = FiveParagraphs();
        KVRTCursor cursor(RunAt(rt, 2), 2, 1); // after "p1"
        // Joining takes out the paragraph record and the reference behind it, not the runs: "p1"
        // and "p2" stay two runs that now follow each other. The text of "p2" thereby comes under
        // the reference of "p1".
        ASSERT_EQ(KVNOERROR, rt.MergeNextParagraph(&cursor));
        EXPECT_EQ((Lines{"def 1", "ref 1", "run p1", "run p2", "par", "ref 1", "run p3", "par", "ref 1",
                         "run p4", "par", "ref 1", "run p5"}),
                  Describe(rt));
        EXPECT_EQ("p1p2\np3\np4\np5", ItemText(rt));
    }
    {
        KVRichText rt = FiveParagraphs();
        KVRTCursor cursor(RunAt(rt, 5), 1, 0); // in "p2"
        ASSERT_EQ(KVNOERROR, rt.MergePreviousParagraph(&cursor));
        EXPECT_EQ("p1p2\np3\np4\np5", ItemText(rt));
        // In the first paragraph there is nothing to join.
        KVRTCursor start;
        ASSERT_EQ(KVNOERROR, rt.GetCursor(&start));
        // With no paragraph to join, the answer is a warning and the item stays as it is, so a
        // caller can repeat the call until it gets this warning.
        EXPECT_EQ(KVWARN_NOT_FOUND, rt.MergePreviousParagraph(&start));
    }
    {
        KVRichText rt = FiveParagraphs();
        KVRTCursor end;
        ASSERT_EQ(KVNOERROR, rt.GetEndCursor(&end));
        EXPECT_EQ(KVWARN_NOT_FOUND, rt.MergeNextParagraph(&end));
        EXPECT_EQ("p1\np2\np3\np4\np5", ItemText(rt));
    }
}

TEST_F(RichTextCursors, MergingARangeJoinsTheParagraphsFromTheFirstCursorsToTheSeconds) {
    KVRichText rt = FiveParagraphs();
    KVRTCursor third(RunAt(rt, 8), 1, 0), fifth(RunAt(rt, 14), 1, 0);
    // Three breaks go: those in front of "p3", "p4" and "p5". The break that opens the first
    // cursor's paragraph is one of them, so "p3" also joins "p2", and only the break after "p1" is
    // left.
    ASSERT_EQ(KVNOERROR, rt.MergeParagraphs(&third, &fifth));
    EXPECT_EQ("p1\np2p3p4p5", ItemText(rt));
    KVSetThrowAllErrors(0);
    // A cursor paired with itself spans no second paragraph and is refused, where the merges with
    // a single cursor would still find a neighbour.
    EXPECT_EQ(KVERR_INVALID_PARAMETER, rt.MergeParagraphs(&third, &third));
    EXPECT_EQ(KVERR_INVALID_PARAMETER, rt.MergeParagraphs(nullptr, &third));
}

TEST_F(RichTextCursors, ADefinitionWhoseFirstUserGoesMovesToTheNextOne) {
    KVRichText rt = FiveParagraphs();
    // "p2" and "p3" get a style of their own: definition 2 before p2's
    // reference, used by p2 and p3.
    KVParagraphStyle style;
    ASSERT_EQ(KVNOERROR, style.SetDefaults());
    ASSERT_EQ(KVNOERROR, style.SetSpacingAbove(1));
    ASSERT_EQ(KVNOERROR,
              rt.SetParagraphStyle(KVRTCursor(RunAt(rt, 5), 1, 0), KVRTCursor(RunAt(rt, 8), 1, 0), style));
    EXPECT_EQ((Lines{"def 1", "ref 1", "run p1", "par", "def 2", "ref 2", "run p2", "par", "ref 2", "run p3",
                     "par", "ref 1", "run p4", "par", "ref 1", "run p5"}),
              Describe(rt));
    // p2 joins p1: definition 2 moves before p3's reference, which still
    // needs it.
    KVRTCursor cursor(RunAt(rt, 6), 1, 0);
    ASSERT_EQ(KVNOERROR, rt.MergePreviousParagraph(&cursor));
    EXPECT_EQ((Lines{"def 1", "ref 1", "run p1", "run p2", "par", "def 2", "ref 2", "run p3", "par", "ref 1",
                     "run p4", "par", "ref 1", "run p5"}),
              Describe(rt));
    // p3 joins p1 too: no reference uses 2 any more, and the definition goes.
    KVRTCursor three(RunAt(rt, 7), 1, 0);
    ASSERT_EQ(KVNOERROR, rt.MergePreviousParagraph(&three));
    EXPECT_EQ((Lines{"def 1", "ref 1", "run p1", "run p2", "run p3", "par", "ref 1", "run p4", "par", "ref 1",
                     "run p5"}),
              Describe(rt));
}

TEST_F(RichTextCursors, AnEmptyRunLeftBesideARunAtTheCursorGoes) {
    KVRichText rt;
    ASSERT_EQ(KVNOERROR, rt.Append(KVString("ab\n"), 1)); // "ab", break, empty run
    KVRTCursor cursor(RunAt(rt, 5), 1, 0);                // on the empty run
    // The cursor's own run is the one that goes, since an empty run beside "ab" serves no purpose.
    // The cursor is therefore moved to the end of "ab"; if it kept the removed run, the insertion
    // below would have no place to go.
    ASSERT_EQ(KVNOERROR, rt.MergePreviousParagraph(&cursor));
    EXPECT_EQ((Lines{"def 1", "ref 1", "run ab"}), Describe(rt));
    EXPECT_EQ(1, cursor.IsValid());
    // The cursor stays at the join: text typed there follows "ab".
    ASSERT_EQ(KVNOERROR, rt.Insert(KVString("X"), &cursor, 0));
    EXPECT_EQ("abX", ItemText(rt));
    // The same for an empty paragraph joined to the next one from the end
    // of the run before it.
    KVRichText two;
    ASSERT_EQ(KVNOERROR, two.Append(KVString("ab\n\ncd"), 1)); // ab, break, empty run, break, cd
    KVRTCursor end(RunAt(two, 2), 2, 1);
    // Only the first of the two breaks is taken out, together with the empty run behind it. The
    // break before "cd" stays, and the cursor remains after "b", so the X lands in the first
    // paragraph.
    ASSERT_EQ(KVNOERROR, two.MergeNextParagraph(&end));
    ASSERT_EQ("ab\ncd", ItemText(two));
    ASSERT_EQ(KVNOERROR, two.Insert(KVString("X"), &end, 0));
    EXPECT_EQ("abX\ncd", ItemText(two));
}

} // namespace
