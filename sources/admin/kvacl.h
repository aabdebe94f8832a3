// Access control lists: KVACL (the list of one open database, read into a
// platform memory block and stored back by Save), KVACLEntry (a name with an
// access level, access flags and roles; every change is written into the
// list at once), KVACLEntryArray (the entries of a list at or above a level)
// and KVACLRoleArray (role names of a whole list or of one entry).
//
// A database hands out one KVACL at a time (KVDatabase::GetACL). Changes
// stay in the list's memory until Save; Close drops them. Entries and entry
// arrays keep the list's handle: closing the list marks them closed, and
// they then answer KVERR_ACL_CLOSED instead of reaching a freed block.
// Lookups answer from the entries the KVACL read last, which it reads again
// once a change has been written into the list through the library (by the
// KVACL or through any entry), so an answer never predates such a change.
//
// Thread rule: as every library object, one session's thread only.
#ifndef KVACL_H
#define KVACL_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "folio/global.h"
#include "kvapi/foundation/kvcommon.h"
#include "kvapi/foundation/kvstring.h"

class KVDatabaseBody;
class KVACLEntryBody;
class KVACLEntryArray;
class KVACLRoleArray;
class KVText;
struct ACL_PRIVILEGES; // folio/acl.h: one bit per privilege slot

// Access levels, lowest first; the platform's own values.
enum KVACLLEVEL : int32_t {
    KVACLLEVEL_NOACCESS = 0,
    KVACLLEVEL_DEPOSITOR = 1,
    KVACLLEVEL_READER = 2,
    KVACLLEVEL_AUTHOR = 3,
    KVACLLEVEL_EDITOR = 4,
    KVACLLEVEL_DESIGNER = 5,
    KVACLLEVEL_MANAGER = 6,
};

// What an entry's name stands for (its server, person and group flags).
enum KVACLUSERTYPE : uint32_t {
    KVACLUSERTYPE_PERSON = 0,
    KVACLUSERTYPE_SERVER = 1,
    KVACLUSERTYPE_MIXED_GROUP = 2,
    KVACLUSERTYPE_PERSON_GROUP = 3,
    KVACLUSERTYPE_SERVER_GROUP = 4,
    KVACLUSERTYPE_UNSPECIFIED = 5,
};

// A per-entry role request.
enum ACLROLEOPS : uint32_t {
    ACLROLEOPS_ISENABLED = 0,
    ACLROLEOPS_DISABLE = 1,
    ACLROLEOPS_ENABLE = 2,
};

// Privilege slots of a list, and room for a name with its NUL (the
// platform's own figures).
constexpr uint32_t MAX_NUM_OF_ROLES = 80;
constexpr size_t KVACL_NAME_SIZE = 256;

namespace kvacl {
// What the objects made from one list share: whether the KVACL that read it
// still holds it (false from its Close on), and how many changes the library
// has written into it, by which entries read before a change are known to be
// out of date. Entries and arrays keep the mark they were made under, so a
// handle value the platform hands out again for another list never reaches
// them.
struct ListMark {
    bool open = true;
    uint32_t changes = 0;
};
std::shared_ptr<ListMark> OpenMark(DHANDLE acl);
// A new mark for a list a KVACL has just read or copied.
std::shared_ptr<ListMark> Opened(DHANDLE acl);
void Closed(DHANDLE acl);
// Counts one change written into the list (nothing for no mark).
void Changed(const std::shared_ptr<ListMark> &mark);
// The canonical form of a name into out (KVACL_NAME_SIZE bytes); the
// platform's failure, with nothing written, for a name it cannot take.
KVSTATUS Canonical(const KVString &name, char *out);
// Whether a list's handle is usable: set and still open.
bool IsOpen(DHANDLE acl, const std::shared_ptr<ListMark> &mark);
// Whether name is the default entry's listed name (cache: KVACL_NAME_SIZE
// bytes, filled from the platform on first use).
int IsDefaultName(char *cache, const KVString &name);
// KVERR_INVALID_ROLE_NAME_CHARACTER (through KVReturnError) for a role name
// that begins or ends with a bracket or parenthesis; role names are bare.
KVSTATUS CheckRoleName(const KVString &role);
} // namespace kvacl

class KVACLRoleArray : public KVFolioClass {
public:
    KVACLRoleArray() = default;
    // The roles of a whole list (names read from the list when asked).
    KVACLRoleArray(DHANDLE acl, unsigned long *status);
    // The roles one entry holds (names kept).
    KVACLRoleArray(DHANDLE acl, ACL_PRIVILEGES *privileges, unsigned long *status);
    KVACLRoleArray(const KVACLRoleArray &other) : KVFolioClass(other) { CopyRoleArray(other); }
    KVACLRoleArray &operator=(const KVACLRoleArray &other);
    ~KVACLRoleArray() override = default;

    KVCLASSID GetClassID() const override { return KVCLASSID_ACLRoleArray; }
    KVString operator[](unsigned long index);
    unsigned long GetCount() const { return count_; }
    void CopyRoleArray(const KVACLRoleArray &other);
    int IsModified() const { return modified_; }
    void SetModified() { modified_ = 1; }

private:
    DHANDLE acl_ = NULLHANDLE;
    std::shared_ptr<kvacl::ListMark> mark_;
    int modified_ = 0;
    uint16_t count_ = 0;
    uint8_t kind_ = 0; // 0x01 a list's roles, 0x02 one entry's
    // An entry's names, marks included (empty: none). Held as a string, not
    // through a pointer, so that a list that outlives the session's stop
    // frees nothing the stop freed.
    KVString joined_;
};

class KVACLEntry : public KVSmartPtr {
public:
    KVACLEntry() = default;
    KVACLEntry(const KVACLEntry &other) : KVSmartPtr(other) {}
    KVACLEntry &operator=(const KVACLEntry &other) {
        KVSmartPtr::operator=(other);
        return *this;
    }
    KVACLEntry &operator=(KVACLEntryBody *body);

    KVCLASSID GetClassID() const override { return KVCLASSID_ACLEntry; }
    KVSTATUS CreateACLEntryBody(DHANDLE acl, KVString name, KVACLLEVEL level);
    KVACLEntryBody *GetACLEntryBody() const;

    KVACLLEVEL GetAccessLevel() const;
    KVSTATUS SetAccessLevel(KVACLLEVEL level);
    KVString GetName() const;
    KVSTATUS SetName(const KVString &name);
    KVACLUSERTYPE GetUserType() const;
    KVSTATUS SetUserType(KVACLUSERTYPE type);
    int IsGroup() const;
    int IsPerson() const;
    int IsServer() const;
    int IsDefault() const;
    int GetIsAdminServer() const;
    int GetCanCreateDocuments() const;
    int GetCanCreateOrielScript() const;
    int GetCanCreatePersonalAgents() const;
    int GetCanCreatePersonalFolders() const;
    int GetCanCreateSharedFolders() const;
    int GetCanDeleteDocuments() const;
    int GetCanReadPublicDocuments() const;
    int GetCanWritePublicDocuments() const;
    void SetIsAdminServer(int on);
    void SetCanCreateDocuments(int on);
    void SetCanCreateOrielScript(int on);
    void SetCanCreatePersonalAgents(int on);
    void SetCanCreatePersonalFolders(int on);
    void SetCanCreateSharedFolders(int on);
    void SetCanDeleteDocuments(int on);
    void SetCanReadPublicDocuments(int on);
    void SetCanWritePublicDocuments(int on);
    KVSTATUS GetRoles(KVACLRoleArray *roles) const;
    KVSTATUS EnableRole(const KVString &role);
    KVSTATUS DisableRole(const KVString &role);
    int IsRoleEnabled(const KVString &role) const;
    KVSTATUS Refresh();

private:
    KVACLEntryBody *Checked() const;
};

class KVACLEntryArray : public KVFolioClass {
public:
    KVACLEntryArray() = default;
    KVACLEntryArray(DHANDLE acl, unsigned long *status, KVACLLEVEL level);
    KVACLEntryArray(const KVACLEntryArray &other);
    KVACLEntryArray &operator=(const KVACLEntryArray &other);
    ~KVACLEntryArray() override;

    KVCLASSID GetClassID() const override { return KVCLASSID_ACLEntryArray; }
    KVACLEntry operator[](unsigned long index) const;
    unsigned long GetCount() const { return static_cast<unsigned long>(entries_.size()); }
    KVSTATUS Refresh();
    int IsModified() const { return modified_; }
    void SetModified() { modified_ = 1; }
    // Appends a body made on the library's heap that no other array lists
    // (KVERR_NULL_POINTER_PARAMETER, KVERR_OBJECT_NOT_ON_HEAP,
    // KVERR_OBJECT_ALREADY_IN_LIST thrown otherwise); the count follows.
    void AddEntry(KVACLEntryBody *body);
    void CleanUpObjects();
    void CopyEntryArray(const KVACLEntryArray &other);

private:
    DHANDLE acl_ = NULLHANDLE;
    std::shared_ptr<kvacl::ListMark> mark_;
    int modified_ = 0;
    std::vector<KVACLEntryBody *> entries_; // one reference held on each
};

class KVACL : public KVFolioClass {
public:
    KVACL() = default;
    KVACL(const KVACL &other);
    KVACL &operator=(const KVACL &other);
    ~KVACL() override;

    KVCLASSID GetClassID() const override { return KVCLASSID_ACL; }
    KVSTATUS Assign(KVDatabaseBody *database);
    KVSTATUS Close() override;
    KVSTATUS Save();

    KVSTATUS CreateEntry(const KVString &name, KVACLLEVEL level, KVACLEntry *entry);
    KVSTATUS CreateEntry(const KVACLEntry &from, KVACLEntry *entry);
    KVSTATUS DeleteEntry(const KVString &name);
    KVSTATUS DeleteEntry(const KVACLEntry &entry);
    KVSTATUS DeleteAllEntries();
    KVSTATUS GetEntry(const KVString &name, KVACLEntry *entry);
    KVSTATUS GetDefaultEntry(KVACLEntry *entry);
    KVSTATUS GetEntries(KVACLEntryArray *entries, KVACLLEVEL level);
    KVACLLEVEL GetAccessLevel(const KVString &name);
    KVSTATUS SetAccessLevel(const KVString &name, KVACLLEVEL level);
    KVACLLEVEL GetDefaultAccessLevel();
    KVSTATUS SetDefaultAccessLevel(KVACLLEVEL level);

    int GetUniformAccess();
    KVSTATUS SetUniformAccess(int on);
    KVString GetAdminServer() const;
    KVSTATUS SetAdminServer();
    KVSTATUS SetAdminServer(const KVString &server);

    KVSTATUS CreateRole(const KVString &name);
    KVSTATUS DeleteRole(const KVString &name);
    KVSTATUS RenameRole(const KVString &oldName, const KVString &newName);
    KVSTATUS GetRoles(KVACLRoleArray *roles);
    KVSTATUS GetRoleMembers(const KVString &name, KVText *members);
    KVSTATUS IsRoleNameValid(KVString name);
    int IsRoleInList(KVString name);

    int IsDefault(const KVString &name);
    int IsDefaultSet() const { return defaultSet_; }
    DHANDLE GetDBHandle() const { return dbHandle_; }
    DHANDLE GetACLHandle() const { return acl_; }
    // Gives this object its own copy of the source's list (entries, roles,
    // flags, administration server), to be stored by Save. A closed object
    // takes the source's database handle with it (the copy constructor and
    // the assignment work this way); an open one keeps its own database, so
    // that Save stores the source's list there. A closed source closes this
    // object. A failure to copy the list leaves this object as it was.
    KVSTATUS CopyACL(const KVACL &source);
    // Reads the list of an open database handle without tying this object
    // to a database body (a database the library is creating).
    KVSTATUS AssignHandle(DHANDLE db);

private:
    enum class ListUse { kRefreshed, kRebuilt };
    // The entries at or above level: those read last while no change has been
    // written into the list since (kRefreshed), else read now.
    KVSTATUS EntryList(ListUse use, KVACLLEVEL level, KVACLEntryArray **list);
    // The entry of a name (by its canonical form), or the default entry for
    // a null name; KVERR_NOT_FOUND (not through KVReturnError) when none.
    KVSTATUS FindEntry(ListUse use, const KVString *name, KVACLEntry *entry);
    KVSTATUS AddCanonical(const KVString &name, KVACLLEVEL level, KVACLEntry *entry);
    // Marks the entries read before a change of this object's out of date.
    void MarkEntriesModified();
    void Untie();
    // The slot (from `first`) whose name is the role; KVERR_NOT_FOUND when
    // none is.
    KVSTATUS FindRoleSlot(const KVString &name, WORD first, WORD *slot);

    DHANDLE acl_ = NULLHANDLE;
    std::shared_ptr<kvacl::ListMark> mark_; // of the list acl_ holds
    int defaultSet_ = 0;
    KVDatabaseBody *database_ = nullptr;
    DHANDLE dbHandle_ = NULLHANDLE;
    KVACLLEVEL defaultLevel_ = KVACLLEVEL_NOACCESS;
    // Whether defaultLevel_ is still the list's: set by SetDefaultAccessLevel
    // and true while the list's change count is defaultChanges_.
    int defaultKnown_ = 0;
    uint32_t defaultChanges_ = 0;
    char defaultName_[KVACL_NAME_SIZE] = "";
    uint32_t flags_ = 0;
    // The entries read last, at entriesLevel_, when the list's change count
    // was entriesChanges_. The lists are held in the object, not through
    // pointers, so that a KVACL that outlives the session's stop frees
    // nothing the stop freed.
    std::optional<KVACLEntryArray> entries_;
    KVACLLEVEL entriesLevel_ = KVACLLEVEL_NOACCESS;
    uint32_t entriesChanges_ = 0;
    std::optional<KVACLRoleArray> roles_;
};

// ==== Library internal (not for programs) ====

class KVACLEntryBody : public KVBody {
public:
    KVACLEntryBody() = default;
    KVACLEntryBody(const KVACLEntryBody &other);
    KVACLEntryBody(DHANDLE acl, KVString name, KVACLLEVEL level);
    ~KVACLEntryBody() override = default;
    KVACLEntryBody &operator=(const KVACLEntryBody &other);

    KVCLASSID GetClassID() const override { return KVCLASSID_ACLEntryBody; }
    void CopyBody(const KVACLEntryBody &other);
    void Init();

    KVACLLEVEL GetAccessLevel() const;
    KVSTATUS SetAccessLevel(KVACLLEVEL level);
    KVString GetName();
    KVSTATUS SetName(const KVString &name);
    KVACLUSERTYPE GetUserType() const;
    KVSTATUS SetUserType(KVACLUSERTYPE type);
    int IsGroup() const;
    int IsPerson() const;
    int IsServer() const;
    int IsDefault(const KVString &name);
    int IsDefault() { return IsDefault(name_); }
    // Reads a flag bit (inverted for the two "may not" bits).
    int GetFlag(WORD bit, bool inverted) const;
    void SetFlag(WORD bit, bool inverted, int on);
    KVSTATUS GetRoles(KVACLRoleArray *roles);
    KVSTATUS EnableRole(const KVString &role);
    KVSTATUS DisableRole(const KVString &role);
    int IsRoleEnabled(const KVString &role);
    KVSTATUS IsRoleNameValid(KVString role);
    KVSTATUS Refresh();

    // Set while the entry list is read.
    void SetEnumerated(WORD level, WORD flags, const KVACLRoleArray &roles);
    // Whether an entry array lists the body (an array lists it at most).
    int IsListed() const { return listed_; }
    void SetListed(int listed) { listed_ = listed; }

private:
    void CheckOpen() const;
    KVSTATUS RoleRequest(const KVString &role, ACLROLEOPS operation, int *result);

    DHANDLE acl_ = NULLHANDLE;
    std::shared_ptr<kvacl::ListMark> mark_;
    char defaultName_[KVACL_NAME_SIZE] = "";
    WORD flags_ = 0;
    KVACLLEVEL level_ = KVACLLEVEL_NOACCESS;
    KVString name_;
    // The pending new name (empty: none) and the roles read with the entry
    // (none: count 0), held in the body rather than through pointers, so
    // that a body that outlives the session's stop frees nothing the stop
    // freed.
    KVString newName_;
    KVACLRoleArray roles_;
    WORD pending_ = 0;
    int listed_ = 0;
};

#endif
