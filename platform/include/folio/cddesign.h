/* Records of design notes: the document record of a form's (or subform's,
 * shared field's) "$Info" item and the auto-launch record of its
 * "$AUTOLAUNCH" item. Each item is a composite value holding the one
 * record, followed by the text its length field counts (the inherit field
 * name, the field the launched object is created in), without terminator.
 * Structures are packed and little-endian like every stored structure
 * (folio/ods.h).
 */
#ifndef FOLIO_CDDESIGN_H
#define FOLIO_CDDESIGN_H

#include "folio/cdrec.h"
#include "folio/ods.h"

/* Structure type numbers. */
#define ODS_CDDOCUMENT 114
#define ODS_CDAUTOLAUNCH 350

#define SIG_CD_DOCUMENT 0x86     /* byte form: signature byte, length byte */
#define SIG_CD_AUTOLAUNCH 0xFFBF /* word form */

#pragma pack(push, 1)

typedef struct CDDOCUMENT {
    BYTE Signature; /* SIG_CD_DOCUMENT */
    BYTE Length;    /* the fixed part and the inherit field name */
    WORD OldBackgroundColor;
    WORD Flags1;
    WORD Reserved1;
    WORD Flags2;
    WORD InheritFieldNameLength;
    WORD BackgroundColorIndex;
    COLOR_VALUE BackgroundColor;
    WORD Flags3;
    WORD Reserved2;
} CDDOCUMENT; /* 24 bytes */

typedef struct CDAUTOLAUNCH {
    WSIG Header; /* SIG_CD_AUTOLAUNCH; the fixed part and the field name */
    DWORD ObjectType;
    DWORD HideDocumentWhenFlags;
    DWORD LaunchObjectWhenFlags;
    DWORD OleFlags;
    DWORD CreateObjectInFieldOption;
    DWORD Reserved1;
    DWORD Reserved2;
    WORD FieldNameLength;
    DWORD OleObjectClassData1;
    WORD OleObjectClassData2;
    WORD OleObjectClassData3;
    BYTE OleObjectClassData4[8];
} CDAUTOLAUNCH; /* 50 bytes */

#pragma pack(pop)

/* ---- Framesets and JavaScript event scripts ----
 * A frameset's "$FrameSet" item holds the header, then the root frameset
 * record followed by one size entry (WORD unit: 2 percent, 3 relative; WORD
 * value) per row and per column, then its children in position order: frame
 * records (followed by the name, the default target and the bytes behind
 * them) and nested frameset records. JavaScript is stored as an event
 * record followed by the script's bytes and a terminating zero, cut into
 * blob parts of at most FOLIO_BLOB_PART_MAX bytes (the data of each part
 * padded to even). */
#define ODS_CDFRAMESETHEADER 626
#define ODS_CDFRAMESET 627
#define ODS_CDFRAME 628
#define ODS_CDEVENTENTRY 637
#define ODS_CDBLOBPART 695

#define SIG_CD_FRAMESETHEADER 0xFFEF
#define SIG_CD_FRAMESET 0xFFF0
#define SIG_CD_FRAME 0xFFF1
#define SIG_CD_EVENT 0xFFF9
#define SIG_CD_BLOBPART 0xFFDC

#define FRAME_FLAG_BORDER 0x0001
#define FRAME_FLAG_SCROLLING 0x0010 /* a scroll type other than the default 3 */
#define EVENT_CODE_JAVASCRIPT 4
#define FOLIO_BLOB_PART_MAX 20000

#pragma pack(push, 1)

typedef struct CDFRAMESETHEADER {
    WORD Signature; /* SIG_CD_FRAMESETHEADER */
    WORD Length;
    WORD Version;     /* 1 */
    WORD RecordCount; /* framesets and frames in the tree */
    BYTE Reserved[16];
} CDFRAMESETHEADER; /* 24 bytes */

typedef struct CDFRAMESET {
    WORD Signature; /* SIG_CD_FRAMESET */
    WORD Length;    /* the fixed part and 4 bytes per size entry */
    DWORD Flags;
    BYTE Border; /* 1 */
    BYTE Spacing;
    WORD Reserved1[6]; /* the third is 7 */
    COLOR_VALUE BorderColor;
    COLOR_VALUE SpacingColor;
    WORD Rows;
    WORD Columns;
    WORD Reserved2[2];
    COLOR_VALUE BackgroundColor;
    BYTE Reserved3[2];
} CDFRAMESET; /* 50 bytes */

typedef struct CDFRAME {
    WORD Signature; /* SIG_CD_FRAME */
    WORD Length;    /* the fixed part, name, target and the bytes behind them */
    DWORD Flags;    /* FRAME_FLAG_* */
    WORD Reserved1;
    BYTE Border;
    BYTE NoResize;
    WORD ScrollType;
    WORD Margins[2]; /* 1, 1 */
    DWORD Reserved2;
    WORD NameLength;
    WORD Reserved3;
    WORD TargetLength;
    COLOR_VALUE BorderColor;
    WORD Reserved4;
} CDFRAME; /* 36 bytes */

typedef struct CDEVENTENTRY {
    WORD Signature;   /* SIG_CD_EVENT */
    WORD Length;      /* the fixed part */
    DWORD Flags;      /* 0 */
    WORD HTMLEvent;   /* 1 to 21 */
    WORD CodeKind;    /* EVENT_CODE_JAVASCRIPT */
    DWORD TextLength; /* the script's bytes and its terminating zero */
    DWORD Reserved[2];
} CDEVENTENTRY; /* 24 bytes */

typedef struct CDBLOBPART {
    WORD Signature;      /* SIG_CD_BLOBPART */
    WORD Length;         /* the fixed part and the data */
    WORD OwnerSignature; /* SIG_CD_EVENT */
    WORD DataLength;     /* the part's bytes rounded up to even, at least 2 */
    WORD MaxPart;        /* FOLIO_BLOB_PART_MAX */
    WORD Reserved[5];
} CDBLOBPART; /* 20 bytes */

#pragma pack(pop)

#endif
