// The database body: construction, opening and closing, the dependent-object
// list, and the notes and documents of the database.
#include <cstring>

#include "folio/idtable.h"
#include "folio/ns.h"
#include "folio/os.h"
#include "folio/status.h"
#include "folio/time.h"
#include "folio/vdb.h"
#include "kvdb.h"
#include "kvidtab.h"
#include "kvnote.h"

namespace {

const char kSourceName[] = "sources/kvdbbody";

// A path (or one of its parts) that does not fit its field is the caller's
// over-long text.
KVSTATUS PathStatus(KVSTATUS status) {
    // Every other status passes through unchanged, KVNOERROR included, so callers can wrap a
    // result without testing it first.
    if (status == ERR_NETPATH_TOO_LONG || status == ERR_PATH_TOO_LONG)
        return KVERR_STRING_TOO_LONG;
    return status;
}

// Makes name canonical into *canonical and tells whether it is, canonically,
// the session's own user.
KVSTATUS CompareWithUser(KVFolioSession *session, const KVString &name, KVString *canonical, int *same) {
    KVString user;
    KVSTATUS status = session->CanonicalizeName(name, canonical);
    if (status == KVNOERROR)
        status = session->CanonicalizeName(session->GetUserName(), &user);
    // Both names are compared in canonical form, so two spellings of one name match. *same is
    // written only on success; callers set it to 0 beforehand.
    if (status == KVNOERROR)
        *same = KVStringCompare(*canonical, user, 0) == 0;
    return status;
}

// A names list for the canonical user, marked as authenticated the way the
// platform expects of a caller that opens a database for another user.
KVSTATUS BuildNamesList(const KVString &canonical, DHANDLE *names) {
    STATUS status = VDBBuildNamesList(canonical.GetTextPtr(), 0, names);
    if (status != NOERROR)
        return KVMakeKVSTATUS(status);
    // The list lives in platform memory behind a handle and must be locked to be written. If the
    // lock fails, it is freed and *names goes back to 0, so the caller has nothing to release.
    auto *list = static_cast<NAMES_LIST *>(OSLockObject(*names));
    if (list == nullptr) {
        OSMemFree(*names);
        *names = 0;
        return KVMakeKVSTATUS(ERR_BAD_HANDLE);
    }
    list->Authenticated = 2;
    OSUnlockObject(*names);
    return KVNOERROR;
}

} // namespace

// --- Construction -------------------------------------------------------------------------

KVDatabaseBody::KVDatabaseBody(KVFolioSession *session, const KVString &path, const KVString &server,
                               uint32_t *status, const int *title)
    : KVBody(session) {
    // Init comes first because a body that fails any later step is still destroyed, and the
    // destructor's Close reads hDb_. With hDb_ at 0 it stops at once.
    Init(session);
    KVSTATUS result = path.IsNull() ? KVERR_INVALID_DATABASE_NAME : KVNOERROR;
    KVAssert(session != nullptr, "session", kSourceName, __LINE__);
    // Each step runs only while result is KVNOERROR, so the first failure is the one reported and
    // nothing after it overwrites it.
    if (result == KVNOERROR)
        result = PathStatus(session->ConstructNetPathname(path, server, netPath_));
    if (result == KVNOERROR)
        result = ParseNetpath();
    if (result == KVNOERROR && title != nullptr)
        title_ = KVString(title);
    if (status != nullptr)
        *status = result;
}

KVDatabaseBody::KVDatabaseBody(KVFolioSession *session, const char *netpath, DHANDLE hDb, uint32_t *status)
    : KVBody(session) {
    Init(session);
    KVAssert(session != nullptr, "session", kSourceName, __LINE__);
    KVAssert(netpath != nullptr, "netpath", kSourceName, __LINE__);
    KVSTATUS result = KVERR_STRING_TOO_LONG;
    // The scan stops at KVMAXPATH, so an unterminated or over-long text is never read further. A
    // length below the limit proves that a terminator was found, and length + 1 copies it too.
    size_t length = strnlen(netpath, KVMAXPATH);
    if (length < KVMAXPATH) {
        std::memcpy(netPath_, netpath, length + 1);
        result = ParseNetpath();
    }
    // The handle is adopted only after the path has parsed. On failure hDb_ stays 0, the
    // destructor closes nothing, and the handle is still the caller's.
    if (result == KVNOERROR)
        hDb_ = hDb;
    if (status != nullptr)
        *status = result;
}

KVDatabaseBody::~KVDatabaseBody() {
    try {
        // Close can throw again what a dependent object threw; letting that leave a destructor
        // would end the program.
        Close();
    } catch (KVSTATUS) {
        // A destructor reports nothing.
    }
}

// Overwrites the handle and the ACL pointer without releasing them, so both must already be
// disposed of or handed over, as Reset does before calling it.
void KVDatabaseBody::Init(KVFolioSession *) {
    acl_ = nullptr;
    hDb_ = 0;
    stateFlags_ = 0;
    fileName_ = nullptr;
    filePath_[0] = '\0';
    netPath_[0] = '\0';
    port_[0] = '\0';
    server_[0] = '\0';
    ftIndexFlags_ = 0x0100;
    openFlags_ = 0;
    signDesignNotes_ = 1;
}

KVSTATUS KVDatabaseBody::ParseNetpath() {
    STATUS status = OSPathNetParse(netPath_, port_, server_, filePath_);
    if (status != NOERROR) {
        // A failed parse may have filled some parts, so all three are emptied and no getter shows
        // half a path.
        port_[0] = server_[0] = filePath_[0] = '\0';
        return PathStatus(KVMakeKVSTATUS(status));
    }
    return KVNOERROR;
}

KVFolioSession *KVDatabaseBody::Session() const {
    // The body belongs to its session's thread, which may change the session.
    return const_cast<KVFolioSession *>(static_cast<const KVFolioSession *>(GetSession()));
}

// --- Opening and closing ------------------------------------------------------------------

KVSTATUS KVDatabaseBody::Open(uint32_t flags, const KVString &user) {
    if (hDb_ != 0)
        return KVWARN_ALREADY_OPEN;
    KVFolioSession *session = Session();
    // Only flags given by the caller are checked for unknown bits; the session's defaults are
    // taken as they are.
    if (flags == KVDBOPEN_SESSION_DEFAULT)
        flags = session->GetDatabaseOpenFlags();
    else if (flags & ~(KVDBOPEN_PLATFORM_OPTIONS | KVDBOPEN_DELAY_COMMIT))
        return KVReturnError(KVERR_INVALID_PARAMETER);

    DHANDLE names = 0;
    // A names list is needed only to open as somebody else. For a null user, or one that is
    // canonically the session's own, names stays 0 and the platform uses the current identity.
    if (!user.IsNull()) {
        KVString canonical;
        int same = 0;
        KVSTATUS status = CompareWithUser(session, user, &canonical, &same);
        if (status == KVNOERROR && !same)
            status = BuildNamesList(canonical, &names);
        if (status != KVNOERROR)
            return KVReturnError(status);
    }

    DHANDLE hDb = 0;
    // Only the low 16 bits go to the platform. The list is freed right after the call, before the
    // status is tested, so both outcomes release it.
    STATUS status = VDBDbOpenExtended(netPath_, static_cast<WORD>(flags & 0xFFFF), names, nullptr, &hDb,
                                      nullptr, nullptr);
    if (names != 0)
        OSMemFree(names);
    if (status != NOERROR)
        return KVReturnError(KVMakeKVSTATUS(status));

    // An open can succeed on something that is not a database, such as a directory. The mode is
    // checked while the handle is still local, so a refusal closes it and leaves this body closed
    // and ready for another try.
    WORD mode = 0;
    status = VDBDbModeGet(hDb, &mode);
    if (status != NOERROR || mode != DB_MODE_DATABASE) {
        VDBDbClose(hDb);
        return KVReturnError(status != NOERROR ? KVMakeKVSTATUS(status) : KVERR_DB_IS_DIRECTORY);
    }

    hDb_ = hDb;
    if (flags & KVDBOPEN_DELAY_COMMIT)
        stateFlags_ |= kDelayCommit;
    else
        stateFlags_ &= static_cast<uint16_t>(~kDelayCommit);
    // These are the flags in force, with the session default already replaced by real values.
    openFlags_ = flags;
    // The title is read from the database again when next asked for.
    title_ = KVString();
    return KVNOERROR;
}

KVSTATUS KVDatabaseBody::Close() {
    if (hDb_ == 0)
        return KVWARN_NOT_OPEN;
    // Dependent objects may call back into Close while they are being deleted. The flag turns such
    // a nested call into a harmless success instead of a second pass over the list and a second
    // platform close.
    if (stateFlags_ & kClosing)
        return KVNOERROR;
    stateFlags_ |= kClosing;

    // A status thrown while the dependent objects close is thrown again
    // once the database itself is closed.
    KVSTATUS thrown = KVNOERROR;
    try {
        // hDb_ is still set at this point, so dependent objects can use the open database as they
        // go. They must be gone before VDBDbClose.
        objects_.DeleteAllObjects();
    } catch (KVSTATUS status) {
        thrown = status;
    }
    KVSTATUS aclStatus = KVNOERROR;
    if (acl_ != nullptr) {
        KVFolioClass *acl = acl_;
        ClearACL();
        try {
            aclStatus = acl->Close();
        } catch (KVSTATUS status) {
            aclStatus = status;
        }
    }
    STATUS status = VDBDbClose(hDb_);
    // The handle counts as closed even if VDBDbClose reported an error, so it is never closed
    // twice, and clearing kClosing lets the body be opened again.
    hDb_ = 0;
    stateFlags_ &= static_cast<uint16_t>(~kClosing);

    // Only one result can be reported: a status thrown by a dependent object comes first, then the
    // platform's close status, then that of the ACL.
    if (thrown != KVNOERROR)
        throw thrown;
    if (status != NOERROR)
        return KVReturnError(KVMakeKVSTATUS(status));
    if (aclStatus != KVNOERROR)
        return KVReturnError(aclStatus);
    return KVNOERROR;
}

void KVDatabaseBody::Reset() {
    // Unlike Close, this zeroes the handle before the dependents are deleted, so they already find
    // the database closed. The platform handle itself stays open for whoever took it.
    hDb_ = 0;
    objects_.DeleteAllObjects();
    if (acl_ != nullptr) {
        KVFolioClass *acl = acl_;
        ClearACL();
        acl->Close();
    }
    Init(nullptr);
}

// --- State ----------------------------------------------------------------------------------

void KVDatabaseBody::ThrowIfClosed() const {
    // Serves the getters that return a plain value and so have no status to report a closed
    // database with.
    if (hDb_ == 0)
        throw KVSTATUS(KVERR_DATABASE_CLOSED);
}

DHANDLE KVDatabaseBody::GetDbHandle() const {
    ThrowIfClosed();
    return hDb_;
}

uint32_t KVDatabaseBody::GetDatabaseOpenFlags() const {
    ThrowIfClosed();
    return openFlags_;
}

int KVDatabaseBody::GetDelayCommit() const {
    ThrowIfClosed();
    return (stateFlags_ & kDelayCommit) != 0;
}

uint32_t KVDatabaseBody::GetAccessLevel() const {
    ThrowIfClosed();
    WORD level = 0;
    WORD flags = 0;
    STATUS status = VDBDbAccessGet(hDb_, &level, &flags);
    // A level the platform did not give is no level at all.
    if (status != NOERROR)
        throw KVSTATUS(KVMakeKVSTATUS(status));
    return level;
}

int KVDatabaseBody::IsRemote() const {
    // An empty server name means a local database and needs no session call. Otherwise the server
    // is compared with the session's user: a program running under the server's own identity finds
    // its databases local.
    if (server_[0] == '\0')
        return 0;
    KVString canonical;
    int same = 0;
    KVSTATUS status =
        CompareWithUser(Session(), KVString(reinterpret_cast<const int *>(server_)), &canonical, &same);
    if (status != KVNOERROR)
        throw KVSTATUS(status);
    return !same;
}

KVSTATUS KVDatabaseBody::AddObjectToList(KVFolioClass *obj) {
    // Listed objects belong to the body: Close and Reset delete whatever is still in the list.
    return objects_.AddObject(obj);
}

KVSTATUS KVDatabaseBody::RemoveObjectFromList(KVFolioClass *obj) {
    return objects_.RemoveObject(obj);
}

KVString KVDatabaseBody::GetPort() const {
    // The parts come from parsing the net path at construction, so they can be read while the
    // database is closed; after Reset they are empty.
    return KVString(reinterpret_cast<const int *>(port_));
}

KVString KVDatabaseBody::GetFilepath() const {
    return KVString(reinterpret_cast<const int *>(filePath_));
}

// --- Notes and documents ------------------------------------------------------------------

KVNoteBody *KVDatabaseBody::CreateNoteBody(uint32_t noteType, DHANDLE hNote, uint32_t *status) {
    KVAssert(hNote != 0 && status != nullptr, "handle && error", kSourceName, __LINE__);
    // The low 16 bits hold the note class and the high 16 the extended type: 0x00020004 splits
    // into class 0x0004 and extension 2. The default bit is cleared first, so a default note gets
    // the same body class as others of its kind.
    noteType &= ~static_cast<uint32_t>(KVNOTECLASS_DEFAULT);
    // The note handle's factory is the one place that maps a note type to a
    // body class; a view or folder copied here opens as kind "unknown" with
    // open flags 0.
    return KVNote::MakeNoteBody(this, noteType & 0xFFFF, static_cast<KVNOTETYPEEXT>(noteType >> 16), hNote, 0,
                                1, status);
}

KVSTATUS KVDatabaseBody::DeleteNote(KVNote *note) {
    if (!IsOpen())
        return KVReturnError(KVERR_DATABASE_CLOSED);
    if (note == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    // A handle naming no note has no note ID either.
    uint32_t noteID = note->IsNull() ? 0 : note->GetNoteID();
    if (noteID == 0)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    // The note ID means something only in the note's own database: deleting
    // by it here would delete an unrelated note.
    if (note->GetDatabaseBody() != this)
        return KVReturnError(KVERR_WRONG_DATABASE);
    // The note ID was read above because the note is closed before the platform deletes it.
    note->Close();
    STATUS status = VDBNoteDelete(hDb_, noteID, GetUpdateFlags());
    // The handle is detached even when the deletion failed. The suffix in 0u matters: a plain 0
    // could also be a null UNIVERSALNOTEID pointer, making the overloads of Assign ambiguous.
    note->Assign(nullptr, 0u);
    if (status != NOERROR)
        return KVReturnError(KVMakeKVSTATUS(status));
    return KVNOERROR;
}

KVSTATUS KVDatabaseBody::DeleteNote(uint32_t noteID) {
    if (!IsOpen())
        return KVReturnError(KVERR_DATABASE_CLOSED);
    // No KVNote takes part here, so handles that name this note are not detached, unlike in the
    // overload above.
    STATUS status = VDBNoteDelete(hDb_, noteID, GetUpdateFlags());
    if (status != NOERROR)
        return KVReturnError(KVMakeKVSTATUS(status));
    return KVNOERROR;
}

KVSTATUS KVDatabaseBody::GetNoteTable(uint16_t classMask, KVIDTable **table) {
    if (!IsOpen())
        return KVReturnError(KVERR_DATABASE_CLOSED);
    if (table == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    *table = nullptr;
    TIMEDATE since;
    // With the earliest possible time as the starting point, every note of the classes in
    // classMask counts as modified, so the table lists them all.
    TimeConstant(TIMEDATE_MINIMUM, &since);
    TIMEDATE until = {};
    DHANDLE notes = 0;
    STATUS status = ERR(VDBDbGetModifiedNoteTable(hDb_, classMask, since, &until, &notes));
    // Finding no notes is a warning, not an error: *table stays null and there is no ID table to
    // free.
    if (status == ERR_NO_MODIFIED_NOTES)
        return KVWARN_NOT_FOUND;
    if (status != NOERROR)
        return KVReturnError(KVMakeKVSTATUS(status));
    return ListIDTable(notes, table);
}

KVSTATUS KVDatabaseBody::ListIDTable(DHANDLE table, KVIDTable **result) {
    KVIDTable *wrapper;
    try {
        wrapper = new KVIDTable(table);
    } catch (...) {
        // No wrapper exists yet to take charge of the ID table, so it is destroyed here. Once the
        // constructor has succeeded, the later failure paths delete the wrapper instead.
        IDDestroyTable(table);
        throw;
    }
    KVSTATUS status;
    try {
        status = AddObjectToList(wrapper);
    } catch (KVSTATUS) {
        delete wrapper;
        throw;
    }
    if (status != KVNOERROR) {
        delete wrapper;
        return status;
    }
    *result = wrapper;
    // *result is set only after the wrapper is listed. The caller must not keep it beyond Close,
    // which deletes it with the other listed objects.
    return KVNOERROR;
}
