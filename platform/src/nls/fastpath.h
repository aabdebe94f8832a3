/* The fast path of native <-> OMBCS conversion: whole 16-byte blocks of
 * plain bytes and two-byte Latin-1 characters, whose forms have the same
 * length in UTF-8 (0xC2/0xC3 + byte) and OMBCS (0x01 + byte), so a block
 * converts in place of itself without a character loop. Internal to the
 * character-set layer; no state, any thread.
 */
#ifndef FOLIO_NLS_FASTPATH_H
#define FOLIO_NLS_FASTPATH_H

#include "nls/ombcs.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace folio::nls {

enum class Direction { Utf8ToOmbcs, OmbcsToUtf8 };

#if defined(__SSE2__)
/* Converts the 16 bytes at s into d when every byte is plain or belongs to
 * a two-byte Latin-1 character lying wholly inside the block, and answers
 * 16. Otherwise stores the block unchanged and answers the number of plain
 * bytes it starts with, which are then converted. */
template <Direction D> inline unsigned ConvertBlock16(const uint8_t *s, uint8_t *d) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s));
    const unsigned plainMask = PlainMask16(v);
    if (plainMask == 0xFFFF) {
        _mm_storeu_si128(reinterpret_cast<__m128i *>(d), v);
        return 16;
    }
    // Lead and trail bytes of the two-byte forms; a block converts only when
    // each trail directly follows a lead and nothing else is in it.
    __m128i lead, trail;
    if constexpr (D == Direction::Utf8ToOmbcs) {
        lead = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(char(0xC2))),
                            _mm_cmpeq_epi8(v, _mm_set1_epi8(char(0xC3))));
        trail = _mm_cmpgt_epi8(_mm_set1_epi8(char(0xC0)), v); // 0x80-0xBF, signed below -64
    } else {
        lead = _mm_cmpeq_epi8(v, _mm_set1_epi8(0x01));
        trail = _mm_cmpgt_epi8(_mm_setzero_si128(), v); // 0x80-0xFF, signed negative
    }
    const unsigned leadMask = unsigned(_mm_movemask_epi8(lead));
    const unsigned trailMask = unsigned(_mm_movemask_epi8(trail));
    if ((plainMask | leadMask | trailMask) != 0xFFFF || trailMask != ((leadMask << 1) & 0xFFFF) ||
        (leadMask & 0x8000) != 0) {
        _mm_storeu_si128(reinterpret_cast<__m128i *>(d), v);
        return unsigned(__builtin_ctz(~plainMask));
    }
    __m128i out;
    if constexpr (D == Direction::Utf8ToOmbcs) {
        // 0xC3 + byte is U+00C0-U+00FF: its trail gains 0x40. Leads become 0x01.
        const __m128i afterC3 = _mm_slli_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(char(0xC3))), 1);
        out = _mm_add_epi8(v, _mm_and_si128(afterC3, _mm_set1_epi8(0x40)));
        out = _mm_or_si128(_mm_andnot_si128(lead, out), _mm_and_si128(lead, _mm_set1_epi8(0x01)));
    } else {
        // A trail from 0xC0 takes lead 0xC3, below it 0xC2; trails lose bit 6.
        const __m128i fromC0 = _mm_srli_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8(char(0xBF))), 1);
        const __m128i leads = _mm_sub_epi8(_mm_set1_epi8(char(0xC2)), fromC0);
        out = _mm_andnot_si128(_mm_and_si128(trail, _mm_set1_epi8(0x40)), v);
        out = _mm_or_si128(_mm_andnot_si128(lead, out), _mm_and_si128(lead, leads));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i *>(d), out);
    return 16;
}
#endif

/* Converts from s into d while the text is plain bytes and two-byte Latin-1
 * characters, reading and writing at most avail bytes; answers the bytes
 * done (the same count on both sides). Bytes of d beyond the answer, within
 * avail, may have been written and are to be overwritten by the caller. */
template <Direction D> inline size_t ConvertSameLengthRun(const uint8_t *s, uint8_t *d, size_t avail) {
    size_t i = 0;
#if defined(__SSE2__)
    for (;;) {
        while (avail - i >= 64 && AllProse64(s + i)) {
            std::memcpy(d + i, s + i, 64);
            i += 64;
        }
        if (avail - i < 16)
            break;
        const unsigned n = ConvertBlock16<D>(s + i, d + i);
        i += n;
        if (n < 16)
            return i;
    }
#endif
    while (i < avail && IsPlainByte(s[i])) {
        d[i] = s[i];
        ++i;
    }
    return i;
}

} // namespace folio::nls

#endif
