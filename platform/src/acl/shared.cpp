// The lists of the shared databases the stand-in makes: which files they
// are, and the one list each kind gets, given as a file is made and to a
// file made before such lists were given.
#include "acl/enforce.h"

#include <mutex>

#include "folio/acl.h"
#include "folio/log.h"
#include "folio/os.h"
#include "folio/vdb.h"
#include "mail/template.h"
#include "names/identity.h"
#include "security/addrbook.h"
#include "storage/api.h"
#include "storage/database.h"
#include "storage/mailbox.h"
#include "storage/note.h"

namespace folio::acl {
namespace {

struct SharedFile {
    const char *name; // relative to the data directory
    Shared kind;
    WORD defaultLevel; // what a user the list does not name gets
};
const SharedFile kSharedFiles[] = {
    {security::kAddressBook, Shared::AddressBook, ACCLEVEL_READER},
    {storage::kMailBoxName, Shared::MailBox, ACCLEVEL_DEPOSITOR},
    {storage::kAdminRequestsName, Shared::Requests, ACCLEVEL_DEPOSITOR},
    {mail::kMailTemplateName, Shared::MailTemplate, ACCLEVEL_READER},
    {LOG_DATABASE, Shared::Log, ACCLEVEL_DEPOSITOR},
};

// The server groups manage the shared databases as they manage every
// database the library makes.
const char *const kServerGroups[] = {"LocalDomainServers", "OtherDomainServers"};

// A new list into *retACL (the caller frees it): the manager given (none
// when empty), the default entry at the level given, the server groups.
STATUS NewSharedList(const std::string &creator, WORD defaultLevel, DHANDLE *retACL) {
    DHANDLE acl = NULLHANDLE;
    STATUS status = VDBDbCreateACLFromTemplate(
        NULLHANDLE, NULLHANDLE, creator.empty() ? nullptr : creator.c_str(), defaultLevel, &acl);
    for (const char *group : kServerGroups)
        if (status == NOERROR)
            status = ACLAddEntry(acl, group, ACCLEVEL_MANAGER, nullptr, ACL_ENTRY_SERVER | ACL_ENTRY_GROUP);
    if (status != NOERROR) {
        if (acl != NULLHANDLE)
            OSMemFree(acl);
        return status;
    }
    *retACL = acl;
    return NOERROR;
}

// Whether the file has a list; ERR_FILE_CORRUPT when it cannot be read.
STATUS HasList(const std::shared_ptr<storage::Database> &db, bool *found) {
    StoredList list;
    return ReadStoredList(*db, found, &list);
}

} // namespace

bool SharedNamed(const std::string &relative, Shared *kind) {
    for (const SharedFile &file : kSharedFiles)
        if (relative == file.name) {
            *kind = file.kind;
            return true;
        }
    return false;
}

STATUS GiveSharedList(const std::string &absolute, Shared kind) {
    auto entry = std::make_shared<storage::DbEntry>();
    entry->path = absolute;
    bool found = false;
    STATUS status = storage::Database::Open(absolute, &entry->db);
    if (status == NOERROR)
        status = HasList(entry->db, &found);
    if (status != NOERROR || found)
        return status;
    // Two first opens in this process store one list: the second finds the
    // first one's.
    static std::mutex giving;
    std::lock_guard<std::mutex> hold(giving);
    if ((status = HasList(entry->db, &found)) != NOERROR || found)
        return status;
    WORD defaultLevel = ACCLEVEL_NOACCESS; // a mail file's, and any kind's not listed
    for (const SharedFile &file : kSharedFiles)
        if (file.kind == kind)
            defaultLevel = file.defaultLevel;
    // A mail file is its maker's; the others are the data directory's, for
    // the identity that configures it manages them, whichever process makes
    // them first (never a user's process that only visits the directory).
    const std::string manager = kind == Shared::MailFile ? ProcessIdentity() : DirectoryIdentity();
    DHANDLE acl = NULLHANDLE;
    // Without a list the process's identity, for whom the handle is opened,
    // manages the file and may store one.
    status = CheckOpen(*entry);
    if (status == NOERROR)
        status = NewSharedList(manager, defaultLevel, &acl);
    if (status != NOERROR)
        return status;
    const DBHANDLE db = storage::AddDb(std::move(entry));
    status = VDBDbStoreACL(db, acl, 0, 0);
    OSMemFree(acl);
    const STATUS closed = VDBDbClose(db);
    return status != NOERROR ? status : closed;
}

STATUS GiveCopyList(const std::string &absolute, Shared kind) {
    STATUS status = GiveSharedList(absolute, kind);
    if (status != NOERROR || kind == Shared::MailFile)
        return status;
    std::shared_ptr<storage::Database> db;
    status = storage::Database::Open(absolute, &db);
    return status != NOERROR ? status : CheckDeleteFile(db);
}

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
