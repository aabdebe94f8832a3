// Editing rich text: appending 10,000 paragraphs of the fortunes texts
// (Debian package fortunes) to a new rich text ("paragraphs_per_s"), saving
// it beside a hand-written write of the same records into item values
// ("vs_hand_written"; "vs_memcpy" gives one memcpy of the saved bytes for
// comparison with the earlier figures), and finding a word
// that spans two runs in about 1 MB of text beside std::search over the same
// text as one plain string ("vs_std_search"), with and without case and
// accent conversion. A cursor walks over every character of the same text
// beside ICU's UTF-8 character iteration over the plain text ("vs_icu_next").
// Each figure carries the heap memory its operation held at its peak
// ("peak_MB"); the cursor walk also the process's peak resident memory
// ("peak_rss_MB"). Range styling makes 200 words bold in documents of 1,000,
// 4,000 and 16,000 paragraphs through the rich text's range call, beside
// the same styling asked of the runs held directly ("vs_held_runs"); its
// figure per call ("us_per_call") should grow little with the document.

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <sys/resource.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench_rtsupport.h"
#include "bench_support.h"
#include "folio/os.h"
#include "kvapi/foundation/kverrors.h"
#include "kvapi/foundation/kvsession.h"
#include "kvapi/richtext/containers/kvrtbcnt.h"
#include "kvapi/richtext/item/kvrt.h"
#include "kvapi/richtext/model/kvrtcrsr.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kParagraphs = 10000;
constexpr size_t kSearchText = 1u << 20;
const char *const kWordHead = "xyzzy";
const char *const kWordTail = "plugh";

using kvbench::CheckKV;
using kvbench::HeapInUseMB;

// The fortunes texts as paragraphs (lines joined by blanks), ASCII only so
// that the plain baseline compares the same bytes.
std::vector<std::string> Paragraphs() {
    std::vector<std::string> paragraphs;
    for (const auto &entry : std::filesystem::directory_iterator("/usr/share/games/fortunes")) {
        if (entry.path().has_extension())
            continue;
        std::ifstream in(entry.path());
        std::string line, paragraph;
        while (std::getline(in, line)) {
            if (line == "%" || line.empty()) {
                if (!paragraph.empty())
                    paragraphs.push_back(paragraph);
                paragraph.clear();
                continue;
            }
            for (char &c : line)
                if (static_cast<unsigned char>(c) >= 0x80 || c < 0x20)
                    c = ' ';
            paragraph += (paragraph.empty() ? "" : " ") + line;
        }
    }
    if (paragraphs.empty())
        throw std::runtime_error("no fortunes texts (install the package fortunes)");
    return paragraphs;
}

struct Fixture {
    Fixture() : platform("bench_rtedit") {
        setenv("FOLIO_INI", (platform.Directory() + "/folio.ini").c_str(), 1);
        session.reset(new KVFolioSession());
        CheckKV(session->Init(0, nullptr), "Init");
        paragraphs = Paragraphs();
    }
    ~Fixture() { session->Term(0); }
    kvbench::Platform platform;
    std::unique_ptr<KVFolioSession> session;
    std::vector<std::string> paragraphs;
};

Fixture &Shared() {
    static Fixture fixture;
    return fixture;
}

// About 1 MB of text in runs, the word split over the last two of them by a
// paragraph break; the same text as one string for the baseline. Every
// benchmark asks for it first, so that it is built on the fresh heap
// whichever benchmarks run before: built after the others' documents were
// freed, its objects lie scattered over the heap and a find over it took
// 2.3 times as long.
struct SearchText {
    KVRichText rt;
    std::string plain;
};

const SearchText &Text() {
    static SearchText text = [] {
        const Fixture &f = Shared();
        SearchText t;
        CheckKV(t.rt.Append(KVString(""), 1), "append");
        for (size_t i = 0; t.plain.size() < kSearchText; ++i) {
            const std::string &p = f.paragraphs[i % f.paragraphs.size()];
            CheckKV(t.rt.Append(KVString(("\n" + p).c_str()), 1), "append");
            t.plain += p;
        }
        CheckKV(t.rt.Append(KVString(kWordHead), 0), "append");
        CheckKV(t.rt.Append(KVString((std::string("\n") + kWordTail).c_str()), 1), "append");
        t.plain += std::string(kWordHead) + kWordTail;
        return t;
    }();
    return text;
}

// A rich text of kParagraphs paragraphs.
KVRichText Build() {
    const Fixture &f = Shared();
    KVRichText rt;
    CheckKV(rt.Append(KVString(f.paragraphs[0].c_str()), 1), "append");
    for (int i = 1; i < kParagraphs; ++i)
        CheckKV(rt.Append(KVString(("\n" + f.paragraphs[i % f.paragraphs.size()]).c_str()), 1), "append");
    return rt;
}

// Bytes of the saved values of a free-standing rich text.
size_t SavedBytes(const KVRichText &rt) {
    const KVRichTextBody *body = rt.GetRichTextBody();
    size_t bytes = body->KVItemBody::GetValueSize();
    for (uint32_t i = 0; i < body->GetBlockIDCount(); ++i)
        bytes += body->GetBlockID(i).Length;
    return bytes;
}

void BM_AppendParagraphs(benchmark::State &state) {
    Text();
    double peak = 0;
    for (auto _ : state) {
        const double before = HeapInUseMB();
        KVRichText rt = Build();
        peak = std::max(peak, HeapInUseMB() - before);
        benchmark::DoNotOptimize(rt.GetRichTextBody());
    }
    state.SetItemsProcessed(state.iterations() * kParagraphs);
    state.counters["paragraphs_per_s"] = benchmark::Counter(
        static_cast<double>(state.iterations() * kParagraphs), benchmark::Counter::kIsRate);
    state.counters["peak_MB"] = peak;
}
BENCHMARK(BM_AppendParagraphs)->Unit(benchmark::kMillisecond);

// The records a save of rt writes, split out of its record stream.
std::vector<std::string> SavedRecords(KVRichText &rt) {
    KVRichTextBody *body = rt.GetRichTextBody();
    std::string stream(body->GetValueSize(), '\0');
    CheckKV(body->Read(0, static_cast<uint32_t>(stream.size()), stream.data()), "read");
    const kvbench::ValueBlocks whole({std::string("\x01\x00", 2) + stream});
    std::vector<std::string> records;
    kvbench::WalkRecords(whole, &records);
    return records;
}

void BM_SaveParagraphs(benchmark::State &state) {
    Text();
    kvbench::Times save, byHand;
    double copySeconds = 0, peak = 0;
    size_t bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        KVRichText rt = Build();
        rt.GetRichTextBody()->SetDirty(1);
        state.ResumeTiming();
        const double before = HeapInUseMB();
        const kvbench::Stopwatch watch;
        CheckKV(rt.Save(), "save");
        save += watch.Elapsed();
        peak = std::max(peak, HeapInUseMB() - before);
        state.PauseTiming();
        // The baseline: the same records written by hand into item values
        // (freed untimed, as the save's are kept).
        const std::vector<std::string> records = SavedRecords(rt);
        {
            kvbench::Blocks written;
            const kvbench::Stopwatch byHandWatch;
            kvbench::WriteRecords(records, &written);
            byHand += byHandWatch.Elapsed();
        }
        // Shown beside it: one memcpy of the saved bytes, the floor no save reaches.
        bytes = SavedBytes(rt);
        std::vector<char> from(bytes, 'x'), to(bytes);
        const Clock::time_point start = Clock::now();
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
        copySeconds += std::chrono::duration<double>(Clock::now() - start).count();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
    state.counters["saved_MB"] = bytes / 1048576.0;
    kvbench::ReportRatio(state, "vs_hand_written", save, byHand);
    state.counters["vs_memcpy"] = copySeconds > 0 ? save.wall / copySeconds : 0;
    state.counters["peak_MB"] = peak;
}
BENCHMARK(BM_SaveParagraphs)->Unit(benchmark::kMillisecond);

void FindWord(benchmark::State &state, uint32_t options) {
    const SearchText &t = Text();
    const KVRTContainerBody *top = t.rt.GetRTContainer().GetRTContainerBody();
    const KVString word((std::string(kWordHead) + kWordTail).c_str());
    const std::string needle = std::string(kWordHead) + kWordTail;
    kvbench::Times find, base;
    double peak = 0;
    for (auto _ : state) {
        const double before = HeapInUseMB();
        const kvbench::Stopwatch findWatch;
        KVRTObject run;
        uint32_t offset = 0;
        CheckKV(top->FindFirstStr(word, options, run, offset), "find");
        find += findWatch.Elapsed();
        peak = std::max(peak, HeapInUseMB() - before);
        const kvbench::Stopwatch baseWatch;
        auto at = std::search(t.plain.begin(), t.plain.end(), needle.begin(), needle.end());
        benchmark::DoNotOptimize(at);
        base += baseWatch.Elapsed();
        if (at == t.plain.end())
            throw std::runtime_error("the baseline misses the word");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * t.plain.size()));
    state.counters["text_MB"] = t.plain.size() / 1048576.0;
    kvbench::ReportRatio(state, "vs_std_search", find, base);
    state.counters["peak_MB"] = peak;
}

void BM_FindWordExact(benchmark::State &state) {
    FindWord(state, KVRTSEARCHFLAGS_CASE_SENSITIVE | KVRTSEARCHFLAGS_ACCENT_SENSITIVE);
}
BENCHMARK(BM_FindWordExact)->Unit(benchmark::kMillisecond);

void BM_FindWordIgnoringCaseAndAccents(benchmark::State &state) {
    FindWord(state, 0);
}
BENCHMARK(BM_FindWordIgnoringCaseAndAccents)->Unit(benchmark::kMillisecond);

// Steps a cursor from the start of the text to its end, one position at a
// time (every character, and the paragraph records between the runs), beside
// ICU's U8_NEXT over the plain text. The positions are counted once before.
void BM_CursorWalk(benchmark::State &state) {
    const SearchText &t = Text();
    KVRTContainer &top = t.rt.GetRTContainer();
    uint64_t steps = 0;
    {
        KVRTCursor cursor;
        CheckKV(cursor.GotoStart(top), "cursor");
        while (!cursor.IsAtEnd()) {
            ++cursor;
            ++steps;
        }
    }
    kvbench::Times walk, base;
    double peak = 0;
    for (auto _ : state) {
        const double before = HeapInUseMB();
        const kvbench::Stopwatch walkWatch;
        KVRTCursor cursor;
        CheckKV(cursor.GotoStart(top), "cursor");
        for (uint64_t i = 0; i < steps; ++i)
            ++cursor;
        walk += walkWatch.Elapsed();
        peak = std::max(peak, HeapInUseMB() - before);
        if (!cursor.IsAtEnd())
            throw std::runtime_error("the cursor stops short of the end");
        const kvbench::Stopwatch baseWatch;
        const uint8_t *s = reinterpret_cast<const uint8_t *>(t.plain.data());
        const int32_t length = static_cast<int32_t>(t.plain.size());
        uint64_t chars = 0;
        for (int32_t i = 0; i < length;) {
            UChar32 c;
            U8_NEXT(s, i, length, c);
            chars += c >= 0 ? 1 : 0;
        }
        benchmark::DoNotOptimize(chars);
        base += baseWatch.Elapsed();
    }
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * steps));
    state.counters["steps"] = static_cast<double>(steps);
    state.counters["text_MB"] = t.plain.size() / 1048576.0;
    kvbench::ReportRatio(state, "vs_icu_next", walk, base);
    state.counters["peak_MB"] = peak;
    state.counters["peak_rss_MB"] = usage.ru_maxrss / 1024.0;
}
BENCHMARK(BM_CursorWalk)->Unit(benchmark::kMillisecond);

// A rich text of the paragraphs and its text runs in document order.
struct StyledText {
    KVRichText rt;
    std::vector<KVStylizedTextBody *> runs;
};

void BuildStyled(int paragraphs, StyledText *t) {
    const Fixture &f = Shared();
    t->rt = KVRichText();
    CheckKV(t->rt.Append(KVString(f.paragraphs[0].c_str()), 1), "append");
    for (int i = 1; i < paragraphs; ++i)
        CheckKV(t->rt.Append(KVString(("\n" + f.paragraphs[i % f.paragraphs.size()]).c_str()), 1), "append");
    const KVRTContainerBody *top = t->rt.GetRTContainer().GetRTContainerBody();
    t->runs.clear();
    for (uint32_t i = 0; i < top->GetChildCount(); ++i)
        if (auto *run = dynamic_cast<KVStylizedTextBody *>(top->GetChild(i)))
            if (run->GetCharacterCount() >= 12)
                t->runs.push_back(run);
}

// 200 ranges (characters 3 to 10 of runs spread over the document) made
// bold: through the rich text, or asked of each held run directly.
double StyleRanges(StyledText *t, bool direct) {
    constexpr size_t kCalls = 200;
    KVFontStyle bold(KVRT_DEFAULT_FONTID | 0x0100, static_cast<const KVFontTable *>(nullptr));
    std::vector<KVStylizedTextBody *> picked;
    for (size_t i = 0; i < kCalls; ++i)
        picked.push_back(t->runs[(i * 7919) % t->runs.size()]);
    // The document's order is worked out once after it is built (the first
    // comparison of two positions does it): not a cost of the calls.
    KVRTCursor first(t->runs.front(), 1, 0), last(t->runs.back(), 1, 0);
    if (!(first < last))
        throw std::runtime_error("runs out of order");
    const Clock::time_point start = Clock::now();
    for (KVStylizedTextBody *run : picked) {
        KVRTCursor c1(run, 3, 0), c2(run, 10, 0);
        CheckKV(direct ? run->SetFontStyle(c1, c2, bold, KVSETFONTSTYLEFLAGS_BOLD)
                       : t->rt.SetFontStyle(c1, c2, bold, KVSETFONTSTYLEFLAGS_BOLD),
                "style");
    }
    return std::chrono::duration<double>(Clock::now() - start).count() / kCalls;
}

void BM_StyleRanges(benchmark::State &state) {
    Text();
    const int paragraphs = static_cast<int>(state.range(0));
    double styled = 0, held = 0;
    for (auto _ : state) {
        state.PauseTiming();
        StyledText t;
        BuildStyled(paragraphs, &t);
        state.ResumeTiming();
        styled += StyleRanges(&t, false);
        state.PauseTiming();
        BuildStyled(paragraphs, &t);
        held += StyleRanges(&t, true);
        state.ResumeTiming();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["us_per_call"] = styled / n * 1e6;
    state.counters["held_us_per_call"] = held / n * 1e6;
    state.counters["vs_held_runs"] = held > 0 ? styled / held : 0;
}
BENCHMARK(BM_StyleRanges)->Arg(1000)->Arg(4000)->Arg(16000)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace
