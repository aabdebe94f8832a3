// Numbers and number formats: text round trips through the platform, the
// failure rules of the conversions, and the format-kind rules.
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "dt_test.h"
#include "folio/status.h"
#include "kvapi/foundation/number.h"

namespace {

using dttest::Native;
using dttest::ThrownBy;

// Exercises KVNumber's conversions to and from text, and KVNumberFormat, the wrapper around an
// NFMT record that steers them. Conversions take an optional format and optional international
// settings, and go through the platform, so those tests run in a started session. Their failures
// follow different rules: text that is not a number sets the value to zero, while settings that
// are not valid leave it alone. The format tests work on the record alone and need no session.
class NumberTest : public dttest::SessionInZone {};

// Arguments follow the member order of NFMT; the fourth byte, Unused, is set to zero.
NFMT Format(BYTE digits, BYTE kind, BYTE attributes) {
    return NFMT{digits, kind, attributes, 0};
}

struct RoundTrip {
    double value;
    // When false, a null format pointer is passed and the format member below is ignored.
    bool useFormat;
    NFMT format;
    const char *text;
};

// Each text must show its value in full, because it is also read back and compared exactly. The
// percent row prints 0.125 as 12.5 with one digit; with none, the text would be rounded and could
// not give 0.125 again.
const RoundTrip kDefaultSettingsCases[] = {
    {1234.5, false, {}, "1234.5"},
    {-0.25, false, {}, "-0.25"},
    {0.1, false, {}, "0.1"},
    {3.125, true, Format(8, NFMT_GENERAL, 0), "3.125"},
    {3.5, true, Format(2, NFMT_FIXED, 0), "3.50"},
    {1234567.25, true, Format(2, NFMT_FIXED, NATTR_PUNCTUATED), "1,234,567.25"},
    {-12.5, true, Format(2, NFMT_FIXED, NATTR_PARENTHESES), "(12.50)"},
    {0.125, true, Format(1, NFMT_FIXED, NATTR_PERCENT), "12.5%"},
    {12500, true, Format(3, NFMT_SCIENTIFIC, 0), "1.250E+04"},
    {1234.5, true, Format(2, NFMT_CURRENCY, NATTR_PUNCTUATED), "$1,234.50"},
    {-7, true, Format(0, NFMT_CURRENCY, 0), "-$7"},
};

TEST_F(NumberTest, TextRoundTripsUnderTheDefaultSettings) {
    KVInternational intl = DefaultSettings();
    for (const RoundTrip &c : kDefaultSettingsCases) {
        SCOPED_TRACE(c.text);
        KVNumberFormat format(c.format);
        const KVNumberFormat *formatPtr = c.useFormat ? &format : nullptr;
        KVNumber number;
        number = c.value;
        // With the session's settings and with none (the platform's defaults).
        for (const KVInternational *settings :
             {static_cast<const KVInternational *>(&intl), static_cast<const KVInternational *>(nullptr)}) {
            KVString text;
            ASSERT_EQ(KVNOERROR, number.GetText(&text, formatPtr, settings));
            EXPECT_EQ(c.text, Native(text));
            KVNumber back;
            // Reading uses the same format and settings as writing, so "(12.50)" has to come back
            // as -12.5 and "12.5%" as 0.125.
            ASSERT_EQ(KVNOERROR, back.SetText(text, formatPtr, settings));
            EXPECT_EQ(c.value, static_cast<double>(back));
        }
    }
}

TEST_F(NumberTest, ConversionsFollowTheSettingsGiven) {
    KVInternational intl = DefaultSettings();
    // Between this call and the next both separators are ",", since that is also the default
    // thousand separator. The setters do not compare the two, so they can be swapped one at a
    // time.
    ASSERT_EQ(KVNOERROR, intl.SetDecimalSeparator(KVString(",")));
    ASSERT_EQ(KVNOERROR, intl.SetThousandSeparator(KVString(".")));
    ASSERT_EQ(KVNOERROR, intl.SetCurrencySymbol(KVString("€")));
    intl.SetCurrencySymbolSuffix(1);
    intl.SetCurrencySpace(1);

    KVNumber number;
    number = 1234567.25;
    KVString text;
    ASSERT_EQ(KVNOERROR,
              number.GetText(KVNumberFormat(Format(2, NFMT_FIXED, NATTR_PUNCTUATED)), intl, &text));
    EXPECT_EQ("1.234.567,25", Native(text));
    // Without NATTR_PUNCTUATED the digits are not grouped. The suffix and space flags put the
    // symbol after the number with a blank between.
    ASSERT_EQ(KVNOERROR, number.GetText(KVNumberFormat(Format(2, NFMT_CURRENCY, 0)), intl, &text));
    EXPECT_EQ("1234567,25 €", Native(text));

    uint32_t status = 1;
    // The currency text is parsed with a default format, so the settings are enough to recognise
    // the symbol and the decimal comma. The status starts at 1 to show that the constructor writes
    // it on success too.
    KVNumber back(text, KVNumberFormat(), intl, &status);
    EXPECT_EQ(KVNOERROR, status);
    EXPECT_EQ(1234567.25, static_cast<double>(back));
}

TEST_F(NumberTest, TextThatIsOnlyPartlyANumberGivesZero) {
    const KVSTATUS notANumber = KVMakeKVSTATUS(ERR_NOT_A_NUMBER);
    for (const char *text : {"12abc", "", "abc", "1.5.5", "12 13"}) {
        SCOPED_TRACE(text);
        KVNumber number;
        // Starting from 5 proves that a failed conversion stores zero: neither the old value nor a
        // readable beginning such as the 12 of "12abc" may remain.
        number = 5.0;
        EXPECT_EQ(notANumber, number.SetText(KVString(text), nullptr, nullptr));
        EXPECT_EQ(0.0, static_cast<double>(number));
    }
    // Blanks after the number are part of it.
    KVNumber number;
    EXPECT_EQ(KVNOERROR, number.SetText(KVString(" 42  "), nullptr, nullptr));
    EXPECT_EQ(42.0, static_cast<double>(number));
}

TEST_F(NumberTest, ConstructorFromTextThrowsUnlessTheStatusIsAskedFor) {
    const KVSTATUS notANumber = KVMakeKVSTATUS(ERR_NOT_A_NUMBER);
    uint32_t status = 0;
    KVNumber quiet(KVString("12abc"), &status);
    EXPECT_EQ(notANumber, status);
    EXPECT_EQ(0.0, static_cast<double>(quiet));

    // With no status pointer to report through, the constructor has to throw.
    EXPECT_EQ(notANumber, ThrownBy([] { KVNumber n{KVString("12abc")}; }));

    KVSetThrowAllErrorsGlobal(1);
    // Under throw-all a status pointer no longer keeps the constructor quiet. The switch is global
    // and is cleared again before the next constructions.
    EXPECT_EQ(notANumber, ThrownBy([&] { KVNumber n(KVString("12abc"), &status); }));
    KVSetThrowAllErrorsGlobal(0);

    // The status still holds the earlier failure here, so a successful constructor must overwrite
    // it.
    KVNumber fine(KVString("-3.75"), &status);
    EXPECT_EQ(KVNOERROR, status);
    EXPECT_EQ(-3.75, static_cast<double>(fine));

    KVNumber assigned;
    // Assignment has no place for a status, so it throws on bad text even with throw-all off.
    EXPECT_EQ(notANumber, ThrownBy([&] { assigned = KVString("x1"); }));
    assigned = KVString("8");
    EXPECT_EQ(8.0, static_cast<double>(assigned));
}

TEST_F(NumberTest, SettingsThatAreNotValidAreRefusedAndKeepTheNumber) {
    KVInternational empty;
    KVNumber number;
    number = 2.5;
    EXPECT_EQ(KVERR_UNINITIALIZED_OBJECT_PARAMETER, number.SetText(KVString("7"), nullptr, &empty));
    // The settings are checked before the number is touched, which is why 2.5 survives here while
    // unreadable text would have left zero.
    EXPECT_EQ(2.5, static_cast<double>(number));

    KVString text("unchanged");
    EXPECT_EQ(KVERR_UNINITIALIZED_OBJECT_PARAMETER, number.GetText(&text, nullptr, &empty));
    EXPECT_EQ("unchanged", Native(text));

    // These pass through the throw-all rule.
    KVSetThrowAllErrorsGlobal(1);
    EXPECT_EQ(KVERR_UNINITIALIZED_OBJECT_PARAMETER,
              ThrownBy([&] { number.SetText(KVString("7"), nullptr, &empty); }));
    KVSetThrowAllErrorsGlobal(0);
}

TEST_F(NumberTest, GetTextFailuresLeaveTheStringUnchanged) {
    KVNumber number;
    EXPECT_EQ(KVERR_NULL_POINTER_PARAMETER, number.GetText(nullptr, nullptr, nullptr));

    KVString text("unchanged");
    number = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(KVERR_INVALID_CONVERSION, number.GetText(&text));
    EXPECT_EQ("unchanged", Native(text));
    number = std::numeric_limits<double>::infinity();
    EXPECT_EQ(KVERR_INVALID_CONVERSION, number.GetText(&text));
    // The kind is placed straight into the record because SetFormat refuses values it does not
    // know. The conversion itself must then reject it.
    KVNumberFormat unknownKind(Format(2, 9, 0));
    // An ordinary value replaces infinity, so the next failure can come only from the unknown
    // kind.
    number = 1.0;
    EXPECT_EQ(KVERR_INVALID_CONVERSION, number.GetText(&text, &unknownKind, nullptr));
    EXPECT_EQ("unchanged", Native(text));
}

TEST(NumberWithoutSession, ConversionsNeedAStartedLibrary) {
    ASSERT_FALSE(KVIsFolioInitialized());
    KVNumber number;
    number = 4.0;
    KVString text;
    EXPECT_EQ(KVERR_SESSION_NOT_INITIALIZED, number.GetText(&text));
    EXPECT_EQ(KVERR_SESSION_NOT_INITIALIZED, number.SetText(KVString(), nullptr, nullptr));
    // The number held 4, so a missing session zeroes it as unreadable text does, unlike settings
    // that are not valid.
    EXPECT_EQ(0.0, static_cast<double>(number));
}

TEST(NumberFormat, DefaultIsEightVaryingDigitsWithoutAttributes) {
    KVNumberFormat format;
    EXPECT_EQ(8u, format.GetDigits());
    EXPECT_EQ(0u, format.GetFormat());
    EXPECT_EQ(0u, format.GetAttributes());
    // Kind 0 does not by itself mean varying digits. Selecting the general kind through SetFormat
    // turns them on, as the next test shows.
    EXPECT_FALSE(format.GetVaryingDigits());
    EXPECT_FALSE(format.GetPercentage());
}

// One format object goes through all the steps, and each expectation relies on the state left by
// the step before, so the order matters.
TEST(NumberFormat, FormatKindRules) {
    KVNumberFormat format(Format(4, NFMT_FIXED, NATTR_PERCENT | NATTR_PUNCTUATED));
    EXPECT_EQ(KVERR_PARAMETER_OUT_OF_RANGE, format.SetFormat(KVNUMBERFORMAT(4)));
    // The refused kind leaves both the fixed kind, 1, and the attributes as they were.
    EXPECT_EQ(1u, format.GetFormat());
    EXPECT_EQ(unsigned(NATTR_PERCENT | NATTR_PUNCTUATED), format.GetAttributes());

    ASSERT_EQ(KVNOERROR, format.SetFormat(KVNUMBERFORMAT_GENERAL));
    EXPECT_TRUE(format.GetVaryingDigits());
    ASSERT_EQ(KVNOERROR, format.SetFormat(KVNUMBERFORMAT_FIXED));
    EXPECT_FALSE(format.GetVaryingDigits());
    // The percentage set at the start has survived the change to general and back to fixed; only
    // varying digits followed the kind.
    EXPECT_TRUE(format.GetPercentage());

    // Scientific and currency drop the percentage and varying digits.
    format.SetVaryingDigits(1);
    ASSERT_EQ(KVNOERROR, format.SetFormat(KVNUMBERFORMAT_SCIENTIFIC));
    EXPECT_EQ(unsigned(NATTR_PUNCTUATED), format.GetAttributes());

    format.SetPercentage(1);
    // A percentage cannot go with the scientific kind, so switching it on moves the format to
    // fixed. Switching it off afterwards does not bring scientific back.
    EXPECT_EQ(1u, format.GetFormat());
    EXPECT_TRUE(format.GetPercentage());
    format.SetPercentage(0);
    EXPECT_EQ(1u, format.GetFormat());
    EXPECT_FALSE(format.GetPercentage());

    ASSERT_EQ(KVNOERROR, format.SetFormat(KVNUMBERFORMAT_CURRENCY));
    format.SetVaryingDigits(1);
    // Varying digits take the format from currency to general (0). Turning them off gives fixed
    // (1), not the currency kind it had before.
    EXPECT_EQ(0u, format.GetFormat());
    EXPECT_TRUE(format.GetVaryingDigits());
    format.SetVaryingDigits(0);
    EXPECT_EQ(1u, format.GetFormat());
    EXPECT_FALSE(format.GetVaryingDigits());

    // Punctuation and parentheses touch only their own bits.
    format.SetParentheses(1);
    format.SetPunctuated(0);
    EXPECT_EQ(unsigned(NATTR_PARENTHESES), format.GetAttributes());
    EXPECT_EQ(1u, format.GetFormat());
}

TEST(NumberFormat, DigitsKeepTheirLowByteAndCopiesKeepEveryByte) {
    KVNumberFormat format;
    EXPECT_EQ(KVNOERROR, format.SetDigits(300));
    // The digit count is stored in one byte: 300 - 256 = 44, and the setter reports no error for
    // the lost part.
    EXPECT_EQ(44u, format.GetDigits());

    // Unused gets a nonzero value so that a copy which skipped or cleared that byte would be
    // noticed.
    NFMT record{3, NFMT_CURRENCY, NATTR_PARENTHESES, 0xA5};
    KVNumberFormat fromRecord(record);
    KVNumberFormat copy(fromRecord);
    KVNumberFormat assigned;
    assigned = copy;
    for (const KVNumberFormat *f : {&fromRecord, &copy, &assigned}) {
        EXPECT_EQ(3, f->GetNFMT()->Digits);
        EXPECT_EQ(NFMT_CURRENCY, f->GetNFMT()->Format);
        EXPECT_EQ(NATTR_PARENTHESES, f->GetNFMT()->Attributes);
        EXPECT_EQ(0xA5, f->GetNFMT()->Unused);
    }
}

} // namespace
