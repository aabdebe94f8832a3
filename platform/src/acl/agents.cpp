// The checks of agent runs: whose rights a run acts with, and where it may
// record itself.
#include "acl/enforce.h"
#include "acl/rules.h"

#include "folio/status.h"
#include "storage/api.h"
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

std::string AgentWriterOf(const std::vector<storage::StoredItem> &items) {
    // The store stamps its writer last in the note's one "$UpdatedBy"
    // (storage/vdbnote.cpp); a value that is not text, or a second item of
    // the name (which the store does not stamp), names nobody.
    std::string writer;
    size_t found = 0;
    for (const storage::StoredItem &item : items)
        if (storage::SameItemName(item.name, storage::kUpdatedByItem) && ++found == 1 &&
            (item.type == DATATYPE_TEXT || item.type == DATATYPE_TEXT_LIST)) {
            const std::vector<std::string> names = Texts(item);
            writer = names.empty() ? std::string() : names.back();
        }
    return found == 1 ? writer : std::string();
}

bool CopyNamesCopier(WORD noteClass) {
    return !IsDocument(noteClass) && (noteClass & kWriterClasses) != 0;
}

STATUS AgentWriter(DBHANDLE db, NOTEID agent, std::string *writer) {
    writer->clear();
    std::shared_ptr<storage::DbEntry> entry;
    STATUS status = storage::LookupDb(db, true, &entry);
    storage::NoteRow row;
    std::vector<storage::StoredItem> stored;
    if (status == NOERROR)
        status = LoadStored(*entry->db, agent, &row, &stored, kStoredWriter);
    if (status != NOERROR)
        return status;
    *writer = AgentWriterOf(stored);
    // An agent nobody is recorded to have stored acts for nobody.
    return writer->empty() ? Refuse() : STATUS(NOERROR);
}

STATUS WritersOf(DBHANDLE db, std::vector<std::string> *writers) {
    std::shared_ptr<storage::DbEntry> entry;
    if (STATUS status = storage::LookupDb(db, true, &entry))
        return status;
    *writers = entry->access ? entry->access->Writers() : std::vector<std::string>();
    return NOERROR;
}

STATUS ActAlsoFor(DBHANDLE db, const std::vector<std::string> &writers) {
    std::shared_ptr<storage::DbEntry> entry;
    if (STATUS status = storage::LookupDb(db, true, &entry))
        return status;
    if (!entry->access)
        return Refuse();
    for (const std::string &writer : writers)
        entry->access = entry->access->Joining(entry->db, writer);
    return NOERROR;
}

} // namespace folio::acl
