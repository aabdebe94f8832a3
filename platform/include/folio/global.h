/* Basic types of the platform's function library (libfolio).
 *
 * Every platform header includes this one. All functions have C linkage and
 * answer a 16-bit STATUS (0 = success); none throws across the C boundary.
 * Handles are 32-bit numbers (0 = none) looked up in guarded tables, so any
 * thread may call any function; a handle is used by one thread at a time.
 * On-disk records are packed and little-endian; see ods.h.
 */
#ifndef FOLIO_GLOBAL_H
#define FOLIO_GLOBAL_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define FOLIO_EXTERN_C_BEGIN extern "C" {
#define FOLIO_EXTERN_C_END }
#else
#define FOLIO_EXTERN_C_BEGIN
#define FOLIO_EXTERN_C_END
#endif

#define FOLIO_API __attribute__((visibility("default")))

typedef uint8_t BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef int BOOL;
typedef WORD STATUS;

/* Memory, database and note handles; 0 is no handle. */
typedef DWORD DHANDLE;
typedef DWORD HANDLE;
typedef DWORD MEMHANDLE;
typedef DWORD DBHANDLE;
typedef DWORD NOTEHANDLE;
/* Collection handles are 1..65535. */
typedef WORD HCOLLECTION;

typedef DWORD NOTEID;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif
#define NOERROR 0
#define NULLHANDLE ((DHANDLE)0)

/* Address of a block inside a memory pool: lock(pool) + block. Eight bytes,
 * as item records store it; the last two bytes are padding. */
typedef struct BLOCKID {
    DHANDLE pool;
    WORD block;
    WORD reserved;
} BLOCKID;

#pragma pack(push, 1)

/* A platform date-time: Innards[0] is the time (hundredths of a second since
 * midnight UTC), Innards[1] the date (Julian Day Number in the low 24 bits,
 * the zone it was made in in the high 8 bits). 0xFFFFFFFF in a word makes
 * that part a wildcard. */
typedef struct tagTIMEDATE {
    DWORD Innards[2];
} TIMEDATE;

typedef struct TIMEDATE_PAIR {
    TIMEDATE Lower;
    TIMEDATE Upper;
} TIMEDATE_PAIR;

/* A universal note ID: the file part and the note part, two date-times. */
typedef struct UNIVERSALNOTEID_tag {
    TIMEDATE File;
    TIMEDATE Note;
} UNIVERSALNOTEID;
typedef UNIVERSALNOTEID UNID;

typedef struct ORIGINATORID {
    TIMEDATE File;
    TIMEDATE Note;
    DWORD Sequence;
    TIMEDATE SequenceTime;
} ORIGINATORID;

#pragma pack(pop)

#endif
