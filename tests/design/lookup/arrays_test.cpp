// The database handle's arrays of forms, pages and subforms: each lists
// every element of its own kind once, and none of the other kinds that
// share the form note class.
#include <algorithm>
#include <string>
#include <vector>

#include "../forms/forms_fixture.h"
#include "kvapi/design/forms/kvpage.h"
#include "kvapi/design/forms/kvsbform.h"

namespace notetest {
namespace {

class DesignArraysTest : public DesignTest {
protected:
    // Saves the new element and answers its note ID.
    template <class Handle> NOTEID Saved(Handle &made) {
        Check(made.Save(), "Save");
        const NOTEID id = made.GetNoteID();
        made.Close();
        return id;
    }
    // The note IDs an array lists, in its order; each element comes as a
    // handle of the kind.
    template <class Array, class Element> std::vector<NOTEID> Listed(const Array &array, KVCLASSID classID) {
        std::vector<NOTEID> ids;
        for (uint32_t i = 0; i < array.GetCount(); ++i) {
            Element element = array[i];
            EXPECT_EQ(classID, element.GetClassID());
            ids.push_back(element.GetNoteID());
        }
        std::sort(ids.begin(), ids.end());
        return ids;
    }
};

TEST_F(DesignArraysTest, EachArrayListsItsOwnKindOnceAndNothingElse) {
    std::vector<NOTEID> forms, pages, subforms;
    // A name with aliases, and a hidden name, are still one element each.
    for (const char *name : {"Order|ord|o", "(Hidden)", "Memo"}) {
        KVForm form;
        ASSERT_EQ(KVNOERROR, db_.CreateForm(KVString(name), &form));
        forms.push_back(Saved(form));
    }
    for (const char *name : {"Home|h", "About"}) {
        KVPage page;
        ASSERT_EQ(KVNOERROR, db_.CreatePage(KVString(name), &page));
        pages.push_back(Saved(page));
    }
    for (const char *name : {"Header|hd", "Footer"}) {
        KVSubform subform;
        ASSERT_EQ(KVNOERROR, db_.CreateSubform(KVString(name), &subform));
        subforms.push_back(Saved(subform));
    }
    const NOTEID header = subforms.front();
    for (std::vector<NOTEID> *ids : {&forms, &pages, &subforms})
        std::sort(ids->begin(), ids->end());

    KVFormArray formArray;
    ASSERT_EQ(KVNOERROR, db_.GetForms(&formArray));
    EXPECT_EQ(KVCLASSID_FormArray, formArray.GetClassID());
    EXPECT_EQ(forms, (Listed<KVFormArray, KVForm>(formArray, KVCLASSID_Form)));
    KVPageArray pageArray;
    ASSERT_EQ(KVNOERROR, db_.GetPages(&pageArray));
    EXPECT_EQ(KVCLASSID_PageArray, pageArray.GetClassID());
    EXPECT_EQ(pages, (Listed<KVPageArray, KVPage>(pageArray, KVCLASSID_Page)));
    KVSubformArray subformArray;
    ASSERT_EQ(KVNOERROR, db_.GetSubforms(&subformArray));
    EXPECT_EQ(KVCLASSID_SubformArray, subformArray.GetClassID());
    EXPECT_EQ(subforms, (Listed<KVSubformArray, KVSubform>(subformArray, KVCLASSID_Subform)));

    // An element taken from the array opens as its kind.
    KVPage first = pageArray[0];
    ASSERT_EQ(KVNOERROR, first.Open());
    EXPECT_NE(nullptr, first.GetNoteBody());
    first.Close();

    // A deleted element leaves the next listing.
    ASSERT_EQ(KVNOERROR, db_.DeleteSubform(KVString("Footer")));
    ASSERT_EQ(KVNOERROR, db_.GetSubforms(&subformArray));
    ASSERT_EQ(1u, subformArray.GetCount());
    EXPECT_EQ(header, subformArray[0].GetNoteID());
}

TEST_F(DesignArraysTest, AnEmptyDatabaseListsNoneAndBadArgumentsAnswerTheirStatus) {
    Quiet quiet;
    KVFormArray forms;
    KVPageArray pages;
    KVSubformArray subforms;
    EXPECT_EQ(KVWARN_NOT_FOUND, db_.GetForms(&forms));
    EXPECT_EQ(0u, forms.GetCount());
    EXPECT_EQ(KVWARN_NOT_FOUND, db_.GetPages(&pages));
    EXPECT_EQ(0u, pages.GetCount());
    EXPECT_EQ(KVWARN_NOT_FOUND, db_.GetSubforms(&subforms));
    EXPECT_EQ(0u, subforms.GetCount());

    EXPECT_EQ(KVERR_NULL_POINTER_PARAMETER, db_.GetForms(nullptr));
    EXPECT_EQ(KVERR_NULL_POINTER_PARAMETER, db_.GetPages(nullptr));
    EXPECT_EQ(KVERR_NULL_POINTER_PARAMETER, db_.GetSubforms(nullptr));
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, KVDatabase().GetForms(&forms));
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, KVDatabase().GetPages(&pages));
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, KVDatabase().GetSubforms(&subforms));
    EXPECT_THROW(KVFormArray()[0], KVSTATUS);
    EXPECT_THROW(KVPageArray()[0], KVSTATUS);
    EXPECT_THROW(KVSubformArray()[0], KVSTATUS);
}

} // namespace
} // namespace notetest
