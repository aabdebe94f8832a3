/* Records of rich-text tables, sections and horizontal rules.
 *
 * A table is stored as an optional group of table-wide records (the
 * pre-table begin record first), the table begin record, the cells in row
 * order (each its cell record, its content and its own records) and the
 * table end record. The begin, cell and end signatures take their nested
 * form inside a table cell. A section is a hotspot begin record of type 12
 * (13 when access-controlled) followed by its title bar record, its title
 * text, its content and a hotspot end record. A horizontal rule is one rule
 * record with an optional colour record.
 *
 * Structures are packed and little-endian like every stored structure
 * (folio/ods.h); their stored form is their in-memory form.
 */
#ifndef FOLIO_CDTABLE_H
#define FOLIO_CDTABLE_H

#include "folio/cdrec.h"
#include "folio/ods.h" /* COLOR_VALUE */

/* Structure type numbers. */
#define ODS_CDTABLEBEGIN 176
#define ODS_CDTABLECELL 177
#define ODS_CDTABLEEND 178
#define ODS_CDSECTION 308
#define ODS_CDHRULE 560
#define ODS_CDTIMERINFO 581
#define ODS_CDTABLEROWHEIGHT 582
#define ODS_CDTABLELABEL 583
#define ODS_CDTRANSITION 610
#define ODS_CDBACKGROUNDDATA 623
#define ODS_CDPRETABLEBEGIN 640
#define ODS_CDCOLOR 645 /* the colour record of cells, sections and rules (0xD3, 0xD2) */

/* Signatures. */
#define SIG_CD_TABLEBEGIN 0xA3
#define SIG_CD_TABLECELL 0xA4
#define SIG_CD_TABLEEND 0xA5
#define SIG_CD_NESTEDTABLEBEGIN 0xCF
#define SIG_CD_NESTEDTABLECELL 0xD0
#define SIG_CD_NESTEDTABLEEND 0xD1
#define SIG_CD_PRETABLEBEGIN 0xFFFB
#define SIG_CD_TABLEROWHEIGHT 0xE2
#define SIG_CD_TIMERINFO 0xE1
#define SIG_CD_TABLELABEL 0xFFE3
#define SIG_CD_TRANSITION 0xFFE8
#define SIG_CD_CELLCOLOR 0xD3
#define SIG_CD_SECTIONCOLOR 0xD2
#define SIG_CD_BACKGROUNDDATA 0xFFEE
#define SIG_CD_TABLEDATAEXTENSION 0xFF5C
#define SIG_CD_TABLEDATAFLAGS 0x62
#define SIG_CD_BORDERINFO 0xFFFC
#define SIG_CD_BORDERIMAGE 0xFF5B
#define SIG_CD_SECTION 0xFFAC
#define SIG_CD_HRULE 0xFFC9

#pragma pack(push, 1)

typedef struct CDTABLEBEGIN {
    BSIG Header;
    WORD LeftMargin;
    WORD HorizInterCellSpace;
    WORD VertInterCellSpace;
    WORD V4HorizInterCellSpace;
    WORD V4VertInterCellSpace;
    WORD Flags;
} CDTABLEBEGIN; /* 14 bytes */

typedef struct CDTABLECELL {
    BSIG Header;
    BYTE Row;
    BYTE Column;
    WORD LeftMargin;
    WORD RightMargin;
    WORD FractionalWidth;
    BYTE Border;
    BYTE Flags;
    WORD BorderWidth;
    BYTE RowSpan;
    BYTE ColumnSpan;
    WORD BackgroundColor;
} CDTABLECELL; /* 18 bytes */

typedef struct CDTABLEEND {
    BSIG Header;
    WORD Reserved0;
    DWORD Reserved;
} CDTABLEEND; /* 8 bytes */

typedef struct CDPRETABLEBEGIN {
    WSIG Header;
    DWORD Flags;
    BYTE Rows;
    BYTE Columns;
    WORD Reserved0;
    DWORD ColumnSizingBits1;
    DWORD ColumnSizingBits2;
    BYTE ViewerType;
    BYTE Spare;
    WORD MinRowHeight;
    DWORD Spares;
    DWORD StyleColor1;
    DWORD StyleColor2;
    COLOR_VALUE InnerBorderColor;
    WORD NameLength;
    WORD ImagePacketLength;
    WORD RowLabelDataLength;
} CDPRETABLEBEGIN; /* 48 bytes; the table name and further bytes follow */

typedef struct CDTABLEROWHEIGHT {
    BSIG Header;
    WORD RowHeight;
} CDTABLEROWHEIGHT; /* 4 bytes */

typedef struct CDTIMERINFO {
    BSIG Header;
    DWORD Interval;
    DWORD Reserved[2];
} CDTIMERINFO; /* 14 bytes */

typedef struct CDTABLELABEL {
    WSIG Header;
    char Label[128];
    BYTE Reserved[6];
    WORD Flags; /* 1 row label, 2 tab label */
} CDTABLELABEL; /* 140 bytes */

typedef struct CDTRANSITION {
    WSIG Header;
    WORD Transition;
    WORD Reserved[3];
} CDTRANSITION; /* 12 bytes */

typedef struct CDBACKGROUNDDATA {
    WSIG Header;
    BYTE Repeat;
    BYTE Reserved0;
    DWORD Reserved;
} CDBACKGROUNDDATA; /* 10 bytes */

/* Fixed part of a section's title bar record; the bar colour word and the
 * title (text and NUL, or compiled formula code) follow. */
typedef struct CDSECTION {
    WSIG Header;
    DWORD Flags;
    DWORD TitleFont;
} CDSECTION; /* 12 bytes */

/* Colour record of a cell (0xD3), a section (0xD2) or a rule (0xD2); a
 * gradient COLOR_VALUE follows when flag 0x0010 of the colour is set. */
typedef struct CDCOLOR {
    BSIG Header;
    COLOR_VALUE Color;
} CDCOLOR; /* 8 bytes */

typedef struct CDHRULE {
    WSIG Header;
    DWORD Flags;
    WORD Width;
    WORD Height;
    WORD Color;
    WORD GradientColor;
} CDHRULE; /* 16 bytes */

#pragma pack(pop)

#endif
