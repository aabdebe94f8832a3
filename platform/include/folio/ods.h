/* On-disk structures (ODS) of the platform.
 *
 * Every platform structure is stored packed and little-endian. On this
 * machine (little-endian, unaligned access allowed) the in-memory form of a
 * structure is its stored form, so the structures are declared packed and
 * ODSReadMemory/ODSWriteMemory copy ODSLength(type) x count bytes. Each type
 * number maps to one declared structure whose size is checked at compile
 * time. The functions keep no state and may be called from any thread.
 */
#ifndef FOLIO_ODS_H
#define FOLIO_ODS_H

#include "folio/global.h"

/* Structure type numbers. */
#define ODS_WORD 0
#define ODS_DWORD 1
#define ODS_TIMEDATE 10
#define ODS_IDTABLE_HEADER 31
#define ODS_IDTABLE_RUN 32

/* Header flag: the runs of this table may not be walked directly; use
 * IDScan instead. */
#define IDTABLE_SCAN_MODE 0x8000

#pragma pack(push, 1)

/* An ID table is a memory block holding this header, then Runs runs, IDs
 * ascending across them. */
typedef struct IDTABLE_HEADER {
    DWORD Step; /* difference between consecutive IDs of a run (4 for note IDs) */
    WORD Runs;  /* number of runs after the header */
    WORD Flags; /* IDTABLE_SCAN_MODE */
} IDTABLE_HEADER;

/* One run: Count + 1 IDs, the k-th being First + k x Step. */
typedef struct IDTABLE_RUN {
    BYTE Count;  /* further IDs after the first one */
    DWORD First; /* the run's first ID */
} IDTABLE_RUN;

#pragma pack(pop)

FOLIO_EXTERN_C_BEGIN

/* Stored size of one structure of the type; 0 for a type number the platform
 * does not know (a programming error: callers fail cleanly on it). */
FOLIO_API WORD ODSLength(WORD type);
/* Converts count stored structures at *ppSrc into memory form at pDest and
 * advances *ppSrc past them. An unknown type copies nothing and leaves the
 * pointer where it was. */
FOLIO_API void ODSReadMemory(void **ppSrc, WORD type, void *pDest, WORD count);
/* Converts count memory-form structures at pSrc into stored form at *ppDest
 * and advances *ppDest past them; an unknown type writes nothing. */
FOLIO_API void ODSWriteMemory(void **ppDest, WORD type, const void *pSrc, WORD count);

FOLIO_EXTERN_C_END

#endif
