// Objects and rich text inserted into containers: the empty text runs and
// opening paragraph records that keep every inserted object inside a
// paragraph with text around it, where the cursor ends, the position check
// of appended text, and the faces of raw text records that travel to
// another note.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../../../notes/notes_fixture.h"
#include "../../format/fonts/face_records.h"
#include "../../item/describe.h"
#include "../../item/rawrun.h"
#include "../../rtrecords.h"
#include "kvapi/foundation/kverrors.h"
#include "kvapi/richtext/containers/kvrtbcnt.h"
#include "kvapi/richtext/format/font.h"
#include "kvapi/richtext/format/kvparagr.h"
#include "kvapi/richtext/item/kvrt.h"
#include "kvapi/richtext/model/kvrtcrsr.h"
#include "kvapi/richtext/model/kvrttext.h"

namespace {

using kvtest::Describe;
using kvtest::Lines;
using notetest::NotesTest;

std::string EmptyBody() {
    const std::vector<uint8_t> &empty = KVEmptyRichTextRecords();
    return std::string(empty.begin(), empty.end());
}

// A free container holding one run: a container object that is no text run.
KVRTObject Box(const char *text) {
    auto *box = new KVRTContainerBody(0);
    KVRTObject held(box);
    EXPECT_EQ(KVNOERROR, box->AppendChild(
                             KVRTNewTextRun(text, static_cast<uint32_t>(strlen(text)), KVRT_DEFAULT_FONTID)));
    return held;
}

// A record the reader builds no object for (type 3).
KVRTObject Raw() {
    const uint8_t record[4] = {0x77, 0xFF, 4, 0};
    auto *raw = new KVRTElementBody(0xFF77);
    KVRTObject held(raw);
    EXPECT_EQ(KVNOERROR, raw->Write(sizeof record, record, 0, sizeof record));
    raw->SetRTType(KVRTTYPE_COMPOSITEDATA);
    return held;
}

class InsertSiblingsTest : public NotesTest {
protected:
    KVRichText BodyOf(KVNote &note) {
        KVItem item;
        EXPECT_EQ(KVNOERROR, note.GetItem(KVString("Body"), &item));
        return KVRichText(item);
    }
    KVRTContainerBody *Top(KVRichText &rt) {
        KVRTContainer top;
        EXPECT_EQ(KVNOERROR, rt.GetRTContainer(&top));
        return top.GetRTContainerBody();
    }
    // Inserting text at the cursor shows where it stands.
    static void Mark(KVRichText &rt, KVRTCursor *cursor) {
        KVRTContainer top;
        ASSERT_EQ(KVNOERROR, rt.GetRTContainer(&top));
        ASSERT_EQ(KVNOERROR, top.Insert(KVString("Q"), cursor, 0));
    }
};

// Appending one object to an empty top container: the opening records, the
// object and its sibling records.
TEST_F(InsertSiblingsTest, AnObjectAppendedToAnEmptyBodyStandsInAParagraphBetweenRuns) {
    const std::string box = "sig " + std::to_string(Box("in").GetRTObjectBody()->GetCDSignature());
    struct Case {
        WORD noteClass;
        KVRTObject object;
        Lines expected;
    } cases[] = {
        {NOTE_CLASS_DOCUMENT, Box("in"), {"ref 1", "run ", box, "run "}},
        {NOTE_CLASS_FORM, Box("in"), {"par", "ref 1", "run ", box, "run "}},
        {NOTE_CLASS_DOCUMENT,
         KVRTObject(KVRTNewTextRun("abc", 3, KVRT_DEFAULT_FONTID)),
         {"ref 1", "run abc"}},
        {NOTE_CLASS_FORM, KVPABReference(5), {"par", "ref 5", "run "}},
        {NOTE_CLASS_DOCUMENT, KVPABReference(5), {"ref 5", "run "}},
        // A new paragraph is not doubled.
        {NOTE_CLASS_FORM, KVRTObject(KVRTNewParagraphRecord()), {"ref 1", "run ", "par"}},
        {NOTE_CLASS_DOCUMENT, Raw(), {"ref 1", "run ", "sig 65399"}},
    };
    for (Case &c : cases) {
        SCOPED_TRACE(c.expected.back());
        KVNote note = OpenNote(StoreNote(c.noteClass, {{"Body", TYPE_COMPOSITE, EmptyBody()}}));
        KVRichText rt = BodyOf(note);
        Top(rt)->RemoveAllChildren();
        KVRTObject inserted;
        ASSERT_EQ(KVNOERROR, rt.Append(c.object, &inserted));
        EXPECT_EQ(c.expected, Describe(rt));
        EXPECT_FALSE(inserted == c.object); // a copy went in
    }
}

TEST_F(InsertSiblingsTest, SiblingRecordsAreLeftOutOnRequestAndOutsideATopContainer) {
    KVNote note = OpenNote(StoreNote(NOTE_CLASS_DOCUMENT, {{"Body", TYPE_COMPOSITE, EmptyBody()}}));
    KVRichText rt = BodyOf(note);
    Top(rt)->RemoveAllChildren();
    KVRTContainer top;
    ASSERT_EQ(KVNOERROR, rt.GetRTContainer(&top));
    ASSERT_EQ(KVNOERROR, top.Append(Box("a"), 0, nullptr));
    EXPECT_EQ(1u, Top(rt)->GetChildCount());
    // A free container that is no top container takes the object alone,
    // then its sibling records.
    KVRTContainer free;
    ASSERT_EQ(KVNOERROR, free.Append(Box("b"), 1, nullptr));
    const KVRTBaseContainerBody *body = free.GetRTBaseContainerBody();
    ASSERT_EQ(3u, body->GetChildCount());
    EXPECT_EQ((Lines{"run ", "sig 0", "run "}), Describe(body));
}

// Between two text runs nothing is added and the cursor stays on the
// character it stood on, now first of the second half.
TEST_F(InsertSiblingsTest, BetweenTwoRunsNothingIsAddedAndTheCursorKeepsItsCharacter) {
    KVRichText rt;
    rt << KVString("ab");
    KVRTCursor cursor;
    ASSERT_EQ(KVNOERROR, rt.GetCursor(&cursor));
    ASSERT_EQ(KVNOERROR, cursor.GotoFirst(KVString("b")));
    KVRTContainer top;
    ASSERT_EQ(KVNOERROR, rt.GetRTContainer(&top));
    ASSERT_EQ(KVNOERROR, top.Insert(Box("x"), &cursor, nullptr));
    const Lines before = Describe(rt);
    ASSERT_EQ(5u, before.size());
    EXPECT_EQ((Lines{"run a", "sig 0", "run b"}), Lines(before.begin() + 2, before.end()));
    Mark(rt, &cursor);
    EXPECT_EQ("run Qb", Describe(rt).back());
}

// Nothing after the object: the cursor ends at the end of the container.
TEST_F(InsertSiblingsTest, AtTheEndTheCursorEndsAtTheEndOfTheContainer) {
    KVRichText rt;
    rt << KVString("ab");
    KVRTCursor cursor;
    ASSERT_EQ(KVNOERROR, rt.GetEndCursor(&cursor));
    KVRTContainer top;
    ASSERT_EQ(KVNOERROR, rt.GetRTContainer(&top));
    ASSERT_EQ(KVNOERROR, top.Insert(Box("x"), &cursor, nullptr));
    Mark(rt, &cursor);
    const Lines lines = Describe(rt);
    EXPECT_EQ((Lines{"run ab", "sig 0", "run Q"}), Lines(lines.begin() + 2, lines.end()));
}

// A new paragraph after the insertion point: the cursor ends at the end of
// the object just before it, after as before a new-paragraph record.
TEST_F(InsertSiblingsTest, BeforeANewParagraphTheCursorEndsAtTheEndOfWhatPrecedesIt) {
    for (int onRecord : {0, 1}) {
        SCOPED_TRACE(onRecord);
        KVRichText rt;
        ASSERT_EQ(KVNOERROR, rt.Append(KVString("one\ntwo"), 1));
        KVRTBaseContainerBody *top = Top(rt);
        ASSERT_EQ((Lines{"def 1", "ref 1", "run one", "par", "ref 1", "run two"}), Describe(rt));
        KVRTCursor cursor = onRecord ? KVRTCursor(KVRTElement(KVRTObject(top->GetChild(3))), 0)
                                     : KVRTCursor(static_cast<KVStylizedTextBody *>(top->GetChild(2)), 3, 1);
        KVRTContainer handle;
        ASSERT_EQ(KVNOERROR, rt.GetRTContainer(&handle));
        ASSERT_EQ(KVNOERROR, handle.Insert(Box("x"), &cursor, nullptr));
        Mark(rt, &cursor);
        EXPECT_EQ((Lines{"def 1", "ref 1", "run one", "sig 0", "run Q", "par", "ref 1", "run two"}),
                  Describe(rt));
    }
    // Without sibling records the cursor ends at the end of the inserted
    // container itself.
    KVRichText rt;
    ASSERT_EQ(KVNOERROR, rt.Append(KVString("one\ntwo"), 1));
    KVRTContainerBody *top = Top(rt);
    KVRTCursor cursor(static_cast<KVStylizedTextBody *>(top->GetChild(2)), 3, 1);
    KVRTObject inserted;
    ASSERT_EQ(KVNOERROR, top->InsertObject(Box("x"), 1, 1, 0, &cursor, &inserted));
    Mark(rt, &cursor);
    const auto *box = static_cast<const KVRTBaseContainerBody *>(inserted.GetRTObjectBody());
    EXPECT_EQ("xQ", KVRTGetRunString(box->GetChild(0)));
}

// The children of another rich text: empty runs only at the two ends, and
// the other rich text unchanged.
TEST_F(InsertSiblingsTest, RichTextGetsSiblingRecordsAtItsTwoEnds) {
    KVRichText other;
    other << KVString("seed");
    KVRTBaseContainerBody *otherTop = Top(other);
    otherTop->RemoveAllChildren();
    ASSERT_EQ(KVNOERROR, otherTop->AppendChild(Box("x").GetRTObjectBody()->Clone()));
    ASSERT_EQ(KVNOERROR, otherTop->AppendChild(Box("y").GetRTObjectBody()->Clone()));
    KVRichText rt;
    rt << KVString("ab");
    ASSERT_EQ(KVNOERROR, rt.Append(other));
    Lines lines = Describe(rt);
    EXPECT_EQ((Lines{"run ab", "sig 0", "sig 0", "run "}), Lines(lines.begin() + 2, lines.end()));
    EXPECT_EQ((Lines{"sig 0", "sig 0"}), Describe(otherTop));
    // At a cursor between two runs nothing is added.
    KVRTCursor cursor;
    ASSERT_EQ(KVNOERROR, rt.GetCursor(&cursor));
    ASSERT_EQ(KVNOERROR, cursor.GotoFirst(KVString("b")));
    KVRTContainer top;
    ASSERT_EQ(KVNOERROR, rt.GetRTContainer(&top));
    ASSERT_EQ(KVNOERROR, top.Insert(other, &cursor));
    lines = Describe(rt);
    EXPECT_EQ((Lines{"run a", "sig 0", "sig 0", "run b", "sig 0", "sig 0", "run "}),
              Lines(lines.begin() + 2, lines.end()));
    Mark(rt, &cursor);
    EXPECT_EQ("run Qb", Describe(rt)[5]);
}

// Text appended to a nested container goes in at its end cursor: refused
// where no text run may stand, taken by a container without elements.
TEST_F(InsertSiblingsTest, AppendedTextChecksTheEndCursorOfANestedContainer) {
    KVRichText rt;
    rt << KVString("ab");
    KVRTContainerBody *top = Top(rt);
    auto *nested = new KVRTContainerBody(0);
    ASSERT_EQ(KVNOERROR, top->InsertChild(0, nested));
    // Empty: no element, no position to check.
    EXPECT_EQ(KVNOERROR, nested->Append(KVString("in"), 0));
    EXPECT_EQ((Lines{"run in"}), Describe(nested));
    // Ending in a rich-text subform that is not at the end of the item.
    auto *subform = new KVRTElementBody(0);
    subform->SetRTType(55);
    ASSERT_EQ(KVNOERROR, nested->AppendChild(subform));
    KVSetThrowAllErrors(0);
    EXPECT_EQ(KVERR_NOT_INSERTABLE_TYPE, nested->Append(KVString("no"), 0));
    EXPECT_EQ(2u, nested->GetChildCount());
    EXPECT_EQ("run in", Describe(nested).front());
}

// A stored item of paragraph records alone has no end cursor: appended text
// goes into new runs after the records, and is saved.
TEST_F(InsertSiblingsTest, TextAppendedToAnItemOfParagraphRecordsAloneIsTaken) {
    const std::string records = EmptyBody().substr(0, 86); // definition 1 and a reference to it
    const NOTEID id = StoreNote(NOTE_CLASS_DOCUMENT, {{"Body", TYPE_COMPOSITE, records}});
    {
        KVNote note = OpenNote(id);
        KVRichText rt = BodyOf(note);
        EXPECT_EQ(2u, Top(rt)->GetChildCount());
        KVRTCursor end;
        EXPECT_EQ(KVWARN_NOT_FOUND, rt.GetEndCursor(&end));
        ASSERT_EQ(KVNOERROR, rt.Append(KVString("one\ntwo"), 1));
        const Lines lines = Describe(rt);
        EXPECT_EQ((Lines{"run one", "par", "ref 1", "run two"}), Lines(lines.begin() + 2, lines.end()));
        ASSERT_EQ(KVNOERROR, rt.Save());
        ASSERT_EQ(KVNOERROR, note.Save());
    }
    KVNote note = OpenNote(id);
    KVRichText rt = BodyOf(note);
    KVString text;
    ASSERT_EQ(KVNOERROR, rt.GetText(&text));
    EXPECT_EQ("one\ntwo", std::string(text.GetTextPtr(), text.GetByteCount()));
}

// A raw text record names a face of its own note's table: a copy that goes
// into another note carries that face into the receiving "$Fonts".
TEST_F(InsertSiblingsTest, RawTextCopiesCarryTheirFaceToTheReceivingNote) {
    using facetest::FontsValue;
    for (int way : {0, 1, 2, 3}) {
        SCOPED_TRACE(way);
        NOTEID fromID =
            StoreNote(NOTE_CLASS_DOCUMENT, {{"Body", TYPE_COMPOSITE, EmptyBody()},
                                            {"$Fonts", TYPE_COMPOSITE, FontsValue({{7, "Times"}})}});
        NOTEID toID = StoreNote(NOTE_CLASS_DOCUMENT, {{"Body", TYPE_COMPOSITE, EmptyBody()},
                                                      {"$Fonts", TYPE_COMPOSITE, FontsValue({{5, "Mono"}})}});
        KVNote from = OpenNote(fromID), to = OpenNote(toID);
        KVRichText fromText = BodyOf(from), toText = BodyOf(to);
        const std::string record = rttest::TextRun(0x0A010007, "raw!");
        KVRTObject raw(new KVRTElementBody(KVRTSIG_TEXT));
        ASSERT_EQ(KVNOERROR,
                  raw.GetRTObjectBody()->Write(static_cast<uint32_t>(record.size()), record.data(), 0, 0));
        raw.GetRTObjectBody()->SetRTType(KVRTTYPE_COMPOSITEDATA);
        ASSERT_EQ(KVNOERROR, Top(fromText)->AppendChild(raw.GetRTObjectBody()));
        ASSERT_EQ(KVNOERROR, toText.Append(KVString("x"), 0));
        if (way == 0) {
            ASSERT_EQ(KVNOERROR, toText.Append(raw, nullptr));
        } else if (way == 1) {
            KVRTCursor cursor;
            ASSERT_EQ(KVNOERROR, toText.GetEndCursor(&cursor));
            KVRTContainer top;
            ASSERT_EQ(KVNOERROR, toText.GetRTContainer(&top));
            ASSERT_EQ(KVNOERROR, top.Insert(raw, &cursor, nullptr));
        } else if (way == 3) {
            // A deep copy of the object, then appended.
            KVRTObject copy;
            ASSERT_EQ(KVNOERROR, copy.Copy(raw));
            ASSERT_EQ(KVNOERROR, toText.Append(copy, nullptr));
        } else {
            // Copied out (a free rich text without table), then appended.
            KVRichText copy;
            ASSERT_EQ(KVNOERROR, fromText.GetRichText(raw, &copy));
            ASSERT_EQ(KVNOERROR, toText.Append(copy));
        }
        const KVRTBaseContainerBody *top = Top(toText);
        const KVRTObjectBody *arrived = nullptr;
        for (uint32_t i = 0; i < top->GetChildCount(); ++i)
            if (KVRTGetRunString(top->GetChild(i)) == "raw!")
                arrived = top->GetChild(i);
        ASSERT_NE(nullptr, arrived);
        uint32_t font = 0;
        memcpy(&font, arrived->GetBytes() + 4, sizeof font);
        KVFontTable table;
        ASSERT_EQ(KVNOERROR, to.GetNoteBody()->GetFontTable(&table));
        std::string name;
        for (uint32_t i = 0; i < table.GetCount(); ++i)
            if (table[i].Face == (font & 0xFF))
                name = table[i].Name;
        EXPECT_EQ("Times", name);
    }
}

} // namespace

namespace {

// The checks come before anything changes.
TEST_F(InsertSiblingsTest, RefusedInsertionsLeaveTheTreeAsItWas) {
    KVSetThrowAllErrors(0);
    KVRichText rt, other;
    rt << KVString("ab");
    other << KVString("cd");
    KVRTContainerBody *top = Top(rt);
    auto *subform = new KVRTElementBody(0);
    subform->SetRTType(55);
    ASSERT_EQ(KVNOERROR, top->InsertChild(top->GetChildCount() - 1, subform));
    const Lines before = Describe(rt);
    KVRTCursor foreign, afterSubform(KVRTElement(KVRTObject(subform)), 1);
    ASSERT_EQ(KVNOERROR, other.GetCursor(&foreign));
    KVRTObject placed = Box("in");
    ASSERT_EQ(KVNOERROR, Top(other)->AppendChild(placed.GetRTObjectBody()));
    auto *run = dynamic_cast<KVStylizedTextBody *>(top->GetChild(top->GetChildCount() - 1));
    ASSERT_NE(nullptr, run);
    struct Case {
        const char *what;
        KVRTContainerBody *into;
        KVRTObject object;
        int copy;
        KVRTCursor *cursor;
        KVSTATUS expected;
    } cases[] = {
        {"null object", top, KVRTObject(), 1, nullptr, KVERR_INVALID_PARAMETER},
        {"cursor of another rich text", top, Box("x"), 1, &foreign, KVERR_INVALID_CURSOR},
        {"into a text run", run, Box("x"), 1, nullptr, KVERR_NOT_INSERTABLE_TYPE},
        {"right after a subform", top, Box("x"), 1, &afterSubform, KVERR_NOT_INSERTABLE_TYPE},
        {"own body already placed", top, placed, 0, nullptr, KVERR_RTOBJECT_ALREADY_IN_CONTAINER},
    };
    for (Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.expected, c.into->InsertObject(c.object, 1, c.copy, 1, c.cursor, nullptr));
        EXPECT_EQ(before, Describe(rt));
    }
    // Children only of a container.
    KVSTATUS thrown = KVNOERROR;
    try {
        top->InsertObject(Raw(), 0, 1, 1, nullptr, nullptr);
    } catch (KVSTATUS status) {
        thrown = status;
    }
    EXPECT_EQ(KVERR_ASSERT_FAILED, thrown);
    EXPECT_EQ(before, Describe(rt));
}

// Without a copy the given body itself goes in; with whole 0 its children
// move and the result is the emptied container.
TEST_F(InsertSiblingsTest, OwnBodiesMoveIn) {
    KVRichText rt;
    rt << KVString("ab");
    KVRTContainerBody *top = Top(rt);
    KVRTObject box = Box("x"), result;
    ASSERT_EQ(KVNOERROR, top->InsertObject(box, 1, 0, 1, nullptr, &result));
    EXPECT_TRUE(result == box);
    EXPECT_EQ(top, box.GetRTObjectBody()->GetParentBody());
    KVRTObject holder = Box("y");
    ASSERT_EQ(KVNOERROR, top->InsertObject(holder, 0, 0, 0, nullptr, &result));
    EXPECT_TRUE(result == holder);
    EXPECT_FALSE(static_cast<KVRTBaseContainerBody *>(holder.GetRTObjectBody())->HasChildren());
    EXPECT_EQ("run y", Describe(rt).back());
}

} // namespace
