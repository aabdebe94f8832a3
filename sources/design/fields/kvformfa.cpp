// Form-field arrays.
#include "kvapi/design/fields/kvformfa.h"

#include <new>

#include "kvapi/design/forms/kvformb.h"
#include "kvapi/richtext/item/kvrt.h"

namespace {
constexpr char kSourceName[] = "sources/kvformfa";

// Turns a handle without a body into a thrown KVERR_OBJECT_NOT_INITIALIZED, so the handle's
// accessors can use the result without a test of their own. A body that is present but closed
// passes here and is refused by the body's own methods.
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

void KVFormFieldArray::Assign(KVFormBody *form, KVFormFieldArrayBody *fields) {
    KVAssert(form != nullptr && fields != nullptr, "formb && fieldb", kSourceName, __LINE__);
    // The array body is replaced before the form: if this drops the last hold on a previous array
    // body, that body is destroyed while this handle still keeps its form.
    KVSmartPtr::operator=(fields);
    form_ = form;
}

void KVFormFieldArray::Assign(KVFormFieldArrayBody *fields) {
    KVAssert(fields != nullptr, "fieldb", kSourceName, __LINE__);
    KVSmartPtr::operator=(fields);
}

KVFormFieldArrayBody::KVFormFieldArrayBody(KVFormBody *form, KVRTTYPE type) : type_(type) {
    KVAssert(form != nullptr, "formbody", kSourceName, __LINE__);
    form_ = form;
    fieldList_ = form->GetFieldObjects();
    // Must come before Refresh, which refuses a body that is not open.
    open_ = 1;
    KVSTATUS status = Refresh();
    if (status != KVNOERROR) {
        // The destructor does not run for an object whose constructor throws, so the counts
        // already taken on fields have to be dropped here.
        Close();
        throw status;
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
    // Unlisted before the form can go with the handle below.
    if (KVNoteBody *form = form_.GetNoteBody())
        form->RemoveObjectFromList(this);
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
    // The field list decides the source: only the form constructor sets it, so an array over a
    // rich text goes on to walk the tree below.
    if (fieldList_ != nullptr)
        return RefreshFromFieldList();
    if (richText_.IsNull())
        return KVNOERROR;
    Purge();
    fields_.clear();
    try {
        const KVRTBaseContainerBody *top = richText_.GetRTContainer().GetRTBaseContainerBody();
        KVForEachFormField(top, [&](KVFormFieldBody *field) {
            if (field->IsType(type_)) {
                // One count per stored entry, which Purge gives back.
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

KVSTATUS KVFormFieldArrayBody::RefreshFromFieldList() {
    Purge();
    try {
        // Sized for the whole list, since the number of matches is known only after the walk.
        // Purge must come first, because the swap inside discards the old pointers without
        // dropping their counts.
        ReallocArrayBuffer(fieldList_->GetCount());
    } catch (KVSTATUS status) {
        return KVReturnError(status);
    }
    uint32_t matched = 0;
    for (KVFolioClass *object = fieldList_->GetFirst(); object != nullptr;
         object = fieldList_->GetNext(object)) {
        auto *field = static_cast<KVFormFieldBody *>(object);
        // The second test keeps the write below within the slots allotted, should the walk yield
        // more objects than GetCount reported.
        if (!field->IsType(type_) || matched == fields_.size())
            continue;
        field->IncRef();
        fields_[matched++] = field;
    }
    // Cuts off the unused null slots: with 5 fields in the list and 2 of the type, 5 slots shrink
    // to 2.
    fields_.resize(matched);
    try {
        fields_.shrink_to_fit();
    } catch (const std::bad_alloc &) {
        return KVReturnError(KVERR_NO_MEMORY);
    }
    return KVNOERROR;
}

void KVFormFieldArrayBody::ReallocArrayBuffer(uint32_t n) {
    if (n == fields_.size())
        return;
    try {
        // The new vector is complete before the swap, so a failed allocation leaves fields_ as it
        // was.
        std::vector<KVFormFieldBody *>(n, nullptr).swap(fields_);
    } catch (const std::bad_alloc &) {
        throw KVSTATUS(KVERR_NO_MEMORY);
    }
}

void KVFormFieldArrayBody::Purge() {
    for (KVFormFieldBody *&field : fields_) {
        // The array deletes a field itself when its count was the last one.
        if (field != nullptr && field->DecRef() == 0)
            delete field;
        // Nulling the slot makes a second Purge harmless.
        field = nullptr;
    }
}

KVSTATUS KVFormFieldArrayBody::Close() {
    if (!open_)
        return KVWARN_NOT_OPEN;
    // form_ is not released here, because the destructor still needs it to take this object off
    // the note's list.
    Purge();
    fields_.clear();
    richText_ = KVRichText();
    fieldList_ = nullptr;
    open_ = 0;
    return KVNOERROR;
}

KVSTATUS KVGetFormFields(const KVRichText &richText, KVFormFieldArray *fields, KVRTTYPE type) {
    if (fields == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    // Tested here so that a null rich text comes back as a status; the constructor would fail its
    // assertion.
    if (richText.IsNull())
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    KVFormFieldArrayBody *body;
    try {
        body = new KVFormFieldArrayBody(richText, type);
    } catch (KVSTATUS status) {
        return KVReturnError(status);
    }
    // The handle is changed only once the body has been built and filled; on an earlier error it
    // keeps what it had.
    fields->Assign(body);
    return body->GetCount() == 0 ? KVWARN_NOT_FOUND : KVNOERROR;
}
