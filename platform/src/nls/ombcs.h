/* Byte forms of OMBCS and UTF-8: decoding one character and encoding one
 * code point. Internal to the character-set layer; no state, any thread.
 *
 * OMBCS forms (see folio/nls.h): one byte for NUL, tab, line feed, carriage
 * return and 0x20-0x7F; 0x01 + byte for U+0080-U+00FF; lead 0x10-0x13 plus
 * two 7-bit bytes for the rest of the BMP (surrogates included, kept as they
 * are); 0x14 plus three 7-bit bytes above U+FFFF. Only these canonical forms
 * decode as multi-byte characters; any other byte is a one-byte character
 * standing for the Latin-1 character of its value.
 */
#ifndef FOLIO_NLS_OMBCS_H
#define FOLIO_NLS_OMBCS_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace folio::nls {

constexpr unsigned kMaxCharBytes = 4; // longest OMBCS character
constexpr uint32_t kMaxCodePoint = 0x10FFFF;

constexpr bool IsHighSurrogate(uint32_t cp) {
    return cp >= 0xD800 && cp <= 0xDBFF;
}
constexpr bool IsLowSurrogate(uint32_t cp) {
    return cp >= 0xDC00 && cp <= 0xDFFF;
}
constexpr uint32_t CombineSurrogates(uint32_t high, uint32_t low) {
    return 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00);
}

/* True for the bytes that are characters of their own in OMBCS and in UTF-8
 * alike, so both conversions copy them unchanged. */
constexpr bool IsPlainByte(uint8_t b) {
    return (b >= 0x20 && b < 0x80) || b == 0x00 || b == 0x09 || b == 0x0A || b == 0x0D;
}

#if defined(__SSE2__)
/* Mask of the plain bytes among the 16 of v (bit i for byte i). The signed
 * compare takes 0x20-0x7F as above 0x1F and bytes from 0x80 as negative. */
inline unsigned PlainMask16(__m128i v) {
    __m128i plain = _mm_cmpgt_epi8(v, _mm_set1_epi8(0x1F));
    plain = _mm_or_si128(plain, _mm_cmpeq_epi8(v, _mm_set1_epi8(0x0A)));
    plain = _mm_or_si128(plain, _mm_cmpeq_epi8(v, _mm_set1_epi8(0x09)));
    plain = _mm_or_si128(plain, _mm_cmpeq_epi8(v, _mm_set1_epi8(0x0D)));
    plain = _mm_or_si128(plain, _mm_cmpeq_epi8(v, _mm_setzero_si128()));
    return unsigned(_mm_movemask_epi8(plain));
}

/* True when all 64 bytes at s are 0x20-0x7F or line feeds: the common case
 * of prose, tested with one branch; anything else is looked at closer. */
inline bool AllProse64(const uint8_t *s) {
    const __m128i floor = _mm_set1_epi8(0x1F);
    const __m128i lf = _mm_set1_epi8(0x0A);
    const __m128i *p = reinterpret_cast<const __m128i *>(s);
    __m128i all = _mm_set1_epi8(char(0xFF));
    for (int i = 0; i < 4; ++i) {
        const __m128i v = _mm_loadu_si128(p + i);
        all = _mm_and_si128(all, _mm_or_si128(_mm_cmpgt_epi8(v, floor), _mm_cmpeq_epi8(v, lf)));
    }
    return _mm_movemask_epi8(all) == 0xFFFF;
}
#endif

/* Length of the run of plain bytes at s, at most length bytes: the fast
 * path of conversion and counting. */
inline size_t PlainRunLength(const uint8_t *s, size_t length) {
    size_t i = 0;
#if defined(__SSE2__)
    for (;;) {
        while (length - i >= 64 && AllProse64(s + i))
            i += 64;
        if (length - i < 16)
            break;
        const unsigned mask = PlainMask16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(s + i)));
        if (mask != 0xFFFF)
            return i + unsigned(__builtin_ctz(~mask));
        i += 16;
    }
#endif
    while (i < length && IsPlainByte(s[i]))
        ++i;
    return i;
}

inline bool IsContinuation(uint8_t b) {
    return b >= 0x80;
}

/* Decodes the character at s, of which avail bytes may be read (at least 1).
 * Stores its code point and answers its length in bytes (1-4). Bytes are read
 * one at a time and only while the sequence stays valid, so a NUL byte ends
 * any sequence before it. */
inline unsigned DecodeOmbcs(const uint8_t *s, size_t avail, uint32_t *cp) {
    const uint8_t b = s[0];
    if (b == 0x01) {
        if (avail >= 2 && IsContinuation(s[1])) {
            *cp = s[1];
            return 2;
        }
    } else if (b >= 0x10 && b <= 0x13) {
        if (avail >= 3 && IsContinuation(s[1]) && IsContinuation(s[2])) {
            const uint32_t v = (uint32_t(b - 0x10) << 14) | (uint32_t(s[1] & 0x7F) << 7) | (s[2] & 0x7F);
            // Only the canonical form: a character with a shorter form is never spelt in three bytes.
            const bool shorterForm = v <= 0xFF && (v >= 0x80 || IsPlainByte(uint8_t(v)));
            if (!shorterForm) {
                *cp = v;
                return 3;
            }
        }
    } else if (b == 0x14) {
        if (avail >= 4 && IsContinuation(s[1]) && IsContinuation(s[2]) && IsContinuation(s[3])) {
            const uint32_t v = (uint32_t(s[1] & 0x7F) << 14) | (uint32_t(s[2] & 0x7F) << 7) | (s[3] & 0x7F);
            if (v >= 0x10000 && v <= kMaxCodePoint) {
                *cp = v;
                return 4;
            }
        }
    }
    *cp = b;
    return 1;
}

/* Length of the character at s within avail bytes (at least 1). */
inline unsigned OmbcsCharLength(const uint8_t *s, size_t avail) {
    if (IsPlainByte(s[0]))
        return 1;
    uint32_t cp;
    return DecodeOmbcs(s, avail, &cp);
}

/* Encodes cp (at most U+10FFFF) into out, which has room for 4 bytes;
 * answers the bytes written. */
inline unsigned EncodeOmbcs(uint32_t cp, uint8_t *out) {
    if (cp < 0x80 && IsPlainByte(uint8_t(cp))) {
        out[0] = uint8_t(cp);
        return 1;
    }
    if (cp >= 0x80 && cp <= 0xFF) {
        out[0] = 0x01;
        out[1] = uint8_t(cp);
        return 2;
    }
    if (cp <= 0xFFFF) {
        out[0] = uint8_t(0x10 + (cp >> 14));
        out[1] = uint8_t(0x80 | ((cp >> 7) & 0x7F));
        out[2] = uint8_t(0x80 | (cp & 0x7F));
        return 3;
    }
    out[0] = 0x14;
    out[1] = uint8_t(0x80 | ((cp >> 14) & 0x7F));
    out[2] = uint8_t(0x80 | ((cp >> 7) & 0x7F));
    out[3] = uint8_t(0x80 | (cp & 0x7F));
    return 4;
}

/* Decodes one UTF-8 character at s within avail bytes (at least 1). A byte
 * that does not start a well-formed sequence (overlong forms, encoded
 * surrogates and values above U+10FFFF included) is taken alone as the
 * Latin-1 character of its value. */
inline unsigned DecodeUtf8(const uint8_t *s, size_t avail, uint32_t *cp) {
    const uint8_t b = s[0];
    if (b >= 0xC2 && b <= 0xDF) {
        if (avail >= 2 && (s[1] & 0xC0) == 0x80) {
            *cp = (uint32_t(b & 0x1F) << 6) | (s[1] & 0x3F);
            return 2;
        }
    } else if (b >= 0xE0 && b <= 0xEF) {
        if (avail >= 3 && (s[1] & 0xC0) == 0x80 && (s[2] & 0xC0) == 0x80) {
            const uint32_t v = (uint32_t(b & 0x0F) << 12) | (uint32_t(s[1] & 0x3F) << 6) | (s[2] & 0x3F);
            if (v >= 0x800 && !(v >= 0xD800 && v <= 0xDFFF)) {
                *cp = v;
                return 3;
            }
        }
    } else if (b >= 0xF0 && b <= 0xF4) {
        if (avail >= 4 && (s[1] & 0xC0) == 0x80 && (s[2] & 0xC0) == 0x80 && (s[3] & 0xC0) == 0x80) {
            const uint32_t v = (uint32_t(b & 0x07) << 18) | (uint32_t(s[1] & 0x3F) << 12) |
                               (uint32_t(s[2] & 0x3F) << 6) | (s[3] & 0x3F);
            if (v >= 0x10000 && v <= kMaxCodePoint) {
                *cp = v;
                return 4;
            }
        }
    }
    *cp = b;
    return 1;
}

/* Encodes cp into out (room for 4 bytes) as UTF-8. A surrogate code point
 * has no UTF-8 form and is written as U+FFFD. */
inline unsigned EncodeUtf8(uint32_t cp, uint8_t *out) {
    if (cp < 0x80) {
        out[0] = uint8_t(cp);
        return 1;
    }
    if (cp < 0x800) {
        out[0] = uint8_t(0xC0 | (cp >> 6));
        out[1] = uint8_t(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp >= 0xD800 && cp <= 0xDFFF)
        cp = 0xFFFD;
    if (cp < 0x10000) {
        out[0] = uint8_t(0xE0 | (cp >> 12));
        out[1] = uint8_t(0x80 | ((cp >> 6) & 0x3F));
        out[2] = uint8_t(0x80 | (cp & 0x3F));
        return 3;
    }
    out[0] = uint8_t(0xF0 | (cp >> 18));
    out[1] = uint8_t(0x80 | ((cp >> 12) & 0x3F));
    out[2] = uint8_t(0x80 | ((cp >> 6) & 0x3F));
    out[3] = uint8_t(0x80 | (cp & 0x3F));
    return 4;
}

} // namespace folio::nls

#endif
