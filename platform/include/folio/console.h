/* The server console, reached by name.
 *
 * Only this machine's own server (ServerName in the ini file) answers; the
 * console runs nothing that changes the machine. Commands (case does not
 * matter):
 *   SHOW SERVER            the server's name and data directory
 *   SHOW TASKS             each status line of the add-in tasks: task name, text
 *   TELL task text         puts `text` into the message queue named `task`
 *                          (mq.h); ERR_TASK_NOT_RUNNING when there is none
 * Any other command answers ERR_NOT_SUPPORTED. Safe to call from any thread.
 */
#ifndef FOLIO_CONSOLE_H
#define FOLIO_CONSOLE_H

#include "folio/global.h"

FOLIO_EXTERN_C_BEGIN

/* Statuses of this family. */
#define ERR_TASK_NOT_RUNNING 0x3530 /* no task of that name runs on the server */

/* Runs `command` on the console of `server`. On success `reply` receives a
 * new unlocked memory block owned by the caller holding the reply, NUL-
 * terminated OMBCS text (lines separated by line feeds); on failure it
 * receives 0. ERR_SERVER_UNREACHABLE for a server other than this machine's,
 * ERR_BAD_PARAMETER for an empty server or command. */
FOLIO_API STATUS VDBRemoteConsole(const char *server, const char *command, DHANDLE *reply);

FOLIO_EXTERN_C_END

#endif
