// Native text at the file-system boundary: paths and ini lines convert
// between UTF-8 and OMBCS without loss, at any length.
#include <gtest/gtest.h>

#include <string>

#include "core/nativetext.h"

namespace {

struct TextCase {
    const char *label;
    std::string native;
    std::string ombcs;
};

// U+00F6 is 0x01 + its byte; U+65E5 and U+1F600 take the 3- and 4-byte forms.
const TextCase kTextCases[] = {
    {"Ascii", "/data/plain name.vdb", "/data/plain name.vdb"},
    {"Latin1",
     "M\xC3\xBCller Ordner/Gr\xC3\xB6\xC3\x9F"
     "e.vdb",
     "M\x01\xFCller Ordner/Gr\x01\xF6\x01\xDF"
     "e.vdb"},
    {"Cjk", "\xE6\x97\xA5", "\x11\xCB\xE5"},
    {"AboveBmp", "\xF0\x9F\x98\x80", "\x14\x87\xEC\x80"},
    {"Empty", "", ""},
};

class NativeTextTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(NativeTextTest, ConvertsBothWays) {
    const TextCase &c = GetParam();
    EXPECT_EQ(folio::PlatformText(c.native), c.ombcs);
    EXPECT_EQ(folio::NativeText(c.ombcs), c.native);
}

INSTANTIATE_TEST_SUITE_P(Texts, NativeTextTest, ::testing::ValuesIn(kTextCases),
                         [](const auto &info) { return std::string(info.param.label); });

TEST(NativeTextLongTest, ChunksNeverSplitACharacter) {
    // Long enough for several conversion chunks, with characters of every
    // length straddling each chunk boundary.
    std::string native, ombcs;
    for (int i = 0; i < 20000; ++i) {
        native += "a\xC3\xB6\xE6\x97\xA5\xF0\x9F\x98\x80";
        ombcs += "a\x01\xF6\x11\xCB\xE5\x14\x87\xEC\x80";
    }
    EXPECT_EQ(folio::PlatformText(native), ombcs);
    EXPECT_EQ(folio::NativeText(ombcs), native);
}

TEST(NativeTextLongTest, QuotedPathIsPlatformText) {
    EXPECT_EQ(folio::QuotedPath("/d/\xC3\xB6"), "\"/d/\x01\xF6\"");
}

} // namespace
