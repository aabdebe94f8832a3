// Helpers shared by the stamp functions and the text conversions: the parts
// of a TIMEDATE, instants, and local readings of an instant in a zone.
//
// An instant is hundredths of a second since midnight UTC of day 0, so a
// stamp's instant is JDN x 8,640,000 + time word.
#ifndef FOLIO_TIME_STAMP_H
#define FOLIO_TIME_STAMP_H

#include <cstdint>

#include "folio/time.h"
#include "time/calendar.h"
#include "time/zone.h"

namespace folio {
namespace timestamp {

inline bool DateWild(const TIMEDATE &td) {
    return td.Innards[1] == TIMEDATE_WILDCARD;
}
inline bool TimeWild(const TIMEDATE &td) {
    return td.Innards[0] == TIMEDATE_WILDCARD;
}
inline bool FullWild(const TIMEDATE &td) {
    return DateWild(td) && TimeWild(td);
}
inline int64_t JdnOf(const TIMEDATE &td) {
    return td.Innards[1] & TIMEDATE_JDN_MASK;
}
inline BYTE ZoneByteOf(const TIMEDATE &td) {
    return static_cast<BYTE>(td.Innards[1] >> 24);
}
inline bool IsMinimum(const TIMEDATE &td) {
    return td.Innards[0] == 0 && td.Innards[1] == 0;
}
inline bool IsMaximum(const TIMEDATE &td) {
    return td.Innards[0] == 0 && td.Innards[1] == TIMEDATE_MAX_DATE;
}
// A time word that is neither a wildcard nor a time of day.
inline bool BadTicks(const TIMEDATE &td) {
    return !TimeWild(td) && td.Innards[0] >= TIMEDATE_TICKS_PER_DAY;
}

inline int64_t UnixSeconds(int64_t instant) {
    return timecal::FloorDiv(instant, 100) - timecal::kUnixEpochJdn * timecal::kSecondsPerDay;
}
inline int64_t InstantOf(const TIMEDATE &td) {
    return JdnOf(td) * timecal::kTicksPerDay + td.Innards[0];
}

// Hundredths since midnight of a time of day.
inline int64_t ClockTicks(int64_t hour, int64_t minute, int64_t second, int64_t hundredth) {
    return ((hour * 60 + minute) * 60 + second) * 100 + hundredth;
}

// A time of day from hundredths since midnight (0 to 8,639,999).
struct ClockParts {
    int hour, minute, second, hundredth;
};
inline ClockParts SplitTicks(int64_t ticks) {
    return ClockParts{static_cast<int>(ticks / 360000), static_cast<int>(ticks / 6000 % 60),
                      static_cast<int>(ticks / 100 % 60), static_cast<int>(ticks % 100)};
}

// A local reading: the local date's day number and hundredths since local
// midnight.
struct Local {
    int64_t jdn = 0;
    int64_t ticks = 0;
};

Local InstantToLocal(int64_t instant, const timezone::Zone &zone, bool *dst);
int64_t LocalToInstant(const Local &local, const timezone::Zone &zone, bool *dst);
// Builds a stamp; false when the instant lies outside the ordinary day
// numbers.
bool MakeStamp(int64_t instant, BYTE zoneByte, TIMEDATE *td);
// The stamp's instant with the zone byte it should carry there: the machine
// zone's daylight-saving bit follows the instant, a fixed zone keeps its own.
bool RestampInZone(int64_t instant, const timezone::Zone &zone, TIMEDATE *td);

// The platform clock's instant.
int64_t NowInstant();
// Offset in hundredths applied to time-only stamps: the machine's standard
// offset east (no daylight saving, as a time of day has no date).
int64_t TimeOnlyOffsetTicks();
// The local time of day of a time-only stamp's time word.
inline int64_t TimeOnlyLocalTicks(DWORD timeWord) {
    return timecal::FloorMod(timeWord + TimeOnlyOffsetTicks(), timecal::kTicksPerDay);
}

} // namespace timestamp
} // namespace folio

#endif
