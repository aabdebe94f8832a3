/* Identity and hierarchical names.
 *
 * The process runs as the server named by the ini variable ServerName when
 * it is set, else as the user named by UserName. Names are hierarchical:
 * canonical "CN=Ada Lovelace/OU=Research/O=Example/C=GB", abbreviated
 * "Ada Lovelace/Research/Example/GB", or flat "Ada Lovelace" (no component
 * separator), which every function leaves as it is. Text is OMBCS. Safe to
 * call from any thread.
 */
#ifndef FOLIO_NAMES_H
#define FOLIO_NAMES_H

#include "folio/global.h"

FOLIO_EXTERN_C_BEGIN

/* Room for a user or server name, NUL included. */
#define MAXUSERNAME 256

/* SECKFMUserInfo codes. */
#define SECKFM_USERINFO_NAME 1 /* the current identity's canonical name */

/* Statuses of this family. */
#define ERR_NAME_INVALID 0x3520 /* the name is not a valid hierarchical name */
#define ERR_NO_IDENTITY 0x3521  /* neither UserName nor ServerName is set */

/* The current identity's canonical name into `name` (MAXUSERNAME bytes):
 * ServerName when set, else UserName. ERR_NO_IDENTITY when neither is set,
 * ERR_NOT_STARTED before the platform has been started. */
FOLIO_API STATUS SECKFMGetUserName(char *name);
/* `what` SECKFM_USERINFO_NAME: as SECKFMGetUserName. `reserved` must be
 * null. Other codes answer ERR_BAD_PARAMETER. */
FOLIO_API STATUS SECKFMUserInfo(WORD what, char *name, void *reserved);

/* The canonical form of `name` into `out` (room `outSize` bytes, NUL
 * included): abbreviated components get their keys by position (the first is
 * CN, the last O, the ones between OU; with three or more components a last
 * one of two characters is the country C). Canonical input keeps its
 * components, with keys in upper case. `flags` must be 0 and `templateName`
 * null or empty (ERR_NOT_SUPPORTED otherwise). `outLength`, when given,
 * receives the length without the NUL. ERR_NAME_INVALID for an empty
 * component or a name that mixes typed and untyped components,
 * ERR_BUFFER_TOO_SMALL when the result does not fit (`out` is then empty). */
FOLIO_API STATUS DNCanonicalize(DWORD flags, const char *templateName, const char *name, char *out,
                                WORD outSize, WORD *outLength);
/* The abbreviated form of `name` (its components without keys), with the
 * same arguments and statuses as DNCanonicalize. */
FOLIO_API STATUS DNAbbreviate(DWORD flags, const char *templateName, const char *name, char *out,
                              WORD outSize, WORD *outLength);

FOLIO_EXTERN_C_END

#endif
