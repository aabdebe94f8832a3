// Computing documents with a form the library itself built: fields added
// through the field classes, their formulas set as properties, the form
// saved; the documents then get the form's defaults, translations and
// validations.
#include <string>
#include <vector>

#include "form_fixture.h"
#include "kvapi/design/forms/kvform.h"
#include "kvapi/design/forms/kvformup.h"
#include "kvapi/richtext/item/kvrt.h"

namespace formtest {
namespace {

using doctest::DocumentsTest;
using kvtest::Number;
using kvtest::RawItem;

// Builds a form through the library's field classes, then stores documents that name it and
// compares the computed items with what the note holds. BuildForm must run first, because a
// document's form is looked up in the database when ComputeWithForm is called. Field order matters
// too: a computed field reads the values of the fields placed before it.
class LibraryFormTest : public ComputeTest {
protected:
    struct Made {
        const char *name;
        KVRTTYPE type;
        KVCOMPUTEOPTION compute;
        const char *value, *translation, *validation; // "" for none
    };
    // A form named "Entry|E" holding the fields, saved.
    void BuildForm(const std::vector<Made> &fields) {
        Db()->SetSignDesignNotes(0); // no ID file to sign with here
        KVSTATUS status = KVNOERROR;
        // The constructor reports failure through status, so this is checked before the body is
        // put into the KVForm handle.
        auto *body = new KVFormBody(Db(), KVString("Entry|E"), &status);
        ASSERT_EQ(KVNOERROR, status);
        KVForm form;
        form = body;
        KVRichText rt;
        ASSERT_EQ(KVNOERROR, form.GetFormBody(&rt));
        // The cast is unchecked; it relies on the form's rich text having a KVRTContainerBody at
        // its base, which is what KVCreateFormField takes as the place for new fields.
        auto *top = static_cast<KVRTContainerBody *>(rt.GetRTContainer().GetRTBaseContainerBody());
        for (const Made &m : fields) {
            KVFormField field;
            ASSERT_EQ(KVNOERROR, KVCreateFormField(top, KVString(m.name), m.type, nullptr, &field)) << m.name;
            ASSERT_EQ(KVNOERROR, field.SetComputeOption(m.compute));
            // An empty text leaves the property unset instead of passing an empty formula to the
            // setter.
            if (*m.value)
                ASSERT_EQ(KVNOERROR, field.SetValueFormula(KVFormula(m.value)));
            if (*m.translation)
                ASSERT_EQ(KVNOERROR, field.SetInputTranslationFormula(KVFormula(m.translation)));
            if (*m.validation)
                ASSERT_EQ(KVNOERROR, field.SetInputValidationFormula(KVFormula(m.validation)));
        }
        ASSERT_EQ(KVNOERROR, form.Save());
        form.Close();
    }
};

TEST_F(LibraryFormTest, DefaultsTranslationsAndValidationsComeFromTheFieldsBuilt) {
    // Price comes after Quantity so that its formula sees the default or the document's value: 1
    // gives 5, and 3 gives 15.
    BuildForm({
        {"Subject", KVRTTYPE_TEXTFIELD, KVCOMPUTEOPTION_EDITABLE, "\"none\"",
         "@ProperCase(@Trim(@ThisValue))",
         "@If(@Length(@ThisValue) > 20; @Failure(\"Subject too long\"); @Success)"},
        {"Quantity", KVRTTYPE_NUMBERFIELD, KVCOMPUTEOPTION_EDITABLE, "1", "",
         "@If(@ThisValue < 1; @Failure(\"Quantity below one\"); @Success)"},
        {"Price", KVRTTYPE_NUMBERFIELD, KVCOMPUTEOPTION_COMPUTED, "Quantity * 5", "", ""},
    });
    struct Case {
        const char *what;
        std::vector<RawItem> items;
        KVSTATUS status;
        std::string subject, quantity, price;
    };
    // The refused cases also list item values, since defaults, translations and computed fields
    // run before the validations. A Quantity of 0 is present, so the default 1 is not used, and
    // Price becomes 0 * 5 = 0 before the refusal. The long subject has 33 characters against a
    // limit of 20 and stays in its translated form.
    const Case cases[] = {
        {"defaults fill what is missing",
         {{"Form", DATATYPE_TEXT, "E"}},
         KVNOERROR,
         Text("None"),
         Num(1),
         Num(5)},
        {"present values are translated and computed from",
         {{"Form", DATATYPE_TEXT, "Entry"},
          {"Subject", DATATYPE_TEXT, "  spring   order "},
          {"Quantity", DATATYPE_NUMBER, Number(3)}},
         KVNOERROR,
         Text("Spring Order"),
         Num(3),
         Num(15)},
        {"an invalid quantity is refused",
         {{"Form", DATATYPE_TEXT, "Entry"}, {"Quantity", DATATYPE_NUMBER, Number(0)}},
         KVSTATUS(ERR_CWF_VALIDATION),
         Text("None"),
         Num(0),
         Num(0)},
        {"an invalid translated subject is refused",
         {{"Form", DATATYPE_TEXT, "E"}, {"Subject", DATATYPE_TEXT, "a subject of far more than twenty"}},
         KVSTATUS(ERR_CWF_VALIDATION),
         Text("A Subject Of Far More Than Twenty"),
         Num(1),
         Num(5)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        KVDocument document = OpenDocument(StoreNote(NOTE_CLASS_DOCUMENT, c.items));
        // With throwing off, a refusal comes back as a status that can be compared; the former
        // setting is restored afterwards.
        const int throwAll = KVGetThrowAllErrors();
        KVSetThrowAllErrors(0);
        EXPECT_EQ(c.status, document.ComputeWithForm(0));
        KVSetThrowAllErrors(throwAll);
        EXPECT_EQ(c.subject, Item(document, "Subject"));
        EXPECT_EQ(c.quantity, Item(document, "Quantity"));
        EXPECT_EQ(c.price, Item(document, "Price"));
    }
}

} // namespace
} // namespace formtest
