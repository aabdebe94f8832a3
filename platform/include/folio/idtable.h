/* ID tables: sets of 32-bit IDs (usually note IDs) kept in ascending order.
 *
 * An ID table is an ordinary memory block (folio/os.h): OSMemFree frees it as
 * well as IDDestroyTable, and OSLockObject gives its address. The caller may
 * walk the locked memory itself; it is laid out as
 *
 *   header  (ODS type 31, 8 bytes)  DWORD step, WORD run count, WORD flags
 *   runs    (ODS type 32, 5 bytes each, one after the other)
 *           BYTE n (the run holds n + 1 IDs), DWORD first ID
 *
 * The ID at position k (0 <= k <= n) of a run is first + k * step; IDs rise
 * across runs, and no two neighbouring runs could be joined into one (the
 * table stays compact). The step is the value given to IDCreateTable (4 for
 * note IDs). When a table needs more runs than the header's 16-bit count can
 * hold, the flag IDTABLE_SCAN_MODE (folio/ods.h) is set and callers must use IDScan instead
 * of walking the runs. The platform keeps its own bookkeeping (entry count,
 * scan position) at the end of the block, after the runs.
 *
 * Changes are made in place when the block has room; a table that must grow
 * while someone holds it locked is left unchanged and the call answers
 * ERR_BLOCK_LOCKED, so a locked table never moves. A table is used by one
 * thread at a time.
 */
#ifndef FOLIO_IDTABLE_H
#define FOLIO_IDTABLE_H

#include "folio/global.h"
#include "folio/ods.h"

FOLIO_EXTERN_C_BEGIN

/* Statuses of this family. */
#define ERR_ID_PRESENT 0x3501      /* the ID is already in the table */
#define ERR_ID_ABSENT 0x3502       /* the ID is not in the table */
#define ERR_IDTABLE_INVALID 0x3503 /* the block is not a valid ID table */

/* Makes an empty table whose runs step by `step` (4 for note IDs). */
FOLIO_API STATUS IDCreateTable(DWORD step, DHANDLE *table);
/* Frees the table (the same as OSMemFree of its handle). */
FOLIO_API STATUS IDDestroyTable(DHANDLE table);

/* Adds one ID: ERR_ID_PRESENT when it is already there. `inserted`, when
 * given, receives TRUE when the ID was added. */
FOLIO_API STATUS IDInsert(DHANDLE table, DWORD id, BOOL *inserted);
/* Removes one ID: ERR_ID_ABSENT when it is not there. `deleted`, when given,
 * receives TRUE when the ID was removed. */
FOLIO_API STATUS IDDelete(DHANDLE table, DWORD id, BOOL *deleted);
/* Adds every ID of `source` to `table` (IDs already present are skipped). */
FOLIO_API STATUS IDInsertTable(DHANDLE table, DHANDLE source);
/* Removes every ID of `source` from `table` (IDs not present are skipped). */
FOLIO_API STATUS IDDeleteTable(DHANDLE table, DHANDLE source);
/* Removes every ID. */
FOLIO_API STATUS IDDeleteAll(DHANDLE table);
/* Makes a new table with the same step and IDs. */
FOLIO_API STATUS IDTableCopy(DHANDLE source, DHANDLE *copy);

/* Whether the ID is in the table (FALSE for a handle that is no table).
 * May be called while the table is locked. */
FOLIO_API BOOL IDIsPresent(DHANDLE table, DWORD id);
/* Number of IDs (0 for a handle that is no table). May be called while the
 * table is locked. */
FOLIO_API DWORD IDEntries(DHANDLE table);
/* Steps through the IDs in ascending order: `first` TRUE gives the lowest,
 * FALSE the next one after the ID the last call gave. Answers FALSE when
 * there is no further ID. The position is kept in the table; a change to the
 * table between calls continues after the last ID given. */
FOLIO_API BOOL IDScan(DHANDLE table, BOOL first, DWORD *id);

FOLIO_EXTERN_C_END

#endif
