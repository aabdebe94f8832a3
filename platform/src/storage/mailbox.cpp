// The shared databases: "mail.box" at the top of the data directory, where
// mail is deposited (nothing routes it on from there), and the
// administration requests database "admin4.vdb" are ordinary databases made
// by the first open that names them; so is the mail template "mail.vtf",
// with the design the mail family gives it. The address book "names.vdb" is
// made by the first registration. Each gets its list as it is made
// (acl/shared.cpp).
#include "storage/mailbox.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "folio/status.h"
#include "mail/template.h"
#include "storage/database.h"

namespace folio::storage {

STATUS EnsureMailBox(const ResolvedPath &resolved) {
    acl::Shared kind;
    if (!acl::SharedNamed(RelativeToData(resolved.absolute), &kind))
        return NOERROR;
    struct stat info;
    if (stat(resolved.absolute.c_str(), &info) != 0)
        return kind == acl::Shared::AddressBook ? STATUS(NOERROR) : MakeShared(resolved.absolute, kind);
    if (!S_ISREG(info.st_mode))
        return NOERROR;
    // A damaged file still opens, so that its damage can be listed; the
    // checks then grant nothing in it.
    const STATUS status = acl::GiveSharedList(resolved.absolute, kind);
    return status == ERR_FILE_CORRUPT ? STATUS(NOERROR) : status;
}

STATUS MakeShared(const std::string &absolute, acl::Shared kind) {
    struct stat info;
    if (stat(absolute.c_str(), &info) == 0)
        return NOERROR;
    // Each maker builds under a name of its own, threads of one process
    // included, so that none removes another's file.
    const std::string building = TemporaryBeside(absolute, "building");
    STATUS status = Database::Create(building, 0, false, 0);
    if (status == NOERROR && kind == acl::Shared::MailTemplate)
        status = mail::DesignMailTemplate(building);
    if (status == NOERROR)
        status = acl::GiveSharedList(building, kind);
    if (status == NOERROR) {
        RemoveStaleLogs(absolute);
        // link() never replaces: a file another maker put there first stays.
        if (::link(building.c_str(), absolute.c_str()) != 0 && errno != EEXIST)
            status = ERR_FILE_IO;
    }
    RemoveDatabaseFile(building);
    return status;
}

} // namespace folio::storage
