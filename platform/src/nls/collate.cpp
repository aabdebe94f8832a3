/* IntlTextCompare: OMBCS texts compared by the ICU root collation.
 *
 * Flags: 0x0001 makes accents significant, 0x0002 case; with neither only
 * base letters count. Each thread keeps its own collators, one per flag
 * combination, opened on first use and closed when the thread ends.
 */
#include "nls/nlsinternal.h"

#include <unicode/ucol.h>

#include <cstring>

namespace {

using namespace folio::nls;

class Collators {
public:
    Collators() = default;
    Collators(const Collators &) = delete;
    Collators &operator=(const Collators &) = delete;
    ~Collators() {
        for (UCollator *c : collators_)
            if (c != nullptr)
                ucol_close(c);
    }

    /* The collator for the two flag bits, or null when ICU cannot give one. */
    UCollator *Get(DWORD flags) {
        UCollator *&c = collators_[flags & 3];
        if (c == nullptr)
            c = Open((flags & INTL_ACCENT_SENSITIVE) != 0, (flags & INTL_CASE_SENSITIVE) != 0);
        return c;
    }

    Utf16Text a, b; // conversion buffers, reused between calls

private:
    static UCollator *Open(bool accents, bool caseSensitive) {
        UErrorCode err = U_ZERO_ERROR;
        UCollator *c = ucol_open("", &err);
        if (U_FAILURE(err)) {
            if (c != nullptr)
                ucol_close(c);
            return nullptr;
        }
        // Tertiary strength distinguishes both; case alone is the case level
        // on top of base letters.
        if (accents && caseSensitive) {
            ucol_setStrength(c, UCOL_TERTIARY);
        } else if (accents) {
            ucol_setStrength(c, UCOL_SECONDARY);
        } else {
            ucol_setStrength(c, UCOL_PRIMARY);
            if (caseSensitive)
                ucol_setAttribute(c, UCOL_CASE_LEVEL, UCOL_ON, &err);
        }
        if (U_FAILURE(err)) {
            ucol_close(c);
            return nullptr;
        }
        return c;
    }

    UCollator *collators_[4] = {};
};

thread_local Collators t_collators;

/* Text length by the NLS byte-limit rule; a null text is empty. */
size_t TextLength(const void *text, WORD length) {
    return text == nullptr ? 0 : LimitedLength(static_cast<const char *>(text), length);
}

} // namespace

UCollator *folio::nls::ThreadCollator(DWORD flags) {
    return t_collators.Get(flags);
}

extern "C" FOLIO_API int IntlTextCompare(const void *a, WORD aLength, const void *b, WORD bLength,
                                         DWORD flags) {
    const size_t la = TextLength(a, aLength);
    const size_t lb = TextLength(b, bLength);
    if (la == lb && (la == 0 || std::memcmp(a, b, la) == 0))
        return 0;
    try {
        UCollator *coll = t_collators.Get(flags);
        if (coll != nullptr) {
            OmbcsToUtf16(static_cast<const uint8_t *>(a), la, &t_collators.a, false);
            OmbcsToUtf16(static_cast<const uint8_t *>(b), lb, &t_collators.b, false);
            const UCollationResult r =
                ucol_strcoll(coll, t_collators.a.units.data(), int32_t(t_collators.a.units.size()),
                             t_collators.b.units.data(), int32_t(t_collators.b.units.size()));
            return r == UCOL_LESS ? -1 : r == UCOL_GREATER ? 1 : 0;
        }
    } catch (...) {
    }
    // Without a collator (or memory), fall back to byte order.
    const size_t common = la < lb ? la : lb;
    const int r = common == 0 ? 0 : std::memcmp(a, b, common);
    if (r != 0)
        return r < 0 ? -1 : 1;
    return la < lb ? -1 : la > lb ? 1 : 0;
}
