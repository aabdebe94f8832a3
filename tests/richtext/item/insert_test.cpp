// Rich text inserted into or appended to another: the copies' paragraph
// definitions take IDs of the receiving item where theirs are taken, so
// every paragraph keeps its formatting through a save, and their links move
// to the receiving note's links table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "../../notes/notes_fixture.h"
#include "../format/fonts/face_records.h"
#include "../rtrecords.h"
#include "describe.h"
#include "kvapi/foundation/kverrors.h"
#include "kvapi/notes/kvattach.h"
#include "kvapi/richtext/format/kvpabdef.h"
#include "kvapi/richtext/format/kvparagr.h"
#include "kvapi/richtext/item/kvrt.h"
#include "kvapi/richtext/containers/kvrtbcnt.h"
#include "kvapi/richtext/model/kvrtcrsr.h"

namespace {

using kvtest::Describe;
using kvtest::Lines;
using notetest::NotesTest;
using rttest::AttachmentHotspot;
using rttest::LinkGroup;
using rttest::LinksValue;
using rttest::TextRun;

// The two alignments mark which definition a paragraph hangs on. Source and target texts get
// different ones, so a paragraph that lands under the wrong definition after an insert reads back
// the wrong value.
constexpr uint16_t kRight = 1;
constexpr uint16_t kCentre = 3;

// Puts the records behind those of an empty rich text, so the stored item already opens with a
// definition of ID 1 and a reference to it. Body("") is just that opening.
std::string Body(const std::string &records) {
    const std::vector<uint8_t> &empty = KVEmptyRichTextRecords();
    return std::string(empty.begin(), empty.end()) + records;
}

// Each test stores its notes first, opens them, inserts or appends, then saves the rich text and
// after it the note. The outcome is mostly judged from a second opening or from the raw stored
// items, so it covers what was written and not just the tree in memory.
class RichTextInsertTest : public NotesTest {
protected:
    // The check is an EXPECT because an ASSERT cannot be used in a function that returns a value.
    // If the item is missing, the test is marked failed but the code goes on with an unset item.
    static KVRichText BodyOf(KVNote &note) {
        KVItem item;
        EXPECT_EQ(KVNOERROR, note.GetItem(KVString("Body"), &item));
        return KVRichText(item);
    }
    // A document whose Body holds the text in paragraphs, all of them under
    // its one paragraph definition, ID 1, with the alignment.
    NOTEID StoreParagraphs(const char *text, uint16_t alignment) {
        const NOTEID id = StoreNote(NOTE_CLASS_DOCUMENT, {{"Body", TYPE_COMPOSITE, Body("")}});
        KVNote note = OpenNote(id);
        KVRichText rt = BodyOf(note);
        // The 1 turns each newline into a paragraph break with its own reference to ID 1. With 0
        // the newline would stay inside one run, and there would be just one paragraph to check.
        EXPECT_EQ(KVNOERROR, rt.Append(KVString(text), 1));
        const KVRTBaseContainerBody *top = rt.GetRTContainer().GetRTBaseContainerBody();
        // The definition is the first child, since the stored body opens with it. The cast gives
        // null for any other kind of object, and the test below keeps a failed EXPECT from ending
        // in a null access.
        auto *definition = dynamic_cast<KVPABDefinitionBody *>(top->GetChild(0));
        EXPECT_NE(nullptr, definition);
        if (definition != nullptr) {
            EXPECT_EQ(1, definition->GetPABID());
            EXPECT_EQ(KVNOERROR, definition->SetAlignment(alignment));
        }
        // The order matters: the first save writes the changed tree into the note's item, the
        // second stores the note with that item.
        EXPECT_EQ(KVNOERROR, rt.Save());
        EXPECT_EQ(KVNOERROR, note.Save());
        return id;
    }
    // The alignment of the paragraph at the first occurrence of the text.
    static uint16_t AlignmentAt(KVRichText &rt, const char *text) {
        // Searches from the start of the text, so the string must not occur earlier in the body
        // than the paragraph that is meant.
        KVRTCursor cursor;
        EXPECT_EQ(KVNOERROR, rt.GetCursor(&cursor));
        EXPECT_EQ(KVNOERROR, cursor.GotoFirst(KVString(text))) << text;
        KVParagraphStyle style;
        EXPECT_EQ(KVNOERROR, cursor.GetParagraphStyle(&style)) << text;
        return style.GetAlignment();
    }
    // Inserts the Body of one note at the start of another's and saves it.
    void InsertAtStartAndSave(NOTEID sourceID, NOTEID targetID) {
        // The cursor is used as GetCursor gives it, at the start. The source note is never saved
        // here. A failed ASSERT leaves just this helper; the calling test goes on to its own
        // checks.
        KVNote source = OpenNote(sourceID), target = OpenNote(targetID);
        KVRichText from = BodyOf(source), into = BodyOf(target);
        KVRTCursor cursor;
        ASSERT_EQ(KVNOERROR, into.GetCursor(&cursor));
        ASSERT_EQ(KVNOERROR, into.Insert(from, &cursor));
        ASSERT_EQ(KVNOERROR, into.Save());
        ASSERT_EQ(KVNOERROR, target.Save());
    }
    // Reads the note afresh and returns the raw bytes of the first item of that name. A missing
    // item gives an empty string, so a comparison fails instead of reading past an empty vector.
    std::string Stored(NOTEID id, const char *name) {
        std::vector<kvtest::RawItem> items = kvtest::ItemsNamed(ReadNote(id), name);
        return items.empty() ? std::string() : items[0].data;
    }
};

TEST_F(RichTextInsertTest, InsertedParagraphsKeepTheirFormattingThroughASave) {
    // Both bodies define ID 1, so the copied definition is bound to meet a taken ID.
    const NOTEID targetID = StoreParagraphs("alpha\nomega", kCentre);
    const NOTEID sourceID = StoreParagraphs("beta\ngamma", kRight);
    {
        // The block lets go of both notes and their rich texts before the target is opened again
        // for the checks on the stored state.
        KVNote target = OpenNote(targetID), source = OpenNote(sourceID);
        KVRichText into = BodyOf(target), from = BodyOf(source);
        KVRTCursor cursor;
        ASSERT_EQ(KVNOERROR, into.GetCursor(&cursor));
        ASSERT_EQ(KVNOERROR, cursor.GotoFirst(KVString("pha"))); // cuts "alpha"
        ASSERT_EQ(KVNOERROR, into.Insert(from, &cursor));
        // The copied definition takes ID 2; after the copies the cut
        // paragraph goes on under its own reference.
        EXPECT_EQ((Lines{"def 1", "ref 1", "run al", "def 2", "ref 2", "run beta", "par", "ref 2",
                         "run gamma", "ref 1", "run pha", "par", "ref 1", "run omega"}),
                  Describe(into));
        // New IDs go to the copies alone; the source still uses ID 1.
        EXPECT_EQ((Lines{"def 1", "ref 1", "run beta", "par", "ref 1", "run gamma"}), Describe(from));
        ASSERT_EQ(KVNOERROR, into.Save());
        ASSERT_EQ(KVNOERROR, target.Save());
    }
    KVNote target = OpenNote(targetID);
    KVRichText rt = BodyOf(target);
    // "pha" is the telling case: without the reference to ID 1 set again after the copies, it
    // would fall under definition 2 and read back as kRight.
    struct Case {
        const char *text;
        uint16_t alignment;
    } cases[] = {{"al", kCentre}, {"beta", kRight}, {"gamma", kRight}, {"pha", kCentre}, {"omega", kCentre}};
    for (const Case &c : cases)
        EXPECT_EQ(c.alignment, AlignmentAt(rt, c.text)) << c.text;
    // A new definition after the reload does not meet the copied one.
    EXPECT_EQ(3, rt.GetRichTextBody()->GetNewPABID());
}

TEST_F(RichTextInsertTest, AppendedRichTextTakesFreeIDsAndKeepsFreeOnes) {
    const NOTEID targetID = StoreParagraphs("alpha", kCentre);
    const NOTEID sourceID = StoreParagraphs("beta", kRight);
    {
        KVNote target = OpenNote(targetID), source = OpenNote(sourceID);
        KVRichText into = BodyOf(target), from = BodyOf(source);
        ASSERT_EQ(KVNOERROR, into.Append(from));
        // Appended twice: each copy gets its own ID.
        ASSERT_EQ(KVNOERROR, into.Append(from));
        EXPECT_EQ((Lines{"def 1", "ref 1", "run alpha", "def 2", "ref 2", "run beta", "def 3", "ref 3",
                         "run beta"}),
                  Describe(into));
        ASSERT_EQ(KVNOERROR, into.Save());
        ASSERT_EQ(KVNOERROR, target.Save());
    }
    KVNote target = OpenNote(targetID);
    KVRichText rt = BodyOf(target);
    EXPECT_EQ(kCentre, AlignmentAt(rt, "alpha"));
    EXPECT_EQ(kRight, AlignmentAt(rt, "beta"));

    // A definition whose ID the receiving text does not use keeps it, and
    // the new IDs handed out afterwards pass above it.
    KVRichText fresh;
    // This text holds a definition of ID 7, while its opening reference names ID 1, which it does
    // not define.
    KVPABDefinition high(7, 2, 0);
    ASSERT_EQ(KVNOERROR, high.GetPABDefinitionBody()->SetAlignment(kRight));
    ASSERT_EQ(KVNOERROR, fresh.Append(high, nullptr));
    // The reference has to precede the text, so that "x" falls under definition 7.
    ASSERT_EQ(KVNOERROR, fresh.Append(KVPABReference(7), nullptr));
    ASSERT_EQ(KVNOERROR, fresh.Append(KVString("x"), 0));
    KVRichText small;
    small << KVString("y");
    // ID 7 is free in the receiving text and stays. The reference to ID 1 brings no definition
    // along, so it is not renumbered and now names the receiver's own definition 1.
    ASSERT_EQ(KVNOERROR, small.Append(fresh));
    // fresh opened with a reference to PAB ID 1 and an empty run (the
    // opening records of an object appended to an empty top container).
    EXPECT_EQ((Lines{"def 1", "ref 1", "run y", "ref 1", "run ", "def 7", "ref 7", "run x"}),
              Describe(small));
    // One above the highest ID in use: 7 + 1 = 8, not 2, although the text had just ID 1 before.
    EXPECT_EQ(8, small.GetRichTextBody()->GetNewPABID());
}

TEST_F(RichTextInsertTest, AReferenceInsertedAloneStillNamesTheReceivingDefinition) {
    KVRichText rt;
    ASSERT_EQ(KVNOERROR, rt.Append(KVString("one\ntwo"), 1));
    // Without its definition among the copies there is nothing to renumber the reference to; a new
    // ID would leave it naming no definition.
    KVRTObject reference(KVRTNewPABReference(1));
    KVRTCursor cursor;
    ASSERT_EQ(KVNOERROR, rt.GetEndCursor(&cursor));
    ASSERT_EQ(KVNOERROR, rt.Insert(reference, &cursor, nullptr));
    const Lines lines = Describe(rt);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(std::count(lines.begin(), lines.end(), std::string("def 1")), 1);
    // Two references come from the paragraphs "one" and "two", the third is the inserted one.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), std::string("ref 1")), 3);
}

TEST_F(RichTextInsertTest, LinksOfAnotherNoteMoveToTheReceivingLinksTable) {
    // Different letters make the entries distinguishable, so a table that took the wrong one does
    // not compare equal.
    const std::string a(40, 'a'), b(40, 'b'), x(40, 'x');
    // Links count entries from 0, so link 1 names b, and nothing refers to a. That is why a is not
    // expected in the target's table afterwards.
    const NOTEID sourceID =
        StoreNote(NOTE_CLASS_DOCUMENT, {{"Body", TYPE_COMPOSITE, Body(LinkGroup(1, "go"))},
                                        {"$Links", DATATYPE_NOTELINK_LIST, LinksValue({a, b})}});
    const NOTEID targetID =
        StoreNote(NOTE_CLASS_DOCUMENT, {{"Body", TYPE_COMPOSITE, Body(LinkGroup(0, "own"))},
                                        {"$Links", DATATYPE_NOTELINK_LIST, LinksValue({x})}});
    InsertAtStartAndSave(sourceID, targetID);
    // The source's link keeps its entry of the source's table.
    EXPECT_NE(std::string::npos, Stored(sourceID, "Body").find(LinkGroup(1, "go")));
    // The inserted link names the entry added for b; the target's own link
    // still names x.
    EXPECT_EQ(LinksValue({x, b}), Stored(targetID, "$Links"));
    const std::string body = Stored(targetID, "Body");
    // The link is number 1 in both notes, as b stands second in {a, b} and in {x, b}. The
    // comparison of the table above is what shows that this number means b.
    EXPECT_NE(std::string::npos, body.find(LinkGroup(1, "go")));
    EXPECT_NE(std::string::npos, body.find(LinkGroup(0, "own")));
    EXPECT_EQ(LinksValue({a, b}), Stored(sourceID, "$Links"));
}

TEST_F(RichTextInsertTest, LinksWithinOneNoteKeepTheirEntries) {
    const std::string a(40, 'a'), b(40, 'b');
    // Both rich-text items share the one links table of their note, so the number 1 stays right in
    // the copy.
    const NOTEID id =
        StoreNote(NOTE_CLASS_DOCUMENT, {{"Body", TYPE_COMPOSITE, Body(LinkGroup(1, "go"))},
                                        {"Other", TYPE_COMPOSITE, Body("")},
                                        {"$Links", DATATYPE_NOTELINK_LIST, LinksValue({a, b})}});
    {
        KVNote note = OpenNote(id);
        KVRichText from = BodyOf(note);
        KVItem other;
        ASSERT_EQ(KVNOERROR, note.GetItem(KVString("Other"), &other));
        KVRichText into(other);
        ASSERT_EQ(KVNOERROR, into.Append(from));
        ASSERT_EQ(KVNOERROR, into.Save());
        ASSERT_EQ(KVNOERROR, note.Save());
    }
    // Still two entries: the copy within the note adds no second b.
    EXPECT_EQ(LinksValue({a, b}), Stored(id, "$Links"));
    EXPECT_NE(std::string::npos, Stored(id, "Other").find(LinkGroup(1, "go")));
}

TEST_F(RichTextInsertTest, RunsOfAnotherNoteNameTheirFacesInTheReceivingFontTable) {
    // Both notes use face number 5, held in the low part of the font ID, but for different fonts.
    // Copied unchanged, the source's run would turn from Arial to Mono.
    const NOTEID sourceID =
        StoreNote(NOTE_CLASS_DOCUMENT, {{"Body", TYPE_COMPOSITE, Body(TextRun(0x0A000005, "arial"))},
                                        {"$Fonts", TYPE_COMPOSITE, facetest::FontsValue({{5, "Arial"}})}});
    const NOTEID targetID =
        StoreNote(NOTE_CLASS_DOCUMENT, {{"Body", TYPE_COMPOSITE, Body(TextRun(0x0A000005, "mono"))},
                                        {"$Fonts", TYPE_COMPOSITE, facetest::FontsValue({{5, "Mono"}})}});
    InsertAtStartAndSave(sourceID, targetID);
    std::map<int, std::string> faces = facetest::FaceNames(Stored(targetID, "$Fonts"));
    EXPECT_EQ("Mono", faces[5]);
    // The test does not fix which number Arial gets, so it is looked up by name; 0 stands for not
    // found. If it were 6, the run would be expected with font ID 0x0A000006.
    int arial = 0;
    for (const auto &face : faces)
        if (face.second == "Arial")
            arial = face.first;
    ASSERT_NE(0, arial);
    const std::string body = Stored(targetID, "Body");
    EXPECT_NE(std::string::npos, body.find(TextRun(0x0A000000u | static_cast<uint32_t>(arial), "arial")));
    EXPECT_NE(std::string::npos, body.find(TextRun(0x0A000005, "mono")));
}

TEST_F(RichTextInsertTest, FilesShownGoAlongIntoAnotherNoteAndNotIntoNone) {
    const std::string path = DataDir().File("report.doc");
    // The temporary stream is closed at the end of this statement, so the contents are on disk
    // before the attachment is made from the file.
    std::ofstream(path) << "the report";
    KVNote source = NewNote();
    KVAttachment attachment;
    ASSERT_EQ(KVNOERROR,
              source.GetNoteBody()->CreateAttachment(KVString(path.c_str()), 1, KVString(), 0, &attachment));
    // The hotspot refers to the attachment by its name, so it must match the name of the file made
    // above.
    const std::string records = Body(AttachmentHotspot("report.doc", 0x00010009));
    ASSERT_EQ(KVNOERROR,
              source.GetNoteBody()->CreateItem(KVString("Body"), TYPE_COMPOSITE, records.data(),
                                               records.size(), 0, KVITEMOPTION_REPLACE_SAME_NAME, nullptr));
    KVRichText from = BodyOf(source);
    const NOTEID targetID = StoreNote(NOTE_CLASS_DOCUMENT, {{"Body", TYPE_COMPOSITE, Body("")}});
    {
        KVNote target = OpenNote(targetID);
        KVRichText into = BodyOf(target);
        ASSERT_EQ(KVNOERROR, into.Append(from));
        // The file is already attached to the target after the append, before anything is saved;
        // the count below then shows that it was stored once.
        EXPECT_NE(nullptr, target.GetNoteBody()->FindAttachment(KVString("report.doc")));
        ASSERT_EQ(KVNOERROR, into.Save());
        ASSERT_EQ(KVNOERROR, target.Save());
    }
    EXPECT_EQ(1u, kvtest::ItemsNamed(ReadNote(targetID), "$FILE").size());
    // A free rich text has no note to keep the file.
    KVRichText free;
    // The text gives the handle a body, so the append is refused for want of a note and not for
    // want of a body.
    free << KVString("x");
    EXPECT_EQ(KVERR_ATTACHMENT_MUST_HAVE_NOTE, free.Append(from));
}

} // namespace
