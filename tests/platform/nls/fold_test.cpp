// NLS_fold_text: folding for a search must give exactly what the lower-case
// and accent conversions of OSTranslate give one after the other, for every
// kind of character and for any room.
#include <gtest/gtest.h>

#include "charset_util.h"

#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace charset;

namespace {

// The folding as two OSTranslate passes.
std::string Reference(const std::string &ombcs, DWORD flags) {
    std::string text = ombcs;
    if ((flags & INTL_CASE_SENSITIVE) == 0)
        text = Translate(OS_TRANSLATE_LOWERCASE, text);
    if ((flags & INTL_ACCENT_SENSITIVE) == 0)
        text = Translate(OS_TRANSLATE_REMOVE_ACCENTS, text);
    return text;
}

// NLS_fold_text into a buffer of exactly `room` bytes.
std::string Fold(const std::string &ombcs, DWORD flags, size_t room, DWORD *consumed) {
    std::unique_ptr<char[]> out(new char[room == 0 ? 1 : room]);
    const DWORD n = NLS_fold_text(ombcs.data(), DWORD(ombcs.size()), out.get(), DWORD(room), flags, consumed);
    return std::string(out.get(), n);
}

const DWORD kFlags[] = {0, INTL_ACCENT_SENSITIVE, INTL_CASE_SENSITIVE,
                        INTL_ACCENT_SENSITIVE | INTL_CASE_SENSITIVE};

} // namespace

TEST(FoldTest, MatchesTheTwoConversionsForEveryKindOfCharacter) {
    const std::vector<std::string> texts = {
        ToOmbcs("Plain ASCII, With Capitals: AZaz@[`{ 0123"),
        ToOmbcs("Cr\u00e8me BR\u00dbL\u00c9E \u00c5ngstr\u00f6m \u00c7a"),
        ToOmbcs("e\u0301A\u0308 \u0301 lone mark"),                  // combining marks
        ToOmbcs("\u01d5 Vi\u1ec7T \u0386\u03a3\u039c \ud55c\uad6d"), // stacked accents, Greek, Hangul
        ToOmbcs("\U00010400\U0001D400\U0001F600 x\U00010428"),       // non-BMP, one with case
        B({0xC0, 'A', 0xDE, 0x80, 0x01, 'Q', 0x10, 0x41, 0xFF}),     // stray bytes are Latin-1
        B({0x13, 0xB0, 0xBD, 0x13, 0xBC, 0x80, 'B'}),                // surrogate halves meet
        B({0x13, 0xB0, 0xBD, 'A', 0x00, 'B', 0x00}),                 // a lone half; NUL bytes
        ToOmbcs(std::string(200, 'Q') + "\u00c9" + std::string(100, 'z')),
    };
    for (const std::string &text : texts)
        for (DWORD flags : kFlags) {
            DWORD consumed = 0;
            const std::string folded = Fold(text, flags, 4 * text.size() + 16, &consumed);
            EXPECT_EQ(Hex(Reference(text, flags)), Hex(folded)) << Hex(text) << " flags " << flags;
            EXPECT_EQ(text.size(), consumed) << Hex(text);
        }
}

// With too little room the output is a whole-character prefix of the full
// folding, and what was consumed folds to exactly that prefix, so a caller
// can go on from there.
TEST(FoldTest, ShortRoomStopsAtACharacterAndReportsTheInputUsed) {
    const std::string short_ = ToOmbcs("A\u00c9b\u0301\U00010400C\u00de") + B({0xC0, 'D'});
    const std::string long_ =
        ToOmbcs("Plain Capitals Over Sixteen Bytes\u00c9 And More Than Thirty-Two Of Them");
    for (const std::string &text : {short_, long_})
        for (DWORD flags : kFlags) {
            const std::string full = Reference(text, flags);
            for (size_t room = 1; room <= full.size() + 2; ++room) {
                DWORD consumed = 0;
                const std::string part = Fold(text, flags, room, &consumed);
                ASSERT_LE(part.size(), room);
                EXPECT_EQ(Hex(full.substr(0, part.size())), Hex(part)) << "room " << room;
                EXPECT_EQ(Hex(Reference(text.substr(0, consumed), flags)), Hex(part)) << "room " << room;
                std::string rest = Fold(text.substr(consumed), flags, 4 * text.size() + 16, nullptr);
                EXPECT_EQ(Hex(full), Hex(part + rest)) << "room " << room;
            }
        }
}

TEST(FoldTest, RandomBytesFoldAsTheConversionsDo) {
    std::mt19937 rng(7);
    for (int i = 0; i < 300; ++i) {
        const std::string text = RandomBytes(rng, 120);
        for (DWORD flags : kFlags) {
            DWORD consumed = 0;
            EXPECT_EQ(Hex(Reference(text, flags)), Hex(Fold(text, flags, 4 * text.size() + 16, &consumed)))
                << Hex(text);
            EXPECT_EQ(text.size(), consumed);
        }
    }
}

TEST(FoldTest, NothingToFold) {
    DWORD consumed = 9;
    char out[4];
    EXPECT_EQ(0u, NLS_fold_text(nullptr, 3, out, 4, 0, &consumed));
    EXPECT_EQ(0u, consumed);
    EXPECT_EQ(0u, NLS_fold_text("abc", 0, out, 4, 0, &consumed));
    EXPECT_EQ(0u, NLS_fold_text("abc", 3, nullptr, 4, 0, &consumed));
    EXPECT_EQ(0u, NLS_fold_text("abc", 3, out, 0, 0, &consumed));
}
