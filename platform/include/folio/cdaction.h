/* Records of action bars: the action record and its companions, the
 * action-bar extension record and the resource record that names an image.
 *
 * An action-bar item ("$ACTIONS", "$V5ACTIONS", data type TYPE_COMPOSITE)
 * holds the type word, the bar record CDACTIONBAR (folio/vdb.h) and, in the
 * newer item, CDACTIONBAREXT and the bar's image resource; then the actions.
 * One action is a CDACTION with its title, code and hide-when formula, each
 * padded to even, followed in the newer item by its companion records: an
 * image group (CDRESOURCE, a TIMEDATE, the image name or formula code), a
 * target-frame group (FRAME_FORMULA_RECORD of folio/ods.h, then the frame
 * name) and one extra record (SIG_CD_ACTIONEXTRA), or for a JavaScript
 * action its script records.
 *
 * Structures are packed and converted only through ODSReadMemory and
 * ODSWriteMemory; ODSLength gives their stored sizes. */
#ifndef FOLIO_CDACTION_H
#define FOLIO_CDACTION_H

#include "folio/cdrec.h" /* CDRESOURCE, ODS_CDRESOURCE, SIG_CD_RESOURCE */
#include "folio/global.h"
#include "folio/ods.h"

#define ODS_CDACTION 340
#define ODS_CDACTIONBAREXT 719

#define SIG_CD_ACTION 0xFFBE
#define SIG_CD_ACTIONBAREXT 0xFF79
#define SIG_CD_RESOURCE_OLD 0xFF71 /* accepted when reading */
#define SIG_CD_ACTIONEXTRA 0xFF5E  /* kept whole, written back unchanged */

/* Action record types. */
#define ACTION_FORMULA 1
#define ACTION_SCRIPT 2
#define ACTION_SIMPLE 3
#define ACTION_SYS_COMMAND_OLD 4
#define ACTION_SYS_COMMAND 5
#define ACTION_JAVASCRIPT 7

/* CDRESOURCE flags, type and class as an action or bar image uses them. */
#define CDRESOURCE_FLAGS_FORMULA 0x00000001
#define CDRESOURCE_TYPE_NAMEDELEMENT 3
#define CDRESOURCE_CLASS_IMAGE 19

#pragma pack(push, 1)

typedef struct CDACTION {
    WORD Signature;  /* 0: SIG_CD_ACTION */
    DWORD Length;    /* 2: fixed part, title, code and hide-when, each even */
    WORD Type;       /* 6: ACTION_* */
    WORD IconIndex;  /* 8 */
    DWORD Flags;     /* 10 */
    WORD TitleLen;   /* 14 */
    WORD FormulaLen; /* 16: hide-when formula */
    DWORD ShareId;   /* 18: shared-action id */
} CDACTION;          /* 22 bytes */

typedef struct CDACTIONBAREXT {
    WORD Signature;          /* 0: SIG_CD_ACTIONBAREXT */
    WORD Length;             /* 2 */
    COLOR_VALUE BackColor;   /* 4 */
    COLOR_VALUE LineColor;   /* 10 */
    COLOR_VALUE FontColor;   /* 16 */
    COLOR_VALUE ButtonColor; /* 22 */
    WORD BtnBorderDisplay;   /* 28 */
    WORD Spare;              /* 30: 36 in a new record, kept */
    BYTE Reserved[76];       /* 32: kept */
} CDACTIONBAREXT;            /* 108 bytes */

/* Script-object record of an action hotspot: the compiled script follows
 * the fixed part, so its length is the record length less the fixed part. */
#define SIG_CD_QSOBJECT 0xFFB1
#define ODS_CDQSOBJECT 482

typedef struct CDQSOBJECT {
    WORD Signature; /* 0: SIG_CD_QSOBJECT */
    WORD Length;    /* 2: fixed part and object code */
    DWORD Reserved; /* 4 */
} CDQSOBJECT;       /* 8 bytes */

#pragma pack(pop)

#endif
