// Host forms of the records a view or folder design keeps in its items:
// the three view records and the two column records of "$ViewFormat", the
// collation header and descriptors of "$Collation", and the colour value
// they carry. Library internal: only the view design code uses them.
//
// The library never builds a stored record by hand: every record goes
// through ODSReadMemory/ODSWriteMemory with the stored type numbers below,
// and ODSLength gives its stored size.
//
// Thread rule: plain data, no state.
#ifndef KVVFORMAT_H
#define KVVFORMAT_H

#include <cstdint>

#include "folio/global.h"
#include "folio/ods.h"

// Stored type numbers of the records.
constexpr WORD KVODS_VIEW_RECORD = 29;
constexpr WORD KVODS_COLUMN_RECORD = 30;
constexpr WORD KVODS_VIEW_RECORD2 = 43;
constexpr WORD KVODS_COLLATION_HEADER = 59;
constexpr WORD KVODS_COLLATE_DESCRIPTOR = 60;
constexpr WORD KVODS_COLUMN_RECORD2 = 428;
constexpr WORD KVODS_VIEW_RECORD3 = 707;

#ifndef FOLIO_VIEW_FORMAT_RECORDS
#pragma pack(push, 1)

// The platform's 6-byte colour: flags, then four component bytes.
typedef struct COLOR_VALUE {
    WORD Flags;
    BYTE Component1;
    BYTE Component2;
    BYTE Component3;
    BYTE Component4;
} COLOR_VALUE;

typedef struct VIEW_RECORD {
    BYTE FormatVersion; // 1
    BYTE FormatType;    // 0
    WORD ColumnCount;
    WORD ItemSequenceNumber; // source of generated column names ("$" and the number)
    WORD ViewFlags;
    WORD Spare;
} VIEW_RECORD;

typedef struct VIEW_RECORD2 {
    WORD RecordLength; // 0 in memory: not read
    WORD BackgroundColorV3;
    WORD Spare1;
    BYTE Spare2[2];
    DWORD BorderFontID;
    DWORD UnreadFontID;
    DWORD TotalsFontID;
    WORD Spare3;
    WORD AlternateRowColor;
    WORD ExtensionMarker; // 0x2BAD: the fields below are valid
    BYTE LinesPerRow;
    BYTE RowSpacing;
    WORD BackgroundColor;
    BYTE LinesPerHeading;
    BYTE ViewFlags2;
    WORD Spare4[4];
} VIEW_RECORD2;

typedef struct VIEW_RECORD3 {
    WORD RecordLength; // 0 in memory: not read
    BYTE Spare1[6];
    COLOR_VALUE BackgroundColorValue;
    COLOR_VALUE AlternateRowColorValue;
    BYTE Spare2[28];
    COLOR_VALUE UnreadColorValue;
    COLOR_VALUE TotalsColorValue;
    BYTE Spare3[8];
} VIEW_RECORD3;

typedef struct COLUMN_RECORD {
    WORD Signature; // 0x4356
    WORD Flags1;
    WORD ItemNameSize;
    WORD TitleSize;
    WORD FormulaSize;
    WORD ConstantValueSize;
    WORD DisplayWidth; // eighths of an average character
    WORD Spare1;
    DWORD FontID;
    WORD Flags2;
    BYTE NumberFormat[4];
    BYTE TimeFormat[4];
    WORD Spare2;
    WORD ListSeparator; // 0xF000: separator of multiple values
    WORD Spare3;
} COLUMN_RECORD;

typedef struct COLUMN_RECORD2 {
    WORD Signature; // 0x4357
    WORD Spare1;
    DWORD TitleFontID;
    UNIVERSALNOTEID HeadingSortViewUNID;
    WORD SecondarySortColumn;
    WORD ExtFlags;
    BYTE Spare2[20];
} COLUMN_RECORD2;

typedef struct COLLATION_HEADER {
    WORD BufferSize;
    WORD Items;
    BYTE Flags;
    BYTE Signature; // 0x44
} COLLATION_HEADER;

typedef struct COLLATE_DESCRIPTOR {
    BYTE Flags;
    BYTE Signature; // 0x66
    BYTE KeyType;
    BYTE Spare;
    WORD NameOffset;
    WORD NameLength;
} COLLATE_DESCRIPTOR;

#pragma pack(pop)

static_assert(sizeof(COLOR_VALUE) == 6, "COLOR_VALUE");
static_assert(sizeof(VIEW_RECORD) == 10, "VIEW_RECORD");
static_assert(sizeof(VIEW_RECORD2) == 40, "VIEW_RECORD2");
static_assert(sizeof(VIEW_RECORD3) == 68, "VIEW_RECORD3");
static_assert(sizeof(COLUMN_RECORD) == 36, "COLUMN_RECORD");
static_assert(sizeof(COLUMN_RECORD2) == 48, "COLUMN_RECORD2");
static_assert(sizeof(COLLATION_HEADER) == 6, "COLLATION_HEADER");
static_assert(sizeof(COLLATE_DESCRIPTOR) == 8, "COLLATE_DESCRIPTOR");
#endif

// The stored size of a record type and its conversions. They call the
// platform's ODS functions; a platform build whose table does not list the
// view records yet (ODSLength 0) falls back to the packed host form, which
// is the stored form on this little-endian machine.
inline WORD KVVFLength(WORD type) {
    WORD length = ODSLength(type);
    if (length != 0)
        return length;
    switch (type) {
    case KVODS_VIEW_RECORD:
        return sizeof(VIEW_RECORD);
    case KVODS_COLUMN_RECORD:
        return sizeof(COLUMN_RECORD);
    case KVODS_VIEW_RECORD2:
        return sizeof(VIEW_RECORD2);
    case KVODS_COLLATION_HEADER:
        return sizeof(COLLATION_HEADER);
    case KVODS_COLLATE_DESCRIPTOR:
        return sizeof(COLLATE_DESCRIPTOR);
    case KVODS_COLUMN_RECORD2:
        return sizeof(COLUMN_RECORD2);
    case KVODS_VIEW_RECORD3:
        return sizeof(VIEW_RECORD3);
    default:
        return 0;
    }
}
void KVVFRead(char **source, WORD type, void *record);
void KVVFWrite(char **dest, WORD type, const void *record);

#endif
