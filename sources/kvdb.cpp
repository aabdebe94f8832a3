// The database handle: its lifecycle members, and forwarders to the body.
#include "kvdb.h"

#include "kvnote.h"

// The body reports failure through status, since a constructor returns nothing, so a failed one
// still exists and is deleted here. The handle takes the new body only on success; on failure it
// keeps the body it had. The null title leaves the title to be read from the database later.
KVSTATUS KVDatabase::CreateDatabaseBody(KVFolioSession *session, const KVString &path,
                                        const KVString &server) {
    uint32_t status = KVNOERROR;
    auto *body = new KVDatabaseBody(session, path, server, &status, nullptr);
    if (status != KVNOERROR) {
        delete body;
        return KVReturnError(status);
    }
    *this = body;
    return KVNOERROR;
}

KVSTATUS KVDatabase::Open() {
    // The body swaps KVDBOPEN_SESSION_DEFAULT for the session's own open flags, and a null user
    // means no names list is built.
    return Open(KVDBOPEN_SESSION_DEFAULT, KVString());
}

KVSTATUS KVDatabase::Open(uint32_t flags, const KVString &user) {
    if (KVSTATUS status = CheckBodyStatus())
        return status;
    return GetDatabaseBody()->Open(flags, user);
}

KVSTATUS KVDatabase::Close() {
    // An empty handle gives the same warning as a body whose database is closed, so closing twice
    // is no error.
    if (IsNull())
        return KVWARN_NOT_OPEN;
    return GetDatabaseBody()->Close();
}

int KVDatabase::IsOpen() const {
    // Testing body_ first lets an empty handle answer 0, where the getters below go through
    // CheckBody.
    return body_ != nullptr && GetDatabaseBody()->IsOpen();
}

int KVDatabase::IsRemote() const {
    CheckBody();
    return GetDatabaseBody()->IsRemote();
}

uint32_t KVDatabase::GetDatabaseOpenFlags() const {
    CheckBody();
    return GetDatabaseBody()->GetDatabaseOpenFlags();
}

DHANDLE KVDatabase::GetDatabaseHandle(int keep) {
    CheckBody();
    // GetDbHandle throws KVERR_DATABASE_CLOSED when nothing is open, so a closed database never
    // reaches the release below. The value must be read before Reset, which zeroes it.
    DHANDLE hDb = GetDatabaseBody()->GetDbHandle();
    // With keep 0 the platform handle passes to the caller, who must close it: Reset forgets it
    // without closing, and this object then drops its body.
    if (!keep) {
        GetDatabaseBody()->Reset();
        *this = static_cast<KVDatabaseBody *>(nullptr);
    }
    return hDb;
}

KVString KVDatabase::GetPort() const {
    CheckBody();
    return GetDatabaseBody()->GetPort();
}

KVString KVDatabase::GetOwnerName() const {
    CheckBody();
    return GetDatabaseBody()->GetOwnerName();
}

KVString KVDatabase::GetFilepath() const {
    CheckBody();
    return GetDatabaseBody()->GetFilepath();
}

// --- Notes and documents by identity ------------------------------------------------------------

KVSTATUS KVDatabase::GetNote(uint32_t noteID, KVNote *note) {
    if (KVSTATUS status = CheckBodyStatus())
        return status;
    if (note == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    // Neither the open state nor the note's existence is tested here; KVNOERROR says only that the
    // assignment was made.
    note->Assign(GetDatabaseBody(), noteID);
    return KVNOERROR;
}

KVSTATUS KVDatabase::GetNote(const UNIVERSALNOTEID *unid, KVNote *note) {
    if (KVSTATUS status = CheckBodyStatus())
        return status;
    if (unid == nullptr || note == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    note->Assign(GetDatabaseBody(), unid);
    return KVNOERROR;
}

KVSTATUS KVDatabase::GetNoteFromHandle(DHANDLE hNote, KVNote *note) {
    if (KVSTATUS status = CheckBodyStatus())
        return status;
    if (hNote == 0)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    if (note == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    note->AssignNoteHandle(GetDatabaseBody(), hNote);
    return KVNOERROR;
}

KVSTATUS KVDatabase::DeleteNote(KVNote *note) {
    if (KVSTATUS status = CheckBodyStatus())
        return status;
    // The null test and the test that the note belongs to this database are made in the body.
    return GetDatabaseBody()->DeleteNote(note);
}

KVSTATUS KVDatabase::DeleteNote(uint32_t noteID) {
    if (KVSTATUS status = CheckBodyStatus())
        return status;
    return GetDatabaseBody()->DeleteNote(noteID);
}
