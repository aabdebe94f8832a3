// A hotspot's contents through its handle (text, graphic, rich text out),
// a pop-up showing a graphic, a button's size and island answers, and the
// check that tells whether a range may become a hotspot.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "../../notes/notes_fixture.h"
#include "../rtrecords.h"
#include "found.h"
#include "kvapi/foundation/formula.h"
#include "kvapi/foundation/kverrors.h"
#include "kvapi/richtext/hotspots/kvbutton.h"
#include "kvapi/richtext/hotspots/kvhotspt.h"
#include "kvapi/richtext/item/kvrt.h"
#include "kvapi/richtext/model/kvcmptxt.h"
#include "kvapi/richtext/model/kvrtcrsr.h"
#include "kvapi/richtext/objects/kvgrphic.h"
#include "kvtest.h"
#include "target_fixture.h"

namespace {

using kvtest::Str;
using kvtest::ThrownBy;
using notetest::NotesTest;
using rthotspot::EmptyRecords;
using rthotspot::Found;
using rttest::Padded;
using rttest::TextRun;
using rttest::Word;

// Works on free hotspots in memory, in no note and no rich text, so it needs a session but no
// database.
class HotspotBodyTest : public kvtest::SessionTest {
protected:
    // Each call makes a new body for the returned handle, so two graphics never share one and the
    // tests can tell a copy from the original by comparing body pointers.
    static KVGraphic Logo() {
        return KVGraphic(new KVGraphicBody(KVString("logo.gif"), 64, 48, KVGRAPHICTYPE_GIF));
    }
    static KVString TextOf(const KVRTContainer &container) {
        KVString text;
        EXPECT_EQ(KVNOERROR, container.GetText(&text));
        return text;
    }
};

TEST_F(HotspotBodyTest, ANullHotspotGetsNoBodyOfItsOwn) {
    KVRichText out;
    KVRTObject inserted;
    // Each entry makes one call on a hotspot handle without a body. The captured out and inserted
    // are outside the loop and serve as result places.
    const std::vector<std::pair<const char *, std::function<KVSTATUS(KVHotspot &)>>> calls = {
        {"append text", [](KVHotspot &h) { return h.Append(KVString("x"), 0); }},
        {"append rich text", [](KVHotspot &h) { return h.Append(KVRichText(KVString("x"))); }},
        {"append object", [&](KVHotspot &h) { return h.Append(KVTextPopup(KVString("t")), &inserted); }},
        {"set text", [](KVHotspot &h) { return h.SetValue(KVString("x"), 0); }},
        {"set graphic", [](KVHotspot &h) { return h.SetValue(Logo()); }},
        {"rich text out", [&](KVHotspot &h) { return h.GetRichText(&out); }},
    };
    for (const auto &call : calls) {
        // A new null handle for each call. It is checked again after the call, because a method
        // that quietly made itself a body would otherwise affect the next entry.
        KVHotspot none;
        EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, call.second(none)) << call.first;
        EXPECT_TRUE(none.IsNull()) << call.first;
    }
}

TEST_F(HotspotBodyTest, HandlesTakeTheirBodies) {
    KVTextPopup popup(KVString("tip"));
    // The handle made from a body pointer refers to that same body, not to a copy: both handles
    // give the same pointer.
    KVHotspot hotspot(popup.GetHotspotBody());
    EXPECT_EQ(popup.GetRTObjectBody(), hotspot.GetRTObjectBody());
    KVTextPopup again(popup.GetTextPopupBody());
    EXPECT_EQ("tip", Str(again.GetPopupText()));
    // The cast gives the null a type, so that the assignment from a body pointer is the one
    // chosen. It empties this handle alone; popup still holds the body, which the next assignment
    // takes up again.
    hotspot = static_cast<KVHotspotBody *>(nullptr);
    EXPECT_TRUE(hotspot.IsNull());
    hotspot = popup.GetHotspotBody();
    EXPECT_EQ(KVRTTYPE_TEXT_POPUP, hotspot.GetType());
    // The body takes another hotspot end record's body.
    KVHotspotBody *body = popup.GetHotspotBody();
    EXPECT_EQ(KVERR_NULL_POINTER_PARAMETER, body->SetHotspotEnd(static_cast<KVHotspotEnd *>(nullptr)));
    KVHotspotEnd end(127);
    // The hotspot body now refers to the body of this very end record, as the pointer comparison
    // shows; it doesn't keep a copy.
    ASSERT_EQ(KVNOERROR, body->SetHotspotEnd(&end));
    EXPECT_EQ(end.GetRTObjectBody(), body->GetHotspotEnd());
}

TEST_F(HotspotBodyTest, SetValueReplacesTheContents) {
    // The pop-up text "tip" and the contents the hotspot shows are separate: this one starts
    // without contents, and the last check finds "tip" unchanged after all replacements.
    KVTextPopup popup(KVString("tip"));
    KVHotspot hotspot(popup);
    // Without contents the text is only appended.
    ASSERT_EQ(KVNOERROR, hotspot.SetValue(KVString("old"), 0));
    EXPECT_EQ("old", Str(TextOf(hotspot)));
    // Makes the contents "old more", so the next SetValue has to clear what was appended as well
    // as what was set.
    ASSERT_EQ(KVNOERROR, hotspot.Append(KVString(" more"), 0));
    ASSERT_EQ(KVNOERROR, hotspot.SetValue(KVString("new"), 0));
    EXPECT_EQ("new", Str(TextOf(hotspot)));
    // The null string (the empty one) is refused and the contents stay.
    for (const KVString &none : {KVString(), KVString("")}) {
        EXPECT_EQ(KVERR_NULL_POINTER_PARAMETER, hotspot.SetValue(none, 0));
        EXPECT_EQ("new", Str(TextOf(hotspot)));
    }

    // A graphic leaves one child, a copy; the caller's graphic is untouched.
    KVGraphic logo = Logo();
    ASSERT_EQ(KVNOERROR, hotspot.SetValue(logo));
    KVRTBaseContainerBody *body = hotspot.GetRTBaseContainerBody();
    // One child means the text "new" has gone: a graphic replaces text just as text replaces text.
    ASSERT_EQ(1u, body->GetChildCount());
    EXPECT_TRUE(body->GetChild(0)->IsType(KVRTTYPE_GRAPHIC));
    EXPECT_NE(logo.GetRTObjectBody(), body->GetChild(0));
    EXPECT_EQ(nullptr, logo.GetRTObjectBody()->GetParentBody());
    // The graphic the hotspot holds may be given back to it.
    KVGraphic held(static_cast<KVGraphicBody *>(body->GetChild(0)));
    ASSERT_EQ(KVNOERROR, hotspot.SetValue(held));
    EXPECT_EQ(1u, body->GetChildCount());
    EXPECT_EQ("tip", Str(popup.GetPopupText()));
}

TEST_F(HotspotBodyTest, APopupMadeWithAGraphicShowsACopyOfIt) {
    KVGraphic logo = Logo();
    // The constructor treats the graphic as SetValue does: the pop-up gets its own copy, and the
    // caller's graphic stays without a parent.
    KVTextPopup popup(KVString("the tip"), logo);
    EXPECT_EQ("the tip", Str(popup.GetPopupText()));
    KVRTBaseContainerBody *body = popup.GetRTBaseContainerBody();
    ASSERT_EQ(1u, body->GetChildCount());
    EXPECT_TRUE(body->GetChild(0)->IsType(KVRTTYPE_GRAPHIC));
    EXPECT_NE(logo.GetRTObjectBody(), body->GetChild(0));
    EXPECT_EQ(nullptr, logo.GetRTObjectBody()->GetParentBody());
}

TEST_F(HotspotBodyTest, TheContentsComeOutAsRichTextWithoutTheHotspot) {
    KVTextPopup popup(KVString("tip"), KVString("shown words"));
    KVRichText out;
    // Copies out what the pop-up shows, "shown words", and not its tip. The result is a single
    // text run with no hotspot around it.
    ASSERT_EQ(KVNOERROR, popup.GetRichText(&out));
    KVString text;
    ASSERT_EQ(KVNOERROR, out.GetText(&text));
    EXPECT_EQ("shown words", Str(text));
    EXPECT_TRUE(Found(out, KVRTTYPE_HOTSPOT).empty());
    EXPECT_EQ(1u, Found(out, KVRTTYPE_STYLIZEDTEXT).size());
    // The pop-up keeps its contents.
    EXPECT_EQ("shown words", Str(TextOf(popup)));

    // Asking a pop-up without contents for rich text is an error, not an empty result.
    KVTextPopup empty(KVString("tip"));
    EXPECT_EQ(KVERR_OBJECT_CORRUPTED, empty.GetRichText(&out));
    EXPECT_EQ(KVERR_NULL_POINTER_PARAMETER, popup.GetRichText(nullptr));
}

TEST_F(HotspotBodyTest, AButtonIsAlwaysOfValidSizeAndAnIslandWithOneHandle) {
    KVButton button(KVString("Go"), KVFormula("1"));
    KVRTObjectBody *body = button.GetRTObjectBody();
    EXPECT_EQ(1, body->IsSizeValid());
    EXPECT_EQ(1, body->IsIsland());
    // The answer depends on how many handles refer to the body: copying the handle makes two and
    // the answer 0, assigning a null handle to the copy leaves one and the answer is 1 again.
    KVButton second(button);
    EXPECT_EQ(0, body->IsIsland());
    second = KVButton();
    EXPECT_EQ(1, body->IsIsland());
}

// --- The hot-region check ------------------------------------------------------------------------

class HotRegionTest : public NotesTest {
protected:
    // The top container of the note's Body.
    static KVRTContainerBody *Top(KVRichText &rt) {
        // The tests need the body itself, for its hot-region check and its own CreateTextPopup.
        // The cast is unchecked and relies on the top object being a container body.
        KVRTContainer top;
        EXPECT_EQ(KVNOERROR, rt.GetRTContainer(&top));
        return static_cast<KVRTContainerBody *>(top.GetRTObjectBody());
    }
    static KVRichText Body(KVNote &note) {
        KVItem item;
        EXPECT_EQ(KVNOERROR, note.GetItem(KVString("Body"), &item));
        return KVRichText(item);
    }
    // A cursor before the first character of the word.
    static KVRTCursor At(KVRichText &rt, const char *word) {
        // Each call searches from a new cursor at the start of the text, so the result doesn't
        // depend on earlier searches and is the first occurrence.
        KVRTCursor cursor;
        EXPECT_EQ(KVNOERROR, rt.GetCursor(&cursor));
        EXPECT_EQ(KVNOERROR, cursor.GotoFirst(KVString(word)));
        return cursor;
    }
};

TEST_F(HotRegionTest, ARangeStartingInsideAHotspotMayNotBecomeOne) {
    NOTEID id = StoreNote(NOTE_CLASS_DOCUMENT, {{"Body", TYPE_COMPOSITE, EmptyRecords()}});
    KVNote note = OpenNote(id);
    KVRichText rt = Body(note);
    ASSERT_EQ(KVNOERROR, rt.Append(KVString("one two three four"), 0));
    // The pop-up goes around "two"; the cases below place their ranges relative to it.
    KVRTCursor start = At(rt, "two"), end = start + 3;
    ASSERT_EQ(KVNOERROR, Top(rt)->CreateTextPopup(KVString("tip"), &start, &end, nullptr));
    // A range runs from before the word "from" to toLength characters past the start of the word
    // "to". With "tw" and 2 it ends behind the "w", inside the pop-up; with "four" and 4 it ends
    // at the end of the text.
    struct Case {
        const char *what, *from, *to;
        size_t toLength;
        KVSTATUS status;
    } cases[] = {
        {"starts inside, ends outside", "wo", "four", 4, KVERR_INVALID_HOT_REGION},
        {"starts outside, ends inside", "one", "tw", 2, KVERR_INVALID_HOT_REGION},
        {"around the hotspot", "one", "four", 4, KVERR_INVALID_HOT_REGION},
        {"beside it", "three", "four", 4, KVNOERROR},
    };
    for (const Case &c : cases) {
        // The cursors are looked up anew for every case, and the one case that succeeds comes
        // last, so the refusals are all tested against the single first pop-up.
        KVRTCursor from = At(rt, c.from), to = At(rt, c.to) + static_cast<uint32_t>(c.toLength);
        EXPECT_EQ(c.status, Top(rt)->CreateTextPopup(KVString("x"), &from, &to, nullptr)) << c.what;
    }
    // The first pop-up and the one beside it. The text below is whole, so neither the refusals nor
    // the wrapping changed a character.
    EXPECT_EQ(2u, Found(rt, KVRTTYPE_TEXT_POPUP).size());
    KVString text;
    ASSERT_EQ(KVNOERROR, rt.GetText(&text));
    EXPECT_EQ("one two three four", Str(text));
}

TEST_F(HotRegionTest, AStoredSectionBarMayNotBeInAHotspot) {
    // The record's length of 12 counts its header: 2 bytes of signature, 2 of length and 8 of
    // zeros.
    const std::string bar = Padded(Word(0xFFAC) + Word(12) + std::string(8, '\0'));
    NOTEID id =
        StoreNote(NOTE_CLASS_DOCUMENT,
                  {{"Body", TYPE_COMPOSITE,
                    EmptyRecords() + TextRun(0x0A000001, "before") + bar + TextRun(0x0A000001, "after")}});
    KVNote note = OpenNote(id);
    KVRichText rt = Body(note);
    KVRTContainerBody *top = Top(rt);
    const uint32_t n = top->GetChildCount();
    // Needed before the indexing below: n is unsigned, so with two children n - 3 would wrap round
    // to a huge index.
    ASSERT_LE(3u, n);
    // Children are counted from the end, since the empty records may put some in front. The bar
    // must be last but one, between the two text runs.
    ASSERT_EQ(0xFFAC, top->GetChild(n - 2)->GetCDSignature());
    // The last runs with the record between them, then the last run alone.
    KVRTSelection around;
    around.First = KVRTObject(top->GetChild(n - 3));
    around.Last = KVRTObject(top->GetChild(n - 1));
    around.CommonAncestor = KVRTObject(top);
    // Both ends of this selection are plain text runs, so the check has to look at what lies
    // between them to refuse it.
    EXPECT_EQ(0, top->IsSelectionValidHotRegion(around));
    KVRTSelection after;
    // With the same ancestor and a single run as first and last, the range is accepted: a bar
    // elsewhere in the container doesn't matter.
    after.First = after.Last = KVRTObject(top->GetChild(n - 1));
    after.CommonAncestor = KVRTObject(top);
    EXPECT_EQ(1, top->IsSelectionValidHotRegion(after));
}

} // namespace
