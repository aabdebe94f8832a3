// NLS_find_substr_collated: substring search where case and accents count
// or not, over every script the character set holds.
#include "charset_util.h"

#include <gtest/gtest.h>

#include <string>

using namespace charset;

namespace {

struct Hit {
    STATUS status;
    std::string match; // native text of the match
    size_t at;         // byte offset of the match in the OMBCS text
};

Hit Search(const std::string &nativeText, const std::string &nativePattern, DWORD flags,
           size_t fromByte = 0) {
    const std::string text = ToOmbcs(nativeText), pattern = ToOmbcs(nativePattern);
    const char *p = text.data() + std::min(fromByte, text.size());
    WORD length = 0;
    STATUS s = NLS_find_substr_collated(&p, text.data(), WORD(text.size()), pattern.data(),
                                        WORD(pattern.size()), flags, &length, OSGetOMBCSCLS());
    if (s != NOERROR)
        return {s, "", 0};
    return {s, ToNative(std::string(p, length)), size_t(p - text.data())};
}

TEST(CollatedSearchTest, CaseAndAccentOptionsDecideWhatMatches) {
    const struct {
        const char *text, *pattern;
        const char *found[4]; // by flags 0, 1 (accents), 2 (case), 3 (both); null: no match
    } cases[] = {
        {"Le Caf\u00e9 est ouvert", "cafe", {"Caf\u00e9", nullptr, nullptr, nullptr}},
        {"Le Caf\u00e9 est ouvert", "Caf\u00e9", {"Caf\u00e9", "Caf\u00e9", "Caf\u00e9", "Caf\u00e9"}},
        {"Le Caf\u00e9 est ouvert", "caf\u00e9", {"Caf\u00e9", "Caf\u00e9", nullptr, nullptr}},
        {"\u0391\u03b8\u03ae\u03bd\u03b1",
         "\u03b1\u03b8\u03b7\u03bd\u03b1",
         {"\u0391\u03b8\u03ae\u03bd\u03b1", nullptr, nullptr, nullptr}},
        {"\u041c\u043e\u0441\u043a\u0432\u0430",
         "\u041c\u041e\u0421",
         {"\u041c\u043e\u0441", "\u041c\u043e\u0441", nullptr, nullptr}},
        {"\u6771\u4eac\u3068\u5927\u962a",
         "\u5927\u962a",
         {"\u5927\u962a", "\u5927\u962a", "\u5927\u962a", "\u5927\u962a"}},
        {"\u05e9\u05dc\u05d5\u05dd world",
         "\u05dc\u05d5",
         {"\u05dc\u05d5", "\u05dc\u05d5", "\u05dc\u05d5", "\u05dc\u05d5"}},
        {"smile \U0001F600 now",
         "\U0001F600 n",
         {"\U0001F600 n", "\U0001F600 n", "\U0001F600 n", "\U0001F600 n"}},
        // A base letter with a combining mark: the mark goes with its letter.
        {"cre\u0301me", "creme", {"cre\u0301me", nullptr, "cre\u0301me", nullptr}},
        {"abc", "abd", {nullptr, nullptr, nullptr, nullptr}},
    };
    for (const auto &c : cases)
        for (DWORD flags = 0; flags < 4; ++flags) {
            Hit hit = Search(c.text, c.pattern, flags);
            if (c.found[flags] == nullptr) {
                EXPECT_EQ(ERR_NLS_NOT_FOUND, hit.status)
                    << c.text << " / " << c.pattern << " flags " << flags;
            } else {
                EXPECT_EQ(NOERROR, hit.status) << c.text << " / " << c.pattern << " flags " << flags;
                EXPECT_EQ(c.found[flags], hit.match) << c.text << " / " << c.pattern << " flags " << flags;
            }
        }
}

TEST(CollatedSearchTest, DirectionAndStartChooseTheOccurrence) {
    // "ab" at bytes 0, 4 and 8 of "ab, ab, ab" (one byte per character).
    const std::string text = "ab, ab, ab";
    EXPECT_EQ(0u, Search(text, "AB", 0, 0).at);
    EXPECT_EQ(4u, Search(text, "AB", 0, 1).at); // first match at or after the start
    EXPECT_EQ(4u, Search(text, "AB", 0, 4).at);
    EXPECT_EQ(8u, Search(text, "AB", NLS_FIND_BACKWARD, 10).at); // last match before the end
    EXPECT_EQ(4u, Search(text, "AB", NLS_FIND_BACKWARD, 8).at);  // strictly before the start
    EXPECT_EQ(ERR_NLS_NOT_FOUND, Search(text, "AB", NLS_FIND_BACKWARD, 0).status);
    EXPECT_EQ(ERR_NLS_NOT_FOUND, Search(text, "AB", 0, 9).status);
    // Multi-byte characters before the match: offsets are bytes of OMBCS.
    Hit hit = Search("\u00e9\u4e2dxy", "XY", 0);
    EXPECT_EQ(NOERROR, hit.status);
    EXPECT_EQ(ToOmbcs("\u00e9\u4e2d").size(), hit.at);
}

TEST(CollatedSearchTest, RefusesBadArgumentsAndEmptyTexts) {
    const std::string text = ToOmbcs("abc");
    const char *p = text.data();
    EXPECT_EQ(ERR_NLS_NOT_FOUND, NLS_find_substr_collated(&p, text.data(), 3, "a", 0, 0, nullptr, nullptr));
    EXPECT_EQ(ERR_NLS_NOT_FOUND, NLS_find_substr_collated(&p, text.data(), 0, "a", 1, 0, nullptr, nullptr));
    const char *outside = text.data() + 4;
    EXPECT_EQ(ERR_BAD_PARAMETER,
              NLS_find_substr_collated(&outside, text.data(), 3, "a", 1, 0, nullptr, nullptr));
    EXPECT_EQ(ERR_BAD_PARAMETER,
              NLS_find_substr_collated(nullptr, text.data(), 3, "a", 1, 0, nullptr, nullptr));
    NLS_INFO *bogus = reinterpret_cast<NLS_INFO *>(&p);
    EXPECT_EQ(ERR_BAD_PARAMETER, NLS_find_substr_collated(&p, text.data(), 3, "a", 1, 0, nullptr, bogus));
    EXPECT_EQ(text.data(), p); // nothing moved
}

} // namespace
