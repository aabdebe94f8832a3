// Internal view of the memory-handle table, for the stand-in's families and
// their tests.
#ifndef FOLIO_CORE_MEMORY_H
#define FOLIO_CORE_MEMORY_H

#include <cstddef>

#include "folio/global.h"

namespace folio {

// Number of blocks allocated and not yet freed, process-wide.
FOLIO_API size_t MemBlockCount();

// Whether `address` lies inside a memory block; if so, *room receives the
// bytes from it to the block's end. For the C functions that are handed only
// a pointer into a locked block, so that they read no further than it holds.
bool MemBlockRoom(const void *address, size_t *room);

// Frees the block unless somebody holds it locked (then it is kept): true
// when it was freed. One step, so that no lock comes between the look and
// the free.
bool MemFreeUnlessLocked(DHANDLE handle);

} // namespace folio

#endif
