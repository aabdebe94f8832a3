// What the shared databases the stand-in makes need of this family: whose
// a request filed through a handle is.
#include "acl/enforce.h"

#include "names/identity.h"
#include "storage/api.h"
#include "storage/note.h"

namespace folio::acl {

STATUS UserOf(DBHANDLE db, std::string *user) {
    std::shared_ptr<storage::DbEntry> entry;
    if (STATUS status = storage::LookupDb(db, true, &entry))
        return status;
    *user = entry->user.empty() ? ProcessIdentity() : entry->user;
    std::string canonical;
    if (!user->empty() && CanonicalName(*user, &canonical) == NOERROR)
        *user = canonical;
    return NOERROR;
}

} // namespace folio::acl
