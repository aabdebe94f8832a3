// Fuzz target: any bytes as formula text.
//
// Compiling never fails other than with ERR_FORMULA_COMPILE and an error
// inside the text; code that compiles decompiles to canonical text that
// compiles to the same code again, and evaluates without a crash.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "folio/formula.h"
#include "folio/os.h"
#include "folio/status.h"
#include "formula/compute.h"

namespace {

// Aborting ends the process, which is how the fuzzer learns that an input broke a rule; a plain
// return would let it pass.
void Check(bool ok, const char *what) {
    if (!ok) {
        std::fprintf(stderr, "formula fuzz check failed: %s\n", what);
        std::abort();
    }
}

// Copies exactly length bytes, zero bytes included, then unlocks and frees the block, so the
// caller must not use h afterwards.
std::string TakeBlock(DHANDLE h, WORD length) {
    const char *p = static_cast<const char *>(OSLockObject(h));
    Check(p != nullptr, "block can be locked");
    std::string bytes(p, length);
    OSUnlockObject(h);
    OSMemFree(h);
    return bytes;
}

// False means a well-formed refusal and leaves *code untouched; a refusal that breaks a rule
// aborts instead.
bool Compile(const std::string &text, std::string *code) {
    DHANDLE h = NULLHANDLE;
    WORD length = 0, line = 0, column = 0, offset = 0, errLength = 0;
    STATUS error = 0;
    const STATUS status = VDBFormulaCompile(nullptr, 0, text.data(), WORD(text.size()), &h, &length, &error,
                                            &line, &column, &offset, &errLength);
    if (status != NOERROR) {
        Check(status == ERR_FORMULA_COMPILE, "compile answers only the compile status");
        Check(error >= 0x3300 && error < 0x3500, "the compile error is one of the engine's");
        // An error at the very end passes: in a 10-byte text, offset 10 with length 0 is fine, but
        // offset 8 with length 3 reaches 11 and fails.
        Check(offset <= text.size() && size_t(offset) + errLength <= text.size(),
              "error place inside the text");
        Check(h == NULLHANDLE, "no code after an error");
        return false;
    }
    Check(length % 2 == 0 && length >= 12, "code length even and holding a header");
    *code = TakeBlock(h, length);
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // Must come before Compile, which narrows the text's size to a WORD.
    if (size > MAXFORMULALENGTH)
        return 0;
    const std::string text(reinterpret_cast<const char *>(data), size);
    std::string code;
    if (!Compile(text, &code))
        return 0;

    DHANDLE h = NULLHANDLE;
    WORD length = 0;
    const STATUS decompiled = VDBFormulaDecompile(code.data(), FALSE, &h, &length);
    // Code without text is a valid answer, and then the round trip is skipped but evaluation still
    // runs.
    Check(decompiled == NOERROR || decompiled == ERR_FORMULA_NO_TEXT, "compiled code decompiles");
    if (decompiled == NOERROR) {
        const std::string canonical = TakeBlock(h, length);
        std::string again;
        Check(Compile(canonical, &again), "canonical text compiles");
        // Code is compared, not text, because the canonical spelling may differ from the input's.
        Check(again == code, "canonical text compiles to the same code");
    }

    // Evaluation may fail with a status, never crash.
    DHANDLE compute = NULLHANDLE;
    Check(folio::formula::ComputeStart(code.data(), code.size(), &compute) == NOERROR,
          "compiled code starts");
    // A fixed time, not the clock, keeps a replayed input from depending on when it runs.
    TIMEDATE now = {{0, 2461000}};
    folio::formula::EvalOptions options;
    options.now = &now;
    folio::formula::EvalResult result;
    const STATUS status = folio::formula::ComputeEvaluateNote(compute, nullptr, options, &result);
    Check(status != NOERROR || result.value.size() >= 2, "a value on success");
    // Reached after a failed evaluation too, so contexts do not pile up over the many inputs one
    // process runs.
    Check(folio::formula::ComputeStop(compute) == NOERROR, "context stops");
    return 0;
}
