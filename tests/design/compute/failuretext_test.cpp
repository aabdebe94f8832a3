// A document its form refuses: the status text says which field refused it
// and carries the validation's own failure text, however the computation
// was asked for and whatever the program does before it reads the text.
#include <string>
#include <vector>

#include "form_fixture.h"

namespace formtest {
namespace {

using kvtest::Number;
using kvtest::RawItem;

std::string TextOf(KVSTATUS status) {
    char text[512];
    KVGetErrorMessageText(status, text, sizeof text);
    return text;
}

class RefusedValueTextTest : public ComputeTest {
protected:
    void StoreOrderForm() {
        StoreNote(NOTE_CLASS_FORM,
                  {{"$TITLE", DATATYPE_TEXT, "Order"},
                   {"$Body", DATATYPE_COMPOSITE,
                    Body({{"Customer", kEditable, DATATYPE_TEXT, "", "",
                           "@If(@ThisValue = \"\"; @Failure(\"Name the customer\"); @Success)"},
                          {"Quantity", kEditable, DATATYPE_NUMBER, "1", "",
                           "@If(@ThisValue > 10; @Failure(\"At most 10 per order\"); @Success)"}})}});
    }
};

TEST_F(RefusedValueTextTest, TheTextNamesTheFieldAndItsFailureText) {
    StoreOrderForm();
    const std::string refused = "A field of the form refused the document's value: ";
    struct {
        std::vector<RawItem> items;
        int continueOnError;
        std::string text;
    } cases[] = {
        {{{"Customer", DATATYPE_TEXT, "Ada"}, {"Quantity", DATATYPE_NUMBER, Number(12)}},
         0,
         refused + "Quantity: At most 10 per order"},
        // Two fields refuse: the first in the form's order is reported,
        // with or without running the rest.
        {{{"Customer", DATATYPE_TEXT, ""}, {"Quantity", DATATYPE_NUMBER, Number(12)}},
         0,
         refused + "Customer: Name the customer"},
        {{{"Customer", DATATYPE_TEXT, ""}, {"Quantity", DATATYPE_NUMBER, Number(12)}},
         1,
         refused + "Customer: Name the customer"},
    };
    for (const auto &c : cases) {
        std::vector<RawItem> items = c.items;
        items.push_back({"Form", DATATYPE_TEXT, "Order"});
        KVDocument document = OpenDocument(StoreNote(NOTE_CLASS_DOCUMENT, items));
        const KVSTATUS status = document.ComputeWithForm(c.continueOnError);
        ASSERT_EQ(KVSTATUS(ERR_CWF_VALIDATION), status);
        EXPECT_EQ(c.text, TextOf(status));

        // The text is the same when the status arrives thrown, and after the
        // program has read the document again.
        KVSetThrowAllErrorsGlobal(1);
        const KVSTATUS thrown = doctest::Thrown([&] { document.ComputeWithForm(c.continueOnError); });
        KVSetThrowAllErrorsGlobal(0);
        KVText item;
        EXPECT_EQ(KVNOERROR, document.GetItem("Form", &item));
        EXPECT_EQ(c.text, TextOf(thrown));
    }
}

TEST_F(RefusedValueTextTest, AnAcceptedDocumentLeavesNoFailureTextBehind) {
    StoreOrderForm();
    KVDocument refused = OpenDocument(StoreNote(
        NOTE_CLASS_DOCUMENT, {{"Form", DATATYPE_TEXT, "Order"}, {"Quantity", DATATYPE_NUMBER, Number(99)}}));
    ASSERT_EQ(KVSTATUS(ERR_CWF_VALIDATION), refused.ComputeWithForm(0));
    KVDocument accepted = OpenDocument(StoreNote(
        NOTE_CLASS_DOCUMENT, {{"Form", DATATYPE_TEXT, "Order"}, {"Customer", DATATYPE_TEXT, "Ada"}}));
    ASSERT_EQ(KVNOERROR, accepted.ComputeWithForm(0));
    // The status number alone, met later, reads with its plain text.
    EXPECT_EQ("A field of the form refused the document's value", TextOf(KVSTATUS(ERR_CWF_VALIDATION)));
}

} // namespace
} // namespace formtest
