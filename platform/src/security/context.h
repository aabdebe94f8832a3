// Certifier contexts as other families of the platform see them: a request
// made with a certifier must name one that is open, not merely any handle.
#ifndef FOLIO_SECURITY_CONTEXT_H
#define FOLIO_SECURITY_CONTEXT_H

#include "folio/global.h"

namespace folio::security {

// NOERROR when the context is open (handed out by SECKFMGetCertifierCtx and
// not freed since), else ERR_BAD_CONTEXT.
STATUS CheckCertifierContext(DHANDLE context);

} // namespace folio::security

#endif
