// Text search in containers: matches across runs and nested containers, in
// both directions, with and without case and accents.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../../support/kvtest.h"
#include "kvapi/foundation/kverrors.h"
#include "kvapi/richtext/containers/kvrtbcnt.h"
#include "kvapi/richtext/item/kvrt.h"

namespace {

KVRTObject TextRun(const std::string &text) {
    KVString ombcs(text.c_str());
    return KVRTObject(KVRTNewTextRun(ombcs.GetBuf(), ombcs.GetByteCount(), KVRT_DEFAULT_FONTID));
}

class TextSearchTest : public kvtest::SessionTest {
protected:
    void TearDown() override {
        runs.clear();
        top = KVRTContainer();
        kvtest::SessionTest::TearDown();
    }
    // Runs at the top; a string starting with '>' goes into a nested
    // container, an empty string is a run without text, "|" a paragraph break.
    void Build(const std::vector<std::string> &texts) {
        top = KVRTContainer(new KVRTContainerBody(0));
        for (const std::string &t : texts) {
            if (t == "|") {
                ASSERT_EQ(KVNOERROR, top.AppendChild(KVRTObject(KVRTNewParagraphRecord())));
                continue;
            }
            KVRTObject run = TextRun(t[0] == '>' ? t.substr(1) : t);
            runs.push_back(run);
            if (t[0] == '>') {
                KVRTContainer nested(new KVRTContainerBody(0));
                ASSERT_EQ(KVNOERROR, nested.AppendChild(run));
                ASSERT_EQ(KVNOERROR, top.AppendChild(nested));
            } else {
                ASSERT_EQ(KVNOERROR, top.AppendChild(run));
            }
        }
    }
    // "run:offset" of a match, or "none" (offset by reference: it is read
    // after the search has filled it).
    std::string Where(KVSTATUS status, const KVRTObject &run, const uint32_t &offset) {
        if (status == KVWARN_NOT_FOUND)
            return "none";
        EXPECT_EQ(KVNOERROR, status);
        for (size_t i = 0; i < runs.size(); ++i)
            if (runs[i] == run)
                return std::to_string(i) + ":" + std::to_string(offset);
        return "?";
    }
    const KVRTContainerBody *Body() const { return top.GetRTContainerBody(); }
    KVRTContainer top;
    std::vector<KVRTObject> runs;
};

TEST_F(TextSearchTest, MatchesAreFoundAcrossRunsInBothDirections) {
    // Run 0 and 1 hold "Wo|rld" split by a paragraph break; run 2 is nested.
    Build({"Hello Wo", "|", "", "rld and", ">the world", "WORLD"});
    const KVString pattern("world");
    KVRTObject run;
    uint32_t offset = 0;
    // Forward from the start, then from each match on.
    std::vector<std::string> forward;
    KVSTATUS status = Body()->FindFirstStr(pattern, 0, run, offset);
    while (status == KVNOERROR && forward.size() < 10) {
        forward.push_back(Where(status, run, offset));
        status = Body()->FindNextStr(pattern, 0, run, offset);
    }
    EXPECT_EQ((std::vector<std::string>{"0:7", "3:5", "4:1"}), forward);
    EXPECT_EQ(KVWARN_NOT_FOUND, status);
    // Backward from the end: the match that spans runs 0 and 1 is found too.
    std::vector<std::string> backward;
    status = Body()->FindLastStr(pattern, 0, run, offset);
    while (status == KVNOERROR && backward.size() < 10) {
        backward.push_back(Where(status, run, offset));
        status = Body()->FindPreviousStr(pattern, 0, run, offset);
    }
    EXPECT_EQ((std::vector<std::string>{"4:1", "3:5", "0:7"}), backward);
    EXPECT_EQ(KVWARN_NOT_FOUND, status);
}

TEST_F(TextSearchTest, ForwardMatchesFarIntoALongTextKeepTheirRunAndOffset) {
    // 300 runs of 300 bytes: the runs searched already leave the window many
    // times over before the matches, one split over runs 250 and 251, one
    // in capitals in run 299.
    std::vector<std::string> texts(300, std::string(300, 'x'));
    texts[250] = std::string(297, 'x') + "nee";
    texts[251] = "dle" + std::string(297, 'x');
    texts[299] = std::string(10, 'x') + "NEEDLE" + std::string(284, 'x');
    Build(texts);
    const uint32_t exact = KVRTSEARCHFLAGS_CASE_SENSITIVE | KVRTSEARCHFLAGS_ACCENT_SENSITIVE;
    const struct {
        uint32_t options;
        std::vector<std::string> found;
    } cases[] = {
        {exact, {"250:298"}},
        {0, {"250:298", "299:11"}},
    };
    for (const auto &c : cases) {
        KVRTObject run;
        uint32_t offset = 0;
        std::vector<std::string> found;
        KVSTATUS status = Body()->FindFirstStr(KVString("needle"), c.options, run, offset);
        while (status == KVNOERROR && found.size() < 10) {
            found.push_back(Where(status, run, offset));
            status = Body()->FindNextStr(KVString("needle"), c.options, run, offset);
        }
        EXPECT_EQ(c.found, found) << "options " << c.options;
        EXPECT_EQ(KVWARN_NOT_FOUND, status);
    }
}

// A string search from an offset past the run's text counted the run's
// characters on into the bytes after it.
TEST_F(TextSearchTest, AStringSearchFromPastARunsTextReadsNothingAfterIt) {
    Build({"abc needle", "and needle"});
    for (uint32_t from : {12u, 400u, 70000u}) {
        SCOPED_TRACE(from);
        KVRTObject run = runs[0];
        uint32_t offset = from;
        EXPECT_EQ("1:5", Where(Body()->FindNextStr(KVString("needle"), 0, run, offset), run, offset));
        run = runs[1];
        offset = from;
        EXPECT_EQ("1:5", Where(Body()->FindPreviousStr(KVString("needle"), 0, run, offset), run, offset));
    }
}

TEST_F(TextSearchTest, TheLastMatchMaySpanIntoALaterRun) {
    Build({"xx ab", "c yy"});
    KVRTObject run;
    uint32_t offset = 0;
    EXPECT_EQ("0:4", Where(Body()->FindLastStr(KVString("abc"), 0, run, offset), run, offset));
    run = runs[1];
    offset = 3;
    EXPECT_EQ("0:4", Where(Body()->FindPreviousStr(KVString("abc"), 0, run, offset), run, offset));
}

TEST_F(TextSearchTest, OptionsDecideCaseAndAccents) {
    Build({"Caf\xC3\xA9 ", "CAFE", " cafe"});
    struct Case {
        const char *pattern;
        uint32_t options;
        std::string first, last;
    } cases[] = {
        {"cafe", 0, "0:1", "2:2"},
        {"cafe", KVRTSEARCHFLAGS_CASE_SENSITIVE, "2:2", "2:2"},
        {"caf\xC3\xA9", KVRTSEARCHFLAGS_ACCENT_SENSITIVE, "0:1", "0:1"},
        {"CAFE", KVRTSEARCHFLAGS_CASE_SENSITIVE | KVRTSEARCHFLAGS_ACCENT_SENSITIVE, "1:1", "1:1"},
        {"e", KVRTSEARCHFLAGS_CASE_SENSITIVE, "0:4", "2:5"}, // one character; é loses its accent
        {"\xC3\xA9 c", KVRTSEARCHFLAGS_ACCENT_SENSITIVE, "0:4", "0:4"},
        {"zz", 0, "none", "none"},
    };
    for (const Case &c : cases) {
        KVRTObject run;
        uint32_t offset = 0;
        EXPECT_EQ(c.first,
                  Where(Body()->FindFirstStr(KVString(c.pattern), c.options, run, offset), run, offset))
            << c.pattern << " " << c.options;
        EXPECT_EQ(c.last,
                  Where(Body()->FindLastStr(KVString(c.pattern), c.options, run, offset), run, offset))
            << c.pattern << " " << c.options;
    }
}

TEST_F(TextSearchTest, OverlappingMatchesAndRefusals) {
    Build({"aaa"});
    KVRTObject run;
    uint32_t offset = 0;
    EXPECT_EQ("0:1", Where(Body()->FindFirstStr(KVString("aa"), 0, run, offset), run, offset));
    EXPECT_EQ("0:2", Where(Body()->FindNextStr(KVString("aa"), 0, run, offset), run, offset));
    EXPECT_EQ(KVWARN_NOT_FOUND, Body()->FindNextStr(KVString("aa"), 0, run, offset));
    KVSetThrowAllErrors(0);
    EXPECT_EQ(KVERR_INVALID_PARAMETER, Body()->FindFirstStr(KVString(""), 0, run, offset));
    KVRTObject none;
    EXPECT_EQ(KVERR_INVALID_PARAMETER, Body()->FindNextStr(KVString("a"), 0, none, offset));
    KVRTContainer empty(new KVRTContainerBody(0));
    EXPECT_EQ(KVWARN_NOT_FOUND, empty.GetRTContainerBody()->FindFirstStr(KVString("a"), 0, run, offset));
    EXPECT_EQ(KVWARN_NOT_FOUND, empty.GetRTContainerBody()->FindLastStr(KVString("a"), 0, run, offset));
}

} // namespace

// Matches that cross run edges, with case and accents folded or not: every
// match forward from the first, and the same matches backward from the last.
// Offsets count characters of the converted run text (a removed combining
// mark is not counted).
TEST_F(TextSearchTest, FoldedMatchesAcrossRunEdgesInBothDirections) {
    struct Case {
        std::vector<std::string> runs;
        const char *pattern;
        uint32_t options;
        std::vector<std::string> forward;
    } cases[] = {
        {{"abC", "DeF"}, "cd", 0, {"0:3"}},
        {{"ab", "c", "|", "dE"}, "BCD", 0, {"0:2"}},
        {{"aA", "Aa"}, "aa", 0, {"0:1", "0:2", "1:1"}},
        {{"aA", "Aa"}, "aa", KVRTSEARCHFLAGS_CASE_SENSITIVE, {}},
        {{"\xC3\x89"
          "COLE \xC3\x89",
          "COLE"},
         "ecole",
         0,
         {"0:1", "0:7"}},
        {{"\xC3\x89"
          "COLE \xC3\x89",
          "COLE"},
         "\xC3\xA9"
         "cole",
         KVRTSEARCHFLAGS_ACCENT_SENSITIVE,
         {"0:1", "0:7"}},
        {{"\xC3\x89"
          "COLE \xC3\x89",
          "COLE"},
         "ecole",
         KVRTSEARCHFLAGS_ACCENT_SENSITIVE,
         {}},
        {{"x\xC3\xA0", "B"},
         "\xC3\x80"
         "b",
         0,
         {"0:2"}},
        // Combining marks: removed from text and pattern, or kept as characters.
        {{"cafe", "\xCC\x81 CAF", "E\xCC\x81"}, "cafe", 0, {"0:1", "1:2"}},
        {{"cafe", "\xCC\x81 CAF", "E\xCC\x81"},
         "cafe\xCC\x81",
         KVRTSEARCHFLAGS_ACCENT_SENSITIVE,
         {"0:1", "1:3"}},
        {{"e\xCC\x81"
          "e\xCC\x81X",
          "Y"},
         "xy",
         0,
         {"0:3"}},
        {{"e\xCC\x81"
          "e\xCC\x81X",
          "Y"},
         "xy",
         KVRTSEARCHFLAGS_ACCENT_SENSITIVE,
         {"0:5"}},
        // Characters beyond the BMP: one character each, with and without case.
        {{"x\xF0\x90\x90\x80", "\xF0\x90\x90\x81y"}, "\xF0\x90\x90\xA8\xF0\x90\x90\xA9", 0, {"0:2"}},
        {{"x\xF0\x90\x90\x80", "\xF0\x90\x90\x81y"},
         "\xF0\x90\x90\xA8\xF0\x90\x90\xA9",
         KVRTSEARCHFLAGS_CASE_SENSITIVE,
         {}},
        {{"\xF0\x9F\x98\x80\xF0\x9F\x98\x80"
          "A",
          "B\xF0\x9F\x98\x80", "ab"},
         "ab",
         0,
         {"0:3", "2:1"}},
        {{"\xF0\x9F\x98\x80\xF0\x9F\x98\x80"
          "A",
          "B\xF0\x9F\x98\x80", "ab"},
         "b\xF0\x9F\x98\x80"
         "a",
         0,
         {"1:1"}},
    };
    for (const Case &c : cases) {
        runs.clear();
        Build(c.runs);
        const KVString pattern(c.pattern);
        KVRTObject run;
        uint32_t offset = 0;
        std::vector<std::string> forward, backward;
        for (KVSTATUS status = Body()->FindFirstStr(pattern, c.options, run, offset);
             status == KVNOERROR && forward.size() < 10;
             status = Body()->FindNextStr(pattern, c.options, run, offset))
            forward.push_back(Where(status, run, offset));
        for (KVSTATUS status = Body()->FindLastStr(pattern, c.options, run, offset);
             status == KVNOERROR && backward.size() < 10;
             status = Body()->FindPreviousStr(pattern, c.options, run, offset))
            backward.push_back(Where(status, run, offset));
        EXPECT_EQ(c.forward, forward) << c.pattern << " options " << c.options;
        EXPECT_EQ(std::vector<std::string>(c.forward.rbegin(), c.forward.rend()), backward)
            << c.pattern << " options " << c.options;
    }
}

// The character forms: each run's converted text, empty runs passed over,
// the converted text of the run found handed back; the character is
// compared exactly both ways, so a case-sensitive search finds only its own
// case backward as forward. A one-character pattern is a character search.
TEST_F(TextSearchTest, CharactersAreFoundForwardAndBackward) {
    Build({"Hello", "", "|", "wOrld", ">o!"});
    struct Case {
        uint32_t options;
        std::vector<std::string> forward;
    } cases[] = {
        {0, {"0:5", "2:2", "3:1"}},
        {KVRTSEARCHFLAGS_CASE_SENSITIVE, {"0:5", "3:1"}},
    };
    const KVChar o('o');
    for (const Case &c : cases) {
        KVRTObject run;
        KVString text;
        uint32_t offset = 0;
        std::vector<std::string> forward, backward;
        for (KVSTATUS status = Body()->FindFirstChar(o, c.options, run, text, offset);
             status == KVNOERROR && forward.size() < 10;
             status = Body()->FindNextChar(o, c.options, run, text, offset))
            forward.push_back(Where(status, run, offset));
        for (KVSTATUS status = Body()->FindLastChar(o, c.options, run, text, offset);
             status == KVNOERROR && backward.size() < 10;
             status = Body()->FindPreviousChar(o, c.options, run, text, offset))
            backward.push_back(Where(status, run, offset));
        EXPECT_EQ(c.forward, forward) << c.options;
        EXPECT_EQ(std::vector<std::string>(c.forward.rbegin(), c.forward.rend()), backward) << c.options;
        // The one-character string searches agree.
        EXPECT_EQ(c.forward.back(),
                  Where(Body()->FindLastStr(KVString("o"), c.options, run, offset), run, offset));
        EXPECT_EQ(c.forward.front(),
                  Where(Body()->FindFirstStr(KVString("o"), c.options, run, offset), run, offset));
    }
    KVRTObject run = runs[2];
    KVString text;
    uint32_t offset = 0;
    ASSERT_EQ(KVNOERROR, Body()->FindNextChar(KVChar('l'), 0, run, text, offset));
    EXPECT_EQ("2:4", Where(KVNOERROR, run, offset));
    EXPECT_EQ(KVString("world"), text); // the converted text of the run
    // From beyond the run's text the search goes on in the runs after it;
    // from its first character back, in the runs before it.
    run = runs[0];
    offset = 9;
    EXPECT_EQ("2:4", Where(Body()->FindNextChar(KVChar('l'), 0, run, text, offset), run, offset));
    offset = 1;
    EXPECT_EQ("0:4", Where(Body()->FindPreviousChar(KVChar('l'), 0, run, text, offset), run, offset));
    run = runs[0];
    offset = 1;
    EXPECT_EQ("none", Where(Body()->FindPreviousChar(KVChar('h'), 0, run, text, offset), run, offset));
    KVSetThrowAllErrors(0);
    KVRTObject none;
    EXPECT_EQ(KVERR_INVALID_PARAMETER, Body()->FindNextChar(o, 0, none, text, offset));
    EXPECT_EQ(KVERR_INVALID_PARAMETER, Body()->FindPreviousChar(o, 0, none, text, offset));
}
