// Arbitrary input: random texts, stamps, settings records and arguments
// never crash a conversion, never write past the buffer, and every success
// is consistent.
#include <cstring>
#include <memory>
#include <random>

#include "time_helpers.h"

using namespace timetest;

namespace {

// Texts made of the characters the parsers look at, so that many get far.
std::string RandomText(std::mt19937 &rng) {
    static const char kAlphabet[] = "0123456789/:.,-+ T Z AMPM$%()Ee\t\x01\x80UTCGMTodayx";
    // The bounds are inclusive and sizeof counts the terminator, so sizeof kAlphabet - 2 is the
    // index of the last real character. Lengths start at 0, so empty texts occur too.
    std::uniform_int_distribution<int> length(0, 30), pick(0, sizeof kAlphabet - 2);
    std::string text;
    for (int i = length(rng); i > 0; --i)
        text += kAlphabet[pick(rng)];
    return text;
}

TEST(Robustness, RandomTextsParseOrFailCleanly) {
    ScopedTZ tz("America/New_York");
    // The fixed seed brings a failing text back on the next run.
    std::mt19937 rng(20260101);
    for (int i = 0; i < 20000; ++i) {
        std::string text = RandomText(rng);
        // An exact-size copy without a terminator: nothing past it is read.
        std::unique_ptr<char[]> copy(new char[text.size() + 1]);
        std::memcpy(copy.get(), text.data(), text.size());
        char *p = copy.get();
        TIMEDATE td = Stamp(1, 2);
        STATUS status = ConvertTextToTIMEDATE(nullptr, nullptr, &p, static_cast<WORD>(text.size()), &td);
        if (status == NOERROR) {
            // Success means the whole text was read; a date followed by leftovers has to fail
            // instead.
            EXPECT_EQ(p, copy.get() + text.size()) << text;
            char buf[80];
            // Whatever the parser accepts must also be printable. Without a length pointer, the 80
            // bytes have to hold the text and its terminator.
            EXPECT_EQ(ConvertTIMEDATEToText(nullptr, nullptr, &td, buf, sizeof buf, nullptr), NOERROR)
                << text;
        } else {
            EXPECT_EQ(status, ERR_TIME_TEXT) << text;
            EXPECT_EQ(p, copy.get());
        }
        // A successful date conversion has moved p, so it goes back to the start before the same
        // bytes are tried as a number.
        p = copy.get();
        double value = 0;
        status = ConvertTextToFLOAT(nullptr, nullptr, &p, static_cast<WORD>(text.size()), &value);
        if (status == NOERROR) {
            // Unlike the date parser, this one may stop before the end, but it has to take at
            // least one character.
            EXPECT_GT(p, copy.get()) << text;
            EXPECT_LE(p, copy.get() + text.size()) << text;
        } else {
            EXPECT_EQ(status, ERR_NOT_A_NUMBER) << text;
        }
    }
}

TEST(Robustness, RandomStampsSettingsAndFormatsStayInTheBuffer) {
    ScopedTZ tz("Europe/Berlin");
    std::mt19937 rng(77);
    std::uniform_int_distribution<DWORD> word;
    std::uniform_int_distribution<int> byte(0, 255), small(0, 6);
    for (int i = 0; i < 20000; ++i) {
        // The remainder runs from 0 to TIMEDATE_TICKS_PER_DAY + 1, so the first two time words
        // past the end of the day turn up as well.
        TIMEDATE td = Stamp(word(rng) % (TIMEDATE_TICKS_PER_DAY + 2), word(rng));
        if (small(rng) == 0)
            td.Innards[0] = TIMEDATE_WILDCARD;
        if (small(rng) == 0)
            td.Innards[1] = TIMEDATE_WILDCARD;
        INTLFORMAT intl;
        for (size_t k = 0; k < sizeof intl; ++k)
            reinterpret_cast<BYTE *>(&intl)[k] = static_cast<BYTE>(byte(rng));
        // The remainders keep the codes within their ranges, because ERR_TIME_FORMAT is not among
        // the statuses accepted below.
        TFMT fmt{static_cast<BYTE>(small(rng)), static_cast<BYTE>(small(rng) % 4),
                 static_cast<BYTE>(small(rng) % 3), static_cast<BYTE>(small(rng) % 5)};
        char buf[81];
        // The conversion is told of 80 bytes, so this 81st one must keep its mark.
        buf[80] = 'x';
        WORD len = 0;
        STATUS status = ConvertTIMEDATEToText(&intl, &fmt, &td, buf, 80, &len);
        EXPECT_EQ(buf[80], 'x');
        if (status == NOERROR) {
            EXPECT_LE(len, 80);
        } else {
            EXPECT_TRUE(status == ERR_TIME_RANGE || status == ERR_BUFFER_TOO_SMALL) << status;
        }
        double value;
        // The stamp's bits serve as a random double, which can be a NaN or an infinity; hence
        // ERR_NOT_A_NUMBER is an accepted answer.
        std::memcpy(&value, &td, sizeof value);
        NFMT nfmt{static_cast<BYTE>(byte(rng)), static_cast<BYTE>(small(rng) % 4),
                  static_cast<BYTE>(byte(rng)), 0};
        char number[41];
        number[40] = 'x';
        status = ConvertFLOATToText(&intl, &nfmt, &value, number, 40, &len);
        EXPECT_EQ(number[40], 'x');
        EXPECT_TRUE(status == NOERROR || status == ERR_NOT_A_NUMBER || status == ERR_BUFFER_TOO_SMALL)
            << status;
    }
}

TEST(Robustness, RandomArithmeticKeepsStampsValid) {
    ScopedTZ tz("America/New_York");
    std::mt19937 rng(5);
    // Default-constructed, any draws from 0 to 2147483647; negative amounts come from modest.
    std::uniform_int_distribution<int32_t> any, modest(-100000, 100000);
    for (int i = 0; i < 5000; ++i) {
        // Days stop at 28 so that the date exists in each month.
        TIMEDATE td = Utc(2026, 1 + i % 12, 1 + i % 28, i % 24);
        TIMEDATE before = td;
        bool wild = i % 2 == 0;
        STATUS status = wild ? TimeDateAdjust(&td, any(rng), any(rng), any(rng), any(rng), any(rng), any(rng))
                             : TimeDateAdjust(&td, modest(rng), modest(rng), modest(rng), modest(rng),
                                              modest(rng) / 100, modest(rng) / 1000);
        if (status != NOERROR) {
            EXPECT_TRUE(Same(td, before));
            continue;
        }
        EXPECT_LT(td.Innards[0], TIMEDATE_TICKS_PER_DAY);
        // Day number 0x00FFFFFF belongs to the maximum special, so arithmetic on an ordinary stamp
        // must stay below it.
        EXPECT_LT(Jdn(td), 0x00FFFFFFu);
        TIME t{};
        t.GM = td;
        EXPECT_FALSE(TimeGMToLocal(&t));
    }
}

} // namespace
