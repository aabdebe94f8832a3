// Access control for database files named by path, the full-text index and
// what a lookup tells of documents the user cannot read (acl/enforce.h).
#include "acl/enforce.h"
#include "acl/rules.h"

#include "names/identity.h"
#include "storage/note.h"

namespace folio::acl {

namespace {

// The process's identity, by the file's own list, holds the level.
STATUS ProcessAtLeast(const std::shared_ptr<storage::Database> &db, WORD level) {
    return AtLeast(std::make_shared<Access>(db, ProcessIdentity()), level);
}

} // namespace

STATUS CheckDeleteFile(const std::shared_ptr<storage::Database> &db) {
    return ProcessAtLeast(db, ACCLEVEL_MANAGER);
}

STATUS CheckCompactFile(const std::shared_ptr<storage::Database> &db) {
    return ProcessAtLeast(db, ACCLEVEL_READER);
}

bool MayFind(const std::shared_ptr<storage::Database> &db, const std::string &user,
             const std::vector<std::string> &names) {
    storage::DbEntry entry;
    entry.db = db;
    entry.user = user;
    entry.names = names;
    return CheckOpen(entry) == NOERROR;
}

STATUS CheckFullTextIndex(const AccessPtr &access, bool exists) {
    return AtLeast(access, exists ? ACCLEVEL_READER : ACCLEVEL_DESIGNER);
}

STATUS CheckVisible(const AccessPtr &access, NOTEID id, WORD noteClass, STATUS absent) {
    // Design is every opener's: only a document needs the user's set.
    if (!(noteClass & NOTE_CLASS_DOCUMENT))
        return NOERROR;
    Filter filter;
    if (STATUS status = FilterFor(access, &filter))
        return status;
    return filter.Hides(id, noteClass) ? absent : STATUS(NOERROR);
}

STATUS MayReadStoredFigures(const AccessPtr &access, bool *readable) {
    Filter filter;
    const STATUS status = FilterFor(access, &filter);
    *readable = status == NOERROR && filter.HidesNothing();
    return status;
}

STATUS KeepReadable(const AccessPtr &access, std::vector<NOTEID> *ids) {
    Filter filter;
    STATUS status = FilterFor(access, &filter);
    if (status != NOERROR || filter.HidesNothing())
        return status;
    std::vector<NOTEID> readable;
    for (NOTEID id : *ids)
        if (!filter.Hides(id, NOTE_CLASS_DOCUMENT))
            readable.push_back(id);
    ids->swap(readable);
    return NOERROR;
}

} // namespace folio::acl
