/* Entries of the platform's activity log.
 *
 * An entry is built item by item in memory and written, when completed, as
 * one document of the database "log.vdb" in the data directory (made when
 * it does not exist yet). The document carries the text item "EntryName"
 * (the name given at creation) and every item added, in order; adding to an
 * item name already used appends one more entry to that item's list (a
 * name keeps the data type it was first given). An entry that is closed
 * without being completed writes nothing.
 *
 * Entry handles are 1 to 65535 and live in a guarded table: any thread may
 * use any entry, one thread at a time per entry. Names and text are OMBCS,
 * NUL-terminated.
 */
#ifndef FOLIO_LOG_H
#define FOLIO_LOG_H

#include "folio/global.h"

/* Statuses of this family (block 0x3680-0x368F). */
#define ERR_LOG_NO_ENTRY 0x3680  /* no open log entry has that handle */
#define ERR_LOG_TOO_MANY 0x3681  /* 65,535 log entries are open already */
#define ERR_LOG_ITEM_TYPE 0x3682 /* the item already holds values of another type */

/* The log database in the data directory. */
#define LOG_DATABASE "log.vdb"

FOLIO_EXTERN_C_BEGIN

/* Opens a new entry named name (1 to 255 bytes). */
FOLIO_API STATUS LogCreateEntry(const char *name, WORD *retEntry);
/* Add one value to the item itemName of the entry: a text (a text list
 * item), a number (a number list item) or a date-time (a time list item).
 * lockEntry is accepted and changes nothing: the entry is only written when
 * it is completed. A list that would pass 65,535 bytes answers
 * ERR_VALUE_TOO_BIG and stays as it was. */
FOLIO_API STATUS LogAddTextlistItem(WORD entry, WORD lockEntry, const char *itemName, const char *text);
FOLIO_API STATUS LogAddNumberItem(WORD entry, WORD lockEntry, const char *itemName, const double *value);
FOLIO_API STATUS LogAddTimeItem(WORD entry, WORD lockEntry, const char *itemName, const TIMEDATE *value);
/* Writes the entry into the log database and closes it. On failure the
 * entry stays open (so it may be completed again or closed). */
FOLIO_API STATUS LogCompleteEntry(WORD entry);
/* Closes the entry without writing it. */
FOLIO_API STATUS LogCloseEntry(WORD entry);

FOLIO_EXTERN_C_END

#endif
