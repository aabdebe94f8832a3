// The session's door to databases: database handles by path, by replica ID
// and around an open platform database, their bodies listed by the session;
// directory and address-book listings; deletion and compaction.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "folio/os.h"
#include "folio/status.h"
#include "folio/vdb.h"
#include "kvapi/database/dbarray.h"
#include "kvapi/database/kvdb.h"
#include "kvapi/foundation/kvsession.h"

// Turns paths, replica IDs and platform handles into database bodies that the session lists and
// the caller's KVDatabase refers to. The text and replica ID overloads end in the overload taking
// a path and a server, which makes the body and lists it; the handle overload wraps a database
// that is already open. Array bodies reach the list through HandOutArray. Link look-ups remember
// recent bodies by replica ID in linkTargets_ without keeping them alive, so IsHeldLinkTarget has
// to confirm a remembered body against objects_ before it is used.
KVSTATUS KVFolioSession::GetDatabase(const KVString &path, KVDatabase *database, const KVString &server) {
    if (!IsInitialized())
        return KVReturnError(KVERR_SESSION_NOT_INITIALIZED);
    if (database == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    if (KVSTATUS status = database->CreateDatabaseBody(this, path, server))
        return status;
    return AddObjectToList(database->GetDatabaseBody());
}

KVSTATUS KVFolioSession::GetDatabase(const char *path, KVDatabase *database, const KVString &server) {
    // The path becomes a string only in a started library.
    if (!IsInitialized())
        return KVReturnError(KVERR_SESSION_NOT_INITIALIZED);
    return GetDatabase(KVString(path), database, server);
}

KVSTATUS KVFolioSession::GetDatabase(const KVString &path, KVDatabase *database) {
    if (!IsInitialized())
        return KVReturnError(KVERR_SESSION_NOT_INITIALIZED);
    return GetDatabase(path, database, KVString());
}

KVSTATUS KVFolioSession::GetDatabase(const char *path, KVDatabase *database) {
    if (!IsInitialized())
        return KVReturnError(KVERR_SESSION_NOT_INITIALIZED);
    return GetDatabase(KVString(path), database, KVString());
}

// Wraps a database that the caller has opened. The path is asked of the handle itself, so it
// cannot disagree with the database behind it.
KVSTATUS KVFolioSession::GetDatabase(DHANDLE hDb, KVDatabase *database) {
    if (!IsInitialized())
        return KVReturnError(KVERR_SESSION_NOT_INITIALIZED);
    if (hDb == 0)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    if (database == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    char netpath[KVMAXPATH];
    netpath[0] = '\0';
    STATUS platformStatus = VDBDbPathGet(hDb, netpath, nullptr);
    if (platformStatus != NOERROR)
        return KVReturnError(KVMakeKVSTATUS(platformStatus));

    uint32_t status = KVNOERROR;
    // The constructor reports failure through status, so a body exists either way and has to be
    // deleted below when status is set.
    auto *body = new KVDatabaseBody(this, netpath, hDb, &status);
    if (status == KVNOERROR) {
        // AddObjectToList may return its failure or throw it; both forms end up in status so that
        // the same cleanup runs.
        try {
            status = AddObjectToList(body);
        } catch (KVSTATUS thrown) {
            status = thrown;
        }
        // A body that cannot be listed gives the platform handle back
        // unclosed: the caller still owns it.
        if (status != KVNOERROR)
            body->Reset();
    }
    // Also reached when the constructor failed. The handle is assigned after this test, so a
    // failed call leaves the caller's KVDatabase as it was.
    if (status != KVNOERROR) {
        delete body;
        return KVReturnError(status);
    }
    *database = body;
    return KVNOERROR;
}

// --- Databases by replica ID, listings, deletion and compaction ------------------------

namespace {

// The kinds a directory listing accepts: databases and/or templates,
// optionally with the subdirectories.
bool ValidListingKinds(uint16_t kinds) {
    // The first test refuses unknown bits, the second a value that names no kind of file:
    // KVDBARRAY_SUBDIRECTORIES alone fails.
    return (kinds & ~(KVDBARRAY_DATABASES | KVDBARRAY_TEMPLATES | KVDBARRAY_SUBDIRECTORIES)) == 0 &&
           (kinds & (KVDBARRAY_DATABASES | KVDBARRAY_TEMPLATES)) != 0;
}

} // namespace

// Opens a directory, the local data directory or the server's, as a platform database, finds the
// replica ID in it and passes the resulting path to the path overload. The null test of database
// is left to that overload, so it happens after the search.
KVSTATUS KVFolioSession::GetDatabase(const tagTIMEDATE &replicaID, KVDatabase *database,
                                     const KVString &server) {
    if (!IsInitialized())
        return KVReturnError(KVERR_SESSION_NOT_INITIALIZED);
    char path[KVMAXPATH];
    path[0] = '\0';
    // The data directory of this machine answers its length, not a status.
    STATUS status = NOERROR;
    if (server.IsNull())
        OSGetDataDirectory(path);
    else
        status = OSPathNetConstruct(portName_.GetTextPtr(), server.GetTextPtr(), "", path);
    if (status != NOERROR)
        return KVReturnError(KVMakeKVSTATUS(status));
    DHANDLE hDir = 0;
    status = VDBDbOpen(path, &hDir);
    if (status != NOERROR)
        return KVReturnError(KVMakeKVSTATUS(status));
    // path named the directory until now; the same buffer receives the path of the database found.
    status = VDBDbLocateByReplicaID(hDir, &replicaID, path, sizeof path);
    // Closed before the status is tested, so that the directory handle is released when the search
    // fails too.
    VDBDbClose(hDir);
    if (status != NOERROR)
        return KVReturnError(KVMakeKVSTATUS(status));
    // The cast selects the KVString constructor for const int *, not the const char * one that the
    // text overloads use.
    return GetDatabase(KVString(reinterpret_cast<const int *>(path)), database, server);
}

KVSTATUS KVFolioSession::GetDatabases(KVDatabaseArray *array, const KVString &server,
                                      const KVString &directory, uint16_t kinds) {
    if (!IsInitialized())
        return KVReturnError(KVERR_SESSION_NOT_INITIALIZED);
    if (array == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    if (!ValidListingKinds(kinds))
        return KVReturnError(KVERR_INVALID_PARAMETER);
    uint32_t status = KVNOERROR;
    auto *body = new KVDatabaseArrayBody(this, server, directory, kinds, &status);
    // Ownership of body passes on here even when its constructor set a failing status.
    return HandOutArray(body, status, array);
}

KVSTATUS KVFolioSession::GetAddressBooks(KVDatabaseArray *array, const KVString &server) {
    if (!IsInitialized())
        return KVReturnError(KVERR_SESSION_NOT_INITIALIZED);
    if (array == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    uint32_t status = KVNOERROR;
    auto *body = new KVDatabaseArrayBody(this, server, &status);
    return HandOutArray(body, status, array);
}

// Takes over body, which ends up either listed and assigned to array or deleted. KVWARN_NOT_FOUND
// counts as a usable result: the array is still handed out, and the warning is returned without
// KVReturnError.
KVSTATUS KVFolioSession::HandOutArray(KVDatabaseArrayBody *body, KVSTATUS status, KVDatabaseArray *array) {
    if (status != KVNOERROR && status != KVWARN_NOT_FOUND) {
        delete body;
        return KVReturnError(status);
    }
    KVSTATUS listed;
    // A thrown failure must reach the delete below as well, or the body would be left without an
    // owner.
    try {
        listed = AddObjectToList(body);
    } catch (KVSTATUS thrown) {
        listed = thrown;
    }
    if (listed != KVNOERROR) {
        delete body;
        return KVReturnError(listed);
    }
    *array = body;
    return status;
}

KVSTATUS KVFolioSession::DeleteDatabase(const KVString &path, const KVString &server) {
    if (!IsInitialized())
        return KVReturnError(KVERR_SESSION_NOT_INITIALIZED);
    char netpath[KVMAXPATH];
    // Refuses a null path or an embedded NUL byte before anything is deleted.
    KVSTATUS status = ConstructNetPathname(path, server, netpath);
    if (status != KVNOERROR)
        return KVReturnError(status);
    STATUS platformStatus = VDBDbDelete(netpath);
    if (platformStatus != NOERROR)
        return KVReturnError(KVMakeKVSTATUS(platformStatus));
    return KVNOERROR;
}

// The order of steps matters: the body is closed so that the platform can delete the database,
// then it is unlisted, and DeleteBody comes last. When VDBDbDelete fails the method returns before
// unlisting, so the body stays in the session's list and attached to database.
KVSTATUS KVFolioSession::DeleteDatabase(KVDatabase *database) {
    if (!IsInitialized())
        return KVReturnError(KVERR_SESSION_NOT_INITIALIZED);
    if (database == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    if (database->IsNull())
        return KVReturnError(KVERR_UNINITIALIZED_OBJECT_PARAMETER);
    KVDatabaseBody *body = database->GetDatabaseBody();
    try {
        body->Close();
    } catch (KVSTATUS) {
        // The deletion below tells whether the database is still in use.
    }
    STATUS platformStatus = VDBDbDelete(body->GetNetpath());
    if (platformStatus != NOERROR)
        return KVReturnError(KVMakeKVSTATUS(platformStatus));
    KVSTATUS removed = objects_.RemoveObject(body);
    KVAssert(removed == KVNOERROR, "error == 0", "sources/session", 1735);
    database->DeleteBody();
    return KVNOERROR;
}

// Mind the parameter order: after precedes before, the reverse of the order in sizes. Either
// pointer may be null when the caller has no use for that size.
KVSTATUS KVFolioSession::CompactDatabase(const KVString &path, uint32_t *after, uint32_t *before) const {
    if (!IsInitialized())
        return KVReturnError(KVERR_SESSION_NOT_INITIALIZED);
    if (path.IsNull())
        return KVReturnError(KVERR_NULL_STRING_PARAMETER);
    DWORD sizes[2] = {0, 0};
    STATUS status = VDBDbCompact(path.GetTextPtr(), 0, sizes);
    if (status != NOERROR)
        return KVReturnError(KVMakeKVSTATUS(status));
    // The platform answers the size before, then the size after.
    if (before != nullptr)
        *before = sizes[0];
    if (after != nullptr)
        *after = sizes[1];
    return KVNOERROR;
}

// Refuses remote and open databases with the platform's own error codes, so the path overload is
// reached for closed local ones.
KVSTATUS KVFolioSession::CompactDatabase(const KVDatabase &database, uint32_t *after,
                                         uint32_t *before) const {
    if (!IsInitialized())
        return KVReturnError(KVERR_SESSION_NOT_INITIALIZED);
    if (database.IsNull())
        return KVReturnError(KVERR_UNINITIALIZED_OBJECT_PARAMETER);
    // IsRemote can throw. A status thrown by the KVReturnError inside the try also lands in the
    // catch and is passed through KVReturnError once more.
    try {
        if (database.IsRemote())
            return KVReturnError(KVMakeKVSTATUS(ERR_COMPACT_REMOTE));
    } catch (KVSTATUS status) {
        return KVReturnError(status);
    }
    if (database.IsOpen())
        return KVReturnError(KVMakeKVSTATUS(ERR_COMPACT_OPEN));
    return CompactDatabase(database.GetFilepath(), after, before);
}

// --- Link look-ups ---------------------------------------------------------------------

struct KVFolioSession::LinkTargets {
    // A body remembered without being counted (its handles decide its
    // life), recognised again only while the session lists it at the same
    // place under the same path.
    struct Remembered {
        // May point at a body that no longer exists: compare it, but do not dereference it until
        // IsHeldLinkTarget has accepted it.
        KVDatabaseBody *body = nullptr;
        std::string path;
        void Set(KVDatabaseBody *to) {
            body = to;
            // The text is copied, because the body and its own path may be gone by the time the
            // two are compared.
            path = to != nullptr ? to->GetNetpath() : "";
        }
    };
    struct Entry {
        tagTIMEDATE replicaID;
        Remembered linked; // the body last handed out for links
        Remembered held;   // a body the program holds open
    };
    std::vector<Entry> entries; // least recently asked first

    // The entry of the replica ID, made most recent (made anew when there
    // is none, the least recent forgotten past the bound).
    Entry &Of(const tagTIMEDATE &replicaID) {
        for (auto at = entries.begin(); at != entries.end(); ++at) {
            if (std::memcmp(&at->replicaID, &replicaID, sizeof replicaID) == 0) {
                // Moves the entry found to the end and closes the gap: asking for B in A, B, C
                // gives A, C, B.
                std::rotate(at, at + 1, entries.end());
                return entries.back();
            }
        }
        // Room is made before the push, so the vector does not grow past kLinkTargetsKept. The
        // front entry is the one asked longest ago.
        if (entries.size() >= kLinkTargetsKept)
            entries.erase(entries.begin());
        entries.push_back(Entry());
        entries.back().replicaID = replicaID;
        return entries.back();
    }
};

// Hands out the remembered body again while it still qualifies, which saves opening and searching
// the data directory. Requests that name a server bypass the memory, since IsHeldLinkTarget
// accepts local databases only.
KVSTATUS KVFolioSession::GetLinkTargetDatabase(const tagTIMEDATE &replicaID, KVDatabase *database,
                                               const KVString &server) {
    if (!IsInitialized())
        return KVReturnError(KVERR_SESSION_NOT_INITIALIZED);
    if (database == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    if (!server.IsNull())
        return GetDatabase(replicaID, database, server);
    if (linkTargets_ == nullptr)
        linkTargets_ = new LinkTargets;
    // This reference points into the entries vector, so it holds just until the next call of Of or
    // ForgetLinkTargets.
    LinkTargets::Remembered &linked = linkTargets_->Of(replicaID).linked;
    if (linked.body != nullptr && IsHeldLinkTarget(linked.body, linked.path.c_str())) {
        *database = linked.body;
        return KVNOERROR;
    }
    // Cleared before the look-up, so that a failure leaves no stale body behind.
    linked.Set(nullptr);
    KVSTATUS status = GetDatabase(replicaID, database, server);
    // The body need not be open yet. Until it is open in the way IsHeldLinkTarget demands, the
    // next call for this ID searches again.
    if (status == KVNOERROR)
        linked.Set(database->GetDatabaseBody());
    return status;
}

// Searches the bodies the session already lists and opens nothing. The match is kept in held,
// apart from linked, so a repeated question can skip the search.
KVSTATUS KVFolioSession::GetOpenLinkTarget(const tagTIMEDATE &replicaID, KVDatabase *database) {
    if (!IsInitialized())
        return KVReturnError(KVERR_SESSION_NOT_INITIALIZED);
    if (database == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    if (linkTargets_ == nullptr)
        linkTargets_ = new LinkTargets;
    LinkTargets::Remembered &held = linkTargets_->Of(replicaID).held;
    if (held.body == nullptr || !IsHeldLinkTarget(held.body, held.path.c_str())) {
        held.Set(nullptr);
        // The first match ends the loop through the test of held.body, so the body nearest the
        // front of the list is taken.
        for (KVFolioClass *at = objects_.GetFirst(); at != nullptr && held.body == nullptr;
             at = objects_.GetNext(at)) {
            // The list holds other kinds of objects too; this test is what makes the static_cast
            // below valid.
            if (at->GetClassID() != KVCLASSID_DatabaseBody)
                continue;
            auto *body = static_cast<KVDatabaseBody *>(at);
            // Given the body's own path, the path comparison passes trivially; what counts here is
            // how and where the body is open.
            if (!IsHeldLinkTarget(body, body->GetNetpath()))
                continue;
            try {
                const tagTIMEDATE id = body->GetReplicaID();
                if (std::memcmp(&id, &replicaID, sizeof id) == 0)
                    held.Set(body);
            } catch (KVSTATUS) {
                // A database that cannot say is not taken.
            }
        }
        // Finding nothing is an ordinary answer, so it is returned without KVReturnError and
        // cannot throw.
        if (held.body == nullptr)
            return KVWARN_NOT_FOUND;
    }
    *database = held.body;
    return KVNOERROR;
}

// Being listed is not enough: a new body may have been made at the address of one that is gone.
// The class and path tests reject such a body unless it stands for the same path.
bool KVFolioSession::IsHeldLinkTarget(const KVDatabaseBody *body, const char *path) const {
    // Listed by this session still: the pointer is compared before the
    // body is touched, since a body let go since is gone.
    KVFolioClass *at = objects_.GetFirst();
    while (at != nullptr && at != body)
        at = objects_.GetNext(at);
    if (at == nullptr || body->GetClassID() != KVCLASSID_DatabaseBody ||
        std::strcmp(path, body->GetNetpath()) != 0)
        return false;
    // Open as a link look-up would open it: as the session's user with its
    // default flags, on this machine.
    if (!body->IsOpenAsSessionUser() || body->GetDatabaseOpenFlags() != GetDatabaseOpenFlags())
        return false;
    try {
        return !body->IsRemote();
    } catch (KVSTATUS) {
        return false;
    }
}

// Drops the remembered pointers, not the bodies. The null pointer makes the next link look-up
// build an empty LinkTargets.
void KVFolioSession::ForgetLinkTargets() {
    delete linkTargets_;
    linkTargets_ = nullptr;
}
