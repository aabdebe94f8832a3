// The mail box: the database "mail.box" at the top of the data directory,
// where mail is deposited. Nothing routes mail on from there; it is an
// ordinary database, made when it is first opened. The administration
// requests database "admin4.vdb" is made the same way, and so is the mail
// template "mail.vtf" (by the mail family, with its design).
#include "storage/mailbox.h"

#include <sys/stat.h>

#include "folio/status.h"
#include "mail/template.h"
#include "storage/database.h"

namespace folio::storage {

STATUS EnsureMailBox(const ResolvedPath &resolved) {
    std::string relative = RelativeToData(resolved.absolute);
    if (relative == mail::kMailTemplateName)
        return mail::EnsureMailTemplate(resolved.absolute);
    if (relative != kMailBoxName && relative != kAdminRequestsName)
        return NOERROR;
    struct stat info;
    if (stat(resolved.absolute.c_str(), &info) == 0)
        return NOERROR;
    STATUS status = Database::Create(resolved.absolute, 0, false, 0);
    // Another opener may have made it meanwhile.
    return status == ERR_FILE_EXISTS ? NOERROR : status;
}

} // namespace folio::storage
