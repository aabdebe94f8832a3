// Characters of strings: reading, classification, changes in place, and the
// equality operators.
#include <functional>

#include "strtest.h"

using namespace strtest;

// Indexes count characters, not bytes: the euro sign takes several bytes but has the single index
// 0, so 1 is already outside. The index operator reports a bad index as an invalid parameter,
// while a KVChar built directly on a body treats a bad index or a null body as a failed assertion.
TEST_F(StringTest, IndexOutsideTheStringIsRefused) {
    KVString empty;
    EXPECT_EQ(KVERR_INVALID_PARAMETER, ThrownBy([&] { empty[0]; }));
    KVString s(kNativeEuro);
    EXPECT_EQ(KVERR_INVALID_PARAMETER, ThrownBy([&] { s[1u]; }));
    EXPECT_EQ(KVERR_INVALID_PARAMETER, ThrownBy([&] { s[-1]; }));
    EXPECT_EQ(KVERR_ASSERT_FAILED, ThrownBy([&] { KVChar c(static_cast<KVStringBody *>(s.GetBody()), 1); }));
    EXPECT_EQ(KVERR_ASSERT_FAILED, ThrownBy([&] { KVChar c(nullptr, 0); }));
}

// GetChar(0) gives the native byte and GetChar(1) the OMBCS byte, or 0 when the character takes
// more than one byte in that form. The control character shows the difference: one native byte, so
// 1, but three OMBCS bytes, so 0.
TEST_F(StringTest, CharacterBytesAndValues) {
    struct {
        const char *name;
        std::string native;
        std::string ombcs;
        char nativeByte; // GetChar(0)
        char rawByte;    // GetChar(1)
    } cases[] = {
        {"ascii", "a", "a", 'a', 'a'},
        {"latin-1", kNativeEAcute, kOmbcsEAcute, 0, 0},
        {"bmp", kNativeEuro, kOmbcsEuro, 0, 0},
        {"astral", kNativeGrin, kOmbcsGrin, 0, 0},
        // One native byte, three OMBCS bytes.
        {"control", "\x01", "\x10\x80\x81", '\x01', 0},
        {"line feed", "\n", "\n", '\n', '\n'},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The neighbours put the character at index 1 and would show up in the comparison if the
        // byte count were too large.
        KVString s(("<" + c.native + ">").c_str());
        KVChar ch = s[1];
        EXPECT_EQ(c.ombcs, std::string(ch.GetTextPtr(), ch.GetByteCount()));
        EXPECT_EQ(ch.GetTextPtr(), ch.GetCharPtr());
        EXPECT_EQ(c.nativeByte, ch.GetChar(0));
        EXPECT_EQ(c.nativeByte, char(ch));
        EXPECT_EQ(c.rawByte, ch.GetChar(1));
        EXPECT_FALSE(ch.IsNull());
        EXPECT_EQ(c.ombcs, Bytes(KVString(ch)));
    }
    KVChar standalone('x');
    EXPECT_EQ('x', char(standalone));
    EXPECT_EQ(58, standalone.GetClassID());
    EXPECT_STREQ("KVChar", standalone.GetClassName());
}

// Deleting through the body changes the text under the character, which keeps its index. With b
// gone, index 1 is the terminator: IsNull is true and both forms read as a line feed, not as 0.
// With a gone too, index 1 lies past the terminator.
TEST_F(StringTest, CharacterAtTheTerminatorReadsAsLineFeed) {
    KVString s("ab");
    KVChar c = s[1];
    ASSERT_EQ(KVNOERROR, c.GetStringBody()->Delete(1, 1));
    EXPECT_TRUE(c.IsNull());
    EXPECT_EQ('\n', c.GetChar(0));
    EXPECT_EQ('\n', c.GetChar(1));
    // Shortened below the character's index, the lookup fails.
    ASSERT_EQ(KVNOERROR, c.GetStringBody()->Delete(0, 1));
    EXPECT_EQ(KVERR_NOT_FOUND, ThrownBy([&] { c.GetChar(0); }));
}

TEST_F(StringTest, CharacterKeepsTheOldTextWhenTheStringChanges) {
    KVString s((std::string(kNativeEAcute) + "b").c_str());
    KVChar c = s[0];
    // Unlike a change through the body, this one gives s a body of its own, and c goes on reading
    // the e acute at index 0 of the old one.
    s.Insert(0, KVString(kNativeGrin));
    EXPECT_EQ(std::string(kNativeGrin) + kNativeEAcute + "b", Native(s));
    EXPECT_EQ(kOmbcsEAcute, Bytes(KVString(c)));
    EXPECT_NE(c.GetStringBody(), s.GetBody());
}

TEST_F(StringTest, ChangingCharactersInPlace) {
    const std::string text = std::string("a") + kNativeEAcute + "c" + kNativeGrin;
    struct Change {
        const char *name;
        std::function<void(KVString &)> apply;
        std::string expected; // native
    };
    // The row that copies s[3] over s[0] reads from the very string being changed, so the source
    // must survive the rewrite: the grin has to stand at both ends.
    const Change changes[] = {
        {"native byte", [](KVString &s) { s[1] = 'X'; }, std::string("aXc") + kNativeGrin},
        {"native control byte grows", [](KVString &s) { s[0].Assign('\x01', 0); },
         std::string("\x01") + kNativeEAcute + "c" + kNativeGrin},
        {"raw ombcs byte", [](KVString &s) { s[3].Assign('q', 1); }, std::string("a") + kNativeEAcute + "cq"},
        {"other character",
         [](KVString &s) {
             // The string t ends with the lambda, so s must hold the character itself and not
             // refer to t.
             KVString t(kNativeEuro);
             s[0] = t[0];
         },
         std::string(kNativeEuro) + kNativeEAcute + "c" + kNativeGrin},
        {"character of the same string", [](KVString &s) { s[0] = s[3]; },
         std::string(kNativeGrin) + kNativeEAcute + "c" + kNativeGrin},
        {"upper", [](KVString &s) { s[1].ToUpper(); }, std::string("a\xC3\x89") + "c" + kNativeGrin},
        {"upper grows",
         [](KVString &s) {
             // The literal is split because a hex escape takes in the hex digits that follow it,
             // and c is one.
             s = "a\xC3\xBF"
                 "c";
             s[1].ToUpper();
         },
         "a\xC5\xB8"
         "c"},
        {"lower", [](KVString &s) { s[2].ToUpper().ToLower(); }, text},
        {"remove accent", [](KVString &s) { s[1].RemoveAccent(); }, std::string("aec") + kNativeGrin},
    };
    for (const Change &c : changes) {
        SCOPED_TRACE(c.name);
        KVString s(text.c_str());
        // Made before the change, so it shows that writing through a character of s does not reach
        // other strings with the same text.
        KVString copy = s;
        c.apply(s);
        EXPECT_EQ(c.expected, Native(s));
        EXPECT_EQ(text, Native(copy));
    }
}

// The control character takes three OMBCS bytes in place of one, which would make 65536. The
// length stays at 65534, so a refused change leaves the string as long as it was.
TEST_F(StringTest, CharacterChangeThatWouldPass65534BytesIsThrown) {
    KVString s(std::string(65534, 'a').c_str());
    EXPECT_EQ(KVERR_STRING_TOO_LONG, ThrownBy([&] { s[5] = '\x01'; }));
    EXPECT_EQ(65534u, s.GetBufLength());
}

// The bits in a row are the classes that apply, and the classes left out are checked to be false.
// For 5 that is Alnum and Digit, 2 + 16 = 18; the euro sign has none.
TEST_F(StringTest, Classification) {
    enum {
        Alpha = 1,
        Alnum = 2,
        Arith = 4,
        Cntrl = 8,
        Digit = 16,
        Lower = 32,
        Punct = 64,
        Space = 128,
        Upper = 256
    };
    struct {
        const char *name;
        std::string native;
        int is;
    } cases[] = {
        {"a", "a", Alpha | Alnum | Lower},
        {"Z", "Z", Alpha | Alnum | Upper},
        {"5", "5", Alnum | Digit},
        {"blank", " ", Space},
        {"tab", "\t", Space | Cntrl},
        {"comma", ",", Punct},
        {"plus", "+", Arith},
        {"e acute", kNativeEAcute, Alpha | Alnum | Lower},
        {"E acute", "\xC3\x89", Alpha | Alnum | Upper},
        {"arabic-indic three", "\xD9\xA3", Alnum | Digit},
        {"no-break space", "\xC2\xA0", Space},
        {"euro", kNativeEuro, 0},
        {"grin", kNativeGrin, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        KVString s(c.native.c_str());
        KVChar ch = s[0];
        // Both sides go through bool because masking gives the value of the bit, such as 256 for
        // Upper, and not 1.
        EXPECT_EQ(bool(c.is & Alpha), bool(ch.IsAlpha()));
        EXPECT_EQ(bool(c.is & Alnum), bool(ch.IsAlnum()));
        EXPECT_EQ(bool(c.is & Arith), bool(ch.IsArith()));
        EXPECT_EQ(bool(c.is & Cntrl), bool(ch.IsCntrl()));
        EXPECT_EQ(bool(c.is & Digit), bool(ch.IsDigit()));
        EXPECT_EQ(bool(c.is & Lower), bool(ch.IsLower()));
        EXPECT_EQ(bool(c.is & Punct), bool(ch.IsPunct()));
        EXPECT_EQ(bool(c.is & Space), bool(ch.IsSpace()));
        EXPECT_EQ(bool(c.is & Upper), bool(ch.IsUpper()));
    }
}

// Case and accents are ignored but length is not: the accented word equals CAFE, while caf and
// caff differ from it.
TEST_F(StringTest, EqualityIgnoresCaseAndAccents) {
    KVString s((std::string("Caf") + kNativeEAcute).c_str());
    EXPECT_TRUE(s == (std::string("Caf") + kNativeEAcute).c_str());
    EXPECT_TRUE((std::string("Caf") + kNativeEAcute).c_str() == s);
    EXPECT_TRUE(s == "CAFE");
    EXPECT_TRUE(s == KVString("cafe"));
    EXPECT_FALSE(s != "cafe");
    EXPECT_TRUE(s != "caff");
    EXPECT_TRUE(s != KVString("caf"));
    EXPECT_FALSE(s == "");
    EXPECT_TRUE(KVString() == "");

    KVString other((std::string("x") + kNativeEAcute).c_str());
    // Characters compare by what they are, not by where they stand: index 3 of one string equals
    // index 1 of the other.
    EXPECT_TRUE(s[3] == other[1]);
    EXPECT_TRUE(s[3] == 'E');
    EXPECT_TRUE('e' == s[3]);
    EXPECT_TRUE(s[0] != 'd');
    EXPECT_TRUE('d' != s[0]);
    EXPECT_FALSE(s[0] != 'c');
    EXPECT_TRUE(s[0] != s[1]);
}
