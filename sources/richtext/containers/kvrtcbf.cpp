// Container body: form fields. Creating, finding and deleting fields by
// name, and keeping the field list of the form, subform or page that owns
// the rich text in step with them (the list itself is kept by
// design/forms/kvformup.cpp).
#include "kvapi/design/fields/kvformf.h"
#include "kvapi/design/forms/kvformup.h"
#include "kvapi/foundation/kverrors.h"
#include "kvapi/richtext/containers/kvrtbcnt.h"
#include "kvapi/richtext/item/kvrt.h"
#include "kvapi/richtext/tables/kvsectio.h"

KVSTATUS KVRTContainerBody::CreateFormField(const KVString &name, KVRTTYPE fieldType, KVRTCursor *cursor,
                                            KVFormField *field) {
    return KVCreateFormField(this, name, fieldType, cursor, field);
}

// A null field is allowed and turns the call into a test of whether the name exists.
KVSTATUS KVRTContainerBody::GetFormField(const KVString &name, KVFormField *field) const {
    KVRTObject found;
    KVSTATUS status = KVRTFindNamed(
        this, KVRTTYPE_FORMFIELD, name,
        [](const KVRTObjectBody *body) { return static_cast<const KVFormFieldBody *>(body)->GetName(); },
        &found);
    // A name that is not found is a warning, and the field is then set to an empty handle so that
    // the caller does not go on with an old one. After other failures it keeps its value.
    if (field != nullptr && (status == KVNOERROR || status == KVWARN_NOT_FOUND))
        *field = found.IsNull() ? KVFormField() : KVFormField(found);
    return status;
}

KVSTATUS KVRTContainerBody::DeleteFormField(const KVString &name) {
    KVFormField field;
    KVSTATUS status = GetFormField(name, &field);
    // The not-found warning also stops here and reaches the caller, so deleting an unknown name
    // changes nothing.
    if (status != KVNOERROR)
        return status;
    KVRTObject object(field);
    return Delete(&object);
}

// The database argument is unnamed and has no effect; only the object decides which fields are
// added.
KVSTATUS KVRTContainerBody::AddFieldsToForm(KVDatabaseBody *, const KVRTObject &object) {
    if (object.GetRTObjectBody() == nullptr)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    return KVAddFieldsToForm(this, object.GetRTObjectBody());
}

KVSTATUS KVRTContainerBody::RemoveFieldsFromForm() {
    return KVRemoveFieldsFromForm(this);
}

// GetRichText calls this on the finished copy, after its links have been converted.
KVSTATUS KVRTContainerBody::ConvertFieldsAndSubforms() {
    return KVConvertFieldsAndSubforms(this);
}

// --- Handles ------------------------------------------------------------------------------------

namespace {
// Keeps the test for an empty handle in one place: the call is made only with a body that is not
// null, and its status is returned unchanged.
template <class Body, class Call> KVSTATUS OnBody(Body *body, Call call) {
    return body == nullptr ? KVReturnError(KVERR_OBJECT_NOT_INITIALIZED) : call(body);
}
} // namespace

KVSTATUS KVRTContainer::CreateFormField(const KVString &name, KVRTTYPE fieldType, KVRTCursor *cursor,
                                        KVFormField *field) {
    return OnBody(GetRTContainerBody(),
                  [&](KVRTContainerBody *b) { return b->CreateFormField(name, fieldType, cursor, field); });
}

KVSTATUS KVRTContainer::GetFormField(const KVString &name, KVFormField *field) const {
    return OnBody(GetRTContainerBody(), [&](KVRTContainerBody *b) { return b->GetFormField(name, field); });
}

KVSTATUS KVRTContainer::DeleteFormField(const KVString &name) {
    return OnBody(GetRTContainerBody(), [&](KVRTContainerBody *b) { return b->DeleteFormField(name); });
}

KVSTATUS KVRichTextBody::CreateFormField(const KVString &name, KVRTTYPE fieldType, KVRTCursor *cursor,
                                         KVFormField *field) {
    return OnTop(
        true, [&](KVRTContainerBody *top) { return top->CreateFormField(name, fieldType, cursor, field); });
}

// Not const because it goes through OnTop, though the search itself leaves the container as it is.
KVSTATUS KVRichTextBody::GetFormField(const KVString &name, KVFormField *field) {
    return OnTop(false, [&](KVRTContainerBody *top) { return top->GetFormField(name, field); });
}

KVSTATUS KVRichTextBody::DeleteFormField(const KVString &name) {
    return OnTop(false, [&](KVRTContainerBody *top) { return top->DeleteFormField(name); });
}

KVSTATUS KVRichTextBody::AddFieldsToForm() {
    // The top container is passed both as the container and as the object, so the whole rich text
    // is covered. The null database is harmless, since the container ignores that argument.
    return OnTop(false,
                 [&](KVRTContainerBody *top) { return top->AddFieldsToForm(nullptr, KVRTObject(top)); });
}

KVSTATUS KVRichTextBody::RemoveFieldsFromForm() {
    return OnTop(false, [&](KVRTContainerBody *top) { return top->RemoveFieldsFromForm(); });
}

// The call takes two steps: OnBody turns away an empty handle, then the item body hands the
// request to its top container, whose status comes back.
KVSTATUS KVRichText::CreateFormField(const KVString &name, KVRTTYPE fieldType, KVRTCursor *cursor,
                                     KVFormField *field) {
    return OnBody(GetRichTextBody(),
                  [&](KVRichTextBody *b) { return b->CreateFormField(name, fieldType, cursor, field); });
}

KVSTATUS KVRichText::GetFormField(const KVString &name, KVFormField *field) const {
    return OnBody(GetRichTextBody(), [&](KVRichTextBody *b) { return b->GetFormField(name, field); });
}

KVSTATUS KVRichText::DeleteFormField(const KVString &name) {
    return OnBody(GetRichTextBody(), [&](KVRichTextBody *b) { return b->DeleteFormField(name); });
}

