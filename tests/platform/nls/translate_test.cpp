// OSTranslate: byte forms, round trips, invalid input, UTF-16 modes, output
// bounds, case and accent conversion, and random input.
#include "charset_util.h"
#include "nls/fastpath.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

using namespace charset;

namespace {

// Native (UTF-8) text and its exact OMBCS form.
struct FormCase {
    const char *what;
    std::string native;
    std::string ombcs;
};

std::vector<FormCase> FormCases() {
    return {
        {"letters", "Az~", "Az~"},
        {"space and DEL", B({0x20, 0x7F}), B({0x20, 0x7F})},
        {"tab, line feed, carriage return", "\t\n\r", "\t\n\r"},
        {"NUL", B({0x00}), B({0x00})},
        {"U+0001", B({0x01}), B({0x10, 0x80, 0x81})},
        {"U+000B", B({0x0B}), B({0x10, 0x80, 0x8B})},
        {"U+001F", B({0x1F}), B({0x10, 0x80, 0x9F})},
        {"U+0080", Utf8(0x80), B({0x01, 0x80})},
        {"e acute", Utf8(0xE9), B({0x01, 0xE9})},
        {"U+00FF", Utf8(0xFF), B({0x01, 0xFF})},
        {"U+0100", Utf8(0x100), B({0x10, 0x82, 0x80})},
        {"euro", Utf8(0x20AC), B({0x10, 0xC1, 0xAC})},
        {"U+4000", Utf8(0x4000), B({0x11, 0x80, 0x80})},
        {"U+FFFF", Utf8(0xFFFF), B({0x13, 0xFF, 0xFF})},
        {"U+10000", Utf8(0x10000), B({0x14, 0x84, 0x80, 0x80})},
        {"emoji", Utf8(0x1F600), B({0x14, 0x87, 0xEC, 0x80})},
        {"U+10FFFF", Utf8(0x10FFFF), B({0x14, 0xC3, 0xFF, 0xFF})},
        {"mixed", "a" + Utf8(0xE9) + Utf8(0x20AC) + Utf8(0x1F600),
         B({'a', 0x01, 0xE9, 0x10, 0xC1, 0xAC, 0x14, 0x87, 0xEC, 0x80})},
    };
}

TEST(TranslateTest, ByteFormsBothWays) {
    for (const FormCase &c : FormCases()) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Hex(ToOmbcs(c.native)), Hex(c.ombcs));
        EXPECT_EQ(Hex(ToNative(c.ombcs)), Hex(c.native));
        // The external byte modes are the same conversions.
        EXPECT_EQ(Hex(Translate(OS_TRANSLATE_EXTERNAL_TO_OMBCS, c.native)), Hex(c.ombcs));
        EXPECT_EQ(Hex(Translate(OS_TRANSLATE_OMBCS_TO_EXTERNAL, c.ombcs)), Hex(c.native));
    }
}

TEST(TranslateTest, RoundTripsEveryKindOfCharacter) {
    std::string controls;
    for (int b = 0; b < 0x20; ++b)
        controls.push_back(char(b));
    controls.push_back(0x7F);
    const std::string texts[] = {
        "The quick brown fox jumps over the lazy dog 0123456789 !\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~",
        Utf8(0xC0) + Utf8(0xE9) + Utf8(0xDF) + Utf8(0xF1) + Utf8(0xFF) + Utf8(0xA0) + Utf8(0x80),
        Utf8(0x3A9) + Utf8(0x416) + Utf8(0x5D0) + Utf8(0x4E2D) + Utf8(0xAC00) + Utf8(0x20AC) + Utf8(0xFFFD),
        Utf8(0x10000) + Utf8(0x1F600) + Utf8(0x20000) + Utf8(0x10FFFF),
        controls,
    };
    for (const std::string &t : texts) {
        SCOPED_TRACE(Hex(t));
        const std::string ombcs = ToOmbcs(t);
        EXPECT_EQ(Hex(ToNative(ombcs)), Hex(t));
        // No character has a NUL or line feed after its first byte, so these
        // bytes of the OMBCS form are exactly those of the native text.
        EXPECT_EQ(std::count(ombcs.begin(), ombcs.end(), '\0'), std::count(t.begin(), t.end(), '\0'));
        EXPECT_EQ(std::count(ombcs.begin(), ombcs.end(), '\n'), std::count(t.begin(), t.end(), '\n'));
    }
}

TEST(TranslateTest, RandomCodePointsRoundTrip) {
    std::mt19937 rng(1234);
    std::uniform_int_distribution<uint32_t> plane(0, 3), cp16(0, 0xFFFF), cpAll(0x10000, 0x10FFFF);
    for (int round = 0; round < 200; ++round) {
        std::string text;
        for (int i = 0; i < 40; ++i) {
            uint32_t cp = plane(rng) == 0 ? cpAll(rng) : cp16(rng);
            if (cp >= 0xD800 && cp <= 0xDFFF)
                cp = 'x';
            text += Utf8(cp);
        }
        ASSERT_EQ(Hex(ToNative(ToOmbcs(text))), Hex(text));
    }
}

TEST(TranslateTest, InvalidNativeBytesAreLatin1) {
    const struct {
        const char *what;
        std::string native;
        std::string ombcs;
    } cases[] = {
        {"Latin-1 byte", B({'a', 0xE9, 'b'}), B({'a', 0x01, 0xE9, 'b'})},
        {"cut sequence at the end", B({'a', 0xC3}), B({'a', 0x01, 0xC3})},
        {"cut three-byte sequence", B({0xE2, 0x82, 'x'}), B({0x01, 0xE2, 0x01, 0x82, 'x'})},
        {"overlong slash", B({0xC0, 0xAF}), B({0x01, 0xC0, 0x01, 0xAF})},
        {"encoded surrogate", B({0xED, 0xA0, 0x80}), B({0x01, 0xED, 0x01, 0xA0, 0x01, 0x80})},
        {"above U+10FFFF", B({0xF4, 0x90, 0x80, 0x80}), B({0x01, 0xF4, 0x01, 0x90, 0x01, 0x80, 0x01, 0x80})},
        {"stray continuation", B({0x80}), B({0x01, 0x80})},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Hex(ToOmbcs(c.native)), Hex(c.ombcs));
    }
}

TEST(TranslateTest, BytesThatStartNoValidOmbcsSequenceAreLatin1) {
    const struct {
        const char *what;
        std::string ombcs;
        std::string native;
    } cases[] = {
        {"lone high byte", B({0xE9}), Utf8(0xE9)},
        {"0x01 without its byte", B({0x01, 'A'}), B({0x01, 'A'})},
        {"0x01 at the end", B({'x', 0x01}), B({'x', 0x01})},
        {"three-byte form of a one-byte character", B({0x10, 0x80, 0xC1}),
         B({0x10}) + Utf8(0x80) + Utf8(0xC1)},
        {"three-byte form of a Latin-1 character", B({0x10, 0x81, 0xE9}),
         B({0x10}) + Utf8(0x81) + Utf8(0xE9)},
        {"lead byte cut short", B({0x13, 0xFF}), B({0x13}) + Utf8(0xFF)},
        {"four-byte form below U+10000", B({0x14, 0x80, 0x80, 0x80}),
         B({0x14}) + Utf8(0x80) + Utf8(0x80) + Utf8(0x80)},
        {"four-byte form above U+10FFFF", B({0x14, 0xC4, 0x80, 0x80}),
         B({0x14}) + Utf8(0xC4) + Utf8(0x80) + Utf8(0x80)},
        {"unused lead byte", B({0x02, 0x15, 0x1F}), B({0x02, 0x15, 0x1F})},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Hex(ToNative(c.ombcs)), Hex(c.native));
    }
}

TEST(TranslateTest, Utf16ModesWithSurrogates) {
    const std::string emoji = B({0x14, 0x87, 0xEC, 0x80});
    const std::string loneHigh = B({0x13, 0xB0, 0xBD}); // U+D83D
    const std::string loneLow = B({0x13, 0xBC, 0x80});  // U+DE00
    const std::string replacement = Utf8(0xFFFD);

    // Units to OMBCS: a pair is one four-byte character, a lone half three bytes.
    EXPECT_EQ(Hex(Translate(OS_TRANSLATE_UNICODE_TO_OMBCS, U16({'a', 0xE9, 0x20AC, 0xD83D, 0xDE00}))),
              Hex(B({'a', 0x01, 0xE9, 0x10, 0xC1, 0xAC}) + emoji));
    EXPECT_EQ(Hex(Translate(OS_TRANSLATE_UNICODE_TO_OMBCS, U16({0xD83D, 'x'}))), Hex(loneHigh + "x"));
    EXPECT_EQ(Hex(Translate(OS_TRANSLATE_UNICODE_TO_OMBCS, U16({0xDE00, 0xD83D}))), Hex(loneLow + loneHigh));

    // OMBCS to units, two bytes each; lone halves come back as they went in.
    EXPECT_EQ(Hex(Translate(OS_TRANSLATE_OMBCS_TO_UNICODE, "a" + emoji)), Hex(U16({'a', 0xD83D, 0xDE00})));
    EXPECT_EQ(Hex(Translate(OS_TRANSLATE_OMBCS_TO_UNICODE, loneLow + "x")), Hex(U16({0xDE00, 'x'})));

    // A pair converted in two calls (split between its halves) meets again on output.
    const std::string halves = Translate(OS_TRANSLATE_UNICODE_TO_OMBCS, U16({0xD83D})) +
                               Translate(OS_TRANSLATE_UNICODE_TO_OMBCS, U16({0xDE00}));
    EXPECT_EQ(Hex(halves), Hex(loneHigh + loneLow));
    EXPECT_EQ(Hex(ToNative(halves)), Hex(Utf8(0x1F600)));
    EXPECT_EQ(Hex(Translate(OS_TRANSLATE_OMBCS_TO_UNICODE, halves)), Hex(U16({0xD83D, 0xDE00})));

    // A lone half has no UTF-8 form: it becomes U+FFFD in native text.
    EXPECT_EQ(Hex(ToNative(loneHigh + "x" + loneLow)), Hex(replacement + "x" + replacement));

    // An odd trailing byte of unit input is not half a unit.
    std::string odd = U16({'a'}) + "b";
    EXPECT_EQ(Translate(OS_TRANSLATE_UNICODE_TO_OMBCS, odd), "a");
}

TEST(TranslateTest, Utf16RoundTripOfRandomUnits) {
    std::mt19937 rng(99);
    std::uniform_int_distribution<int> unit(0, 0xFFFF), kind(0, 3);
    for (int round = 0; round < 200; ++round) {
        std::string units;
        for (int i = 0; i < 30; ++i) {
            int u = unit(rng);
            if (kind(rng) == 0)
                u = 0xD800 + (u & 0x7FF); // many surrogates, paired or not
            const uint16_t w = uint16_t(u);
            units.append(reinterpret_cast<const char *>(&w), 2);
        }
        const std::string ombcs = Translate(OS_TRANSLATE_UNICODE_TO_OMBCS, units);
        ASSERT_LE(ombcs.size(), units.size() / 2 * 3);
        ASSERT_EQ(Hex(Translate(OS_TRANSLATE_OMBCS_TO_UNICODE, ombcs)), Hex(units));
    }
}

// The OMBCS form of one code point, written out from the byte-form rules.
std::string ReferenceOmbcs(uint32_t cp) {
    if (cp == 0 || cp == 9 || cp == 10 || cp == 13 || (cp >= 0x20 && cp <= 0x7F))
        return std::string(1, char(cp));
    if (cp >= 0x80 && cp <= 0xFF)
        return B({0x01, int(cp)});
    if (cp <= 0xFFFF)
        return B({0x10 + int(cp >> 14), 0x80 | int((cp >> 7) & 0x7F), 0x80 | int(cp & 0x7F)});
    return B({0x14, 0x80 | int((cp >> 14) & 0x7F), 0x80 | int((cp >> 7) & 0x7F), 0x80 | int(cp & 0x7F)});
}

// Long texts, mostly ASCII prose with Latin-1 and other characters mixed in,
// as the block-wise fast path sees them: every alignment, every kind of
// character next to a block edge, and rooms that end anywhere.
TEST(TranslateTest, LongMixedTextsMatchTheByteForms) {
    std::mt19937 rng(2024);
    std::uniform_int_distribution<int> kind(0, 99);
    std::uniform_int_distribution<uint32_t> ascii(0x20, 0x7E), latin1(0x80, 0xFF), control(0, 0x1F),
        bmp(0x100, 0xFFFF), astral(0x10000, 0x10FFFF);
    for (int round = 0; round < 400; ++round) {
        const int length = std::uniform_int_distribution<int>(1, 300)(rng);
        std::string native, ombcs;
        std::vector<size_t> boundaries{0}; // OMBCS length after each character
        for (int i = 0; i < length; ++i) {
            const int k = kind(rng);
            uint32_t cp = k < 70   ? ascii(rng)
                          : k < 75 ? '\n'
                          : k < 90 ? latin1(rng)
                          : k < 94 ? control(rng)
                          : k < 98 ? bmp(rng)
                                   : astral(rng);
            if (cp >= 0xD800 && cp <= 0xDFFF)
                cp = 0xC0;
            native += Utf8(cp);
            ombcs += ReferenceOmbcs(cp);
            boundaries.push_back(ombcs.size());
        }
        ASSERT_EQ(Hex(ToOmbcs(native)), Hex(ombcs));
        ASSERT_EQ(Hex(ToNative(ombcs)), Hex(native));
        WORD chars = 0;
        ASSERT_EQ(NLS_string_chars(ombcs.data(), WORD(ombcs.size()), &chars, OSGetOMBCSCLS()), 0);
        ASSERT_EQ(chars, length);
        const size_t room = std::uniform_int_distribution<size_t>(0, ombcs.size())(rng);
        size_t expected = 0;
        for (size_t b : boundaries)
            if (b <= room)
                expected = b;
        ASSERT_EQ(Hex(TranslateInto(OS_TRANSLATE_NATIVE_TO_OMBCS, native, room).text),
                  Hex(ombcs.substr(0, expected)));
    }
}

// Any bytes: converting the whole equals converting the pieces between the
// bytes below 0x80 (each starts a character in both forms), which are short
// enough to go character by character.
TEST(TranslateTest, RandomBytesConvertAsTheirPieces) {
    std::mt19937 rng(5150);
    for (int round = 0; round < 1500; ++round) {
        std::string in = RandomBytes(rng, 200);
        for (WORD mode : {OS_TRANSLATE_NATIVE_TO_OMBCS, OS_TRANSLATE_OMBCS_TO_NATIVE}) {
            std::string pieces;
            size_t from = 0;
            for (size_t i = 1; i <= in.size(); ++i) {
                // 0x13 may be the second half of a surrogate pair, which joins the first on output.
                const bool cut = i == in.size() || (uint8_t(in[i]) < 0x80 && in[i] != 0x13);
                if (cut) {
                    pieces += Translate(mode, in.substr(from, i - from));
                    from = i;
                }
            }
            ASSERT_EQ(Hex(Translate(mode, in)), Hex(pieces)) << "mode " << mode << " input " << Hex(in);
        }
    }
}

// Every room from 0 to beyond the full output: the output is the longest
// whole-character prefix that fits, terminated when room is left.
TEST(TranslateTest, OutputIsCutAtCharacterBoundaries) {
    const std::string native = "a" + Utf8(0xE9) + Utf8(0x20AC) + Utf8(0x1F600) + "z";
    const std::string ombcs = ToOmbcs(native);
    const struct {
        WORD mode;
        std::string in;
        std::vector<size_t> boundaries; // byte lengths of the whole-character prefixes of the output
    } cases[] = {
        {OS_TRANSLATE_NATIVE_TO_OMBCS, native, {0, 1, 3, 6, 10, 11}},
        {OS_TRANSLATE_OMBCS_TO_NATIVE, ombcs, {0, 1, 3, 6, 10, 11}},
        {OS_TRANSLATE_UPPERCASE, ombcs, {0, 1, 3, 6, 10, 11}},
        {OS_TRANSLATE_OMBCS_TO_UNICODE, ombcs, {0, 2, 4, 6, 10, 12}},
        {OS_TRANSLATE_UNICODE_TO_OMBCS, U16({'a', 0xE9, 0x20AC, 0xD83D, 0xDE00, 'z'}), {0, 1, 3, 6, 10, 11}},
    };
    for (const auto &c : cases) {
        const std::string full = Translate(c.mode, c.in);
        ASSERT_EQ(full.size(), c.boundaries.back());
        for (size_t room = 0; room <= full.size() + 3; ++room) {
            SCOPED_TRACE("mode " + std::to_string(c.mode) + " room " + std::to_string(room));
            const Translated t = TranslateInto(c.mode, c.in, room);
            size_t expected = 0;
            for (size_t b : c.boundaries)
                if (b <= room)
                    expected = b;
            EXPECT_EQ(t.text.size(), expected);
            EXPECT_EQ(t.text, full.substr(0, expected));
            const size_t termBytes = c.mode == OS_TRANSLATE_OMBCS_TO_UNICODE ? 2 : 1;
            EXPECT_EQ(t.terminated, expected + termBytes <= room);
        }
    }
}

TEST(TranslateTest, EmptyInputNullPointersAndUnknownModes) {
    char out[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(OSTranslate(OS_TRANSLATE_NATIVE_TO_OMBCS, "abc", 0, out, 4), 0);
    EXPECT_EQ(out[0], '\0');
    std::memset(out, 'x', 4);
    EXPECT_EQ(OSTranslate(OS_TRANSLATE_OMBCS_TO_UNICODE, nullptr, 5, out, 4), 0);
    EXPECT_EQ(out[0], '\0');
    EXPECT_EQ(out[1], '\0');
    EXPECT_EQ(OSTranslate(OS_TRANSLATE_NATIVE_TO_OMBCS, "abc", 3, nullptr, 4), 0);
    std::memset(out, 'x', 4);
    EXPECT_EQ(OSTranslate(OS_TRANSLATE_NATIVE_TO_OMBCS, "abc", 3, out, 0), 0);
    EXPECT_EQ(out[0], 'x');
    for (WORD mode : {2, 6, 21, 25, 0xFFFF}) {
        EXPECT_EQ(OSTranslate(mode, "abc", 3, out, 4), 0) << mode;
        EXPECT_EQ(out[0], 'x') << mode;
    }
}

TEST(TranslateTest, NulInsideTheLengthIsConverted) {
    EXPECT_EQ(Hex(ToOmbcs(B({'a', 0x00, 0xC3, 0xA9}))), Hex(B({'a', 0x00, 0x01, 0xE9})));
    EXPECT_EQ(Hex(ToNative(B({'a', 0x00, 0x01, 0xE9}))), Hex(B({'a', 0x00, 0xC3, 0xA9})));
    EXPECT_EQ(Hex(Translate(OS_TRANSLATE_OMBCS_TO_UNICODE, B({'a', 0x00, 'b'}))), Hex(U16({'a', 0, 'b'})));
}

struct CaseMapping {
    const char *what;
    WORD mode;
    std::string native;
    std::string expected;
};

TEST(TranslateTest, CaseAndAccents) {
    const CaseMapping cases[] = {
        {"ASCII upper", OS_TRANSLATE_UPPERCASE, "Hello, World 42", "HELLO, WORLD 42"},
        {"ASCII lower", OS_TRANSLATE_LOWERCASE, "Hello, World 42", "hello, world 42"},
        {"Latin-1 upper", OS_TRANSLATE_UPPERCASE, "\u00e9cole \u00e0 \u00f1", "\u00c9COLE \u00c0 \u00d1"},
        {"Latin-1 lower", OS_TRANSLATE_LOWERCASE, "\u00c9COLE \u00c0 \u00d1", "\u00e9cole \u00e0 \u00f1"},
        {"y diaeresis leaves Latin-1", OS_TRANSLATE_UPPERCASE, "\u00ff", "\u0178"},
        {"sharp s keeps one character", OS_TRANSLATE_UPPERCASE, "stra\u00dfe", "STRA\u00dfE"},
        {"dotted capital I maps simply", OS_TRANSLATE_LOWERCASE, "\u0130", "i"},
        {"Greek", OS_TRANSLATE_LOWERCASE, "\u03a3\u039f\u03a6\u0399\u0391", "\u03c3\u03bf\u03c6\u03b9\u03b1"},
        {"Cyrillic", OS_TRANSLATE_UPPERCASE, "\u0436\u0443\u043a", "\u0416\u0423\u041a"},
        {"astral", OS_TRANSLATE_UPPERCASE, "\U00010428x", "\U00010400X"},
        {"astral lower", OS_TRANSLATE_LOWERCASE, "\U00010400", "\U00010428"},
        {"no case", OS_TRANSLATE_UPPERCASE, "\u4e2d\u6587 123", "\u4e2d\u6587 123"},
        {"accents", OS_TRANSLATE_REMOVE_ACCENTS, "Cr\u00e8me br\u00fbl\u00e9e", "Creme brulee"},
        {"capitals", OS_TRANSLATE_REMOVE_ACCENTS, "\u00c5NGSTR\u00d6M \u00c7A", "ANGSTROM CA"},
        {"stacked accents", OS_TRANSLATE_REMOVE_ACCENTS, "\u01d6 Vi\u1ec7t", "u Viet"},
        {"decomposed input", OS_TRANSLATE_REMOVE_ACCENTS, "e\u0301a\u0308", "ea"},
        {"lone mark", OS_TRANSLATE_REMOVE_ACCENTS, "\u0301", ""},
        {"Hangul stays whole", OS_TRANSLATE_REMOVE_ACCENTS, "\ud55c\uad6d", "\ud55c\uad6d"},
        {"no decomposition", OS_TRANSLATE_REMOVE_ACCENTS, "\u00df\u00f8\u4e2d\U0001F600",
         "\u00df\u00f8\u4e2d\U0001F600"},
        {"accent removal keeps case", OS_TRANSLATE_REMOVE_ACCENTS, "\u00c9t\u00e9", "Ete"},
    };
    for (const CaseMapping &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Hex(ToNative(Translate(c.mode, ToOmbcs(c.native)))), Hex(c.expected));
    }
}

TEST(TranslateTest, CaseOfInvalidBytesAndSurrogates) {
    // A stray byte is the Latin-1 character of its value and comes out in its proper form.
    EXPECT_EQ(Hex(Translate(OS_TRANSLATE_UPPERCASE, B({0xE9, 'a'}))), Hex(B({0x01, 0xC9, 'A'})));
    // A lone half is kept; halves that meet become one character.
    const std::string loneHigh = B({0x13, 0xB0, 0xBD});
    EXPECT_EQ(Hex(Translate(OS_TRANSLATE_LOWERCASE, loneHigh + "A")), Hex(loneHigh + "a"));
    EXPECT_EQ(Hex(Translate(OS_TRANSLATE_LOWERCASE, loneHigh + B({0x13, 0xBC, 0x80}))),
              Hex(B({0x14, 0x87, 0xEC, 0x80})));
}

// Random input to every mode, with random rooms: nothing is written past the
// room (the buffers are exactly sized for AddressSanitizer), the answer never
// exceeds the room, and the growth bounds hold.
TEST(TranslateTest, RandomInputNeverOverrunsAndRespectsBounds) {
    std::mt19937 rng(4242);
    const WORD modes[] = {0, 1, 3, 4, 5, 20, 22, 23, 24};
    for (int round = 0; round < 3000; ++round) {
        const std::string in = RandomBytes(rng, 64);
        for (WORD mode : modes) {
            const size_t room = std::uniform_int_distribution<size_t>(0, 3 * in.size() + 4)(rng);
            const Translated t = TranslateInto(mode, in, room);
            ASSERT_LE(t.text.size(), room);
        }
        // Growth: native -> OMBCS at most 3x, OMBCS -> native at most 2x,
        // one unit at most 3 bytes; a room of that size is never too small.
        ASSERT_EQ(TranslateInto(0, in, 3 * in.size()).text, ToOmbcs(in));
        ASSERT_EQ(TranslateInto(1, in, 2 * in.size()).text, ToNative(in));
        ASSERT_EQ(TranslateInto(23, in, in.size() / 2 * 3).text, Translate(23, in));
        // Converting any bytes yields text that converts back and forth unchanged.
        const std::string ombcs = ToOmbcs(in);
        ASSERT_EQ(Hex(ToOmbcs(ToNative(ombcs))), Hex(ombcs));
        const std::string native = ToNative(in);
        ASSERT_EQ(Hex(ToNative(ToOmbcs(native))), Hex(native));
    }
}

// The conversion tiers (character by character, 16-byte blocks, 64-byte
// blocks) against a reference written from the byte-form rules, on random
// texts of every length and into every room. The block tiers take whole
// runs of characters at once and leave the rest to the slow way, so their
// faults show at block edges, at the end of the input and of the room, and
// next to the characters they do not take.
using folio::nls::ConvertText;
using folio::nls::Direction;
using folio::nls::Tier;
using folio::nls::TierAvailable;

bool IsPlainCodePoint(uint32_t cp) {
    return cp == 0 || cp == 9 || cp == 10 || cp == 13 || (cp >= 0x20 && cp <= 0x7F);
}

// One UTF-8 character by the table of well-formed sequences; any other byte
// is one character, the Latin-1 character of its value.
uint32_t ReferenceDecodeUtf8(const std::string &s, size_t i, size_t *length) {
    const auto byte = [&](size_t k) { return i + k < s.size() ? uint8_t(s[i + k]) : 0; };
    const auto within = [&](size_t k, int lo, int hi) {
        return byte(k) >= lo && byte(k) <= hi && i + k < s.size();
    };
    const uint8_t b = byte(0);
    *length = 1;
    if (b >= 0xC2 && b <= 0xDF && within(1, 0x80, 0xBF)) {
        *length = 2;
        return uint32_t(b & 0x1F) << 6 | (byte(1) & 0x3F);
    }
    if (b >= 0xE0 && b <= 0xEF && within(1, b == 0xE0 ? 0xA0 : 0x80, b == 0xED ? 0x9F : 0xBF) &&
        within(2, 0x80, 0xBF)) {
        *length = 3;
        return uint32_t(b & 0x0F) << 12 | uint32_t(byte(1) & 0x3F) << 6 | (byte(2) & 0x3F);
    }
    if (b >= 0xF0 && b <= 0xF4 && within(1, b == 0xF0 ? 0x90 : 0x80, b == 0xF4 ? 0x8F : 0xBF) &&
        within(2, 0x80, 0xBF) && within(3, 0x80, 0xBF)) {
        *length = 4;
        return uint32_t(b & 0x07) << 18 | uint32_t(byte(1) & 0x3F) << 12 | uint32_t(byte(2) & 0x3F) << 6 |
               (byte(3) & 0x3F);
    }
    return b;
}

// One OMBCS character: only the canonical forms are longer than a byte.
uint32_t ReferenceDecodeOmbcs(const std::string &s, size_t i, size_t *length) {
    const auto high = [&](size_t k) { return i + k < s.size() && uint8_t(s[i + k]) >= 0x80; };
    const auto low7 = [&](size_t k) { return uint32_t(uint8_t(s[i + k]) & 0x7F); };
    const uint8_t b = uint8_t(s[i]);
    *length = 1;
    if (b == 0x01 && high(1)) {
        *length = 2;
        return uint8_t(s[i + 1]);
    }
    if (b >= 0x10 && b <= 0x13 && high(1) && high(2)) {
        const uint32_t cp = uint32_t(b - 0x10) << 14 | low7(1) << 7 | low7(2);
        if (cp >= 0x100 || (cp < 0x80 && !IsPlainCodePoint(cp))) {
            *length = 3;
            return cp;
        }
    }
    if (b == 0x14 && high(1) && high(2) && high(3)) {
        const uint32_t cp = low7(1) << 14 | low7(2) << 7 | low7(3);
        if (cp >= 0x10000 && cp <= 0x10FFFF) {
            *length = 4;
            return cp;
        }
    }
    return b;
}

// A whole conversion: the output, and its length after each character (the
// places where a smaller room cuts it).
struct Reference {
    std::string out;
    std::vector<size_t> boundaries{0};

    void Add(const std::string &c) {
        out += c;
        boundaries.push_back(out.size());
    }
    // What a room of that many bytes holds.
    std::string Within(size_t room) const {
        return out.substr(0, *(std::upper_bound(boundaries.begin(), boundaries.end(), room) - 1));
    }
};

Reference ReferenceConversion(Direction direction, const std::string &in) {
    Reference r;
    for (size_t i = 0, n; i < in.size(); i += n) {
        if (direction == Direction::Utf8ToOmbcs) {
            r.Add(ReferenceOmbcs(ReferenceDecodeUtf8(in, i, &n)));
            continue;
        }
        uint32_t cp = ReferenceDecodeOmbcs(in, i, &n);
        if (cp >= 0xD800 && cp <= 0xDBFF && i + n < in.size()) {
            size_t m;
            const uint32_t low = ReferenceDecodeOmbcs(in, i + n, &m);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                n += m;
            }
        }
        r.Add(Utf8(cp >= 0xD800 && cp <= 0xDFFF ? 0xFFFD : cp));
    }
    return r;
}

// Texts as documents hold them: prose is mostly ASCII with a sprinkling of
// everything else; dense text has mostly other characters.
enum class Profile { Prose, Dense };

uint32_t RandomCodePoint(std::mt19937 &rng, Profile profile) {
    static const uint32_t kEdges[] = {0x80,    0xBF,    0xC0,    0xFF,    0x100,    0x7FF,
                                      0x800,   0xFFF,   0x1000,  0xD7FF,  0xE000,   0xFFFF,
                                      0x10000, 0x3FFFF, 0x40000, 0xFFFFF, 0x100000, 0x10FFFF};
    const auto in = [&](uint32_t lo, uint32_t hi) {
        return std::uniform_int_distribution<uint32_t>(lo, hi)(rng);
    };
    //                       ASCII  breaks Latin-1 to U+07FF  BMP  astral control
    static const int kProse[] = {85, 89, 94, 96, 98, 99, 100};
    static const int kDense[] = {25, 28, 43, 60, 80, 90, 94};
    const int *limits = profile == Profile::Prose ? kProse : kDense;
    const int k = int(in(0, 99));
    if (k < limits[0])
        return in(0x20, 0x7F);
    if (k < limits[1])
        return in(0, 1) ? '\n' : in(0, 1) ? '\t' : '\r';
    if (k < limits[2])
        return in(0x80, 0xFF);
    if (k < limits[3])
        return in(0x100, 0x7FF);
    if (k < limits[4]) {
        const uint32_t cp = in(0x800, 0xFFFF);
        return cp >= 0xD800 && cp <= 0xDFFF ? cp - 0x1000 : cp;
    }
    if (k < limits[5])
        return in(0x10000, 0x10FFFF);
    if (k < limits[6]) {
        const uint32_t cp = in(1, 0x1F);
        return IsPlainCodePoint(cp) ? 0x0B : cp;
    }
    return kEdges[in(0, sizeof kEdges / sizeof kEdges[0] - 1)];
}

// Native text of exactly `bytes` bytes, with the odd malformed sequence; the
// cut at the end may split a character.
std::string RandomNative(std::mt19937 &rng, size_t bytes, Profile profile) {
    static const std::string kMalformed[] = {B({0x80}),
                                             B({0xBF}),
                                             B({0xC0, 0xAF}),
                                             B({0xC1, 0x81}),
                                             B({0xC3}),
                                             B({0xE2, 0x82}),
                                             B({0xF5, 0x80}),
                                             B({0xED, 0xA0, 0x80}),
                                             B({0xE0, 0x80, 0x80}),
                                             B({0xE0, 0x9F, 0xBF}),
                                             B({0xFF}),
                                             B({0xF0, 0x8F, 0xBF, 0xBF}),
                                             B({0xF4, 0x90, 0x80, 0x80})};
    std::uniform_int_distribution<int> odds(0, 29),
        which(0, int(sizeof kMalformed / sizeof kMalformed[0]) - 1);
    std::string s;
    while (s.size() < bytes)
        s += odds(rng) == 0 ? kMalformed[which(rng)] : Utf8(RandomCodePoint(rng, profile));
    s.resize(bytes);
    return s;
}

// OMBCS text of exactly `bytes` bytes, with the odd surrogate (alone or in a
// pair), non-canonical form and byte that starts no valid sequence.
std::string RandomOmbcs(std::mt19937 &rng, size_t bytes, Profile profile) {
    static const std::string kOdd[] = {
        B({0x10, 0x80, 0x81}), // U+0001, shrinks to one byte
        B({0x10, 0x80, 0x41}), // shorter forms spelt long
        B({0x10, 0x81, 0xE9}),
        B({0x14, 0x83, 0xFF, 0xFF}), // below U+10000
        B({0x14, 0xC4, 0x80, 0x80}), // above U+10FFFF
        B({0x01, 'A'}),
        B({0x01}), // leads whose forms the next piece cuts short
        B({0x10}),
        B({0x12, 0x80}),
        B({0x14, 0x90, 0x80}),
        B({0xE9}),
        B({0x02}),
        B({0x15}),
        B({0x1F}),
        B({0x10, 0x90}),
    };
    std::uniform_int_distribution<int> odds(0, 19), which(0, int(sizeof kOdd / sizeof kOdd[0]) + 1);
    std::uniform_int_distribution<uint32_t> half(0, 0x3FF);
    std::string s;
    while (s.size() < bytes) {
        if (odds(rng) != 0) {
            s += ReferenceOmbcs(RandomCodePoint(rng, profile));
            continue;
        }
        const size_t k = size_t(which(rng));
        if (k < sizeof kOdd / sizeof kOdd[0])
            s += kOdd[k];
        else // a surrogate, high or low, that the next one may pair up with
            s += ReferenceOmbcs((k % 2 == 0 ? 0xD800 : 0xDC00) + half(rng));
    }
    s.resize(bytes);
    return s;
}

std::vector<Tier> AvailableTiers() {
    std::vector<Tier> tiers;
    for (Tier t : {Tier::Scalar, Tier::Sse2, Tier::Avx512})
        if (TierAvailable(t))
            tiers.push_back(t);
    return tiers;
}

const char *TierName(Tier t) {
    return t == Tier::Scalar ? "scalar" : t == Tier::Sse2 ? "sse2" : "avx512";
}

// Equal byte strings; a difference is shown in hex.
::testing::AssertionResult SameBytes(const std::string &got, const std::string &expected) {
    if (got == expected)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got      " << Hex(got) << "\nexpected " << Hex(expected);
}

// Converts with one tier into a buffer with guard bytes after the room (the
// block tiers store with masks, which AddressSanitizer does not see).
std::string ConvertWithTier(Tier tier, Direction direction, const std::string &in, size_t room) {
    constexpr size_t kGuard = 128;
    std::vector<uint8_t> out(room + kGuard, 0xA5);
    const size_t n =
        direction == Direction::Utf8ToOmbcs
            ? ConvertText<Direction::Utf8ToOmbcs>(tier, reinterpret_cast<const uint8_t *>(in.data()),
                                                  in.size(), out.data(), room)
            : ConvertText<Direction::OmbcsToUtf8>(tier, reinterpret_cast<const uint8_t *>(in.data()),
                                                  in.size(), out.data(), room);
    EXPECT_LE(n, room);
    for (size_t i = room; i < room + kGuard; ++i)
        if (out[i] != 0xA5) {
            ADD_FAILURE() << TierName(tier) << " wrote byte " << i << " beyond a room of " << room;
            break;
        }
    return std::string(reinterpret_cast<const char *>(out.data()), std::min(n, room));
}

TEST(TranslateTest, EveryTierMatchesTheReferenceAtEveryLengthAndRoom) {
    const std::vector<Tier> tiers = AvailableTiers();
    std::mt19937 rng(31337);
    for (Profile profile : {Profile::Prose, Profile::Dense}) {
        for (size_t length = 0; length <= 300; ++length) {
            for (Direction direction : {Direction::Utf8ToOmbcs, Direction::OmbcsToUtf8}) {
                const std::string in = direction == Direction::Utf8ToOmbcs
                                           ? RandomNative(rng, length, profile)
                                           : RandomOmbcs(rng, length, profile);
                const Reference reference = ReferenceConversion(direction, in);
                const WORD mode = direction == Direction::Utf8ToOmbcs ? OS_TRANSLATE_NATIVE_TO_OMBCS
                                                                      : OS_TRANSLATE_OMBCS_TO_NATIVE;
                // Every room up to the whole output, and rooms with so much to
                // spare that the 64-byte tier also takes the input's last block.
                std::vector<size_t> rooms;
                for (size_t room = 0; room <= reference.out.size() + 2; ++room)
                    rooms.push_back(room);
                for (size_t spare : {63, 64, 95, 96, 200})
                    rooms.push_back(reference.out.size() + spare);
                for (size_t room : rooms) {
                    const std::string expected = reference.Within(room);
                    for (Tier tier : tiers)
                        ASSERT_TRUE(SameBytes(ConvertWithTier(tier, direction, in, room), expected))
                            << TierName(tier) << (profile == Profile::Prose ? " prose" : " dense") << " room "
                            << room << " input " << Hex(in);
                    // OSTranslate: the fastest tier, terminated when room is left.
                    const Translated t = TranslateInto(mode, in, room);
                    ASSERT_TRUE(SameBytes(t.text, expected))
                        << "OSTranslate room " << room << " input " << Hex(in);
                    ASSERT_EQ(t.terminated, expected.size() < room);
                }
            }
        }
    }
}

// Long texts, where the block tiers run for thousands of blocks and meet
// every kind of character at every offset, converted whole and into rooms
// that end anywhere.
TEST(TranslateTest, EveryTierMatchesTheReferenceOnLongTexts) {
    const std::vector<Tier> tiers = AvailableTiers();
    std::mt19937 rng(4711);
    for (int round = 0; round < 12; ++round) {
        const Profile profile = round % 2 == 0 ? Profile::Prose : Profile::Dense;
        const size_t length = std::uniform_int_distribution<size_t>(2000, 20000)(rng);
        for (Direction direction : {Direction::Utf8ToOmbcs, Direction::OmbcsToUtf8}) {
            const std::string in = direction == Direction::Utf8ToOmbcs ? RandomNative(rng, length, profile)
                                                                       : RandomOmbcs(rng, length, profile);
            const Reference reference = ReferenceConversion(direction, in);
            const size_t rooms[] = {reference.out.size(), reference.out.size() / 2 + 1,
                                    std::uniform_int_distribution<size_t>(0, reference.out.size())(rng)};
            for (size_t room : rooms)
                for (Tier tier : tiers)
                    ASSERT_TRUE(SameBytes(ConvertWithTier(tier, direction, in, room), reference.Within(room)))
                        << TierName(tier) << " round " << round << " room " << room;
        }
    }
}

} // namespace
