// Number texts: each format kind and attribute, other settings, round
// trips, input forms, refusals and buffer limits.
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#include <gtest/gtest.h>

#include "folio/status.h"
#include "folio/time.h"

namespace {

NFMT Fmt(BYTE digits, BYTE format, BYTE attributes = 0) {
    return NFMT{digits, format, attributes, 0};
}

std::string Text(double value, const NFMT *fmt, const INTLFORMAT *intl = nullptr) {
    char buf[40];
    WORD len = 0;
    STATUS status = ConvertFLOATToText(intl, fmt, &value, buf, sizeof buf, &len);
    EXPECT_EQ(status, NOERROR) << value;
    return status == NOERROR ? std::string(buf, len) : std::string("<status>");
}

// Reads the whole text: the status, and the value when the pointer ends on
// the terminator.
STATUS Read(const std::string &text, double *value, const INTLFORMAT *intl = nullptr) {
    char *p = const_cast<char *>(text.c_str());
    STATUS status = ConvertTextToFLOAT(intl, nullptr, &p, static_cast<WORD>(text.size()), value);
    if (status == NOERROR && *p != '\0')
        return ERR_NOT_A_NUMBER;
    return status;
}

struct OutputCase {
    double value;
    NFMT fmt;
    const char *text;
};

TEST(NumberText, EachKindAndAttribute) {
    const OutputCase cases[] = {
        {1234.5, Fmt(8, NFMT_GENERAL), "1234.5"},
        {1234.5, Fmt(2, NFMT_GENERAL, NATTR_PUNCTUATED), "1,234.5"},
        {1234567.891, Fmt(2, NFMT_GENERAL, NATTR_PUNCTUATED), "1,234,567.89"},
        {1.0 / 3, Fmt(8, NFMT_GENERAL), "0.33333333"},
        {100, Fmt(8, NFMT_GENERAL), "100"},
        {1234.5, Fmt(2, NFMT_FIXED), "1234.50"},
        {1234.5, Fmt(2, NFMT_FIXED, NATTR_PUNCTUATED), "1,234.50"},
        {999.5, Fmt(0, NFMT_FIXED, NATTR_PUNCTUATED), "1,000"},
        {2.5, Fmt(2, NFMT_FIXED, NATTR_VARYING), "2.5"},
        {2, Fmt(2, NFMT_FIXED, NATTR_VARYING), "2"},
        {-5, Fmt(2, NFMT_FIXED, NATTR_PARENTHESES), "(5.00)"},
        {-5, Fmt(2, NFMT_FIXED), "-5.00"},
        {0.256, Fmt(1, NFMT_FIXED, NATTR_PERCENT), "25.6%"},
        {-0.5, Fmt(0, NFMT_GENERAL, NATTR_PERCENT | NATTR_PARENTHESES), "(50%)"},
        {1234.5, Fmt(2, NFMT_SCIENTIFIC), "1.23E+03"},
        {-0.000123, Fmt(2, NFMT_SCIENTIFIC), "-1.23E-04"},
        {0, Fmt(2, NFMT_SCIENTIFIC), "0.00E+00"},
        {1234.5, Fmt(3, NFMT_SCIENTIFIC, NATTR_VARYING), "1.234E+03"},
        {0.5, Fmt(2, NFMT_SCIENTIFIC, NATTR_PERCENT), "5.00E-01"},
        {1234.5, Fmt(2, NFMT_CURRENCY, NATTR_PUNCTUATED), "$1,234.50"},
        {-1234.5, Fmt(2, NFMT_CURRENCY, NATTR_PUNCTUATED | NATTR_PARENTHESES), "($1,234.50)"},
        {-3, Fmt(0, NFMT_CURRENCY), "-$3"},
        // Halves round away from zero.
        {1234.5, Fmt(0, NFMT_FIXED), "1235"},
        {-2.5, Fmt(0, NFMT_FIXED), "-3"},
        {0.125, Fmt(2, NFMT_FIXED), "0.13"},
        {9.995, Fmt(2, NFMT_FIXED), "9.99"}, // 9.995 is stored a little below the half
        {99.5, Fmt(0, NFMT_GENERAL), "100"},
        // What rounds to zero has no sign; tiny numbers are zero.
        {-0.001, Fmt(2, NFMT_FIXED), "0.00"},
        {1e-9, Fmt(8, NFMT_GENERAL), "0"},
        // Large numbers and many digits.
        {1e20, Fmt(2, NFMT_GENERAL), "1E+20"},
        {1e20, Fmt(2, NFMT_FIXED), "1.00E+20"},
        {123456789012.25, Fmt(99, NFMT_FIXED), "123456789012.250000000000000"},
    };
    for (const OutputCase &c : cases)
        EXPECT_EQ(Text(c.value, &c.fmt), c.text) << c.value;
}

TEST(NumberText, WithoutAFormatTheShortestExactText) {
    const struct {
        double value;
        const char *text;
    } cases[] = {{0.1, "0.1"},
                 {-0.0, "0"},
                 {1e21, "1E+21"},
                 {-2.5e-7, "-2.5E-07"},
                 {1.0 / 3, "0.3333333333333333"},
                 {123456789012345680000.0, "1.2345678901234568E+20"},
                 {std::numeric_limits<double>::max(), "1.7976931348623157E+308"},
                 {std::numeric_limits<double>::denorm_min(), "5E-324"}};
    for (const auto &c : cases) {
        EXPECT_EQ(Text(c.value, nullptr), c.text);
        double back = 0;
        ASSERT_EQ(Read(c.text, &back), NOERROR) << c.text;
        EXPECT_EQ(back, c.value) << c.text;
    }
}

TEST(NumberText, OtherSettings) {
    INTLFORMAT intl;
    ASSERT_EQ(OSGetIntlSettings(&intl, sizeof intl), NOERROR);
    intl.Flags = (intl.Flags & ~INTL_LEADING_ZERO) | INTL_CURRENCY_AFTER | INTL_CURRENCY_SPACE;
    std::memcpy(intl.DecimalString, ",\0\0\0", 5);
    std::memcpy(intl.ThousandString, ".\0\0\0", 5);
    std::memcpy(intl.CurrencyString, "EUR\0", 5);
    const OutputCase cases[] = {
        {1234.5, Fmt(2, NFMT_FIXED, NATTR_PUNCTUATED), "1.234,50"},
        {-1234.5, Fmt(2, NFMT_CURRENCY, NATTR_PUNCTUATED), "-1.234,50 EUR"},
        {0.5, Fmt(2, NFMT_GENERAL), ",5"},
        {-0.5, Fmt(1, NFMT_FIXED), "-,5"},
        {1234.5, Fmt(2, NFMT_SCIENTIFIC), "1,23E+03"},
    };
    for (const OutputCase &c : cases) {
        std::string text = Text(c.value, &c.fmt, &intl);
        EXPECT_EQ(text, c.text);
        double back = 0;
        ASSERT_EQ(Read(text, &back, &intl), NOERROR) << text;
        EXPECT_EQ(Text(back, &c.fmt, &intl), text);
    }
}

TEST(NumberText, EveryFormatReadsBack) {
    const double values[] = {0, 1, -1, 0.5, 1234.5678, -98765.4321, 1e-5, 3e14, -7.25e9};
    for (BYTE kind = NFMT_GENERAL; kind <= NFMT_CURRENCY; ++kind)
        for (BYTE attributes = 0; attributes < 16; ++attributes)
            for (BYTE digits : {0, 2, 8}) {
                NFMT fmt = Fmt(digits, kind, attributes);
                for (double value : values) {
                    std::string text = Text(value, &fmt);
                    double back = 0;
                    ASSERT_EQ(Read(text, &back), NOERROR) << text;
                    // The text read back gives the same text again.
                    EXPECT_EQ(Text(back, &fmt), text) << value;
                    // Within half a unit of the last digit shown.
                    double unit = std::pow(10.0, -digits);
                    double tolerance = kind == NFMT_SCIENTIFIC ? std::fabs(value) * unit : unit;
                    EXPECT_NEAR(back, value, tolerance * 0.5000001) << text;
                }
            }
}

TEST(NumberText, InputForms) {
    const struct {
        const char *text;
        double value;
    } cases[] = {{"1234.5", 1234.5},
                 {"  -1,234.50 ", -1234.5},
                 {"$1,234.50", 1234.5},
                 {"-$5", -5},
                 {"$-5", -5},
                 {"($5.00)", -5},
                 {"(5)", -5},
                 {"25.6%", 0.256},
                 {"1.5E+3", 1500},
                 {"1e-2", 0.01},
                 {".5", 0.5},
                 {"5.", 5},
                 {"+7", 7},
                 {"0", 0},
                 {"1 $", 1},
                 {"007", 7}};
    for (const auto &c : cases) {
        double value = -1;
        EXPECT_EQ(Read(c.text, &value), NOERROR) << c.text;
        EXPECT_DOUBLE_EQ(value, c.value) << c.text;
    }
}

TEST(NumberText, PointerStopsAfterTheNumber) {
    const struct {
        const char *text;
        size_t stop;
        double value;
    } cases[] = {{"12abc", 2, 12}, {"1e", 1, 1}, {"1.5E+", 3, 1.5},
                 {"3 , 4", 2, 3},  {"1,", 1, 1}, {"9 %", 3, 0.09}};
    for (const auto &c : cases) {
        std::string text = c.text;
        char *p = &text[0];
        double value = 0;
        ASSERT_EQ(ConvertTextToFLOAT(nullptr, nullptr, &p, static_cast<WORD>(text.size()), &value), NOERROR)
            << c.text;
        EXPECT_EQ(static_cast<size_t>(p - &text[0]), c.stop) << c.text;
        EXPECT_DOUBLE_EQ(value, c.value) << c.text;
    }
    // The length given ends the text; nothing past it is read.
    std::unique_ptr<char[]> digits(new char[3]);
    std::memcpy(digits.get(), "123", 3);
    char *p = digits.get();
    double value = 0;
    ASSERT_EQ(ConvertTextToFLOAT(nullptr, nullptr, &p, 3, &value), NOERROR);
    EXPECT_EQ(value, 123);
    EXPECT_EQ(p, digits.get() + 3);
}

TEST(NumberText, RefusesWhatIsNotANumber) {
    for (const char *text :
         {"", "  ", "abc", "-", "$", "(5", "1e999", "-1e400", ".", "E5", "%", ",5", "--5"}) {
        std::string copy = text;
        char *p = &copy[0];
        double value = 42;
        EXPECT_EQ(ConvertTextToFLOAT(nullptr, nullptr, &p, static_cast<WORD>(copy.size()), &value),
                  ERR_NOT_A_NUMBER)
            << '"' << text << '"';
        EXPECT_EQ(p, &copy[0]) << text;
        EXPECT_EQ(value, 42) << text;
    }
    char buf[40];
    for (double bad :
         {std::nan(""), std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()})
        EXPECT_EQ(ConvertFLOATToText(nullptr, nullptr, &bad, buf, sizeof buf, nullptr), ERR_NOT_A_NUMBER);
    double huge = 1e307;
    NFMT percent = Fmt(2, NFMT_FIXED, NATTR_PERCENT);
    EXPECT_EQ(ConvertFLOATToText(nullptr, &percent, &huge, buf, sizeof buf, nullptr), ERR_NOT_A_NUMBER)
        << "a percentage beyond the doubles";
    NFMT unknown = Fmt(2, 4);
    double one = 1;
    EXPECT_EQ(ConvertFLOATToText(nullptr, &unknown, &one, buf, sizeof buf, nullptr), ERR_NUMBER_FORMAT);
    EXPECT_EQ(ConvertFLOATToText(nullptr, nullptr, nullptr, buf, sizeof buf, nullptr), ERR_BAD_PARAMETER);
    EXPECT_EQ(ConvertTextToFLOAT(nullptr, nullptr, nullptr, 1, &one), ERR_BAD_PARAMETER);
}

TEST(NumberText, NeverWritesPastTheBuffer) {
    // The longest texts of a 40-byte field still fit it.
    double big = -999999999999999.9;
    NFMT widest = Fmt(15, NFMT_CURRENCY, NATTR_PUNCTUATED | NATTR_PARENTHESES);
    char forty[40];
    WORD len = 0;
    EXPECT_EQ(ConvertFLOATToText(nullptr, &widest, &big, forty, sizeof forty, &len), NOERROR);
    EXPECT_LE(len, 40);

    double value = 1234.5;
    NFMT fmt = Fmt(2, NFMT_FIXED);
    const std::string text = "1234.50";
    for (WORD size = 0; size <= text.size() + 1; ++size) {
        std::unique_ptr<char[]> buf(new char[size + 1]);
        std::memset(buf.get(), 'x', size + 1);
        STATUS status = ConvertFLOATToText(nullptr, &fmt, &value, buf.get(), size, &len);
        EXPECT_EQ(status, size >= text.size() ? NOERROR : ERR_BUFFER_TOO_SMALL) << size;
        EXPECT_EQ(buf[size], 'x') << "byte past the buffer written, size " << size;
        std::memset(buf.get(), 'x', size + 1);
        status = ConvertFLOATToText(nullptr, &fmt, &value, buf.get(), size, nullptr);
        EXPECT_EQ(status, size > text.size() ? NOERROR : ERR_BUFFER_TOO_SMALL) << size;
        EXPECT_EQ(buf[size], 'x') << "byte past the buffer written, size " << size;
    }
}

} // namespace
