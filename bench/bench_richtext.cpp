// Loading a 4 MB rich-text item into its object tree and writing the tree
// back, each beside memcpy of the same bytes measured in the same run
// ("vs_memcpy": how many times slower), with the peak resident memory of the
// operation ("peak_MB") and its ratio to the item's size ("peak_x_item").
//
// The item: the fortunes texts (Debian package fortunes) as paragraph
// references and text records, in values of at most 40,960 bytes.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bench_support.h"
#include "folio/os.h"
#include "kvapi/foundation/kverrors.h"
#include "kvapi/foundation/kvsession.h"
#include "kvapi/richtext/kvrt.h"
#include "kvapi/richtext/kvrtinit.h"

namespace {

constexpr size_t kItemSize = 4u << 20;
using Clock = std::chrono::steady_clock;

void CheckKV(KVSTATUS status, const char *what) {
    if (status != KVNOERROR)
        throw std::runtime_error(std::string(what) + " failed with status " + std::to_string(status));
}

// The fortunes texts, split into paragraphs at blank lines and "%" lines.
std::vector<std::string> Paragraphs() {
    std::vector<std::string> paragraphs;
    const std::filesystem::path dir = "/usr/share/games/fortunes";
    for (const auto &entry : std::filesystem::directory_iterator(dir)) {
        if (entry.path().has_extension())
            continue; // .dat indexes and .u8 links
        std::ifstream in(entry.path());
        std::string line, paragraph;
        while (std::getline(in, line)) {
            if (line == "%" || line.empty()) {
                if (!paragraph.empty())
                    paragraphs.push_back(paragraph);
                paragraph.clear();
            } else {
                paragraph += line + "\n";
            }
        }
    }
    if (paragraphs.empty())
        throw std::runtime_error("no fortunes texts (install the package fortunes)");
    return paragraphs;
}

void PutWord(std::string *out, uint16_t word) {
    out->push_back(static_cast<char>(word & 0xFF));
    out->push_back(static_cast<char>(word >> 8));
}

// The values of the item: each a type word and whole records.
std::vector<std::string> ItemValues() {
    const std::vector<std::string> paragraphs = Paragraphs();
    std::vector<std::string> values(1, std::string("\x01\x00", 2));
    size_t total = 0;
    for (size_t i = 0; total < kItemSize; ++i) {
        const std::string &text = paragraphs[i % paragraphs.size()];
        std::string records = "\x83\x04";
        PutWord(&records, 1); // paragraph reference to definition 1
        const size_t length = 8 + std::min<size_t>(text.size(), 2000);
        PutWord(&records, 0xFF85);
        PutWord(&records, static_cast<uint16_t>(length));
        PutWord(&records, 0x0001);
        PutWord(&records, 0x0A00);
        records += text.substr(0, length - 8);
        if (records.size() % 2)
            records.push_back('\0');
        if (values.back().size() + records.size() > 40960)
            values.push_back(std::string("\x01\x00", 2));
        values.back() += records;
        total += records.size();
    }
    return values;
}

// Library session and the item's values in platform memory.
struct Fixture {
    Fixture() : platform("bench_richtext") {
        setenv("FOLIO_INI", (platform.Directory() + "/folio.ini").c_str(), 1);
        session.reset(new KVFolioSession());
        CheckKV(session->Init(0, nullptr), "Init");
        for (const std::string &value : ItemValues()) {
            DHANDLE handle = 0;
            kvbench::Check(OSMemAlloc(0, static_cast<DWORD>(value.size()), &handle), "OSMemAlloc");
            std::memcpy(OSLockObject(handle), value.data(), value.size());
            OSUnlockObject(handle);
            blocks.push_back({handle, static_cast<uint32_t>(value.size())});
            bytes += value.size();
        }
    }
    ~Fixture() {
        for (const auto &block : blocks)
            OSMemFree(block.first);
        session->Term(0);
    }
    // A free-standing body over the values (not owned).
    KVRichText Item() const {
        KVRichTextBody *body = new KVRichTextBody();
        KVRichText rt(body);
        for (size_t i = 0; i < blocks.size(); ++i) {
            BLOCKID value = {blocks[i].first, 0, 0};
            if (i == 0) {
                body->SetValueBlockID(value);
                body->SetValueSize(blocks[i].second);
            } else {
                body->AddItemInfo(BLOCKID{}, value, blocks[i].second);
            }
        }
        return rt;
    }
    kvbench::Platform platform;
    std::unique_ptr<KVFolioSession> session;
    std::vector<std::pair<DHANDLE, uint32_t>> blocks;
    size_t bytes = 0;
};

Fixture &Shared() {
    static Fixture fixture;
    return fixture;
}

// Heap bytes in use (the platform's memory blocks come from the same heap).
double HeapInUseMB() {
    return static_cast<double>(mallinfo2().uordblks) / 1048576.0;
}

double gMemcpySeconds = 0; // one copy of the item's bytes

void Report(benchmark::State &state, double seconds, double peakAboveStart) {
    const Fixture &f = Shared();
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.bytes));
    state.counters["item_MB"] = f.bytes / 1048576.0;
    state.counters["peak_MB"] = peakAboveStart;
    state.counters["peak_x_item"] = peakAboveStart / (f.bytes / 1048576.0);
    if (gMemcpySeconds > 0)
        state.counters["vs_memcpy"] = (seconds / static_cast<double>(state.iterations())) / gMemcpySeconds;
}

void BM_Memcpy(benchmark::State &state) {
    Fixture &f = Shared();
    std::vector<char> target(f.bytes);
    double seconds = 0;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        size_t at = 0;
        for (const auto &block : f.blocks) {
            std::memcpy(target.data() + at, OSLockObject(block.first), block.second);
            OSUnlockObject(block.first);
            at += block.second;
        }
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
        seconds += std::chrono::duration<double>(Clock::now() - start).count();
    }
    gMemcpySeconds = seconds / static_cast<double>(state.iterations());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.bytes));
}
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);

// Times op on a fresh item that prepare has readied, with the heap memory
// that op's results hold when it ends (the load's tree and values; the
// written segments), which is its peak: nothing op makes is freed before.
template <class Prepare, class Op> void Measure(benchmark::State &state, Prepare prepare, Op op) {
    Fixture &f = Shared();
    double seconds = 0, peak = 0;
    for (auto _ : state) {
        KVRichText rt = f.Item();
        prepare(rt);
        const double before = HeapInUseMB();
        const Clock::time_point start = Clock::now();
        std::shared_ptr<void> result = op(rt);
        seconds += std::chrono::duration<double>(Clock::now() - start).count();
        peak = std::max(peak, HeapInUseMB() - before);
    }
    Report(state, seconds, peak);
}

std::shared_ptr<void> Load(KVRichText &rt) {
    KVRTContainer top;
    CheckKV(rt.GetRTContainer(&top), "load");
    benchmark::DoNotOptimize(top.GetChildCount());
    return nullptr; // the tree stays with the item
}

void BM_LoadTree(benchmark::State &state) {
    Measure(
        state, [](KVRichText &) {}, Load);
}
BENCHMARK(BM_LoadTree)->Unit(benchmark::kMillisecond);

void BM_SaveTree(benchmark::State &state) {
    Measure(
        state, [](KVRichText &rt) { Load(rt); },
        [](KVRichText &rt) {
            KVRTOutputStream *out = nullptr;
            CheckKV(rt.GetRichTextBody()->Update(&out), "write");
            return std::shared_ptr<void>(out, [](void *p) { delete static_cast<KVRTOutputStream *>(p); });
        });
}
BENCHMARK(BM_SaveTree)->Unit(benchmark::kMillisecond);

} // namespace
