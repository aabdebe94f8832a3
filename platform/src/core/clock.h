// The platform clock: the one source of "now" for everything the stand-in
// stamps or compares (note stamps, the current TIMEDATE, @Now, add-in timers).
//
// Platform time = anchor + (real time - anchor) x rate. The rate is the ini
// variable FolioClockRate (default 1, may be fractional); the anchor is the
// ini variable FolioClockAnchor (seconds since 1970 UTC) or, when it is
// unset, the moment of the outermost platform start. Processes that share an
// ini file with an anchor agree on the time. While the platform is not
// started the clock is real time. Thread-safe.
#ifndef FOLIO_CORE_CLOCK_H
#define FOLIO_CORE_CLOCK_H

#include <cstdint>

#include "folio/global.h"

namespace folio {

// Microseconds since 1970-01-01 00:00 UTC, in platform time.
FOLIO_API int64_t ClockNowMicros();
// How many times faster than real time the platform clock runs.
FOLIO_API double ClockRate();

// For the start-up code only: the outermost start sets the anchor
// (microseconds since 1970 UTC) and the rate; the last stop returns the
// clock to real time.
void ClockStart(int64_t anchorMicros, double rate);
void ClockStop();
// Real time in microseconds since 1970 UTC.
int64_t RealNowMicros();

} // namespace folio

#endif
