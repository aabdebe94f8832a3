// The @-functions of the formula language: their names, how many arguments
// each takes, how the parser treats the arguments, and their code.
//
// The table is constant; any thread may read it.
#ifndef FOLIO_FORMULA_FUNCTIONS_H
#define FOLIO_FORMULA_FUNCTIONS_H

#include <cstddef>
#include <cstdint>

namespace folio::formula {

class Evaluator;
class Value;
struct Node;
struct Scalar;

// Eager functions get their evaluated arguments (none of them an error
// unless kAcceptsErrors); lazy ones get null and evaluate call.children
// themselves.
using FunctionCode = Value (*)(Evaluator &ev, const Node &call, Value *args, size_t count);
// The same function on single numbers and date-times (none an error), for
// the evaluator's scalar path; null for functions without one.
using ScalarCode = Scalar (*)(Evaluator &ev, const Scalar *args, size_t count);

// Most arguments a call evaluated on the scalar path may have.
constexpr size_t kMaxScalarArguments = 2;

enum FunctionFlags : uint8_t {
    kLazy = 0x01,          // arguments are evaluated by the function
    kKeywordFirst = 0x02,  // the first argument is a [keyword] of `keywords`
    kFieldNameArg = 0x04,  // the only argument is a bare field name
    kAcceptsErrors = 0x08, // error arguments are passed in, not returned
    kStatementArgs = 0x10, // arguments may be assignments (name := value)
    kOddArgs = 0x20,       // the number of arguments is odd
    kAnyKeyword = 0x40,    // [keywords] of the interface anywhere in the arguments
};

constexpr uint8_t kAnyNumber = 255; // maxArgs without a limit

struct FunctionDef {
    const char *name; // standard spelling, "@" included
    uint8_t minArgs;
    uint8_t maxArgs;
    uint8_t flags;
    FunctionCode code;
    const char *const *keywords = nullptr; // kKeywordFirst: standard spellings, null-terminated
    uint32_t counts = 0;                   // when not 0: bit n set for each allowed number n of arguments
    ScalarCode scalar = nullptr;
};

// Whether the function takes that many arguments.
bool TakesArguments(const FunctionDef &function, size_t count);

// The function named by length bytes at name ("@" included), compared without
// regard to ASCII case; null when there is none. *index receives its number.
const FunctionDef *FindFunction(const char *name, size_t length, uint16_t *index);
const FunctionDef &FunctionAt(uint16_t index);

// The standard spelling of a keyword of the function, or null.
const char *FindKeyword(const FunctionDef &function, const char *text, size_t length);

} // namespace folio::formula

#endif
