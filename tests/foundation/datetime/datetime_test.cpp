// Date-times: states and their predicates, stamps and text in and out,
// setting parts, calendar and clock arithmetic across month ends and
// daylight-saving changes, zones, comparison.
#include <functional>

#include <gtest/gtest.h>

#include "dt_test.h"
#include "folio/status.h"
#include "kvapi/foundation/formula.h"
#include "kvapi/foundation/kvdtime.h"
#include "kvapi/foundation/kvdts.h"

namespace {

using dttest::Native;
using dttest::ThrownBy;

// The wildcard can stand in either word of a stamp: in Innards[0] it means no time, in Innards[1]
// no date.
constexpr DWORD kWild = TIMEDATE_WILDCARD;

// The time comes first here, as in Innards, while TimeConstruct takes the date first. Both are
// DWORDs, so swapped arguments would compile without complaint.
TIMEDATE Stamp(DWORD time, DWORD date) {
    TIMEDATE td;
    TimeConstruct(date, time, &td);
    return td;
}

// Everything a value holds, for "unchanged" checks.
void ExpectSameValue(const KVDatetime &expected, const KVDatetime &actual) {
    // Both values must hold something, because GetTIME throws for an undefined one. The stamp
    // words and the broken-down fields are both compared, since one can change without the other:
    // SetDSTInEffect changes the flag and leaves the stamp's time as it was.
    EXPECT_EQ(expected.IsDateDefined(), actual.IsDateDefined());
    EXPECT_EQ(expected.IsSpecialCase(), actual.IsSpecialCase());
    EXPECT_EQ(expected.IsTimeWildCard(), actual.IsTimeWildCard());
    const TIME *a = expected.GetTIME();
    const TIME *b = actual.GetTIME();
    EXPECT_EQ(a->GM.Innards[0], b->GM.Innards[0]);
    EXPECT_EQ(a->GM.Innards[1], b->GM.Innards[1]);
    EXPECT_EQ(a->year, b->year);
    EXPECT_EQ(a->month, b->month);
    EXPECT_EQ(a->day, b->day);
    EXPECT_EQ(a->hour, b->hour);
    EXPECT_EQ(a->minute, b->minute);
    EXPECT_EQ(a->zone, b->zone);
    EXPECT_EQ(a->dst, b->dst);
}

// Tests on this fixture expect New York wall-clock times and its daylight-saving dates. A derived
// fixture runs in another zone by overriding Zone().
class DatetimeTest : public dttest::SessionInZone {
protected:
    // EXPECT is used because an ASSERT cannot stand in a function that returns a value. A failed
    // GetText is recorded and the helper carries on.
    static std::string Text(const KVDatetime &value) {
        KVString text;
        EXPECT_EQ(KVNOERROR, value.GetText(&text));
        return Native(text);
    }
};

class DatetimeUtcTest : public DatetimeTest {
protected:
    const char *Zone() const override { return "UTC"; }
};

// --- States ----------------------------------------------------------------------------

TEST_F(DatetimeTest, DefaultValueIsUndefined) {
    KVDatetime value;
    EXPECT_TRUE(value.IsNull());
    EXPECT_FALSE(value.IsDefined());
    EXPECT_FALSE(value.IsSpecialCase());
    // Getters that return the part itself have no room for a status, so they throw it. GetText,
    // GetDate and AdjustDate below return the same status instead.
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, ThrownBy([&] { value.GetYear(); }));
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, ThrownBy([&] { value.GetHour(); }));
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, ThrownBy([&] { value.GetTIME(); }));
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, ThrownBy([&] { value.GetTIMEDATE(); }));
    KVString text;
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, value.GetText(&text));
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, value.GetDate(nullptr, nullptr, nullptr));
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, value.AdjustDate(0, 1, 0));
}

TEST_F(DatetimeTest, SpecialValuesLackEveryPart) {
    // The two stamp words tell the special values apart. Minimum and maximum share a time word of
    // 0 and differ in the date word, so neither word identifies them alone.
    struct {
        KVDATETIMESPECIAL code;
        DWORD time, date;
        int minimum, maximum, wildcard;
    } cases[] = {{KVDATETIMESPECIAL_MINIMUM, 0, 0, 1, 0, 0},
                 {KVDATETIMESPECIAL_MAXIMUM, 0, TIMEDATE_MAX_DATE, 0, 1, 0},
                 {KVDATETIMESPECIAL_WILDCARD, kWild, kWild, 0, 0, 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.code);
        KVDatetime value(c.code);
        EXPECT_FALSE(value.IsNull());
        // A special value is neither null nor defined. Code that treats "not defined" as "null"
        // would mistake it for an empty value.
        EXPECT_FALSE(value.IsDefined());
        EXPECT_TRUE(value.IsSpecialCase());
        EXPECT_EQ(c.minimum, value.IsMinimum());
        EXPECT_EQ(c.maximum, value.IsMaximum());
        EXPECT_EQ(c.wildcard, value.IsDateWildCard());
        EXPECT_EQ(c.wildcard, value.IsTimeWildCard());
        EXPECT_EQ(c.time, value.GetTIMEDATE()->Innards[0]);
        EXPECT_EQ(c.date, value.GetTIMEDATE()->Innards[1]);
        // The status differs from that of an undefined value: here the object holds something, but
        // not the part that was asked for.
        EXPECT_EQ(KVERR_SPECIAL_DATETIME, ThrownBy([&] { value.GetYear(); }));
        EXPECT_EQ(KVERR_SPECIAL_DATETIME, ThrownBy([&] { value.GetMinute(); }));
        KVString text;
        EXPECT_EQ(KVERR_SPECIAL_DATETIME, value.GetText(&text));
        EXPECT_EQ(KVERR_SPECIAL_DATETIME, value.SetTimeZone(5));

        // The same stamp given as a stamp gives the same state.
        KVDatetime fromStamp(Stamp(c.time, c.date));
        EXPECT_EQ(c.minimum, fromStamp.IsMinimum());
        EXPECT_EQ(c.maximum, fromStamp.IsMaximum());
        EXPECT_EQ(c.wildcard, fromStamp.IsDateWildCard() && fromStamp.IsTimeWildCard());
    }
}

TEST_F(DatetimeTest, RefusedAssignmentsKeepTheValue) {
    KVDatetime value = At("07/04/2026 10:00:00 AM");
    // An independent copy taken before the refused calls, to compare with afterwards.
    KVDatetime before(value);
    EXPECT_EQ(KVERR_INVALID_PARAMETER, ThrownBy([&] { value = KVDATETIMESPECIAL_NONE; }));
    EXPECT_EQ(KVERR_INVALID_PARAMETER, ThrownBy([&] { value = KVDATETIMESPECIAL(7); }));
    // An empty text is refused before the old value is touched. A text that is not empty but
    // cannot be read leaves the value undefined instead, as UnreadableTextLeavesAnUndefinedValue
    // checks.
    EXPECT_EQ(KVERR_INVALID_PARAMETER, ThrownBy([&] { value = KVString(""); }));
    ExpectSameValue(before, value);
    EXPECT_EQ(KVERR_ASSERT_FAILED, ThrownBy([&] { value.SetDatetime(nullptr); }));
}

// --- Stamps and text in -----------------------------------------------------------------

TEST_F(DatetimeTest, StampGivesTheStateOfItsParts) {
    KVDatetime full = At("2026-07-04T16:00:00Z");
    // The stamp is copied out so that its two words can be reused below, each paired with a
    // wildcard for the other.
    const TIMEDATE instant = *full.GetTIMEDATE();

    KVDatetime value(instant);
    EXPECT_FALSE(value.IsSpecialCase());
    EXPECT_EQ(2026u, value.GetYear());
    EXPECT_EQ(7u, value.GetMonth());
    EXPECT_EQ(4u, value.GetDay());
    EXPECT_EQ(7u, value.GetDayOfWeek()); // a Saturday
    EXPECT_EQ(12u, value.GetHour());     // 16:00 UTC is noon in New York in summer
    // The zone stays at the standard offset and daylight saving is a separate flag. The offset in
    // force is their sum: -5 + 1 = -4, which turns 16:00 UTC into 12:00.
    EXPECT_EQ(KVTIMEZONE_UTC_MINUS_5, value.GetTimeZone());
    EXPECT_EQ(1, value.GetDSTInEffect());

    KVDatetime dateOnly(Stamp(kWild, instant.Innards[1]));
    EXPECT_TRUE(dateOnly.IsTimeWildCard());
    EXPECT_FALSE(dateOnly.IsDateWildCard());
    EXPECT_EQ(4u, dateOnly.GetDay());
    // Without a time it is not known whether daylight saving applies, so the flag is refused just
    // like the hour.
    EXPECT_EQ(KVERR_SPECIAL_DATETIME, ThrownBy([&] { dateOnly.GetHour(); }));
    EXPECT_EQ(KVERR_SPECIAL_DATETIME, ThrownBy([&] { dateOnly.GetDSTInEffect(); }));

    KVDatetime timeOnly(Stamp(instant.Innards[0], kWild));
    EXPECT_TRUE(timeOnly.IsDateWildCard());
    EXPECT_FALSE(timeOnly.IsTimeWildCard());
    EXPECT_EQ(KVERR_SPECIAL_DATETIME, ThrownBy([&] { timeOnly.GetYear(); }));
    // Time-only stamps are read in the machine's standard time.
    EXPECT_EQ(11u, timeOnly.GetHour());
}

TEST_F(DatetimeUtcTest, MidnightWithAnyDateIsATimeOnlyValueWithoutZone) {
    // A zero time word also occurs in the minimum and maximum stamps. Beside a wildcard date it
    // has to be read as midnight, not as a missing time.
    KVDatetime value(Stamp(0, kWild));
    EXPECT_TRUE(value.IsDateWildCard());
    EXPECT_TRUE(value.IsSpecialCase());
    EXPECT_EQ(0u, value.GetHour());
    EXPECT_EQ(0u, value.GetMinute());
    EXPECT_EQ(0, value.GetTIME()->zone);
    EXPECT_EQ(0, value.GetTIME()->dst);
}

TEST_F(DatetimeTest, TextGivesDateTimeDateOnlyOrTimeOnly) {
    KVDatetime full = At("12/31/2026 10:30:15 PM");
    EXPECT_FALSE(full.IsSpecialCase());
    // The hundredths start at 9 because the expected result is 0; a call that left them alone
    // would otherwise pass.
    uint32_t month = 0, day = 0, year = 0, hour = 0, minute = 0, second = 0, hundredth = 9;
    ASSERT_EQ(KVNOERROR, full.GetDate(&month, &day, &year));
    ASSERT_EQ(KVNOERROR, full.GetTime(&hour, &minute, &second, &hundredth));
    EXPECT_EQ(12u, month);
    EXPECT_EQ(31u, day);
    EXPECT_EQ(2026u, year);
    EXPECT_EQ(22u, hour);
    EXPECT_EQ(30u, minute);
    EXPECT_EQ(15u, second);
    EXPECT_EQ(0u, hundredth);
    EXPECT_EQ(0, full.GetDSTInEffect());

    KVDatetime dateOnly = At("07/04/2026");
    EXPECT_TRUE(dateOnly.IsTimeWildCard());
    EXPECT_EQ(kWild, dateOnly.GetTIMEDATE()->Innards[0]);
    // Parts that the caller does not want may be passed as null. The refusal comes from the
    // missing time, not from the null pointers.
    EXPECT_EQ(KVERR_SPECIAL_DATETIME, dateOnly.GetTime(&hour, nullptr, nullptr, nullptr));

    KVDatetime timeOnly = At("10:30");
    EXPECT_TRUE(timeOnly.IsDateWildCard());
    EXPECT_EQ(kWild, timeOnly.GetTIMEDATE()->Innards[1]);
    EXPECT_EQ(10u, timeOnly.GetHour());
    EXPECT_EQ(30u, timeOnly.GetMinute());

    KVDatetime iso = At("2026-01-15T08:00:00+01:00");
    EXPECT_EQ(2u, iso.GetHour()); // 07:00 UTC, 02:00 in New York in winter
    EXPECT_EQ(15u, iso.GetDay());
}

TEST_F(DatetimeTest, UnreadableTextLeavesAnUndefinedValue) {
    // The platform's own error code is wrapped as a KVSTATUS, the form in which the class reports
    // it.
    const KVSTATUS notATime = KVMakeKVSTATUS(ERR_TIME_TEXT);
    uint32_t status = 0;
    // With a status pointer the constructor reports the failure there and leaves an undefined
    // object. Without one it throws, as the next construction shows.
    KVDatetime quiet(KVString("31/31/2026 or so"), &status);
    EXPECT_EQ(notATime, status);
    EXPECT_TRUE(quiet.IsNull());

    EXPECT_EQ(notATime, ThrownBy([] { KVDatetime v{KVString("not a date")}; }));
    // This setting overrides the status pointer and holds for the whole process. It is put back
    // right after the check; the checks between are EXPECTs, so a failure does not skip the reset.
    KVSetThrowAllErrorsGlobal(1);
    EXPECT_EQ(notATime, ThrownBy([&] { KVDatetime v(KVString("not a date"), &status); }));
    KVSetThrowAllErrorsGlobal(0);

    // A value that held something is undefined after a failed parse.
    KVDatetime value = At("07/04/2026");
    // The parse failure costs the old value: 07/04/2026 is gone, not kept. Callers that need it
    // must parse into a second object first.
    EXPECT_EQ(notATime, ThrownBy([&] { value = KVString("13:99"); }));
    EXPECT_TRUE(value.IsNull());
}

// --- Text out ----------------------------------------------------------------------------

struct FormatCase {
    // The members are given in the order date, time, zone, and which of the parts to show.
    TFMT format;
    const char *text;
    bool readsBack; // the text names the whole instant
};

// The rows share one instant, 10:30:15.25 PM on 31 December 2019. Only the row with hundredths and
// a four-digit year names it in full; a text ending in 10:30:15 PM has lost the quarter second and
// would read back as a different stamp.
const FormatCase kFormatCases[] = {
    {{TFMT_DATE_FULL, TFMT_TIME_FULL, TFMT_ZONE_NEVER, TFMT_SHOW_DATETIME}, "12/31/19 10:30:15 PM", false},
    {{TFMT_DATE_FULL4, TFMT_TIME_HUNDREDTHS, TFMT_ZONE_NEVER, TFMT_SHOW_DATETIME},
     "12/31/2019 10:30:15.25 PM",
     true},
    {{TFMT_DATE_CURRENT4, TFMT_TIME_FULL, TFMT_ZONE_NEVER, TFMT_SHOW_DATETIME},
     "12/31/2019 10:30:15 PM",
     false},
    {{TFMT_DATE_MONTH_DAY, TFMT_TIME_HOUR_MINUTE, TFMT_ZONE_NEVER, TFMT_SHOW_DATETIME},
     "12/31 10:30 PM",
     false},
    {{TFMT_DATE_MONTH_YEAR, TFMT_TIME_HOUR, TFMT_ZONE_NEVER, TFMT_SHOW_DATETIME}, "12/19 10 PM", false},
    {{TFMT_DATE_MONTH_YEAR4, TFMT_TIME_FULL, TFMT_ZONE_NEVER, TFMT_SHOW_DATE}, "12/2019", false},
    {{TFMT_DATE_FULL4, TFMT_TIME_FULL, TFMT_ZONE_NEVER, TFMT_SHOW_DATE}, "12/31/2019", false},
    {{TFMT_DATE_FULL4, TFMT_TIME_FULL, TFMT_ZONE_NEVER, TFMT_SHOW_TIME}, "10:30:15 PM", false},
    {{TFMT_DATE_FULL4, TFMT_TIME_FULL, TFMT_ZONE_ALWAYS, TFMT_SHOW_DATETIME},
     "12/31/2019 10:30:15 PM EST",
     false},
    {{TFMT_DATE_FULL4, TFMT_TIME_FULL, TFMT_ZONE_SOMETIMES, TFMT_SHOW_DATETIME},
     "12/31/2019 10:30:15 PM",
     false},
};

TEST_F(DatetimeTest, TextForEachFormatUnderTheDefaultSettings) {
    KVDatetime value = At("12/31/2019 10:30:15.25 PM");
    KVInternational intl = DefaultSettings();
    for (const FormatCase &c : kFormatCases) {
        SCOPED_TRACE(c.text);
        KVDatetimeFormat format(c.format);
        KVString text;
        ASSERT_EQ(KVNOERROR, value.GetText(format, intl, &text));
        EXPECT_EQ(c.text, Native(text));
        if (c.readsBack) {
            KVDatetime back(text);
            // Compare alone is not enough, since it also gives 0 for the same instant in another
            // zone. The two stamp words must match as well.
            EXPECT_EQ(0, back.Compare(value));
            EXPECT_EQ(value.GetTIMEDATE()->Innards[0], back.GetTIMEDATE()->Innards[0]);
            EXPECT_EQ(value.GetTIMEDATE()->Innards[1], back.GetTIMEDATE()->Innards[1]);
        }
    }
    // Without a format and settings: four-digit year, full time.
    EXPECT_EQ("12/31/2019 10:30:15 PM", Text(value));
}

TEST_F(DatetimeTest, DefaultTextOfEachStateReadsBackAsTheSameState) {
    // The sources are a time just after the spring gap, a time in the doubled autumn hour, a date
    // without a time and a time without a date. Text and parser must agree on how they treat each
    // of them.
    for (const char *source :
         {"03/08/2026 03:30:00 AM", "11/01/2026 01:15:00 AM", "02/29/2024", "11:45:00 PM"}) {
        SCOPED_TRACE(source);
        KVDatetime value = At(source);
        std::string text = Text(value);
        // The default text equals the source, so the second parse starts from the same characters
        // and must take the same reading of the doubled hour.
        EXPECT_EQ(source, text);
        KVDatetime back = At(text.c_str());
        EXPECT_EQ(value.IsDateDefined(), back.IsDateDefined());
        EXPECT_EQ(value.IsTimeWildCard(), back.IsTimeWildCard());
        EXPECT_EQ(0, value.Compare(back));
    }
}

TEST_F(DatetimeTest, TextFollowsTheSettingsGiven) {
    // The settings are changed one by one on a private object and passed to GetText, so the
    // expected text depends on them and not on the session's settings.
    KVInternational intl = DefaultSettings();
    ASSERT_EQ(KVNOERROR, intl.SetDateOrder(KVDATEORDER_YMD));
    ASSERT_EQ(KVNOERROR, intl.SetDateSeparator(KVString("-")));
    intl.Set24HourFormat(1);
    KVDatetime value = At("07/04/2026 09:05:00 PM");
    KVDatetimeFormat format;
    format.SetDateFormat(KVDATEFORMAT_FULL4);
    KVString text;
    ASSERT_EQ(KVNOERROR, value.GetText(format, intl, &text));
    EXPECT_EQ("2026-07-04 21:05:00", Native(text));
    // The default format writes a two-digit year.
    ASSERT_EQ(KVNOERROR, value.GetText(KVDatetimeFormat(), intl, &text));
    EXPECT_EQ("26-07-04 21:05:00", Native(text));

    // Yesterday, today and tomorrow in the words of the settings.
    ASSERT_EQ(KVNOERROR, intl.SetTomorrowString(KVString("Morgen")));
    KVDatetimeFormat words;
    words.SetDatetimeDisplay(KVDATETIMEDISPLAY_DATETIME_WORD);
    words.SetTimeFormat(KVTIMEFORMAT_HOUR_MINUTE);
    // The text is parsed relative to the current day, so the test does not depend on a fixed date.
    // The settings then supply the word for the day: Morgen, with the 24-hour time behind it.
    ASSERT_EQ(KVNOERROR, At("Tomorrow 09:00").GetText(words, intl, &text));
    EXPECT_EQ("Morgen 09:00", Native(text));
}

TEST_F(DatetimeTest, TimeOnlyTextShowsTheHeldWallClockTime) {
    KVDatetime set;
    // A time with no date must come out as it went in, although no date says whether daylight
    // saving applies.
    ASSERT_EQ(KVNOERROR, set.SetTime(10, 30, 0, 0));
    EXPECT_EQ("10:30:00 AM", Text(set));
    EXPECT_EQ("11:45:00 PM", Text(At("11:45 PM")));
}

TEST_F(DatetimeTest, TextArgumentsAreChecked) {
    KVDatetime value = At("07/04/2026");
    EXPECT_EQ(KVERR_INVALID_PARAMETER, value.GetText(nullptr));
    KVString text("unchanged");
    // A default-constructed settings object is not usable yet. It is refused before the output is
    // written, so the text keeps its old content.
    KVInternational empty;
    EXPECT_EQ(KVERR_UNINITIALIZED_OBJECT_PARAMETER, value.GetText(&text, nullptr, &empty));
    EXPECT_EQ("unchanged", Native(text));
    EXPECT_EQ("07/04/2026", Native(KVString(value)));
    // The conversion to KVString has no status to return, so it throws what GetText would have
    // returned.
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, ThrownBy([] { KVString s = KVDatetime(); }));
}

// --- Setting parts -------------------------------------------------------------------------

TEST_F(DatetimeTest, SetDateAndSetTimeBuildUpAFullValue) {
    // SetDate works on an undefined value and creates a date-only one; SetTime then completes it.
    // The second half does the same in the other order, and both must reach the value that the
    // parser makes.
    KVDatetime value;
    ASSERT_EQ(KVNOERROR, value.SetDate(7, 4, 2026));
    EXPECT_TRUE(value.IsSpecialCase());
    EXPECT_TRUE(value.IsTimeWildCard());
    EXPECT_EQ(12, value.GetTIME()->hour); // held at noon
    EXPECT_EQ(kWild, value.GetTIMEDATE()->Innards[0]);
    EXPECT_EQ("07/04/2026", Text(value));

    ASSERT_EQ(KVNOERROR, value.SetTime(9, 15, 30, 50));
    EXPECT_FALSE(value.IsSpecialCase());
    EXPECT_EQ(9u, value.GetHour());
    EXPECT_EQ(50u, value.GetHundredth());
    EXPECT_EQ(4u, value.GetDay());
    EXPECT_EQ(0, value.Compare(At("07/04/2026 09:15:30.50 AM")));

    KVDatetime timeFirst;
    ASSERT_EQ(KVNOERROR, timeFirst.SetTime(18, 0, 0, 0));
    EXPECT_TRUE(timeFirst.IsDateWildCard());
    // A time without a date is held on 1 January 1997. That date shows in GetTIME only; the
    // stamp's date word is the wildcard.
    EXPECT_EQ(1997, timeFirst.GetTIME()->year);
    EXPECT_EQ(1, timeFirst.GetTIME()->month);
    EXPECT_EQ(1, timeFirst.GetTIME()->day);
    EXPECT_EQ(kWild, timeFirst.GetTIMEDATE()->Innards[1]);
    ASSERT_EQ(KVNOERROR, timeFirst.SetDate(7, 4, 2026));
    EXPECT_FALSE(timeFirst.IsSpecialCase());
    EXPECT_EQ(18u, timeFirst.GetHour());
    EXPECT_EQ(0, timeFirst.Compare(At("07/04/2026 06:00:00 PM")));
}

TEST_F(DatetimeTest, YearZeroIsTheCurrentYear) {
    // The expected year comes from the platform's clock, converted to local time, because the
    // local year can differ from the UTC year around New Year. TimeGMToLocal returns false when it
    // succeeds.
    TIME now{};
    OSCurrentTIMEDATE(&now.GM);
    ASSERT_FALSE(TimeGMToLocal(&now));
    KVDatetime value;
    ASSERT_EQ(KVNOERROR, value.SetDate(3, 1, 0));
    EXPECT_EQ(static_cast<uint32_t>(now.year), value.GetYear());
}

TEST_F(DatetimeTest, RefusedDatesAndTimesLeaveTheValueUnchanged) {
    // The 31st is chosen so that changing the month alone to February asks for a date that does
    // not exist. 2024 is a leap year, so 29 February is allowed and the 30th is not.
    KVDatetime value = At("01/31/2024 08:00:00 AM");
    const KVDatetime before(value);
    EXPECT_EQ(KVERR_INVALID_PARAMETER, value.SetDate(2, 30, 2024));
    EXPECT_EQ(KVERR_INVALID_PARAMETER, value.SetMonth(2)); // 31 February
    EXPECT_EQ(KVERR_INVALID_PARAMETER, value.SetTime(24, 0, 0, 0));
    EXPECT_EQ(KVERR_INVALID_PARAMETER, value.SetMinute(60));
    // Parts the date's signed fields cannot hold are refused, not read as
    // negative numbers (a year 0xFFFFFFFF was once taken as the year -1).
    for (uint32_t huge : {0xFFFFFFFFu, 0x80000000u}) {
        EXPECT_EQ(KVERR_INVALID_PARAMETER, value.SetDate(1, 1, huge)) << huge;
        EXPECT_EQ(KVERR_INVALID_PARAMETER, value.SetYear(huge)) << huge;
        EXPECT_EQ(KVERR_INVALID_PARAMETER, value.SetDate(huge, 1, 2024)) << huge;
        EXPECT_EQ(KVERR_INVALID_PARAMETER, value.SetDate(1, huge, 2024)) << huge;
        EXPECT_EQ(KVERR_INVALID_PARAMETER, KVDatetime().SetDate(1, 1, huge)) << huge;
    }
    // One comparison covers all the refused calls above: had one of them stored a part before
    // failing, it would show here.
    ExpectSameValue(before, value);

    // The order matters, since every setter checks the whole date. The day must drop from 31 to 29
    // before the month can become February, and 29 February then moves from 2024 to 2028 but not
    // to 2025.
    ASSERT_EQ(KVNOERROR, value.SetDay(29));
    ASSERT_EQ(KVNOERROR, value.SetMonth(2));
    EXPECT_EQ(KVERR_INVALID_PARAMETER, value.SetYear(2025)); // 29 February 2025
    ASSERT_EQ(KVNOERROR, value.SetYear(2028));
    ASSERT_EQ(KVNOERROR, value.SetSecond(45));
    EXPECT_EQ("02/29/2028 08:00:45 AM", Text(value));

    // With the global setting on, the same refusal is thrown instead of returned. It must be
    // switched off again, because later tests expect returned statuses.
    KVSetThrowAllErrorsGlobal(1);
    EXPECT_EQ(KVERR_INVALID_PARAMETER, ThrownBy([&] { value.SetDate(13, 1, 2024); }));
    KVSetThrowAllErrorsGlobal(0);
}

TEST_F(DatetimeTest, SinglePartSettersNeedTheirPart) {
    KVDatetime undefined;
    // An undefined value and a value without the needed part are refused with different statuses.
    // Unlike SetDate and SetTime, a setter for a single part cannot create the missing rest.
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, undefined.SetYear(2026));
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, undefined.SetHour(1));
    KVDatetime timeOnly = At("10:00");
    EXPECT_EQ(KVERR_SPECIAL_DATETIME, timeOnly.SetDay(3));
    KVDatetime dateOnly = At("07/04/2026");
    EXPECT_EQ(KVERR_SPECIAL_DATETIME, dateOnly.SetHundredth(3));
    // SetDSTInEffect throws even with the global setting off, unlike the setters above, which
    // return their status.
    EXPECT_EQ(KVERR_SPECIAL_DATETIME, ThrownBy([&] { dateOnly.SetDSTInEffect(1); }));
}

TEST_F(DatetimeTest, WildcardSettersRemoveParts) {
    KVDatetime value = At("07/04/2026 10:00:00 AM");
    value.SetDateToWildCard();
    EXPECT_TRUE(value.IsDateWildCard());
    EXPECT_FALSE(value.IsTimeWildCard());
    EXPECT_EQ(kWild, value.GetTIMEDATE()->Innards[1]);
    // The stamp has to be rebuilt, not just given a wildcard date. 10:00 in July is 14:00 UTC,
    // which would read as 9:00 in the standard time used for time-only stamps.
    EXPECT_EQ(10u, value.GetHour());
    value.SetTimeToWildCard();
    EXPECT_TRUE(value.IsDateWildCard() && value.IsTimeWildCard());
    EXPECT_EQ(kWild, value.GetTIMEDATE()->Innards[0]);
    // Once both parts are gone the value is in the same state as KVDATETIMESPECIAL_WILDCARD, and
    // the order in which they were removed does not matter.
    EXPECT_FALSE(value.IsDefined());

    KVDatetime dateOnly = At("07/04/2026 10:00:00 AM");
    dateOnly.SetTimeToWildCard();
    EXPECT_TRUE(dateOnly.IsTimeWildCard());
    EXPECT_EQ(4u, dateOnly.GetDay());
}

TEST_F(DatetimeTest, DaylightSavingFlagIsStoredAlone) {
    // A January value, so the flag that is set contradicts the calendar. It is stored as given:
    // neither the stamp's time nor the hour moves.
    KVDatetime value = At("01/15/2026 10:00:00 AM");
    const TIMEDATE stamp = *value.GetTIMEDATE();
    value.SetDSTInEffect(1);
    EXPECT_TRUE(value.IsDSTInEffect());
    EXPECT_EQ(stamp.Innards[0], value.GetTIMEDATE()->Innards[0]);
    EXPECT_EQ(10u, value.GetHour());
}

// --- Calendar -----------------------------------------------------------------------------

TEST_F(DatetimeTest, LeapYearsFollowTheJulianRuleUpTo1752) {
    // Up to 1752 every fourth year is a leap year, so 1700 counts although it divides by 100 and
    // not by 400. After that the Gregorian rule holds: 1800, 1900 and 2100 are not leap years,
    // 2000 is.
    const struct {
        uint32_t year;
        int leap;
    } cases[] = {{1700, 1}, {2000, 1}, {2004, 1}, {1800, 0}, {1900, 0}, {2001, 0}, {1752, 1}, {2100, 0}};
    for (const auto &c : cases) {
        KVDatetime value;
        ASSERT_EQ(KVNOERROR, value.SetDate(6, 1, c.year)) << c.year;
        EXPECT_EQ(c.leap, value.IsLeapYear()) << c.year;
    }
}

TEST_F(DatetimeTest, DayOfYearCountsLocalDates) {
    // The late evening case guards against counting in UTC: 11:59:59 PM on 31 December 2023 is
    // already 1 January there and would give 1 instead of 365. For 1 March 2024 the count is 31 +
    // 29 + 1 = 61.
    const struct {
        const char *text;
        uint32_t day;
    } cases[] = {{"01/01/2026", 1},
                 {"12/31/2024", 366},
                 {"12/31/2023 11:59:59 PM", 365},
                 {"03/01/2024 12:00:01 AM", 61},
                 // At 7:30 PM the UTC date of a summer day is still that day,
                 // while that of a winter day is already the next.
                 {"07/04/2026 07:30:00 PM", 185}};
    for (const auto &c : cases)
        EXPECT_EQ(c.day, At(c.text).GetDayOfYear()) << c.text;
    EXPECT_EQ(KVERR_SPECIAL_DATETIME, ThrownBy([&] { At("10:00").GetDayOfYear(); }));
}

// --- Arithmetic -----------------------------------------------------------------------------

struct AdjustCase {
    const char *start;
    // The order is months, days, years, the same as the arguments of AdjustDate, not the order of
    // a written date in which the year might come first.
    int32_t months, days, years;
    const char *result;
};

// A day past the end of the new month is pulled back to its last day and does not spill over: 31
// January plus one month is 28 February, or the 29th in 2024. The time of day stays the same
// across a daylight-saving change.
const AdjustCase kAdjustDateCases[] = {
    {"01/15/2026 10:00:00 AM", 1, 0, 0, "02/15/2026 10:00:00 AM"},
    {"01/15/2026 10:00:00 AM", 0, 1, 0, "01/16/2026 10:00:00 AM"},
    {"01/31/2026 10:00:00 AM", 1, 0, 0, "02/28/2026 10:00:00 AM"}, // past the month's end
    {"01/31/2024 10:00:00 AM", 1, 0, 0, "02/29/2024 10:00:00 AM"},
    {"02/29/2024 10:00:00 AM", 0, 0, 1, "02/28/2025 10:00:00 AM"},
    {"03/31/2026 10:00:00 AM", -1, 0, 0, "02/28/2026 10:00:00 AM"},
    {"12/31/2026 11:00:00 PM", 0, 1, 0, "01/01/2027 11:00:00 PM"},
    {"03/07/2026 10:00:00 AM", 0, 1, 0, "03/08/2026 10:00:00 AM"},  // into daylight saving
    {"11/01/2026 01:30:00 AM", 0, -1, 0, "10/31/2026 01:30:00 AM"}, // out of a doubled hour
    {"07/04/2026", 0, 30, 0, "08/03/2026"},                         // a date-only value stays one
};

TEST_F(DatetimeTest, AdjustDateMovesOnTheLocalCalendar) {
    for (const AdjustCase &c : kAdjustDateCases) {
        SCOPED_TRACE(c.start);
        KVDatetime value = At(c.start);
        ASSERT_EQ(KVNOERROR, value.AdjustDate(c.months, c.days, c.years));
        EXPECT_EQ(c.result, Text(value));
        // The start is parsed again because value has been moved by now. A date-only value must
        // not gain a time through the adjustment.
        EXPECT_EQ(value.IsTimeWildCard(), At(c.start).IsTimeWildCard());
    }
}

TEST_F(DatetimeTest, CalendarDayAcrossTheSpringChangeHasTwentyThreeHours) {
    KVDatetime before = At("03/07/2026 10:00:00 AM");
    KVDatetime after(before);
    ASSERT_EQ(KVNOERROR, after.AdjustDate(0, 1, 0));
    EXPECT_EQ(0, before.GetDSTInEffect());
    EXPECT_EQ(1, after.GetDSTInEffect());
    EXPECT_EQ(10u, after.GetHour());
    // The wall clock stays at 10:00 while the offset changes from -5 to -4, so the instants are
    // 15:00 UTC and 14:00 UTC the next day. That is 23 hours; subtraction gives the difference in
    // seconds.
    EXPECT_EQ(23 * 3600, after - before);

    KVDatetime autumn = At("10/31/2026 12:00:00 PM");
    KVDatetime next(autumn);
    ASSERT_EQ(KVNOERROR, next.AdjustDate(0, 1, 0));
    // In autumn the offset goes from -4 to -5: noon is 16:00 UTC on the first day and 17:00 UTC on
    // the next, 25 hours later.
    EXPECT_EQ(25 * 3600, next - autumn);
}

TEST_F(DatetimeTest, AdjustTimeMovesByElapsedTime) {
    // Here the instant moves by the given amount and the wall clock follows. One hour after 1:30
    // AM standard time is 3:30 AM daylight time, and two hours after 12:30 AM on the autumn day is
    // the second 1:30 AM.
    const struct {
        const char *start;
        int32_t hours, minutes, seconds, hundredths;
        const char *result;
    } cases[] = {
        {"03/08/2026 01:30:00 AM", 1, 0, 0, 0, "03/08/2026 03:30:00 AM"}, // the hour that does not exist
        {"11/01/2026 12:30:00 AM", 2, 0, 0, 0, "11/01/2026 01:30:00 AM"}, // the doubled hour
        {"12/31/2026 11:30:00 PM", 1, 0, 0, 0, "01/01/2027 12:30:00 AM"},
        {"01/01/2026 12:00:00 AM", 0, 0, -1, 0, "12/31/2025 11:59:59 PM"},
        {"01/01/2026 12:00:00 AM", 0, 1, 0, 150, "01/01/2026 12:01:01 AM"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.start);
        KVDatetime value = At(c.start);
        ASSERT_EQ(KVNOERROR, value.AdjustTime(c.hours, c.minutes, c.seconds, c.hundredths));
        EXPECT_EQ(c.result, Text(value));
        // The difference counts whole seconds. For the last case it is 60 + 150 / 100 = 61; the
        // remaining half second shows neither here nor in the text.
        EXPECT_EQ(c.hours * 3600 + c.minutes * 60 + c.seconds + c.hundredths / 100, value - At(c.start));
    }
}

TEST_F(DatetimeTest, TimeOnlyValueKeepsOnlyItsNewTimeOfDay) {
    KVDatetime value;
    ASSERT_EQ(KVNOERROR, value.SetTime(10, 0, 0, 0));
    // 10 + 25 = 35 hours, which is 11:00 on the following day. The day carried over is dropped,
    // and the stamp's date must remain the wildcard.
    ASSERT_EQ(KVNOERROR, value.AdjustTime(25, 0, 0, 0));
    EXPECT_TRUE(value.IsDateWildCard());
    EXPECT_EQ(11u, value.GetHour());
    EXPECT_EQ(kWild, value.GetTIMEDATE()->Innards[1]);
    // Going below midnight wraps as well: 11 - 12 = -1 becomes 23:00.
    ASSERT_EQ(KVNOERROR, value.AdjustTime(-12, 0, 0, 0));
    EXPECT_EQ("11:00:00 PM", Text(value));
}

TEST_F(DatetimeTest, AdjustmentsNeedTheirPart) {
    KVDatetime timeOnly = At("10:00");
    // A time has no calendar day to move and a date has no clock time to move. Both are refused
    // with the special-value status, not silently ignored.
    EXPECT_EQ(KVERR_SPECIAL_DATETIME, timeOnly.AdjustDate(0, 1, 0));
    KVDatetime dateOnly = At("07/04/2026");
    EXPECT_EQ(KVERR_SPECIAL_DATETIME, dateOnly.AdjustTime(1, 0, 0, 0));
    KVDatetime undefined;
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, undefined.AdjustTime(1, 0, 0, 0));
    KVSetThrowAllErrorsGlobal(1);
    EXPECT_EQ(KVERR_SPECIAL_DATETIME, ThrownBy([&] { timeOnly.AdjustDate(0, 1, 0); }));
    KVSetThrowAllErrorsGlobal(0);
}

TEST_F(DatetimeTest, RefusedAdjustmentLeavesTheValueUnchanged) {
    KVDatetime value = At("07/04/2026 10:00:00 AM");
    const KVDatetime before(value);
    // The year would be 102026, beyond what a stamp can hold. The result must be worked out and
    // checked before the value is changed.
    EXPECT_EQ(KVERR_CANNOT_ADJUST_DATE, value.AdjustDate(0, 0, 100000));
    ExpectSameValue(before, value);
    // The largest 32-bit hour count, times 3600, does not fit in 32 bits. It must be refused and
    // not wrap round to some believable time.
    EXPECT_EQ(KVERR_CANNOT_ADJUST_DATE, value.AdjustTime(0x7FFFFFFF, 0, 0, 0));
    ExpectSameValue(before, value);
}

// --- Zones ---------------------------------------------------------------------------------

TEST_F(DatetimeTest, SetTimeZoneKeepsTheWallClockAndMovesTheInstant) {
    KVDatetime value = At("01/15/2026 10:00:00 AM");
    const KVDatetime before(value);
    // Setting the zone that the value already has succeeds and changes nothing, including the
    // daylight-saving flag.
    EXPECT_EQ(KVNOERROR, value.SetTimeZone(KVTIMEZONE_UTC_MINUS_5)); // the zone it has
    ExpectSameValue(before, value);

    ASSERT_EQ(KVNOERROR, value.SetTimeZone(KVTIMEZONE_UTC_MINUS_8));
    EXPECT_EQ(10u, value.GetHour());
    EXPECT_EQ(KVTIMEZONE_UTC_MINUS_8, value.GetTimeZone());
    // 10:00 at UTC-5 is 15:00 UTC and 10:00 at UTC-8 is 18:00 UTC, so the instant moves three
    // hours later while the hour shown stays 10.
    EXPECT_EQ(3 * 3600, value - before);

    KVDatetime dateOnly = At("07/04/2026");
    EXPECT_EQ(KVERR_SPECIAL_DATETIME, dateOnly.SetTimeZone(KVTIMEZONE_UTC_MINUS_8));

    // This copy is taken after the change of zone, so the refused call below is compared with the
    // UTC-8 value and not with the original.
    const KVDatetime moved(value);
    EXPECT_EQ(KVERR_INVALID_PARAMETER, value.SetTimeZone(1500)); // no such zone
    ExpectSameValue(moved, value);
}

TEST_F(DatetimeTest, AdjustTimeZoneKeepsTheInstantAndMovesTheWallClock) {
    KVDatetime value = At("01/15/2026 10:00:00 AM");
    const KVDatetime before(value);
    // 10:00 at UTC-5 is 15:00 UTC, and adding 5:30 gives 20:30. This is the reverse of
    // SetTimeZone, which keeps the hour and moves the instant.
    ASSERT_EQ(KVNOERROR, value.AdjustTimeZone(KVTIMEZONE_UTC_PLUS_5_30));
    EXPECT_EQ(20u, value.GetHour());
    EXPECT_EQ(30u, value.GetMinute());
    EXPECT_EQ(KVTIMEZONE_UTC_PLUS_5_30, value.GetTimeZone());
    EXPECT_EQ(0, value - before);
    EXPECT_EQ(0, value.Compare(before));

    KVDatetimeFormat always;
    always.SetTimeZoneDisplay(KVTIMEZONEDISPLAY_ALWAYS);
    KVString text;
    // A null settings pointer is accepted, unlike a settings object that has not been initialized.
    // The year has two digits because a default format was passed; with no format at all it would
    // have four.
    ASSERT_EQ(KVNOERROR, value.GetText(&text, &always, nullptr));
    EXPECT_EQ("01/15/26 08:30:00 PM UTC+05:30", Native(text));
}

TEST_F(DatetimeTest, RefusedZoneAdjustmentLeavesTheValueUnchanged) {
    KVDatetime value = At("01/15/2026 10:00:00 AM");
    const KVDatetime before(value);
    // The status for an unknown zone differs from that of SetTimeZone, which returns
    // KVERR_INVALID_PARAMETER for the same number.
    EXPECT_EQ(KVERR_CANNOT_CONVERT_DATE, value.AdjustTimeZone(1500)); // no such zone
    ExpectSameValue(before, value);
    EXPECT_EQ(KVTIMEZONE_UTC_MINUS_5, value.GetTimeZone());
    // The value still works as before.
    ASSERT_EQ(KVNOERROR, value.AdjustDate(0, 1, 0));
    EXPECT_EQ("01/16/2026 10:00:00 AM", Text(value));
}

// A machine twelve hours west of Greenwich reads a stamp made eleven hours
// west: moving it to the platform's first day succeeds in the stamp's own
// zone, but its fields cannot be read in the value's zone.
class DatetimeFarWestTest : public DatetimeTest {
protected:
    // In the Etc names the sign is reversed: GMT+12 lies twelve hours west of Greenwich.
    const char *Zone() const override { return "Etc/GMT+12"; }
};

TEST_F(DatetimeFarWestTest, AdjustDateThatCannotBeReadBackLeavesTheValueUnchanged) {
    // The zone sits in the top byte of the date word, above the day number, which is 1 in the
    // stamp below.
    const DWORD zoneElevenWest = 11u << 24;
    // The time word counts hundredths of a second: 41400 seconds times 100 is 4140000. 11:30 UTC
    // is 00:30 eleven hours west, but 23:30 of the day before twelve hours west. One day earlier,
    // that day before falls ahead of the platform's first day.
    const DWORD elevenThirty = (11 * 3600 + 30 * 60) * 100;
    KVDatetime value(Stamp(elevenThirty, 1 | zoneElevenWest));
    const KVDatetime before(value);
    // The move itself works and the failure comes afterwards, when the fields are read back. The
    // new stamp must therefore not be stored until that reading has succeeded.
    EXPECT_EQ(KVERR_CANNOT_CONVERT_DATE, value.AdjustDate(0, -1, 0));
    ExpectSameValue(before, value);
}

// --- Values without a date or without a time, in every kind of zone --------------------------
// The platform reads a time-only stamp in the machine's standard zone as it
// stands today and a date-only stamp as the calendar date it names. Zones
// whose 1 January 1997 had another offset (daylight saving in the south, an
// offset since changed in Minsk) and zones far from Greenwich, where the
// UTC date of a local time is often another day, must keep the wall-clock
// time and the date that a value was given.

class DatetimeEveryZoneTest : public DatetimeTest, public ::testing::WithParamInterface<const char *> {
protected:
    // The zone is the test parameter, so each test on this fixture runs once for every zone in the
    // list below.
    const char *Zone() const override { return GetParam(); }

    // The stamp the formula engine makes, which the platform stores and reads.
    static TIMEDATE FormulaStamp(const char *formula) {
        // The formula's result is an item, which is read as a list of date-times, and its one
        // entry gives the stamp. The stamp is returned by value because the KVDatetime it comes
        // from is a temporary.
        KVItem result;
        EXPECT_EQ(KVNOERROR, KVFormula(formula).Evaluate(&result)) << formula;
        KVDatetimes list(result);
        EXPECT_EQ(1u, list.GetCount()) << formula;
        return *KVDatetime(list[0]).GetTIMEDATE();
    }
    // It takes a bare stamp and not a value, so that stamps from the formula engine and from the
    // parser can be checked in the same way.
    static void ExpectSameStamp(const TIMEDATE &expected, const KVDatetime &value) {
        EXPECT_EQ(expected.Innards[0], value.GetTIMEDATE()->Innards[0]);
        EXPECT_EQ(expected.Innards[1], value.GetTIMEDATE()->Innards[1]);
    }
    // What a value's stamp reads as when the platform alone reads it back.
    static std::string StampText(const KVDatetime &value) { return Text(KVDatetime(*value.GetTIMEDATE())); }
};

TEST_P(DatetimeEveryZoneTest, TimeOnlyValueKeepsItsWallClockTime) {
    KVDatetime set;
    ASSERT_EQ(KVNOERROR, set.SetTime(9, 45, 0, 0));
    EXPECT_EQ("09:45:00 AM", Text(set));
    EXPECT_EQ("09:45:00 AM", StampText(set));
    // The setter, the formula engine and the parser must produce the same stamp for 9:45. A setter
    // that agreed only with its own reading would pass the two text checks above and fail here.
    ExpectSameStamp(FormulaStamp("@Time(9; 45; 0)"), set);
    ExpectSameStamp(*At("09:45").GetTIMEDATE(), set);

    // Through an item, as a note stores it.
    KVDatetimes item;
    // The value passes through a list here, where the stamp has to carry the time on its own, and
    // both parts are read back from the entry.
    ASSERT_EQ(KVNOERROR, item.SetValue(set));
    EXPECT_EQ(9u, KVDatetime(item[0]).GetHour());
    EXPECT_EQ(45u, KVDatetime(item[0]).GetMinute());

    EXPECT_EQ("10:30:00 AM", Text(At("10:30")));

    KVDatetime moved;
    ASSERT_EQ(KVNOERROR, moved.SetTime(10, 0, 0, 0));
    ASSERT_EQ(KVNOERROR, moved.AdjustTime(25, 0, 0, 0));
    EXPECT_EQ("11:00:00 AM", Text(moved));
    EXPECT_EQ("11:00:00 AM", StampText(moved));

    // A full value in January (summer in the south) loses its date and
    // keeps the time it showed.
    KVDatetime full = At("01/10/2026 10:00:00 AM");
    // In Sydney 10:00 in January is 23:00 UTC, at an offset of +11. Read at the standard +10 it
    // would be 9:00, so the stamp must be rebuilt for the hour to stay 10.
    full.SetDateToWildCard();
    EXPECT_EQ(10u, full.GetHour());
    EXPECT_EQ("10:00:00 AM", Text(full));
    EXPECT_EQ("10:00:00 AM", StampText(full));
}

TEST_P(DatetimeEveryZoneTest, DateOnlyValueNamesItsLocalDate) {
    // January and July between them meet daylight saving in both hemispheres, so a date that holds
    // in only one half of the year is caught.
    for (uint32_t month : {1u, 7u}) {
        SCOPED_TRACE(month);
        const std::string date = (month == 1 ? "01" : "07") + std::string("/10/2026");
        KVDatetime set;
        ASSERT_EQ(KVNOERROR, set.SetDate(month, 10, 2026));
        EXPECT_EQ(date, Text(set));
        EXPECT_EQ(date, StampText(set));
        ExpectSameStamp(*At(date.c_str()).GetTIMEDATE(), set);

        // Times near both ends of the day fall on another UTC date in many zones: 12:30 AM in
        // Kolkata is 19:00 UTC the day before, and 11:30 PM in New York is already the next day.
        // The local date must survive the loss of the time.
        for (const char *time : {" 12:30:00 AM", " 11:30:00 PM"}) {
            KVDatetime full = At((date + time).c_str());
            full.SetTimeToWildCard();
            EXPECT_EQ(10u, full.GetDay()) << time;
            EXPECT_EQ(date, StampText(full)) << time;
        }

        // The move starts from the local date, not from its UTC date, so the 10th becomes the 11th
        // in each zone.
        ASSERT_EQ(KVNOERROR, set.AdjustDate(0, 1, 0));
        EXPECT_EQ(11u, set.GetDay());
        EXPECT_EQ((month == 1 ? "01" : "07") + std::string("/11/2026"), Text(set));
    }
}

INSTANTIATE_TEST_SUITE_P(Zones, DatetimeEveryZoneTest,
                         ::testing::Values("UTC", "America/New_York", "America/Sao_Paulo", "Europe/Minsk",
                                           "Asia/Kolkata", "Australia/Sydney", "Pacific/Auckland",
                                           "Pacific/Kiritimati"),
                         [](const ::testing::TestParamInfo<const char *> &info) {
                             // GoogleTest allows only letters, digits and underscores in the names
                             // of parameterized tests, so America/New_York becomes
                             // America_New_York.
                             std::string name = info.param;
                             for (char &c : name)
                                 if (c == '/')
                                     c = '_';
                             return name;
                         });

// --- Comparison -----------------------------------------------------------------------------

TEST_F(DatetimeTest, ComparisonOrdersSpecialValues) {
    KVDatetime minimum(KVDATETIMESPECIAL_MINIMUM), maximum(KVDATETIMESPECIAL_MAXIMUM);
    KVDatetime wildcard(KVDATETIMESPECIAL_WILDCARD);
    // The list mixes ordinary values, values with one part and the three special ones, so each
    // special value is also compared with the other two.
    const KVDatetime values[] = {
        At("07/04/2026 10:00:00 AM"), At("07/04/2026"), At("10:00"), minimum, maximum, wildcard};
    for (const KVDatetime &v : values) {
        if (v.IsDefined()) {
            // The wildcard is equal to an early and to a late value alike, so equality does not
            // carry over from one pair to the next. Do not sort a list that contains it by
            // Compare.
            EXPECT_EQ(0, wildcard.Compare(v));
            EXPECT_EQ(0, v.Compare(wildcard));
        }
        EXPECT_EQ(0, v.Compare(KVDatetime(v)));
        // The maximum is skipped against itself, where the result is 0, as checked above. It ranks
        // above the wildcard too, which is equal to ordinary values but not to the two extremes.
        if (!v.IsMaximum()) {
            EXPECT_EQ(1, maximum.Compare(v));
            EXPECT_TRUE(v <= maximum);
        }
        if (!v.IsMinimum()) {
            EXPECT_EQ(-1, minimum.Compare(v));
            EXPECT_TRUE(minimum < v);
            EXPECT_FALSE(minimum >= v);
        }
    }
}

TEST_F(DatetimeTest, ComparisonOfOrdinaryValues) {
    KVDatetime earlier = At("07/04/2026 10:00:00 AM");
    KVDatetime later = At("07/04/2026 10:00:01 AM");
    EXPECT_TRUE(earlier < later);
    EXPECT_TRUE(later > earlier);
    EXPECT_FALSE(earlier >= later);
    // Subtraction gives seconds, positive when the left side is the later one.
    EXPECT_EQ(1, later - earlier);
    // The same instant made in another zone is equal.
    KVDatetime elsewhere(later);
    // The zones and the hours shown now differ, but comparison goes by the instant.
    ASSERT_EQ(KVNOERROR, elsewhere.AdjustTimeZone(KVTIMEZONE_UTC_PLUS_1));
    EXPECT_EQ(0, elsewhere.Compare(later));
}

TEST_F(DatetimeTest, UndefinedOperandsAreThrownWhateverTheSetting) {
    KVDatetime undefined, defined = At("07/04/2026");
    // The global setting must be off, or the test would prove nothing: the errors below have to
    // come from the operators themselves, which have no status to return.
    ASSERT_FALSE(KVGetThrowAllErrors());
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, ThrownBy([&] { (void)(defined - undefined); }));
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, ThrownBy([&] { (void)(undefined - defined); }));
    // An undefined operand is refused on either side, so it cannot pass for a value that is
    // smaller than or equal to the others.
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, ThrownBy([&] { (void)defined.Compare(undefined); }));
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, ThrownBy([&] { (void)(undefined < defined); }));
}

TEST(DatetimeWithoutSession, OperationsThatNeedTheLibraryRefuse) {
    // The test uses no session fixture and relies on none being open in the process. With a
    // session the calls below would succeed or fail for other reasons.
    ASSERT_FALSE(KVIsFolioInitialized());
    KVDatetime value;
    EXPECT_EQ(KVERR_SESSION_NOT_INITIALIZED, ThrownBy([&] { value = KVDATETIMESPECIAL_MAXIMUM; }));
    EXPECT_EQ(KVERR_SESSION_NOT_INITIALIZED, ThrownBy([&] { value = KVString("07/04/2026"); }));
    // Even without a session the rule holds that calls with a status return it, while assignments,
    // wildcard setters and comparisons throw.
    EXPECT_EQ(KVERR_SESSION_NOT_INITIALIZED, value.SetDate(7, 4, 2026));
    EXPECT_EQ(KVERR_SESSION_NOT_INITIALIZED, value.SetTime(1, 0, 0, 0));
    EXPECT_EQ(KVERR_SESSION_NOT_INITIALIZED, ThrownBy([&] { value.SetDateToWildCard(); }));
    // The value is undefined as well, yet the missing session is what gets reported, so the
    // session is checked before the state of the operands.
    EXPECT_EQ(KVERR_SESSION_NOT_INITIALIZED, ThrownBy([&] { (void)value.Compare(value); }));
    // Building the raw stamp does not need the session; the refusal comes when the class is asked
    // to take it.
    TIMEDATE stamp = Stamp(0, 0);
    EXPECT_EQ(KVERR_SESSION_NOT_INITIALIZED, value.SetDatetime(&stamp));
}

} // namespace
