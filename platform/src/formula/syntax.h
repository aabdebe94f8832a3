// The formula language's syntax: the parse tree, the parser and the printer
// of canonical text.
//
// A formula is statements separated by ";": an expression, SELECT
// expression, FIELD name := expression, or name := expression. Operators,
// binding tightest first: unary - and !; ":"; * /; + -; = != <> < > <= >=;
// & and | (left to right). Operators of one level are kept together in one
// chain node, so a long list like "a" : "b" : ... does not nest.
//
// The canonical text is what compiled code stores: the parse tree printed
// with one blank around operators and after ";", keywords and function names
// in their standard spelling, texts in double quotes, and the author's
// parentheses kept. Parsing canonical text and printing it again gives the
// same text. Parse trees are immutable once built and may be read by several
// threads.
#ifndef FOLIO_FORMULA_SYNTAX_H
#define FOLIO_FORMULA_SYNTAX_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "folio/global.h"
#include "formula/functions.h"

namespace folio::formula {

// Nesting allowed in a formula (parentheses, arguments, unary operators).
constexpr unsigned kMaxDepth = 100;

// Ne is written "!=", NeAngle "<>"; both mean "not equal".
enum class Op : uint8_t { Neg, Not, List, Mul, Div, Add, Sub, Eq, Ne, NeAngle, Lt, Gt, Le, Ge, And, Or };

enum class NodeKind : uint8_t {
    Number,  // number
    Text,    // text
    Time,    // time: the literal's date-time; text: the literal as written
    Keyword, // text: the keyword's standard spelling
    Name,    // text: the name as written
    Call,    // function: index in the function table; children: the arguments
    Unary,   // op; children[0]
    Chain,   // children[i] ops[i] children[i + 1] ..., left to right
    Paren,   // children[0] in parentheses
    Select,  // SELECT children[0]
    Assign,  // text := children[0]
    Field,   // FIELD text := children[0]
};

// A step of a scalar subtree flattened for the evaluator's stack machine.
struct ScalarStep {
    enum Code : uint8_t {
        PushNumber, // push number
        PushTime,   // push time
        Call,       // replace the top `count` entries by the function's scalar result
        Binary,     // replace the top two entries by op applied to them
        Negate,     // the top number, negated
        Not,        // the top number's truth, inverted
        AndTest,    // top false: make it 0 and go to target; else drop it
        OrTest,     // top true: make it 1 and go to target; else drop it
        ToTruth,    // the top number as 1 or 0
    };
    Code code = PushNumber;
    Op op = Op::Add;
    uint8_t count = 0;
    uint32_t target = 0;
    ScalarCode function = nullptr;
    double number = 0;
    TIMEDATE time{};
};

struct Node {
    NodeKind kind = NodeKind::Number;
    Op op = Op::Neg;
    bool scalar = false; // the node and all below it give single numbers or date-times
    uint16_t function = 0;
    uint32_t offset = 0; // where the node starts in the source text
    double number = 0;
    TIMEDATE time{};
    std::string text;
    std::vector<std::unique_ptr<Node>> children;
    std::vector<Op> ops;
    // A scalar node whose parent is not scalar: the subtree as steps, and the
    // most stack entries they use.
    std::vector<ScalarStep> program;
    uint32_t programDepth = 0;
};

struct ParsedFormula {
    std::vector<std::unique_ptr<Node>> statements; // empty statements are dropped
    bool hasSelect = false;
};

struct ParseError {
    STATUS status = 0;
    uint32_t offset = 0; // bytes into the text
    uint32_t length = 0;
};

// Parses length bytes of OMBCS formula text. On a syntax error answers false
// with the first error in *error.
bool ParseFormula(const char *text, size_t length, ParsedFormula *formula, ParseError *error);

// The canonical text of a parsed formula.
std::string PrintFormula(const ParsedFormula &formula);

} // namespace folio::formula

#endif
