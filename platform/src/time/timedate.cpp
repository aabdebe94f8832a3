// Time stamps: constants, parts, local fields, arithmetic, comparison and
// the current time.
#include <limits>

#include "core/clock.h"
#include "folio/status.h"
#include "folio/time.h"
#include "time/stamp.h"

namespace folio {
namespace timestamp {

using timecal::FloorDiv;
using timecal::FloorMod;
using timecal::kTicksPerDay;

// The floor forms keep ticks within a day even before day 0. Instant 0 at five hours west is
// -1,800,000 hundredths, which reads as day -1 with 6,840,000 ticks, 19:00. Callers must check for
// a negative day before they turn it into a date.
Local InstantToLocal(int64_t instant, const timezone::Zone &zone, bool *dst) {
    int64_t offset = timezone::OffsetAt(zone, UnixSeconds(instant), dst);
    int64_t local = instant + offset * 100;
    Local out;
    out.jdn = FloorDiv(local, kTicksPerDay);
    out.ticks = FloorMod(local, kTicksPerDay);
    return out;
}

int64_t LocalToInstant(const Local &local, const timezone::Zone &zone, bool *dst) {
    int64_t localSeconds =
        (local.jdn - timecal::kUnixEpochJdn) * timecal::kSecondsPerDay + FloorDiv(local.ticks, 100);
    int64_t utc = timezone::LocalToUtc(zone, localSeconds, dst);
    // The zone rules work in whole seconds, so only the offset is taken off the full local value
    // and the hundredths survive. At one hour east, 12:00:00.57 is 4,320,057 ticks and becomes
    // 3,960,057.
    return local.jdn * kTicksPerDay + local.ticks - (localSeconds - utc) * 100;
}

bool MakeStamp(int64_t instant, BYTE zoneByte, TIMEDATE *td) {
    int64_t jdn = FloorDiv(instant, kTicksPerDay);
    // kMaxJdn lies one below the day number of the maximum stamp, so no stamp built here can be
    // mistaken for it. The check also keeps the day within 24 bits, clear of the zone byte. On
    // failure td is left untouched.
    if (jdn < 0 || jdn > timecal::kMaxJdn)
        return false;
    td->Innards[0] = static_cast<DWORD>(FloorMod(instant, kTicksPerDay));
    td->Innards[1] = static_cast<DWORD>(jdn) | (static_cast<DWORD>(zoneByte) << 24);
    return true;
}

bool RestampInZone(int64_t instant, const timezone::Zone &zone, TIMEDATE *td) {
    return MakeStamp(instant, timezone::StampByte(zone, UnixSeconds(instant)), td);
}

int64_t NowInstant() {
    // Microseconds divided by 10,000 are hundredths; adding the epoch's day number moves the start
    // from 1970 to day 0.
    return FloorDiv(ClockNowMicros(), 10000) + timecal::kUnixEpochJdn * kTicksPerDay;
}

int64_t TimeOnlyOffsetTicks() {
    int32_t offset = 0;
    timezone::CodeToOffset(timezone::MachineCode(), &offset);
    return static_cast<int64_t>(offset) * 100;
}

namespace {

void SetTimeFields(TIME *t, int64_t ticks) {
    ClockParts parts = SplitTicks(ticks);
    t->hour = parts.hour;
    t->minute = parts.minute;
    t->second = parts.second;
    t->hundredth = parts.hundredth;
}

void SetDateFields(TIME *t, int64_t jdn) {
    timecal::Date date = timecal::JdnToDate(jdn);
    t->year = static_cast<int32_t>(date.year);
    t->month = date.month;
    t->day = date.day;
    t->weekday = timecal::Weekday(jdn);
}

// Fills the fields of t from t->GM read in zone; machineFields says the
// caller asked for the machine's zone (so the zone fields follow it for
// stamps with a wildcard part as well). False when GM cannot be read.
bool FillFields(TIME *t, const timezone::Zone &zone, bool machineFields) {
    const TIMEDATE gm = t->GM;
    if (FullWild(gm) || BadTicks(gm))
        return false;
    // No zone offset is applied, since it could shift the date to a neighbouring day. Without
    // machineFields, the caller's zone and dst stay as they were.
    if (TimeWild(gm)) {
        // A date-only stamp is the calendar date it names.
        SetDateFields(t, JdnOf(gm));
        SetTimeFields(t, 0);
        if (machineFields) {
            t->zone = zone.code;
            t->dst = 0;
        }
        return true;
    }
    // The zone argument is ignored here: a time of day is read at the machine's standard offset,
    // so the zone field reports the machine's code even when the caller named another. Zero date
    // fields mark the missing date.
    if (DateWild(gm)) {
        SetTimeFields(t, TimeOnlyLocalTicks(gm.Innards[0]));
        t->year = t->month = t->day = t->weekday = 0;
        t->zone = timezone::MachineCode();
        t->dst = 0;
        return true;
    }
    bool dst = false;
    Local local = InstantToLocal(InstantOf(gm), zone, &dst);
    // An instant early on day 0 falls on day -1 in a zone west of UTC, and JdnToDate takes no
    // negative day.
    if (local.jdn < 0)
        return false;
    SetDateFields(t, local.jdn);
    SetTimeFields(t, local.ticks);
    t->zone = zone.code;
    t->dst = dst ? 1 : 0;
    return true;
}

// Checks the clock fields only; TimeLocalToGM leaves the date to DateToJdn and the zone to
// CodeToOffset. A second of 60 is refused.
bool FieldsValid(const TIME &t) {
    return t.hour >= 0 && t.hour <= 23 && t.minute >= 0 && t.minute <= 59 && t.second >= 0 &&
           t.second <= 59 && t.hundredth >= 0 && t.hundredth <= 99;
}

// A day number moved by calendar units: years and months first (the day
// kept, or the month's last), then days. False when it leaves the ordinary
// day numbers.
bool MoveDay(int64_t jdn, int32_t days, int32_t months, int32_t years, int64_t *moved) {
    if (months != 0 || years != 0) {
        // Years and months are joined into one step so that the day is cut at most once: 29
        // February 2024 moved by +1 year and -12 months stays 29 February. The cast widens before
        // the multiplication, which could overflow 32 bits.
        int64_t total = static_cast<int64_t>(years) * 12 + months;
        if (!timecal::AddMonths(timecal::JdnToDate(jdn), total, &jdn))
            return false;
    }
    // Days come after the month step: 31 January 2023 plus one month and one day is 28 February,
    // then 1 March.
    jdn += days;
    if (jdn < 0 || jdn > timecal::kMaxJdn)
        return false;
    *moved = jdn;
    return true;
}

// Moves a date-only stamp's day number; the zone byte stays.
STATUS AdjustDate(TIMEDATE *td, int32_t days, int32_t months, int32_t years) {
    int64_t jdn = 0;
    if (!MoveDay(JdnOf(*td), days, months, years, &jdn))
        return ERR_TIME_RANGE;
    td->Innards[1] = static_cast<DWORD>(jdn) | (static_cast<DWORD>(ZoneByteOf(*td)) << 24);
    return NOERROR;
}

// Moves a full stamp: calendar units on the local date in the stamp's zone,
// then elapsed hundredths.
STATUS AdjustFull(TIMEDATE *td, int64_t elapsed, int32_t days, int32_t months, int32_t years) {
    timezone::Zone zone = timezone::ZoneOfByte(ZoneByteOf(*td));
    int64_t instant = InstantOf(*td);
    // Calendar units keep the local clock reading, while elapsed time is added to the instant.
    // Across a daylight-saving change, one day and 24 hours therefore give different results.
    // Without calendar units the trip through local time is skipped, so a reading that occurs
    // twice cannot alter the instant.
    if (days != 0 || months != 0 || years != 0) {
        bool dst = false;
        Local local = InstantToLocal(instant, zone, &dst);
        if (local.jdn < 0 || !MoveDay(local.jdn, days, months, years, &local.jdn))
            return ERR_TIME_RANGE;
        // Keep the reading the stamp had when the new local time occurs twice.
        timezone::Zone hinted = zone;
        if (zone.machine)
            hinted.dst = dst;
        instant = LocalToInstant(local, hinted, nullptr);
    }
    TIMEDATE moved;
    // The zone byte is worked out again for the new instant, as the move may cross a
    // daylight-saving change. Building into a separate stamp leaves *td unchanged when the result
    // is out of range.
    if (!RestampInZone(instant + elapsed, zone, &moved))
        return ERR_TIME_RANGE;
    *td = moved;
    return NOERROR;
}

// Sorts the stamp by its wildcard parts and refuses units that act on a missing part. The full
// wildcard must be tested first, because it also satisfies both single tests; moving it by nothing
// succeeds.
STATUS Move(TIMEDATE *td, int64_t elapsed, int32_t days, int32_t months, int32_t years) {
    if (td == nullptr)
        return ERR_BAD_PARAMETER;
    bool dateUnits = days != 0 || months != 0 || years != 0;
    if (BadTicks(*td))
        return ERR_TIME_RANGE;
    if (FullWild(*td))
        return elapsed == 0 && !dateUnits ? NOERROR : ERR_TIME_WILDCARD;
    if (TimeWild(*td))
        return elapsed != 0 ? ERR_TIME_WILDCARD : AdjustDate(td, days, months, years);
    if (DateWild(*td)) {
        if (dateUnits)
            return ERR_TIME_WILDCARD;
        // A time of day wraps at midnight: 8,639,999 plus 1 gives 0, and 0 minus 1 gives
        // 8,639,999. The sum is 64-bit and signed, so a negative step works.
        td->Innards[0] = static_cast<DWORD>(FloorMod(td->Innards[0] + elapsed, kTicksPerDay));
        return NOERROR;
    }
    return AdjustFull(td, elapsed, days, months, years);
}

// The ordering key of a word: a wildcard sorts as 0xFFFFFFFF, a date by its
// day number alone.
int64_t DateKey(const TIMEDATE &td) {
    return DateWild(td) ? TIMEDATE_WILDCARD : JdnOf(td);
}

} // namespace
} // namespace timestamp
} // namespace folio

using namespace folio::timestamp;
namespace tz = folio::timezone;

void TimeConstant(WORD code, TIMEDATE *td) {
    if (td == nullptr)
        return;
    switch (code) {
    case TIMEDATE_MINIMUM:
        td->Innards[0] = 0;
        td->Innards[1] = 0;
        break;
    case TIMEDATE_MAXIMUM:
        td->Innards[0] = 0;
        td->Innards[1] = TIMEDATE_MAX_DATE;
        break;
    case TIMEDATE_WILDCARD_STAMP:
        td->Innards[0] = TIMEDATE_WILDCARD;
        td->Innards[1] = TIMEDATE_WILDCARD;
        break;
    // An unknown code leaves the stamp as it was.
    default:
        break;
    }
}

// The words are stored as given, without a range check, and in the opposite order to the
// arguments: the time goes first. Move and FillFields refuse a bad time word later.
void TimeConstruct(DWORD date, DWORD time, TIMEDATE *td) {
    if (td == nullptr)
        return;
    td->Innards[0] = time;
    td->Innards[1] = date;
}

DWORD TimeExtractTicks(const TIMEDATE *td) {
    return td == nullptr ? TIMEDATE_WILDCARD : td->Innards[0];
}

// Returns the whole date word, zone byte included; TimeExtractJulianDate masks that byte off. A
// null stamp reads like a wildcard in all three extractors.
DWORD TimeExtractDate(const TIMEDATE *td) {
    return td == nullptr ? TIMEDATE_WILDCARD : td->Innards[1];
}

DWORD TimeExtractJulianDate(const TIMEDATE *td) {
    if (td == nullptr || DateWild(*td))
        return TIMEDATE_WILDCARD;
    return static_cast<DWORD>(JdnOf(*td));
}

// TRUE reports failure, here and in the two conversions below. Exceptions are turned into TRUE as
// well, so none reaches the caller.
BOOL TimeGMToLocal(TIME *t) {
    if (t == nullptr)
        return TRUE;
    try {
        tz::Refresh();
        tz::Zone machine = tz::ZoneFor(tz::MachineCode(), false);
        return FillFields(t, machine, true) ? FALSE : TRUE;
    } catch (...) {
        return TRUE;
    }
}

BOOL TimeGMToLocalZone(TIME *t) {
    if (t == nullptr)
        return TRUE;
    try {
        int32_t offset = 0;
        // Called only to check the zone code; the offset itself is not used.
        if (!tz::CodeToOffset(t->zone, &offset))
            return TRUE;
        tz::Refresh();
        return FillFields(t, tz::ZoneFor(t->zone, t->dst != 0), false) ? FALSE : TRUE;
    } catch (...) {
        return TRUE;
    }
}

BOOL TimeLocalToGM(TIME *t) {
    if (t == nullptr)
        return TRUE;
    try {
        int32_t offset = 0;
        if (!FieldsValid(*t) || !tz::CodeToOffset(t->zone, &offset))
            return TRUE;
        folio::timecal::Date date{t->year, t->month, t->day};
        Local local;
        // Refuses dates that do not exist, such as 30 February or a day in the 1752 gap, instead
        // of rolling them over.
        if (!folio::timecal::DateToJdn(date, &local.jdn))
            return TRUE;
        local.ticks = ClockTicks(t->hour, t->minute, t->second, t->hundredth);
        tz::Refresh();
        // The caller's dst goes in with the zone code, and LocalToInstant receives both through
        // the zone.
        tz::Zone zone = tz::ZoneFor(t->zone, t->dst != 0);
        bool dst = false;
        int64_t instant = LocalToInstant(local, zone, &dst);
        TIMEDATE gm;
        if (!RestampInZone(instant, zone, &gm))
            return TRUE;
        // The record is written only from here on, so a failed call leaves it unchanged. For the
        // machine's zone, dst is replaced by the state that was found to apply.
        t->GM = gm;
        t->weekday = folio::timecal::Weekday(local.jdn);
        if (zone.machine)
            t->dst = dst ? 1 : 0;
        return FALSE;
    } catch (...) {
        return TRUE;
    }
}

STATUS TimeDateAdjust(TIMEDATE *td, int32_t seconds, int32_t minutes, int32_t hours, int32_t days,
                      int32_t months, int32_t years) {
    try {
        tz::Refresh();
        // The cast makes the whole sum 64-bit, so even extreme arguments fit. Only the total
        // counts: 1 hour and -60 minutes cancel out, and even a date-only stamp accepts them.
        int64_t elapsed = ((static_cast<int64_t>(hours) * 60 + minutes) * 60 + seconds) * 100;
        return Move(td, elapsed, days, months, years);
    } catch (...) {
        return ERR_MEMORY;
    }
}

STATUS TimeDateIncrement(TIMEDATE *td, int32_t hundredths) {
    try {
        tz::Refresh();
        return Move(td, hundredths, 0, 0, 0);
    } catch (...) {
        return ERR_MEMORY;
    }
}

int TimeDateCompare(const TIMEDATE *a, const TIMEDATE *b) {
    // 0 also answers a null or fully wild stamp, so it does not prove that two stamps are equal.
    if (a == nullptr || b == nullptr || FullWild(*a) || FullWild(*b))
        return 0;
    // The keys leave out the zone byte, so stamps of the same instant in different zones compare
    // equal.
    int64_t dateA = DateKey(*a), dateB = DateKey(*b);
    if (dateA != dateB)
        return dateA < dateB ? -1 : 1;
    if (a->Innards[0] != b->Innards[0])
        return a->Innards[0] < b->Innards[0] ? -1 : 1;
    return 0;
}

int32_t TimeDateDifference(const TIMEDATE *a, const TIMEDATE *b) {
    if (a == nullptr || b == nullptr || FullWild(*a) || FullWild(*b))
        return 0;
    int64_t hundredths = 0;
    // Each part counts only when both stamps have it. A date-only stamp against a full one
    // therefore differs by whole days, 86,400 seconds each.
    if (!DateWild(*a) && !DateWild(*b))
        hundredths += (JdnOf(*a) - JdnOf(*b)) * folio::timecal::kTicksPerDay;
    if (!TimeWild(*a) && !TimeWild(*b))
        hundredths += static_cast<int64_t>(a->Innards[0]) - static_cast<int64_t>(b->Innards[0]);
    // The division drops the fraction toward zero: 199 hundredths give 1 and -199 give -1.
    int64_t seconds = hundredths / 100;
    // 32 bits hold about 24,855 days of seconds, far less than stamps can span, so larger
    // differences stop at the limit.
    if (seconds > std::numeric_limits<int32_t>::max())
        return std::numeric_limits<int32_t>::max();
    if (seconds < std::numeric_limits<int32_t>::min())
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(seconds);
}

void OSCurrentTIMEDATE(TIMEDATE *td) {
    if (td == nullptr)
        return;
    tz::Refresh();
    tz::Zone machine = tz::ZoneFor(tz::MachineCode(), false);
    RestampInZone(NowInstant(), machine, td);
}

// Either pointer may be null when that value is not wanted. dst tells whether daylight saving is
// in effect at this moment, not whether the zone observes it at all.
void OSCurrentTimeZone(int32_t *zone, int32_t *dst) {
    tz::Refresh();
    if (zone != nullptr)
        *zone = tz::MachineCode();
    if (dst != nullptr) {
        bool inEffect = false;
        tz::MachineOffsetAt(UnixSeconds(NowInstant()), &inEffect);
        *dst = inEffect ? 1 : 0;
    }
}
