// What the console reads of the add-in tasks' state.
#ifndef FOLIO_ADDIN_INTERNAL_H
#define FOLIO_ADDIN_INTERNAL_H

#include <string>
#include <utility>
#include <vector>

#include "folio/global.h"

namespace folio {

// Every status line (task name, text), oldest first. Thread-safe.
FOLIO_API std::vector<std::pair<std::string, std::string>> AddInStatusLines();

} // namespace folio

#endif
