// Action bars: actions in memory, the bar's list, reading and writing the
// "$ACTIONS" and "$V5ACTIONS" items of design notes, and the view design's
// bar.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "../views/views_fixture.h"
#include "folio/cdaction.h"
#include "folio/ods.h"
#include "kvapi/agents/actions/kvaction.h"
#include "kvapi/agents/simpleactions/kvsact_2.h"
#include "kvapi/agents/simpleactions/kvsfield.h"
#include "kvapi/design/forms/kvform.h"
#include "kvapi/design/forms/kvpage.h"
#include "kvapi/design/forms/kvsbform.h"
#include "testutil.h"

namespace {

using kvtest::Bytes;
using kvtest::RawItem;
using kvtest::ThrownBy;

// Type given to each raw bar item the tests store. The item's data does not include it, so offsets
// into a value returned by Stored() count from the first byte of the bar record.
constexpr WORD kComposite = 1;

// Packed record fields are copied before they are compared.
uint32_t FlagsOf(const KVActionBody &body) {
    // EXPECT_EQ takes its operands by const reference, and a reference to a field of a packed
    // record may be misaligned. Returning a local copy gives the macro an ordinary aligned value.
    uint32_t flags = body.GetRecord().Flags;
    return flags;
}
uint32_t BarFlagsOf(const KVActions &bar) {
    uint32_t flags = bar.GetActionsBody()->GetActionBarRecord().Flags;
    return flags;
}

// Built from pointer and byte count, not from a terminated string, so a zero byte inside the text
// takes part in the comparison and no terminator is needed.
std::string Text(const KVString &s) {
    return std::string(s.GetTextPtr(), s.GetByteCount());
}

// Record images, packed as stored.
std::string BarRecord() {
    // The record starts all zero and only the fields a test depends on are set, so the image is
    // the same on each call. OlderItemReadsOptionalRecordsAndWritesOnlyItsOwn compares it byte for
    // byte with what a save wrote, so a value the library does not write back unchanged would
    // break that test.
    CDACTIONBAR bar = {};
    bar.Signature = 0xBD;
    bar.Length = sizeof bar;
    bar.BackColor = 15;
    bar.LineStyle = 1;
    bar.BorderStyle = 1;
    bar.Flags = 1;
    bar.FontID = 0x09000001u;
    bar.BtnHeight = 8;
    bar.HeightSpc = 2;
    return Bytes(&bar, sizeof bar);
}

std::string BarExtRecord() {
    // Follows the bar record in a "$V5ACTIONS" value. A newer item without it is refused as
    // damaged, while an "$ACTIONS" value may leave it out. The colour fields stay zero here.
    CDACTIONBAREXT ext = {};
    ext.Signature = SIG_CD_ACTIONBAREXT;
    ext.Length = sizeof ext;
    ext.Spare = 36;
    return Bytes(&ext, sizeof ext);
}

// Brings a string to an even length with one zero byte, as the parts of a stored value are laid
// out. Length fields for names and titles keep the size before padding: "T" is stored as two bytes
// but its TitleLen is 1.
std::string Pad(std::string s) {
    if (s.size() & 1)
        s.push_back('\0');
    return s;
}

// An action record of the type with title and data (padded), no hide-when.
std::string ActionRecord(WORD type, const std::string &title, const std::string &data, DWORD flags = 0x19F) {
    // The hide-when length, FormulaLen, stays zero, which is what makes the record one without a
    // hide-when formula. DamagedStoredFormulaCodeIsALibraryStatus writes that field afterwards to
    // turn the data into one.
    CDACTION action = {};
    action.Signature = SIG_CD_ACTION;
    action.Type = type;
    action.Flags = flags;
    action.TitleLen = static_cast<WORD>(title.size());
    // Unlike TitleLen, the record length counts the padding. For the title "Run" and no data,
    // TitleLen is 3 and Length is the size of CDACTION plus 4, so a reader stepping by Length
    // lands on the next record.
    action.Length = static_cast<DWORD>(sizeof action + Pad(title).size() + Pad(data).size());
    return Bytes(&action, sizeof action) + Pad(title) + Pad(data);
}

// An image companion: the resource record, a zero replica ID and the name. The name's size appears
// twice, in Length1 and as part of Header.Length, and the two must agree;
// LyingLengthsAreRefusedWhenTheBarIsRead puts them at odds. A pad byte added at the end is counted
// in neither.
std::string ImageGroup(const std::string &name) {
    CDRESOURCE resource = {};
    resource.Header.Signature = SIG_CD_RESOURCE;
    resource.Header.Length = static_cast<WORD>(sizeof resource + sizeof(TIMEDATE) + name.size());
    resource.Type = 3;
    resource.ResourceClass = 19;
    resource.Length1 = static_cast<WORD>(name.size());
    TIMEDATE replica = {};
    return Pad(Bytes(&resource, sizeof resource) + Bytes(&replica, sizeof replica) + name);
}

// The target-frame companion. As with the image group, Length covers the fixed part and the name
// without padding: "frame" gives a FormulaLength of 5, and Pad works on the whole record
// afterwards.
std::string FrameGroup(const std::string &name) {
    FRAME_FORMULA_RECORD frame = {};
    frame.Signature = SIG_FRAME_FORMULA;
    frame.Length = static_cast<WORD>(sizeof frame + name.size());
    frame.FormulaLength = static_cast<WORD>(name.size());
    return Pad(Bytes(&frame, sizeof frame) + name);
}

// Eight bytes in all, matching the 8 in its header: two words of header and four bytes of fill.
// The fill character lets a test tell which of several extra records a save kept.
std::string ExtraRecord(char fill) {
    WORD header[2] = {SIG_CD_ACTIONEXTRA, 8};
    return Bytes(header, sizeof header) + std::string(4, fill);
}

// Data of a system-command action: two words, the command first and the platform id second, four
// bytes in all, so ActionRecord adds no padding to them.
std::string SystemCommand(WORD command, WORD id) {
    WORD words[2] = {command, id};
    return Bytes(words, sizeof words);
}

class ActionsTest : public viewtest::ViewTest {
protected:
    // A design note of the class and design letters, stored and opened.
    KVNote OpenDesign(WORD noteClass, const std::string &letters, std::vector<RawItem> items = {}) {
        // The items came in by value, so adding the title and flags changes only this copy. Each
        // note made here has the title "Element"; the tests tell them apart by note ID.
        items.push_back(viewtest::Text("$TITLE", "Element"));
        items.push_back(viewtest::Text("$Flags", letters));
        NOTEID id = StoreNote(noteClass, items);
        KVNote note(Db(), id);
        // The ASSERT macros return from a void function, so a helper that returns a note has to
        // use EXPECT. After a failure the note is still returned, possibly not open, and the
        // test's later checks fail too.
        EXPECT_EQ(KVNOERROR, note.Open(0));
        return note;
    }
    KVNote Reopen(KVNote &note) {
        // The ID is taken while the note is still open. A fresh handle is then bound to it, so
        // what a test reads next comes from storage. Nothing is saved here: a caller that wants
        // its changes back must call Save first.
        NOTEID id = note.GetNoteID();
        note.Close();
        KVNote again(Db(), id);
        EXPECT_EQ(KVNOERROR, again.Open(0));
        return again;
    }
    // The stored value (after the type word) of the item, "" when missing.
    std::string Stored(NOTEID id, const char *name) {
        // Answers the first item of the name only, so a doubled item goes unnoticed here;
        // ItemCount is the check for that. An item whose data is empty looks the same as a missing
        // one.
        for (const RawItem &item : ReadNote(id))
            if (item.name == name)
                return item.data;
        return "";
    }
    // The saved shared-actions note, open, of a new database "other.vdb"
    // (opened into *other) whose one action has the title.
    KVNote OtherSharedActions(KVDatabase *other, const char *title) {
        kvtest::CreatePlatformDatabase("other.vdb");
        kvtest::Check(Session().GetDatabase("other.vdb", other, KVString()), "GetDatabase");
        kvtest::Check(other->Open(), "Open");
        // Design notes are signed on save and this process has no ID, so signing must be off on
        // this database before the Save below.
        other->GetDatabaseBody()->SetSignDesignNotes(0);
        KVActions actions;
        kvtest::Check(actions.Append(KVAction(KVString(title), KVFormula("9"))), "Append");
        KVNote source;
        // The note belongs to *other, which is why the caller supplies the database handle and
        // keeps it in scope for as long as it uses the returned note.
        kvtest::Check(other->CreateSharedActions(actions, &source), "CreateSharedActions");
        // CreateSharedActions leaves the saving to its caller when it is given an output handle,
        // so without this call the new database would hold no stored shared-actions note.
        kvtest::Check(source.Save(0), "Save");
        return source;
    }
    // Counts in the stored note, not in an open one. The tests use it to show that a save replaced
    // an item instead of adding a second one of the same name, which reading the bar alone would
    // not reveal.
    int ItemCount(NOTEID id, const char *name) {
        int count = 0;
        for (const RawItem &item : ReadNote(id))
            count += item.name == name;
        return count;
    }
    // A form whose bar (with the system actions first when createDefaults
    // is non-zero) holds the action, saved and opened again.
    KVNote FormWithStoredBar(const KVAction &action, int createDefaults) {
        // Class 0x0004 with no design letters is a form in these tests. With createDefaults 1 the
        // bar ends up with seven actions, the six system commands and then the given one at index
        // 6.
        KVNote form = OpenDesign(0x0004, "");
        KVActions bar;
        // Load ties the bar to the note before anything is appended, and SetNewActions then gives
        // the bar back to the same note. The reopened note is returned, so callers start from a
        // bar that has been through storage.
        EXPECT_EQ(KVNOERROR, bar.Load(form.GetNoteBody(), createDefaults));
        EXPECT_EQ(KVNOERROR, bar.Append(action));
        EXPECT_EQ(KVNOERROR, bar.SetNewActions(form.GetNoteBody()));
        EXPECT_EQ(KVNOERROR, form.Save(0));
        return Reopen(form);
    }
    // The bar of one stored item read alone.
    KVActions ItemBar(KVNote &note, const char *name) {
        // Reads one named item directly instead of going through Load, so the newer and older
        // items can be checked apart from each other. A damaged value raises nothing here; the
        // tests see its status at the first GetCount, when the records are parsed.
        KVItem item;
        EXPECT_EQ(KVNOERROR, note.GetNoteBody()->GetItem(KVString(name), &item));
        return KVActions(item);
    }
    // The design element "Element" opened through its own handle (a view
    // by its note, the others by name).
    KVSTATUS OpenElement(NOTEID id, KVViewFolder *view) { return OpenView(id, view); }
    // These overloads exist for CheckHeldBar, which calls OpenElement with whatever handle type it
    // was instantiated for. The ID is unnamed because a lookup by name has no use for it; it keeps
    // the call the same for all the handle types.
    KVSTATUS OpenElement(NOTEID, KVForm *form) {
        return Opened(db_.GetForm(KVString("Element"), form), form);
    }
    KVSTATUS OpenElement(NOTEID, KVSubform *subform) {
        return Opened(db_.GetSubform(KVString("Element"), subform), subform);
    }
    KVSTATUS OpenElement(NOTEID, KVPage *page) {
        return Opened(db_.GetPage(KVString("Element"), page), page);
    }
    // A failed lookup is passed on as it is, so Open is not tried on a handle the lookup did not
    // fill and the first status is the one reported.
    KVSTATUS Opened(KVSTATUS found, KVNote *note) { return found != KVNOERROR ? found : note->Open(0); }
    // A bar taken from the element, given back through SetActions and held
    // across a save, takes two more actions (the element saved after each);
    // with storedFirst the element's bar is stored once before. The element
    // read again has both actions in both of its bar items.
    template <class Handle> void CheckHeldBar(NOTEID id, bool storedFirst) {
        Db()->SetSignDesignNotes(0); // design notes are signed on save; this process has no ID
        Handle element;
        // A failed ASSERT leaves only this helper. The calling test goes on, so its clean-up of
        // the element still runs and later kinds are still tried.
        ASSERT_EQ(KVNOERROR, OpenElement(id, &element));
        if (storedFirst) {
            KVActions first;
            ASSERT_EQ(KVNOERROR, element.GetActions(&first));
            ASSERT_EQ(KVNOERROR, first.Append(KVAction(KVString("stored"), KVFormula("1"))));
            ASSERT_EQ(KVNOERROR, element.SetActions(first));
            ASSERT_EQ(KVNOERROR, element.Save(0));
            element.Close();
            ASSERT_EQ(KVNOERROR, OpenElement(id, &element));
        }
        KVActions bar;
        ASSERT_EQ(KVNOERROR, element.GetActions(&bar));
        // The count differs with the starting point, so positions are taken relative to it. For a
        // view with a new bar it is 6 and the two actions land at 6 and 7; with a stored bar it is
        // 7 and they land at 7 and 8.
        const uint32_t before = bar.GetCount();
        ASSERT_EQ(KVNOERROR, bar.Append(KVAction(KVString("first"), KVFormula("1 + 1"))));
        ASSERT_EQ(KVNOERROR, element.SetActions(bar));
        ASSERT_EQ(KVNOERROR, element.Save(0));
        // The heart of the check: this change is made after SetActions and after a save, and the
        // bar is not given back again. If SetActions had only copied the bar into the element,
        // "second" would be missing below.
        ASSERT_EQ(KVNOERROR, bar.Append(KVAction(KVString("second"), KVFormula("1 + 1"))));
        ASSERT_EQ(KVNOERROR, element.Save(0));
        element.Close();

        Handle again;
        ASSERT_EQ(KVNOERROR, OpenElement(id, &again));
        KVActions stored;
        ASSERT_EQ(KVNOERROR, again.GetActions(&stored));
        ASSERT_EQ(before + 2, stored.GetCount());
        EXPECT_EQ("first", Text(stored[before].GetTitle()));
        EXPECT_EQ("second", Text(stored[before + 1].GetTitle()));
        // The ID is read before Close, and the item counts are taken from the stored note after
        // it.
        const NOTEID noteID = again.GetNoteID();
        again.Close();
        EXPECT_EQ(1, ItemCount(noteID, "$V5ACTIONS"));
        EXPECT_EQ(1, ItemCount(noteID, "$ACTIONS"));
        // The element's own GetActions answers one bar, so the older item is read through a plain
        // note handle. This shows that the late change reached "$ACTIONS" as well as "$V5ACTIONS".
        KVNote raw(Db(), noteID);
        ASSERT_EQ(KVNOERROR, raw.Open(0));
        KVActions older = ItemBar(raw, "$ACTIONS");
        ASSERT_EQ(before + 2, older.GetCount());
        EXPECT_EQ("second", Text(older[before + 1].GetTitle()));
        raw.Close();
    }
    // A new design element "Element" of the kind, saved: its note ID.
    template <class Handle> NOTEID NewElement(KVSTATUS (KVDatabase::*create)(const KVString &, Handle *)) {
        Db()->SetSignDesignNotes(0);
        Handle element;
        // The creating method is passed as a member pointer so one template serves forms, subforms
        // and pages. The parentheses are needed because a call binds tighter than the .* operator.
        EXPECT_EQ(KVNOERROR, (db_.*create)(KVString("Element"), &element));
        EXPECT_EQ(KVNOERROR, element.Save(0));
        const NOTEID id = element.GetNoteID();
        element.Close();
        return id;
    }
};

// --- One action in memory -------------------------------------------------------------------

TEST_F(ActionsTest, NewActionsHaveTheirDefaults) {
    KVAction formula(KVString("Run"), KVFormula("1 + 2"));
    EXPECT_EQ(KVACTIONTYPE_FORMULA, formula.GetActionType());
    EXPECT_EQ(0x19Fu, FlagsOf(*formula.GetActionBody()));
    EXPECT_TRUE(formula.GetShowInMenu());
    EXPECT_TRUE(formula.GetShowInButtonBar());
    EXPECT_FALSE(formula.GetHideFromWeb());
    KVFormula hide;
    // Before a hide-when formula is set the getter answers a status instead of an empty formula,
    // so callers have to check the result before using the output.
    EXPECT_EQ(KVERR_UNANTICIPATED_FUNCTION_CALLED, formula.GetHideIfFormula(&hide));
    EXPECT_EQ(KVNOERROR, formula.SetHideIfFormula(KVFormula("@True")));
    EXPECT_EQ(KVNOERROR, formula.GetHideIfFormula(&hide));
    EXPECT_EQ("@True", Text(hide.GetText()));

    KVActionBody command(KVString("Edit"), KVACTIONCOMMAND_EDIT_DOCUMENT, 0x0A02);
    // 0x19D is the formula action's default 0x19F without bit 0x002; the other default flags are
    // the same for both kinds.
    EXPECT_EQ(0x19Du, FlagsOf(command));
    EXPECT_EQ(KVACTIONTYPE_SYSTEMCOMMAND, command.GetActionType());
    EXPECT_EQ(KVACTIONCOMMAND_EDIT_DOCUMENT, command.GetCommand());
    // A platform id in no row answers no command; the first word is not read.
    KVActionBody unknown(KVString("Odd"), KVACTIONCOMMAND_FORWARD, 0x1234);
    EXPECT_EQ(0u, unknown.GetCommand());
    // GetCommand returns the command itself, so a wrong kind of action can only be reported by
    // throwing. ThrownBy turns the thrown status into a value and answers KVNOERROR when nothing
    // was thrown, which other tests here use to check for success.
    EXPECT_EQ(KVERR_UNANTICIPATED_FUNCTION_CALLED, ThrownBy([&] { formula.GetCommand(); }));
}

TEST_F(ActionsTest, CommandsOutsideTheTableAreRefused) {
    KVAction action;
    // The two values just outside the table, whose commands run from 1 to 6. Both the setter and
    // the constructor must refuse them.
    for (uint32_t command : {0u, 7u}) {
        SCOPED_TRACE(command);
        EXPECT_EQ(KVERR_INVALID_PARAMETER,
                  ThrownBy([&] { action.SetCommand(static_cast<KVACTIONCOMMAND>(command)); }));
        EXPECT_EQ(KVERR_INVALID_PARAMETER, ThrownBy([&] {
                      KVActionBody body(KVString("x"), static_cast<KVACTIONCOMMAND>(command), 1);
                  }));
    }
    // The handle was null while the refused calls were made. The first accepted command gives it a
    // body, which GetCommand then reads.
    EXPECT_EQ(KVNOERROR, action.SetCommand(KVACTIONCOMMAND_REMOVE_FROM_FOLDER));
    EXPECT_EQ(KVACTIONCOMMAND_REMOVE_FROM_FOLDER, action.GetCommand());
}

TEST_F(ActionsTest, NullHandlesMakeBodiesOnlyWhereAllowed) {
    // SetTitle on a null handle makes a body: no code kind yet, but the same default flags 0x19F
    // as a formula action.
    KVAction titled;
    EXPECT_EQ(KVNOERROR, titled.SetTitle(KVString("Later")));
    EXPECT_EQ(KVACTIONTYPE_NONE, titled.GetActionType());
    EXPECT_EQ(0x19Fu, FlagsOf(*titled.GetActionBody()));
    // A hide-when formula given to an action that has no code yet changes its kind from none to
    // formula.
    EXPECT_EQ(KVNOERROR, titled.SetHideIfFormula(KVFormula("@False")));
    EXPECT_EQ(KVACTIONTYPE_FORMULA, titled.GetActionType());

    // These setters need an existing body. The first has no status to return and throws, the next
    // two return the status, and the handle stays null after all three.
    KVAction none;
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, ThrownBy([&] { none.SetShowInMenu(1); }));
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, none.SetIconIndex(3));
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, none.SetSharedActionID(3));
    EXPECT_TRUE(none.IsNull());
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, ThrownBy([&] { none.GetTitle(); }));
}

TEST_F(ActionsTest, ImageKindsFollowTheLastSetter) {
    KVAction action(KVString("Pic"), KVFormula("1"));
    // The steps run in this order on one action, so each has to replace what the step before it
    // left. The formula kind, for example, is cleared by the null formula right after it. A null
    // formula, an empty name and icon 0 all mean no image.
    struct Step {
        const char *what;
        std::function<void()> apply;
        KVACTIONIMAGETYPE type;
    } steps[] = {
        {"icon", [&] { action.SetIconIndex(12); }, KVACTIONIMAGETYPE_ICON},
        {"name", [&] { action.SetImageName(KVString("logo.gif")); }, KVACTIONIMAGETYPE_NAME},
        {"formula", [&] { action.SetImageFormula(KVFormula("\"a.gif\"")); }, KVACTIONIMAGETYPE_FORMULA},
        {"null formula", [&] { action.SetImageFormula(KVFormula()); }, KVACTIONIMAGETYPE_NONE},
        {"empty name", [&] { action.SetImageName(KVString("")); }, KVACTIONIMAGETYPE_NONE},
        {"icon 0", [&] { action.SetIconIndex(0); }, KVACTIONIMAGETYPE_NONE},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        step.apply();
        EXPECT_EQ(step.type, action.GetActionImageType());
    }
    EXPECT_EQ(KVNOERROR, action.SetImageName(KVString("logo.gif")));
    EXPECT_EQ("logo.gif", Text(action.GetImageName()));
    EXPECT_EQ(0u, action.GetIconIndex());
}

// The shared mark is kept apart from the number: setting the number to 0 after 4 leaves IsShared
// true. Code must therefore ask IsShared and not test the number for zero.
TEST_F(ActionsTest, SharedIdZeroKeepsTheSharedMark) {
    KVAction action(KVString("S"), KVFormula("1"));
    EXPECT_FALSE(action.IsShared());
    EXPECT_EQ(KVNOERROR, action.SetSharedActionID(4));
    EXPECT_TRUE(action.IsShared());
    EXPECT_EQ(KVNOERROR, action.SetSharedActionID(0));
    EXPECT_TRUE(action.IsShared());
    EXPECT_EQ(0u, action.GetSharedActionID());
}

// --- The list ---------------------------------------------------------------------------------

TEST_F(ActionsTest, ListOperationsAndTheirLimits) {
    // A null bar counts as empty but has no body to hand out, and Delete on it is an error. The
    // first Append is what gives it a body.
    KVActions bar;
    EXPECT_EQ(0u, bar.GetCount());
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, ThrownBy([&] { bar.GetActionsBody(); }));
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, bar.Delete(0, 1));
    for (const char *title : {"a", "b", "c"})
        ASSERT_EQ(KVNOERROR, bar.Append(KVAction(KVString(title), KVFormula("1"))));
    // An index past the end is not an error for Insert; the action goes last. With "d" sent to 99
    // and "z" to 0 the order becomes z, a, b, c, d.
    EXPECT_EQ(KVNOERROR, bar.Insert(99, KVAction(KVString("d"), KVFormula("1"))));
    EXPECT_EQ(KVNOERROR, bar.Insert(0, KVAction(KVString("z"), KVFormula("1"))));
    std::string order;
    for (uint32_t i = 0; i < bar.GetCount(); ++i)
        order += Text(bar[i].GetTitle());
    EXPECT_EQ("zabcd", order);
    // Five actions, so 4 is the last valid index. The subscript operator throws, while Delete
    // below returns the same status for the same index.
    EXPECT_EQ(KVERR_SUBSCRIPT_OUT_OF_RANGE, ThrownBy([&] { bar[5]; }));

    EXPECT_EQ(KVERR_SUBSCRIPT_OUT_OF_RANGE, bar.Delete(5, 1));
    // Only indexes 3 and 4 exist, so of the five asked for two are deleted ("c" and "d") and the
    // call answers a warning. That leaves z, a, b.
    EXPECT_EQ(KVWARN_END_OF_DATA, bar.Delete(3, 5)); // cut at the end
    EXPECT_EQ(3u, bar.GetCount());
    EXPECT_EQ("b", Text(bar[2].GetTitle()));

    // Two handles copied from one bar see each other's changes.
    KVActions other(bar);
    EXPECT_EQ(KVNOERROR, other.SetActionBarLineLength(7));
    EXPECT_EQ(7u, bar.GetActionBarLineLength());
}

TEST_F(ActionsTest, ArrayGrowsByTens) {
    KVActionsBody body;
    struct Case {
        // The capacity is the next multiple of ten above n, not the nearest that holds n: 9 gives
        // 10, but 10 already gives 20. The four cases run on one body, so the array grows from
        // call to call.
        uint32_t n, capacity;
    } cases[] = {{0, 10}, {9, 10}, {10, 20}, {25, 30}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.n);
        EXPECT_EQ(KVNOERROR, body.ReallocateArray(c.n));
        EXPECT_EQ(c.capacity, body.GetCapacity());
    }
}

TEST_F(ActionsTest, DefaultActionsComeFirstInTableOrder) {
    KVActions bar;
    ASSERT_EQ(KVNOERROR, bar.Append(KVAction(KVString("one"), KVFormula("1"))));
    ASSERT_EQ(KVNOERROR, bar.Append(KVAction(KVString("two"), KVFormula("2"))));
    // The six system actions are put in front of those already in the bar, so "one" moves from
    // index 0 to 6 and "two" from 1 to 7.
    ASSERT_EQ(KVNOERROR, bar.GetActionsBody()->CreateDefaultActions());
    ASSERT_EQ(8u, bar.GetCount());
    const char *titles[] = {"Categori_ze",
                            "_Edit Document",
                            "Send Docu_ment",
                            "_Forward",
                            "_Move To Folder...",
                            "_Remove From Folder",
                            "one",
                            "two"};
    for (uint32_t i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(titles[i], Text(bar[i].GetTitle()));
        // Command numbers start at 1, so index 0 holds command 1 and index 5 command 6. The last
        // two are formula actions, on which GetCommand would throw, hence the guard.
        if (i < 6) {
            EXPECT_EQ(static_cast<KVACTIONCOMMAND>(i + 1), bar[i].GetCommand());
        }
    }
    EXPECT_TRUE(bar.GetActionsBody()->HasSystemActions());
}

TEST_F(ActionsTest, LookSettersCheckTheirValues) {
    KVActions bar;
    // Setting a height also switches the option to fixed. Under the minimum option there is no
    // height of its own, and asking for one throws.
    EXPECT_EQ(KVNOERROR, bar.SetActionBarButtonHeight(20));
    EXPECT_EQ(KVACTIONBARBTNHEIGHT_FIXED, bar.GetActionBarButtonHeightOption());
    EXPECT_EQ(20u, bar.GetActionBarButtonHeight());
    EXPECT_EQ(KVNOERROR, bar.SetActionBarButtonHeightOption(KVACTIONBARBTNHEIGHT_MINIMUM));
    EXPECT_EQ(KVERR_UNANTICIPATED_FUNCTION_CALLED, ThrownBy([&] { bar.GetActionBarButtonHeight(); }));
    // The current option again changes nothing.
    bar.GetActionsBody()->KVItemBody::SetDirty(0);
    EXPECT_EQ(KVNOERROR, bar.SetActionBarButtonHeightOption(KVACTIONBARBTNHEIGHT_MINIMUM));
    // The dirty mark was cleared just before, so its staying clear shows that setting an option to
    // its present value returns without touching the bar and does not cause a rewrite on save.
    EXPECT_FALSE(bar.GetActionsBody()->IsDirty());

    // The casts make values that no enumerator is expected to have. The line style is read back at
    // the end to show that a refused call left it as it was.
    EXPECT_EQ(KVERR_INVALID_PARAMETER, bar.SetActionBarLineStyle(static_cast<KVACTIONBARLINESTYLE>(0)));
    EXPECT_EQ(KVERR_INVALID_PARAMETER, bar.SetActionBarLineType(static_cast<KVACTIONBARLINETYPE>(4)));
    EXPECT_EQ(KVERR_INVALID_PARAMETER,
              bar.SetActionBarButtonHeightOption(static_cast<KVACTIONBARBTNHEIGHTOPTION>(4)));
    EXPECT_EQ(KVACTIONBARLINESTYLE_SINGLE, bar.GetActionBarLineStyle());

    // An image name sets the image flag, an empty one clears only it.
    uint32_t before = BarFlagsOf(bar);
    EXPECT_EQ(KVNOERROR, bar.SetActionBarButtonBackgroundImageName(KVString("bg.gif")));
    EXPECT_EQ(before | 0x10u, BarFlagsOf(bar));
    // The two ways to give the background image exclude each other: with the image set by name,
    // the formula getter throws instead of answering an empty formula.
    EXPECT_EQ(KVERR_UNANTICIPATED_FUNCTION_CALLED,
              ThrownBy([&] { bar.GetActionBarButtonBackgroundImageFormula(); }));
    EXPECT_EQ(KVNOERROR, bar.SetActionBarButtonBackgroundImageName(KVString("")));
    EXPECT_EQ(before, BarFlagsOf(bar));
}

// --- Items of notes ---------------------------------------------------------------------------

// A bar written into a form comes back with every property, in the full
// item; the older item holds no companion records.
TEST_F(ActionsTest, BarRoundTripsThroughBothItems) {
    KVNote form = OpenDesign(0x0004, "");
    // The bar is built free of any note and handed over by SetNewActions. Its actions cover what
    // the two items treat differently: image and target name, which need companion records, and a
    // script, whose object code goes into an item of its own.
    KVActions bar;
    KVAction run(KVString("Odd"), KVFormula("\"saved\" + \"!\""));
    run.SetHideIfFormula(KVFormula("@False"));
    run.SetImageName(KVString("pic.gif"));
    run.SetTargetName(KVString("_top"));
    run.SetHideFromWeb(1);
    KVOrielScript script;
    script.SetSource(KVString("Sub Click\nEnd Sub"));
    // The length is given apart from the pointer because object code is binary; it is compared
    // below with memcmp over the same three bytes.
    script.SetObjectCode("\x01\x02\x03", 3);
    KVAction scripted(KVString("Script"), script);
    ASSERT_EQ(KVNOERROR, bar.Append(run));
    ASSERT_EQ(KVNOERROR, bar.Append(scripted));
    ASSERT_EQ(KVNOERROR, bar.SetActionBarLineLength(3));
    ASSERT_EQ(KVNOERROR, bar.SetNewActions(form.GetNoteBody()));
    ASSERT_EQ(KVNOERROR, form.Save(0));
    // Two passes, so a bar that has been read, changed and written again is held to the same
    // checks as the first one written.
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        KVNote again = Reopen(form);
        KVActions full = ItemBar(again, "$V5ACTIONS");
        // The form's bar gets the six system actions when it is written.
        ASSERT_EQ(8u, full.GetCount());
        EXPECT_EQ(3u, full.GetActionBarLineLength());
        // The six system actions take indexes 0 to 5, so the first action appended is at 6 and the
        // script at 7.
        KVAction first = full[6];
        EXPECT_EQ("Odd", Text(first.GetTitle()));
        KVFormula code, hide;
        ASSERT_EQ(KVNOERROR, first.GetFormula(&code));
        EXPECT_EQ("\"saved\" + \"!\"", Text(code.GetText()));
        ASSERT_EQ(KVNOERROR, first.GetHideIfFormula(&hide));
        EXPECT_EQ("@False", Text(hide.GetText()));
        EXPECT_EQ("pic.gif", Text(first.GetImageName()));
        EXPECT_EQ("_top", Text(first.GetTargetName()));
        EXPECT_TRUE(first.GetHideFromWeb());
        KVOrielScript back;
        ASSERT_EQ(KVNOERROR, full[7].GetOrielScript(&back));
        EXPECT_EQ("Sub Click\nEnd Sub", Text(back.GetSource()));
        ASSERT_EQ(3u, back.GetObjectCodeLength());
        EXPECT_EQ(0, std::memcmp(back.GetObjectCode(), "\x01\x02\x03", 3));

        KVActions older = ItemBar(again, "$ACTIONS");
        ASSERT_EQ(8u, older.GetCount());
        EXPECT_EQ("", Text(older[6].GetImageName()));
        EXPECT_EQ("", Text(older[6].GetTargetName()));
        // The script object is written once per save, the older one gone.
        EXPECT_EQ(1, ItemCount(again.GetNoteID(), "$SCRIPTOBJ_7"));
        // Saving again after a change rewrites both items.
        full[6].SetTitle(KVString("Renamed"));
        // The title was changed through a bar read from the "$V5ACTIONS" item alone, with no call
        // to give it back. The save has to find the change through the note's item.
        ASSERT_EQ(KVNOERROR, again.Save(0));
        form = again;
        if (pass == 0) {
            // The older item shows the new title although only the newer one's bar was changed.
            // The title is then set back to "Odd" and saved, because the second pass looks for
            // that title again.
            KVNote check = Reopen(form);
            EXPECT_EQ("Renamed", Text(ItemBar(check, "$ACTIONS")[6].GetTitle()));
            ItemBar(check, "$V5ACTIONS")[6].SetTitle(KVString("Odd"));
            ASSERT_EQ(KVNOERROR, check.Save(0));
            form = check;
        }
    }
}

TEST_F(ActionsTest, LoadMakesAnEmptyOrDefaultBar) {
    for (int defaults : {0, 1}) {
        SCOPED_TRACE(defaults);
        KVNote form = OpenDesign(0x0004, "");
        KVActions bar;
        ASSERT_EQ(KVNOERROR, bar.Load(form.GetNoteBody(), defaults));
        EXPECT_EQ(defaults ? 6u : 0u, bar.GetCount());
        // Load is enough to attach the bar: the form is saved without SetNewActions or any other
        // call that hands the bar over.
        ASSERT_EQ(KVNOERROR, form.Save(0));
        KVNote again = Reopen(form);
        KVActions stored;
        // Loaded this time with 0, so Load makes no defaults of its own and a count of six can
        // only come from the stored bar.
        ASSERT_EQ(KVNOERROR, stored.Load(again.GetNoteBody(), 0));
        EXPECT_EQ(defaults ? 6u : 0u, stored.GetCount());
        again.Close();
    }
}

// A subform's bar leaves system commands out; a shared-actions note numbers
// its actions.
TEST_F(ActionsTest, DesignTypeDecidesSystemActionsAndIds) {
    KVNote subform = OpenDesign(0x0004, "U");
    KVActions bar;
    // The bar is asked for with defaults, yet only "mine" is read back: for a subform the system
    // commands are not written. The design letter in "$Flags" decides this, not the caller.
    ASSERT_EQ(KVNOERROR, bar.Load(subform.GetNoteBody(), 1));
    ASSERT_EQ(KVNOERROR, bar.Append(KVAction(KVString("mine"), KVFormula("1"))));
    ASSERT_EQ(KVNOERROR, subform.Save(0));
    KVNote again = Reopen(subform);
    KVActions stored(again);
    ASSERT_EQ(1u, stored.GetCount());
    EXPECT_EQ("mine", Text(stored[0].GetTitle()));
    again.Close();

    KVNote shared = OpenDesign(0x0004, "y");
    KVActions sharedBar;
    ASSERT_EQ(KVNOERROR, sharedBar.Load(shared.GetNoteBody(), 0));
    KVAction a(KVString("a"), KVFormula("1")), b(KVString("b"), KVFormula("1"));
    ASSERT_EQ(KVNOERROR, sharedBar.Append(a));
    ASSERT_EQ(KVNOERROR, sharedBar.Append(b));
    // The next number is one above the highest in use, not the count plus one: with 7 set by hand
    // on the second of two actions, the third gets 8.
    sharedBar[1].SetSharedActionID(7);
    KVAction c(KVString("c"), KVFormula("1"));
    ASSERT_EQ(KVNOERROR, sharedBar.Append(c));
    // The number is read through the handle that was appended, which shows that Append writes it
    // into the caller's own action and not into a separate copy.
    EXPECT_EQ(8u, c.GetSharedActionID());
    EXPECT_EQ(8u, sharedBar.GetLastSharedActionID());
    // Outside the shared-actions note no id is given.
    KVActions plain;
    KVAction d(KVString("d"), KVFormula("1"));
    ASSERT_EQ(KVNOERROR, plain.Append(d));
    EXPECT_EQ(0u, d.GetSharedActionID());
    shared.Close();
}

// Saving the newer item alone makes its older partner.
TEST_F(ActionsTest, NewerItemMakesItsPartner) {
    KVNote form = OpenDesign(0x0004, "");
    KVActions bar;
    // Only the newer item is made here. The save must add "$ACTIONS" itself, and its seven actions
    // are the six system commands and "x".
    ASSERT_EQ(KVNOERROR, form.GetNoteBody()->CreateActionsItem(KVString("$V5ACTIONS"), 0x0001,
                                                               KVITEMOPTION_REPLACE_SAME_NAME, &bar));
    ASSERT_EQ(KVNOERROR, bar.Append(KVAction(KVString("x"), KVFormula("1"))));
    ASSERT_EQ(KVNOERROR, form.Save(0));
    NOTEID id = form.GetNoteID();
    EXPECT_EQ(1, ItemCount(id, "$ACTIONS"));
    EXPECT_EQ(1, ItemCount(id, "$V5ACTIONS"));
    KVNote again = Reopen(form);
    EXPECT_EQ(7u, ItemBar(again, "$ACTIONS").GetCount());
    again.Close();
}

// The three options answer an existing item of the same name differently: replace and add succeed,
// refuse returns an error. Only the bar's own item names are accepted; an empty name and a null
// output each have their own status, apart from the one for a wrong name.
TEST_F(ActionsTest, CreatingItemsChecksNameOptionAndNoteKind) {
    KVNote form = OpenDesign(0x0004, "");
    KVNoteBody *body = form.GetNoteBody();
    KVActions bar;
    ASSERT_EQ(KVNOERROR,
              body->CreateActionsItem(KVString("$ACTIONS"), 1, KVITEMOPTION_REPLACE_SAME_NAME, &bar));
    EXPECT_EQ(KVERR_ITEM_ALREADY_EXISTS,
              body->CreateActionsItem(KVString("$ACTIONS"), 1, KVITEMOPTION_REFUSE_SAME_NAME, &bar));
    EXPECT_EQ(KVNOERROR, body->CreateActionsItem(KVString("$ACTIONS"), 1, KVITEMOPTION_ADD_SAME_NAME, &bar));
    EXPECT_EQ(KVERR_INVALID_PARAMETER,
              body->CreateActionsItem(KVString("Other"), 1, KVITEMOPTION_REPLACE_SAME_NAME, &bar));
    EXPECT_EQ(KVERR_NULL_STRING_PARAMETER,
              body->CreateActionsItem(KVString(""), 1, KVITEMOPTION_REPLACE_SAME_NAME, &bar));
    EXPECT_EQ(KVERR_NULL_POINTER_PARAMETER,
              body->CreateActionsItem(KVString("$ACTIONS"), 1, KVITEMOPTION_REPLACE_SAME_NAME, nullptr));
    form.Close();

    KVNote agent = OpenDesign(0x0200, "");
    EXPECT_EQ(KVERR_NOTE_MISMATCH, agent.GetNoteBody()->CreateActionsItem(
                                       KVString("$ACTIONS"), 1, KVITEMOPTION_REPLACE_SAME_NAME, &bar));
    EXPECT_TRUE(agent.GetNoteBody()->HasItem(KVString("$ACTIONS"))); // appended before the refusal
    EXPECT_EQ(KVERR_NOTE_MISMATCH, ThrownBy([&] { KVActions fromAgent(agent); }));
    bar = KVActions();
    agent.Close();
}

// A bar made from a note: the note's state decides the status thrown.
TEST_F(ActionsTest, BarFromANoteNeedsAnOpenDesignNote) {
    KVNote form = OpenDesign(0x0004, "");
    const NOTEID id = form.GetNoteID();
    KVNote bound(Db(), id); // bound, never opened
    // Reopen closes the note it is given, so from here on the form is reached only through new
    // handles bound to the same ID.
    KVNote closed = Reopen(form);
    ASSERT_EQ(KVNOERROR, closed.Close());
    struct Case {
        const char *what;
        // The KVNote() in the table is a temporary bound to this reference. Brace initialisation
        // of an aggregate extends its life to that of the array, so the loop may use it; giving
        // Case a constructor would end that and leave the reference dangling.
        const KVNote &note;
        KVSTATUS thrown;
    } cases[] = {
        {"bound, not opened", bound, KVERR_NOTE_CLOSED},
        {"opened, then closed", closed, KVERR_NOTE_CLOSED},
        {"naming no note", KVNote(), KVERR_OBJECT_NOT_INITIALIZED},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.thrown, ThrownBy([&] { KVActions bar(c.note); }));
    }
    KVNote open(Db(), id);
    ASSERT_EQ(KVNOERROR, open.Open(0));
    // The control case: for an open note ThrownBy answers KVNOERROR, meaning the constructor threw
    // nothing.
    EXPECT_EQ(KVNOERROR, ThrownBy([&] { KVActions bar(open); }));
    open.Close();
}

// A change to an action reaches the bar that holds it, whether the bar read
// it from its item or was given it with Append, so the note saves it.
TEST_F(ActionsTest, ChangedActionsMarkTheirBar) {
    KVNote form = FormWithStoredBar(KVAction(KVString("stored"), KVFormula("1")), 0);
    KVActions stored = ItemBar(form, "$V5ACTIONS");
    // Two handles whose actions came to the bar by different ways: one read from the stored item,
    // one appended after. Both have to lead back to the same bar.
    KVAction read = stored[0];
    KVAction appended(KVString("appended"), KVFormula("2"));
    ASSERT_EQ(KVNOERROR, stored.Append(appended));
    for (KVAction *action : {&read, &appended}) {
        SCOPED_TRACE(Text(action->GetTitle()));
        // Cleared in each round, so the mark seen below comes from this action and not from the
        // Append or the round before.
        stored.GetActionsBody()->SetDirty(0);
        // The change goes through a copy of the handle. Copies share one action body, and it is
        // that body which has to notify the bar.
        KVAction other(*action);
        other.SetHideFromWeb(1);
        EXPECT_TRUE(stored.GetActionsBody()->IsDirty());
    }
    // Renamed after Append and never given back. Finding the new title in the stored bytes shows
    // the whole path from action to bar to item to note.
    ASSERT_EQ(KVNOERROR, appended.SetTitle(KVString("renamed")));
    ASSERT_EQ(KVNOERROR, form.Save(0));
    EXPECT_NE(std::string::npos, Stored(form.GetNoteID(), "$V5ACTIONS").find("renamed"));
    form.Close();
}

TEST_F(ActionsTest, NullBarDeletesBothItems) {
    KVNote form = OpenDesign(0x0004, "");
    KVActions none;
    EXPECT_EQ(KVNOERROR, none.SetNewActions(form.GetNoteBody())); // neither item: no error
    KVActions bar;
    ASSERT_EQ(KVNOERROR, bar.Append(KVAction(KVString("x"), KVFormula("1"))));
    ASSERT_EQ(KVNOERROR, bar.SetNewActions(form.GetNoteBody()));
    EXPECT_TRUE(form.GetNoteBody()->HasItem(KVString("$V5ACTIONS")));
    // A null bar stands for having no bar, so giving it to a note that has one removes both items
    // instead of writing an empty bar.
    EXPECT_EQ(KVNOERROR, none.SetNewActions(form.GetNoteBody()));
    EXPECT_FALSE(form.GetNoteBody()->HasItem(KVString("$V5ACTIONS")));
    EXPECT_FALSE(form.GetNoteBody()->HasItem(KVString("$ACTIONS")));
    // A null note body is refused with a status before anything is done with the bar.
    EXPECT_EQ(KVERR_INVALID_PARAMETER, bar.SetNewActions(nullptr));
    form.Close();
}

// A changed shared action of a form's bar reaches the database's
// shared-actions note when the form is saved.
TEST_F(ActionsTest, ChangedSharedActionsReachTheSharedNote) {
    // The shared-actions note is an ordinary design note with the title "$ACTIONS" and the letter
    // "y". It is stored directly here, without CreateSharedActions, to give the form's save
    // something to find.
    NOTEID sharedID =
        StoreNote(0x0004, {viewtest::Text("$TITLE", "$ACTIONS"), viewtest::Text("$Flags", "y")});
    {
        KVNote shared(Db(), sharedID);
        ASSERT_EQ(KVNOERROR, shared.Open(0));
        KVActions bar;
        ASSERT_EQ(KVNOERROR, bar.Load(shared.GetNoteBody(), 0));
        ASSERT_EQ(KVNOERROR, bar.Append(KVAction(KVString("Go"), KVFormula("1"))));
        ASSERT_EQ(KVNOERROR, bar.Append(KVAction(KVString("Stay"), KVFormula("1"))));
        // Numbering starts at 1, so "Go" has number 1 and "Stay" number 2 in the shared note.
        EXPECT_EQ(1u, bar[0].GetSharedActionID());
        ASSERT_EQ(KVNOERROR, shared.Save(0));
        shared.Close();
    }
    KVNote form = OpenDesign(0x0004, "");
    KVActions bar;
    ASSERT_EQ(KVNOERROR, bar.Load(form.GetNoteBody(), 1));
    KVAction go(KVString("Go"), KVFormula("2"));
    // The number is set by hand because Append gives none outside the shared-actions note.
    ASSERT_EQ(KVNOERROR, go.SetSharedActionID(1));
    // It has the same title as the shared action number 2 but no number of its own. Since actions
    // are matched by number and not by title, the shared "Stay" keeps the formula "1".
    KVAction other(KVString("Stay"), KVFormula("3")); // not shared: stays here
    ASSERT_EQ(KVNOERROR, bar.Append(go));
    ASSERT_EQ(KVNOERROR, bar.Append(other));
    ASSERT_EQ(KVNOERROR, form.Save(0));
    form.Close();

    KVNote shared(Db(), sharedID);
    ASSERT_EQ(KVNOERROR, shared.Open(0));
    KVActions stored(shared);
    ASSERT_EQ(2u, stored.GetCount());
    KVFormula code;
    ASSERT_EQ(KVNOERROR, stored[0].GetFormula(&code));
    EXPECT_EQ("2", Text(code.GetText()));
    EXPECT_TRUE(stored[0].IsShared());
    ASSERT_EQ(KVNOERROR, stored[1].GetFormula(&code));
    EXPECT_EQ("1", Text(code.GetText()));
    // Still 2: the save replaced the action numbered 1 in place and added none.
    EXPECT_EQ(2u, stored.GetLastSharedActionID());
    shared.Close();
}

// --- Stored values as other writers leave them ------------------------------------------------

TEST_F(ActionsTest, CompanionRecordsMustComeInOrder) {
    std::string action = ActionRecord(ACTION_FORMULA, "T", "", 0x19F | KVACTIONFLAG_TARGET_FRAME);
    // An action may be followed by one image group and then one frame group. The table tries both
    // valid forms, the wrong order, a repeated group, a signature that belongs to no companion,
    // and a record that claims 8 bytes with only 6 left in the value.
    struct Case {
        const char *what;
        std::string companions;
        KVSTATUS status;
    } cases[] = {
        {"image, frame", ImageGroup("i.gif") + FrameGroup("f"), KVNOERROR},
        {"frame alone", FrameGroup("f"), KVNOERROR},
        {"frame, image", FrameGroup("f") + ImageGroup("i.gif"), KVERR_OBJECT_CORRUPTED},
        {"two images", ImageGroup("a") + ImageGroup("b"), KVERR_OBJECT_CORRUPTED},
        {"unknown record", ExtraRecord('x').replace(0, 2, "\x01\xFF", 2), KVERR_OBJECT_CORRUPTED},
        {"record past the end", ExtraRecord('x').substr(0, 6), KVERR_OBJECT_CORRUPTED},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        KVNote form = OpenDesign(
            0x0004, "",
            {{"$V5ACTIONS", kComposite, BarRecord() + BarExtRecord() + action + c.companions, 0x0001}});
        KVActions bar = ItemBar(form, "$V5ACTIONS");
        // The first question about the content is what parses the item, so a damaged value shows
        // up here and not when the bar is made.
        KVSTATUS status = ThrownBy([&] { bar.GetCount(); });
        EXPECT_EQ(c.status, status);
        if (status == KVNOERROR)
            EXPECT_EQ("f", Text(bar[0].GetTargetName()));
        else
            EXPECT_FALSE(bar.GetActionsBody()->IsParsed()); // nothing half read is kept
        form.Close();
    }
}

TEST_F(ActionsTest, StoredKindsAndRecordsKeptAsRead) {
    std::string actions = ActionRecord(ACTION_SYS_COMMAND_OLD, "Old", SystemCommand(4, 0x0A04)) +
                          ActionRecord(ACTION_SIMPLE, "Simple", std::string("\x10\x00\x81\x02", 4)) +
                          ExtraRecord('1') + ExtraRecord('2');
    KVNote form =
        OpenDesign(0x0004, "", {{"$V5ACTIONS", kComposite, BarRecord() + BarExtRecord() + actions, 1}});
    // The two actions are an old-style system command and a simple action followed by two extra
    // records. Together they check what is kept as read and what is reduced when the bar is
    // written back.
    KVActions bar = ItemBar(form, "$V5ACTIONS");
    ASSERT_EQ(2u, bar.GetCount());
    EXPECT_EQ(KVACTIONTYPE_SYSTEMCOMMAND, bar[0].GetActionType());
    EXPECT_EQ(KVACTIONCOMMAND_FORWARD, bar[0].GetCommand());
    KVBuffer raw;
    ASSERT_EQ(KVNOERROR, bar[1].GetActionBody()->GetRawCode(&raw));
    // Four data bytes were stored and GetRawCode answers the last two, so the first two are not
    // part of the code it returns.
    EXPECT_EQ(std::string("\x81\x02", 2), Bytes(raw.GetBufferPtr(), raw.GetByteCount()));
    // Written back: the old command kind as read, the last extra record.
    bar.GetActionsBody()->SetDirty(1);
    // The bar was only read, so it had to be marked as changed by hand; otherwise the save would
    // have no reason to write the item anew and the checks on the stored bytes would prove
    // nothing.
    ASSERT_EQ(KVNOERROR, form.Save(0));
    std::string stored = Stored(form.GetNoteID(), "$V5ACTIONS");
    EXPECT_NE(std::string::npos, stored.find(ExtraRecord('2')));
    EXPECT_EQ(std::string::npos, stored.find(ExtraRecord('1')));
    // A stored bar is written with the actions it holds: no system action is
    // added in front of them.
    KVNote again = Reopen(form);
    KVActions back = ItemBar(again, "$V5ACTIONS");
    ASSERT_EQ(2u, back.GetCount());
    EXPECT_EQ(KVACTIONCOMMAND_FORWARD, back[0].GetCommand());
    // The command is understood, but the stored kind is still the old one: reading maps it to the
    // system-command type without converting the record.
    EXPECT_EQ(ACTION_SYS_COMMAND_OLD, back[0].GetActionBody()->GetRecord().Type);
    again.Close();

    // Type 6 cannot be read.
    KVNote six = OpenDesign(
        0x0004, "", {{"$V5ACTIONS", kComposite, BarRecord() + BarExtRecord() + ActionRecord(6, "x", ""), 1}});
    KVActions sixBar = ItemBar(six, "$V5ACTIONS");
    EXPECT_EQ(KVERR_INVALID_RICHTEXT, ThrownBy([&] { sixBar.GetCount(); }));
    six.Close();
}

// A bar item too short for the bar's own records, or a bar stored as two
// items of one name, leaves its note open: the bar answers that it is
// damaged when asked for, and a save keeps the items as they are stored.
TEST_F(ActionsTest, ShortOrDoubledBarItemsLeaveTheNoteOpen) {
    const std::string action = ActionRecord(ACTION_FORMULA, "T", "");
    // The cases cover each item both ways: too short to hold its fixed records, and stored twice
    // under one name. In none of them may the library pick a reading and write it back.
    struct Case {
        const char *what;
        std::vector<RawItem> items;
    } cases[] = {
        {"newer item without its extension", {{"$V5ACTIONS", kComposite, BarRecord(), 1}}},
        {"older item cut in its bar record", {{"$ACTIONS", kComposite, BarRecord().substr(0, 20), 1}}},
        {"newer item twice",
         {{"$V5ACTIONS", kComposite, BarRecord() + BarExtRecord() + action, 1},
          {"$V5ACTIONS", kComposite, BarRecord() + BarExtRecord() + action, 1}}},
        {"older item twice",
         {{"$ACTIONS", kComposite, BarRecord() + action, 1}, {"$ACTIONS", kComposite, BarRecord(), 1}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<RawItem> items = c.items;
        items.push_back(viewtest::Text("$TITLE", "F"));
        items.push_back(viewtest::Text("$Flags", ""));
        const NOTEID id = StoreNote(0x0004, items);
        // Read back after storing, so the comparison at the end is between two readings of the
        // same kind and not with the items as they were passed in.
        const std::vector<RawItem> stored = ReadNote(id);
        KVNote form(Db(), id);
        // The damage must not stop the note from opening; it is reported by Load below, which
        // leaves the bar handle null.
        ASSERT_EQ(KVNOERROR, form.Open(0));
        KVActions bar;
        EXPECT_EQ(KVERR_OBJECT_CORRUPTED, bar.Load(form.GetNoteBody(), 1));
        EXPECT_TRUE(bar.IsNull());
        ASSERT_EQ(KVNOERROR, form.Save(0));
        form.Close();
        // Both names are compared, also the one a case did not store. A partner item made by the
        // save would show up as a difference there.
        for (const char *name : {"$V5ACTIONS", "$ACTIONS"})
            EXPECT_EQ(kvtest::ItemsText(kvtest::ItemsNamed(stored, name)),
                      kvtest::ItemsText(kvtest::ItemsNamed(ReadNote(id), name)))
                << name;
    }
}

// The newer item cut after one of its actions reads as a whole, shorter bar
// but for the older item, which holds every action: the bar is refused, and
// neither item is written over from what was read.
TEST_F(ActionsTest, ANewerItemThatEndsBeforeTheOlderOneIsRefused) {
    std::string actions[9];
    for (int i = 0; i < 9; ++i)
        actions[i] = ActionRecord(ACTION_FORMULA, "Action " + std::to_string(i), "");
    // Both values are built from the same nine actions. The copy in cut is taken after index 3, so
    // it ends cleanly between two records with four actions, and nothing inside it shows that five
    // are missing.
    std::string older = BarRecord(), newer = BarRecord() + BarExtRecord(), cut;
    for (int i = 0; i < 9; ++i) {
        older += actions[i];
        newer += actions[i];
        if (i == 3)
            cut = newer;
    }
    // The whole value runs as a control: the same older item with a newer one of equal length
    // loads with nine actions, so the refusal of the cut one is due to the missing actions alone.
    for (const std::string &v5 : {newer, cut}) {
        const bool whole = v5 == newer;
        SCOPED_TRACE(whole ? "whole" : "cut");
        const NOTEID id = StoreNote(0x0004, {viewtest::Text("$TITLE", "F"),
                                             viewtest::Text("$Flags", ""),
                                             {"$V5ACTIONS", kComposite, v5, 1},
                                             {"$ACTIONS", kComposite, older, 1}});
        const std::vector<RawItem> stored = ReadNote(id);
        KVNote form(Db(), id);
        ASSERT_EQ(KVNOERROR, form.Open(0));
        KVActions bar;
        if (whole) {
            ASSERT_EQ(KVNOERROR, bar.Load(form.GetNoteBody(), 1));
            EXPECT_EQ(9u, bar.GetCount());
        } else {
            EXPECT_EQ(KVERR_OBJECT_CORRUPTED, bar.Load(form.GetNoteBody(), 1));
            ASSERT_EQ(KVNOERROR, form.Save(0));
            for (const char *name : {"$V5ACTIONS", "$ACTIONS"})
                EXPECT_EQ(kvtest::ItemsText(kvtest::ItemsNamed(stored, name)),
                          kvtest::ItemsText(kvtest::ItemsNamed(ReadNote(id), name)))
                    << name;
        }
        form.Close();
    }
}

// A stored bar keeps the system actions it has: one whose writer left one
// out is not given the six again when it is written back as read.
TEST_F(ActionsTest, AStoredBarIsNotGivenTheSystemActionsAgain) {
    KVNote form = FormWithStoredBar(KVAction(KVString("mine"), KVFormula("1")), 1);
    KVActions stored;
    ASSERT_EQ(KVNOERROR, stored.Load(form.GetNoteBody(), 1));
    ASSERT_EQ(7u, stored.GetCount());
    // Takes out the first system action. Five of them and "mine" remain, which puts "mine" at
    // index 5.
    ASSERT_EQ(KVNOERROR, stored.Delete(0, 1));
    ASSERT_EQ(KVNOERROR, stored.SetNewActions(form.GetNoteBody()));
    ASSERT_EQ(KVNOERROR, form.Save(0));
    // The bar is read and written back twice. Had the six system actions been put in again, the
    // first reading would already count 12 instead of 6.
    for (int save = 0; save < 2; ++save) {
        SCOPED_TRACE(save);
        form = Reopen(form);
        KVActions read;
        // Asking for defaults has no effect on a bar that is already stored; it matters only when
        // the note has none.
        ASSERT_EQ(KVNOERROR, read.Load(form.GetNoteBody(), 1));
        EXPECT_EQ(6u, read.GetCount());
        EXPECT_EQ("mine", Text(read[5].GetTitle()));
        ASSERT_EQ(KVNOERROR, read.SetNewActions(form.GetNoteBody()));
        ASSERT_EQ(KVNOERROR, form.Save(0));
    }
    form.Close();
}

TEST_F(ActionsTest, OlderItemReadsOptionalRecordsAndWritesOnlyItsOwn) {
    // The extension and the background image are records an older item may hold. They are read
    // from it, but a rewrite leaves the image out again.
    std::string value =
        BarRecord() + BarExtRecord() + ImageGroup("bg.gif") + ActionRecord(ACTION_FORMULA, "T", "");
    KVNote form = OpenDesign(0x0004, "", {{"$ACTIONS", kComposite, value, 1}});
    KVActions bar = ItemBar(form, "$ACTIONS");
    ASSERT_EQ(1u, bar.GetCount());
    EXPECT_EQ("bg.gif", Text(bar.GetActionBarButtonBackgroundImageName()));
    // Marks the bar as changed so that the save writes the item from the bar in memory instead of
    // keeping the stored bytes.
    bar.GetActionsBody()->SetDirty(1);
    ASSERT_EQ(KVNOERROR, form.Save(0));
    std::string stored = Stored(form.GetNoteID(), "$ACTIONS");
    // The type word is not part of the stored data: bar record, then actions.
    EXPECT_EQ(BarRecord(), stored.substr(0, BarRecord().size()));
    EXPECT_EQ(std::string::npos, stored.find("bg.gif"));
    form.Close();
}

// --- The view's bar ---------------------------------------------------------------------------

TEST_F(ActionsTest, ViewDesignReadsAndWritesItsBar) {
    NOTEID id = StoreView("By Date", viewtest::ViewFormat());
    KVViewFolder view;
    ASSERT_EQ(KVNOERROR, OpenView(id, &view));
    EXPECT_EQ(KVERR_NULL_POINTER_PARAMETER, view.GetActions(nullptr));
    KVActions bar;
    ASSERT_EQ(KVNOERROR, view.GetActions(&bar));
    // A view stored without a bar answers one with the six system actions, so the action appended
    // next is at index 6 when the view is read again.
    EXPECT_EQ(6u, bar.GetCount());
    ASSERT_EQ(KVNOERROR, bar.Append(KVAction(KVString("Refresh"), KVFormula("1 + 1"))));
    ASSERT_EQ(KVNOERROR, view.SetActions(bar));
    ASSERT_EQ(KVNOERROR, view.Save(0));
    view.Close();

    KVViewFolder again;
    ASSERT_EQ(KVNOERROR, OpenView(id, &again));
    KVActions stored;
    ASSERT_EQ(KVNOERROR, again.GetActions(&stored));
    ASSERT_EQ(7u, stored.GetCount());
    EXPECT_EQ("Refresh", Text(stored[6].GetTitle()));
    EXPECT_EQ(1, ItemCount(id, "$V5ACTIONS"));
    again.Close();
}

// A bar given to SetActions stays the element's bar, whether it was the
// element's new bar (only an "$ACTIONS" item) or its stored one: what is
// changed through it later is saved with the element.
TEST_F(ActionsTest, ABarGivenToSetActionsStaysTheElementsBar) {
    // Each kind of element is tried from both starting points, since a new bar and a stored one
    // are attached to the element by different items.
    for (bool storedFirst : {false, true}) {
        SCOPED_TRACE(storedFirst ? "stored bar" : "new bar");
        {
            SCOPED_TRACE("view");
            // The view is opened by its ID and is not deleted afterwards, so it gets a different
            // name in each round.
            CheckHeldBar<KVViewFolder>(StoreView(storedFirst ? "Stored" : "New", viewtest::ViewFormat()),
                                       storedFirst);
        }
        {
            SCOPED_TRACE("form");
            CheckHeldBar<KVForm>(NewElement<KVForm>(&KVDatabase::CreateForm), storedFirst);
            // The element is looked up by name, so it is deleted before the next round makes
            // another one called "Element".
            ASSERT_EQ(KVNOERROR, db_.DeleteFormXYZ(KVString("Element")));
        }
        {
            SCOPED_TRACE("subform");
            CheckHeldBar<KVSubform>(NewElement<KVSubform>(&KVDatabase::CreateSubform), storedFirst);
            ASSERT_EQ(KVNOERROR, db_.DeleteSubform(KVString("Element")));
        }
        {
            SCOPED_TRACE("page");
            CheckHeldBar<KVPage>(NewElement<KVPage>(&KVDatabase::CreatePage), storedFirst);
            ASSERT_EQ(KVNOERROR, db_.DeletePage(KVString("Element")));
        }
    }
}

// Given back twice before a save, the bar is still one item of each name;
// a bar of another note given to SetActions is copied in and stays that
// note's own.
TEST_F(ActionsTest, ABarGivenBackTwiceOrFromAnotherNote) {
    NOTEID id = StoreView("By Date", viewtest::ViewFormat());
    KVViewFolder view;
    ASSERT_EQ(KVNOERROR, OpenView(id, &view));
    KVActions bar;
    ASSERT_EQ(KVNOERROR, view.GetActions(&bar));
    ASSERT_EQ(KVNOERROR, bar.Append(KVAction(KVString("first"), KVFormula("1"))));
    ASSERT_EQ(KVNOERROR, view.SetActions(bar));
    // Giving the same bar back a second time must not detach it or add items: the action appended
    // after this call is still saved, and each item is stored once.
    ASSERT_EQ(KVNOERROR, view.SetActions(bar));
    ASSERT_EQ(KVNOERROR, bar.Append(KVAction(KVString("second"), KVFormula("1"))));
    ASSERT_EQ(KVNOERROR, view.Save(0));
    EXPECT_EQ(1, ItemCount(id, "$V5ACTIONS"));
    EXPECT_EQ(1, ItemCount(id, "$ACTIONS"));

    KVNote form = OpenDesign(0x0004, "");
    // The bar belongs to the view, so the form gets a copy with the eight actions held at this
    // moment: six system actions, "first" and "second".
    ASSERT_EQ(KVNOERROR, KVSetDesignActions(form.GetNoteBody(), bar));
    ASSERT_EQ(KVNOERROR, bar.Append(KVAction(KVString("view only"), KVFormula("1"))));
    ASSERT_EQ(KVNOERROR, form.Save(0));
    ASSERT_EQ(KVNOERROR, view.Save(0));
    view.Close();
    KVNote again = Reopen(form);
    // The form still has 8 while the view below has 9. The action appended after the copy went to
    // the view's bar only.
    EXPECT_EQ(8u, KVActions(again).GetCount());
    again.Close();
    KVViewFolder stored;
    ASSERT_EQ(KVNOERROR, OpenView(id, &stored));
    KVActions back;
    ASSERT_EQ(KVNOERROR, stored.GetActions(&back));
    ASSERT_EQ(9u, back.GetCount());
    EXPECT_EQ("view only", Text(back[8].GetTitle()));
    stored.Close();
}

// --- Simple actions, colours and fonts, shared actions ---------------------------------------------

// The bytes a list of simple actions writes.
std::string ListBytes(const KVSimpleActions &list) {
    // The buffer is made of words so that its start is aligned for the records. Half the size plus
    // one rounds up for an odd size: 7 bytes get 4 words and 8 bytes get 5.
    std::vector<uint16_t> buffer(list.GetSize() / 2 + 1);
    void *end = nullptr;
    EXPECT_EQ(KVNOERROR, list.Update(buffer.data(), &end));
    // The length comes from the end pointer that Update sets, not from GetSize, so only bytes that
    // were written are compared. Two lists count as equal when these bytes are.
    return Bytes(buffer.data(), static_cast<char *>(end) - reinterpret_cast<char *>(buffer.data()));
}

// One simple action of every kind.
KVSimpleActions EveryKind() {
    // Builds a new list with the same content on each call, so a test can compare a list read back
    // with a fresh one through ListBytes instead of keeping the original.
    KVSimpleActions list;
    list.Append(KVSimpleAction(KVSIMPLEACTIONTYPE_DELETE));
    list.Append(KVSimpleAction(KVSIMPLEACTIONTYPE_SEND_DOCUMENT));
    KVSimpleRunFormulaAction formula;
    formula.SetFormula(KVFormula("@Now"));
    list.Append(formula);
    KVSimpleRunAgentAction agent;
    agent.SetAgentName("Clean");
    list.Append(agent);
    KVSimpleDatabaseAction db;
    db.SetDatabasePathname("archive.vdb");
    list.Append(db);
    KVSimpleFolderAction folder(KVSIMPLEACTIONTYPE_MOVE_TO_FOLDER);
    folder.SetFolderName("Done");
    list.Append(folder);
    KVSimpleModifyFieldAction modify;
    modify.SetFieldName("Status");
    modify.SetValueString("Closed");
    list.Append(modify);
    KVSimpleFieldsInFormAction form;
    form.SetFormName("Memo");
    list.Append(form);
    KVSimpleSendMailAction mail;
    mail.SetToFormula(KVFormula("From"));
    mail.SetMessageBody("See this");
    list.Append(mail);
    KVSimpleSendNewsletterAction news;
    news.SetViewName("All");
    news.SetSubjectString("Weekly");
    list.Append(news);
    KVSimpleSendReplyAction reply;
    reply.SetMessageBody("Thanks");
    list.Append(reply);
    return list;
}

TEST_F(ActionsTest, ABarOfEveryCodeKindSavesAndReadsBackEqual) {
    KVNote form = OpenDesign(0x0004, "");
    KVActions bar;
    ASSERT_EQ(KVNOERROR, bar.Load(form.GetNoteBody(), 1)); // the system commands
    KVOrielScript script;
    script.SetSource(KVString("Sub Click\nEnd Sub"));
    KVSimpleActions every = EveryKind();
    ASSERT_EQ(KVNOERROR, bar.Append(KVAction(KVString("Formula"), KVFormula("1 + 1"))));
    ASSERT_EQ(KVNOERROR, bar.Append(KVAction(KVString("Script"), script)));
    ASSERT_EQ(KVNOERROR, bar.Append(KVAction(KVString("Simple"), every)));
    ASSERT_EQ(KVNOERROR, bar.Append(KVAction(KVString("One"), KVSimpleAction(KVSIMPLEACTIONTYPE_MARK_READ))));
    KVJavaScript js;
    ASSERT_EQ(KVNOERROR, js.SetScript(KVString("alert('saved')"), static_cast<KVJSEVENT>(0)));
    // Long enough that the script has to be stored in several parts. The temporary string lives
    // until the end of this statement, so its pointer is valid during the call.
    ASSERT_EQ(KVNOERROR, js.SetScript(KVString(std::string(30000, 'x').c_str()), static_cast<KVJSEVENT>(5)));
    KVAction javaScript(KVString("Web"), js);
    ASSERT_EQ(KVNOERROR, javaScript.SetTargetName(KVString("frame")));
    ASSERT_EQ(KVNOERROR, bar.Append(javaScript));
    ASSERT_EQ(KVNOERROR, bar.SetNewActions(form.GetNoteBody()));
    ASSERT_EQ(KVNOERROR, form.Save(0));
    // Kept for the end of the test, where the item is written a second time and must match byte
    // for byte.
    std::string stored = Stored(form.GetNoteID(), "$V5ACTIONS");

    KVNote again = Reopen(form);
    KVActions back = ItemBar(again, "$V5ACTIONS");
    // Six system commands and five appended actions. The single simple action "One" comes back as
    // a list of one, so it has the same kind as "Simple".
    ASSERT_EQ(11u, back.GetCount());
    const KVACTIONTYPE kinds[] = {KVACTIONTYPE_FORMULA, KVACTIONTYPE_ORIELSCRIPT, KVACTIONTYPE_SIMPLEACTIONS,
                                  KVACTIONTYPE_SIMPLEACTIONS, KVACTIONTYPE_JAVASCRIPT};
    for (uint32_t i = 0; i < 6; ++i)
        EXPECT_EQ(KVACTIONTYPE_SYSTEMCOMMAND, back[i].GetActionType());
    for (uint32_t i = 0; i < 5; ++i)
        EXPECT_EQ(kinds[i], back[6 + i].GetActionType()) << i;
    // The JavaScript comes back whole (its long script in several parts),
    // after its target-frame group; the older item leaves it out.
    KVJavaScript jsBack;
    ASSERT_EQ(KVNOERROR, back[10].GetJavaScript(&jsBack));
    EXPECT_EQ("alert('saved')", Text(jsBack.GetScript(static_cast<KVJSEVENT>(0))));
    EXPECT_EQ(std::string(30000, 'x'), Text(jsBack.GetScript(static_cast<KVJSEVENT>(5))));
    EXPECT_EQ("frame", Text(back[10].GetTargetName()));
    EXPECT_EQ(10u, ItemBar(again, "$ACTIONS").GetCount());
    {
        // With throw-all-errors off, asking a formula action for JavaScript returns the status,
        // which can be compared directly. The block keeps the setting to this one call.
        kvtest::ThrowAll quiet(0);
        EXPECT_EQ(KVERR_UNANTICIPATED_FUNCTION_CALLED, back[6].GetJavaScript(&jsBack));
    }
    KVSimpleActions simple;
    ASSERT_EQ(KVNOERROR, back[8].GetSimpleActions(&simple));
    EXPECT_EQ(ListBytes(every), ListBytes(simple));
    ASSERT_EQ(KVNOERROR, back[9].GetSimpleActions(&simple));
    ASSERT_EQ(1u, simple.GetCount());
    EXPECT_EQ(KVSIMPLEACTIONTYPE_MARK_READ, simple[0].GetSimpleActionType());
    // The code of the other kinds reads back as it was given.
    for (uint32_t i = 0; i < 6; ++i)
        EXPECT_EQ(static_cast<KVACTIONCOMMAND>(i + 1), back[i].GetCommand()) << i;
    KVFormula formulaBack;
    ASSERT_EQ(KVNOERROR, back[6].GetFormula(&formulaBack));
    EXPECT_EQ("1 + 1", Text(formulaBack.GetText()));
    KVOrielScript scriptBack;
    ASSERT_EQ(KVNOERROR, back[7].GetOrielScript(&scriptBack));
    EXPECT_EQ("Sub Click\nEnd Sub", Text(scriptBack.GetSource()));

    // Loaded and saved again unchanged: the same bytes.
    back[6].SetTitle(KVString("Formula"));
    // The title set above is the one the action already had, so the bar's content is unchanged. A
    // difference in the bytes would mean that reading or writing lost something.
    ASSERT_EQ(KVNOERROR, again.Save(0));
    EXPECT_EQ(stored, Stored(again.GetNoteID(), "$V5ACTIONS"));
    again.Close();
}

TEST_F(ActionsTest, SimpleActionsOfAnActionGoToAListOfTheOutputsOwn) {
    KVSimpleActions agentList;
    agentList.Append(KVSimpleAction(KVSIMPLEACTIONTYPE_DELETE));
    // Made from the same body as agentList, so it shows whether that body is written to. After
    // GetSimpleActions, agentList holds the action's list while this handle still holds the delete
    // action: the output handle is given another body.
    KVSimpleActions alias(agentList.GetSimpleActionsBody()); // an agent holding the same list
    KVAction action(KVString("Read"), KVSimpleAction(KVSIMPLEACTIONTYPE_MARK_READ));
    ASSERT_EQ(KVNOERROR, action.GetSimpleActions(&agentList));
    EXPECT_EQ(KVSIMPLEACTIONTYPE_MARK_READ, agentList[0].GetSimpleActionType());
    ASSERT_EQ(1u, alias.GetCount());
    EXPECT_EQ(KVSIMPLEACTIONTYPE_DELETE, alias[0].GetSimpleActionType());

    KVAction formula(KVString("F"), KVFormula("1"));
    EXPECT_EQ(KVERR_UNANTICIPATED_FUNCTION_CALLED, formula.GetSimpleActions(&agentList));
    KVAction none;
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, none.GetSimpleActions(&agentList));
    // A null list leaves the action's code as it was.
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, formula.SetSimpleActions(KVSimpleActions()));
    EXPECT_EQ(KVACTIONTYPE_FORMULA, formula.GetActionType());
    // The record length follows the list.
    ASSERT_EQ(KVNOERROR, formula.SetSimpleActions(EveryKind()));
    // The code kind follows the last successful setter; the null list refused just before did not
    // change it.
    EXPECT_EQ(KVACTIONTYPE_SIMPLEACTIONS, formula.GetActionType());
    // Copied out of the packed record before it is compared. The length in the record has to equal
    // the length worked out from the code, or a reader stepping from record to record would land
    // in the wrong place.
    uint32_t length = formula.GetActionBody()->GetRecord().Length;
    EXPECT_EQ(formula.GetActionBody()->GetCDActionHeaderLength(), length);
}

TEST_F(ActionsTest, BarColoursAndFontRoundTrip) {
    KVNote form = OpenDesign(0x0004, "");
    KVActions bar;
    ASSERT_EQ(KVNOERROR, bar.Load(form.GetNoteBody(), 0));
    ASSERT_EQ(KVNOERROR, bar.SetActionBarBackgroundColor(KVColor(200u, 10u, 20u)));
    // The cast picks the constructor that takes a palette index; the colour above is made from
    // red, green and blue instead.
    ASSERT_EQ(KVNOERROR, bar.SetActionBarLineColor(KVColor(uint16_t(5))));
    KVColor none(uint16_t(0));
    none.SetHasNoColor(1);
    ASSERT_EQ(KVNOERROR, bar.SetActionBarButtonColor(none));
    ASSERT_EQ(KVNOERROR, bar.SetActionBarFontColor(KVColor(uint16_t(3))));
    // A test of one bit: the conditional answers 3 when bit 0x0004 is set in the bar's flags and 0
    // when it is not.
    EXPECT_EQ(3u, (BarFlagsOf(bar) & 0x0004u) ? 3u : 0u); // no button colour marked in the bar
    KVFontStyle style(0, 0, KVString("Plain Mono"), 1, 1);
    style.SetPointSize(14);
    // The style carries a colour of its own. It is set to the same index 3 as the font colour
    // above, so setting the style does not change what is read back for it.
    style.SetColor(KVColor(uint16_t(3)));
    ASSERT_EQ(KVNOERROR, bar.SetActionBarFontStyle(style));
    ASSERT_EQ(KVNOERROR, bar.SetNewActions(form.GetNoteBody()));
    ASSERT_EQ(KVNOERROR, form.Save(0));

    KVNote again = Reopen(form);
    KVActions back = ItemBar(again, "$V5ACTIONS");
    KVColor background = back.GetActionBarBackgroundColor();
    EXPECT_EQ(200u, background.GetRedValue());
    EXPECT_EQ(20u, background.GetBlueValue());
    EXPECT_EQ(5u, back.GetActionBarLineColor().GetRelease4Color());
    EXPECT_TRUE(back.GetActionBarButtonColor().GetHasNoColor());
    EXPECT_EQ(3u, back.GetActionBarFontColor().GetRelease4Color());
    KVFontStyle font = back.GetActionBarFontStyle();
    EXPECT_EQ(5u, font.GetFaceID());
    EXPECT_EQ("Plain Mono", Text(font.GetFaceName()));
    EXPECT_EQ(14u, font.GetPointSize());
    again.Close();

    // A face the bar's font table does not hold.
    std::string record = BarRecord();
    // Writes the font directly into the record image. The bar that results has no font table to
    // look the face up in, so asking for the font style must fail.
    reinterpret_cast<CDACTIONBAR *>(&record[0])->FontID = 0x0A000007u;
    KVNote odd = OpenDesign(0x0004, "", {{"$V5ACTIONS", kComposite, record + BarExtRecord(), 1}});
    KVActions oddBar = ItemBar(odd, "$V5ACTIONS");
    EXPECT_EQ(KVERR_EMPTY_FONT_TABLE, ThrownBy([&] { oddBar.GetActionBarFontStyle(); }));
    odd.Close();
}

// The extension record's default colours are the palette entries the bar
// record names: a new bar, an older item without an extension, and no bar.
TEST_F(ActionsTest, ExtensionColoursComeFromThePalette) {
    // Compares a stored colour with the palette's colour for an index, component by component, and
    // the flags with an expected value of their own, since the font colour is stored with other
    // flags than the rest.
    auto same = [](const COLOR_VALUE &value, uint16_t index, WORD flags) {
        COLOR_VALUE palette = KVColor(index).GetColorValue();
        return value.Flags == flags && value.Component1 == palette.Component1 &&
               value.Component2 == palette.Component2 && value.Component3 == palette.Component3;
    };
    std::string record = BarRecord();
    CDACTIONBAR *stored = reinterpret_cast<CDACTIONBAR *>(&record[0]);
    // Three different indexes for back, line and font, so that a mix-up between them would show.
    // They return as 5, 7 and 3 in the table's second row.
    stored->BackColor = 5;
    stored->LineColor = 7;
    stored->FontID = 0x0A030001u; // colour byte 3
    KVNote form = OpenDesign(0x0004, "", {{"$ACTIONS", kComposite, record, 1}});
    KVActions older = ItemBar(form, "$ACTIONS");
    // The count makes the bar parse its item, so its extension record is filled in before the
    // table below refers to it.
    ASSERT_EQ(0u, older.GetCount());
    KVActionsBody fresh;
    KVActionsBody barless;
    // With no bar record to take colours from, the background falls back to index 14 and not to
    // the 15 of a new bar.
    barless.SetActionsBarExtDefaults(nullptr);
    struct Case {
        const char *what;
        const CDACTIONBAREXT &ext;
        uint16_t back, line, font;
    } cases[] = {
        {"new bar", fresh.GetActionBarExtRecord(), 15, 0, 0},
        {"older item", older.GetActionsBody()->GetActionBarExtRecord(), 5, 7, 3},
        {"no bar record", barless.GetActionBarExtRecord(), 14, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(same(c.ext.BackColor, c.back, COLOR_VALUE_FLAGS_ISRGB));
        EXPECT_TRUE(same(c.ext.LineColor, c.line, COLOR_VALUE_FLAGS_ISRGB));
        EXPECT_TRUE(same(c.ext.FontColor, c.font, 0));
        EXPECT_TRUE(same(c.ext.ButtonColor, 15, COLOR_VALUE_FLAGS_ISRGB));
    }
    // What a program reads of a new bar is the default colour, not black.
    KVActions bar;
    // Any setter that succeeds on a null bar gives it a body; this one is used because it has
    // nothing to do with colours.
    ASSERT_EQ(KVNOERROR, bar.SetActionBarLineLength(1));
    KVColor back = bar.GetActionBarBackgroundColor();
    EXPECT_EQ(KVColor(uint16_t(15)).GetRedValue(), back.GetRedValue());
    EXPECT_EQ(15u, back.GetRelease4Color());
    form.Close();
}

TEST_F(ActionsTest, SharedActionsAreCreatedNumberedAndCarriedIntoAForm) {
    // The shared-actions note is signed on save; this process has no ID.
    Db()->SetSignDesignNotes(0);
    KVActions shared;
    ASSERT_EQ(KVNOERROR, shared.Append(KVAction(KVString("Approve"), KVFormula("1"))));
    ASSERT_EQ(KVNOERROR, shared.Append(KVAction(KVString("Archive"), EveryKind())));
    ASSERT_EQ(KVNOERROR, shared.Append(KVAction(KVString("Reject"), KVFormula("0"))));
    // With no output handle the call saves the note itself, so the note can be looked up and
    // opened right away.
    ASSERT_EQ(KVNOERROR, db_.CreateSharedActions(shared, nullptr));
    for (uint32_t i = 0; i < 3; ++i) {
        // The numbers 1 to 3 and the shared mark are read from the bar that was passed in:
        // creating the note also numbers the caller's actions.
        EXPECT_EQ(i + 1, shared[i].GetSharedActionID());
        EXPECT_TRUE(shared[i].IsShared());
    }
    EXPECT_EQ(3u, shared.GetLastSharedActionID());

    KVNote note;
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, KVDatabase().GetSharedActions(&note));
    ASSERT_EQ(KVNOERROR, db_.GetSharedActions(&note));
    // The lookup only binds the handle to the note; the caller has to open it before reading a bar
    // from it.
    EXPECT_FALSE(note.IsOpen());
    ASSERT_EQ(KVNOERROR, note.Open(0));
    NOTEID sharedID = note.GetNoteID();
    EXPECT_EQ("CyQ34", Stored(sharedID, "$Flags"));
    // A document record of its own.
    const std::string info = Stored(sharedID, "$Info");
    ASSERT_EQ(size_t(ODSLength(ODS_CDDOCUMENT)), info.size());
    EXPECT_EQ(SIG_CD_DOCUMENT, static_cast<uint8_t>(info[0]));
    EXPECT_EQ(1, ItemCount(sharedID, "$TITLE"));
    EXPECT_EQ(1, ItemCount(sharedID, "$Body"));
    KVActions stored(note);
    ASSERT_EQ(3u, stored.GetCount());
    KVSimpleActions simple;
    ASSERT_EQ(KVNOERROR, stored[1].GetSimpleActions(&simple));
    EXPECT_EQ(ListBytes(EveryKind()), ListBytes(simple));
    note.Close();

    // Writing again replaces the actions only, in the same note; with an
    // output handle nothing is saved until the caller saves.
    KVActions fewer;
    ASSERT_EQ(KVNOERROR, fewer.Append(KVAction(KVString("Only"), KVFormula("2"))));
    KVNote open;
    ASSERT_EQ(KVNOERROR, db_.CreateSharedActions(fewer, &open));
    EXPECT_EQ(sharedID, open.GetNoteID());
    ASSERT_EQ(KVNOERROR, open.Save(0));
    open.Close();
    KVNote reread(Db(), sharedID);
    ASSERT_EQ(KVNOERROR, reread.Open(0));
    KVActions rereadBar(reread);
    ASSERT_EQ(1u, rereadBar.GetCount());
    // The new list is numbered from 1 again, so a number stands for a place in the present list
    // and is not held back for an action that was replaced.
    EXPECT_EQ(1u, rereadBar[0].GetSharedActionID());
    EXPECT_TRUE(rereadBar[0].IsShared());
    reread.Close();

    // A form's bar carries a shared action by its number; a change made in
    // the form reaches the shared note.
    KVNote form = OpenDesign(0x0004, "");
    KVActions bar;
    ASSERT_EQ(KVNOERROR, bar.Load(form.GetNoteBody(), 0));
    KVAction carried(KVString("Only"), KVFormula("3"));
    ASSERT_EQ(KVNOERROR, carried.SetSharedActionID(1));
    ASSERT_EQ(KVNOERROR, bar.Append(carried));
    ASSERT_EQ(KVNOERROR, form.Save(0));
    KVNote formAgain = Reopen(form);
    KVActions formBar = ItemBar(formAgain, "$ACTIONS");
    // The action is looked for by title and counted, so the check does not depend on how many
    // system actions stand in front of it and would notice a second copy.
    uint32_t found = 0;
    for (uint32_t i = 0; i < formBar.GetCount(); ++i)
        if (Text(formBar[i].GetTitle()) == "Only") {
            ++found;
            EXPECT_TRUE(formBar[i].IsShared());
            EXPECT_EQ(1u, formBar[i].GetSharedActionID());
        }
    EXPECT_EQ(1u, found);
    formAgain.Close();
    KVNote sharedAgain(Db(), sharedID);
    ASSERT_EQ(KVNOERROR, sharedAgain.Open(0));
    KVFormula code;
    // The bar is a temporary that lives until the end of this statement, long enough for the
    // formula to be copied into code.
    ASSERT_EQ(KVNOERROR, KVActions(sharedAgain)[0].GetFormula(&code));
    EXPECT_EQ("3", Text(code.GetText()));
    sharedAgain.Close();
}

TEST_F(ActionsTest, SharedActionsNotesAreCopiedOrKept) {
    // The shared-actions note is signed on save; this process has no ID.
    Db()->SetSignDesignNotes(0);
    KVActions shared;
    ASSERT_EQ(KVNOERROR, shared.Append(KVAction(KVString("Go"), KVFormula("1"))));
    KVNote own;
    ASSERT_EQ(KVNOERROR, db_.CreateSharedActions(shared, &own));
    ASSERT_EQ(KVNOERROR, own.Save(0));
    NOTEID id = own.GetNoteID();
    // Its own note is kept, not copied.
    ASSERT_EQ(KVNOERROR, db_.CreateSharedActions(own, nullptr));
    KVNote check;
    // Looks the note up by its title, which shows that handing the database its own shared-actions
    // note left the same note in place under the same ID.
    ASSERT_EQ(KVNOERROR, Db()->GetDesignNote(KVString("$ACTIONS"), 0x70004, &check, KVString("")));
    EXPECT_EQ(id, check.GetNoteID());
    own.Close();

    // Another database's note replaces this one's: the old note is deleted
    // and a copy made.
    {
        // The block ends the other database's handle only after the notes taken from it have been
        // closed.
        KVDatabase other;
        KVNote source = OtherSharedActions(&other, "Theirs");
        KVNote copy;
        ASSERT_EQ(KVNOERROR, db_.CreateSharedActions(source, &copy));
        ASSERT_EQ(KVNOERROR, copy.Save(0));
        // A new ID shows that the old note was not overwritten. The lookup by title below then has
        // to answer the copy, which it does only if the old note no longer stands in its way.
        EXPECT_NE(id, copy.GetNoteID());
        KVNote found;
        ASSERT_EQ(KVNOERROR, Db()->GetDesignNote(KVString("$ACTIONS"), 0x70004, &found, KVString("")));
        EXPECT_EQ(copy.GetNoteID(), found.GetNoteID());
        ASSERT_EQ(KVNOERROR, found.Open(0));
        KVActions copied(found);
        ASSERT_EQ(1u, copied.GetCount());
        EXPECT_EQ("Theirs", Text(copied[0].GetTitle()));
        found.Close();
        copy.Close();
        source.Close();
    }

    KVNote form = OpenDesign(0x0004, "");
    EXPECT_EQ(KVERR_NOTE_MISMATCH, db_.CreateSharedActions(form, nullptr));
    form.Close();
    // Bound by ID and never opened. The closed state is what is reported, so it makes no
    // difference that this note was replaced above.
    KVNote closed(Db(), id);
    EXPECT_EQ(KVERR_NOTE_CLOSED, db_.CreateSharedActions(closed, nullptr));
}

// Writing or copying shared actions into a database that is not open
// answers KVERR_DATABASE_CLOSED like any status: returned with
// throw-all-errors off, thrown with it on.
TEST_F(ActionsTest, SharedActionsOfAClosedDatabaseAnswerClosed) {
    KVDatabase other;
    KVNote source = OtherSharedActions(&other, "Go");
    KVActions actions;
    ASSERT_EQ(KVNOERROR, actions.Append(KVAction(KVString("Go"), KVFormula("1"))));
    // Only the receiving database is closed; the source note and its database stay open, so the
    // status can come from nothing else.
    ASSERT_EQ(KVNOERROR, db_.Close());
    for (int throwAll : {0, 1}) {
        SCOPED_TRACE(throwAll);
        kvtest::ThrowAll setting(throwAll);
        KVNote note;
        // The calls cover both overloads and, for the one taking a list, both with and without an
        // output handle. Each runs once for each setting.
        const std::function<KVSTATUS()> calls[] = {
            [&] { return db_.CreateSharedActions(actions, nullptr); },
            [&] { return db_.CreateSharedActions(actions, &note); },
            [&] { return db_.CreateSharedActions(source, nullptr); },
        };
        for (const auto &call : calls) {
            if (throwAll)
                EXPECT_EQ(KVERR_DATABASE_CLOSED, kvtest::ThrownBy(call));
            else
                EXPECT_EQ(KVERR_DATABASE_CLOSED, call());
        }
        // A refused call must not leave the output handle bound to a note.
        EXPECT_TRUE(note.IsNull());
    }
    source.Close();
}

// A form made through the database takes the shared actions into its bar
// through its own handle; the bar comes back from the stored form with the
// shared numbers, and a shared action changed in the form reaches the
// shared-actions note when the form is saved.
TEST_F(ActionsTest, SharedActionsGoIntoAFormsBarThroughTheForm) {
    Db()->SetSignDesignNotes(0); // design notes are signed on save; this process has no ID
    KVActions made;
    ASSERT_EQ(KVNOERROR, made.Append(KVAction(KVString("Approve"), KVFormula("1"))));
    ASSERT_EQ(KVNOERROR, made.Append(KVAction(KVString("Archive"), EveryKind())));
    ASSERT_EQ(KVNOERROR, db_.CreateSharedActions(made, nullptr));

    KVForm form;
    ASSERT_EQ(KVNOERROR, db_.CreateForm(KVString("Request"), &form));
    EXPECT_EQ(KVERR_NULL_POINTER_PARAMETER, form.GetActions(nullptr));
    KVActions bar;
    ASSERT_EQ(KVNOERROR, form.GetActions(&bar));
    ASSERT_EQ(6u, bar.GetCount()); // a form's new bar starts with the system actions
    {
        KVNote note;
        // The block is the only place where the shared note is open. Its actions are appended to
        // the form's bar before it is closed and have to stay usable after that.
        ASSERT_EQ(KVNOERROR, Db()->GetDesignNote(KVString("$ACTIONS"), 0x70004, &note, KVString("")));
        ASSERT_EQ(KVNOERROR, note.Open(0));
        KVActions shared(note);
        ASSERT_EQ(2u, shared.GetCount());
        ASSERT_EQ(KVNOERROR, bar.Append(shared[0]));
        ASSERT_EQ(KVNOERROR, bar.Append(shared[1]));
        note.Close();
    }
    ASSERT_EQ(KVNOERROR, form.SetActions(bar));
    ASSERT_EQ(KVNOERROR, form.Save());
    form.Close();

    KVForm again;
    ASSERT_EQ(KVNOERROR, db_.GetForm(KVString("Request"), &again));
    ASSERT_EQ(KVNOERROR, again.Open());
    KVActions back;
    ASSERT_EQ(KVNOERROR, again.GetActions(&back));
    ASSERT_EQ(8u, back.GetCount());
    for (uint32_t i = 0; i < 6; ++i)
        EXPECT_EQ(KVACTIONTYPE_SYSTEMCOMMAND, back[i].GetActionType()) << i;
    const char *titles[] = {"Approve", "Archive"};
    for (uint32_t i = 0; i < 2; ++i) {
        EXPECT_EQ(titles[i], Text(back[6 + i].GetTitle()));
        EXPECT_TRUE(back[6 + i].IsShared());
        // The numbers travel with the actions: 1 and 2 as given in the shared note, although the
        // actions stand at indexes 6 and 7 here.
        EXPECT_EQ(i + 1, back[6 + i].GetSharedActionID());
    }
    KVSimpleActions simple;
    ASSERT_EQ(KVNOERROR, back[7].GetSimpleActions(&simple));
    EXPECT_EQ(ListBytes(EveryKind()), ListBytes(simple));

    // The bar the form hands out is the form's own: changed there, it is
    // saved with the form.
    ASSERT_EQ(KVNOERROR, back[6].SetFormula(KVFormula("5")));
    // The changed bar was not handed back with SetActions; the form saves it because the bar is
    // its own.
    ASSERT_EQ(KVNOERROR, again.Save());
    again.Close();
    KVNote note;
    ASSERT_EQ(KVNOERROR, Db()->GetDesignNote(KVString("$ACTIONS"), 0x70004, &note, KVString("")));
    ASSERT_EQ(KVNOERROR, note.Open(0));
    KVActions shared(note);
    ASSERT_EQ(2u, shared.GetCount());
    KVFormula code;
    ASSERT_EQ(KVNOERROR, shared[0].GetFormula(&code));
    EXPECT_EQ("5", Text(code.GetText()));
    // The second shared action was not changed in the form, and its list of simple actions comes
    // through the form's save with the same bytes.
    ASSERT_EQ(KVNOERROR, shared[1].GetSimpleActions(&simple));
    EXPECT_EQ(ListBytes(EveryKind()), ListBytes(simple));
    note.Close();
}

} // namespace

// --- Damaged stored bars ----------------------------------------------------------------------

// A length inside a stored record that disagrees with the record around it
// cannot be written back whole: the bar is refused when it is read, and a bar
// that is read writes back what it holds after a change.
TEST_F(ActionsTest, LyingLengthsAreRefusedWhenTheBarIsRead) {
    // Adds by to the length word at offset at and returns the changed copy. The word is moved with
    // memcpy because the offset need not be aligned. For "logo.gif" the name length is 8, so 17
    // makes it 25 and -3 makes it 5.
    auto liar = [](std::string group, size_t at, int by) {
        WORD length;
        std::memcpy(&length, &group[at], sizeof length);
        length = static_cast<WORD>(length + by);
        std::memcpy(&group[at], &length, sizeof length);
        return group;
    };
    const size_t imageNameLength = offsetof(CDRESOURCE, Length1);
    const size_t frameNameLength = offsetof(FRAME_FORMULA_RECORD, FormulaLength);
    const std::string image = ImageGroup("logo.gif"), frame = FrameGroup("frame");
    const DWORD flags = 0x19F | KVACTIONFLAG_TARGET_FRAME | KVACTIONFLAG_IMAGE_RESOURCE;
    const std::string first = ActionRecord(ACTION_FORMULA, "First", "");
    const std::string second = ActionRecord(ACTION_FORMULA, "Second", "");
    struct Case {
        const char *what;
        std::string companions;
        // Placed between the extension record and the first action, where the bar's own background
        // image belongs. Empty in the cases that damage an action's companions instead.
        std::string barImage;
    } cases[] = {
        {"image name 17 bytes too long", liar(image, imageNameLength, 17) + frame, ""},
        {"image name too short", liar(image, imageNameLength, -3) + frame, ""},
        {"image record shorter than its name", liar(image, 2, -2) + frame, ""},
        {"frame name 17 bytes too long", image + liar(frame, frameNameLength, 17), ""},
        {"frame name too short", image + liar(frame, frameNameLength, -2), ""},
        {"bar image name too long", image + frame, liar(ImageGroup("bg.gif"), imageNameLength, 12)},
        {"bar image name too short", image + frame, liar(ImageGroup("bg.gif"), imageNameLength, -4)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The damaged action stands between two sound ones. A length that is too long would reach
        // into "Second", one that is too short would leave bytes over, and in both cases the whole
        // bar is refused and not just this action.
        std::string lying = ActionRecord(ACTION_FORMULA, "Liar", "", flags) + c.companions;
        KVNote form = OpenDesign(0x0004, "",
                                 {{"$V5ACTIONS", kComposite,
                                   BarRecord() + BarExtRecord() + c.barImage + first + lying + second, 1}});
        KVActions bar = ItemBar(form, "$V5ACTIONS");
        EXPECT_EQ(KVERR_OBJECT_CORRUPTED, ThrownBy([&] { bar.GetCount(); }));
        form.Close();
    }
    // A record in an action's place that is no action record.
    {
        std::string other = ActionRecord(ACTION_FORMULA, "Run", "");
        // Replaces only the two bytes of the signature. The lengths are still right, so the record
        // could be stepped over, yet it must not be skipped in silence.
        other.replace(0, 2, "\x41\xFD", 2);
        KVNote form =
            OpenDesign(0x0004, "", {{"$V5ACTIONS", kComposite, BarRecord() + BarExtRecord() + other, 1}});
        KVActions bar = ItemBar(form, "$V5ACTIONS");
        EXPECT_EQ(KVERR_OBJECT_CORRUPTED, ThrownBy([&] { bar.GetCount(); }));
        form.Close();
    }
    // The same bar told the truth reads, renames and reads back whole.
    KVNote form = OpenDesign(0x0004, "",
                             {{"$V5ACTIONS", kComposite,
                               BarRecord() + BarExtRecord() + ImageGroup("bg.gif") + first +
                                   ActionRecord(ACTION_FORMULA, "Liar", "", flags) + image + frame + second,
                               1}});
    KVActions bar = ItemBar(form, "$V5ACTIONS");
    ASSERT_EQ(3u, bar.GetCount());
    // The new title is longer than the old one, so all the records after it move. The names behind
    // it, the next action and the bar's image are then checked to show that nothing was lost or
    // shifted wrongly.
    ASSERT_EQ(KVNOERROR, bar[1].SetTitle(KVString("Renamed and longer")));
    ASSERT_EQ(KVNOERROR, form.Save(0));
    KVNote again = Reopen(form);
    KVActions back = ItemBar(again, "$V5ACTIONS");
    ASSERT_EQ(3u, back.GetCount());
    EXPECT_EQ("Renamed and longer", Text(back[1].GetTitle()));
    EXPECT_EQ("logo.gif", Text(back[1].GetImageName()));
    EXPECT_EQ("frame", Text(back[1].GetTargetName()));
    EXPECT_EQ("Second", Text(back[2].GetTitle()));
    EXPECT_EQ("bg.gif", Text(back.GetActionBarButtonBackgroundImageName()));
    again.Close();
}

// A stored bar holding a system command of its own keeps the actions it
// holds: saving it again and again adds no system action.
TEST_F(ActionsTest, AStoredBarWithACommandOfItsOwnKeepsItsActions) {
    const std::string actions = ActionRecord(ACTION_SYS_COMMAND_OLD, "Old", SystemCommand(4, 0x0A04)) +
                                ActionRecord(ACTION_FORMULA, "T", "");
    for (const char *item : {"$V5ACTIONS", "$ACTIONS"}) {
        SCOPED_TRACE(item);
        // The two items differ only in the extension record, which the newer one needs and the
        // older one is given without.
        const std::string value =
            std::string(item) == "$ACTIONS" ? BarRecord() + actions : BarRecord() + BarExtRecord() + actions;
        KVNote form = OpenDesign(0x0004, "", {{item, kComposite, value, 1}});
        // Repeated so that growth from one save to the next would be seen. Adding the six system
        // actions once would already give 8 instead of 2.
        for (int save = 0; save < 3; ++save) {
            SCOPED_TRACE(save);
            KVActions bar = ItemBar(form, item);
            bar.GetActionsBody()->SetDirty(1);
            ASSERT_EQ(KVNOERROR, form.Save(0));
            form = Reopen(form);
            EXPECT_EQ(2u, ItemBar(form, item).GetCount());
        }
        form.Close();
    }
}

// A record header cut by the end of the value is read no further than the
// value: the bar is refused.
TEST_F(ActionsTest, ARecordHeaderCutByTheValuesEndIsRefused) {
    for (const char *item : {"$ACTIONS", "$V5ACTIONS"}) {
        SCOPED_TRACE(item);
        const std::string head = std::string(item) == "$ACTIONS" ? BarRecord() : BarRecord() + BarExtRecord();
        // Four bytes follow the bar's records, too few for an action header. The length is passed
        // to the string because the last byte is zero and would otherwise be dropped.
        KVNote form =
            OpenDesign(0x0004, "", {{item, kComposite, head + std::string("\x79\xFF\x6C\x00", 4), 1}});
        KVActions bar = ItemBar(form, item);
        const KVSTATUS status = ThrownBy([&] { bar.GetCount(); });
        // Only the high half of the status is compared, so the test fixes its family and not one
        // certain code. The full value is printed in hex when the check fails.
        EXPECT_EQ(0xC000u, status >> 16) << std::hex << status;
        form.Close();
    }
}

// Damaged formula code in a stored action is the record's damage: the bar
// answers a library status, never the platform's own.
TEST_F(ActionsTest, DamagedStoredFormulaCodeIsALibraryStatus) {
    std::string hidden = ActionRecord(ACTION_FORMULA, "T", std::string("\xFF\xFF\xFF\xFF", 4));
    const WORD hideWhenLength = 4;
    // Declares the four data bytes to be the hide-when formula. FormulaLen was zero when
    // ActionRecord built the image, so without this step the same bytes would be read as the
    // action's own code. memcpy avoids writing through a pointer that may not be aligned.
    std::memcpy(&hidden[offsetof(CDACTION, FormulaLen)], &hideWhenLength, sizeof hideWhenLength);
    KVNote form =
        OpenDesign(0x0004, "", {{"$V5ACTIONS", kComposite, BarRecord() + BarExtRecord() + hidden, 1}});
    KVActions bar = ItemBar(form, "$V5ACTIONS");
    // The formula is checked when the bar is parsed, so the damage is reported at the first
    // GetCount and not later when someone asks for the hide-when formula.
    EXPECT_EQ(KVERR_OBJECT_CORRUPTED, ThrownBy([&] { bar.GetCount(); }));
    form.Close();
}
