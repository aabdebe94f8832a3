// Loading a 4 MB rich-text item into its object tree and writing the tree
// back, each beside memcpy of the same bytes measured in the same run
// ("vs_memcpy": how many times slower), with the peak resident memory of the
// operation ("peak_MB") and its ratio to the item's size ("peak_x_item").
//
// The item: the fortunes texts (Debian package fortunes) as paragraph
// references and text records, in values of at most 40,960 bytes.
//
// Loading groups: items of 10,000 to 80,000 bracketed groups, nested or one
// after another, each load beside a walk over the same bytes that reads
// every record header and copies each record into a vector of strings (the
// least a tree of the records can cost), measured in the same run
// ("vs_walk"), and the time's growth over the item of half as many groups
// ("x_per_doubling"; linear loading keeps it near 2).
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bench_support.h"
#include "folio/os.h"
#include "kvapi/foundation/kverrors.h"
#include "kvapi/foundation/kvsession.h"
#include "kvapi/richtext/item/kvrt.h"
#include "kvapi/richtext/records/kvrtinit.h"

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

// Item values in platform memory blocks, freed with the object.
struct ValueBlocks {
    explicit ValueBlocks(const std::vector<std::string> &values) {
        for (const std::string &value : values) {
            DHANDLE handle = 0;
            kvbench::Check(OSMemAlloc(0, static_cast<DWORD>(value.size()), &handle), "OSMemAlloc");
            std::memcpy(OSLockObject(handle), value.data(), value.size());
            OSUnlockObject(handle);
            blocks.push_back({handle, static_cast<uint32_t>(value.size())});
            bytes += value.size();
        }
    }
    ~ValueBlocks() {
        for (const auto &block : blocks)
            OSMemFree(block.first);
    }
    ValueBlocks(const ValueBlocks &) = delete;
    ValueBlocks &operator=(const ValueBlocks &) = delete;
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
    std::vector<std::pair<DHANDLE, uint32_t>> blocks;
    size_t bytes = 0;
};

// Library session and the item's values in platform memory.
struct Fixture {
    Fixture() : platform("bench_richtext") {
        setenv("FOLIO_INI", (platform.Directory() + "/folio.ini").c_str(), 1);
        session.reset(new KVFolioSession());
        CheckKV(session->Init(0, nullptr), "Init");
        values.reset(new ValueBlocks(ItemValues()));
    }
    ~Fixture() {
        values.reset();
        session->Term(0);
    }
    KVRichText Item() const { return values->Item(); }
    kvbench::Platform platform;
    std::unique_ptr<KVFolioSession> session;
    std::unique_ptr<ValueBlocks> values;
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
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.values->bytes));
    state.counters["item_MB"] = f.values->bytes / 1048576.0;
    state.counters["peak_MB"] = peakAboveStart;
    state.counters["peak_x_item"] = peakAboveStart / (f.values->bytes / 1048576.0);
    if (gMemcpySeconds > 0)
        state.counters["vs_memcpy"] = (seconds / static_cast<double>(state.iterations())) / gMemcpySeconds;
}

void BM_Memcpy(benchmark::State &state) {
    Fixture &f = Shared();
    std::vector<char> target(f.values->bytes);
    double seconds = 0;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        size_t at = 0;
        for (const auto &block : f.values->blocks) {
            std::memcpy(target.data() + at, OSLockObject(block.first), block.second);
            OSUnlockObject(block.first);
            at += block.second;
        }
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
        seconds += std::chrono::duration<double>(Clock::now() - start).count();
    }
    gMemcpySeconds = seconds / static_cast<double>(state.iterations());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.values->bytes));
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

// --- Loading groups ----------------------------------------------------------------------------

// Groups nested one inside the other go as deep as the reader takes them:
// deeper items are made of such chains one after another.
constexpr uint32_t kNestingDepth = KVRT_MAX_OPEN_OBJECTS;

std::string Bracket(uint8_t signature, uint16_t bracketed) {
    std::string record(1, static_cast<char>(signature));
    record.push_back(6);
    PutWord(&record, 0);
    PutWord(&record, bracketed);
    return record;
}

std::string TextRecord(const std::string &text) {
    std::string record;
    PutWord(&record, 0xFF85);
    PutWord(&record, static_cast<uint16_t>(8 + text.size()));
    PutWord(&record, 0x0001);
    PutWord(&record, 0x0A00);
    record += text;
    if (record.size() % 2)
        record.push_back('\0');
    return record;
}

// The records of an item of groups: one after another, each a begin record,
// a text run (a fortune's first 120 bytes) and an end record; or nested in
// chains of kNestingDepth begin records, a text run, and their end records.
std::vector<std::string> GroupRecords(uint32_t groups, bool nested) {
    static const std::vector<std::string> paragraphs = Paragraphs();
    std::vector<std::string> records;
    const std::string begin = Bracket(0xDD, 0xFF85), end = Bracket(0xDE, 0xFF85);
    for (uint32_t made = 0, i = 0; made < groups; ++i) {
        const std::string run = TextRecord(paragraphs[i % paragraphs.size()].substr(0, 120));
        const uint32_t depth = nested ? std::min(kNestingDepth, groups - made) : 1;
        records.insert(records.end(), depth, begin);
        records.push_back(run);
        records.insert(records.end(), depth, end);
        made += depth;
    }
    return records;
}

// The records in item values of at most 40,960 bytes.
std::vector<std::string> GroupValues(const std::vector<std::string> &records) {
    std::vector<std::string> values(1, std::string("\x01\x00", 2));
    for (const std::string &record : records) {
        if (values.back().size() + record.size() > 40960)
            values.push_back(std::string("\x01\x00", 2));
        values.back() += record;
    }
    return values;
}

// The baseline: every record header read by hand and every record copied
// out, value by value.
size_t WalkRecords(const ValueBlocks &item, std::vector<std::string> *records) {
    records->clear();
    for (const auto &block : item.blocks) {
        const uint8_t *p = static_cast<const uint8_t *>(OSLockObject(block.first));
        for (uint32_t at = 2; at + 2 <= block.second;) {
            uint32_t length;
            if (p[at + 1] == 0x00)
                length = p[at + 2] | (p[at + 3] << 8) | (p[at + 4] << 16) | (uint32_t(p[at + 5]) << 24);
            else if (p[at + 1] == 0xFF)
                length = p[at + 2] | (p[at + 3] << 8);
            else
                length = p[at + 1];
            records->emplace_back(reinterpret_cast<const char *>(p + at), length);
            at += (length + 1) & ~1u;
        }
        OSUnlockObject(block.first);
    }
    return records->size();
}

// Seconds per load by shape and size, for the growth per doubling.
std::map<std::pair<bool, int64_t>, double> gLoadSeconds;

void LoadGroups(benchmark::State &state, bool nested) {
    Shared(); // the session
    const uint32_t groups = static_cast<uint32_t>(state.range(0));
    const ValueBlocks item(GroupValues(GroupRecords(groups, nested)));
    std::vector<std::string> walked;
    {
        // Once untimed, so that both sides run over heap memory the process
        // holds already: fresh pages cost the same to either, but far more
        // than the work measured.
        WalkRecords(item, &walked);
        KVRichText rt = item.Item();
        CheckKV(rt.GetRichTextBody()->Initialize(), "load");
    }
    double load = 0, walk = 0;
    for (auto _ : state) {
        Clock::time_point start = Clock::now();
        benchmark::DoNotOptimize(WalkRecords(item, &walked));
        walk += std::chrono::duration<double>(Clock::now() - start).count();
        KVRichText rt = item.Item();
        KVRTContainer top;
        start = Clock::now();
        CheckKV(rt.GetRTContainer(&top), "load");
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        load += seconds;
        state.SetIterationTime(seconds);
        benchmark::DoNotOptimize(top.GetChildCount());
    }
    const double perLoad = load / static_cast<double>(state.iterations());
    gLoadSeconds[{nested, state.range(0)}] = perLoad;
    state.counters["records"] = static_cast<double>(walked.size());
    state.counters["vs_walk"] = load / walk;
    const auto half = gLoadSeconds.find({nested, state.range(0) / 2});
    if (half != gLoadSeconds.end())
        state.counters["x_per_doubling"] = perLoad / half->second;
}

// 10,000 to 80,000 groups, each size timed for at least a second.
void GroupCounts(benchmark::internal::Benchmark *runs) {
    for (int64_t groups : {10000, 20000, 40000, 80000})
        runs->Arg(groups);
    runs->MinTime(1.0)->UseManualTime()->Unit(benchmark::kMillisecond);
}

void BM_LoadNestedGroups(benchmark::State &state) {
    LoadGroups(state, true);
}
BENCHMARK(BM_LoadNestedGroups)->Apply(GroupCounts);

void BM_LoadSequentialGroups(benchmark::State &state) {
    LoadGroups(state, false);
}
BENCHMARK(BM_LoadSequentialGroups)->Apply(GroupCounts);

} // namespace
