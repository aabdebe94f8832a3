// The layout check of item values: one place that knows, per data type,
// how a value's own counts and sizes must fit its bytes.
#ifndef FOLIO_STORAGE_VALUES_H
#define FOLIO_STORAGE_VALUES_H

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "folio/global.h"

namespace folio::storage {

// 0 when the data (the value after its type word) is a well-formed value
// of the type, else ERR_INVALID_VALUE. See VDBValueCheck.
STATUS CheckValue(WORD type, const void *data, size_t length);

// The same for a value with its type word first; a value shorter than the
// type word answers ERR_ITEM_VALUE_TOO_SHORT.
STATUS CheckTypedValue(std::string_view value);

// One name and value of a summary buffer (the value: type word first).
struct SummaryItem {
    std::string_view name;
    std::string value;
};

// Lays out a summary buffer (ITEM_TABLE): the items in order, as many as
// fit 65,535 bytes.
std::string BuildSummary(const std::vector<SummaryItem> &items);

// The entries of a text or text-list value (type word first); empty for a
// value of any other type. A list cut short gives the entries that fit.
std::vector<std::string> TextEntries(std::string_view value);

// A text-list value (type word first) of the entries; each must hold at
// most 65,535 bytes and the list at most 65,535 entries.
std::string TextListValue(const std::vector<std::string> &entries);

} // namespace folio::storage

#endif
