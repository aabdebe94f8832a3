// A subform's action bar: built through the subform's handle, saved with
// the subform, read back equal, and carrying the database's shared actions.
#include <cstdint>
#include <string>
#include <vector>

#include "forms_fixture.h"
#include "kvapi/agents/actions/kvaction.h"
#include "kvapi/agents/simpleactions/kvsact_2.h"
#include "kvapi/design/forms/kvsbform.h"

namespace notetest {
namespace {

// Builds action bars for subforms, stores them and compares what comes back, for actions of the
// subform's own and for ones shared across the database. A bar is fetched with GetActions, filled,
// handed back with SetActions and written by saving the subform; the reopened subform is then
// asked for its bar again. Simple action lists are compared by their encoded bytes, and whole bars
// by the stored item. The shared-actions note must exist before a bar can take actions from it,
// and it is read again at the end to see a change arrive.
class SubformActionsTest : public DesignTest {
protected:
    // Gives the data of the first item of that name, or an empty string if there is none, so an
    // absent item and an item without data look the same to the caller.
    std::string Stored(NOTEID id, const char *name) {
        const auto items = ItemsNamed(ReadNote(id), name);
        return items.empty() ? std::string() : items[0].data;
    }
    // A new list is built on each call, so the expected value in a comparison is independent of
    // the list that went into the bar.
    static KVSimpleActions TwoSimpleActions() {
        KVSimpleActions list;
        list.Append(KVSimpleAction(KVSIMPLEACTIONTYPE_MARK_READ));
        KVSimpleSendReplyAction reply;
        reply.SetMessageBody("Seen");
        list.Append(reply);
        return list;
    }
    static std::string ListBytes(const KVSimpleActions &list) {
        // The list is written into 16-bit words, and the extra word covers an odd size: 11 bytes
        // give 11 / 2 + 1 = 6 words, room for 12 bytes. The real length is taken from the end
        // pointer that Update sets.
        std::vector<uint16_t> buffer(list.GetSize() / 2 + 1);
        void *end = nullptr;
        EXPECT_EQ(KVNOERROR, list.Update(buffer.data(), &end));
        return Bytes(buffer.data(), static_cast<char *>(end) - reinterpret_cast<char *>(buffer.data()));
    }
};

// Every code kind goes into the bar, with the bar's own look; what comes
// back after a save is what was put in, and saving it again unchanged
// writes the same bytes.
TEST_F(SubformActionsTest, ABarIsBuiltSavedAndReadBackEqual) {
    KVSubform subform;
    ASSERT_EQ(KVNOERROR, db_.CreateSubform(KVString("Address"), &subform));
    {
        Quiet quiet;
        EXPECT_EQ(KVERR_NULL_POINTER_PARAMETER, subform.GetActions(nullptr));
    }
    KVActions bar;
    ASSERT_EQ(KVNOERROR, subform.GetActions(&bar));
    EXPECT_EQ(0u, bar.GetCount()); // unlike a form's, a subform's new bar has no system actions
    KVOrielScript script;
    script.SetSource(KVString("Sub Click\nEnd Sub"));
    KVJavaScript js;
    // The script is filed under event 0 and has to be asked for under the same event after the
    // reload.
    ASSERT_EQ(KVNOERROR, js.SetScript(KVString("alert('x')"), static_cast<KVJSEVENT>(0)));
    ASSERT_EQ(KVNOERROR, bar.Append(KVAction(KVString("Formula"), KVFormula("FIELD Seen := 1"))));
    ASSERT_EQ(KVNOERROR, bar.Append(KVAction(KVString("Script"), script)));
    ASSERT_EQ(KVNOERROR, bar.Append(KVAction(KVString("Simple"), TwoSimpleActions())));
    ASSERT_EQ(KVNOERROR, bar.Append(KVAction(KVString("Web"), js)));
    ASSERT_EQ(KVNOERROR, bar.SetActionBarBackgroundColor(KVColor(200u, 10u, 20u)));
    ASSERT_EQ(KVNOERROR, bar.SetActionBarButtonHeight(12));
    // The bar is filled first and handed over complete, so the save below writes all four actions
    // and the two look settings.
    ASSERT_EQ(KVNOERROR, subform.SetActions(bar));
    KVSubform again = SaveAndReopen(subform);
    // These bytes are kept as the reference for the unchanged second save further down.
    const std::string stored = Stored(again.GetNoteID(), "$V5ACTIONS");
    EXPECT_FALSE(stored.empty());
    EXPECT_FALSE(Stored(again.GetNoteID(), "$ACTIONS").empty());

    KVActions back;
    ASSERT_EQ(KVNOERROR, again.GetActions(&back));
    // The loop and the reads below index up to 3, so the test must stop here if an action is
    // missing.
    ASSERT_EQ(4u, back.GetCount());
    const struct {
        const char *title;
        KVACTIONTYPE type;
    } expected[] = {{"Formula", KVACTIONTYPE_FORMULA},
                    {"Script", KVACTIONTYPE_ORIELSCRIPT},
                    {"Simple", KVACTIONTYPE_SIMPLEACTIONS},
                    {"Web", KVACTIONTYPE_JAVASCRIPT}};
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(expected[i].title, Str(back[i].GetTitle())) << i;
        EXPECT_EQ(expected[i].type, back[i].GetActionType()) << i;
    }
    KVFormula formula;
    ASSERT_EQ(KVNOERROR, back[0].GetFormula(&formula));
    EXPECT_EQ("FIELD Seen := 1", Str(formula.GetText()));
    KVOrielScript scriptBack;
    ASSERT_EQ(KVNOERROR, back[1].GetOrielScript(&scriptBack));
    EXPECT_EQ("Sub Click\nEnd Sub", Str(scriptBack.GetSource()));
    KVSimpleActions simple;
    ASSERT_EQ(KVNOERROR, back[2].GetSimpleActions(&simple));
    // Comparing encoded bytes checks the kinds, their order and the reply's message text together.
    EXPECT_EQ(ListBytes(TwoSimpleActions()), ListBytes(simple));
    KVJavaScript jsBack;
    ASSERT_EQ(KVNOERROR, back[3].GetJavaScript(&jsBack));
    EXPECT_EQ("alert('x')", Str(jsBack.GetScript(static_cast<KVJSEVENT>(0))));
    EXPECT_EQ(200u, back.GetActionBarBackgroundColor().GetRedValue());
    EXPECT_EQ(12u, back.GetActionBarButtonHeight());

    // Handed back unchanged, the bar is stored byte for byte as before.
    ASSERT_EQ(KVNOERROR, again.SetActions(back));
    // SaveAndReopen closes the handle it is given, so the test moves on to a new handle after each
    // save: subform, again, third, bare.
    KVSubform third = SaveAndReopen(again);
    EXPECT_EQ(stored, Stored(third.GetNoteID(), "$V5ACTIONS"));

    // A null bar takes both items away.
    ASSERT_EQ(KVNOERROR, third.SetActions(KVActions()));
    KVSubform bare = SaveAndReopen(third);
    EXPECT_TRUE(ItemsNamed(ReadNote(bare.GetNoteID()), "$V5ACTIONS").empty());
    EXPECT_TRUE(ItemsNamed(ReadNote(bare.GetNoteID()), "$ACTIONS").empty());
}

// The database's shared actions go into a subform's bar by their numbers;
// a change made to one through the subform reaches the shared-actions note
// when the subform is saved.
TEST_F(SubformActionsTest, SharedActionsAreCarriedIntoTheBar) {
    KVActions made;
    ASSERT_EQ(KVNOERROR, made.Append(KVAction(KVString("Approve"), KVFormula("1"))));
    ASSERT_EQ(KVNOERROR, made.Append(KVAction(KVString("Archive"), TwoSimpleActions())));
    // The shared actions are created before the subform's bar is built, since the bar takes them
    // from the note this call makes.
    ASSERT_EQ(KVNOERROR, db_.CreateSharedActions(made, nullptr));

    KVSubform subform;
    ASSERT_EQ(KVNOERROR, db_.CreateSubform(KVString("Footer"), &subform));
    KVActions bar;
    ASSERT_EQ(KVNOERROR, subform.GetActions(&bar));
    // The subform's own action goes in first, so the shared ones land at positions 1 and 2 of the
    // bar.
    ASSERT_EQ(KVNOERROR, bar.Append(KVAction(KVString("Own"), KVFormula("2"))));
    {
        KVNote note;
        ASSERT_EQ(KVNOERROR, Db()->GetDesignNote(KVString("$ACTIONS"), 0x70004, &note, KVString("")));
        ASSERT_EQ(KVNOERROR, note.Open(0));
        KVActions shared(note);
        ASSERT_EQ(2u, shared.GetCount());
        // The actions are appended while their note is still open; it is closed only after both
        // are in the bar.
        ASSERT_EQ(KVNOERROR, bar.Append(shared[0]));
        ASSERT_EQ(KVNOERROR, bar.Append(shared[1]));
        note.Close();
    }
    ASSERT_EQ(KVNOERROR, subform.SetActions(bar));
    KVSubform again = SaveAndReopen(subform);
    KVActions back;
    ASSERT_EQ(KVNOERROR, again.GetActions(&back));
    ASSERT_EQ(3u, back.GetCount());
    EXPECT_FALSE(back[0].IsShared());
    const char *titles[] = {"Approve", "Archive"};
    for (uint32_t i = 0; i < 2; ++i) {
        EXPECT_EQ(titles[i], Str(back[1 + i].GetTitle()));
        EXPECT_TRUE(back[1 + i].IsShared());
        // The numbers start at 1 and follow the order of creation: back[1] is "Approve" with
        // number 1, back[2] is "Archive" with number 2.
        EXPECT_EQ(i + 1, back[1 + i].GetSharedActionID());
    }
    KVSimpleActions simple;
    ASSERT_EQ(KVNOERROR, back[2].GetSimpleActions(&simple));
    EXPECT_EQ(ListBytes(TwoSimpleActions()), ListBytes(simple));

    // Position 1 is the shared "Approve", whose formula was "1". SetActions is not called again:
    // changing the action taken from the bar is enough for the save to pick it up.
    ASSERT_EQ(KVNOERROR, back[1].SetFormula(KVFormula("5")));
    Check(again.Save(), "Save");
    // The subform is closed before the shared note is opened, so the check below reads what the
    // save stored.
    again.Close();
    KVNote note;
    ASSERT_EQ(KVNOERROR, Db()->GetDesignNote(KVString("$ACTIONS"), 0x70004, &note, KVString("")));
    ASSERT_EQ(KVNOERROR, note.Open(0));
    KVActions shared(note);
    // Still two actions: the save changed the existing one and did not add another.
    ASSERT_EQ(2u, shared.GetCount());
    KVFormula code;
    ASSERT_EQ(KVNOERROR, shared[0].GetFormula(&code));
    EXPECT_EQ("5", Str(code.GetText()));
    note.Close();
}

} // namespace
} // namespace notetest
