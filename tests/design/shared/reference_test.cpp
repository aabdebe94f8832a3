// Shared-field references in a form's rich text: inserting one, sharing a
// form's field, pointing a field at a shared field, and turning a
// reference back into an ordinary field.
#include <cstring>
#include <string>
#include <utility>

#include "../forms/forms_fixture.h"
#include "kvapi/design/forms/kvform.h"
#include "kvapi/design/resources/kvimage.h"
#include "kvapi/design/shared/kvshared.h"
#include "kvapi/richtext/item/kvrt.h"
#include "kvapi/richtext/containers/kvrtbcnt.h"
#include "kvapi/richtext/model/kvrtcrsr.h"
#include "kvapi/richtext/model/kvrttext.h"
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
        // A saved form's handle keeps its database until it goes.
        form_ = KVForm();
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
    // A second database, open, whose design notes are not signed.
    void OpenOtherDatabase(const char *file, KVDatabase *db) {
        kvtest::CreatePlatformDatabase(file);
        ASSERT_EQ(KVNOERROR, Session().GetDatabase(file, db, KVString()));
        ASSERT_EQ(KVNOERROR, db->Open());
        db->GetDatabaseBody()->SetSignDesignNotes(0);
    }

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

    // By name: the field carries the name and the mark; a name that names no
    // shared field of the form's database is inserted all the same, and
    // answered with the warning.
    MakeShared(KVFormField(KVString("Price"), 47));
    KVFormField known;
    ASSERT_EQ(KVNOERROR, Top()->InsertSharedField(KVString("Price"), nullptr, &known));
    EXPECT_EQ(1, known.IsShared());
    KVFormField byName;
    ASSERT_EQ(KVWARN_NOT_FOUND, Top()->InsertSharedField(KVString("Nowhere"), nullptr, &byName));
    EXPECT_EQ("Nowhere", Str(byName.GetName()));
    EXPECT_EQ(1, byName.IsShared());
    EXPECT_EQ(0x0800, Flags(byName) & 0x0800);
    Quiet quiet;
    EXPECT_EQ(KVERR_NULL_STRING_PARAMETER, Top()->InsertSharedField(KVString(""), nullptr, nullptr));
}

TEST_F(ReferenceTest, ASharedFieldOfAnotherDatabaseIsRefusedAndItsNoteClosedAgain) {
    KVDatabase other;
    ASSERT_NO_FATAL_FAILURE(OpenOtherDatabase("other.vdb", &other));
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
    ASSERT_EQ(KVWARN_NOT_FOUND, body_.InsertSharedField(KVString("Elsewhere"), nullptr, &inserted));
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
    // The graphic goes in itself, with nothing added beside it: at the end,
    // and between the two halves of a run cut at the cursor.
    const uint32_t count = Top()->GetChildCount();
    ASSERT_EQ(Top()->GetChild(count - 1), shown.GetRTObjectBody());
    ASSERT_EQ(KVNOERROR, body_.Append(KVString("abcd"), 0));
    KVRTCursor middle(static_cast<KVStylizedTextBody *>(Top()->GetChild(count)), 3, 0);
    KVRTObject named;
    ASSERT_EQ(KVNOERROR, body_.InsertImageResource(KVString("logo.jpg"), 10, 10, &middle, &named));
    ASSERT_EQ(count + 3, Top()->GetChildCount());
    EXPECT_EQ("ab", KVRTGetRunString(Top()->GetChild(count)));
    EXPECT_EQ(named.GetRTObjectBody(), Top()->GetChild(count + 1));
    EXPECT_EQ("cd", KVRTGetRunString(Top()->GetChild(count + 2)));

    KVDatabase other;
    ASSERT_NO_FATAL_FAILURE(OpenOtherDatabase("pictures.vdb", &other));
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
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, field.SetSharedField(KVSharedField()));
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, KVFormField().SetSharedField(shared));
    EXPECT_EQ(0, field.IsShared());
    EXPECT_EQ(0, Flags(field) & 0x0800);

    // Pointed at the shared field, the field keeps its own records but the mark.
    ASSERT_EQ(KVNOERROR, field.SetSharedField(shared));
    EXPECT_EQ(1, field.IsShared());
    EXPECT_EQ(0x0800, Flags(field) & 0x0800);
    EXPECT_EQ(45u, field.GetFormFieldBody()->GetType());

    ASSERT_EQ(KVNOERROR, field.Unshare());
    EXPECT_EQ(0, field.IsShared());
    EXPECT_EQ(0, Flags(field) & 0x0800);
    EXPECT_EQ(0x0300, field.GetFormFieldBody()->GetDataType());
    EXPECT_EQ("@Success", Str(field.GetFormFieldBody()->GetInputValidationFormula().GetText()));
}

// Read from a form of a database, a reference takes its shared field's
// type, and one whose shared field is gone becomes an ordinary field: saved
// unchanged it keeps its stored record, changed it is saved without the mark.
TEST_F(ReferenceTest, StoredReferencesAreResolvedWhenTheFormsRichTextIsRead) {
    MakeShared(KVFormField(KVString("Amount"), 47));
    ASSERT_EQ(KVNOERROR, body_.InsertSharedField(KVString("Amount"), nullptr, nullptr));
    ASSERT_EQ(KVWARN_NOT_FOUND, body_.InsertSharedField(KVString("Gone"), nullptr, nullptr));
    body_ = KVRichText();
    form_ = SaveAndReopen(form_);
    Check(form_.GetFormBody(&body_), "GetFormBody");
    auto byName = [&](const char *name) {
        KVFormField found;
        KVForEachFormField(Top(), [&](KVFormFieldBody *field) {
            if (Str(field->GetName()) == name)
                found = KVFormField(field);
        });
        return found;
    };
    KVFormField amount = byName("Amount"), gone = byName("Gone");
    EXPECT_EQ(1, amount.IsShared());
    EXPECT_EQ(0x0800, Flags(amount) & 0x0800);
    EXPECT_EQ(47u, amount.GetFormFieldBody()->GetType()) << "the definition's type";
    EXPECT_EQ(0, gone.IsShared());
    EXPECT_EQ(0, Flags(gone) & 0x0800);

    // Saved without a change, the stored record keeps its mark.
    body_ = KVRichText();
    amount = gone = KVFormField();
    form_ = SaveAndReopen(form_);
    Check(form_.GetFormBody(&body_), "GetFormBody");
    KVFormField kept = byName("Gone");
    CDFIELD stored = {};
    ASSERT_EQ(KVNOERROR, kept.GetFormFieldBody()->KVRTObjectBody::ReadODS(ODS_CDFIELD, &stored, 0, 1));
    EXPECT_EQ(0x0800, stored.Flags & 0x0800);
    EXPECT_EQ(0, kept.IsShared());
    EXPECT_EQ(0, Flags(kept) & 0x0800);

    // Changed and saved, the field stays ordinary once a shared field of
    // its name appears.
    ASSERT_EQ(KVNOERROR, kept.SetHelpDescription(KVString("now its own")));
    kept = KVFormField();
    body_ = KVRichText();
    form_ = SaveAndReopen(form_);
    MakeShared(KVFormField(KVString("Gone"), 45));
    Check(form_.GetFormBody(&body_), "GetFormBody");
    EXPECT_EQ(0, byName("Gone").IsShared());
    EXPECT_EQ(1, byName("Amount").IsShared());
}

// Property calls through a reference read and change the shared field's
// definition; validating the reference copies the definition's records and
// keeps the mark, and saving the form saves the changed shared field first.
TEST_F(ReferenceTest, AReferenceWorksOnItsDefinitionAndIsRefreshedFromIt) {
    KVFormField price(KVString("Price"), 47);
    ASSERT_EQ(KVNOERROR, price.SetHelpDescription(KVString("as shared")));
    MakeShared(price);
    KVFormField field = Add("Price", 45);
    ASSERT_EQ(KVNOERROR, field.GetFormFieldBody()->SetHelpDescription(KVString("own copy")));
    KVSharedField shared;
    ASSERT_EQ(KVNOERROR, db_.GetSharedField(KVString("Price"), &shared));
    ASSERT_EQ(KVNOERROR, field.GetFormFieldBody()->SetSharedField(shared));

    EXPECT_EQ("as shared", Str(field.GetHelpDescription()));
    EXPECT_EQ(47u, field.GetType());
    ASSERT_EQ(KVNOERROR, field.SetHelpDescription(KVString("changed through the form")));
    KVFormFieldBody *definition = field.GetSharedFormFieldBody();
    ASSERT_NE(nullptr, definition);
    EXPECT_EQ("changed through the form", Str(definition->GetHelpDescription()));
    EXPECT_EQ("own copy", Str(field.GetFormFieldBody()->GetHelpDescription()));
    // The name and the font are the field's own.
    EXPECT_EQ("Price", Str(field.GetName()));

    ASSERT_EQ(KVNOERROR, field.GetFormFieldBody()->Validate());
    EXPECT_EQ("changed through the form", Str(field.GetFormFieldBody()->GetHelpDescription()));
    EXPECT_EQ(47u, field.GetFormFieldBody()->GetType());
    EXPECT_EQ(0x0800, Flags(field) & 0x0800);
    EXPECT_EQ(1, field.IsShared());
    EXPECT_EQ(0, definition->ReadField().Flags & 0x0800);

    ASSERT_EQ(KVNOERROR, form_.Save());
    KVSharedField stored;
    ASSERT_EQ(KVNOERROR, db_.GetSharedField(KVString("Price"), &stored));
    ASSERT_EQ(KVNOERROR, stored.Open());
    KVFormField storedDefinition;
    ASSERT_EQ(KVNOERROR,
              static_cast<KVSharedFieldBody *>(stored.GetNoteBody())->GetField(&storedDefinition, 0));
    EXPECT_EQ("changed through the form", Str(storedDefinition.GetHelpDescription()));
}

// Renaming a reference renames its shared field, under the rule that
// shared-field names are unique in the database.
TEST_F(ReferenceTest, RenamingAReferenceRenamesItsSharedField) {
    MakeShared(KVFormField(KVString("City"), 45));
    MakeShared(KVFormField(KVString("Town"), 45));
    KVFormField field;
    ASSERT_EQ(KVNOERROR, body_.InsertSharedField(KVString("City"), nullptr, &field));
    {
        Quiet quiet;
        EXPECT_EQ(KVERR_SHARED_FIELD_ALREADY_EXISTS, field.SetName(KVString("Town")));
    }
    ASSERT_EQ(KVNOERROR, field.SetName(KVString("Place")));
    EXPECT_EQ("City", Str(field.GetName())) << "the reference's own record until it is refreshed";
    EXPECT_EQ("Place", Str(field.GetSharedFormFieldBody()->GetName()));
    ASSERT_EQ(KVNOERROR, form_.Save());
    EXPECT_EQ(1, db_.SharedFieldExists(KVString("Place")));
    EXPECT_EQ(0, db_.SharedFieldExists(KVString("City")));
    EXPECT_EQ("Place", Str(field.GetName())) << "refreshed from the definition when the form was saved";
    EXPECT_EQ(1, field.IsShared());
}

// A reference whose definition cannot be had has no properties to give.
TEST_F(ReferenceTest, AReferenceWithoutADefinitionAnswersNotInitialized) {
    KVFormField loose(KVString("Loose"), 45);
    ASSERT_EQ(KVNOERROR, loose.Share());
    Quiet quiet;
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, loose.SetHelpDescription(KVString("x")));
    EXPECT_THROW(loose.GetHelpDescription(), KVSTATUS);
    EXPECT_EQ("Loose", Str(loose.GetName()));
    EXPECT_THROW(KVFormField().GetSharedFormFieldBody(), KVSTATUS);
}

} // namespace
// A range copied out of the form as a free-standing rich text holds
// ordinary fields where the form holds shared-field references, and the
// form keeps its references.
TEST_F(ReferenceTest, ARangeCopiedOutCarriesOrdinaryFields) {
    KVFormField amount(KVString("Amount"), 47);
    MakeShared(amount);
    KVSharedField shared;
    ASSERT_EQ(KVNOERROR, db_.GetSharedField(KVString("Amount"), &shared));
    ASSERT_EQ(KVNOERROR, body_.Append(KVString("before "), 0));
    KVFormField inserted;
    ASSERT_EQ(KVNOERROR, Top()->InsertSharedField(shared, nullptr, &inserted));
    Add("Plain", 45);
    ASSERT_EQ(KVNOERROR, body_.Append(KVString(" after"), 0));
    KVRTCursor start, end;
    ASSERT_EQ(KVNOERROR, body_.GetCursor(&start));
    ASSERT_EQ(KVNOERROR, body_.GetEndCursor(&end));
    KVRichText copy;
    ASSERT_EQ(KVNOERROR, body_.GetRTContainer().GetRichText(start, end, &copy));
    KVFormField copied, plain;
    ASSERT_EQ(KVNOERROR, copy.GetFormField(KVString("Amount"), &copied));
    EXPECT_EQ(0, copied.IsShared());
    EXPECT_EQ(0, Flags(copied) & 0x0800);
    // The copy holds the definition: a number field, not the reference's
    // own text-field record.
    EXPECT_EQ(47u, copied.GetFormFieldBody()->GetType());
    EXPECT_EQ(0x0300, copied.GetFormFieldBody()->GetDataType());
    ASSERT_EQ(KVNOERROR, copy.GetFormField(KVString("Plain"), &plain));
    EXPECT_EQ(45u, plain.GetType());
    EXPECT_EQ(1, inserted.IsShared());
}

// A reference copied into a form of the same database stays a reference
// and answers its definition's type; copied into a form of another
// database, where its shared field is not, it becomes an ordinary field
// holding the definition.
TEST_F(ReferenceTest, ACopiedReferenceStaysSharedOnlyInItsOwnDatabase) {
    MakeShared(KVFormField(KVString("Amount"), 47));
    KVSharedField shared;
    ASSERT_EQ(KVNOERROR, db_.GetSharedField(KVString("Amount"), &shared));
    KVFormField reference;
    ASSERT_EQ(KVNOERROR, Top()->InsertSharedField(shared, nullptr, &reference));
    ASSERT_EQ(45u, reference.GetFormFieldBody()->GetType()) << "the reference's own record";

    KVForm same;
    KVRichText sameBody;
    ASSERT_EQ(KVNOERROR, db_.CreateForm(KVString("Second"), &same));
    ASSERT_EQ(KVNOERROR, same.GetFormBody(&sameBody));
    KVRTObject placed;
    ASSERT_EQ(KVNOERROR, sameBody.Append(reference, &placed));
    KVFormField inSame(placed);
    EXPECT_EQ(1, inSame.IsShared());
    EXPECT_EQ(0x0800, Flags(inSame) & 0x0800);
    EXPECT_EQ(47u, inSame.GetType());

    KVDatabase other;
    ASSERT_NO_FATAL_FAILURE(OpenOtherDatabase("other.vdb", &other));
    KVForm elsewhere;
    KVRichText elsewhereBody;
    ASSERT_EQ(KVNOERROR, other.CreateForm(KVString("Third"), &elsewhere));
    ASSERT_EQ(KVNOERROR, elsewhere.GetFormBody(&elsewhereBody));
    ASSERT_EQ(KVNOERROR, elsewhereBody.Append(reference, &placed));
    KVFormField inOther(placed);
    EXPECT_EQ(0, inOther.IsShared());
    EXPECT_EQ(0, Flags(inOther) & 0x0800);
    EXPECT_EQ(47u, inOther.GetFormFieldBody()->GetType());
    EXPECT_EQ(0x0300, inOther.GetFormFieldBody()->GetDataType());
    EXPECT_EQ(1, reference.IsShared()) << "the source keeps its reference";
    elsewhereBody = KVRichText();
    sameBody = KVRichText();
    elsewhere.Close();
    same.Close();
}

} // namespace notetest
namespace notetest {
namespace {

// A reference read back from a stored form works on its definition; the
// form's next save stores what was changed through it (a formula, a new
// name) in the shared field, and a save after mere reading leaves the
// shared field as stored.
TEST_F(ReferenceTest, ChangesThroughAStoredReferenceAreSavedWithItsForm) {
    KVRTObject inserted;
    KVFormField quantity(KVString("Qty"), KVRTTYPE_NUMBERFIELD);
    ASSERT_EQ(KVNOERROR, quantity.SetValueFormula(KVFormula(KVString("1"))));
    ASSERT_EQ(KVNOERROR, body_.Append(quantity, &inserted));
    ASSERT_EQ(KVNOERROR, KVFormField(inserted).Share());
    ASSERT_EQ(KVNOERROR, form_.Save());
    body_ = KVRichText();
    ASSERT_EQ(KVNOERROR, form_.Close());
    auto storedDefinition = [&](const char *name) {
        KVSharedField shared;
        Check(db_.GetSharedField(KVString(name), &shared), "GetSharedField");
        Check(shared.Open(), "Open");
        KVFormula formula;
        shared.GetEventFormula(static_cast<KVFORMULAEVENT>(11), &formula);
        const TIMEDATE modified = *shared.GetLastModified().GetTIMEDATE();
        shared.Close();
        return std::make_pair(Str(formula.GetText()), modified);
    };
    const TIMEDATE first = storedDefinition("Qty").second;

    ASSERT_EQ(KVNOERROR, form_.Open());
    KVFormField reference;
    ASSERT_EQ(KVNOERROR, form_.GetFormField(KVString("Qty"), &reference));
    EXPECT_EQ("1", Str(reference.GetValueFormula().GetText()));
    ASSERT_EQ(KVNOERROR, form_.Save());
    const auto read = storedDefinition("Qty");
    EXPECT_EQ("1", read.first);
    EXPECT_EQ(0, std::memcmp(&first, &read.second, sizeof first))
        << "only read: the shared field is not saved";

    ASSERT_EQ(KVNOERROR, reference.SetValueFormula(KVFormula(KVString("7"))));
    ASSERT_EQ(KVNOERROR, form_.Save());
    EXPECT_EQ("7", storedDefinition("Qty").first);

    ASSERT_EQ(KVNOERROR, reference.SetName(KVString("Quantity")));
    ASSERT_EQ(KVNOERROR, form_.Save());
    EXPECT_EQ(1, db_.SharedFieldExists(KVString("Quantity")));
    EXPECT_EQ(0, db_.SharedFieldExists(KVString("Qty")));
    EXPECT_EQ("Quantity", Str(reference.GetName()));
    EXPECT_TRUE(form_.HasFormField(KVString("Quantity")));
}

} // namespace
} // namespace notetest
