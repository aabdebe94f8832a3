// KVACLEntry: the handle over an entry body; every member forwards.
#include "folio/acl.h"
#include "folio/status.h"
#include "kvapi/admin/kvacl.h"
#include "kvapi/foundation/kverrors.h"

KVACLEntry &KVACLEntry::operator=(KVACLEntryBody *body) {
    KVSmartPtr::operator=(body);
    return *this;
}

// Makes a body only for an empty handle. A handle that already has one keeps it, the arguments go
// unused and the result is still KVNOERROR. Bad arguments and a closed list come as exceptions
// from the body's constructor, not as a status. The body is made with new because
// KVACLEntryArray::AddEntry takes heap bodies only.
KVSTATUS KVACLEntry::CreateACLEntryBody(DHANDLE acl, KVString name, KVACLLEVEL level) {
    if (body_ == nullptr)
        *this = new KVACLEntryBody(acl, name, level);
    return KVNOERROR;
}

// Makes no check: an empty handle gives a null pointer, so the members here test the body before
// they use it.
KVACLEntryBody *KVACLEntry::GetACLEntryBody() const {
    return static_cast<KVACLEntryBody *>(body_);
}

// For members that have no status to return. Those returning KVSTATUS use CheckBodyStatus instead
// and hand its failure to the caller.
KVACLEntryBody *KVACLEntry::Checked() const {
    CheckBody();
    return GetACLEntryBody();
}

KVACLLEVEL KVACLEntry::GetAccessLevel() const {
    return Checked()->GetAccessLevel();
}
KVSTATUS KVACLEntry::SetAccessLevel(KVACLLEVEL level) {
    if (KVSTATUS status = CheckBodyStatus())
        return status;
    return GetACLEntryBody()->SetAccessLevel(level);
}
KVString KVACLEntry::GetName() const {
    return Checked()->GetName();
}
KVSTATUS KVACLEntry::SetName(const KVString &name) {
    if (KVSTATUS status = CheckBodyStatus())
        return status;
    return GetACLEntryBody()->SetName(name);
}
KVACLUSERTYPE KVACLEntry::GetUserType() const {
    return Checked()->GetUserType();
}
KVSTATUS KVACLEntry::SetUserType(KVACLUSERTYPE type) {
    if (KVSTATUS status = CheckBodyStatus())
        return status;
    return GetACLEntryBody()->SetUserType(type);
}
int KVACLEntry::IsGroup() const {
    return Checked()->IsGroup();
}
int KVACLEntry::IsPerson() const {
    return Checked()->IsPerson();
}
int KVACLEntry::IsServer() const {
    return Checked()->IsServer();
}
int KVACLEntry::IsDefault() const {
    return Checked()->IsDefault();
}

// The flag accessors: the bit and whether TRUE means it is clear.
#define KV_ACL_FLAG(Name, bit, inverted)                                                                     \
    int KVACLEntry::Get##Name() const {                                                                      \
        return Checked()->GetFlag(bit, inverted);                                                            \
    }                                                                                                        \
    void KVACLEntry::Set##Name(int on) {                                                                     \
        Checked()->SetFlag(bit, inverted, on);                                                               \
    }
// Only the two NO_ bits are inverted: SetCanCreateDocuments(1) clears ACL_ENTRY_NO_CREATE, and
// with flags of 0 GetCanCreateDocuments gives 1 while GetCanCreateSharedFolders gives 0. The
// setters return nothing, so a failed write into the list reaches the caller as a KVSTATUS thrown
// by SetFlag.
KV_ACL_FLAG(IsAdminServer, ACL_ENTRY_ADMIN_SERVER, false)
KV_ACL_FLAG(CanCreateDocuments, ACL_ENTRY_NO_CREATE, true)
KV_ACL_FLAG(CanCreateOrielScript, ACL_ENTRY_SCRIPT, false)
KV_ACL_FLAG(CanCreatePersonalAgents, ACL_ENTRY_PERSONAL_AGENTS, false)
KV_ACL_FLAG(CanCreatePersonalFolders, ACL_ENTRY_PERSONAL_FOLDERS, false)
KV_ACL_FLAG(CanCreateSharedFolders, ACL_ENTRY_SHARED_FOLDERS, false)
KV_ACL_FLAG(CanDeleteDocuments, ACL_ENTRY_NO_DELETE, true)
KV_ACL_FLAG(CanReadPublicDocuments, ACL_ENTRY_READ_PUBLIC, false)
KV_ACL_FLAG(CanWritePublicDocuments, ACL_ENTRY_WRITE_PUBLIC, false)
#undef KV_ACL_FLAG

KVSTATUS KVACLEntry::GetRoles(KVACLRoleArray *roles) const {
    // KVWARN_NOT_FOUND from the body passes through for an entry without roles, so a nonzero
    // status here need not be a failure.
    if (KVSTATUS status = CheckBodyStatus())
        return status;
    return GetACLEntryBody()->GetRoles(roles);
}
KVSTATUS KVACLEntry::EnableRole(const KVString &role) {
    if (KVSTATUS status = CheckBodyStatus())
        return status;
    return GetACLEntryBody()->EnableRole(role);
}
KVSTATUS KVACLEntry::DisableRole(const KVString &role) {
    if (KVSTATUS status = CheckBodyStatus())
        return status;
    return GetACLEntryBody()->DisableRole(role);
}
// A role the entry lacks gives 0, but a role name that no slot of the list carries is thrown as
// KVERR_NOT_FOUND.
int KVACLEntry::IsRoleEnabled(const KVString &role) const {
    return Checked()->IsRoleEnabled(role);
}
// Sends changes still pending after a failed write; with nothing pending the list is left
// untouched.
KVSTATUS KVACLEntry::Refresh() {
    if (KVSTATUS status = CheckBodyStatus())
        return status;
    return GetACLEntryBody()->Refresh();
}
