// The C compute functions as the library drives them: one context made once
// and evaluated many times, results in memory blocks, note handles.
#include "formula_support.h"

#include <atomic>
#include <thread>
#include <unistd.h>

using namespace formulatest;

namespace {

// Exercises a compute context from start to stop, mostly through the C entry points. Each test
// compiles a formula to code, starts a context from it, evaluates it through its handle and stops
// it. EvaluateHandle folds the returned block and three flags into one Result, so the tests
// compare plain bytes. The note opener and the parse counter are shared by the whole process, so a
// test restores the first and reads the second only as a difference.
struct Result {
    STATUS status;
    std::string value;
    DWORD flags[3];
};

// The outputs start at 99 so that an output the call leaves unwritten shows up. On success the
// block belongs to the caller, so it is copied and freed here; on failure the handle must be null
// and the length zero.
Result EvaluateHandle(DHANDLE compute, NOTEHANDLE note = 0) {
    Result r{};
    DHANDLE block = 99;
    WORD length = 99;
    r.flags[0] = r.flags[1] = r.flags[2] = 99;
    r.status = VDBComputeEvaluate(compute, note, &block, &length, &r.flags[0], &r.flags[1], &r.flags[2]);
    if (r.status == NOERROR) {
        r.value = BlockBytes(block, length);
        EXPECT_EQ(OSMemFree(block), NOERROR);
    } else {
        EXPECT_EQ(block, NULLHANDLE);
        EXPECT_EQ(length, 0);
    }
    return r;
}

TEST(Compute, ContextIsParsedOnceAndEvaluatedManyTimes) {
    const std::string code = Compile("x := 6; x * 7").code;
    DHANDLE compute = NULLHANDLE;
    // Earlier tests in the same process also parse code, so only the growth from this point means
    // anything.
    const size_t parsesBefore = folio::formula::ComputeParseCount();
    ASSERT_EQ(VDBComputeStart(0, code.data(), &compute), NOERROR);
    EXPECT_EQ(folio::formula::ComputeParseCount(), parsesBefore + 1);
    for (int i = 0; i < 3; ++i) {
        const Result r = EvaluateHandle(compute);
        ASSERT_EQ(r.status, NOERROR);
        // The variable x is set afresh in each pass: 6 * 7 gives 42 three times.
        EXPECT_EQ(r.value, NumberValue(42));
        EXPECT_EQ(r.flags[0], 0u);
        EXPECT_EQ(r.flags[1], 0u);
        EXPECT_EQ(r.flags[2], 0u);
    }
    // Still one more than before the start, so none of the three evaluations parsed the code
    // again.
    EXPECT_EQ(folio::formula::ComputeParseCount(), parsesBefore + 1);
    EXPECT_EQ(VDBComputeStop(compute), NOERROR);
    // A stopped handle must be refused by evaluation and by a second stop alike.
    EXPECT_EQ(EvaluateHandle(compute).status, ERR_BAD_HANDLE);
    EXPECT_EQ(VDBComputeStop(compute), ERR_BAD_HANDLE);
}

// The context copies what it needs: the code may be freed after the start.
TEST(Compute, ContextOutlivesItsCode) {
    std::string code = Compile("\"kept\"").code;
    DHANDLE compute = NULLHANDLE;
    ASSERT_EQ(VDBComputeStart(0, code.data(), &compute), NOERROR);
    // The bytes are overwritten in place with the same length, so a context still pointing at them
    // would read zeros and miss "kept".
    code.assign(code.size(), '\0');
    EXPECT_EQ(EvaluateHandle(compute).value, TextValue("kept"));
    VDBComputeStop(compute);
}

TEST(Compute, ErrorsAndEmptyResults) {
    DHANDLE compute = NULLHANDLE;
    const std::string failing = Compile("1 / 0").code;
    // Dividing by zero is no compile error: the code starts normally and the status appears only
    // on evaluation.
    ASSERT_EQ(VDBComputeStart(0, failing.data(), &compute), NOERROR);
    EXPECT_EQ(EvaluateHandle(compute).status, ERR_FORMULA_DIVIDE_BY_ZERO);
    VDBComputeStop(compute);

    const std::string empty = Compile("").code;
    ASSERT_EQ(VDBComputeStart(0, empty.data(), &compute), NOERROR);
    // A formula without statements gives an empty text, which is a two-byte value holding just the
    // type word, not a value of no bytes.
    EXPECT_EQ(EvaluateHandle(compute).value, TextValue(""));
    VDBComputeStop(compute);

    EXPECT_EQ(VDBComputeStart(0, empty.data(), nullptr), ERR_BAD_PARAMETER);
    ASSERT_EQ(VDBComputeStart(0, empty.data(), &compute), NOERROR);
    WORD length = 0;
    // The context is live here, so the status comes from the null arguments and not from the
    // handle.
    EXPECT_EQ(VDBComputeEvaluate(compute, 0, nullptr, &length, nullptr, nullptr, nullptr), ERR_BAD_PARAMETER);
    VDBComputeStop(compute);
}

// Note handles are opened by the opener the storage family registers; none
// registered, they answer a status.
TEST(Compute, NoteHandlesGoThroughTheNoteOpener) {
    DHANDLE compute = NULLHANDLE;
    const std::string code = Compile("FIELD Seen := Seen + \"!\"; Seen").code;
    ASSERT_EQ(VDBComputeStart(0, code.data(), &compute), NOERROR);
    // Setting an opener returns the one it replaces. It is kept so that the end of the test can
    // put it back for later tests.
    const folio::formula::NoteOpener storage = folio::formula::SetNoteOpener(nullptr);
    EXPECT_EQ(EvaluateHandle(compute, 0x1234).status, ERR_BAD_HANDLE);

    // Static, so that the lambda below can use it without a capture.
    static MemoryNote *openedNote = nullptr;
    MemoryNote note;
    note.Set("Seen", TextValue("a"));
    openedNote = &note;
    // The opener hands over a new access object through the unique_ptr, while the note itself
    // stays on this test's stack.
    folio::formula::SetNoteOpener(
        [](NOTEHANDLE h, std::unique_ptr<folio::formula::NoteAccess> *access) -> STATUS {
            // Other handles fail, which lets the 0x9999 check below show that the opener's own
            // status reaches the caller.
            if (h != 0x1234)
                return ERR_BAD_HANDLE;
            // A view of the test's note that does not own it.
            struct View : folio::formula::NoteAccess {
                MemoryNote *n;
                explicit View(MemoryNote *note) : n(note) {}
                bool ReadItem(std::string_view name, std::string *v) override { return n->ReadItem(name, v); }
                STATUS WriteItem(std::string_view name, const void *v, size_t l) override {
                    return n->WriteItem(name, v, l);
                }
                STATUS DeleteItem(std::string_view name) override { return n->DeleteItem(name); }
                bool GetTime(folio::formula::NoteTime w, TIMEDATE *t) override { return n->GetTime(w, t); }
                NOTEID GetNoteID() override { return n->GetNoteID(); }
                bool GetUNID(UNIVERSALNOTEID *u) override { return n->GetUNID(u); }
                // GetPosition is not forwarded, so the base class answers it and a position set on
                // the note would not be seen through this view.
                bool IsResponse() override { return n->IsResponse(); }
            };
            *access = std::make_unique<View>(openedNote);
            return NOERROR;
        });
    const Result r = EvaluateHandle(compute, 0x1234);
    EXPECT_EQ(r.status, NOERROR);
    // Seen starts as "a", the FIELD statement stores "a!", and the last statement reads the new
    // value back.
    EXPECT_EQ(r.value, TextValue("a!"));
    EXPECT_EQ(r.flags[2], 1u); // the note changed
    // The write went through the view into the test's own note.
    EXPECT_EQ(note.Get("Seen"), TextValue("a!"));
    EXPECT_EQ(EvaluateHandle(compute, 0x9999).status, ERR_BAD_HANDLE);
    // The old opener returns before the pointer is cleared, so the lambda is never installed with
    // a null note.
    folio::formula::SetNoteOpener(storage);
    openedNote = nullptr;
    VDBComputeStop(compute);
}

// One search: every note sees the same @Now, and a stale handle is reported.
TEST(Compute, RunHoldsTheContextAndFixesNow) {
    const std::string code = Compile("@Now").code;
    DHANDLE compute = NULLHANDLE;
    ASSERT_EQ(VDBComputeStart(0, code.data(), &compute), NOERROR);
    std::string first;
    {
        // The inner scope ends the run before the stale handle is tried below.
        folio::formula::ComputeRun run(compute);
        ASSERT_EQ(run.Status(), NOERROR);
        folio::formula::EvalResult r;
        ASSERT_EQ(run.Evaluate(nullptr, folio::formula::EvalOptions(), &r), NOERROR);
        first = r.value;
        usleep(20000); // the platform clock moves on; the run's instant does not
        ASSERT_EQ(run.Evaluate(nullptr, folio::formula::EvalOptions(), &r), NOERROR);
        EXPECT_EQ(r.value, first);
        // The handle may be stopped while a run still holds the context.
        EXPECT_EQ(VDBComputeStop(compute), NOERROR);
        ASSERT_EQ(run.Evaluate(nullptr, folio::formula::EvalOptions(), &r), NOERROR);
        EXPECT_EQ(r.value, first);
    }
    // A constructor cannot return a status, so the run keeps it: Status reports it, and Evaluate
    // answers the same instead of using a missing context.
    folio::formula::ComputeRun stale(compute);
    EXPECT_EQ(stale.Status(), ERR_BAD_HANDLE);
    folio::formula::EvalResult r;
    EXPECT_EQ(stale.Evaluate(nullptr, folio::formula::EvalOptions(), &r), ERR_BAD_HANDLE);
}

// Every status the engine answers has a text for OSLoadString.
TEST(Compute, EveryStatusHasAText) {
    // This list is kept by hand; a new status is covered only once it is added here.
    const STATUS statuses[] = {
        ERR_FORMULA_UNEXPECTED,
        ERR_FORMULA_UNTERMINATED_TEXT,
        ERR_FORMULA_UNTERMINATED_BRACES,
        ERR_FORMULA_UNTERMINATED_BRACKET,
        ERR_FORMULA_BAD_DATETIME,
        ERR_FORMULA_BAD_NUMBER,
        ERR_FORMULA_MISSING_OPERAND,
        ERR_FORMULA_MISSING_PAREN,
        ERR_FORMULA_EXTRA_PAREN,
        ERR_FORMULA_UNKNOWN_FUNCTION,
        ERR_FORMULA_ARG_COUNT,
        ERR_FORMULA_BAD_KEYWORD,
        ERR_FORMULA_KEYWORD_NOT_ALLOWED,
        ERR_FORMULA_BAD_ASSIGNMENT,
        ERR_FORMULA_FIELD_SYNTAX,
        ERR_FORMULA_NEEDS_FIELD_NAME,
        ERR_FORMULA_TOO_DEEP,
        ERR_FORMULA_TOO_LONG,
        ERR_FORMULA_MISSING_SEMICOLON,
        ERR_FORMULA_MISPLACED_KEYWORD,
        ERR_FORMULA_WRONG_TYPE,
        ERR_FORMULA_DIVIDE_BY_ZERO,
        ERR_FORMULA_ERROR_VALUE,
        ERR_FORMULA_NEEDS_UI,
        ERR_FORMULA_VALUE_TOO_BIG,
        ERR_FORMULA_TOO_COMPLEX,
        ERR_FORMULA_BAD_ARGUMENT,
        ERR_FORMULA_NOT_A_NUMBER,
        ERR_FORMULA_NOT_A_TIME,
        ERR_FORMULA_NO_NOTE,
        ERR_FORMULA_OVERFLOW,
        ERR_FORMULA_CORRUPT,
        ERR_FORMULA_COMPILE,
        ERR_FORMULA_MERGE_SELECT,
        ERR_FORMULA_NO_TEXT,
        ERR_FILE_CORRUPT,
    };
    for (STATUS s : statuses) {
        char text[256] = {};
        // OSLoadString returns the text's length, so a missing or token text of ten characters or
        // fewer fails.
        EXPECT_GT(OSLoadString(0, s, text, sizeof text), 10) << std::hex << s;
    }
}

// Evaluations of one context from several threads at once stay correct.
TEST(Compute, ConcurrentEvaluationsOfOneContext) {
    const std::string code = Compile("x := Value * 2; x + 1").code;
    DHANDLE compute = NULLHANDLE;
    ASSERT_EQ(VDBComputeStart(0, code.data(), &compute), NOERROR);
    std::vector<std::thread> threads;
    // The threads only count wrong results; the one check follows after they have all ended.
    std::atomic<int> wrong{0};
    for (int t = 0; t < 4; ++t) {
        // The thread number is captured by value because the loop changes t; what is captured by
        // reference outlives the joins.
        threads.emplace_back([&, t] {
            MemoryNote note;
            note.Set("Value", NumberValue(t));
            for (int i = 0; i < 500; ++i) {
                folio::formula::EvalResult r;
                const STATUS s =
                    folio::formula::ComputeEvaluateNote(compute, &note, folio::formula::EvalOptions(), &r);
                // Thread 3 must always get 3 * 2 + 1 = 7. If the variable x lived in the shared
                // context, another thread's value could slip in between the two statements.
                if (s != NOERROR || r.value != NumberValue(2 * t + 1))
                    ++wrong;
            }
        });
    }
    // All threads must be joined before the stop, or one could still be evaluating a handle that
    // is gone.
    for (std::thread &th : threads)
        th.join();
    EXPECT_EQ(wrong.load(), 0);
    VDBComputeStop(compute);
}

} // namespace
