// Julian and Gregorian day-number arithmetic.
#include "time/calendar.h"

namespace folio {
namespace timecal {

namespace {

// The last Julian date and the first Gregorian date of the reform.
bool BeforeReform(const Date &d) {
    // Any other year is settled by the year alone. Within 1752 the last Julian day is 2 September,
    // so gap days would count as Gregorian, but DateToJdn refuses them before it asks.
    if (d.year != 1752)
        return d.year < 1752;
    return d.month < 9 || (d.month == 9 && d.day <= 2);
}

bool InReformGap(const Date &d) {
    return d.year == 1752 && d.month == 9 && d.day >= 3 && d.day <= 13;
}

// Days from the month index m' (March = 0) and shifted year y'.
int64_t DaysOfShifted(const Date &d, int64_t *shiftedYear) {
    // a is 1 for January and February and 0 otherwise, which moves them to the end of the previous
    // year. The leap day then comes last and cannot disturb the month offsets.
    int64_t a = (14 - d.month) / 12;
    *shiftedYear = d.year + 4800 - a;
    int64_t m = d.month + 12 * a - 3;
    // (153 * m + 2) / 5 gives the days before month m: 0 for March, 31 for April, 61 for May.
    return d.day + (153 * m + 2) / 5 + 365 * *shiftedYear;
}

} // namespace

bool IsLeapYear(int64_t year) {
    if (year <= 1752)
        return FloorMod(year, 4) == 0;
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int DaysInMonth(int64_t year, int month) {
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12)
        return 0;
    if (month == 2 && IsLeapYear(year))
        return 29;
    return kDays[month - 1];
}

bool DateToJdn(const Date &date, int64_t *jdn) {
    // Years far outside the day-number range are refused before any
    // arithmetic can overflow.
    if (date.year < -4800 || date.year > 50000 || date.month < 1 || date.month > 12 || date.day < 1 ||
        date.day > DaysInMonth(date.year, date.month) || InReformGap(date))
        return false;
    int64_t y = 0;
    int64_t days = DaysOfShifted(date, &y);
    // The two constants make the calendars meet: 2 September 1752 gives 2361221 and 14 September
    // gives 2361222, which is kReformJdn.
    int64_t result = BeforeReform(date) ? days + FloorDiv(y, 4) - 32083
                                        : days + FloorDiv(y, 4) - FloorDiv(y, 100) + FloorDiv(y, 400) - 32045;
    if (result < 0)
        return false;
    *jdn = result;
    return true;
}

Date JdnToDate(int64_t jdn) {
    int64_t c = 0;
    int64_t centuryYears = 0;
    if (jdn < kReformJdn) {
        c = jdn + 32082;
    } else {
        int64_t a = jdn + 32044;
        int64_t b = (4 * a + 3) / 146097;
        // b counts whole centuries, and c is the day within the current one. For 2440588, b is 67
        // and c is 25508, then d is 69, e is 306 and m is 10, which reads 1 January 1970.
        c = a - 146097 * b / 4;
        centuryYears = 100 * b;
    }
    int64_t d = (4 * c + 3) / 1461;
    int64_t e = c - 1461 * d / 4;
    int64_t m = (5 * e + 2) / 153;
    Date out;
    out.day = static_cast<int>(e - (153 * m + 2) / 5 + 1);
    // m / 10 is 1 only for January and February (m 10 and 11), which go back to the start of the
    // next calendar year.
    out.month = static_cast<int>(m + 3 - 12 * (m / 10));
    out.year = centuryYears + d - 4800 + m / 10;
    return out;
}

int Weekday(int64_t jdn) {
    // Day 0 is a Monday and gives 2; 1 January 1970 gives 5, Thursday.
    return static_cast<int>(FloorMod(jdn + 1, 7)) + 1;
}

bool AddMonths(const Date &date, int64_t months, int64_t *jdn) {
    // Months are counted from January of year 0, and the floor forms keep earlier dates right:
    // index -1 is December of year -1. 31 January 2023 plus one month gives index 24277, so
    // February 2023, with the day cut to 28.
    int64_t index = date.year * 12 + (date.month - 1) + months;
    Date moved;
    moved.year = FloorDiv(index, 12);
    moved.month = static_cast<int>(FloorMod(index, 12)) + 1;
    int last = DaysInMonth(moved.year, moved.month);
    moved.day = date.day < last ? date.day : last;
    if (InReformGap(moved))
        moved.day = 14;
    return DateToJdn(moved, jdn);
}

} // namespace timecal
} // namespace folio
