// Access-controlled sections: the access field of a new section, the one
// the reader hands to its section, the access formula set in a form and
// cleared again, refusals that leave the section as it was, and copies.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kvapi/design/forms/kvform.h"
#include "kvapi/design/forms/kvformup.h"
#include "kvapi/richtext/containers/kvrtbcnt.h"
#include "sections_fixture.h"

namespace {

using namespace rttest;
using kvtest::ThrownBy;
using sectiontest::AccessField;
using sectiontest::Code;
using sectiontest::SectionsTest;

constexpr uint32_t kBarFlags = 0x14000000; // bar colour word in force, border style 1

// Reads the first CDHOTSPOTBEGIN record the section holds. EXPECT is used because gtest's ASSERT
// macros cannot return from a function with a value. If the read fails, the zeroed record normally
// yields 0, which matches neither 12 nor 13, so the caller's comparison fails as well.
uint16_t HotspotType(const KVRTObjectBody *section) {
    CDHOTSPOTBEGIN begin = {};
    EXPECT_EQ(KVNOERROR, section->ReadODS(ODS_CDHOTSPOTBEGIN, &begin, 0, 1));
    return begin.Type;
}

// A stored section: hotspot type, bar flags, the content.
std::string Section(uint16_t type, uint32_t flags, const std::string &content,
                    const std::string &title = "T") {
    // The order of the records matters: hotspot begin, the bar inside its 0xFFAC pair, an empty
    // text run, the content, hotspot end. Type and flags are passed separately, so each caller has
    // to pair them itself: 12 for a plain section, 13 for a controlled one.
    return SectionBegin(type) + Begin(0xFFAC) + SectionBar(flags, title) + End(0xFFAC) +
           TextRun(0x0A000001, "") + content + HotspotEnd();
}

// The opening holds a single character, "x", so in the tests that pass ranges, position 1 is the
// first place after it.
const std::string kOpening = Reference(1) + TextRun(0x0A000001, "x");
const std::string kContent = NewParagraph() + Reference(1) + TextRun(0x0A000001, "inside");

TEST_F(SectionsTest, ANewAccessControlledSectionLeadsWithItsAccessField) {
    // The second argument makes the section controlled. The title then serves three times: as the
    // title, as the field's name and as its help description.
    KVSection section(new KVSectionBody(KVString("Editors"), 1));
    KVSectionBody *body = section.GetSectionBody();
    EXPECT_EQ(1, section.IsControlled());
    EXPECT_EQ(13, HotspotType(body));
    // The two children are the field and an empty text run behind it. A new controlled section has
    // both before it is placed in any rich text.
    ASSERT_EQ(2u, body->GetChildCount());
    KVFormFieldBody *field = body->GetAccessFieldBody();
    ASSERT_NE(nullptr, field);
    EXPECT_EQ(field, body->GetChild(0));
    EXPECT_EQ(KVRTTYPE_STYLIZEDTEXT, body->GetChild(1)->GetType());
    EXPECT_EQ(0u, KVRTGetRunCharacterCount(body->GetChild(1)));
    EXPECT_EQ(KVRTTYPE_TEXTFIELD, field->GetType());
    const CDFIELD record = field->ReadField();
    // Only this one bit is tested, so the field may carry other flags without failing here.
    EXPECT_EQ(0x0020, record.Flags & 0x0020);
    EXPECT_EQ(0x0501, record.DataType);
    EXPECT_EQ("Editors", Text(field->GetName()));
    EXPECT_EQ("Editors", Text(field->GetHelpDescription()));
    EXPECT_EQ(2, field->GetInputValueSeparators());
    EXPECT_EQ(0, field->GetDisplayValueSeparator());
    EXPECT_EQ(nullptr, field->GetExtendedField());

    // Without the second argument the same title gives hotspot type 12, no field and no children,
    // not even the empty run.
    KVSection plain(new KVSectionBody(KVString("Editors")));
    EXPECT_EQ(0, plain.IsControlled());
    EXPECT_EQ(nullptr, plain.GetSectionBody()->GetAccessFieldBody());
    EXPECT_EQ(12, HotspotType(plain.GetSectionBody()));
    EXPECT_EQ(0u, plain.GetSectionBody()->GetChildCount());
    // The field is named by the title, so the title must be a field name.
    EXPECT_EQ(KVERR_INVALID_FIELD_NAME,
              ThrownBy([] { KVSection refused(new KVSectionBody(KVString("Editors only"), 1)); }));
}

TEST_F(SectionsTest, ANewAccessControlledSectionIsReadBackWithItsField) {
    Open(kOpening + NewParagraph() + Reference(1) + TextRun(0x0A000001, "guarded"));
    KVRTCursor start, end;
    // Nine less one is eight positions: the paragraph break and the seven letters of "guarded".
    // The opening "x" at position 0 stays outside the section.
    Range(1, 9, &start, &end);
    KVSection section(new KVSectionBody(KVString("Editors"), 1));
    ASSERT_EQ(KVNOERROR, rt_.GetRTContainer().CreateSectionContainer(&section, &start, &end));
    KVString editors("Editors");
    // The section already has its field from the constructor, so this call only has to give that
    // field a formula.
    ASSERT_EQ(KVNOERROR, section.SetAccessFormula(KVFormula("\"[Editors]\""), editors));

    KVRichText back = SaveAndReopen();
    KVSection loaded = FirstSection(back);
    ASSERT_FALSE(loaded.IsNull());
    EXPECT_EQ(1, loaded.IsControlled());
    EXPECT_EQ(13, HotspotType(loaded.GetSectionBody()));
    ASSERT_NE(nullptr, loaded.GetSectionBody()->GetAccessFieldBody());
    // The link from section to field has to be rebuilt on reading. Comparing pointers shows it
    // leads to the section's own first child and not to a separate field object.
    EXPECT_EQ(loaded.GetSectionBody()->GetAccessFieldBody(), loaded.GetSectionBody()->GetChild(0));
    KVString name;
    KVFormula formula;
    ASSERT_EQ(KVNOERROR, loaded.GetAccessFieldName(&name));
    ASSERT_EQ(KVNOERROR, loaded.GetAccessFormula(&formula));
    EXPECT_EQ("Editors", Text(name));
    EXPECT_EQ("\"[Editors]\"", Text(formula.GetText()));
    EXPECT_NE(std::string::npos, TextOf(back).find("guarded"));
}

TEST_F(SectionsTest, TheReaderGivesAnAccessFieldToTheInnermostOpenSection) {
    // The inner section begins after the outer one's content and is still open when the field is
    // read. Both hotspots are open at that moment, so a reader that chose the outer one would make
    // the first check below fail.
    Open(kOpening +
         Section(12, kBarFlags, kContent + Section(13, kBarFlags, AccessField("Inner") + kContent)));
    KVSection outer = FirstSection(rt_);
    ASSERT_FALSE(outer.IsNull());
    EXPECT_EQ(0, outer.IsControlled());
    const KVSectionBody *body = outer.GetSectionBody();
    KVSection inner;
    // The inner section is a direct child of the outer one, so looking through one level is
    // enough. If none is found, the handle stays null and the assertion after the loop stops the
    // test.
    for (uint32_t i = 0; i < body->GetChildCount(); ++i)
        if (body->GetChild(i)->GetClassID() == KVCLASSID_SectionBody)
            inner = KVSection(KVRTObject(body->GetChild(i)));
    ASSERT_FALSE(inner.IsNull());
    EXPECT_EQ(1, inner.IsControlled());
    KVString name;
    ASSERT_EQ(KVNOERROR, inner.GetAccessFieldName(&name));
    EXPECT_EQ("Inner", Text(name));

    // Outside any section such a field stays an ordinary field, written
    // back as read.
    const std::string loose = kOpening + AccessField("Loose") + kContent;
    Open(loose);
    KVRTContainer top;
    ASSERT_EQ(KVNOERROR, rt_.GetRTContainer(&top));
    // The two records of the opening take places 0 and 1, which puts the field at 2.
    EXPECT_EQ(SIG_CD_FIELD, top.GetRTBaseContainerBody()->GetChild(2)->GetCDSignature());
    EXPECT_EQ(loose, Stream(rt_.GetRichTextBody()));
}

TEST_F(SectionsTest, AccessMembersRefuseAnEmptyHandleAPlainSectionAndNullResults) {
    KVSection none;
    KVSection plain(new KVSectionBody(KVString("Plain")));
    KVSection controlled(new KVSectionBody(KVString("Editors"), 1));
    KVFormula formula;
    KVCOMPUTEOPTION option;
    KVString name;
    // Both sections fail, but with different codes: the empty handle has no section at all, while
    // the plain one exists without an access field. The five calls in the loop have to agree on
    // the code for each case.
    const struct {
        const char *what;
        KVSection *section;
        KVSTATUS expected;
    } cases[] = {{"empty handle", &none, KVERR_OBJECT_NOT_INITIALIZED},
                 {"plain section", &plain, KVERR_UNANTICIPATED_FUNCTION_CALLED}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        KVSection &s = *c.section;
        EXPECT_EQ(c.expected, s.GetAccessFormula(&formula));
        EXPECT_EQ(c.expected, s.GetAccessComputeOption(&option));
        EXPECT_EQ(c.expected, s.GetAccessFieldName(&name));
        EXPECT_EQ(c.expected, s.SetAccessComputeOption(KVCOMPUTEOPTION_COMPUTED));
        EXPECT_EQ(c.expected, s.SetAccessFieldName(KVString("Other")));
    }
    // Clearing is kept out of the loop because it treats a plain section differently: it succeeds
    // and changes nothing, so a caller need not ask IsControlled first.
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, none.ClearAccessFormula());
    EXPECT_EQ(KVNOERROR, plain.ClearAccessFormula());
    EXPECT_EQ(0, plain.IsControlled());
    // A controlled section is used here so that the null pointer is the only possible reason for
    // the refusal.
    EXPECT_EQ(KVERR_NULL_POINTER_PARAMETER, controlled.GetAccessFormula(nullptr));
    EXPECT_EQ(KVERR_NULL_POINTER_PARAMETER, controlled.GetAccessComputeOption(nullptr));
    EXPECT_EQ(KVERR_NULL_POINTER_PARAMETER, controlled.GetAccessFieldName(nullptr));
    EXPECT_EQ(KVERR_NULL_POINTER_PARAMETER, controlled.GetSectionBody()->SetAccessField(nullptr));
}

TEST_F(SectionsTest, TheAccessFieldsNameAndComputeOptionChange) {
    KVSection section(new KVSectionBody(KVString("Editors"), 1));
    ASSERT_EQ(KVNOERROR, section.SetAccessComputeOption(KVCOMPUTEOPTION_COMPUTED));
    // The variable starts with a different value from the one set above, so the check passes only
    // if the getter really wrote to it.
    KVCOMPUTEOPTION option = KVCOMPUTEOPTION_NONE;
    ASSERT_EQ(KVNOERROR, section.GetAccessComputeOption(&option));
    EXPECT_EQ(KVCOMPUTEOPTION_COMPUTED, option);
    ASSERT_EQ(KVNOERROR, section.SetAccessFieldName(KVString("Reviewers")));
    KVString name;
    ASSERT_EQ(KVNOERROR, section.GetAccessFieldName(&name));
    EXPECT_EQ("Reviewers", Text(name));
    // Renaming the field carries its help description along, which keeps the two equal as they
    // were after construction.
    EXPECT_EQ("Reviewers", Text(section.GetSectionBody()->GetAccessFieldBody()->GetHelpDescription()));
    // The refused name must not stick: the name read back further down is still "Reviewers".
    EXPECT_EQ(KVERR_INVALID_FIELD_NAME, section.SetAccessFieldName(KVString("two words")));
    // A section that has its field keeps its name when the formula changes.
    KVString ignored("Ignored");
    // This section lies in no rich text, yet the call succeeds because the field is already there.
    // A plain section, which would first need a field, is refused in a document, as the last test
    // here shows.
    ASSERT_EQ(KVNOERROR, section.SetAccessFormula(KVFormula("@UserName"), ignored));
    ASSERT_EQ(KVNOERROR, section.GetAccessFieldName(&name));
    EXPECT_EQ("Reviewers", Text(name));
    // Still the field and its empty run: a second field would have raised the count to three or
    // more.
    EXPECT_EQ(2u, section.GetSectionBody()->GetChildCount());
}

TEST_F(SectionsTest, ClearingAccessLeavesAPlainSectionWithItsContent) {
    // The field with its empty run, a field nothing follows, and a field
    // followed by text, which stays.
    const std::string run = TextRun(0x0A000001, "");
    const std::string kept = TextRun(0x0A000001, "kept");
    // Each case pairs the content stored in a controlled section with the content expected after
    // clearing. The first loses the field and the empty run; the third loses the field alone,
    // because the run behind it has text.
    const struct {
        const char *what;
        std::string controlled, plain;
    } cases[] = {
        {"field and its empty run", AccessField("Editors") + run + kContent, kContent},
        {"field at the end", kContent + AccessField("Editors"), kContent},
        {"field before text", AccessField("Editors") + kept + kContent, kept + kContent},
    };
    // Both editing rules of the second set go, the other bits stay.
    const uint32_t flags = kBarFlags | 0x00440000 | 0x00100002;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Open(kOpening + Section(13, flags, c.controlled));
        KVSection section = FirstSection(rt_);
        ASSERT_EQ(1, section.IsControlled());
        ASSERT_EQ(KVNOERROR, section.ClearAccessFormula());
        EXPECT_EQ(0, section.IsControlled());
        EXPECT_EQ(nullptr, section.GetSectionBody()->GetAccessFieldBody());
        // Worked through, the stored flags 0x14540002 come back as 0x14100002: the bits of
        // 0x00440000 are gone, 0x00100002 and the bar flags remain. The hotspot type drops from 13
        // to 12 in the same call.
        EXPECT_EQ(kOpening + Section(12, kBarFlags | 0x00100002, c.plain), Stream(rt_.GetRichTextBody()));
        // A second call finds a plain section and still reports success.
        EXPECT_EQ(KVNOERROR, section.ClearAccessFormula());
    }
    // A field already taken out of the section leaves nothing to delete.
    Open(kOpening + Section(13, kBarFlags, AccessField("Editors") + kContent));
    KVSection section = FirstSection(rt_);
    // The field leaves the section's children behind the section's back, so clearing has to cope
    // with a field that is no longer there and still turn the section back to type 12.
    ASSERT_EQ(KVNOERROR, section.GetSectionBody()->GetAccessFieldBody()->RemoveThis());
    ASSERT_EQ(KVNOERROR, section.ClearAccessFormula());
    EXPECT_EQ(0, section.IsControlled());
    EXPECT_EQ(kOpening + Section(12, kBarFlags, kContent), Stream(rt_.GetRichTextBody()));
}

TEST_F(SectionsTest, ACopiedAccessControlledSectionNamesItsOwnCopiedField) {
    Open(kOpening + Section(13, kBarFlags, AccessField("Editors") + TextRun(0x0A000001, "") + kContent));
    KVSection source = FirstSection(rt_);
    KVRTObject copy;
    ASSERT_EQ(KVNOERROR, copy.Copy(source));
    KVSection copied(copy);
    EXPECT_EQ(1, copied.IsControlled());
    KVFormFieldBody *field = copied.GetSectionBody()->GetAccessFieldBody();
    ASSERT_NE(nullptr, field);
    // The copy must point to its own first child. Had the source's pointer been carried over,
    // clearing the copy would act on the source's field.
    EXPECT_EQ(copied.GetSectionBody()->GetChild(0), field);
    EXPECT_NE(source.GetSectionBody()->GetAccessFieldBody(), field);
    // Cleared, the copy loses its own field; the source keeps its.
    ASSERT_EQ(KVNOERROR, copied.ClearAccessFormula());
    EXPECT_EQ(1, source.IsControlled());
    EXPECT_EQ(SIG_CD_FIELD, source.GetSectionBody()->GetChild(0)->GetCDSignature());
    // A copy of the object alone has no content and so no field.
    KVRTObject alone;
    // KVRTCOPY_OBJECT leaves the children out, so the copy must not go on claiming control through
    // a field it does not have.
    ASSERT_EQ(KVNOERROR, alone.CopyRTObject(source, KVRTCOPY_OBJECT));
    EXPECT_EQ(0, KVSection(alone).IsControlled());
}

// In the rich text of a form or subform.
class FormSectionsTest : public SectionsTest {
protected:
    // A note of the class whose "Body" holds the opening, a field named
    // Existing and the records, with "$Fields" listing that field.
    void OpenForm(const std::string &records, WORD noteClass = 0x0004, const std::string &flags = "") {
        // The field is put both in the rich text and in "$Fields", so body and list agree from the
        // start and a test can tell an added name from one that was there before.
        fieldtest::FieldParts existing;
        existing.name = "Existing";
        std::vector<kvtest::RawItem> items = {
            {"Body", DATATYPE_COMPOSITE, kOpening + fieldtest::FieldRecord(existing) + records},
            {"$Fields", DATATYPE_TEXT_LIST, kvtest::TextList({"Existing"})}};
        // With no flags given, the note has no "$Flags" item at all, rather than an empty one.
        if (!flags.empty())
            items.push_back({"$Flags", DATATYPE_TEXT, flags});
        // The note has to be set before the body is taken from it. Listed reads the same note_
        // later.
        note_ = OpenNote(StoreNote(noteClass, items));
        rt_ = Body(note_);
    }
    // Names come from note_ in list order. After SaveAndReopen a test must first set note_ to
    // reopened_, or it would read the list of the note it had before saving.
    std::vector<std::string> Listed() {
        KVText names = KVGetFormFieldNames(note_.GetNoteBody());
        std::vector<std::string> out;
        for (uint32_t i = 0; i < names.GetCount(); ++i)
            out.push_back(KVString(names[i]).GetTextPtr());
        return out;
    }
};

TEST_F(FormSectionsTest, AnAccessFormulaInAFormControlsTheSectionAndListsItsField) {
    OpenForm(Section(12, kBarFlags, kContent));
    KVSection section = FirstSection(rt_);
    KVString editors("Editors");
    // The stored section's title is "T", so the field can only get the name "Editors" from this
    // argument.
    ASSERT_EQ(KVNOERROR, section.SetAccessFormula(KVFormula("\"[Editors]\""), editors));
    EXPECT_EQ(1, section.IsControlled());
    EXPECT_EQ(13, HotspotType(section.GetSectionBody()));
    EXPECT_EQ(section.GetSectionBody()->GetAccessFieldBody(), section.GetSectionBody()->GetChild(0));
    EXPECT_EQ((std::vector<std::string>{"Existing", "Editors"}), Listed());
    // A second formula replaces the first; the field keeps its name.
    KVString other("Other");
    ASSERT_EQ(KVNOERROR, section.SetAccessFormula(KVFormula("\"[Admins]\""), other));
    EXPECT_EQ((std::vector<std::string>{"Existing", "Editors"}), Listed());

    KVRichText back = SaveAndReopen();
    note_ = reopened_;
    KVSection loaded = FirstSection(back);
    KVFormula formula;
    ASSERT_EQ(KVNOERROR, loaded.GetAccessFormula(&formula));
    // The second formula is the one that was saved, which shows that it replaced the first and was
    // not added beside it.
    EXPECT_EQ("\"[Admins]\"", Text(formula.GetText()));
    EXPECT_EQ((std::vector<std::string>{"Existing", "Editors"}), Listed());
    // Cleared, the field leaves the form's list too.
    ASSERT_EQ(KVNOERROR, loaded.ClearAccessFormula());
    EXPECT_EQ(0, loaded.IsControlled());
    EXPECT_EQ((std::vector<std::string>{"Existing"}), Listed());
}

// A controlled section made over a range of a form's rich text leads with
// its access field, which the form lists; a document cannot take one.
TEST_F(FormSectionsTest, ACreatedControlledSectionListsItsAccessFieldWithTheForm) {
    OpenForm(TextRun(0x0A000001, "guarded"));
    KVRTCursor start, end;
    // The field Existing lies between "x" and "guarded" but takes up no position, so the seven
    // letters run from 1 up to 8.
    Range(1, 8, &start, &end); // "guarded", after the opening "x"
    KVSection section;
    // The final 1 asks for a controlled section. The title names the field here, so it must be
    // valid as a field name and not yet in the form.
    ASSERT_EQ(KVNOERROR,
              rt_.GetRTContainer().CreateStringSection(KVString("Editors"), &start, &end, &section, 1));
    EXPECT_EQ(1, section.IsControlled());
    EXPECT_EQ(section.GetSectionBody()->GetAccessFieldBody(), section.GetSectionBody()->GetChild(0));
    EXPECT_EQ((std::vector<std::string>{"Existing", "Editors"}), Listed());
    KVString name;
    ASSERT_EQ(KVNOERROR, section.GetAccessFieldName(&name));
    EXPECT_EQ("Editors", Text(name));

    KVRichText back = SaveAndReopen();
    note_ = reopened_;
    KVSection loaded = FirstSection(back);
    EXPECT_EQ(1, loaded.IsControlled());
    EXPECT_EQ((std::vector<std::string>{"Existing", "Editors"}), Listed());
    EXPECT_NE(std::string::npos, TextOf(back).find("guarded"));
}

// The item handle's form makes the same controlled section.
TEST_F(FormSectionsTest, TheItemHandleMakesAControlledSectionToo) {
    OpenForm(TextRun(0x0A000001, "guarded"));
    KVRTCursor start, end;
    Range(1, 8, &start, &end);
    KVSection section;
    // This call needs no flag for control; the result is checked in the same way as for the
    // container's call above.
    ASSERT_EQ(KVNOERROR, rt_.CreateControlledSection(KVString("Editors"), &start, &end, &section));
    EXPECT_EQ(1, section.IsControlled());
    EXPECT_EQ((std::vector<std::string>{"Existing", "Editors"}), Listed());
}

TEST_F(FormSectionsTest, AnAccessFieldJoinsTheFieldListOfAFormOpenedAsSuch) {
    fieldtest::FieldParts existing;
    existing.name = "Existing";
    // Two plain sections follow each other, so the second can ask for the name the first has just
    // taken.
    const NOTEID id =
        StoreNote(0x0004, {{"$TITLE", DATATYPE_TEXT, "Guarded"},
                           {"$Body", DATATYPE_COMPOSITE,
                            kOpening + fieldtest::FieldRecord(existing) + Section(12, kBarFlags, kContent) +
                                Section(12, kBarFlags, kContent)},
                           {"$Fields", DATATYPE_TEXT_LIST, kvtest::TextList({"Existing"})}});
    {
        // The form lives in its own block, so it is saved, closed and destroyed before the note is
        // opened again by its id.
        KVForm form(Db(), id);
        ASSERT_EQ(KVNOERROR, form.Open());
        KVRichText rt;
        ASSERT_EQ(KVNOERROR, form.GetFormBody(&rt));
        KVSection section = FirstSection(rt);
        KVString editors("Editors");
        ASSERT_EQ(KVNOERROR, section.SetAccessFormula(KVFormula("\"[Editors]\""), editors));
        KVFormField listed;
        ASSERT_EQ(KVNOERROR, form.GetFormField(KVString("Editors"), &listed));
        // The form's lookup has to return the very object the section holds, so that a change
        // through either one is seen by both.
        EXPECT_EQ(section.GetSectionBody()->GetAccessFieldBody(), listed.GetFormFieldBody());
        // The second section cannot take a name the form lists.
        KVRTObject next;
        ASSERT_EQ(KVNOERROR,
                  rt.GetRTContainer().GetRTBaseContainerBody()->FindNext(section, KVRTTYPE_SECTION, next));
        KVSection second(next);
        // The form was not saved in between, so the clash is found against the open form's own
        // list.
        EXPECT_EQ(KVERR_FIELD_ALREADY_IN_FORM, second.SetAccessFormula(KVFormula("\"[Admins]\""), editors));
        EXPECT_EQ(0, second.IsControlled());
        ASSERT_EQ(KVNOERROR, form.Save());
        form.Close();
    }
    note_ = OpenNote(id);
    // "Editors" is listed once, so the refused call added nothing that the save could have
    // written.
    EXPECT_EQ((std::vector<std::string>{"Existing", "Editors"}), Listed());
}

TEST_F(FormSectionsTest, ARefusedAccessFormulaLeavesTheSectionAsItWas) {
    // Each case departs from a working call in one respect: the bar flags, the note class, the
    // "$Flags" text or the field name. The error can therefore be traced to that one change.
    const struct {
        const char *what;
        WORD noteClass;
        const char *flags;
        uint32_t barFlags;
        const char *name;
        KVSTATUS expected;
    } cases[] = {
        {"formula title", 0x0004, "", kBarFlags | 0x2000, "Editors", KVERR_UNANTICIPATED_FUNCTION_CALLED},
        {"document", NOTE_CLASS_DOCUMENT, "", kBarFlags, "Editors", KVERR_UNANTICIPATED_FUNCTION_CALLED},
        {"page", 0x0004, "W", kBarFlags, "Editors", KVERR_UNANTICIPATED_FUNCTION_CALLED},
        {"name of another field", 0x0004, "", kBarFlags, "Existing", KVERR_FIELD_ALREADY_IN_FORM},
        {"no field name", 0x0004, "", kBarFlags, "two words", KVERR_INVALID_FIELD_NAME},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        OpenForm(Section(12, c.barFlags, kContent), c.noteClass, c.flags);
        // Body and field list are taken down before the call, to be compared with their state
        // afterwards.
        const std::string stored = Stream(rt_.GetRichTextBody());
        const std::vector<std::string> listed = Listed();
        KVSection section = FirstSection(rt_);
        KVString name(c.name);
        EXPECT_EQ(c.expected, section.SetAccessFormula(KVFormula("\"[Editors]\""), name));
        EXPECT_EQ(0, section.IsControlled());
        // Comparing the whole stream also catches a half-finished change, such as a new hotspot
        // type, altered bar flags or a field inserted before the refusal.
        EXPECT_EQ(stored, Stream(rt_.GetRichTextBody()));
        EXPECT_EQ(listed, Listed());
    }
}

} // namespace
