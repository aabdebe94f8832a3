/* Paragraph records of rich text besides the paragraph definition itself
 * (CDPABDEFINITION, folio/compound.h): new paragraph, paragraph reference,
 * formula reference, hide-when formula and style name.
 *
 * All are stored packed and little-endian (folio/ods.h); each starts with a
 * record header (folio/cdrec.h). Plain declarations, no state.
 */
#ifndef FOLIO_CDPARA_H
#define FOLIO_CDPARA_H

#include "folio/cdrec.h"
#include "folio/compound.h"

/* Structure type numbers (folio/ods.h). */
#define ODS_CDPARAGRAPH 109     /* 0x6D, new paragraph 0x81 */
#define ODS_CDPABREFERENCE 111  /* 0x6F, paragraph reference 0x83 */
#define ODS_CDSTYLENAME 188     /* 0xBC, fixed part of a style name 0xA6 */
#define ODS_CDPABHIDE 358       /* 0x166, fixed part of a hide-when record */
#define ODS_CDPABFORMULAREF 359 /* 0x167, formula reference 0xBC */

/* Signatures. */
#define SIG_CD_PABHIDE 0xFFBB
#define SIG_CD_PABFORMULAREF 0x00BC
#define SIG_CD_STYLENAME 0x00A6

/* CDPABDEFINITION.Flags */
#define PABFLAG_PAGEBREAK 0x0001
#define PABFLAG_KEEP_WITH_NEXT 0x0002
#define PABFLAG_KEEP_TOGETHER 0x0004
#define PABFLAG_HIDE_RO 0x0010
#define PABFLAG_HIDE_RW 0x0020
#define PABFLAG_HIDE_PR 0x0040
#define PABFLAG_DISPLAY_RM 0x0080  /* the paragraph lies in a table cell */
#define PABFLAG_HIDE_UNLINK 0x0100 /* the preview bits are valid */
#define PABFLAG_HIDE_CO 0x0200
#define PABFLAG_BULLET 0x0400
#define PABFLAG_HIDE_IF 0x0800
#define PABFLAG_NUMBEREDLIST 0x1000
#define PABFLAG_HIDE_PV 0x2000
#define PABFLAG_HIDE_PVE 0x4000
#define PABFLAG_HIDE_NOTES 0x8000

/* CDPABDEFINITION.Flags2 */
#define PABFLAG2_HIDE_WEB 0x0001
#define PABFLAG2_LM_OFFSET 0x0004
#define PABFLAG2_LM_PERCENT 0x0008
#define PABFLAG2_FLLM_OFFSET 0x0010
#define PABFLAG2_FLLM_PERCENT 0x0020
#define PABFLAG2_RM_OFFSET 0x0040
#define PABFLAG2_RM_PERCENT 0x0080
#define PABFLAG2_LM_DEFAULT 0x0100
#define PABFLAG2_FLLM_DEFAULT 0x0200
#define PABFLAG2_RM_DEFAULT 0x0400

/* Number of tab stops a definition holds. */
#define MAXTABS 20

/* CDSTYLENAME.Flags */
#define STYLE_FLAG_FONTID 0x00000001    /* a FONTID follows the fixed part */
#define STYLE_FLAG_CYCLEKEY 0x00000002  /* on the cycle list */
#define STYLE_FLAG_PERMANENT 0x00000004 /* available to all documents; a user name follows */
#define MAX_STYLE_NAME 35

#pragma pack(push, 1)

/* Hide-when record: this fixed part, then the compiled formula. */
typedef struct CDPABHIDE {
    WSIG Header; /* SIG_CD_PABHIDE; Length = fixed part + formula */
    WORD PABID;
    BYTE Reserved[8];
} CDPABHIDE; /* 14 bytes */

typedef struct CDPABFORMULAREF {
    BSIG Header; /* SIG_CD_PABFORMULAREF */
    WORD SourcePABID;
    WORD DestPABID;
} CDPABFORMULAREF; /* 6 bytes */

/* Style name: this fixed part, then a FONTID (STYLE_FLAG_FONTID), then a
 * WORD length and a user name (STYLE_FLAG_PERMANENT). The byte-form length
 * counts the whole record and is at most 254. */
typedef struct CDSTYLENAME {
    BSIG Header; /* SIG_CD_STYLENAME */
    DWORD Flags;
    WORD PABID;
    char StyleName[MAX_STYLE_NAME + 1];
} CDSTYLENAME; /* 44 bytes */

#pragma pack(pop)

/* The structure types above, for the platform's table of stored structures
 * (folio/ods.h): X(type number, structure, stored size). */
#define FOLIO_ODS_TYPES_CDPARA(X)                                                                            \
    X(ODS_CDPARAGRAPH, CDPARAGRAPH, 2)                                                                       \
    X(ODS_CDPABREFERENCE, CDPABREFERENCE, 4)                                                                 \
    X(ODS_CDSTYLENAME, CDSTYLENAME, 44)                                                                      \
    X(ODS_CDPABHIDE, CDPABHIDE, 14)                                                                          \
    X(ODS_CDPABFORMULAREF, CDPABFORMULAREF, 6)

#endif
