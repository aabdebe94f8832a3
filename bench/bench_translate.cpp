// Throughput of native -> OMBCS -> native conversion (OSTranslate modes 0
// and 1) on about 64 KB of text, next to memcpy of the same bytes. Argument
// 0 is mixed business prose (mostly ASCII with accented Latin, other BMP
// characters and emoji), argument 1 a multilingual text with far more
// non-ASCII characters, argument 2 ASCII prose, argument 3 European prose
// (accented Latin letters in most words), argument 4 East Asian prose
// (mostly three-byte characters). The text is cut into chunks whose
// conversions fit 16-bit lengths.
#include "folio/nls.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr size_t kTextBytes = 64 * 1024;
constexpr size_t kChunkBytes = 21844; // 3 x 21844 OMBCS bytes still fit a WORD

// Business prose as documents hold it: mostly ASCII, with names, prices and
// the odd word in other scripts (about 2% of the characters are not ASCII).
const char *const kMixedLines[] = {
    "Minutes of the quarterly review, held on 2026-04-01 in the main conference room.\n",
    "Present: Jos\u00e9 Garc\u00eda, Anna M\u00fcller, Chen Wei, and the regional managers.\n",
    "The team reviewed the sales figures for the first quarter and agreed on the next steps.\n",
    "Revenue reached 1,234,567.89 \u20ac against a forecast of 1.2 million, a modest gain.\n",
    "Open items: the S\u00e3o Paulo office lease, the new caf\u00e9 supplier, and travel policy.\n",
    "Action: prepare the report for the board before the end of the month and circulate it.\n",
    "The Tokyo partners (\u6771\u4eac) asked for a translated summary of the main decisions.\n",
    "Customer feedback was positive overall; the support queue is down to forty open tickets.\n",
    "Next meeting: same room, same time, with coffee and snacks provided by the organisers.\n",
    "Greek subsidiary status: \u03ba\u03b1\u03bb\u03ac, and the audit closed without findings \U0001F44D.\n",
};

// Many languages at once: about a quarter of the characters are not ASCII.
const char *const kMultilingualLines[] = {
    "The quick brown fox jumps over the lazy dog; pack my box with five dozen liquor jugs.\n",
    "Le c\u0153ur a ses raisons que la raison ne conna\u00eet point, disait-on \u00e0 Paris.\n",
    "Stra\u00dfenbahn f\u00e4hrt \u00fcber die Br\u00fccke nach K\u00f6ln und zur\u00fcck.\n",
    "\u039a\u03b1\u03bb\u03b7\u03bc\u03ad\u03c1\u03b1 \u03ba\u03cc\u03c3\u03bc\u03b5 and "
    "\u041f\u0440\u0438\u0432\u0435\u0442 \u043c\u0438\u0440 in one line.\n",
    "Invoice 2026-04-01\tTotal: 1,234.56 \u20ac\tStatus: paid \u2713\n",
    "\u65e5\u672c\u8a9e\u306e\u30c6\u30ad\u30b9\u30c8 mixed with ASCII words here.\n",
    "Smile \U0001F600 and wave \U0001F44B before the meeting at 10:30.\n",
};

// The same kind of prose in ASCII only: the fast path alone.
const char *const kAsciiLines[] = {
    "Minutes of the quarterly review, held on 2026-04-01 in the main conference room.\n",
    "The team reviewed the sales figures for the first quarter and agreed on the next steps.\n",
    "Action: prepare the report for the board before the end of the month and circulate it.\n",
    "Customer feedback was positive overall; the support queue is down to forty open tickets.\n",
};

// French and German prose: Latin-1 letters in most words, nothing beyond.
const char *const kEuropeanLines[] = {
    "Le comit\u00e9 a approuv\u00e9 le budget r\u00e9vis\u00e9 apr\u00e8s une s\u00e9ance tr\u00e8s "
    "anim\u00e9e.\n",
    "Die Gesch\u00e4ftsf\u00fchrung pr\u00fcft die Vorschl\u00e4ge f\u00fcr das n\u00e4chste "
    "Gesch\u00e4ftsjahr.\n",
    "La r\u00e9union pr\u00e9vue \u00e0 Gen\u00e8ve est report\u00e9e au mois de f\u00e9vrier.\n",
    "\u00dcber die Gr\u00f6\u00dfe der Ma\u00dfnahmen entscheidet der Aufsichtsrat im M\u00e4rz.\n",
};

// Japanese and Chinese prose: three-byte characters with the odd ASCII word.
const char *const kEastAsianLines[] = {
    "\u4f1a\u8b70\u306f\u5348\u524d\u5341\u6642\u306b\u59cb\u307e\u308a\u3001"
    "\u4e88\u7b97\u6848\u304c\u627f\u8a8d\u3055\u308c\u307e\u3057\u305f\u3002\n",
    "\u6765\u5b63\u306e\u58f2\u4e0a\u76ee\u6a19\u306f 1,200 \u4e07\u5186\u3067\u3059\u3002\n",
    "\u672c\u6b21\u4f1a\u8bae\u8ba8\u8bba\u4e86\u4e0b\u4e00\u5e74\u5ea6\u7684\u9884\u7b97"
    "\u548c\u4eba\u5458\u5b89\u6392\u3002\n",
    "\u5ba2\u6237\u53cd\u9988\u826f\u597d\uff0c\u652f\u6301\u961f\u5217\u5df2\u51cf\u5c11"
    "\u5230 40 \u4e2a\u3002\n",
};

template <size_t N> std::string Text(const char *const (&lines)[N]) {
    std::string text;
    for (size_t i = 0; text.size() < kTextBytes; ++i)
        text += lines[i % N];
    return text;
}

// Chunks of at most kChunkBytes, cut before a UTF-8 lead byte.
std::vector<std::string> Chunks(const std::string &text) {
    std::vector<std::string> chunks;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = std::min(text.size(), pos + kChunkBytes);
        while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
            --end;
        chunks.push_back(text.substr(pos, end - pos));
        pos = end;
    }
    return chunks;
}

struct Fixture {
    explicit Fixture(const std::string &text) : chunks(Chunks(text)) {
        for (const std::string &c : chunks) {
            bytes += c.size();
            const WORD n =
                OSTranslate(OS_TRANSLATE_NATIVE_TO_OMBCS, c.data(), WORD(c.size()), out.data(), 65535);
            ombcs.emplace_back(out.data(), n);
        }
    }

    std::vector<std::string> chunks;
    std::vector<std::string> ombcs;
    size_t bytes = 0;
    std::vector<char> out = std::vector<char>(65535);
    std::vector<char> back = std::vector<char>(65535);
};

// Argument 0: the mixed business text; 1: the multilingual text; 2: ASCII;
// 3: European; 4: East Asian.
Fixture &Data(const benchmark::State &state) {
    static Fixture mixed(Text(kMixedLines));
    static Fixture multilingual(Text(kMultilingualLines));
    static Fixture ascii(Text(kAsciiLines));
    static Fixture european(Text(kEuropeanLines));
    static Fixture eastAsian(Text(kEastAsianLines));
    Fixture *const fixtures[] = {&mixed, &multilingual, &ascii, &european, &eastAsian};
    return *fixtures[state.range(0)];
}

void BM_NativeToOmbcsToNative(benchmark::State &state) {
    Fixture &f = Data(state);
    for (auto _ : state) {
        for (const std::string &c : f.chunks) {
            const WORD n = OSTranslate(OS_TRANSLATE_NATIVE_TO_OMBCS, c.data(), WORD(c.size()), f.out.data(),
                                       WORD(f.out.size()));
            const WORD m = OSTranslate(OS_TRANSLATE_OMBCS_TO_NATIVE, f.out.data(), n, f.back.data(),
                                       WORD(f.back.size()));
            benchmark::DoNotOptimize(m);
        }
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.bytes));
}
BENCHMARK(BM_NativeToOmbcsToNative)->DenseRange(0, 4);

void BM_NativeToOmbcs(benchmark::State &state) {
    Fixture &f = Data(state);
    for (auto _ : state) {
        for (const std::string &c : f.chunks)
            benchmark::DoNotOptimize(OSTranslate(OS_TRANSLATE_NATIVE_TO_OMBCS, c.data(), WORD(c.size()),
                                                 f.out.data(), WORD(f.out.size())));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.bytes));
}
BENCHMARK(BM_NativeToOmbcs)->DenseRange(0, 4);

void BM_OmbcsToNative(benchmark::State &state) {
    Fixture &f = Data(state);
    for (auto _ : state) {
        for (const std::string &o : f.ombcs)
            benchmark::DoNotOptimize(OSTranslate(OS_TRANSLATE_OMBCS_TO_NATIVE, o.data(), WORD(o.size()),
                                                 f.back.data(), WORD(f.back.size())));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.bytes));
}
BENCHMARK(BM_OmbcsToNative)->DenseRange(0, 4);

// The yardstick: one memcpy of the same native bytes.
void BM_Memcpy(benchmark::State &state) {
    Fixture &f = Data(state);
    for (auto _ : state) {
        for (const std::string &c : f.chunks)
            std::memcpy(f.out.data(), c.data(), c.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.bytes));
}
BENCHMARK(BM_Memcpy)->DenseRange(0, 4);

} // namespace
