// Paragraph styles applied to a stored document's body survive saving and
// reading back.
#include <gtest/gtest.h>

#include <string>

#include "../../../notes/notes_fixture.h"
#include "kvapi/richtext/containers/kvrtbcnt.h"
#include "kvapi/richtext/model/kvrtcrsr.h"
#include "kvapi/richtext/model/kvrttext.h"

namespace {

// Each test changes the Body item through one set of handles, saves, and reads through another, so
// that what is checked comes from the stored records and not from objects still in memory.
class StoredStyleTest : public notetest::NotesTest {
protected:
    static KVRichText Body(KVNote &note) {
        KVItem item;
        EXPECT_EQ(KVNOERROR, note.GetItem(KVString("Body"), &item));
        return KVRichText(item);
    }
    // A cursor on the first character of the run holding the text.
    static KVRTCursor At(KVRichText &rt, const std::string &text) {
        // Only direct children of the text are searched, and the run's whole text must match.
        const KVRTBaseContainerBody *top = rt.GetRTContainer().GetRTBaseContainerBody();
        for (uint32_t i = 0; i < top->GetChildCount(); ++i) {
            auto *run = dynamic_cast<KVStylizedTextBody *>(top->GetChild(i));
            if (run != nullptr && KVRTGetRunString(run) == text)
                return KVRTCursor(run, 1, 0);
        }
        ADD_FAILURE() << "no run " << text;
        return KVRTCursor();
    }
};

TEST_F(StoredStyleTest, AppliedStylesAreReadBack) {
    const std::vector<uint8_t> &empty = KVEmptyRichTextRecords();
    // The note starts with an empty rich text, so the paragraphs and styles found later were added
    // by the test.
    const NOTEID id =
        StoreNote(NOTE_CLASS_DOCUMENT, {{"Body", TYPE_COMPOSITE, std::string(empty.begin(), empty.end())}});
    {
        // The inner block ends these handles before the note is opened again below.
        KVNote note = OpenNote(id);
        KVRichText rt = Body(note);
        ASSERT_EQ(KVNOERROR, rt.Append(KVString("one\ntwo\nthree"), 1));
        KVParagraphStyle hidden;
        // No SetDefaults is needed: the first setter gives the null style a body.
        ASSERT_EQ(KVNOERROR, hidden.SetAlignment(2));
        ASSERT_EQ(KVNOERROR, hidden.SetHideIfFormula(KVFormula("Form = \"Memo\"")));
        KVRTContainer top = rt.GetRTContainer();
        ASSERT_EQ(KVNOERROR, top.SetParagraphStyle(At(rt, "two"), hidden));
        KVParagraphStyle centred;
        ASSERT_EQ(KVNOERROR, centred.SetAlignment(1));
        KVNamedStyle quote(KVString("Quote"), centred);
        ASSERT_EQ(KVNOERROR, top.SetParagraphStyle(At(rt, "three"), quote));
        // The order matters: the text first goes into the note's item, then the note with that
        // item is stored.
        ASSERT_EQ(KVNOERROR, rt.Save());
        ASSERT_EQ(KVNOERROR, note.Save());
    }
    KVNote note = OpenNote(id);
    KVRichText rt = Body(note);
    KVParagraphStyle style;
    ASSERT_EQ(KVNOERROR, At(rt, "one").GetParagraphStyle(&style));
    EXPECT_EQ(0, style.GetAlignment());
    ASSERT_EQ(KVNOERROR, At(rt, "two").GetParagraphStyle(&style));
    EXPECT_EQ(2, style.GetAlignment());
    KVFormula formula;
    ASSERT_EQ(KVNOERROR, style.GetHideIfFormula(&formula));
    EXPECT_EQ("Form = \"Memo\"", std::string(formula.GetText()));
    KVNamedStyle named;
    ASSERT_EQ(KVNOERROR, At(rt, "three").GetParagraphStyle(&named));
    EXPECT_EQ("Quote", std::string(named.GetName()));
    EXPECT_EQ(1, named.GetAlignment());
    // The definitions read back are found again: no new ID for an equal style.
    const uint16_t highest = rt.GetRTContainer().GetRTContainerBody()->GetHighestPABID();
    // The handle was last filled at "two", so this gives "one" the hidden style with alignment 2.
    // An equal definition is in the text already, hide-when record included.
    ASSERT_EQ(KVNOERROR, rt.GetRTContainer().SetParagraphStyle(At(rt, "one"), style));
    EXPECT_EQ(highest, rt.GetRTContainer().GetRTContainerBody()->GetHighestPABID());
}

TEST_F(StoredStyleTest, ANewDefinitionAfterAReadTakesAnUnusedID) {
    const std::vector<uint8_t> &empty = KVEmptyRichTextRecords();
    const NOTEID id =
        StoreNote(NOTE_CLASS_DOCUMENT, {{"Body", TYPE_COMPOSITE, std::string(empty.begin(), empty.end())}});
    // Zero lets the first round pass with whatever ID it takes; later rounds must exceed the one
    // before.
    uint16_t stored = 0;
    // Three different alignments, so no round finds an equal definition and each has to add one.
    for (int alignment : {1, 2, 3}) {
        // Each round reads the item back before it adds a definition: the
        // IDs read must all be counted before the new one is chosen.
        KVNote note = OpenNote(id);
        KVRichText rt = Body(note);
        const std::string text = "p" + std::to_string(alignment);
        // The leading newline puts the text into a paragraph of its own, away from those of
        // earlier rounds.
        ASSERT_EQ(KVNOERROR, rt.Append(KVString(("\n" + text).c_str()), 1));
        KVParagraphStyle style;
        ASSERT_EQ(KVNOERROR, style.SetAlignment(alignment));
        ASSERT_EQ(KVNOERROR, rt.GetRTContainer().SetParagraphStyle(At(rt, text), style));
        const uint16_t highest = rt.GetRTContainer().GetRTContainerBody()->GetHighestPABID();
        // An ID chosen before the stored ones were counted could repeat one of them, and the
        // highest would then not grow.
        EXPECT_GT(highest, stored);
        stored = highest;
        ASSERT_EQ(KVNOERROR, rt.Save());
        ASSERT_EQ(KVNOERROR, note.Save());
    }
    KVNote note = OpenNote(id);
    KVRichText rt = Body(note);
    for (int alignment : {1, 2, 3}) {
        KVParagraphStyle style;
        ASSERT_EQ(KVNOERROR, At(rt, "p" + std::to_string(alignment)).GetParagraphStyle(&style));
        // Two definitions under one ID would show here, as a paragraph with the alignment of
        // another round.
        EXPECT_EQ(alignment, style.GetAlignment());
    }
}

} // namespace
