// The machine's international settings record and the texts of this
// family's statuses.
#include <cstring>

#include "folio/os.h"
#include "time_helpers.h"

using namespace timetest;

namespace {

TEST(IntlSettings, DefaultsAndTheMachinesZone) {
    const struct {
        const char *tz;
        int32_t zone;
        bool dstObserved;
    } cases[] = {{"America/New_York", 5, true},
                 {"Asia/Kolkata", -205, false},
                 {"UTC", 0, false},
                 {"Europe/Berlin", -1, true}};
    for (const auto &c : cases) {
        ScopedTZ tz(c.tz);
        INTLFORMAT intl;
        std::memset(&intl, 0x5A, sizeof intl);
        ASSERT_EQ(OSGetIntlSettings(&intl, sizeof intl), NOERROR);
        EXPECT_EQ(intl.TimeZone, c.zone) << c.tz;
        EXPECT_EQ((intl.Flags & INTL_DST_OBSERVED) != 0, c.dstObserved) << c.tz;
        EXPECT_EQ(intl.Flags & ~INTL_DST_OBSERVED, INTL_LEADING_ZERO | INTL_DATE_MDY);
        EXPECT_EQ(intl.CurrencyDigits, 2);
        EXPECT_STREQ(intl.AMString, "AM");
        EXPECT_STREQ(intl.PMString, "PM");
        EXPECT_STREQ(intl.CurrencyString, "$");
        EXPECT_STREQ(intl.ThousandString, ",");
        EXPECT_STREQ(intl.DecimalString, ".");
        EXPECT_STREQ(intl.DateString, "/");
        EXPECT_STREQ(intl.TimeString, ":");
        EXPECT_STREQ(intl.YesterdayString, "Yesterday");
        EXPECT_STREQ(intl.TodayString, "Today");
        EXPECT_STREQ(intl.TomorrowString, "Tomorrow");
        EXPECT_EQ(intl.Reserved, 0);
        EXPECT_EQ(intl.Pad, 0);
        // Each field is zero-filled after its text.
        EXPECT_EQ(
            std::memcmp(intl.TodayString, "Today\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 32),
            0);
    }
}

TEST(IntlSettings, RecordGivenBackEqualsNoRecord) {
    ScopedTZ tz("America/New_York");
    INTLFORMAT intl;
    ASSERT_EQ(OSGetIntlSettings(&intl, sizeof intl), NOERROR);
    const TIMEDATE td = Local(2026, 6, 30, 18, 45, 1, 2);
    TFMT fmt{TFMT_DATE_FULL4, TFMT_TIME_HUNDREDTHS, TFMT_ZONE_ALWAYS, TFMT_SHOW_DATETIME};
    EXPECT_EQ(Text(td, &fmt, &intl), Text(td, &fmt, nullptr));
    EXPECT_EQ(Text(td, &fmt, &intl), "06/30/2026 06:45:01.02 PM EDT");
}

TEST(IntlSettings, RefusesAShortOrMissingRecord) {
    INTLFORMAT intl;
    std::memset(&intl, 0x5A, sizeof intl);
    EXPECT_EQ(OSGetIntlSettings(&intl, sizeof intl - 1), ERR_BUFFER_TOO_SMALL);
    EXPECT_EQ(intl.Flags, 0x5A5A) << "nothing written into a record that is too short";
    EXPECT_EQ(OSGetIntlSettings(nullptr, sizeof intl), ERR_BAD_PARAMETER);
}

TEST(IntlSettings, StatusesHaveTexts) {
    for (STATUS status :
         {ERR_TIME_TEXT, ERR_TIME_RANGE, ERR_TIME_WILDCARD, ERR_TIME_FORMAT, ERR_NUMBER_FORMAT}) {
        char text[200] = "";
        EXPECT_GT(OSLoadString(0, status, text, sizeof text), 0) << status;
        EXPECT_GT(std::strlen(text), 10u) << status;
    }
}

} // namespace
