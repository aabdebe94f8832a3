// Computing a document with a form that places subforms and shared fields:
// the fields of every subform the form places (by name, or by a formula
// computed over the document) and the definitions of its shared fields run
// at their places in the form, as the user sees them on it.
#include <string>
#include <vector>

#include "folio/cdrec.h"
#include "form_fixture.h"
#include "kvapi/design/forms/kvform.h"
#include "kvapi/design/forms/kvformup.h"
#include "kvapi/design/forms/kvsbform.h"
#include "kvapi/design/shared/kvshared.h"
#include "kvapi/richtext/item/kvrt.h"
#include "kvapi/richtext/objects/kvrtsbfm.h"

namespace formtest {
namespace {

using kvtest::Number;
using kvtest::RawItem;

constexpr WORD kReference = 0x0800; // a field record that refers to a shared field

// A subform placed in a form's rich text: by name (begin and end records
// around the hotspot) or by a formula (the hotspot alone).
std::string Placed(const std::string &nameOrFormula, bool computed) {
    const std::string data = computed ? Code(nameOrFormula) : nameOrFormula + std::string(1, '\0');
    std::string hotspot(12, '\0');
    PutWord(&hotspot, 0, SIG_CD_HOTSPOTBEGIN);
    PutWord(&hotspot, 2, static_cast<WORD>(12 + data.size()));
    PutWord(&hotspot, 4, 14);
    PutWord(&hotspot, 6, computed ? 0x19 : 0x09);
    PutWord(&hotspot, 10, static_cast<WORD>(data.size()));
    hotspot += data;
    if (hotspot.size() % 2)
        hotspot.push_back('\0');
    const std::string end("\xAE\x02", 2);
    if (computed)
        return hotspot + end;
    std::string begin(6, '\0'), finish(6, '\0');
    begin[0] = static_cast<char>(SIG_CD_BEGIN), finish[0] = static_cast<char>(SIG_CD_END);
    begin[1] = finish[1] = 6;
    PutWord(&begin, 4, SIG_CD_HOTSPOTBEGIN);
    PutWord(&finish, 4, SIG_CD_HOTSPOTBEGIN);
    return begin + hotspot + end + finish;
}

class PlacedTest : public ComputeTest {
protected:
    NOTEID StoreDesign(WORD noteClass, const std::string &title, const std::string &body,
                       const std::string &flags = "") {
        std::vector<RawItem> items = {{"$TITLE", DATATYPE_TEXT, title}, {"$Body", DATATYPE_COMPOSITE, body}};
        if (!flags.empty())
            items.push_back({"$Flags", DATATYPE_TEXT, flags});
        return StoreNote(noteClass, items);
    }
    NOTEID StoreSubform(const std::string &title, const std::string &body) {
        return StoreDesign(NOTE_CLASS_FORM, title, body, "U");
    }
    // The design note's "$Body" replaced and stored.
    void Rewrite(NOTEID id, const std::string &body) {
        NOTEHANDLE note = 0;
        Check(VDBNoteOpen(DbHandle(), id, 0, &note), "VDBNoteOpen");
        Check(VDBItemDelete(note, "$Body", 5), "VDBItemDelete");
        Check(VDBItemAppend(note, 0, "$Body", 5, DATATYPE_COMPOSITE, body.data(),
                            static_cast<DWORD>(body.size())),
              "VDBItemAppend");
        Check(VDBNoteUpdate(note, 0), "VDBNoteUpdate");
        VDBNoteClose(note);
    }
    std::string Computed(const std::vector<RawItem> &items, const std::vector<const char *> &names,
                         KVSTATUS *status) {
        KVDocument document = OpenDocument(StoreNote(NOTE_CLASS_DOCUMENT, items));
        const int throwAll = KVGetThrowAllErrors();
        KVSetThrowAllErrors(0);
        *status = document.ComputeWithForm(0);
        KVSetThrowAllErrors(throwAll);
        std::string out;
        for (const char *name : names)
            out += std::string(name) + "=" + Item(document, name) + ";";
        return out;
    }
};

// The form, subform and shared field made as a program makes them: a
// subform with a field of a default, a shared field with a value formula,
// and a form that places both and computes from them.
TEST_F(PlacedTest, AFormComputesTheFieldsOfItsSubformsAndSharedFields) {
    Db()->SetSignDesignNotes(0); // no ID file to sign with here
    KVDatabase db;
    db = Db();

    KVSubform address;
    ASSERT_EQ(KVNOERROR, db.CreateSubform(KVString("Address"), &address));
    KVRichText design;
    ASSERT_EQ(KVNOERROR, address.GetSubformBody(&design));
    auto *subTop = static_cast<KVRTContainerBody *>(design.GetRTContainer().GetRTBaseContainerBody());
    KVFormField city;
    ASSERT_EQ(KVNOERROR, KVCreateFormField(subTop, KVString("City"), KVRTTYPE_TEXTFIELD, nullptr, &city));
    ASSERT_EQ(KVNOERROR, city.SetComputeOption(KVCOMPUTEOPTION_EDITABLE));
    ASSERT_EQ(KVNOERROR, city.SetValueFormula(KVFormula("\"Springfield\"")));
    ASSERT_EQ(KVNOERROR, address.Save());
    address.Close();

    KVSharedField region;
    ASSERT_EQ(KVNOERROR, db.CreateSharedField(KVString("Region"), KVRTTYPE_TEXTFIELD, &region));
    KVFormField definition;
    ASSERT_EQ(KVNOERROR, region.GetField(&definition));
    ASSERT_EQ(KVNOERROR, definition.SetComputeOption(KVCOMPUTEOPTION_COMPUTED));
    ASSERT_EQ(KVNOERROR, region.SetEventFormula(KVFormula("\"North\""), KVFORMULAEVENT(11)));
    ASSERT_EQ(KVNOERROR, region.Save());
    region.Close();

    KVForm form;
    ASSERT_EQ(KVNOERROR, db.CreateForm(KVString("Entry"), &form));
    KVRichText rt;
    ASSERT_EQ(KVNOERROR, form.GetFormBody(&rt));
    auto *top = static_cast<KVRTContainerBody *>(rt.GetRTContainer().GetRTBaseContainerBody());
    KVFormField name;
    ASSERT_EQ(KVNOERROR, KVCreateFormField(top, KVString("Name"), KVRTTYPE_TEXTFIELD, nullptr, &name));
    ASSERT_EQ(KVNOERROR, name.SetValueFormula(KVFormula("\"Ann\"")));
    ASSERT_EQ(KVNOERROR, top->InsertObject(KVRTSubform(KVString("Address")), 1, 0, 1, nullptr, nullptr));
    ASSERT_EQ(KVNOERROR, top->InsertSharedField(KVString("Region"), nullptr, nullptr));
    KVFormField summary;
    ASSERT_EQ(KVNOERROR, KVCreateFormField(top, KVString("Summary"), KVRTTYPE_TEXTFIELD, nullptr, &summary));
    ASSERT_EQ(KVNOERROR, summary.SetComputeOption(KVCOMPUTEOPTION_COMPUTED));
    ASSERT_EQ(KVNOERROR, summary.SetValueFormula(KVFormula("Name + \"/\" + City + \"/\" + Region")));
    ASSERT_EQ(KVNOERROR, form.Save());
    form.Close();

    KVSTATUS status = KVNOERROR;
    EXPECT_EQ("Name=" + Text("Ann") + ";City=" + Text("Springfield") + ";Region=" + Text("North") +
                  ";Summary=" + Text("Ann/Springfield/North") + ";",
              Computed({{"Form", DATATYPE_TEXT, "Entry"}}, {"Name", "City", "Region", "Summary"}, &status));
    EXPECT_EQ(KVNOERROR, status);
}

// Subforms placed by name and by formula, nested, missing or placing
// themselves, and shared fields the database has or lacks.
TEST_F(PlacedTest, PlacedSubformsAndSharedFieldsRunWhereTheFormPlacesThem) {
    StoreSubform("Address|addr",
                 Body({{"City", kEditable, DATATYPE_TEXT, "\"Springfield\""}}) + Placed("Inner", false));
    StoreSubform("Inner", Body({{"Zip", kComputed, DATATYPE_TEXT, "\"12345\""}}) + Placed("Inner", false));
    StoreSubform("Business", Body({{"Kind2", kComputed, DATATYPE_TEXT, "\"business \" + Seen"}}));
    StoreSubform("Private", Body({{"Kind2", kComputed, DATATYPE_TEXT, "\"private \" + Seen"}}));
    StoreDesign(NOTE_CLASS_FIELD, "Region",
                Body({{"Region", kComputed, DATATYPE_TEXT, "\"North\"", "",
                       "@If(Region = \"North\"; @Success; "
                       "@Failure(\"bad region\"))"}}));
    // A form "Shape" laying out: its own field, the subform by its alias,
    // the shared field, a subform the formula picks by the field before
    // it, a subform and a shared field the database lacks, and a field
    // computed from all of them.
    StoreDesign(
        NOTE_CLASS_FORM, "Shape",
        Body({{"Seen", kComputed, DATATYPE_TEXT, "@If(Type = \"b\"; \"shop\"; \"home\")"}}) +
            Placed("addr", false) + Body({{"Region", kEditable | kReference}}) +
            Placed("@If(Type = \"b\"; \"Business\"; \"Private\")", true) + Placed("Gone", false) +
            Body({{"Nowhere", kComputed | kReference}}) + Placed("@If(Type = \"b\"; \"Gone\"; \"\")", true) +
            Body({{"All", kComputed, DATATYPE_TEXT, "City + Zip + Region + Kind2 + @Text(Nowhere)"}}));
    struct Case {
        const char *what;
        std::vector<RawItem> items;
        KVSTATUS status;
        std::string computed;
    };
    const std::vector<const char *> names = {"City", "Zip", "Region", "Kind2", "Nowhere", "All"};
    const Case cases[] = {
        {"the formula picks the private subform",
         {{"Form", DATATYPE_TEXT, "Shape"}},
         KVNOERROR,
         "City=" + Text("Springfield") + ";Zip=" + Text("12345") + ";Region=" + Text("North") +
             ";Kind2=" + Text("private home") +
             ";Nowhere=missing;All=" + Text("Springfield12345Northprivate home") + ";"},
        {"the formula picks the business subform",
         {{"Form", DATATYPE_TEXT, "Shape"}, {"Type", DATATYPE_TEXT, "b"}, {"City", DATATYPE_TEXT, "Rome"}},
         KVNOERROR,
         "City=" + Text("Rome") + ";Zip=" + Text("12345") + ";Region=" + Text("North") + ";Kind2=" +
             Text("business shop") + ";Nowhere=missing;All=" + Text("Rome12345Northbusiness shop") + ";"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        KVSTATUS status = KVNOERROR;
        EXPECT_EQ(c.computed, Computed(c.items, names, &status));
        EXPECT_EQ(c.status, status);
    }
}

// A shared field's validation is its definition's; a computed subform's
// formula that fails refuses the document with the formula's status.
TEST_F(PlacedTest, SharedValidationsAndFailingSubformFormulasRefuseTheDocument) {
    StoreDesign(NOTE_CLASS_FIELD, "Code",
                Body({{"Code", kEditable, DATATYPE_TEXT, "", "",
                       "@If(Code = \"ok\"; @Success; @Failure(\"Code must be ok\"))"}}));
    StoreDesign(NOTE_CLASS_FORM, "Check",
                Body({{"Code", kEditable | kReference}}) +
                    Placed("@If(Divide = \"yes\"; 1 / 0; \"\")", true) +
                    Body({{"After", kComputed, DATATYPE_TEXT, "\"after\""}}));
    KVSTATUS status = KVNOERROR;
    EXPECT_EQ(
        "After=" + Text("after") + ";",
        Computed({{"Form", DATATYPE_TEXT, "Check"}, {"Code", DATATYPE_TEXT, "no"}}, {"After"}, &status));
    EXPECT_EQ(KVSTATUS(ERR_CWF_VALIDATION), status);
    char text[512] = {};
    KVGetErrorMessageText(status, text, sizeof text);
    EXPECT_EQ("A field of the form refused the document's value: Code: Code must be ok", std::string(text));

    EXPECT_EQ("After=missing;", Computed({{"Form", DATATYPE_TEXT, "Check"},
                                          {"Code", DATATYPE_TEXT, "ok"},
                                          {"Divide", DATATYPE_TEXT, "yes"}},
                                         {"After"}, &status));
    EXPECT_EQ(KVSTATUS(ERR_FORMULA_DIVIDE_BY_ZERO), status);
}

// A subform's hotspot whose data runs past its record refuses the form, as
// a damaged field record does.
TEST_F(PlacedTest, ADamagedSubformHotspotIsRefused) {
    std::string hotspot = Placed("@Text(1)", true);
    PutWord(&hotspot, 10, 200);
    StoreDesign(NOTE_CLASS_FORM, "Torn", hotspot + Body({{"After", kComputed, DATATYPE_TEXT, "\"after\""}}));
    KVSTATUS status = KVNOERROR;
    EXPECT_EQ("After=missing;", Computed({{"Form", DATATYPE_TEXT, "Torn"}}, {"After"}, &status));
    EXPECT_EQ(KVSTATUS(ERR_CWF_BAD_FIELD), status);
}

// The form is kept parsed with its subforms and shared fields; a stored
// change to any of them is taken at the next document.
TEST_F(PlacedTest, AChangedSubformOrSharedFieldIsTakenAtOnce) {
    const NOTEID subform = StoreSubform("Part", Body({{"Made", kComputed, DATATYPE_TEXT, "\"one\""}}));
    const NOTEID shared =
        StoreDesign(NOTE_CLASS_FIELD, "Tag", Body({{"Tag", kComputed, DATATYPE_TEXT, "\"a\""}}));
    StoreDesign(NOTE_CLASS_FORM, "Whole",
                Placed("Part", false) + Placed("\"Part\"", true) + Body({{"Tag", kComputed | kReference}}));
    const std::vector<RawItem> items = {{"Form", DATATYPE_TEXT, "Whole"}};
    KVSTATUS status = KVNOERROR;
    EXPECT_EQ("Made=" + Text("one") + ";Tag=" + Text("a") + ";", Computed(items, {"Made", "Tag"}, &status));
    EXPECT_EQ("Made=" + Text("one") + ";Tag=" + Text("a") + ";", Computed(items, {"Made", "Tag"}, &status));

    Rewrite(subform, Body({{"Made", kComputed, DATATYPE_TEXT, "\"two\""}}));
    Rewrite(shared, Body({{"Tag", kComputed, DATATYPE_TEXT, "\"b\""}}));
    EXPECT_EQ("Made=" + Text("two") + ";Tag=" + Text("b") + ";", Computed(items, {"Made", "Tag"}, &status));
    EXPECT_EQ(KVNOERROR, status);
}

} // namespace
} // namespace formtest
