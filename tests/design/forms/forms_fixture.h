// Fixture of the form, page, subform and design-kind tests: the notes
// fixture with design notes saved unsigned (no ID file here), and helpers.
#ifndef TESTS_DESIGN_FORMS_FORMS_FIXTURE_H
#define TESTS_DESIGN_FORMS_FORMS_FIXTURE_H

#include "../../notes/notes_fixture.h"
#include "kvapi/design/forms/kvform.h"

namespace notetest {

class DesignTest : public NotesTest {
protected:
    void SetUp() override {
        NotesTest::SetUp();
        if (!HasFatalFailure())
            Db()->SetSignDesignNotes(0);
    }
    // The universal ID of a stored note.
    UNIVERSALNOTEID Unid(NOTEID id) {
        NOTEHANDLE handle = 0;
        Check(VDBNoteOpen(DbHandle(), id, 0, &handle), "VDBNoteOpen");
        ORIGINATORID oid;
        Check(VDBNoteGetInfo(handle, NOTE_INFO_OID, &oid), "VDBNoteGetInfo");
        VDBNoteClose(handle);
        return UNIVERSALNOTEID{oid.File, oid.Note};
    }
    // A new form of that name, open and unsaved.
    KVForm NewForm(const char *name) {
        KVSTATUS status = KVNOERROR;
        auto *body = new KVFormBody(Db(), KVString(name), &status);
        if (status != KVNOERROR) {
            delete body;
            throw status;
        }
        KVForm form;
        form = body;
        return form;
    }
    // Saves the form (or subform) and opens its note again through a new
    // handle.
    template <class Design>
    Design SaveAndReopen(Design &form) {
        Check(form.Save(), "Save");
        const NOTEID id = form.GetNoteID();
        form.Close();
        Design again(Db(), id);
        Check(again.Open(), "Open");
        return again;
    }
    // Throw-all-errors off while it lives, for tests that compare statuses.
    struct Quiet {
        Quiet() : was(KVGetThrowAllErrors()) { KVSetThrowAllErrors(0); }
        ~Quiet() { KVSetThrowAllErrors(was); }
        int was;
    };
};

} // namespace notetest

#endif
