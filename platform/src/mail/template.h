// The stand-in's own mail template "mail.vtf" (see folio/mail.h), made at
// the top of the data directory by the first open that names it
// (storage/mailbox.h).
#ifndef FOLIO_MAIL_TEMPLATE_H
#define FOLIO_MAIL_TEMPLATE_H

#include <string>

#include "folio/global.h"

namespace folio::mail {

// The name of the template relative to the data directory.
constexpr const char *kMailTemplateName = "mail.vtf";

// Gives the new, empty database at path the template's title, template
// name and design.
STATUS DesignMailTemplate(const std::string &path);

} // namespace folio::mail

#endif
