// Helpers of the time tests: a scoped TZ setting and short forms of the
// platform's stamp and text calls.
#ifndef TIME_TIME_HELPERS_H
#define TIME_TIME_HELPERS_H

#include <cstdlib>
#include <ctime>
#include <string>

#include <gtest/gtest.h>

#include "testutil.h"
#include "timefields.h"
#include "folio/status.h"
#include "folio/time.h"

namespace timetest {

using kvtest::ScopedTZ;


inline TIMEDATE Stamp(DWORD time, DWORD date) {
    TIMEDATE td;
    TimeConstruct(date, time, &td);
    return td;
}

using kvtest::Fields;

// The stamp of a local date and time in the machine's zone; fails the test
// when the platform refuses the fields.
inline TIMEDATE Local(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
                      int hundredth = 0) {
    TIME t = Fields(year, month, day, hour, minute, second, hundredth);
    OSCurrentTimeZone(&t.zone, &t.dst);
    EXPECT_FALSE(TimeLocalToGM(&t)) << year << "-" << month << "-" << day;
    return t.GM;
}

// The stamp of a date and time in UTC (zone byte 0 when the machine is not
// in UTC).
inline TIMEDATE Utc(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
                    int hundredth = 0) {
    TIME t = Fields(year, month, day, hour, minute, second, hundredth);
    EXPECT_FALSE(TimeLocalToGM(&t)) << year << "-" << month << "-" << day;
    return t.GM;
}

// The local fields of a stamp in the machine's zone.
inline TIME ToLocal(const TIMEDATE &td) {
    TIME t{};
    t.GM = td;
    EXPECT_FALSE(TimeGMToLocal(&t));
    return t;
}

inline std::string Text(const TIMEDATE &td, const TFMT *fmt = nullptr, const INTLFORMAT *intl = nullptr) {
    char buf[80];
    STATUS status = ConvertTIMEDATEToText(intl, fmt, &td, buf, sizeof buf, nullptr);
    EXPECT_EQ(status, NOERROR);
    return status == NOERROR ? std::string(buf) : std::string("<status>");
}

// Parses the whole text; the status of the call.
inline STATUS Parse(const std::string &text, TIMEDATE *td, const INTLFORMAT *intl = nullptr) {
    char *p = const_cast<char *>(text.c_str());
    return ConvertTextToTIMEDATE(intl, nullptr, &p, 80, td);
}

inline bool Same(const TIMEDATE &a, const TIMEDATE &b) {
    return a.Innards[0] == b.Innards[0] && a.Innards[1] == b.Innards[1];
}

inline DWORD Jdn(const TIMEDATE &td) {
    return td.Innards[1] & TIMEDATE_JDN_MASK;
}
inline BYTE ZoneByte(const TIMEDATE &td) {
    return static_cast<BYTE>(td.Innards[1] >> 24);
}

} // namespace timetest

#endif
