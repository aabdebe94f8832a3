// Loading a 4 MB rich-text item into its object tree and writing the tree
// back, each beside the same work done by hand in the same run: the load
// beside a walk over the item's values that reads every record header with
// the platform's on-disk reads and copies each record into a vector of
// strings (the least a tree of the records can cost), the save beside
// writing those records into new item values ("vs_walk": how many times
// slower), with the heap memory the load holds ("peak_MB") and its ratio to
// the item's size ("peak_x_item").
//
// The item: the fortunes texts (Debian package fortunes) as paragraph
// references and text records, in values of at most 40,960 bytes.
//
// Loading groups: items of 10,000 to 80,000 bracketed groups, nested or one
// after another, each load beside the same walk over its bytes, measured in
// the same run ("vs_walk"), and the time's growth over the item of half as
// many groups ("x_per_doubling"; linear loading keeps it near 2). Each
// load also gives its page faults ("page_faults_per_load") and the share of
// its wall time the thread spent off a processor ("off_cpu_share"): on a
// shared machine the wall figure moves with that share.
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bench_library.h"
#include "bench_rtsupport.h"
#include "bench_support.h"
#include "folio/cdrec.h"
#include "folio/ods.h"
#include "folio/os.h"
#include "kvapi/foundation/kvcommon.h"
#include "kvapi/foundation/kverrors.h"
#include "kvapi/foundation/kvsession.h"
#include "kvapi/richtext/item/kvrt.h"
#include "kvapi/richtext/records/kvrtinit.h"

namespace {

constexpr size_t kItemSize = 4u << 20;
using namespace kvbench;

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
    Fixture() : library("bench_richtext") { values.reset(new ValueBlocks(ItemValues())); }
    KVRichText Item() const { return values->Item(); }
    kvbench::LibrarySession library;
    std::unique_ptr<ValueBlocks> values;
};

Fixture &Shared() {
    static Fixture fixture;
    return fixture;
}

// Times op on a fresh item that prepare has readied, beside baseline (the
// same work by hand) in the same iteration, with the heap memory that op's
// results hold when it ends (the load's tree and values; the written
// segments).
template <class Prepare, class Op, class Baseline>
void Measure(benchmark::State &state, Prepare prepare, Op op, Baseline baseline) {
    Fixture &f = Shared();
    {
        // Once untimed, so that both sides run over heap memory the process
        // holds already (see LoadGroups).
        baseline();
        KVRichText rt = f.Item();
        prepare(rt);
        op(rt);
    }
    Times measured, byHand;
    double held = 0;
    for (auto _ : state) {
        byHand += baseline();
        KVRichText rt = f.Item();
        prepare(rt);
        const double before = HeapInUseMB();
        const Stopwatch watch;
        std::shared_ptr<void> result = op(rt);
        const Times took = watch.Elapsed();
        measured += took;
        state.SetIterationTime(took.wall);
        held = std::max(held, HeapInUseMB() - before);
    }
    const double itemMB = f.values->bytes / 1048576.0;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.values->bytes));
    state.counters["item_MB"] = itemMB;
    state.counters["peak_MB"] = held;
    state.counters["peak_x_item"] = held / itemMB;
    ReportRatio(state, "vs_walk", measured, byHand);
}

std::shared_ptr<void> Load(KVRichText &rt) {
    KVRTContainer top;
    CheckKV(rt.GetRTContainer(&top), "load");
    benchmark::DoNotOptimize(top.GetChildCount());
    return nullptr; // the tree stays with the item
}

void BM_LoadTree(benchmark::State &state) {
    Measure(
        state, [](KVRichText &) {}, Load, [] { return TimedWalk(*Shared().values); });
}
BENCHMARK(BM_LoadTree)->MinTime(1.0)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_SaveTree(benchmark::State &state) {
    std::vector<std::string> walked;
    WalkRecords(*Shared().values, &walked);
    Measure(
        state, [](KVRichText &rt) { Load(rt); },
        [](KVRichText &rt) {
            KVRTOutputStream *out = nullptr;
            CheckKV(rt.GetRichTextBody()->Update(&out), "write");
            return std::shared_ptr<void>(out, [](void *p) { delete static_cast<KVRTOutputStream *>(p); });
        },
        [&] {
            Blocks written;
            const Stopwatch watch;
            WriteRecords(walked, &written);
            return watch.Elapsed(); // the blocks are freed untimed, as the stream's are
        });
}
BENCHMARK(BM_SaveTree)->MinTime(1.0)->UseManualTime()->Unit(benchmark::kMillisecond);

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

// Seconds per load by shape and size, for the growth per doubling.
std::map<std::pair<bool, int64_t>, Times> gLoadSeconds;

void LoadGroups(benchmark::State &state, bool nested) {
    Shared(); // the session
    const uint32_t groups = static_cast<uint32_t>(state.range(0));
    const ValueBlocks item(GroupValues(GroupRecords(groups, nested)));
    size_t records = 0;
    {
        // Once untimed, so that both sides run over heap memory the process
        // holds already: fresh pages cost the same to either, but far more
        // than the work measured.
        TimedWalk(item);
        KVRichText rt = item.Item();
        CheckKV(rt.GetRichTextBody()->Initialize(), "load");
    }
    Times load, walk;
    double faults = 0;
    for (auto _ : state) {
        walk += TimedWalk(item, &records);
        KVRichText rt = item.Item();
        KVRTContainer top;
        rusage before{}, after{};
        getrusage(RUSAGE_THREAD, &before);
        const Stopwatch watch;
        CheckKV(rt.GetRTContainer(&top), "load");
        const Times took = watch.Elapsed();
        getrusage(RUSAGE_THREAD, &after);
        faults +=
            static_cast<double>(after.ru_minflt - before.ru_minflt + after.ru_majflt - before.ru_majflt);
        load += took;
        state.SetIterationTime(took.wall);
        benchmark::DoNotOptimize(top.GetChildCount());
    }
    const double loads = static_cast<double>(state.iterations());
    const Times perLoad = {load.wall / loads, load.cpu / loads};
    gLoadSeconds[{nested, state.range(0)}] = perLoad;
    state.counters["records"] = static_cast<double>(records);
    state.counters["page_faults_per_load"] = faults / loads;
    state.counters["off_cpu_share"] = load.wall > 0 ? std::max(0.0, 1 - load.cpu / load.wall) : 0;
    ReportRatio(state, "vs_walk", load, walk);
    const auto half = gLoadSeconds.find({nested, state.range(0) / 2});
    if (half != gLoadSeconds.end())
        ReportRatio(state, "x_per_doubling", perLoad, half->second);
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
