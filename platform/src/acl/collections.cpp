// Rows of a database's documents kept in another file (acl/enforce.h): a
// view in the user's own file built over another database.
#include <algorithm>

#include "acl/enforce.h"
#include "acl/rules.h"
#include "security/crypto.h"
#include "storage/database.h"

namespace folio::acl {

bool KeptRows::Holds(WORD noteClass, const std::vector<storage::StoredItem> &items) const {
    return grant_ && Readable(*grant_, noteClass, items);
}

// The stamp is a digest of the whole grant, so that the names it is made of
// (the user's groups and roles in the other database's list) are not
// written into the file that keeps the rows.
STATUS KeptRowsFor(const AccessPtr &access, KeptRows *kept) {
    if (STATUS status = GrantOf(access, &kept->grant_))
        return status;
    const Grant &grant = *kept->grant_;
    std::vector<std::string> names = grant.names;
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    std::string whole;
    whole.append(reinterpret_cast<const char *>(&grant.level), sizeof grant.level);
    whole.append(reinterpret_cast<const char *>(&grant.flags), sizeof grant.flags);
    for (const std::string &name : names)
        whole.append(name).push_back('\0');
    // A joint grant's identities, each apart.
    for (const Grant &each : grant.each) {
        std::vector<std::string> other = each.names;
        std::sort(other.begin(), other.end());
        whole.push_back('\1');
        whole.append(reinterpret_cast<const char *>(&each.level), sizeof each.level);
        whole.append(reinterpret_cast<const char *>(&each.flags), sizeof each.flags);
        for (const std::string &name : other)
            whole.append(name).push_back('\0');
    }
    kept->stamp_ = security::Sha256(whole);
    return NOERROR;
}

STATUS MayKeepRows(const AccessPtr &viewAccess, storage::Database &viewDb, NOTEID view, bool *keep) {
    *keep = false;
    std::shared_ptr<const Grant> grant;
    if (STATUS status = GrantOf(viewAccess, &grant))
        return status;
    const STATUS changes = MayChangeNote(*grant, viewDb, view, nullptr);
    *keep = changes == NOERROR;
    return changes == ERR_NOACCESS ? STATUS(NOERROR) : changes;
}

} // namespace folio::acl
