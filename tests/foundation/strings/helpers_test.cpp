// String helpers: comparison with flags, conversion to and from external
// 16-bit and byte text, and file names of paths.
#include <cstring>
#include <vector>

#include "strtest.h"

using namespace strtest;

namespace {

// Reduces a result to -1, 0 or 1, since the tests rely on the order only and not on the size of
// the number: for -7 it is 0 - 1 = -1.
int Sign(int v) {
    return (v > 0) - (v < 0);
}

// Adds the closing zero, because KVStringTranslate is given no length for its input and has to
// find the end itself.
std::vector<uint16_t> Units(std::initializer_list<uint16_t> units) {
    std::vector<uint16_t> v(units);
    v.push_back(0);
    return v;
}

} // namespace

// With flags 0 neither case nor accents count. With 1 accents count but case does not, with 2 the
// reverse, and with 3 both do. Where case counts, lower case sorts before upper case, so "abc"
// against "ABC" with 2 gives -1; where accents count, the plain letter comes first.
TEST_F(StringTest, CompareWithFlags) {
    struct {
        std::string a, b;
        uint32_t flags;
        int sign;
    } cases[] = {
        {"abc", "abc", 0, 0},       {"abc", "ABC", 0, 0},       {"abc", "ABC", 1, 0},
        {"abc", "ABC", 2, -1},      {kNativeEAcute, "e", 0, 0}, {kNativeEAcute, "E", 0, 0},
        {kNativeEAcute, "e", 1, 1}, {kNativeEAcute, "e", 2, 0}, {kNativeEAcute, "\xC3\x89", 3, -1},
        {"abc", "abd", 0, -1},      {"b", "a", 3, 1},           {"", "a", 0, -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.a + " : " + c.b + " flags " + std::to_string(c.flags));
        KVString a(c.a.c_str()), b(c.b.c_str());
        EXPECT_EQ(c.sign, Sign(KVStringCompare(a, b, c.flags)));
        // Swapping the operands must turn the sign round, so an order that favours its first
        // argument is caught.
        EXPECT_EQ(-c.sign, Sign(KVStringCompare(b, a, c.flags)));
        // The form for raw text takes OMBCS through a pointer to int, which is what sets it apart
        // from native text in a char pointer.
        EXPECT_EQ(c.sign, Sign(KVStringCompare(reinterpret_cast<const int *>(a.GetBuf()),
                                               reinterpret_cast<const int *>(b.GetBuf()), c.flags)));
        // The form for single characters sees one character only, so it can be held to the row's
        // result just where both texts are one character long; the empty text is left out too.
        if (a.GetLength() == 1 && b.GetLength() == 1) {
            EXPECT_EQ(c.sign, Sign(KVStringCompare(a[0], b[0], c.flags)));
        }
    }
    KVString word("ab");
    KVString x("x");
    EXPECT_EQ(0, KVStringCompare('a', word[0], 0));
    EXPECT_GT(KVStringCompare(word[1], 'a', 0), 0);
    // Only the first character of each counts.
    EXPECT_EQ(0, KVStringCompare(word[0], KVString("abz")[0], 0));
    // The flags go up to 3. The return value is the order itself, so a bad flag can only be
    // reported by throwing.
    EXPECT_EQ(KVERR_INVALID_PARAMETER, ThrownBy([&] { KVStringCompare(word, x, 4); }));
    // A high bit is refused as well, so the flags are not cut to their low bits before the check.
    EXPECT_EQ(KVERR_INVALID_PARAMETER, ThrownBy([&] { KVStringCompare(word[0], x[0], 0x80000000u); }));
}

// Needs a process state in which the library is not started, hence a plain TEST without the
// fixture. The comparison throws its error while the two translations return theirs.
TEST(StringHelpersNotStarted, RefuseToWork) {
    // Stops the test at once if the library is running, as the results below would then mean
    // nothing.
    ASSERT_FALSE(KVIsFolioInitialized());
    // OMBCS text is taken over without conversion, so this constructor works before the library is
    // started; native text would be refused.
    KVString a(reinterpret_cast<const int *>("a"));
    EXPECT_EQ(KVERR_SESSION_NOT_INITIALIZED, ThrownBy([&] { KVStringCompare(a, a, 0); }));
    KVString out;
    EXPECT_EQ(KVERR_SESSION_NOT_INITIALIZED, KVStringTranslate("a", KVCHARSET_BYTES, &out, nullptr));
    char buf[8];
    EXPECT_EQ(KVERR_SESSION_NOT_INITIALIZED, KVStringTranslate(a, KVCHARSET_BYTES, sizeof buf, buf, nullptr));
}

TEST_F(StringTest, ExternalBytesIntoAString) {
    const std::string text = std::string("a") + kNativeEAcute + kNativeEuro + kNativeGrin;
    KVString out("old");
    // Preset to a value that no call here gives, so it shows that the length is written.
    uint32_t length = 99;
    EXPECT_EQ(KVNOERROR, KVStringTranslate(text.c_str(), KVCHARSET_BYTES, &out, &length));
    EXPECT_EQ(std::string("a") + kOmbcsEAcute + kOmbcsEuro + kOmbcsGrin, Bytes(out));
    // The length is that of the converted text in bytes: 1 + 2 + 3 + 4.
    EXPECT_EQ(10u, length);

    // A null input is not an error: it empties the string, which still held the text from the call
    // above.
    EXPECT_EQ(KVNOERROR, KVStringTranslate(nullptr, KVCHARSET_BYTES, &out, &length));
    EXPECT_TRUE(out.IsNull());
    EXPECT_EQ(0u, length);

    // 65533 bytes are the most; control characters grow to three bytes each.
    EXPECT_EQ(KVNOERROR, KVStringTranslate(std::string(65533, 'b').c_str(), KVCHARSET_BYTES, &out, nullptr));
    EXPECT_EQ(65533u, out.GetBufLength());
    // The limit on the input is one byte lower than what a string can hold, so 65534 bytes are
    // refused here though a KVString of that size is legal.
    EXPECT_EQ(KVERR_STRING_TOO_LONG,
              KVStringTranslate(std::string(65534, 'b').c_str(), KVCHARSET_BYTES, &out, nullptr));
    // 21845 characters of three bytes need 65535, while 21844 need 65532 and pass below.
    EXPECT_EQ(KVERR_STRING_TOO_LONG,
              KVStringTranslate(std::string(21845, '\x02').c_str(), KVCHARSET_BYTES, &out, nullptr));
    // The input of 65533 bytes is within its own limit; the result, 65532 + 3 bytes, is what does
    // not fit.
    EXPECT_EQ(KVERR_STRING_TOO_LONG,
              KVStringTranslate((std::string(65532, 'b') + "\x02").c_str(), KVCHARSET_BYTES, &out, nullptr));
    EXPECT_EQ(KVNOERROR,
              KVStringTranslate(std::string(21844, '\x02').c_str(), KVCHARSET_BYTES, &out, &length));
    EXPECT_EQ(65532u, length);
    EXPECT_EQ(65532u, out.GetBufLength());

    EXPECT_EQ(KVERR_INVALID_PARAMETER, KVStringTranslate("a", KVCHARSET_BYTES, nullptr, nullptr));
    // A character set number that is not known is refused.
    EXPECT_EQ(KVERR_INVALID_PARAMETER, KVStringTranslate("a", 2, &out, nullptr));
}

// The length reported is in OMBCS bytes, not in units or characters: the six units of the first
// text give 1 + 2 + 3 + 4 + 1 = 11 bytes and five characters, as the surrogate pair is one
// character of four bytes.
TEST_F(StringTest, ExternalUnitsIntoAString) {
    auto units = Units({'a', 0xE9, 0x20AC, 0xD83D, 0xDE00, 'z'});
    KVString out;
    uint32_t length = 0;
    EXPECT_EQ(KVNOERROR, KVStringTranslate(units.data(), KVCHARSET_UNITS16, &out, &length));
    EXPECT_EQ(std::string("a") + kOmbcsEAcute + kOmbcsEuro + kOmbcsGrin + "z", Bytes(out));
    EXPECT_EQ(11u, length);
    EXPECT_EQ(5u, out.GetLength());

    // More than 32766 units take more than one platform call; the lengths add up.
    std::vector<uint16_t> many(40000, 'k');
    many.push_back(0);
    EXPECT_EQ(KVNOERROR, KVStringTranslate(many.data(), KVCHARSET_UNITS16, &out, &length));
    EXPECT_EQ(40000u, length);
    EXPECT_EQ(std::string(40000, 'k'), Bytes(out));

    // A surrogate pair across the first call's last unit stays one character.
    std::vector<uint16_t> split(32766, 'k');
    split.push_back(0xD83D);
    split.push_back(0xDE00);
    split.push_back('z');
    split.push_back(0);
    EXPECT_EQ(KVNOERROR, KVStringTranslate(split.data(), KVCHARSET_UNITS16, &out, &length));
    EXPECT_EQ(std::string(32766, 'k') + kOmbcsGrin + "z", Bytes(out));
    // 32766 letters, the pair as one character, and "z". Two halves converted apart would not give
    // this count.
    EXPECT_EQ(32768u, out.GetLength());

    // Text made of surrogate pairs, odd or even from the start, converts
    // whole wherever the conversion is divided.
    for (size_t lead = 0; lead < 2; ++lead) {
        // One leading letter moves each pair from an even to an odd index, so a division at a
        // fixed place falls inside a pair in one of the two rounds.
        std::vector<uint16_t> pairs(lead, 'k');
        // 16000 pairs make 64000 OMBCS bytes, which is still below the limit.
        for (int i = 0; i < 16000; ++i) {
            pairs.push_back(0xD83D);
            pairs.push_back(0xDE00);
        }
        pairs.push_back(0);
        EXPECT_EQ(KVNOERROR, KVStringTranslate(pairs.data(), KVCHARSET_UNITS16, &out, &length));
        EXPECT_EQ(std::string(lead, 'k') + Repeat(kOmbcsGrin, 16000), Bytes(out));
    }

    // 65533 units are the most; what does not fit 65534 bytes is refused.
    std::vector<uint16_t> longest(65533, 'k');
    longest.push_back(0);
    EXPECT_EQ(KVNOERROR, KVStringTranslate(longest.data(), KVCHARSET_UNITS16, &out, &length));
    EXPECT_EQ(65533u, length);
    // One unit too many is refused even though its 65534 bytes would fit a string.
    std::vector<uint16_t> tooMany(65534, 'k');
    tooMany.push_back(0);
    EXPECT_EQ(KVERR_STRING_TOO_LONG, KVStringTranslate(tooMany.data(), KVCHARSET_UNITS16, &out, &length));
    // Well within the units allowed, but 32768 characters of two bytes need 65536; one character
    // fewer fills the string exactly.
    std::vector<uint16_t> tooWide(32768, 0xE9);
    tooWide.push_back(0);
    EXPECT_EQ(KVERR_STRING_TOO_LONG, KVStringTranslate(tooWide.data(), KVCHARSET_UNITS16, &out, &length));
    std::vector<uint16_t> fullWidth(32767, 0xE9);
    fullWidth.push_back(0);
    EXPECT_EQ(KVNOERROR, KVStringTranslate(fullWidth.data(), KVCHARSET_UNITS16, &out, &length));
    EXPECT_EQ(65534u, length);
    EXPECT_EQ(Repeat(kOmbcsEAcute, 32767), Bytes(out));

    Session().SetThrowAllErrors(1);
    EXPECT_EQ(KVERR_STRING_TOO_LONG,
              ThrownBy([&] { KVStringTranslate(tooMany.data(), KVCHARSET_UNITS16, &out, nullptr); }));
    Session().SetThrowAllErrors(0);
}

// The buffer size is given in bytes for both character sets and must leave room for four zero
// bytes after the text. The length returned is in bytes as well and leaves those zeros out.
TEST_F(StringTest, StringIntoExternalText) {
    KVString s((std::string("a") + kNativeEAcute + kNativeEuro + kNativeGrin).c_str());
    const std::string utf8 = std::string("a") + kNativeEAcute + kNativeEuro + kNativeGrin;
    const std::vector<uint16_t> utf16 = {'a', 0xE9, 0x20AC, 0xD83D, 0xDE00};

    // Bytes, with four zero bytes after them, inside a buffer of exactly that size.
    std::vector<char> buf(utf8.size() + 4 + 8, '\x55');
    uint32_t length = 0;
    EXPECT_EQ(KVNOERROR,
              KVStringTranslate(s, KVCHARSET_BYTES, uint32_t(utf8.size() + 4), buf.data(), &length));
    EXPECT_EQ(utf8.size(), length);
    EXPECT_EQ(utf8, std::string(buf.data(), length));
    EXPECT_EQ(std::string(4, '\0'), std::string(buf.data() + length, 4));
    EXPECT_EQ(std::string(8, '\x55'), std::string(buf.data() + utf8.size() + 4, 8));

    // One byte less and the text does not fit: refused, nothing written past the buffer.
    std::fill(buf.begin(), buf.end(), '\x55');
    EXPECT_EQ(KVERR_STRING_TOO_LONG,
              KVStringTranslate(s, KVCHARSET_BYTES, uint32_t(utf8.size() + 3), buf.data(), &length));
    // Starts at byte 13, the size that was given, so it takes in the last byte the text and its
    // zeros would have needed.
    EXPECT_EQ(std::string(9, '\x55'), std::string(buf.data() + utf8.size() + 3, 9));

    // 16-bit units.
    std::vector<uint16_t> units(utf16.size() + 2 + 4, 0x5555);
    EXPECT_EQ(KVNOERROR,
              KVStringTranslate(s, KVCHARSET_UNITS16, uint32_t(2 * utf16.size() + 4), units.data(), &length));
    EXPECT_EQ(2 * utf16.size(), length);
    EXPECT_EQ(utf16, std::vector<uint16_t>(units.begin(), units.begin() + utf16.size()));
    EXPECT_EQ(0, units[utf16.size()]);
    EXPECT_EQ(0, units[utf16.size() + 1]);
    EXPECT_EQ(0x5555, units[utf16.size() + 2]);
    // 13 bytes, one short of the 14 needed.
    EXPECT_EQ(KVERR_STRING_TOO_LONG,
              KVStringTranslate(s, KVCHARSET_UNITS16, uint32_t(2 * utf16.size() + 3), units.data(), &length));

    // A buffer too small for the four zero bytes, or none at all, is refused.
    EXPECT_EQ(KVERR_INVALID_PARAMETER, KVStringTranslate(s, KVCHARSET_BYTES, 3, buf.data(), &length));
    EXPECT_EQ(KVERR_INVALID_PARAMETER, KVStringTranslate(s, KVCHARSET_BYTES, 0, buf.data(), &length));
    EXPECT_EQ(KVERR_INVALID_PARAMETER, KVStringTranslate(s, KVCHARSET_BYTES, 16, nullptr, &length));
    EXPECT_EQ(KVERR_INVALID_PARAMETER, KVStringTranslate(s, 7, 16, buf.data(), &length));
}

// An empty text ends with less than the four zero bytes: the byte form writes a single zero and
// leaves the next byte alone. The units need two bytes to make one zero.
TEST_F(StringTest, EmptyStringIntoExternalText) {
    char buf[6];
    memset(buf, 'x', sizeof buf);
    uint32_t length = 5;
    EXPECT_EQ(KVNOERROR, KVStringTranslate(KVString(), KVCHARSET_UNITS16, sizeof buf, buf, &length));
    EXPECT_EQ(0u, length);
    EXPECT_EQ(0, buf[0]);
    EXPECT_EQ(0, buf[1]);
    memset(buf, 'x', sizeof buf);
    EXPECT_EQ(KVNOERROR, KVStringTranslate(KVString(""), KVCHARSET_BYTES, sizeof buf, buf, nullptr));
    EXPECT_EQ(0, buf[0]);
    EXPECT_EQ('x', buf[1]);
}

// Results longer than a 16-bit room: the buffer size is not cut to 16 bits.
TEST_F(StringTest, LongStringIntoExternalText) {
    KVString s(std::string(40000, 'w').c_str());
    // The buffer is 80004 bytes; cut to 16 bits that would be 14468 and the text would be refused.
    std::vector<uint16_t> units(40000 + 2, 0x5555);
    uint32_t length = 0;
    EXPECT_EQ(KVNOERROR,
              KVStringTranslate(s, KVCHARSET_UNITS16, uint32_t(2 * units.size()), units.data(), &length));
    EXPECT_EQ(80000u, length);
    EXPECT_EQ(std::vector<uint16_t>(40000, 'w'), std::vector<uint16_t>(units.begin(), units.begin() + 40000));
    EXPECT_EQ(0, units[40000]);

    // Lone 0xE9 bytes are Latin-1 characters of two UTF-8 bytes each.
    KVString wide = Ombcs(std::string(65534, '\xE9'));
    // This size is 131072, whose low 16 bits are all zero, so a cut size would look like no buffer
    // at all.
    std::vector<char> bytes(2 * 65534 + 4);
    EXPECT_EQ(KVNOERROR,
              KVStringTranslate(wide, KVCHARSET_BYTES, uint32_t(bytes.size()), bytes.data(), &length));
    EXPECT_EQ(2u * 65534u, length);
    EXPECT_EQ(Repeat(kNativeEAcute, 65534), std::string(bytes.data(), length));
}

// The name is what follows the last of "/", "\" and ":", whichever comes last when they are mixed.
// The entries "." and ".." after a separator give an empty name, while "..." is an ordinary one.
// The last row has multi-byte characters on both sides of the separator.
TEST_F(StringTest, ExtractFilename) {
    struct {
        std::string path, name;
    } cases[] = {
        {"dir/sub/file.vdb", "file.vdb"},
        {"file.vdb", "file.vdb"},
        {"c:file", "file"},
        {"c:\\dir\\file.vdb", "file.vdb"},
        {"mixed\\dir/name", "name"},
        {"dir/", ""},
        {"dir/..", ""},
        {"dir/.", ""},
        {"dir/...", "..."},
        {"/", ""},
        {"", ""},
        {std::string("d") + kNativeEuro + "/" + kNativeGrin + kNativeEAcute + ".vdb",
         std::string(kNativeGrin) + kNativeEAcute + ".vdb"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        KVString name = KVExtractFilename(KVString(c.path.c_str()));
        EXPECT_EQ(c.name, Native(name));
    }
    // Without a separator the result shares the path but changes apart from it.
    KVString path("plain");
    // No part has to be cut off here, so the append below is what must separate the two strings.
    KVString name = KVExtractFilename(path);
    name.Append(KVString("x"));
    EXPECT_EQ("plain", Native(path));
}
