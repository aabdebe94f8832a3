// Texts of statuses and strings, as OSLoadString answers them.
//
// Every family registers the English texts of its own statuses, usually
// from a static initializer:
//
//   static const folio::StatusText kTexts[] = {{ERR_X, "What went wrong"}};
//   static const bool kRegistered = folio::RegisterStatusTexts(kTexts, 1);
//
// The registry is built on first use, so registering from any static
// initializer is safe; it is guarded by a mutex. Texts are copied.
#ifndef FOLIO_CORE_STATUSTEXT_H
#define FOLIO_CORE_STATUSTEXT_H

#include <cstddef>
#include <string>

#include "folio/global.h"

namespace folio {

struct StatusText {
    STATUS code;      // 1..0x3FFF
    const char *text; // OMBCS, NUL-terminated
};

// Adds the texts. A code of 0 or with a flag bit (0x4000, 0x8000), a
// reserved string number (2954-2959), a null text, or a code that already
// has a text is skipped (the first text stays); the result is false when
// anything was skipped.
FOLIO_API bool RegisterStatusTexts(const StatusText *texts, size_t count);

// Records what a status alone cannot say about the calling thread's failure
// (the file looked for, the setting at fault) and answers the status, so a
// failure reads `return FailWithDetail(ERR_X, "the file " + path);`. The
// detail is OMBCS text that reads after a colon; OSGetStatusDetail answers
// it while it is the thread's latest one.
FOLIO_API STATUS FailWithDetail(STATUS status, std::string detail);
// Forgets the calling thread's detail.
FOLIO_API void ClearStatusDetail();

} // namespace folio

#endif
