// A form's field list: it holds the fields of the form's rich text through
// adds, removals, renames and copies, answers lookups by name and type, and
// is written on save as "$Fields" with a placeholder item per field.
#include <functional>
#include <string>
#include <vector>

#include "forms_fixture.h"
#include "kvapi/design/fields/kvformfa.h"
#include "kvapi/design/forms/kvform.h"
#include "kvapi/design/forms/kvformup.h"
#include "kvapi/design/forms/kvsbform.h"
#include "kvapi/richtext/item/kvrt.h"
#include "kvapi/richtext/objects/kvrtsbfm.h"

namespace notetest {
namespace {

class FieldListTest : public DesignTest {
protected:
    static KVRichText BodyOf(const KVForm &form) {
        KVRichText rt;
        Check(form.GetFormBody(&rt), "GetFormBody");
        return rt;
    }
    static KVRTContainerBody *Top(const KVRichText &rt) {
        return static_cast<KVRTContainerBody *>(rt.GetRTContainer().GetRTBaseContainerBody());
    }
    static std::vector<std::string> Names(const KVFormFieldArray &array) {
        std::vector<std::string> names;
        for (uint32_t i = 0; i < array.GetCount(); ++i)
            names.push_back(Str(array[i].GetName()));
        return names;
    }
    // The names on the form's list.
    static std::vector<std::string> Listed(const KVForm &form) {
        KVFormFieldArray array;
        const KVSTATUS status = form.GetFormFields(&array, KVRTTYPE_FORMFIELD);
        EXPECT_TRUE(status == KVNOERROR || status == KVWARN_NOT_FOUND) << status;
        return Names(array);
    }
    // The names of the fields the form's rich text holds, in order.
    static std::vector<std::string> InRichText(const KVForm &form) {
        KVFormFieldArray array;
        KVGetFormFields(BodyOf(form), &array, KVRTTYPE_FORMFIELD);
        return Names(array);
    }
    std::vector<std::string> StoredList(const KVForm &form) { return StoredList(form.GetNoteID()); }
    std::vector<std::string> StoredList(NOTEID id) {
        const auto items = ItemsNamed(ReadNote(id), "$Fields");
        if (items.empty())
            return {};
        std::vector<std::string> names;
        const std::string &data = items[0].data;
        if (items[0].type == 0x0500) // one name is stored as a text
            return {data};
        // A text list: the count, the lengths, then the texts.
        const uint16_t count = static_cast<uint16_t>(static_cast<uint8_t>(data[0]) | (uint8_t(data[1]) << 8));
        size_t at = 2 + 2u * count;
        for (uint16_t i = 0; i < count; ++i) {
            const size_t length = static_cast<uint8_t>(data[2 + 2 * i]) | (uint8_t(data[3 + 2 * i]) << 8);
            names.push_back(data.substr(at, length));
            at += length;
        }
        return names;
    }
    static KVFormField Field(const KVForm &form, const char *name) {
        KVFormField field;
        Check(form.GetFormField(KVString(name), &field), name);
        return field;
    }
};

// Each step changes the form's rich text one way; after each, the form's
// list holds exactly the fields of the rich text, in their order.
TEST_F(FieldListTest, TheListFollowsAddsRemovalsRenamesAndCopies) {
    KVForm form = NewForm("Order");
    KVForm other = NewForm("Source");
    Check(KVCreateFormField(Top(BodyOf(other)), KVString("Copied"), KVRTTYPE_TIMEFIELD, nullptr, nullptr),
          "field of the other form");
    struct Step {
        const char *what;
        std::function<void()> act;
        std::vector<std::string> expected;
    };
    const std::vector<Step> steps = {
        {"add three",
         [&] {
             for (const char *name : {"First", "Second", "Third"})
                 Check(KVCreateFormField(Top(BodyOf(form)), KVString(name), KVRTTYPE_TEXTFIELD, nullptr,
                                         nullptr),
                       name);
         },
         {"First", "Second", "Third"}},
        {"rename",
         [&] { Check(Field(form, "second").SetName(KVString("Amount")), "SetName"); },
         {"First", "Amount", "Third"}},
        {"remove",
         [&] { Check(Field(form, "First").GetFormFieldBody()->DeleteThis(), "DeleteThis"); },
         {"Amount", "Third"}},
        {"copy from another form",
         [&] {
             KVRichText source = BodyOf(other);
             KVRTObject copied;
             Check(Top(BodyOf(form))->InsertObject(KVRTObject(Top(source)), 0, 1, 1, nullptr, &copied),
                   "copy");
         },
         {"Amount", "Third", "Copied"}},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        EXPECT_EQ(step.expected, Listed(form));
        EXPECT_EQ(step.expected, InRichText(form));
    }
    // Saved, "$Fields" holds the list; opened again, the list is rebuilt
    // from the rich text and agrees.
    KVForm again = SaveAndReopen(form);
    EXPECT_EQ((std::vector<std::string>{"Amount", "Third", "Copied"}), StoredList(again));
    EXPECT_EQ((std::vector<std::string>{"Amount", "Third", "Copied"}), Listed(again));
    // The copy is a field of its own: renaming it leaves the source alone.
    Check(Field(again, "Copied").SetName(KVString("Mine")), "SetName");
    EXPECT_TRUE(other.HasFormField(KVString("Copied")));
    EXPECT_FALSE(again.HasFormField(KVString("Copied")));
}

// An array taken from a form lives no longer than the form's open note:
// once the form is closed it answers nothing, and the field bodies it held
// are let go of whichever of the two goes first.
TEST_F(FieldListTest, AFormsFieldArrayEndsWithTheForm) {
    KVForm form = NewForm("Arrays");
    KVRichText rt = BodyOf(form);
    for (const char *name : {"First", "Second", "Third"})
        Check(KVCreateFormField(Top(rt), KVString(name), KVRTTYPE_TEXTFIELD, nullptr, nullptr), name);
    KVFormFieldArray fields, copy;
    ASSERT_EQ(KVNOERROR, form.GetFormFields(&fields, KVRTTYPE_FORMFIELD));
    copy = fields;
    EXPECT_EQ(3u, copy.GetCount());
    EXPECT_EQ("Second", Str(fields[1].GetName()));
    KVFormField kept = fields[2];
    // Fields added later are there after a refresh.
    Check(KVCreateFormField(Top(rt), KVString("Fourth"), KVRTTYPE_TEXTFIELD, nullptr, nullptr), "Fourth");
    EXPECT_EQ(3u, fields.GetCount());
    ASSERT_EQ(KVNOERROR, fields.GetFormFieldArrayBody()->Refresh());
    EXPECT_EQ(4u, copy.GetCount());

    rt = KVRichText();
    ASSERT_EQ(KVNOERROR, form.Close());
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, ThrownBy([&] { fields.GetCount(); }));
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, ThrownBy([&] { copy[0]; }));
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, fields.GetFormFieldArrayBody()->Refresh());
    EXPECT_EQ(KVWARN_NOT_OPEN, fields.GetFormFieldArrayBody()->Close());
    KVFormFieldArrayBody *null = nullptr;
    EXPECT_EQ(KVERR_ASSERT_FAILED, ThrownBy([&] { fields.Assign(nullptr, null); }));

    // The array outlives the form's handle, and the form's handle the array.
    KVForm other = NewForm("Other");
    KVRichText otherRt = BodyOf(other);
    Check(KVCreateFormField(Top(otherRt), KVString("Only"), KVRTTYPE_TEXTFIELD, nullptr, nullptr), "Only");
    otherRt = KVRichText();
    KVFormFieldArray outliving;
    ASSERT_EQ(KVNOERROR, other.GetFormFields(&outliving, KVRTTYPE_FORMFIELD));
    other = KVForm();
    EXPECT_LE(outliving.GetCount(), 1u);
    outliving = KVFormFieldArray();
    KVForm third = NewForm("Third");
    {
        KVFormFieldArray brief;
        EXPECT_EQ(KVWARN_NOT_FOUND, third.GetFormFields(&brief, KVRTTYPE_FORMFIELD));
        EXPECT_EQ(0u, brief.GetCount());
    }
    ASSERT_EQ(KVNOERROR, third.Close());
}

TEST_F(FieldListTest, LookupsAnswerByNameWithoutCaseAndByType) {
    KVForm form = NewForm("Lookups");
    KVRichText rt = BodyOf(form);
    for (const char *name : {"Count", "Total"})
        Check(KVCreateFormField(Top(rt), KVString(name), KVRTTYPE_NUMBERFIELD, nullptr, nullptr), name);
    Quiet quiet;
    KVFormField field;
    EXPECT_EQ(KVNOERROR, form.GetFormField(KVString("TOTAL"), &field));
    EXPECT_EQ("Total", Str(field.GetName()));
    EXPECT_EQ(KVERR_NOT_FOUND, form.GetFormField(KVString("Missing"), &field));
    EXPECT_EQ(0, form.HasFormField(KVString("Missing")));
    EXPECT_EQ(1, form.HasFormField(KVString("count")));
    struct Case {
        KVRTTYPE type;
        KVSTATUS status;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {KVRTTYPE_NUMBERFIELD, KVNOERROR, {"Count", "Total"}},
        {KVRTTYPE_TEXTFIELD, KVWARN_NOT_FOUND, {}},
        {KVRTTYPE_FORMFIELD, KVNOERROR, {"Count", "Total"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        KVFormFieldArray array;
        EXPECT_EQ(c.status, form.GetFormFields(&array, c.type));
        EXPECT_EQ(c.names, Names(array));
    }
    KVFormFieldArray array;
    EXPECT_EQ(KVERR_INVALID_PARAMETER, form.GetFormFields(&array, 7));
    // A name taken by another field, in any case, is refused; the field
    // keeps its name and its place in the index.
    EXPECT_EQ(KVERR_FIELD_ALREADY_IN_FORM, Field(form, "Count").SetName(KVString("TOTAL")));
    EXPECT_EQ(KVNOERROR, Field(form, "Count").SetName(KVString("Number")));
    EXPECT_EQ(KVNOERROR, Field(form, "Total").SetName(KVString("Count")));
    EXPECT_EQ(1, form.HasFormField(KVString("number")));
    EXPECT_EQ(KVERR_FIELD_ALREADY_IN_FORM, Field(form, "Count").SetName(KVString("Number")));
    // A listed body is not listed twice.
    KVFormBody *body = form.GetFormBodyObject();
    EXPECT_EQ(KVERR_OBJECT_ALREADY_IN_LIST, body->AddFormField(Field(form, "Number").GetFormFieldBody()));
    EXPECT_EQ(KVERR_INVALID_PARAMETER, body->AddFormField(nullptr));
}

TEST_F(FieldListTest, SavingWritesPlaceholdersAndDropsThoseOfRemovedFields) {
    KVForm form = NewForm("Holders");
    KVRichText rt = BodyOf(form);
    struct Made {
        const char *name;
        KVRTTYPE type;
    };
    for (const Made &m : {Made{"Text", KVRTTYPE_TEXTFIELD}, Made{"Number", KVRTTYPE_NUMBERFIELD},
                          Made{"When", KVRTTYPE_TIMEFIELD}, Made{"Mine", KVRTTYPE_NUMBERFIELD}})
        Check(KVCreateFormField(Top(rt), KVString(m.name), m.type, nullptr, nullptr), m.name);
    // An item of the design that happens to share a field's name is no
    // placeholder: it is neither replaced nor deleted.
    Check(form.GetFormBodyObject()->CreateItem(KVString("Mine"), 0x0500, "kept", 4, 0,
                                               KVITEMOPTION_REPLACE_SAME_NAME, nullptr),
          "Mine");
    KVForm again = SaveAndReopen(form);
    const auto items = ReadNote(again.GetNoteID());
    struct Expect {
        const char *name;
        WORD type;
        WORD flags;
    };
    for (const Expect &e : {Expect{"Text", 0, 0x0100}, Expect{"Number", 0x0300, 0x0001},
                            Expect{"When", 0x0400, 0x0001}, Expect{"Mine", 0x0500, 0}}) {
        SCOPED_TRACE(e.name);
        const auto named = ItemsNamed(items, e.name);
        ASSERT_EQ(1u, named.size());
        EXPECT_EQ(e.type, named[0].type);
        EXPECT_EQ(e.flags, named[0].flags & 0x0101);
    }
    EXPECT_EQ("kept", ItemsNamed(items, "Mine")[0].data);
    // Fields taken away: their placeholders go with them on the next save,
    // the design item stays.
    for (const char *name : {"Text", "Number", "Mine"})
        Check(Field(again, name).GetFormFieldBody()->DeleteThis(), name);
    KVForm third = SaveAndReopen(again);
    const auto after = ReadNote(third.GetNoteID());
    EXPECT_TRUE(ItemsNamed(after, "Text").empty());
    EXPECT_TRUE(ItemsNamed(after, "Number").empty());
    EXPECT_EQ(1u, ItemsNamed(after, "Mine").size());
    EXPECT_EQ(1u, ItemsNamed(after, "When").size());
    EXPECT_EQ(std::vector<std::string>{"When"}, StoredList(third));
    // The last field gone, the list goes too.
    Check(Field(third, "When").GetFormFieldBody()->DeleteThis(), "When");
    KVForm fourth = SaveAndReopen(third);
    EXPECT_TRUE(ItemsNamed(ReadNote(fourth.GetNoteID()), "$Fields").empty());
    EXPECT_TRUE(ItemsNamed(ReadNote(fourth.GetNoteID()), "When").empty());
}

// The form's rich text read again from the note (its field bodies closed
// and made anew): the list is built again from it, and a save keeps every
// field's entry and placeholder.
TEST_F(FieldListTest, ARichTextReadAgainIsListedAgain) {
    KVForm form = NewForm("Reread");
    for (const char *name : {"Alpha", "Beta"})
        Check(KVCreateFormField(Top(BodyOf(form)), KVString(name), KVRTTYPE_NUMBERFIELD, nullptr, nullptr),
              name);
    KVFormField alpha = Field(form, "Alpha");
    Check(form.Save(), "Save");
    // Closing the rich text lets its tree go (a field still held by a
    // handle stays apart from it); the note reads it again on request.
    Check(BodyOf(form).GetRichTextBody()->Close(), "close the rich text");
    Check(Field(form, "Beta").SetName(KVString("Gamma")), "SetName");
    EXPECT_EQ((std::vector<std::string>{"Alpha", "Gamma"}), Listed(form));
    EXPECT_EQ((std::vector<std::string>{"Alpha", "Gamma"}), InRichText(form));
    EXPECT_FALSE(form.GetFormBodyObject()->IsListedFormField(alpha.GetFormFieldBody()));
    KVForm again = SaveAndReopen(form);
    EXPECT_EQ((std::vector<std::string>{"Alpha", "Gamma"}), StoredList(again));
    const auto items = ReadNote(again.GetNoteID());
    EXPECT_EQ(1u, ItemsNamed(items, "Alpha").size());
    EXPECT_EQ(1u, ItemsNamed(items, "Gamma").size());
    EXPECT_TRUE(ItemsNamed(items, "Beta").empty());
}

// A whole rich text coming into a form brings its subforms onto the form's
// "$SubForms", also when it holds no field at all.
TEST_F(FieldListTest, RichTextWithASubformAndNoFieldComingIntoAFormListsTheSubform) {
    ASSERT_EQ(KVNOERROR, db_.CreateSubform(KVString("Address"), nullptr));
    KVForm source = NewForm("Source");
    KVRTObject placed;
    Check(Top(BodyOf(source))->InsertObject(KVRTSubform(KVString("Address")), 1, 0, 1, nullptr, &placed),
          "subform");
    KVForm target = NewForm("Target");
    Check(target.GetFormBodyObject()->CreateItem(KVString("$Body"), BodyOf(source), 0x0008,
                                                 KVITEMOPTION_REPLACE_SAME_NAME, nullptr),
          "$Body");
    KVForm again = SaveAndReopen(target);
    const auto subforms = ItemsNamed(ReadNote(again.GetNoteID()), "$SubForms");
    ASSERT_EQ(1u, subforms.size());
    EXPECT_EQ("Address", subforms[0].data);
    EXPECT_EQ(std::vector<std::string>{}, Listed(again));
}

// Rich text copied in from another database brings named subforms whose
// designs are not that database's: they are not listed, while the same
// rich text from this database lists its subform.
TEST_F(FieldListTest, NamedSubformsCopiedFromAnotherDatabaseAreNotListed) {
    ASSERT_EQ(KVNOERROR, db_.CreateSubform(KVString("Address"), nullptr));
    kvtest::CreatePlatformDatabase("other.vdb");
    KVDatabase other;
    ASSERT_EQ(KVNOERROR, Session().GetDatabase("other.vdb", &other, KVString()));
    ASSERT_EQ(KVNOERROR, other.Open());
    other.GetDatabaseBody()->SetSignDesignNotes(0);
    struct Case {
        const char *what;
        KVDatabase *db;
        size_t listed; // entries of "$SubForms" after the save
    };
    const Case cases[] = {{"from this database", &db_, 1}, {"from another database", &other, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        KVForm source;
        ASSERT_EQ(KVNOERROR, c.db->CreateForm(KVString("Source"), &source));
        KVRichText from = BodyOf(source);
        KVRTObject placed;
        ASSERT_EQ(KVNOERROR, from.GetRTContainer().GetRTContainerBody()->InsertObject(
                                 KVRTSubform(KVString("Address")), 1, 0, 1, nullptr, &placed));
        KVForm target = NewForm(c.what);
        ASSERT_EQ(KVNOERROR, BodyOf(target).Append(from));
        KVForm again = SaveAndReopen(target);
        EXPECT_EQ(c.listed, ItemsNamed(ReadNote(again.GetNoteID()), "$SubForms").size());
        from = KVRichText();
        source.Close();
    }
}

// Subform elements coming into a form's rich text: the subform's name is
// listed once, a second element of that name and a subform whose design
// brings a field the form has are refused; a subform registers the fields
// it receives with their placeholders.
TEST_F(FieldListTest, SubformElementsAreListedAndTheirNamesAndFieldsChecked) {
    // A subform design "Address" holding the field "Street".
    ASSERT_EQ(KVNOERROR, db_.CreateSubform(KVString("Address"), nullptr));
    KVSubform address;
    ASSERT_EQ(KVNOERROR, db_.GetSubform(KVString("Address"), &address));
    ASSERT_EQ(KVNOERROR, address.Open());
    KVRichText design;
    ASSERT_EQ(KVNOERROR, address.GetSubformBody(&design));
    ASSERT_EQ(KVNOERROR,
              KVCreateFormField(Top(design), KVString("Street"), KVRTTYPE_TEXTFIELD, nullptr, nullptr));
    ASSERT_EQ(KVNOERROR,
              KVCreateFormField(Top(design), KVString("Zip"), KVRTTYPE_NUMBERFIELD, nullptr, nullptr));
    KVFormField zip;
    EXPECT_EQ(KVNOERROR, address.GetSubformField(KVString("zip"), &zip));
    EXPECT_EQ("Zip", Str(zip.GetName()));
    Check(address.Save(), "save the subform");
    const auto held = ReadNote(address.GetNoteID());
    EXPECT_EQ((std::vector<std::string>{"Street", "Zip"}), StoredList(address.GetNoteID()));
    ASSERT_EQ(1u, ItemsNamed(held, "Zip").size());
    EXPECT_EQ(0x0300, ItemsNamed(held, "Zip")[0].type);
    address.Close();

    Quiet quiet;
    struct Case {
        const char *what;
        const char *subform;
        const char *field; // a field the form holds first, "" for none
        KVSTATUS status;
        std::vector<std::string> listed; // "$SubForms" after a save (at most one name)
    };
    const Case cases[] = {
        {"a designed subform is listed", "Address", "", KVNOERROR, {"Address"}},
        {"its design's field clashes with the form's", "Address", "street", KVERR_FIELD_ALREADY_IN_FORM, {}},
        {"a subform without a design is not listed", "Elsewhere", "", KVNOERROR, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        KVForm form = NewForm(c.what);
        KVRichText rt = BodyOf(form);
        if (*c.field)
            Check(KVCreateFormField(Top(rt), KVString(c.field), KVRTTYPE_TEXTFIELD, nullptr, nullptr),
                  c.field);
        KVRTObject placed;
        EXPECT_EQ(c.status,
                  Top(rt)->InsertObject(KVRTSubform(KVString(c.subform)), 1, 0, 1, nullptr, &placed));
        if (c.status == KVNOERROR) {
            EXPECT_EQ(KVERR_SUBFORM_DUPLICATE_NAME,
                      Top(rt)->InsertObject(KVRTSubform(KVString(c.subform)), 1, 0, 1, nullptr, &placed));
        }
        KVForm again = SaveAndReopen(form);
        const auto subforms = ItemsNamed(ReadNote(again.GetNoteID()), "$SubForms");
        EXPECT_EQ(c.listed.empty() ? 0u : 1u, subforms.size());
        if (!subforms.empty()) {
            EXPECT_EQ(c.listed[0], subforms[0].data); // one name is stored as a text
        }
        // The form lists its own rich text's fields only.
        EXPECT_EQ(*c.field ? std::vector<std::string>{c.field} : std::vector<std::string>{}, Listed(again));
    }
}

} // namespace
} // namespace notetest
