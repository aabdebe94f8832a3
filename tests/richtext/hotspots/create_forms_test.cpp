// Creating hotspots, links and anchors through the container handle and the
// rich-text item: action hotspots, formula pop-ups and computed text; view
// links, anchor links and URL links computed by a formula, each saved,
// reloaded and read back; the forms without a view folder; the refusals.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "found.h"
#include "kvapi/agents/hotspot/kvacthot.h"
#include "kvapi/agents/simpleactions/kvsactio.h"
#include "kvapi/design/scripts/kvoscript.h"
#include "kvapi/foundation/formula.h"
#include "kvapi/foundation/kverrors.h"
#include "kvapi/foundation/kvsession.h"
#include "kvapi/richtext/format/font.h"
#include "kvapi/richtext/hotspots/kvanchor.h"
#include "kvapi/richtext/hotspots/kvfrmpop.h"
#include "kvapi/richtext/hotspots/kvrtlink.h"
#include "kvapi/richtext/hotspots/kvurllnk.h"
#include "kvapi/richtext/item/kvrt.h"
#include "kvapi/richtext/model/kvcmptxt.h"
#include "kvapi/richtext/model/kvrtcrsr.h"
#include "kvapi/views/vdesign.h"
#include "target_fixture.h"

namespace {

using kvtest::Str;
using kvtest::ThrownBy;
using rthotspot::Found;

// Byte comparison of two universal IDs. The second comes as a pointer because the link getters
// return one; a null pointer, meaning no ID, counts as unequal instead of being read.
bool SameUNID(const UNIVERSALNOTEID &a, const UNIVERSALNOTEID *b) {
    return b != nullptr && std::memcmp(&a, b, sizeof a) == 0;
}

// The tests share one pattern: fill and save a note, let go of its handles, open it again by note
// ID and check what was stored. The base fixture supplies target_, the database the links lead to,
// doc_, a document to link to, and the calls that make and open notes.
class CreateFormsTest : public rthotspot::LinkTargetTest {
protected:
    // Checks with EXPECT, not ASSERT, because a function that returns a value can't be left by a
    // fatal assertion. After a failure the caller goes on with the rich text of an empty item, so
    // its own checks fail too.
    static KVRichText Body(KVNote &note) {
        KVItem item;
        EXPECT_EQ(KVNOERROR, note.GetItem(KVString("Body"), &item));
        return KVRichText(item);
    }
    // Gives the handle of the top container, on which the tests call the container's form of each
    // create method, next to the form of the same name on the rich text itself.
    static KVRTContainer Top(KVRichText &rt) {
        KVRTContainer top;
        EXPECT_EQ(KVNOERROR, rt.GetRTContainer(&top));
        return top;
    }
    // Cursors around the word "two".
    static void AroundTwo(KVRichText &rt, KVRTCursor *start, KVRTCursor *end) {
        // A failed ASSERT leaves this helper alone, not the test that called it; the cursors then
        // stay as they were. In "one two three" the search stops before offset 4, and adding 3
        // puts the end cursor behind the "o", at offset 7.
        ASSERT_EQ(KVNOERROR, rt.GetCursor(start));
        ASSERT_EQ(KVNOERROR, start->GotoFirst(KVString("two")));
        *end = *start + 3;
    }
    // A saved note opened again with its Body, and cursors around "two"
    // when asked for. Members go in reverse order: the item before its note.
    struct Opened {
        KVNote note;
        KVRichText rt;
        KVRTCursor start, end;
    };
    Opened Open(NOTEID id, bool aroundTwo = false) {
        // The braces fill the members in their declared order. The rich text starts out null and
        // is set in the next step, because Body needs the note already in its place.
        Opened o{OpenNote(id), KVRichText(), KVRTCursor(), KVRTCursor()};
        o.rt = Body(o.note);
        if (aroundTwo)
            AroundTwo(o.rt, &o.start, &o.end);
        return o;
    }
    // The one object of the type in the opened Body.
    static KVRTObject OnlyOne(Opened &opened, KVRTTYPE type) {
        // Neither none nor several stops the test here: with none a null object comes back, which
        // callers check with IsNull before use, and with several the first one does.
        std::vector<KVRTObject> found = Found(opened.rt, type);
        EXPECT_EQ(1u, found.size()) << "type " << type;
        return found.empty() ? KVRTObject() : found[0];
    }
    // Saves a new note whose Body was filled by fill; answers its note ID.
    NOTEID SavedWith(const std::function<void(KVRichText &)> &fill) {
        // Just the note ID leaves this method. The note and its rich text end with it, the rich
        // text first, so a later Open works on handles of its own. An ASSERT failing inside fill
        // leaves fill only, and the note is saved all the same.
        KVNote note = NewNote();
        KVRichText rt;
        EXPECT_EQ(KVNOERROR, note.CreateItem(KVString("Body"), &rt, 0, KVITEMOPTION_REFUSE_SAME_NAME));
        fill(rt);
        EXPECT_EQ(KVNOERROR, note.Save());
        return note.GetNoteID();
    }
    // A new note whose Body holds "one two three".
    NOTEID NoteWithText() {
        return SavedWith(
            [](KVRichText &rt) { EXPECT_EQ(KVNOERROR, rt.Append(KVString("one two three"), 0)); });
    }
    KVViewFolder View() {
        // Made in target_, where the links under test point, and saved before the caller reads its
        // universal ID, so that a link followed after reload can find it there.
        KVViewFolder view;
        EXPECT_EQ(KVNOERROR, target_.CreateView(KVString("Main"), KVVFSHARING_SHARED, nullptr, &view));
        EXPECT_EQ(KVNOERROR, view.Save());
        return view;
    }
};

KVSimpleActions TwoActions() {
    KVSimpleActions actions;
    // The default-made handle has no body; CreateBody gives it one for the two Append calls to
    // fill. Two actions give a count that differs from the 1 a single simple action leaves.
    actions.CreateBody();
    EXPECT_EQ(KVNOERROR, actions.Append(KVSimpleAction(KVSIMPLEACTIONTYPE_MARK_READ)));
    EXPECT_EQ(KVNOERROR, actions.Append(KVSimpleAction(KVSIMPLEACTIONTYPE_DELETE)));
    return actions;
}

// An array of bytes without a terminator, so sizeof gives exactly the 5 that are listed.
const char kScriptCode[] = {1, 2, 3, 4, 5};

// Each hotspot form wraps "two", through the item and through its top
// container's handle; saved and reloaded, the hotspot holds "two" and the
// code it was made with.
TEST_F(CreateFormsTest, EveryHotspotFormWrapsTheRangeAndComesBackAfterReload) {
    const KVFormula formula("@UserName");
    const KVOrielScript script(KVString("Sub Click"), kScriptCode, sizeof kScriptCode);
    const KVSimpleActions actions = TwoActions();
    // Makes the hotspot through the item (true) or the container handle.
    using Make = std::function<KVSTATUS(bool, KVRichText &, KVRTCursor *, KVRTCursor *, KVRTObject *)>;
    // One row for each kind of code. The fields kind and actions are read for action hotspots
    // alone; the pop-up's row fills them with neutral values, and the loop goes on before looking
    // at them.
    struct Case {
        const char *what;
        Make make;
        KVRTTYPE type;
        KVACTIONTYPE kind; // for action hotspots
        uint32_t actions;  // simple actions held
    };
    // One generic lambda serves four kinds of code: the type of code picks the overload of
    // CreateActionHotspot. The inner lambda keeps its own copy of code, because it is stored in
    // the table and runs long after this call has returned.
    auto action = [](auto code) -> Make {
        return [code](bool item, KVRichText &rt, KVRTCursor *s, KVRTCursor *e, KVRTObject *out) {
            KVActionHotspot made;
            // Fetched on both paths, though the item path doesn't use it, so that the two calls
            // below differ in nothing but the handle they go through.
            KVRTContainer top = Top(rt);
            KVSTATUS status =
                item ? rt.CreateActionHotspot(code, s, e, &made) : top.CreateActionHotspot(code, s, e, &made);
            *out = made;
            return status;
        };
    };
    // The single simple action and the list read back as the same action type,
    // KVACTIONTYPE_SIMPLEACTIONS, and are told apart by the number held, 1 against 2.
    const std::vector<Case> cases = {
        {"action hotspot of a formula", action(formula), KVRTTYPE_ACTION_HOTSPOT, KVACTIONTYPE_FORMULA, 0},
        {"action hotspot of a script", action(script), KVRTTYPE_ACTION_HOTSPOT, KVACTIONTYPE_ORIELSCRIPT, 0},
        {"action hotspot of one simple action", action(KVSimpleAction(KVSIMPLEACTIONTYPE_MARK_UNREAD)),
         KVRTTYPE_ACTION_HOTSPOT, KVACTIONTYPE_SIMPLEACTIONS, 1},
        {"action hotspot of simple actions", action(actions), KVRTTYPE_ACTION_HOTSPOT,
         KVACTIONTYPE_SIMPLEACTIONS, 2},
        {"formula pop-up",
         [&](bool item, KVRichText &rt, KVRTCursor *s, KVRTCursor *e, KVRTObject *out) {
             // The pop-up needs its own lambda because its result is another handle type.
             // Assigning it to the general object lets the loop treat it like the action hotspots.
             KVFormulaPopup made;
             KVRTContainer top = Top(rt);
             KVSTATUS status = item ? rt.CreateFormulaPopup(formula, s, e, &made)
                                    : top.CreateFormulaPopup(formula, s, e, &made);
             *out = made;
             return status;
         },
         KVRTTYPE_FORMULA_POPUP, KVACTIONTYPE_NONE, 0},
    };
    for (const Case &c : cases) {
        // Five rows, each through both handles, make ten runs; the trace names the row and the
        // handle when a check fails.
        for (bool item : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (item ? " through the item" : " through the container"));
            // A fresh note for each run: in a shared one, "two" would already stand in the hotspot
            // of the run before, and a second hotspot there is refused.
            const NOTEID id = NoteWithText();
            {
                // This block ends the life of the note and its cursors before the note is opened
                // again, so the checks below run on newly opened handles and not on those that
                // made the hotspot.
                Opened o = Open(id, true);
                KVRTObject made;
                ASSERT_EQ(KVNOERROR, c.make(item, o.rt, &o.start, &o.end, &made));
                // The result is the hotspot in the tree, not a free one.
                ASSERT_FALSE(made.IsNull());
                EXPECT_NE(nullptr, made.GetRTObjectBody()->GetParentBody());
                ASSERT_EQ(KVNOERROR, o.note.Save());
            }
            Opened saved = Open(id);
            // A wrong count has already been reported by OnlyOne. With nothing found this run is
            // given up, and the remaining runs still take place.
            KVRTObject found = OnlyOne(saved, c.type);
            if (found.IsNull())
                continue;
            KVString inside;
            ASSERT_EQ(KVNOERROR, KVRTContainer(found).GetText(&inside));
            EXPECT_EQ("two", Str(inside));
            // A formula pop-up carries its formula directly and is no action hotspot, so its
            // checks end here, before the handle for action hotspots is made.
            if (c.type == KVRTTYPE_FORMULA_POPUP) {
                KVFormula back;
                ASSERT_EQ(KVNOERROR, KVFormulaPopup(found).GetFormula(&back));
                EXPECT_EQ("@UserName", Str(back.GetText()));
                continue;
            }
            KVActionHotspot hotspot(found);
            EXPECT_EQ(c.kind, hotspot.GetActionType());
            // Each kind of code is read back by its own getter. For a script the check of the
            // action type above is the last one.
            if (c.kind == KVACTIONTYPE_SIMPLEACTIONS) {
                KVSimpleActions back;
                ASSERT_EQ(KVNOERROR, hotspot.GetSimpleActions(&back));
                EXPECT_EQ(c.actions, back.GetCount());
            } else if (c.kind == KVACTIONTYPE_FORMULA) {
                KVFormula back;
                ASSERT_EQ(KVNOERROR, hotspot.GetFormula(&back));
                EXPECT_EQ("@UserName", Str(back.GetText()));
            }
        }
    }
}

// The steps build on each other: the pop-up made first is the obstacle for the later ranges, and
// the cursors around the whole text serve the refusals after it. The refusals come in two ways, as
// a returned status and as a thrown one.
TEST_F(CreateFormsTest, AHotspotIsRefusedWhereNoHotspotMayStandAndTheResultIsLeftAlone) {
    Opened o = Open(NoteWithText(), true);
    KVRichText &rt = o.rt;
    KVRTContainer top = Top(rt);
    // Wraps "two" in "one two three". The null result pointer is allowed: the pop-up is made and
    // no handle to it is given back.
    ASSERT_EQ(KVNOERROR, rt.CreateFormulaPopup(KVFormula("@UserName"), &o.start, &o.end, nullptr));
    // A range holding that pop-up, and a range inside it.
    KVRTCursor all, last;
    // These two cursors span the whole text, so the pop-up lies entirely between them and the new
    // hotspot would have to contain another.
    ASSERT_EQ(KVNOERROR, rt.GetCursor(&all));
    ASSERT_EQ(KVNOERROR, rt.GetEndCursor(&last));
    KVActionHotspot untouched;
    EXPECT_EQ(KVERR_INVALID_HOT_REGION, rt.CreateActionHotspot(KVFormula("1"), &all, &last, &untouched));
    EXPECT_TRUE(untouched.IsNull());
    // The at() call throws when no pop-up was found, which fails the test at once instead of
    // reading past the end of an empty vector.
    KVFormulaPopup popup(Found(rt, KVRTTYPE_FORMULA_POPUP).at(0));
    KVRTCursor in, inEnd;
    ASSERT_EQ(KVNOERROR, popup.GetCursor(&in));
    // The pop-up holds three characters, so a range of two from its start ends while still inside
    // it.
    inEnd = in + 2;
    EXPECT_EQ(KVERR_INVALID_HOT_REGION,
              top.CreateActionHotspot(KVSimpleAction(KVSIMPLEACTIONTYPE_DELETE), &in, &inEnd, &untouched));
    EXPECT_TRUE(untouched.IsNull());
    // Cursors the wrong way round form no range.
    EXPECT_EQ(KVERR_INVALID_SELECTION, rt.CreateFormulaPopup(KVFormula("1"), &last, &all, nullptr));
    // The general hotspot type also matches the formula pop-up. A count of 1 therefore means the
    // pop-up is still there and none of the three refused calls left a hotspot behind.
    EXPECT_EQ(1u, Found(rt, KVRTTYPE_HOTSPOT).size());
    // A code value without code is thrown by the hotspot's construction.
    EXPECT_EQ(KVERR_INVALID_PARAMETER,
              ThrownBy([&] { rt.CreateActionHotspot(KVFormula(), &all, &last, nullptr); }));
    // The same null formula gives another code here: constructing the pop-up reports an
    // uninitialized object, where constructing the action hotspot reports an invalid parameter.
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED,
              ThrownBy([&] { top.CreateFormulaPopup(KVFormula(), &all, &last, nullptr); }));
    // Handles without a body.
    KVRTContainer none;
    KVRichText empty;
    // The formula and cursors in these calls are usable, so the missing body is what gets
    // reported. Unlike the null formula above, it comes back as a status and isn't thrown.
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, none.CreateActionHotspot(KVFormula("1"), &all, &last, nullptr));
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, empty.CreateActionHotspot(TwoActions(), &all, &last, nullptr));
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, none.CreateComputedText(KVFormula("1"), nullptr, nullptr));
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, empty.CreateFormulaPopup(KVFormula("1"), &all, &last, nullptr));
}

// Computed text is placed at one position and wraps no range, so these calls take a single cursor.
// A null cursor means the end of the container.
TEST_F(CreateFormsTest, ComputedTextStandsAtTheCursorOrAtTheEnd) {
    const NOTEID id = NoteWithText();
    {
        Opened o = Open(id, true);
        KVComputedText inside, last;
        // The item form inserts at the cursor before "two", the container form appends after
        // "three". The order of the two is checked by IsLeftOf now and by the order of the finds
        // after reload.
        ASSERT_EQ(KVNOERROR, o.rt.CreateComputedText(KVFormula("@UserName"), &o.start, &inside));
        ASSERT_EQ(KVNOERROR, Top(o.rt).CreateComputedText(KVFormula("@Created"), nullptr, &last));
        EXPECT_NE(nullptr, inside.GetRTObjectBody()->GetParentBody());
        EXPECT_TRUE(inside.IsLeftOf(last));
        ASSERT_EQ(KVNOERROR, o.note.Save());
    }
    Opened saved = Open(id);
    KVRichText &rt = saved.rt;
    std::vector<KVRTObject> found = Found(rt, 29);
    ASSERT_EQ(2u, found.size());
    KVFormula first, second;
    // The finds come in document order, so the one placed before "two" is first and the appended
    // one second, whichever was made first.
    ASSERT_EQ(KVNOERROR, KVComputedText(found[0]).GetFormula(&first));
    ASSERT_EQ(KVNOERROR, KVComputedText(found[1]).GetFormula(&second));
    EXPECT_EQ("@UserName", Str(first.GetText()));
    EXPECT_EQ("@Created", Str(second.GetText()));
    // The computed text went in between "one " and "two"; the text around
    // it is whole.
    KVString text;
    ASSERT_EQ(KVNOERROR, rt.GetText(&text));
    // Only the words behind the insertion are searched for, which keeps the check independent of
    // any text the computed text itself may add to the whole.
    EXPECT_NE(std::string::npos, Str(text).find("two three"));

    // A cursor of another rich text is refused; the result still holds the
    // free computed text.
    KVRichText other;
    ASSERT_EQ(KVNOERROR, other.Append(KVString("elsewhere"), 0));
    KVRTCursor foreign;
    ASSERT_EQ(KVNOERROR, other.GetCursor(&foreign));
    KVComputedText refused;
    // Here the object is made first and inserted second. When the insertion fails the result
    // handle has already been set, unlike the hotspot forms, which leave the caller's handle null
    // on a refusal.
    EXPECT_EQ(KVERR_INVALID_CURSOR, rt.CreateComputedText(KVFormula("1"), &foreign, &refused));
    ASSERT_FALSE(refused.IsNull());
    EXPECT_EQ(nullptr, refused.GetRTObjectBody()->GetParentBody());
    // The refused one is not among the finds: still the two that were loaded.
    EXPECT_EQ(2u, Found(rt, 29).size());
}

TEST_F(CreateFormsTest, ViewLinksOfBothFormsLeadToTheirViewAfterReload) {
    KVViewFolder view = View();
    // A copy of the ID, because the getter returns a pointer while the calls and comparisons below
    // need an ID that stays put.
    const UNIVERSALNOTEID viewID = *view.GetUniversalID();
    const NOTEID id = SavedWith([&](KVRichText &rt) {
        KVViewLink made;
        ASSERT_EQ(KVNOERROR, rt.CreateViewLink(target_, view, nullptr, &made));
        // Link IDs count up from 0 in the order the links are made: 0 for the view object's form,
        // 1 for the form from IDs. The third call asks for no result, so its ID, 2, is first seen
        // after reload.
        EXPECT_EQ(0u, made.GetLinkID());
        ASSERT_EQ(KVNOERROR, rt.CreateViewLink(target_.GetReplicaID(), &viewID, KVString("by IDs"),
                                               &Session(), nullptr, &made));
        EXPECT_EQ(1u, made.GetLinkID());
        // The container form appends to the same Body, so its link joins the numbering begun by
        // the two item forms.
        EXPECT_EQ(KVNOERROR, Top(rt).CreateViewLink(target_.GetReplicaID(), &viewID, KVString("on the top"),
                                                    &Session(), nullptr, nullptr));
    });
    Opened saved = Open(id);
    KVRichText &rt = saved.rt;
    std::vector<KVRTObject> links = Found(rt, KVRTTYPE_VIEW_LINK);
    ASSERT_EQ(3u, links.size());
    for (size_t i = 0; i < links.size(); ++i) {
        SCOPED_TRACE(i);
        KVViewLink link(links[i]);
        EXPECT_EQ(i, link.GetLinkID());
        // Both replica IDs are copied into locals because memcmp needs their addresses.
        const tagTIMEDATE replica = link.GetLinkedDatabaseReplicaID();
        const tagTIMEDATE expected = target_.GetReplicaID();
        EXPECT_EQ(0, std::memcmp(&expected, &replica, sizeof replica));
        // First the ID the link stores is compared, then the link is followed and the ID of the
        // view it reached. The second step shows that the stored IDs really resolve.
        EXPECT_TRUE(SameUNID(link.GetLinkedViewUniversalID(), &viewID));
        KVViewFolder linked;
        ASSERT_EQ(KVNOERROR, link.GetLinkedView(&linked));
        EXPECT_TRUE(SameUNID(*linked.GetUniversalID(), &viewID));
    }
    EXPECT_EQ("by IDs", Str(KVViewLink(links[1]).GetDescription()));
    // IDs that name no view are refused by the link's construction.
    UNIVERSALNOTEID zero = {};
    // An all-zero view ID and, below, a null pointer to one are treated alike. The replica ID is a
    // good one in both calls, so the view ID alone causes the refusal.
    EXPECT_EQ(KVERR_INVALID_PARAMETER, ThrownBy([&] {
                  rt.CreateViewLink(target_.GetReplicaID(), &zero, KVString("x"), &Session(), nullptr,
                                    nullptr);
              }));
    EXPECT_EQ(KVERR_INVALID_PARAMETER, ThrownBy([&] {
                  rt.CreateViewLink(target_.GetReplicaID(), nullptr, KVString("x"), &Session(), nullptr,
                                    nullptr);
              }));
    // The exception comes before anything is inserted: the three loaded links are still all there
    // are.
    EXPECT_EQ(3u, Found(rt, KVRTTYPE_VIEW_LINK).size());
}

// Every anchor-link form, with and without a view folder, through the item
// and the container handle, names the anchor and leads to its document.
TEST_F(CreateFormsTest, AnchorLinksOfEveryFormFindTheirAnchorAfterReload) {
    // The target must be complete before any link is made: the anchor "here" goes into the Body of
    // doc_, the document is saved, and only then is its universal ID read for the forms that work
    // from IDs.
    KVRichText targetBody;
    ASSERT_EQ(KVNOERROR, doc_.CreateItem(KVString("Body"), &targetBody, 0, KVITEMOPTION_REFUSE_SAME_NAME));
    ASSERT_EQ(KVNOERROR, targetBody.Append(KVString("before"), 0));
    KVAnchorLocation location;
    ASSERT_EQ(KVNOERROR, targetBody.CreateAnchorLocation(KVString("here"), nullptr, &location));
    ASSERT_EQ(KVNOERROR, doc_.Save());
    const UNIVERSALNOTEID docID = *doc_.GetUniversalID();
    const tagTIMEDATE replica = target_.GetReplicaID();
    using Make = std::function<KVSTATUS(KVRichText &)>;
    // Nine forms, four on the item and five on the container. A null KVViewFolder or a null view
    // ID stands for a link without a view. The lambdas capture by reference, so they may be called
    // only while this test's locals live.
    const std::vector<std::pair<const char *, Make>> forms = {
        {"view and location, item",
         [&](KVRichText &rt) { return rt.CreateAnchorLink(KVViewFolder(), location, nullptr, nullptr); }},
        {"location, item", [&](KVRichText &rt) { return rt.CreateAnchorLink(location, nullptr, nullptr); }},
        {"document and text, item",
         [&](KVRichText &rt) { return rt.CreateAnchorLink(doc_, KVString("here"), nullptr, nullptr); }},
        {"IDs, item",
         [&](KVRichText &rt) {
             // The description "d" and the anchor name "here" are both strings and could be
             // swapped without a compile error. They differ so that the check of the anchor text
             // after reload would show it.
             return rt.CreateAnchorLink(replica, nullptr, &docID, KVString("d"), KVString("here"), &Session(),
                                        nullptr, nullptr);
         }},
        {"view and location, container",
         [&](KVRichText &rt) {
             return Top(rt).CreateAnchorLink(KVViewFolder(), location, nullptr, nullptr);
         }},
        {"location, container",
         [&](KVRichText &rt) { return Top(rt).CreateAnchorLink(location, nullptr, nullptr); }},
        {"view, document and text, container",
         [&](KVRichText &rt) {
             return Top(rt).CreateAnchorLink(KVViewFolder(), doc_, KVString("here"), nullptr, nullptr);
         }},
        {"document and text, container",
         [&](KVRichText &rt) { return Top(rt).CreateAnchorLink(doc_, KVString("here"), nullptr, nullptr); }},
        {"IDs, container",
         [&](KVRichText &rt) {
             return Top(rt).CreateAnchorLink(replica, nullptr, &docID, KVString("d"), KVString("here"),
                                             &Session(), nullptr, nullptr);
         }},
    };
    // All forms append to one Body in table order, which makes links[i] the work of forms[i]
    // below. EXPECT lets the rest run after one has failed and names the failing form.
    const NOTEID id = SavedWith([&](KVRichText &rt) {
        for (const auto &form : forms)
            EXPECT_EQ(KVNOERROR, form.second(rt)) << form.first;
    });
    Opened saved = Open(id);
    KVRichText &rt = saved.rt;
    std::vector<KVRTObject> links = Found(rt, KVRTTYPE_ANCHOR_LINK);
    // Fatal on purpose: with a link missing, links and forms would no longer match by index, and
    // the traces below would name the wrong form.
    ASSERT_EQ(forms.size(), links.size());
    // All the links lead into the same database, so it is opened once, through the first link, and
    // stays open while the loop opens the documents.
    KVDatabase linkedDb;
    ASSERT_EQ(KVNOERROR, KVAnchorLink(links[0]).GetLinkedDatabase(&linkedDb));
    ASSERT_EQ(KVNOERROR, linkedDb.Open());
    for (size_t i = 0; i < links.size(); ++i) {
        SCOPED_TRACE(forms[i].first);
        KVAnchorLink link(links[i]);
        // The IDs run from 0 to 8 in insertion order, across item and container forms alike.
        EXPECT_EQ(i, link.GetLinkID());
        EXPECT_EQ("here", Str(link.GetAnchorText()));
        EXPECT_TRUE(SameUNID(link.GetLinkedDocumentUniversalID(), &docID));
        KVDocument target;
        ASSERT_EQ(KVNOERROR, link.GetLinkedDocument(&target));
        ASSERT_EQ(KVNOERROR, target.Open());
        // Note IDs are compared after opening, so the link has led to the stored document itself
        // and not merely to a matching universal ID.
        EXPECT_EQ(doc_.GetNoteID(), target.GetNoteID());
    }
    // An anchor location in no rich text names no document; a null one
    // names nothing. Both are thrown by the link's construction.
    EXPECT_EQ(KVERR_ANCHOR_LOCATION_NOT_IN_RICH_TEXT,
              ThrownBy([&] { rt.CreateAnchorLink(KVAnchorLocation(KVString("free")), nullptr, nullptr); }));
    EXPECT_EQ(KVERR_INVALID_PARAMETER,
              ThrownBy([&] { Top(rt).CreateAnchorLink(KVAnchorLocation(), nullptr, nullptr); }));
    KVRichText empty;
    // The location is the valid one used above, so the handle without a body is what is refused,
    // and by a returned status, not an exception.
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, empty.CreateAnchorLink(location, nullptr, nullptr));
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, KVRTContainer().CreateAnchorLink(location, nullptr, nullptr));
}

TEST_F(CreateFormsTest, DatabaseAndDocumentLinksFromIDsAndWithoutAViewFolderLeadToTheirTargets) {
    const NOTEID id = SavedWith([&](KVRichText &rt) {
        // The order of these five calls is what the index checks below rely on: two database links
        // first, then three document links, with item and container forms mixed.
        ASSERT_EQ(KVNOERROR, rt.CreateDatabaseLink(target_.GetReplicaID(), KVString("db"), &Session(),
                                                   nullptr, nullptr));
        ASSERT_EQ(KVNOERROR, Top(rt).CreateDatabaseLink(target_, nullptr, nullptr));
        ASSERT_EQ(KVNOERROR, rt.CreateDocumentLink(doc_, nullptr, nullptr));
        ASSERT_EQ(KVNOERROR, Top(rt).CreateDocumentLink(doc_, nullptr, nullptr));
        ASSERT_EQ(KVNOERROR,
                  Top(rt).CreateDocumentLink(target_.GetReplicaID(), nullptr, doc_.GetUniversalID(),
                                             KVString("doc"), &Session(), nullptr, nullptr));
    });
    Opened saved = Open(id);
    KVRichText &rt = saved.rt;
    // The general link type finds database and document links in one pass, in document order;
    // GetType then tells the concrete type of each.
    std::vector<KVRTObject> links = Found(rt, KVRTTYPE_LINK);
    ASSERT_EQ(5u, links.size());
    EXPECT_EQ(KVRTTYPE_DATABASE_LINK, links[0].GetType());
    EXPECT_EQ(KVRTTYPE_DATABASE_LINK, links[1].GetType());
    EXPECT_EQ("db", Str(KVDatabaseLink(links[0]).GetDescription()));
    KVDatabase linked;
    // Follows the link that was made from a replica ID alone. Reading the title of the opened
    // database shows that the ID led to the fixture's database.
    ASSERT_EQ(KVNOERROR, KVDatabaseLink(links[0]).GetLinkedDatabase(&linked));
    ASSERT_EQ(KVNOERROR, linked.Open());
    EXPECT_EQ("Targets", Str(linked.GetTitle()));
    // Indexes 2 to 4 are the document links: two made from the document object and one from IDs
    // with a null view ID. They must all end at the same note.
    for (size_t i = 2; i < links.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(KVRTTYPE_DOCUMENT_LINK, links[i].GetType());
        KVDocument followed;
        ASSERT_EQ(KVNOERROR, KVDocumentLink(links[i]).GetLinkedDocument(&followed));
        ASSERT_EQ(KVNOERROR, followed.Open());
        EXPECT_EQ(doc_.GetNoteID(), followed.GetNoteID());
    }
    // A replica ID of zeros names no database. Like the zero view ID of a view link, it is thrown
    // as an invalid parameter.
    tagTIMEDATE zero = {};
    EXPECT_EQ(KVERR_INVALID_PARAMETER,
              ThrownBy([&] { rt.CreateDatabaseLink(zero, KVString("x"), &Session(), nullptr, nullptr); }));
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, KVRichText().CreateDocumentLink(doc_, nullptr, nullptr));
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, KVRTContainer().CreateDocumentLink(doc_, nullptr, nullptr));
}

// The container handle puts links into any container: here a table cell.
TEST_F(CreateFormsTest, TheContainerHandleCreatesLinksInsideATableCell) {
    const NOTEID id = SavedWith([&](KVRichText &rt) {
        KVTable table;
        ASSERT_EQ(KVNOERROR, rt.CreateTable(1, 2, nullptr, &table));
        KVRTObject cell;
        ASSERT_EQ(KVNOERROR, KVRTContainer(table).FindFirst(37, &cell));
        // Wrapping the found cell as a container makes the cell the place of insertion; with a
        // null cursor the link goes to the end of that cell.
        KVRTContainer inCell(cell);
        KVDocumentLink made;
        ASSERT_EQ(KVNOERROR, inCell.CreateDocumentLink(doc_, nullptr, &made));
        // Comparing the body pointers shows that the link's direct parent is this very cell, not
        // the table or the top container.
        EXPECT_EQ(cell.GetRTObjectBody(), made.GetRTObjectBody()->GetParentBody());
    });
    Opened saved = Open(id);
    // The search starts at the top container and has to reach down into the table to meet the
    // link.
    KVRTObject link = OnlyOne(saved, KVRTTYPE_DOCUMENT_LINK);
    ASSERT_FALSE(link.IsNull());
    // After reload the bodies are new, so the parent can't be compared by pointer; its type must
    // be the one the cell was looked up by.
    EXPECT_EQ(37u, link.GetRTObjectBody()->GetParentBody()->GetType());
}

TEST_F(CreateFormsTest, AURLLinkComputedByAFormulaIsBoldUnderlinedAndKeepsItsFormula) {
    const NOTEID id = NoteWithText();
    {
        Opened o = Open(id, true);
        KVRichText &rt = o.rt;
        KVRTCursor &start = o.start, &end = o.end;
        KVURLLink made;
        ASSERT_EQ(KVNOERROR,
                  rt.CreateURLLinkFormula(KVFormula("\"http://\" + @UserName"), &start, &end, &made));
        EXPECT_NE(nullptr, made.GetRTObjectBody()->GetParentBody());
        // Inside the new link no second one may go; the result is left alone.
        KVURLLink untouched;
        KVRTCursor in, inEnd;
        // The range covers the first character of the link's own text, "two", so it lies wholly
        // inside the link.
        ASSERT_EQ(KVNOERROR, made.GetCursor(&in));
        inEnd = in + 1;
        EXPECT_EQ(KVERR_INVALID_HOT_REGION,
                  Top(rt).CreateURLLinkFormula(KVFormula("\"x\""), &in, &inEnd, &untouched));
        EXPECT_TRUE(untouched.IsNull());
        // A formula without code computes no address: nothing is wrapped.
        KVRTCursor all, last;
        ASSERT_EQ(KVNOERROR, rt.GetCursor(&all));
        // The cursors end up around "ne" in "one", ahead of the link. The range itself is
        // acceptable, which leaves the null formula as the reason for the refusal.
        all = all + 1;
        last = all + 2;
        // This form returns a status for a null formula, where the action hotspot and pop-up forms
        // throw.
        EXPECT_EQ(KVERR_NULL_POINTER_PARAMETER,
                  rt.CreateURLLinkFormula(KVFormula(), &all, &last, &untouched));
        EXPECT_TRUE(untouched.IsNull());
        // A URL link counts as a hotspot. Just the first one is there, so neither refused call
        // wrapped anything.
        EXPECT_EQ(1u, Found(rt, KVRTTYPE_HOTSPOT).size());
        ASSERT_EQ(KVNOERROR, o.note.Save());
    }
    Opened saved = Open(id);
    KVRTObject found = OnlyOne(saved, 27);
    ASSERT_FALSE(found.IsNull());
    KVURLLink link(found);
    EXPECT_EQ(1, link.IsURLFormula());
    KVFormula back;
    ASSERT_EQ(KVNOERROR, link.GetURLFormula(&back));
    EXPECT_EQ("\"http://\" + @UserName", Str(back.GetText()));
    KVString inside;
    ASSERT_EQ(KVNOERROR, link.GetText(&inside));
    EXPECT_EQ("two", Str(inside));
    KVRTCursor at;
    ASSERT_EQ(KVNOERROR, link.GetCursor(&at));
    KVFontStyle style;
    // One step past the start of the link, the cursor stands within the text it wraps, whose style
    // is wanted.
    ASSERT_EQ(KVNOERROR, link.GetFontStyle(at + 1, &style));
    // The mask 5 is 4 + 1, two attribute bits that must both be set, while other bits are ignored:
    // attributes of 7 give 7 & 5 = 5 and pass, attributes of 1 give 1 and fail.
    EXPECT_EQ(5u, style.GetAttributes() & 5u);
}

} // namespace
