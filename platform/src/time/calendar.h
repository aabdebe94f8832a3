// The platform calendar: Julian Day Numbers and calendar dates.
//
// Dates up to 2 September 1752 are Julian (every fourth year is a leap
// year), dates from 14 September 1752 Gregorian; the eleven days between do
// not exist, and the day numbers run on without a gap. Years are astronomical
// (year 0 is 1 BC). Pure functions, safe from any thread.
#ifndef FOLIO_TIME_CALENDAR_H
#define FOLIO_TIME_CALENDAR_H

#include <cstdint>

namespace folio {
namespace timecal {

// Day number of 14 September 1752, the first Gregorian day.
constexpr int64_t kReformJdn = 2361222;
// Day number of 1 January 1970, where Unix time starts.
constexpr int64_t kUnixEpochJdn = 2440588;
// Largest day number of an ordinary stamp (0x00FFFFFF is the maximum stamp).
constexpr int64_t kMaxJdn = 0x00FFFFFE;
constexpr int64_t kSecondsPerDay = 86400;
constexpr int64_t kTicksPerDay = 8640000;

struct Date {
    int64_t year;
    int month; // 1..12
    int day;   // 1..31
};

bool IsLeapYear(int64_t year);
// Days in the month (30 for September 1752, whose days 3 to 13 are missing).
int DaysInMonth(int64_t year, int month);
// The day number of a date; false when the date does not exist or lies
// before day 0.
bool DateToJdn(const Date &date, int64_t *jdn);
// The date of a day number (jdn >= 0).
Date JdnToDate(int64_t jdn);
// 1 Sunday .. 7 Saturday.
int Weekday(int64_t jdn);
// Moves a date by whole months: the day is kept, or becomes the month's last
// day when the month is shorter; a day inside the 1752 gap becomes 14
// September 1752. False when the result lies outside the day numbers.
bool AddMonths(const Date &date, int64_t months, int64_t *jdn);

// Floor division and modulo for negative values.
inline int64_t FloorDiv(int64_t a, int64_t b) {
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}
inline int64_t FloorMod(int64_t a, int64_t b) {
    return a - FloorDiv(a, b) * b;
}

} // namespace timecal
} // namespace folio

#endif
