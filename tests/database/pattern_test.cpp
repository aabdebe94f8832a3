// Design-flag patterns and search options.
#include <string>

#include "db_fixture.h"
#include "kvapi/foundation/kvdtime.h"
#include "kvapi/database/kvsrch.h"

namespace {

using dbtest::ThrowAll;
using dbtest::ThrownBy;

// Copies the text into a std::string so that comparisons look at the bytes, not at pointers.
std::string Native(const KVString &s) {
    return s.GetPlatformTextPtr();
}

class PatternTest : public kvtest::SessionTest {};

// One pattern with the status and the three sets its parse must give; rejected patterns expect
// three empty sets.
struct ParseCase {
    const char *pattern;
    KVSTATUS status;
    const char *any;
    const char *none;
    const char *all;
};

TEST_F(PatternTest, ParsesEveryForm) {
    // A pattern without the parenthesis has one marker and fills one set. With it, +, - and * must
    // all appear in that order, though their sets may be empty: "(+-*W" asks only for W, while
    // "(+a-b" is refused for its missing *. Text before the first marker, as in "s+", is refused
    // too.
    const ParseCase cases[] = {
        {"", KVNOERROR, "", "", ""},
        {"+", KVNOERROR, "", "", ""},
        {"-", KVNOERROR, "", "", ""},
        {"*", KVNOERROR, "", "", ""},
        {"+s", KVNOERROR, "s", "", ""},
        {"-FQMUGXWy#i@K", KVNOERROR, "", "FQMUGXWy#i@K", ""},
        {"*sj", KVNOERROR, "", "", "sj"},
        {"(+s-jh*", KVNOERROR, "s", "jh", ""},
        {"(+-*W", KVNOERROR, "", "", "W"},
        {"(+-*", KVNOERROR, "", "", ""},
        // the last marker of each kind counts
        {"(+a+b-c*d", KVNOERROR, "b", "c", "d"},
        {"+\xC3\xA9t\xC3\xA9", KVNOERROR, "\xC3\xA9t\xC3\xA9", "", ""},
        {"(*a-b+c", KVERR_INVALID_PARAMETER, "", "", ""},
        {"(+a*b-c", KVERR_INVALID_PARAMETER, "", "", ""},
        {"(-a*b", KVERR_INVALID_PARAMETER, "", "", ""},
        {"(+a-b", KVERR_INVALID_PARAMETER, "", "", ""},
        {"(", KVERR_INVALID_PARAMETER, "", "", ""},
        {"s+", KVERR_INVALID_PARAMETER, "", "", ""},
        {")+s", KVERR_INVALID_PARAMETER, "", "", ""},
    };
    for (const ParseCase &c : cases) {
        SCOPED_TRACE(c.pattern);
        // Sets left from an earlier parse never survive.
        KVString any("old"), none("old"), all("old");
        EXPECT_EQ(c.status, _ParsePattern(KVString(c.pattern), &any, &none, &all));
        EXPECT_EQ(c.any, Native(any));
        EXPECT_EQ(c.none, Native(none));
        EXPECT_EQ(c.all, Native(all));
    }
}

struct FlagsCase {
    const char *pattern;
    const char *flags;
    int match;
};

TEST_F(PatternTest, ChecksFlagsAgainstTheThreeSets) {
    // An empty set makes no condition, so "(+-*" accepts even empty flags. Otherwise one character
    // of the + set is enough, a single one of the - set refuses, and the * set must be there in
    // full, in whatever order. With "(+s-h*W", "sW" passes, "s" lacks W, and "hsW" fails on h
    // although s and W are present.
    const FlagsCase cases[] = {
        {"(+s-jh*", "sh", 0},
        {"(+s-jh*", "s3", 1},
        {"(+s-jh*", "", 0},
        {"(+s-jh*", "3", 0},
        {"*sj", "js", 1},
        {"*sj", "sj3", 1},
        {"*sj", "s", 0},
        {"*sj", "", 0},
        {"-FQMUGXWy#i@K", "", 1},
        {"-FQMUGXWy#i@K", "F", 0},
        {"-FQMUGXWy#i@K", "3y", 0},
        {"-FQMUGXWy#i@K", "3", 1},
        {"+ab", "xb", 1},
        {"+ab", "xy", 0},
        {"", "", 1},
        {"", "anything", 1},
        {"+", "", 1},
        {"(+-*", "", 1},
        {"(+s-h*W", "sW", 1},
        {"(+s-h*W", "s", 0},
        {"(+s-h*W", "hsW", 0},
    };
    for (const FlagsCase &c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " / " + c.flags);
        KVString any, none, all;
        ASSERT_EQ(KVNOERROR, _ParsePattern(KVString(c.pattern), &any, &none, &all));
        EXPECT_EQ(c.match, _CheckFlags(KVString(c.flags), any, none, all));
    }
}

TEST_F(PatternTest, OptionsStartAsDocumentsWithoutLimits) {
    KVSearchOptions options;
    EXPECT_EQ(1u, options.GetNoteType());
    EXPECT_EQ(0u, options.GetMaxNotes());
    EXPECT_EQ(0u, options.GetDesignFlagsPattern().GetByteCount());
    // An unset date has all bits set in both halves; it is not a zeroed TIMEDATE.
    for (const TIMEDATE *date : {&options.GetBeginTIMEDATE(), &options.GetEndTIMEDATE()}) {
        EXPECT_EQ(0xFFFFFFFFu, date->Innards[0]);
        EXPECT_EQ(0xFFFFFFFFu, date->Innards[1]);
    }
    EXPECT_EQ(0xFFFFFFFFu, options.GetCompletedDate().GetTIMEDATE()->Innards[1]);
}

// A malformed pattern is kept as set but sets no condition; copies derive
// the sets again without reporting anything, also with throw-all on.
TEST_F(PatternTest, MalformedPatternIsKeptWithoutCondition) {
    KVSearchOptions options;
    ASSERT_EQ(KVNOERROR, options.SetDesignFlagsPattern("(+s-jh*"));
    // The sets s and jh of the good pattern before it must go, or the object would go on filtering
    // by a pattern it no longer shows.
    EXPECT_EQ(KVERR_INVALID_PARAMETER, options.SetDesignFlagsPattern("(*x"));
    EXPECT_EQ("(*x", Native(options.GetDesignFlagsPattern()));
    EXPECT_EQ("", Native(options.GetDesignFlagsAny()));
    EXPECT_EQ("", Native(options.GetDesignFlagsNone()));

    // Stays in force to the end of the test, so the copy and the assignment below run under it as
    // well.
    ThrowAll on(1);
    EXPECT_EQ(KVERR_INVALID_PARAMETER, ThrownBy([&] { options.SetDesignFlagsPattern("x"); }));
    KVSearchOptions copy(options);
    EXPECT_EQ("x", Native(copy.GetDesignFlagsPattern()));
    ASSERT_EQ(KVNOERROR, options.SetDesignFlagsPattern("(+s-jh*"));
    options.SetMaxNotes(7);
    // Needs more than 16 bits: cut to a WORD, 0x10004 would come back as 4.
    options.SetNoteType(0x10004);
    // The target still holds the malformed "x", so its sets must be derived from the new pattern.
    copy = options;
    EXPECT_EQ("s", Native(copy.GetDesignFlagsAny()));
    EXPECT_EQ("jh", Native(copy.GetDesignFlagsNone()));
    EXPECT_EQ(7u, copy.GetMaxNotes());
    EXPECT_EQ(0x10004u, copy.GetNoteType());
}

TEST_F(PatternTest, DatesFromTextAndValues) {
    KVSearchOptions options;
    ASSERT_EQ(KVNOERROR, options.SetBeginDate(KVString("2026-03-01T10:30:00Z")));
    // A copy by value, so the checks after the failed call compare with the date as it was before.
    TIMEDATE begin = options.GetBeginTIMEDATE();
    EXPECT_NE(0xFFFFFFFFu, begin.Innards[1]);

    // Text that is no date leaves the date as it was.
    KVSTATUS status = options.SetBeginDate(KVString("not a date"));
    EXPECT_TRUE(KVIsError(status)) << kvtest::StatusText(status);
    EXPECT_EQ(begin.Innards[0], options.GetBeginTIMEDATE().Innards[0]);
    EXPECT_EQ(begin.Innards[1], options.GetBeginTIMEDATE().Innards[1]);

    // The date goes out as a date object and back in, and must keep both halves unchanged.
    ASSERT_EQ(KVNOERROR, options.SetEndDate(options.GetBeginDate()));
    EXPECT_EQ(begin.Innards[0], options.GetEndTIMEDATE().Innards[0]);
    EXPECT_EQ(begin.Innards[1], options.GetEndTIMEDATE().Innards[1]);
    EXPECT_EQ(KVERR_NULL_POINTER_PARAMETER, options.SetCompletedDate(nullptr));
    ASSERT_EQ(KVNOERROR, options.SetCompletedDate(&begin));
    EXPECT_EQ(begin.Innards[1], options.GetCompletedDate().GetTIMEDATE()->Innards[1]);
}

} // namespace
