// Strings: search, word moves, sub-strings, insert, delete, replace, case
// and accents, with positions counted in characters over multi-byte text.
#include <functional>
#include <vector>

#include "strtest.h"

using namespace strtest;

namespace {

// "a", "é", "€", "😀", "é": five characters of 1, 2, 3, 4 and 2 OMBCS bytes.
std::string MixedNative() {
    // The accented letter stands at positions 1 and 4, so a search started between them has to
    // pass the first one. In OMBCS bytes the characters begin at 0, 1, 3, 6 and 10, so a byte
    // offset returned in place of a character position shows from the third character on.
    return std::string("a") + kNativeEAcute + kNativeEuro + kNativeGrin + kNativeEAcute;
}

} // namespace

// A start equal to the length is legal and finds nothing, one past it is refused: for "abcb", 4
// gives the warning and 5 the parameter error. An empty pattern is an error, while an empty text
// only gives the warning.
TEST_F(StringTest, FindCountsCharacters) {
    struct {
        std::string text, pattern;
        uint32_t start;
        KVSTATUS status;
        // Counted from the beginning of the text, not from the start: "abcb" searched for "b" from
        // 2 gives 3, not 1.
        uint32_t position;
    } cases[] = {
        {"abcb", "b", 0, KVNOERROR, 1},
        {"abcb", "b", 2, KVNOERROR, 3},
        {"abcb", "b", 4, KVWARN_NOT_FOUND, 0},
        {"abcb", "b", 5, KVERR_INVALID_PARAMETER, 0},
        {"abcb", "x", 0, KVWARN_NOT_FOUND, 0},
        {"abcb", "", 0, KVERR_INVALID_PARAMETER, 0},
        {"", "b", 0, KVWARN_NOT_FOUND, 0},
        {MixedNative(), kNativeEAcute, 0, KVNOERROR, 1},
        {MixedNative(), kNativeEAcute, 2, KVNOERROR, 4},
        {MixedNative(), std::string(kNativeGrin) + kNativeEAcute, 0, KVNOERROR, 3},
        {MixedNative(), kNativeEuro, 3, KVWARN_NOT_FOUND, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text + " / " + c.pattern + " from " + std::to_string(c.start));
        // The rows that fail expect 0, so they pass whether Find leaves the position alone or sets
        // it to 0.
        uint32_t position = 0;
        EXPECT_EQ(c.status, KVString(c.text.c_str()).Find(KVString(c.pattern.c_str()), c.start, &position));
        EXPECT_EQ(c.position, position);
    }
    EXPECT_EQ(KVERR_INVALID_PARAMETER, KVString("abc").Find(KVString("b"), 0, nullptr));
}

// The text has six characters, with the emoji at 3 and "z" at 5. The set names them in the other
// order, so a result of 3 shows that the earliest place in the text wins, not the first member of
// the set.
TEST_F(StringTest, FindCharFindsAnyCharacterOfTheSet) {
    KVString s((MixedNative() + "z").c_str());
    KVString set((std::string("z") + kNativeGrin).c_str());
    uint32_t position = 0;
    EXPECT_EQ(KVNOERROR, s.FindChar(set, 0, &position));
    EXPECT_EQ(3u, position);
    // Starting at 4 passes the emoji, so the other member of the set is found.
    EXPECT_EQ(KVNOERROR, s.FindChar(set, 4, &position));
    EXPECT_EQ(5u, position);
    EXPECT_EQ(KVWARN_NOT_FOUND, s.FindChar(KVString("q"), 0, &position));
    // An empty set is refused like an empty pattern in Find, not reported as not found.
    EXPECT_EQ(KVERR_INVALID_PARAMETER, s.FindChar(KVString(), 0, &position));
    // The text has length 6, so 7 is the first start past the end.
    EXPECT_EQ(KVERR_INVALID_PARAMETER, s.FindChar(set, 7, &position));

    EXPECT_EQ(KVNOERROR, s.FindChar('z', 0, &position));
    EXPECT_EQ(5u, position);
    // The slashes stand at 1 and 3; the start of 2 leaves out the first.
    EXPECT_EQ(KVNOERROR, KVString("a/b/c").FindChar('/', 2, &position));
    EXPECT_EQ(3u, position);
}

TEST_F(StringTest, WordMovesCountCharacters) {
    // "héllo wörld": words at 0-5 and 6-11.
    KVString s((std::string("h") + kNativeEAcute + "llo w\xC3\xB6rld").c_str());
    // The accented letter takes two bytes, so the second word begins at byte 7 but at character 6;
    // the results below would be one too high if bytes were counted.
    uint32_t position = 0;
    // Position 0 is itself a word start but is not returned: the move goes on to the next one.
    EXPECT_EQ(KVNOERROR, s.FindNextWordStart(0, &position));
    EXPECT_EQ(6u, position);
    // An end is the position just after the last letter, here that of the space.
    EXPECT_EQ(KVNOERROR, s.FindNextWordEnd(0, &position));
    EXPECT_EQ(5u, position);
    EXPECT_EQ(KVNOERROR, s.FindPreviousWordStart(11, &position));
    EXPECT_EQ(6u, position);
    // The text ends at 11 and so does its last word, yet the move from there goes back to the end
    // of the first word.
    EXPECT_EQ(KVNOERROR, s.FindPreviousWordEnd(11, &position));
    EXPECT_EQ(5u, position);
    EXPECT_EQ(KVWARN_NOT_FOUND, s.FindPreviousWordStart(0, &position));
    // The length is 11, so 12 is past the end and an error, while running out of words is only a
    // warning.
    EXPECT_EQ(KVERR_INVALID_PARAMETER, s.FindNextWordStart(12, &position));
    EXPECT_EQ(KVERR_INVALID_PARAMETER, s.FindNextWordStart(0, nullptr));
    EXPECT_EQ(KVWARN_NOT_FOUND, KVString().FindNextWordEnd(0, &position));
}

// Start and count are characters and must lie wholly inside the text, with a count of at least 1.
// For the five characters here 4+1 is the last legal piece and 4+2 is refused, not shortened. The
// count 0xFFFFFFFF is there because 1 + 0xFFFFFFFF wraps to 0 in 32 bits, so a plain check of the
// sum against the length would let it through.
TEST_F(StringTest, GetSubString) {
    KVString s(MixedNative().c_str());
    struct {
        uint32_t start, count;
        KVSTATUS status;
        std::string bytes;
    } cases[] = {
        {0, 5, KVNOERROR, Bytes(s)},
        {1, 3, KVNOERROR, std::string(kOmbcsEAcute) + kOmbcsEuro + kOmbcsGrin},
        {3, 1, KVNOERROR, kOmbcsGrin},
        {4, 1, KVNOERROR, kOmbcsEAcute},
        {4, 2, KVERR_INVALID_PARAMETER, "unchanged"},
        {6, 1, KVERR_INVALID_PARAMETER, "unchanged"},
        {1, 0, KVERR_INVALID_PARAMETER, "unchanged"},
        {1, 0xFFFFFFFFu, KVERR_INVALID_PARAMETER, "unchanged"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.start) + "+" + std::to_string(c.count));
        // The output starts with a text of its own, so the rows that fail also show that a refused
        // call does not empty or change it.
        KVString out("unchanged");
        EXPECT_EQ(c.status, s.GetSubString(c.start, c.count, &out));
        EXPECT_EQ(c.bytes, Bytes(out));
    }
    EXPECT_EQ(KVERR_INVALID_PARAMETER, s.GetSubString(0, 1, nullptr));
}

// Replace comes in two forms. Without a count it overwrites as many characters as the new text
// has: "xy" at 0 turns "abc" into "xyc", and "xy" at 2 is refused as it would run past the end.
// With a count it removes that many characters and puts in a text of another length, even an empty
// one.
TEST_F(StringTest, InsertDeleteAndReplace) {
    const std::string mixed = MixedNative();
    struct Edit {
        const char *name;
        std::string text;
        // Takes the string by reference, so the caller can look at the text after the call as well
        // as at its status.
        std::function<KVSTATUS(KVString &)> apply;
        KVSTATUS status;
        std::string expected; // native
    };
    // The rows that pass the string to itself need the old text to be read before it is
    // overwritten: inserting "ab" into itself at 1 gives "a" + "ab" + "b". The row with the same
    // bytes swaps one character of three bytes for "xyz": the size stays 12 bytes while the
    // characters go from 5 to 7.
    const Edit edits[] = {
        {"insert at 0", "abc", [](KVString &s) { return s.Insert(0, KVString("x")); }, KVNOERROR, "xabc"},
        {"insert at length appends", "abc", [](KVString &s) { return s.Insert(3, KVString("x")); }, KVNOERROR,
         "abcx"},
        {"insert past length", "abc", [](KVString &s) { return s.Insert(4, KVString("x")); },
         KVERR_INVALID_PARAMETER, "abc"},
        {"insert empty", "abc", [](KVString &s) { return s.Insert(1, KVString()); }, KVERR_INVALID_PARAMETER,
         "abc"},
        {"insert into empty", "", [](KVString &s) { return s.Insert(0, KVString(kNativeEuro)); }, KVNOERROR,
         kNativeEuro},
        {"insert between multibyte", mixed, [](KVString &s) { return s.Insert(3, KVString("-")); }, KVNOERROR,
         std::string("a") + kNativeEAcute + kNativeEuro + "-" + kNativeGrin + kNativeEAcute},
        {"insert itself", "ab", [](KVString &s) { return s.Insert(1, s); }, KVNOERROR, "aabb"},
        {"delete run", mixed, [](KVString &s) { return s.Delete(1, 3); }, KVNOERROR,
         std::string("a") + kNativeEAcute},
        {"delete to end", mixed, [](KVString &s) { return s.Delete(3, 2); }, KVNOERROR,
         std::string("a") + kNativeEAcute + kNativeEuro},
        {"delete nothing", "abc", [](KVString &s) { return s.Delete(1, 0); }, KVERR_INVALID_PARAMETER, "abc"},
        {"delete past end", "abc", [](KVString &s) { return s.Delete(2, 2); }, KVERR_INVALID_PARAMETER,
         "abc"},
        {"replace at 0", "abc", [](KVString &s) { return s.Replace(0, KVString("xy")); }, KVNOERROR, "xyc"},
        {"replace past end", "abc", [](KVString &s) { return s.Replace(2, KVString("xy")); },
         KVERR_INVALID_PARAMETER, "abc"},
        {"replace at length", "abc", [](KVString &s) { return s.Replace(3, KVString("x")); },
         KVERR_INVALID_PARAMETER, "abc"},
        {"replace one by empty", "abc", [](KVString &s) { return s.Replace(1, 1, KVString()); }, KVNOERROR,
         "ac"},
        {"replace with more bytes", mixed, [](KVString &s) { return s.Replace(0, 1, KVString(kNativeGrin)); },
         KVNOERROR, std::string(kNativeGrin) + kNativeEAcute + kNativeEuro + kNativeGrin + kNativeEAcute},
        {"replace with fewer bytes", mixed, [](KVString &s) { return s.Replace(3, 1, KVString("g")); },
         KVNOERROR, std::string("a") + kNativeEAcute + kNativeEuro + "g" + kNativeEAcute},
        {"replace with same bytes", mixed, [](KVString &s) { return s.Replace(2, 1, KVString("xyz")); },
         KVNOERROR, std::string("a") + kNativeEAcute + "xyz" + kNativeGrin + kNativeEAcute},
        {"replace multibyte overwrite", mixed, [](KVString &s) { return s.Replace(1, KVString("12")); },
         KVNOERROR, std::string("a") + "12" + kNativeGrin + kNativeEAcute},
        {"replace run past end", "abc", [](KVString &s) { return s.Replace(1, 3, KVString("x")); },
         KVERR_INVALID_PARAMETER, "abc"},
        {"replace itself", "ab", [](KVString &s) { return s.Replace(0, 1, s); }, KVNOERROR, "abb"},
    };
    for (const Edit &e : edits) {
        SCOPED_TRACE(e.name);
        KVString s(e.text.c_str());
        EXPECT_EQ(e.status, e.apply(s));
        // Checked for refused edits too, where the expected text is the one the row began with.
        EXPECT_EQ(e.expected, Native(s));
    }
}

TEST_F(StringTest, EditsThatWouldPass65534BytesLeaveTheTextUnchanged) {
    const std::string text(65533, 'a');
    KVString s(text.c_str());
    // The letter takes two bytes: 65533 + 2 = 65535, one too many.
    EXPECT_EQ(KVERR_STRING_TOO_LONG, s.Insert(10, KVString(kNativeEAcute)));
    // One byte goes and three come: 65533 - 1 + 3 = 65535. Only the final size decides, as the
    // replacement of one byte by one in the full string below shows.
    EXPECT_EQ(KVERR_STRING_TOO_LONG, s.Replace(10, 1, KVString(kNativeEuro)));
    EXPECT_EQ(65533u, s.GetBufLength());
    EXPECT_EQ(KVNOERROR, s.Insert(10, KVString("b")));
    EXPECT_EQ(65534u, s.GetBufLength());
    EXPECT_EQ(KVNOERROR, s.Replace(0, 1, KVString("c")));

    // With this setting the error that Insert returned above is thrown instead.
    Session().SetThrowAllErrors(1);
    EXPECT_EQ(KVERR_STRING_TOO_LONG, ThrownBy([&] { s.Insert(0, KVString("d")); }));
    Session().SetThrowAllErrors(0);
    // An edit that ends in an exception also leaves the text as it was.
    EXPECT_EQ(65534u, s.GetBufLength());
}

TEST_F(StringTest, CaseAndAccents) {
    struct {
        const char *name;
        // These operations return nothing, so an error can reach the caller only as an exception;
        // CaseOfLongTexts relies on that.
        void (KVString::*op)();
        std::string in, out; // native
    } cases[] = {
        {"upper ascii", &KVString::ToUpper, "abc, Def", "ABC, DEF"},
        {"upper latin-1", &KVString::ToUpper, kNativeEAcute, "\xC3\x89"},
        // U+00FF (two OMBCS bytes) becomes U+0178 (three): the text grows.
        {"upper grows", &KVString::ToUpper, "a\xC3\xBFz", "A\xC5\xB8Z"},
        {"upper keeps others", &KVString::ToUpper, std::string(kNativeEuro) + kNativeGrin,
         std::string(kNativeEuro) + kNativeGrin},
        {"lower", &KVString::ToLower, "\xC3\x89T\xC5\xB8", "\xC3\xA9t\xC3\xBF"},
        {"lower greek", &KVString::ToLower, "\xCE\xA3\xCE\x91", "\xCF\x83\xCE\xB1"},
        {"remove accents", &KVString::RemoveAccent, "\xC3\xA0\xC3\xA9\xC3\xAE\xC3\xB5\xC3\xBC", "aeiou"},
        {"remove accents keeps case", &KVString::RemoveAccent, "\xC3\x89t\xC3\xA9", "Ete"},
        {"empty", &KVString::ToUpper, "", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        KVString s(c.in.c_str());
        (s.*c.op)();
        EXPECT_EQ(c.out, Native(s));
        // Characters are compared, not bytes: in the row that grows, the OMBCS size goes from 4 to
        // 5 while the length stays 3.
        EXPECT_EQ(KVString(c.out.c_str()).GetLength(), s.GetLength());
    }
}

// Case conversion of texts whose size passes 16 bits once doubled.
TEST_F(StringTest, CaseOfLongTexts) {
    // Twice 40000 is 80000, which would be cut to 14464 in 16 bits.
    KVString s(std::string(40000, 'q').c_str());
    s.ToUpper();
    EXPECT_EQ(std::string(40000, 'Q'), Bytes(s));

    // 32767 characters U+00FF (65534 bytes) would need 98301 bytes in upper case.
    KVString full = Ombcs(Repeat("\x01\xFF", 32767));
    // Thrown although the session is not set to throw all errors, since there is no status to
    // return.
    EXPECT_EQ(KVERR_STRING_TOO_LONG, ThrownBy([&] { full.ToUpper(); }));
    // The conversion must not leave a half-changed text behind when its result does not fit.
    EXPECT_EQ(Repeat("\x01\xFF", 32767), Bytes(full));

    // 21844 of them (43688 bytes) fit: 65532 bytes.
    KVString fits = Ombcs(Repeat("\x01\xFF", 21844));
    // One character more would need 65535 bytes, just over the limit of 65534.
    fits.ToUpper();
    EXPECT_EQ(65532u, fits.GetBufLength());
    EXPECT_EQ(21844u, fits.GetLength());
    EXPECT_EQ(Repeat("\xC5\xB8", 21844), Native(fits));
}
