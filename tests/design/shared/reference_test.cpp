// Shared-field references in a form's rich text: inserting one, sharing a
// form's field, pointing a field at a shared field, and turning a
// reference back into an ordinary field.
#include <string>

#include "../forms/forms_fixture.h"
#include "kvapi/design/kvform.h"
#include "kvapi/design/kvimage.h"
#include "kvapi/design/kvshared.h"
#include "kvapi/richtext/item/kvrt.h"
#include "kvapi/richtext/objects/kvgrphic.h"

namespace notetest {
namespace {

class ReferenceTest : public DesignTest {
protected:
    void SetUp() override {
        DesignTest::SetUp();
        if (HasFatalFailure())
            return;
        Check(db_.CreateForm(KVString("Order"), &form_), "CreateForm");
        Check(form_.GetFormBody(&body_), "GetFormBody");
    }
    void TearDown() override {
        body_ = KVRichText();
        form_.Close();
        DesignTest::TearDown();
    }
    KVRTContainerBody *Top() {
        return static_cast<KVRTContainerBody *>(body_.GetRTContainer().GetRTBaseContainerBody());
    }
    // A saved shared field made from the field.
    void MakeShared(const KVFormField &field) {
        KVSharedField shared;
        Check(db_.CreateSharedField(field, &shared), "CreateSharedField");
        Check(shared.Save(), "Save");
        shared.Close();
    }
    KVFormField Add(const char *name, KVRTTYPE type) {
        KVFormField field(KVString(name), type);
        KVRTObject inserted;
        Check(body_.Append(field, &inserted), "Append");
        return KVFormField(inserted);
    }
    static uint16_t Flags(const KVFormField &field) { return field.GetFormFieldBody()->ReadField().Flags; }

    KVForm form_;
    KVRichText body_;
};

TEST_F(ReferenceTest, AnInsertedReferenceCarriesTheMarkAndLeavesTheNoteAsItWas) {
    KVFormField amount(KVString("Amount"), 47);
    MakeShared(amount);
    KVSharedField shared;
    ASSERT_EQ(KVNOERROR, db_.GetSharedField(KVString("Amount"), &shared));
    ASSERT_EQ(0, shared.IsOpen());
    KVFormField inserted;
    ASSERT_EQ(KVNOERROR, Top()->InsertSharedField(shared, nullptr, &inserted));
    EXPECT_EQ(0, shared.IsOpen());
    EXPECT_EQ("Amount", Str(inserted.GetName()));
    EXPECT_EQ(1, inserted.IsShared());
    EXPECT_EQ(0x0800, Flags(inserted) & 0x0800);
    // The reference finds its definition through the form's database.
    KVFormFieldBody *definition = inserted.GetFormFieldBody()->GetSharedFormFieldBody();
    ASSERT_NE(nullptr, definition);
    EXPECT_EQ(47u, definition->GetType());
    EXPECT_EQ(0, definition->ReadField().Flags & 0x0800);

    // By name: nothing is looked up; the field carries the name and the mark.
    KVFormField byName;
    ASSERT_EQ(KVNOERROR, Top()->InsertSharedField(KVString("Nowhere"), nullptr, &byName));
    EXPECT_EQ("Nowhere", Str(byName.GetName()));
    EXPECT_EQ(1, byName.IsShared());
    EXPECT_EQ(0x0800, Flags(byName) & 0x0800);
    Quiet quiet;
    EXPECT_EQ(KVERR_NULL_STRING_PARAMETER, Top()->InsertSharedField(KVString(""), nullptr, nullptr));
}

TEST_F(ReferenceTest, ASharedFieldOfAnotherDatabaseIsRefusedAndItsNoteClosedAgain) {
    kvtest::CreatePlatformDatabase("other.vdb");
    KVDatabase other;
    ASSERT_EQ(KVNOERROR, Session().GetDatabase("other.vdb", &other, KVString()));
    ASSERT_EQ(KVNOERROR, other.Open());
    other.GetDatabaseBody()->SetSignDesignNotes(0);
    ASSERT_EQ(KVNOERROR, other.CreateSharedField(KVString("Remote"), 45, nullptr));
    KVSharedField shared;
    ASSERT_EQ(KVNOERROR, other.GetSharedField(KVString("Remote"), &shared));
    Quiet quiet;
    KVFormField inserted;
    EXPECT_EQ(KVERR_SHARED_FIELD_WRONG_DB, Top()->InsertSharedField(shared, nullptr, &inserted));
    EXPECT_EQ(0, shared.IsOpen());
    EXPECT_TRUE(inserted.IsNull());
    KVRTObject found;
    EXPECT_NE(KVNOERROR, Top()->FindFirst(KVRTTYPE_FORMFIELD, found));
}

// The item handle takes design elements as its top container does; an image
// resource shows only in rich text of its own database.
TEST_F(ReferenceTest, TheItemHandleInsertsSharedFieldsAndImageResourcesOfItsDatabase) {
    KVFormField inserted;
    ASSERT_EQ(KVNOERROR, body_.InsertSharedField(KVString("Elsewhere"), nullptr, &inserted));
    EXPECT_EQ(1, inserted.IsShared());

    KVImageResource logo;
    ASSERT_EQ(KVNOERROR, db_.CreateImage(KVString("Logo"), &logo));
    CDGRAPHIC record;
    KVImageResourceBody::SetGraphicRecordDefaults(&record);
    KVGraphic picture(new KVGraphicBody(record));
    const std::string bytes(600, 'p');
    ASSERT_EQ(KVNOERROR,
              picture.SetImage(bytes.data(), static_cast<uint32_t>(bytes.size()), KVGRAPHICTYPE_JPEG));
    ASSERT_EQ(KVNOERROR, logo.SetGraphic(KVString("logo.jpg"), picture));
    ASSERT_EQ(KVNOERROR, logo.Save());
    KVRTObject shown;
    ASSERT_EQ(KVNOERROR, body_.InsertImageResource(logo, 120, 80, nullptr, &shown));
    ASSERT_TRUE(shown.IsType(KVRTTYPE_GRAPHIC));
    EXPECT_EQ(KVGRAPHICTYPE_IMAGE_RESOURCE, KVGraphic(shown).GetGraphicType());

    kvtest::CreatePlatformDatabase("pictures.vdb");
    KVDatabase other;
    ASSERT_EQ(KVNOERROR, Session().GetDatabase("pictures.vdb", &other, KVString()));
    ASSERT_EQ(KVNOERROR, other.Open());
    other.GetDatabaseBody()->SetSignDesignNotes(0);
    KVImageResource remote;
    ASSERT_EQ(KVNOERROR, other.CreateImage(KVString("Remote"), &remote));
    Quiet quiet;
    KVRTObject refused;
    EXPECT_EQ(KVERR_IMAGE_RESOURCE_WRONG_DB, body_.InsertImageResource(remote, 120, 80, nullptr, &refused));
    EXPECT_TRUE(refused.IsNull());
    // Rich text of no note belongs to no database.
    KVRichText loose(new KVRichTextBody());
    EXPECT_EQ(KVWARN_NOT_FOUND, loose.InsertImageResource(logo, 1, 1, nullptr, nullptr));
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, KVRichText().InsertImageResource(logo, 1, 1, nullptr, nullptr));
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, KVRichText().InsertSharedField(KVString("X"), nullptr, nullptr));
}

TEST_F(ReferenceTest, SharingAFormsFieldMakesASharedFieldAndKeepsTheFieldsProperties) {
    KVFormField total = Add("Total", 47);
    ASSERT_EQ(KVNOERROR, total.SetValueFormula(KVFormula(KVString("1+1"))));
    ASSERT_EQ(KVNOERROR, total.Share());
    EXPECT_EQ(1, db_.SharedFieldExists(KVString("Total")));
    EXPECT_EQ(1, total.IsShared());
    EXPECT_EQ(0x0800, Flags(total) & 0x0800);
    EXPECT_EQ(47u, total.GetFormFieldBody()->GetType());
    EXPECT_EQ("1 + 1", Str(total.GetFormFieldBody()->GetValueFormula().GetText()));
    // Shared already: nothing new.
    ASSERT_EQ(KVNOERROR, db_.DeleteSharedField(KVString("Total")));
    EXPECT_EQ(KVWARN_FIELD_IS_SHARED, total.Share());
    EXPECT_EQ(0, db_.SharedFieldExists(KVString("Total")));

    // A field in no rich text is only marked.
    KVFormField loose(KVString("Loose"), 45);
    ASSERT_EQ(KVNOERROR, loose.Share());
    EXPECT_EQ(1, loose.IsShared());
    EXPECT_EQ(0, db_.SharedFieldExists(KVString("Loose")));
    ASSERT_EQ(KVNOERROR, loose.Unshare());
    EXPECT_EQ(0, Flags(loose) & 0x0800);
}

TEST_F(ReferenceTest, AReferenceUnsharedTakesTheDefinitionsRecords) {
    KVFormField price(KVString("Price"), 47);
    ASSERT_EQ(KVNOERROR, price.SetInputValidationFormula(KVFormula(KVString("@Success"))));
    MakeShared(price);
    KVSharedField shared;
    ASSERT_EQ(KVNOERROR, db_.GetSharedField(KVString("Price"), &shared));

    KVFormField field = Add("Price", 45);
    Quiet quiet;
    EXPECT_EQ(KVWARN_NOT_SHARED_FIELD, field.Unshare());
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, field.GetFormFieldBody()->SetSharedField(KVSharedField()));
    EXPECT_EQ(0, field.IsShared());
    EXPECT_EQ(0, Flags(field) & 0x0800);

    // Pointed at the shared field, the field keeps its own records but the mark.
    ASSERT_EQ(KVNOERROR, field.GetFormFieldBody()->SetSharedField(shared));
    EXPECT_EQ(1, field.IsShared());
    EXPECT_EQ(0x0800, Flags(field) & 0x0800);
    EXPECT_EQ(45u, field.GetFormFieldBody()->GetType());

    ASSERT_EQ(KVNOERROR, field.Unshare());
    EXPECT_EQ(0, field.IsShared());
    EXPECT_EQ(0, Flags(field) & 0x0800);
    EXPECT_EQ(0x0300, field.GetFormFieldBody()->GetDataType());
    EXPECT_EQ("@Success", Str(field.GetFormFieldBody()->GetInputValidationFormula().GetText()));
}

} // namespace
} // namespace notetest
