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

#pragma pack(pop)

#endif
