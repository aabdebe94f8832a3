// The bytes of a "$ViewFormat" value (after its type word) for columns
// given by name, flags and compiled formula: shared by the collection tests
// and the view fuzz target, so it needs nothing but the platform's headers.
#ifndef TESTS_COLLECTION_VIEW_FORMAT_H
#define TESTS_COLLECTION_VIEW_FORMAT_H

#include <string>
#include <vector>

#include "folio/ods.h"

namespace viewformat {

struct FormatColumn {
    std::string name;  // internal name and title
    WORD flags1 = 0;   // COLUMN_FLAG_*
    WORD flags2 = 0;   // COLUMN_FLAG2_* and totals
    WORD extFlags = 0; // COLUMN_EXT_*
    std::string code;  // compiled formula ("" : the item of that name)
};

inline std::string RecordBytes(const void *p, size_t n) {
    return std::string(static_cast<const char *>(p), n);
}

inline std::string ViewFormatBytes(const std::vector<FormatColumn> &columns, WORD viewFlags) {
    VIEW_RECORD view{1, 0, WORD(columns.size()), WORD(columns.size()), viewFlags, 0};
    std::string records = RecordBytes(&view, sizeof view), data, seconds;
    for (const FormatColumn &c : columns) {
        COLUMN_RECORD r{};
        r.Signature = COLUMN_RECORD_SIGNATURE;
        r.Flags1 = c.flags1;
        r.Flags2 = c.flags2;
        r.ItemNameSize = WORD(c.name.size());
        r.TitleSize = WORD(c.name.size());
        r.FormulaSize = WORD(c.code.size());
        records += RecordBytes(&r, sizeof r);
        data += c.name + c.name + c.code;
        COLUMN_RECORD2 r2{};
        r2.Signature = COLUMN_RECORD2_SIGNATURE;
        r2.ExtFlags = c.extFlags;
        seconds += RecordBytes(&r2, sizeof r2);
    }
    VIEW_RECORD2 v2{};
    v2.RecordLength = sizeof v2;
    v2.ExtensionMarker = 0x2BAD;
    VIEW_RECORD3 v3{};
    v3.RecordLength = sizeof v3;
    return records + data + RecordBytes(&v2, sizeof v2) + seconds + RecordBytes(&v3, sizeof v3);
}

} // namespace viewformat

#endif
