/* Platform statuses.
 *
 * A STATUS is 16 bits, 0 = success; every status stays below 0x4000 (the top
 * two bits are flag bits callers mask off). OSLoadString answers an English
 * text for every status the stand-in can return.
 *
 * Numbers the library compares against keep the platform's values. The
 * stand-in's own statuses live in blocks, one per family:
 *   0x3000-0x30FF  core (handles, memory, files, configuration)
 *   0x3100-0x31FF  character set and international text
 *   0x3200-0x32FF  time, numbers, international settings
 *   0x3300-0x34FF  formulas
 *   0x3500-0x3FFF  later families
 * 1093 and 2954-2959 are string numbers, never statuses.
 */
#ifndef FOLIO_STATUS_H
#define FOLIO_STATUS_H

#include "folio/global.h"

#define STS_MASK 0x3FFF
/* clang-format off */
#define ERR(s) ((STATUS)((s) & STS_MASK))
/* clang-format on */

/* Numbers with a meaning the library relies on. */
#define ERR_FILE_EXISTS 0x104             /* file already exists */
#define ERR_NO_INI_FILE 421               /* configuration file not found */
#define ERR_COMPACT_REMOTE 0x220          /* cannot compact a database on a server */
#define ERR_ITEM_NOT_FOUND 0x222          /* item not found in note */
#define ERR_NOTE_DELETED 0x225            /* note has been deleted */
#define ERR_COMPACT_OPEN 0x229            /* cannot compact an open database */
#define ERR_SUMMARY_TOO_BIG 0x231         /* summary data would be too large */
#define ERR_NO_MODIFIED_NOTES 0x23C       /* no notes modified since the given time */
#define ERR_SPECIAL_NOTE_NOT_FOUND 0x242  /* the database has no such special note */
#define ERR_NOTE_NOT_COPYABLE 0x246       /* note cannot be copied into the target */
#define ERR_FORMULA_MERGE_SELECT 0x253    /* appended code is itself a selection */
#define ERR_NO_COLLECTION 0x30B           /* collection cannot be created */
#define ERR_TOO_MANY_FIND_KEYS 0x330      /* more keys than sorted columns */
#define ERR_UNID_NOT_FOUND 0x404          /* no note has that universal ID */
#define ERR_NOT_A_NUMBER 0x405            /* text is not (wholly) a number */
#define ERR_ACL_ENTRY_NOT_FOUND 0x424     /* no such ACL entry or privilege slot */
#define ERR_MATCH_COUNT_UNAVAILABLE 0x44B /* number of matches cannot be given */
#define ERR_MQ_EMPTY 0x464                /* no message waiting in the queue */
#define ERR_FOLDER_NAME_EXISTS 0x478      /* a view or folder of that name exists */
#define ERR_FORMULA_COMPILE 0x501         /* formula has a compile error */
#define ERR_FORMULA_NO_TEXT 0x523         /* decompiled, but no text available */
#define ERR_PORT_NOT_FOUND 2597           /* port is not in the port list */
#define ERR_FT_NO_INDEX 0xF02             /* database has no full-text index */
#define ERR_FT_NO_MATCH 0xF22             /* full-text search found nothing */
#define ERR_NLS_NOT_FOUND 0x1005          /* character-set search found nothing */

/* The stand-in's own core statuses. */
#define ERR_BAD_HANDLE 0x3001         /* handle is not valid or was freed */
#define ERR_BLOCK_LOCKED 0x3002       /* memory block is locked */
#define ERR_MEMORY 0x3003             /* insufficient memory */
#define ERR_NOT_SUPPORTED 0x3004      /* not supported by this platform */
#define ERR_SERVER_UNREACHABLE 0x3005 /* server not reachable */
#define ERR_FILE_IO 0x3006            /* file could not be read or written */
#define ERR_FILE_CORRUPT 0x3007       /* file is corrupt */
#define ERR_BAD_PARAMETER 0x3008      /* invalid argument */
#define ERR_NOT_STARTED 0x3009        /* platform has not been started */
#define ERR_BUFFER_TOO_SMALL 0x300A   /* result does not fit the buffer */
#define ERR_VALUE_TOO_BIG 0x300B      /* value exceeds 65,535 bytes */
#define ERR_BLOCK_NOT_LOCKED 0x300C   /* unlock of a block that holds no lock */
#define ERR_INI_VALUE_TOO_LONG 0x300D /* ini value over 255 bytes */
#define ERR_BAD_CLOCK_SETTING 0x300E  /* FolioClockRate/FolioClockAnchor unusable */
#define ERR_PATH_TOO_LONG 0x300F      /* path longer than MAXPATH - 1 bytes */
#define ERR_THREAD_NOT_STARTED 0x3010 /* thread stop without a thread start */

/* Start-up and configuration statuses of the core; OSGetStatusDetail names
 * the directory or file at fault. */
#define ERR_NO_DATA_DIRECTORY 0x3011 /* data directory missing or not a directory */
#define ERR_INI_READ_ONLY 0x3012     /* ini file is read-only: setting not saved */

/* What cannot exist here: whatever would run a script (an agent, an event,
 * a button) answers this; object code is kept, never run. */
#define ERR_SCRIPT_CANNOT_RUN 0x3D00 /* scripts cannot run on this platform */

#endif
