// Date-time texts: every format code, round trips under the default
// settings, ISO 8601 and other input, zones, day words, ranges, specials,
// refusals and buffer limits.
#include <cstring>
#include <memory>
#include <tuple>

#include "time_helpers.h"

using namespace timetest;

namespace {

const DWORD W = TIMEDATE_WILDCARD;

// The arguments follow the member order of TFMT: date, time, zone, structure.
TFMT Fmt(BYTE date, BYTE time, BYTE zone, BYTE structure) {
    return TFMT{date, time, zone, structure};
}

INTLFORMAT Defaults() {
    INTLFORMAT intl;
    // This has to be EXPECT, because the ASSERT macros return without a value and do not compile
    // in a function that returns one.
    EXPECT_EQ(OSGetIntlSettings(&intl, sizeof intl), NOERROR);
    return intl;
}

// Clears the whole field first, so nothing of the old text remains behind a shorter one. The text
// must fit the width; one that fills it exactly ends without a terminator.
void SetField(char *field, size_t width, const char *text) {
    std::memset(field, 0, width);
    std::memcpy(field, text, std::strlen(text));
}

// Takes the date from the clock in the machine's zone and the time from the caller, because the
// day words depend on when the test runs.
TIMEDATE Today(int hour, int minute) {
    TIMEDATE now;
    OSCurrentTIMEDATE(&now);
    TIME t = ToLocal(now);
    return Local(t.year, t.month, t.day, hour, minute);
}

// ---- Output of each code ---------------------------------------------

struct OutputCase {
    TFMT fmt;
    const char *text;
};

TEST(TimeText, EachFormatCodeUnderTheDefaults) {
    ScopedTZ tz("America/New_York");
    // The 28th cannot be taken for a month, and 10:30:05.25 gives each part of the time its own
    // value, so a swapped or dropped part shows in the text.
    const TIMEDATE td = Local(2031, 12, 28, 10, 30, 5, 25);
    const OutputCase cases[] = {
        {Fmt(TFMT_DATE_FULL, TFMT_TIME_FULL, TFMT_ZONE_NEVER, TFMT_SHOW_DATETIME), "12/28/31 10:30:05 AM"},
        {Fmt(TFMT_DATE_CURRENT, 0, 0, TFMT_SHOW_DATE), "12/28/31"},
        {Fmt(TFMT_DATE_MONTH_DAY, 0, 0, TFMT_SHOW_DATE), "12/28"},
        {Fmt(TFMT_DATE_MONTH_YEAR, 0, 0, TFMT_SHOW_DATE), "12/31"},
        {Fmt(TFMT_DATE_FULL4, 0, 0, TFMT_SHOW_DATE), "12/28/2031"},
        {Fmt(TFMT_DATE_CURRENT4, 0, 0, TFMT_SHOW_DATE), "12/28/2031"},
        {Fmt(TFMT_DATE_MONTH_YEAR4, 0, 0, TFMT_SHOW_DATE), "12/2031"},
        {Fmt(0, TFMT_TIME_FULL, 0, TFMT_SHOW_TIME), "10:30:05 AM"},
        {Fmt(0, TFMT_TIME_HOUR_MINUTE, 0, TFMT_SHOW_TIME), "10:30 AM"},
        {Fmt(0, TFMT_TIME_HOUR, 0, TFMT_SHOW_TIME), "10 AM"},
        {Fmt(0, TFMT_TIME_HUNDREDTHS, 0, TFMT_SHOW_TIME), "10:30:05.25 AM"},
        {Fmt(TFMT_DATE_FULL4, TFMT_TIME_FULL, TFMT_ZONE_ALWAYS, TFMT_SHOW_DATETIME),
         "12/28/2031 10:30:05 AM EST"},
        {Fmt(TFMT_DATE_FULL4, TFMT_TIME_FULL, TFMT_ZONE_SOMETIMES, TFMT_SHOW_DATETIME),
         "12/28/2031 10:30:05 AM"},
        {Fmt(TFMT_DATE_FULL4, TFMT_TIME_HOUR_MINUTE, 0, TFMT_SHOW_DATETIME_WORD), "12/28/2031 10:30 AM"},
        {Fmt(TFMT_DATE_FULL4, TFMT_TIME_HOUR_MINUTE, 0, TFMT_SHOW_TIME_TODAY), "12/28/2031 10:30 AM"},
    };
    // Time code 0 is the full time, date code 0 the full date and zone code 0 no zone, which is
    // why the zeros in the rows are harmless. The word and today forms fall back to the written
    // date, as this day is neither today nor next to it.
    for (const OutputCase &c : cases)
        EXPECT_EQ(Text(td, &c.fmt), c.text);
    EXPECT_EQ(Text(td), "12/28/2031 10:30:05 AM") << "no format: four-digit year, full time";
    // Passing zero codes differs from passing no format: date code 0 writes the year as 31, no
    // format writes 2031. The 2 asks for date and time together.
    TFMT fallback = Fmt(0, 0, 0, 2);
    EXPECT_EQ(Text(td, &fallback), "12/28/31 10:30:05 AM") << "the library's default format";
}

TEST(TimeText, TwelveHourClockAroundMidnightAndNoon) {
    ScopedTZ tz("UTC");
    const struct {
        int hour, minute;
        const char *text;
    } cases[] = {
        {0, 5, "12:05:00 AM"}, {11, 59, "11:59:00 AM"}, {12, 0, "12:00:00 PM"}, {23, 59, "11:59:00 PM"}};
    // Hour 0 is written as 12 AM and hour 12 as 12 PM, so a plain remainder by 12 would print 0 in
    // both cases.
    TFMT timeOnly = Fmt(0, TFMT_TIME_FULL, 0, TFMT_SHOW_TIME);
    for (const auto &c : cases) {
        TIMEDATE td = Utc(2026, 5, 5, c.hour, c.minute);
        EXPECT_EQ(Text(td, &timeOnly), c.text);
        TIMEDATE back;
        ASSERT_EQ(Parse(c.text, &back), NOERROR) << c.text;
        // Only the time word is compared, because the text carries no date. Under UTC it equals
        // the clock time, with no offset to allow for.
        EXPECT_EQ(back.Innards[0], td.Innards[0]) << c.text;
    }
}

TEST(TimeText, ZoneShownInTheStampsOwnZone) {
    ScopedTZ tz("America/New_York");
    TIME kolkata = Fields(2026, 7, 1, 17, 30);
    // 17:30 at UTC+5:30 is 12:00 UTC, and 08:00 in New York, where daylight time applies in July.
    kolkata.zone = -205;
    ASSERT_FALSE(TimeLocalToGM(&kolkata));
    TFMT never = Fmt(TFMT_DATE_FULL4, TFMT_TIME_HOUR_MINUTE, TFMT_ZONE_NEVER, TFMT_SHOW_DATETIME);
    TFMT sometimes = Fmt(TFMT_DATE_FULL4, TFMT_TIME_HOUR_MINUTE, TFMT_ZONE_SOMETIMES, TFMT_SHOW_DATETIME);
    TFMT always = Fmt(TFMT_DATE_FULL4, TFMT_TIME_HOUR_MINUTE, TFMT_ZONE_ALWAYS, TFMT_SHOW_DATETIME);
    // With no zone to be shown, the time is converted to the machine's zone. A reader would
    // otherwise take 05:30 PM for local time.
    EXPECT_EQ(Text(kolkata.GM, &never), "07/01/2026 08:00 AM");
    EXPECT_EQ(Text(kolkata.GM, &sometimes), "07/01/2026 05:30 PM UTC+05:30");
    EXPECT_EQ(Text(kolkata.GM, &always), "07/01/2026 05:30 PM UTC+05:30");
    TIMEDATE local = Local(2026, 7, 1, 8);
    // The middle setting names the zone only where it differs from the machine's, so a local stamp
    // gets none.
    EXPECT_EQ(Text(local, &sometimes), "07/01/2026 08:00 AM");
    EXPECT_EQ(Text(local, &always), "07/01/2026 08:00 AM EDT");
    EXPECT_EQ(Text(Utc(2026, 7, 1, 12), &always), "07/01/2026 12:00 PM UTC");

    // Each zone text reads back as the same instant.
    for (const TIMEDATE &td : {kolkata.GM, local, Utc(2026, 7, 1, 12)}) {
        TIMEDATE back;
        ASSERT_EQ(Parse(Text(td, &always), &back), NOERROR) << Text(td, &always);
        // The comparison ignores the zone byte, so a match proves only the instant. The zone needs
        // its own check on the next line.
        EXPECT_EQ(TimeDateCompare(&back, &td), 0) << Text(td, &always);
        EXPECT_EQ(ZoneByte(back), ZoneByte(td)) << Text(td, &always);
    }
}

TEST(TimeText, DayWordsAndTodaysTime) {
    ScopedTZ tz("Europe/Berlin");
    TFMT words = Fmt(TFMT_DATE_FULL4, TFMT_TIME_HOUR_MINUTE, 0, TFMT_SHOW_DATETIME_WORD);
    TFMT todayTime = Fmt(TFMT_DATE_FULL4, TFMT_TIME_HOUR_MINUTE, 0, TFMT_SHOW_TIME_TODAY);
    TIMEDATE today = Today(9, 15);
    TIMEDATE yesterday = today, tomorrow = today, later = today;
    // Moving by days keeps the clock time at 09:15, even if daylight saving changes that night.
    ASSERT_EQ(TimeDateAdjust(&yesterday, 0, 0, 0, -1, 0, 0), NOERROR);
    ASSERT_EQ(TimeDateAdjust(&tomorrow, 0, 0, 0, 1, 0, 0), NOERROR);
    ASSERT_EQ(TimeDateAdjust(&later, 0, 0, 0, 2, 0, 0), NOERROR);
    EXPECT_EQ(Text(today, &words), "Today 09:15 AM");
    EXPECT_EQ(Text(yesterday, &words), "Yesterday 09:15 AM");
    EXPECT_EQ(Text(tomorrow, &words), "Tomorrow 09:15 AM");
    // The date takes 10 characters and a blank follows, so the time starts at position 11. The
    // date itself depends on the day of the run and is not compared.
    EXPECT_EQ(Text(later, &words).find("09:15 AM"), 11u) << "a date two days on is written as a date";
    EXPECT_EQ(Text(today, &todayTime), "09:15 AM");
    // For the same reason only the length is checked: a day other than today is written with its
    // date in this form.
    EXPECT_EQ(Text(tomorrow, &todayTime).size(), std::strlen("01/01/2026 09:15 AM"));

    // The words read back; settings may rename them.
    for (const TIMEDATE &td : {today, yesterday, tomorrow}) {
        TIMEDATE back;
        ASSERT_EQ(Parse(Text(td, &words), &back), NOERROR);
        // The words stand for a date in the machine's zone, so even the zone byte has to come
        // back.
        EXPECT_TRUE(Same(back, td)) << Text(td, &words);
    }
    INTLFORMAT intl = Defaults();
    // The name comes from the settings record, so the same record has to be given for reading.
    SetField(intl.TodayString, sizeof intl.TodayString, "Heute");
    EXPECT_EQ(Text(today, &words, &intl), "Heute 09:15 AM");
    TIMEDATE back;
    char text[] = "heute";
    char *p = text;
    // The lower-case text must match "Heute". The length 80 is only a limit; the terminator ends
    // the text before that.
    ASSERT_EQ(ConvertTextToTIMEDATE(&intl, nullptr, &p, 80, &back), NOERROR);
    EXPECT_EQ(Jdn(back), Jdn(today));
    // A day word without a time gives a date-only stamp, not midnight.
    EXPECT_EQ(back.Innards[0], W);
}

// ---- Round trips -------------------------------------------------------

class RoundTrips : public ::testing::TestWithParam<std::tuple<int, int, int>> {};

// Every date code, time code and structure: the text reads back as a stamp
// whose text is the same; the complete forms give the same stamp.
TEST_P(RoundTrips, TextReadsBackToTheSameText) {
    ScopedTZ tz("America/New_York");
    // The parameters arrive as date code, time code and structure, in that order. The zone stays
    // out, so texts are read in the machine's zone.
    TFMT fmt = Fmt(static_cast<BYTE>(std::get<0>(GetParam())), static_cast<BYTE>(std::get<1>(GetParam())),
                   TFMT_ZONE_NEVER, static_cast<BYTE>(std::get<2>(GetParam())));
    // A day above 12 and a year above 31 keep the two-number forms apart.
    for (const TIMEDATE &td : {Local(2047, 12, 28, 22, 30, 5, 25), Local(2047, 7, 14, 9, 5, 0, 0)}) {
        std::string text = Text(td, &fmt);
        TIMEDATE back;
        ASSERT_EQ(Parse(text, &back), NOERROR) << text;
        // Texts are compared because short forms lose information: "12/47" has no day, so the
        // stamp that comes back cannot equal the first one.
        EXPECT_EQ(Text(back, &fmt), text);
        // Only a form with day, year and hundredths loses nothing. The two-digit year counts as
        // complete, which requires 47 to be read as 2047.
        bool complete = (fmt.Date == TFMT_DATE_FULL || fmt.Date == TFMT_DATE_FULL4) &&
                        fmt.Time == TFMT_TIME_HUNDREDTHS && fmt.Structure == TFMT_SHOW_DATETIME;
        if (complete) {
            EXPECT_TRUE(Same(back, td)) << text;
        }
    }
}

// Range leaves out its upper end, so the + 1 brings the last code in. A new code is covered as
// soon as its LAST constant moves.
INSTANTIATE_TEST_SUITE_P(TimeText, RoundTrips,
                         ::testing::Combine(::testing::Range(0, TFMT_DATE_LAST + 1),
                                            ::testing::Range(0, TFMT_TIME_LAST + 1),
                                            ::testing::Range(0, TFMT_SHOW_LAST + 1)));

TEST(TimeText, PartialStampsRoundTrip) {
    ScopedTZ tz("Asia/Kolkata");
    TFMT both = Fmt(TFMT_DATE_FULL4, TFMT_TIME_HUNDREDTHS, 0, TFMT_SHOW_DATETIME);
    TIMEDATE date;
    ASSERT_EQ(Parse("07/14/2047", &date), NOERROR);
    EXPECT_EQ(date.Innards[0], W);
    // The day is the one written. Midnight on 14 July in India is still 13 July in UTC, so
    // converting the missing time as midnight would store the wrong day.
    EXPECT_EQ(Jdn(date), Jdn(Utc(2047, 7, 14)));
    EXPECT_EQ(ZoneByte(date), 0x65) << "made in the machine's zone";
    EXPECT_EQ(Text(date, &both), "07/14/2047") << "a date-only stamp shows its date only";

    TIMEDATE time;
    ASSERT_EQ(Parse("09:05:00.50 PM", &time), NOERROR);
    // No date is made up for a lone time; the whole date word is the wildcard, without a zone
    // byte.
    EXPECT_EQ(time.Innards[1], W);
    EXPECT_EQ(Text(time, &both), "09:05:00.50 PM");
    TFMT dateOnly = Fmt(TFMT_DATE_FULL4, 0, 0, TFMT_SHOW_DATE);
    // Asking for the date alone would otherwise leave nothing to print. Time code 0 shows seconds
    // but not hundredths, so the .50 is missing here.
    EXPECT_EQ(Text(time, &dateOnly), "09:05:00 PM") << "a time-only stamp shows its time whatever is asked";

    // The library's date-only form (a full stamp's date word with the time
    // word made a wildcard) reads the same.
    TIMEDATE libraryForm = Local(2047, 7, 14, 12);
    // Noon in India is 06:30 UTC on the same day, so the date word still holds 14 July once the
    // time is removed.
    libraryForm.Innards[0] = W;
    EXPECT_TRUE(Same(libraryForm, date));
}

TEST(TimeText, OtherSettingsRoundTrip) {
    ScopedTZ tz("Europe/Berlin");
    INTLFORMAT dmy = Defaults();
    // The flags replace the defaults as a whole, so order, clock and leading zeros are what is
    // listed here.
    dmy.Flags = INTL_DATE_DMY | INTL_24_HOUR | INTL_LEADING_ZERO;
    SetField(dmy.DateString, sizeof dmy.DateString, ".");
    SetField(dmy.DecimalString, sizeof dmy.DecimalString, ",");
    INTLFORMAT ymd = Defaults();
    ymd.Flags = INTL_DATE_YMD;
    SetField(ymd.AMString, sizeof ymd.AMString, "vm");
    SetField(ymd.PMString, sizeof ymd.PMString, "nm");
    // With 5 and 3 both valid as day and month, a mix-up of the two orders would give a different
    // date and not an error.
    const TIMEDATE td = Local(2047, 3, 5, 21, 7, 9, 40);
    TFMT full = Fmt(TFMT_DATE_FULL4, TFMT_TIME_HUNDREDTHS, 0, TFMT_SHOW_DATETIME);
    EXPECT_EQ(Text(td, &full, &dmy), "05.03.2047 21:07:09,40");
    // Without the leading-zero flag, month, day and hour lose their zero, but minutes and seconds
    // keep two digits: 9:07:09.
    EXPECT_EQ(Text(td, &full, &ymd), "2047/3/5 9:07:09.40 nm");
    for (const INTLFORMAT *intl : {&dmy, &ymd}) {
        for (int date = 0; date <= TFMT_DATE_LAST; ++date) {
            // Date forms that drop the day or the year are included, so only the text is compared
            // in this loop; the whole stamp is checked after it with the full form.
            TFMT fmt = Fmt(static_cast<BYTE>(date), TFMT_TIME_HUNDREDTHS, 0, TFMT_SHOW_DATETIME);
            std::string text = Text(td, &fmt, intl);
            TIMEDATE back;
            ASSERT_EQ(Parse(text, &back, intl), NOERROR) << text;
            EXPECT_EQ(Text(back, &fmt, intl), text);
        }
        TIMEDATE back;
        ASSERT_EQ(Parse(Text(td, &full, intl), &back, intl), NOERROR);
        // This covers the zone byte as well as the date and time, since the text without a zone is
        // read in Berlin's.
        EXPECT_TRUE(Same(back, td)) << Text(td, &full, intl);
    }
}

// ---- Input forms ------------------------------------------------------

struct InputCase {
    const char *text;
    TIMEDATE expected;
};

TEST(TimeText, IsoAndOtherInputForms) {
    ScopedTZ tz("America/New_York");
    // The bare day number; the rows add the zone byte they expect, such as 0x05 for New York in
    // winter.
    const DWORD dec31 = Jdn(Utc(2026, 12, 31));
    // Stamps hold UTC, so the offset is taken off: 10:30 at +05:30 is 5:00, and at -0330 it is
    // 14:00. The zone byte records it as 0x65 and 0x23, where 0x40 means east and 0x20 the half
    // hour. GMT+1 lies east too, so 10:30 becomes 9:30. An offset of -04:00 in July must match
    // local daylight time. A lone time is shifted by the standard 5 hours: 22:30:05 wraps to
    // 3:30:05.
    const InputCase cases[] = {
        {"2026-12-31", Stamp(W, dec31 | 0x05000000u)},
        {"2026-12-31T10:30:00Z", Utc(2026, 12, 31, 10, 30)},
        {"2026-12-31T10:30:00", Local(2026, 12, 31, 10, 30)},
        {"2026-12-31 10:30", Local(2026, 12, 31, 10, 30)},
        {"2026-12-31T10:30:00.25+05:30", Stamp(5 * 360000 + 25, dec31 | 0x65000000u)},
        {"2026-12-31T10:30:00,5-0330", Stamp(14 * 360000 + 50, dec31 | 0x23000000u)},
        {"2026-07-01T08:00:00-04:00", Local(2026, 7, 1, 8)},
        {"1700-02-29", Stamp(W, Jdn(Utc(1700, 2, 29)) | 0x05000000u)},
        {"  12/31/2026  ", Stamp(W, dec31 | 0x05000000u)},
        {"12/31/26", Stamp(W, dec31 | 0x05000000u)},
        {"12/31/2026 10:30 PM", Local(2026, 12, 31, 22, 30)},
        {"12/31/2026 10:30:00 AM EST", Local(2026, 12, 31, 10, 30)},
        {"12/31/2026 10:30 utc", Utc(2026, 12, 31, 10, 30)},
        {"12/31/2026 10:30 GMT+1", Stamp(9 * 360000 + 30 * 6000, dec31 | 0x41000000u)},
        {"12/31/2026 22:30", Local(2026, 12, 31, 22, 30)},
        {"12/31/2026 9", Local(2026, 12, 31, 9)},
        {"10:30:05 pm", Stamp((22 + 5) % 24 * 360000 + 30 * 6000 + 500, W)},
    };
    for (const InputCase &c : cases) {
        // The start value is no expected result, so a word left unwritten is noticed.
        TIMEDATE td = Stamp(1, 1);
        ASSERT_EQ(Parse(c.text, &td), NOERROR) << c.text;
        EXPECT_EQ(td.Innards[0], c.expected.Innards[0]) << c.text;
        // TimeDateCompare would overlook a wrong zone, so both words are compared as they are.
        EXPECT_EQ(td.Innards[1], c.expected.Innards[1]) << c.text;
    }
}

TEST(TimeText, RefusesTextThatIsNoDateOrTime) {
    ScopedTZ tz("UTC");
    // Some of these only look right. 0:30 AM and 13:00 PM do not exist on a twelve-hour clock,
    // 9/5/1752 is one of the days dropped in the calendar change, and 10:30:5 has a one-digit
    // second. Others carry leftovers behind a valid start, such as GMT+1x and Todayx, or an offset
    // beyond the range, such as +15:00.
    const char *cases[] = {"",
                           "   ",
                           "garbage",
                           "13/01/2026",
                           "2/30/2026",
                           "12/31/2026 25:00",
                           "12/31/2026 10:61",
                           "0:30 AM",
                           "13:00 PM",
                           "12/31/2026 xyz",
                           "99999999999/1/1",
                           "12//2026",
                           "10:30:5",
                           "/",
                           "12/31/2026 10:30 +2500",
                           "2026-02-30",
                           "2026-12-31T24:00",
                           "9/5/1752",
                           "12/31/2026 10:30 GMT+1x",
                           "Todayx",
                           "12/31/99999999",
                           "2026-12-31T10:30:00+15:00"};
    for (const char *text : cases) {
        // The parser takes a pointer to writable text, so the literal is copied. For the empty
        // string, the first element is its terminator, so the pointer is still valid.
        std::string copy = text;
        char *p = &copy[0];
        TIMEDATE td = Stamp(1, 2);
        EXPECT_EQ(ConvertTextToTIMEDATE(nullptr, nullptr, &p, 80, &td), ERR_TIME_TEXT) << '"' << text << '"';
        EXPECT_EQ(p, &copy[0]) << text << ": pointer moved on failure";
        EXPECT_TRUE(Same(td, Stamp(1, 2))) << text << ": stamp changed on failure";
    }
    TIMEDATE td;
    char *null = nullptr;
    // A missing text is a caller's error with its own status, whether the pointer itself or what
    // it points to is null; bad text gives ERR_TIME_TEXT.
    EXPECT_EQ(ConvertTextToTIMEDATE(nullptr, nullptr, &null, 80, &td), ERR_BAD_PARAMETER);
    EXPECT_EQ(ConvertTextToTIMEDATE(nullptr, nullptr, nullptr, 80, &td), ERR_BAD_PARAMETER);
}

TEST(TimeText, ReadsNoFurtherThanTheLengthGiven) {
    ScopedTZ tz("UTC");
    // Ten bytes with no terminator: the whole date and nothing past it.
    std::unique_ptr<char[]> exact(new char[10]);
    // Copying 10 bytes leaves out the literal's terminator, so only the length can stop the
    // parser.
    std::memcpy(exact.get(), "12/31/2026", 10);
    char *p = exact.get();
    TIMEDATE td;
    ASSERT_EQ(ConvertTextToTIMEDATE(nullptr, nullptr, &p, 10, &td), NOERROR);
    EXPECT_EQ(p, exact.get() + 10);
    EXPECT_EQ(td.Innards[0], W);

    // A length inside the text ends it there.
    char text[] = "12/31/2026 10:30 trailing";
    p = text;
    // 17 covers the date, a blank, the time and one more blank. The word behind it would make the
    // whole text fail if it were read.
    ASSERT_EQ(ConvertTextToTIMEDATE(nullptr, nullptr, &p, 17, &td), NOERROR);
    EXPECT_EQ(p, text + 17) << "past the trailing blank";
    EXPECT_TRUE(Same(td, Utc(2026, 12, 31, 10, 30)));
}

// ---- Specials, ranges, refusals, buffers -------------------------------

TEST(TimeText, SpecialsGiveAnEmptyText) {
    for (const TIMEDATE &td : {Stamp(0, 0), Stamp(0, 0x00FFFFFF), Stamp(W, W)}) {
        // Filled beforehand, so the terminator checked below must come from the call. The same
        // goes for the length of 99.
        char buf[8] = "xxxxxxx";
        WORD len = 99;
        ASSERT_EQ(ConvertTIMEDATEToText(nullptr, nullptr, &td, buf, sizeof buf, &len), NOERROR);
        EXPECT_EQ(len, 0);
        EXPECT_EQ(buf[0], '\0');
    }
    // Times run from 0 to TIMEDATE_TICKS_PER_DAY - 1, so this is the first value that is no time
    // of day. It is an error, not an empty text.
    TIMEDATE bad = Stamp(TIMEDATE_TICKS_PER_DAY, 2461000);
    char buf[80];
    EXPECT_EQ(ConvertTIMEDATEToText(nullptr, nullptr, &bad, buf, sizeof buf, nullptr), ERR_TIME_RANGE);
}

TEST(TimeText, FormatCodesOutsideTheirRangesAreRefused) {
    const TIMEDATE td = Stamp(0, 2461000);
    char buf[80];
    // Each record has one code just past its last valid value and the others in range, so no
    // refusal can come from a neighbour.
    for (const TFMT &fmt : {Fmt(TFMT_DATE_LAST + 1, 0, 0, 2), Fmt(0, TFMT_TIME_LAST + 1, 0, 2),
                            Fmt(0, 0, TFMT_ZONE_LAST + 1, 2), Fmt(0, 0, 0, TFMT_SHOW_LAST + 1)})
        EXPECT_EQ(ConvertTIMEDATEToText(nullptr, &fmt, &td, buf, sizeof buf, nullptr), ERR_TIME_FORMAT);
}

TEST(TimeText, RangeText) {
    ScopedTZ tz("UTC");
    TIMEDATE_PAIR pair{Utc(2026, 12, 31, 10), Utc(2027, 1, 1, 11)};
    char buf[163];
    WORD len = 0;
    ASSERT_EQ(ConvertTIMEDATEPAIRToText(nullptr, nullptr, &pair, buf, sizeof buf, &len), NOERROR);
    const char expected[] = "12/31/2026 10:00:00 AM - 01/01/2027 11:00:00 AM";
    // The string is built from the returned length, so a wrong length shows up as a wrong text.
    EXPECT_EQ(std::string(buf, len), expected);
    EXPECT_EQ(len, std::strlen(expected));

    char small[20];
    std::memset(small, 'x', sizeof small);
    // The first stamp alone needs 22 characters, so 20 bytes cannot hold even half of the range.
    EXPECT_EQ(ConvertTIMEDATEPAIRToText(nullptr, nullptr, &pair, small, 20, &len), ERR_BUFFER_TOO_SMALL);
    // Date code 9 is past the last one; the pair must pass on the format error it gets for a
    // single stamp.
    TFMT badFormat = Fmt(9, 0, 0, 0);
    EXPECT_EQ(ConvertTIMEDATEPAIRToText(nullptr, &badFormat, &pair, buf, sizeof buf, &len), ERR_TIME_FORMAT);
}

TEST(TimeText, NeverWritesPastTheBuffer) {
    ScopedTZ tz("UTC");
    const TIMEDATE td = Utc(2026, 12, 31, 10, 30);
    const std::string text = "12/31/2026 10:30:00 AM";
    // The text has 22 characters, so the sizes from 0 to 23 cover the two limits: 22 is enough
    // with a length, 23 is needed without one.
    for (WORD size = 0; size <= text.size() + 1; ++size) {
        // One byte more than the conversion is told of; its mark reveals a write past the end.
        std::unique_ptr<char[]> buf(new char[size + 1]);
        std::memset(buf.get(), 'x', size + 1);
        // With a length: the text needs its bytes only.
        WORD len = 77;
        STATUS status = ConvertTIMEDATEToText(nullptr, nullptr, &td, buf.get(), size, &len);
        if (size >= text.size()) {
            ASSERT_EQ(status, NOERROR) << size;
            EXPECT_EQ(std::string(buf.get(), len), text);
            // At size 22 this is the guard byte and must stay; at size 23 there is room, and a
            // terminator is written.
            EXPECT_EQ(buf[text.size()], size > text.size() ? '\0' : 'x') << size;
        } else {
            EXPECT_EQ(status, ERR_BUFFER_TOO_SMALL) << size;
            // The length is reset on failure, so a caller that ignores the status does not use the
            // old 77.
            EXPECT_EQ(len, 0);
        }
        EXPECT_EQ(buf[size], 'x') << "byte past the buffer written, size " << size;

        // Without one: the text and its terminator.
        std::memset(buf.get(), 'x', size + 1);
        status = ConvertTIMEDATEToText(nullptr, nullptr, &td, buf.get(), size, nullptr);
        // Without a length the terminator is the only sign of the end, so a buffer of exactly 22
        // bytes is refused.
        EXPECT_EQ(status, size > text.size() ? NOERROR : ERR_BUFFER_TOO_SMALL) << size;
        EXPECT_EQ(buf[size], 'x') << "byte past the buffer written, size " << size;
    }
    EXPECT_EQ(ConvertTIMEDATEToText(nullptr, nullptr, nullptr, nullptr, 0, nullptr), ERR_BAD_PARAMETER);
}

TEST(TimeText, BrokenSettingsRecordIsReadSafely) {
    ScopedTZ tz("UTC");
    // Fields without a terminator and empty separators: read up to their
    // width, empty ones fall back to the defaults.
    INTLFORMAT intl;
    std::memset(&intl, 'A', sizeof intl);
    // The fill has set the flags to stray bits as well, so they are put right here. That leaves
    // month first, a twelve-hour clock and no leading zeros.
    intl.Flags = INTL_DATE_MDY;
    SetField(intl.DateString, sizeof intl.DateString, "");
    SetField(intl.TimeString, sizeof intl.TimeString, "");
    TFMT fmt = Fmt(TFMT_DATE_FULL4, TFMT_TIME_FULL, 0, TFMT_SHOW_DATETIME);
    // 15:04:05 is shown as 3:04:05 with the afternoon text, which is the run of five letters: the
    // field is read to its width and no further. The slashes and colons are the defaults standing
    // in for the emptied separators.
    EXPECT_EQ(Text(Utc(2026, 1, 2, 15, 4, 5), &fmt, &intl), "1/2/2026 3:04:05 AAAAA");
}

} // namespace
