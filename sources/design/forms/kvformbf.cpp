// The form's list of its field bodies: built from the field elements of the
// form's "$Body" the first time it is needed, kept in step by the field
// registration as fields come, go and are renamed, and written out as
// "$Fields", the placeholder items and the field script items when the form
// is saved. A name index beside the list answers lookups by name, so that
// renaming every field of a large form stays linear.
#include <string>

#include "kvapi/design/fields/kvformfa.h"
#include "kvapi/design/forms/kvformb.h"
#include "kvapi/design/forms/kvformup.h"
#include "kvapi/foundation/kvcommon.h"
#include "kvapi/richtext/item/kvrt.h"
#include "kvapi/richtext/objects/kvrtsbfm.h"

namespace {

// Calls visit for every subform element that names its subform, in
// document order (computed subforms name none and are not entered).
template <class Visit> void ForEachSubform(const KVRTBaseContainerBody *container, Visit visit) {
    KVWalkRTObjects(container, [&](KVRTObjectBody *child) {
        if (child->GetType() != KVRTTYPE_SUBFORM || !child->IsBaseContainer())
            return true;
        visit(static_cast<const KVRTBaseContainerBody *>(child));
        return false;
    });
}

// The key a field's name is filed under: empty for a name only the
// collation compares.
std::string FieldNameKey(KVFormFieldBody *field) {
    uint32_t length = 0;
    const char *bytes = field->GetNameBytes(&length);
    std::string key;
    if (bytes == nullptr || !KVFieldNameKey(bytes, length, &key))
        key.clear();
    return key;
}

} // namespace

KVSTATUS KVFormBody::LinkField(KVFormFieldBody *field) {
    // A shared-field reference in "$Body" is listed like any field, under
    // its own name: the definition it names is the shared-field code's to
    // find, not this list's.
    KVSTATUS status = fieldObjects.AddObject(field);
    if (status != KVNOERROR)
        return status;
    field->SetListingForm(this);
    IndexField(field);
    return KVNOERROR;
}

void KVFormBody::IndexField(KVFormFieldBody *field) {
    std::string key = FieldNameKey(field);
    FileField(field, key, {});
    fieldKeys[field] = std::move(key);
}

void KVFormBody::FileField(KVFormFieldBody *field, const std::string &key, FieldIndex::node_type entry) {
    if (key.empty()) {
        unkeyedFields.push_back(field);
    } else if (entry.empty()) {
        fieldIndex.emplace(key, field);
    } else {
        entry.key() = key;
        fieldIndex.insert(std::move(entry));
    }
}

KVFormBody::FieldIndex::node_type KVFormBody::UnfileField(KVFormFieldBody *field, const std::string &key) {
    if (key.empty()) {
        for (auto it = unkeyedFields.begin(); it != unkeyedFields.end(); ++it)
            if (*it == field) {
                unkeyedFields.erase(it);
                break;
            }
        return {};
    }
    auto range = fieldIndex.equal_range(key);
    for (auto it = range.first; it != range.second; ++it)
        if (it->second == field)
            return fieldIndex.extract(it);
    return {};
}

void KVFormBody::UnindexField(KVFormFieldBody *field) {
    auto found = fieldKeys.find(field);
    if (found == fieldKeys.end())
        return;
    UnfileField(field, found->second);
    fieldKeys.erase(found);
}

void KVFormBody::ForgetFormField(KVFormFieldBody *) {
    DropFieldList();
}

void KVFormBody::UnlinkField(KVFormFieldBody *field) {
    fieldListChanged = 1;
    UnindexField(field);
    fieldObjects.RemoveObject(field);
    field->SetListingForm(nullptr);
}

int KVFormBody::IsListedFormField(const KVFormFieldBody *field) const {
    return field != nullptr && field->GetListingForm() == this;
}

KVFormFieldBody *KVFormBody::FindFormField(const char *fieldName, uint32_t length,
                                           const KVFormFieldBody *except) {
    std::string key;
    if (KVFieldNameKey(fieldName, length, &key)) {
        auto range = fieldIndex.equal_range(key);
        for (auto it = range.first; it != range.second; ++it)
            if (it->second != except)
                return it->second;
        // A name the collation alone compares may still equal a plain one.
        for (KVFormFieldBody *field : unkeyedFields) {
            uint32_t size = 0;
            const char *bytes = field == except ? nullptr : field->GetNameBytes(&size);
            if (bytes != nullptr && KVSameFieldName(bytes, size, fieldName, length))
                return field;
        }
        return nullptr;
    }
    for (KVFolioClass *object = fieldObjects.GetFirst(); object != nullptr;
         object = fieldObjects.GetNext(object)) {
        auto *field = static_cast<KVFormFieldBody *>(object);
        uint32_t size = 0;
        const char *bytes = field == except ? nullptr : field->GetNameBytes(&size);
        if (bytes != nullptr && KVSameFieldName(bytes, size, fieldName, length))
            return field;
    }
    return nullptr;
}

KVSTATUS KVFormBody::RenameFormField(KVFormFieldBody *field) {
    if (!IsListedFormField(field))
        return KVReturnError(KVERR_OBJECT_NOT_IN_LIST);
    fieldListChanged = 1;
    // The field's entries move to its new key; nothing is allocated again.
    auto found = fieldKeys.find(field);
    if (found == fieldKeys.end()) {
        IndexField(field);
        return KVNOERROR;
    }
    std::string key = FieldNameKey(field);
    FileField(field, key, UnfileField(field, found->second));
    found->second = std::move(key);
    return KVNOERROR;
}

KVSTATUS KVFormBody::InitFormFieldObjectList() {
    if (!isOpen)
        return KVReturnError(KVERR_FORM_CLOSED);
    if (fieldObjectsLoaded)
        return KVNOERROR;
    // "$Fields" and the placeholder items stay in the note as stored: the
    // save writes them again from this list, changing only what differs.
    KVRichText body;
    KVSTATUS status = GetFormBody(&body);
    if (status != KVNOERROR)
        return KVReturnError(status);
    try {
        const KVRTBaseContainerBody *top = body.GetRTContainer().GetRTBaseContainerBody();
        KVForEachFormField(top, [&](KVFormFieldBody *field) {
            if (!IsListedFormField(field))
                KVThrowOnError(LinkField(field));
        });
        // Fields inside subform elements, where the walk above does not
        // reach them; one already listed is not listed twice.
        ForEachSubform(top, [&](const KVRTBaseContainerBody *subform) {
            KVForEachFormField(subform, [&](KVFormFieldBody *field) {
                if (!IsListedFormField(field))
                    KVThrowOnError(LinkField(field));
            });
        });
    } catch (KVSTATUS failure) {
        return KVReturnError(failure);
    }
    fieldObjectsLoaded = 1;
    return KVNOERROR;
}

KVSTATUS KVFormBody::ReloadFormFieldObjectList() {
    if (!isOpen)
        return KVReturnError(KVERR_FORM_CLOSED);
    KVSTATUS status = UnlinkFields();
    if (status != KVNOERROR)
        return KVReturnError(status);
    fieldObjectsLoaded = 0;
    if ((status = InitFormFieldObjectList()) != KVNOERROR)
        return status;
    fieldListChanged = 1;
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
    KVFormFieldBody *found = FindFormField(fieldName.GetTextPtr(), fieldName.GetByteCount(), nullptr);
    if (found == nullptr)
        return KVReturnError(KVERR_NOT_FOUND);
    *field = KVFormField(found);
    return KVNOERROR;
}

KVSTATUS KVFormBody::GetFormFields(KVFormFieldArray *fields, KVRTTYPE type) {
    if (!isOpen)
        return KVReturnError(KVERR_FORM_CLOSED);
    if (fields == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    if (!ISRTTYPE(type, KVRTTYPE_FORMFIELD))
        return KVReturnError(KVERR_INVALID_PARAMETER);
    KVSTATUS status = InitFormFieldObjectList();
    if (status != KVNOERROR && status != KVWARN_NOT_FOUND)
        return KVReturnError(status);
    KVFormFieldArrayBody *array;
    try {
        array = new KVFormFieldArrayBody(this, type);
    } catch (KVSTATUS failure) {
        return KVReturnError(failure);
    }
    // Listed among the note's objects: closing the form closes the array.
    if ((status = AddObjectToList(array)) != KVNOERROR) {
        delete array;
        return KVReturnError(status);
    }
    fields->Assign(this, array);
    return array->GetCount() == 0 ? KVWARN_NOT_FOUND : KVNOERROR;
}

int KVFormBody::HasFormField(const KVString &fieldName) {
    if (!isOpen)
        throw KVSTATUS(KVERR_FORM_CLOSED);
    const int throwAll = KVGetThrowAllErrors();
    KVSetThrowAllErrors(0);
    KVSTATUS status = InitFormFieldObjectList();
    KVSetThrowAllErrors(throwAll);
    if (KVIsError(status))
        throw status;
    if (fieldName.IsNull())
        return 0;
    return FindFormField(fieldName.GetTextPtr(), fieldName.GetByteCount(), nullptr) != nullptr;
}

KVSTATUS KVFormBody::AddFormField(KVFormFieldBody *field) {
    if (!isOpen)
        return KVReturnError(KVERR_FORM_CLOSED);
    if (field == nullptr)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    if (field->IsClosed())
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    KVSTATUS status = InitFormFieldObjectList();
    if (status != KVNOERROR && status != KVWARN_NOT_FOUND)
        return KVReturnError(status);
    if (field->GetListingForm() != nullptr)
        return KVReturnError(KVERR_OBJECT_ALREADY_IN_LIST);
    if ((status = LinkField(field)) != KVNOERROR)
        return KVReturnError(status);
    fieldListChanged = 1;
    return KVNOERROR;
}

KVSTATUS KVFormBody::RemoveFormField(KVFormFieldBody *field) {
    if (!isOpen)
        return KVReturnError(KVERR_FORM_CLOSED);
    if (field == nullptr)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    if (field->IsClosed())
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    KVSTATUS status = InitFormFieldObjectList();
    if (status != KVNOERROR && status != KVWARN_NOT_FOUND)
        return KVReturnError(status);
    if (!IsListedFormField(field))
        return KVReturnError(KVERR_OBJECT_NOT_IN_LIST);
    UnlinkField(field);
    return KVNOERROR;
}

KVSTATUS KVFormBody::SyncFormFields() {
    KVSTATUS status = KVNOERROR;
    {
        const int throwAll = KVGetThrowAllErrors();
        KVSetThrowAllErrors(0);
        try {
            status = InitFormFieldObjectList();
        } catch (KVSTATUS thrown) {
            status = thrown;
        }
        KVSetThrowAllErrors(throwAll);
    }
    // A body that cannot be read has no field that could have changed: the
    // form's other properties are saved and the body stays as stored.
    if (status != KVNOERROR && status != KVWARN_NOT_FOUND)
        return fieldListChanged ? KVReturnError(status) : KVNOERROR;
    std::vector<KVFormFieldBody *> listed;
    bool changed = fieldListChanged != 0;
    for (KVFolioClass *object = fieldObjects.GetFirst(); object != nullptr;
         object = fieldObjects.GetNext(object)) {
        listed.push_back(static_cast<KVFormFieldBody *>(object));
        changed = changed || listed.back()->IsChangedSinceRead();
    }
    // Fields read and left alone keep their records, the list and the
    // placeholders they were stored with.
    if (!changed)
        return KVNOERROR;
    for (KVFormFieldBody *field : listed)
        if (field->IsChangedSinceRead() && (status = field->Validate()) != KVNOERROR)
            return KVReturnError(status);
    status = KVWriteFormFieldItems(this, listed);
    if (status != KVNOERROR)
        return KVReturnError(status);
    for (KVFormFieldBody *field : listed)
        AddOrielScriptItems(field);
    fieldListChanged = 0;
    return KVNOERROR;
}

KVSTATUS KVFormBody::AddPlaceHolder(KVFormFieldBody *field) {
    if (field == nullptr)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    return KVWriteFieldPlaceholder(this, field);
}

KVSTATUS KVFormBody::AddOrielScriptItems(KVFormFieldBody *field) {
    if (field == nullptr)
        return KVNOERROR;
    const int throwAll = KVGetThrowAllErrors();
    KVSetThrowAllErrors(1);
    try {
        KVOrielScript script;
        // Without a script there is nothing to store again.
        if (field->GetOrielScript(&script) == KVNOERROR && !script.IsNull())
            field->SetOrielScript(script, this);
    } catch (KVSTATUS) {
        // A field whose script cannot be read or written still saves.
    }
    KVSetThrowAllErrors(throwAll);
    return KVNOERROR;
}
