// A bounded cursor over OMBCS text, for the date-time and number parsers.
#ifndef FOLIO_TIME_SCANNER_H
#define FOLIO_TIME_SCANNER_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/ascii.h"

namespace folio {

inline bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}
inline bool IsLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
inline bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// A bounded cursor over the text.
class Scanner {
public:
    Scanner(const char *p, const char *end) : p_(p), end_(end) {}

    const char *Position() const { return p_; }
    void Reset(const char *p) { p_ = p; }
    bool AtEnd() const { return p_ >= end_; }
    char Peek(size_t ahead = 0) const { return p_ + ahead < end_ ? p_[ahead] : '\0'; }
    void SkipBlanks() {
        while (!AtEnd() && IsBlank(*p_))
            ++p_;
    }
    bool Take(char c) {
        if (Peek() != c || AtEnd())
            return false;
        ++p_;
        return true;
    }
    // Matches a text exactly (ASCII letters without regard to case).
    bool TakeText(const std::string &text) {
        if (text.empty() || static_cast<size_t>(end_ - p_) < text.size())
            return false;
        for (size_t i = 0; i < text.size(); ++i)
            if (AsciiLower(p_[i]) != AsciiLower(text[i]))
                return false;
        p_ += text.size();
        return true;
    }
    // As TakeText, but a word must not run on into further letters.
    bool TakeWord(const std::string &word) {
        const char *start = p_;
        if (!TakeText(word))
            return false;
        if (IsLetter(word.back()) && IsLetter(Peek())) {
            p_ = start;
            return false;
        }
        return true;
    }
    // Up to maxDigits digits; false (nothing taken) when there is none or
    // more follow.
    bool TakeNumber(int64_t *value, int *digits, int maxDigits = 9) {
        const char *start = p_;
        int count = 0;
        int64_t v = 0;
        while (IsDigit(Peek()) && !AtEnd()) {
            if (count == maxDigits) {
                p_ = start;
                return false;
            }
            v = v * 10 + (*p_ - '0');
            ++p_;
            ++count;
        }
        *value = v;
        if (digits != nullptr)
            *digits = count;
        return count > 0;
    }

private:
    const char *p_;
    const char *end_;
};

} // namespace folio

#endif
