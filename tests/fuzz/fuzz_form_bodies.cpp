// Fuzz target: any bytes as the stored "$Body" of a form, a subform or a
// page, as the first byte says. The note is opened, a form's (or page's)
// fields are listed and read, and the note is saved without a change, which
// must leave the body as stored (an unreadable body included: the save goes
// on without it). A body whose tree builds is then written, and
// what it wrote must build and write again to the same bytes. No step may
// crash, read out of bounds or hang.
#include <cstdint>
#include <string>

#include "fuzz_design.h"
#include "fuzz_support.h"
#include "kvapi/design/fields/kvformf.h"
#include "kvapi/design/fields/kvformfa.h"
#include "kvapi/design/forms/kvform.h"
#include "kvapi/foundation/kverrors.h"
#include "kvapi/richtext/item/kvrt.h"

namespace {

using fuzzsupport::Check;

constexpr WORD kComposite = 1;
const char *const kLetters[] = {"", "U", "W"}; // form, subform, page

// Lists the fields of a form or page note and reads each one's name and
// type, as a program looking at a form does.
void ReadFields(KVNote &note) {
    KVNoteBody *body = note.GetNoteBody();
    if (body == nullptr ||
        (body->GetClassID() != KVCLASSID_FormBody && body->GetClassID() != KVCLASSID_PageBody))
        return;
    try {
        KVFormFieldArray fields;
        if (static_cast<KVFormBody *>(body)->GetFormFields(&fields, KVRTTYPE_FORMFIELD) != KVNOERROR)
            return;
        for (uint32_t i = 0; i < fields.GetCount(); ++i) {
            KVFormField field = fields[i];
            field.GetName();
            field.GetType();
        }
    } catch (KVSTATUS) {
    }
}

// Opens the note and saves it, writing its body first when asked (else
// reading its fields); answers whether the body's tree built. saved gets
// whether the save succeeded.
bool OpenAndSave(KVDatabase &db, NOTEID id, bool write, bool *saved) {
    KVNote note(db.GetDatabaseBody(), id);
    *saved = false;
    if (note.Open(0) != KVNOERROR)
        return false;
    if (!write)
        ReadFields(note);
    bool built = false;
    try {
        KVRichText body;
        if (note.GetItem(KVString("$Body"), &body) == KVNOERROR) {
            KVRTContainer top;
            built = body.GetRTContainer(&top) == KVNOERROR;
            if (built && write) {
                body.GetRichTextBody()->SetDirty(1);
                top.GetRTBaseContainerBody()->SetDirty(1);
            }
        }
    } catch (KVSTATUS) {
        built = false;
    }
    if (!write || built)
        *saved = note.Save(0) == KVNOERROR;
    note.Close();
    return built;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1 || size > 60000)
        return 0;
    KVDatabase &db = fuzzsupport::DesignDatabase("fuzz_form_bodies");
    const int previous = KVGetThrowAllErrors();
    KVSetThrowAllErrors(0);
    const std::string value(reinterpret_cast<const char *>(data + 1), size - 1);
    const NOTEID id = fuzzsupport::StoreDesignNote(db, 0x0004,
                                                   {{"$TITLE", 0x0500, "Element"},
                                                    {"$Flags", 0x0500, kLetters[data[0] % 3]},
                                                    {"$Body", kComposite, value}});
    bool saved = false;
    if (id != 0) {
        const bool built = OpenAndSave(db, id, false, &saved);
        if (saved)
            Check(fuzzsupport::StoredValue(db, id, "$Body") == value,
                  "an unchanged body is stored as it was");
        if (built && saved && OpenAndSave(db, id, true, &saved) && saved) {
            const std::string first = fuzzsupport::StoredValue(db, id, "$Body");
            Check(OpenAndSave(db, id, true, &saved), "the written body builds");
            Check(saved, "the written body saves again");
            Check(fuzzsupport::StoredValue(db, id, "$Body") == first,
                  "the written body writes back the same");
        }
    }
    fuzzsupport::DropNote(db, id);
    KVSetThrowAllErrors(previous);
    return 0;
}
