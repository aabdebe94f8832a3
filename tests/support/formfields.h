// A stored form whose rich text holds fields of the names and types given,
// for tests of what reads a form's fields.
#ifndef TESTS_SUPPORT_FORMFIELDS_H
#define TESTS_SUPPORT_FORMFIELDS_H

#include <utility>
#include <vector>

#include "kvapi/design/forms/kvform.h"
#include "kvapi/design/forms/kvformb.h"
#include "kvapi/design/forms/kvformup.h"
#include "kvapi/richtext/item/kvrt.h"

namespace kvtest {

// The form's note ID; a failure is thrown as its status.
inline NOTEID StoreFormWithFields(KVDatabaseBody *db, const char *title,
                                  const std::vector<std::pair<const char *, KVRTTYPE>> &fields) {
    KVSTATUS status = KVNOERROR;
    auto *body = new KVFormBody(db, KVString(title), &status);
    if (status != KVNOERROR) {
        delete body;
        throw status;
    }
    KVForm form;
    form = body;
    KVRichText rt;
    if ((status = form.GetFormBody(&rt)) != KVNOERROR)
        throw status;
    auto *top = static_cast<KVRTContainerBody *>(rt.GetRTContainer().GetRTBaseContainerBody());
    for (const auto &field : fields)
        if ((status = KVCreateFormField(top, KVString(field.first), field.second, nullptr, nullptr)) !=
            KVNOERROR)
            throw status;
    if ((status = form.Save()) != KVNOERROR)
        throw status;
    const NOTEID id = form.GetNoteID();
    form.Close();
    return id;
}

} // namespace kvtest

#endif
