// The interpreter of parsed formulas, and the value operations the
// operators and @-functions share.
//
// An Evaluator runs formulas on one note (or none) for one evaluation: it
// holds the temporary variables, the SELECT decision, @Now, and a budget of
// steps that ends any formula taking unreasonably long. Subtrees that the
// parser marked scalar (single numbers and date-times only) are evaluated
// without building lists; every element-level result comes from the same
// function (ApplyToElements) on both paths. One thread at a time.
#ifndef FOLIO_FORMULA_EVALUATOR_H
#define FOLIO_FORMULA_EVALUATOR_H

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "formula/syntax.h"
#include "formula/value.h"

namespace folio::formula {

class NoteAccess;

// Steps one formula may take (nodes visited plus elements handled).
constexpr size_t kMaxSteps = 5'000'000;

// One number or date-time, or an error value. Sixteen bytes, so that it
// travels in registers.
struct Scalar {
    Kind kind = Kind::Number;
    STATUS error = 0;
    union {
        double number = 0; // Kind::Number
        TIMEDATE time;     // Kind::Time
    };

    static Scalar Number(double n) {
        Scalar s;
        s.number = n;
        return s;
    }
    static Scalar Bool(bool b) { return Number(b ? 1.0 : 0.0); }
    static Scalar Time(const TIMEDATE &t) {
        Scalar s;
        s.kind = Kind::Time;
        s.time = t;
        return s;
    }
    static Scalar Error(STATUS status) {
        Scalar s;
        s.kind = Kind::Error;
        s.error = status;
        return s;
    }
    bool IsError() const { return kind == Kind::Error; }
};

class Evaluator {
public:
    Evaluator() = default;
    // now: the instant @Now answers, or null to read the clock at its first use.
    Evaluator(NoteAccess *note, const TIMEDATE *now) { Reset(note, now); }

    // Starts a new evaluation on a note (scratch space is kept for reuse).
    void Reset(NoteAccess *note, const TIMEDATE *now);

    // Runs a formula with no temporary variables yet and a fresh budget of
    // steps. Answers 0, or the status of the error value that ended it;
    // *value (when given) receives the formula's value.
    STATUS Run(const ParsedFormula &formula, Value *value = nullptr);
    // After Run: the last SELECT's decision, or, without SELECT, the value's truth.
    bool Selected() const { return selected_; }
    // True once a FIELD assignment, @SetField or @DeleteField changed the note
    // since Reset.
    bool NoteModified() const { return noteModified_; }
    // @DeleteDocument asks whoever runs the formula to delete the note.
    void MarkDeleteDocument() { deleteDocument_ = true; }
    bool DeleteDocument() const { return deleteDocument_; }

    // For the @-functions.
    Value Eval(const Node &node);
    // Adds units to the steps taken; false (and every later Eval answers
    // ERR_FORMULA_TOO_COMPLEX) once the budget is spent.
    bool Charge(size_t units);
    NoteAccess *Note() const { return note_; }
    const TIMEDATE &Now();
    Value ReadField(const std::string &name);
    // Writes (or, for the @DeleteField value, deletes) an item; answers the
    // value, or an error value.
    Value WriteField(const std::string &name, const Value &value);
    bool HasField(const std::string &name);
    // The field whose formula runs (@ThisName, @ThisValue); empty outside
    // a field. Reset forgets it.
    void SetThisField(std::string_view name) { thisField_.assign(name.data(), name.size()); }
    const std::string &ThisField() const { return thisField_; }
    // The item the formula last read or wrote since Reset ("" for none):
    // where a formula that failed was working.
    const std::string &LastItem() const { return lastItem_; }

private:
    // Runs the program of a scalar node.
    Scalar RunScalar(const Node &node);
    Value EvalChain(const Node &node);
    Value EvalCall(const Node &node);
    Value *FindVariable(const std::string &name);

    NoteAccess *note_ = nullptr;
    TIMEDATE now_{};
    bool nowKnown_ = false;
    std::vector<std::pair<std::string, Value>> variables_;
    std::vector<Value> arguments_; // stack of evaluated arguments of eager calls
    std::vector<Scalar> scalars_;  // the stack of scalar programs
    Value last_;                   // Run's last value that is not a scalar
    std::string itemBuffer_;
    size_t steps_ = 0;
    STATUS fatal_ = 0; // set once the budget is spent
    bool selectSeen_ = false;
    bool selected_ = false;
    bool noteModified_ = false;
    std::string thisField_;
    std::string lastItem_;
    bool deleteDocument_ = false;
    unsigned deadlineTick_ = 0; // charges since the clock was last read
};

// An agent run's time limit for the formulas this thread evaluates: the
// steady-clock instant (nanoseconds) past which evaluation ends with
// ERR_FORMULA_TIME_LIMIT, or 0 for none. While a limit is set it replaces
// the budget of steps, so a loop runs until the limit and no sooner.
// Answers the limit it replaces (an agent run by another restores it).
FOLIO_API int64_t SetEvaluationDeadline(int64_t steadyNanos);

// ---- Value operations shared by operators and functions ----

// Compares two texts with case and accents significant: < 0, 0, > 0.
int CompareText(const std::string &a, const std::string &b);
// CompareText(a, b) == 0, answered without collation when that is certain.
bool SameText(const std::string &a, const std::string &b);
// Element i of a pairwise operation: the shorter list's last repeats.
inline size_t PairIndex(size_t i, size_t count) {
    return i < count ? i : count - 1;
}

// An arithmetic operator or comparison on two numbers or date-times: the
// element-level meaning of every operator but ":".
Scalar ApplyToElements(Op op, const Scalar &a, const Scalar &b);
// The result of an operator on two values (neither an error).
Value ApplyOperator(Evaluator &ev, Op op, const Value &a, const Value &b);

Value ToValue(const Scalar &s);
// Element i of a number or date-time value without ranges.
Scalar ElementAt(const Value &v, size_t i);

// a - b in seconds (hundredths kept).
double TimeDifference(const TIMEDATE &a, const TIMEDATE &b);
// Moves *t by seconds of elapsed time; false when the result is out of range.
bool TimeAddSeconds(TIMEDATE *t, double seconds);

bool IsFiniteNumber(double n);
// Whether a value fits an item (65,535 bytes).
bool FitsItem(const Value &v);

} // namespace folio::formula

#endif
