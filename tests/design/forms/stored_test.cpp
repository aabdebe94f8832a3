// Forms stored by another program: what opening and saving them keeps,
// and stored values that must not stop or damage the form.
#include <string>

#include "forms_fixture.h"
#include "kvapi/design/forms/kvform.h"

namespace notetest {
namespace {

class StoredFormTest : public DesignTest {
protected:
    // A document record with no inherit field name.
    static std::string Info() {
        std::string record(24, '\0');
        record[0] = '\x86';
        record[1] = 24;
        return record;
    }
    NOTEID StoreForm(std::vector<RawItem> items) {
        items.insert(items.begin(), {{"$TITLE", TYPE_TEXT, "Stored"}, {"$Info", TYPE_COMPOSITE, Info()}});
        return StoreNote(KVNOTECLASS_FORM, items);
    }
    KVForm Open(NOTEID id) {
        KVForm form(Db(), id);
        Check(form.Open(), "Open");
        return form;
    }
};

// The field list and the placeholders it names belong to the fields of the
// form's rich text: opening and saving the form loses none of them.
TEST_F(StoredFormTest, SavingAFormKeepsItsFieldListAndItsPlaceholders) {
    RawItem placeholder{"Old", 0, "", 0x0100};
    const NOTEID id = StoreForm({{"$Fields", TYPE_TEXT_LIST, TextList({"$Info", "Kept", "Old"})},
                                 {"Kept", TYPE_TEXT, "value"},
                                 placeholder});
    KVForm form = Open(id);
    ASSERT_EQ(KVNOERROR, form.Save());
    const auto items = ReadNote(id);
    EXPECT_EQ(1u, ItemsNamed(items, "$Info").size());
    EXPECT_EQ(1u, ItemsNamed(items, "$Fields").size());
    EXPECT_EQ(1u, ItemsNamed(items, "Kept").size());
    EXPECT_EQ(1u, ItemsNamed(items, "Old").size());
    form.Close();
    KVForm again = Open(id);
    EXPECT_EQ("Stored", Str(again.GetName()));
}

TEST_F(StoredFormTest, AShortFrameInfoIsAStatusNotAThrow) {
    const NOTEID id = StoreForm({{"$FrameInfo", TYPE_TEXT, "OnlySet"}});
    KVForm form(Db(), id);
    const int throwAll = KVGetThrowAllErrors();
    KVSetThrowAllErrors(0);
    EXPECT_EQ(KVERR_SUBSCRIPT_OUT_OF_RANGE, form.Open());
    KVSetThrowAllErrors(throwAll);
}

// A name missing from a listed form is the warning; a form without the
// list (never made, or deleted with its last name) answers the platform's
// item-not-found status.
TEST_F(StoredFormTest, RemovingASubformNameFromAFormWithoutTheListIsItemNotFound) {
    const NOTEID id = StoreForm({});
    KVForm form = Open(id);
    KVFormBody *body = form.GetFormBodyObject();
    const int throwAll = KVGetThrowAllErrors();
    KVSetThrowAllErrors(0);
    const KVSTATUS itemNotFound = KVMakeKVSTATUS(ERR_ITEM_NOT_FOUND);
    EXPECT_EQ(itemNotFound, body->RemoveSubform(KVString("Sub")));
    EXPECT_EQ(KVNOERROR, body->AddSubform(KVString("Sub")));
    EXPECT_EQ(KVNOERROR, body->AddSubform(KVString("Sub")));
    EXPECT_EQ(KVWARN_NOT_FOUND, body->RemoveSubform(KVString("Other")));
    EXPECT_EQ(KVNOERROR, body->RemoveSubform(KVString("Sub")));
    EXPECT_FALSE(form.HasItem(KVString("$SubForms")));
    EXPECT_EQ(itemNotFound, body->RemoveSubform(KVString("Sub")));
    KVSetThrowAllErrors(throwAll);
}

TEST_F(StoredFormTest, UnknownHTMLCodeRecordsSurviveAndATargetFrameWithoutItsFlagIsRefused) {
    // A record of a kind the form does not manage (word signature 0xFF10).
    const std::string other("\x10\xFF\x06\x00\xAB\xCD", 6);
    const NOTEID id = StoreForm({{"$HTMLCode", TYPE_COMPOSITE, other}});
    KVForm form = Open(id);
    ASSERT_EQ(KVNOERROR, form.SetTargetFrameFormula(KVFormula(KVString("\"Right\""))));
    ASSERT_EQ(KVNOERROR, form.Save());
    const auto code = ItemsNamed(ReadNote(id), "$HTMLCode");
    ASSERT_EQ(1u, code.size());
    EXPECT_EQ(other, code[0].data.substr(code[0].data.size() - other.size()));
    EXPECT_EQ(0xF2, static_cast<uint8_t>(code[0].data[0]));

    const std::string unflagged("\xF2\xFF\x0C\x00\x00\x00\x00\x00\x00\x00\x00\x00", 12);
    const NOTEID bad = StoreForm({{"$HTMLCode", TYPE_COMPOSITE, unflagged}});
    KVForm refused(Db(), bad);
    const int throwAll = KVGetThrowAllErrors();
    KVSetThrowAllErrors(0);
    EXPECT_EQ(KVERR_OBJECT_CORRUPTED, refused.Open());
    KVSetThrowAllErrors(throwAll);
}

TEST_F(StoredFormTest, AClosedBodyDoesNotAnswerModified) {
    KVForm form = Open(StoreForm({}));
    KVFormBody *body = form.GetFormBodyObject();
    ASSERT_EQ(KVNOERROR, form.Save());
    EXPECT_EQ(0, body->IsModified());
    body->SetMergeReplicationConflicts(1);
    EXPECT_EQ(1, body->IsModified());
    body->mergeConflictsDirty = 0;
    body->mergeConflicts = 0;
    KVNote holder = form;
    form.Close();
    EXPECT_EQ(KVERR_FORM_CLOSED, ThrownBy([&] { body->IsModified(); }));
}

} // namespace
} // namespace notetest
