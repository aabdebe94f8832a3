// Internal view of the memory-handle table, for the stand-in's families and
// their tests.
#ifndef FOLIO_CORE_MEMORY_H
#define FOLIO_CORE_MEMORY_H

#include <cstddef>

#include "folio/global.h"

namespace folio {

// Number of blocks allocated and not yet freed, process-wide.
FOLIO_API size_t MemBlockCount();

} // namespace folio

#endif
