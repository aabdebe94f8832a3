// The database's unread and modified notes, storage elements and profile
// documents: the body's operations and the handle's forwarders.
#include <new>

#include "folio/names.h"
#include "folio/status.h"
#include "folio/vdb.h"
#include "kvapi/database/kvdb.h"
#include "kvapi/foundation/kvdtime.h"
#include "kvapi/foundation/kvidtab.h"
#include "kvapi/mail/kvprofil.h"
#include "kvapi/notes/kvnotea.h"
#include "kvapi/notes/kvstoele.h"

namespace {

// The name an unread list is kept under: user made canonical, or the
// session's user when user is null.
KVSTATUS UnreadUser(KVFolioSession *session, const KVString *user, KVString *name) {
    if (user == nullptr) {
        *name = session->GetUserName();
        return KVNOERROR;
    }
    char canonical[MAXUSERNAME] = {};
    STATUS status = DNCanonicalize(0, nullptr, user->GetTextPtr(), canonical, sizeof canonical, nullptr);
    if (status != NOERROR)
        return KVReturnError(KVMakeKVSTATUS(status));
    *name = KVString(reinterpret_cast<const int *>(canonical));
    return KVNOERROR;
}

// The checks of an array handed to SetUnreadList or UpdateUnreadList: it has
// a plain ID table of this database. 0 when it may be used.
KVSTATUS CheckUnreadArray(const KVNoteArray *array, const KVDatabaseBody *database) {
    if (array->IsNull())
        return KVERR_UNINITIALIZED_OBJECT_PARAMETER;
    if (array->GetBody()->GetClassID() != KVCLASSID_IDTable)
        return KVERR_INVALID_PARAMETER;
    // Its note IDs mean something only in its own database.
    if (array->GetDatabaseBody() != nullptr && array->GetDatabaseBody() != database)
        return KVERR_WRONG_DATABASE;
    return KVNOERROR;
}

// The platform table of an array that passed CheckUnreadArray; a table that
// was closed with its database is thrown.
DHANDLE UnreadTable(const KVNoteArray *array) {
    return array != nullptr ? array->GetIDTable() : 0;
}

// After the platform may have changed the array's table.
void ReadAgain(KVNoteArray *array) {
    if (array != nullptr)
        static_cast<KVIDTable *>(array->GetBody())->Init();
}

} // namespace

// --- Modified notes and unread lists ------------------------------------------------------

KVSTATUS KVDatabaseBody::GetModifiedNotes(const KVDatetime &since, KVNoteArray *notes, uint32_t classMask,
                                          KVDatetime *until) {
    if (since.IsNull())
        return KVReturnError(KVERR_UNINITIALIZED_OBJECT_PARAMETER);
    if (notes == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    if (!IsOpen())
        return KVReturnError(KVERR_DATABASE_CLOSED);
    TIMEDATE completed = {};
    DHANDLE table = 0;
    STATUS error = VDBDbGetModifiedNoteTable(hDb_, static_cast<WORD>(classMask), *since.GetTIMEDATE(),
                                             &completed, &table);
    KVSTATUS status = KVNOERROR;
    KVIDTable *wrapper = nullptr;
    if (ERR(error) == ERR_NO_MODIFIED_NOTES)
        status = KVWARN_NOT_FOUND;
    else if (error != NOERROR)
        return KVReturnError(KVMakeKVSTATUS(error));
    else if ((status = ListIDTable(table, &wrapper)) != KVNOERROR)
        return KVReturnError(status);
    status = DeliverNotes(status, wrapper, classMask, notes);
    if ((status == KVNOERROR || status == KVWARN_NOT_FOUND) && until != nullptr)
        *until = completed;
    return status;
}

KVSTATUS KVDatabaseBody::GetUnreadList(KVNoteArray *unread, const KVString *user, int create) {
    if (unread == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    if (user != nullptr && user->IsNull())
        return KVReturnError(KVERR_NULL_STRING_PARAMETER);
    if (!IsOpen())
        return KVReturnError(KVERR_DATABASE_CLOSED);
    KVString name;
    if (KVSTATUS status = UnreadUser(Session(), user, &name))
        return status;
    DHANDLE table = 0;
    STATUS error = VDBDbGetUnreadNoteTable(hDb_, name.GetTextPtr(), static_cast<WORD>(name.GetByteCount()),
                                           create ? TRUE : FALSE, &table);
    if (error != NOERROR)
        return KVReturnError(KVMakeKVSTATUS(error));
    KVIDTable *wrapper = nullptr;
    if (table != 0) {
        if (KVSTATUS status = ListIDTable(table, &wrapper))
            return KVReturnError(status);
    }
    KVSTATUS status = DeliverNotes(wrapper != nullptr ? KVNOERROR : KVWARN_NOT_FOUND, wrapper, 0, unread);
    if (status == KVNOERROR && unread->GetCount() == 0)
        return KVWARN_NOT_FOUND;
    return status;
}

KVSTATUS KVDatabaseBody::SetUnreadList(KVNoteArray *unread, KVNoteArray *previous, const KVString *user,
                                       int flush) const {
    if (unread == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    if (unread->IsNull() || (previous != nullptr && previous->IsNull()))
        return KVReturnError(KVERR_UNINITIALIZED_OBJECT_PARAMETER);
    KVSTATUS status = CheckUnreadArray(unread, this);
    if (status == KVNOERROR && previous != nullptr)
        status = CheckUnreadArray(previous, this);
    if (status == KVNOERROR && user != nullptr && user->IsNull())
        status = KVERR_NULL_STRING_PARAMETER;
    if (status == KVNOERROR && !IsOpen())
        status = KVERR_DATABASE_CLOSED;
    if (status != KVNOERROR)
        return KVReturnError(status);
    KVString name;
    if ((status = UnreadUser(Session(), user, &name)) != KVNOERROR)
        return status;
    // Without delay commit every change reaches the disk at once.
    const BOOL through = GetDelayCommit() ? (flush ? TRUE : FALSE) : TRUE;
    STATUS error = NOERROR;
    try {
        error = VDBDbSetUnreadNoteTable(hDb_, name.GetTextPtr(), static_cast<WORD>(name.GetByteCount()),
                                        through, UnreadTable(previous), UnreadTable(unread));
    } catch (KVSTATUS thrown) {
        return KVReturnError(thrown);
    }
    ReadAgain(unread);
    ReadAgain(previous);
    return error != NOERROR ? KVReturnError(KVMakeKVSTATUS(error)) : KVNOERROR;
}

KVSTATUS KVDatabaseBody::UpdateUnreadList(KVNoteArray *unread) const {
    if (unread == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    KVSTATUS status = CheckUnreadArray(unread, this);
    if (status == KVNOERROR && !IsOpen())
        status = KVERR_DATABASE_CLOSED;
    if (status != KVNOERROR)
        return KVReturnError(status);
    STATUS error = NOERROR;
    try {
        error = VDBDbUpdateUnread(hDb_, UnreadTable(unread));
    } catch (KVSTATUS thrown) {
        return KVReturnError(thrown);
    }
    ReadAgain(unread);
    return error != NOERROR ? KVReturnError(KVMakeKVSTATUS(error)) : KVNOERROR;
}

// --- Storage elements ---------------------------------------------------------------------

KVSTATUS KVDatabaseBody::CreateStorageElement(uint32_t size, uint32_t objectClass, uint32_t privileges,
                                              KVStorageElement *element) {
    KVStorageElement created;
    if (KVSTATUS status = created.Allocate(this, size, objectClass, privileges))
        return KVReturnError(status);
    if (element != nullptr)
        *element = created;
    return KVNOERROR;
}

KVStorageElement KVDatabaseBody::GetStorageElement(uint32_t objectID) {
    return KVStorageElement(this, objectID);
}

KVSTATUS KVDatabaseBody::DeleteStorageElement(uint32_t objectID) {
    KVStorageElement element(this, objectID);
    return DeleteStorageElement(element);
}

KVSTATUS KVDatabaseBody::DeleteStorageElement(KVStorageElement &element) {
    KVSTATUS status = element.Free();
    return status != KVNOERROR ? KVReturnError(status) : KVNOERROR;
}

// --- Profile documents --------------------------------------------------------------------

KVSTATUS KVDatabaseBody::OpenProfileDocument(const KVString &profile, const KVString &owner,
                                             KVProfileDocument *doc) {
    if (profile.IsNull())
        return KVReturnError(KVERR_NULL_STRING_PARAMETER);
    if (doc == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    DHANDLE hNote = 0;
    STATUS error =
        VDBProfileOpen(GetDbHandle(), profile.GetTextPtr(), static_cast<WORD>(profile.GetByteCount()),
                       owner.GetTextPtr(), static_cast<WORD>(owner.GetByteCount()), TRUE, &hNote);
    if (error != NOERROR)
        return KVReturnError(KVMakeKVSTATUS(error));
    KVSTATUS status = KVNOERROR;
    KVProfileDocumentBody *body = nullptr;
    try {
        body = new KVProfileDocumentBody(this, &hNote, profile, owner, &status);
    } catch (...) {
        // No body took the note.
        VDBNoteClose(hNote);
        throw;
    }
    if (status != KVNOERROR) {
        delete body;
        return KVReturnError(status);
    }
    *doc = body;
    return KVNOERROR;
}

KVSTATUS KVDatabaseBody::OpenCalendarProfileDocument(const KVString &owner, KVCalendarProfileDocument *doc) {
    return OpenProfileDocument(KVString(KVCALENDARPROFILE_NAME), owner, doc);
}

KVSTATUS KVDatabaseBody::DeleteProfileDocument(const KVString &profile, const KVString &owner) {
    if (profile.IsNull())
        return KVReturnError(KVERR_NULL_STRING_PARAMETER);
    STATUS error =
        VDBProfileDelete(GetDbHandle(), profile.GetTextPtr(), static_cast<WORD>(profile.GetByteCount()),
                         owner.GetTextPtr(), static_cast<WORD>(owner.GetByteCount()));
    return error != NOERROR ? KVReturnError(KVMakeKVSTATUS(error)) : KVNOERROR;
}

KVSTATUS KVDatabaseBody::DeleteCalendarProfileDocument(const KVString &owner) {
    return DeleteProfileDocument(KVString(KVCALENDARPROFILE_NAME), owner);
}

KVSTATUS KVDatabaseBody::GetProfileDocuments(const KVString &profile, KVProfileDocumentArray *docs) {
    if (docs == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    KVSTATUS status = KVNOERROR;
    auto *body = new KVProfileDocumentArrayBody(this, profile, &status);
    if (status != KVNOERROR) {
        delete body;
        return KVReturnError(status);
    }
    *docs = body;
    return KVNOERROR;
}

// --- The handle's forwarders --------------------------------------------------------------

KVSTATUS KVDatabase::GetModifiedNotes(const KVDatetime &since, KVNoteArray *notes, uint32_t classMask,
                                      KVDatetime *until) const {
    if (KVSTATUS status = CheckBodyStatus())
        return status;
    return GetDatabaseBody()->GetModifiedNotes(since, notes, classMask, until);
}

KVSTATUS KVDatabase::GetUnreadList(KVNoteArray *unread, int create) const {
    if (KVSTATUS status = CheckBodyStatus())
        return status;
    return GetDatabaseBody()->GetUnreadList(unread, nullptr, create);
}

KVSTATUS KVDatabase::GetUnreadList(KVNoteArray *unread, const KVString &user, int create) const {
    if (KVSTATUS status = CheckBodyStatus())
        return status;
    return GetDatabaseBody()->GetUnreadList(unread, &user, create);
}

KVSTATUS KVDatabase::SetUnreadList(KVNoteArray *unread, KVNoteArray *previous, int flush) const {
    if (KVSTATUS status = CheckBodyStatus())
        return status;
    return GetDatabaseBody()->SetUnreadList(unread, previous, nullptr, flush);
}

KVSTATUS KVDatabase::SetUnreadList(KVNoteArray *unread, KVNoteArray *previous, const KVString &user,
                                   int flush) const {
    if (KVSTATUS status = CheckBodyStatus())
        return status;
    return GetDatabaseBody()->SetUnreadList(unread, previous, &user, flush);
}

KVSTATUS KVDatabase::UpdateUnreadList(KVNoteArray *unread) const {
    if (KVSTATUS status = CheckBodyStatus())
        return status;
    return GetDatabaseBody()->UpdateUnreadList(unread);
}

KVSTATUS KVDatabase::OpenProfileDocument(const KVString &profile, const KVString &owner,
                                         KVProfileDocument *doc) {
    if (KVSTATUS status = CheckBodyStatus())
        return status;
    return GetDatabaseBody()->OpenProfileDocument(profile, owner, doc);
}

KVSTATUS KVDatabase::OpenCalendarProfileDocument(const KVString &owner, KVCalendarProfileDocument *doc) {
    if (KVSTATUS status = CheckBodyStatus())
        return status;
    return GetDatabaseBody()->OpenCalendarProfileDocument(owner, doc);
}

KVSTATUS KVDatabase::DeleteProfileDocument(const KVString &profile, const KVString &owner) {
    if (KVSTATUS status = CheckBodyStatus())
        return status;
    return GetDatabaseBody()->DeleteProfileDocument(profile, owner);
}

KVSTATUS KVDatabase::DeleteCalendarProfileDocument(const KVString &owner) {
    if (KVSTATUS status = CheckBodyStatus())
        return status;
    return GetDatabaseBody()->DeleteCalendarProfileDocument(owner);
}

KVSTATUS KVDatabase::GetProfileDocuments(const KVString &profile, KVProfileDocumentArray *docs) {
    if (KVSTATUS status = CheckBodyStatus())
        return status;
    return GetDatabaseBody()->GetProfileDocuments(profile, docs);
}
