/* NLS_find_substr_collated: substring search by the root collation, so that
 * case and accents count or not as the caller asks. ICU's string search
 * does the matching on the UTF-16 form of the OMBCS text; the match is
 * mapped back to OMBCS bytes through the unit-to-byte offsets. Each match
 * is confirmed by a full comparison with the same collator, which also
 * weighs the case level that the string search leaves out.
 */
#include "nls/nlsinternal.h"

#include <unicode/usearch.h>

namespace {

using namespace folio::nls;

struct SearchCloser {
    UStringSearch *search;
    ~SearchCloser() {
        if (search != nullptr)
            usearch_close(search);
    }
};

} // namespace

extern "C" FOLIO_API STATUS NLS_find_substr_collated(const char **p, const char *textStart, WORD textBytes,
                                                     const char *pattern, WORD patternBytes, DWORD flags,
                                                     WORD *matchBytes, NLS_INFO *info) {
    if (p == nullptr || *p == nullptr || textStart == nullptr || pattern == nullptr || !IsValidInfo(info))
        return ERR_BAD_PARAMETER;
    if (*p < textStart || *p > textStart + textBytes)
        return ERR_BAD_PARAMETER;
    if (patternBytes == 0 || textBytes == 0)
        return ERR_NLS_NOT_FOUND;
    try {
        UCollator *collator = ThreadCollator(flags & (INTL_ACCENT_SENSITIVE | INTL_CASE_SENSITIVE));
        if (collator == nullptr)
            return ERR_NLS_NOT_FOUND;
        Utf16Text text, pat;
        OmbcsToUtf16(reinterpret_cast<const uint8_t *>(textStart), textBytes, &text, true);
        OmbcsToUtf16(reinterpret_cast<const uint8_t *>(pattern), patternBytes, &pat, false);
        if (pat.units.empty() || text.units.empty())
            return ERR_NLS_NOT_FOUND;
        UErrorCode err = U_ZERO_ERROR;
        SearchCloser closer{usearch_openFromCollator(pat.units.data(), int32_t(pat.units.size()),
                                                     text.units.data(), int32_t(text.units.size()), collator,
                                                     nullptr, &err)};
        if (U_FAILURE(err))
            return ERR_NLS_NOT_FOUND;
        usearch_setAttribute(closer.search, USEARCH_OVERLAP, USEARCH_ON, &err);
        const uint32_t from = uint32_t(*p - textStart);
        // Every match in text order; keep the one wanted.
        int32_t bestStart = -1, bestLength = 0;
        for (int32_t at = usearch_first(closer.search, &err); U_SUCCESS(err) && at != USEARCH_DONE;
             at = usearch_next(closer.search, &err)) {
            const uint32_t byteStart = text.offsets[size_t(at)];
            if ((flags & NLS_FIND_BACKWARD) != 0) {
                if (byteStart >= from)
                    break;
            } else if (byteStart < from) {
                continue;
            }
            // The string search compares collation elements up to the
            // collator's strength only; the case level (case counting while
            // accents do not) is checked on the match itself.
            const int32_t length = usearch_getMatchedLength(closer.search);
            if (ucol_strcoll(collator, text.units.data() + at, length, pat.units.data(),
                             int32_t(pat.units.size())) != UCOL_EQUAL)
                continue;
            bestStart = at;
            bestLength = length;
            if ((flags & NLS_FIND_BACKWARD) == 0)
                break;
        }
        if (U_FAILURE(err) || bestStart < 0)
            return ERR_NLS_NOT_FOUND;
        const uint32_t start = text.offsets[size_t(bestStart)];
        const uint32_t end = text.offsets[size_t(bestStart + bestLength)];
        *p = textStart + start;
        if (matchBytes != nullptr)
            *matchBytes = WORD(end - start);
        return NOERROR;
    } catch (...) {
        return ERR_NLS_NOT_FOUND;
    }
}
