/* Record headers and begin/end records of rich text (composite data).
 *
 * A rich-text item value is a 16-bit data-type word (1, composite) followed by
 * records at even offsets. Every record starts with one of three headers,
 * told apart by the high byte of its first 16-bit word: 0x00 long form
 * (32-bit length), 0xFF word form (16-bit length), anything else byte form
 * (the high byte is the length, the low byte the signature). The length
 * counts the whole record, header included, pad byte excluded. Structures
 * are packed and little-endian like every stored structure (folio/ods.h).
 */
#ifndef FOLIO_CDREC_H
#define FOLIO_CDREC_H

#include "folio/global.h"

/* Structure type numbers. */
#define ODS_BSIG 590        /* byte-form record header */
#define ODS_WSIG 591        /* word-form record header */
#define ODS_LSIG 592        /* long-form record header */
#define ODS_CDVALUEHEAD 593 /* type word at the start of a composite value */
#define ODS_CDBEGINRECORD 577
#define ODS_CDENDRECORD 578

/* Signatures of the bracketing records (byte form). */
#define SIG_CD_BEGIN 0xDD
#define SIG_CD_END 0xDE

/* Data type of a composite (rich-text) item value. */
#define CD_VALUE_TYPE 1

/* Longest record the reader of an item accepts. */
#define CD_MAX_RECORD_LENGTH 0x10400u
/* Largest value written for one item of a rich text, type word included. */
#define CD_MAX_SEGMENT_SIZE 40960u

#pragma pack(push, 1)

typedef struct BSIG {
    BYTE Signature;
    BYTE Length;
} BSIG;

typedef struct WSIG {
    WORD Signature;
    WORD Length;
} WSIG;

typedef struct LSIG {
    WORD Signature;
    DWORD Length;
} LSIG;

typedef struct CDVALUEHEAD {
    WORD DataType; /* CD_VALUE_TYPE */
} CDVALUEHEAD;

/* Begin (0xDD) and end (0xDE) records around a group of records. */
typedef struct CDBEGINRECORD {
    BSIG Header;
    WORD Version;   /* 0 */
    WORD Signature; /* signature of the records bracketed */
} CDBEGINRECORD;

typedef struct CDENDRECORD {
    BSIG Header;
    WORD Version;
    WORD Signature;
} CDENDRECORD;

#pragma pack(pop)

/* --- Resource, ID-name, note-link and hotspot begin records ------------------------------
 *
 * The resource record (0xFFF6; 0xFF78 written by a table cell) points at a
 * URL, a note link or a named design element; the ID-name record (0xFF7A;
 * 0xFF7B in a table cell) gives an element its HTML identity. Both are a
 * fixed part followed by variable bytes whose lengths the fixed part holds.
 */
#define ODS_NOTELINK 33
#define ODS_CDHOTSPOTBEGIN 230
#define ODS_CDRESOURCE 631
#define ODS_CDIDNAME 708
#define ODS_CDBUTTON 237

#define SIG_CD_HOTSPOTBEGIN 0xFFAD   /* newer form of the hotspot begin record */
#define SIG_CD_V4HOTSPOTBEGIN 0xFFA9 /* older form */
#define SIG_CD_HOTSPOTEND 0xAE       /* end of a 0xFFAD hotspot (byte form) */
#define SIG_CD_V4HOTSPOTEND 0xAA     /* end of a 0xFFA9 hotspot */
#define SIG_CD_RESOURCE 0xFFF6
#define SIG_CD_CELLRESOURCE 0xFF78
#define SIG_CD_IDNAME 0xFF7A
#define SIG_CD_CELLIDNAME 0xFF7B
#define SIG_CD_BUTTON 0xFFAB

#pragma pack(push, 1)

/* A link to a note: its database's replica ID, its view and the note. */
typedef struct NOTELINK {
    TIMEDATE File;
    UNIVERSALNOTEID View;
    UNIVERSALNOTEID Note;
} NOTELINK;

/* Fixed part of a hotspot begin record; the hotspot's data follows (for
 * computed text, the compiled formula). */
typedef struct CDHOTSPOTBEGIN {
    WSIG Header;
    WORD Type; /* hotspot type: 1 or 22 pop-ups and computed text, ... */
    DWORD Flags;
    WORD DataLength;
} CDHOTSPOTBEGIN;

/* Fixed part of a button record; the label's bytes follow. */
typedef struct CDBUTTON {
    WSIG Header;
    WORD Flags;
    WORD Width; /* twips */
    WORD Height;
    WORD Lines;
    DWORD FontID;
} CDBUTTON;

/* The script-object record (0xFFB1) is CDQSOBJECT, with its signature
 * SIG_CD_QSOBJECT, of folio/cdaction.h. */

/* Fixed part of a resource record; the variable part follows: server
 * hint, file hint, then the part of the resource's type. */
typedef struct CDRESOURCE {
    WSIG Header;
    DWORD Flags;
    WORD Type;
    WORD ResourceClass;
    WORD Length1; /* the type part's text: URL, anchor name or element name */
    WORD ServerHintLength;
    WORD FileHintLength;
    BYTE Reserved[8];
} CDRESOURCE;

/* Fixed part of an ID-name record; six strings follow, the ID first. */
typedef struct CDIDNAME {
    WSIG Header;
    WORD Length[6];
    BYTE Reserved[10];
} CDIDNAME;

#pragma pack(pop)

#endif
