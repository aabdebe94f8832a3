// Platform time stamps as the Unix times certificates carry.
#ifndef FOLIO_SECURITY_TIMECONV_H
#define FOLIO_SECURITY_TIMECONV_H

#include <ctime>

#include "time/stamp.h"

namespace folio::security {

// The stamp's instant; a stamp without a time of day stands for the end of
// its day. False for a stamp without a date.
inline bool StampToUnix(const TIMEDATE &td, time_t *out) {
    if (timestamp::DateWild(td) || timestamp::BadTicks(td))
        return false;
    int64_t seconds = (timestamp::JdnOf(td) - timecal::kUnixEpochJdn) * timecal::kSecondsPerDay;
    seconds += timestamp::TimeWild(td) ? timecal::kSecondsPerDay - 1 : td.Innards[0] / 100;
    *out = static_cast<time_t>(seconds);
    return true;
}

} // namespace folio::security

#endif
