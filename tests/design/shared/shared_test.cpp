// Shared fields: the items a new one is saved with, the four ways of
// finding one, the reference it hands out, renames under the unique-name
// rule, its event formulas and the handle's checks.
#include <string>

#include "../forms/forms_fixture.h"
#include "folio/cdfield.h"
#include "kvapi/design/forms/kvform.h"
#include "kvapi/design/shared/kvshared.h"

namespace notetest {
namespace {

// Tests create their notes in the fixture's database and mostly check them twice: through the API
// handle, and through the raw items that ReadNote returns for a note ID. The helpers wrap their
// calls in Check, so a failed setup step is reported under the call's name.
class SharedFieldTest : public DesignTest {
protected:
    // A saved shared field made from a new field of the name and type.
    NOTEID MakeShared(const char *name, KVRTTYPE type) {
        KVSharedField shared;
        Check(db_.CreateSharedField(KVString(name), type, &shared), "CreateSharedField");
        Check(shared.Save(), "Save");
        // The ID is taken after the save and before the close, and it is all that callers get:
        // each test reopens or rereads the note from it.
        const NOTEID id = shared.GetNoteID();
        shared.Close();
        return id;
    }
    // The handle comes back still open, so callers can go straight to GetField, SetName or
    // SetEventFormula, which need an open note.
    KVSharedField OpenShared(NOTEID id) {
        KVSharedField shared(Db(), id);
        Check(shared.Open(), "Open");
        return shared;
    }
    // Reads entry 0 of the body, which is the definition itself. KVSharedField::GetField hands out
    // the reference instead, so the two must not be swapped in checks. The cast is unchecked and
    // relies on the note being open with a shared field body.
    static KVFormField Definition(KVSharedField &shared) {
        KVFormField field;
        Check(static_cast<KVSharedFieldBody *>(shared.GetNoteBody())->GetField(&field, 0), "GetField");
        return field;
    }
    // Gives the flags word of the field's own record. Tests mask it with 0x0800, the bit that is
    // set on a reference and clear on a definition.
    static uint16_t FieldFlags(const KVFormField &field) {
        return field.GetFormFieldBody()->ReadField().Flags;
    }
};

TEST_F(SharedFieldTest, ANewSharedFieldIsSavedWithItsItemsAndFoundFourWays) {
    KVFormField amount(KVString("Amount"), 47);
    // The formula goes in as "1+2" and is expected back as "1 + 2" after the reload, so later
    // checks compare with the regenerated text and not with this source.
    ASSERT_EQ(KVNOERROR, amount.SetValueFormula(KVFormula(KVString("1+2"))));
    KVSharedField shared;
    ASSERT_EQ(KVNOERROR, db_.CreateSharedField(amount, &shared));
    ASSERT_EQ(KVNOERROR, shared.Save());
    const NOTEID id = shared.GetNoteID();
    ASSERT_NE(0u, id);
    shared.Close();

    const auto items = ReadNote(id);
    const auto fields = ItemsNamed(items, "$Fields");
    ASSERT_EQ(1u, fields.size());
    // One entry is stored as a single value.
    EXPECT_EQ("Amount", fields[0].data);
    const auto placeholder = ItemsNamed(items, "Amount");
    ASSERT_EQ(1u, placeholder.size());
    EXPECT_EQ(Number(0.0), placeholder[0].data);
    EXPECT_EQ(1u, ItemsNamed(items, "$Info").size());
    EXPECT_EQ(1u, ItemsNamed(items, "$Body").size());

    // byID is only bound to the note ID here and stays closed until the reload checks further
    // down; the other two are filled by database lookups and must report the same note ID.
    KVSharedField byName, byID(Db(), id), byUnid;
    ASSERT_EQ(KVNOERROR, db_.GetSharedField(KVString("Amount"), &byName));
    const UNIVERSALNOTEID unid = Unid(id);
    ASSERT_EQ(KVNOERROR, db_.GetSharedField(&unid, &byUnid));
    EXPECT_EQ(id, byName.GetNoteID());
    EXPECT_EQ(id, byUnid.GetNoteID());
    EXPECT_EQ(1, db_.SharedFieldExists(KVString("Amount")));
    // Lookups by name are separated by kind of design note: a shared field called "Amount" must
    // not answer for a subform of that name.
    EXPECT_EQ(0, db_.SubformExists(KVString("Amount")));

    // Reloaded: the definition is the number field with its formula and no
    // reference mark; the reference is a text field of the name, marked.
    ASSERT_EQ(KVNOERROR, byID.Open());
    EXPECT_EQ(KVCLASSID_SharedFieldBody, byID.GetNoteBody()->GetClassID());
    // Only the field bit is compared, so other bits in the note class do not matter.
    EXPECT_EQ(KVNOTECLASS_FIELD, byID.GetNoteClass() & KVNOTECLASS_FIELD);
    KVFormField definition = Definition(byID);
    EXPECT_EQ(47u, definition.GetType());
    EXPECT_EQ("Amount", Str(definition.GetName()));
    EXPECT_EQ("1 + 2", Str(definition.GetValueFormula().GetText()));
    EXPECT_EQ(0, FieldFlags(definition) & 0x0800);
    EXPECT_EQ(0, definition.IsShared());
    KVFormField reference;
    ASSERT_EQ(KVNOERROR, byID.GetField(&reference));
    // The reference's own body says 45 although the field is a 47. Code that needs the real type
    // has to ask the handle, which follows the reference to the definition.
    EXPECT_EQ(45u, reference.GetFormFieldBody()->GetType());
    EXPECT_EQ(47u, reference.GetType()) << "the handle reads a reference's definition";
    EXPECT_EQ("Amount", Str(reference.GetName()));
    EXPECT_EQ(0x0800, FieldFlags(reference) & 0x0800);
    EXPECT_EQ(1, reference.IsShared());
    // This compares body pointers, so the reference must lead to the very object held as the
    // definition, not to an equal copy.
    EXPECT_EQ(definition.GetFormFieldBody(), reference.GetFormFieldBody()->GetSharedFormFieldBody());
    // The caller's field is left as it was.
    EXPECT_EQ(0, amount.IsShared());
    EXPECT_EQ(0, FieldFlags(amount) & 0x0800);
}

TEST_F(SharedFieldTest, ThePlaceholderItemFollowsTheFieldsDataType) {
    struct Case {
        KVRTTYPE type;
        WORD itemType;
        std::string data;
        WORD flags;
    } cases[] = {
        {47, DATATYPE_NUMBER, Number(0.0), 0x0001},
        {46, DATATYPE_TIME, Stamp(0, 0), 0x0001},
        {45, 0x0000, "", 0x0100},
        {49, 0x0000, "", 0x0100},
    };
    int n = 0;
    for (const Case &c : cases) {
        // The names run from Field0 to Field3 because all the notes stay in one database, where
        // saving a second shared field under a used name is refused.
        const std::string name = "Field" + std::to_string(n++);
        const NOTEID id = MakeShared(name.c_str(), c.type);
        const auto placeholder = ItemsNamed(ReadNote(id), name);
        ASSERT_EQ(1u, placeholder.size()) << c.type;
        EXPECT_EQ(c.itemType, placeholder[0].type) << c.type;
        EXPECT_EQ(c.data, placeholder[0].data) << c.type;
        // The case's flags act as a mask of bits that must be present; extra bits pass. With
        // 0x0001 expected, a stored 0x0005 gives 0x0005 & 0x0001 = 0x0001 and is accepted.
        EXPECT_EQ(c.flags, placeholder[0].flags & c.flags) << c.type;
    }
}

TEST_F(SharedFieldTest, RenamesKeepNamesUniqueAndCarryTheItemsAlong) {
    MakeShared("Taken", 45);
    KVSharedField shared = OpenShared(MakeShared("Street", 45));
    // A script of the field, under the old name.
    KVOrielScript script;
    ASSERT_EQ(KVNOERROR, script.SetSource(KVString("Sub Click\nEnd Sub")));
    // The script is stored in items whose names contain the field's name, so the rename has to
    // move these as well as the placeholder item.
    ASSERT_EQ(KVNOERROR,
              shared.GetNoteBody()->SetOrielScript(script, KVString("$$Street"), KVString("$Street_O"), 0));
    // Throw-all-errors stays off while this object is in scope, so the refused rename below comes
    // back as a status instead of an exception.
    Quiet quiet;
    // Renaming to the current name succeeds, so the uniqueness check must not count the field
    // itself as a rival. The refused name after it must leave both the note's name and the
    // definition's name at "Street".
    EXPECT_EQ(KVNOERROR, shared.SetName(KVString("Street")));
    EXPECT_EQ(KVERR_SHARED_FIELD_ALREADY_EXISTS, shared.SetName(KVString("Taken")));
    EXPECT_EQ("Street", Str(shared.GetName()));
    EXPECT_EQ("Street", Str(Definition(shared).GetName()));

    ASSERT_EQ(KVNOERROR, shared.SetName(KVString("Road")));
    ASSERT_EQ(KVNOERROR, shared.Save());
    const auto items = ReadNote(shared.GetNoteID());
    EXPECT_EQ("Road", ItemsNamed(items, "$Fields").at(0).data);
    // Nothing may stay behind under the old name: neither the placeholder nor the two script
    // items.
    for (const char *gone : {"Street", "$$Street", "$Street_O"})
        EXPECT_TRUE(ItemsNamed(items, gone).empty()) << gone;
    EXPECT_EQ(1u, ItemsNamed(items, "Road").size());
    EXPECT_EQ(1u, ItemsNamed(items, "$$Road").size());
    KVFormField reference;
    ASSERT_EQ(KVNOERROR, shared.GetField(&reference));
    EXPECT_EQ("Road", Str(reference.GetName()));
    EXPECT_EQ(1, reference.IsShared());
    EXPECT_EQ(1, db_.SharedFieldExists(KVString("Road")));
    EXPECT_EQ(0, db_.SharedFieldExists(KVString("Street")));
}

TEST_F(SharedFieldTest, SavingUnderAnotherSharedFieldsNameIsRefused) {
    MakeShared("City", 45);
    Quiet quiet;
    KVSharedField second;
    // Creating into a handle succeeds even though "City" exists, because the name is checked when
    // that handle is saved.
    ASSERT_EQ(KVNOERROR, db_.CreateSharedField(KVString("City"), 45, &second));
    EXPECT_EQ(KVERR_SHARED_FIELD_ALREADY_EXISTS, second.Save());
    // Without a handle the copy is checked at once.
    KVSharedField first;
    ASSERT_EQ(KVNOERROR, db_.GetSharedField(KVString("City"), &first));
    ASSERT_EQ(KVNOERROR, first.Open());
    EXPECT_EQ(KVERR_SHARED_FIELD_ALREADY_EXISTS, db_.CreateSharedField(first, nullptr));
    // Its own unchanged name is no conflict.
    EXPECT_EQ(KVNOERROR, first.Save());
}

// A copy without a handle into a database that is not open answers
// KVERR_DATABASE_CLOSED as a status: returned with throw-all-errors off.
TEST_F(SharedFieldTest, CopyIntoAClosedDatabaseAnswersClosed) {
    const NOTEID id = MakeShared("Region", 45);
    kvtest::CreatePlatformDatabase("closed.vdb");
    KVDatabase closed;
    // The database exists on disk and the handle is valid, but it is never opened. The source note
    // is open in the fixture's database, so the target is the only thing that can fail.
    ASSERT_EQ(KVNOERROR, Session().GetDatabase("closed.vdb", &closed, KVString()));
    KVSharedField source = OpenShared(id);
    Quiet quiet;
    EXPECT_EQ(KVERR_DATABASE_CLOSED, closed.CreateSharedField(source, nullptr));
    KVSharedField copy;
    EXPECT_EQ(KVERR_DATABASE_CLOSED, closed.CreateSharedField(source, &copy));
    EXPECT_TRUE(copy.IsNull());
}

TEST_F(SharedFieldTest, StoredNotesWithoutAFieldOrWithoutABody) {
    const std::string noField = std::string("\x81\x02", 2);
    const NOTEID damaged = StoreNote(KVNOTECLASS_FIELD, {{"$TITLE", DATATYPE_TEXT, "Broken"},
                                                         {"$Flags", DATATYPE_TEXT, ""},
                                                         {"$Body", DATATYPE_COMPOSITE, noField}});
    // This note has no "$Body" at all, unlike the damaged one, whose body is present but holds no
    // field. A missing body is tolerated on open, a fieldless one is reported as corrupted.
    const NOTEID bare =
        StoreNote(KVNOTECLASS_FIELD, {{"$TITLE", DATATYPE_TEXT, "Bare"}, {"$Flags", DATATYPE_TEXT, ""}});
    Quiet quiet;
    KVSharedField broken(Db(), damaged);
    EXPECT_EQ(KVERR_OBJECT_CORRUPTED, broken.Open());
    KVSharedField made = OpenShared(bare);
    // With no stored body the definition is made up on open: type 45, named after "$TITLE". That
    // counts as a change, so the note is already modified although the test set nothing.
    KVFormField definition = Definition(made);
    EXPECT_EQ(45u, definition.GetType());
    EXPECT_EQ("Bare", Str(definition.GetName()));
    EXPECT_EQ(1, made.IsModified());
}

// A stored definition with any one word of its "$Body" changed: a shared
// field that opens and is saved with no change keeps the item as stored
// (before, a save rewrote the body from the field it had read).
TEST_F(SharedFieldTest, ABodyWithAWordChangedIsSavedAsStored) {
    const NOTEID model = MakeShared("Owner", KVRTTYPE_TEXTFIELD);
    const std::vector<RawItem> body = ItemsNamed(ReadNote(model), "$Body");
    ASSERT_EQ(1u, body.size());
    Quiet quiet;
    int opened = 0;
    // Steps through whole 16-bit words, and the bound leaves an odd last byte alone: with 5 bytes,
    // at takes 0 and 2, then 4 + 2 > 5 ends the loop.
    for (size_t at = 0; at + 2 <= body[0].data.size(); at += 2) {
        for (uint16_t value : {uint16_t(0), uint16_t(0xFFFF)}) {
            // Each round starts from the original body, so exactly one word differs and changes
            // from earlier rounds do not add up in the reused note.
            RawItem changed = body[0];
            changed.data.replace(at, 2, Bytes(&value, 2));
            // The word already held this value, so there would be nothing changed to test.
            if (changed.data == body[0].data)
                continue;
            SCOPED_TRACE("word at " + std::to_string(at) + " set to " + std::to_string(value));
            if (ReplaceItems(model, "$Body", {changed}) != NOERROR)
                continue;
            {
                // The inner block ends the handle's life before the note is reread and before the
                // next round replaces its items. A body that fails to open is an acceptable result
                // and is skipped.
                KVSharedField shared(Db(), model);
                if (shared.Open() != KVNOERROR)
                    continue;
                KVFormField field;
                // The status is ignored on purpose, since a changed body may not yield a usable
                // field. The read still matters: it must not cause the save to rewrite the body.
                shared.GetField(&field);
                ++opened;
                ASSERT_EQ(KVNOERROR, shared.Save());
            }
            const std::vector<RawItem> after = ItemsNamed(ReadNote(model), "$Body");
            ASSERT_EQ(1u, after.size());
            EXPECT_EQ(changed.data, after[0].data);
        }
    }
    // Rounds may be skipped for several reasons, so this makes sure that at least one reached the
    // save and the test did not pass without checking anything.
    EXPECT_GT(opened, 0);
}

// A field note stored without design flags is reported, and its fields
// stay unset rather than being made up.
TEST_F(SharedFieldTest, AFieldNoteWithoutDesignFlagsAnswersNotFound) {
    // "$Flags" is absent here, not empty. The "Bare" note above has an empty one and opens, so
    // only the missing item leads to the not-found answer.
    const NOTEID id = StoreNote(KVNOTECLASS_FIELD, {{"$TITLE", DATATYPE_TEXT, "Flagless"}});
    Quiet quiet;
    KVSharedField shared(Db(), id);
    EXPECT_EQ(KVWARN_NOT_FOUND, shared.Open());
    KVFormField field;
    EXPECT_EQ(KVERR_NOTE_CLOSED, shared.GetField(&field)) << "the failed open left the note closed";
    EXPECT_TRUE(field.IsNull());
    EXPECT_EQ(0u, ItemsNamed(ReadNote(id), "$Body").size());
}

TEST_F(SharedFieldTest, EventFormulasOfTheDefinition) {
    KVSharedField shared = OpenShared(MakeShared("Total", 47));
    Quiet quiet;
    for (KVFORMULAEVENT event : {11u, 12u, 13u, 14u}) {
        // The formula starts out filled so that the null check proves the getter clears its output
        // when the event has no formula.
        KVFormula formula(KVString("2"));
        EXPECT_EQ(KVWARN_NOT_FOUND, shared.GetEventFormula(event, &formula)) << event;
        EXPECT_TRUE(formula.IsNull()) << event;
        // Every event gets its own text, such as "11 * 2" and "12 * 2", so formulas stored under
        // the wrong event would show up after the reload.
        const std::string text = std::to_string(event) + " * 2";
        ASSERT_EQ(KVNOERROR, shared.SetEventFormula(KVFormula(KVString(text.c_str())), event)) << event;
        EXPECT_EQ(1, shared.IsModified());
    }
    ASSERT_EQ(KVNOERROR, shared.Save());
    shared.Close();
    KVSharedField reread = OpenShared(shared.GetNoteID());
    for (KVFORMULAEVENT event : {11u, 12u, 13u, 14u}) {
        KVFormula formula;
        ASSERT_EQ(KVNOERROR, reread.GetEventFormula(event, &formula)) << event;
        EXPECT_EQ(std::to_string(event) + " * 2", Str(formula.GetText())) << event;
    }
    KVFormula formula;
    // These are the values just outside the accepted range of 11 to 14. The setter is given a
    // formula that was never filled, and the status is still the one for the event.
    for (KVFORMULAEVENT event : {10u, 15u}) {
        EXPECT_EQ(KVERR_UNSUPPORTED_EVENT, reread.GetEventFormula(event, &formula)) << event;
        EXPECT_EQ(KVERR_UNSUPPORTED_EVENT, reread.SetEventFormula(formula, event)) << event;
    }
    // The calls above must leave the throw setting as they found it, even after failures.
    EXPECT_EQ(0, KVGetThrowAllErrors());
}

TEST_F(SharedFieldTest, TheHandleAcceptsOnlySharedFields) {
    const NOTEID id = MakeShared("Phone", 45);
    KVForm form;
    ASSERT_EQ(KVNOERROR, db_.CreateForm(KVString("Memo"), &form));
    ASSERT_EQ(KVNOERROR, form.Save());
    // The form is opened as a plain note first, so the check is tested on both constructors: from
    // an existing note handle and from a database with a note ID. Both report a mismatch by
    // throwing.
    KVNote formNote(Db(), form.GetNoteID());
    ASSERT_EQ(KVNOERROR, formNote.Open());
    EXPECT_EQ(KVERR_NOTE_MISMATCH, ThrownBy([&] { KVSharedField wrong(formNote); }));
    EXPECT_EQ(KVERR_NOTE_MISMATCH, ThrownBy([&] { KVSharedField wrong(Db(), form.GetNoteID()); }));

    Quiet quiet;
    KVSharedField empty;
    KVFormField field;
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, empty.GetField(&field));
    // This call and the creation with type 7 below throw even with throw-all-errors off, while the
    // other failures here come back as statuses.
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, ThrownBy([&] { empty.GetAllowDesignRefreshToModify(); }));
    // A handle bound to a note but not opened fails differently from an empty one: note closed
    // instead of object not initialized.
    KVSharedField closed(Db(), id);
    EXPECT_EQ(KVERR_NOTE_CLOSED, closed.GetField(&field));
    ASSERT_EQ(KVNOERROR, closed.Open());
    EXPECT_EQ(KVWARN_ALREADY_OPEN, closed.Open());
    EXPECT_EQ(KVERR_INVALID_PARAMETER, ThrownBy([&] { db_.CreateSharedField(KVString("X"), 7, nullptr); }));
    EXPECT_EQ(KVERR_NULL_STRING_PARAMETER, db_.CreateSharedField(KVString(""), 45, nullptr));
    // The deletion goes by name and succeeds although a handle to the same note is still open.
    ASSERT_EQ(KVNOERROR, db_.DeleteSharedField(KVString("Phone")));
    EXPECT_EQ(0, db_.SharedFieldExists(KVString("Phone")));
}

} // namespace
} // namespace notetest
