// The checks of agent runs: where a run may record itself.
#include "acl/enforce.h"
#include "acl/rules.h"

#include "folio/status.h"
#include "storage/note.h"

namespace folio::acl {

STATUS CheckRunRecord(const AccessPtr &access, storage::Database &db, NOTEID agent, DWORD objectID,
                      bool *own) {
    *own = false;
    std::shared_ptr<const Grant> grant;
    if (STATUS status = GrantOf(access, &grant))
        return status;
    storage::NoteRow row;
    std::vector<storage::StoredItem> stored;
    STATUS status = LoadStored(db, agent, &row, &stored);
    if (status == NOERROR && row.deleted)
        status = ERR_NOTE_DELETED;
    if (status == NOERROR)
        status = MayChangeStored(*grant, row, stored);
    std::vector<NOTEID> notes;
    if (status == NOERROR)
        status = NotesNaming(db, objectID, &notes);
    if (status != NOERROR)
        return status;
    *own = !notes.empty();
    for (NOTEID id : notes)
        *own = *own && id == agent;
    return NOERROR;
}

} // namespace folio::acl
