// Stamp words, specials and wildcards, comparison, difference and
// arithmetic across month ends, leap years, the 1752 change and
// daylight-saving changes.
#include "time_helpers.h"

using namespace timetest;

namespace {

const DWORD W = TIMEDATE_WILDCARD;

TEST(Stamps, ConstantsAndWords) {
    // Starting from 7, 7 shows that each constant really writes both words.
    TIMEDATE td = Stamp(7, 7);
    TimeConstant(TIMEDATE_MINIMUM, &td);
    EXPECT_TRUE(Same(td, Stamp(0, 0)));
    TimeConstant(TIMEDATE_MAXIMUM, &td);
    EXPECT_TRUE(Same(td, Stamp(0, 0x00FFFFFF)));
    EXPECT_EQ(TimeExtractDate(&td), 0x00FFFFFFu);
    EXPECT_EQ(TimeExtractTicks(&td), 0u);
    TimeConstant(TIMEDATE_WILDCARD_STAMP, &td);
    EXPECT_TRUE(Same(td, Stamp(W, W)));
    // The stamp still holds the full wildcard from the call before, which is what must survive.
    TimeConstant(3, &td);
    EXPECT_TRUE(Same(td, Stamp(W, W))) << "an unknown code leaves the stamp alone";
    // There is no result to check here; the call only has to return when given no stamp.
    TimeConstant(TIMEDATE_MINIMUM, nullptr);

    // Construct keeps both words unchanged, whatever they hold.
    TimeConstruct(0, 0x0E00 + 3, &td);
    EXPECT_EQ(td.Innards[0], 0x0E03u);
    EXPECT_EQ(td.Innards[1], 0u);
    TimeConstruct(W, 12345, &td);
    EXPECT_EQ(TimeExtractDate(&td), W);
    EXPECT_EQ(TimeExtractTicks(&td), 12345u);
    // A wildcard date comes back whole. Cutting it to its low 24 bits would give 0x00FFFFFF, the
    // day number of the maximum.
    EXPECT_EQ(TimeExtractJulianDate(&td), W);
    // The date word has the zone in its top byte, here 0x85, and the day number in the low 24
    // bits.
    TimeConstruct(0x85000000u | 2461406u, W, &td);
    EXPECT_EQ(TimeExtractJulianDate(&td), 2461406u) << "the zone byte is not part of the day number";
    EXPECT_EQ(TimeExtractTicks(nullptr), W);
}

TEST(Stamps, CompareOrdersByDayNumberThenTime) {
    ScopedTZ tz("UTC");
    // Because the full wildcard equals both the minimum and the maximum, which differ from each
    // other, equality here is not transitive. Code that sorts stamps with this comparison has to
    // keep full wildcards out.
    const TIMEDATE min = Stamp(0, 0), max = Stamp(0, 0x00FFFFFF), wild = Stamp(W, W);
    const TIMEDATE early = Stamp(100, 2461000), late = Stamp(200, 2461000), nextDay = Stamp(0, 2461001);
    const TIMEDATE lateOtherZone = Stamp(200, 2461000 | 0xC1000000u);
    const TIMEDATE dateOnly = Stamp(W, 2461000), timeOnly = Stamp(150, W), timeOnlyLater = Stamp(160, W);
    struct Case {
        TIMEDATE a, b;
        int expected;
        const char *what;
    } cases[] = {
        {early, late, -1, "same day, earlier time"},
        {late, nextDay, -1, "earlier day"},
        {late, lateOtherZone, 0, "zone byte ignored"},
        {min, early, -1, "minimum below an ordinary stamp"},
        {nextDay, max, -1, "maximum above an ordinary stamp"},
        {dateOnly, late, 1, "a wildcard time sorts as all ones"},
        {dateOnly, nextDay, -1, "but only within its day"},
        {timeOnly, max, 1, "a wildcard date sorts after every date"},
        {timeOnly, timeOnlyLater, -1, "two times of day"},
        {wild, min, 0, "the full wildcard equals the minimum"},
        {max, wild, 0, "and the maximum"},
        {wild, dateOnly, 0, "and a date-only stamp"},
        {wild, wild, 0, "and itself"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(TimeDateCompare(&c.a, &c.b), c.expected) << c.what;
        // Swapping the arguments must flip the sign, so each rule is checked with the special
        // stamp on either side.
        EXPECT_EQ(TimeDateCompare(&c.b, &c.a), -c.expected) << c.what << " (reversed)";
    }
}

TEST(Stamps, DifferenceInSeconds) {
    ScopedTZ tz("UTC");
    // The gap is one day and 1.5 seconds. It is cut towards zero in both directions, giving 86401
    // and -86401 rather than -86402.
    const TIMEDATE a = Utc(2026, 3, 1, 10, 0, 0, 50), b = Utc(2026, 2, 28, 9, 59, 59);
    struct Case {
        TIMEDATE a, b;
        int32_t seconds;
        const char *what;
    } cases[] = {
        {a, b, 86401, "a day and a second (hundredths cut)"},
        {b, a, -86401, "negative"},
        {Stamp(W, Jdn(a)), Stamp(W, Jdn(b)), 86400, "two dates: whole days"},
        {Stamp(W, Jdn(a)), b, 86400, "a date against a full stamp: its time does not count"},
        {Stamp(360000, W), Stamp(0, W), 3600, "two times of day"},
        {Stamp(360000, W), a, 3600 - 36000, "a time of day against a full stamp: only the times count"},
        {Stamp(W, W), a, 0, "the full wildcard"},
        {Stamp(0, 0x00FFFFFF), Stamp(0, 0), 2147483647, "clamped to 32 bits"},
        {Stamp(0, 0), Stamp(0, 0x00FFFFFF), -2147483647 - 1, "clamped below"},
    };
    // A part that is a wildcard in either stamp drops out of both. One hour is 360000 ticks of a
    // hundredth of a second, so 1:00 against 10:00:00.50 gives -32400. The clamped pair lies
    // 16777215 days apart, about 1.4 million million seconds, far beyond 32 bits.
    for (const Case &c : cases)
        EXPECT_EQ(TimeDateDifference(&c.a, &c.b), c.seconds) << c.what;
    // A missing stamp gives 0, which a caller cannot tell from two equal stamps.
    EXPECT_EQ(TimeDateDifference(nullptr, &a), 0);
}

// One row of the calendar table: a start date, the amounts to move by and the date that must
// result.
struct CalendarMove {
    int y, m, d; // start (UTC, noon)
    int32_t days, months, years;
    int ey, em, ed; // expected
};

class CalendarMoves : public ::testing::TestWithParam<CalendarMove> {};

TEST_P(CalendarMoves, DayIsKeptOrBecomesTheMonthsLast) {
    ScopedTZ tz("UTC");
    const CalendarMove &c = GetParam();
    TIMEDATE td = Utc(c.y, c.m, c.d, 12);
    // The amounts go in as seconds, minutes, hours, days, months, years, the reverse of the order
    // in which a date is written.
    ASSERT_EQ(TimeDateAdjust(&td, 0, 0, 0, c.days, c.months, c.years), NOERROR);
    TIME t = ToLocal(td);
    EXPECT_EQ(t.year, c.ey);
    EXPECT_EQ(t.month, c.em);
    EXPECT_EQ(t.day, c.ed);
    EXPECT_EQ(t.hour, 12);

    // A date-only stamp moves the same way.
    TIMEDATE date = Stamp(W, Jdn(Utc(c.y, c.m, c.d)));
    ASSERT_EQ(TimeDateAdjust(&date, 0, 0, 0, c.days, c.months, c.years), NOERROR);
    EXPECT_EQ(Jdn(date), Jdn(Utc(c.ey, c.em, c.ed)));
    // The missing time must stay missing; a move by days or months may not turn it into midnight.
    EXPECT_EQ(date.Innards[0], W);
}

// Dates before the 1752 change follow the Julian calendar, so 1700 is a leap year and has a 29
// February. 2 September 1752 is followed directly by the 14th, so 10 August plus a month aims at
// the missing 10 September and lands on the 14th. The last day of that month is still the 30th.
// Minus 13 months has to borrow across two year ends: January 2026 becomes December 2024.
INSTANTIATE_TEST_SUITE_P(
    Stamps, CalendarMoves,
    ::testing::Values(
        CalendarMove{2026, 1, 31, 0, 1, 0, 2026, 2, 28}, CalendarMove{2024, 1, 31, 0, 1, 0, 2024, 2, 29},
        CalendarMove{2026, 3, 31, 0, -1, 0, 2026, 2, 28}, CalendarMove{2026, 1, 31, 0, 3, 0, 2026, 4, 30},
        CalendarMove{2026, 12, 15, 0, 1, 0, 2027, 1, 15}, CalendarMove{2026, 1, 15, 0, -13, 0, 2024, 12, 15},
        CalendarMove{2024, 2, 29, 0, 0, 1, 2025, 2, 28}, CalendarMove{2024, 2, 29, 0, 0, 4, 2028, 2, 29},
        CalendarMove{2026, 2, 28, 1, 0, 0, 2026, 3, 1}, CalendarMove{2024, 2, 28, 1, 0, 0, 2024, 2, 29},
        CalendarMove{2026, 1, 31, 1, 1, 0, 2026, 3, 1}, // months first, then days
        CalendarMove{1700, 2, 28, 1, 0, 0, 1700, 2, 29}, CalendarMove{1752, 9, 2, 1, 0, 0, 1752, 9, 14},
        CalendarMove{1752, 9, 14, -1, 0, 0, 1752, 9, 2},
        CalendarMove{1752, 8, 10, 0, 1, 0, 1752, 9, 14}, // a day in the gap moves on
        CalendarMove{1751, 9, 30, 0, 0, 1, 1752, 9, 30}));

TEST(Stamps, DaysFollowTheWallClockAcrossDaylightSavingChanges) {
    ScopedTZ tz("America/New_York");
    // Spring forward on 8 March 2026: a day later is 23 hours later.
    TIMEDATE spring = Local(2026, 3, 7, 12);
    TIMEDATE plusDay = spring, plus24h = spring;
    // Days move the local date and keep the clock time, while hours count elapsed time. From noon
    // on the 7th, one day gives noon on the 8th but 24 hours give 13:00.
    ASSERT_EQ(TimeDateAdjust(&plusDay, 0, 0, 0, 1, 0, 0), NOERROR);
    ASSERT_EQ(TimeDateAdjust(&plus24h, 0, 0, 24, 0, 0, 0), NOERROR);
    EXPECT_EQ(TimeDateDifference(&plusDay, &spring), 23 * 3600);
    EXPECT_EQ(ToLocal(plusDay).hour, 12);
    EXPECT_EQ(ToLocal(plus24h).hour, 13);
    // The low part of the byte holds 5 hours west of UTC. Daylight time adds the top bit, 0x80,
    // and leaves the 5 as it is.
    EXPECT_EQ(ZoneByte(spring), 0x05);
    EXPECT_EQ(ZoneByte(plusDay), 0x85) << "the daylight bit follows the new instant";

    // Fall back on 1 November 2026: a day later is 25 hours later.
    TIMEDATE fall = Local(2026, 10, 31, 12);
    TIMEDATE fallDay = fall;
    ASSERT_EQ(TimeDateAdjust(&fallDay, 0, 0, 0, 1, 0, 0), NOERROR);
    // Noon EDT to noon EST spans the repeated hour, hence 25 hours.
    EXPECT_EQ(TimeDateDifference(&fallDay, &fall), 25 * 3600);
    EXPECT_EQ(ToLocal(fallDay).hour, 12);
    EXPECT_EQ(ZoneByte(fallDay), 0x05);

    // A month later across the change keeps the time of day too.
    TIMEDATE monthLater = Local(2026, 2, 20, 9, 30);
    ASSERT_EQ(TimeDateAdjust(&monthLater, 0, 0, 0, 0, 1, 0), NOERROR);
    TIME t = ToLocal(monthLater);
    EXPECT_EQ(t.month, 3);
    EXPECT_EQ(t.day, 20);
    EXPECT_EQ(t.hour, 9);
    EXPECT_EQ(t.dst, 1);

    // Elapsed hours across the gap: 1:30 EST + 1 hour is 3:30 EDT.
    TIMEDATE night = Local(2026, 3, 8, 1, 30);
    // 360000 ticks are one hour. The clock jumps from 2:00 to 3:00 that night, so 2:30 does not
    // exist.
    ASSERT_EQ(TimeDateIncrement(&night, 360000), NOERROR);
    EXPECT_EQ(ToLocal(night).hour, 3);
}

TEST(Stamps, DaysInAnotherZoneFollowThatZone) {
    ScopedTZ tz("America/New_York");
    // Made in Berlin (UTC+1) at 23:30 local: a day later is again 23:30 there.
    TIME berlin = Fields(2026, 1, 31, 23, 30);
    // Zones in a TIME count hours west as positive, so UTC+1 is -1.
    berlin.zone = -1;
    // The conversion reports failure by returning true. It reads the fields and the zone and
    // leaves the stamp in berlin.GM: 23:30 at UTC+1 is 22:30 UTC.
    ASSERT_FALSE(TimeLocalToGM(&berlin));
    TIMEDATE td = berlin.GM;
    ASSERT_EQ(TimeDateAdjust(&td, 0, 0, 0, 0, 1, 0), NOERROR);
    TIME t{};
    t.GM = td;
    // TimeGMToLocalZone takes the zone from the record, so it has to be set before the call.
    t.zone = -1;
    ASSERT_FALSE(TimeGMToLocalZone(&t));
    EXPECT_EQ(t.month, 2);
    EXPECT_EQ(t.day, 28);
    EXPECT_EQ(t.hour, 23);
    // In the zone byte 0x40 marks a zone east of UTC and the low digit is the hour, so moving the
    // stamp has kept its own zone and not taken on New York's.
    EXPECT_EQ(ZoneByte(td), 0x41);
}

TEST(Stamps, ElapsedTimeCarriesIntoTheDate) {
    ScopedTZ tz("UTC");
    TIMEDATE td = Utc(2026, 12, 31, 23, 59, 59, 99);
    // One tick, a hundredth of a second, takes 23:59:59.99 to midnight and has to raise the day
    // number, here across a year end.
    ASSERT_EQ(TimeDateIncrement(&td, 1), NOERROR);
    EXPECT_TRUE(Same(td, Utc(2027, 1, 1)));
    ASSERT_EQ(TimeDateIncrement(&td, -1), NOERROR);
    EXPECT_TRUE(Same(td, Utc(2026, 12, 31, 23, 59, 59, 99)));
    // The amounts are summed with their signs: 1 second less 1 minute plus 1 hour is 59:01, which
    // takes 23:59:59.99 to 00:59:00.99 on the next day.
    ASSERT_EQ(TimeDateAdjust(&td, 1, -1, 1, 0, 0, 0), NOERROR);
    EXPECT_TRUE(Same(td, Utc(2027, 1, 1, 0, 59, 0, 99)));
}

TEST(Stamps, WildcardPartsAndRangeRefusals) {
    ScopedTZ tz("UTC");
    // A time of day wraps around midnight.
    TIMEDATE timeOnly = Stamp(23 * 360000, W);
    // 23:00 plus two hours is 25:00, which becomes 1:00. With no date to carry into, the date word
    // stays a wildcard.
    ASSERT_EQ(TimeDateAdjust(&timeOnly, 0, 0, 2, 0, 0, 0), NOERROR);
    EXPECT_TRUE(Same(timeOnly, Stamp(360000, W)));
    ASSERT_EQ(TimeDateIncrement(&timeOnly, -2 * 360000), NOERROR);
    EXPECT_TRUE(Same(timeOnly, Stamp(23 * 360000, W)));

    // Each row is a move that must be refused. Day 0x00FFFFFE is the last ordinary one, since the
    // next number belongs to the maximum. The huge amounts overflow 32 bits once they are turned
    // into ticks or years into months, so they must end in a range error and not wrap to a
    // believable date.
    struct Refusal {
        TIMEDATE td;
        int32_t s, mi, h, d, mo, y;
        STATUS status;
        const char *what;
    } cases[] = {
        {Stamp(W, 2461000), 0, 0, 1, 0, 0, 0, ERR_TIME_WILDCARD, "hours on a date-only stamp"},
        {Stamp(100, W), 0, 0, 0, 1, 0, 0, ERR_TIME_WILDCARD, "days on a time-only stamp"},
        {Stamp(W, W), 1, 0, 0, 0, 0, 0, ERR_TIME_WILDCARD, "anything on the full wildcard"},
        {Stamp(0, 0x00FFFFFE), 0, 0, 0, 1, 0, 0, ERR_TIME_RANGE, "past the last day number"},
        {Stamp(0, 0), 0, 0, 0, -1, 0, 0, ERR_TIME_RANGE, "before day 0"},
        {Utc(2026, 1, 1), 0, 0, 0, 0, 0, 2147483647, ERR_TIME_RANGE, "huge years"},
        {Utc(2026, 1, 1), 0, 0, 0, 0, -2147483647 - 1, -2147483647 - 1, ERR_TIME_RANGE,
         "huge negative months"},
        {Utc(2026, 1, 1), 2147483647, 2147483647, 2147483647, 2147483647, 0, 0, ERR_TIME_RANGE, "huge units"},
        {Stamp(TIMEDATE_TICKS_PER_DAY, 2461000), 0, 0, 0, 1, 0, 0, ERR_TIME_RANGE, "time word past the day"},
    };
    for (const Refusal &c : cases) {
        // The call works on a copy, so the row keeps the original for the check that a refused
        // move changes nothing.
        TIMEDATE td = c.td;
        EXPECT_EQ(TimeDateAdjust(&td, c.s, c.mi, c.h, c.d, c.mo, c.y), c.status) << c.what;
        EXPECT_TRUE(Same(td, c.td)) << c.what << ": stamp changed on failure";
    }
    TIMEDATE wild = Stamp(W, W);
    // The wildcard error depends on an amount that is not zero; with six zeros even the full
    // wildcard succeeds.
    EXPECT_EQ(TimeDateAdjust(&wild, 0, 0, 0, 0, 0, 0), NOERROR) << "nothing to move";
    EXPECT_EQ(TimeDateIncrement(nullptr, 1), ERR_BAD_PARAMETER);
}

TEST(Stamps, CurrentTimeFollowsThePlatformClockAndZone) {
    // India keeps no daylight time, so the expected zone values hold on whatever day the test
    // runs.
    ScopedTZ tz("Asia/Kolkata");
    TIMEDATE now;
    OSCurrentTIMEDATE(&now);
    EXPECT_EQ(ZoneByte(now), 0x65);
    int64_t micros = 0;
    {
        struct timespec ts;
        clock_gettime(CLOCK_REALTIME, &ts);
        micros = static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
    }
    // Day number and time word join into one count of hundredths of a second, at 8640000 to the
    // day. Jdn leaves out the zone byte, which would otherwise swamp the sum.
    int64_t instant = static_cast<int64_t>(Jdn(now)) * 8640000 + now.Innards[0];
    // 2440588 is the day number of 1 January 1970, where the system clock starts; dividing
    // microseconds by 10000 gives hundredths.
    int64_t expected = micros / 10000 + int64_t{2440588} * 8640000;
    EXPECT_LT(std::llabs(instant - expected), 500) << "within five seconds of real time (clock not started)";
    // The odd start value 7 shows that dst is really written, since the expected answer is 0.
    int32_t zone = 0, dst = 7;
    OSCurrentTimeZone(&zone, &dst);
    // The minus sign means east, the last two digits are the 5 hours, and the 2 before them stands
    // for the half hour.
    EXPECT_EQ(zone, -205);
    EXPECT_EQ(dst, 0);
    // Both functions must put up with a caller that wants none of the results.
    OSCurrentTimeZone(nullptr, nullptr);
    OSCurrentTIMEDATE(nullptr);
}

} // namespace
