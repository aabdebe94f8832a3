// The interpreter: statements, operators, variables and note items.
#include "formula/evaluator.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>

#include "folio/formula.h"
#include "folio/nls.h"
#include "folio/status.h"
#include "folio/time.h"
#include "formula/functions.h"
#include "formula/noteaccess.h"

namespace folio::formula {

namespace {

// Steps charged for copying a value: copies of large values held in many
// variables would otherwise fill memory within the budget of steps.
size_t CopyCost(const Value &v) {
    // A 160-byte value costs 1 + 10 = 11 steps. The leading 1 keeps a value under 16 bytes from
    // being copied for nothing.
    return 1 + v.EncodedSize() / 16;
}

bool HasWildcard(const TIMEDATE &t) {
    return t.Innards[0] == TIMEDATE_WILDCARD || t.Innards[1] == TIMEDATE_WILDCARD;
}

bool IsComparison(Op op) {
    switch (op) {
    case Op::Eq:
    case Op::Ne:
    case Op::NeAngle:
    case Op::Lt:
    case Op::Gt:
    case Op::Le:
    case Op::Ge:
        return true;
    default:
        return false;
    }
}

// Only the sign of cmp counts, so collation results of any size will do. Callers test IsComparison
// first; the default branch just gives other operators a defined answer.
bool Satisfies(Op op, int cmp) {
    switch (op) {
    case Op::Eq:
        return cmp == 0;
    case Op::Ne:
    case Op::NeAngle:
        return cmp != 0;
    case Op::Lt:
        return cmp < 0;
    case Op::Gt:
        return cmp > 0;
    case Op::Le:
        return cmp <= 0;
    case Op::Ge:
        return cmp >= 0;
    default:
        return false;
    }
}

Value Concatenate(const Value &a, const Value &b) {
    if (a.kind != b.kind)
        return Value::Error(ERR_FORMULA_WRONG_TYPE);
    // The result starts as a copy of a, and b's elements and ranges go behind a's, so the order of
    // the operands is the order of the list.
    Value r = a;
    switch (a.kind) {
    case Kind::Text:
        r.texts.insert(r.texts.end(), b.texts.begin(), b.texts.end());
        break;
    case Kind::Number:
        r.numbers.reserve(a.numbers.size() + b.numbers.size());
        for (double n : b.numbers)
            r.numbers.push_back(n);
        if (b.HasRanges())
            r.MutableNumberRanges().insert(r.MutableNumberRanges().end(), b.NumberRanges().begin(),
                                           b.NumberRanges().end());
        break;
    case Kind::Time:
        r.times.reserve(a.times.size() + b.times.size());
        for (const TIMEDATE &t : b.times)
            r.times.push_back(t);
        if (b.HasRanges())
            r.MutableTimeRanges().insert(r.MutableTimeRanges().end(), b.TimeRanges().begin(),
                                         b.TimeRanges().end());
        break;
    case Kind::Error:
        break;
    }
    // The copy of a may carry its delete marker. Left set, it would make WriteField delete the
    // item instead of storing the joined list.
    r.deleteMarker = false;
    // Two lists that each fit an item may not fit one together, so the size is tested on the
    // joined result.
    if (!FitsItem(r))
        return Value::Error(ERR_FORMULA_VALUE_TOO_BIG);
    return r;
}

// A stand-in element of a kind, to learn an operator's result kind for
// empty lists.
Scalar Sample(Kind kind) {
    if (kind == Kind::Time) {
        TIMEDATE t;
        t.Innards[0] = 0;
        t.Innards[1] = 2451545; // 1 January 2000
        return Scalar::Time(t);
    }
    // One rather than zero: a zero divisor would turn the sample of a division into a
    // divide-by-zero error, and ApplyOperator takes its result kind from the sample.
    return Scalar::Number(1);
}

// Text operators: concatenation and comparisons.
Value TextOperator(Evaluator &ev, Op op, const Value &a, const Value &b, size_t n) {
    const size_t na = a.texts.size(), nb = b.texts.size();
    if (IsComparison(op)) {
        // One satisfied pair is enough. For "a":"b" against "b", the second pair makes = true and
        // the first makes != true, so the two are not opposites on lists. With n = 0 the answer is
        // false.
        for (size_t i = 0; i < n; ++i)
            if (Satisfies(op, CompareText(a.texts[PairIndex(i, na)], b.texts[PairIndex(i, nb)])))
                return Value::Bool(true);
        return Value::Bool(false);
    }
    if (op != Op::Add)
        return Value::Error(ERR_FORMULA_WRONG_TYPE);
    // The size is known before any text is built.
    size_t bytes = n == 1 ? 2 : 4 + 2 * n;
    // Adds the characters of each result to the overhead computed above. Joining "ab":"d" with "c"
    // gives 4 + 4 + (2 + 1) + (1 + 1) = 13 bytes.
    for (size_t i = 0; i < n; ++i)
        bytes += a.texts[PairIndex(i, na)].size() + b.texts[PairIndex(i, nb)].size();
    if (bytes > kMaxValueBytes)
        return Value::Error(ERR_FORMULA_VALUE_TOO_BIG);
    // Charged by bytes, on top of the pairs ApplyOperator has charged, because a few pairs can
    // still build long texts.
    if (!ev.Charge(bytes))
        return Value::Error(ERR_FORMULA_TOO_COMPLEX);
    Value r;
    r.texts.reserve(n);
    for (size_t i = 0; i < n; ++i)
        r.texts.push_back(a.texts[PairIndex(i, na)] + b.texts[PairIndex(i, nb)]);
    return r;
}

} // namespace

// ---- Value operations ----

int CompareText(const std::string &a, const std::string &b) {
    if (a == b)
        return 0;
    return IntlTextCompare(a.data(), WORD(a.size()), b.data(), WORD(b.size()),
                           INTL_ACCENT_SENSITIVE | INTL_CASE_SENSITIVE);
}

bool SameText(const std::string &a, const std::string &b) {
    if (a == b)
        return true;
    // Different texts of printable ASCII never collate equal; other
    // characters (controls, combining accents) may.
    const auto printable = [](const std::string &s) {
        // Holds whether char is signed or not: a byte of 0x80 or more is either negative and fails
        // the first test, or too large and fails the second.
        return std::all_of(s.begin(), s.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
    };
    // Both texts must be printable ASCII for the short answer; if just one is, collation decides.
    if (printable(a) && printable(b))
        return false;
    return CompareText(a, b) == 0;
}

bool IsFiniteNumber(double n) {
    return std::isfinite(n);
}

bool FitsItem(const Value &v) {
    // Errors pass whatever their size, so a caller that tests a result keeps the original error
    // instead of replacing it with a size error.
    return v.IsError() || v.EncodedSize() <= kMaxValueBytes;
}

double TimeDifference(const TIMEDATE &a, const TIMEDATE &b) {
    if (HasWildcard(a) || HasWildcard(b))
        return TimeDateDifference(&a, &b);
    // The mask keeps just the day number of the date half; the other bits stored there would
    // distort the difference in days.
    const int64_t days =
        int64_t(a.Innards[1] & TIMEDATE_JDN_MASK) - int64_t(b.Innards[1] & TIMEDATE_JDN_MASK);
    const int64_t ticks = int64_t(a.Innards[0]) - int64_t(b.Innards[0]);
    // Days and ticks are combined as integers, so nothing is rounded before the division. From
    // tick 8,639,900 of one day to tick 100 of the next is 8,640,000 - 8,639,800 = 200 ticks, or 2
    // seconds.
    return double(days * int64_t(TIMEDATE_TICKS_PER_DAY) + ticks) / 100.0;
}

bool TimeAddSeconds(TIMEDATE *t, double seconds) {
    // Works in whole hundredths, the unit of the time half. The limit test below is written in the
    // negative so that NaN fails it too: converting NaN or an infinity to int64_t would be
    // undefined.
    const double hundredths = std::round(seconds * 100.0);
    // Beyond a million years no date can be reached.
    if (!(std::fabs(hundredths) <= 3.2e15))
        return false;
    const int64_t total = int64_t(hundredths);
    // Splits the move into hours and a rest under one hour, which fits 32 bits. 5400.5 seconds is
    // 540,050 hundredths: 1 hour and 180,050. Division truncates toward zero, so for a negative
    // move both parts are negative or zero.
    const int64_t hours = total / 360000;
    const int32_t rest = int32_t(total % 360000);
    // Still needed after the first limit: 3.2e15 hundredths is about 8.9e9 hours, more than an
    // int32_t holds.
    if (hours < INT32_MIN || hours > INT32_MAX)
        return false;
    // Both steps work on a copy, so *t keeps its old value if either of them fails.
    TIMEDATE moved = *t;
    if (hours != 0 && TimeDateAdjust(&moved, 0, 0, int32_t(hours), 0, 0, 0) != NOERROR)
        return false;
    if (rest != 0 && TimeDateIncrement(&moved, rest) != NOERROR)
        return false;
    *t = moved;
    return true;
}

// Inlined into the scalar program loop; ApplyToElements is the same for
// every other caller.
[[gnu::always_inline]] inline Scalar ElementOperator(Op op, const Scalar &a, const Scalar &b) {
    // Comparing different kinds is an error, not simply false. Kinds are settled here, before any
    // value is read from the union.
    if (IsComparison(op)) {
        if (a.kind != b.kind)
            return Scalar::Error(ERR_FORMULA_WRONG_TYPE);
        int cmp = 0; // two empty texts are equal
        if (a.kind == Kind::Number)
            cmp = a.number < b.number ? -1 : (a.number > b.number ? 1 : 0);
        else if (a.kind == Kind::Time)
            cmp = TimeDateCompare(&a.time, &b.time);
        return Scalar::Bool(Satisfies(op, cmp));
    }
    if (a.kind == Kind::Number && b.kind == Kind::Number) {
        double z;
        switch (op) {
        case Op::Add:
            z = a.number + b.number;
            break;
        case Op::Sub:
            z = a.number - b.number;
            break;
        case Op::Mul:
            z = a.number * b.number;
            break;
        case Op::Div:
            // Tested before dividing so that it gets its own error; the infinity would otherwise
            // be reported as an overflow. Negative zero matches as well.
            if (b.number == 0)
                return Scalar::Error(ERR_FORMULA_DIVIDE_BY_ZERO);
            z = a.number / b.number;
            break;
        default:
            return Scalar::Error(ERR_FORMULA_WRONG_TYPE);
        }
        // One test serves all four operations: 1e308 * 10 becomes infinity, and the formula gets
        // an overflow error instead of a number that spreads.
        return IsFiniteNumber(z) ? Scalar::Number(z) : Scalar::Error(ERR_FORMULA_OVERFLOW);
    }
    if (a.kind == Kind::Time && b.kind == Kind::Time && op == Op::Sub)
        return Scalar::Number(TimeDifference(a.time, b.time));
    // time + seconds, seconds + time, time - seconds
    const bool timeFirst = a.kind == Kind::Time && b.kind == Kind::Number && (op == Op::Add || op == Op::Sub);
    // Just addition works in either order. A number minus a date-time matches neither case and
    // ends as a wrong type.
    const bool timeSecond = a.kind == Kind::Number && b.kind == Kind::Time && op == Op::Add;
    if (timeFirst || timeSecond) {
        TIMEDATE t = timeFirst ? a.time : b.time;
        const double seconds = timeFirst ? b.number : a.number;
        // Subtraction gets here with the date-time first, so the value negated is always the right
        // operand.
        if (!TimeAddSeconds(&t, op == Op::Sub ? -seconds : seconds))
            return Scalar::Error(ERR_FORMULA_BAD_ARGUMENT);
        return Scalar::Time(t);
    }
    if (a.kind == Kind::Text && b.kind == Kind::Text && op == Op::Add)
        return a; // two empty texts
    return Scalar::Error(ERR_FORMULA_WRONG_TYPE);
}

Value ToValue(const Scalar &s) {
    switch (s.kind) {
    case Kind::Number:
        return Value::Number(s.number);
    case Kind::Time:
        return Value::Time(s.time);
    // A Scalar has no room for characters, so its Text kind can stand only for the empty text.
    case Kind::Text:
        return Value::Text(std::string());
    case Kind::Error:
        break;
    }
    return Value::Error(s.error);
}

Scalar ElementAt(const Value &v, size_t i) {
    // Any kind but Time is read as numbers and i is not checked, so callers must rule out texts
    // and errors and pass an index below the count.
    return v.kind == Kind::Time ? Scalar::Time(v.times[i]) : Scalar::Number(v.numbers[i]);
}

Value ApplyOperator(Evaluator &ev, Op op, const Value &a, const Value &b) {
    // The list operator comes first because it alone accepts ranges; the operators below work on
    // single elements.
    if (op == Op::List)
        return Concatenate(a, b);
    if (a.HasRanges() || b.HasRanges())
        return Value::Error(ERR_FORMULA_WRONG_TYPE);
    const size_t na = a.Count(), nb = b.Count();
    // The longer list sets the number of pairs: 1:2:3 + 10:20 gives 11:22:23. An empty side gives
    // no pairs, which also keeps PairIndex from computing count - 1 for a count of zero.
    const size_t n = (na && nb) ? std::max(na, nb) : 0;
    if (!ev.Charge(n))
        return Value::Error(ERR_FORMULA_TOO_COMPLEX);
    if (a.kind == Kind::Text || b.kind == Kind::Text) {
        if (a.kind != b.kind)
            return Value::Error(ERR_FORMULA_WRONG_TYPE);
        return TextOperator(ev, op, a, b, n);
    }
    const Scalar sample = ApplyToElements(op, Sample(a.kind), Sample(b.kind));
    if (sample.IsError() && sample.error == ERR_FORMULA_WRONG_TYPE)
        return Value::Error(ERR_FORMULA_WRONG_TYPE);
    if (IsComparison(op)) {
        for (size_t i = 0; i < n; ++i)
            if (ApplyToElements(op, ElementAt(a, PairIndex(i, na)), ElementAt(b, PairIndex(i, nb))).number !=
                0)
                return Value::Bool(true);
        return Value::Bool(false);
    }
    Value r;
    r.kind = sample.kind;
    SmallVec<double> &numbers = r.numbers;
    SmallVec<TIMEDATE> &times = r.times;
    if (r.kind == Kind::Time)
        times.reserve(uint32_t(n));
    else
        numbers.reserve(uint32_t(n));
    for (size_t i = 0; i < n; ++i) {
        const Scalar s = ApplyToElements(op, ElementAt(a, PairIndex(i, na)), ElementAt(b, PairIndex(i, nb)));
        // One failing pair makes the whole result an error: 1:2 / 1:0 is a divide by zero, and the
        // quotient already computed is dropped.
        if (s.IsError())
            return Value::Error(s.error);
        if (s.kind == Kind::Time)
            times.push_back(s.time);
        else
            numbers.push_back(s.number);
    }
    return r;
}

Scalar ApplyToElements(Op op, const Scalar &a, const Scalar &b) {
    return ElementOperator(op, a, b);
}

// ---- Evaluator ----

void Evaluator::Reset(NoteAccess *note, const TIMEDATE *now) {
    // Variables, the step count and the fatal status are not touched here; Run clears those. What
    // is cleared here lasts across several Runs on the same note, such as noteModified_.
    note_ = note;
    nowKnown_ = now != nullptr;
    if (now)
        now_ = *now;
    noteModified_ = false;
    thisField_.clear();
    lastItem_.clear();
    deleteDocument_ = false;
}

namespace {
// Per thread, so a limit set by one thread does not affect evaluators running on another.
thread_local int64_t tDeadline = 0;
} // namespace

int64_t SetEvaluationDeadline(int64_t steadyNanos) {
    const int64_t previous = tDeadline;
    tDeadline = steadyNanos;
    return previous;
}

bool Evaluator::Charge(size_t units) {
    // Once set, the fatal status makes every later charge fail until the next Run, so the
    // evaluation unwinds quickly from any depth.
    if (fatal_)
        return false;
    steps_ += units;
    // With a deadline set, steps are still counted but not limited. The tick counts calls, not
    // units, and neither Run nor Reset clears it, so a series of short formulas on one Evaluator
    // also gets to the clock.
    if (tDeadline != 0) {
        // Reading the clock costs more than a step: look every 256 charges.
        if ((++deadlineTick_ & 0xFF) == 0 &&
            std::chrono::steady_clock::now().time_since_epoch().count() > tDeadline) {
            fatal_ = ERR_FORMULA_TIME_LIMIT;
            return false;
        }
        return true;
    }
    // The budget itself may be used up: 5,000,000 steps pass and 5,000,001 fail.
    if (steps_ > kMaxSteps) {
        fatal_ = ERR_FORMULA_TOO_COMPLEX;
        return false;
    }
    return true;
}

const TIMEDATE &Evaluator::Now() {
    // The clock is read once and the answer kept until Reset, so each use of the current time in
    // an evaluation sees the same instant.
    if (!nowKnown_) {
        OSCurrentTIMEDATE(&now_);
        nowKnown_ = true;
    }
    return now_;
}

STATUS Evaluator::Run(const ParsedFormula &formula, Value *value) {
    // Nothing from an earlier formula may leak into this one. selected_ starts false and stays so
    // on each error return below.
    variables_.clear();
    arguments_.clear();
    steps_ = 0;
    fatal_ = 0;
    selectSeen_ = false;
    selected_ = false;
    bool selectDecision = false;
    // The last statement's value: kept as a scalar while it is one, so that a
    // formula of numbers and date-times builds no list at all.
    Value &last = last_;
    Scalar lastScalar;
    bool scalar = false, haveValue = false;
    for (const std::unique_ptr<Node> &statement : formula.statements) {
        const Node *expression = statement.get();
        if (statement->kind == NodeKind::Select) {
            // SELECT is unwrapped here so that its value can be kept apart as the decision; a
            // later SELECT statement replaces an earlier one's decision.
            expression = statement->children[0].get();
            selectSeen_ = true;
        }
        if (expression->scalar) {
            lastScalar = RunScalar(*expression);
            if (fatal_)
                return fatal_;
            if (lastScalar.IsError())
                return lastScalar.error;
            scalar = true;
        } else {
            last = Eval(*expression);
            // Tested before the exception for assignments below: a spent budget or a passed
            // deadline ends the formula even inside an assignment.
            if (fatal_)
                return fatal_;
            // An error stored in a temporary variable ends nothing yet.
            if (last.IsError() && statement->kind != NodeKind::Assign)
                return last.error;
            scalar = false;
        }
        haveValue = true;
        if (statement->kind == NodeKind::Select)
            selectDecision =
                scalar ? lastScalar.kind == Kind::Number && lastScalar.number != 0 : last.IsTrue();
    }
    // A formula whose last statement stored an error has that error as its value.
    if (haveValue && !scalar && last.IsError())
        return last.error;
    if (selectSeen_)
        selected_ = selectDecision;
    else if (haveValue)
        selected_ = scalar ? lastScalar.kind == Kind::Number && lastScalar.number != 0 : last.IsTrue();
    // Reached only on success, so after an error *value is as the caller left it. A formula
    // without statements yields the empty text. Moving out of last_ is fine because the next use
    // assigns it anew.
    if (value) {
        if (!haveValue)
            *value = Value::Text(std::string());
        else if (scalar)
            *value = ToValue(lastScalar);
        else
            *value = std::move(last);
    }
    return NOERROR;
}

Value *Evaluator::FindVariable(const std::string &name) {
    // Names match without regard to ASCII case. The pointer returned points into the vector, so it
    // is good only until another variable is added.
    for (auto &entry : variables_)
        if (EqualsIgnoringAsciiCase(entry.first, name))
            return &entry.second;
    return nullptr;
}

// Scalar programs build no lists, so their work is bounded by their size and
// they take nothing from the budget of steps.
Scalar Evaluator::RunScalar(const Node &node) {
    // The stack grows to the depth recorded for the program and is kept for later ones. The pushes
    // below do no bounds check and rely on that depth.
    if (scalars_.size() < node.programDepth)
        scalars_.resize(node.programDepth);
    // This pointer is valid only while scalars_ keeps its size, so a function called from a
    // program must not start another scalar program on the same Evaluator.
    Scalar *stack = scalars_.data();
    size_t top = 0; // entries on the stack
    const std::vector<ScalarStep> &steps = node.program;
    for (size_t pc = 0; pc < steps.size(); ++pc) {
        const ScalarStep &step = steps[pc];
        switch (step.code) {
        case ScalarStep::PushNumber:
            stack[top++] = Scalar::Number(step.number);
            break;
        case ScalarStep::PushTime:
            stack[top++] = Scalar::Time(step.time);
            break;
        case ScalarStep::Call: {
            // Popping first leaves the arguments in place just above top, where the function reads
            // them; its result then takes the first one's slot. With 5 entries and 3 arguments,
            // top goes to 2 and ends at 3.
            top -= step.count;
            const Scalar r = step.function(*this, stack + top, step.count);
            if (r.IsError())
                return r;
            stack[top++] = r;
            break;
        }
        case ScalarStep::Binary: {
            const Scalar r = ElementOperator(step.op, stack[top - 2], stack[top - 1]);
            if (r.IsError())
                return r;
            // Drops the right operand and overwrites the left: with two entries, top becomes 1 and
            // the result lands in stack[0].
            stack[--top - 1] = r;
            break;
        }
        case ScalarStep::Negate:
        case ScalarStep::Not:
        case ScalarStep::ToTruth: {
            Scalar &v = stack[top - 1];
            if (v.kind != Kind::Number)
                return Scalar::Error(ERR_FORMULA_WRONG_TYPE);
            // Not and ToTruth share the last assignment. For 5, ToTruth compares true with true
            // and gives 1; Not compares true with false and gives 0.
            if (step.code == ScalarStep::Negate)
                v.number = -v.number;
            else
                v = Scalar::Bool((v.number != 0) == (step.code == ScalarStep::ToTruth));
            break;
        }
        case ScalarStep::AndTest:
        case ScalarStep::OrTest: {
            Scalar &v = stack[top - 1];
            if (v.kind != Kind::Number)
                return Scalar::Error(ERR_FORMULA_WRONG_TYPE);
            const bool truth = v.number != 0;
            // A false left side settles And, a true one settles Or.
            if (truth == (step.code == ScalarStep::OrTest)) {
                v = Scalar::Bool(truth); // the right side cannot change the answer
                // The loop adds one to pc before the next step, so this continues exactly at the
                // target.
                pc = step.target - 1;
            } else {
                // The left value has no more say, so it is removed and the right side's steps
                // leave their value in its slot.
                --top;
            }
            break;
        }
        }
    }
    // A well-formed program leaves exactly one value.
    if (top != 1)
        return Scalar::Error(ERR_FORMULA_CORRUPT);
    // Rebuilt field by field: a whole-struct copy of an entry just written in
    // parts would wait for the stores to drain.
    const Scalar &r = stack[0];
    switch (r.kind) {
    case Kind::Number:
        return Scalar::Number(r.number);
    case Kind::Time:
        return Scalar::Time(r.time);
    case Kind::Error:
        return Scalar::Error(r.error);
    case Kind::Text:
        break;
    }
    Scalar empty;
    empty.kind = Kind::Text;
    return empty;
}

Value Evaluator::Eval(const Node &node) {
    // Scalar nodes return before the charge; each other node visited costs one step.
    if (node.scalar)
        return ToValue(RunScalar(node));
    if (!Charge(1))
        return Value::Error(fatal_);
    switch (node.kind) {
    case NodeKind::Number:
        return Value::Number(node.number);
    case NodeKind::Text:
    case NodeKind::Keyword:
        return Value::Text(node.text);
    case NodeKind::Time:
        return Value::Time(node.time);
    case NodeKind::Name:
        // A temporary variable hides a field of the same name; the note is read only when no
        // variable matches.
        if (Value *v = FindVariable(node.text)) {
            if (!Charge(CopyCost(*v)))
                return Value::Error(fatal_);
            return *v;
        }
        return ReadField(node.text);
    case NodeKind::Call:
        return EvalCall(node);
    case NodeKind::Unary: {
        Value v = Eval(*node.children[0]);
        if (v.IsError())
            return v;
        if (v.kind != Kind::Number)
            return Value::Error(ERR_FORMULA_WRONG_TYPE);
        // Not answers one truth value for the whole list, while negation below works on each
        // element.
        if (node.op == Op::Not)
            return Value::Bool(!v.IsTrue());
        for (double &n : v.numbers)
            n = -n;
        // Negation swaps the bounds to keep the lower one first: 2 to 5 becomes -5 to -2.
        if (v.HasRanges())
            for (NumberRange &r : v.MutableNumberRanges())
                r = NumberRange{-r.upper, -r.lower};
        return v;
    }
    case NodeKind::Chain:
        return EvalChain(node);
    case NodeKind::Paren:
        return Eval(*node.children[0]);
    case NodeKind::Select: {
        Value v = Eval(*node.children[0]);
        if (!v.IsError())
            selectSeen_ = true;
        return v;
    }
    case NodeKind::Assign: {
        Value v = Eval(*node.children[0]);
        // An error is not turned away here: the variable stores it, and Run lets the formula go
        // on.
        if (!Charge(CopyCost(v)))
            return Value::Error(fatal_);
        // Looked up after the right side has run, since an assignment nested there may add
        // variables and move the entries.
        if (Value *existing = FindVariable(node.text))
            *existing = v;
        else
            variables_.emplace_back(node.text, v);
        return v;
    }
    case NodeKind::Field: {
        Value v = Eval(*node.children[0]);
        // Unlike a variable, a field does not take an error: the item keeps what it had.
        if (v.IsError())
            return v;
        return WriteField(node.text, v);
    }
    }
    return Value::Error(ERR_FORMULA_CORRUPT);
}

Value Evaluator::EvalChain(const Node &node) {
    // Operand i + 1 belongs to operator i, and the chain folds from the left: 10 - 3 - 2 is (10 -
    // 3) - 2 = 5.
    Value acc = Eval(*node.children[0]);
    for (size_t i = 0; i < node.ops.size(); ++i) {
        if (acc.IsError())
            return acc;
        const Op op = node.ops[i];
        if (op == Op::And || op == Op::Or) {
            if (acc.kind != Kind::Number)
                return Value::Error(ERR_FORMULA_WRONG_TYPE);
            const bool left = acc.IsTrue();
            // The right side is not evaluated at all here, so assignments or field writes inside
            // it do not happen. The loop goes on, as later operators still apply to this result.
            if (left == (op == Op::Or)) {
                acc = Value::Bool(left); // the right side cannot change the answer
                continue;
            }
            Value right = Eval(*node.children[i + 1]);
            if (right.IsError())
                return right;
            if (right.kind != Kind::Number)
                return Value::Error(ERR_FORMULA_WRONG_TYPE);
            acc = Value::Bool(right.IsTrue());
            continue;
        }
        Value right = Eval(*node.children[i + 1]);
        if (right.IsError())
            return right;
        // An error from the operator is caught at the top of the next turn, or returned after the
        // last one.
        acc = ApplyOperator(*this, op, acc, right);
    }
    return acc;
}

Value Evaluator::EvalCall(const Node &node) {
    const FunctionDef &def = FunctionAt(node.function);
    const size_t count = node.children.size();
    // Lazy functions get the node and no values, and decide for themselves which arguments to
    // evaluate.
    if (def.flags & kLazy)
        return def.code(*this, node, nullptr, count);
    // Nested calls share this one stack. Each call owns the entries from its base up and removes
    // them on each way out, so the caller's arguments below stay intact.
    const size_t base = arguments_.size();
    for (const std::unique_ptr<Node> &child : node.children) {
        Value v = Eval(*child);
        // Unless the function accepts errors, the first bad argument becomes the call's result and
        // the arguments after it are not evaluated.
        if (v.IsError() && !(def.flags & kAcceptsErrors)) {
            arguments_.erase(arguments_.begin() + base, arguments_.end());
            return v;
        }
        arguments_.push_back(std::move(v));
    }
    // The address is taken only after the last push, because a push may move the whole vector.
    Value result = def.code(*this, node, count ? arguments_.data() + base : nullptr, count);
    arguments_.erase(arguments_.begin() + base, arguments_.end());
    // The function may have returned a normal value despite a failed charge; the fatal status
    // takes precedence.
    if (fatal_)
        return Value::Error(fatal_);
    return result;
}

Value Evaluator::ReadField(const std::string &name) {
    // Recorded before the read, so that LastItem names this item even if reading or decoding it
    // fails.
    lastItem_ = name;
    // A missing note or item reads as the empty text, not as an error; only content that cannot be
    // decoded is one.
    if (!note_ || !note_->ReadItem(name, &itemBuffer_))
        return Value::Text(std::string());
    Value v;
    if (!DecodeValue(itemBuffer_.data(), itemBuffer_.size(), &v))
        return Value::Error(ERR_FILE_CORRUPT);
    if (!Charge(v.Count()))
        return Value::Error(fatal_);
    return v;
}

bool Evaluator::HasField(const std::string &name) {
    // Reads the item into the shared buffer just to learn whether it exists, and leaves lastItem_
    // alone.
    return note_ && note_->ReadItem(name, &itemBuffer_);
}

Value Evaluator::WriteField(const std::string &name, const Value &value) {
    if (!note_)
        return Value::Error(ERR_FORMULA_NO_NOTE);
    if (name.empty())
        return Value::Error(ERR_FORMULA_BAD_ARGUMENT);
    lastItem_ = name;
    // A write costs the note what copying the value costs a variable, so a
    // loop of writes fills no more of memory than a loop of copies does.
    if (!Charge(CopyCost(value)))
        return Value::Error(fatal_);
    STATUS status;
    if (value.deleteMarker) {
        status = note_->DeleteItem(name);
    } else {
        std::string bytes;
        status = EncodeValue(value, &bytes);
        // The note is touched only once encoding has succeeded, so a value that cannot be encoded
        // leaves the old item in place.
        if (status == NOERROR)
            status = note_->WriteItem(name, bytes.data(), bytes.size());
    }
    if (status != NOERROR)
        return Value::Error(status);
    // Set only after the note accepted the write or the deletion; a failed attempt does not count
    // as a change.
    noteModified_ = true;
    return value;
}

} // namespace folio::formula
