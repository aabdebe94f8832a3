// A document rendered through a form and appended to a rich-text item: the
// rendered text carries the document's values in the form's layout, the
// temporary item the platform renders into never stays in the note, and
// the document and form are left as open as they were.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "../../design/compute/form_fixture.h"
#include "../format/fonts/face_records.h"
#include "kvapi/database/kvdb.h"
#include "kvapi/design/forms/kvform.h"
#include "kvapi/foundation/kverrors.h"
#include "kvapi/richtext/item/kvrt.h"

namespace {

using formtest::FieldSpec;
using kvtest::Check;
using kvtest::RawItem;

constexpr char kTemporary[] = "$$$OBJAPITempRTItem$$$";

std::string Padded(std::string record) {
    if (record.size() % 2 != 0)
        record.push_back('\0');
    return record;
}

// A text run in the face (the standard face 1 by default), 10 points.
std::string TextRun(const std::string &text, char face = 1) {
    std::string record(8, '\0');
    formtest::PutWord(&record, 0, 0xFF85);
    formtest::PutWord(&record, 2, static_cast<WORD>(8 + text.size()));
    record[4] = face;
    record[7] = 0x0A;
    return Padded(record + text);
}

std::string EmptyRichText() {
    const std::vector<uint8_t> &empty = KVEmptyRichTextRecords();
    return std::string(empty.begin(), empty.end());
}

class RenderTest : public formtest::ComputeTest {
protected:
    // "Order|ord": a static label before the "Customer" field.
    NOTEID StoreOrderForm(const std::string &body) {
        return StoreNote(NOTE_CLASS_FORM,
                         {{"$TITLE", DATATYPE_TEXT, "Order|ord"}, {"$Body", DATATYPE_COMPOSITE, body}});
    }
    static std::string OrderBody() {
        return EmptyRichText() + TextRun("Customer is ") + formtest::FieldRecord(FieldSpec{"Customer"});
    }
    NOTEID StoreSource() {
        return StoreNote(NOTE_CLASS_DOCUMENT, {{"Customer", DATATYPE_TEXT, "Acme"},
                                               {"Other", DATATYPE_TEXT, "elsewhere"},
                                               {"Form", DATATYPE_TEXT, "ord"}});
    }
    // The target document, its "Body" holding "Intro", open.
    KVDocument OpenTarget() {
        return OpenDocument(StoreNote(NOTE_CLASS_DOCUMENT,
                                      {{"Body", DATATYPE_COMPOSITE, EmptyRichText() + TextRun("Intro")}}));
    }
    static KVRichText BodyOf(KVDocument &doc) {
        KVRichText body;
        Check(doc.GetItem(KVString("Body"), &body), "Body");
        return body;
    }
    static std::string TextOf(const KVRichText &rt) {
        KVString text;
        Check(rt.GetText(&text), "GetText");
        return std::string(text.GetTextPtr(), text.GetByteCount());
    }
    // Whether the platform note of the document holds the temporary item.
    static bool HasTemporary(KVDocument &doc) {
        BLOCKID item = {}, value = {};
        WORD type = 0;
        DWORD length = 0;
        return VDBItemInfo(doc.GetNoteHandle(1), kTemporary, sizeof kTemporary - 1, &item, &type, &value,
                           &length) == NOERROR;
    }
    void SetUp() override {
        ComputeTest::SetUp();
        KVSetThrowAllErrors(0);
    }
};

TEST_F(RenderTest, TheRenderedTextHoldsTheDocumentsValuesInTheFormsLayout) {
    StoreOrderForm(OrderBody());
    const NOTEID sourceID = StoreSource();
    // By form name or alias, by form handle, and through the form the
    // document's "Form" item names.
    for (int way = 0; way < 4; ++way) {
        SCOPED_TRACE(way);
        KVDocument target = OpenTarget();
        KVDocument source = OpenDocument(sourceID);
        KVRichText body = BodyOf(target);
        KVForm form;
        KVSTATUS status = KVNOERROR;
        switch (way) {
        case 0:
            status = body.AppendRenderedDocument(source, KVString("Order"));
            break;
        case 1:
            status = body.AppendRenderedDocument(source, KVString("ord"));
            break;
        case 2:
            ASSERT_EQ(KVNOERROR, target.GetDatabase().GetForm(KVString("Order"), &form));
            status = body.AppendRenderedDocument(source, form);
            // A form the call opened is closed again.
            EXPECT_FALSE(form.IsOpen());
            break;
        default:
            status = body.AppendRenderedDocument(source);
        }
        ASSERT_EQ(KVNOERROR, status);
        const std::string text = TextOf(body);
        EXPECT_EQ(0u, text.find("Intro")) << text;
        EXPECT_NE(std::string::npos, text.find("Customer is Acme")) << text;
        EXPECT_EQ(std::string::npos, text.find("elsewhere")) << text;
        EXPECT_FALSE(HasTemporary(target));
        EXPECT_FALSE(target.GetNoteBody()->HasItem(KVString(kTemporary)));
        EXPECT_TRUE(source.IsOpen());

        // Saved and read again, the item keeps the rendering.
        ASSERT_EQ(KVNOERROR, target.Save(0));
        const NOTEID id = target.GetNoteID();
        target.Close();
        KVDocument again = OpenDocument(id);
        EXPECT_EQ(text, TextOf(BodyOf(again)));
        EXPECT_FALSE(HasTemporary(again));
    }
}

TEST_F(RenderTest, FacesOfTheFormThatThisNoteLacksAreAdded) {
    // The document has no font table, so the form's names the faces.
    StoreNote(NOTE_CLASS_FORM, {{"$TITLE", DATATYPE_TEXT, "Order|ord"},
                                {"$Fonts", DATATYPE_COMPOSITE, facetest::FontsValue({{5, "Georgia"}})},
                                {"$Body", DATATYPE_COMPOSITE, OrderBody() + TextRun("styled", 5)}});
    const NOTEID sourceID = StoreSource();
    // The form given, or the one the "Form" item names.
    for (const char *formName : {"Order", ""}) {
        SCOPED_TRACE(formName);
        KVDocument target = OpenTarget();
        KVDocument source = OpenDocument(sourceID);
        KVRichText body = BodyOf(target);
        ASSERT_EQ(KVNOERROR, body.AppendRenderedDocument(source, KVString(formName)));
        ASSERT_EQ(KVNOERROR, target.Save(0));
        std::map<int, std::string> faces;
        std::string runs;
        for (const RawItem &item : ReadNote(target.GetNoteID())) {
            if (item.name == "$Fonts")
                faces = facetest::FaceNames(item.data);
            if (item.name == "Body")
                runs += item.data;
        }
        // The run "styled" names the face by this note's own table.
        const size_t at = runs.find("styled");
        ASSERT_NE(std::string::npos, at);
        EXPECT_EQ("Georgia", faces[static_cast<uint8_t>(runs[at - 4])]);
    }
}

TEST_F(RenderTest, AClosedDocumentIsRenderedAndClosedAgain) {
    StoreOrderForm(OrderBody());
    KVDocument target = OpenTarget();
    KVDocument source = OpenDocument(StoreSource());
    source.Close();
    KVRichText body = BodyOf(target);
    ASSERT_EQ(KVNOERROR, body.AppendRenderedDocument(source, KVString("")));
    EXPECT_FALSE(source.IsOpen());
    EXPECT_NE(std::string::npos, TextOf(body).find("Customer is Acme"));
}

TEST_F(RenderTest, FailuresLeaveTheItemAsItWasAndNoTemporaryItem) {
    const NOTEID sourceID = StoreSource();
    // A field record that claims more name than it holds: the platform
    // refuses the form's records.
    std::string malformed = formtest::FieldRecord(FieldSpec{"C"});
    malformed[30] = 40;
    struct Case {
        const char *what;
        const char *formName;
        std::string formBody;
        KVSTATUS expected;
    } cases[] = {
        {"a form the database lacks", "Nowhere", OrderBody(), KVERR_NOT_FOUND},
        {"a malformed form", "Order", EmptyRichText() + malformed, KVMakeKVSTATUS(ERR_COMPOUND_RECORD)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string &body = c.formBody;
        const NOTEID formID = StoreOrderForm(body);
        KVDocument target = OpenTarget();
        KVDocument source = OpenDocument(sourceID);
        KVRichText rt = BodyOf(target);
        EXPECT_EQ(c.expected, rt.AppendRenderedDocument(source, KVString(c.formName)));
        EXPECT_EQ("Intro", TextOf(rt));
        EXPECT_FALSE(HasTemporary(target));
        EXPECT_TRUE(source.IsOpen());
        Check(VDBNoteDelete(DbHandle(), formID, 0), "delete the form");
    }
}

TEST_F(RenderTest, BadArgumentsAndAFreeRichTextAnswerTheirStatus) {
    StoreOrderForm(OrderBody());
    KVDocument target = OpenTarget();
    KVDocument source = OpenDocument(StoreSource());
    KVRichText body = BodyOf(target);
    KVDocument none;
    KVForm noForm;
    EXPECT_EQ(KVERR_UNINITIALIZED_OBJECT_PARAMETER, body.AppendRenderedDocument(none));
    EXPECT_EQ(KVERR_UNINITIALIZED_OBJECT_PARAMETER, body.AppendRenderedDocument(none, KVString("Order")));
    EXPECT_EQ(KVERR_UNINITIALIZED_OBJECT_PARAMETER, body.AppendRenderedDocument(source, noForm));
    EXPECT_EQ("Intro", TextOf(body));

    // Rich text of no note: nothing is rendered.
    KVRichText free;
    ASSERT_EQ(KVNOERROR, free.Append(KVString("alone"), 0));
    EXPECT_EQ(KVERR_NOT_NOTE_ITEM, free.AppendRenderedDocument(source));
    EXPECT_EQ(KVERR_NOT_NOTE_ITEM, free.AppendRenderedDocument(source, KVString("Order")));
    EXPECT_EQ("alone", TextOf(free));
    KVRichText empty;
    EXPECT_EQ(KVERR_NOT_NOTE_ITEM, empty.AppendRenderedDocument(source));

    // With throw-all-errors on, the failure is thrown once the clean-up
    // has run.
    KVSetThrowAllErrors(1);
    EXPECT_THROW(body.AppendRenderedDocument(source, KVString("Nowhere")), KVSTATUS);
    KVSetThrowAllErrors(0);
    EXPECT_FALSE(HasTemporary(target));
}

} // namespace
