/* Whole-text conversion between native text (UTF-8) and OMBCS, the work of
 * OSTranslate's modes 0, 1, 22 and 24, in tiers by what the processor
 * offers. Every tier gives exactly the same bytes; they differ in how much
 * of the text they take in blocks:
 *  - Scalar: one character at a time.
 *  - Sse2: 16-byte blocks of plain bytes and two-byte Latin-1 characters,
 *    whose forms have the same length in UTF-8 (0xC2/0xC3 + byte) and OMBCS
 *    (0x01 + byte), so a block converts in place of itself.
 *  - Avx512 (with VBMI2): 64-byte blocks of any well-formed characters,
 *    each output byte built from its input byte and a neighbour (the forms
 *    of a character of one to four bytes hold the same code point bits),
 *    with the one-byte growth of U+0100-U+07FF in OMBCS made by byte
 *    expansion and its shrinking back by compression. A block of plain
 *    bytes is stored as it is, a block of Latin-1 characters takes a short
 *    way, any other a quick one; a character the block's end cuts is left
 *    to the next block, and a block with anything the quick way does not
 *    check (controls, bytes that start no valid sequence, leads whose
 *    second byte is checked against the lead alone, the input's end) takes
 *    the careful way, which stops before the first character it cannot take.
 * A character no block takes (a control character, a byte that starts no
 * valid sequence, a surrogate) goes the character-by-character way, so every
 * tier reads the text as the same characters. The loops run while the room
 * left holds any block's output; the last bytes of a room are filled
 * character by character.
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
template <Direction D>
inline unsigned ConvertOneChar(const uint8_t *s, size_t avail, uint8_t *out, unsigned *written) {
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

/* Bytes taken from the input and written to the output by one block. */
struct Progress {
    size_t in;
    size_t out;
};

/* The conversion loop every tier shares: block steps as far as they go, and
 * one character the slow way wherever a step takes nothing. A step moves p
 * and q over what it converts, reading before end and writing before limit.
 * A character is written only when it fits, so the output ends at a
 * character boundary within the room. Answers the bytes written (no
 * terminator). Always inlined so that a tier's step is inlined into the
 * tier's own code. */
template <Direction D, class Step>
__attribute__((always_inline)) inline size_t RunConversion(const uint8_t *in, size_t length, uint8_t *out,
                                                           size_t room, Step step) {
    const uint8_t *p = in;
    const uint8_t *const end = in + length;
    uint8_t *q = out;
    uint8_t *const limit = out + room;
    while (p < end) {
        const uint8_t *const before = p;
        step(p, end, q, limit);
        if (p != before)
            continue;
        uint8_t buf[kMaxCharBytes];
        unsigned written;
        const unsigned read = ConvertOneChar<D>(p, size_t(end - p), buf, &written);
        if (size_t(limit - q) < written)
            break;
        std::memcpy(q, buf, written);
        p += read;
        q += written;
    }
    return size_t(q - out);
}

struct NoBlocks {
    void operator()(const uint8_t *&, const uint8_t *, uint8_t *&, uint8_t *) const {}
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
    void operator()(const uint8_t *&p, const uint8_t *end, uint8_t *&q, uint8_t *limit) const {
        if (!IsPlainByte(*p))
            return;
        const size_t avail = size_t(end - p), room = size_t(limit - q);
        const size_t n = ConvertSameLengthRun<D>(p, q, avail < room ? avail : room);
        p += n;
        q += n;
    }
};
#endif

#if defined(FOLIO_NLS_HAVE_AVX512)
namespace avx512 {

#define FOLIO_NLS_AVX512_INLINE FOLIO_NLS_AVX512 __attribute__((always_inline)) inline

// vpternlog functions of (a, b, c).
constexpr int kSelect = 0xE4; // c selects a, else b
constexpr int kAndOr = 0xEA;  // (a and b) or c

struct Table64 {
    alignas(64) uint8_t b[64];
};
struct Table128 {
    alignas(64) uint8_t b[128];
};

constexpr Table64 MakeIndexTable(int shift) {
    Table64 t{};
    for (int i = 0; i < 64; ++i) {
        const int j = i + shift;
        t.b[i] = uint8_t(j < 0 ? 0 : j > 63 ? 63 : j);
    }
    return t;
}
inline constexpr Table64 kPrevIndex = MakeIndexTable(-1); // byte i takes byte i - 1 (byte 0 itself)
inline constexpr Table64 kNextIndex = MakeIndexTable(1);  // byte i takes byte i + 1 (byte 63 itself)

/* UTF-8 bytes by their low 7 bits. For e below 0x40: bit 7 marks e as a
 * control character that is not plain; bits 0-2 give the class of the
 * continuation byte e + 0x80 (1: 0x80-0x8F, 2: 0x90-0x9F, 4: 0xA0-0xBF).
 * For e from 0x40, bits 0-2 give the classes of second byte that the lead
 * e + 0x80 refuses: overlong forms, encoded surrogates, values above
 * U+10FFFF, and every class for a byte that starts no sequence. */
constexpr Table128 MakeUtf8Classes() {
    Table128 t{};
    for (int e = 0; e < 0x40; ++e)
        t.b[e] = uint8_t((e < 0x20 && !IsPlainByte(uint8_t(e)) ? 0x80 : 0) | (e < 0x10   ? 1
                                                                              : e < 0x20 ? 2
                                                                                         : 4));
    for (int lead = 0xC0; lead <= 0xFF; ++lead)
        t.b[lead - 0x80] = uint8_t(lead < 0xC2 || lead > 0xF4 ? 1 | 2 | 4
                                   : lead == 0xE0             ? 1 | 2
                                   : lead == 0xED             ? 4
                                   : lead == 0xF0             ? 1
                                   : lead == 0xF4             ? 2 | 4
                                                              : 0);
    return t;
}
inline constexpr Table128 kUtf8Classes = MakeUtf8Classes();

/* The OMBCS byte that stands in place of each UTF-8 lead 0xC0 + i: 0x01
 * before a Latin-1 character's byte; for U+0100-U+07FF the middle byte
 * 0x80 | cp >> 7 (0x10 goes before it); the lead of three or four bytes.
 * Bit 6 (no lead keeps it) marks the leads the quick way leaves to the
 * careful one: those whose second byte is checked against the lead alone
 * (0xE0, 0xED) and bytes that start no sequence. */
constexpr Table64 MakeOmbcsLeads() {
    Table64 t{};
    for (int i = 0; i < 64; ++i) {
        const int lead = 0xC0 + i;
        const int form = lead < 0xC2   ? 0
                         : lead < 0xC4 ? 0x01
                         : lead < 0xE0 ? 0x80 | ((lead & 0x1F) >> 1)
                         : lead < 0xF0 ? 0x10 + ((lead & 0x0F) >> 2)
                         : lead < 0xF5 ? 0x14
                                       : 0;
        const bool careful = lead < 0xC2 || lead == 0xE0 || lead == 0xED || lead > 0xF4;
        t.b[i] = uint8_t(form | (careful ? 0x40 : 0));
    }
    return t;
}
inline constexpr Table64 kOmbcsLeads = MakeOmbcsLeads();

/* OMBCS bytes below 0x40: bit 7 not plain; bit 4 not plain and no lead
 * (taken the slow way); bit 6 that or lead 0x13 (surrogates are told by
 * the careful way); bit 5 lead of three or four bytes; bits 0-3 what the
 * lead makes of the second byte's class (see kSecondByteClasses): 0x10
 * refuses class 1 and shrinks class 2, 0x13 refuses class 4, 0x14 class 8. */
constexpr Table64 MakeOmbcsClasses() {
    Table64 t{};
    for (int e = 0; e < 0x40; ++e) {
        const bool lead = e == 0x01 || (e >= 0x10 && e <= 0x14);
        uint8_t f = IsPlainByte(uint8_t(e)) ? 0 : lead ? 0x80 : 0xD0;
        if (e >= 0x10 && e <= 0x14)
            f |= 0x20;
        if (e == 0x13)
            f |= 0x40;
        f |= e == 0x10 ? 1 | 2 : e == 0x13 ? 4 : e == 0x14 ? 8 : 0;
        t.b[e] = f;
    }
    return t;
}
inline constexpr Table64 kOmbcsClasses = MakeOmbcsClasses();

/* Second bytes X of OMBCS forms by (X >> 1) & 0x3F: bit 0 below 0x82
 * (after 0x10: a shorter form or a control), bit 1 below 0x90 (after 0x10:
 * U+0100-U+07FF, two bytes in UTF-8), bit 2 0xB0-0xBF (after 0x13: a
 * surrogate), bit 3 outside 0x84-0xC3 (after 0x14: outside U+10000-U+10FFFF). */
constexpr Table64 MakeSecondByteClasses() {
    Table64 t{};
    for (int i = 0; i < 64; ++i) {
        const int x = 0x80 + 2 * i;
        t.b[i] = uint8_t((x < 0x82 ? 1 : 0) | (x < 0x90 ? 2 : 0) | (x >= 0xB0 && x < 0xC0 ? 4 : 0) |
                         (x < 0x84 || x >= 0xC4 ? 8 : 0));
    }
    return t;
}
inline constexpr Table64 kSecondByteClasses = MakeSecondByteClasses();

FOLIO_NLS_AVX512_INLINE __m512i Load(const uint8_t *t) {
    return _mm512_load_si512(t);
}
// A byte repeated over a whole vector. It is read from memory and hidden
// from the optimiser, which would otherwise rebuild it from an immediate
// (several instructions) at every use inside the loop; this way it is
// made once, before the loop.
constexpr Table64 MakeSplat(uint8_t b) {
    Table64 t{};
    for (uint8_t &x : t.b)
        x = b;
    return t;
}
template <uint8_t B> inline constexpr Table64 kSplat = MakeSplat(B);
template <uint8_t B> FOLIO_NLS_AVX512_INLINE __m512i Bytes() {
    __m512i v = Load(kSplat<B>.b);
    __asm__("" : "+v"(v));
    return v;
}
FOLIO_NLS_AVX512_INLINE __m512i Permute(const Table64 &index, __m512i v) {
    return _mm512_maskz_permutexvar_epi8(~0ull, Load(index.b), v);
}
FOLIO_NLS_AVX512_INLINE __m512i Lookup(__m512i index, const Table64 &t) {
    return _mm512_maskz_permutexvar_epi8(~0ull, index, Load(t.b));
}
// (a and Mask) or Bits, byte by byte.
template <uint8_t Mask, uint8_t Bits> FOLIO_NLS_AVX512_INLINE __m512i AndOr(__m512i a) {
    return _mm512_ternarylogic_epi32(a, Bytes<Mask>(), Bytes<Bits>(), kAndOr);
}

/* A mask in a general register, so that the arithmetic on it stays there
 * (shifts of mask registers compete with the vector work). */
FOLIO_NLS_AVX512_INLINE uint64_t Gpr(__mmask64 m) {
    uint64_t x = m;
    __asm__("" : "+r"(x));
    return x;
}

/* Up to 64 bytes of input, zero beyond its end. A whole block (64 bytes
 * of input, known when compiling) has no end in it. */
struct Block {
    __m512i v;
    uint64_t present; // the bytes that are input
};

template <bool Whole> FOLIO_NLS_AVX512_INLINE Block LoadBlock(const uint8_t *s, size_t avail) {
    if constexpr (Whole)
        return {_mm512_loadu_si512(s), ~0ull};
    const uint64_t present = _bzhi_u64(~0ull, unsigned(avail));
    return {_mm512_maskz_loadu_epi8(present, s), present};
}

/* Stores the first n bytes of out at d, nothing beyond them. */
FOLIO_NLS_AVX512_INLINE void StoreBytes(uint8_t *d, __m512i out, size_t n) {
    if (n == 64)
        _mm512_storeu_si512(d, out);
    else
        _mm512_mask_storeu_epi8(d, _bzhi_u64(~0ull, unsigned(n)), out);
}

constexpr uint64_t RotateLeft(uint64_t x, unsigned n) {
    return x << n | x >> (64 - n);
}

/* The run of whole characters before the first bad byte. */
struct Cut {
    unsigned used;  // input bytes taken
    uint64_t taken; // their mask
};

FOLIO_NLS_AVX512_INLINE Cut CutAt(uint64_t bad) {
    const unsigned used = unsigned(_tzcnt_u64(bad));
    return {used, _bzhi_u64(~0ull, used)};
}

/* Leads with one continuation byte at least (lead3, lead4 with more)
 * against the continuation bytes. */
struct Structure {
    uint64_t lead, lead3, lead4, cont;

    // Not every continuation is where a lead asks for one, or a lead's
    // character runs past the block's end (rotated, it asks for byte 0,
    // which starts a character in any block).
    uint64_t Broken() const {
        const uint64_t asked = RotateLeft(lead, 1) | RotateLeft(lead3, 2) | RotateLeft(lead4, 3);
        return (cont ^ asked) | (cont & 1);
    }
    // Leads whose characters run past the block's end.
    uint64_t Cut() const { return (lead & 1ull << 63) | (lead3 & 3ull << 62) | (lead4 & 7ull << 61); }
    // The leads whose continuations are missing and the continuations
    // nobody asks for, each at its own place.
    uint64_t Bad() const {
        const uint64_t needed = lead << 1 | lead3 << 2 | lead4 << 3;
        return (cont & ~needed) | (lead & ~(cont >> 1)) | (lead3 & ~(cont >> 2)) | (lead4 & ~(cont >> 3));
    }
};

/* Stores the first `used` bytes of out at d with 0x10 put before each byte
 * marked in grow (the middle byte of a character U+0100-U+07FF), 32 input
 * bytes at a time; answers the bytes written. Of two bit slots per input
 * byte (the even one for an inserted 0x10, the odd one for the byte), pext
 * keeps the slots in use: its answer marks where the input bytes go among
 * the output bytes. */
FOLIO_NLS_AVX512_INLINE size_t StoreWidened(uint8_t *d, __m512i out, uint64_t grow, unsigned used) {
    constexpr uint64_t kOddSlots = 0xAAAAAAAAAAAAAAAAull, kEvenSlots = 0x5555555555555555ull;
    size_t written = 0;
    for (unsigned half = 0; half < 2 && 32 * half < used; ++half) {
        const unsigned inHalf = used - 32 * half < 32 ? used - 32 * half : 32;
        const uint64_t inserts = (grow >> (32 * half)) & 0xFFFFFFFFull;
        const uint64_t placed = _pext_u64(kOddSlots, kOddSlots | _pdep_u64(inserts, kEvenSlots));
        const __m512i src = half == 0 ? out : _mm512_maskz_shuffle_i64x2(0xFF, out, out, 0xEE);
        const size_t n = inHalf + size_t(_mm_popcnt_u64(inserts));
        StoreBytes(d + written, _mm512_mask_expand_epi8(Bytes<0x10>(), placed, src), n);
        written += n;
    }
    return written;
}

// Output one UTF-8 block may take: every two input bytes may grow by one.
constexpr size_t kMaxWidened = 96;

/* Converts the longest run of whole characters at s (of the avail input
 * bytes, at most 64) that one block takes into d, which has room for
 * kMaxWidened bytes; writes nothing beyond the bytes it answers. Takes
 * plain bytes and every well-formed character; stops before a control
 * character, a byte that starts no sequence and a character cut by the
 * block's end. */
template <bool Whole>
FOLIO_NLS_AVX512_INLINE Progress Utf8ToOmbcsBlock(const uint8_t *s, size_t avail, uint8_t *d) {
    const Block b = LoadBlock<Whole>(s, avail);
    const __m512i v = b.v;
    const __m512i classes = _mm512_permutex2var_epi8(Load(kUtf8Classes.b), v, Load(kUtf8Classes.b + 64));
    const __mmask64 specialK = _mm512_movepi8_mask(_mm512_or_si512(v, classes));
    if (specialK == 0) {
        const size_t n = avail < 64 ? avail : 64;
        StoreBytes(d, v, n);
        return {n, n};
    }
    const __mmask64 contK = _mm512_cmplt_epi8_mask(v, Bytes<0xC0>()); // 0x80-0xBF, signed
    // The shortest way, for the most common case of European text: a whole
    // block whose other bytes are all Latin-1 characters (0xC2 or 0xC3 and
    // a continuation byte). 0x01 replaces the lead; after 0xC3 the byte gains 0x40.
    // (A lead from 0xC4 rules it out at once.)
    const __mmask64 latinK = _mm512_cmpeq_epi8_mask(_mm512_or_si512(v, Bytes<0x01>()), Bytes<0xC3>());
    const __mmask64 leadK = _mm512_cmpge_epu8_mask(v, Bytes<0xC0>());
    if (_mm512_mask_cmpge_epu8_mask(leadK, v, Bytes<0xC4>()) == 0) {
        const uint64_t special = Gpr(specialK), latin = Gpr(latinK), cont = Gpr(contK);
        if (((special ^ (latin | cont)) | (cont ^ RotateLeft(latin, 1)) | (cont & 1) | ~b.present) == 0) {
            const __mmask64 afterC3 = _mm512_cmpeq_epi8_mask(v, Bytes<0xC3>()) << 1;
            const __m512i out = _mm512_mask_add_epi8(v, afterC3, v, Bytes<0x40>());
            _mm512_storeu_si512(d, _mm512_mask_mov_epi8(out, latinK, Bytes<0x01>()));
            return {64, 64};
        }
    }
    const __mmask64 lead4K = _mm512_cmpge_epu8_mask(v, Bytes<0xF0>());
    const uint64_t cont = Gpr(contK), lead = Gpr(leadK), lead4 = Gpr(lead4K);
    const uint64_t lead3 = Gpr(_mm512_cmpge_epu8_mask(v, Bytes<0xE0>()));
    const __m512i leads = Lookup(v, kOmbcsLeads);

    // Each OMBCS byte from the UTF-8 byte at its place and the one before.
    // y: the low 6 bits of the byte and above them the low 2 bits of the
    // byte before; a last continuation takes its low 7 bits, the middle one
    // of three (and the third of four) the upper 7.
    const __m512i prev = Permute(kPrevIndex, v);
    const __m512i y = _mm512_ternarylogic_epi32(_mm512_slli_epi16(prev, 6), v, Bytes<0xC0>(), kSelect);
    __m512i out = _mm512_mask_mov_epi8(v, contK, AndOr<0x7F, 0x80>(y));
    out = _mm512_mask_mov_epi8(out, (lead3 & ~lead4) << 1 | lead4 << 2,
                               _mm512_or_si512(_mm512_srli_epi16(y, 1), Bytes<0x80>()));
    // The quick way leaves to the careful one controls, the leads marked in
    // the lead table, and a block with the end of the input in it.
    uint64_t odd = (Gpr(specialK) & ~(cont | lead)) |
                   (Gpr(_mm512_test_epi8_mask(leads, Bytes<0x40>())) & lead) | ~b.present;
    if (lead4 != 0) {
        // Second of four: 0x80 | (prev & 7) << 4 | (v & 0x3F) >> 2.
        const __m512i second4 = _mm512_ternarylogic_epi32(_mm512_slli_epi16(prev, 4), _mm512_srli_epi16(y, 2),
                                                          Bytes<0x40>(), kSelect);
        out = _mm512_mask_mov_epi8(out, lead4 << 1, _mm512_or_si512(second4, Bytes<0x80>()));
        // 0xF0 takes a second byte from 0x90 (U+10000 on), 0xF4 one below (to U+10FFFF).
        const uint64_t below90 = Gpr(_mm512_cmplt_epu8_mask(v, Bytes<0x90>())) >> 1;
        odd |= (Gpr(_mm512_cmpeq_epi8_mask(v, Bytes<0xF0>())) & below90) |
               (Gpr(_mm512_cmpeq_epi8_mask(v, Bytes<0xF4>())) & ~below90);
    }
    out = _mm512_mask_mov_epi8(out, leadK, leads);
    const uint64_t wide = Gpr(_mm512_movepi8_mask(leads)) & lead; // U+0100-U+07FF
    const Structure st{lead, lead3, lead4, cont};
    Cut cut{64, ~0ull};
    if ((odd | st.Broken()) != 0) {
        // Before a character that runs past the block's end, when all is
        // well up to it; else the careful way: stop before controls, leads
        // refusing their second byte, broken sequences and the end of the input.
        cut = CutAt(st.Cut());
        if (((odd | st.Bad()) & cut.taken) != 0) {
            const uint64_t refused =
                Gpr(_mm512_mask_test_epi8_mask(leadK << 1, Permute(kPrevIndex, classes), classes)) >> 1;
            // (Controls found anew, from the classes: the quick test's value would be kept alive for this.)
            const uint64_t controls = Gpr(_mm512_movepi8_mask(classes)) & ~Gpr(_mm512_movepi8_mask(v));
            cut = CutAt(controls | refused | st.Bad() | ~b.present);
            out = _mm512_mask_mov_epi8(out, leadK, _mm512_and_si512(leads, Bytes<0xBF>()));
        }
    }
    const uint64_t grow = wide & cut.taken;
    if (grow == 0) {
        StoreBytes(d, out, cut.used);
        return {cut.used, cut.used};
    }
    return {cut.used, StoreWidened(d, out, grow, cut.used)};
}

/* The same for OMBCS to UTF-8; d has room for 64 bytes (nothing grows).
 * Stops before a control character other than a lead, a byte that starts
 * no valid sequence, a three-byte form below U+0100 and a surrogate. */
template <bool Whole>
FOLIO_NLS_AVX512_INLINE Progress OmbcsToUtf8Block(const uint8_t *s, size_t avail, uint8_t *d) {
    const Block b = LoadBlock<Whole>(s, avail);
    const __m512i v = b.v;
    // Index bit 6 picks the zero table: only bytes below 0x40 (and their
    // aliases from 0x80, which are continuations) have classes.
    const __m512i classes = _mm512_permutex2var_epi8(Load(kOmbcsClasses.b), v, _mm512_setzero_si512());
    if (_mm512_movepi8_mask(_mm512_or_si512(v, classes)) == 0) {
        const size_t n = avail < 64 ? avail : 64;
        StoreBytes(d, v, n);
        return {n, n};
    }
    const __mmask64 contK = _mm512_movepi8_mask(v); // 0x80-0xFF
    const __mmask64 lead2K = _mm512_cmpeq_epi8_mask(v, Bytes<0x01>());
    const __m512i next = Permute(kNextIndex, v);
    // The shortest way, for the most common case of European text: a whole
    // block whose other bytes are all Latin-1 characters (0x01 and a byte
    // from 0x80). The lead becomes 0xC2 or 0xC3 by the byte's top bits, which
    // loses bit 6.
    // (A lead of three or four bytes rules it out at once.)
    __m512i out = _mm512_mask_mov_epi8(v, contK, _mm512_and_si512(v, Bytes<0xBF>()));
    out = _mm512_mask_mov_epi8(out, lead2K, AndOr<0x03, 0xC0>(_mm512_srli_epi16(next, 6)));
    const __mmask64 long3K = _mm512_mask_test_epi8_mask(~contK, classes, Bytes<0x20>());
    if (long3K == 0) {
        const uint64_t special = Gpr(_mm512_movepi8_mask(_mm512_or_si512(v, classes))), latin = Gpr(lead2K),
                       cont = Gpr(contK);
        if (((special ^ (latin | cont)) | (cont ^ RotateLeft(latin, 1)) | (cont & 1) | ~b.present) == 0) {
            _mm512_storeu_si512(d, out);
            return {64, 64};
        }
    }
    const __mmask64 lead4K = _mm512_cmpeq_epi8_mask(v, Bytes<0x14>());
    const uint64_t cont = Gpr(contK), long3 = Gpr(long3K), lead4 = Gpr(lead4K);
    const uint64_t lead = Gpr(lead2K) | long3;

    // Each UTF-8 byte from the OMBCS byte at its place and the one after.
    // r: the low 6 bits of the byte above bits 5 and 6 of the next one; the
    // lead of three takes its low 4 bits, the second of four its low 6, the
    // middle byte (second of three, third of four) 6 bits from bit 1.
    const __m512i r = _mm512_ternarylogic_epi32(_mm512_slli_epi16(v, 2), _mm512_srli_epi16(next, 5),
                                                Bytes<0xFC>(), kSelect);
    const __m512i middle = _mm512_srli_epi16(r, 1);
    out = _mm512_mask_mov_epi8(out, long3 & ~lead4, AndOr<0x0F, 0xE0>(r));
    out = _mm512_mask_mov_epi8(out, (long3 & ~lead4) << 1 | lead4 << 2, AndOr<0x3F, 0x80>(middle));
    // The quick way leaves to the careful one controls other than leads,
    // lead 0x13, and a block with the end of the input in it.
    uint64_t odd = Gpr(_mm512_mask_test_epi8_mask(~contK, classes, Bytes<0x40>())) | ~b.present;
    if (lead4 != 0) {
        out = _mm512_mask_mov_epi8(out, lead4K << 1, AndOr<0x3F, 0x80>(r));
        out = _mm512_mask_mov_epi8(out, lead4K, AndOr<0x07, 0xF0>(_mm512_srli_epi16(next, 4)));
        // 0x14 takes a second byte 0x84-0xC3 (U+10000-U+10FFFF).
        odd |= Gpr(_mm512_mask_cmplt_epu8_mask(lead4K, next, Bytes<0x84>())) |
               Gpr(_mm512_mask_cmpge_epu8_mask(lead4K, next, Bytes<0xC4>()));
    }
    // 0x10 with a second byte below 0x90: U+0100-U+07FF, whose UTF-8 form
    // has two bytes (the 0x10 goes), or below 0x82 a form the careful way refuses.
    const __mmask64 eq10 = _mm512_cmpeq_epi8_mask(v, Bytes<0x10>());
    uint64_t shrink = Gpr(_mm512_mask_cmplt_epu8_mask(eq10, next, Bytes<0x90>()));
    if (shrink != 0) {
        odd |= Gpr(_mm512_mask_cmplt_epu8_mask(eq10, next, Bytes<0x82>()));
        out = _mm512_mask_mov_epi8(out, shrink << 1, AndOr<0x3F, 0xC0>(middle));
    }
    const Structure st{lead, long3, lead4, cont};
    Cut cut{64, ~0ull};
    if ((odd | st.Broken()) != 0) {
        // Before a character that runs past the block's end, when all is
        // well up to it; else the careful way: stop before controls other
        // than leads, leads refusing their second byte, broken sequences
        // and the end of the input.
        cut = CutAt(st.Cut());
        if (((odd | st.Bad()) & cut.taken) != 0) {
            const __m512i verdict =
                _mm512_and_si512(classes, Lookup(_mm512_srli_epi16(next, 1), kSecondByteClasses));
            cut = CutAt(Gpr(_mm512_mask_test_epi8_mask(~contK, classes, Bytes<0x10>())) |
                        Gpr(_mm512_mask_test_epi8_mask(long3K, verdict, Bytes<1 | 4 | 8>())) | st.Bad() |
                        ~b.present);
            if (cut.used == 0)
                return {0, 0};
        }
    }
    const uint64_t dropped = shrink & cut.taken;
    if (dropped == 0) {
        StoreBytes(d, out, cut.used);
        return {cut.used, cut.used};
    }
    const uint64_t kept = cut.taken & ~dropped;
    const size_t n = size_t(_mm_popcnt_u64(kept));
    StoreBytes(d, _mm512_maskz_compress_epi8(kept, out), n);
    return {cut.used, n};
}

/* Block steps as long as the room allows one: whole blocks while the input
 * has 64 bytes left, then its last bytes. A block may take fewer than 64
 * bytes (it ends before a character it does not take whole); one that
 * takes nothing ends the steps, and the caller goes on from there. */
template <Direction D> struct Blocks {
    static constexpr size_t kRoom = D == Direction::Utf8ToOmbcs ? kMaxWidened : 64;

    template <bool Whole>
    FOLIO_NLS_AVX512_INLINE static Progress Step(const uint8_t *s, size_t avail, uint8_t *d) {
        if constexpr (D == Direction::Utf8ToOmbcs)
            return Utf8ToOmbcsBlock<Whole>(s, avail, d);
        else
            return OmbcsToUtf8Block<Whole>(s, avail, d);
    }

    FOLIO_NLS_AVX512 void operator()(const uint8_t *&p, const uint8_t *end, uint8_t *&q,
                                     uint8_t *limit) const {
        // Whole blocks, as many as the input holds and the room surely takes
        // (counted anew when they are done, as the room may take more).
        for (;;) {
            const size_t whole = size_t(end - p) / 64, sure = size_t(limit - q) / kRoom;
            size_t count = whole < sure ? whole : sure;
            if (count == 0)
                break;
            for (; count != 0; --count) {
                const Progress step = Step<true>(p, 64, q);
                q += step.out;
                if (step.in == 64) { // the usual case, spelt out so that p moves by a constant
                    p += 64;
                    continue;
                }
                if (step.in == 0)
                    return;
                p += step.in;
            }
        }
        if (p < end && end - p < 64 && size_t(limit - q) >= kRoom) {
            const Progress step = Step<false>(p, size_t(end - p), q);
            p += step.in;
            q += step.out;
        }
    }
};

template <Direction D>
FOLIO_NLS_AVX512 size_t Convert(const uint8_t *in, size_t length, uint8_t *out, size_t room) {
    return RunConversion<D>(in, length, out, room, Blocks<D>());
}

#undef FOLIO_NLS_AVX512_INLINE

} // namespace avx512
#endif

/* Converts length bytes at in (UTF-8 to OMBCS, or back) into out, writing
 * at most room bytes and cutting only at a character boundary; answers the
 * bytes written. No terminator. */
template <Direction D>
size_t ConvertText(Tier tier, const uint8_t *in, size_t length, uint8_t *out, size_t room) {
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
