// The @-functions.
#include "formula/functions.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "folio/formula.h"
#include "folio/names.h"
#include "folio/nls.h"
#include "folio/status.h"
#include "folio/time.h"
#include "formula/evaluator.h"
#include "formula/noteaccess.h"

namespace folio::formula {

namespace {

// Implements the built-in @-functions of the formula language and the table that finds them by
// name or by index. A table entry gives the permitted argument counts, flags and a handler;
// ordinary handlers work on values already evaluated, while lazy ones such as @If, @Do and @While
// evaluate the call's children themselves through the Evaluator. Functions that also have a scalar
// form share one adapter, which runs the scalar code element by element. Failures travel as error
// values, not exceptions, and work that grows with the input is charged to the Evaluator's step
// budget. Handlers index their arguments on the strength of the counts in the table, so a changed
// count needs a changed handler.
Value WrongType() {
    return Value::Error(ERR_FORMULA_WRONG_TYPE);
}
Value BadArgument() {
    return Value::Error(ERR_FORMULA_BAD_ARGUMENT);
}
Value EmptyText() {
    return Value::Text(std::string());
}

// Ranges are kept apart from the single numbers, so code that walks only v.numbers has to refuse
// them or it would drop them silently. An empty number list still passes.
bool IsPlainNumbers(const Value &v) {
    return v.kind == Kind::Number && !v.HasRanges();
}
bool IsPlainTimes(const Value &v) {
    return v.kind == Kind::Time && !v.HasRanges();
}

// The first number of an argument as a 32-bit integer (fraction dropped).
bool IntArgument(const Value &v, int32_t *out) {
    // Only the first element counts, so a list such as 3:9 is read as 3; an empty list has nothing
    // to read and is refused.
    if (!IsPlainNumbers(v) || v.numbers.empty())
        return false;
    // Truncation goes toward zero: 2.9 becomes 2 and -2.9 becomes -2.
    const double n = std::trunc(v.numbers[0]);
    // Written as a negated range test so that NaN fails too: both comparisons are false for it.
    // The conversion to int32_t below is defined only for values inside this range.
    if (!(n >= INT32_MIN && n <= INT32_MAX))
        return false;
    *out = int32_t(n);
    return true;
}

// ---- Characters ----

NLS_INFO *Charset() {
    return OSGetOMBCSCLS();
}

size_t CharCount(const std::string &s) {
    if (s.empty())
        return 0;
    WORD chars = 0;
    // When the text can't be counted, each byte is taken as one character, so callers still get a
    // usable count.
    if (NLS_string_chars(s.data(), WORD(s.size()), &chars, Charset()) != NOERROR)
        return s.size();
    return chars;
}

// Bytes of the first `chars` characters of s (all of s when it has fewer).
size_t BytesOfChars(const std::string &s, size_t chars) {
    if (chars == 0)
        return 0;
    // Asking for as many characters as there are, or more, means the whole text: 9 characters of a
    // 5-character text give s.size(). NLS_string_bytes is therefore asked only about counts below
    // the text's own.
    if (chars >= CharCount(s))
        return s.size();
    WORD bytes = 0;
    if (NLS_string_bytes(s.data(), WORD(chars), &bytes, Charset()) != NOERROR)
        return s.size();
    // Held to the text's size, since callers use the result as a position in or length of s.
    return std::min<size_t>(bytes, s.size());
}

// Bytes of the character at s[i].
size_t CharLengthAt(const std::string &s, size_t i) {
    // i must be below s.size(). NLS_goto_next moves this local pointer, and only the length it
    // returns is used.
    const char *p = s.data() + i;
    const WORD n = NLS_goto_next(&p, WORD(s.size() - i), Charset());
    // The result is at least 1 and does not reach past the end. Loops that advance by it would
    // otherwise stand still on a byte the character set does not accept.
    return n ? std::min<size_t>(n, s.size() - i) : 1;
}

// OSTranslate of a whole text (case modes); false when the result would not fit an item.
bool Translate(WORD mode, const std::string &in, std::string *out) {
    // Cleared first, so an empty input gives an empty text and a refused one leaves nothing of an
    // earlier result behind.
    out->clear();
    if (in.empty())
        return true;
    // Changing case can lengthen a text, so the buffer gets three bytes for each input byte and
    // four more: 10 bytes in give 34 of room. The cap matters to the check below, which refuses a
    // nearly full buffer only when the cap was what set its size.
    const size_t room = std::min<size_t>(in.size() * 3 + 4, kMaxValueBytes);
    std::string buffer(room, '\0');
    const WORD written = OSTranslate(mode, in.data(), WORD(in.size()), buffer.data(), WORD(room));
    // A cut result (room nearly used up) is refused rather than shortened.
    if (size_t(written) + 4 >= room && room == kMaxValueBytes)
        return false;
    out->assign(buffer.data(), written);
    return true;
}

bool IsLetterAt(const std::string &s, size_t i) {
    // NLS_isalpha answers with a status, where NOERROR means that the character is a letter.
    return NLS_isalpha(s.data() + i, Charset()) == NOERROR;
}

// ---- Date-times ----

// The local fields of a stamp in the machine's zone.
bool LocalFields(const TIMEDATE &t, TIME *fields) {
    *fields = TIME{};
    fields->GM = t;
    // A nonzero answer from TimeGMToLocal means failure, hence the negation; callers here read
    // true as success.
    return !TimeGMToLocal(fields);
}

// A date-only stamp: a wildcard time word and the date's Julian Day Number.
bool DateOnlyStamp(int32_t year, int32_t month, int32_t day, TIMEDATE *out) {
    // Read back from its ISO text, the stamp is exactly the one a [date]
    // literal of that day gives (zone byte included).
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > 31)
        return false;
    // The checks above keep the year to four digits and the others to two, so the text is 10
    // characters plus its terminator.
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", int(year), int(month), int(day));
    char *cursor = text;
    // The range test lets a day such as 31 April through; whether the day exists in that month is
    // left to this conversion.
    if (ConvertTextToTIMEDATE(nullptr, nullptr, &cursor, WORD(std::strlen(text)), out) != NOERROR)
        return false;
    // The whole text must have been read and the time word must be the wildcard; anything else is
    // not a pure date.
    return *cursor == '\0' && out->Innards[0] == TIMEDATE_WILDCARD;
}

// A full stamp from local fields of the machine's zone.
bool LocalStamp(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute, int32_t second,
                TIMEDATE *out) {
    // Hundredths are not among the parameters, so they keep the zero set here.
    TIME t{};
    int32_t dst = 0;
    // The zone has to be in place before TimeLocalToGM, which needs it to turn the local fields
    // into a stamp.
    OSCurrentTimeZone(&t.zone, &dst);
    t.year = year;
    t.month = month;
    t.day = day;
    t.hour = hour;
    t.minute = minute;
    t.second = second;
    // The fields are not range-checked here: a nonzero answer from this call is the refusal, and
    // *out is written only on success.
    if (TimeLocalToGM(&t))
        return false;
    *out = t.GM;
    return true;
}

// A time-only stamp, read back from its text like DateOnlyStamp, so that it
// is exactly the stamp a [time] literal gives.
bool TimeOnlyStamp(int32_t hour, int32_t minute, int32_t second, int32_t hundredth, TIMEDATE *out) {
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || hundredth < 0 ||
        hundredth > 99)
        return false;
    // With the ranges checked above, the text is 11 characters long, as in 09:05:07.00, plus its
    // terminator.
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d.%02d", int(hour), int(minute), int(second),
                  int(hundredth));
    char *cursor = text;
    if (ConvertTextToTIMEDATE(nullptr, nullptr, &cursor, WORD(std::strlen(text)), out) != NOERROR)
        return false;
    // The mirror of DateOnlyStamp: here the date word must be the wildcard, so the stamp has a
    // time and no day.
    return *cursor == '\0' && out->Innards[1] == TIMEDATE_WILDCARD;
}

bool IsDateWild(const TIMEDATE &t) {
    // Innards[1] is the date word and Innards[0] the time word. A wild date word marks a time-only
    // stamp, a wild time word a date-only one.
    return t.Innards[1] == TIMEDATE_WILDCARD;
}
bool IsTimeWild(const TIMEDATE &t) {
    return t.Innards[0] == TIMEDATE_WILDCARD;
}

// ---- Element helpers ----

void AppendElement(Value &dst, const Value &src, size_t i) {
    // dst must already have the kind of src, since only the list that belongs to src's kind is
    // extended. Ranges are not copied, so callers refuse them beforehand.
    switch (src.kind) {
    case Kind::Text:
        dst.texts.push_back(src.texts[i]);
        break;
    case Kind::Number:
        dst.numbers.push_back(src.numbers[i]);
        break;
    case Kind::Time:
        dst.times.push_back(src.times[i]);
        break;
    case Kind::Error:
        break;
    }
}

// Gives a list of the kind with no elements. For text that is only a working state: pass the value
// through Finish before returning it.
Value EmptyLike(Kind kind) {
    Value v;
    v.kind = kind;
    return v;
}

// Text values are never an empty list.
Value Finish(Value v) {
    // @Left, @Right, @Implode and @Explode read texts[0] without looking at the size, so a text
    // list with no entries must not leave a function.
    if (v.kind == Kind::Text && v.texts.empty())
        v.texts.emplace_back();
    return v;
}

// Both values must be of the same kind, because only a's kind is looked at. Errors have no
// elements and equal nothing.
bool SameElement(const Value &a, size_t i, const Value &b, size_t j) {
    switch (a.kind) {
    case Kind::Text:
        return SameText(a.texts[i], b.texts[j]);
    case Kind::Number:
        // Numbers are compared exactly, so 0.1 + 0.2 does not match 0.3.
        return a.numbers[i] == b.numbers[j];
    case Kind::Time:
        return TimeDateCompare(&a.times[i], &b.times[j]) == 0;
    case Kind::Error:
        break;
    }
    return false;
}

// Position (from 0) of element i of a in b, or -1 (also once the step
// budget is spent, which ends the evaluation).
long FindElement(Evaluator &ev, const Value &a, size_t i, const Value &b) {
    // The whole length of b is charged before the search, even if the match comes early.
    if (!ev.Charge(b.Count()))
        return -1;
    for (size_t j = 0; j < b.Count(); ++j)
        if (SameElement(a, i, b, j))
            return long(j);
    return -1;
}

// Applies fn(text, &out) to every text; a status other than 0 from fn ends
// it. The texts made are counted as they come, so a result too large for an
// item is refused before it is built.
template <typename F> Value MapTexts(Evaluator &ev, const Value &v, F fn) {
    // This check covers the list to be mapped, so callers check only their other arguments.
    if (v.kind != Kind::Text)
        return WrongType();
    Value r;
    r.texts.reserve(v.texts.size());
    size_t bytes = 0;
    for (const std::string &t : v.texts) {
        // A fresh text for each call lets fn append to it without clearing it first, as
        // @ReplaceSubstring and @ProperCase do.
        std::string out;
        const STATUS status = fn(t, &out);
        if (status != NOERROR)
            return Value::Error(status);
        // Each text counts as its bytes plus two: three texts of 10 bytes make 36.
        bytes += 2 + out.size();
        if (bytes > kMaxValueBytes)
            return Value::Error(ERR_FORMULA_VALUE_TOO_BIG);
        // The extra step makes a long list of empty texts cost something too.
        if (!ev.Charge(t.size() + 1))
            return Value::Error(ERR_FORMULA_TOO_COMPLEX);
        r.texts.push_back(std::move(out));
    }
    // The running sum serves to stop early; FitsItem has the last word on the finished list.
    if (!FitsItem(r))
        return Value::Error(ERR_FORMULA_VALUE_TOO_BIG);
    return r;
}

// Applies fn(time, &number) to every single date-time, giving numbers.
template <typename F> Value MapTimesToNumbers(const Value &v, F fn) {
    if (!IsPlainTimes(v))
        return WrongType();
    Value r = Value::EmptyNumbers();
    for (const TIMEDATE &t : v.times) {
        double n = 0;
        // One date-time that fn refuses fails the whole list, so a result has one number for each
        // date-time given. An empty list gives an empty list of numbers.
        if (!fn(t, &n))
            return BadArgument();
        r.numbers.push_back(n);
    }
    return r;
}

// Applies fn(&time) to every single date-time, in place: the argument is
// used up.
template <typename F> Value MapTimes(Value &v, F fn) {
    if (!IsPlainTimes(v))
        return WrongType();
    // A failure part of the way leaves some elements already changed, which does no harm as the
    // error is returned in place of the list.
    for (TIMEDATE &t : v.times)
        if (!fn(&t))
            return BadArgument();
    // v is a reference, so without std::move the return would copy the list instead of handing it
    // over.
    return std::move(v);
}

// ---- Functions with a scalar form ----

// The general form of a function that has a scalar one: without arguments it
// is the scalar result; otherwise the scalar form is applied to each element
// of the first argument, together with the first element of each other one.
Value FnViaScalar(Evaluator &ev, const Node &call, Value *args, size_t count) {
    const ScalarCode scalar = FunctionAt(call.function).scalar;
    // Functions such as @Now and @Today take no arguments; their scalar code gets a null pointer
    // and must not read it.
    if (count == 0)
        return ToValue(scalar(ev, nullptr, 0));
    Scalar elements[kMaxScalarArguments];
    // Checked before the loop below, which writes to the fixed array at index k.
    if (count > kMaxScalarArguments)
        return WrongType(); // no function with a scalar form takes more
    for (size_t k = 0; k < count; ++k) {
        const Value &a = args[k];
        // Past this test the scalar code sees only numbers and date-times, and tells the two apart
        // itself.
        if ((a.kind != Kind::Number && a.kind != Kind::Time) || a.HasRanges())
            return WrongType();
        // The first argument may be empty and then gives an empty result, but each later one must
        // supply an element. @Round(1.26:2.71; 0.1) uses 0.1 for both elements and gives 1.3:2.7.
        if (k > 0) {
            if (a.Count() == 0)
                return WrongType();
            elements[k] = ElementAt(a, 0);
        }
    }
    const Value &first = args[0];
    if (!ev.Charge(first.Count()))
        return Value::Error(ERR_FORMULA_TOO_COMPLEX);
    Value r;
    // Stands only when the first list is empty; otherwise the kind follows what the scalar code
    // returns.
    r.kind = first.kind;
    for (size_t i = 0; i < first.Count(); ++i) {
        elements[0] = ElementAt(first, i);
        const Scalar s = scalar(ev, elements, count);
        // One failing element makes the whole result an error; elements already done are dropped.
        if (s.IsError())
            return Value::Error(s.error);
        r.kind = s.kind;
        // Only these two kinds can arrive here. The empty text of NoteStamp belongs to functions
        // without arguments, which leave through ToValue above.
        if (s.kind == Kind::Time)
            r.times.push_back(s.time);
        else
            r.numbers.push_back(s.number);
    }
    return r;
}

Scalar SnTrue(Evaluator &, const Scalar *, size_t) {
    return Scalar::Bool(true);
}
Scalar SnFalse(Evaluator &, const Scalar *, size_t) {
    return Scalar::Bool(false);
}
Scalar SnError(Evaluator &, const Scalar *, size_t) {
    return Scalar::Error(ERR_FORMULA_ERROR_VALUE);
}
Scalar SnNow(Evaluator &ev, const Scalar *, size_t) {
    return Scalar::Time(ev.Now());
}

// days is 0, -1 or 1. The day is taken from the local fields of the current time, so near midnight
// it is the machine's own day and not that of GMT.
Scalar TodayPlus(Evaluator &ev, int32_t days) {
    TIME fields;
    TIMEDATE date;
    if (!LocalFields(ev.Now(), &fields) || !DateOnlyStamp(fields.year, fields.month, fields.day, &date))
        return Scalar::Error(ERR_FORMULA_BAD_ARGUMENT);
    // The neighbouring day is stamped afresh, as its own [date] literal would be.
    if (days != 0 && (TimeDateAdjust(&date, 0, 0, 0, days, 0, 0) != NOERROR || !LocalFields(date, &fields) ||
                      !DateOnlyStamp(fields.year, fields.month, fields.day, &date)))
        return Scalar::Error(ERR_FORMULA_BAD_ARGUMENT);
    return Scalar::Time(date);
}
Scalar SnToday(Evaluator &ev, const Scalar *, size_t) {
    return TodayPlus(ev, 0);
}
Scalar SnYesterday(Evaluator &ev, const Scalar *, size_t) {
    return TodayPlus(ev, -1);
}
Scalar SnTomorrow(Evaluator &ev, const Scalar *, size_t) {
    return TodayPlus(ev, 1);
}

// Having no note is an error, while a note that lacks this stamp answers with an empty text, so
// the result need not be a date-time.
Scalar NoteStamp(Evaluator &ev, NoteTime which) {
    NoteAccess *note = ev.Note();
    if (!note)
        return Scalar::Error(ERR_FORMULA_NO_NOTE);
    TIMEDATE t;
    if (!note->GetTime(which, &t)) {
        Scalar empty; // a note never stored has no stamps yet: the empty text
        empty.kind = Kind::Text;
        return empty;
    }
    return Scalar::Time(t);
}
Scalar SnCreated(Evaluator &ev, const Scalar *, size_t) {
    return NoteStamp(ev, NoteTime::Created);
}
Scalar SnModified(Evaluator &ev, const Scalar *, size_t) {
    return NoteStamp(ev, NoteTime::Modified);
}
Scalar SnAccessed(Evaluator &ev, const Scalar *, size_t) {
    return NoteStamp(ev, NoteTime::Accessed);
}

Scalar SnIsResponseDoc(Evaluator &ev, const Scalar *, size_t) {
    if (!ev.Note())
        return Scalar::Error(ERR_FORMULA_NO_NOTE);
    return Scalar::Bool(ev.Note()->IsResponse());
}

// Truncates toward zero, so -2.7 gives -2, where rounding down would give -3.
Scalar SnInteger(Evaluator &, const Scalar *args, size_t) {
    return args[0].kind == Kind::Number ? Scalar::Number(std::trunc(args[0].number))
                                        : Scalar::Error(ERR_FORMULA_WRONG_TYPE);
}

Scalar SnAbs(Evaluator &, const Scalar *args, size_t) {
    return args[0].kind == Kind::Number ? Scalar::Number(std::fabs(args[0].number))
                                        : Scalar::Error(ERR_FORMULA_WRONG_TYPE);
}

// @Round(number; factor): to the nearest multiple of the factor (default 1).
Scalar SnRound(Evaluator &, const Scalar *args, size_t count) {
    // args[1] exists only when count is 2, so the count has to be tested first.
    if (args[0].kind != Kind::Number || (count == 2 && args[1].kind != Kind::Number))
        return Scalar::Error(ERR_FORMULA_WRONG_TYPE);
    // The sign of the factor is ignored: rounding to -5 is the same as rounding to 5.
    const double factor = count == 2 ? std::fabs(args[1].number) : 1;
    // A zero factor has no multiples to round to and would divide by zero below.
    if (factor == 0)
        return Scalar::Error(ERR_FORMULA_BAD_ARGUMENT);
    // For @Round(7.5; 5) the quotient 1.5 rounds to 2 and gives 10. Halves go away from zero, so
    // -2.5 with factor 1 gives -3.
    const double n = std::round(args[0].number / factor) * factor;
    // A very small factor can push the quotient past the range of a double: 1e308 with factor
    // 1e-10 ends as infinity, which is reported instead of returned.
    return IsFiniteNumber(n) ? Scalar::Number(n) : Scalar::Error(ERR_FORMULA_OVERFLOW);
}

// ---- Note and collection ----

Value FnNeedsUI(Evaluator &, const Node &, Value *, size_t) {
    // The entries that use this are lazy, so their arguments are not evaluated on this path and an
    // assignment inside one has no effect.
    return Value::Error(ERR_FORMULA_NEEDS_UI);
}

Value FnDocumentUniqueID(Evaluator &ev, const Node &, Value *, size_t) {
    if (!ev.Note())
        return Value::Error(ERR_FORMULA_NO_NOTE);
    UNIVERSALNOTEID unid;
    if (!ev.Note()->GetUNID(&unid))
        return EmptyText();
    // Four words of eight hex digits each make 32 characters, plus the terminator.
    char text[33];
    // The words go File before Note, and within each the one at index 1 comes before the one at
    // index 0. Changing this order would change the text form of every ID.
    std::snprintf(text, sizeof text, "%08X%08X%08X%08X", unsigned(unid.File.Innards[1]),
                  unsigned(unid.File.Innards[0]), unsigned(unid.Note.Innards[1]),
                  unsigned(unid.Note.Innards[0]));
    return Value::Text(text);
}

Value FnNoteID(Evaluator &ev, const Node &, Value *, size_t) {
    if (!ev.Note())
        return Value::Error(ERR_FORMULA_NO_NOTE);
    char text[16];
    // Padded to eight hex digits, so ID 0x8F6 becomes NT000008F6.
    std::snprintf(text, sizeof text, "NT%08X", unsigned(ev.Note()->GetNoteID()));
    return Value::Text(text);
}

// Field formulas: a validation formula answers @Success (true) or
// @Failure's text, which is the message the caller reports.
Value FnSuccess(Evaluator &, const Node &, Value *, size_t) {
    return Value::Number(1);
}

Value FnFailure(Evaluator &, const Node &, Value *args, size_t) {
    // The argument is passed on as it is, whatever its kind; nothing here turns it into an error
    // value.
    return args[0];
}

Value FnThisName(Evaluator &ev, const Node &, Value *, size_t) {
    return Value::Text(ev.ThisField());
}

Value FnThisValue(Evaluator &ev, const Node &, Value *, size_t) {
    // With no current field there is no name to read by, so the answer is an empty text and
    // ReadField is not called.
    if (ev.ThisField().empty())
        return Value::Text(std::string());
    return ev.ReadField(ev.ThisField());
}

// A note that was never stored has no note ID yet.
Value FnIsNewDoc(Evaluator &ev, const Node &, Value *, size_t) {
    // The conditional applies to the whole && expression, so an evaluation without a note answers
    // 0 and not an error.
    return Value::Number(ev.Note() && ev.Note()->GetNoteID() == 0 ? 1 : 0);
}

// Null both when there is no note and when the note has no position. The functions below turn
// either case into an empty text, so even the counts and @IsCategory can answer with a text.
const CollectionPosition *Position(Evaluator &ev) {
    return ev.Note() ? ev.Note()->GetPosition() : nullptr;
}

Value FnDocNumber(Evaluator &ev, const Node &, Value *, size_t) {
    const CollectionPosition *p = Position(ev);
    return p ? Value::Text(p->number) : EmptyText();
}
Value FnDocChildren(Evaluator &ev, const Node &, Value *, size_t) {
    const CollectionPosition *p = Position(ev);
    return p ? Value::Number(p->children) : EmptyText();
}
Value FnDocDescendants(Evaluator &ev, const Node &, Value *, size_t) {
    const CollectionPosition *p = Position(ev);
    return p ? Value::Number(p->descendants) : EmptyText();
}
Value FnIsCategory(Evaluator &ev, const Node &, Value *, size_t) {
    const CollectionPosition *p = Position(ev);
    return p ? Value::Bool(p->isCategory) : EmptyText();
}

Value FnUserName(Evaluator &, const Node &, Value *, size_t) {
    char name[MAXUSERNAME] = {};
    const STATUS status = SECKFMGetUserName(name);
    if (status != NOERROR)
        return Value::Error(status);
    return Value::Text(name);
}

// @Name([keyword]; names)
const char *const kNameKeywords[] = {"ABBREVIATE", "CANONICALIZE", "CN",  "O", "OU1",
                                     "OU2",        "OU3",          "OU4", "C", nullptr};

std::string NamePart(const std::string &keyword, const std::string &name) {
    char buffer[MAXUSERNAME];
    WORD length = 0;
    const bool abbreviate = keyword == "ABBREVIATE";
    // The two whole-name forms finish here; a name that can't be converted comes back unchanged.
    if (abbreviate || keyword == "CANONICALIZE") {
        const STATUS status = abbreviate
                                  ? DNAbbreviate(0, nullptr, name.c_str(), buffer, sizeof buffer, &length)
                                  : DNCanonicalize(0, nullptr, name.c_str(), buffer, sizeof buffer, &length);
        // The text is built from the reported length, not by looking for a terminator.
        return status == NOERROR ? std::string(buffer, length) : name;
    }
    if (name.find('/') == std::string::npos && name.find('=') == std::string::npos)
        return keyword == "CN" ? name : std::string(); // a flat name is all common name
    // In canonical form each component has a label such as OU=, so the search below can go by
    // label and need not guess from position. A name that won't convert is treated like a flat
    // one.
    if (DNCanonicalize(0, nullptr, name.c_str(), buffer, sizeof buffer, &length) != NOERROR)
        return keyword == "CN" ? name : std::string();
    const std::string canonical(buffer, length);
    std::string key = keyword;
    int wanted = 1;
    // OU1 to OU4 become the label OU and a number: OU2 gives key OU and wanted 2.
    if (key.size() == 3 && key.compare(0, 2, "OU") == 0) {
        wanted = key[2] - '0';
        key = "OU";
    }
    size_t start = 0;
    int seen = 0;
    // After the last component start is canonical.size() + 1, which ends the loop; the <= admits
    // an empty last component.
    while (start <= canonical.size()) {
        size_t end = canonical.find('/', start);
        if (end == std::string::npos)
            end = canonical.size();
        const std::string component = canonical.substr(start, end - start);
        const size_t eq = component.find('=');
        // seen grows only when the label matches, because && stops before it otherwise. In
        // CN=A/OU=B/OU=C/O=D, OU1 finds B and OU2 finds C, counting from the left.
        if (eq != std::string::npos && component.compare(0, eq, key) == 0 && ++seen == wanted)
            return component.substr(eq + 1);
        start = end + 1;
    }
    // A part that the name does not have gives an empty text, not an error.
    return std::string();
}

Value FnName(Evaluator &ev, const Node &call, Value *args, size_t) {
    // The keyword is read from the call node, not from args[0]. NamePart compares it by exact
    // case, so it must be spelled as in kNameKeywords.
    const std::string &keyword = call.children[0]->text;
    return MapTexts(ev, args[1], [&](const std::string &name, std::string *out) {
        *out = NamePart(keyword, name);
        return STATUS(NOERROR);
    });
}

// ---- Fields ----

Value FnIsAvailable(Evaluator &ev, const Node &call, Value *, size_t) {
    // The entry is lazy: the name comes from the node and the field is not read, so asking about a
    // missing field is no error.
    return Value::Bool(ev.HasField(call.children[0]->text));
}
Value FnIsUnavailable(Evaluator &ev, const Node &call, Value *, size_t) {
    return Value::Bool(!ev.HasField(call.children[0]->text));
}

bool SingleName(const Value &v, std::string *name) {
    // A field name must be exactly one text that is not empty; a list of names is refused, not cut
    // to its first entry.
    if (v.kind != Kind::Text || v.texts.size() != 1 || v.texts[0].empty())
        return false;
    *name = v.texts[0];
    return true;
}

Value FnSetField(Evaluator &ev, const Node &, Value *args, size_t) {
    std::string name;
    if (!SingleName(args[0], &name))
        return BadArgument();
    // The function answers with whatever WriteField returns, errors included.
    return ev.WriteField(name, args[1]);
}

Value FnGetField(Evaluator &ev, const Node &, Value *args, size_t) {
    std::string name;
    if (!SingleName(args[0], &name))
        return BadArgument();
    return ev.ReadField(name);
}

Value FnDeleteField(Evaluator &, const Node &, Value *, size_t) {
    // No field is removed here. The result is an empty text with a marker that tells it from an
    // ordinary empty text.
    Value v = EmptyText();
    v.deleteMarker = true;
    return v;
}

// ---- Control ----

// @If(condition; value; ...; else)
Value FnIf(Evaluator &ev, const Node &call, Value *, size_t count) {
    // Walks pairs of condition and value and leaves the last argument over as the else. With 5
    // arguments the pairs are 0-1 and 2-3, and 4 is the else.
    for (size_t i = 0; i + 1 < count; i += 2) {
        Value condition = ev.Eval(*call.children[i]);
        if (condition.IsError())
            return condition;
        // Only numbers serve as conditions; a text is an error here and not simply false.
        if (condition.kind != Kind::Number)
            return WrongType();
        // Only the chosen value is evaluated, so assignments and @SetField in the other branches
        // have no effect.
        if (condition.IsTrue())
            return ev.Eval(*call.children[i + 1]);
    }
    // kOddArgs in the table guarantees that this argument has no partner in the loop above.
    return ev.Eval(*call.children[count - 1]);
}

Value FnDo(Evaluator &ev, const Node &call, Value *, size_t count) {
    Value last;
    for (size_t i = 0; i < count; ++i) {
        last = ev.Eval(*call.children[i]);
        // An error ends the sequence unless the statement is an assignment, so x := @Error;
        // @IsError(x) still reaches its second statement.
        if (last.IsError() && call.children[i]->kind != NodeKind::Assign)
            return last;
    }
    // The value of the last statement is the answer, and that can be an error if the last
    // statement was an assignment.
    return last;
}

// ---- Type tests ----

Value FnIsNumber(Evaluator &, const Node &, Value *args, size_t) {
    return Value::Bool(args[0].kind == Kind::Number);
}
Value FnIsText(Evaluator &, const Node &, Value *args, size_t) {
    return Value::Bool(args[0].kind == Kind::Text);
}
Value FnIsTime(Evaluator &, const Node &, Value *args, size_t) {
    return Value::Bool(args[0].kind == Kind::Time);
}
Value FnIsError(Evaluator &, const Node &, Value *args, size_t) {
    // The table entry sets kAcceptsErrors, the only one that does; without that flag this test
    // would have no error to look at.
    return Value::Bool(args[0].IsError());
}

// ---- Numbers ----

// Compares element i of a with element j of b (numbers or date-times).
int CompareOrdered(const Value &a, size_t i, const Value &b, size_t j) {
    // Both values must be of the same kind, and anything that is not a number is read as a
    // date-time. Callers have to rule out texts before this.
    if (a.kind == Kind::Number)
        return a.numbers[i] < b.numbers[j] ? -1 : (a.numbers[i] > b.numbers[j] ? 1 : 0);
    return TimeDateCompare(&a.times[i], &b.times[j]);
}

// @Min/@Max: the extreme element of one list, or of each position across several.
Value Extreme(Evaluator &ev, Value *args, size_t count, bool wantMax) {
    const Kind kind = args[0].kind;
    // All arguments must share the kind of the first one; CompareOrdered depends on it.
    for (size_t k = 0; k < count; ++k)
        if (args[k].kind != kind || args[k].HasRanges() || (kind != Kind::Number && kind != Kind::Time))
            return WrongType();
    Value r = EmptyLike(kind);
    if (count == 1) {
        const Value &v = args[0];
        // An empty list has no extreme element, so the answer is an empty list of the same kind.
        if (v.Count() == 0)
            return r;
        size_t best = 0;
        for (size_t i = 1; i < v.Count(); ++i) {
            // The comparison is strict, so among equal elements the first one stays.
            const int cmp = CompareOrdered(v, i, v, best);
            if (wantMax ? cmp > 0 : cmp < 0)
                best = i;
        }
        AppendElement(r, v, best);
        return r;
    }
    size_t n = 0;
    for (size_t k = 0; k < count; ++k) {
        // One empty list makes the whole result empty. Leaving here also keeps PairIndex from
        // being asked for a position in a list with none.
        if (args[k].Count() == 0)
            return r;
        // The longest list sets the length of the result.
        n = std::max(n, args[k].Count());
    }
    if (!ev.Charge(n * count))
        return Value::Error(ERR_FORMULA_TOO_COMPLEX);
    for (size_t i = 0; i < n; ++i) {
        size_t bestArg = 0;
        for (size_t k = 1; k < count; ++k) {
            // PairIndex gives a position inside the shorter list when i is past its end, so
            // @Max(1:5:2; 3) compares each element with 3 and gives 3:5:3.
            const int cmp = CompareOrdered(args[k], PairIndex(i, args[k].Count()), args[bestArg],
                                           PairIndex(i, args[bestArg].Count()));
            if (wantMax ? cmp > 0 : cmp < 0)
                bestArg = k;
        }
        AppendElement(r, args[bestArg], PairIndex(i, args[bestArg].Count()));
    }
    return r;
}
Value FnMin(Evaluator &ev, const Node &, Value *args, size_t count) {
    return Extreme(ev, args, count, false);
}
Value FnMax(Evaluator &ev, const Node &, Value *args, size_t count) {
    return Extreme(ev, args, count, true);
}

Value FnSum(Evaluator &, const Node &, Value *args, size_t count) {
    double sum = 0;
    for (size_t k = 0; k < count; ++k) {
        if (!IsPlainNumbers(args[k]))
            return WrongType();
        // Elements of all arguments go into one total, and empty lists add nothing: the sum of no
        // numbers is 0.
        for (double n : args[k].numbers)
            sum += n;
    }
    // One test at the end is enough, because a sum that has become infinite or NaN can't turn
    // finite again by further additions.
    if (!IsFiniteNumber(sum))
        return Value::Error(ERR_FORMULA_OVERFLOW);
    return Value::Number(sum);
}

// ---- Conversions ----

Value FnText(Evaluator &ev, const Node &, Value *args, size_t) {
    const Value &v = args[0];
    if (v.kind == Kind::Text)
        return v;
    Value r;
    char buffer[256];
    WORD length = 0;
    if (v.kind == Kind::Number) {
        // Single values come first and ranges after them, so the texts follow that order however
        // the list was written.
        for (double n : v.numbers) {
            const STATUS status = ConvertFLOATToText(nullptr, nullptr, &n, buffer, sizeof buffer, &length);
            if (status != NOERROR)
                return Value::Error(status);
            r.texts.emplace_back(buffer, length);
        }
        for (const NumberRange &range : v.NumberRanges()) {
            std::string text;
            for (double n : {range.lower, range.upper}) {
                const STATUS status =
                    ConvertFLOATToText(nullptr, nullptr, &n, buffer, sizeof buffer, &length);
                if (status != NOERROR)
                    return Value::Error(status);
                // Puts the separator between the two bounds only: a range from 1 to 5 reads 1 - 5.
                if (!text.empty())
                    text += " - ";
                // Appended at once, since the next bound is converted into the same buffer.
                text.append(buffer, length);
            }
            r.texts.push_back(std::move(text));
        }
    } else {
        for (const TIMEDATE &t : v.times) {
            const STATUS status = ConvertTIMEDATEToText(nullptr, nullptr, &t, buffer, sizeof buffer, &length);
            if (status != NOERROR)
                return Value::Error(status);
            r.texts.emplace_back(buffer, length);
        }
        for (const TIMEDATE_PAIR &pair : v.TimeRanges()) {
            const STATUS status =
                ConvertTIMEDATEPAIRToText(nullptr, nullptr, &pair, buffer, sizeof buffer, &length);
            if (status != NOERROR)
                return Value::Error(status);
            r.texts.emplace_back(buffer, length);
        }
    }
    if (!ev.Charge(r.texts.size()))
        return Value::Error(ERR_FORMULA_TOO_COMPLEX);
    // An empty list of numbers or date-times has produced no texts so far and becomes one empty
    // text here.
    r = Finish(std::move(r));
    return FitsItem(r) ? r : Value::Error(ERR_FORMULA_VALUE_TOO_BIG);
}

// Leading blanks are skipped; the whole rest must be read.
template <typename T, typename F> bool ConvertWhole(const std::string &text, F convert, T *out) {
    size_t first = 0;
    while (first < text.size() && (text[first] == ' ' || text[first] == '\t'))
        ++first;
    // A text of blanks only is refused here, as there is nothing to convert. The upper bound keeps
    // the length within a WORD, which the converters take.
    if (first == text.size() || text.size() - first > 0xFFFE)
        return false;
    // The converters want a pointer to changeable characters, so they get a copy, which is also
    // what the cursor is measured against below.
    std::string buffer = text.substr(first);
    char *cursor = buffer.data();
    if (convert(&cursor, WORD(buffer.size()), out) != NOERROR)
        return false;
    // Requiring the cursor at the very end refuses a text such as 12abc, where only the start is a
    // number.
    return cursor == buffer.data() + buffer.size();
}

Value FnTextToNumber(Evaluator &, const Node &, Value *args, size_t) {
    const Value &v = args[0];
    if (v.kind == Kind::Number)
        return v;
    if (v.kind != Kind::Text)
        return WrongType();
    Value r = Value::EmptyNumbers();
    for (const std::string &t : v.texts) {
        double n = 0;
        const bool ok = ConvertWhole(
            t,
            [](char **p, WORD len, double *out) { return ConvertTextToFLOAT(nullptr, nullptr, p, len, out); },
            &n);
        // One unreadable text fails the whole list. That includes an empty text, which
        // ConvertWhole refuses.
        if (!ok || !IsFiniteNumber(n))
            return Value::Error(ERR_FORMULA_NOT_A_NUMBER);
        r.numbers.push_back(n);
    }
    return r;
}

Value FnTextToTime(Evaluator &, const Node &, Value *args, size_t) {
    const Value &v = args[0];
    if (v.kind == Kind::Time)
        return v;
    if (v.kind != Kind::Text)
        return WrongType();
    Value r = Value::EmptyTimes();
    for (const std::string &t : v.texts) {
        TIMEDATE td;
        const bool ok = ConvertWhole(
            t,
            [](char **p, WORD len, TIMEDATE *out) {
                return ConvertTextToTIMEDATE(nullptr, nullptr, p, len, out);
            },
            &td);
        // As with numbers, a single text that can't be read, the empty one included, fails the
        // whole list.
        if (!ok)
            return Value::Error(ERR_FORMULA_NOT_A_TIME);
        r.times.push_back(td);
    }
    return r;
}

// ---- Date-times ----

bool IntArguments(Value *args, size_t count, int32_t *out) {
    // out needs room for count integers. It is filled in argument order, and the first bad
    // argument stops the reading.
    for (size_t i = 0; i < count; ++i)
        if (!IntArgument(args[i], &out[i]))
            return false;
    return true;
}

// @Date(time), @Date(year; month; day), @Date(year; month; day; hour; minute; second)
Value FnDate(Evaluator &, const Node &, Value *args, size_t count) {
    if (count == 1) {
        // Each element loses its time of day. A time-only stamp has no date to keep and is
        // refused; a date-only stamp is done already. Both must be sorted out before LocalFields,
        // which is meant here for full stamps.
        return MapTimes(args[0], [](TIMEDATE *t) {
            if (IsDateWild(*t))
                return false;
            if (IsTimeWild(*t))
                return true;
            TIME fields;
            // t is both source and target; this works because the fields have been taken out
            // before the stamp is overwritten.
            return LocalFields(*t, &fields) && DateOnlyStamp(fields.year, fields.month, fields.day, t);
        });
    }
    // Six is the largest count the table allows. Its mask lets only 1, 3 and 6 through, so count
    // is 3 or 6 here.
    int32_t n[6];
    if (!IntArguments(args, count, n))
        return WrongType();
    TIMEDATE t;
    const bool ok =
        count == 3 ? DateOnlyStamp(n[0], n[1], n[2], &t) : LocalStamp(n[0], n[1], n[2], n[3], n[4], n[5], &t);
    return ok ? Value::Time(t) : BadArgument();
}

// @Time(time), @Time(hour; minute; second), @Time(year; month; day; hour; minute; second)
Value FnTime(Evaluator &, const Node &, Value *args, size_t count) {
    if (count == 1) {
        // The mirror of @Date: a date-only stamp is refused, a time-only one is kept, and a full
        // stamp is cut down to its local time, hundredths included.
        return MapTimes(args[0], [](TIMEDATE *t) {
            if (IsTimeWild(*t))
                return false;
            if (IsDateWild(*t))
                return true;
            TIME fields;
            return LocalFields(*t, &fields) &&
                   TimeOnlyStamp(fields.hour, fields.minute, fields.second, fields.hundredth, t);
        });
    }
    int32_t n[6];
    if (!IntArguments(args, count, n))
        return WrongType();
    TIMEDATE t;
    // The three-number form has no hundredths and passes 0. The six-number form builds a full
    // stamp with its date, just as @Date does.
    const bool ok = count == 3 ? TimeOnlyStamp(n[0], n[1], n[2], 0, &t)
                               : LocalStamp(n[0], n[1], n[2], n[3], n[4], n[5], &t);
    return ok ? Value::Time(t) : BadArgument();
}

enum class TimeField { Year, Month, Day, Weekday, Hour, Minute, Second };

Value TimePart(const Value &v, TimeField field) {
    // Decides which half of the stamp has to be present for the field that is asked for.
    const bool datePart = field == TimeField::Year || field == TimeField::Month || field == TimeField::Day ||
                          field == TimeField::Weekday;
    return MapTimesToNumbers(v, [&](const TIMEDATE &t, double *out) {
        // Asking a date-only stamp for its hour, or a time-only one for its year, is a bad
        // argument for the whole list, not a zero.
        if (datePart ? IsDateWild(t) : IsTimeWild(t))
            return false;
        TIME f;
        if (!LocalFields(t, &f))
            return false;
        switch (field) {
        case TimeField::Year:
            *out = f.year;
            break;
        case TimeField::Month:
            *out = f.month;
            break;
        case TimeField::Day:
            *out = f.day;
            break;
        case TimeField::Weekday:
            *out = f.weekday;
            break;
        case TimeField::Hour:
            *out = f.hour;
            break;
        case TimeField::Minute:
            *out = f.minute;
            break;
        case TimeField::Second:
            *out = f.second;
            break;
        }
        return true;
    });
}
Value FnYear(Evaluator &, const Node &, Value *args, size_t) {
    return TimePart(args[0], TimeField::Year);
}
Value FnMonth(Evaluator &, const Node &, Value *args, size_t) {
    return TimePart(args[0], TimeField::Month);
}
Value FnDay(Evaluator &, const Node &, Value *args, size_t) {
    return TimePart(args[0], TimeField::Day);
}
Value FnWeekday(Evaluator &, const Node &, Value *args, size_t) {
    return TimePart(args[0], TimeField::Weekday);
}
Value FnHour(Evaluator &, const Node &, Value *args, size_t) {
    return TimePart(args[0], TimeField::Hour);
}
Value FnMinute(Evaluator &, const Node &, Value *args, size_t) {
    return TimePart(args[0], TimeField::Minute);
}
Value FnSecond(Evaluator &, const Node &, Value *args, size_t) {
    return TimePart(args[0], TimeField::Second);
}

// @Adjust(time; years; months; days; hours; minutes; seconds)
Value FnAdjust(Evaluator &, const Node &, Value *args, size_t) {
    int32_t n[6];
    // The six amounts follow the time, hence args + 1. n[0] holds the years and n[5] the seconds.
    if (!IntArguments(args + 1, 6, n))
        return WrongType();
    return MapTimes(args[0], [&n](TIMEDATE *t) {
        // TimeDateAdjust takes its amounts from the smallest unit up, the reverse of @Adjust, so
        // the array is passed backwards. One month arrives as n[1] and goes in as the second last
        // argument.
        return TimeDateAdjust(t, n[5], n[4], n[3], n[2], n[1], n[0]) == NOERROR;
    });
}

// ---- Texts ----

// Steps charged for looking for a pattern in a text: a search may compare
// the whole pattern at every place.
size_t SearchCost(const std::string &text, const std::string &pattern) {
    // The 1 makes even empty texts cost a step. A text of 640 bytes and a pattern of 10 cost 1 +
    // 6400 / 64 = 101.
    return 1 + text.size() * pattern.size() / 64;
}

// Whether any text of `texts` satisfies test(text, pattern) for any pattern.
template <typename F> Value AnyPair(Evaluator &ev, const Value &texts, const Value &patterns, F test) {
    if (texts.kind != Kind::Text || patterns.kind != Kind::Text)
        return WrongType();
    for (const std::string &t : texts.texts)
        for (const std::string &p : patterns.texts) {
            // Charged before the test, so the budget stops the work before an expensive search and
            // not after it.
            if (!ev.Charge(SearchCost(t, p)))
                return Value::Error(ERR_FORMULA_TOO_COMPLEX);
            // The first match settles the answer, and the remaining pairs are neither tested nor
            // charged.
            if (test(t, p))
                return Value::Bool(true);
        }
    return Value::Bool(false);
}

Value FnContains(Evaluator &ev, const Node &, Value *args, size_t) {
    // Bytes are compared as they are, so case matters. An empty pattern is found in every text,
    // and @Begins and @Ends agree with that.
    return AnyPair(ev, args[0], args[1],
                   [](const std::string &t, const std::string &p) { return t.find(p) != std::string::npos; });
}
Value FnBegins(Evaluator &ev, const Node &, Value *args, size_t) {
    return AnyPair(ev, args[0], args[1],
                   [](const std::string &t, const std::string &p) { return t.compare(0, p.size(), p) == 0; });
}
Value FnEnds(Evaluator &ev, const Node &, Value *args, size_t) {
    return AnyPair(ev, args[0], args[1], [](const std::string &t, const std::string &p) {
        // The sizes must be compared first: with a pattern longer than the text the subtraction
        // would wrap around and compare would throw.
        return t.size() >= p.size() && t.compare(t.size() - p.size(), p.size(), p) == 0;
    });
}

// @Left(text; count or text) and @Right(text; count or text).
Value LeftOrRight(Evaluator &ev, Value *args, bool left) {
    // The kind of the second argument chooses the meaning: a number counts characters, a text is
    // searched for.
    const Value &how = args[1];
    if (how.kind == Kind::Number) {
        int32_t n = 0;
        if (!IntArgument(how, &n))
            return WrongType();
        // A negative count is taken as 0 and gives empty texts.
        const size_t count = n < 0 ? 0 : size_t(n);
        return MapTexts(ev, args[0], [&](const std::string &t, std::string *out) {
            if (left) {
                *out = t.substr(0, BytesOfChars(t, count));
            } else {
                // @Right is done by skipping from the left: for abcde and 2 it skips 5 - 2 = 3
                // characters and keeps de. The test against chars keeps that unsigned subtraction
                // from wrapping.
                const size_t chars = CharCount(t);
                *out = t.substr(count >= chars ? 0 : BytesOfChars(t, chars - count));
            }
            return STATUS(NOERROR);
        });
    }
    if (how.kind != Kind::Text)
        return WrongType();
    // Only the first entry of a pattern list is used.
    const std::string &pattern = how.texts[0];
    return MapTexts(ev, args[0], [&](const std::string &t, std::string *out) {
        if (!ev.Charge(SearchCost(t, pattern)))
            return STATUS(ERR_FORMULA_TOO_COMPLEX);
        // Both functions go by the first occurrence: for a=b=c and the pattern =, @Left gives a
        // and @Right gives b=c. Without a match both give an empty text, not the whole one.
        const size_t at = t.find(pattern);
        if (at == std::string::npos)
            out->clear();
        else
            *out = left ? t.substr(0, at) : t.substr(at + pattern.size());
        return STATUS(NOERROR);
    });
}
Value FnLeft(Evaluator &ev, const Node &, Value *args, size_t) {
    return LeftOrRight(ev, args, true);
}
Value FnRight(Evaluator &ev, const Node &, Value *args, size_t) {
    return LeftOrRight(ev, args, false);
}

Value FnLength(Evaluator &ev, const Node &, Value *args, size_t) {
    if (args[0].kind != Kind::Text)
        return WrongType();
    Value r = Value::EmptyNumbers();
    for (const std::string &t : args[0].texts) {
        // Counting the characters has to walk through the text, so its size is charged beforehand.
        if (!ev.Charge(t.size()))
            return Value::Error(ERR_FORMULA_TOO_COMPLEX);
        r.numbers.push_back(double(CharCount(t)));
    }
    return r;
}

Value FnElements(Evaluator &, const Node &, Value *args, size_t) {
    const Value &v = args[0];
    // A text list keeps one entry even when it holds nothing, so the empty text is counted as 0
    // elements here and not as 1.
    return Value::Number(v.IsEmptyText() ? 0 : double(v.Count()));
}

// @Subset(list; n): the first n elements, or with n < 0 the last -n.
Value FnSubset(Evaluator &, const Node &, Value *args, size_t) {
    const Value &v = args[0];
    int32_t n = 0;
    if (!IntArgument(args[1], &n))
        return WrongType();
    // Zero is refused rather than answered with an empty list.
    if (n == 0)
        return BadArgument();
    if (v.HasRanges())
        return WrongType();
    const size_t count = v.Count();
    // Widened to 64 bits before the sign is changed, because the negative of INT32_MIN does not
    // fit an int32_t. Asking for more than there is takes the whole list.
    const size_t take = std::min<size_t>(count, n < 0 ? size_t(-int64_t(n)) : size_t(n));
    // With 5 elements and n = -2, take is 2 and first is 3, so elements 3 and 4 are kept in their
    // order.
    const size_t first = n < 0 ? count - take : 0;
    Value r = EmptyLike(v.kind);
    for (size_t i = first; i < first + take; ++i)
        AppendElement(r, v, i);
    return Finish(std::move(r));
}

// @Member(value; list): position (from 1) of the value in the list, 0 when absent.
Value FnMember(Evaluator &ev, const Node &, Value *args, size_t) {
    if (args[0].kind != args[1].kind || args[0].HasRanges() || args[1].HasRanges())
        return WrongType();
    // The search below uses element 0, which an empty list does not have.
    if (args[0].Count() == 0)
        return Value::Number(0);
    // Only the first element of the value is looked up. FindElement counts from 0 and answers -1
    // for absent, so adding 1 gives both the position from 1 and the 0.
    return Value::Number(double(FindElement(ev, args[0], 0, args[1]) + 1));
}

// @IsMember(values; list): whether every value is in the list.
Value FnIsMember(Evaluator &ev, const Node &, Value *args, size_t) {
    if (args[0].kind != args[1].kind || args[0].HasRanges() || args[1].HasRanges())
        return WrongType();
    // Stops at the first value that is missing. With no values at all the loop does not run and
    // the answer is true.
    for (size_t i = 0; i < args[0].Count(); ++i)
        if (FindElement(ev, args[0], i, args[1]) < 0)
            return Value::Bool(false);
    return Value::Bool(true);
}

Value FnUnique(Evaluator &ev, const Node &, Value *args, size_t) {
    const Value &v = args[0];
    if (v.HasRanges())
        return WrongType();
    Value r = EmptyLike(v.kind);
    // Each element is searched for among those already kept, so the first occurrence stays and the
    // order is preserved: 1:2:1:3 gives 1:2:3. FindElement charges for the growing result each
    // time.
    for (size_t i = 0; i < v.Count(); ++i)
        if (FindElement(ev, v, i, r) < 0)
            AppendElement(r, v, i);
    return Finish(std::move(r));
}

// @Trim: blanks removed at both ends and runs of blanks made one; empty texts dropped.
Value FnTrim(Evaluator &ev, const Node &, Value *args, size_t) {
    if (args[0].kind != Kind::Text)
        return WrongType();
    Value r;
    for (const std::string &t : args[0].texts) {
        if (!ev.Charge(t.size()))
            return Value::Error(ERR_FORMULA_TOO_COMPLEX);
        std::string out;
        bool blank = false;
        for (char c : t) {
            if (c == ' ') {
                // A blank is only noted here and written when another character follows, which
                // drops trailing blanks and makes a run one. While out is empty it is not even
                // noted, which drops leading ones.
                blank = !out.empty();
                continue;
            }
            if (blank)
                out.push_back(' ');
            blank = false;
            out.push_back(c);
        }
        if (!out.empty())
            r.texts.push_back(std::move(out));
    }
    // When all texts were blank nothing is left, and Finish turns that into one empty text.
    return Finish(std::move(r));
}

Value FnImplode(Evaluator &ev, const Node &, Value *args, size_t count) {
    if (args[0].kind != Kind::Text || (count == 2 && args[1].kind != Kind::Text))
        return WrongType();
    // Only the first entry of a separator list is used.
    const std::string separator = count == 2 ? args[1].texts[0] : " ";
    std::string out;
    for (size_t i = 0; i < args[0].texts.size(); ++i) {
        if (i)
            out += separator;
        out += args[0].texts[i];
        // Tested after each text, so a list whose joined form is too large is given up early. The
        // two extra bytes match the count in MapTexts.
        if (out.size() + 2 > kMaxValueBytes)
            return Value::Error(ERR_FORMULA_VALUE_TOO_BIG);
    }
    if (!ev.Charge(out.size()))
        return Value::Error(ERR_FORMULA_TOO_COMPLEX);
    return Value::Text(std::move(out));
}

// @Explode(text; separators; keep empty entries)
Value FnExplode(Evaluator &ev, const Node &, Value *args, size_t count) {
    if (args[0].kind != Kind::Text || (count >= 2 && args[1].kind != Kind::Text))
        return WrongType();
    const std::string separators = count >= 2 ? args[1].texts[0] : " ,;";
    bool keepEmpty = false;
    if (count == 3) {
        if (!IsPlainNumbers(args[2]))
            return WrongType();
        keepEmpty = args[2].IsTrue();
    }
    // The separators as whole characters.
    std::vector<std::string> set;
    // An empty separator text leaves the set empty, and then each text stays in one piece.
    for (size_t i = 0; i < separators.size();) {
        const size_t n = CharLengthAt(separators, i);
        set.push_back(separators.substr(i, n));
        i += n;
    }
    Value r;
    for (const std::string &t : args[0].texts) {
        // Each character may be compared with every separator, so the charge is the product; the 1
        // added covers the walk itself when there are no separators.
        if (!ev.Charge(t.size() * (set.size() + 1)))
            return Value::Error(ERR_FORMULA_TOO_COMPLEX);
        std::string piece;
        for (size_t i = 0; i < t.size();) {
            // Moving by whole characters keeps a separator from matching a byte in the middle of a
            // longer character.
            const size_t n = CharLengthAt(t, i);
            const bool isSeparator = std::any_of(set.begin(), set.end(), [&](const std::string &s) {
                return s.size() == n && t.compare(i, n, s) == 0;
            });
            if (isSeparator) {
                // For a,,b split at the comma the second comma meets an empty piece: by default
                // the result is a:b, with keepEmpty it is a, an empty text and b.
                if (keepEmpty || !piece.empty())
                    r.texts.push_back(std::move(piece));
                // A string that has been moved from has no defined content, so it is cleared
                // before the next piece begins.
                piece.clear();
            } else {
                piece.append(t, i, n);
            }
            i += n;
        }
        // The piece after the last separator has no separator to end it. With keepEmpty this also
        // keeps the empty piece after a trailing one, and an empty input text as an empty entry.
        if (keepEmpty || !piece.empty())
            r.texts.push_back(std::move(piece));
        // Each entry takes at least two bytes in the size count, so more entries than half the
        // limit can't fit, and the splitting stops before the list grows further.
        if (r.texts.size() > kMaxValueBytes / 2)
            return Value::Error(ERR_FORMULA_VALUE_TOO_BIG);
    }
    r = Finish(std::move(r));
    return FitsItem(r) ? r : Value::Error(ERR_FORMULA_VALUE_TOO_BIG);
}

// @ReplaceSubstring(texts; from; to): one pass from left to right; at each
// place the first matching entry of `from` is replaced by the entry of `to`
// at the same position (the last one when `to` is shorter).
Value FnReplaceSubstring(Evaluator &ev, const Node &, Value *args, size_t) {
    // The first argument is not tested here because MapTexts does that.
    if (args[1].kind != Kind::Text || args[2].kind != Kind::Text)
        return WrongType();
    const std::vector<std::string> &from = args[1].texts;
    const std::vector<std::string> &to = args[2].texts;
    size_t fromBytes = 0;
    for (const std::string &f : from)
        fromBytes += f.size();
    return MapTexts(ev, args[0], [&](const std::string &t, std::string *out) {
        // Every entry of `from` may be compared at every place.
        if (!ev.Charge(t.size() * from.size() + t.size() * fromBytes / 64))
            return STATUS(ERR_FORMULA_TOO_COMPLEX);
        for (size_t i = 0; i < t.size();) {
            bool replaced = false;
            for (size_t k = 0; k < from.size(); ++k) {
                const std::string &f = from[k];
                // An empty entry would match at every place without moving i, and the loop would
                // never end, so it is skipped.
                if (!f.empty() && t.compare(i, f.size(), f) == 0) {
                    *out += to[PairIndex(k, to.size())];
                    // Moves past the matched source bytes only, and what was inserted is not
                    // searched again: replacing a by aa turns aba into aabaa and stops.
                    i += f.size();
                    replaced = true;
                    // The order of `from` decides: with a before ab, the text ab is handled by the
                    // entry a, and ab is never tried at that place.
                    break;
                }
            }
            if (!replaced) {
                // Copied as a whole character, so the next comparison can't begin inside one.
                const size_t n = CharLengthAt(t, i);
                out->append(t, i, n);
                i += n;
            }
            // Tested at every place and not only by MapTexts afterwards, since a long replacement
            // can make a small text grow far beyond the limit.
            if (out->size() + 2 > kMaxValueBytes)
                return STATUS(ERR_FORMULA_VALUE_TOO_BIG);
        }
        return STATUS(NOERROR);
    });
}

Value CaseChange(Evaluator &ev, const Value &v, WORD mode) {
    return MapTexts(ev, v, [mode](const std::string &t, std::string *out) {
        // Translate fails only when the result would be too large, so its false can be reported as
        // exactly that.
        return Translate(mode, t, out) ? STATUS(NOERROR) : STATUS(ERR_FORMULA_VALUE_TOO_BIG);
    });
}
Value FnUpperCase(Evaluator &ev, const Node &, Value *args, size_t) {
    return CaseChange(ev, args[0], OS_TRANSLATE_UPPERCASE);
}
Value FnLowerCase(Evaluator &ev, const Node &, Value *args, size_t) {
    return CaseChange(ev, args[0], OS_TRANSLATE_LOWERCASE);
}

// @ProperCase: each word's first letter in upper case, its other letters in lower case.
Value FnProperCase(Evaluator &ev, const Node &, Value *args, size_t) {
    return MapTexts(ev, args[0], [](const std::string &t, std::string *out) {
        // Set anew for each text, so a word does not carry over from one list entry to the next.
        bool inWord = false;
        std::string piece;
        for (size_t i = 0; i < t.size();) {
            const size_t n = CharLengthAt(t, i);
            const bool letter = IsLetterAt(t, i);
            // Each character is translated by itself, because the mode depends on the one before
            // it.
            if (!Translate(letter && !inWord ? OS_TRANSLATE_UPPERCASE : OS_TRANSLATE_LOWERCASE,
                           t.substr(i, n), &piece))
                return STATUS(ERR_FORMULA_VALUE_TOO_BIG);
            *out += piece;
            // Any character that is not a letter ends the word, digits and apostrophes included,
            // so don't becomes Don'T and 3rd becomes 3Rd.
            inWord = letter;
            i += n;
        }
        return out->size() + 2 > kMaxValueBytes ? STATUS(ERR_FORMULA_VALUE_TOO_BIG) : STATUS(NOERROR);
    });
}

// ---- Agents ----

// Marks the note for deletion; the agent run deletes it after the formula.
Value FnDeleteDocument(Evaluator &ev, const Node &, Value *, size_t) {
    if (ev.Note() == nullptr)
        return Value::Error(ERR_FORMULA_NO_NOTE);
    // Only a mark is set; the rest of the formula still runs and can use the note.
    ev.MarkDeleteDocument();
    return Value::Bool(true);
}

// @While(condition; statement; ...): runs the statements while the
// condition holds; answers @True. Each round takes a step, so a loop that
// never ends meets the budget of steps or the run's time limit.
Value FnWhile(Evaluator &ev, const Node &call, Value *, size_t count) {
    for (;;) {
        if (!ev.Charge(1))
            return Value::Error(ERR_FORMULA_TOO_COMPLEX);
        const Value condition = ev.Eval(*call.children[0]);
        if (condition.IsError())
            return condition;
        // Unlike @If, there is no test of the kind here: a condition that is not true ends the
        // loop normally.
        if (!condition.IsTrue())
            return Value::Bool(true);
        for (size_t i = 1; i < count; ++i) {
            const Value v = ev.Eval(*call.children[i]);
            // The same rule as in @Do: a failing statement ends the loop with its error, but an
            // assignment of an error value lets it go on.
            if (v.IsError() && call.children[i]->kind != NodeKind::Assign)
                return v;
        }
    }
}

constexpr uint8_t kAny = kAnyNumber;

// An entry reads: name, fewest and most arguments, flags, handler, keywords, mask of exact counts,
// scalar form; those left out are zero. In the mask bit n permits n arguments, so the one of @Date
// and @Time allows 1, 3 and 6 but not 2, 4 or 5. Inserting or reordering entries would shift the
// stored indexes.
const FunctionDef kFunctions[] = {
    {"@Abs", 1, 1, 0, FnViaScalar, nullptr, 0, SnAbs},
    {"@Accessed", 0, 0, 0, FnViaScalar, nullptr, 0, SnAccessed},
    {"@Adjust", 7, 7, 0, FnAdjust},
    {"@All", 0, 0, 0, FnViaScalar, nullptr, 0, SnTrue},
    {"@Begins", 2, 2, 0, FnBegins},
    {"@Command", 0, kAny, kLazy | kAnyKeyword, FnNeedsUI},
    {"@Contains", 2, 2, 0, FnContains},
    {"@Created", 0, 0, 0, FnViaScalar, nullptr, 0, SnCreated},
    {"@Date", 1, 6, 0, FnDate, nullptr, (1u << 1) | (1u << 3) | (1u << 6)},
    {"@Day", 1, 1, 0, FnDay},
    {"@DeleteField", 0, 0, 0, FnDeleteField},
    {"@DialogBox", 0, kAny, kLazy | kAnyKeyword, FnNeedsUI},
    {"@Do", 1, kAny, kLazy | kStatementArgs, FnDo},
    {"@DocChildren", 0, 0, 0, FnDocChildren},
    {"@DocDescendants", 0, 0, 0, FnDocDescendants},
    {"@DocNumber", 0, 0, 0, FnDocNumber},
    {"@DocumentUniqueID", 0, 0, 0, FnDocumentUniqueID},
    {"@Elements", 1, 1, 0, FnElements},
    {"@Ends", 2, 2, 0, FnEnds},
    {"@Error", 0, 0, 0, FnViaScalar, nullptr, 0, SnError},
    {"@Explode", 1, 3, 0, FnExplode},
    {"@False", 0, 0, 0, FnViaScalar, nullptr, 0, SnFalse},
    {"@GetField", 1, 1, 0, FnGetField},
    {"@Hour", 1, 1, 0, FnHour},
    {"@If", 3, kAny, kLazy | kStatementArgs | kOddArgs, FnIf},
    {"@Implode", 1, 2, 0, FnImplode},
    {"@Integer", 1, 1, 0, FnViaScalar, nullptr, 0, SnInteger},
    {"@IsAvailable", 1, 1, kLazy | kFieldNameArg, FnIsAvailable},
    {"@IsCategory", 0, 0, 0, FnIsCategory},
    {"@IsError", 1, 1, kAcceptsErrors, FnIsError},
    {"@IsMember", 2, 2, 0, FnIsMember},
    {"@IsNumber", 1, 1, 0, FnIsNumber},
    {"@IsResponseDoc", 0, 0, 0, FnViaScalar, nullptr, 0, SnIsResponseDoc},
    {"@IsText", 1, 1, 0, FnIsText},
    {"@IsTime", 1, 1, 0, FnIsTime},
    {"@IsUnavailable", 1, 1, kLazy | kFieldNameArg, FnIsUnavailable},
    {"@Left", 2, 2, 0, FnLeft},
    {"@Length", 1, 1, 0, FnLength},
    {"@LowerCase", 1, 1, 0, FnLowerCase},
    {"@Max", 1, kAny, 0, FnMax},
    {"@Member", 2, 2, 0, FnMember},
    {"@Min", 1, kAny, 0, FnMin},
    {"@Minute", 1, 1, 0, FnMinute},
    {"@Modified", 0, 0, 0, FnViaScalar, nullptr, 0, SnModified},
    {"@Month", 1, 1, 0, FnMonth},
    {"@Name", 2, 2, kKeywordFirst, FnName, kNameKeywords},
    {"@NoteID", 0, 0, 0, FnNoteID},
    {"@Now", 0, 0, 0, FnViaScalar, nullptr, 0, SnNow},
    {"@PickList", 0, kAny, kLazy | kAnyKeyword, FnNeedsUI},
    {"@PostedCommand", 0, kAny, kLazy | kAnyKeyword, FnNeedsUI},
    {"@ProperCase", 1, 1, 0, FnProperCase},
    {"@Prompt", 0, kAny, kLazy | kAnyKeyword, FnNeedsUI},
    {"@ReplaceSubstring", 3, 3, 0, FnReplaceSubstring},
    {"@Right", 2, 2, 0, FnRight},
    {"@Round", 1, 2, 0, FnViaScalar, nullptr, 0, SnRound},
    {"@Second", 1, 1, 0, FnSecond},
    {"@SetField", 2, 2, 0, FnSetField},
    {"@Subset", 2, 2, 0, FnSubset},
    {"@Sum", 1, kAny, 0, FnSum},
    {"@Text", 1, 1, 0, FnText},
    {"@TextToNumber", 1, 1, 0, FnTextToNumber},
    {"@TextToTime", 1, 1, 0, FnTextToTime},
    {"@Time", 1, 6, 0, FnTime, nullptr, (1u << 1) | (1u << 3) | (1u << 6)},
    {"@Today", 0, 0, 0, FnViaScalar, nullptr, 0, SnToday},
    {"@Tomorrow", 0, 0, 0, FnViaScalar, nullptr, 0, SnTomorrow},
    {"@Trim", 1, 1, 0, FnTrim},
    {"@True", 0, 0, 0, FnViaScalar, nullptr, 0, SnTrue},
    {"@Unique", 1, 1, 0, FnUnique},
    {"@UpperCase", 1, 1, 0, FnUpperCase},
    {"@UserName", 0, 0, 0, FnUserName},
    {"@Weekday", 1, 1, 0, FnWeekday},
    {"@Year", 1, 1, 0, FnYear},
    {"@Yesterday", 0, 0, 0, FnViaScalar, nullptr, 0, SnYesterday},
    // Field formulas of forms.
    {"@Success", 0, 0, 0, FnSuccess},
    {"@Failure", 1, 1, 0, FnFailure},
    {"@ThisName", 0, 0, 0, FnThisName},
    {"@ThisValue", 0, 0, 0, FnThisValue},
    {"@IsNewDoc", 0, 0, 0, FnIsNewDoc},
    // Agents: appended, since compiled code stores a function's index.
    {"@DeleteDocument", 0, 0, 0, FnDeleteDocument},
    {"@While", 1, kAny, kLazy | kStatementArgs, FnWhile},
};

} // namespace

const FunctionDef *FindFunction(const char *name, size_t length, uint16_t *index) {
    // A linear search, because the entries at the end are out of alphabetical order and a binary
    // search would miss some.
    for (size_t i = 0; i < sizeof kFunctions / sizeof kFunctions[0]; ++i) {
        // The name comes with a length and need not be terminated, so it can point into the
        // formula's source. *index is written only on a match.
        if (EqualsIgnoringAsciiCase(std::string_view(name, length), kFunctions[i].name)) {
            *index = uint16_t(i);
            return &kFunctions[i];
        }
    }
    return nullptr;
}

const FunctionDef &FunctionAt(uint16_t index) {
    // The index has to be one that FindFunction gave for this same table.
    return kFunctions[index];
}

const char *FindKeyword(const FunctionDef &function, const char *text, size_t length) {
    // Functions without a keyword list answer null, the same as for an unknown keyword.
    if (!function.keywords)
        return nullptr;
    // Returns the table's own spelling and not the caller's, so cn yields CN, which is the form
    // NamePart compares with. The list ends with a null pointer.
    for (const char *const *k = function.keywords; *k; ++k)
        if (EqualsIgnoringAsciiCase(std::string_view(text, length), *k))
            return *k;
    return nullptr;
}

bool TakesArguments(const FunctionDef &function, size_t count) {
    // kAnyNumber as the most arguments means no upper limit, so it must not be compared as a
    // count.
    if (count < function.minArgs || (function.maxArgs != kAnyNumber && count > function.maxArgs))
        return false;
    // Used by @If, whose pairs of condition and value are followed by one else: 3 and 5 arguments
    // pass, 4 does not.
    if ((function.flags & kOddArgs) && count % 2 == 0)
        return false;
    // A mask of zero sets no further limit. The test against 32 comes first because a shift by the
    // width of the mask or more is undefined. With the mask of @Date, 4 arguments lie between 1
    // and 6 but bit 4 is clear, so they are refused here.
    if (function.counts && !(count < 32 && (function.counts >> count) & 1u))
        return false;
    return true;
}

} // namespace folio::formula
