// The platform calendar: day numbers, leap years, the 1752 change of
// calendar and weekdays, seen through TimeLocalToGM and TimeGMToLocal in UTC.
#include "time_helpers.h"

using namespace timetest;

namespace {

struct DayNumberCase {
    int year, month, day;
    DWORD jdn;
    int weekday; // 1 Sunday .. 7 Saturday
};

class DayNumbers : public ::testing::TestWithParam<DayNumberCase> {};

TEST_P(DayNumbers, DateAndDayNumberAgreeBothWays) {
    ScopedTZ tz("UTC");
    const DayNumberCase &c = GetParam();
    TIME t = Fields(c.year, c.month, c.day, 12);
    ASSERT_FALSE(TimeLocalToGM(&t));
    EXPECT_EQ(TimeExtractJulianDate(&t.GM), c.jdn);
    EXPECT_EQ(t.weekday, c.weekday);

    TIME back{};
    back.GM = t.GM;
    ASSERT_FALSE(TimeGMToLocal(&back));
    EXPECT_EQ(back.year, c.year);
    EXPECT_EQ(back.month, c.month);
    EXPECT_EQ(back.day, c.day);
    EXPECT_EQ(back.weekday, c.weekday);
}

INSTANTIATE_TEST_SUITE_P(
    Calendar, DayNumbers,
    ::testing::Values(DayNumberCase{1970, 1, 1, 2440588, 5}, DayNumberCase{2000, 1, 1, 2451545, 7},
                      DayNumberCase{2026, 12, 31, 2461406, 5},
                      // The last Julian day and the first Gregorian day follow each other.
                      DayNumberCase{1752, 9, 2, 2361221, 4}, DayNumberCase{1752, 9, 14, 2361222, 5},
                      // Julian dates: 1 January 1700 is ten days after the Gregorian one.
                      DayNumberCase{1700, 1, 1, 2341983, 2}, DayNumberCase{1, 1, 1, 1721424, 7},
                      DayNumberCase{9999, 12, 31, 5373484, 6}));

struct LeapCase {
    int year;
    bool leap;
};

class LeapYears : public ::testing::TestWithParam<LeapCase> {};

// 29 February exists exactly in leap years: every fourth year up to 1752,
// the Gregorian rule after it.
TEST_P(LeapYears, TwentyNinthOfFebruaryExistsOnlyInLeapYears) {
    ScopedTZ tz("UTC");
    const LeapCase &c = GetParam();
    TIME t = Fields(c.year, 2, 29, 12);
    EXPECT_EQ(TimeLocalToGM(&t) == FALSE, c.leap) << c.year;

    // The year has 366 days exactly when it is a leap year.
    TIME first = Fields(c.year, 1, 1), next = Fields(c.year + 1, 1, 1);
    ASSERT_FALSE(TimeLocalToGM(&first));
    ASSERT_FALSE(TimeLocalToGM(&next));
    DWORD days = TimeExtractJulianDate(&next.GM) - TimeExtractJulianDate(&first.GM);
    if (c.year != 1752) {
        EXPECT_EQ(days, c.leap ? 366u : 365u) << c.year;
    }
}

INSTANTIATE_TEST_SUITE_P(Calendar, LeapYears,
                         ::testing::Values(LeapCase{1500, true}, LeapCase{1700, true}, LeapCase{1752, true},
                                           LeapCase{1800, false}, LeapCase{1900, false}, LeapCase{2000, true},
                                           LeapCase{2004, true}, LeapCase{2001, false},
                                           LeapCase{2100, false}));

TEST(Calendar, Year1752LosesElevenDays) {
    ScopedTZ tz("UTC");
    TIME first = Fields(1752, 1, 1), next = Fields(1753, 1, 1);
    ASSERT_FALSE(TimeLocalToGM(&first));
    ASSERT_FALSE(TimeLocalToGM(&next));
    EXPECT_EQ(TimeExtractJulianDate(&next.GM) - TimeExtractJulianDate(&first.GM), 366u - 11u);
    for (int day = 3; day <= 13; ++day) {
        TIME gap = Fields(1752, 9, day);
        EXPECT_TRUE(TimeLocalToGM(&gap)) << "September " << day << ", 1752 does not exist";
    }
}

struct BadFields {
    TIME fields;
    const char *why;
};

TEST(Calendar, RefusesFieldsThatNameNoInstant) {
    ScopedTZ tz("UTC");
    const BadFields cases[] = {
        {Fields(2026, 0, 1), "month 0"},
        {Fields(2026, 13, 1), "month 13"},
        {Fields(2026, 4, 31), "April 31"},
        {Fields(2026, 2, 29), "February 29 in a common year"},
        {Fields(2026, 1, 0), "day 0"},
        {Fields(2026, 1, 1, 24), "hour 24"},
        {Fields(2026, 1, 1, 10, 60), "minute 60"},
        {Fields(2026, 1, 1, 10, 0, 60), "second 60"},
        {Fields(2026, 1, 1, 10, 0, 0, 100), "hundredth 100"},
        {Fields(2026, 1, 1, -1), "negative hour"},
        {Fields(2147483647, 1, 1), "year beyond the day numbers"},
        {Fields(-2147483647 - 1, 1, 1), "year before day 0"},
        {Fields(50000, 1, 1), "year past the last day number"},
    };
    for (const BadFields &c : cases) {
        TIME t = c.fields;
        TIMEDATE before = Stamp(1, 2);
        t.GM = before;
        EXPECT_TRUE(TimeLocalToGM(&t)) << c.why;
        EXPECT_TRUE(Same(t.GM, before)) << c.why << ": GM changed on refusal";
    }
    TIME badZone = Fields(2026, 1, 1);
    badZone.zone = 15;
    EXPECT_TRUE(TimeLocalToGM(&badZone)) << "zone of 15 hours";
    badZone.zone = 405;
    EXPECT_TRUE(TimeLocalToGM(&badZone)) << "four extra quarter hours";
    EXPECT_TRUE(TimeLocalToGM(nullptr));
    EXPECT_TRUE(TimeGMToLocal(nullptr));
    EXPECT_TRUE(TimeGMToLocalZone(nullptr));
}

TEST(Calendar, LastOrdinaryDayNumberIsTheDayBeforeTheMaximum) {
    ScopedTZ tz("UTC");
    TIME last{};
    last.GM = Stamp(0, 0x00FFFFFE);
    ASSERT_FALSE(TimeGMToLocal(&last));
    TIME again = Fields(last.year, last.month, last.day);
    ASSERT_FALSE(TimeLocalToGM(&again));
    EXPECT_EQ(Jdn(again.GM), 0x00FFFFFEu);
    // The next day would carry the maximum stamp's date word: refused.
    TIME next = Fields(last.year, last.month, last.day, 23, 59, 59, 99);
    ASSERT_FALSE(TimeLocalToGM(&next));
    EXPECT_NE(TimeDateIncrement(&next.GM, 1), NOERROR);
    EXPECT_EQ(Jdn(next.GM), 0x00FFFFFEu);
}

} // namespace
