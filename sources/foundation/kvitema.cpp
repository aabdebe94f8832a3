// Item arrays: the snapshot of a note's item cache and its handle.
#include "kvapi/foundation/kvitema.h"

#include <new>

namespace {

// Takes counted references on the item bodies of a note that pass a type or class filter, so they
// can be read by index while the note's cache changes. Both constructors store one filter and fill
// the array through Refresh, which can be called again to match the current cache. A non-null
// itemList_ marks the array as open; Close clears it, after which indexing and counting throw. The
// handle at the end forwards to this body.
const char kSourceName[] = "sources/kvitema";

} // namespace

// --- The body ---------------------------------------------------------------------------

KVItemArrayBody::KVItemArrayBody(KVNoteBody *note, uint32_t type)
    : KVBody(note ? note->GetSession() : nullptr) {
    KVAssert(note != nullptr, "note", kSourceName, __LINE__);
    note_.Share(note);
    itemList_ = note->GetItemListPtr();
    typeFilter_ = type;
    Refresh();
}

KVItemArrayBody::KVItemArrayBody(KVNoteBody *note, KVCLASSID classFilter)
    : KVBody(note ? note->GetSession() : nullptr) {
    KVAssert(note != nullptr, "note", kSourceName, __LINE__);
    note_.Share(note);
    itemList_ = note->GetItemListPtr();
    classFilter_ = classFilter;
    Refresh();
}

KVItemArrayBody::~KVItemArrayBody() {
    Close();
}

// A second call, such as the destructor's after an explicit Close, finds itemList_ null and only
// answers the warning.
KVSTATUS KVItemArrayBody::Close() {
    if (itemList_ == nullptr)
        return KVWARN_NOT_OPEN;
    Purge();
    delete[] entries_;
    entries_ = nullptr;
    count_ = 0;
    itemList_ = nullptr;
    // Leave the note's dependent objects before letting go of the note: that
    // may close the note, whose close must not meet this array again.
    KVNoteBody *note = note_.GetNoteBody();
    if (note != nullptr && GetElement() != nullptr) {
        try {
            note->RemoveObjectFromList(this);
        } catch (KVSTATUS) {
            // Listed elsewhere: that list lets go of it.
        }
    }
    note_.Share(nullptr);
    return KVNOERROR;
}

// Gives back the references but leaves count_ and the array in place. Each slot is cleared before
// its body can be deleted, so a repeated pass skips it.
void KVItemArrayBody::Purge() {
    for (uint32_t i = 0; i < count_; ++i) {
        KVItemBody *entry = entries_[i];
        if (entry == nullptr)
            continue;
        entries_[i] = nullptr;
        if (entry->DecRef() == 0)
            delete entry;
    }
}

// Drops the old array without releasing its entries, so Purge must run first. When n equals count_
// the array is reused, its slots already null from Purge.
void KVItemArrayBody::ReallocArrayBuffer(uint32_t n) {
    if (n == count_)
        return;
    delete[] entries_;
    entries_ = nullptr;
    // Set to 0 before allocating, so that a failed allocation leaves a consistent empty array.
    count_ = 0;
    if (n != 0) {
        entries_ = new (std::nothrow) KVItemBody *[n]();
        if (entries_ == nullptr)
            throw KVSTATUS(KVERR_NO_MEMORY);
    }
    count_ = n;
}

KVSTATUS KVItemArrayBody::Refresh() {
    if (itemList_ == nullptr)
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    Purge();
    // The room needed: every attachment body for the attachment filter,
    // else every cached body.
    KVNoteBody *note = note_.GetNoteBody();
    // An upper bound only; the loop below stops at n and the surplus is trimmed afterwards.
    uint32_t n = classFilter_ == KVCLASSID_AttachmentBody && note != nullptr ? note->GetAttachmentCount()
                                                                             : itemList_->GetCount();
    try {
        ReallocArrayBuffer(n);
    } catch (KVSTATUS status) {
        return KVReturnError(status);
    }
    uint32_t taken = 0;
    for (KVFolioClass *object = itemList_->GetFirst(); object != nullptr && taken < n;
         object = itemList_->GetNext(object)) {
        KVItemBody *body = static_cast<KVItemBody *>(object);
        // The class filter needs an exact class match and wins over the type filter, where
        // 0xFFFFFFFF accepts any type.
        int take =
            classFilter_ != KVCLASSID_NONE ? body->GetClassID() == classFilter_ : body->IsType(typeFilter_);
        if (!take)
            continue;
        body->IncRef();
        entries_[taken++] = body;
    }
    // With 10 cached bodies of which 3 match, n is 10 and taken is 3, so the entries move to an
    // array of 3. With no match, entries_ becomes null and count_ 0.
    if (taken < n) {
        KVItemBody **smaller = nullptr;
        if (taken > 0) {
            smaller = new (std::nothrow) KVItemBody *[taken];
            if (smaller == nullptr) {
                // Keep the entries taken so far in the larger array.
                count_ = taken;
                return KVReturnError(KVERR_NO_MEMORY);
            }
            // The references move with the pointers, so no count changes here.
            for (uint32_t i = 0; i < taken; ++i)
                smaller[i] = entries_[i];
        }
        delete[] entries_;
        entries_ = smaller;
        count_ = taken;
    }
    return KVNOERROR;
}

KVItem KVItemArrayBody::operator[](uint32_t index) const {
    if (itemList_ == nullptr)
        throw KVSTATUS(KVERR_OBJECT_NOT_INITIALIZED);
    if (entries_ == nullptr || index >= count_)
        throw KVSTATUS(KVERR_SUBSCRIPT_OUT_OF_RANGE);
    return KVItem(note_.GetNoteBody(), entries_[index]);
}

uint32_t KVItemArrayBody::GetCount() const {
    if (itemList_ == nullptr)
        throw KVSTATUS(KVERR_OBJECT_NOT_INITIALIZED);
    return count_;
}

// --- The handle -------------------------------------------------------------------------

void KVItemArray::Assign(KVNoteBody *, KVItemArrayBody *body) {
    KVAssert(body != nullptr, "itemab", kSourceName, __LINE__);
    KVSmartPtr::operator=(body);
}

// CheckBody throws when the handle has no body, so the forwarding members below can dereference
// the result.
KVItemArrayBody *KVItemArray::Array() const {
    CheckBody();
    return GetItemArrayBody();
}

KVItem KVItemArray::operator[](uint32_t index) const {
    return (*Array())[index];
}

uint32_t KVItemArray::GetCount() const {
    return Array()->GetCount();
}

KVNote KVItemArray::GetNote() const {
    return Array()->GetNote();
}
