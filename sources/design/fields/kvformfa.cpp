// Form-field arrays.
#include "kvapi/design/fields/kvformfa.h"

#include "kvapi/richtext/item/kvrt.h"

namespace {
constexpr char kSourceName[] = "sources/kvformfa";

KVFormFieldArrayBody *Checked(const KVFormFieldArray &array) {
    KVFormFieldArrayBody *body = array.GetFormFieldArrayBody();
    if (body == nullptr)
        throw KVSTATUS(KVERR_OBJECT_NOT_INITIALIZED);
    return body;
}
} // namespace

KVFormFieldArrayBody *KVFormFieldArray::GetFormFieldArrayBody() const {
    return static_cast<KVFormFieldArrayBody *>(GetBody());
}

KVFormField KVFormFieldArray::operator[](uint32_t index) const {
    return (*Checked(*this))[index];
}

uint32_t KVFormFieldArray::GetCount() const {
    return Checked(*this)->GetCount();
}

void KVFormFieldArray::Assign(KVFormFieldArrayBody *fields) {
    KVAssert(fields != nullptr, "fieldb", kSourceName, __LINE__);
    KVSmartPtr::operator=(fields);
}

KVFormFieldArrayBody::KVFormFieldArrayBody(const std::vector<KVFormFieldBody *> &fields, KVRTTYPE type)
    : type_(type), open_(1) {
    for (KVFormFieldBody *field : fields)
        if (field->IsType(type_)) {
            field->IncRef();
            fields_.push_back(field);
        }
}

KVFormFieldArrayBody::KVFormFieldArrayBody(const KVRichText &richText, KVRTTYPE type) : type_(type) {
    KVAssert(!richText.IsNull(), "formbody", kSourceName, __LINE__);
    richText_ = richText;
    open_ = 1;
    KVSTATUS status = Refresh();
    if (status != KVNOERROR) {
        Close();
        throw status;
    }
}

KVFormFieldArrayBody::~KVFormFieldArrayBody() {
    Close();
}

KVFormField KVFormFieldArrayBody::operator[](uint32_t index) const {
    if (!open_)
        throw KVSTATUS(KVERR_OBJECT_NOT_INITIALIZED);
    if (index >= fields_.size())
        throw KVSTATUS(KVERR_SUBSCRIPT_OUT_OF_RANGE);
    return KVFormField(fields_[index]);
}

uint32_t KVFormFieldArrayBody::GetCount() const {
    if (!open_)
        throw KVSTATUS(KVERR_OBJECT_NOT_INITIALIZED);
    return static_cast<uint32_t>(fields_.size());
}

KVSTATUS KVFormFieldArrayBody::Refresh() {
    if (!open_)
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    if (richText_.IsNull())
        return KVNOERROR;
    Purge();
    try {
        const KVRTBaseContainerBody *top = richText_.GetRTContainer().GetRTBaseContainerBody();
        KVForEachFormField(top, [&](KVFormFieldBody *field) {
            if (field->IsType(type_)) {
                field->IncRef();
                fields_.push_back(field);
            }
        });
    } catch (KVSTATUS status) {
        return KVReturnError(status);
    } catch (const std::bad_alloc &) {
        return KVReturnError(KVERR_NO_MEMORY);
    }
    fields_.shrink_to_fit();
    return KVNOERROR;
}

void KVFormFieldArrayBody::Purge() {
    for (KVFormFieldBody *field : fields_)
        if (field->DecRef() == 0)
            delete field;
    fields_.clear();
}

KVSTATUS KVFormFieldArrayBody::Close() {
    if (!open_)
        return KVWARN_NOT_OPEN;
    Purge();
    richText_ = KVRichText();
    open_ = 0;
    return KVNOERROR;
}

KVSTATUS KVGetFormFields(const KVRichText &richText, KVFormFieldArray *fields, KVRTTYPE type) {
    if (fields == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    if (richText.IsNull())
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    KVFormFieldArrayBody *body;
    try {
        body = new KVFormFieldArrayBody(richText, type);
    } catch (KVSTATUS status) {
        return KVReturnError(status);
    }
    fields->Assign(body);
    return body->GetCount() == 0 ? KVWARN_NOT_FOUND : KVNOERROR;
}
