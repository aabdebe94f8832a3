// KVACLEntryArray: the entries of an in-memory list at or above a level, in
// the platform's order, each a body the array holds a reference on.
#include "folio/acl.h"
#include "folio/status.h"
#include "kvapi/admin/kvacl.h"
#include "kvapi/foundation/kverrors.h"

namespace {

struct EntryEnumParam {
    KVACLEntryArray *array = nullptr;
    DHANDLE acl = NULLHANDLE;
    KVACLLEVEL level = KVACLLEVEL_NOACCESS;
};

void CountEntries(void *param, char *name, WORD level, ACL_PRIVILEGES *privileges, WORD flags) {
    auto *record = static_cast<EntryEnumParam *>(param);
    if (name[0] == '\0' || level < WORD(record->level))
        return;
    auto *body =
        new KVACLEntryBody(record->acl, KVString(reinterpret_cast<const int *>(name)), KVACLLEVEL_NOACCESS);
    unsigned long status = KVNOERROR;
    const KVACLRoleArray roles(record->acl, privileges, &status);
    // An entry whose roles cannot all be read keeps none.
    body->SetEnumerated(level, flags, status == KVNOERROR ? roles : KVACLRoleArray());
    record->array->AddEntry(body);
}

} // namespace

KVACLEntryArray::KVACLEntryArray(DHANDLE acl, unsigned long *status, KVACLLEVEL level) {
    KVAssert(status != nullptr, "kvstat", "sources/kvaclena", 112);
    if (acl == NULLHANDLE) {
        *status = KVERR_ACL_CLOSED;
        return;
    }
    acl_ = acl;
    mark_ = kvacl::OpenMark(acl);
    EntryEnumParam record;
    record.array = this;
    record.acl = acl;
    record.level = level;
    const STATUS enumerated = ACLEnumEntries(acl, CountEntries, &record);
    *status = enumerated == NOERROR ? KVNOERROR : KVMakeKVSTATUS(enumerated);
}

KVACLEntryArray::KVACLEntryArray(const KVACLEntryArray &other) : KVFolioClass(other) {
    CopyEntryArray(other);
}

KVACLEntryArray &KVACLEntryArray::operator=(const KVACLEntryArray &other) {
    if (this == &other)
        return *this;
    KVFolioClass::operator=(other);
    CleanUpObjects();
    CopyEntryArray(other);
    return *this;
}

KVACLEntryArray::~KVACLEntryArray() {
    CleanUpObjects();
}

void KVACLEntryArray::AddEntry(KVACLEntryBody *body) {
    if (body == nullptr)
        throw KVERR_NULL_POINTER_PARAMETER;
    // The array deletes the bodies it holds the last count on, so it takes
    // only heap bodies, and one array's at most.
    if (!KVIsObjectOnHeap(body))
        throw KVERR_OBJECT_NOT_ON_HEAP;
    if (body->IsListed())
        throw KVERR_OBJECT_ALREADY_IN_LIST;
    body->IncRef();
    try {
        entries_.push_back(body);
    } catch (...) {
        body->DecRef();
        throw KVERR_NO_MEMORY;
    }
    body->SetListed(1);
}

void KVACLEntryArray::CleanUpObjects() {
    // A body a handle still holds outlives the array.
    std::vector<KVACLEntryBody *> held;
    held.swap(entries_);
    for (KVACLEntryBody *body : held) {
        body->SetListed(0);
        if (body->DecRef() == 0)
            delete body;
    }
}

void KVACLEntryArray::CopyEntryArray(const KVACLEntryArray &other) {
    acl_ = other.acl_;
    mark_ = other.mark_;
    modified_ = other.modified_;
    for (KVACLEntryBody *body : other.entries_)
        AddEntry(new KVACLEntryBody(*body));
}

KVACLEntry KVACLEntryArray::operator[](unsigned long index) const {
    if (index >= entries_.size())
        throw KVERR_SUBSCRIPT_OUT_OF_RANGE;
    KVACLEntry entry;
    entry = entries_[index];
    return entry;
}

KVSTATUS KVACLEntryArray::Refresh() {
    for (KVACLEntryBody *body : entries_)
        if (KVSTATUS status = body->Refresh())
            return KVReturnError(status);
    return KVNOERROR;
}
