// The session's door to databases: database handles by path and around an
// open platform database, their bodies listed by the session.
#include "folio/vdb.h"
#include "kvapi/database/kvdb.h"
#include "kvapi/foundation/kvsession.h"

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
    return GetDatabase(KVString(path), database, server);
}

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
    auto *body = new KVDatabaseBody(this, netpath, hDb, &status);
    if (status == KVNOERROR) {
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
    if (status != KVNOERROR) {
        delete body;
        return KVReturnError(status);
    }
    *database = body;
    return KVNOERROR;
}
