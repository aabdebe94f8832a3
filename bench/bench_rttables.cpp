// Loading a 2 MB rich-text item of 500 tables into its object tree and
// writing the tree back, each beside a walk over the same bytes done by
// hand in the same run: the load beside reading every record header with
// the platform's on-disk reads and copying each record into a vector of
// strings (the least a tree of the records can cost), the save beside
// writing those records into new item values ("vs_walk": how many times
// slower, wall and thread processor time), with the heap memory the load
// holds and its ratio to the item ("peak_x_item").
//
// Each table: a bracketed group of its pre-table and border records, 3 x 3
// cells holding fortunes texts (Debian package fortunes), the first two
// cells of row 0 merged, a paragraph of text between tables.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <memory>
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
#include "kvapi/richtext/tables/kvrttabl.h"

namespace {

using namespace kvbench;

constexpr size_t kTables = 500;
constexpr size_t kTextPerCell = 420;

std::string W(uint16_t word) {
    return std::string{static_cast<char>(word & 0xFF), static_cast<char>(word >> 8)};
}
std::string D(uint32_t value) {
    return W(static_cast<uint16_t>(value)) + W(static_cast<uint16_t>(value >> 16));
}
std::string B(uint8_t value) {
    return std::string(1, static_cast<char>(value));
}
std::string Run(const std::string &text) {
    std::string record = W(0xFF85) + W(static_cast<uint16_t>(8 + text.size())) + D(0x0A000001) + text;
    return record.size() % 2 ? record + '\0' : record;
}

// The records of one table whose cells hold texts from next.
template <class Next> std::vector<std::string> TableRecords(Next next) {
    std::vector<std::string> r;
    r.push_back(B(0xDD) + B(6) + W(1) + W(0xFFFB));
    r.push_back(W(0xFFFB) + W(48) + D(1) + B(3) + B(3) + std::string(26, '\0') + W(1) +
                std::string(10, '\0'));
    r.push_back(W(0xFFFC) + W(60) + D(0) + W(1) + std::string(50, '\0')); // border information
    r.push_back(B(0xDE) + B(6) + W(1) + W(0xFFFB));
    r.push_back(B(0xA3) + B(14) + W(1440) + W(40) + W(60) + W(0) + W(0) + W(3));
    for (uint8_t row = 0; row < 3; ++row)
        for (uint8_t column = 0; column < 3; ++column) {
            const bool merged = row == 0 && column < 2;
            r.push_back(B(0xA4) + B(18) + B(row) + B(column) +
                        W(static_cast<uint16_t>(1440 + 9600 * column)) +
                        W(static_cast<uint16_t>(11040 + 9600 * column)) + W(9600) + B(0x55) +
                        B(merged ? 0x06 : 0x02) + W(0x1111) + B(1) + B(column == 0 && merged ? 2 : 1) + W(0));
            r.push_back(B(0x81) + B(2));
            r.push_back(B(0x83) + B(4) + W(1));
            r.push_back(Run(next()));
        }
    r.push_back(B(0xA5) + B(8) + W(0) + D(0));
    r.push_back(B(0x81) + B(2));
    r.push_back(B(0x83) + B(4) + W(1));
    r.push_back(Run(next()));
    return r;
}

std::vector<std::string> ItemValues() {
    const std::vector<kvbench::Fortune> fortunes = kvbench::ReadFortunes(true);
    if (fortunes.empty())
        throw std::runtime_error("no fortunes texts (install the package fortunes)");
    size_t at = 0;
    auto next = [&] {
        std::string text;
        while (text.size() < kTextPerCell)
            text += fortunes[at++ % fortunes.size()].subject + " ";
        return text.substr(0, kTextPerCell);
    };
    std::vector<std::string> values(1, std::string("\x01\x00", 2));
    values.back() += B(0x83) + B(4) + W(1) + Run("Tables");
    for (size_t t = 0; t < kTables; ++t) {
        // A table's records stay in one value, as a save writes them.
        std::string table;
        for (const std::string &record : TableRecords(next))
            table += record;
        if (values.back().size() + table.size() > CD_MAX_SEGMENT_SIZE)
            values.push_back(std::string("\x01\x00", 2));
        values.back() += table;
    }
    return values;
}

// Library session and the item's values in platform memory.
struct Fixture {
    Fixture() : library("bench_rttables") { item.reset(new ValueBlocks(ItemValues())); }
    kvbench::LibrarySession library;
    std::unique_ptr<ValueBlocks> item;
};

Fixture &Shared() {
    static Fixture fixture;
    return fixture;
}

void BM_LoadTables(benchmark::State &state) {
    Fixture &f = Shared();
    Times load, walk;
    double held = 0;
    for (auto _ : state) {
        walk += TimedWalk(*f.item);
        KVRichText rt = f.item->Item();
        const double before = HeapInUseMB();
        const Stopwatch watch;
        KVRTContainer top;
        CheckKV(rt.GetRTContainer(&top), "load");
        const Times took = watch.Elapsed();
        load += took;
        state.SetIterationTime(took.wall);
        held = std::max(held, HeapInUseMB() - before);
        KVRTObject table;
        if (top.GetRTBaseContainerBody()->FindFirst(KVRTTYPE_TABLE, table) != KVNOERROR)
            throw std::runtime_error("the item loaded without tables");
    }
    const double itemMB = f.item->bytes / 1048576.0;
    state.counters["item_MB"] = itemMB;
    state.counters["peak_MB"] = held;
    state.counters["peak_x_item"] = held / itemMB;
    ReportRatio(state, "vs_walk", load, walk);
}
BENCHMARK(BM_LoadTables)->MinTime(1.0)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_SaveTables(benchmark::State &state) {
    Fixture &f = Shared();
    std::vector<std::string> records;
    WalkRecords(*f.item, &records);
    Times save, write;
    for (auto _ : state) {
        {
            Blocks written;
            const Stopwatch watch;
            WriteRecords(records, &written);
            write += watch.Elapsed(); // the blocks are freed untimed, as the stream's are
        }
        KVRichText rt = f.item->Item();
        KVRTContainer top;
        CheckKV(rt.GetRTContainer(&top), "load");
        KVRTOutputStream *out = nullptr;
        const Stopwatch watch;
        CheckKV(rt.GetRichTextBody()->Update(&out), "write");
        const Times took = watch.Elapsed();
        delete out;
        save += took;
        state.SetIterationTime(took.wall);
    }
    state.counters["item_MB"] = f.item->bytes / 1048576.0;
    ReportRatio(state, "vs_walk", save, write);
}
BENCHMARK(BM_SaveTables)->MinTime(1.0)->UseManualTime()->Unit(benchmark::kMillisecond);

// Adding a row at the end of a table of 10 and of 250 rows of three
// columns: the cost must not grow with the table ("x_vs_10_rows").
std::map<int64_t, double> gAppendSeconds;

void BM_AppendRow(benchmark::State &state) {
    Shared(); // the session
    const uint32_t rows = static_cast<uint32_t>(state.range(0));
    KVTable table(rows, 3);
    Times took;
    for (auto _ : state) {
        const Stopwatch watch;
        CheckKV(table.AppendRows(1), "append");
        const Times once = watch.Elapsed();
        took += once;
        state.SetIterationTime(once.wall);
        state.PauseTiming();
        CheckKV(table.DeleteRows(rows, 1), "delete");
        state.ResumeTiming();
    }
    const double perRow = took.cpu / static_cast<double>(state.iterations());
    gAppendSeconds[rows] = perRow;
    state.counters["cpu_us"] = perRow * 1e6;
    if (gAppendSeconds.count(10) != 0 && rows != 10)
        state.counters["x_vs_10_rows"] = perRow / gAppendSeconds[10];
}
BENCHMARK(BM_AppendRow)->Arg(10)->Arg(250)->MinTime(0.5)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace
