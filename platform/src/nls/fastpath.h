/* Whole-text conversion between native text (UTF-8) and OMBCS, the work of
 * OSTranslate's modes 0, 1, 22 and 24, in tiers by what the processor
 * offers. Every tier gives exactly the same bytes; they differ in how much
 * of the text they take in blocks:
 *  - Scalar: one character at a time.
 *  - Sse2: 16-byte blocks of plain bytes and two-byte Latin-1 characters,
 *    whose forms have the same length in UTF-8 (0xC2/0xC3 + byte) and OMBCS
 *    (0x01 + byte), so a block converts in place of itself.
 *  - Avx512: 64-byte blocks of any well-formed characters, each converted
 *    byte by byte from its own bytes and a neighbour (the forms of a
 *    character of one to four bytes are built from the same code point
 *    bits), with the one-byte growth of U+0100-U+07FF in OMBCS made by
 *    byte expansion and its shrinking back by compression.
 * A block stops before the first character it cannot take (a control
 * character, a byte that starts no valid sequence, a surrogate, a character
 * cut by the block's end); that character goes the character-by-character
 * way, so every tier reads the text as the same characters.
 * Internal to the character-set layer; no state but the tier chosen once per
 * process; any thread.
 */
#ifndef FOLIO_NLS_FASTPATH_H
#define FOLIO_NLS_FASTPATH_H

#include "nls/ombcs.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define FOLIO_NLS_HAVE_AVX512 1
#define FOLIO_NLS_AVX512 __attribute__((target("avx512f,avx512bw,avx512vbmi,avx512vbmi2,bmi,bmi2,popcnt")))
#endif

namespace folio::nls {

enum class Direction { Utf8ToOmbcs, OmbcsToUtf8 };

enum class Tier { Scalar, Sse2, Avx512 };

/* True when this processor (and its operating system) runs the tier. */
inline bool TierAvailable(Tier tier) {
    switch (tier) {
    case Tier::Scalar:
        return true;
    case Tier::Sse2:
#if defined(__SSE2__)
        return true;
#else
        return false;
#endif
    case Tier::Avx512:
#if defined(FOLIO_NLS_HAVE_AVX512)
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi") &&
               __builtin_cpu_supports("avx512vbmi2") && __builtin_cpu_supports("bmi2");
#else
        return false;
#endif
    }
    return false;
}

/* The fastest tier this processor runs, looked up once. */
inline Tier BestTier() {
    static const Tier best = TierAvailable(Tier::Avx512) ? Tier::Avx512
                             : TierAvailable(Tier::Sse2) ? Tier::Sse2
                                                         : Tier::Scalar;
    return best;
}

/* Decodes the OMBCS character at s (avail >= 1 bytes) as conversion reads
 * it: a high surrogate directly followed by a low one is one character,
 * answered combined. Answers the bytes read. */
inline unsigned DecodeOmbcsJoined(const uint8_t *s, size_t avail, uint32_t *cp) {
    unsigned n = DecodeOmbcs(s, avail, cp);
    if (IsHighSurrogate(*cp) && n < avail) {
        uint32_t low;
        const unsigned m = DecodeOmbcs(s + n, avail - n, &low);
        if (IsLowSurrogate(low)) {
            *cp = CombineSurrogates(*cp, low);
            n += m;
        }
    }
    return n;
}

/* Converts the one character at s (avail >= 1 bytes) into out (room for
 * kMaxCharBytes); stores the bytes written in *written and answers the bytes
 * read. */
template <Direction D> inline unsigned ConvertOneChar(const uint8_t *s, size_t avail, uint8_t *out, unsigned *written) {
    uint32_t cp;
    if constexpr (D == Direction::Utf8ToOmbcs) {
        const unsigned n = DecodeUtf8(s, avail, &cp);
        *written = EncodeOmbcs(cp, out);
        return n;
    } else {
        const unsigned n = DecodeOmbcsJoined(s, avail, &cp);
        *written = EncodeUtf8(cp, out);
        return n;
    }
}

/* Bytes taken from the input and written to the output by one block step. */
struct Progress {
    size_t in;
    size_t out;
};

/* The conversion loop every tier shares: block steps as far as they go, and
 * one character the slow way wherever a step takes nothing. A character is
 * written only when it fits, so the output ends at a character boundary
 * within the room. Answers the bytes written (no terminator). Always inlined
 * so that a tier's step is inlined into the tier's own code. */
template <Direction D, class Step>
__attribute__((always_inline)) inline size_t RunConversion(const uint8_t *in, size_t length, uint8_t *out,
                                                           size_t room, Step step) {
    size_t i = 0, o = 0;
    while (i < length) {
        const Progress p = step(in + i, length - i, out + o, room - o);
        i += p.in;
        o += p.out;
        if (p.in != 0)
            continue;
        uint8_t buf[kMaxCharBytes];
        unsigned written;
        const unsigned read = ConvertOneChar<D>(in + i, length - i, buf, &written);
        if (room - o < written)
            break;
        std::memcpy(out + o, buf, written);
        i += read;
        o += written;
    }
    return o;
}

struct NoBlocks {
    Progress operator()(const uint8_t *, size_t, uint8_t *, size_t) const { return {0, 0}; }
};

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

/* Converts from s into d while the text is plain bytes and two-byte Latin-1
 * characters, reading and writing at most avail bytes; answers the bytes
 * done (the same count on both sides). Bytes of d beyond the answer, within
 * avail, may have been written and are to be overwritten by the caller. */
template <Direction D> inline size_t ConvertSameLengthRun(const uint8_t *s, uint8_t *d, size_t avail) {
    size_t i = 0;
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
    while (i < avail && IsPlainByte(s[i])) {
        d[i] = s[i];
        ++i;
    }
    return i;
}

template <Direction D> struct Sse2Blocks {
    Progress operator()(const uint8_t *s, size_t avail, uint8_t *d, size_t room) const {
        if (!IsPlainByte(*s))
            return {0, 0};
        const size_t n = ConvertSameLengthRun<D>(s, d, avail < room ? avail : room);
        return {n, n};
    }
};
#endif

#if defined(FOLIO_NLS_HAVE_AVX512)
namespace avx512 {

// Output one 64-byte step may write: every two input bytes may grow by one.
constexpr size_t kMaxStepOutput = 96;

// vpternlog functions of (a, b, c): "c selects a, else b" and "(a and b) or c".
constexpr int kSelect = 0xE4;
constexpr int kAndOr = 0xEA;

alignas(64) inline constexpr uint8_t kPrevIndex[64] = {
    0,  0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20,
    21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42,
    43, 44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62};
alignas(64) inline constexpr uint8_t kNextIndex[64] = {
    1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22,
    23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44,
    45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63, 63};
// 0x80 for the control characters below 0x40 that are not plain bytes.
alignas(64) inline constexpr uint8_t kControlFlags[64] = {
    0,    0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0,    0,    0x80, 0x80, 0,    0x80, 0x80,
    0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80};

FOLIO_NLS_AVX512 inline __m512i Table(const uint8_t (&t)[64]) {
    return _mm512_load_si512(t);
}
FOLIO_NLS_AVX512 inline __m512i Bytes(int b) {
    return _mm512_set1_epi8(char(b));
}

/* The bytes of a block and what every tier agrees on about them. */
struct Block {
    __mmask64 present; // bytes of the input inside the block
    __m512i v;         // the bytes; 0 beyond the input
    uint64_t high;     // bytes from 0x80
    uint64_t controls; // control characters that are not plain
};

FOLIO_NLS_AVX512 inline Block LoadBlock(const uint8_t *s, size_t avail) {
    Block b;
    b.present = _bzhi_u64(~0ull, unsigned(avail < 64 ? avail : 64));
    b.v = _mm512_maskz_loadu_epi8(b.present, s);
    // Index bit 6 picks the zero table, so only bytes below 0x40 (and their
    // aliases from 0x80, dropped below) are flagged.
    const __m512i flags = _mm512_permutex2var_epi8(Table(kControlFlags), b.v, _mm512_setzero_si512());
    b.high = _mm512_movepi8_mask(b.v);
    b.controls = _mm512_movepi8_mask(flags) & ~b.high;
    return b;
}

/* Stores the n bytes of out at d (no byte beyond them). */
FOLIO_NLS_AVX512 inline void StoreBytes(uint8_t *d, __m512i out, size_t n) {
    _mm512_mask_storeu_epi8(d, _bzhi_u64(~0ull, unsigned(n)), out);
}

/* Leads of multi-byte characters by the number of continuation bytes they
 * take, and the bytes at which the valid characters of the block end. */
struct Structure {
    uint64_t multi; // any lead
    uint64_t long3; // leads of three or four bytes
    uint64_t lead4; // leads of four bytes
    uint64_t bad;   // leads whose continuations are missing, and stray continuations
};

inline Structure CheckStructure(uint64_t lead2, uint64_t lead3, uint64_t lead4, uint64_t cont) {
    Structure st;
    st.multi = lead2 | lead3 | lead4;
    st.long3 = lead3 | lead4;
    st.lead4 = lead4;
    const uint64_t needed = st.multi << 1 | st.long3 << 2 | lead4 << 3;
    // A lead whose continuation lies beyond the block sees no continuation there.
    st.bad = (cont & ~needed) | (st.multi & ~(cont >> 1)) | (st.long3 & ~(cont >> 2)) | (lead4 & ~(cont >> 3));
    return st;
}

/* Converts the longest run of whole characters at s that the block takes
 * (up to 64 bytes of the avail) into d, which has room for kMaxStepOutput
 * bytes; writes nothing beyond the bytes it answers. */
FOLIO_NLS_AVX512 inline Progress Utf8ToOmbcs64(const uint8_t *s, size_t avail, uint8_t *d) {
    const Block b = LoadBlock(s, avail);
    const __m512i v = b.v;
    if ((b.high | b.controls) == 0) {
        const size_t n = size_t(_mm_popcnt_u64(b.present));
        StoreBytes(d, v, n);
        return {n, n};
    }
    const uint64_t cont = _mm512_cmplt_epi8_mask(v, Bytes(0xC0)); // 0x80-0xBF, signed
    const uint64_t fromC2 = _mm512_cmpge_epu8_mask(v, Bytes(0xC2));
    const uint64_t fromC4 = _mm512_cmpge_epu8_mask(v, Bytes(0xC4));
    const uint64_t fromE0 = _mm512_cmpge_epu8_mask(v, Bytes(0xE0));
    const uint64_t fromF0 = _mm512_cmpge_epu8_mask(v, Bytes(0xF0));
    const uint64_t fromF5 = _mm512_cmpge_epu8_mask(v, Bytes(0xF5));
    const uint64_t lead2 = fromC2 & ~fromE0, lead3 = fromE0 & ~fromF0, lead4 = fromF0 & ~fromF5;
    const uint64_t latin = fromC2 & ~fromC4; // U+0080-U+00FF
    const Structure st = CheckStructure(lead2, lead3, lead4, cont);
    // Bytes that start no sequence: controls, 0xC0, 0xC1, 0xF5-0xFF.
    uint64_t bad = st.bad | b.controls | (b.high & ~cont & ~fromC2) | fromF5 | ~b.present;
    if (st.long3 != 0) {
        // Overlong forms, encoded surrogates and values above U+10FFFF, told by the second byte.
        const uint64_t belowA0 = _mm512_cmplt_epu8_mask(v, Bytes(0xA0)) >> 1;
        const uint64_t below90 = _mm512_cmplt_epu8_mask(v, Bytes(0x90)) >> 1;
        bad |= (_mm512_cmpeq_epi8_mask(v, Bytes(0xE0)) & belowA0) |
               (_mm512_cmpeq_epi8_mask(v, Bytes(0xED)) & ~belowA0) |
               (_mm512_cmpeq_epi8_mask(v, Bytes(0xF0)) & below90) |
               (_mm512_cmpeq_epi8_mask(v, Bytes(0xF4)) & ~below90);
    }
    const unsigned used = unsigned(_tzcnt_u64(bad));
    if (used == 0)
        return {0, 0};

    // Each OMBCS byte from the UTF-8 byte at its place and the one before:
    // continuations carry 7 code point bits, 6 of their own and the rest
    // from the byte before.
    const __m512i prev = _mm512_maskz_permutexvar_epi8(~0ull, Table(kPrevIndex), v);
    const __m512i v1 = _mm512_srli_epi16(v, 1), v2 = _mm512_srli_epi16(v, 2);
    // Last continuation: 0x80 | (prev & 1) << 6 | (v & 0x3F) (bit 7 of v set, bit 6 clear).
    const __m512i last = _mm512_ternarylogic_epi32(_mm512_slli_epi16(prev, 6), v, Bytes(0x40), kSelect);
    // Middle: 0x80 | (prev & 3) << 5 | (v & 0x3F) >> 1.
    const __m512i middle = _mm512_ternarylogic_epi32(
        _mm512_ternarylogic_epi32(_mm512_slli_epi16(prev, 5), v1, Bytes(0x60), kSelect), Bytes(0x7F),
        Bytes(0x80), kAndOr);
    // Second byte of four: 0x80 | (prev & 7) << 4 | (v & 0x3F) >> 2.
    const __m512i second4 = _mm512_ternarylogic_epi32(
        _mm512_ternarylogic_epi32(_mm512_slli_epi16(prev, 4), v2, Bytes(0x70), kSelect), Bytes(0x7F),
        Bytes(0x80), kAndOr);
    __m512i out = v;
    // Within the characters taken every continuation is one; the middle
    // and second-of-four forms then replace the last form where they apply.
    out = _mm512_mask_mov_epi8(out, cont, last);
    out = _mm512_mask_mov_epi8(out, lead3 << 1 | lead4 << 2, middle);
    out = _mm512_mask_mov_epi8(out, lead4 << 1, second4);
    const uint64_t wide = lead2 & ~latin; // U+0100-U+07FF: 0x10, 0x80 | cp >> 7, 0x80 | (cp & 0x7F)
    out = _mm512_mask_mov_epi8(out, wide, _mm512_ternarylogic_epi32(v1, Bytes(0x1F), Bytes(0x80), kAndOr));
    out = _mm512_mask_mov_epi8(out, lead3, _mm512_ternarylogic_epi32(v2, Bytes(0x03), Bytes(0x10), kAndOr));
    out = _mm512_mask_mov_epi8(out, lead4, Bytes(0x14));
    out = _mm512_mask_mov_epi8(out, latin, Bytes(0x01));

    const uint64_t taken = _bzhi_u64(~0ull, used);
    const uint64_t grow = wide & taken;
    if (grow == 0) {
        StoreBytes(d, out, used);
        return {used, used};
    }
    // Put 0x10 before each widened character, 32 input bytes at a time. Of
    // two bit slots per input byte (the even one for an inserted 0x10, the
    // odd one for the byte), pext keeps the slots in use: its answer marks
    // where the input bytes go among the output bytes.
    constexpr uint64_t kOddSlots = 0xAAAAAAAAAAAAAAAAull, kEvenSlots = 0x5555555555555555ull;
    size_t written = 0;
    for (unsigned half = 0; half < 2 && 32 * half < used; ++half) {
        const unsigned inHalf = used - 32 * half < 32 ? used - 32 * half : 32;
        const uint64_t inserts = (grow >> (32 * half)) & 0xFFFFFFFFull;
        const uint64_t placed = _pext_u64(kOddSlots, kOddSlots | _pdep_u64(inserts, kEvenSlots));
        const __m512i src = half == 0 ? out : _mm512_maskz_shuffle_i64x2(0xFF, out, out, 0xEE);
        const __m512i expanded = _mm512_mask_expand_epi8(Bytes(0x10), placed, src);
        const size_t n = inHalf + size_t(_mm_popcnt_u64(inserts));
        StoreBytes(d + written, expanded, n);
        written += n;
    }
    return {used, written};
}

/* The same for OMBCS to UTF-8; d has room for 64 bytes (nothing grows). */
FOLIO_NLS_AVX512 inline Progress OmbcsToUtf864(const uint8_t *s, size_t avail, uint8_t *d) {
    const Block b = LoadBlock(s, avail);
    const __m512i v = b.v;
    if ((b.high | b.controls) == 0) {
        const size_t n = size_t(_mm_popcnt_u64(b.present));
        StoreBytes(d, v, n);
        return {n, n};
    }
    const uint64_t cont = b.high; // 0x80-0xFF
    const uint64_t lead2 = _mm512_cmpeq_epi8_mask(v, Bytes(0x01));
    const uint64_t lead3 = _mm512_cmplt_epu8_mask(_mm512_sub_epi8(v, Bytes(0x10)), Bytes(4)); // 0x10-0x13
    const uint64_t lead4 = _mm512_cmpeq_epi8_mask(v, Bytes(0x14));
    const Structure st = CheckStructure(lead2, lead3, lead4, cont);
    // The second byte tells the forms that are not canonical or not taken
    // here: 0x10 below 0x82 (characters with a shorter form, and controls,
    // which shrink to one byte), 0x13 0xB0-0xBF (surrogates, which may pair
    // up), 0x14 outside 0x84-0xC3 (below U+10000 or above U+10FFFF).
    const uint64_t eq10 = _mm512_cmpeq_epi8_mask(v, Bytes(0x10));
    const uint64_t below82 = _mm512_cmplt_epu8_mask(v, Bytes(0x82)) >> 1;
    const uint64_t below84 = _mm512_cmplt_epu8_mask(v, Bytes(0x84)) >> 1;
    const uint64_t below90 = _mm512_cmplt_epu8_mask(v, Bytes(0x90)) >> 1;
    const uint64_t fromC4 = _mm512_cmpge_epu8_mask(v, Bytes(0xC4)) >> 1;
    const uint64_t surrogate = _mm512_cmpeq_epi8_mask(_mm512_and_si512(v, Bytes(0xF0)), Bytes(0xB0)) >> 1;
    const uint64_t bad = st.bad | (b.controls & ~st.multi) | (eq10 & below82) |
                         (_mm512_cmpeq_epi8_mask(v, Bytes(0x13)) & surrogate) | (lead4 & (below84 | fromC4)) |
                         ~b.present;
    const unsigned used = unsigned(_tzcnt_u64(bad));
    if (used == 0)
        return {0, 0};

    // Each UTF-8 byte from the OMBCS byte at its place and the one after.
    const __m512i next = _mm512_maskz_permutexvar_epi8(~0ull, Table(kNextIndex), v);
    const __m512i v1 = _mm512_slli_epi16(v, 1), v2 = _mm512_slli_epi16(v, 2);
    const __m512i n4 = _mm512_srli_epi16(next, 4), n5 = _mm512_srli_epi16(next, 5), n6 = _mm512_srli_epi16(next, 6);
    // Continuations keep their low 6 bits: 0x80 | (v & 0x3F).
    const __m512i last = _mm512_ternarylogic_epi32(v, Bytes(0x3F), Bytes(0x80), kAndOr);
    // 0x80 | (v & 0x1F) << 1 | next >> 6 & 1: second of three, third of four.
    const __m512i pair6 = _mm512_ternarylogic_epi32(v1, n6, Bytes(0x3E), kSelect);
    const __m512i middle = _mm512_ternarylogic_epi32(pair6, Bytes(0x3F), Bytes(0x80), kAndOr);
    // (v & 3) << 2 | next >> 5 & 3 and (v & 0xF) << 2 | next >> 5 & 3: lead of three, second of four.
    const __m512i pair5 = _mm512_ternarylogic_epi32(v2, n5, Bytes(0x3C), kSelect);
    const uint64_t shrink = eq10 & below90; // U+0100-U+07FF: two bytes in UTF-8
    __m512i out = v;
    out = _mm512_mask_mov_epi8(out, cont, last);
    out = _mm512_mask_mov_epi8(out, lead3 << 1 | lead4 << 2, middle);
    out = _mm512_mask_mov_epi8(out, shrink << 1, _mm512_ternarylogic_epi32(pair6, Bytes(0x3F), Bytes(0xC0), kAndOr));
    out = _mm512_mask_mov_epi8(out, lead4 << 1, _mm512_ternarylogic_epi32(pair5, Bytes(0x3F), Bytes(0x80), kAndOr));
    out = _mm512_mask_mov_epi8(out, lead3, _mm512_ternarylogic_epi32(pair5, Bytes(0x0F), Bytes(0xE0), kAndOr));
    out = _mm512_mask_mov_epi8(out, lead4, _mm512_ternarylogic_epi32(n4, Bytes(0x07), Bytes(0xF0), kAndOr));
    out = _mm512_mask_mov_epi8(out, lead2, _mm512_ternarylogic_epi32(n6, Bytes(0x03), Bytes(0xC0), kAndOr));

    const uint64_t dropped = shrink & _bzhi_u64(~0ull, used);
    if (dropped == 0) {
        StoreBytes(d, out, used);
        return {used, used};
    }
    const uint64_t kept = ~dropped & _bzhi_u64(~0ull, used);
    const size_t n = size_t(_mm_popcnt_u64(kept));
    StoreBytes(d, _mm512_maskz_compress_epi8(kept, out), n);
    return {used, n};
}

template <Direction D> struct Blocks {
    FOLIO_NLS_AVX512 Progress operator()(const uint8_t *s, size_t avail, uint8_t *d, size_t room) const {
        if constexpr (D == Direction::Utf8ToOmbcs) {
            if (room >= kMaxStepOutput)
                return Utf8ToOmbcs64(s, avail, d);
        } else {
            if (room >= 64)
                return OmbcsToUtf864(s, avail, d);
        }
        return {0, 0};
    }
};

template <Direction D>
FOLIO_NLS_AVX512 size_t Convert(const uint8_t *in, size_t length, uint8_t *out, size_t room) {
    return RunConversion<D>(in, length, out, room, Blocks<D>());
}

} // namespace avx512
#endif

/* Converts length bytes at in (UTF-8 to OMBCS, or back) into out, writing
 * at most room bytes and cutting only at a character boundary; answers the
 * bytes written. No terminator. */
template <Direction D> size_t ConvertText(Tier tier, const uint8_t *in, size_t length, uint8_t *out, size_t room) {
    switch (tier) {
#if defined(FOLIO_NLS_HAVE_AVX512)
    case Tier::Avx512:
        return avx512::Convert<D>(in, length, out, room);
#endif
#if defined(__SSE2__)
    case Tier::Sse2:
        return RunConversion<D>(in, length, out, room, Sse2Blocks<D>());
#endif
    default:
        return RunConversion<D>(in, length, out, room, NoBlocks());
    }
}

} // namespace folio::nls

#endif
