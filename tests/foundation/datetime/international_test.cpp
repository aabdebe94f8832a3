// International settings: validity, the fixed-width text fields, flags and
// the date order, the metric preference.
#include <cstring>
#include <functional>

#include <gtest/gtest.h>

#include "dt_test.h"
#include "folio/os.h"
#include "kvapi/foundation/kvinter.h"

namespace {

using dttest::Native;
using dttest::ThrownBy;

// Exercises KVInternational, the wrapper around one INTLFORMAT record, through a session fixture
// that fixes the machine's zone first. Most tests take the platform's default settings, change a
// field through a setter or build an object from an edited record, then read back both the getter
// and the raw record. Refused values must leave the old content in place, and flag changes must
// leave the neighbouring bits alone. The metric preference is separate: it comes from the
// environment and not from the record, so it works on an object without settings but needs a
// started library.
class InternationalTest : public dttest::SessionInZone {};

TEST_F(InternationalTest, DefaultConstructedObjectHoldsNoSettings) {
    KVInternational intl;
    EXPECT_FALSE(intl.IsValid());
    // Wrapping the calls in lambdas lets one loop run them all. SetLeadingZero sits among the
    // getters because it returns void: like them it has no status to answer with, so it must
    // throw.
    const std::function<void()> readers[] = {
        [&] { intl.GetINTLFORMAT(); },
        [&] { intl.GetAMString(); },
        [&] { intl.GetPMString(); },
        [&] { intl.GetCurrencySymbol(); },
        [&] { intl.GetThousandSeparator(); },
        [&] { intl.GetDecimalSeparator(); },
        [&] { intl.GetDateSeparator(); },
        [&] { intl.GetTimeSeparator(); },
        [&] { intl.GetYesterdayString(); },
        [&] { intl.GetTodayString(); },
        [&] { intl.GetTomorrowString(); },
        [&] { intl.GetCurrencyDigits(); },
        [&] { intl.GetCurrencySymbolSuffix(); },
        [&] { intl.GetCurrencySpace(); },
        [&] { intl.GetLeadingZero(); },
        [&] { intl.Get24HourFormat(); },
        [&] { intl.GetDSTObserved(); },
        [&] { intl.GetDateOrder(); },
        [&] { intl.GetTimeZone(); },
        [&] { intl.SetLeadingZero(1); },
    };
    for (const auto &read : readers)
        EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, ThrownBy(read));

    // Status-returning setters answer the status, and throw it only when
    // throw-all-errors is on.
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, intl.SetAMString("AM"));
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, intl.SetCurrencyDigits(2));
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, intl.SetDateOrder(KVDATEORDER_DMY));
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, intl.SetTimeZone(5));
    // The switch is global, so it goes back to 0 straight after the check. Left on, it would make
    // later tests that expect a returned error status see an exception instead.
    KVSetThrowAllErrorsGlobal(1);
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, ThrownBy([&] { intl.SetAMString("AM"); }));
    KVSetThrowAllErrorsGlobal(0);

    // The metric question needs no settings.
    EXPECT_EQ(0, intl.GetUseMetricMeasurements());
}

// Other tests here build on these defaults, for example the "/" separator and the 12-hour clock
// that the copy test expects to find unchanged in the original.
TEST_F(InternationalTest, PlatformSettingsReadThroughTheGetters) {
    KVInternational intl = DefaultSettings();
    ASSERT_TRUE(intl.IsValid());
    EXPECT_EQ("AM", Native(intl.GetAMString()));
    EXPECT_EQ("PM", Native(intl.GetPMString()));
    EXPECT_EQ("$", Native(intl.GetCurrencySymbol()));
    EXPECT_EQ(",", Native(intl.GetThousandSeparator()));
    EXPECT_EQ(".", Native(intl.GetDecimalSeparator()));
    EXPECT_EQ("/", Native(intl.GetDateSeparator()));
    EXPECT_EQ(":", Native(intl.GetTimeSeparator()));
    EXPECT_EQ("Yesterday", Native(intl.GetYesterdayString()));
    EXPECT_EQ("Today", Native(intl.GetTodayString()));
    EXPECT_EQ("Tomorrow", Native(intl.GetTomorrowString()));
    EXPECT_EQ(2u, intl.GetCurrencyDigits());
    EXPECT_EQ(KVDATEORDER_MDY, intl.GetDateOrder());
    EXPECT_EQ(0, intl.Get24HourFormat());
    EXPECT_EQ(1, intl.GetLeadingZero());
    EXPECT_EQ(1, intl.GetDSTObserved()); // New York observes daylight saving
    // The zone is the standard-time offset. It stays at UTC-5 even when the test runs in summer,
    // when New York's clocks are at UTC-4, because daylight saving is reported by its own flag.
    EXPECT_EQ(KVTIMEZONE_UTC_MINUS_5, intl.GetTimeZone());
}

TEST_F(InternationalTest, NullRecordForTheSessionConstructorIsAnAssertion) {
    // A constructor has no return value for a status, so the refused null record shows up as an
    // exception.
    EXPECT_EQ(KVERR_ASSERT_FAILED, ThrownBy([&] { KVInternational intl(&Session(), nullptr); }));
    // The record is copied out while the temporary returned by DefaultSettings() still exists.
    // Keeping the pointer instead could leave it referring to an object that is gone at the end of
    // the statement.
    INTLFORMAT record = *DefaultSettings().GetINTLFORMAT();
    KVInternational intl(&Session(), &record);
    EXPECT_TRUE(intl.IsValid());
    EXPECT_EQ(&Session(), intl.GetSession());
}

// One row per text field: its setter, getter and width.
struct TextField {
    const char *name;
    KVSTATUS (KVInternational::*set)(const KVString &);
    KVString (KVInternational::*get)() const;
    // Bytes in the record's field, counting the terminator, so the longest text a setter takes is
    // width - 1.
    size_t width;
};

// A row added here gets the full set of width checks below. The width must match the field in
// INTLFORMAT: the test derives both the longest accepted text and the shortest refused one from
// it.
const TextField kTextFields[] = {
    {"AM", &KVInternational::SetAMString, &KVInternational::GetAMString, 5},
    {"PM", &KVInternational::SetPMString, &KVInternational::GetPMString, 5},
    {"currency", &KVInternational::SetCurrencySymbol, &KVInternational::GetCurrencySymbol, 5},
    {"thousands", &KVInternational::SetThousandSeparator, &KVInternational::GetThousandSeparator, 5},
    {"decimal", &KVInternational::SetDecimalSeparator, &KVInternational::GetDecimalSeparator, 5},
    {"date", &KVInternational::SetDateSeparator, &KVInternational::GetDateSeparator, 5},
    {"time", &KVInternational::SetTimeSeparator, &KVInternational::GetTimeSeparator, 5},
    {"yesterday", &KVInternational::SetYesterdayString, &KVInternational::GetYesterdayString, 32},
    {"today", &KVInternational::SetTodayString, &KVInternational::GetTodayString, 32},
    {"tomorrow", &KVInternational::SetTomorrowString, &KVInternational::GetTomorrowString, 32},
};

TEST_F(InternationalTest, TextFieldsTakeTextsThatLeaveRoomForTheirTerminator) {
    for (const TextField &field : kTextFields) {
        SCOPED_TRACE(field.name);
        KVInternational intl = DefaultSettings();
        // For a width of 5 this gives four x's, which fit with their terminator, and then five
        // y's, which would fill the field and leave no room for it.
        std::string fits(field.width - 1, 'x');
        std::string tooLong(field.width, 'y');
        ASSERT_EQ(KVNOERROR, (intl.*field.set)(KVString(fits.c_str())));
        EXPECT_EQ(fits, Native((intl.*field.get)()));
        EXPECT_EQ(KVERR_PARAMETER_OUT_OF_RANGE, (intl.*field.set)(KVString(tooLong.c_str())));
        // The fitting text is read again after the refusal to show that the setter checks the
        // length before it writes, and does not cut the text short.
        EXPECT_EQ(fits, Native((intl.*field.get)()));
        EXPECT_EQ(KVERR_NULL_POINTER_PARAMETER, (intl.*field.set)(KVString("")));
        EXPECT_EQ(fits, Native((intl.*field.get)()));
    }
}

TEST_F(InternationalTest, FieldWidthCountsPlatformBytesNotCharacters) {
    KVInternational intl = DefaultSettings();
    // "é" takes two bytes in the platform character set: two of them fill a
    // short field, a third character does not fit.
    EXPECT_EQ(KVNOERROR, intl.SetAMString(KVString("éé")));
    // Two characters of two bytes make 4, and the terminator brings the field to exactly 5.
    EXPECT_EQ("éé", Native(intl.GetAMString()));
    // Three characters, but 2 + 2 + 1 = 5 bytes before the terminator, one too many for the 5-byte
    // field.
    EXPECT_EQ(KVERR_PARAMETER_OUT_OF_RANGE, intl.SetAMString(KVString("éé.")));
    EXPECT_EQ("éé", Native(intl.GetAMString()));
}

TEST_F(InternationalTest, ShorterTextLeavesNoTraceOfTheLongerOne) {
    KVInternational intl = DefaultSettings();
    // The first text is 18 bytes long, so a setter that wrote just "Hoy" and its terminator would
    // leave the longer text's bytes from index 4 onward.
    ASSERT_EQ(KVNOERROR, intl.SetTodayString(KVString("Aujourd'hui, enfin")));
    ASSERT_EQ(KVNOERROR, intl.SetTodayString(KVString("Hoy")));
    const char *field = intl.GetINTLFORMAT()->TodayString;
    EXPECT_STREQ("Hoy", field);
    // EXPECT_STREQ stops at the first zero byte and cannot see leftovers, hence the loop over
    // bytes 3 to 31. Stale bytes would also make records with equal texts differ under memcmp,
    // which the copy test uses.
    for (size_t i = 3; i < INTL_WORD_STRING; ++i)
        EXPECT_EQ(0, field[i]) << "byte " << i;
}

TEST_F(InternationalTest, FieldFilledToItsWidthIsReadNoFurther) {
    INTLFORMAT record = *DefaultSettings().GetINTLFORMAT();
    // The setter refuses five bytes, so this state has to be written into the record directly.
    // memcpy is used because a string copy would add a sixth byte, past the end of the field.
    std::memcpy(record.AMString, "ABCDE", 5); // no terminator inside the field
    KVInternational intl(record);
    EXPECT_EQ("ABCDE", Native(intl.GetAMString()));
    EXPECT_EQ("PM", Native(intl.GetPMString()));
}

TEST_F(InternationalTest, CurrencyDigitsAreLimitedToFifteen) {
    KVInternational intl = DefaultSettings();
    EXPECT_EQ(KVNOERROR, intl.SetCurrencyDigits(15));
    EXPECT_EQ(15u, intl.GetCurrencyDigits());
    // 16 is the first refused value, and the refusal must leave the accepted 15 in place.
    EXPECT_EQ(KVERR_PARAMETER_OUT_OF_RANGE, intl.SetCurrencyDigits(16));
    EXPECT_EQ(15u, intl.GetCurrencyDigits());
}

TEST_F(InternationalTest, DateOrderReadsTheFirstBitSetAndSetsOnlyItsOwn) {
    INTLFORMAT record = *DefaultSettings().GetINTLFORMAT();
    struct {
        WORD orderBits;
        KVDATEORDER expected;
    } cases[] = {{0, KVDATEORDER_MDY},
                 {INTL_DATE_DMY, KVDATEORDER_DMY},
                 {INTL_DATE_YMD, KVDATEORDER_YMD},
                 {INTL_DATE_DMY | INTL_DATE_YMD, KVDATEORDER_DMY},
                 {INTL_DATE_MDY | INTL_DATE_YMD, KVDATEORDER_MDY}};
    for (const auto &c : cases) {
        // The 24-hour flag is mixed into each case so that the getter has to pick out the order
        // bits and ignore the rest. The cast brings the int result of | back to the width of a
        // WORD.
        record.Flags = static_cast<WORD>(INTL_24_HOUR | c.orderBits);
        EXPECT_EQ(c.expected, KVInternational(record).GetDateOrder()) << c.orderBits;
    }

    record.Flags = INTL_24_HOUR | INTL_LEADING_ZERO | INTL_DATE_DMY;
    KVInternational intl(record);
    // Setting the new order must also clear the DMY bit. If it stayed, the getter would still
    // answer DMY, since that bit wins over YMD.
    ASSERT_EQ(KVNOERROR, intl.SetDateOrder(KVDATEORDER_YMD));
    EXPECT_EQ(INTL_24_HOUR | INTL_LEADING_ZERO | INTL_DATE_YMD, intl.GetINTLFORMAT()->Flags);
}

TEST_F(InternationalTest, FlagSettersChangeOnlyTheirOwnBit) {
    struct Flag {
        void (KVInternational::*set)(int);
        int (KVInternational::*get)() const;
        WORD bit;
    } flags[] = {
        {&KVInternational::SetCurrencySymbolSuffix, &KVInternational::GetCurrencySymbolSuffix,
         INTL_CURRENCY_AFTER},
        {&KVInternational::SetCurrencySpace, &KVInternational::GetCurrencySpace, INTL_CURRENCY_SPACE},
        {&KVInternational::SetLeadingZero, &KVInternational::GetLeadingZero, INTL_LEADING_ZERO},
        {&KVInternational::Set24HourFormat, &KVInternational::Get24HourFormat, INTL_24_HOUR},
        {&KVInternational::SetDSTObserved, &KVInternational::GetDSTObserved, INTL_DST_OBSERVED},
    };
    for (const Flag &flag : flags) {
        // Fresh settings for each flag keep one row's change out of the next row's starting value.
        KVInternational intl = DefaultSettings();
        WORD before = intl.GetINTLFORMAT()->Flags;
        (intl.*flag.set)(7);
        // The setter was given 7: a nonzero argument counts as on, and the getter answers 1 and
        // not the number passed in.
        EXPECT_EQ(1, (intl.*flag.get)());
        EXPECT_EQ(before | flag.bit, intl.GetINTLFORMAT()->Flags);
        (intl.*flag.set)(0);
        EXPECT_EQ(0, (intl.*flag.get)());
        // Comparing the whole word works whether the flag starts on, as the leading zero does, or
        // off, as the 24-hour flag does. In both cases the bit must end cleared with the others as
        // before.
        EXPECT_EQ(before & ~flag.bit, intl.GetINTLFORMAT()->Flags);
    }
}

TEST_F(InternationalTest, TimeZoneIsStoredAsGiven) {
    KVInternational intl = DefaultSettings();
    EXPECT_EQ(KVNOERROR, intl.SetTimeZone(KVTIMEZONE_UTC_PLUS_5_30));
    EXPECT_EQ(KVTIMEZONE_UTC_PLUS_5_30, intl.GetTimeZone());
    // No range check applies to the zone: a number that is no KVTIMEZONE value is accepted and
    // comes back as it is.
    EXPECT_EQ(KVNOERROR, intl.SetTimeZone(9999));
    EXPECT_EQ(9999, intl.GetTimeZone());
}

TEST_F(InternationalTest, CopiesAreIndependent) {
    KVInternational original = DefaultSettings();
    KVInternational copy(original);
    ASSERT_TRUE(copy.IsValid());
    // The records are compared as raw bytes, so the copy must carry the whole record and not just
    // the fields that have getters.
    EXPECT_EQ(0, std::memcmp(original.GetINTLFORMAT(), copy.GetINTLFORMAT(), INTLFORMAT_SIZE));
    ASSERT_EQ(KVNOERROR, copy.SetDateSeparator(KVString("-")));
    copy.Set24HourFormat(1);
    // The copy now has "-" and the 24-hour clock. The original still answers "/" and 0, so the two
    // do not share one record.
    EXPECT_EQ("/", Native(original.GetDateSeparator()));
    EXPECT_EQ(0, original.Get24HourFormat());

    // Assigning an object without settings takes its validity along.
    copy = KVInternational();
    EXPECT_FALSE(copy.IsValid());
    // Assigning a raw record makes the emptied object valid again, without building a new one.
    copy = *original.GetINTLFORMAT();
    EXPECT_TRUE(copy.IsValid());
}

TEST_F(InternationalTest, MetricMeasurementsFollowBitFourteenOfPreferences) {
    KVInternational intl;
    EXPECT_EQ(0, intl.GetUseMetricMeasurements()); // not set
    const struct {
        int32_t preferences;
        int metric;
    } cases[] = {{16384, 1}, {0, 0}, {8192, 0}, {16384 | 8192 | 1, 1}, {32768, 0}};
    // Bit 14 is 16384. The neighbours 8192 (bit 13) and 32768 (bit 15) must not count, while 16384
    // | 8192 | 1 = 24577 must. One object answers for all rows, so the preference has to be read
    // anew on each call.
    for (const auto &c : cases) {
        ASSERT_EQ(0, OSSetEnvironmentInt("Preferences", c.preferences));
        EXPECT_EQ(c.metric, intl.GetUseMetricMeasurements()) << c.preferences;
    }
}

// Plain TEST is used because the fixture would start a session. The assertion guards that
// precondition: a library left running by an earlier test would make the expected exception
// meaningless.
TEST(InternationalWithoutSession, MetricQuestionNeedsAStartedLibrary) {
    ASSERT_FALSE(KVIsFolioInitialized());
    KVInternational intl;
    EXPECT_EQ(KVERR_SESSION_NOT_INITIALIZED, ThrownBy([&] { intl.GetUseMetricMeasurements(); }));
}

} // namespace

namespace {

TEST_F(InternationalTest, SessionHandsOutThePlatformSettings) {
    KVInternational intl = Session().GetInternational();
    EXPECT_EQ(KVString("/"), intl.GetDateSeparator());
    EXPECT_EQ(KVString(":"), intl.GetTimeSeparator());
    EXPECT_EQ(KVString("Today"), intl.GetTodayString());

    KVFolioSession idle; // never started
    // The fixture's own session is running at this point, so the refusal depends on the state of
    // this session object and not on whether the library is started.
    EXPECT_EQ(KVERR_SESSION_NOT_INITIALIZED, dttest::ThrownBy([&] { idle.GetInternational(); }));
}

} // namespace
