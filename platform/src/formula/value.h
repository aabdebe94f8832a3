// Values of the formula language and their item-value encoding.
//
// A value is a list of one data type: texts, numbers or date-times; numbers
// and date-times may also hold ranges (after the single values, as items
// store them). An error value carries the status that made it; it flows
// through operators and functions until @IsError tests it or it becomes the
// formula's result. Single numbers and date-times are kept without a heap
// allocation, since most values in a formula are single.
//
// A value belongs to one evaluation; nothing here is shared between threads.
#ifndef FOLIO_FORMULA_VALUE_H
#define FOLIO_FORMULA_VALUE_H

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/ascii.h"
#include "folio/global.h"

namespace folio::formula {

// Item value data types the engine reads and writes.
constexpr WORD kTypeNumber = 0x0300;
constexpr WORD kTypeNumberList = 0x0301;
constexpr WORD kTypeTime = 0x0400;
constexpr WORD kTypeTimeList = 0x0401;
constexpr WORD kTypeText = 0x0500;
constexpr WORD kTypeTextList = 0x0501;

// Largest item value (data-type word included).
constexpr size_t kMaxValueBytes = 0xFFFF;

// Little-endian words, as item values and compiled code store them.
inline WORD ReadWord(const void *p) {
    const uint8_t *b = static_cast<const uint8_t *>(p);
    return WORD(b[0] | (b[1] << 8));
}
inline void AppendWord(std::string *out, WORD w) {
    out->push_back(char(w & 0xFF));
    out->push_back(char(w >> 8));
}

// Names (items, variables, functions, keywords) compare with ASCII letters
// taken without regard to case: folio::EqualsIgnoringAsciiCase.

// A vector of trivially copyable elements that keeps the first N inline.
template <typename T, uint32_t N = 1> class SmallVec {
    static_assert(std::is_trivially_copyable_v<T>, "elements are copied bytewise");

public:
    SmallVec() = default;
    SmallVec(const SmallVec &other) { Assign(other.data(), other.size_); }
    SmallVec(SmallVec &&other) noexcept { Take(other); }
    SmallVec &operator=(const SmallVec &other) {
        if (this != &other)
            Assign(other.data(), other.size_);
        return *this;
    }
    SmallVec &operator=(SmallVec &&other) noexcept {
        if (this != &other) {
            Release();
            Take(other);
        }
        return *this;
    }
    ~SmallVec() { Release(); }

    uint32_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    T *data() { return heap_ ? heap_ : inline_; }
    const T *data() const { return heap_ ? heap_ : inline_; }
    T &operator[](size_t i) { return data()[i]; }
    const T &operator[](size_t i) const { return data()[i]; }
    const T &back() const { return data()[size_ - 1]; }
    T *begin() { return data(); }
    T *end() { return data() + size_; }
    const T *begin() const { return data(); }
    const T *end() const { return data() + size_; }

    void clear() { size_ = 0; }
    void reserve(uint32_t n) {
        if (n <= capacity_)
            return;
        T *p = static_cast<T *>(std::malloc(sizeof(T) * n));
        if (!p)
            throw std::bad_alloc();
        if (size_)
            std::memcpy(p, data(), sizeof(T) * size_);
        std::free(heap_);
        heap_ = p;
        capacity_ = n;
    }
    void push_back(const T &v) {
        if (size_ == capacity_)
            reserve(capacity_ * 2);
        data()[size_++] = v;
    }
    void resize(uint32_t n) {
        reserve(n);
        if (n > size_)
            std::memset(static_cast<void *>(data() + size_), 0, sizeof(T) * (n - size_));
        size_ = n;
    }

private:
    void Assign(const T *p, uint32_t n) {
        size_ = 0;
        if (n <= N) {
            for (uint32_t i = 0; i < n; ++i)
                data()[i] = p[i];
        } else {
            reserve(n);
            std::memcpy(static_cast<void *>(data()), p, sizeof(T) * n);
        }
        size_ = n;
    }
    void Take(SmallVec &other) {
        if (other.heap_) {
            heap_ = other.heap_;
            capacity_ = other.capacity_;
            other.heap_ = nullptr;
            other.capacity_ = N;
        } else {
            for (uint32_t i = 0; i < other.size_; ++i)
                inline_[i] = other.inline_[i];
        }
        size_ = other.size_;
        other.size_ = 0;
    }
    void Release() {
        if (heap_) {
            std::free(heap_);
            heap_ = nullptr;
            capacity_ = N;
        }
        size_ = 0;
    }

    T *heap_ = nullptr; // null while the elements fit inline
    uint32_t size_ = 0;
    uint32_t capacity_ = N;
    T inline_[N];
};

enum class Kind : uint8_t { Text, Number, Time, Error };

struct NumberRange {
    double lower;
    double upper;
};

// Ranges are rare, so a value keeps them out of line.
struct Ranges {
    std::vector<NumberRange> numbers;
    std::vector<TIMEDATE_PAIR> times;
};

class Value {
public:
    Kind kind = Kind::Text;
    STATUS error = 0;               // Kind::Error: the status it stands for
    bool deleteMarker = false;      // the value of @DeleteField
    SmallVec<double> numbers;       // Kind::Number: the single values
    SmallVec<TIMEDATE> times;       // Kind::Time: the single values
    std::vector<std::string> texts; // Kind::Text: never empty

    Value() = default;
    Value(Value &&) noexcept = default;
    Value &operator=(Value &&) noexcept = default;
    Value(const Value &other) { *this = other; }
    Value &operator=(const Value &other) {
        if (this != &other) {
            kind = other.kind;
            error = other.error;
            deleteMarker = other.deleteMarker;
            numbers = other.numbers;
            times = other.times;
            texts = other.texts;
            ranges_.reset(other.ranges_ ? new Ranges(*other.ranges_) : nullptr);
        }
        return *this;
    }

    // Kind::Number and Kind::Time: the ranges after the single values.
    const std::vector<NumberRange> &NumberRanges() const {
        return ranges_ ? ranges_->numbers : kNoRanges.numbers;
    }
    const std::vector<TIMEDATE_PAIR> &TimeRanges() const {
        return ranges_ ? ranges_->times : kNoRanges.times;
    }
    std::vector<NumberRange> &MutableNumberRanges() { return MutableRanges().numbers; }
    std::vector<TIMEDATE_PAIR> &MutableTimeRanges() { return MutableRanges().times; }

    static Value Text(std::string text) {
        Value v;
        v.texts.push_back(std::move(text));
        return v;
    }
    static Value Number(double n) {
        Value v;
        v.kind = Kind::Number;
        v.numbers.push_back(n);
        return v;
    }
    static Value Bool(bool b) { return Number(b ? 1.0 : 0.0); }
    static Value Time(const TIMEDATE &t) {
        Value v;
        v.kind = Kind::Time;
        v.times.push_back(t);
        return v;
    }
    static Value Error(STATUS status) {
        Value v;
        v.kind = Kind::Error;
        v.error = status;
        return v;
    }
    static Value EmptyNumbers() {
        Value v;
        v.kind = Kind::Number;
        return v;
    }
    static Value EmptyTimes() {
        Value v;
        v.kind = Kind::Time;
        return v;
    }

    bool IsError() const { return kind == Kind::Error; }
    bool HasRanges() const { return ranges_ && (!ranges_->numbers.empty() || !ranges_->times.empty()); }
    // Elements, ranges included; an error counts as none.
    size_t Count() const;
    // True when the value is a number list with a non-zero element.
    bool IsTrue() const;
    // The empty text: one text element of no bytes.
    bool IsEmptyText() const { return kind == Kind::Text && texts.size() == 1 && texts[0].empty(); }
    // Bytes of the value's item encoding, data-type word included.
    size_t EncodedSize() const;

private:
    Ranges &MutableRanges() {
        if (!ranges_)
            ranges_ = std::make_unique<Ranges>();
        return *ranges_;
    }
    static const Ranges kNoRanges;
    std::unique_ptr<Ranges> ranges_;
};

// Encodes the value as an item value (data-type word and data) into *out.
// ERR_FORMULA_VALUE_TOO_BIG when it exceeds kMaxValueBytes; an error value
// answers its own status.
STATUS EncodeValue(const Value &value, std::string *out);

// Reads an item value (data-type word and data). Types other than text,
// number and date-time read as the empty text; a value whose counts do not
// fit its length answers false.
bool DecodeValue(const void *data, size_t length, Value *out);

} // namespace folio::formula

#endif
