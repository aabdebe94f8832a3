/* Server add-in tasks.
 *
 * A program that runs as a server task writes log lines, shows status lines
 * and yields while it waits. Here the task is an ordinary process:
 *  - log lines go to standard output, converted to UTF-8, one line per call,
 *    prefixed with the platform's local date and time;
 *  - status lines are kept by the platform (the console's SHOW TASKS lists
 *    them);
 *  - the server asks the task to stop when the process receives SIGINT or
 *    SIGTERM. The handlers are installed by the first AddIn* call of the
 *    process, never before, and only for a signal the program has left at
 *    its default; a second SIGINT or SIGTERM while a stop is pending ends
 *    the process the default way.
 * Texts are OMBCS. Log and status-line functions work before the platform
 * has been started. Safe to call from any thread.
 */
#ifndef FOLIO_ADDIN_H
#define FOLIO_ADDIN_H

#include "folio/global.h"

FOLIO_EXTERN_C_BEGIN

/* Writes one log line: the printf-style `format` with its arguments, then,
 * when `status` is not 0, ": " and the status's text. Line feeds and
 * carriage returns inside the text become blanks. Answers ERR_FILE_IO when
 * standard output cannot be written. */
FOLIO_API STATUS AddInLogMessageText(const char *format, STATUS status, ...);

/* A new status line for `taskName` with an empty text; 0 when none can be
 * made. The handle stays valid until AddInDeleteStatusLine. */
FOLIO_API DHANDLE AddInCreateStatusLine(const char *taskName);
/* Removes a status line; unknown handles are ignored. */
FOLIO_API void AddInDeleteStatusLine(DHANDLE line);
/* Sets the text of a status line from a printf-style format. */
FOLIO_API void AddInSetStatusLine(DHANDLE line, const char *format, ...);
/* Sets the text of the task's default status line (see AddInSetDefaults);
 * nothing happens when there is none. */
FOLIO_API void AddInSetStatusText(const char *format, ...);
/* The task's module (always the process itself, non-zero) and its default
 * status line (0 when none is set). Either output may be null. */
FOLIO_API void AddInQueryDefaults(DHANDLE *module, DHANDLE *defaultLine);
/* Makes `line` (0: none) the default status line of the task. */
FOLIO_API void AddInSetDefaults(DHANDLE module, DHANDLE defaultLine);

/* Sleeps a few milliseconds; TRUE once the task has been asked to stop. */
FOLIO_API BOOL AddInIdle(void);
/* Sleeps `milliseconds` (less when a stop is asked meanwhile); TRUE once the
 * task has been asked to stop. */
FOLIO_API BOOL AddInIdleDelay(DWORD milliseconds);
/* TRUE once the task has been asked to stop; does not sleep. */
FOLIO_API BOOL AddInShouldTerminate(void);
/* One timer per interval length: the first call starts it and answers FALSE;
 * later calls answer TRUE when `seconds` platform seconds have passed since
 * the timer started or last answered TRUE (which restarts it). */
FOLIO_API BOOL AddInSecondsHaveElapsed(DWORD seconds);
/* TRUE when the platform's local date has changed since the previous call;
 * the first call answers FALSE. */
FOLIO_API BOOL AddInDayHasElapsed(void);

FOLIO_EXTERN_C_END

#endif
