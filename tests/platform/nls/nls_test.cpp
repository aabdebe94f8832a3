// The NLS_* character functions: counting, stepping, copying, searching,
// word moves and classification of OMBCS text.
#include "charset_util.h"

#include "folio/status.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

using namespace charset;

namespace {

// Fetches the descriptor that the calls below expect. Tests that need a wrong or null descriptor
// pass their own pointer instead.
NLS_INFO *Info() {
    return OSGetOMBCSCLS();
}

// OMBCS of "a", e acute, euro, grinning face: 1 + 2 + 3 + 4 bytes.
const std::string kMixed = B({'a', 0x01, 0xE9, 0x10, 0xC1, 0xAC, 0x14, 0x87, 0xEC, 0x80});

// An exactly sized heap copy without terminator: reading past it is caught.
std::unique_ptr<char[]> Exact(const std::string &s) {
    // An empty text still gets one byte, but that byte is left unset, so callers must pass the
    // length of the text along with the pointer.
    std::unique_ptr<char[]> p(new char[s.size() == 0 ? 1 : s.size()]);
    std::memcpy(p.get(), s.data(), s.size());
    return p;
}

// Counts the characters of text within limit bytes, or up to the NUL for NLS_NULLTERM. The result
// starts as 0xBEEF, so a call that reports success without storing a count gives a value no case
// expects. A failed status is recorded but does not stop the test.
WORD Chars(const std::string &text, WORD limit) {
    WORD n = 0xBEEF;
    EXPECT_EQ(NLS_string_chars(text.c_str(), limit, &n, Info()), NOERROR);
    return n;
}

TEST(NlsTest, OneDescriptor) {
    ASSERT_NE(OSGetOMBCSCLS(), nullptr);
    EXPECT_EQ(OSGetOMBCSCLS(), OSGetOMBCSCLS());
}

// Checks the two directions of the conversion: bytes to characters first, then characters to
// bytes. A limit of 2 on kMixed covers 'a' and the lone 0x01 of the cut e acute, which gives two
// characters, not one.
TEST(NlsTest, CountingCharactersAndBytes) {
    const struct {
        const char *what;
        std::string text;
        WORD limit;
        WORD chars;
    } cases[] = {
        {"mixed up to NUL", kMixed, NLS_NULLTERM, 4},
        {"mixed, exact", kMixed, WORD(kMixed.size()), 4},
        {"limit inside a character counts its bytes alone", kMixed, 2, 2},
        {"limit 0", kMixed, 0, 0},
        {"NUL ends a NUL-terminated count", B({'a', 0x00, 'b'}), NLS_NULLTERM, 1},
        {"NUL inside an exact limit is a character", B({'a', 0x00, 'b'}), 3, 3},
        {"stray bytes are characters", B({0x80, 0x01, 'x', 0x14, 0x80}), 5, 5},
        {"empty", "", NLS_NULLTERM, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Chars(c.text, c.limit), c.chars);
    }

    // The byte totals are running sums of the character sizes in kMixed: 1, 1 + 2 = 3, 3 + 3 = 6
    // and 6 + 4 = 10. The last row adds a NUL of one byte between 'a' and a two-byte character, so
    // 1 + 1 + 2 = 4.
    const struct {
        std::string text;
        WORD chars;
        WORD bytes;
    } byteCases[] = {
        {kMixed, 0, 0},  {kMixed, 1, 1},
        {kMixed, 2, 3},  {kMixed, 3, 6},
        {kMixed, 4, 10}, {B({'a', 0x00, 0x01, 0xE9}), 3, 4}, // NUL within a character count is a character
    };
    for (const auto &c : byteCases) {
        // Preset to a value that no row expects, so an output left untouched is noticed, also in
        // the row that expects 0.
        WORD bytes = 0xBEEF;
        EXPECT_EQ(NLS_string_bytes(c.text.c_str(), c.chars, &bytes, Info()), NOERROR);
        EXPECT_EQ(bytes, c.bytes) << Hex(c.text) << " chars " << c.chars;
    }
}

TEST(NlsTest, BadArgumentsAreRefused) {
    WORD n = 0;
    int other = 0;
    // A non-null pointer that is not the descriptor. It points at a real local, so the address
    // itself is valid and only its identity is wrong.
    NLS_INFO *bogus = reinterpret_cast<NLS_INFO *>(&other);
    EXPECT_EQ(NLS_string_chars("abc", NLS_NULLTERM, &n, bogus), ERR_BAD_PARAMETER);
    EXPECT_EQ(NLS_string_chars("abc", NLS_NULLTERM, nullptr, Info()), ERR_BAD_PARAMETER);
    EXPECT_EQ(NLS_string_chars(nullptr, 3, &n, Info()), ERR_BAD_PARAMETER);
    EXPECT_EQ(NLS_string_bytes(nullptr, 2, &n, Info()), ERR_BAD_PARAMETER);
    EXPECT_EQ(NLS_isalpha(nullptr, Info()), ERR_BAD_PARAMETER);
    EXPECT_EQ(NLS_isalpha("a", bogus), ERR_BAD_PARAMETER);
    // From here the text pointer is null while its own address is valid, which is a different case
    // from passing no pointer at all. Both are tried for NLS_goto_next.
    const char *p = nullptr;
    // Stepping functions return a byte count and have no status to report, so bad input gives 0,
    // the same answer as the end of the text.
    EXPECT_EQ(NLS_goto_next(&p, NLS_NULLTERM, Info()), 0);
    EXPECT_EQ(NLS_goto_next(nullptr, NLS_NULLTERM, Info()), 0);
    EXPECT_EQ(NLS_find_substr(&p, 3, "a", 1, Info()), ERR_BAD_PARAMETER);
    EXPECT_EQ(NLS_find(&p, 3, "a", NLS_FIND_CHARINSET, Info()), ERR_BAD_PARAMETER);
    EXPECT_FALSE(NLS_goto_next_word_start(&p, NLS_NULLTERM, Info()));
    // A null descriptor is taken as the one descriptor.
    EXPECT_EQ(NLS_string_chars("abc", NLS_NULLTERM, &n, nullptr), NOERROR);
    // The earlier calls were refused, so a count of 3 must come from the call with the null
    // descriptor.
    EXPECT_EQ(n, 3);
}

// Walks kMixed forward and then back. The return value is the size of the character stepped over,
// and 0 ends the walk, so the two lists of steps must be mirror images.
TEST(NlsTest, SteppingForwardAndBack) {
    const char *text = kMixed.c_str();
    const char *p = text;
    std::vector<WORD> steps;
    while (WORD n = NLS_goto_next(&p, NLS_NULLTERM, Info()))
        steps.push_back(n);
    EXPECT_EQ(steps, (std::vector<WORD>{1, 2, 3, 4}));
    EXPECT_EQ(p, text + 10);
    EXPECT_EQ(NLS_goto_next(&p, NLS_NULLTERM, Info()), 0); // at the terminator
    EXPECT_EQ(p, text + 10);
    // With an exact limit the NUL is an ordinary one-byte character. The terminator behind c_str()
    // is readable, so one more step is allowed and ends at offset 11.
    EXPECT_EQ(NLS_goto_next(&p, 1, Info()), 1); // an exact limit steps over the NUL
    EXPECT_EQ(p, text + 11);

    // The forward walk went past the terminator, so the backward walk starts again from the end of
    // the ten text bytes.
    p = text + 10;
    steps.clear();
    while (WORD n = NLS_goto_prev(&p, text, Info()))
        steps.push_back(n);
    EXPECT_EQ(steps, (std::vector<WORD>{4, 3, 2, 1}));
    EXPECT_EQ(p, text);

    // Stray high bytes before a character: each is a character of its own.
    const std::string tricky = B({0xC0, 0x14, 0x87, 0xEC, 0x80, 0x80, 0x80, 0x01, 0xE9});
    // Read from the end, the bytes split as 01 E9, 80, 80, 14 87 EC 80 and C0. The two lone 0x80
    // bytes directly follow a complete four-byte character, so a backward step must not join them
    // to it.
    p = tricky.c_str() + tricky.size();
    steps.clear();
    while (WORD n = NLS_goto_prev(&p, tricky.c_str(), Info()))
        steps.push_back(n);
    EXPECT_EQ(steps, (std::vector<WORD>{2, 1, 1, 4, 1}));
}

// Each call copies the character at p into buf and moves p past it, so the loop walks through
// kMixed with no separate step.
TEST(NlsTest, GetCopiesOneCharacter) {
    const std::string text = kMixed;
    const char *p = text.c_str();
    char buf[8];
    const std::vector<std::string> expected = {"a", B({0x01, 0xE9}), B({0x10, 0xC1, 0xAC}),
                                               B({0x14, 0x87, 0xEC, 0x80})};
    for (const std::string &e : expected) {
        // The fill value shows which bytes the call wrote. The buffer is longer than four bytes so
        // that the byte after the longest character can be checked too.
        std::memset(buf, 0x5A, sizeof buf);
        const char *before = p;
        // A limit of 4 is enough for the longest character and stays inside the text: the last one
        // starts at offset 6 of 10.
        ASSERT_EQ(NLS_get(&p, 4, buf, Info()), NOERROR);
        EXPECT_EQ(size_t(p - before), e.size());
        EXPECT_EQ(std::string(buf, e.size()), e);
        // Characters of one to three bytes are followed by a NUL. The four-byte one leaves buf[4]
        // at 0x5A, so a caller with a four-byte buffer must not treat the result as a terminated
        // string.
        EXPECT_EQ(buf[e.size()], e.size() < 4 ? '\0' : 0x5A); // terminated only within four bytes
    }
    // At the terminator: an exact limit copies the NUL, NLS_NULLTERM finds nothing.
    const char *end = p;
    // The failed call must leave p where it is, since the next call reads from the same place.
    EXPECT_EQ(NLS_get(&p, NLS_NULLTERM, buf, Info()), ERR_NLS_NOT_FOUND);
    EXPECT_EQ(p, end);
    EXPECT_EQ(NLS_get(&p, 4, buf, Info()), NOERROR);
    EXPECT_EQ(p, end + 1);
    EXPECT_EQ(buf[0], '\0');
}

// Both lengths are counts of characters, not bytes. The mixed text is x, e acute, euro, e acute
// with 1, 2, 3 and 2 bytes, so the first e acute is at byte 1 and the euro at byte 3.
TEST(NlsTest, FindSubstring) {
    const std::string mixed = ToOmbcs("x\u00e9\u20ac\u00e9");
    const struct {
        const char *what;
        std::string text;
        size_t from; // byte offset to search from
        // Counted from the offset in from, not from the start of the text. In the second b row, 2
        // characters from offset 2 cover "cb", and the match is at offset 3.
        WORD chars;  // characters to search
        std::string pattern;
        WORD patternChars;
        long at; // byte offset of the match, -1 for none
    } cases[] = {
        {"first b", "abcb", 0, 4, "b", 1, 1},
        {"second b", "abcb", 2, 2, "b", 1, 3},
        {"match must lie within the count", "abcb", 0, 3, "cb", 2, -1},
        {"match ending at the count", "abcb", 0, 4, "cb", 2, 2},
        {"case matters", "ABC", 0, 3, "b", 1, -1},
        {"multi-byte pattern", mixed, 0, 4, ToOmbcs("\u00e9"), 1, 1},
        {"two-character pattern", mixed, 0, 4, ToOmbcs("\u20ac\u00e9"), 2, 3},
        {"no match inside a character", ToOmbcs("\u00e9"), 0, 1, B({0xE9}), 1, -1},
        {"no match of a part of a character", ToOmbcs("\u00e9"), 0, 1, B({0x01}), 1, -1},
        {"NUL inside the count", B({'a', 0x00, 'b'}), 0, 3, "b", 1, 2},
        {"nothing to search", "abc", 0, 0, "a", 1, -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const char *start = c.text.c_str() + c.from;
        // The call moves p to the match. A separate start is kept so that the failing rows can
        // check that p did not move.
        const char *p = start;
        const STATUS s = NLS_find_substr(&p, c.chars, c.pattern.c_str(), c.patternChars, Info());
        if (c.at < 0) {
            EXPECT_EQ(s, ERR_NLS_NOT_FOUND);
            EXPECT_EQ(p, start);
        } else {
            EXPECT_EQ(s, NOERROR);
            // Measured from the start of the whole text, not from the search start, to agree with
            // the at column.
            EXPECT_EQ(p - c.text.c_str(), c.at);
        }
    }
}

// The limit here is in bytes, unlike the character counts of NLS_find_substr. A member must lie
// wholly inside it: "a" and a euro need 1 + 3 = 4 bytes, so a limit of 3 finds nothing, while a
// one-byte separator at offset 3 is found with a limit of 4.
TEST(NlsTest, FindCharacterOfASet) {
    const std::string path = "dir/sub\\file:x";
    const struct {
        const char *what;
        std::string text;
        WORD bytes;
        std::string set;
        WORD flags;
        long at;
    } cases[] = {
        {"first separator", path, NLS_NULLTERM, "/\\:", NLS_FIND_CHARINSET, 3},
        {"limit before it", path, 3, "/\\:", NLS_FIND_CHARINSET, -1},
        {"limit just past it", path, 4, "/\\:", NLS_FIND_CHARINSET, 3},
        {"not in the set", "   x", NLS_NULLTERM, " ", NLS_FIND_CHARNOTINSET, 3},
        {"multi-byte member", ToOmbcs("a\u00e9\u20ac"), NLS_NULLTERM, ToOmbcs("\u20ac"), NLS_FIND_CHARINSET,
         3},
        {"member cut by the limit", ToOmbcs("a\u20ac"), 3, ToOmbcs("\u20ac"), NLS_FIND_CHARINSET, -1},
        {"empty set", "abc", NLS_NULLTERM, "", NLS_FIND_CHARINSET, -1},
        {"NUL ends a NUL-terminated search", B({'a', 0x00, '/'}), NLS_NULLTERM, "/", NLS_FIND_CHARINSET, -1},
        {"NUL inside an exact limit", B({'a', 0x00, '/'}), 3, "/", NLS_FIND_CHARINSET, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Declared outside the branch because text may point into it until the end of the
        // iteration.
        std::unique_ptr<char[]> owned;
        const char *text = c.text.c_str();
        if (c.bytes != NLS_NULLTERM) { // exact limits get an unterminated buffer of exactly that size
            owned = Exact(c.text.substr(0, c.bytes));
            text = owned.get();
        }
        const char *p = text;
        const STATUS s = NLS_find(&p, c.bytes, c.set.c_str(), c.flags, Info());
        if (c.at < 0) {
            EXPECT_EQ(s, ERR_NLS_NOT_FOUND);
            EXPECT_EQ(p, text);
        } else {
            EXPECT_EQ(s, NOERROR);
            // Offsets are taken from text, which may be the heap copy, so p must not be compared
            // with c.text here.
            EXPECT_EQ(p - text, c.at);
        }
    }
}

// Names the four word moves so that one table can drive them all. The enumerators convert to
// integers, which is how the trace message prints them.
enum Move { NextStart, NextEnd, PrevStart, PrevEnd };

// Hides the difference in the third argument: forward moves take a byte limit, here up to the NUL,
// and backward moves take the start of the text, which they must not pass. The text must therefore
// be terminated.
BOOL DoMove(Move m, const char **p, const char *start) {
    switch (m) {
    case NextStart:
        return NLS_goto_next_word_start(p, NLS_NULLTERM, Info());
    case NextEnd:
        return NLS_goto_next_word_end(p, NLS_NULLTERM, Info());
    case PrevStart:
        return NLS_goto_prev_word_start(p, start, Info());
    case PrevEnd:
        return NLS_goto_prev_word_end(p, start, Info());
    }
    // Reached only with a value outside the four enumerators, where no move is made.
    return FALSE;
}

// A move never counts the current position as its result: NextEnd from 5, itself the end of Hello,
// goes on to 11, and PrevStart from 12 goes back to 7. From inside a word, PrevStart finds the
// start of that same word, as in 14 to 12.
TEST(NlsTest, WordMoves) {
    // "Hello, wide world": Hello 0-5, wide 7-11, world 12-17.
    // "Grüße aus Köln" in OMBCS: Grüße 0-7, aus 8-11, Köln 12-17.
    const std::string hello = "Hello, wide world";
    // The u umlaut, the sharp s and the o umlaut take two bytes each, so the first word is 2 + 2 +
    // 2 + 1 = 7 bytes long and the last one 1 + 2 + 1 + 1 = 5.
    const std::string koeln = ToOmbcs("Gr\u00fc\u00dfe aus K\u00f6ln");
    const struct {
        // A reference to one of the two strings above, so they must be declared before the table
        // and outlive it.
        const std::string &text;
        Move move;
        size_t from;
        long to; // -1: no move
    } cases[] = {
        {hello, NextStart, 0, 7},   {hello, NextStart, 3, 7},   {hello, NextStart, 5, 7},
        {hello, NextStart, 7, 12},  {hello, NextStart, 12, -1}, {hello, NextStart, 17, -1},
        {hello, NextEnd, 0, 5},     {hello, NextEnd, 3, 5},     {hello, NextEnd, 5, 11},
        {hello, NextEnd, 11, 17},   {hello, NextEnd, 17, -1},   {hello, PrevStart, 17, 12},
        {hello, PrevStart, 14, 12}, {hello, PrevStart, 12, 7},  {hello, PrevStart, 7, 0},
        {hello, PrevStart, 3, 0},   {hello, PrevStart, 0, -1},  {hello, PrevEnd, 17, 11},
        {hello, PrevEnd, 14, 11},   {hello, PrevEnd, 12, 11},   {hello, PrevEnd, 11, 5},
        {hello, PrevEnd, 5, -1},    {hello, PrevEnd, 3, -1},    {koeln, NextStart, 0, 8},
        {koeln, NextStart, 8, 12},  {koeln, NextEnd, 0, 7},     {koeln, NextEnd, 8, 11},
        {koeln, PrevStart, 17, 12}, {koeln, PrevStart, 12, 8},  {koeln, PrevEnd, 17, 11},
        {koeln, PrevEnd, 11, 7},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE("move " + std::to_string(c.move) + " from " + std::to_string(c.from) + " in " +
                     Hex(c.text));
        const char *start = c.text.c_str();
        const char *p = start + c.from;
        const BOOL moved = DoMove(c.move, &p, start);
        if (c.to < 0) {
            EXPECT_FALSE(moved);
            // A move that finds nothing must leave the pointer alone, so callers can keep using
            // their position.
            EXPECT_EQ(p, start + c.from);
        } else {
            EXPECT_TRUE(moved);
            EXPECT_EQ(p - start, c.to);
        }
    }
}

TEST(NlsTest, ForwardWordMovesStopAtTheByteLimit) {
    const std::string text = "Hello, wide world";
    std::unique_ptr<char[]> nine = Exact(text.substr(0, 9)); // "Hello, wi"
    const char *p = nine.get();
    // The limit counts from p, not from the start of the buffer, so each later call must pass only
    // the bytes that remain.
    EXPECT_TRUE(NLS_goto_next_word_start(&p, 9, Info()));
    EXPECT_EQ(p - nine.get(), 7);
    // From offset 7, 2 bytes remain. The buffer ends in the middle of "wide", and the limit itself
    // then counts as the end of the word, at 7 + 2 = 9.
    EXPECT_TRUE(NLS_goto_next_word_end(&p, 2, Info()));
    EXPECT_EQ(p - nine.get(), 9);
    // With no bytes left there is nothing to move over, and the unterminated buffer must not be
    // read.
    EXPECT_FALSE(NLS_goto_next_word_start(&p, 0, Info()));
}

// The expected answer of each test in the order alpha, alnum, arith, cntrl,
// digit, lower, punct, space, upper.
TEST(NlsTest, Classification) {
    using Test = STATUS (*)(const char *, NLS_INFO *);
    // The order here, in names and in the digits of expected must be the same, because one index
    // is used for all three.
    const Test tests[] = {NLS_isalpha, NLS_isalnum, NLS_isarith, NLS_iscntrl, NLS_isdigit,
                          NLS_islower, NLS_ispunct, NLS_isspace, NLS_isupper};
    const char *names[] = {"alpha", "alnum", "arith", "cntrl", "digit", "lower", "punct", "space", "upper"};
    const struct {
        const char *what;
        std::string ombcs;
        // Digits are read by position. For "5", 010010000 sets the second and fifth, alnum and
        // digit. A character may have several properties, like the tab (cntrl and space), or none,
        // like the dollar sign.
        const char *expected; // one letter per test: 1 = has the property
    } cases[] = {
        {"a", "a", "110001000"},
        {"Z", "Z", "110000001"},
        {"5", "5", "010010000"},
        {"plus", "+", "001000000"},
        {"minus", "-", "001000100"},
        {"star", "*", "001000100"},
        {"dollar", "$", "000000000"},
        {"full stop", ".", "000000100"},
        {"blank", " ", "000000010"},
        {"tab", "\t", "000100010"},
        {"NUL", std::string(1, '\0'), "000100000"},
        {"U+0001", ToOmbcs(B({0x01})), "000100000"},
        {"e acute", ToOmbcs("\u00e9"), "110001000"},
        {"E acute", ToOmbcs("\u00c9"), "110000001"},
        {"omega", ToOmbcs("\u03a9"), "110000001"},
        {"Arabic-Indic three", ToOmbcs("\u0663"), "010010000"},
        {"division sign", ToOmbcs("\u00f7"), "001000000"},
        {"no-break space", ToOmbcs("\u00a0"), "000000010"},
        {"ideographic space", ToOmbcs("\u3000"), "000000010"},
        {"ideograph", ToOmbcs("\u4e2d"), "110000000"},
        {"inverted question mark", ToOmbcs("\u00bf"), "000000100"},
        {"emoji", ToOmbcs("\U0001F600"), "000000000"},
        {"Deseret capital", ToOmbcs("\U00010400"), "110000001"},
    };
    for (const auto &c : cases) {
        // The bound is the number of tests, so a new classification needs a new bound and one more
        // digit in each row.
        for (size_t t = 0; t < 9; ++t) {
            const STATUS s = tests[t](c.ombcs.c_str(), Info());
            const bool has = c.expected[t] == '1';
            // A missing property is reported as ERR_NLS_NOT_FOUND, which keeps a plain no apart
            // from a refused argument.
            EXPECT_EQ(s, has ? NOERROR : ERR_NLS_NOT_FOUND) << c.what << " " << names[t];
        }
    }
}

// Random bytes: every function stays inside its buffer (exact-size heap
// copies for byte limits) and the results agree with each other.
TEST(NlsTest, RandomBytes) {
    // A fixed seed repeats the same texts on each run with the same library, so a failing round
    // can be reproduced.
    std::mt19937 rng(777);
    for (int round = 0; round < 2000; ++round) {
        const std::string text = RandomBytes(rng, 48);
        const WORD size = WORD(text.size());
        std::unique_ptr<char[]> exact = Exact(text);
        const char *start = exact.get();

        WORD chars = 0;
        // This count is the reference for the walks below: the number of forward steps must equal
        // it, and the substring search uses it to cover the whole text.
        ASSERT_EQ(NLS_string_chars(start, size, &chars, Info()), NOERROR);

        // Forward steps visit the characters; backward steps visit them in reverse.
        std::vector<const char *> starts;
        // The limit shrinks as p advances, so it always ends at the end of the buffer. Requiring
        // at least 1 byte per step also keeps the loop from running forever.
        for (const char *p = start; p < start + size;) {
            starts.push_back(p);
            const WORD n = NLS_goto_next(&p, WORD(start + size - p), Info());
            ASSERT_GE(n, 1);
            ASSERT_LE(n, 4);
        }
        ASSERT_EQ(starts.size(), chars);
        std::vector<const char *> back;
        // Each start is inserted at the front, which turns the backward visit into forward order
        // for a direct comparison. The loop ends when no character is left before p.
        for (const char *p = start + size; NLS_goto_prev(&p, start, Info()) != 0;)
            back.insert(back.begin(), p);
        ASSERT_EQ(back, starts) << Hex(text);

        // Bytes of a count of characters, on the terminated copy.
        WORD bytes = 0;
        // NLS_string_bytes takes no byte limit, so it gets the terminated string instead of the
        // exact copy. Converting the full character count back must give the full size, even with
        // NUL bytes inside.
        ASSERT_EQ(NLS_string_bytes(text.c_str(), chars, &bytes, Info()), NOERROR);
        ASSERT_EQ(bytes, size);

        // Every character is found as a substring and as a member of a set at or before its place.
        for (const char *s : starts) {
            const char *q = s;
            // Steps over the character once more just to learn its length, using a second pointer
            // so that s stays at its start.
            const WORD len = NLS_goto_next(&q, WORD(start + size - s), Info());
            const std::string ch(s, len);
            const char *p = text.c_str();
            ASSERT_EQ(NLS_find_substr(&p, chars, ch.c_str(), 1, Info()), NOERROR);
            // The same character may occur earlier, so the match can lie before this place but
            // never after it.
            ASSERT_LE(p - text.c_str(), s - start);
            p = start;
            // The set is passed as a terminated string, so a NUL character cannot be a member of
            // it and is left out of this check.
            if (ch.find('\0') == std::string::npos) {
                ASSERT_EQ(NLS_find(&p, size, ch.c_str(), NLS_FIND_CHARINSET, Info()), NOERROR);
                ASSERT_LE(p - start, s - start);
            }
        }

        // Word moves and classification never leave the text.
        std::uniform_int_distribution<size_t> pos(0, size);
        // The range of positions includes size itself, so moves from the very end are tried, and a
        // random offset may also fall inside a multi-byte character.
        for (int i = 0; i < 4; ++i) {
            const size_t from = pos(rng);
            const char *p = start + from;
            // Finding no word is a valid answer for random bytes, so the position is checked only
            // when a move was made. A forward move must advance and may stop exactly at the end; a
            // backward move must go back and may stop at the start.
            if (NLS_goto_next_word_start(&p, WORD(size - from), Info())) {
                ASSERT_TRUE(p > start + from && p <= start + size);
            }
            p = start + from;
            if (NLS_goto_next_word_end(&p, WORD(size - from), Info())) {
                ASSERT_TRUE(p > start + from && p <= start + size);
            }
            p = start + from;
            if (NLS_goto_prev_word_start(&p, start, Info())) {
                ASSERT_TRUE(p >= start && p < start + from);
            }
            p = start + from;
            if (NLS_goto_prev_word_end(&p, start, Info())) {
                ASSERT_TRUE(p >= start && p < start + from);
            }
            char buf[8];
            p = start + from;
            // At the end no character is left to copy, so the call is made only when at least one
            // byte remains. Even from the middle of a character it must succeed, since stray bytes
            // count as characters.
            if (from < size) {
                ASSERT_EQ(NLS_get(&p, WORD(size - from), buf, Info()), NOERROR);
            }
            // Classification has no length argument, so it reads from the terminated string. The
            // answer is ignored, as random bytes give no expected one.
            NLS_ispunct(text.c_str() + from, Info());
        }
    }
}

} // namespace
