// CRC-32C (core/crc32c.h).
#include "core/crc32c.h"

#include <algorithm>
#include <array>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace folio {

namespace {

constexpr uint32_t kPolynomial = 0x82F63B78u;

uint32_t TableUpdate(uint32_t crc, const unsigned char *p, size_t n) {
    static const auto table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? (c >> 1) ^ kPolynomial : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    while (n--)
        crc = table[(crc ^ *p++) & 0xFF] ^ (crc >> 8);
    return crc;
}

#if defined(__x86_64__)

uint64_t Word(const unsigned char *p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

// The instruction takes a word a cycle but answers three cycles later, so
// one stream leaves two thirds of it idle. Three streams of `words` words
// each run at once; the registers of the first two are then moved past the
// bytes that follow them (multiplied by x^(8 * bytes) mod P) and added in.
//
// In the reflected form a register r stands for R(x) with bit i the
// coefficient of x^(31-i). The carry-less product of r and k, read as a
// 64-bit word fed to the instruction from a zero register, gives
// R(x) K(x) x^33 mod P; so k = x^(8 * bytes - 33) mod P moves r past
// `bytes` bytes.
constexpr size_t kMostWords = 32;  // per stream in one round (3 x 256 bytes)
constexpr size_t kFewestWords = 4; // a shorter run goes one stream: as fast there

constexpr uint32_t XPower(uint32_t exponent) {
    uint32_t r = 0x80000000u; // x^0
    while (exponent--)
        r = (r & 1) ? (r >> 1) ^ kPolynomial : r >> 1;
    return r;
}

struct Movers {
    // [words]: past one stream (8 * words bytes), past two streams.
    std::array<uint64_t, kMostWords + 1> one{}, two{};
};

constexpr Movers MakeMovers() {
    Movers m;
    for (uint32_t words = 1; words <= kMostWords; ++words) {
        m.one[words] = XPower(64 * words - 33);
        m.two[words] = XPower(128 * words - 33);
    }
    return m;
}

constexpr Movers kMovers = MakeMovers();

__attribute__((target("sse4.2"))) uint32_t OneStream(uint32_t crc, const unsigned char *p, size_t n) {
    uint64_t c = crc;
    for (; n >= 8; n -= 8, p += 8)
        c = __builtin_ia32_crc32di(c, Word(p));
    uint32_t c32 = static_cast<uint32_t>(c);
    if (n & 4) {
        uint32_t v;
        std::memcpy(&v, p, 4);
        c32 = __builtin_ia32_crc32si(c32, v);
        p += 4;
    }
    if (n & 2) {
        uint16_t v;
        std::memcpy(&v, p, 2);
        c32 = __builtin_ia32_crc32hi(c32, v);
        p += 2;
    }
    if (n & 1)
        c32 = __builtin_ia32_crc32qi(c32, *p);
    return c32;
}

__attribute__((target("pclmul,sse4.2"))) uint32_t ThreeStreams(uint32_t crc, const unsigned char *p,
                                                               size_t n) {
    uint64_t c0 = crc;
    while (n >= 3 * 8 * kFewestWords) {
        const size_t words = std::min(n / 24, kMostWords), bytes = 8 * words;
        const unsigned char *a = p, *b = p + bytes, *c = p + 2 * bytes;
        uint64_t c1 = 0, c2 = 0;
        for (size_t i = 0; i < bytes; i += 8) {
            c0 = __builtin_ia32_crc32di(c0, Word(a + i));
            c1 = __builtin_ia32_crc32di(c1, Word(b + i));
            c2 = __builtin_ia32_crc32di(c2, Word(c + i));
        }
        const __m128i registers = _mm_set_epi64x(static_cast<long long>(c1), static_cast<long long>(c0));
        const __m128i movers = _mm_set_epi64x(static_cast<long long>(kMovers.one[words]),
                                              static_cast<long long>(kMovers.two[words]));
        const __m128i moved = _mm_xor_si128(_mm_clmulepi64_si128(registers, movers, 0x00),
                                            _mm_clmulepi64_si128(registers, movers, 0x11));
        c0 = __builtin_ia32_crc32di(0, static_cast<uint64_t>(_mm_cvtsi128_si64(moved))) ^ c2;
        p += 3 * bytes;
        n -= 3 * bytes;
    }
    return OneStream(static_cast<uint32_t>(c0), p, n);
}

#endif

Crc32cWay Best() {
#if defined(__x86_64__)
    if (__builtin_cpu_supports("sse4.2"))
        return __builtin_cpu_supports("pclmul") ? Crc32cWay::kThreeStreams : Crc32cWay::kOneStream;
#endif
    return Crc32cWay::kTable;
}

// The update the way says, which the processor has.
uint32_t Run(Crc32cWay way, uint32_t crc, const unsigned char *p, size_t n) {
#if defined(__x86_64__)
    if (way == Crc32cWay::kThreeStreams)
        return ThreeStreams(crc, p, n);
    if (way == Crc32cWay::kOneStream)
        return OneStream(crc, p, n);
#endif
    (void)way;
    return TableUpdate(crc, p, n);
}

} // namespace

bool Crc32cCan(Crc32cWay way) {
    switch (way) {
    case Crc32cWay::kTable:
        return true;
    case Crc32cWay::kOneStream:
        return Best() != Crc32cWay::kTable;
    case Crc32cWay::kThreeStreams:
        return Best() == Crc32cWay::kThreeStreams;
    }
    return false;
}

uint32_t Crc32cUpdateBy(Crc32cWay way, uint32_t crc, const void *data, size_t n) {
    return Run(Crc32cCan(way) ? way : Crc32cWay::kTable, crc, static_cast<const unsigned char *>(data), n);
}

uint32_t Crc32cUpdate(uint32_t crc, const void *data, size_t n) {
    static const Crc32cWay best = Best();
    return Run(best, crc, static_cast<const unsigned char *>(data), n);
}

} // namespace folio
