/* Servers and network paths.
 *
 * There is no network here: the only server is this machine, named by the
 * ini variable ServerName (a workstation has none). A server name that is
 * empty, or canonically equal to the process's identity (names.h), is this
 * machine; every other server is unreachable.
 *
 * A network path is "server!!file" or "port!!server!!file"; a path without
 * "!!" is a local file path. OSPathNetConstruct and OSPathNetParse are exact
 * inverses: a port or server may not contain '!', a file path may not
 * contain "!!". Safe to call from any thread.
 */
#ifndef FOLIO_NS_H
#define FOLIO_NS_H

#include "folio/global.h"

FOLIO_EXTERN_C_BEGIN

/* Room for a path (network or local), NUL included. */
#ifndef MAXPATH
#define MAXPATH 256
#endif
/* Room for a port name, NUL included. */
#define MAXPORTNAME 32

/* Statuses of this family. */
#define ERR_NETPATH_INVALID 0x3528  /* a port or server contains '!', or a file contains "!!" */
#define ERR_NETPATH_TOO_LONG 0x3529 /* the path or one of its parts is too long */

/* Builds a network path into `out` (MAXPATH bytes). With an empty or null
 * server the result is `file` alone (the port is then ignored); with a
 * server it is "server!!file", or "port!!server!!file" when a port is given.
 * ERR_NETPATH_TOO_LONG when the result would not fit (`out` is then empty). */
FOLIO_API STATUS OSPathNetConstruct(const char *port, const char *server, const char *file, char *out);
/* Splits a network path into its parts; each output may be null and receives
 * the empty text when the path has no such part. `port` has MAXPORTNAME
 * bytes of room, `server` and `file` MAXPATH. ERR_NETPATH_TOO_LONG when a
 * part does not fit its room (the outputs are then empty). */
FOLIO_API STATUS OSPathNetParse(const char *path, char *port, char *server, char *file);

/* The list of known servers (through `port`, or every port when null) in a
 * new unlocked memory block owned by the caller: a text list without data
 * type word (list.h): this machine's server when ServerName is set, else no
 * entry. ERR_NOT_STARTED before the platform has been started. */
FOLIO_API STATUS NSGetServerList(const char *port, DHANDLE *list);
/* 0 when ServerName is set and `server` names it (canonically equal),
 * ERR_SERVER_UNREACHABLE for any other name (on a workstation, for every
 * name), ERR_BAD_PARAMETER for an empty name. The two further arguments are
 * reserved and ignored. */
FOLIO_API STATUS NSPingServer(const char *server, DWORD *reserved1, DHANDLE *reserved2);

FOLIO_EXTERN_C_END

#endif
