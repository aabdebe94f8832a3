/* Word moves over OMBCS text by ICU word boundaries (root locale).
 *
 * A word is a segment that the word-break rules mark as a word (letters,
 * numbers, kana, ideographs); spaces and punctuation between words are not
 * words. Forward moves look at the text from the position to the byte
 * limit, backward moves at the text from its start to the position, so no
 * byte outside those ranges is read. Each thread keeps its own iterator.
 */
#include "nls/nlsinternal.h"

#include <unicode/ubrk.h>

namespace {

using namespace folio::nls;

class WordBreaker {
public:
    WordBreaker() = default;
    WordBreaker(const WordBreaker &) = delete;
    WordBreaker &operator=(const WordBreaker &) = delete;
    ~WordBreaker() {
        if (iterator_ != nullptr)
            ubrk_close(iterator_);
    }

    /* Segments length OMBCS bytes at text; visit(start, end, isWord) gets
     * each segment's byte range in order until it answers true. Answers
     * false when the text could not be segmented. */
    template <class Visit> bool Segments(const char *text, size_t length, Visit visit) {
        OmbcsToUtf16(reinterpret_cast<const uint8_t *>(text), length, &text_, true);
        UBreakIterator *it = Iterator();
        if (it == nullptr)
            return false;
        UErrorCode err = U_ZERO_ERROR;
        ubrk_setText(it, text_.units.data(), int32_t(text_.units.size()), &err);
        if (U_FAILURE(err))
            return false;
        int32_t start = ubrk_first(it);
        for (int32_t end = ubrk_next(it); end != UBRK_DONE; start = end, end = ubrk_next(it)) {
            const bool isWord = ubrk_getRuleStatus(it) >= UBRK_WORD_NONE_LIMIT;
            if (visit(text_.offsets[size_t(start)], text_.offsets[size_t(end)], isWord))
                break;
        }
        // Leave the iterator on a text that outlives this call.
        static const UChar kEmpty[1] = {0};
        ubrk_setText(it, kEmpty, 0, &err);
        return true;
    }

private:
    UBreakIterator *Iterator() {
        if (iterator_ == nullptr) {
            UErrorCode err = U_ZERO_ERROR;
            iterator_ = ubrk_open(UBRK_WORD, "", nullptr, 0, &err);
            if (U_FAILURE(err)) {
                if (iterator_ != nullptr)
                    ubrk_close(iterator_);
                iterator_ = nullptr;
            }
        }
        return iterator_;
    }

    UBreakIterator *iterator_ = nullptr;
    Utf16Text text_;
};

thread_local WordBreaker t_breaker;

enum class Target { Start, End };

BOOL MoveForward(const char **p, WORD byteLimit, NLS_INFO *info, Target target) {
    if (p == nullptr || *p == nullptr || !IsValidInfo(info))
        return FALSE;
    try {
        const size_t length = LimitedLength(*p, byteLimit);
        if (length == 0)
            return FALSE;
        size_t found = 0;
        t_breaker.Segments(*p, length, [&](uint32_t start, uint32_t end, bool isWord) {
            if (isWord && target == Target::Start && start > 0)
                found = start;
            else if (isWord && target == Target::End)
                found = end;
            return found != 0;
        });
        if (found == 0)
            return FALSE;
        *p += found;
        return TRUE;
    } catch (...) {
        return FALSE;
    }
}

BOOL MoveBackward(const char **p, const char *textStart, NLS_INFO *info, Target target) {
    if (p == nullptr || *p == nullptr || textStart == nullptr || !IsValidInfo(info) || *p <= textStart)
        return FALSE;
    try {
        const size_t length = size_t(*p - textStart);
        bool moved = false;
        size_t found = 0;
        t_breaker.Segments(textStart, length, [&](uint32_t start, uint32_t end, bool isWord) {
            if (isWord && target == Target::Start) {
                found = start;
                moved = true;
            } else if (isWord && target == Target::End && end < length) {
                found = end;
                moved = true;
            }
            return false;
        });
        if (!moved)
            return FALSE;
        *p = textStart + found;
        return TRUE;
    } catch (...) {
        return FALSE;
    }
}

} // namespace

extern "C" {

FOLIO_API BOOL NLS_goto_next_word_start(const char **p, WORD byteLimit, NLS_INFO *info) {
    return MoveForward(p, byteLimit, info, Target::Start);
}

FOLIO_API BOOL NLS_goto_next_word_end(const char **p, WORD byteLimit, NLS_INFO *info) {
    return MoveForward(p, byteLimit, info, Target::End);
}

FOLIO_API BOOL NLS_goto_prev_word_start(const char **p, const char *textStart, NLS_INFO *info) {
    return MoveBackward(p, textStart, info, Target::Start);
}

FOLIO_API BOOL NLS_goto_prev_word_end(const char **p, const char *textStart, NLS_INFO *info) {
    return MoveBackward(p, textStart, info, Target::End);
}

} // extern "C"
