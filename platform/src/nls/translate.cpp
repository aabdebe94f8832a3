/* OSTranslate: conversions between native text (UTF-8), OMBCS and UTF-16,
 * and the OMBCS-to-OMBCS case and accent conversions.
 *
 * Every mode reads the input one character at a time, maps it to one or a
 * few code points and writes them only when they all fit, so the output is
 * cut at a character boundary and never passes the room. A high surrogate
 * followed by a low one is read as one character. Between UTF-8 and OMBCS
 * the block-wise conversion of fastpath.h does the same work, in the
 * fastest tier the processor runs.
 */
#include "nls/fastpath.h"
#include "nls/nlsinternal.h"
#include "nls/ombcs.h"

#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <cstring>
#include <optional>

namespace {

using namespace folio::nls;

constexpr unsigned kMaxMapped = 4; // code points one input character may map to

/* Readers: Next() answers the next character's code point and moves on. */
struct OmbcsReader {
    const uint8_t *p;
    const uint8_t *end;
    uint32_t Next() {
        uint32_t cp;
        p += DecodeOmbcsJoined(p, size_t(end - p), &cp);
        return cp;
    }
};

/* UTF-16 units in host byte order; the input may be unaligned and an odd
 * trailing byte is ignored. */
struct Utf16Reader {
    const uint8_t *p;
    const uint8_t *end;
    uint32_t Unit(const uint8_t *q) const {
        uint16_t u;
        std::memcpy(&u, q, 2);
        return u;
    }
    uint32_t Next() {
        uint32_t cp = Unit(p);
        p += 2;
        if (IsHighSurrogate(cp) && end - p >= 2 && IsLowSurrogate(Unit(p))) {
            cp = CombineSurrogates(cp, Unit(p));
            p += 2;
        }
        return cp;
    }
};

/* Writers: Put() writes all n code points or nothing. */
template <unsigned (*Encode)(uint32_t, uint8_t *)> struct ByteWriter {
    uint8_t *p;
    uint8_t *end;
    bool Put(const uint32_t *cps, unsigned n) {
        if (size_t(end - p) >= kMaxMapped * kMaxCharBytes) { // room for anything: encode in place
            for (unsigned i = 0; i < n; ++i)
                p += Encode(cps[i], p);
            return true;
        }
        uint8_t buf[kMaxMapped * kMaxCharBytes];
        unsigned len = 0;
        for (unsigned i = 0; i < n; ++i)
            len += Encode(cps[i], buf + len);
        if (size_t(end - p) < len)
            return false;
        std::memcpy(p, buf, len);
        p += len;
        return true;
    }
    void Terminate() {
        if (p < end)
            *p = 0;
    }
};

using OmbcsWriter = ByteWriter<EncodeOmbcs>;

struct Utf16Writer {
    uint8_t *p;
    uint8_t *end;
    bool Put(const uint32_t *cps, unsigned n) {
        uint16_t buf[kMaxMapped * 2];
        unsigned units = 0;
        for (unsigned i = 0; i < n; ++i) {
            if (cps[i] > 0xFFFF) {
                buf[units++] = uint16_t(U16_LEAD(cps[i]));
                buf[units++] = uint16_t(U16_TRAIL(cps[i]));
            } else {
                buf[units++] = uint16_t(cps[i]);
            }
        }
        if (size_t(end - p) < units * 2u)
            return false;
        std::memcpy(p, buf, units * 2u);
        p += units * 2u;
        return true;
    }
    void Terminate() {
        if (end - p >= 2)
            std::memset(p, 0, 2);
    }
};

/* Maps: each answers the code points that replace one character. */
struct Identity {
    unsigned operator()(uint32_t cp, uint32_t *out) const {
        out[0] = cp;
        return 1;
    }
};

struct ToUpper {
    unsigned operator()(uint32_t cp, uint32_t *out) const {
        out[0] = uint32_t(u_toupper(UChar32(cp)));
        return 1;
    }
};

struct ToLower {
    unsigned operator()(uint32_t cp, uint32_t *out) const {
        out[0] = uint32_t(u_tolower(UChar32(cp)));
        return 1;
    }
};

/* Accent removal: a non-spacing mark is dropped; any other character is
 * decomposed canonically, loses its non-spacing marks and is composed
 * again (so that, say, a Hangul syllable stays one syllable). */
struct RemoveAccents {
    const UNormalizer2 *nfd = nullptr;
    const UNormalizer2 *nfc = nullptr;

    RemoveAccents() {
        UErrorCode err = U_ZERO_ERROR;
        nfd = unorm2_getNFDInstance(&err);
        err = U_ZERO_ERROR;
        nfc = unorm2_getNFCInstance(&err);
    }

    unsigned operator()(uint32_t cp, uint32_t *out) const {
        out[0] = cp;
        // Nothing below U+00C0 has a canonical decomposition or is a mark.
        if (cp < 0xC0 || cp > kMaxCodePoint || (cp >= 0xD800 && cp <= 0xDFFF))
            return 1;
        if (u_charType(UChar32(cp)) == U_NON_SPACING_MARK)
            return 0;
        if (nfd == nullptr || nfc == nullptr)
            return 1;
        UChar decomposed[32];
        UErrorCode err = U_ZERO_ERROR;
        const int32_t length = unorm2_getDecomposition(nfd, UChar32(cp), decomposed, 32, &err);
        if (U_FAILURE(err) || length <= 0)
            return 1;
        UChar kept[32];
        int32_t keptLength = 0;
        for (int32_t i = 0; i < length;) {
            UChar32 c;
            U16_NEXT(decomposed, i, length, c);
            if (u_charType(c) != U_NON_SPACING_MARK) {
                UBool full = false;
                U16_APPEND(kept, keptLength, 32, c, full);
                if (full)
                    return 1;
            }
        }
        if (keptLength == 0)
            return 1;
        UChar composed[32];
        err = U_ZERO_ERROR;
        const int32_t composedLength = unorm2_normalize(nfc, kept, keptLength, composed, 32, &err);
        if (U_FAILURE(err))
            return 1;
        unsigned n = 0;
        for (int32_t i = 0; i < composedLength;) {
            UChar32 c;
            U16_NEXT(composed, i, composedLength, c);
            if (n == kMaxMapped) {
                out[0] = cp; // longer than one character may become: leave it as it was
                return 1;
            }
            out[n++] = uint32_t(c);
        }
        return n;
    }
};

template <class Reader, class Writer, class Map>
WORD Convert(const char *in, size_t inLength, char *out, size_t room, const Map &map) {
    Reader reader{reinterpret_cast<const uint8_t *>(in), reinterpret_cast<const uint8_t *>(in) + inLength};
    Writer writer{reinterpret_cast<uint8_t *>(out), reinterpret_cast<uint8_t *>(out) + room};
    uint32_t cps[kMaxMapped];
    while (reader.p < reader.end) {
        const unsigned n = map(reader.Next(), cps);
        if (!writer.Put(cps, n))
            break;
    }
    writer.Terminate();
    return WORD(writer.p - reinterpret_cast<uint8_t *>(out));
}

/* UTF-8 to OMBCS or back, NUL-terminated when room is left. */
template <Direction D> WORD ConvertBytes(const char *in, size_t inLength, char *out, size_t room) {
    const size_t n = ConvertText<D>(BestTier(), reinterpret_cast<const uint8_t *>(in), inLength,
                                    reinterpret_cast<uint8_t *>(out), room);
    if (n < room)
        out[n] = 0;
    return WORD(n);
}

WORD Translate(WORD mode, const char *in, WORD inLength, char *out, WORD outLength) {
    switch (mode) {
    case OS_TRANSLATE_NATIVE_TO_OMBCS:
    case OS_TRANSLATE_EXTERNAL_TO_OMBCS:
        return ConvertBytes<Direction::Utf8ToOmbcs>(in, inLength, out, outLength);
    case OS_TRANSLATE_OMBCS_TO_NATIVE:
    case OS_TRANSLATE_OMBCS_TO_EXTERNAL:
        return ConvertBytes<Direction::OmbcsToUtf8>(in, inLength, out, outLength);
    case OS_TRANSLATE_UPPERCASE:
        return Convert<OmbcsReader, OmbcsWriter>(in, inLength, out, outLength, ToUpper());
    case OS_TRANSLATE_LOWERCASE:
        return Convert<OmbcsReader, OmbcsWriter>(in, inLength, out, outLength, ToLower());
    case OS_TRANSLATE_REMOVE_ACCENTS:
        return Convert<OmbcsReader, OmbcsWriter>(in, inLength, out, outLength, RemoveAccents());
    case OS_TRANSLATE_OMBCS_TO_UNICODE:
        return Convert<OmbcsReader, Utf16Writer>(in, inLength, out, outLength, Identity());
    case OS_TRANSLATE_UNICODE_TO_OMBCS:
        return Convert<Utf16Reader, OmbcsWriter>(in, inLength & ~1u, out, outLength, Identity());
    default:
        return 0;
    }
}

/* Folding for a search: the lower-case map and then the accent map, one
 * character at a time, as the two OSTranslate modes applied one after the
 * other give. Plain bytes take a fast path (ASCII letters fold by
 * themselves; nothing below U+00C0 loses an accent); every other character
 * goes through the same ICU maps as OSTranslate. */
DWORD Fold(const uint8_t *in, size_t inLength, uint8_t *out, size_t room, DWORD flags, DWORD *consumed) {
    const bool lower = (flags & INTL_CASE_SENSITIVE) == 0;
    const bool plain = (flags & INTL_ACCENT_SENSITIVE) != 0;
    std::optional<RemoveAccents> accents; // made at the first character that may lose an accent
    size_t i = 0, o = 0;
    while (i < inLength) {
#if defined(__SSE2__)
        // Sixteen plain bytes at a time: copied, ASCII capitals lowered.
        while (inLength - i >= 16 && room - o >= 16) {
            __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + i));
            if (PlainMask16(v) != 0xFFFF)
                break;
            if (lower) {
                const __m128i capital = _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8('A' - 1)),
                                                      _mm_cmplt_epi8(v, _mm_set1_epi8('Z' + 1)));
                v = _mm_add_epi8(v, _mm_and_si128(capital, _mm_set1_epi8(32)));
            }
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + o), v);
            i += 16;
            o += 16;
        }
        if (i == inLength)
            break;
#endif
        const size_t run = std::min(PlainRunLength(in + i, inLength - i), room - o);
        if (lower) {
            for (size_t k = 0; k < run; ++k) {
                const uint8_t b = in[i + k];
                out[o + k] = uint8_t(b - 'A') < 26 ? uint8_t(b + 32) : b;
            }
        } else {
            std::memcpy(out + o, in + i, run);
        }
        i += run;
        o += run;
        if (i == inLength || o == room)
            break;
        if (IsPlainByte(in[i]))
            continue;
        uint32_t cp;
        const unsigned read = DecodeOmbcsJoined(in + i, inLength - i, &cp);
        if (!lower && plain) { // nothing to fold: the character stays as it is spelt
            if (room - o < read)
                break;
            std::memcpy(out + o, in + i, read);
            o += read;
            i += read;
            continue;
        }
        if (lower)
            cp = uint32_t(u_tolower(UChar32(cp)));
        uint32_t cps[kMaxMapped] = {cp};
        if (!plain && !accents)
            accents.emplace();
        const unsigned n = plain ? 1 : (*accents)(cp, cps);
        OmbcsWriter writer{out + o, out + room};
        if (!writer.Put(cps, n))
            break;
        o = size_t(writer.p - out);
        i += read;
    }
    if (consumed != nullptr)
        *consumed = DWORD(i);
    return DWORD(o);
}

} // namespace

extern "C" FOLIO_API DWORD NLS_fold_text(const char *in, DWORD inLength, char *out, DWORD room, DWORD flags,
                                         DWORD *consumed) {
    if (consumed != nullptr)
        *consumed = 0;
    if (in == nullptr || out == nullptr || inLength == 0 || room == 0)
        return 0;
    try {
        return Fold(reinterpret_cast<const uint8_t *>(in), inLength, reinterpret_cast<uint8_t *>(out), room,
                    flags, consumed);
    } catch (...) {
        return 0;
    }
}

extern "C" FOLIO_API WORD OSTranslate(WORD mode, const char *in, WORD inLength, char *out, WORD outLength) {
    if (out == nullptr || outLength == 0)
        return 0;
    static const char kNothing[1] = {0};
    if (in == nullptr) {
        in = kNothing;
        inLength = 0;
    }
    try {
        return Translate(mode, in, inLength, out, outLength);
    } catch (...) {
        return 0;
    }
}
