// Subforms: creation with their letters, the four ways of finding one, the
// items a save writes and the handle's checks.
#include <cstring>
#include <string>

#include "folio/security.h"
#include "forms_fixture.h"
#include "kvapi/design/forms/kvsbform.h"

namespace notetest {
namespace {

// Covers a subform's life through the database and its handle: creation, lookup, event formulas,
// scripts, fields, copying, signing failures and the refusals of a null or closed handle. Most
// checks follow one path: change the subform, save and close it, open the note through a new
// handle, then compare both the handle's answers and the note's raw items. Some tests go below the
// handle to its KVSubformBody to reach methods the handle is not used for here. Signing is off
// from the fixture's setup, and the signing test switches it on for the failing save and off again
// afterwards.
class SubformTest : public DesignTest {
protected:
    // Saves, closes and opens again by note ID, so values read from the result come from the
    // stored note. The subform passed in is left closed, and callers continue with the returned
    // handle.
    KVSubform Reopen(KVSubform &subform) {
        Check(subform.Save(), "Save");
        const NOTEID id = subform.GetNoteID();
        subform.Close();
        KVSubform again(Db(), id);
        Check(again.Open(), "Open");
        return again;
    }
};

TEST_F(SubformTest, ANewSubformIsSavedWithItsLettersAndFoundByNameAndAlias) {
    // No handle is asked for, so CreateSubform stores the subform at once and the lookups below
    // find it without a Save.
    ASSERT_EQ(KVNOERROR, db_.CreateSubform(KVString("Address|Addr"), nullptr));
    KVSubform byName, byAlias;
    ASSERT_EQ(KVNOERROR, db_.GetSubform(KVString("Address"), &byName));
    ASSERT_EQ(KVNOERROR, db_.GetSubform(KVString("|Addr"), &byAlias));
    // The note IDs can be compared before either handle is opened; properties such as the name are
    // read only after Open.
    EXPECT_EQ(byName.GetNoteID(), byAlias.GetNoteID());
    ASSERT_EQ(KVNOERROR, byName.Open());
    EXPECT_EQ("Address", Str(byName.GetName()));
    EXPECT_EQ("Addr", Str(byName.GetAlias()));
    EXPECT_EQ(1, byName.GetIncludeInSubformDialog());
    EXPECT_EQ(0, byName.GetHideFromR3Users());
    const auto flags = ItemsNamed(ReadNote(byName.GetNoteID()), "$Flags");
    ASSERT_EQ(1u, flags.size());
    // Only the presence of the four letters is checked, not their order or whether others stand
    // beside them.
    for (char letter : std::string("CUA3"))
        EXPECT_NE(std::string::npos, flags[0].data.find(letter)) << letter;
    EXPECT_EQ(1u, ItemsNamed(ReadNote(byName.GetNoteID()), "$Info").size());
    EXPECT_EQ(1, db_.SubformExists(KVString("Address")));
    // The form lookup must not take a subform for a form, even when the name matches.
    EXPECT_EQ(0, db_.FormExists(KVString("Address")));
}

TEST_F(SubformTest, EventFormulasScriptsAndLettersSurviveASave) {
    KVSubform subform;
    ASSERT_EQ(KVNOERROR, db_.CreateSubform(KVString("Sub"), &subform));
    ASSERT_EQ(KVNOERROR, subform.SetEventFormula(KVFormula(KVString("1+2")), 30));
    subform.SetHideFromR3Users(1);
    subform.SetIncludeInNewFormDialog(1);
    ASSERT_EQ(KVNOERROR, subform.SetComment(KVString("Parts")));
    KVSubform again = Reopen(subform);
    EXPECT_EQ(1u, ItemsNamed(ReadNote(again.GetNoteID()), "$$FormAction2").size());
    KVFormula formula;
    ASSERT_EQ(KVNOERROR, again.GetEventFormula(30, &formula));
    // The text read back is not the text that was typed: "1+2" returns as "1 + 2", so comparisons
    // after a reload must use the spaced form.
    EXPECT_EQ("1 + 2", Str(formula.GetText()));
    EXPECT_EQ(1, again.GetHideFromR3Users());
    EXPECT_EQ(1, again.GetIncludeInNewFormDialog());
    EXPECT_EQ("Parts", Str(again.GetComment()));
    // A formula without code removes its item.
    ASSERT_EQ(KVNOERROR, again.SetEventFormula(KVFormula(), 30));
    // The removal has to reach the note, so it is checked after another save and reload, not on
    // the handle that made the change.
    KVSubform third = Reopen(again);
    EXPECT_TRUE(ItemsNamed(ReadNote(third.GetNoteID()), "$$FormAction2").empty());
}

// The slot of each event, the item each slot's formula is kept in, and the
// reading of one formula item by name.
TEST_F(SubformTest, EventSlotsNameTheirItemsAndAFormulaItemIsReadByName) {
    // The slots do not follow the event numbers: event 30 sits in slot 2, between 16 and 17. The
    // mapped events are 15 to 19 and 28 to 30; their neighbours 14, 20, 27 and 31, and event 0,
    // answer 9.
    const struct {
        KVFORMULAEVENT event;
        SUBFORMQSEVENT slot;
    } slots[] = {{15, 0}, {16, 1}, {30, 2}, {17, 3}, {18, 4}, {19, 5}, {28, 6},
                 {29, 7}, {0, 9},  {14, 9}, {20, 9}, {27, 9}, {31, 9}};
    for (const auto &c : slots) {
        EXPECT_EQ(c.slot, KVSubformBody::MapFormulaEventToSubformFormulaEvent(c.event)) << c.event;
        if (c.slot != SUBFORMQSEVENT_NONE)
            EXPECT_EQ("$$FormAction" + std::to_string(c.slot),
                      Str(KVSubformBody::GetFormulaItemName(c.slot)));
    }

    KVSubform subform;
    ASSERT_EQ(KVNOERROR, db_.CreateSubform(KVString("Sub"), &subform));
    // Event 17 maps to slot 3, so the formula is kept in "$$FormAction3", the item the reads below
    // ask for.
    ASSERT_EQ(KVNOERROR, subform.SetEventFormula(KVFormula(KVString("1+2")), 17));
    KVSubform again = Reopen(subform);
    auto *body = static_cast<KVSubformBody *>(again.GetNoteBody());
    ASSERT_NE(nullptr, body);
    // Every read starts from this formula, so a "7" afterwards proves that a read that found
    // nothing left the caller's formula alone.
    const KVFormula untouched(KVString("7"));
    const struct {
        const char *item;
        int flag;
        int found;
        const char *text;
    } reads[] = {
        {"$$FormAction3", 0, 1, "1 + 2"},
        {"$$FormAction3", 1, 1, nullptr}, // the code as a selection formula
        {"$$FormAction4", 0, 0, "7"},     // no such item
        {"$TITLE", 0, 0, "7"},            // an item that holds no formula
    };
    // GetFormulaItem answers 1 when it filled the formula and 0 otherwise. The row without an
    // expected text only requires that a formula came back.
    for (const auto &c : reads) {
        SCOPED_TRACE(c.item);
        KVFormula formula = untouched;
        EXPECT_EQ(c.found, body->GetFormulaItem(c.item, uint32_t(std::strlen(c.item)), &formula, c.flag));
        if (c.text != nullptr)
            EXPECT_EQ(c.text, Str(formula.GetText()));
        else
            EXPECT_FALSE(formula.IsNull());
    }
    KVFormula formula;
    // Each call has one bad argument and is otherwise valid: a null name with a length of 4, a
    // length of 0, and then a null result pointer with the right length of 6 for "$TITLE".
    EXPECT_EQ(KVERR_ASSERT_FAILED, kvtest::ThrownBy([&] { body->GetFormulaItem(nullptr, 4, &formula, 0); }));
    EXPECT_EQ(KVERR_ASSERT_FAILED, kvtest::ThrownBy([&] { body->GetFormulaItem("$TITLE", 0, &formula, 0); }));
    EXPECT_EQ(KVERR_ASSERT_FAILED, kvtest::ThrownBy([&] { body->GetFormulaItem("$TITLE", 6, nullptr, 0); }));
}

// With "sign design notes" on and no identity to sign with, a save fails
// before anything is stored: the note stays as it was on disk, the handle
// stays open with its changes, and the status text says what to configure.
TEST_F(SubformTest, ASaveThatCannotSignStoresNothingAndKeepsTheHandle) {
    ASSERT_EQ(KVNOERROR, Session().SetEnvironmentString("KeyFileName", ""));
    KVSubform stored;
    ASSERT_EQ(KVNOERROR, db_.CreateSubform(KVString("Stored"), &stored));
    ASSERT_EQ(KVNOERROR, stored.SetComment(KVString("first")));
    // Signing is still off here, so this save succeeds and leaves "first" on disk as the value the
    // failed save must not overwrite.
    Check(stored.Save(), "Save unsigned");
    const NOTEID id = stored.GetNoteID();
    stored.Close();
    const struct {
        const char *what;
        bool isNew;
    } cases[] = {{"a stored note", false}, {"a new note", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Signing is switched on in each pass because the end of the previous pass switched it
        // off.
        Db()->SetSignDesignNotes(1);
        KVSubform subform;
        if (c.isNew) {
            KVSTATUS status = KVNOERROR;
            // The new subform is made from its body directly, so nothing is in the database before
            // the save under test.
            auto *body = new KVSubformBody(Db(), KVString("Fresh"), &status);
            ASSERT_EQ(KVNOERROR, status);
            subform = body;
        } else {
            subform = KVSubform(Db(), id);
            ASSERT_EQ(KVNOERROR, subform.Open());
            // Sign itself must succeed even though there is nothing to sign with; the failure has
            // to come from Save.
            ASSERT_EQ(KVNOERROR, subform.Sign());
        }
        ASSERT_EQ(KVNOERROR, subform.SetComment(KVString("second")));
        KVSTATUS status = KVNOERROR;
        {
            // Throwing is off for the save alone, so its failure arrives as a status that can be
            // compared below.
            Quiet quiet;
            status = subform.Save();
        }
        EXPECT_EQ(KVSTATUS(ERR_NO_KEY_FILE), status);
        EXPECT_NE(std::string::npos, kvtest::StatusText(status).find("KeyFileName"))
            << kvtest::StatusText(status);
        ASSERT_TRUE(subform.IsOpen());
        // The handle answers "second" while the note on disk, read below, still holds "first": the
        // unsaved change is neither lost nor stored.
        EXPECT_EQ("second", Str(subform.GetComment()));
        if (c.isNew) {
            EXPECT_EQ(0, db_.SubformExists(KVString("Fresh")));
        } else {
            const auto comments = ItemsNamed(ReadNote(id), "$Comment");
            ASSERT_EQ(1u, comments.size());
            EXPECT_EQ("first", comments[0].data);
        }
        // Once signing is off the same handle saves what it holds.
        Db()->SetSignDesignNotes(0);
        // This save uses the same handle without setting the comment again, so finding "second" on
        // disk shows the failed save left the handle usable.
        Check(subform.Save(), "Save with signing off");
        const auto comments = ItemsNamed(ReadNote(subform.GetNoteID()), "$Comment");
        ASSERT_EQ(1u, comments.size());
        EXPECT_EQ("second", comments[0].data);
    }
}

TEST_F(SubformTest, EventsAndScriptsWithoutValues) {
    KVSubform subform;
    ASSERT_EQ(KVNOERROR, db_.CreateSubform(KVString("Sub"), &subform));
    Quiet quiet;
    KVFormula formula;
    // Event 15 has a slot but no formula yet, which is a warning. Event 0 has no slot for a
    // subform, which is an error.
    EXPECT_EQ(KVWARN_NOT_FOUND, subform.GetEventFormula(15, &formula));
    EXPECT_TRUE(formula.IsNull());
    EXPECT_EQ(KVERR_UNSUPPORTED_EVENT, subform.GetEventFormula(0, &formula));
    KVOrielScript script;
    EXPECT_EQ(KVWARN_NOT_FOUND, subform.GetOrielScript(&script));
    // The two scripts differ when none was set: the subform's own script answers with a warning,
    // the global one with success.
    EXPECT_EQ(KVNOERROR, subform.GetGlobalOrielScript(&script));
    EXPECT_EQ(KVERR_NULL_POINTER_PARAMETER, subform.GetJavaScript(nullptr));
}

TEST_F(SubformTest, SubformNamesAreListedOnce) {
    KVSubform subform;
    ASSERT_EQ(KVNOERROR, db_.CreateSubform(KVString("Sub"), &subform));
    Quiet quiet;
    auto *body = static_cast<KVSubformBody *>(subform.GetNoteBody());
    EXPECT_EQ(KVNOERROR, body->AddSubform(KVString("Inner")));
    // Adding a name twice is an error here, whereas a form's body accepts the repeated call. The
    // list must still hold "Inner" once after the save.
    EXPECT_EQ(KVERR_ITEM_ALREADY_EXISTS, body->AddSubform(KVString("Inner")));
    EXPECT_EQ(KVERR_NULL_STRING_PARAMETER, body->AddSubform(KVString("")));
    KVSubform again = Reopen(subform);
    const auto names = ItemsNamed(ReadNote(again.GetNoteID()), "$SubForms");
    ASSERT_EQ(1u, names.size());
    EXPECT_EQ("Inner", names[0].data);
}

TEST_F(SubformTest, RefusalsAndHandleChecks) {
    Quiet quiet;
    KVSubform subform;
    // An empty name gets a different status here than in CreateForm, which answers
    // KVERR_NULL_STRING_PARAMETER. The refused call leaves the handle null, and the next checks
    // depend on that.
    EXPECT_EQ(KVERR_INVALID_PARAMETER, db_.CreateSubform(KVString(""), &subform));
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, subform.SetName(KVString("x")));
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, ThrownBy([&] { subform.GetHideFromBrowsers(); }));
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, ThrownBy([&] { subform.GetHideFromR3Users(); }));
    // The check works on a null handle too. 0x30004 | 0x20004 comes to 0x30004 and passes without
    // a throw, while 0x10004, which lacks the 0x20000 bit, is refused.
    subform.ValidateNoteType(uint32_t(0x30004) | 0x20004);
    EXPECT_EQ(KVERR_NOTE_MISMATCH, ThrownBy([&] { subform.ValidateNoteType(uint32_t(0x10004)); }));
    KVSubform made;
    ASSERT_EQ(KVNOERROR, db_.CreateSubform(KVString("Sub"), &made));
    ASSERT_EQ(KVNOERROR, made.Save());
    // This handle is bound to a stored note but never opened, so it answers "closed" where a null
    // handle answers "not initialized". The setter returns the status; the getter, which has no
    // status to return, throws it.
    KVSubform closed(Db(), made.GetNoteID());
    EXPECT_EQ(KVERR_NOTE_CLOSED, closed.SetComment(KVString("x")));
    EXPECT_EQ(KVERR_NOTE_CLOSED, ThrownBy([&] { closed.GetComment(); }));
}

TEST_F(SubformTest, ACopyKeepsUnsavedChanges) {
    KVSubform subform;
    ASSERT_EQ(KVNOERROR, db_.CreateSubform(KVString("Sub"), &subform));
    ASSERT_EQ(KVNOERROR, subform.Save());
    // The comment is set after the save, so it exists only in the open handle and the copy cannot
    // get it from the stored note.
    ASSERT_EQ(KVNOERROR, subform.SetComment(KVString("Later")));
    KVSubform copy;
    ASSERT_EQ(KVNOERROR, db_.CreateSubform(subform, &copy));
    ASSERT_EQ(KVNOERROR, copy.Save());
    EXPECT_NE(copy.GetNoteID(), subform.GetNoteID());
    EXPECT_EQ("Later", Str(copy.GetComment()));
}

// A subform opened from the database holds what its note holds: it is not
// modified until something changes, a JavaScript change included.
TEST_F(SubformTest, AnOpenedSubformIsUnmodifiedUntilChanged) {
    KVSubform made;
    ASSERT_EQ(KVNOERROR, db_.CreateSubform(KVString("Sub|S"), &made));
    ASSERT_EQ(KVNOERROR, made.SetComment(KVString("Parts")));
    KVSubform subform = Reopen(made);
    // Opening fills the handle from the note, and that filling must not count as a change.
    EXPECT_EQ(0, subform.IsModified());
    KVJavaScript script;
    ASSERT_EQ(KVNOERROR, script.SetScript(KVString("init();"), static_cast<KVJSEVENT>(14)));
    ASSERT_EQ(KVNOERROR, subform.SetJavaScript(script));
    EXPECT_EQ(1, subform.IsModified());
    ASSERT_EQ(KVNOERROR, subform.Save());
    // A successful save clears the modified state on the same handle, without a reload.
    EXPECT_EQ(0, subform.IsModified());
    EXPECT_EQ(1u, ItemsNamed(ReadNote(subform.GetNoteID()), "$HTMLCode").size());
}

// A search that finds no field leaves the caller's field empty, not
// holding what it held before.
TEST_F(SubformTest, AFieldNotFoundEmptiesTheCallersField) {
    KVSubform subform;
    ASSERT_EQ(KVNOERROR, db_.CreateSubform(KVString("Sub"), &subform));
    KVRichText body;
    ASSERT_EQ(KVNOERROR, subform.GetSubformBody(&body));
    KVRTObject inserted;
    // The field is added to the rich text and must be found through the subform by name before any
    // save.
    ASSERT_EQ(KVNOERROR, body.Append(KVFormField(KVString("Street"), KVRTTYPE_TEXTFIELD), &inserted));
    KVFormField field;
    ASSERT_EQ(KVNOERROR, subform.GetSubformField(KVString("Street"), &field));
    // The field must really hold "Street" here; otherwise its being null after the failed search
    // would prove nothing.
    ASSERT_FALSE(field.IsNull());
    Quiet quiet;
    EXPECT_EQ(KVWARN_NOT_FOUND, subform.GetSubformField(KVString("City"), &field));
    EXPECT_TRUE(field.IsNull());
}

// Bound on a closed database, a handle sees no note type: the kind check
// refuses it as a note of another kind.
TEST_F(SubformTest, AHandleBoundOnAClosedDatabaseIsRefusedAsAnotherKind) {
    KVSubform made;
    ASSERT_EQ(KVNOERROR, db_.CreateSubform(KVString("Sub"), &made));
    ASSERT_EQ(KVNOERROR, made.Save());
    const NOTEID id = made.GetNoteID();
    // The note is closed before its database. The ID was read earlier because it is all the new
    // handle needs.
    ASSERT_EQ(KVNOERROR, made.Close());
    ASSERT_EQ(KVNOERROR, db_.Close());
    EXPECT_EQ(KVERR_NOTE_MISMATCH, ThrownBy([&] { KVSubform closed(Db(), id); }));
}

// A field whose script cannot be copied into the subform is still listed
// and answered 0, whatever the throw-all setting, which is put back.
TEST_F(SubformTest, AFieldWhoseScriptCannotBeCopiedIsStillRegistered) {
    KVSubform subform;
    ASSERT_EQ(KVNOERROR, db_.CreateSubform(KVString("Sub"), &subform));
    auto *body = static_cast<KVSubformBody *>(subform.GetNoteBody());
    // The longest source a string holds is too long for one text item.
    const std::string source(KV_MAX_STRING_BYTES, 'x');
    const KVOrielScript huge(source.data(), uint32_t(source.size()), nullptr, 0);
    // The same field addition runs with throwing off and then on, since the failed script copy
    // could surface as a returned status in one case and as a throw in the other.
    for (int throwAll : {0, 1}) {
        SCOPED_TRACE(throwAll);
        kvtest::ThrowAll setting(throwAll);
        // The two passes use different field names, so the second adds a new field and the list
        // ends with two entries.
        const std::string name = throwAll ? "Loud" : "Quiet";
        KVFormField field(KVString(name.c_str()), KVRTTYPE_TEXTFIELD);
        ASSERT_EQ(KVNOERROR, field.SetOrielScript(huge));
        KVSTATUS status = KVNOERROR;
        try {
            // A thrown status is caught and put into the same variable, so one comparison below
            // serves both settings.
            status = body->AddSubformField(field.GetFormFieldBody());
        } catch (KVSTATUS thrown) {
            status = thrown;
        }
        EXPECT_EQ(KVNOERROR, status);
        // Checked after the call because a changed setting left behind would alter how later calls
        // report their errors.
        EXPECT_EQ(throwAll, KVGetThrowAllErrors());
        EXPECT_TRUE(subform.HasItem(KVString(name.c_str())));
    }
    KVText fields;
    ASSERT_EQ(KVNOERROR, subform.GetItem(KVString("$Fields"), &fields));
    EXPECT_EQ(2u, fields.GetCount());
}

} // namespace
} // namespace notetest
