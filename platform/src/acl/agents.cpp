// The checks of agent runs: where a run may record itself.
#include "acl/enforce.h"
#include "acl/rules.h"

#include "folio/status.h"
#include "storage/note.h"

namespace folio::acl {

STATUS CheckRunRecord(const AccessPtr &access, storage::Database &db, NOTEID agent, DWORD objectID, bool *own,
                      bool *may) {
    *own = *may = false;
    std::shared_ptr<const Grant> grant;
    if (STATUS status = GrantOf(access, &grant))
        return status;
    storage::NoteRow row;
    std::vector<storage::StoredItem> stored;
    STATUS status = LoadStored(db, agent, &row, &stored);
    if (status == NOERROR && row.deleted)
        status = ERR_NOTE_DELETED;
    if (status != NOERROR)
        return status;
    *may = MayChangeStored(*grant, row, stored) == NOERROR;
    std::vector<NOTEID> notes;
    if ((status = NotesNaming(db, objectID, &notes)) != NOERROR)
        return status;
    *own = !notes.empty();
    for (NOTEID id : notes)
        *own = *own && id == agent;
    return NOERROR;
}

} // namespace folio::acl
