// The stand-in's own mail template "mail.vtf" (see folio/mail.h), made at
// the top of the data directory by the first open that names it.
#ifndef FOLIO_MAIL_TEMPLATE_H
#define FOLIO_MAIL_TEMPLATE_H

#include <string>

#include "folio/global.h"

namespace folio::mail {

// The name of the template relative to the data directory.
constexpr const char *kMailTemplateName = "mail.vtf";

// Makes the template at absolute unless a file is there already; another
// maker at the same moment is no failure.
STATUS EnsureMailTemplate(const std::string &absolute);

} // namespace folio::mail

#endif
