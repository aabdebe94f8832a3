// Broken-down time fields for tests that build platform stamps.
#ifndef KVTEST_TIMEFIELDS_H
#define KVTEST_TIMEFIELDS_H

#include "folio/time.h"

namespace kvtest {

// The fields of a date and time; zone and daylight-saving fields stay 0.
inline TIME Fields(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
                   int hundredth = 0) {
    TIME t{};
    t.year = year;
    t.month = month;
    t.day = day;
    t.hour = hour;
    t.minute = minute;
    t.second = second;
    t.hundredth = hundredth;
    return t;
}

} // namespace kvtest

#endif
