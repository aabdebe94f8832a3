// The form's list of its field bodies. The list is built from the field
// elements of the form's "$Body"; the field element family fills in the
// operations that read a field body (name, data type, scripts). Until a
// field element exists in rich text the list stays empty, and these
// operations answer as for a form without fields.
#include <string>

#include "kvapi/design/kvformb.h"
#include "kvapi/foundation/kvcommon.h"
#include "kvapi/richtext/item/kvrt.h"

namespace {

constexpr KVRTTYPE kFormFieldType = 44;

} // namespace

KVSTATUS KVFormBody::InitFormFieldObjectList() {
    if (!isOpen)
        return KVReturnError(KVERR_FORM_CLOSED);
    if (fieldObjectsLoaded)
        return KVNOERROR;
    // "$Fields" and the placeholder items stay as stored: the field
    // registration (kvformup.cpp) keeps them in step with the fields of
    // "$Body" as fields come and go, and this list holds no field bodies
    // that could write them again.
    KVRichText body;
    KVSTATUS status = GetFormBody(&body);
    if (status != KVNOERROR)
        return KVReturnError(status);
    fieldObjectsLoaded = 1;
    return KVNOERROR;
}

KVSTATUS KVFormBody::GetFormField(const KVString &fieldName, KVFormField *field) {
    if (!isOpen)
        return KVReturnError(KVERR_FORM_CLOSED);
    if (fieldName.IsNull())
        return KVReturnError(KVERR_NULL_STRING_PARAMETER);
    if (field == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    KVSTATUS status = InitFormFieldObjectList();
    if (status != KVNOERROR)
        return KVReturnError(status);
    return KVReturnError(KVERR_NOT_FOUND);
}

KVSTATUS KVFormBody::GetFormFields(KVFormFieldArray *fields, KVRTTYPE type) {
    if (!isOpen)
        return KVReturnError(KVERR_FORM_CLOSED);
    if (fields == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    if (type != kFormFieldType)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    KVSTATUS status = InitFormFieldObjectList();
    if (status != KVNOERROR)
        return KVReturnError(status);
    return KVWARN_NOT_FOUND;
}

int KVFormBody::HasFormField(const KVString &fieldName) {
    if (!isOpen)
        throw KVSTATUS(KVERR_FORM_CLOSED);
    (void)fieldName;
    const int throwAll = KVGetThrowAllErrors();
    KVSetThrowAllErrors(0);
    KVSTATUS status = InitFormFieldObjectList();
    KVSetThrowAllErrors(throwAll);
    if (KVIsError(status))
        throw status;
    return 0;
}

KVSTATUS KVFormBody::AddFormField(KVFormFieldBody *field) {
    if (!isOpen)
        return KVReturnError(KVERR_FORM_CLOSED);
    if (field == nullptr)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    return KVReturnError(KVERR_UNANTICIPATED_FUNCTION_CALLED);
}

KVSTATUS KVFormBody::RemoveFormField(KVFormFieldBody *field) {
    if (!isOpen)
        return KVReturnError(KVERR_FORM_CLOSED);
    if (field == nullptr)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    return KVReturnError(KVERR_OBJECT_NOT_IN_LIST);
}

KVSTATUS KVFormBody::SyncFormFields() {
    KVSTATUS status = InitFormFieldObjectList();
    if (status != KVNOERROR && status != KVWARN_NOT_FOUND)
        return KVReturnError(status);
    return KVNOERROR;
}

KVSTATUS KVFormBody::AddPlaceHolder(KVFormFieldBody *field) {
    return field == nullptr ? KVReturnError(KVERR_INVALID_PARAMETER) : KVNOERROR;
}

KVSTATUS KVFormBody::AddOrielScriptItems(KVFormFieldBody *) {
    return KVNOERROR;
}
