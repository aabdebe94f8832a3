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

#endif
