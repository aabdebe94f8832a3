// Design elements of a database found by note ID or universal ID, and the
// letters that tell the kinds of script library apart.
#include "kvapi/database/kvdb.h"
#include "kvapi/notes/kvnote.h"

KVSTATUS KVDatabaseBody::GetDesignNote(uint32_t noteID, KVNote *note) {
    if (!IsOpen())
        return KVReturnError(KVERR_DATABASE_CLOSED);
    if (note == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    note->Assign(this, noteID);
    return KVNOERROR;
}

KVSTATUS KVDatabaseBody::GetDesignNote(const UNIVERSALNOTEID *unid, KVNote *note) {
    if (!IsOpen())
        return KVReturnError(KVERR_DATABASE_CLOSED);
    if (unid == nullptr || note == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    note->Assign(this, unid);
    return KVNOERROR;
}

KVString KVDatabaseBody::GetScriptLibraryPattern(KVSCRIPTLIBRARYTYPE kind) const {
    switch (kind) {
    case KVSCRIPTLIBRARYTYPE_ALL:
        return KVString("+s");
    case KVSCRIPTLIBRARYTYPE_ORIELSCRIPT:
        return KVString("(+s-jh*");
    case KVSCRIPTLIBRARYTYPE_JAVA:
        return KVString("*sj");
    default:
        KVReturnError(KVERR_INVALID_PARAMETER);
        return KVString();
    }
}
