// KVACLEntryBody: one entry of an in-memory list; every change is written
// into the list at once (ACLUpdateEntry), role bits through the list's
// enumeration.
#include <cstring>
#include <utility>

#include "folio/acl.h"
#include "folio/os.h"
#include "folio/status.h"
#include "kvapi/admin/kvacl.h"
#include "kvapi/foundation/kverrors.h"

namespace {

// The record of a role request, handed to the list's enumeration; it lives
// for one request.
struct RoleEnumParam {
    RoleEnumParam() = default;
    RoleEnumParam(const RoleEnumParam &) = delete;
    RoleEnumParam &operator=(const RoleEnumParam &) = delete;
    ~RoleEnumParam() { done = result = 0, status = KVNOERROR; }

    // Starts a request from a known state, so neither an earlier answer nor an earlier failure is
    // taken for this one's.
    void RoleOperations(DHANDLE aclHandle, KVString role, KVString entry, ACLROLEOPS op) {
        acl = aclHandle;
        roleText = std::move(role);
        entryName = std::move(entry);
        operation = op;
        done = result = 0;
        status = KVNOERROR;
    }

    // The enumeration passes its callback no list handle, so the record carries it for
    // ACLGetPrivName.
    DHANDLE acl = NULLHANDLE;
    // Set to 1 once the role's slot has been handled. RoleRequest also reads it to learn whether a
    // bit was written.
    int done = 0;
    // Filled by ACLROLEOPS_ISENABLED alone; enabling and disabling leave it 0.
    int result = 0;
    KVString roleText;
    KVString entryName;
    ACLROLEOPS operation = ACLROLEOPS_ISENABLED;
    KVSTATUS status = KVNOERROR;
};

// Called for each entry of the list. It finds the requested entry by name, then the slot whose
// privilege name is the role, and reads or changes that bit directly in the entry's privilege
// mask.
void EnumerateRoles(void *param, char *name, WORD, ACL_PRIVILEGES *privileges, WORD) {
    auto *request = static_cast<RoleEnumParam *>(param);
    // The callback returns nothing and so cannot end the enumeration; once there is an answer or a
    // failure, the remaining entries are passed over here.
    if (name[0] == '\0' || request->done || request->status != KVNOERROR)
        return;
    if (KVStringCompare(request->entryName, KVString(reinterpret_cast<const int *>(name)), 0) != 0)
        return;
    for (WORD slot = 0; slot < MAX_NUM_OF_ROLES; ++slot) {
        char text[ACL_MAX_NAME + 1] = "";
        const STATUS status = ACLGetPrivName(request->acl, slot, text);
        // No name at this slot ends the search, and the request then finishes as KVERR_NOT_FOUND
        // below.
        if (ERR(status) == ERR_ACL_ENTRY_NOT_FOUND)
            break;
        if (status != NOERROR) {
            // Nothing is thrown through the platform's enumeration.
            request->status = KVMakeKVSTATUS(status);
            return;
        }
        // Only names that open with a bracket or parenthesis count as roles; other privilege names
        // share the same slots and are skipped.
        if ((text[0] != '[' && text[0] != '(') ||
            KVStringCompare(KVString(reinterpret_cast<const int *>(text)), request->roleText, 0) != 0)
            continue;
        // Eight slots share a byte, lowest bit first: slot 10 is byte 1 (10 / 8), bit 2 (10 % 8),
        // mask 0x04. The reference lets the cases below change the mask in place.
        BYTE &byte = privileges->BitMask[slot / 8];
        const BYTE bit = BYTE(1u << (slot % 8));
        switch (request->operation) {
        case ACLROLEOPS_ISENABLED:
            request->result = (byte & bit) ? 1 : 0;
            break;
        case ACLROLEOPS_DISABLE:
            byte &= BYTE(~bit);
            break;
        case ACLROLEOPS_ENABLE:
            byte |= bit;
            break;
        default:
            continue;
        }
        request->done = 1;
        request->status = KVNOERROR;
        return;
    }
    // The entry was found but no slot carries the role.
    request->status = KVERR_NOT_FOUND;
}

} // namespace

// The base is built new instead of copied from the other body, and listed_ stays 0. CopyEntryArray
// relies on this: AddEntry refuses a body that is already listed.
KVACLEntryBody::KVACLEntryBody(const KVACLEntryBody &other) : KVBody() {
    CopyBody(other);
}

// Builds the body in memory only. Nothing is written into the list and pending_ stays 0. Bad
// arguments are thrown, as a constructor has no status to return.
KVACLEntryBody::KVACLEntryBody(DHANDLE acl, KVString name, KVACLLEVEL level) {
    if (acl == NULLHANDLE)
        throw KVERR_ACL_CLOSED;
    if (name.IsNull())
        throw KVERR_NULL_STRING_PARAMETER;
    if (int32_t(level) < 0 || int32_t(level) > 6)
        throw KVERR_INVALID_PARAMETER;
    Init();
    acl_ = acl;
    mark_ = kvacl::OpenMark(acl);
    level_ = level;
    name_ = name;
}

KVACLEntryBody &KVACLEntryBody::operator=(const KVACLEntryBody &other) {
    if (this != &other)
        CopyBody(other);
    return *this;
}

void KVACLEntryBody::Init() {
    defaultName_[0] = '\0';
    flags_ = 0;
    level_ = KVACLLEVEL_NOACCESS;
    name_ = KVString();
    newName_ = KVString();
    roles_ = KVACLRoleArray();
    pending_ = 0;
}

// Unwritten changes come along with pending_ and newName_. The default name cache is emptied and
// fills again on first use. listed_ is left alone because it tells of this body's place in an
// array, not of the entry's content.
void KVACLEntryBody::CopyBody(const KVACLEntryBody &other) {
    acl_ = other.acl_;
    mark_ = other.mark_;
    flags_ = other.flags_;
    level_ = other.level_;
    name_ = other.name_;
    newName_ = other.newName_;
    roles_ = other.roles_;
    pending_ = other.pending_;
    defaultName_[0] = '\0';
}

// Takes values as read from the list, so no pending bit is set and a later Refresh does not write
// them back. A level above 6 becomes KVACLLEVEL_NOACCESS, the least access.
void KVACLEntryBody::SetEnumerated(WORD level, WORD flags, const KVACLRoleArray &roles) {
    level_ = level <= 6 ? KVACLLEVEL(level) : KVACLLEVEL_NOACCESS;
    flags_ = flags;
    roles_ = roles;
}

void KVACLEntryBody::CheckOpen() const {
    if (!kvacl::IsOpen(acl_, mark_))
        throw KVERR_ACL_CLOSED;
}

int KVACLEntryBody::IsGroup() const {
    return (flags_ & ACL_ENTRY_GROUP) != 0;
}
int KVACLEntryBody::IsPerson() const {
    return (flags_ & ACL_ENTRY_PERSON) != 0;
}
int KVACLEntryBody::IsServer() const {
    return (flags_ & ACL_ENTRY_SERVER) != 0;
}

KVACLLEVEL KVACLEntryBody::GetAccessLevel() const {
    CheckOpen();
    return level_;
}

KVString KVACLEntryBody::GetName() {
    CheckOpen();
    return name_;
}

int KVACLEntryBody::IsDefault(const KVString &name) {
    return kvacl::IsDefaultName(defaultName_, name);
}

// Writes pending changes into the list; it does not read the entry again. Level and flags go first
// under the old name, then the rename. With LEVEL and NAME pending, the first call sends LEVEL
// alone and the second NAME alone. A bit is cleared only after its write succeeded, so a failed
// change stays pending for the next call.
KVSTATUS KVACLEntryBody::Refresh() {
    if (!kvacl::IsOpen(acl_, mark_))
        return KVReturnError(KVERR_ACL_CLOSED);
    // The default entry is addressed by a null name, not by its listed one.
    const bool isDefault = IsDefault(name_) != 0;
    const char *name = isDefault ? nullptr : name_.GetBuf();
    if (pending_ & (ACL_UPDATE_LEVEL | ACL_UPDATE_FLAGS)) {
        // A rename still pending goes with its new name below, never
        // without one.
        const WORD what = WORD(pending_ & ~ACL_UPDATE_NAME);
        const STATUS status = ACLUpdateEntry(acl_, name, what, nullptr, WORD(level_), nullptr, flags_);
        if (status != NOERROR)
            return KVReturnError(KVMakeKVSTATUS(status));
        pending_ &= WORD(~(ACL_UPDATE_LEVEL | ACL_UPDATE_FLAGS));
        kvacl::Changed(mark_);
    }
    // SetName empties newName_ before it converts the name, so a NAME bit left from an earlier
    // failure can stand without a name; such a rename is passed over.
    if ((pending_ & ACL_UPDATE_NAME) && !newName_.IsNull()) {
        STATUS status =
            ACLUpdateEntry(acl_, name, pending_, newName_.GetBuf(), WORD(level_), nullptr, flags_);
        if (status != NOERROR)
            return KVReturnError(KVMakeKVSTATUS(status));
        kvacl::Changed(mark_);
        name_ = newName_;
        newName_ = KVString();
        pending_ &= WORD(~ACL_UPDATE_NAME);
        // Level and flags are written once more under the new name. The name must be fetched from
        // name_ again, since the pointer taken at the top belonged to the old string.
        status = ACLUpdateEntry(acl_, name_.GetBuf(), ACL_UPDATE_LEVEL | ACL_UPDATE_FLAGS, nullptr,
                                WORD(level_), nullptr, flags_);
        if (status != NOERROR)
            return KVReturnError(KVMakeKVSTATUS(status));
    }
    return KVNOERROR;
}

// The level is kept in the body before it is written. If the write fails, level_ already holds the
// new value and its pending bit makes the next Refresh try again.
KVSTATUS KVACLEntryBody::SetAccessLevel(KVACLLEVEL level) {
    if (int32_t(level) < 0 || int32_t(level) > 6)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    if (!kvacl::IsOpen(acl_, mark_))
        return KVReturnError(KVERR_ACL_CLOSED);
    level_ = level;
    pending_ |= ACL_UPDATE_LEVEL;
    return KVReturnError(Refresh());
}

KVSTATUS KVACLEntryBody::SetName(const KVString &name) {
    if (name.IsNull())
        return KVReturnError(KVERR_NULL_STRING_PARAMETER);
    if (!kvacl::IsOpen(acl_, mark_))
        return KVReturnError(KVERR_ACL_CLOSED);
    // The default entry cannot be renamed.
    if (IsDefault(name_))
        return KVReturnError(KVERR_INVALID_DEFAULT_ACL_NAME);
    newName_ = KVString();
    char canonical[ACL_MAX_NAME + 1];
    if (KVSTATUS status = kvacl::Canonical(name, canonical))
        return KVReturnError(status);
    newName_ = KVString(reinterpret_cast<const int *>(canonical));
    pending_ |= ACL_UPDATE_NAME;
    return KVReturnError(Refresh());
}

// The order of the tests decides mixed flags: server, person and group together give
// KVACLUSERTYPE_SERVER_GROUP, and server with person but no group gives KVACLUSERTYPE_PERSON.
KVACLUSERTYPE KVACLEntryBody::GetUserType() const {
    CheckOpen();
    const bool server = flags_ & ACL_ENTRY_SERVER, person = flags_ & ACL_ENTRY_PERSON,
               group = flags_ & ACL_ENTRY_GROUP;
    if (server && group)
        return KVACLUSERTYPE_SERVER_GROUP;
    if (person && group)
        return KVACLUSERTYPE_PERSON_GROUP;
    if (person)
        return KVACLUSERTYPE_PERSON;
    if (server)
        return KVACLUSERTYPE_SERVER;
    if (group)
        return KVACLUSERTYPE_MIXED_GROUP;
    return KVACLUSERTYPE_UNSPECIFIED;
}

KVSTATUS KVACLEntryBody::SetUserType(KVACLUSERTYPE type) {
    if (!kvacl::IsOpen(acl_, mark_))
        return KVReturnError(KVERR_ACL_CLOSED);
    // Indexed by KVACLUSERTYPE, so the order must follow the enum's values.
    static const WORD kBits[] = {
        ACL_ENTRY_PERSON,
        ACL_ENTRY_SERVER,
        ACL_ENTRY_GROUP,
        ACL_ENTRY_PERSON | ACL_ENTRY_GROUP,
        ACL_ENTRY_SERVER | ACL_ENTRY_GROUP,
        0,
    };
    // Keeps the index inside kBits. The enum is unsigned, so one upper bound is enough.
    if (type > KVACLUSERTYPE_UNSPECIFIED)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    // Replaces just the three type bits; type 3 sets person and group, clears server and keeps the
    // privilege flags.
    flags_ = WORD((flags_ & ~(ACL_ENTRY_PERSON | ACL_ENTRY_SERVER | ACL_ENTRY_GROUP)) | kBits[type]);
    pending_ |= ACL_UPDATE_FLAGS;
    return KVReturnError(Refresh());
}

int KVACLEntryBody::GetFlag(WORD bit, bool inverted) const {
    CheckOpen();
    const bool set = (flags_ & bit) != 0;
    // For an inverted bit, set means "may not": set true and inverted true give 0.
    return set != inverted ? 1 : 0;
}

void KVACLEntryBody::SetFlag(WORD bit, bool inverted, int on) {
    CheckOpen();
    // The reverse of GetFlag: on = 1 for an inverted bit gives false, so the bit is cleared.
    const bool set = (on != 0) != inverted;
    flags_ = set ? WORD(flags_ | bit) : WORD(flags_ & ~bit);
    pending_ |= ACL_UPDATE_FLAGS;
    if (KVSTATUS status = Refresh())
        throw status;
}

KVSTATUS KVACLEntryBody::IsRoleNameValid(KVString role) {
    return kvacl::CheckRoleName(role);
}

// Shared by the three role calls. Statuses are returned plain: EnableRole and DisableRole pass
// them through KVReturnError, IsRoleEnabled throws them.
KVSTATUS KVACLEntryBody::RoleRequest(const KVString &role, ACLROLEOPS operation, int *result) {
    const KVString name = GetName(); // throws for a closed list
    if (role.IsNull())
        return KVERR_NULL_STRING_PARAMETER;
    if (IsRoleNameValid(role) != KVNOERROR)
        return KVERR_INVALID_ROLE_NAME_CHARACTER;
    // Callers give bare names while the list stores bracketed ones: Editor is looked up as
    // [Editor].
    KVString bracketed("[");
    bracketed += role;
    bracketed += KVString("]");
    RoleEnumParam request;
    request.RoleOperations(acl_, bracketed, name, operation);
    const STATUS status = ACLEnumEntries(acl_, EnumerateRoles, &request);
    if (status != NOERROR)
        return KVMakeKVSTATUS(status);
    // The bit was changed inside the enumeration, without ACLUpdateEntry, so the change is counted
    // here; entries read earlier are then known to be out of date.
    if (request.done && operation != ACLROLEOPS_ISENABLED)
        kvacl::Changed(mark_);
    *result = request.result;
    return request.status;
}

KVSTATUS KVACLEntryBody::EnableRole(const KVString &role) {
    int result = 0;
    return KVReturnError(RoleRequest(role, ACLROLEOPS_ENABLE, &result));
}

KVSTATUS KVACLEntryBody::DisableRole(const KVString &role) {
    int result = 0;
    return KVReturnError(RoleRequest(role, ACLROLEOPS_DISABLE, &result));
}

int KVACLEntryBody::IsRoleEnabled(const KVString &role) {
    int result = 0;
    if (KVSTATUS status = RoleRequest(role, ACLROLEOPS_ISENABLED, &result))
        throw status;
    return result;
}

KVSTATUS KVACLEntryBody::GetRoles(KVACLRoleArray *roles) {
    if (!kvacl::IsOpen(acl_, mark_))
        return KVReturnError(KVERR_ACL_CLOSED);
    if (roles == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    *roles = roles_;
    // An entry without roles is a warning, not an error, and the caller's array has been replaced
    // by then.
    return roles->GetCount() == 0 ? KVWARN_NOT_FOUND : KVNOERROR;
}
