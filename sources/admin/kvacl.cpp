// KVACL: a database's access control list read into platform memory,
// changed there and stored back by Save; its roles; and the database's
// GetACL, which hands out one list at a time.
#include "kvapi/admin/kvacl.h"
#include "folio/acl.h"
#include "folio/status.h"

#include <cstring>
#include <map>
#include <mutex>

#include "folio/names.h"
#include "folio/os.h"
#include "kvapi/database/kvdb.h"
#include "kvapi/foundation/kverrors.h"
#include "kvapi/foundation/kvtext.h"

namespace kvacl {
namespace {
// Guards the map returned by Marks(). OpenMark, Opened and Closed each take it before touching the
// map, and any new user of the map must do the same.
std::mutex marksMutex;
// Maps a list's handle to the mark shared by those who refer to that list. The map is a
// function-local static, so it is built on first use, whatever the order in which other globals
// are initialized.
std::map<DHANDLE, std::shared_ptr<ListMark>> &Marks() {
    static std::map<DHANDLE, std::shared_ptr<ListMark>> marks;
    return marks;
}
} // namespace

// Finds the mark registered for a handle, so the caller shares one ListMark with the KVACL holding
// the list and sees its changes and its closing.
std::shared_ptr<ListMark> OpenMark(DHANDLE acl) {
    std::lock_guard<std::mutex> hold(marksMutex);
    auto found = Marks().find(acl);
    // A list no KVACL holds (one a program made itself) is open for as long
    // as its handle is.
    return found != Marks().end() ? found->second : std::make_shared<ListMark>();
}

// Registers a fresh mark for a list just taken over. Assigning through the map replaces any mark
// left under the same handle value, so a new list does not inherit the change count of an earlier
// one.
std::shared_ptr<ListMark> Opened(DHANDLE acl) {
    std::lock_guard<std::mutex> hold(marksMutex);
    return Marks()[acl] = std::make_shared<ListMark>();
}

// Marks the list closed and drops it from the map. The ListMark itself lives on while others share
// it, which is how they learn that the list is gone. A handle with no mark is ignored.
void Closed(DHANDLE acl) {
    std::lock_guard<std::mutex> hold(marksMutex);
    auto found = Marks().find(acl);
    if (found != Marks().end()) {
        // Set before the erase, because the erase gives up the map's reference and invalidates the
        // iterator.
        found->second->open = false;
        Marks().erase(found);
    }
}

// Counts one change to the list. Caches remember the count they were made at and are stale once it
// differs: an array read at count 4 is reread when the count is 5. A null mark is accepted and
// ignored.
void Changed(const std::shared_ptr<ListMark> &mark) {
    if (mark)
        ++mark->changes;
}

// Writes the canonical form of a name to out, which must have room for ACL_MAX_NAME + 1
// characters. On failure out is an empty string, so no half-written name is left behind, and the
// platform's status is returned in converted form.
KVSTATUS Canonical(const KVString &name, char *out) {
    out[0] = '\0';
    const STATUS status = DNCanonicalize(0, nullptr, name.GetBuf(), out, ACL_MAX_NAME + 1, nullptr);
    if (status != NOERROR) {
        out[0] = '\0';
        return KVMakeKVSTATUS(status);
    }
    return KVNOERROR;
}

// The handle alone is not enough: a holder's copy of it stays non-null after the list is freed.
// The shared mark is what tells that Closed has run.
bool IsOpen(DHANDLE acl, const std::shared_ptr<ListMark> &mark) {
    return acl != NULLHANDLE && mark && mark->open;
}

// Compares a name with the default entry's name, taken from the string resources. The caller's
// cache must hold ACL_MAX_NAME + 1 characters and start out empty; an empty cache means not loaded
// yet, so a failed load is tried again at the next call.
int IsDefaultName(char *cache, const KVString &name) {
    if (cache[0] == '\0' && OSLoadString(NULLHANDLE, STR_ACL_DEFAULT_ENTRY, cache, ACL_MAX_NAME + 1) == 0)
        cache[0] = '\0';
    return KVStringCompare(name, KVString(reinterpret_cast<const int *>(cache)), 0) == 0;
}

// Rejects a role name with a bracket or parenthesis at either end, since the list's own text for a
// role carries brackets that are added separately. "[Editor" and "Editor)" are refused, while
// "Edi[tor" passes because inner characters are not looked at. An empty name passes too.
KVSTATUS CheckRoleName(const KVString &role) {
    const char *text = role.GetBuf();
    const size_t length = std::strlen(text);
    // The length test comes first because text[length - 1] would otherwise read before the buffer
    // for an empty name.
    if (length > 0 &&
        (text[0] == '[' || text[0] == '(' || text[length - 1] == ']' || text[length - 1] == ')'))
        return KVReturnError(KVERR_INVALID_ROLE_NAME_CHARACTER);
    return KVNOERROR;
}

} // namespace kvacl

namespace {

// Tells role slots from slots with other text by the first character. An empty text gives false,
// as its first character is the terminator.
bool IsRoleSlotText(const char *text) {
    return text[0] == '[' || text[0] == '(';
}

// Builds the form in which the list reports a role, so "Editor" becomes "[Editor]" for comparison
// with slot text.
KVString Bracketed(const KVString &role) {
    KVString text("[");
    text += role;
    text += KVString("]");
    return text;
}

// Duplicates a list's memory block (a copied KVACL owns its own).
KVSTATUS Duplicate(DHANDLE from, DHANDLE *to) {
    // The copy is made byte for byte at the size the platform reports, so it needs no knowledge of
    // the list's layout. The caller owns the new block and must free it.
    DWORD size = 0;
    STATUS status = OSMemGetSize(from, &size);
    if (status == NOERROR)
        status = OSMemAlloc(0, size, to);
    if (status != NOERROR)
        return KVMakeKVSTATUS(status);
    void *target = OSLockObject(*to);
    const void *source = OSLockObject(from);
    if (target != nullptr && source != nullptr)
        std::memcpy(target, source, size);
    // Each block is unlocked only if its own lock succeeded, and before the new block may be freed
    // below.
    if (source != nullptr)
        OSUnlockObject(from);
    if (target != nullptr)
        OSUnlockObject(*to);
    if (target == nullptr || source == nullptr) {
        // Only the new block is freed here; the source still belongs to its owner. The handle is
        // cleared so that the caller cannot free it a second time.
        OSMemFree(*to);
        *to = NULLHANDLE;
        return KVMakeKVSTATUS(ERR_BAD_HANDLE);
    }
    return KVNOERROR;
}

// Accepts levels 0 to 6. The check runs before a level is narrowed to WORD for the platform calls,
// where a negative value would turn into a large positive one.
bool ValidLevel(KVACLLEVEL level) {
    return int32_t(level) >= 0 && int32_t(level) <= 6;
}

} // namespace

// --- Life of the object -----------------------------------------------------------------

KVACL::KVACL(const KVACL &other) : KVFolioClass(other) {
    // The copy gets its own block and the source's database handle, but no link to the database
    // object; that link is made by Assign.
    CopyACL(other);
}

KVACL &KVACL::operator=(const KVACL &other) {
    if (this == &other)
        return *this;
    // Closing first frees the old list and its link, so CopyACL finds no list here and takes the
    // source's database handle instead of keeping this object's own.
    Close();
    KVFolioClass::operator=(other);
    CopyACL(other);
    return *this;
}

// Replaces this object's list with a duplicate of the source's. The duplicate is made before
// anything is let go, so a failure there leaves this object as it was. A source without a list
// closes this one.
KVSTATUS KVACL::CopyACL(const KVACL &source) {
    if (this == &source)
        return KVNOERROR;
    if (source.acl_ == NULLHANDLE) {
        Close();
        return KVNOERROR;
    }
    // The copy holds a block of its own, so each frees exactly its own and
    // a change in one does not reach the other before Save.
    DHANDLE copy = NULLHANDLE;
    if (KVSTATUS status = Duplicate(source.acl_, &copy))
        return KVReturnError(status);
    if (acl_ != NULLHANDLE) {
        // Lists read from the replaced block go with it.
        entries_.reset();
        // If this object already had a list, its database handle and link stay as they are, so a
        // later Save writes the copied list to this object's database, not to the source's.
        roles_.reset();
        // Closed runs before the block is freed. Once freed, the handle value could be given to
        // another list, and a late Closed would then shut that list's mark.
        kvacl::Closed(acl_);
        OSMemFree(acl_);
    } else {
        // With no list of its own, this object takes over the source's database handle, which Save
        // needs as its target.
        dbHandle_ = source.dbHandle_;
    }
    acl_ = copy;
    mark_ = kvacl::Opened(acl_);
    // The default level is read from the copied list when asked; whether
    // this object has set one is its own (a new copy has not).
    defaultLevel_ = source.defaultLevel_;
    defaultKnown_ = 0;
    flags_ = source.flags_;
    defaultName_[0] = '\0';
    return KVNOERROR;
}

KVSTATUS KVACL::AssignHandle(DHANDLE db) {
    // The old list goes before the new one is read, so if the read fails this object is closed
    // rather than still holding its former list.
    Close();
    DHANDLE acl = NULLHANDLE;
    const STATUS status = VDBDbReadACL(db, &acl);
    if (status != NOERROR)
        return KVReturnError(KVMakeKVSTATUS(status));
    dbHandle_ = db;
    acl_ = acl;
    mark_ = kvacl::Opened(acl_);
    return KVNOERROR;
}

KVACL::~KVACL() {
    Close();
}

// Breaks the link from both sides. It can be called when there is no link, and a second call does
// nothing because database_ is null by then.
void KVACL::Untie() {
    if (database_ != nullptr)
        database_->ClearACL();
    database_ = nullptr;
}

KVSTATUS KVACL::Assign(KVDatabaseBody *database) {
    if (database == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    if (!database->IsOpen())
        return KVReturnError(KVERR_DATABASE_CLOSED);
    // One database links one KVACL at a time. The object already linked may be assigned again: the
    // Close inside AssignHandle unlinks it, and it is linked anew at the end.
    if (database->GetLinkedACL() != nullptr && database->GetLinkedACL() != this)
        return KVReturnError(KVERR_ACL_OBJECT_ALREADY_EXISTS);
    // What this object held is let go first, so nothing leaks.
    if (KVSTATUS status = AssignHandle(database->GetDbHandle()))
        return status;
    // The database closes the list it links, and this object unlinks itself
    // when it closes first, so neither keeps a pointer to the other once gone.
    database_ = database;
    // The link must be made after AssignHandle, whose Close would undo one made earlier.
    database->LinkACL(this);
    return KVNOERROR;
}

// Returns the object to its unassigned state without storing anything, so changes not yet saved
// are lost. A second call finds nothing left to free.
KVSTATUS KVACL::Close() {
    dbHandle_ = NULLHANDLE;
    Untie();
    flags_ = 0;
    entries_.reset();
    roles_.reset();
    // A default level set on the list dropped here is no answer for the
    // next list this object reads (IsDefaultSet still tells it was set).
    defaultKnown_ = 0;
    if (acl_ != NULLHANDLE) {
        // The mark is closed before the memory goes, so those who share it see the list as closed
        // by the time its handle is invalid.
        kvacl::Closed(acl_);
        OSMemFree(acl_);
        acl_ = NULLHANDLE;
    }
    mark_.reset();
    return KVNOERROR;
}

KVSTATUS KVACL::Save() {
    if (acl_ == NULLHANDLE)
        return KVReturnError(KVERR_ACL_CLOSED);
    // Done before the store, so the block handed to VDBDbStoreACL is the list as Refresh leaves
    // it.
    if (entries_)
        entries_->Refresh();
    const STATUS status = VDBDbStoreACL(dbHandle_, acl_, 0, 0);
    if (status != NOERROR)
        return KVReturnError(KVMakeKVSTATUS(status));
    // The list is already stored from here on. An error returned below concerns rebuilding the
    // cached arrays and does not mean that the store failed.
    if (entries_) {
        KVACLEntryArray *list = nullptr;
        if (KVSTATUS rebuilt = EntryList(ListUse::kRebuilt, KVACLLEVEL_NOACCESS, &list))
            return rebuilt;
    }
    if (roles_) {
        unsigned long built = KVNOERROR;
        roles_.emplace(acl_, &built);
        if (built != KVNOERROR) {
            roles_.reset();
            return KVSTATUS(built);
        }
    }
    return KVNOERROR;
}

// --- The cached entry list ------------------------------------------------------------------

KVSTATUS KVACL::EntryList(ListUse use, KVACLLEVEL level, KVACLEntryArray **list) {
    // Entries read before a change written since (by this object or through
    // an entry), or read at another level, are not the list's.
    if (entries_ && (use == ListUse::kRebuilt || entries_->IsModified() || entriesLevel_ != level ||
                     entriesChanges_ != mark_->changes))
        entries_.reset();
    // Reached with an array only if it is still current. The level and the change count are
    // recorded after a successful read, so a failed one leaves no cache that looks valid. The
    // pointer handed out is good until entries_ is next reset or rebuilt.
    if (!entries_) {
        unsigned long status = KVNOERROR;
        entries_.emplace(acl_, &status, level);
        if (status != KVNOERROR) {
            entries_.reset();
            return KVSTATUS(status);
        }
        entriesLevel_ = level;
        entriesChanges_ = mark_->changes;
    }
    *list = &*entries_;
    return KVNOERROR;
}

// Must follow each successful change to the entries. It flags the cached array but does not free
// it, so a loop running over that array may go on, and the raised count also outdates the
// remembered default level.
void KVACL::MarkEntriesModified() {
    if (entries_)
        entries_->SetModified();
    kvacl::Changed(mark_);
}

int KVACL::IsDefault(const KVString &name) {
    return kvacl::IsDefaultName(defaultName_, name);
}

// Looks through the cached entries for a name, or for the default entry when name is null. The
// name is made canonical first so that it compares with the names in the list. A miss returns
// plain KVERR_NOT_FOUND, and the caller decides how to report it.
KVSTATUS KVACL::FindEntry(ListUse use, const KVString *name, KVACLEntry *entry) {
    char canonical[ACL_MAX_NAME + 1] = "";
    if (name != nullptr)
        if (KVSTATUS status = kvacl::Canonical(*name, canonical))
            return status;
    KVACLEntryArray *list = nullptr;
    if (KVSTATUS status = EntryList(use, KVACLLEVEL_NOACCESS, &list))
        return status;
    const KVString wanted(reinterpret_cast<const int *>(canonical));
    for (unsigned long i = 0; i < list->GetCount(); ++i) {
        KVACLEntry found = (*list)[i];
        if (name != nullptr ? KVStringCompare(found.GetName(), wanted, 0) == 0
                            : IsDefault(found.GetName()) != 0) {
            *entry = found;
            return KVNOERROR;
        }
    }
    return KVERR_NOT_FOUND;
}

// --- Entries and levels -----------------------------------------------------------------------

KVSTATUS KVACL::AddCanonical(const KVString &name, KVACLLEVEL level, KVACLEntry *entry) {
    char canonical[ACL_MAX_NAME + 1];
    if (KVSTATUS status = kvacl::Canonical(name, canonical))
        return KVReturnError(status);
    const STATUS status = ACLAddEntry(acl_, canonical, WORD(level), nullptr, 0);
    if (status != NOERROR)
        return KVReturnError(KVMakeKVSTATUS(status));
    MarkEntriesModified();
    // An out-entry that already names an entry is left as it is.
    if (entry != nullptr && entry->IsNull())
        return KVReturnError(
            entry->CreateACLEntryBody(acl_, KVString(reinterpret_cast<const int *>(canonical)), level));
    return KVNOERROR;
}

KVSTATUS KVACL::CreateEntry(const KVString &name, KVACLLEVEL level, KVACLEntry *entry) {
    if (name.IsNull())
        return KVReturnError(KVERR_NULL_STRING_PARAMETER);
    if (!ValidLevel(level))
        return KVReturnError(KVERR_INVALID_PARAMETER);
    if (acl_ == NULLHANDLE)
        return KVReturnError(KVERR_ACL_CLOSED);
    return AddCanonical(name, level, entry);
}

KVSTATUS KVACL::CreateEntry(const KVACLEntry &from, KVACLEntry *entry) {
    if (acl_ == NULLHANDLE)
        return KVReturnError(KVERR_ACL_CLOSED);
    if (from.IsNull())
        return KVReturnError(KVERR_UNINITIALIZED_OBJECT_PARAMETER);
    // Only the name and the level are carried over; the out-entry names the
    // entry just made, as CreateEntry by name leaves it.
    return AddCanonical(from.GetName(), from.GetAccessLevel(), entry);
}

KVSTATUS KVACL::DeleteEntry(const KVString &name) {
    if (name.IsNull())
        return KVReturnError(KVERR_NULL_STRING_PARAMETER);
    if (acl_ == NULLHANDLE)
        return KVReturnError(KVERR_ACL_CLOSED);
    // The default entry cannot be removed. The caller gets a warning rather than an error, and the
    // list is unchanged.
    if (IsDefault(name))
        return KVWARN_CANNOT_DELETE_DEFAULT_ENTRY;
    char canonical[ACL_MAX_NAME + 1];
    if (KVSTATUS status = kvacl::Canonical(name, canonical))
        return KVReturnError(status);
    const STATUS status = ACLDeleteEntry(acl_, canonical);
    if (status != NOERROR)
        return KVReturnError(KVMakeKVSTATUS(status));
    MarkEntriesModified();
    return KVNOERROR;
}

KVSTATUS KVACL::DeleteEntry(const KVACLEntry &entry) {
    if (entry.IsNull())
        return KVReturnError(KVERR_UNINITIALIZED_OBJECT_PARAMETER);
    if (acl_ == NULLHANDLE)
        return KVReturnError(KVERR_ACL_CLOSED);
    const KVString name = entry.GetName();
    if (name.IsNull())
        return KVReturnError(KVERR_NULL_STRING_PARAMETER);
    return DeleteEntry(name);
}

// Removes all entries but the default one from the list in memory. If a deletion fails the loop
// stops, and the entries removed before it stay removed.
KVSTATUS KVACL::DeleteAllEntries() {
    if (acl_ == NULLHANDLE)
        return KVReturnError(KVERR_ACL_CLOSED);
    KVACLEntryArray *list = nullptr;
    if (KVSTATUS status = EntryList(ListUse::kRefreshed, KVACLLEVEL_NOACCESS, &list))
        return status;
    // The loop runs over the array read beforehand, so deleting from acl_ does not shift the
    // index. MarkEntriesModified leaves that array in place until the reset after the loop.
    for (unsigned long i = 0; i < list->GetCount(); ++i) {
        KVString name = (*list)[i].GetName();
        if (IsDefault(name))
            continue;
        const STATUS status = ACLDeleteEntry(acl_, name.GetBuf());
        if (status != NOERROR)
            return KVReturnError(KVMakeKVSTATUS(status));
        MarkEntriesModified();
    }
    entries_.reset();
    return KVNOERROR;
}

KVSTATUS KVACL::GetEntry(const KVString &name, KVACLEntry *entry) {
    if (entry == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    if (name.IsNull())
        return KVReturnError(KVERR_NULL_STRING_PARAMETER);
    if (acl_ == NULLHANDLE)
        return KVReturnError(KVERR_ACL_CLOSED);
    const KVSTATUS status = FindEntry(ListUse::kRefreshed, &name, entry);
    return status == KVERR_NOT_FOUND ? KVReturnError(status) : status;
}

KVSTATUS KVACL::GetDefaultEntry(KVACLEntry *entry) {
    if (entry == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    if (acl_ == NULLHANDLE)
        return KVReturnError(KVERR_ACL_CLOSED);
    const KVSTATUS status = FindEntry(ListUse::kRefreshed, nullptr, entry);
    return status == KVERR_NOT_FOUND ? KVReturnError(status) : status;
}

KVSTATUS KVACL::GetEntries(KVACLEntryArray *entries, KVACLLEVEL level) {
    if (acl_ == NULLHANDLE)
        return KVReturnError(KVERR_ACL_CLOSED);
    if (entries == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    // The caller's array is emptied before the read, so a failed read does not leave entries from
    // an earlier call in it.
    entries->CleanUpObjects();
    KVACLEntryArray *list = nullptr;
    if (KVSTATUS status = EntryList(ListUse::kRefreshed, level, &list))
        return status;
    *entries = *list;
    entries_.reset();
    return KVNOERROR;
}

// Has no status to return, so failures are thrown: a null name, a closed list, or a name without
// an entry, which throws KVERR_NOT_FOUND.
KVACLLEVEL KVACL::GetAccessLevel(const KVString &name) {
    if (name.IsNull())
        throw KVERR_NULL_STRING_PARAMETER;
    if (acl_ == NULLHANDLE)
        throw KVERR_ACL_CLOSED;
    KVACLEntry found;
    if (KVSTATUS status = FindEntry(ListUse::kRefreshed, &name, &found))
        throw status;
    return found.GetAccessLevel();
}

KVSTATUS KVACL::SetAccessLevel(const KVString &name, KVACLLEVEL level) {
    if (name.IsNull())
        return KVReturnError(KVERR_NULL_STRING_PARAMETER);
    if (!ValidLevel(level))
        return KVReturnError(KVERR_INVALID_PARAMETER);
    if (acl_ == NULLHANDLE)
        return KVReturnError(KVERR_ACL_CLOSED);
    char canonical[ACL_MAX_NAME + 1];
    if (KVSTATUS status = kvacl::Canonical(name, canonical))
        return KVReturnError(status);
    const STATUS status = ACLUpdateEntry(acl_, canonical, ACL_UPDATE_LEVEL, nullptr, WORD(level), nullptr, 0);
    // A missing entry is reported with the same KVERR_NOT_FOUND that GetEntry gives; this method
    // does not create one.
    if (status != NOERROR)
        return KVReturnError(ERR(status) == ERR_ACL_ENTRY_NOT_FOUND ? KVERR_NOT_FOUND
                                                                    : KVMakeKVSTATUS(ERR(status)));
    MarkEntriesModified();
    return KVNOERROR;
}

KVACLLEVEL KVACL::GetDefaultAccessLevel() {
    if (acl_ == NULLHANDLE)
        throw KVERR_ACL_CLOSED;
    // The level this object set, while nothing has changed the list since.
    if (defaultKnown_ && defaultChanges_ == mark_->changes)
        return defaultLevel_;
    KVACLEntry found;
    if (KVSTATUS status = FindEntry(ListUse::kRefreshed, nullptr, &found))
        throw status;
    return found.GetAccessLevel();
}

KVSTATUS KVACL::SetDefaultAccessLevel(KVACLLEVEL level) {
    if (!ValidLevel(level))
        return KVReturnError(KVERR_INVALID_PARAMETER);
    if (acl_ == NULLHANDLE)
        return KVReturnError(KVERR_ACL_CLOSED);
    // A null name addresses the default entry, so its text does not have to be looked up.
    const STATUS status = ACLUpdateEntry(acl_, nullptr, ACL_UPDATE_LEVEL, nullptr, WORD(level), nullptr, 0);
    if (status != NOERROR)
        return KVReturnError(KVMakeKVSTATUS(status));
    MarkEntriesModified();
    defaultLevel_ = level;
    defaultSet_ = 1;
    defaultKnown_ = 1;
    // Taken after MarkEntriesModified has raised the count. If the count goes from 4 to 5 here, 5
    // is remembered, and GetDefaultAccessLevel trusts defaultLevel_ until another change makes it
    // 6. Taken earlier, the value would be stale at once.
    defaultChanges_ = mark_->changes;
    return KVNOERROR;
}

// --- Settings -------------------------------------------------------------------------------

int KVACL::GetUniformAccess() {
    if (acl_ == NULLHANDLE)
        throw KVERR_ACL_CLOSED;
    DWORD flags = 0;
    const STATUS status = ACLGetFlags(acl_, &flags);
    if (status != NOERROR)
        throw KVMakeKVSTATUS(status);
    flags_ = flags;
    return (flags & ACL_UNIFORM_ACCESS) ? 1 : 0;
}

KVSTATUS KVACL::SetUniformAccess(int on) {
    if (acl_ == NULLHANDLE)
        return KVReturnError(KVERR_ACL_CLOSED);
    DWORD flags = 0;
    STATUS status = ACLGetFlags(acl_, &flags);
    if (status == NOERROR) {
        // The current flags are read first and one bit is changed, so the list's other flags
        // survive the write.
        flags = on ? flags | ACL_UNIFORM_ACCESS : flags & ~DWORD(ACL_UNIFORM_ACCESS);
        status = ACLSetFlags(acl_, flags);
    }
    if (status != NOERROR)
        return KVReturnError(KVMakeKVSTATUS(status));
    flags_ = flags;
    return KVNOERROR;
}

KVString KVACL::GetAdminServer() const {
    if (acl_ == NULLHANDLE)
        throw KVERR_ACL_CLOSED;
    char server[ACL_MAX_NAME + 1] = "";
    const STATUS status = ACLGetAdminServer(acl_, server);
    if (status != NOERROR)
        throw KVMakeKVSTATUS(status);
    // An empty server name comes back as a default-constructed KVString.
    return server[0] == '\0' ? KVString() : KVString(reinterpret_cast<const int *>(server));
}

KVSTATUS KVACL::SetAdminServer() {
    if (acl_ == NULLHANDLE)
        return KVReturnError(KVERR_ACL_CLOSED);
    const STATUS status = ACLSetAdminServer(acl_, "");
    return status != NOERROR ? KVReturnError(KVMakeKVSTATUS(status)) : KVNOERROR;
}

KVSTATUS KVACL::SetAdminServer(const KVString &server) {
    if (server.IsNull())
        return KVReturnError(KVERR_NULL_STRING_PARAMETER);
    if (acl_ == NULLHANDLE)
        return KVReturnError(KVERR_ACL_CLOSED);
    char canonical[ACL_MAX_NAME + 1];
    if (KVSTATUS status = kvacl::Canonical(server, canonical))
        return KVReturnError(status);
    const STATUS status = ACLSetAdminServer(acl_, canonical);
    return status != NOERROR ? KVReturnError(KVMakeKVSTATUS(status)) : KVNOERROR;
}

// --- Roles ------------------------------------------------------------------------------------

KVSTATUS KVACL::IsRoleNameValid(KVString name) {
    return kvacl::CheckRoleName(name);
}

// Searches the slots from first upwards for the bracketed name. Lookups start at 0, while deleting
// and renaming start at ACL_FIRST_ROLE_SLOT, so those two cannot touch a lower slot. A miss gives
// KVERR_NOT_FOUND, which is kept apart from a slot that could not be read.
KVSTATUS KVACL::FindRoleSlot(const KVString &name, WORD first, WORD *slot) {
    const KVString wanted = Bracketed(name);
    for (WORD i = first; i < MAX_NUM_OF_ROLES; ++i) {
        char text[ACL_MAX_NAME + 1] = "";
        const STATUS status = ACLGetPrivName(acl_, i, text);
        // The platform's not-found status marks the end of the slots and ends the search without
        // being an error.
        if (ERR(status) == ERR_ACL_ENTRY_NOT_FOUND)
            break;
        if (status != NOERROR)
            return KVMakeKVSTATUS(ERR(status));
        if (IsRoleSlotText(text) &&
            KVStringCompare(KVString(reinterpret_cast<const int *>(text)), wanted, 0) == 0) {
            *slot = i;
            return KVNOERROR;
        }
    }
    return KVERR_NOT_FOUND;
}

int KVACL::IsRoleInList(KVString name) {
    WORD slot = 0;
    const KVSTATUS status = FindRoleSlot(name, 0, &slot);
    // A slot that cannot be read is a failure, not an answer.
    if (status != KVNOERROR && status != KVERR_NOT_FOUND)
        throw status;
    return status == KVNOERROR;
}

KVSTATUS KVACL::CreateRole(const KVString &name) {
    if (name.IsNull())
        return KVReturnError(KVERR_NULL_STRING_PARAMETER);
    if (acl_ == NULLHANDLE)
        return KVReturnError(KVERR_ACL_CLOSED);
    if (KVSTATUS status = IsRoleNameValid(name))
        return status;
    // Takes the first slot whose text is empty, so slots freed by DeleteRole are used again. If
    // there is none, the method ends with a warning and the list is unchanged.
    for (WORD slot = ACL_FIRST_ROLE_SLOT; slot < MAX_NUM_OF_ROLES; ++slot) {
        char text[ACL_MAX_NAME + 1] = "";
        STATUS status = ACLGetPrivName(acl_, slot, text);
        if (ERR(status) == ERR_ACL_ENTRY_NOT_FOUND)
            break;
        if (status != NOERROR)
            return KVReturnError(KVMakeKVSTATUS(status));
        if (text[0] != '\0')
            continue;
        // The name is stored without brackets, although FindRoleSlot reads it back with them.
        if ((status = ACLSetPrivName(acl_, slot, name.GetBuf())) != NOERROR)
            return KVReturnError(KVMakeKVSTATUS(status));
        if (roles_)
            roles_->SetModified();
        return KVNOERROR;
    }
    return KVWARN_TOO_MANY_ROLES;
}

KVSTATUS KVACL::DeleteRole(const KVString &name) {
    if (name.IsNull())
        return KVReturnError(KVERR_NULL_STRING_PARAMETER);
    if (acl_ == NULLHANDLE)
        return KVReturnError(KVERR_ACL_CLOSED);
    if (KVSTATUS status = IsRoleNameValid(name))
        return status;
    WORD slot = 0;
    if (KVSTATUS status = FindRoleSlot(name, ACL_FIRST_ROLE_SLOT, &slot))
        return KVReturnError(status);
    // The platform takes the freed slot's bit from every entry, so a role
    // made later in the slot is held by no one.
    const STATUS status = ACLSetPrivName(acl_, slot, "");
    if (status != NOERROR)
        return KVReturnError(KVMakeKVSTATUS(status));
    if (roles_)
        roles_->SetModified();
    // Entries read earlier may still show the deleted role, so they are outdated as well as the
    // role array.
    MarkEntriesModified();
    return KVNOERROR;
}

KVSTATUS KVACL::RenameRole(const KVString &oldName, const KVString &newName) {
    if (oldName.IsNull() || newName.IsNull())
        return KVReturnError(KVERR_NULL_STRING_PARAMETER);
    if (KVSTATUS status = IsRoleNameValid(oldName))
        return status;
    if (KVSTATUS status = IsRoleNameValid(newName))
        return status;
    if (acl_ == NULLHANDLE)
        return KVReturnError(KVERR_ACL_CLOSED);
    WORD slot = 0;
    if (KVSTATUS status = FindRoleSlot(oldName, ACL_FIRST_ROLE_SLOT, &slot))
        return KVReturnError(status);
    // The role keeps its slot and only the text changes, so entries that hold the role go on
    // holding it under the new name.
    const STATUS status = ACLSetPrivName(acl_, slot, newName.GetBuf());
    if (status != NOERROR)
        return KVReturnError(KVMakeKVSTATUS(status));
    if (roles_)
        roles_->SetModified();
    // The entries read before hold the role under its old name.
    MarkEntriesModified();
    return KVNOERROR;
}

KVSTATUS KVACL::GetRoles(KVACLRoleArray *roles) {
    if (roles == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    *roles = KVACLRoleArray();
    if (acl_ == NULLHANDLE)
        return KVReturnError(KVERR_ACL_CLOSED);
    if (roles_ && roles_->IsModified())
        roles_.reset();
    if (!roles_) {
        unsigned long status = KVNOERROR;
        roles_.emplace(acl_, &status);
        if (status != KVNOERROR) {
            roles_.reset();
            return KVReturnError(KVSTATUS(status));
        }
    }
    *roles = *roles_;
    roles_.reset();
    return KVNOERROR;
}

// Collects the names of the entries that hold a role. The role must exist in the list, or the
// result is KVERR_NOT_FOUND; a role that exists but has no holder gives KVWARN_NOT_FOUND and an
// empty text.
KVSTATUS KVACL::GetRoleMembers(const KVString &name, KVText *members) {
    if (name.IsNull())
        return KVReturnError(KVERR_NULL_STRING_PARAMETER);
    if (members == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    // Emptied ahead of the remaining checks, so an error further down leaves no names from an
    // earlier call.
    if (members->GetCount() > 0)
        members->DeleteAll();
    if (KVSTATUS status = IsRoleNameValid(name))
        return status;
    if (acl_ == NULLHANDLE)
        return KVReturnError(KVERR_ACL_CLOSED);
    WORD slot = 0;
    if (KVSTATUS status = FindRoleSlot(name, 0, &slot))
        return KVReturnError(status);
    KVACLEntryArray *list = nullptr;
    // Rebuilt rather than refreshed, so the roles are read from the list as it is now and not from
    // an array made before.
    if (KVSTATUS status = EntryList(ListUse::kRebuilt, KVACLLEVEL_NOACCESS, &list))
        return status;
    KVText found;
    bool any = false;
    for (unsigned long i = 0; i < list->GetCount(); ++i) {
        KVACLEntry entry = (*list)[i];
        KVACLRoleArray held;
        // An entry whose roles cannot be obtained is passed over, and the search goes on with the
        // next.
        if (entry.GetRoles(&held) != KVNOERROR)
            continue;
        for (unsigned long r = 0; r < held.GetCount(); ++r) {
            if (KVStringCompare(held[r], name, 0) == 0) {
                if (KVSTATUS status = found.Append(entry.GetName()))
                    return KVReturnError(status);
                any = true;
                // One match is enough; stopping here keeps an entry's name from being added twice.
                break;
            }
        }
    }
    if (list->GetCount() == 0)
        entries_.reset();
    *members = found;
    return any ? KVNOERROR : KVWARN_NOT_FOUND;
}

// --- The database's list -----------------------------------------------------------------

KVSTATUS KVDatabaseBody::GetACL(KVACL *acl) {
    if (!IsOpen())
        return KVReturnError(KVERR_DATABASE_CLOSED);
    if (acl == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    if (acl_ != nullptr)
        return KVReturnError(KVERR_ACL_OBJECT_ALREADY_EXISTS);
    return acl->Assign(this); // which links acl when it succeeds
}

// Checks the body before using it, then leaves the remaining checks and the linking to
// KVDatabaseBody::GetACL.
KVSTATUS KVDatabase::GetACL(KVACL *acl) {
    if (KVSTATUS status = CheckBodyStatus())
        return status;
    return GetDatabaseBody()->GetACL(acl);
}
