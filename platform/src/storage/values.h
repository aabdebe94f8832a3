// The layout check of item values: one place that knows, per data type,
// how a value's own counts and sizes must fit its bytes.
#ifndef FOLIO_STORAGE_VALUES_H
#define FOLIO_STORAGE_VALUES_H

#include <cstddef>
#include <string_view>

#include "folio/global.h"

namespace folio::storage {

// 0 when the data (the value after its type word) is a well-formed value
// of the type, else ERR_INVALID_VALUE. See VDBValueCheck.
STATUS CheckValue(WORD type, const void *data, size_t length);

// The same for a value with its type word first; a value shorter than the
// type word answers ERR_ITEM_VALUE_TOO_SHORT.
STATUS CheckTypedValue(std::string_view value);

} // namespace folio::storage

#endif
