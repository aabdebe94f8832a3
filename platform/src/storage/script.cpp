// Script compilation: no script engine exists in this platform, so a
// compile request is checked and then refused.
#include "folio/status.h"
#include "folio/vdb.h"

extern "C" {

FOLIO_API STATUS VDBNoteQSCompile(DBHANDLE db, NOTEHANDLE note, DWORD flags) {
    (void)flags;
    // Asking for the note's class and the database's access level checks
    // both handles without changing anything.
    WORD noteClass = 0;
    if (STATUS status = VDBNoteGetInfo(note, NOTE_INFO_CLASS, &noteClass))
        return status;
    if (STATUS status = VDBDbAccessGet(db, nullptr, nullptr))
        return status;
    return ERR_NOT_SUPPORTED;
}

} // extern "C"
