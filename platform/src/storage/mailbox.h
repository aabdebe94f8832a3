// The shared databases of this machine's data directory that the stand-in
// makes itself (see mailbox.cpp): the mail box, the administration requests
// database, the mail template and the address book.
#ifndef FOLIO_STORAGE_MAILBOX_H
#define FOLIO_STORAGE_MAILBOX_H

#include <string>

#include "acl/enforce.h"
#include "folio/global.h"
#include "storage/api.h"

namespace folio::storage {

constexpr const char *kMailBoxName = "mail.box";
constexpr const char *kAdminRequestsName = "admin4.vdb";

// Called on every open (and copy) of a path: makes the mail box, the
// administration requests database or the mail template when resolved
// names one that does not exist yet, and gives a shared database made
// before such lists were given its list; any other path is left alone.
STATUS EnsureMailBox(const ResolvedPath &resolved);
// Makes the shared database of the kind at the absolute path unless a file
// is there already: built beside it with its list (and the mail template
// with its design) and linked into place whole, so that no opener sees it
// without them. Another maker at the same moment is no failure.
STATUS MakeShared(const std::string &absolute, acl::Shared kind);

} // namespace folio::storage

#endif
