// Access control for database files named by path and the full-text index
// (acl/enforce.h).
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

bool MayFind(const std::shared_ptr<storage::Database> &db, const std::string &user) {
    storage::DbEntry entry;
    entry.db = db;
    entry.user = user;
    return CheckOpen(entry) == NOERROR;
}

STATUS CheckFullTextIndex(const AccessPtr &access, bool exists) {
    return AtLeast(access, exists ? ACCLEVEL_NOACCESS : ACCLEVEL_DESIGNER);
}

} // namespace folio::acl
