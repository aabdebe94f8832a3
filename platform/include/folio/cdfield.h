/* Records of form fields in rich text.
 *
 * A field is stored as a short run of records: an optional begin record
 * (0xDD, bracketing 0xFF8A, or 0xFFF7 when the field is drawn as an
 * embedded control), the embedded-control record, the extended-2 and
 * extended field records, the field record itself with its variable part,
 * the field's script event records, an ID-name record and the end record.
 * Structures are packed and little-endian like every stored structure
 * (folio/ods.h).
 */
#ifndef FOLIO_CDFIELD_H
#define FOLIO_CDFIELD_H

#include "folio/cdrec.h"
#include "folio/ods.h"

/* Structure type numbers. */
#define ODS_LIST 13 /* list header: entry count */
#define ODS_CDFIELD_PRE_36 112
#define ODS_CDFIELD 118
#define ODS_CDEXTFIELD 342
#define ODS_CDEMBEDDEDCTL 636
#define ODS_CDEXT2FIELD 672

#define SIG_CD_FIELD_PRE_36 0xFF84 /* older field record, no choices length */
#define SIG_CD_FIELD 0xFF8A
#define SIG_CD_EXTFIELD 0xFFB0
#define SIG_CD_EXT2_FIELD 0xFFFE
#define SIG_CD_EMBEDDEDCTL 0xFFF7

#pragma pack(push, 1)

/* Entry count of a text list (a field's choices list starts with it). */
typedef struct LIST {
    WORD ListEntries;
} LIST;

/* Fixed part of the field record; the variable part follows: value,
 * input-translation and input-validation formulas, name, help description,
 * choices list, each as long as its length member. */
typedef struct CDFIELD {
    WSIG Header;
    WORD Flags;
    WORD DataType;
    WORD ListDelim;       /* low 12 bits input separators, high 4 the display code */
    BYTE NumberFormat[4]; /* digits, format, attributes, unused */
    BYTE TimeFormat[4];   /* date format, time format, zone display, date-time display */
    DWORD FontID;
    WORD DVLength; /* value formula */
    WORD ITLength; /* input-translation formula */
    WORD TabOrder;
    WORD IVLength; /* input-validation formula */
    WORD NameLength;
    WORD DescLength;
    WORD TextValueLength; /* choices list */
} CDFIELD;                /* 36 bytes */

/* The older form: the same members without the choices-list length. */
typedef struct CDFIELD_PRE_36 {
    WSIG Header;
    WORD Flags;
    WORD DataType;
    WORD ListDelim;
    BYTE NumberFormat[4];
    BYTE TimeFormat[4];
    DWORD FontID;
    WORD DVLength;
    WORD ITLength;
    WORD TabOrder;
    WORD IVLength;
    WORD NameLength;
    WORD DescLength;
} CDFIELD_PRE_36; /* 34 bytes */

/* Extended field record; variable part: the choices view's database name,
 * the view name, then (extended flags 2 bit 0x0002) the HTML-attributes
 * formula as a length word, a zero word and the code. */
typedef struct CDEXTFIELD {
    WSIG Header;
    DWORD Flags1;
    DWORD Flags2;
    WORD EntryHelper; /* choices source */
    WORD EntryDBNameLen;
    WORD EntryViewNameLen;
    WORD EntryColumnNumber;
} CDEXTFIELD; /* 20 bytes */

/* Embedded-control record of a field drawn as a control. */
typedef struct CDEMBEDDEDCTL {
    WSIG Header;
    DWORD CtlVersion; /* 0x80000001 */
    WORD Flags;       /* 0x0020: the width is a percentage */
    WORD Width;       /* twips */
    WORD Height;      /* twips */
    WORD Spare1[4];
    WORD Percentage;
    BYTE Spare2[12];
} CDEMBEDDEDCTL; /* 36 bytes */

/* Extended-2 field record. The library touches its header and its
 * date-time members only: the flags word at byte 56 and the bytes 64 to
 * 75 (72 date display, 73 date flags, 74 time display, 75 zone display). */
typedef struct CDEXT2FIELD {
    WSIG Header;
    BYTE Reserved1[52];
    DWORD DateTimeFlags;   /* byte 56 */
    DWORD DateTimeFlags2;  /* byte 60 */
    BYTE DateTimeStyle[8]; /* bytes 64 to 71 */
    BYTE DateDisplay;      /* byte 72 */
    BYTE DateFlags;        /* byte 73 */
    BYTE TimeDisplay;      /* byte 74 */
    BYTE ZoneDisplay;      /* byte 75 */
    BYTE Reserved2[4];
} CDEXT2FIELD; /* 80 bytes */

#pragma pack(pop)

#endif
