// Merged code as a view keeps it in "$Formula": the select-all formula, the
// view's own selection formula, then summary names and column formulas.
#include "formula_support.h"

using namespace formulatest;

namespace {

// Compiled code in a memory block, freed with the object.
class CodeBlock {
public:
    explicit CodeBlock(const std::string &text) {
        WORD length = 0;
        EXPECT_EQ(VDBFormulaCompile(nullptr, 0, text.data(), WORD(text.size()), &handle_, &length, nullptr,
                                    nullptr, nullptr, nullptr, nullptr),
                  NOERROR)
            << text;
    }
    ~CodeBlock() { OSMemFree(handle_); }
    CodeBlock(const CodeBlock &) = delete;
    CodeBlock &operator=(const CodeBlock &) = delete;

    DHANDLE Handle() const { return handle_; }
    std::string Bytes() const {
        WORD size = 0;
        EXPECT_EQ(VDBFormulaGetSize(handle_, &size), NOERROR);
        return BlockBytes(handle_, size);
    }
    STATUS Merge(const CodeBlock &other) { return VDBFormulaMerge(other.handle_, handle_); }
    STATUS AddName(const std::string &name) {
        return VDBFormulaSummaryItem(handle_, name.data(), WORD(name.size()));
    }

private:
    DHANDLE handle_ = NULLHANDLE;
};

// The "$Formula" of a view whose selection formula is `selection`.
std::string ViewFormula(const std::string &selection, const std::vector<std::string> &names = {}) {
    CodeBlock view("SELECT @All");
    CodeBlock own(selection);
    EXPECT_EQ(view.Merge(own), NOERROR);
    for (const std::string &n : names)
        EXPECT_EQ(view.AddName(n), NOERROR);
    return view.Bytes();
}

TEST(Merge, SelectionFlagDecompilesTheViewsOwnFormula) {
    const std::string code = ViewFormula("SELECT Form = \"Memo\"", {"$Conflict", "$REF"});
    EXPECT_EQ(Decompile(code, TRUE), "SELECT Form = \"Memo\"");
    EXPECT_EQ(Decompile(code, FALSE), "SELECT @All");
    // A formula that was never merged decompiles the same with either flag.
    const std::string single = Compile("Form = \"Memo\"").code;
    EXPECT_EQ(Decompile(single, TRUE), "Form = \"Memo\"");
    EXPECT_EQ(Decompile(single, FALSE), "Form = \"Memo\"");
}

// A new view with default flags: the select-all code followed by the same
// code again, then "$Conflict" and "$REF".
TEST(Merge, SelectAllMergedWithItselfIsAccepted) {
    const std::string code = ViewFormula("SELECT @All", {"$Conflict", "$REF"});
    EXPECT_EQ(Decompile(code, TRUE), "SELECT @All");
    MemoryNote note;
    const Evaluated e = EvaluateCode(code, &note);
    EXPECT_EQ(e.status, NOERROR);
    EXPECT_TRUE(e.selected);
}

TEST(Merge, AppendingAMergedSelectionIsRefusedAndChangesNothing) {
    CodeBlock view("SELECT @All");
    CodeBlock merged("SELECT @All");
    CodeBlock own("SELECT Form = \"Memo\"");
    ASSERT_EQ(merged.Merge(own), NOERROR);
    ASSERT_EQ(merged.AddName("$REF"), NOERROR);
    const std::string before = view.Bytes();
    EXPECT_EQ(view.Merge(merged), ERR_FORMULA_MERGE_SELECT);
    EXPECT_EQ(view.Bytes(), before);
    // A merged code whose first formula is not the select-all one may be appended.
    CodeBlock plain("1");
    CodeBlock two("2");
    ASSERT_EQ(two.Merge(plain), NOERROR);
    EXPECT_EQ(view.Merge(two), NOERROR);
}

TEST(Merge, SelectionDecidesAndSummaryItemsComeOutInOrder) {
    CodeBlock view("SELECT @All");
    CodeBlock own("SELECT Form = \"Memo\" & Size > 10");
    CodeBlock column("@Text(Size * 2) + \"!\"");
    ASSERT_EQ(view.Merge(own), NOERROR);
    ASSERT_EQ(view.AddName("$1"), NOERROR);
    ASSERT_EQ(view.Merge(column), NOERROR);
    ASSERT_EQ(view.AddName("Subject"), NOERROR); // a column showing an item
    ASSERT_EQ(view.AddName("$REF"), NOERROR);    // absent from the note
    const std::string code = view.Bytes();
    EXPECT_EQ(Decompile(code, TRUE), "SELECT Form = \"Memo\" & Size > 10");

    MemoryNote note;
    note.Set("Form", TextValue("Memo"));
    note.Set("Size", NumberValue(21));
    note.Set("Subject", TextListValue({"a", "b"}));
    const Evaluated e = EvaluateCode(code, &note, nullptr, true);
    ASSERT_EQ(e.status, NOERROR);
    EXPECT_TRUE(e.selected);
    ASSERT_EQ(e.summaries.size(), 3u);
    EXPECT_EQ(e.summaries[0].name, "$1");
    EXPECT_TRUE(e.summaries[0].present);
    EXPECT_EQ(e.summaries[0].value, TextValue("42!"));
    EXPECT_EQ(e.summaries[1].name, "Subject");
    EXPECT_EQ(e.summaries[1].value, TextListValue({"a", "b"}));
    EXPECT_EQ(e.summaries[2].name, "$REF");
    EXPECT_FALSE(e.summaries[2].present);

    // Not selected: no summary items are computed.
    note.Set("Size", NumberValue(5));
    const Evaluated other = EvaluateCode(code, &note, nullptr, true);
    EXPECT_EQ(other.status, NOERROR);
    EXPECT_FALSE(other.selected);
    EXPECT_TRUE(other.summaries.empty());

    // A failing column reports its own status; the selection still holds.
    note.Set("Size", TextValue("x"));
    note.Set("Form", TextValue("Memo"));
    CodeBlock view2("SELECT @All");
    CodeBlock own2("SELECT Form = \"Memo\"");
    ASSERT_EQ(view2.Merge(own2), NOERROR);
    ASSERT_EQ(view2.AddName("$1"), NOERROR);
    ASSERT_EQ(view2.Merge(column), NOERROR);
    const Evaluated failing = EvaluateCode(view2.Bytes(), &note, nullptr, true);
    EXPECT_EQ(failing.status, NOERROR);
    EXPECT_TRUE(failing.selected);
    ASSERT_EQ(failing.summaries.size(), 1u);
    EXPECT_EQ(failing.summaries[0].status, ERR_FORMULA_WRONG_TYPE);
}

// Selection formulas after the prefix decide in turn; one without SELECT
// decides by its value.
TEST(Merge, SelectionWithoutSelectKeywordUsesItsValue) {
    const std::string code = ViewFormula("Form = \"Memo\"");
    MemoryNote memo, other;
    memo.Set("Form", TextValue("Memo"));
    other.Set("Form", TextValue("Task"));
    EXPECT_TRUE(EvaluateCode(code, &memo).selected);
    EXPECT_FALSE(EvaluateCode(code, &other).selected);
}

TEST(Merge, SizeLimitAndLockedBlock) {
    const std::string big = "\"" + std::string(40000, 'x') + "\"";
    CodeBlock a(big), b(big);
    const std::string before = a.Bytes();
    EXPECT_EQ(a.Merge(b), ERR_FORMULA_TOO_LONG);
    EXPECT_EQ(a.Bytes(), before);

    CodeBlock view("SELECT @All"), own("SELECT 1");
    OSLockObject(view.Handle());
    EXPECT_EQ(view.Merge(own), ERR_BLOCK_LOCKED);
    EXPECT_EQ(view.AddName("$1"), ERR_BLOCK_LOCKED);
    OSUnlockObject(view.Handle());
    EXPECT_EQ(view.Merge(own), NOERROR);
}

TEST(Merge, CodeMergedWithItself) {
    CodeBlock code("x + 1");
    ASSERT_EQ(code.Merge(code), NOERROR);
    const std::string bytes = code.Bytes();
    EXPECT_EQ(bytes.size() % 2, 0u);
    EXPECT_EQ(Decompile(bytes, TRUE), "x + 1");
    EXPECT_EQ(code.AddName("Odd"), NOERROR); // an odd-length name keeps the total even
    WORD size = 0;
    EXPECT_EQ(VDBFormulaGetSize(code.Handle(), &size), NOERROR);
    EXPECT_EQ(size % 2, 0);
}

TEST(Merge, BadArguments) {
    CodeBlock code("1");
    EXPECT_EQ(code.AddName(""), ERR_BAD_PARAMETER);
    EXPECT_EQ(code.AddName(std::string(256, 'n')), ERR_BAD_PARAMETER);
    EXPECT_EQ(VDBFormulaMerge(0, code.Handle()), ERR_BAD_HANDLE);
    EXPECT_EQ(VDBFormulaMerge(code.Handle(), 0), ERR_BAD_HANDLE);
    DHANDLE junk = 0;
    ASSERT_EQ(OSMemAlloc(0, 64, &junk), NOERROR);
    EXPECT_EQ(VDBFormulaMerge(junk, code.Handle()), ERR_FORMULA_CORRUPT);
    EXPECT_EQ(VDBFormulaSummaryItem(junk, "a", 1), ERR_FORMULA_CORRUPT);
    OSMemFree(junk);
}

} // namespace
