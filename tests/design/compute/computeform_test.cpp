// Computing a document with its form: defaults of missing fields, input
// translations, computed fields, input validations, the form found by name,
// alias or as the default form, and a changed form taken at once.
#include <string>
#include <vector>

#include "form_fixture.h"

namespace formtest {
namespace {

using doctest::DocumentsTest;
using kvtest::Number;
using kvtest::RawItem;
using kvtest::TextList;

class ComputeWithFormTest : public ComputeTest {
protected:
    NOTEID StoreForm(const std::string &title, const std::vector<FieldSpec> &fields,
                     WORD noteClass = NOTE_CLASS_FORM) {
        return StoreNote(noteClass,
                         {{"$TITLE", DATATYPE_TEXT, title}, {"$Body", DATATYPE_COMPOSITE, Body(fields)}});
    }
    NOTEID StoreDocument(const std::vector<RawItem> &items) { return StoreNote(NOTE_CLASS_DOCUMENT, items); }

    // A form of each kind of field.
    NOTEID StoreReportForm() {
        return StoreForm("Report|R", {{"Title", kEditable, DATATYPE_TEXT, "\"untitled\"",
                                       "@ProperCase(@Trim(@ThisValue))"},
                                      {"Count", kEditable, DATATYPE_NUMBER, "1", "",
                                       "@If(@ThisValue > 10; @Failure(\"Count too big\"); @Success)"},
                                      {"Total", kComputed, DATATYPE_NUMBER, "Count * 2"},
                                      {"Shown", kForDisplay, DATATYPE_TEXT, "\"shown\""},
                                      {"Composed", kWhenComposed, DATATYPE_TEXT, "@ThisName + \" first\""}});
    }
};

TEST_F(ComputeWithFormTest, FillsDefaultsTranslatesAndComputesEachKindOfField) {
    StoreReportForm();
    struct {
        std::vector<RawItem> items;
        std::string title, count, total, composed;
    } cases[] = {
        // The alias names the form; the missing fields get their defaults.
        {{{"Form", DATATYPE_TEXT, "R"}}, Text("Untitled"), Num(1), Num(2), Text("Composed first")},
        // Present values are kept and translated; a composed value stays.
        {{{"Form", DATATYPE_TEXT, "report"},
          {"Title", DATATYPE_TEXT, "  quarterly   figures "},
          {"Count", DATATYPE_NUMBER, Number(4)},
          {"Composed", DATATYPE_TEXT, "kept"}},
         Text("Quarterly Figures"),
         Num(4),
         Num(8),
         Text("kept")},
    };
    for (const auto &c : cases) {
        KVDocument document = OpenDocument(StoreDocument(c.items));
        ASSERT_EQ(KVNOERROR, document.ComputeWithForm(0));
        EXPECT_EQ(c.title, Item(document, "Title"));
        EXPECT_EQ(c.count, Item(document, "Count"));
        EXPECT_EQ(c.total, Item(document, "Total"));
        EXPECT_EQ("missing", Item(document, "Shown"));
        EXPECT_EQ(c.composed, Item(document, "Composed"));
        // The library's own view of the note follows the platform's.
        KVText title;
        ASSERT_EQ(KVNOERROR, document.GetItem("Title", &title));
    }
}

TEST_F(ComputeWithFormTest, AnInvalidValueIsRefusedWithTheValidationsText) {
    StoreReportForm();
    KVDocument document = OpenDocument(
        StoreDocument({{"Form", DATATYPE_TEXT, "Report"}, {"Count", DATATYPE_NUMBER, Number(11)}}));
    EXPECT_EQ(KVSTATUS(ERR_CWF_VALIDATION), document.ComputeWithForm(0));
    // The other fields were computed before the validations ran.
    EXPECT_EQ(Num(22), Item(document, "Total"));

    NOTEHANDLE note = document.GetNoteHandle(1);
    ASSERT_EQ(ERR_CWF_VALIDATION, VDBNoteComputeWithForm(note, NULLHANDLE, 0, nullptr, nullptr));
    char detail[256] = {};
    OSGetStatusDetail(ERR_CWF_VALIDATION, detail, sizeof detail);
    EXPECT_EQ("Count: Count too big", std::string(detail));

    KVSetThrowAllErrorsGlobal(1);
    EXPECT_EQ(KVSTATUS(ERR_CWF_VALIDATION), doctest::Thrown([&] { document.ComputeWithForm(0); }));
    KVSetThrowAllErrorsGlobal(0);
}

// Without the continue flag the first failure ends the run; with it every
// field runs and the first failure is still answered.
TEST_F(ComputeWithFormTest, TheContinueFlagRunsTheFieldsAfterAFailure) {
    StoreForm("Broken", {{"First", kEditable, DATATYPE_NUMBER, "", "1 / 0"},
                         {"Second", kComputed, DATATYPE_TEXT, "\"done\""},
                         {"Third", kEditable, DATATYPE_TEXT, "", "", "@Failure(\"no\")"}});
    const NOTEID id =
        StoreDocument({{"Form", DATATYPE_TEXT, "Broken"}, {"First", DATATYPE_NUMBER, Number(1)}});

    KVDocument stopped = OpenDocument(id);
    EXPECT_EQ(KVSTATUS(ERR_FORMULA_DIVIDE_BY_ZERO), stopped.ComputeWithForm(0));
    EXPECT_EQ("missing", Item(stopped, "Second"));

    KVDocument going = OpenDocument(id);
    EXPECT_EQ(KVSTATUS(ERR_FORMULA_DIVIDE_BY_ZERO), going.ComputeWithForm(1));
    EXPECT_EQ(Text("done"), Item(going, "Second"));

    // The callback hears of each failure and may stop the run.
    std::vector<std::string> heard;
    auto listen = [](const char *field, WORD phase, STATUS error, void *context) -> WORD {
        static_cast<std::vector<std::string> *>(context)->push_back(
            std::string(field) + "/" + std::to_string(phase) + "/" + std::to_string(error));
        return 0;
    };
    EXPECT_EQ(ERR_FORMULA_DIVIDE_BY_ZERO, VDBNoteComputeWithForm(going.GetNoteHandle(1), NULLHANDLE,
                                                                 CWF_CONTINUE_ON_ERROR, listen, &heard));
    EXPECT_EQ((std::vector<std::string>{"First/2/" + std::to_string(ERR_FORMULA_DIVIDE_BY_ZERO),
                                        "Third/3/" + std::to_string(ERR_CWF_VALIDATION)}),
              heard);
}

TEST_F(ComputeWithFormTest, WithoutItsNamedFormADocumentUsesTheDefaultForm) {
    const std::vector<RawItem> named = {{"Form", DATATYPE_TEXT, "Nowhere"}};
    KVDocument orphan = OpenDocument(StoreDocument(named));
    EXPECT_EQ(KVSTATUS(ERR_CWF_NO_FORM), orphan.ComputeWithForm(0));

    StoreForm("Memo", {{"Kind", kComputed, DATATYPE_TEXT, "\"memo\""}}, NOTE_CLASS_FORM | NOTE_CLASS_DEFAULT);
    for (const auto &items : {named, std::vector<RawItem>{}}) {
        KVDocument document = OpenDocument(StoreDocument(items));
        ASSERT_EQ(KVNOERROR, document.ComputeWithForm(0));
        EXPECT_EQ(Text("memo"), Item(document, "Kind"));
    }
}

// A form stored under the name a document gives replaces the default form
// the document had been computed with, from the next document on.
TEST_F(ComputeWithFormTest, AFormStoredUnderTheDocumentsFormNameIsTakenAtOnce) {
    StoreForm("Memo", {{"Kind", kComputed, DATATYPE_TEXT, "\"memo\""}}, NOTE_CLASS_FORM | NOTE_CLASS_DEFAULT);
    const NOTEID id = StoreDocument({{"Form", DATATYPE_TEXT, "Later"}});
    KVDocument first = OpenDocument(id);
    ASSERT_EQ(KVNOERROR, first.ComputeWithForm(0));
    ASSERT_EQ(KVNOERROR, first.ComputeWithForm(0)); // the kept form, found current
    EXPECT_EQ(Text("memo"), Item(first, "Kind"));

    StoreForm("Later", {{"Kind", kComputed, DATATYPE_TEXT, "\"later\""}});
    KVDocument second = OpenDocument(id);
    ASSERT_EQ(KVNOERROR, second.ComputeWithForm(0));
    EXPECT_EQ(Text("later"), Item(second, "Kind"));
}

// A form read for one document is kept for the next; a stored change to
// the form is taken at once.
TEST_F(ComputeWithFormTest, AChangedFormIsTakenAtOnce) {
    const NOTEID form = StoreForm("Note", {{"Stamp", kComputed, DATATYPE_TEXT, "\"one\""}});
    const NOTEID id = StoreDocument({{"Form", DATATYPE_TEXT, "Note"}});
    KVDocument first = OpenDocument(id);
    ASSERT_EQ(KVNOERROR, first.ComputeWithForm(0));
    EXPECT_EQ(Text("one"), Item(first, "Stamp"));

    NOTEHANDLE note = 0;
    Check(VDBNoteOpen(DbHandle(), form, 0, &note), "VDBNoteOpen");
    Check(VDBItemDelete(note, "$Body", 5), "VDBItemDelete");
    const std::string body = Body({{"Stamp", kComputed, DATATYPE_TEXT, "\"two\""}});
    Check(
        VDBItemAppend(note, 0, "$Body", 5, DATATYPE_COMPOSITE, body.data(), static_cast<DWORD>(body.size())),
        "VDBItemAppend");
    Check(VDBNoteUpdate(note, 0), "VDBNoteUpdate");
    VDBNoteClose(note);

    KVDocument second = OpenDocument(id);
    ASSERT_EQ(KVNOERROR, second.ComputeWithForm(0));
    EXPECT_EQ(Text("two"), Item(second, "Stamp"));
}

TEST_F(ComputeWithFormTest, ADamagedFieldRecordIsRefused) {
    std::string body = FieldRecord({"Name", kComputed, DATATYPE_TEXT, "\"x\""});
    PutWord(&body, 30, 200); // a name longer than the record
    StoreNote(NOTE_CLASS_FORM, {{"$TITLE", DATATYPE_TEXT, "Bad"}, {"$Body", DATATYPE_COMPOSITE, body}});
    KVDocument document = OpenDocument(StoreDocument({{"Form", DATATYPE_TEXT, "Bad"}}));
    EXPECT_EQ(KVSTATUS(ERR_CWF_BAD_FIELD), document.ComputeWithForm(0));
    EXPECT_EQ("missing", Item(document, "Name"));
}

} // namespace
} // namespace formtest
