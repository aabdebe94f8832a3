// Deleting from rich-text containers: ranges cut out of runs, paragraphs
// and nested containers, the paragraph definitions that must survive them,
// where the cursors are left, what a save keeps, and the refusals.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "../../../notes/notes_fixture.h"
#include "../../../support/testutil.h"
#include "../../item/describe.h"
#include "kvapi/foundation/kverrors.h"
#include "kvapi/richtext/containers/kvrtbcnt.h"
#include "kvapi/richtext/format/kvparagr.h"
#include "kvapi/richtext/format/kvparstl.h"
#include "kvapi/richtext/item/kvrt.h"
#include "kvapi/richtext/model/kvrtcrsr.h"
#include "kvapi/richtext/model/kvrttext.h"
#include "kvapi/richtext/objects/kvrthots.h"

namespace {

using kvtest::Describe;
using kvtest::Lines;
using notetest::NotesTest;

constexpr KVRTTYPE kHotspot = 24;

KVRTObjectBody *TextRunOf(const char *text) {
    return KVRTNewTextRun(text, static_cast<uint32_t>(strlen(text)), KVRT_DEFAULT_FONTID);
}

// A container of the hotspot type holding one run.
KVRTObjectBody *Hotspot(const char *text) {
    auto *hotspot = new KVRTContainerBody(0);
    hotspot->SetRTType(kHotspot);
    EXPECT_EQ(KVNOERROR, hotspot->AppendChild(TextRunOf(text)));
    return hotspot;
}

class DeleteTest : public NotesTest {
protected:
    static KVRichText BodyOf(KVNote &note) {
        KVItem item;
        EXPECT_EQ(KVNOERROR, note.GetItem(KVString("Body"), &item));
        return KVRichText(item);
    }
    static KVRTContainerBody *Top(KVRichText &rt) { return rt.GetRTContainer().GetRTContainerBody(); }
    static std::string Text(KVRichText &rt) {
        KVString text;
        EXPECT_EQ(KVNOERROR, rt.GetText(&text));
        return std::string(static_cast<const char *>(text));
    }
    // A document whose Body's top container holds the objects.
    KVNote NoteWith(const std::vector<KVRTObjectBody *> &objects) {
        const std::vector<uint8_t> &empty = KVEmptyRichTextRecords();
        KVNote note = OpenNote(StoreNote(
            NOTE_CLASS_DOCUMENT, {{"Body", TYPE_COMPOSITE, std::string(empty.begin(), empty.end())}}));
        KVRichText rt = BodyOf(note);
        KVRTContainerBody *top = Top(rt);
        top->RemoveAllChildren();
        for (KVRTObjectBody *object : objects) {
            EXPECT_EQ(KVNOERROR, top->AppendChild(object));
            uint16_t id = 0, source = 0;
            if (KVRTGetPABIDs(object, &id, &source))
                top->SetRTContainerPABID(id);
        }
        return note;
    }
    // Three paragraphs; the second and third under definition 2, which
    // stands in the second.
    KVNote ThreeParagraphs() {
        return NoteWith({KVRTNewPABDefinition(1), KVRTNewPABReference(1), TextRunOf("alpha "),
                         TextRunOf("beta"), KVRTNewParagraphRecord(), KVRTNewPABDefinition(2),
                         KVRTNewPABReference(2), TextRunOf("gamma"), KVRTNewParagraphRecord(),
                         KVRTNewPABReference(2), TextRunOf("delta")});
    }
    // A cursor on the first character of the first occurrence of the text;
    // null text: the end of the item.
    static KVRTCursor At(KVRichText &rt, const char *text) {
        KVRTCursor cursor;
        if (text == nullptr) {
            EXPECT_EQ(KVNOERROR, rt.GetEndCursor(&cursor));
        } else {
            EXPECT_EQ(KVNOERROR, rt.GetCursor(&cursor));
            EXPECT_EQ(KVNOERROR, cursor.GotoFirst(KVString(text))) << text;
        }
        return cursor;
    }
    // Saves the note and reads the Body's text back from the stored note.
    std::string SavedText(KVNote &note, KVRichText &rt) {
        EXPECT_EQ(KVNOERROR, rt.Save());
        EXPECT_EQ(KVNOERROR, note.Save());
        KVNote again = OpenNote(note.GetNoteID());
        KVRichText reread = BodyOf(again);
        return Text(reread);
    }
};

// Each range is deleted between cursors on the first characters of two
// texts (no end text: the end of the item); the cursors then stand at the
// deletion point, where a marker shows them.
TEST_F(DeleteTest, RangesLeaveTheTextTheirPositionsPromise) {
    struct Case {
        const char *name;
        const char *from;
        const char *to;
        Lines tree;
        std::string text;   // after the deletion and through a save
        std::string marked; // with a marker inserted at the start cursor
    } cases[] = {
        {"inside one run",
         "lph",
         "a ",
         {"def 1", "ref 1", "run a", "run a ", "run beta", "par", "def 2", "ref 2", "run gamma", "par",
          "ref 2", "run delta"},
         "aa beta\ngamma\ndelta",
         "a|a beta\ngamma\ndelta"},
        {"across runs",
         "ha ",
         "ta",
         {"def 1", "ref 1", "run alp", "run ta", "par", "def 2", "ref 2", "run gamma", "par", "ref 2",
          "run delta"},
         "alpta\ngamma\ndelta",
         "alp|ta\ngamma\ndelta"},
        // Definition 2 is still used by the third paragraph: it moves in
        // front of that paragraph's reference.
        {"across paragraphs",
         "beta",
         "mma",
         {"def 1", "ref 1", "run alpha ", "run mma", "par", "def 2", "ref 2", "run delta"},
         "alpha mma\ndelta",
         "alpha |mma\ndelta"},
        {"ending at the end",
         "mma",
         nullptr,
         {"def 1", "ref 1", "run alpha ", "run beta", "par", "def 2", "ref 2", "run ga"},
         "alpha beta\nga",
         "alpha beta\nga|"},
        // The last paragraph keeps its reference and gets an empty run.
        {"a whole last paragraph",
         "delta",
         nullptr,
         {"def 1", "ref 1", "run alpha ", "run beta", "par", "def 2", "ref 2", "run gamma", "par", "ref 2",
          "run "},
         "alpha beta\ngamma\n",
         "alpha beta\ngamma\n|"},
        // Nothing is left: a reference to a new ID and an empty run.
        {"everything", "", nullptr, {"ref 3", "run "}, "", "|"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        KVNote note = ThreeParagraphs();
        KVRichText rt = BodyOf(note);
        KVRTCursor start, end = At(rt, c.to);
        if (*c.from == '\0')
            ASSERT_EQ(KVNOERROR, rt.GetCursor(&start));
        else
            start = At(rt, c.from);
        ASSERT_EQ(KVNOERROR, rt.Delete(&start, &end));
        EXPECT_EQ(c.tree, Describe(rt));
        EXPECT_TRUE(start == end);
        EXPECT_EQ(c.text, Text(rt));
        EXPECT_EQ(c.text, SavedText(note, rt));
        ASSERT_EQ(KVNOERROR, rt.Insert(KVString("|"), &start, 0));
        EXPECT_EQ(c.marked, Text(rt));
    }
}

// A range over the whole text of a nested container takes the emptied
// container with it; the top-level container stays.
TEST_F(DeleteTest, AContainerTheRangeEmptiesGoesWithIt) {
    KVNote note = NoteWith({KVRTNewPABDefinition(1), KVRTNewPABReference(1), TextRunOf("go "),
                            Hotspot("link"), TextRunOf(" on")});
    KVRichText rt = BodyOf(note);
    KVRTCursor start = At(rt, "link"), end = At(rt, " on");
    ASSERT_EQ(KVNOERROR, rt.Delete(&start, &end));
    EXPECT_EQ((Lines{"def 1", "ref 1", "run go ", "run  on"}), Describe(rt));
    EXPECT_EQ("go  on", SavedText(note, rt));
    ASSERT_EQ(KVNOERROR, rt.Insert(KVString("|"), &start, 0));
    EXPECT_EQ("go | on", Text(rt));
}

// Part of a container's text: the container stays with the rest.
TEST_F(DeleteTest, APartlyCoveredContainerKeepsWhatTheRangeLeaves) {
    KVNote note = NoteWith({KVRTNewPABDefinition(1), KVRTNewPABReference(1), TextRunOf("go "),
                            Hotspot("link"), TextRunOf(" on")});
    KVRichText rt = BodyOf(note);
    KVRTCursor start = At(rt, "o "), end = At(rt, "nk");
    ASSERT_EQ(KVNOERROR, rt.Delete(&start, &end));
    EXPECT_EQ((Lines{"def 1", "ref 1", "run g", "sig 0", "run  on"}), Describe(rt));
    EXPECT_EQ("gnk on", Text(rt));
}

TEST_F(DeleteTest, ACountDeletesThatManyPositions) {
    KVNote note = ThreeParagraphs();
    KVRichText rt = BodyOf(note);
    KVRTCursor start = At(rt, "lpha");
    ASSERT_EQ(KVNOERROR, rt.Delete(&start, 3u));
    EXPECT_EQ("aa beta\ngamma\ndelta", Text(rt));
    ASSERT_EQ(KVNOERROR, rt.Insert(KVString("|"), &start, 0));
    EXPECT_EQ("a|a beta\ngamma\ndelta", Text(rt));
}

TEST_F(DeleteTest, RefusalsChangeNothing) {
    KVNote note = ThreeParagraphs();
    KVRichText rt = BodyOf(note);
    const Lines before = Describe(rt);
    KVRichText other;
    other << KVString("elsewhere");
    KVRTCursor foreign;
    ASSERT_EQ(KVNOERROR, other.GetCursor(&foreign));
    KVRTCursor left = At(rt, "lta");
    KVRTCursor start = At(rt, "beta"), end = At(rt, "beta"), later = At(rt, "gamma");
    EXPECT_EQ(KVERR_PARAMETER_OUT_OF_RANGE, rt.Delete(&left, 4u));
    EXPECT_EQ(KVERR_INVALID_SELECTION, rt.Delete(&start, 0u));
    EXPECT_EQ(KVERR_INVALID_SELECTION, rt.Delete(&start, &end));
    EXPECT_EQ(KVERR_INVALID_SELECTION, rt.Delete(&later, &start));
    EXPECT_EQ(KVERR_INVALID_CURSOR, rt.Delete(&foreign, &later));
    EXPECT_EQ(KVERR_INVALID_CURSOR, rt.Delete(&start, &foreign));
    KVRTObject stranger(TextRunOf("x"));
    EXPECT_EQ(KVERR_RTOBJECT_NOT_IN_CONTAINER, rt.Delete(&stranger));
    EXPECT_EQ(before, Describe(rt));
    // What is left still deletes to its end.
    EXPECT_EQ(KVNOERROR, rt.Delete(&left, 3u));
    EXPECT_EQ("alpha beta\ngamma\nde", Text(rt));
}

// A definition in the range that a later reference still needs, followed
// by both a hide-when and a style-name record: its group cannot be told, and
// the failed assertion reaches the caller even with throwing off.
TEST_F(DeleteTest, ADefinitionWithTwoCompanionsFailsAnAssertionWhateverTheThrowSetting) {
    KVPABHide hide(2, KVFormula("1"));
    KVPABStyleName name(2, KVString("Two"));
    KVNote note = NoteWith({KVRTNewPABDefinition(1), KVRTNewPABReference(1), TextRunOf("alpha"),
                            KVRTNewParagraphRecord(), KVRTNewPABDefinition(2), hide.GetRTObjectBody(),
                            name.GetRTObjectBody(), KVRTNewPABReference(2), TextRunOf("beta"),
                            KVRTNewParagraphRecord(), KVRTNewPABReference(2), TextRunOf("gamma")});
    KVRichText rt = BodyOf(note);
    KVSetThrowAllErrors(0);
    KVRTCursor start = At(rt, "lpha"), end = At(rt, "eta");
    EXPECT_EQ(KVERR_ASSERT_FAILED, kvtest::ThrownBy([&] { return rt.Delete(&start, &end); }));
}

TEST_F(DeleteTest, AnEmptyHandleAnswersNotInitialized) {
    KVRTContainer none;
    KVRTCursor a, b;
    KVRTObject object;
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, none.Delete(&a, &b));
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, none.Delete(&a, 1u));
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, none.Delete(&object));
    KVRichText empty;
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, empty.Delete(&object));
}

// Deleting one object through the container handle empties the caller's
// handle; a paragraph left without text gets an empty run.
TEST_F(DeleteTest, DeletingOneObjectEmptiesTheHandle) {
    KVNote note = ThreeParagraphs();
    KVRichText rt = BodyOf(note);
    KVRTContainer top;
    ASSERT_EQ(KVNOERROR, rt.GetRTContainer(&top));
    KVRTObject gamma(Top(rt)->GetChild(7));
    ASSERT_EQ("gamma", KVRTGetRunString(gamma.GetRTObjectBody()));
    ASSERT_EQ(KVNOERROR, top.Delete(&gamma));
    EXPECT_TRUE(gamma.IsNull());
    EXPECT_EQ((Lines{"def 1", "ref 1", "run alpha ", "run beta", "par", "def 2", "ref 2", "run ", "par",
                     "ref 2", "run delta"}),
              Describe(rt));
    // A paragraph record alone is no range of the flow to delete.
    KVRTObject definition(Top(rt)->GetChild(5));
    EXPECT_EQ(KVERR_UNANTICIPATED_FUNCTION_CALLED, top.Delete(&definition));
    EXPECT_FALSE(definition.IsNull());
    EXPECT_EQ("alpha beta\n\ndelta", SavedText(note, rt));
}

// An attachment element deleted as one object takes the note's attachment
// with it.
TEST_F(DeleteTest, AnAttachmentTakesItsNoteAttachmentWithIt) {
    const std::string path = DataDir().File("gone.txt");
    std::ofstream(path, std::ios::binary) << "content";
    KVNote note = ThreeParagraphs();
    KVRichText rt = BodyOf(note);
    KVRTCursor cursor = At(rt, "beta");
    KVRTAttachment element;
    ASSERT_EQ(KVNOERROR, rt.CreateAttachment(KVString(path.c_str()), &cursor, &element));
    KVAttachment attached;
    ASSERT_EQ(KVNOERROR, note.GetAttachment(KVString("gone.txt"), &attached));
    KVRTObject object(element);
    ASSERT_EQ(KVNOERROR, rt.Delete(&object));
    EXPECT_TRUE(object.IsNull());
    EXPECT_EQ("alpha beta\ngamma\ndelta", SavedText(note, rt));
    KVNote again = OpenNote(note.GetNoteID());
    EXPECT_EQ(KVERR_NOT_FOUND, again.GetAttachment(KVString("gone.txt"), &attached));
    KVRTAttachment found;
    KVRichText reread = BodyOf(again);
    EXPECT_EQ(KVWARN_NOT_FOUND, reread.GetAttachment(KVString("gone.txt"), &found));
}

} // namespace
