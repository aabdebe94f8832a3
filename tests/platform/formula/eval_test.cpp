// Evaluating formulas without a note: operators, lists, texts, numbers,
// date-times, variables, control functions and run-time errors.
#include "formula_support.h"

using namespace formulatest;

namespace {

// Checks the evaluator mainly with tables of formulas, each paired with a simpler formula for the
// same value or with an error status. The shared test body evaluates both sides and compares their
// item values, so the literals on the expected side must themselves evaluate correctly. Separate
// tests pin the clock and the time zone to check date functions, and others feed in growing values
// or repeated work to see that evaluation ends with a status.
struct Case {
    const char *formula;
    const char *expected; // a formula of literals giving the expected value, or null
    STATUS status = 0;    // the expected status when expected is null
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Case.
// Failures then print the formula instead of raw bytes.
void PrintTo(const Case &c, std::ostream *os) {
    *os << c.formula;
}

class EvalTable : public ::testing::TestWithParam<Case> {
protected:
    // Date literals without a zone and the date functions use the local zone, so it is fixed for
    // every row.
    ScopedTZ tz_{"UTC"};
};

TEST_P(EvalTable, GivesExpectedValue) {
    const Case &c = GetParam();
    const Evaluated got = Evaluate(c.formula);
    if (!c.expected) {
        // With no expected formula only the status counts; the value is printed to help when the
        // formula succeeded unexpectedly.
        EXPECT_EQ(got.status, c.status) << std::hex << got.status << " " << Show(got.value);
        return;
    }
    ASSERT_EQ(got.status, NOERROR) << std::hex << got.status;
    const Evaluated want = Evaluate(c.expected);
    // The expected side must succeed, or a mistake in the table would be compared as if it were a
    // value.
    ASSERT_EQ(want.status, NOERROR) << "expected formula " << c.expected;
    // The dump includes the type word, so the number 2 and the text "2" do not match.
    EXPECT_EQ(Show(got.value), Show(want.value));
}

// Lists are paired element by element and the shorter one repeats its last element: 1:2 + 10:20:30
// is 1+10, 2+20, 2+30. The colon binds tighter than the arithmetic operators, but a leading minus
// binds tighter still, so -1:2 negates only the 1. @Integer cuts toward zero, and @Max with two
// lists works pair by pair, giving 3:5 for 1:5 and 3:2. One zero divisor in a list fails the whole
// division.
const Case kArithmetic[] = {
    {"1 + 2 * 3", "7"},
    {"(1 + 2) * 3", "9"},
    {"10 / 4", "2.5"},
    {"2 - -3", "5"},
    {"-2 * 3", "0 - 6"},
    {"7 - 2 - 1", "4"},
    {"12 / 2 / 3", "2"},
    {"1:2:3 + 10", "11:12:13"},
    {"1:2 + 10:20:30", "11:22:32"},
    {"1:2:3 * 2:3", "2:6:9"},
    {"-1:2", "(0 - 1):2"},
    {"1.5e2 + .5", "150.5"},
    {"@Integer(7.9):@Integer(0 - 7.9)", "7:(0 - 7)"},
    {"@Round(2.5):@Round(1234; 100)", "3:1200"},
    {"@Abs(0 - 3:4)", "3:4"},
    {"@Min(3:1:2)", "1"},
    {"@Max(1:5; 3:2)", "3:5"},
    {"@Sum(1:2; 3)", "6"},
    {"1 / 0", nullptr, ERR_FORMULA_DIVIDE_BY_ZERO},
    {"1:2 / 1:0", nullptr, ERR_FORMULA_DIVIDE_BY_ZERO},
    {"1e308 * 10", nullptr, ERR_FORMULA_OVERFLOW},
    {"1 + \"1\"", nullptr, ERR_FORMULA_WRONG_TYPE},
    {"\"a\" * 2", nullptr, ERR_FORMULA_WRONG_TYPE},
    {"@Round(1; 0)", nullptr, ERR_FORMULA_BAD_ARGUMENT},
};
// Each row becomes a test numbered by its position, so inserting a row renumbers those after it.
INSTANTIATE_TEST_SUITE_P(Arithmetic, EvalTable, ::testing::ValuesIn(kArithmetic));

// Formulas pass through two layers of escapes, first C++ and then the formula's quotes; text in
// braces keeps its backslashes, which makes it handy for expected values. @Trim drops blank
// elements but leaves one empty text when nothing remains. @ReplaceSubstring does not search its
// own output, so "aaa" with a to aa ends at six letters, and a short replacement list repeats its
// last entry. @IsMember needs every element of its first list to be present. @Member counts from 1
// and gives 0 for no match.
const Case kTexts[] = {
    {"\"a\" + \"b\"", "\"ab\""},
    {"\"a\":\"b\" + \"x\"", "\"ax\":\"bx\""},
    {"{say \"hi\"}", "\"say \\\"hi\\\"\""},
    {"\"back\\\\slash\"", "{back\\slash}"},
    {"\"c:\\temp\"", "{c:\\temp}"},
    {"@Left(\"abcdef\"; 3):@Right(\"abcdef\"; 2)", "\"abc\":\"ef\""},
    {"@Left(\"abc\"; 10):@Left(\"abc\"; 0):@Right(\"abc\"; 10)", "\"abc\":\"\":\"abc\""},
    {"@Left(\"a-b-c\"; \"-\"):@Right(\"a-b-c\"; \"-\"):@Left(\"abc\"; \"x\")", "\"a\":\"b-c\":\"\""},
    {"@Length(\"abc\":\"\")", "3:0"},
    {"@UpperCase(\"abc\"):@LowerCase(\"AbC\")", "\"ABC\":\"abc\""},
    {"@ProperCase(\"hello wORLD-wide\")", "\"Hello World-Wide\""},
    {"@Contains(\"abc\"; \"x\":\"b\"):@Contains(\"abc\"; \"x\")", "1:0"},
    {"@Begins(\"abc\"; \"ab\"):@Ends(\"abc\"; \"ab\"):@Ends(\"abc\"; \"bc\")", "1:0:1"},
    {"@Trim(\"  a   b  \":\"   \":\"c\")", "\"a b\":\"c\""},
    {"@Trim(\"   \")", "\"\""},
    {"@Explode(\"a,b c;d\")", "\"a\":\"b\":\"c\":\"d\""},
    {"@Explode(\"a;;b\"; \";\"; 1)", "\"a\":\"\":\"b\""},
    {"@Explode(\"a;;b\"; \";\")", "\"a\":\"b\""},
    {"@Implode(\"a\":\"b\":\"c\"; \", \"):@Implode(\"x\":\"y\")", "\"a, b, c\":\"x y\""},
    {"@ReplaceSubstring(\"aXbY\"; \"X\":\"Y\"; \"1\":\"2\")", "\"a1b2\""},
    {"@ReplaceSubstring(\"aaa\"; \"a\"; \"aa\")", "\"aaaaaa\""},
    {"@ReplaceSubstring(\"abc\":\"cab\"; \"a\":\"b\":\"c\"; \"-\")", "\"---\":\"---\""},
    {"@Elements(\"a\":\"b\"):@Elements(\"\"):@Elements(1:2:3)", "2:0:3"},
    {"@Subset(1:2:3; 2):@Subset(1:2:3; -1)", "1:2:3"},
    {"@Subset(\"a\":\"b\"; 5)", "\"a\":\"b\""},
    {"@Member(\"b\"; \"a\":\"b\"):@Member(\"x\"; \"a\":\"b\")", "2:0"},
    {"@IsMember(\"a\":\"b\"; \"b\":\"c\":\"a\"):@IsMember(\"a\":\"d\"; \"a\":\"b\")", "1:0"},
    {"@Unique(\"a\":\"b\":\"a\":\"B\")", "\"a\":\"b\":\"B\""},
    {"@Text(1.5):@Text(\"x\")", "\"1.5\":\"x\""},
    {"@TextToNumber(\" 42\") + @TextToNumber(\"0.5\")", "42.5"},
    {"@TextToNumber(\"4x\")", nullptr, ERR_FORMULA_NOT_A_NUMBER},
    {"@TextToNumber(\"\")", nullptr, ERR_FORMULA_NOT_A_NUMBER},
    {"@Subset(1:2; 0)", nullptr, ERR_FORMULA_BAD_ARGUMENT},
    {"@Member(1; \"a\")", nullptr, ERR_FORMULA_WRONG_TYPE},
    {"@UpperCase(1)", nullptr, ERR_FORMULA_WRONG_TYPE},
};
INSTANTIATE_TEST_SUITE_P(Texts, EvalTable, ::testing::ValuesIn(kTexts));

// A list comparison is true when one pair matches: in "a":"b" = "b" the single text is repeated,
// and the second pair agrees. In the row without parentheses, "a" is compared with the list
// "b":"b" first, and the resulting number then meets the text "a", which is a type error. An
// operand of & or | that cannot change the outcome does not fail it, so 1 | 1/0 is 1.
const Case kComparisons[] = {
    {"\"a\" = \"A\"", "0"},
    {"(\"a\" < \"b\"):(\"b\" > \"a\")", "1:1"},
    {"\"a\" < \"b\":\"b\" > \"a\"", nullptr, ERR_FORMULA_WRONG_TYPE}, // ":" binds tighter
    {"\"a\":\"b\" = \"b\"", "1"},
    {"\"a\":\"b\" = \"c\":\"d\"", "0"},
    {"1:2 != 1:2", "0"},
    {"1:2 <> 2:1", "1"},
    {"3 < 2:4", "1"},
    {"2 <= 2:3 & 2 >= 3", "0"},
    {"2 > 1 & 1 > 2", "0"},
    {"2 > 1 | 1 > 2", "1"},
    {"!(1 = 1):!0", "0:1"},
    {"1 + 2 = 3 & 2 * 2 = 4", "1"},
    {"1 = 2 | 3 = 3 & 0", "0"},
    {"1 | 1/0", "1"},
    {"0 & 1/0", "0"},
    {"1 = \"1\"", nullptr, ERR_FORMULA_WRONG_TYPE},
    {"\"a\" & 1", nullptr, ERR_FORMULA_WRONG_TYPE},
    {"!\"a\"", nullptr, ERR_FORMULA_WRONG_TYPE},
};
INSTANTIATE_TEST_SUITE_P(Comparisons, EvalTable, ::testing::ValuesIn(kComparisons));

// The last statement gives the result, so SELECT @False; 7 yields 7. An error is a value: x := 1/0
// is harmless until x is used or is itself the result, and @IsError can absorb it. @If evaluates
// only the chosen branch, which is why a skipped @Prompt needs no user interface and a skipped
// assignment leaves x alone. Variable names ignore case. Without a note an unknown name reads as
// empty text, while FIELD and @Created fail.
const Case kStatements[] = {
    {"x := 2; y := x * 3; y + 1", "7"},
    {"x := 1; X + 1", "2"},
    {"x := 1; x := x + 1; x", "2"},
    {"@If(1 > 2; \"a\"; 2 > 1; \"b\"; \"c\")", "\"b\""},
    {"@If(0; 1; 0; 2; 3)", "3"},
    {"@If(0; 1/0; 5)", "5"},
    {"@If(1; x := 4; x := 5); x", "4"},
    {"@Do(a := 1; b := a + 1; b * 10)", "20"},
    {"@IsError(1/0):@IsError(@Error):@IsError(1)", "1:1:0"},
    {"x := 1/0; 5", "5"},
    {"x := 1/0", nullptr, ERR_FORMULA_DIVIDE_BY_ZERO},
    {"@IsNumber(1):@IsText(\"\"):@IsTime(@Now):@IsNumber(\"1\")", "1:1:1:0"},
    {"SELECT @All", "1"},
    {"SELECT @False; 7", "7"},
    {"@True:@False", "1:0"},
    {"", "\"\""},
    {";;1;", "1"},
    {"@Error", nullptr, ERR_FORMULA_ERROR_VALUE},
    {"x := 1/0; x + 1", nullptr, ERR_FORMULA_DIVIDE_BY_ZERO},
    {"@If(\"a\"; 1; 2)", nullptr, ERR_FORMULA_WRONG_TYPE},
    {"@Prompt(\"Title\"; \"Text\")", nullptr, ERR_FORMULA_NEEDS_UI},
    {"@If(0; @Prompt(\"x\"); 1)", "1"},
    {"@Prompt([OkCancelEdit]; \"t\"; \"p\")", nullptr, ERR_FORMULA_NEEDS_UI},
    {"@PickList([Custom]; \"db\"; \"v\"; \"t\"; \"p\"; 1)", nullptr, ERR_FORMULA_NEEDS_UI},
    {"@Success", "1"},
    {"@Failure(\"Enter a name\")", "\"Enter a name\""},
    {"@If(1 > 2; @Success; @Failure(\"no\"))", "\"no\""},
    {"@ThisName + \"|\" + @ThisValue", "\"|\""},
    {"@IsNewDoc", "0"},
    {"1:\"a\"", nullptr, ERR_FORMULA_WRONG_TYPE},
    {"FIELD A := 1", nullptr, ERR_FORMULA_NO_NOTE},
    {"@Created", nullptr, ERR_FORMULA_NO_NOTE},
    {"Unknown = \"\"", "1"},
    {"@DocNumber = \"\"", "1"},
};
INSTANTIATE_TEST_SUITE_P(Statements, EvalTable, ::testing::ValuesIn(kStatements));

// Subtracting two times gives seconds, so neighbouring days differ by 86400, and adding a number
// moves a time by seconds. @Adjust falls back to the last day of a shorter month, so January 31
// plus one month is February 28, whereas @Date refuses February 30. @Weekday counts from Sunday as
// 1. A time without a date has no year to return.
const Case kTimes[] = {
    {"[2026-12-31] - [2026-12-30]", "86400"},
    {"[2026-01-31T10:00:00Z] - [2026-01-31T09:59:30.5Z]", "29.5"},
    {"[2026-01-31T10:00:00Z] + 60", "[2026-01-31T10:01:00Z]"},
    {"90 + [2026-01-31T23:59:00Z]", "[2026-02-01T00:00:30Z]"},
    {"[2026-01-31T10:00:00Z] - 86400 * 365", "[2025-01-31T10:00:00Z]"},
    {"([2026-12-31] < [2027-01-01]):([2026-12-31] = [12/31/2026])", "1:1"},
    {"@Adjust([2026-01-31]; 0; 1; 0; 0; 0; 0)", "[2026-02-28]"},
    {"@Adjust([2024-02-29]; 1; 0; 0; 0; 0; 0)", "[2025-02-28]"},
    {"@Adjust([2026-01-31T10:00:00Z]; 0; 0; 1; 2; 3; 4)", "[2026-02-01T12:03:04Z]"},
    {"@Year([2026-12-31]):@Month([2026-12-31]):@Day([2026-12-31])", "2026:12:31"},
    {"@Weekday([2026-01-04]):@Weekday([2026-01-10])", "1:7"},
    {"@Hour([2026-01-31T10:20:30Z]):@Minute([2026-01-31T10:20:30Z]):@Second([2026-01-31T10:20:30Z])",
     "10:20:30"},
    {"@Date(2026; 2; 3)", "[2026-02-03]"},
    {"@Date([2026-02-03T10:20:30Z])", "[2026-02-03]"},
    {"@Date(2026; 2; 3; 4; 5; 6)", "[2026-02-03T04:05:06Z]"},
    {"@Time(10; 20; 30) = [10:20:30]", "1"},
    {"@Time([2026-02-03T10:20:30Z]) = [10:20:30]", "1"},
    {"@TextToTime(\"2026-12-31\") = [2026-12-31]", "1"},
    {"@Min([2026-01-02]:[2026-01-01])", "[2026-01-01]"},
    {"@Date(2026; 2; 30)", nullptr, ERR_FORMULA_BAD_ARGUMENT},
    {"@Year([10:20:30])", nullptr, ERR_FORMULA_BAD_ARGUMENT},
    {"@TextToTime(\"not a date\")", nullptr, ERR_FORMULA_NOT_A_TIME},
    {"[2026-01-01] + [2026-01-01]", nullptr, ERR_FORMULA_WRONG_TYPE},
    {"[2026-01-01] = 1", nullptr, ERR_FORMULA_WRONG_TYPE},
};
INSTANTIATE_TEST_SUITE_P(Times, EvalTable, ::testing::ValuesIn(kTimes));

// @Now is fixed for one evaluation and follows what the caller pins.
TEST(EvalNow, PinnedInstantDrivesNowTodayYesterdayTomorrow) {
    ScopedTZ tz("UTC");
    const TIMEDATE now = Utc(2026, 3, 10, 23, 30, 0);
    // The rows compare inside the formula, so the expected side is a plain 1 or 0 and needs no
    // pinned clock.
    const Case cases[] = {
        {"@Now = [2026-03-10T23:30:00Z]", "1"},
        {"@Today = [2026-03-10]", "1"},
        {"(@Yesterday = [2026-03-09]) & (@Tomorrow = [2026-03-11])", "1"},
        {"@Now - @Now", "0"},
    };
    for (const Case &c : cases) {
        const Evaluated got = Evaluate(c.formula, nullptr, &now);
        ASSERT_EQ(got.status, NOERROR) << c.formula;
        EXPECT_EQ(Show(got.value), Show(Evaluate(c.expected).value)) << c.formula;
    }
}

// The local date follows the machine's zone: 23:30 UTC is already the next
// day east of Greenwich.
TEST(EvalNow, TodayIsTheLocalDate) {
    // This zone is five and a half hours ahead of UTC, so 23:30 on March 10 is 05:00 on March 11,
    // which explains the hour and minute in the formula.
    ScopedTZ tz("Asia/Kolkata");
    const TIMEDATE now = Utc(2026, 3, 10, 23, 30, 0);
    const Evaluated got =
        Evaluate("@Today = [2026-03-11] & @Hour(@Now) = 5 & @Minute(@Now) = 0", nullptr, &now);
    ASSERT_EQ(got.status, NOERROR);
    EXPECT_EQ(got.value, NumberValue(1));
}

// Dates made by functions are the very stamps their literals are, in a zone
// with daylight saving too.
TEST(EvalNow, ConstructedDatesEqualTheirLiteralsByteForByte) {
    ScopedTZ tz("Europe/Berlin");
    const TIMEDATE now = Utc(2026, 3, 29, 12, 0, 0); // the day summer time starts
    // Yesterday still has winter time and tomorrow has summer time, so an offset taken from the
    // wrong day would show. 23:30 UTC on July 3 is 01:30 on July 4 in Berlin, hence the later date
    // for that row.
    const struct {
        const char *made;
        const char *literal;
    } cases[] = {
        {"@Date(2026; 7; 3)", "[2026-07-03]"},
        {"@Date(2026; 1; 3)", "[2026-01-03]"},
        {"@Today", "[2026-03-29]"},
        {"@Yesterday", "[2026-03-28]"},
        {"@Tomorrow", "[2026-03-30]"},
        {"@Date([2026-07-03T23:30:00Z])", "[2026-07-04]"},
        {"@Time(10; 20; 30)", "[10:20:30]"},
        {"@Date(2026; 7; 3; 10; 20; 30)", "[07/03/2026 10:20:30 AM]"},
    };
    for (const auto &c : cases) {
        const Evaluated made = Evaluate(c.made, nullptr, &now);
        ASSERT_EQ(made.status, NOERROR) << c.made;
        // The dump shows each byte of a time in hex, so stamps for the same instant that are
        // stored differently still fail.
        EXPECT_EQ(Show(made.value), Show(Evaluate(c.literal).value)) << c.made;
    }
}

TEST(EvalNow, UnpinnedNowReadsTheClock) {
    TIMEDATE before, after;
    OSCurrentTIMEDATE(&before);
    const Evaluated got = Evaluate("@Now");
    OSCurrentTIMEDATE(&after);
    ASSERT_EQ(got.status, NOERROR);
    // A single time is the two-byte type word followed by the TIMEDATE.
    ASSERT_EQ(got.value.size(), 2 + sizeof(TIMEDATE));
    TIMEDATE now;
    // Copied out because the stamp starts two bytes into the string and may not be aligned.
    std::memcpy(&now, got.value.data() + 2, sizeof now);
    // Equality is allowed at both ends, since the clock may not tick between the calls.
    EXPECT_LE(TimeDateCompare(&before, &now), 0);
    EXPECT_LE(TimeDateCompare(&now, &after), 0);
}

// Values that would exceed an item's 65,535 bytes are refused, not built.
TEST(EvalLimits, ValuesNeverExceedAnItem) {
    // One text of 40,000 bytes fits into an item, but two joined make 80,000, whether added or put
    // in a list.
    const std::string big(40000, 'x');
    const std::string formula = "a := \"" + big + "\"; a + a";
    EXPECT_EQ(Evaluate(formula).status, ERR_FORMULA_VALUE_TOO_BIG);
    EXPECT_EQ(Evaluate("a := \"" + big + "\"; a : a").status, ERR_FORMULA_VALUE_TOO_BIG);
    // Growing a text by doubling ends with a status, not with memory exhaustion.
    std::string doubling = "a := \"xxxxxxxxxxxxxxxx\"";
    // Starting from 16 bytes, the twelfth doubling reaches 65,536 and is the first that no longer
    // fits.
    for (int i = 0; i < 40; ++i)
        doubling += "; a := a + a";
    EXPECT_EQ(Evaluate(doubling).status, ERR_FORMULA_VALUE_TOO_BIG);
    // Each of 10,000 short texts made long: refused before the list is built.
    EXPECT_EQ(Evaluate("l := \"a\" : \"a\"; l := l:l:l:l:l:l:l:l:l:l; l := l:l:l:l:l:l:l:l:l:l; "
                       "l := l:l:l:l:l:l:l:l:l:l; l := l:l:l:l:l; @ReplaceSubstring(l; \"a\"; \"" +
                       std::string(40000, 'x') + "\")")
                  .status,
              ERR_FORMULA_VALUE_TOO_BIG);
    // Copies of one large text into thousands of variables: the copying is paid
    // for (5,000 copies of 32 KB would need 160 MB).
    std::string copies = "x := \"" + std::string(4000, 'x') + "\"; x := x + x + x + x + x + x + x + x";
    for (int i = 0; i < 5000; ++i)
        copies += "; v" + std::to_string(i) + " := x";
    // Compile passes the text's size as a WORD, so a longer formula would be cut short. This one
    // is near 63,000 bytes, which leaves little room for more copies.
    ASSERT_LE(copies.size(), 0xFFFFu);
    // Each copy of 32,000 bytes fits on its own, so it is the total work that is refused here, not
    // a single value.
    EXPECT_EQ(Evaluate(copies).status, ERR_FORMULA_TOO_COMPLEX);
    // A list that grows per statement is refused once too large.
    std::string lists = "a := 1:2:3:4:5:6:7:8";
    // Eight numbers take 64 bytes; ten doublings make 65,536 bytes before the list's header is
    // even counted.
    for (int i = 0; i < 20; ++i)
        lists += "; a := a : a";
    EXPECT_EQ(Evaluate(lists).status, ERR_FORMULA_VALUE_TOO_BIG);
}

// Work that grows faster than the formula is cut off by the step budget.
TEST(EvalLimits, RepeatedLongSearchesEndWithAStatus) {
    // Each search compares a long pattern at every place of a long text.
    std::string formula =
        "t := \"" + std::string(30000, 'a') + "\"; p := \"" + std::string(15000, 'a') + "b\"";
    // The pattern ends in a b that the text lacks, so a plain search compares about 15,000
    // characters at each of 15,000 places, some 225 million per call.
    for (int i = 0; i < 100; ++i)
        formula += "; @Contains(t; p)";
    EXPECT_EQ(Evaluate(formula).status, ERR_FORMULA_TOO_COMPLEX);
}

// The list n grows from 10 to 100, 1,000 and 8,000 numbers. At 8 bytes each that is 64,000 bytes,
// still within an item, so the expected status concerns the work and not the size.
TEST(EvalLimits, QuadraticWorkEndsWithAStatus) {
    // 8000 texts, each looked for in a list of 8000 others.
    std::string formula = "n := 0:1:2:3:4:5:6:7:8:9; n := n:n:n:n:n:n:n:n:n:n; n := n:n:n:n:n:n:n:n:n:n; "
                          "n := n:n:n:n:n:n:n:n; t := @Text(n)";
    for (int i = 0; i < 3; ++i)
        formula += "; @IsMember(t; t)";
    EXPECT_EQ(Evaluate(formula).status, ERR_FORMULA_TOO_COMPLEX);
}

} // namespace
