// Forms: a new form saved and opened again holds what was set; the items it
// writes; the handle's checks.
#include <functional>
#include <string>
#include <vector>

#include "forms_fixture.h"
#include "kvapi/design/forms/kvform.h"

namespace notetest {
namespace {

// Sets properties on new forms, saves and reopens them, and compares what the reopened form
// answers with what was set. Such values have passed through the note's items, so a setter that
// changes memory alone is caught. Where the layout of an item matters, Stored fetches it raw from
// the note. Tests that expect error codes from setters first switch off the library's
// throw-all-errors setting, which is not tied to one form, and put it back afterwards.
class FormTest : public DesignTest {
protected:
    // Looks the note up by the form's ID, so the form must have been saved first. If the note has
    // no item of that name the vector is empty, which is why callers assert the size before
    // indexing.
    std::vector<RawItem> Stored(const KVForm &form, const std::string &name) {
        return ItemsNamed(ReadNote(form.GetNoteID()), name);
    }
};

TEST_F(FormTest, NameAndAliasesAreWrittenApartAndReadBack) {
    // The text before the first "|" is the name and the rest are aliases; the blanks around the
    // bars are dropped.
    KVForm form = NewForm("Main | M1 | M2");
    KVForm again = SaveAndReopen(form);
    EXPECT_EQ(Str(again.GetName()), "Main");
    EXPECT_EQ(Str(again.GetAlias()), "M1|M2");
    auto title = Stored(again, "$TITLE");
    ASSERT_EQ(title.size(), 1u);
    // One item holds all three as separate list entries, name first, not as one joined text.
    EXPECT_EQ(title[0].data, TextList({"Main", "M1", "M2"}));
    auto script = Stored(again, "$$ScriptName");
    ASSERT_EQ(script.size(), 1u);
    // This checks just that the last alias occurs somewhere in the item, not how the item is laid
    // out.
    EXPECT_NE(script[0].data.find("M2"), std::string::npos);
}

// The aliases are held joined by "|", the separator the title is split at
// when written: a rename keeps two aliases two, save after save.
TEST_F(FormTest, TwoAliasesStayTwoThroughRenamesAndReopens) {
    KVForm form = NewForm("Main | M1 | M2");
    KVForm again = SaveAndReopen(form);
    for (const char *name : {"Renamed", "Again"}) {
        SCOPED_TRACE(name);
        // The new name has no "|" part, so the aliases must come from what the reopened form
        // already holds. The second round does the same with a title that was itself written after
        // a rename.
        ASSERT_EQ(KVNOERROR, again.SetName(KVString(name)));
        again = SaveAndReopen(again);
        EXPECT_EQ(Str(again.GetName()), name);
        EXPECT_EQ(Str(again.GetAlias()), "M1|M2");
        auto title = Stored(again, "$TITLE");
        ASSERT_EQ(title.size(), 1u);
        EXPECT_EQ(title[0].data, TextList({name, "M1", "M2"}));
    }
    // The getter's joined text has to be a valid argument for the setter, so passing "M1|M2" back
    // leaves the aliases as they were.
    ASSERT_EQ(KVNOERROR, again.SetAlias(again.GetAlias()));
    again = SaveAndReopen(again);
    EXPECT_EQ(Str(again.GetAlias()), "M1|M2");
}

TEST_F(FormTest, PropertiesSurviveSaveAndReopen) {
    // A row pairs setters with the checks run later on reopened forms. The lambdas capture
    // nothing, so what a check expects must be written out in the check itself.
    struct Case {
        const char *what;
        std::function<void(KVForm &)> set;
        std::function<void(KVForm &)> check;
    };
    const Case cases[] = {
        {"comment", [](KVForm &f) { f.SetComment(KVString("About")); },
         [](KVForm &f) { EXPECT_EQ(Str(f.GetComment()), "About"); }},
        {"frames",
         [](KVForm &f) {
             f.SetFrameset(KVString("Set"));
             f.SetFrame(KVString("Right"));
         },
         [](KVForm &f) {
             EXPECT_EQ(Str(f.GetFrameset()), "Set");
             EXPECT_EQ(Str(f.GetFrame()), "Right");
         }},
        {"form type", [](KVForm &f) { f.SetFormType(KVFORMTYPE_RESPONSE_TO_RESPONSE); },
         [](KVForm &f) { EXPECT_EQ(f.GetFormType(), KVFORMTYPE_RESPONSE_TO_RESPONSE); }},
        {"versioning", [](KVForm &f) { f.SetVersioningOption(KVVERSIONING_NEW_AS_SIBLINGS); },
         [](KVForm &f) { EXPECT_EQ(f.GetVersioningOption(), KVVERSIONING_NEW_AS_SIBLINGS); }},
        {"context pane", [](KVForm &f) { f.SetContextPaneOption(KVCONTEXTPANE_PARENT); },
         [](KVForm &f) { EXPECT_EQ(f.GetContextPaneOption(), KVCONTEXTPANE_PARENT); }},
        {"inherit option", [](KVForm &f) { f.SetInheritDocumentOption(KVINHERITDOC_ATTACHMENT); },
         [](KVForm &f) { EXPECT_EQ(f.GetInheritDocumentOption(), KVINHERITDOC_ATTACHMENT); }},
        {"inherit field",
         [](KVForm &f) {
             // The check of this row reads just the field name; the option is covered by the row
             // before it.
             f.SetInheritDocumentOption(KVINHERITDOC_RICHTEXT);
             f.SetInheritDocumentFieldName(KVString("Into"));
         },
         [](KVForm &f) { EXPECT_EQ(Str(f.GetInheritDocumentFieldName()), "Into"); }},
        {"record flags",
         [](KVForm &f) {
             f.SetEditOnOpen(1);
             f.SetIsAnonymousForm(1);
             // Turned off among flags that are turned on, so a getter that answers 1 regardless
             // fails.
             f.SetCreateVersionsAutomatically(0);
             f.SetStoreFormInDocument(1);
         },
         [](KVForm &f) {
             EXPECT_EQ(f.GetEditOnOpen(), 1);
             EXPECT_EQ(f.GetIsAnonymousForm(), 1);
             EXPECT_EQ(f.GetCreateVersionsAutomatically(), 0);
             EXPECT_EQ(f.GetStoreFormInDocument(), 1);
         }},
        {"menu option", [](KVForm &f) { f.SetIncludeInMenuOption(KVINCLUDEINMENU_CREATE_OTHER); },
         [](KVForm &f) { EXPECT_EQ(f.GetIncludeInMenuOption(), KVINCLUDEINMENU_CREATE_OTHER); }},
        {"design letters",
         [](KVForm &f) {
             f.SetHideFromBrowsers(1);
             f.SetHideFromR4Clients(1);
             // Cleared while the two letters above are set, so the row covers both directions.
             f.SetIncludeInSearchBuilder(0);
         },
         [](KVForm &f) {
             EXPECT_EQ(f.GetHideFromBrowsers(), 1);
             EXPECT_EQ(f.GetHideFromR4Clients(), 1);
             EXPECT_EQ(f.GetIncludeInSearchBuilder(), 0);
         }},
        {"web flags", [](KVForm &f) { f.SetTreatContentsAsHTML(1); },
         [](KVForm &f) { EXPECT_EQ(f.GetTreatContentsAsHTML(), 1); }},
        {"access",
         [](KVForm &f) {
             KVText authors;
             authors << KVString("Ann") << KVString("Bob");
             f.SetAuthors(authors);
             // The list and the switch for all authors are separate properties, and both have to
             // come back. The readers' switch is left alone in this row and expected at 1, so
             // limiting authors must not limit readers.
             f.SetAllowAllAuthors(0);
             f.SetAllowPublicAccessUsers(1);
             f.SetDisablePrintingAndCopying(1);
             f.SetMergeReplicationConflicts(1);
         },
         [](KVForm &f) {
             EXPECT_EQ(f.GetAllowAllAuthors(), 0);
             // Inside a lambda a failed ASSERT returns from the lambda alone: it guards the index
             // below and skips the rest of this check, but the loop over the rows goes on.
             ASSERT_EQ(f.GetAuthors().GetCount(), 2u);
             EXPECT_EQ(Str(KVString(f.GetAuthors()[1])), "Bob");
             EXPECT_EQ(f.GetAllowAllReaders(), 1);
             EXPECT_EQ(f.GetAllowPublicAccessUsers(), 1);
             EXPECT_EQ(f.GetDisablePrintingAndCopying(), 1);
             EXPECT_EQ(f.GetMergeReplicationConflicts(), 1);
         }},
        {"template", [](KVForm &f) { f.SetInheritsFromTemplateName(KVString("Base")); },
         [](KVForm &f) { EXPECT_EQ(Str(f.GetInheritsFromTemplateName()), "Base"); }},
        {"formulas",
         [](KVForm &f) {
             f.SetWindowTitleFormula(KVFormula(KVString("\"Title\"")));
             // Event 17 is accepted here, whereas RefusedValuesChangeNothing expects 7 to be
             // refused.
             f.SetEventFormula(KVFormula(KVString("1+1")), 17);
         },
         [](KVForm &f) {
             KVFormula title, event;
             EXPECT_EQ(f.GetWindowTitleFormula(&title), KVNOERROR);
             EXPECT_EQ(Str(title.GetText()), "\"Title\"");
             EXPECT_EQ(f.GetEventFormula(17, &event), KVNOERROR);
             // The formula's text does not come back as typed: "1+1" is read as "1 + 1", so
             // comparing it with the input would fail.
             EXPECT_EQ(Str(event.GetText()), "1 + 1");
         }},
        {"link colours and target frame",
         [](KVForm &f) {
             f.SetVisitedLinkColor(KVColor(10, 20, 30));
             f.SetTargetFrameFormula(KVFormula(KVString("\"Right\"")));
         },
         [](KVForm &f) {
             // Red is the highest byte: 10, 20, 30 are 0x0A, 0x14, 0x1E and give 0x0A141E.
             EXPECT_EQ(f.GetVisitedLinkColor().GetRGBColor(), 0x0A141Eu);
             // The unvisited colour was not set, so this is its default, which setting the visited
             // colour must not disturb.
             EXPECT_EQ(f.GetUnvisitedLinkColor().GetBlueValue(), 225u);
             KVFormula frame;
             EXPECT_EQ(f.GetTargetFrameFormula(&frame), KVNOERROR);
             EXPECT_EQ(Str(frame.GetText()), "\"Right\"");
         }},
        {"auto-launch",
         [](KVForm &f) {
             f.SetAutoLaunchObjectType(KVAUTOLAUNCH_URL);
             f.SetCreateObjectInFieldName(KVString("Where"));
         },
         [](KVForm &f) {
             EXPECT_EQ(f.GetAutoLaunchObjectType(), KVAUTOLAUNCH_URL);
             // With the URL type the field option is expected to be 0 after the save, even though
             // a field name was given.
             EXPECT_EQ(f.GetCreateObjectInFieldOption(), 0u);
         }},
        {"default form", [](KVForm &f) { f.SetIsDefaultForm(1); },
         [](KVForm &f) { EXPECT_EQ(f.GetIsDefaultForm(), 1); }},
    };
    // Each row works on a form of its own, named after the row, so no property carries over from
    // one row to the next.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        KVForm form = NewForm((std::string("F ") + c.what).c_str());
        c.set(form);
        KVForm again = SaveAndReopen(form);
        c.check(again);
        // Saving again unchanged keeps the property.
        KVForm third = SaveAndReopen(again);
        // This time the values came from loading and not from a setter, so a property that is read
        // but not written back fails here.
        c.check(third);
    }
}

TEST_F(FormTest, RefusedValuesChangeNothing) {
    KVForm form = NewForm("Main");
    const int throwAll = KVGetThrowAllErrors();
    // With this off, refused setters answer with a status that can be compared. Up to the line
    // that restores it there are only EXPECTs, because a failing ASSERT would leave the test
    // before the old setting is back.
    KVSetThrowAllErrors(0);
    EXPECT_EQ(form.SetAutoLaunchObjectType(static_cast<KVAUTOLAUNCHOBJECTTYPE>(3)), KVERR_INVALID_PARAMETER);
    // The six low bits, 0x3F, are the valid range; 0x40 is the first bit outside it.
    EXPECT_EQ(form.SetHideDocumentWhenFlags(0x40), KVERR_INVALID_PARAMETER);
    EXPECT_EQ(form.SetHideDocumentWhenFlags(0x3F), KVNOERROR);
    EXPECT_EQ(form.SetCreateObjectInFieldOption(static_cast<KVCREATEOBJECTINFIELDOPTION>(3)),
              KVERR_INVALID_PARAMETER);
    EXPECT_EQ(form.SetEventFormula(KVFormula(KVString("1")), 7), KVERR_UNSUPPORTED_EVENT);
    EXPECT_EQ(form.SetName(KVString(std::string(130, 'a').c_str())), KVERR_FORM_NAME_TOO_LONG);
    // 129 is the longest name that passes, and it has to succeed for the next check: with the name
    // at 129, even a one-letter alias is too long, so the limit covers name and aliases together.
    EXPECT_EQ(form.SetName(KVString(std::string(129, 'a').c_str())), KVNOERROR);
    EXPECT_EQ(form.SetAlias(KVString("x")), KVERR_FORM_NAME_TOO_LONG);
    EXPECT_EQ(form.SetInheritDocumentFieldName(KVString("")), KVERR_NULL_STRING_PARAMETER);
    // The name travels behind a record whose one-byte length counts both.
    EXPECT_EQ(form.SetInheritDocumentFieldName(KVString(std::string(240, 'f').c_str())),
              KVERR_STRING_TOO_LONG);
    // Separators and blanks only name nothing.
    EXPECT_EQ(form.SetName(KVString(" | | ")), KVERR_NULL_STRING_PARAMETER);
    KVFormula none;
    // No help request formula was set, so the answer is a warning and the caller's formula stays
    // null.
    EXPECT_EQ(form.GetHelpRequestFormula(&none), KVWARN_NOT_FOUND);
    EXPECT_TRUE(none.IsNull());
    KVSetThrowAllErrors(throwAll);
}

TEST_F(FormTest, OleLaunchValidationKeepsInfoInStep) {
    KVForm form = NewForm("Main");
    form.SetAutoLaunchObjectType(KVAUTOLAUNCH_OLE_CLASS);
    form.SetLaunchOLEObjectInPlace(1);
    form.SetLaunchObjectWhenFlags(0x7);
    form.SetHideDocumentWhenFlags(0x3F);
    KVForm again = SaveAndReopen(form);
    // Of 0x7 the bit 0x4 is gone once the form is reopened, leaving 0x3; the hide flags 0x3F are
    // dropped entirely for this launch type.
    EXPECT_EQ(again.GetLaunchObjectWhenFlags(), 0x3u);
    EXPECT_EQ(again.GetHideDocumentWhenFlags(), 0u);
    EXPECT_EQ(again.GetLaunchOLEObjectInPlace(), 1);
    const WORD flags1 = again.GetFormBodyObject()->infoRecord.Flags1;
    // The mask covers six bits and four are expected, 0x1B00 in sum, so the check also demands
    // that 0x0400 and 0x2000 are clear.
    EXPECT_EQ(flags1 & 0x3F00, 0x0100 | 0x0200 | 0x0800 | 0x1000);
}

TEST_F(FormTest, OnlyOneOfInPlaceAndDialog) {
    KVForm form = NewForm("Main");
    form.SetLaunchOLEObjectInPlace(1);
    // The two options exclude each other and the later call wins: turning the dialog on clears
    // in-place without an error, already before any save.
    form.SetPresentDocumentAsDialog(1);
    EXPECT_EQ(form.GetLaunchOLEObjectInPlace(), 0);
    EXPECT_EQ(form.GetPresentDocumentAsDialog(), 1);
}

TEST_F(FormTest, RewritingLoadedAccessListsSaves) {
    KVForm form = NewForm("Main");
    KVText keys;
    keys << KVString("Key");
    form.SetDefaultEncryptionKeys(keys);
    KVText readers;
    readers << KVString("Ann");
    form.SetReaders(readers);
    form.SetAllowAllReaders(0);
    KVForm again = SaveAndReopen(form);
    // Lists that came from the note are written back over its own items.
    again.SetDefaultEncryptionKeys(again.GetDefaultEncryptionKeys());
    // The argument is the very list the form holds, so the setter must not lose the old entries
    // before it has taken them over.
    again.SetReaders(again.GetReaders());
    KVForm third = SaveAndReopen(again);
    EXPECT_EQ(Str(KVString(third.GetReaders()[0])), "Ann");
    EXPECT_EQ(Str(KVString(third.GetDefaultEncryptionKeys()[0])), "Key");
}

TEST_F(FormTest, ANewFormRefreshesBeforeItsFirstSave) {
    KVForm form = NewForm("Main");
    KVFormBody *body = form.GetFormBodyObject();
    // Must succeed although the test has not saved the form yet. The name given at creation has to
    // survive it, and the Save below shows that the form is still usable afterwards.
    EXPECT_EQ(body->RefreshObjectFromNoteHandle(), KVNOERROR);
    EXPECT_EQ(Str(form.GetName()), "Main");
    Check(form.Save(), "Save");
}

TEST_F(FormTest, AFormWithoutInfoOpensAndGetsItOnSave) {
    // The note gets a title and nothing else, so opening the form has no "$Info" to read and must
    // fall back on defaults, such as the document type checked below.
    const NOTEID id = StoreNote(KVNOTECLASS_FORM, {{"$TITLE", TYPE_TEXT, "Bare"}});
    KVForm form(Db(), id);
    ASSERT_EQ(KVNOERROR, form.Open());
    EXPECT_EQ(KVFORMTYPE_DOCUMENT, form.GetFormType());
    ASSERT_EQ(KVNOERROR, form.Save());
    // Exactly one: the save adds the item that was absent and does not write it twice.
    EXPECT_EQ(1u, ItemsNamed(ReadNote(id), "$Info").size());
}

TEST_F(FormTest, ColoursMatchingTheOldComparisonAreKept) {
    KVForm form = NewForm("Main");
    // The three link colours all differ, so a value stored in another colour's place would show up
    // below.
    form.SetUnvisitedLinkColor(KVColor(255, 0, 0));
    form.SetActiveLinkColor(KVColor(0, 0, 255));
    form.SetVisitedLinkColor(KVColor(128, 0, 128));
    KVForm again = SaveAndReopen(form);
    EXPECT_EQ(again.GetUnvisitedLinkColor().GetRGBColor(), 0xFF0000u);
    EXPECT_EQ(again.GetActiveLinkColor().GetRGBColor(), 0x0000FFu);
}

TEST_F(FormTest, HandleChecks) {
    KVForm empty;
    EXPECT_EQ(empty.GetClassID(), KVCLASSID_Form);
    // An empty handle can give its class ID, but a getter that needs the form throws.
    EXPECT_EQ(ThrownBy([&] { empty.GetName(); }), KVERR_OBJECT_NOT_INITIALIZED);
    EXPECT_EQ(ThrownBy([&] { empty.SetEditOnOpen(1); }), KVERR_OBJECT_NOT_INITIALIZED);
    const int throwAll = KVGetThrowAllErrors();
    KVSetThrowAllErrors(0);
    // With throwing switched off the same error comes back as the setter's status.
    EXPECT_EQ(empty.SetName(KVString("x")), KVERR_OBJECT_NOT_INITIALIZED);
    KVForm form = NewForm("Main");
    Check(form.Save(), "Save");
    KVForm closed(Db(), form.GetNoteID());
    // The handle was made from a note ID and not opened. This getter returns a value and has no
    // status to carry the error, so it throws even with the setting off, while SetFrame below
    // returns the code.
    EXPECT_EQ(ThrownBy([&] { closed.GetFormType(); }), KVERR_NOTE_CLOSED);
    EXPECT_EQ(closed.SetFrame(KVString("x")), KVERR_NOTE_CLOSED);
    KVSetThrowAllErrors(throwAll);
    // The argument alone is judged, so an empty handle will do: 0x00020004 is refused and
    // 0x00030004 below is accepted. The accepted call needs no EXPECT, since an exception would
    // fail the test.
    EXPECT_EQ(ThrownBy([&] { empty.ValidateNoteType(uint32_t(0x00020004)); }), KVERR_NOTE_MISMATCH);
    empty.ValidateNoteType(uint32_t(0x00030004));
    KVNote document = NewNote();
    // The constructor checks the kind of note itself, so a document cannot be wrapped as a form
    // and fail later in some getter.
    EXPECT_EQ(ThrownBy([&] { KVForm f(document); }), KVERR_NOTE_MISMATCH);
}

} // namespace
} // namespace notetest
