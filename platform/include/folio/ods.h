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
/* The records of a view's format item "$ViewFormat" and collation item
 * "$Collation" (see below). */
#define ODS_VIEW_RECORD 29
#define ODS_COLUMN_RECORD 30
#define ODS_VIEW_RECORD2 43
#define ODS_COLLATION_HEADER 59
#define ODS_COLLATE_DESCRIPTOR 60
#define ODS_COLUMN_RECORD2 428
#define ODS_VIEW_RECORD3 707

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

/* ---- View format ("$ViewFormat", data type 5) ----------------------------
 * After the data-type word: VIEW_RECORD, ColumnCount x COLUMN_RECORD, the
 * variable data of each column in column order (item name, title, compiled
 * formula, constant value: the sizes its COLUMN_RECORD gives, no padding),
 * then, each optional in stored items: VIEW_RECORD2, ColumnCount x
 * COLUMN_RECORD2, VIEW_RECORD3, and a tail kept byte for byte. */

/* VIEW_RECORD.ViewFlags */
#define VIEW_FLAG_COLLAPSED 0x0001 /* categories collapsed on open */
#define VIEW_FLAG_FLAT 0x0002      /* no response hierarchy */
#define VIEW_FLAG_CONFLICTS 0x0008 /* replication conflicts shown */

typedef struct VIEW_RECORD {
    BYTE FormatVersion; /* 1 */
    BYTE FormatType;    /* 0 */
    WORD ColumnCount;
    WORD ItemSequenceNumber;
    WORD ViewFlags;
    WORD Spare;
} VIEW_RECORD; /* 10 bytes */

#define COLUMN_RECORD_SIGNATURE 0x4356
#define COLUMN_RECORD2_SIGNATURE 0x4357

/* COLUMN_RECORD.Flags1 */
#define COLUMN_FLAG_SORT 0x0001
#define COLUMN_FLAG_CATEGORY 0x0002
#define COLUMN_FLAG_DESCENDING 0x0004
#define COLUMN_FLAG_HIDDEN 0x0008
#define COLUMN_FLAG_RESPONSE 0x0010
#define COLUMN_FLAG_HIDE_DETAIL 0x0020
#define COLUMN_FLAG_ICON 0x0040
#define COLUMN_FLAG_NO_RESIZE 0x0080
#define COLUMN_FLAG_SHOW_TWISTIE 0x0400
#define COLUMN_FLAG_SECONDARY_SORT 0x1000
#define COLUMN_FLAG_SECONDARY_DESCENDING 0x2000
#define COLUMN_FLAG_R4_CASE_INSENSITIVE 0x4000
#define COLUMN_FLAG_R4_ACCENT_INSENSITIVE 0x8000
/* COLUMN_RECORD.Flags2 */
#define COLUMN_FLAG2_TOTALS_MASK 0x003C
#define COLUMN_TOTALS_TOTAL 0x0004
#define COLUMN_TOTALS_AVERAGE_PARENT 0x0008
#define COLUMN_TOTALS_PERCENT_PARENT 0x000C
#define COLUMN_TOTALS_PERCENT_ALL 0x0010
#define COLUMN_TOTALS_AVERAGE_DOCS 0x0014
#define COLUMN_FLAG2_SEPARATE_MULTIPLE 0x0100
/* COLUMN_RECORD2.ExtFlags */
#define COLUMN_EXT_FLAT_CATEGORIES 0x0001
#define COLUMN_EXT_CASE_SENSITIVE 0x0002
#define COLUMN_EXT_ACCENT_SENSITIVE 0x0004

typedef struct COLUMN_RECORD {
    WORD Signature; /* COLUMN_RECORD_SIGNATURE */
    WORD Flags1;
    WORD ItemNameSize;
    WORD TitleSize;
    WORD FormulaSize;
    WORD ConstantValueSize;
    WORD DisplayWidth; /* eighths of an average character */
    WORD Spare1;
    DWORD FontID;
    WORD Flags2;
    BYTE NumberFormat[4]; /* NFMT */
    BYTE TimeFormat[4];   /* TFMT */
    WORD Spare2;
    WORD ListSeparator; /* bits 12..15 */
    WORD Spare3;
} COLUMN_RECORD; /* 36 bytes */

typedef struct VIEW_RECORD2 {
    WORD RecordLength;
    WORD BackgroundColorV3;
    WORD Spare1;
    BYTE Spare2[2];
    DWORD BorderFontID;
    DWORD UnreadFontID;
    DWORD TotalsFontID;
    WORD Spare3;
    WORD AlternateRowColor;
    WORD ExtensionMarker; /* 0x2BAD */
    BYTE LinesPerRow;
    BYTE RowSpacing;
    WORD BackgroundColor;
    BYTE LinesPerHeading;
    BYTE ViewFlags2;
    WORD Spare4[4];
} VIEW_RECORD2; /* 40 bytes */

typedef struct COLUMN_RECORD2 {
    WORD Signature; /* COLUMN_RECORD2_SIGNATURE */
    WORD Spare1;
    DWORD TitleFontID;
    UNIVERSALNOTEID HeadingSortViewUNID;
    WORD SecondarySortColumn;
    WORD ExtFlags;
    BYTE Spare2[20];
} COLUMN_RECORD2; /* 48 bytes */

#ifndef FOLIO_COLOR_VALUE_DEFINED
#define FOLIO_COLOR_VALUE_DEFINED
/* A colour: flags, then four component bytes. */
typedef struct COLOR_VALUE {
    WORD Flags;
    BYTE Component1;
    BYTE Component2;
    BYTE Component3;
    BYTE Component4;
} COLOR_VALUE; /* 6 bytes */
#endif

typedef struct VIEW_RECORD3 {
    WORD RecordLength;
    BYTE Spare1[6];
    COLOR_VALUE BackgroundColorValue;
    COLOR_VALUE AlternateRowColorValue;
    BYTE Spare2[28];
    COLOR_VALUE UnreadColorValue;
    COLOR_VALUE TotalsColorValue;
    BYTE Spare3[8];
} VIEW_RECORD3; /* 68 bytes */

/* ---- Collation ("$Collation", data type 2): the header, Items descriptors,
 * then the name area (each descriptor's name at NameOffset). */
#define COLLATION_SIGNATURE 0x44
#define COLLATE_DESCRIPTOR_SIGNATURE 0x66
#define COLLATION_FLAG_UNIQUE 0x01
#define COLLATE_FLAG_DESCENDING 0x01
#define COLLATE_FLAG_CASE_INSENSITIVE 0x02
#define COLLATE_FLAG_ACCENT_INSENSITIVE 0x04
#define COLLATE_FLAG_PERMUTED 0x08 /* separate multiple values */
#define COLLATE_FLAG_CASE_SENSITIVE 0x40
#define COLLATE_FLAG_ACCENT_SENSITIVE 0x80
#define COLLATE_KEYTYPE_CATEGORY 7

typedef struct COLLATION_HEADER {
    WORD BufferSize;
    WORD Items;
    BYTE Flags;
    BYTE Signature; /* COLLATION_SIGNATURE */
} COLLATION_HEADER; /* 6 bytes */

typedef struct COLLATE_DESCRIPTOR {
    BYTE Flags;
    BYTE Signature; /* COLLATE_DESCRIPTOR_SIGNATURE */
    BYTE KeyType;
    BYTE Spare;
    WORD NameOffset;
    WORD NameLength;
} COLLATE_DESCRIPTOR; /* 8 bytes */

/* ---- Target-frame formula record of a view's "$HTMLCode" composite item:
 * the fixed part, then FormulaLength bytes of compiled formula. */
#define ODS_FRAME_FORMULA_RECORD 629
#define SIG_FRAME_FORMULA 0xFFF2              /* target frame */
#define SIG_FRAME_FORMULA_DOUBLE_CLICK 0xFF75 /* target frame of a double click */
#define FRAME_FORMULA_PRESENT 0x0001

typedef struct FRAME_FORMULA_RECORD {
    WORD Signature;
    WORD Length; /* the fixed part and the formula */
    WORD FormulaLength;
    WORD FrameFlags; /* FRAME_FORMULA_PRESENT */
    BYTE Reserved[4];
} FRAME_FORMULA_RECORD; /* 12 bytes */

/* ---- Calendar format ("$CalendarFormat", data type 24) of a calendar view:
 * CALENDAR_RECORD, optionally followed by CALENDAR_RECORD2. */
#define ODS_CALENDAR_RECORD 513
#define ODS_CALENDAR_RECORD2 638
#define CALENDAR_RECORD2_SIGNATURE 0x0323

typedef struct CALENDAR_RECORD {
    BYTE CalendarVersion; /* 1 */
    BYTE Formats;
    WORD Spare1;
    DWORD DateFontID;
    DWORD TimeSlotFontID;
    DWORD HeaderFontID;
    WORD DaySeparatorColor; /* 240-colour palette index */
    WORD TodayColor;
    WORD CalendarFlags;
    WORD BusyColor;
    WORD TimeSlotStart; /* minutes after midnight */
    WORD TimeSlotEnd;
    WORD TimeSlotDuration; /* minutes */
    COLOR_VALUE DaySeparatorColorValue;
    COLOR_VALUE BusyColorValue;
    BYTE Spare2;
    BYTE InitialFormat;
    BYTE Spare3[16];
} CALENDAR_RECORD; /* 60 bytes */

typedef struct CALENDAR_RECORD2 {
    WORD CalendarSignature; /* CALENDAR_RECORD2_SIGNATURE */
    COLOR_VALUE DateBackgroundColorValue;
    COLOR_VALUE NonMonthBackgroundColorValue;
    COLOR_VALUE NonMonthTextColorValue;
    BYTE Spare[40];
} CALENDAR_RECORD2; /* 60 bytes */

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
