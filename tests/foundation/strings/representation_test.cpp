// Strings: construction, lengths, native conversion, index lookup,
// concatenation limits and copy-on-write.
#include <cstring>
#include <functional>
#include <vector>

#include "strtest.h"

using namespace strtest;

namespace {

// One text in both encodings. The native and OMBCS sizes can differ: the control character is one
// byte in native text and three in OMBCS.
struct TextCase {
    const char *name;
    std::string native;
    std::string ombcs;
    uint32_t characters;
};

// The list is built on the first call and kept, so the reference stays good for the caller.
const std::vector<TextCase> &TextCases() {
    static const std::vector<TextCase> cases = {
        {"ascii", "abc", "abc", 3},
        {"latin1", kNativeEAcute, kOmbcsEAcute, 1},
        {"bmp", kNativeEuro, kOmbcsEuro, 1},
        {"astral", kNativeGrin, kOmbcsGrin, 1},
        {"mixed", std::string("a") + kNativeEAcute + kNativeEuro + kNativeGrin + "z",
         std::string("a") + kOmbcsEAcute + kOmbcsEuro + kOmbcsGrin + "z", 5},
        // A control character other than tab, line feed and return takes three bytes.
        {"control", "\x01", "\x10\x80\x81", 1},
        // A byte that is not UTF-8 is taken as the Latin-1 character of that value.
        {"bad utf8", "\xFF", "\x01\xFF", 1},
    };
    return cases;
}

} // namespace

TEST_F(StringTest, NativeTextIsHeldInOmbcsAndConvertedBack) {
    for (const TextCase &c : TextCases()) {
        SCOPED_TRACE(c.name);
        KVString s(c.native.c_str());
        EXPECT_EQ(c.ombcs, Bytes(s));
        // GetBufLength counts OMBCS bytes, unlike GetLength, which counts characters: 11 against 5
        // for the mixed row.
        EXPECT_EQ(c.ombcs.size(), s.GetBufLength());
        EXPECT_EQ(c.characters, s.GetLength());
        EXPECT_EQ(c.characters, s.GetCharacterCount());
        EXPECT_FALSE(s.IsNull());

        // The explicit-length form converts the same bytes.
        KVString counted(c.native.data(), uint32_t(c.native.size()));
        EXPECT_EQ(c.ombcs, Bytes(counted));

        // OMBCS bytes are taken unchanged and converted to native on demand.
        KVString raw = Ombcs(c.ombcs);
        EXPECT_EQ(c.ombcs, Bytes(raw));
        // The stray byte was read as a Latin-1 character, so it comes back as proper UTF-8 in two
        // bytes and not as the byte that was given. It is the one row that does not return to its
        // native text.
        std::string expectedNative = c.native == "\xFF" ? std::string("\xC3\xBF") : c.native;
        EXPECT_EQ(expectedNative, std::string(static_cast<const char *>(raw)));
        // These two measure the native copy, not the stored bytes: for the control row they give 1
        // where GetBufLength gives 3.
        EXPECT_EQ(expectedNative.size(), raw.GetByteLength());
        EXPECT_EQ(expectedNative.size(), raw.GetPlatformByteCount());
    }
}

// Six ways to make an empty string have to end in the same state. The casts on the null pointers
// are needed to pick the constructor, as a bare null would fit several of them.
TEST_F(StringTest, EmptyStringsHaveNoText) {
    KVString byDefault;
    KVString fromNull(static_cast<const char *>(nullptr));
    KVString fromEmpty("");
    KVString fromNullOmbcs(static_cast<const int *>(nullptr));
    // A length of zero wins over the text that the pointer leads to.
    KVString fromZeroLength("abc", 0u);
    KVString fromNullBody(static_cast<KVStringBody *>(nullptr));
    for (const KVString *s :
         {&byDefault, &fromNull, &fromEmpty, &fromNullOmbcs, &fromZeroLength, &fromNullBody}) {
        EXPECT_TRUE(s->IsNull());
        // This compares addresses, not text, so a caller gets the shared empty text and never a
        // null pointer.
        EXPECT_EQ(KVEMPTYSTRING, s->GetBuf());
        EXPECT_EQ(KVEMPTYSTRING, s->GetTextPtr());
        EXPECT_EQ(0u, s->GetBufLength());
        EXPECT_EQ(0u, s->GetLength());
        EXPECT_EQ(0u, s->GetByteLength());
        EXPECT_STREQ("", s->GetPlatformTextPtr());
    }
}

TEST_F(StringTest, OmbcsWithLengthTurnsNulBytesIntoLineFeeds) {
    // The length has to be given when the std::string is built, or it would end at the NUL byte.
    KVString s = Ombcs(std::string("a\0b", 3));
    EXPECT_EQ("a\nb", Bytes(s));
    EXPECT_EQ(3u, s.GetLength());
    EXPECT_EQ("a\nb", Native(s));
}

// Native text given with a length keeps its NUL bytes (a record's text reads
// back byte for byte) and shows them as line feeds; a change makes the text
// one run, so nothing after such a byte goes missing.
TEST_F(StringTest, NulBytesOfNativeTextBecomeLineFeedsWhenTheTextChanges) {
    const KVString given("a\0b", 3);
    // Built with the stored length, as the text would otherwise seem to end after "a".
    EXPECT_EQ(std::string("a\0b", 3), std::string(given.GetBuf(), given.GetBufLength()));
    // The native copy shows a line feed although the stored byte is still NUL; the conversion does
    // not change the string.
    EXPECT_EQ("a\nb", Native(given));
    struct {
        const char *name;
        // Returns void because the ASSERT macros inside leave the function they stand in. A
        // failure therefore ends the lambda only, and the checks in the loop still run.
        std::function<void(KVString &)> change;
        const char *after;
    } cases[] = {
        {"append", [](KVString &s) { ASSERT_EQ(KVNOERROR, s.Append(KVString("c"))); }, "a\nbc"},
        {"append to itself", [](KVString &s) { ASSERT_EQ(KVNOERROR, s.Append(s)); }, "a\nba\nb"},
        {"insert", [](KVString &s) { ASSERT_EQ(KVNOERROR, s.Insert(1, KVString("X"))); }, "aX\nb"},
        {"delete", [](KVString &s) { ASSERT_EQ(KVNOERROR, s.Delete(0, 1)); }, "\nb"},
        {"replace in place", [](KVString &s) { ASSERT_EQ(KVNOERROR, s.Replace(0, KVString("Z"))); }, "Z\nb"},
        {"replace longer", [](KVString &s) { ASSERT_EQ(KVNOERROR, s.Replace(0, 1, KVString("ZZ"))); },
         "ZZ\nb"},
        {"upper case", [](KVString &s) { s.ToUpper(); }, "A\nB"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Starts as a copy of the constant string, so each change must also keep the NUL byte in
        // the source, which the last check of the loop confirms.
        KVString s(given);
        c.change(s);
        EXPECT_EQ(c.after, Bytes(s));
        EXPECT_EQ(c.after, Native(s));
        // The length covers the part after the former NUL byte as well: 3 for "A\nB".
        EXPECT_EQ(strlen(c.after), s.GetLength());
        EXPECT_EQ(std::string("a\0b", 3), std::string(given.GetBuf(), given.GetBufLength())) << "the source";
    }
}

// The largest value is there to catch a signed conversion, which would give -1.
TEST_F(StringTest, NumbersGiveTheirDecimalDigits) {
    struct {
        uint32_t number;
        const char *text;
    } cases[] = {{0, "0"}, {7, "7"}, {1200, "1200"}, {4294967295u, "4294967295"}};
    for (const auto &c : cases) {
        KVString s(c.number);
        EXPECT_EQ(c.text, Bytes(s));
        KVString assigned("x");
        assigned = c.number;
        EXPECT_EQ(c.text, Bytes(assigned));
    }
}

// The limit applies to the OMBCS result, not to the native input: 21845 control characters are a
// short input but need 65535 bytes. The rows near the end of the room vary the size of the last
// character, because a conversion that stops before a character that does not fit leaves a result
// that looks valid but lacks its end.
TEST_F(StringTest, NativeTextLimits) {
    struct {
        const char *name;
        std::string native;
        KVSTATUS status;
        uint32_t bytes; // OMBCS bytes when accepted
    } cases[] = {
        {"65534 ascii bytes", std::string(65534, 'a'), KVNOERROR, 65534},
        {"65535 ascii bytes", std::string(65535, 'a'), KVERR_STRING_TOO_LONG, 0},
        {"21844 controls fill 65532", std::string(21844, '\x01'), KVNOERROR, 65532},
        {"21845 controls need 65535", std::string(21845, '\x01'), KVERR_STRING_TOO_LONG, 0},
        // The conversion of the last character does not fit: the result would
        // be cut short of the room, which must not pass as a complete text.
        {"cut before a 3-byte character", std::string(65533, 'a') + "\x01", KVERR_STRING_TOO_LONG, 0},
        {"cut before an astral character", std::string(65530, 'a') + "\x01" + kNativeGrin,
         KVERR_STRING_TOO_LONG, 0},
        // Results that end just below the room are complete and kept whole.
        {"ends exactly at 65534", std::string(65531, 'a') + "\x01", KVNOERROR, 65534},
        {"latin-1 at the end", std::string(65532, 'a') + kNativeEAcute, KVNOERROR, 65534},
        {"astral at the end", std::string(65530, 'a') + kNativeGrin, KVNOERROR, 65534},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t bytes = 0;
        // The constructor throws when the text is refused, so the assignment does not happen and
        // the count stays 0, as those rows expect.
        KVSTATUS s = ThrownBy([&] { bytes = KVString(c.native.c_str()).GetBufLength(); });
        EXPECT_EQ(c.status, s);
        EXPECT_EQ(c.bytes, bytes);
    }
    // The whole text survives, and converts back to what was given.
    std::string edge = std::string(65530, 'a') + kNativeGrin;
    KVString s(edge.c_str());
    // 65530 + 4 bytes fill the string to its limit with the four-byte character whole.
    EXPECT_EQ(std::string(65530, 'a') + kOmbcsGrin, Bytes(s));
    EXPECT_EQ(edge, Native(s));
}

TEST_F(StringTest, OmbcsTextAbove65534BytesIsRefused) {
    std::string text(65535, 'a');
    EXPECT_EQ(KVERR_STRING_TOO_LONG,
              ThrownBy([&] { KVString s(reinterpret_cast<const int *>(text.c_str())); }));
    // The same buffer passes when the length given leaves out its last byte.
    EXPECT_EQ(KVNOERROR, ThrownBy([&] { KVString s(reinterpret_cast<const int *>(text.c_str()), 65534u); }));
}

// A native copy longer than 16 bits can count: each lone 0xE9 byte is one
// OMBCS character that becomes two native bytes.
TEST_F(StringTest, NativeCopyOfALongTextIsComplete) {
    KVString s = Ombcs(std::string(40000, '\xE9'));
    EXPECT_EQ(40000u, s.GetLength());
    std::string native = Native(s);
    // 80000 cut to 16 bits would be 14464.
    EXPECT_EQ(80000u, s.GetByteLength());
    EXPECT_EQ(Repeat(kNativeEAcute, 40000), native);
}

TEST_F(StringTest, NativeCopyIsKeptUntilTheTextChanges) {
    KVString s((std::string("a") + kNativeEuro).c_str());
    // Used only until the append below, since the copy it leads to belongs to the text before the
    // change.
    const char *first = s.GetPlatformTextPtr();
    // The same address shows that the second call did not convert again.
    EXPECT_EQ(first, s.GetPlatformTextPtr());
    ASSERT_EQ(KVNOERROR, s.Append(KVString(kNativeEAcute)));
    // A copy kept from before the append would lack the last letter.
    EXPECT_EQ(std::string("a") + kNativeEuro + kNativeEAcute, Native(s));
    EXPECT_EQ(2u + 1u, s.GetLength());
}

TEST_F(StringTest, CharacterIndexLookup) {
    KVString s((std::string("a") + kNativeEAcute + kNativeEuro + kNativeGrin + "z").c_str());
    // GetBody gives the base type, and the lookup belongs to the string body, hence the cast.
    KVStringBody *body = static_cast<KVStringBody *>(s.GetBody());
    // Offsets in increasing, repeated and decreasing order (the cache is reset going back).
    const uint32_t index[] = {0, 1, 2, 3, 4, 5, 5, 2, 4, 1, 3};
    // The characters take 1, 2, 3, 4 and 1 bytes, so each offset is the sum of the sizes before
    // it. Index 5, the length, is legal and gives the full size of 11.
    const uint32_t offset[] = {0, 1, 3, 6, 10, 11, 11, 3, 10, 1, 6};
    for (size_t i = 0; i < sizeof index / sizeof index[0]; ++i)
        EXPECT_EQ(offset[i], body->GetCharByteOffset(index[i])) << "index " << index[i];
    // One past the length is the first index refused.
    EXPECT_EQ(KVERR_NOT_FOUND, ThrownBy([&] { body->GetCharByteOffset(6); }));
    // A failed lookup leaves the cache usable.
    EXPECT_EQ(10u, body->GetCharByteOffset(4));

    KVString empty;
    // An empty string still has a body, and index 0 is at once its start and its end.
    EXPECT_EQ(0u, static_cast<KVStringBody *>(empty.GetBody())->GetCharByteOffset(0));
    EXPECT_EQ(KVERR_NOT_FOUND,
              ThrownBy([&] { static_cast<KVStringBody *>(empty.GetBody())->GetCharByteOffset(1); }));
}

// The operators and Append share the same rules: the OMBCS bytes are joined, an empty text on
// either side is accepted, and a string can be added to itself.
TEST_F(StringTest, AppendJoinsTextsInOmbcs) {
    KVString s((std::string("a") + kNativeEAcute).c_str());
    KVString tail((std::string(kNativeEuro) + kNativeGrin).c_str());
    EXPECT_EQ(KVNOERROR, s.Append(tail));
    EXPECT_EQ(std::string("a") + kOmbcsEAcute + kOmbcsEuro + kOmbcsGrin, Bytes(s));
    EXPECT_EQ(4u, s.GetLength());

    s << KVString("!");
    EXPECT_EQ(5u, s.GetLength());

    // Appending nothing succeeds, whereas Insert refuses an empty text.
    EXPECT_EQ(KVNOERROR, s.Append(KVString()));
    EXPECT_EQ(5u, s.GetLength());

    KVString self("ab");
    // Source and target are the same body, so the text must be read in full although it is
    // growing.
    self += self;
    EXPECT_EQ("abab", Bytes(self));

    KVString empty;
    empty += tail;
    EXPECT_EQ(Bytes(tail), Bytes(empty));
}

// From 65532 bytes a character of three bytes would reach 65535 and is refused, while one of two
// bytes fills the string exactly. The refusals come first, so the last append also shows that they
// left the string usable.
TEST_F(StringTest, AppendStopsAt65534Bytes) {
    KVString full(std::string(65532, 'a').c_str());
    KVString twoBytes(kNativeEAcute);
    KVString threeBytes(kNativeEuro);

    EXPECT_EQ(KVERR_STRING_TOO_LONG, full.Append(threeBytes));
    EXPECT_EQ(65532u, full.GetBufLength());
    // The operators have no status to return, so they throw even while Append only returns its
    // error.
    EXPECT_EQ(KVERR_STRING_TOO_LONG, ThrownBy([&] { full += threeBytes; }));
    EXPECT_EQ(KVERR_STRING_TOO_LONG, ThrownBy([&] { full << threeBytes; }));
    EXPECT_EQ(65532u, full.GetBufLength());

    // Now Append throws too.
    Session().SetThrowAllErrors(1);
    EXPECT_EQ(KVERR_STRING_TOO_LONG, ThrownBy([&] { full.Append(threeBytes); }));
    Session().SetThrowAllErrors(0);

    EXPECT_EQ(KVNOERROR, full.Append(twoBytes));
    EXPECT_EQ(65534u, full.GetBufLength());
}

// Each change is made through a copy; the original must keep its text and
// the copy must get its own body at the first change only.
TEST_F(StringTest, ChangesThroughACopyNeverShowInTheOriginal) {
    // The second character has an accent and a capital form, so the rows that work on it or on the
    // whole text really change something, which the check that the copy differs needs.
    const std::string original = std::string("a") + kNativeEAcute + "c" + kNativeEuro;
    struct Change {
        const char *name;
        std::function<void(KVString &)> apply;
    };
    // The two rows with an index write through what the index operator returns, so that way must
    // separate the bodies just as the methods do.
    const Change changes[] = {
        {"append", [](KVString &s) { s.Append(KVString("x")); }},
        {"insert", [](KVString &s) { s.Insert(1, KVString(kNativeGrin)); }},
        {"delete", [](KVString &s) { s.Delete(1, 1); }},
        {"replace", [](KVString &s) { s.Replace(1, KVString("Z")); }},
        {"replace run", [](KVString &s) { s.Replace(0, 2, KVString(kNativeGrin)); }},
        {"upper", [](KVString &s) { s.ToUpper(); }},
        {"remove accents", [](KVString &s) { s.RemoveAccent(); }},
        {"character", [](KVString &s) { s[1] = 'q'; }},
        {"character case", [](KVString &s) { s[1].ToUpper(); }},
        {"assign empty", [](KVString &s) { s = ""; }},
        {"assign empty ombcs", [](KVString &s) { s = reinterpret_cast<const int *>(""); }},
    };
    for (const Change &c : changes) {
        SCOPED_TRACE(c.name);
        KVString source(original.c_str());
        KVString copy = source;
        // The copy must share the body at first; without that the checks after the change would
        // prove nothing.
        ASSERT_EQ(source.GetBody(), copy.GetBody());
        c.apply(copy);
        EXPECT_NE(source.GetBody(), copy.GetBody());
        EXPECT_EQ(original, Native(source));
        EXPECT_NE(original, Native(copy));
        // The copy has let go of the shared body, so the source is its only holder.
        EXPECT_EQ(1u, source.GetBody()->GetRefCount());

        // A second change works on the copy's own body.
        KVBody *own = copy.GetBody();
        copy.Append(KVString("y"));
        // With no other holder a change works in place, so the body must stay the same.
        EXPECT_EQ(own, copy.GetBody());
        EXPECT_EQ(original, Native(source));
    }
}

// Counterpart of the copy test: with a single holder the text is emptied in the body it has, and
// no new body is made.
TEST_F(StringTest, AssigningEmptyTextEmptiesAnUnsharedBodyInPlace) {
    KVString s("abc");
    KVBody *body = s.GetBody();
    s = "";
    EXPECT_EQ(body, s.GetBody());
    EXPECT_TRUE(s.IsNull());
    s = "def";
    // A null pointer counts as empty text.
    s.Assign(nullptr);
    EXPECT_TRUE(s.IsNull());
}

TEST_F(StringTest, AssignmentForms) {
    KVString s;
    s = (std::string("x") + kNativeEuro).c_str();
    EXPECT_EQ(std::string("x") + kOmbcsEuro, Bytes(s));
    s = reinterpret_cast<const int *>(kOmbcsGrin);
    EXPECT_EQ(kOmbcsGrin, Bytes(s));
    KVString other(kNativeEAcute);
    s = other;
    // Assigning one string to another shares the body and copies no text.
    EXPECT_EQ(other.GetBody(), s.GetBody());
    // A null body leaves the string empty but with a body, so GetBody can still be used
    // afterwards.
    s = static_cast<const KVStringBody *>(nullptr);
    EXPECT_TRUE(s.IsNull());
    EXPECT_NE(nullptr, s.GetBody());
    s = static_cast<const KVStringBody *>(static_cast<KVStringBody *>(other.GetBody()));
    EXPECT_EQ(other.GetBody(), s.GetBody());
    // The two holders are the string it came from and the one assigned; the earlier assignment of
    // the same body has been given up by then.
    EXPECT_EQ(2u, other.GetBody()->GetRefCount());
    KVString fromChar(other[0]);
    EXPECT_EQ(kOmbcsEAcute, Bytes(fromChar));
    // A single character makes a string with that character alone, in its OMBCS form of two bytes.
    s = other[0];
    EXPECT_EQ(kOmbcsEAcute, Bytes(s));
    EXPECT_EQ(300, s.GetClassID());
    EXPECT_STREQ("KVString", s.GetClassName());
}

// Without a started library native text cannot be converted, nor characters counted.
TEST(StringNotStarted, NativeOperationsAreRefused) {
    // Ends the test at once if the library is running, as the refusals below depend on it not
    // being started.
    ASSERT_FALSE(KVIsFolioInitialized());
    EXPECT_EQ(KVERR_SESSION_NOT_INITIALIZED, ThrownBy([] { KVString s("abc"); }));
    // Needs no conversion, so it works and gives a string to try the other operations on.
    KVString raw(reinterpret_cast<const int *>("abc"));
    // The stored size in bytes is at hand without the library, unlike the number of characters.
    EXPECT_EQ(3u, raw.GetBufLength());
    EXPECT_EQ(KVERR_SESSION_NOT_INITIALIZED, ThrownBy([&] { raw.GetLength(); }));
    EXPECT_EQ(KVERR_SESSION_NOT_INITIALIZED, ThrownBy([&] { raw.GetPlatformTextPtr(); }));
    EXPECT_EQ(KVERR_SESSION_NOT_INITIALIZED, ThrownBy([&] { raw.ToUpper(); }));
    uint32_t pos = 0;
    // Find returns its error as a status, where the calls above have to throw.
    EXPECT_EQ(KVERR_SESSION_NOT_INITIALIZED, raw.Find(KVString(reinterpret_cast<const int *>("b")), 0, &pos));
    EXPECT_EQ(KVERR_SESSION_NOT_INITIALIZED, ThrownBy([&] { raw[0]; }));
}
