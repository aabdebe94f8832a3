// The detail of a platform status kept by the library: what the platform
// said about a failure (a field and its failure text, a file) survives the
// platform calls the library makes after it, so that the failure's status
// text still carries it when the program reads it.
#ifndef KVSTATUSDETAIL_H
#define KVSTATUSDETAIL_H

#include "kvapi/foundation/kvcommon.h"

// Keeps the platform's detail of this thread's latest failure with status s
// for KVGetErrorMessageText; forgets the kept one when s is KVNOERROR or the
// platform has no detail for it.
void KVKeepPlatformDetail(KVSTATUS s);

#endif
