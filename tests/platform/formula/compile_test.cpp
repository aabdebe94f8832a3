// Compiling: syntax errors with their place, canonical text, round trips
// through a byte copy, and the checks made on code handed back.
#include "formula_support.h"

using namespace formulatest;

namespace {

struct BadFormula {
    const char *text;
    STATUS error;
    WORD offset;
    WORD length;
};

void PrintTo(const BadFormula &c, std::ostream *os) {
    *os << c.text;
}

class CompileErrors : public ::testing::TestWithParam<BadFormula> {};

TEST_P(CompileErrors, ReportTheFirstErrorWithItsPlace) {
    const BadFormula &c = GetParam();
    const Compiled got = Compile(c.text);
    EXPECT_EQ(got.status, ERR_FORMULA_COMPILE);
    EXPECT_EQ(got.error, c.error) << std::hex << got.error;
    EXPECT_EQ(got.offset, c.offset);
    EXPECT_EQ(got.length, c.length);
}

const BadFormula kBadFormulas[] = {
    {"1 +", ERR_FORMULA_MISSING_OPERAND, 3, 0},
    {"1 + * 2", ERR_FORMULA_MISSING_OPERAND, 4, 1},
    {"\"abc", ERR_FORMULA_UNTERMINATED_TEXT, 0, 4},
    {"x := \"a\\\"", ERR_FORMULA_UNTERMINATED_TEXT, 5, 4},
    {"{abc", ERR_FORMULA_UNTERMINATED_BRACES, 0, 4},
    {"x = [12/31", ERR_FORMULA_UNTERMINATED_BRACKET, 4, 6},
    {"[13/45/2026]", ERR_FORMULA_BAD_DATETIME, 0, 12},
    {"[]", ERR_FORMULA_BAD_DATETIME, 0, 2},
    {"12ab + 1", ERR_FORMULA_BAD_NUMBER, 0, 4},
    {"1.2.3", ERR_FORMULA_BAD_NUMBER, 0, 5},
    {"1e", ERR_FORMULA_BAD_NUMBER, 0, 2},
    {"1e999", ERR_FORMULA_BAD_NUMBER, 0, 5},
    {"@Foo(1)", ERR_FORMULA_UNKNOWN_FUNCTION, 0, 4},
    {"x + @Integer(1; 2)", ERR_FORMULA_ARG_COUNT, 4, 8},
    {"@If(1; 2)", ERR_FORMULA_ARG_COUNT, 0, 3},
    {"@Date(1; 2)", ERR_FORMULA_ARG_COUNT, 0, 5},
    {"@Left", ERR_FORMULA_ARG_COUNT, 0, 5},
    {"@Now(1)", ERR_FORMULA_ARG_COUNT, 0, 4},
    {"(1 + 2", ERR_FORMULA_MISSING_PAREN, 6, 0},
    {"(1; 2)", ERR_FORMULA_MISSING_PAREN, 2, 1},
    {"@Left(\"a\"; 1", ERR_FORMULA_MISSING_PAREN, 12, 0},
    {"1 + 2)", ERR_FORMULA_EXTRA_PAREN, 5, 1},
    {"1 2", ERR_FORMULA_MISSING_SEMICOLON, 2, 1},
    {"1 := 2", ERR_FORMULA_BAD_ASSIGNMENT, 2, 2},
    {"(x := 2)", ERR_FORMULA_BAD_ASSIGNMENT, 3, 2},
    {"FIELD := 2", ERR_FORMULA_FIELD_SYNTAX, 6, 2},
    {"FIELD x = 2", ERR_FORMULA_FIELD_SYNTAX, 8, 1},
    {"x + SELECT 1", ERR_FORMULA_MISPLACED_KEYWORD, 4, 6},
    {"select := 1", ERR_FORMULA_BAD_ASSIGNMENT, 7, 2},
    {"[CN]", ERR_FORMULA_KEYWORD_NOT_ALLOWED, 0, 4},
    {"@Name(\"a\"; [CN])", ERR_FORMULA_KEYWORD_NOT_ALLOWED, 11, 4},
    {"@Name([XX]; \"a\")", ERR_FORMULA_BAD_KEYWORD, 6, 4},
    // Keywords of the interface belong to the functions that ask the user,
    // not to the functions inside their arguments.
    {"@Trim([OK])", ERR_FORMULA_KEYWORD_NOT_ALLOWED, 6, 4},
    {"@Prompt([OK]; @Trim([OK]); \"p\")", ERR_FORMULA_KEYWORD_NOT_ALLOWED, 20, 4},
    {"@IsAvailable(\"a\")", ERR_FORMULA_NEEDS_FIELD_NAME, 13, 3},
    {"1 # 2", ERR_FORMULA_UNEXPECTED, 2, 1},
    {"@ + 1", ERR_FORMULA_UNEXPECTED, 0, 1},
    {"a \x10\x81\x82 b", ERR_FORMULA_MISSING_SEMICOLON, 2, 3}, // a name of one non-ASCII letter
    {"1 + \x02", ERR_FORMULA_UNEXPECTED, 4, 1},
    // The first error in the text wins: the missing operand comes before the open quote.
    {"1 + + \"abc", ERR_FORMULA_MISSING_OPERAND, 4, 1},
    {"1 +\n\"abc", ERR_FORMULA_UNTERMINATED_TEXT, 4, 4},
};
INSTANTIATE_TEST_SUITE_P(Table, CompileErrors, ::testing::ValuesIn(kBadFormulas));

TEST(Compile, ReportsLineAndColumnAndLeavesNoCode) {
    const std::string text = "x := 1;\ny := x +";
    DHANDLE code = 77;
    WORD length = 9, line = 0, column = 0, offset = 0, errLength = 9;
    STATUS error = 0;
    EXPECT_EQ(VDBFormulaCompile(nullptr, 0, text.data(), WORD(text.size()), &code, &length, &error, &line,
                                &column, &offset, &errLength),
              ERR_FORMULA_COMPILE);
    EXPECT_EQ(error, ERR_FORMULA_MISSING_OPERAND);
    EXPECT_EQ(code, NULLHANDLE);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(offset, text.size());
    EXPECT_EQ(line, 2);
    EXPECT_EQ(column, 9);
}

TEST(Compile, NestingIsLimited) {
    const std::string deep = std::string(500, '(') + "1" + std::string(500, ')');
    const Compiled c = Compile(deep);
    EXPECT_EQ(c.status, ERR_FORMULA_COMPILE);
    EXPECT_EQ(c.error, ERR_FORMULA_TOO_DEEP);
    EXPECT_LT(c.offset, 500);
    const std::string unary = std::string(500, '-') + "1";
    EXPECT_EQ(Compile(unary).error, ERR_FORMULA_TOO_DEEP);
    // Nesting well within the limit compiles and evaluates.
    const std::string fine = std::string(40, '(') + "1" + std::string(40, ')');
    EXPECT_EQ(Evaluate(fine).value, NumberValue(1));
    // A long flat chain is not nesting.
    std::string chain = "0";
    for (int i = 0; i < 5000; ++i)
        chain += "+1";
    EXPECT_EQ(Evaluate(chain).value, NumberValue(5000));
}

TEST(Compile, FormulaOfMaximumLength) {
    // 65,535 bytes that compile to more than the code can hold.
    std::string text = "1";
    while (text.size() + 2 <= 0xFFFF)
        text += "+1";
    text.resize(0xFFFF, ' ');
    const Compiled c = Compile(text);
    EXPECT_EQ(c.status, ERR_FORMULA_COMPILE);
    EXPECT_EQ(c.error, ERR_FORMULA_TOO_LONG);

    // A long text literal that still fits.
    const std::string literal = "\"" + std::string(60000, 'a') + "\"";
    const Compiled fits = Compile(literal);
    ASSERT_EQ(fits.status, NOERROR);
    EXPECT_EQ(Decompile(fits.code), literal);
    // An unterminated literal running to the end of a maximal text.
    const std::string open = "\"" + std::string(0xFFFE, 'a');
    const Compiled bad = Compile(open);
    EXPECT_EQ(bad.error, ERR_FORMULA_UNTERMINATED_TEXT);
    EXPECT_EQ(bad.length, 0xFFFF);
}

// Decompiled text is the canonical form: operators spaced, keywords and
// function names in their standard spelling, the author's parentheses kept.
TEST(Compile, CanonicalText) {
    const struct {
        const char *text;
        const char *canonical;
    } cases[] = {
        {"((@Integer(@Now -  @Modified) / 60 ) > 5)", "((@Integer(@Now - @Modified) / 60) > 5)"},
        {"(Form=\"LcleanConfigForm\") & (path <> \"\")", "(Form = \"LcleanConfigForm\") & (path <> \"\")"},
        {"select @all", "SELECT @All"},
        {"field  X:=1;;", "FIELD X := 1"},
        {"x:=1 ; @if(x;\"a\";{b})", "x := 1; @If(x; \"a\"; \"b\")"},
        {"{say \"hi\\}", "\"say \\\"hi\\\\\""},
        {"-1:2", "-1:2"},
        {"a != b", "a != b"},
        {"!  !a", "!!a"},
        {"1 - -2", "1 - -2"},
        {"[ 12/31/2026 ]", "[12/31/2026]"},
        {"@name([cn]; x)", "@Name([CN]; x)"},
        {"1.50e2 + 0.25", "150 + 0.25"},
        {"@Now()", "@Now"},
        {"@prompt( [OkCancelEdit] ;\"t\";\"p\")", "@Prompt([OkCancelEdit]; \"t\"; \"p\")"},
        {"@Command([FileSave]); @DialogBox(\"F\"; [AutoHorzFit] : [AutoVertFit])",
         "@Command([FileSave]); @DialogBox(\"F\"; [AutoHorzFit]:[AutoVertFit])"},
        {"@if(@thisvalue=\"\";@failure(\"x\");@success)", "@If(@ThisValue = \"\"; @Failure(\"x\"); @Success)"},
        {"\t\r\n1\n", "1"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Canonical(c.text), c.canonical) << c.text;
}

// compile -> byte copy -> decompile -> compile gives the same code.
TEST(Compile, RoundTripThroughAByteCopy) {
    const std::string formulas[] = {
        "((@Integer(@Now -  @Modified) / 60 ) > 5)",
        "(Form=\"LcleanConfigForm\") & (path <> \"\")",
        "SELECT Form = \"LcleanConfigForm\"",
        "x := @Explode(\"a b\"); FIELD Y := @Implode(x; \",\"); @Elements(x) >= 2 | !@IsAvailable(Y)",
        "@If(@Contains(Subject; \"\\\\\" : {x}); [10:30:00]; [2026-12-31T10:30:00Z]) - 1.5e-3",
        "@Name([Abbreviate]; @UserName) + \"\x01\xE9\x10\x80\xAC\"",
        std::string("\"line\0break\" + {in\0braces}", 26), // NUL bytes are line breaks in texts
        "",
    };
    for (const std::string &text : formulas) {
        const Compiled first = Compile(text);
        ASSERT_EQ(first.status, NOERROR) << text;
        EXPECT_EQ(first.code.size() % 2, 0u);
        // An odd address and a pad byte after the code do not matter.
        std::string copy = "?" + first.code + "\x5A";
        const std::string relocated(copy.data() + 1, first.code.size() + 1);
        STATUS status = 0;
        const std::string text2 = Decompile(relocated, FALSE, &status);
        if (text.empty()) {
            EXPECT_EQ(status, ERR_FORMULA_NO_TEXT);
            continue;
        }
        ASSERT_EQ(status, NOERROR) << text;
        const Compiled second = Compile(text2);
        ASSERT_EQ(second.status, NOERROR) << text2;
        EXPECT_EQ(second.code, first.code) << text;
        // The copy evaluates like the original.
        MemoryNote note;
        note.Set("Subject", TextValue("a\\b"));
        const TIMEDATE now = Utc(2026, 5, 1);
        EXPECT_EQ(EvaluateCode(relocated, &note, &now).value, EvaluateCode(first.code, &note, &now).value)
            << text;
    }
}

TEST(Compile, NameIsAcceptedAndDoesNotChangeTheCode) {
    const std::string text = "a + 1";
    DHANDLE h1 = 0, h2 = 0;
    WORD l1 = 0, l2 = 0;
    ASSERT_EQ(VDBFormulaCompile("$1", 2, text.data(), WORD(text.size()), &h1, &l1, nullptr, nullptr, nullptr,
                                nullptr, nullptr),
              NOERROR);
    ASSERT_EQ(VDBFormulaCompile(nullptr, 0, text.data(), WORD(text.size()), &h2, &l2, nullptr, nullptr,
                                nullptr, nullptr, nullptr),
              NOERROR);
    EXPECT_EQ(BlockBytes(h1, l1), BlockBytes(h2, l2));
    OSMemFree(h1);
    OSMemFree(h2);
    const std::string longName(256, 'n');
    EXPECT_EQ(VDBFormulaCompile(longName.data(), WORD(longName.size()), text.data(), WORD(text.size()), &h1,
                                &l1, nullptr, nullptr, nullptr, nullptr, nullptr),
              ERR_BAD_PARAMETER);
    EXPECT_EQ(VDBFormulaCompile(nullptr, 0, text.data(), WORD(text.size()), nullptr, &l1, nullptr, nullptr,
                                nullptr, nullptr, nullptr),
              ERR_BAD_PARAMETER);
}

// Code comes back from stored records: every damage is answered with a
// status by decompile and compute-start alike.
TEST(Compile, DamagedCodeIsRefused) {
    const std::string good = Compile("SELECT Form = \"Memo\"").code;
    auto put = [](std::string code, size_t at, WORD w) {
        code[at] = char(w & 0xFF);
        code[at + 1] = char(w >> 8);
        return code;
    };
    const WORD total = WORD(good.size());
    const std::string damaged[] = {
        put(good, 0, 0x1234),          // magic
        put(good, 2, WORD(total - 1)), // odd total
        put(good, 2, 8),               // no chunk
        put(good, 2, WORD(total + 2)), // chunk does not fill the total
        put(good, 2, WORD(total - 2)), // chunk runs past the total
        put(good, 8, 7),               // unknown tag
        put(good, 8, 2),               // first chunk a summary name
        put(good, 10, 0xFFF0),         // chunk length beyond the total
        put(good, 6, 1),               // reserved word
        std::string(2, '\0'),
    };
    for (size_t i = 0; i < sizeof damaged / sizeof damaged[0]; ++i) {
        std::string code = damaged[i];
        code.resize(std::max<size_t>(code.size(), 64), '\0'); // never read beyond the buffer
        STATUS status = 0;
        Decompile(code, FALSE, &status);
        EXPECT_EQ(status, ERR_FORMULA_CORRUPT) << "case " << i;
        DHANDLE compute = 0;
        EXPECT_EQ(VDBComputeStart(0, code.data(), &compute), ERR_FORMULA_CORRUPT) << "case " << i;
        EXPECT_EQ(compute, NULLHANDLE);
    }
    DHANDLE h = 0;
    WORD length = 0;
    EXPECT_EQ(VDBFormulaDecompile(nullptr, FALSE, &h, &length), ERR_FORMULA_CORRUPT);
    EXPECT_EQ(VDBComputeStart(0, nullptr, &h), ERR_FORMULA_CORRUPT);

    // Well-formed chunks holding text that is not a formula: decompiles, cannot run.
    std::string garbage = good;
    garbage.replace(12, 6, "((((((");
    EXPECT_EQ(Decompile(garbage), "(((((( Form = \"Memo\"");
    EXPECT_EQ(VDBComputeStart(0, garbage.data(), &h), ERR_FORMULA_CORRUPT);
}

TEST(Compile, SizeComesFromTheHeaderNotTheBlock) {
    const std::string code = Compile("1 + 2").code;
    DHANDLE h = 0;
    ASSERT_EQ(OSMemAlloc(0, DWORD(code.size() + 10), &h), NOERROR);
    std::memcpy(OSLockObject(h), code.data(), code.size());
    OSUnlockObject(h);
    WORD size = 0;
    EXPECT_EQ(VDBFormulaGetSize(h, &size), NOERROR);
    EXPECT_EQ(size, code.size());
    // A block shorter than the length its header claims is refused.
    ASSERT_EQ(OSMemRealloc(h, DWORD(code.size() - 2)), NOERROR);
    EXPECT_EQ(VDBFormulaGetSize(h, &size), ERR_FORMULA_CORRUPT);
    OSMemFree(h);
    EXPECT_EQ(VDBFormulaGetSize(h, &size), ERR_BAD_HANDLE);
}

} // namespace
