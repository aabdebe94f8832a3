// KVFormula and KVFormulaBody: compiling and its errors, code copied and
// decompiled, handles that share a body, merging into view-style code and
// summary names, a body kept whole after a failed merge, and time-variance.
#include <cstring>
#include <string>
#include <vector>

#include "folio/formula.h"
#include "folio/os.h"
#include "folio/status.h"
#include "kvapi/foundation/formula.h"
#include "kvapi/foundation/kvitem.h"
#include "kvtest.h"

namespace {

// Runs f and hands back the KVSTATUS it throws, so that a throw can be compared like a returned
// status. KVNOERROR means nothing was thrown: a status that f merely returns is dropped here. An
// exception of any other type passes through.
template <class F> KVSTATUS Thrown(F f) {
    try {
        f();
    } catch (KVSTATUS s) {
        return s;
    }
    return KVNOERROR;
}

// Takes the length explicitly, so zero bytes inside the code are kept. The result is a copy and
// can still be compared after the formula has changed or freed its block. On a null formula this
// throws, because GetCode does.
std::string Code(const KVFormula &f) {
    return std::string(f.GetCode(), f.GetCodeLength());
}

// The code's length as its header gives it.
uint32_t HeaderLength(DHANDLE code) {
    WORD length = 0;
    EXPECT_EQ(VDBFormulaGetSize(code, &length), NOERROR);
    return length;
}

// The number of locks the block holds (undone and redone to count them).
int LockCount(DHANDLE block) {
    // Unlocks until the platform refuses, then locks again as often as it unlocked. A block locked
    // once gives one success, one refusal and one new lock, so the result is 1. Between the two
    // loops the block has no lock at all, so nothing may rely on its address there.
    int count = 0;
    while (OSUnlockObject(block) == NOERROR)
        ++count;
    for (int i = 0; i < count; ++i)
        OSLockObject(block);
    return count;
}

// Text the platform makes of code, with or without the selection flag.
std::string Decompiled(const std::string &code, int selection) {
    DHANDLE text = 0;
    WORD length = 0;
    STATUS status = VDBFormulaDecompile(code.data(), selection, &text, &length);
    // A failure comes back as text such as "status 5", so the caller's comparison with the
    // expected formula fails and shows the number.
    if (status != NOERROR)
        return "status " + std::to_string(status);
    // The block must be locked while it is read, and the text is copied out before the unlock and
    // the free. The length comes from the call rather than from a closing zero.
    std::string result(static_cast<const char *>(OSLockObject(text)), length);
    OSUnlockObject(text);
    OSMemFree(text);
    return result;
}

class Formulas : public kvtest::SessionTest {};

// ---- Null formulas ----

TEST_F(Formulas, EmptyTextGivesANullFormula) {
    // Four ways to give no text. The cast gives the null pointer the type const char *, so the
    // last entry goes through the constructor for plain text.
    KVFormula made[] = {KVFormula(), KVFormula(""), KVFormula(KVString()),
                        KVFormula(static_cast<const char *>(nullptr))};
    for (KVFormula &f : made) {
        EXPECT_TRUE(f.IsNull());
        EXPECT_EQ(f.GetFormulaBody(), nullptr);
        EXPECT_EQ(f.GetCodeHandle(), 0u);
        EXPECT_EQ(f.GetText(), "");
        // GetCode and GetCodeLength return a value and can only report by throwing, while Evaluate
        // returns its status.
        EXPECT_EQ(Thrown([&] { f.GetCode(); }), KVERR_OBJECT_NOT_INITIALIZED);
        EXPECT_EQ(Thrown([&] { f.GetCodeLength(); }), KVERR_OBJECT_NOT_INITIALIZED);
        KVItem item;
        EXPECT_EQ(f.Evaluate(&item), KVERR_OBJECT_NOT_INITIALIZED);
    }
    EXPECT_EQ(KVFormula().GetClassID(), KVCLASSID_Formula);
}

TEST_F(Formulas, EmptyTextMakesAFormulaNull) {
    KVFormula f("1");
    // The handle is noted first, because a null formula answers 0 and the block could no longer be
    // asked for.
    const DHANDLE code = f.GetCodeHandle();
    EXPECT_EQ(f.SetText(""), KVNOERROR);
    EXPECT_TRUE(f.IsNull());
    // The body went with its code.
    EXPECT_EQ(OSLockObject(code), nullptr);

    KVFormula g("1");
    g = "";
    EXPECT_TRUE(g.IsNull());
}

// ---- Compiling ----

TEST_F(Formulas, CompiledFormulaKeepsItsTextAndLockedCode) {
    const char *texts[] = {"SELECT @All", "Subject", "x := 1;\nx + 2", "\"caf\xc3\xa9\" + Name"};
    for (const char *text : texts) {
        SCOPED_TRACE(text);
        KVFormula f(text);
        ASSERT_FALSE(f.IsNull());
        EXPECT_EQ(f.GetText(), KVString(text));
        EXPECT_EQ(f.GetFormulaBody()->GetClassID(), KVCLASSID_FormulaBody);
        const DHANDLE code = f.GetCodeHandle();
        ASSERT_NE(code, 0u);
        EXPECT_EQ(LockCount(code), 1);
        // Locking once more yields the block's address, which must be the pointer that GetCode
        // gives out. The extra lock is undone at once, so the body's own lock stays the only one.
        EXPECT_EQ(f.GetCode(), OSLockObject(code));
        OSUnlockObject(code);
        EXPECT_EQ(f.GetCodeLength(), HeaderLength(code));
    }
}

TEST_F(Formulas, ReplacingTheTextFreesTheOldCode) {
    KVFormula f("1");
    KVFormulaBody *body = f.GetFormulaBody();
    const DHANDLE old = f.GetCodeHandle();
    ASSERT_EQ(f.SetText("2 + 3"), KVNOERROR);
    // The handle's own body is reused; its old code is freed.
    EXPECT_EQ(f.GetFormulaBody(), body);
    EXPECT_EQ(OSLockObject(old), nullptr);
    EXPECT_EQ(f.GetText(), "2 + 3");
    EXPECT_EQ(Decompiled(Code(f), 0), "2 + 3");
}

// One text that does not compile, with the status and the place that SetText reports for it. The
// offset counts from 0, and a length of 0 marks a point in the text rather than a stretch of it.
struct BadText {
    const char *text;
    KVSTATUS status; // the platform's own compile error
    uint32_t offset;
    uint32_t length;
};

// GoogleTest finds this by argument-dependent lookup and prints a row as its text instead of as
// raw bytes. It has to stay in the namespace of BadText to be found.
void PrintTo(const BadText &c, std::ostream *os) {
    *os << c.text;
}

// Joins the session fixture to a row of kBadTexts. Each TEST_P below runs once per row, so four
// tests over five rows make twenty runs.
class CompileErrors : public kvtest::SessionTest, public ::testing::WithParamInterface<BadText> {};

TEST_P(CompileErrors, ConstructorThrowsTheCompileError) {
    const BadText &c = GetParam();
    EXPECT_EQ(Thrown([&] { KVFormula f(c.text); }), c.status);
    EXPECT_EQ(Thrown([&] { KVFormula f(KVString(c.text)); }), c.status);
    KVFormula g("1");
    // Assignment reports by throwing, as the constructors do. The old formula "1" is gone by then,
    // so the handle is left null rather than unchanged.
    EXPECT_EQ(Thrown([&] { g = c.text; }), c.status);
    EXPECT_TRUE(g.IsNull());
}

TEST_P(CompileErrors, SetTextReportsThePlaceAndLeavesTheFormulaNull) {
    const BadText &c = GetParam();
    KVFormula f("1");
    // No row expects 999, so a call that left either place unwritten would fail the comparison.
    uint32_t offset = 999, length = 999;
    EXPECT_EQ(f.SetText(c.text, &offset, &length), c.status);
    EXPECT_EQ(offset, c.offset);
    EXPECT_EQ(length, c.length);
    EXPECT_TRUE(f.IsNull());
}

TEST_P(CompileErrors, ThrowAllErrorsThrowsAndStillLeavesTheFormulaNull) {
    const BadText &c = GetParam();
    KVFormula f("1");
    // The switch is on only around the one call. Thrown catches the status, so the line that turns
    // it off again is reached and later checks get returned statuses.
    KVSetThrowAllErrors(1);
    EXPECT_EQ(Thrown([&] { f.SetText(c.text); }), c.status);
    KVSetThrowAllErrors(0);
    EXPECT_TRUE(f.IsNull());
}

TEST_P(CompileErrors, BodyKeepsItsCodeAndText) {
    const BadText &c = GetParam();
    KVFormula f("Subject");
    // The same texts as above, but given to the body directly. The handle's SetText ends in a null
    // formula on failure, whereas the body replaces its code and text only after a successful
    // compile.
    KVFormulaBody *body = f.GetFormulaBody();
    const std::string code = Code(f);
    uint32_t offset = 999, length = 999;
    EXPECT_EQ(body->SetText(c.text, &offset, &length), c.status);
    EXPECT_EQ(offset, c.offset);
    EXPECT_EQ(length, c.length);
    EXPECT_EQ(body->GetText(), "Subject");
    EXPECT_EQ(Code(f), code);
    EXPECT_EQ(LockCount(f.GetCodeHandle()), 1);
}

// In "x := @Foo(1)" the unknown name @Foo starts at offset 5 and is 4 long. In "1 +" the operand
// is missing at the end of the text, so the offset is 3, the text's length, and the length is 0.
const BadText kBadTexts[] = {
    {"\"abc", ERR_FORMULA_UNTERMINATED_TEXT, 0, 4}, {"x := @Foo(1)", ERR_FORMULA_UNKNOWN_FUNCTION, 5, 4},
    {"1 +", ERR_FORMULA_MISSING_OPERAND, 3, 0},     {"Subject = \"a\" &", ERR_FORMULA_MISSING_OPERAND, 15, 0},
    {"(1 + 2", ERR_FORMULA_MISSING_PAREN, 6, 0},
};
INSTANTIATE_TEST_SUITE_P(Table, CompileErrors, ::testing::ValuesIn(kBadTexts));

TEST_F(Formulas, BodyRefusesEmptyTextAndClearsPlacesOnOtherFailures) {
    KVFormula f("1");
    KVFormulaBody *body = f.GetFormulaBody();
    // The handle takes empty text as a wish for a null formula; the body refuses it and stays as
    // it was.
    EXPECT_EQ(body->SetText(KVString(), nullptr, nullptr), KVERR_NULL_STRING_PARAMETER);

    // A name the platform refuses is no compile error: the places are 0.
    const KVString longName(std::string(300, 'n').c_str());
    // The text "2" compiles by itself, so the failure can only come from the name of 300 letters.
    // Starting at 999 shows that the places are really set to 0.
    uint32_t offset = 999, length = 999;
    const KVSTATUS status = body->SetText("2", &longName, &offset, &length);
    EXPECT_NE(status, KVNOERROR);
    EXPECT_NE(status, KVMakeKVSTATUS(ERR_FORMULA_COMPILE));
    EXPECT_EQ(offset, 0u);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(body->GetText(), "1");

    // A name the platform accepts does not change the code.
    const KVString name("Sum");
    ASSERT_EQ(body->SetText("2", &name, nullptr, nullptr), KVNOERROR);
    EXPECT_EQ(Code(f), Code(KVFormula("2")));
}

TEST_F(Formulas, BodyCompilesItsOwnText) {
    KVFormula f("a + b");
    KVFormulaBody *body = f.GetFormulaBody();
    // The argument is the body's own text, so it must still be readable while the body is
    // replacing it.
    ASSERT_EQ(body->SetText(body->GetText(), nullptr, nullptr), KVNOERROR);
    EXPECT_EQ(body->GetText(), "a + b");
    ASSERT_EQ(body->SetCode(body->GetCode(), body->GetCodeLength(), 0), KVNOERROR);
    EXPECT_EQ(body->GetText(), "a + b");
    EXPECT_EQ(Decompiled(Code(f), 0), "a + b");
}

// ---- Shared bodies ----

TEST_F(Formulas, WritingThroughOneHandleLeavesASharedBodyAlone) {
    KVFormula f("Subject");
    KVFormula g = f;
    ASSERT_EQ(g.GetFormulaBody(), f.GetFormulaBody());
    const std::string code = Code(f);

    // The body has two holders here, so g moves to a new body before it changes. An unshared body
    // is reused instead, as ReplacingTheTextFreesTheOldCode shows.
    ASSERT_EQ(g.SetText("Form"), KVNOERROR);
    EXPECT_NE(g.GetFormulaBody(), f.GetFormulaBody());
    EXPECT_EQ(f.GetText(), "Subject");
    EXPECT_EQ(Code(f), code);
    EXPECT_EQ(g.GetText(), "Form");

    KVFormula h = f;
    ASSERT_EQ(h.SetCode(g.GetCode(), g.GetCodeLength(), 0), KVNOERROR);
    EXPECT_EQ(f.GetText(), "Subject");
    EXPECT_EQ(h.GetText(), "Form");

    // A failed write drops only the writer's hold on the shared body.
    KVFormula k = f;
    EXPECT_NE(k.SetText("1 +"), KVNOERROR);
    EXPECT_TRUE(k.IsNull());
    EXPECT_EQ(f.GetText(), "Subject");
    // g and h each moved to a body of their own and k became null, which leaves f as the only
    // holder.
    EXPECT_EQ(f.GetFormulaBody()->GetRefCount(), 1u);
}

// ---- From code ----

TEST_F(Formulas, CodeCopiedByteForByteDecompilesToTheCanonicalText) {
    struct Case {
        const char *text;
        const char *canonical;
    } cases[] = {
        {"SELECT @All", "SELECT @All"},
        {"x:=1;x+  2", "x := 1; x + 2"},
        {"@if(a=\"b\";1;2)", "@If(a = \"b\"; 1; 2)"},
        {"{caf\xc3\xa9}", "\"caf\x01\xe9\""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        std::string bytes;
        {
            KVFormula f(c.text);
            bytes = Code(f);
        }
        // The copy outlives the formula it came from, and a pad byte after
        // the code (as stored code may have) changes nothing.
        for (uint32_t pad : {0u, 1u}) {
            std::string stored = bytes + std::string(pad, '\0');
            KVFormula g(stored.data(), uint32_t(stored.size()), 0);
            // Overwrites the source after the formula was made. A formula that had kept the
            // pointer instead of copying would now read 0x55 bytes.
            stored.assign(stored.size(), '\x55');
            // Compares raw bytes, because the accented letter goes in as UTF-8 C3 A9 and comes
            // back as 01 E9.
            EXPECT_EQ(std::string(g.GetText().GetBuf()), c.canonical);
            // The pad byte counts: the length is the one passed in, not the one in the code's
            // header. The code itself is therefore compared only over its first bytes.size()
            // bytes.
            EXPECT_EQ(g.GetCodeLength(), bytes.size() + pad);
            EXPECT_EQ(Code(g).substr(0, bytes.size()), bytes);
            EXPECT_EQ(LockCount(g.GetCodeHandle()), 1);
            // The canonical text compiles to the same code.
            EXPECT_EQ(Code(KVFormula(g.GetText())), bytes);
        }
    }
}

TEST_F(Formulas, CodeWithoutTextGivesAnEmptyText) {
    KVFormula empty(";");
    KVFormula f(empty.GetCode(), empty.GetCodeLength(), 0);
    EXPECT_FALSE(f.IsNull());
    EXPECT_EQ(f.GetText(), "");
    EXPECT_EQ(Code(f), Code(empty));
}

TEST_F(Formulas, BadCodeIsRefused) {
    const std::string junk(32, '\x7f');
    // The three rows fail at different points: no pointer, a good pointer with no length, and
    // acceptable arguments whose bytes the platform rejects.
    struct Case {
        const char *code;
        uint32_t length;
        KVSTATUS status;
    } cases[] = {
        {nullptr, 10, KVERR_NULL_POINTER_PARAMETER},
        {junk.data(), 0, KVERR_INVALID_PARAMETER},
        {junk.data(), uint32_t(junk.size()), KVMakeKVSTATUS(ERR_FORMULA_CORRUPT)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.status);
        EXPECT_EQ(Thrown([&] { KVFormula f(c.code, c.length, 0); }), c.status);
        KVFormula g("Subject");
        EXPECT_EQ(g.SetCode(c.code, c.length, 0), c.status);
        EXPECT_TRUE(g.IsNull());

        // Through the handle a refusal leaves a null formula; through the body it leaves the old
        // code in place, locked once.
        KVFormula h("Subject");
        EXPECT_EQ(h.GetFormulaBody()->SetCode(c.code, c.length, 0), c.status);
        EXPECT_EQ(h.GetText(), "Subject");
        EXPECT_EQ(LockCount(h.GetCodeHandle()), 1);
    }
}

// ---- Merging and summary names ----

// View-style code: the select-all formula, a selection, then the columns.
KVFormula ViewCode() {
    // The order of the calls shapes the code: the selection is merged before the column, and each
    // merge is followed by its summary name. The checks are EXPECT because an ASSERT cannot be
    // used in a function that returns a value.
    KVFormula view("SELECT @All");
    KVFormulaBody *body = view.GetFormulaBody();
    KVFormula selection("SELECT Form = \"Memo\"");
    KVFormula column("@UpperCase(Subject)");
    EXPECT_EQ(body->Merge(selection.GetFormulaBody()), KVNOERROR);
    EXPECT_EQ(body->AddItemName("$0"), KVNOERROR);
    EXPECT_EQ(body->Merge(column.GetFormulaBody()), KVNOERROR);
    EXPECT_EQ(body->AddItemName("From"), KVNOERROR);
    return view;
}

TEST_F(Formulas, MergedCodeDecompilesToItsSelectionWithTheSelectionFlag) {
    KVFormula view = ViewCode();
    // Merging lengthens the code but leaves the body's text that of the first formula.
    EXPECT_EQ(view.GetText(), "SELECT @All");
    EXPECT_EQ(view.GetCodeLength(), HeaderLength(view.GetCodeHandle()));
    EXPECT_GT(view.GetCodeLength(), Code(KVFormula("SELECT @All")).size());
    EXPECT_EQ(LockCount(view.GetCodeHandle()), 1);

    EXPECT_EQ(Decompiled(Code(view), 1), "SELECT Form = \"Memo\"");
    EXPECT_EQ(Decompiled(Code(view), 0), "SELECT @All");

    // The last argument chooses only which part the text is taken from. The bytes copied are the
    // whole code either way.
    KVFormula selection(view.GetCode(), view.GetCodeLength(), 1);
    EXPECT_EQ(selection.GetText(), "SELECT Form = \"Memo\"");
    EXPECT_EQ(Code(selection), Code(view));
    KVFormula whole(view.GetCode(), view.GetCodeLength(), 0);
    EXPECT_EQ(whole.GetText(), "SELECT @All");

    // Without a selection part the flag gives the first formula.
    KVFormula plain("SELECT @All");
    KVFormula one(plain.GetCode(), plain.GetCodeLength(), 1);
    EXPECT_EQ(one.GetText(), "SELECT @All");
}

TEST_F(Formulas, MergeAndNameArgumentsAreChecked) {
    KVFormula f("1");
    KVFormulaBody *body = f.GetFormulaBody();
    // No handle owns this body, so the test deletes it itself. It has no code, and the status
    // tells its role: not initialized as the target of a call, uninitialized parameter as the
    // argument.
    KVFormulaBody *empty = new KVFormulaBody;
    EXPECT_EQ(empty->Merge(body), KVERR_OBJECT_NOT_INITIALIZED);
    EXPECT_EQ(empty->AddItemName("Subject"), KVERR_OBJECT_NOT_INITIALIZED);
    EXPECT_EQ(body->Merge(nullptr), KVERR_NULL_POINTER_PARAMETER);
    EXPECT_EQ(body->Merge(empty), KVERR_UNINITIALIZED_OBJECT_PARAMETER);
    EXPECT_EQ(body->AddItemName(KVString()), KVERR_NULL_STRING_PARAMETER);
    delete empty;
    EXPECT_EQ(Decompiled(Code(f), 0), "1");
}

TEST_F(Formulas, MergedSelectionCodeIsRefused) {
    KVFormula view = ViewCode();
    KVFormula f("SELECT @All");
    // A plain selection can be merged, as ViewCode does. This one is refused because the code to
    // be merged already carries a merged selection.
    EXPECT_EQ(f.GetFormulaBody()->Merge(view.GetFormulaBody()), KVMakeKVSTATUS(ERR_FORMULA_MERGE_SELECT));
}

// A failed merge or summary name leaves the body with its code whole: still
// locked once, the same bytes, usable, and freed with the body.
TEST_F(Formulas, FailedChangeLeavesTheCodeWholeAndLocked) {
    KVFormula view = ViewCode();
    const KVString tooLong(std::string(300, 'n').c_str());
    // Lambdas without captures convert to plain function pointers, so both changes share one
    // signature and each ignores the argument it does not need.
    struct Case {
        const char *what;
        KVSTATUS (*change)(KVFormulaBody *, const KVFormula &, const KVString &);
    } cases[] = {
        {"merge of view code",
         [](KVFormulaBody *b, const KVFormula &v, const KVString &) { return b->Merge(v.GetFormulaBody()); }},
        {"summary name too long",
         [](KVFormulaBody *b, const KVFormula &, const KVString &n) { return b->AddItemName(n); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        DHANDLE code = 0;
        {
            // Made of constants only, so it can be evaluated without a note.
            KVFormula f("\"abc\" + \"!\"");
            KVFormulaBody *body = f.GetFormulaBody();
            KVItem before;
            ASSERT_EQ(body->Evaluate(&before), KVNOERROR);
            const std::string bytes = Code(f);
            code = f.GetCodeHandle();

            EXPECT_NE(c.change(body, view, tooLong), KVNOERROR);
            EXPECT_EQ(body->GetCodeHandle(), code);
            ASSERT_NE(body->GetCode(), nullptr);
            EXPECT_EQ(LockCount(code), 1);
            EXPECT_EQ(Code(f), bytes);
            EXPECT_EQ(body->GetText(), "\"abc\" + \"!\"");

            // Still usable: evaluated, and changed by a merge that works.
            KVItem item;
            EXPECT_EQ(body->Evaluate(&item), KVNOERROR);
            EXPECT_FALSE(item.IsNull());
            KVFormula more("1");
            EXPECT_EQ(body->Merge(more.GetFormulaBody()), KVNOERROR);
            EXPECT_EQ(LockCount(body->GetCodeHandle()), 1);
            // A successful merge may leave the code in another block, so the handle is read again.
            // The check after the scope must look at the block the body held last.
            code = body->GetCodeHandle();
        }
        // The body freed its block when it went.
        EXPECT_EQ(OSLockObject(code), nullptr);
    }
}

TEST_F(Formulas, ThrowAllErrorsThrowsAFailedMergeAndKeepsTheCode) {
    KVFormula view = ViewCode();
    KVFormula f("Subject");
    const std::string bytes = Code(f);
    KVSetThrowAllErrors(1);
    // The exception must not skip the step that locks the code again, which the lock count below
    // confirms.
    EXPECT_EQ(Thrown([&] { f.GetFormulaBody()->Merge(view.GetFormulaBody()); }),
              KVMakeKVSTATUS(ERR_FORMULA_MERGE_SELECT));
    KVSetThrowAllErrors(0);
    EXPECT_EQ(Code(f), bytes);
    EXPECT_EQ(LockCount(f.GetCodeHandle()), 1);
}

// ---- Time-variance ----

TEST_F(Formulas, TimeVarianceFollowsTheWordsOfTheText) {
    // The rows show a search through the text, not through its parsed parts: "@Zone" counts even
    // inside quotation marks, and "@Todays" counts because it contains @Today. "Now" without the @
    // does not.
    struct Case {
        const char *text;
        int variant;
    } cases[] = {
        {"@Now", 1},
        {"SELECT @Modified < @Today - 86400", 1},
        {"@Adjust(@Yesterday; 0; 0; 1; 0; 0; 0)", 1},
        {"@Tomorrow", 1},
        {"@Accessed", 1},
        {"\"@Zone\"", 1},
        {"\"@Todays\"", 1}, // inside a longer word
        {"SELECT @All", 0},
        {"@Created + 1", 0},
        {"Subject = \"Now\"", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        KVFormula f(c.text);
        EXPECT_EQ(f.GetFormulaBody()->IsFormulaTimeVariant(), c.variant);
    }
    // A body without text is not time-variant. It has no handle, so it is deleted by hand.
    KVFormulaBody *empty = new KVFormulaBody;
    EXPECT_EQ(empty->IsFormulaTimeVariant(), 0);
    delete empty;
}

} // namespace
