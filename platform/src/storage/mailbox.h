// The mail box database of this machine (see mailbox.cpp).
#ifndef FOLIO_STORAGE_MAILBOX_H
#define FOLIO_STORAGE_MAILBOX_H

#include "folio/global.h"
#include "storage/api.h"

namespace folio::storage {

constexpr const char *kMailBoxName = "mail.box";
constexpr const char *kAdminRequestsName = "admin4.vdb";

// Makes the mail box (or the administration requests database) when resolved names it and it does not exist
// yet; any other path is left alone.
STATUS EnsureMailBox(const ResolvedPath &resolved);

} // namespace folio::storage

#endif
