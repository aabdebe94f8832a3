// IntlTextCompare: root collation with the accent and case flags.
#include "charset_util.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

using namespace charset;

namespace {

// Only the direction of a comparison is compared here, so any negative or positive result is
// reduced to -1 or 1. That lets a result be matched against a table of -1, 0 and 1, or negated and
// compared with its mirror.
int Sign(int v) {
    return v < 0 ? -1 : v > 0 ? 1 : 0;
}

// Converts both native texts to OMBCS first, then passes their exact byte lengths, so the
// comparison does not depend on a terminator. The lengths are narrowed to WORD, so texts must stay
// short enough for 16 bits.
int Compare(const std::string &nativeA, const std::string &nativeB, DWORD flags) {
    const std::string a = ToOmbcs(nativeA), b = ToOmbcs(nativeB);
    return Sign(IntlTextCompare(a.data(), WORD(a.size()), b.data(), WORD(b.size()), flags));
}

TEST(CollateTest, FlagsDecideWhatCounts) {
    const struct {
        const char *a;
        const char *b;
        int expected[4]; // by flags 0, 1 (accents), 2 (case), 3 (both)
    } cases[] = {
        {"abc", "ABC", {0, 0, -1, -1}},
        {"resume", "r\u00e9sum\u00e9", {0, -1, 0, -1}},
        {"Resume", "r\u00e9sum\u00e9", {0, -1, 1, -1}}, // accents outrank case
        {"a", "b", {-1, -1, -1, -1}},
        {"b", "a", {1, 1, 1, 1}},
        {"e", "\u00e9", {0, -1, 0, -1}},
        {"\u00e9", "f", {-1, -1, -1, -1}},
        {"Re: ", "RE: ", {0, 0, -1, -1}},
        {"stra\u00dfe", "strasse", {0, 1, 0, 1}},
        {"", "a", {-1, -1, -1, -1}},
        {"\U0001F600", "\U0001F600", {0, 0, 0, 0}},
        {"10", "9", {-1, -1, -1, -1}}, // root collation compares digits as text
    };
    for (const auto &c : cases) {
        // The loop value is both the flags argument and the index into expected, so the columns
        // must stay in numeric flag order.
        for (DWORD flags = 0; flags < 4; ++flags)
            EXPECT_EQ(Compare(c.a, c.b, flags), c.expected[flags])
                << c.a << " / " << c.b << " flags " << flags;
    }
}

TEST(CollateTest, ByteEqualTextsCompareEqualAndLengthsAreExact) {
    const std::string a = ToOmbcs("Caf\u00e9 au lait");
    for (DWORD flags = 0; flags < 4; ++flags)
        EXPECT_EQ(IntlTextCompare(a.data(), WORD(a.size()), a.data(), WORD(a.size()), flags), 0);
    // An exact length compares just those bytes; NLS_NULLTERM stops at the NUL.
    EXPECT_EQ(IntlTextCompare("abcdef", 3, "abc", 3, 3), 0);
    // The literals differ only after the embedded NUL, so a result of 0 means that "def" took no
    // part.
    EXPECT_EQ(IntlTextCompare("abc\0def", NLS_NULLTERM, "abc", NLS_NULLTERM, 3), 0);
    EXPECT_LT(IntlTextCompare("abc", 3, "abcd", 4, 3), 0);
    EXPECT_EQ(IntlTextCompare(nullptr, 0, "", 0, 0), 0);
    EXPECT_LT(IntlTextCompare(nullptr, 0, "a", 1, 0), 0);
}

TEST(CollateTest, StrayBytesCompareAsLatin1) {
    // A stray 0xE9 is the Latin-1 e acute, so it sorts with e, not after z.
    const std::string stray = B({'c', 'a', 'f', 0xE9});
    const std::string proper = ToOmbcs("caf\u00e9");
    // Flags 3 make accents and case count, yet one stray byte must equal the two-byte form of the
    // same letter.
    EXPECT_EQ(IntlTextCompare(stray.data(), WORD(stray.size()), proper.data(), WORD(proper.size()), 3), 0);
    EXPECT_LT(IntlTextCompare(stray.data(), WORD(stray.size()), "cafz", 4, 0), 0);
}

TEST(CollateTest, ThreadsCompareConcurrently) {
    std::vector<std::thread> threads;
    // Each thread writes only its own slot, so no lock is needed.
    std::vector<int> failures(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t, &failures] {
            for (int i = 0; i < 500; ++i) {
                // Threads at the same i use different flags: for i = 0 they take 0, 1, 2 and 3.
                const DWORD flags = DWORD((t + i) & 3);
                if (Compare("abc", "ABC", flags) != ((flags & 2) ? -1 : 0) ||
                    Compare("e", "\u00e9", flags) != ((flags & 1) ? -1 : 0))
                    ++failures[size_t(t)];
            }
        });
    }
    // Joining comes before the read of failures, and keeps the captured vector alive while threads
    // use it.
    for (std::thread &th : threads)
        th.join();
    EXPECT_EQ(failures, std::vector<int>(4, 0));
}

TEST(CollateTest, RandomBytesNeverCrashAndOrderIsAntisymmetric) {
    std::mt19937 rng(31337);
    for (int round = 0; round < 2000; ++round) {
        const std::string a = RandomBytes(rng, 24), b = RandomBytes(rng, 24);
        // The extra byte keeps the allocation non-empty for an empty text. It is never set, so no
        // terminator can be relied on.
        std::unique_ptr<char[]> ea(new char[a.size() + 1]), eb(new char[b.size() + 1]);
        std::memcpy(ea.get(), a.data(), a.size());
        std::memcpy(eb.get(), b.data(), b.size());
        const DWORD flags = DWORD(round & 3);
        const int ab = Sign(IntlTextCompare(ea.get(), WORD(a.size()), eb.get(), WORD(b.size()), flags));
        const int ba = Sign(IntlTextCompare(eb.get(), WORD(b.size()), ea.get(), WORD(a.size()), flags));
        // Swapping the arguments must flip the sign, and equal texts must give 0 both ways.
        ASSERT_EQ(ab, -ba) << Hex(a) << " / " << Hex(b);
    }
}

} // namespace
