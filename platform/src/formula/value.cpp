// Item-value encoding of formula values.
#include "formula/value.h"

#include "folio/formula.h"
#include "folio/status.h"

namespace folio::formula {

namespace {

// Measures and tests formula values and converts them to and from the item encoding. EncodeValue
// asks EncodedSize whether the value fits before it writes anything, and DecodeValue reads the
// same layouts back, checking counts against the length before it copies. EncodedSize and
// EncodeValue choose between the single and the list form by the same conditions, so a change to
// one layout must be made in both and in DecodeValue. Type words, counts and text lengths are
// little-endian words, while numbers, date-times and ranges are copied as they lie in memory.
template <typename T> void PutRaw(std::string *out, const T &v) {
    out->append(reinterpret_cast<const char *>(&v), sizeof v);
}

} // namespace

// One shared empty object that NumberRanges and TimeRanges refer to when a value has no ranges of
// its own, so reading never allocates.
const Ranges Value::kNoRanges;

size_t Value::Count() const {
    switch (kind) {
    case Kind::Text:
        return texts.size();
    case Kind::Number:
        // A range counts as one element, not two: two single numbers and one range give 3.
        return numbers.size() + NumberRanges().size();
    case Kind::Time:
        return times.size() + TimeRanges().size();
    case Kind::Error:
        break;
    }
    return 0;
}

bool Value::IsTrue() const {
    if (kind != Kind::Number)
        return false;
    // Only single values are looked at, so a number value holding nothing but ranges is false. The
    // list 0, 0, 5 is true.
    for (double n : numbers)
        if (n != 0)
            return true;
    return false;
}

size_t Value::EncodedSize() const {
    switch (kind) {
    case Kind::Text: {
        // A lone text stores no length, since the item's own length implies it: "abc" takes 2 + 3
        // = 5 bytes.
        if (texts.size() == 1)
            return 2 + texts[0].size();
        // Type word, count word and one length word per text: "ab" and "c" take 4 + 4 + 3 = 11
        // bytes.
        size_t size = 4 + 2 * texts.size();
        for (const std::string &t : texts)
            size += t.size();
        return size;
    }
    case Kind::Number:
        if (numbers.size() == 1 && NumberRanges().empty())
            return 2 + sizeof(double);
        // The 6 bytes are the type word and two counts, singles and ranges. Both counts are
        // written even when one is zero.
        return 6 + sizeof(double) * numbers.size() + sizeof(NumberRange) * NumberRanges().size();
    case Kind::Time:
        if (times.size() == 1 && TimeRanges().empty())
            return 2 + sizeof(TIMEDATE);
        return 6 + sizeof(TIMEDATE) * times.size() + sizeof(TIMEDATE_PAIR) * TimeRanges().size();
    case Kind::Error:
        break;
    }
    return 0;
}

STATUS EncodeValue(const Value &value, std::string *out) {
    // Cleared before the checks, so a failed call leaves *out empty.
    out->clear();
    if (value.IsError())
        return value.error;
    // This limit also keeps the WORD casts below exact: each list element takes at least two
    // bytes, so no count or length can exceed 16 bits.
    if (value.EncodedSize() > kMaxValueBytes)
        return ERR_FORMULA_VALUE_TOO_BIG;
    switch (value.kind) {
    case Kind::Text:
        if (value.texts.size() == 1) {
            AppendWord(out, kTypeText);
            out->append(value.texts[0]);
        } else {
            AppendWord(out, kTypeTextList);
            AppendWord(out, WORD(value.texts.size()));
            // All lengths come before the first text byte; DecodeValue relies on this to step
            // through both areas side by side.
            for (const std::string &t : value.texts)
                AppendWord(out, WORD(t.size()));
            for (const std::string &t : value.texts)
                out->append(t);
        }
        break;
    case Kind::Number:
        if (value.numbers.size() == 1 && value.NumberRanges().empty()) {
            AppendWord(out, kTypeNumber);
            PutRaw(out, value.numbers[0]);
        } else {
            AppendWord(out, kTypeNumberList);
            AppendWord(out, WORD(value.numbers.size()));
            AppendWord(out, WORD(value.NumberRanges().size()));
            for (double n : value.numbers)
                PutRaw(out, n);
            for (const NumberRange &r : value.NumberRanges())
                PutRaw(out, r);
        }
        break;
    case Kind::Time:
        if (value.times.size() == 1 && value.TimeRanges().empty()) {
            AppendWord(out, kTypeTime);
            PutRaw(out, value.times[0]);
        } else {
            AppendWord(out, kTypeTimeList);
            AppendWord(out, WORD(value.times.size()));
            AppendWord(out, WORD(value.TimeRanges().size()));
            for (const TIMEDATE &t : value.times)
                PutRaw(out, t);
            for (const TIMEDATE_PAIR &r : value.TimeRanges())
                PutRaw(out, r);
        }
        break;
    case Kind::Error:
        break;
    }
    return NOERROR;
}

bool DecodeValue(const void *data, size_t length, Value *out) {
    *out = Value();
    const uint8_t *p = static_cast<const uint8_t *>(data);
    // No bytes at all read as the empty text and succeed; a single byte cannot hold a type word
    // and fails.
    if (length < 2) {
        out->texts.emplace_back();
        return length == 0;
    }
    const WORD type = ReadWord(p);
    p += 2;
    const size_t size = length - 2;
    switch (type) {
    case kTypeText:
        out->texts.emplace_back(reinterpret_cast<const char *>(p), size);
        return true;
    case kTypeTextList: {
        if (size < 2)
            return false;
        const size_t count = ReadWord(p);
        // Must come before the loop, which reads the length words without checking them again.
        // Bytes left over after the last text are accepted.
        if (2 + 2 * count > size)
            return false;
        // For "ab" and "c" the texts start at 2 + 4 = 6, and offset then moves to 8 and 9, the end
        // of the data.
        size_t offset = 2 + 2 * count;
        for (size_t i = 0; i < count; ++i) {
            const size_t len = ReadWord(p + 2 + 2 * i);
            if (offset + len > size)
                return false;
            out->texts.emplace_back(reinterpret_cast<const char *>(p + offset), len);
            offset += len;
        }
        // A list with count zero becomes one empty text, because a text value must never have an
        // empty list.
        if (out->texts.empty())
            out->texts.emplace_back();
        return true;
    }
    case kTypeNumber:
        out->kind = Kind::Number;
        // A type word with no data is a valid number value without elements.
        if (size == 0)
            return true;
        if (size != sizeof(double))
            return false;
        out->numbers.resize(1);
        // Copied bytewise because the data follows a two-byte word and need not be aligned for a
        // double.
        std::memcpy(out->numbers.data(), p, sizeof(double));
        return true;
    case kTypeNumberList: {
        out->kind = Kind::Number;
        if (size < 4)
            return false;
        const size_t singles = ReadWord(p), ranges = ReadWord(p + 2);
        if (4 + singles * sizeof(double) + ranges * sizeof(NumberRange) > size)
            return false;
        out->numbers.resize(uint32_t(singles));
        if (singles)
            std::memcpy(out->numbers.data(), p + 4, singles * sizeof(double));
        // Asking for the mutable ranges allocates them, so a list without ranges skips this.
        if (ranges) {
            out->MutableNumberRanges().resize(ranges);
            std::memcpy(out->MutableNumberRanges().data(), p + 4 + singles * sizeof(double),
                        ranges * sizeof(NumberRange));
        }
        return true;
    }
    case kTypeTime:
        out->kind = Kind::Time;
        if (size == 0)
            return true;
        if (size != sizeof(TIMEDATE))
            return false;
        out->times.resize(1);
        std::memcpy(out->times.data(), p, sizeof(TIMEDATE));
        return true;
    case kTypeTimeList: {
        out->kind = Kind::Time;
        if (size < 4)
            return false;
        const size_t singles = ReadWord(p), ranges = ReadWord(p + 2);
        // Checked before resizing, so damaged counts neither allocate memory nor read past the
        // data.
        if (4 + singles * sizeof(TIMEDATE) + ranges * sizeof(TIMEDATE_PAIR) > size)
            return false;
        out->times.resize(uint32_t(singles));
        if (singles)
            std::memcpy(out->times.data(), p + 4, singles * sizeof(TIMEDATE));
        if (ranges) {
            out->MutableTimeRanges().resize(ranges);
            std::memcpy(out->MutableTimeRanges().data(), p + 4 + singles * sizeof(TIMEDATE),
                        ranges * sizeof(TIMEDATE_PAIR));
        }
        return true;
    }
    default:
        // Rich text, attachments and the other types have no formula value.
        out->texts.emplace_back();
        return true;
    }
}

} // namespace folio::formula
