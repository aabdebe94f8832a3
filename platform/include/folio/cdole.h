/* OLE object records of rich text and the picture records they show.
 *
 * An OLE object element: the OLE begin record (word form, 0xFFA7; its
 * three data strings follow the fixed part: attachment name, OLE class
 * name, a third string, without terminators), the element's text runs and
 * picture, then the OLE end record (word form, 0xFFA8). The picture is a
 * graphic record (long form, 0x99) followed by the records of what it
 * holds: a metafile header and segments, a bitmap header, its segments,
 * colour table and pattern table. Structures are packed and little-endian
 * like every stored structure (folio/ods.h).
 */
#ifndef FOLIO_CDOLE_H
#define FOLIO_CDOLE_H

#include "folio/cdrec.h"

/* Structure type numbers. */
#define ODS_CDOLEBEGIN 218
#define ODS_CDOLEEND 219
#define ODS_CDGRAPHIC 166
#define ODS_CDWINMETAHEADER 168
#define ODS_CDWINMETASEG 172
#define ODS_CDBITMAPHEADER 162
#define ODS_CDBITMAPSEGMENT 163
#define ODS_CDCOLORTABLE 164
#define ODS_CDPATTERNTABLE 165

#define SIG_CD_OLEBEGIN 0xFFA7
#define SIG_CD_OLEEND 0xFFA8
#define SIG_CD_GRAPHIC 0x99
#define SIG_CD_WINMETAHEADER 0x9F
#define SIG_CD_WINMETASEG 0x9B
#define SIG_CD_BITMAPHEADER 0x95
#define SIG_CD_BITMAPSEGMENT 0x96
#define SIG_CD_COLORTABLE 0x97
#define SIG_CD_PATTERNTABLE 0x98

#pragma pack(push, 1)

typedef struct CDOLEBEGIN {
    WSIG Header;
    WORD Version;
    DWORD Flags;
    WORD ClipFormat;
    WORD AttachNameLength;
    WORD ClassNameLength;
    WORD TemplateNameLength;
} CDOLEBEGIN;

typedef struct CDOLEEND {
    WSIG Header;
    DWORD Flags;
} CDOLEEND;

typedef struct RECTSIZE {
    WORD width;
    WORD height;
} RECTSIZE;

typedef struct CROPRECT {
    WORD left;
    WORD top;
    WORD right;
    WORD bottom;
} CROPRECT;

typedef struct CDGRAPHIC {
    LSIG Header;
    RECTSIZE DestSize;
    RECTSIZE CropSize;
    CROPRECT CropOffset;
    WORD fResize;
    BYTE Version;
    BYTE bFlags;
    WORD wReserved;
} CDGRAPHIC;

typedef struct CDWINMETAHEADER {
    LSIG Header;
    WORD mm;
    WORD xExt;
    WORD yExt;
    RECTSIZE OriginalDisplaySize;
    DWORD MetafileSize;
    WORD SegCount;
} CDWINMETAHEADER;

typedef struct CDWINMETASEG {
    LSIG Header;
    WORD DataSize;
    WORD SegSize;
} CDWINMETASEG;

typedef struct CDBITMAPHEADER {
    LSIG Header;
    RECTSIZE Dest;
    RECTSIZE Crop;
    WORD Flags;
    WORD wReserved;
    DWORD lReserved;
    WORD Width;
    WORD Height;
    WORD BitsPerPixel;
    WORD SamplesPerPixel;
    WORD BitsPerSample;
    WORD SegmentCount;
    WORD ColorCount;
    WORD PatternCount;
} CDBITMAPHEADER;

typedef struct CDBITMAPSEGMENT {
    LSIG Header;
    DWORD Reserved[2];
    WORD ScanlineCount;
    WORD DataSize;
} CDBITMAPSEGMENT;

typedef struct CDCOLORTABLE {
    LSIG Header;
} CDCOLORTABLE;

typedef struct CDPATTERNTABLE {
    LSIG Header;
} CDPATTERNTABLE;

/* Pictures of graphics: the image header and its segments (GIF or JPEG
 * data in pieces of at most 10240 bytes, the last padded to even), the
 * bitmap's transparency table and the other metafile kinds. */
#define ODS_CDIMAGEHEADER 705
#define ODS_CDIMAGESEGMENT 706
#define ODS_CDTRANSPARENTTABLE 541
#define ODS_CDPMMETAHEADER 167
#define ODS_CDMACMETAHEADER 169
#define ODS_CDCGMMETA 170
#define ODS_CDPMMETASEG 171
#define ODS_CDMACMETASEG 173

#define SIG_CD_IMAGEHEADER 0x7D
#define SIG_CD_IMAGESEGMENT 0x7C
#define SIG_CD_TRANSPARENTTABLE 0xC5
#define SIG_CD_PMMETAHEADER 0x9E
#define SIG_CD_MACMETAHEADER 0xA0
#define SIG_CD_CGMMETA 0x9D
#define SIG_CD_PMMETASEG 0x9A
#define SIG_CD_MACMETASEG 0x9C

#define CDIMAGETYPE_GIF 1
#define CDIMAGETYPE_JPEG 2
#define CDIMAGESEGMENT_MAX 10240

typedef struct CDIMAGEHEADER {
    LSIG Header;
    WORD ImageType;
    WORD Width;
    WORD Height;
    DWORD ImageDataSize;
    DWORD SegCount;
    DWORD Flags;
    DWORD Reserved;
} CDIMAGEHEADER;

typedef struct CDIMAGESEGMENT {
    LSIG Header;
    WORD DataSize;
    WORD SegSize;
} CDIMAGESEGMENT;

typedef struct CDTRANSPARENTTABLE {
    LSIG Header;
    WORD Reserved;
    WORD TransparentCount;
} CDTRANSPARENTTABLE;

typedef struct CDMACMETAHEADER {
    LSIG Header;
    RECTSIZE OriginalDisplaySize;
    DWORD MetafileSize;
    WORD SegCount;
} CDMACMETAHEADER;

typedef struct CDCGMMETA {
    LSIG Header;
    WORD mm;
    WORD xExt;
    WORD yExt;
    RECTSIZE OriginalGraphicSize;
} CDCGMMETA;

/* Active objects (applets and the like): a hotspot begin record of type 15
 * whose data is the object record, its four strings (URL, code base, code,
 * object name), its parameters and its storage links; an alternate-text
 * record may follow. */
#define ODS_CDACTIVEOBJECT 516
#define ODS_CDACTIVEOBJECTPARAM 517
#define ODS_CDACTIVEOBJECTSTORAGELINK 518
#define ODS_CDALTTEXT 561

#define SIG_CD_ALTTEXT 0xFFCA

typedef struct CDACTIVEOBJECT {
    WORD Version;
    WORD ObjectType;
    DWORD Flags;
    BYTE WidthUnitType;
    BYTE HeightUnitType;
    DWORD Width;
    DWORD Height;
    WORD SpaceHorizontal;
    WORD SpaceVertical;
    WORD DocURLNameLength;
    WORD URLLength;
    WORD CodebaseLength;
    WORD CodeLength;
    WORD ObjectNameLength;
    WORD StorageLinkCount;
    WORD ParamCount;
    BYTE Reserved[16];
} CDACTIVEOBJECT;

typedef struct CDACTIVEOBJECTPARAM {
    WORD Length;
    WORD FormulaLength;
    WORD Reserved;
} CDACTIVEOBJECTPARAM;

typedef struct CDACTIVEOBJECTSTORAGELINK {
    WORD Length;
    WORD LinkType;
    DWORD Reserved;
} CDACTIVEOBJECTSTORAGELINK;

typedef struct CDALTTEXT {
    WSIG Header;
    WORD wLength;
    WORD wReserved;
    DWORD dwReserved;
} CDALTTEXT;

/* A PM metafile's header and segments have the Windows layout. */
typedef CDWINMETAHEADER CDPMMETAHEADER;
typedef CDWINMETASEG CDPMMETASEG;
typedef CDWINMETASEG CDMACMETASEG;

#pragma pack(pop)

#endif
