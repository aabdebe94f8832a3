// Pages and the database's form and page operations: creation, the four
// ways of finding one, the default form, deletion and copies.
#include <string>

#include "forms_fixture.h"
#include "kvapi/design/forms/kvform.h"
#include "kvapi/design/forms/kvpage.h"

namespace notetest {
namespace {

// Exercises creating, looking up, copying and deleting forms and pages through the database
// object, then checks what was stored. A typical test creates a design element, saves it, and
// looks it up through a fresh handle or reads the note's raw items, so the answers come from the
// stored note. The lookups hand back handles that the tests open before reading properties. Where
// a refusal is expected as a returned status, a Quiet object switches throwing off first; ThrownBy
// catches the statuses that are thrown all the same.
class FormDatabaseTest : public DesignTest {};

TEST_F(FormDatabaseTest, ACreatedFormIsFoundFourWays) {
    KVForm created;
    ASSERT_EQ(KVNOERROR, db_.CreateForm(KVString("Main|M"), &created));
    ASSERT_EQ(KVNOERROR, created.Save());
    // Unid opens the note from the database by this ID, so the form has to be saved before these
    // two lines.
    const NOTEID id = created.GetNoteID();
    const UNIVERSALNOTEID unid = Unid(id);
    created.Close();

    KVForm byName, byAlias, byID, byUNID;
    ASSERT_EQ(KVNOERROR, db_.GetForm(KVString("Main"), &byName));
    // A leading bar asks for the alias alone: "Main|M" was stored as name "Main" and alias "M", so
    // "|M" has to lead to the same note as "Main".
    ASSERT_EQ(KVNOERROR, db_.GetFormXYZ(KVString("|M"), &byAlias));
    ASSERT_EQ(KVNOERROR, db_.GetFormXYZ(id, &byID));
    ASSERT_EQ(KVNOERROR, db_.GetFormXYZ(&unid, &byUNID));
    for (KVForm *form : {&byName, &byAlias, &byID, &byUNID}) {
        ASSERT_EQ(KVNOERROR, form->Open());
        EXPECT_EQ(id, form->GetNoteID());
        EXPECT_EQ("Main", Str(form->GetName()));
        EXPECT_EQ("M", Str(form->GetAlias()));
    }
    EXPECT_EQ(1, db_.FormExists(KVString("Main")));
    EXPECT_EQ(0, db_.FormExists(KVString("Other")));
}

TEST_F(FormDatabaseTest, FormCreationRefusals) {
    Quiet quiet;
    KVForm form;
    EXPECT_EQ(KVERR_NULL_POINTER_PARAMETER, db_.CreateForm(KVString("Main"), nullptr));
    EXPECT_EQ(KVERR_NULL_STRING_PARAMETER, db_.CreateForm(KVString(), &form));
    EXPECT_EQ(KVERR_NULL_STRING_PARAMETER, db_.CreateForm(KVString(""), &form));
    EXPECT_EQ(KVERR_FORM_NAME_TOO_LONG, db_.CreateForm(KVString(std::string(130, 'n').c_str()), &form));
    // One handle went through the three refused calls that took it and must still be null, so a
    // refusal may not leave a half-made form behind.
    EXPECT_TRUE(form.IsNull());
    EXPECT_EQ(0, db_.FormExists(KVString("Main")));
}

TEST_F(FormDatabaseTest, TheDefaultFormIsFoundOnceThereIsOne) {
    Quiet quiet;
    KVForm form;
    EXPECT_EQ(KVWARN_NOT_FOUND, db_.GetDefaultForm(&form));
    EXPECT_TRUE(form.IsNull());
    KVForm made;
    ASSERT_EQ(KVNOERROR, db_.CreateForm(KVString("Main"), &made));
    // The default mark is set before the save because the database search below has to find it in
    // the stored form.
    made.SetIsDefaultForm(1);
    ASSERT_EQ(KVNOERROR, made.Save());
    ASSERT_EQ(KVNOERROR, db_.GetDefaultForm(&form));
    ASSERT_EQ(KVNOERROR, form.Open());
    EXPECT_EQ("Main", Str(form.GetName()));
    EXPECT_EQ(1, form.GetIsDefaultForm());
}

TEST_F(FormDatabaseTest, AFormIsDeletedByNameAndACopyKeepsItsItems) {
    KVForm form;
    ASSERT_EQ(KVNOERROR, db_.CreateForm(KVString("Main"), &form));
    form.SetComment(KVString("Kept"));
    ASSERT_EQ(KVNOERROR, form.Save());
    KVForm copy;
    ASSERT_EQ(KVNOERROR, db_.CreateForm(form, &copy));
    ASSERT_EQ(KVNOERROR, copy.Save());
    // The copy becomes a note of its own, so both notes now carry the name "Main".
    EXPECT_NE(copy.GetNoteID(), form.GetNoteID());
    EXPECT_EQ("Kept", Str(copy.GetComment()));
    form.Close();
    ASSERT_EQ(KVNOERROR, db_.DeleteFormXYZ(&form));
    // The first call removes the original through its closed handle. The copy still answers to
    // "Main", so this second deletion must succeed, and only after it does the name no longer
    // exist.
    ASSERT_EQ(KVNOERROR, db_.DeleteFormXYZ(KVString("Main")));
    EXPECT_EQ(0, db_.FormExists(KVString("Main")));
}

TEST_F(FormDatabaseTest, ANewPageIsSavedWithItsLettersAndType) {
    // With no handle to fill, CreatePage stores the page itself, which is why GetPage finds it
    // without a Save here. CreateForm refuses a null pointer instead.
    ASSERT_EQ(KVNOERROR, db_.CreatePage(KVString("Welcome"), nullptr));
    KVPage page;
    ASSERT_EQ(KVNOERROR, db_.GetPage(KVString("Welcome"), &page));
    ASSERT_EQ(KVNOERROR, page.Open());
    EXPECT_EQ(KVNOTETYPE_PAGE, page.GetNoteType());
    const auto stored = ItemsNamed(ReadNote(page.GetNoteID()), "$Flags");
    ASSERT_EQ(1u, stored.size());
    const std::string &flags = stored[0].data;
    // The letters are looked for one at a time, so their order and further letters in the item do
    // not matter.
    for (char letter : std::string("CWO34"))
        EXPECT_NE(std::string::npos, flags.find(letter)) << letter;
    EXPECT_EQ(0, db_.FormExists(KVString("Welcome")));
    EXPECT_EQ(1, db_.PageExists(KVString("Welcome")));
    EXPECT_EQ(KVERR_NOTE_MISMATCH, ThrownBy([&] { KVForm f(page); }));
}

TEST_F(FormDatabaseTest, PagesRefuseWebQueryEventsAndKeepTheirBody) {
    KVPage page;
    ASSERT_EQ(KVNOERROR, db_.CreatePage(KVString("Welcome"), &page));
    Quiet quiet;
    KVFormula formula;
    // Events 3 and 4 are refused for reading and writing alike, while event 0 is accepted and has
    // to survive the copy below.
    EXPECT_EQ(KVERR_UNSUPPORTED_EVENT, page.GetEventFormula(3, &formula));
    EXPECT_EQ(KVERR_UNSUPPORTED_EVENT, page.SetEventFormula(KVFormula(KVString("1")), 4));
    EXPECT_EQ(KVNOERROR, page.SetEventFormula(KVFormula(KVString("\"T\"")), 0));
    page.SetHideFromClients(1);
    ASSERT_EQ(KVNOERROR, page.Save());
    KVPage copy;
    ASSERT_EQ(KVNOERROR, db_.CreatePage(page, &copy));
    ASSERT_EQ(KVNOERROR, copy.Save());
    // A new handle on the copy's note shows that the values were stored, not just held in memory
    // by the copy.
    KVPage again(Db(), copy.GetNoteID());
    ASSERT_EQ(KVNOERROR, again.Open());
    EXPECT_EQ(1, again.GetHideFromClients());
    EXPECT_EQ(KVNOERROR, again.GetEventFormula(0, &formula));
    EXPECT_EQ("\"T\"", Str(formula.GetText()));
}

TEST_F(FormDatabaseTest, PageHandleChecks) {
    Quiet quiet;
    KVPage empty;
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, empty.SetName(KVString("x")));
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, ThrownBy([&] { empty.GetComment(); }));
    // A default that holds a status as its answer would read as "yes".
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, ThrownBy([&] { empty.GetAllowDesignRefreshToModify(); }));
    KVForm form;
    ASSERT_EQ(KVNOERROR, db_.CreateForm(KVString("Main"), &form));
    // A plain note handle can hold a form, so the kind can only be checked when it is assigned to
    // the page at run time. The refused assignment leaves the page null.
    KVNote note = form;
    EXPECT_EQ(KVERR_NOTE_MISMATCH, ThrownBy([&] { empty = note; }));
    EXPECT_TRUE(empty.IsNull());
    // Without a database the constructor does not throw; it gives a null handle, whatever the note
    // ID.
    KVPage unchecked(nullptr, 5);
    EXPECT_TRUE(unchecked.IsNull());
}

} // namespace
} // namespace notetest
