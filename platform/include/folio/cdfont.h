/* Font, colour and border records of rich text and of the font table item.
 *
 * CDFACE is one entry of a note's font table ("$Fonts": the CDFONTTABLE
 * header of folio/vdb.h, then its entries); CDBORDERINFO carries the border
 * settings of a table; CDEXTFONT is the extended font record that precedes a
 * text run and carries its full font ID. Colours are COLOR_VALUE records
 * (folio/ods.h). Structures are packed and little-endian like every stored
 * structure (folio/ods.h); the functions of that header convert them.
 */
#ifndef FOLIO_CDFONT_H
#define FOLIO_CDFONT_H

#include "folio/cdrec.h"
#include "folio/global.h"
#include "folio/ods.h"

/* Structure type numbers. */
#define ODS_CDFACE 120
#define ODS_CDEXTFONT 508
#define ODS_CDBORDERINFO 646
#define ODS_COLOR_VALUE 690
#define ODS_LINK_COLOR_RECORD 722

/* Signatures (word form). */
#define SIG_CD_EXTFONT 0xFFC3
#define SIG_CD_BORDERINFO 0xFFFC
#define SIG_LINK_COLOR 0xFF77 /* link colours of a view, in its "$HTMLCode" */

/* Longest face name in bytes; the name field keeps one more byte for a NUL. */
#define MAXFACESIZE 32

/* COLOR_VALUE.Flags */
#define COLOR_VALUE_FLAGS_ISRGB 0x0001
#define COLOR_VALUE_FLAGS_NOCOLOR 0x0004
#define COLOR_VALUE_FLAGS_SYSTEMCOLOR 0x0008
#define COLOR_VALUE_FLAGS_APPLICATION_MASK 0xF000

/* CDFACE.Family bits: family in the high nibble, then monospaced and
 * TrueType, pitch in the low bits. */
#define FACE_FAMILY_MASK 0xF0
#define FACE_MONOSPACED 0x08
#define FACE_TRUETYPE 0x04
#define FACE_PITCH_MASK 0x03

/* CDBORDERINFO.BorderFlags */
#define BORDER_FLAG_DROPSHADOW 0x0001

#pragma pack(push, 1)

/* One entry of the font table. */
typedef struct CDFACE {
    BYTE Face;              /* 0: face ID, 5..255 */
    BYTE Family;            /* 1: family, monospace, TrueType and pitch bits */
    char Name[MAXFACESIZE]; /* 2: NUL-terminated OMBCS, at most 31 bytes */
} CDFACE;                   /* 34 bytes */

/* Extended font record of the next text run. */
typedef struct CDEXTFONT {
    WSIG Header;  /* 0: SIG_CD_EXTFONT */
    DWORD FontID; /* 4 */
} CDEXTFONT;      /* 8 bytes */

/* Border settings of a table. */
typedef struct CDBORDERINFO {
    WSIG Header;            /* 0: SIG_CD_BORDERINFO, length ODSLength(ODS_CDBORDERINFO) */
    DWORD Reserved1;        /* 4 */
    WORD BorderStyle;       /* 8: 0..8 */
    WORD BorderWidthTop;    /* 10 */
    WORD BorderWidthLeft;   /* 12 */
    WORD BorderWidthBottom; /* 14 */
    WORD BorderWidthRight;  /* 16 */
    BYTE Reserved2[6];      /* 18 */
    WORD BorderFlags;       /* 24: BORDER_FLAG_DROPSHADOW */
    WORD DropShadowWidth;   /* 26: 0..96 */
    WORD InnerWidthTop;     /* 28 */
    WORD InnerWidthLeft;    /* 30 */
    WORD InnerWidthBottom;  /* 32 */
    WORD InnerWidthRight;   /* 34 */
    WORD OuterWidthTop;     /* 36 */
    WORD OuterWidthLeft;    /* 38 */
    WORD OuterWidthBottom;  /* 40 */
    WORD OuterWidthRight;   /* 42 */
    COLOR_VALUE Color;      /* 44 */
    BYTE Reserved3[10];     /* 50 */
} CDBORDERINFO;             /* 60 bytes */

/* The web link colours of a view. */
typedef struct LINK_COLOR_RECORD {
    WORD Signature;                      /* 0: SIG_LINK_COLOR */
    WORD Length;                         /* 2: ODSLength(ODS_LINK_COLOR_RECORD) */
    BYTE Reserved1[4];                   /* 4 */
    COLOR_VALUE UnvisitedLinkColorValue; /* 8 */
    COLOR_VALUE ActiveLinkColorValue;    /* 14 */
    COLOR_VALUE VisitedLinkColorValue;   /* 20 */
    BYTE Reserved2[18];                  /* 26 */
} LINK_COLOR_RECORD;                     /* 44 bytes */

#pragma pack(pop)

FOLIO_EXTERN_C_BEGIN

/* The 240-colour palette that palette indexes name: 0x00RRGGBB per entry. */
#define FOLIO_PALETTE_SIZE 240
FOLIO_API extern const DWORD FolioColorPalette[FOLIO_PALETTE_SIZE];

/* The old 16-colour set is entries 0..15 of the 240-colour palette. The
 * nearest old colour of a palette index (by distance in red, green and blue;
 * the lower index on a tie); 0 for an index of 240 or more. */
FOLIO_API WORD MapExtColorToV3Color(WORD paletteIndex);
/* The palette index of an old colour; 0 for an index of 16 or more. */
FOLIO_API WORD MapV3ColorToExtColor(WORD v3Index);

FOLIO_EXTERN_C_END

#endif
