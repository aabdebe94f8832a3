// Appending entries one by one to a free text list (KVText) through the
// library: 1,000 and 10,000 entries, and how the two times compare.
//
// A text list is one contiguous value (count, lengths, texts), so every
// append moves the texts behind the new length word: some growth per entry
// is inherent. The ratio counter shows whether the 10,000-entry list costs
// more than the 15 times the 1,000-entry list that a near-linear append
// allows. Entries are four bytes, so 10,000 of them fit the 65,535-byte
// value.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_library.h"
#include "folio/list.h"
#include "folio/os.h"
#include "kvapi/kvapi.h"

namespace {

// A started library session on its own temporary data directory, for the
// whole run.
kvbench::LibrarySession &TheLibrary() {
    static kvbench::LibrarySession library("bench-textlist");
    return library;
}

// The entries "0000", "0001", ... made once, so that only the appends are
// timed.
const std::vector<KVString> &Entries() {
    static std::vector<KVString> entries = [] {
        TheLibrary();
        std::vector<KVString> made;
        for (int i = 0; i < 10000; ++i) {
            char text[8];
            std::snprintf(text, sizeof text, "%04d", i);
            made.emplace_back(text);
        }
        return made;
    }();
    return entries;
}

// Builds a free list of the first n entries; answers its entry count.
uint32_t AppendEntries(int n) {
    const std::vector<KVString> &entries = Entries();
    KVText list;
    for (int i = 0; i < n; ++i)
        if (list.Append(entries[size_t(i)]) != KVNOERROR)
            throw std::runtime_error("append failed at entry " + std::to_string(i));
    return list.GetCount();
}

void BM_AppendEntries(benchmark::State &state) {
    const int n = int(state.range(0));
    Entries();
    for (auto _ : state)
        benchmark::DoNotOptimize(AppendEntries(n));
    state.counters["entries/s"] =
        benchmark::Counter(double(n) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_AppendEntries)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

// The same appends made directly on a platform list (folio/list.h), without
// the library: the floor the library's append stands on.
uint32_t AppendEntriesDirectly(int n) {
    DHANDLE block = NULLHANDLE;
    WORD size = 0;
    if (ListAllocate(0, 0, TRUE, &block, nullptr, &size) != NOERROR)
        throw std::runtime_error("ListAllocate failed");
    const std::vector<KVString> &entries = Entries();
    for (int i = 0; i < n; ++i) {
        const KVString &entry = entries[size_t(i)];
        if (ListAddEntry(block, TRUE, &size, DWORD(i), entry.GetTextPtr(), WORD(entry.GetByteCount())) !=
            NOERROR)
            throw std::runtime_error("ListAddEntry failed at entry " + std::to_string(i));
    }
    const uint32_t count = ListGetNumEntries(OSLockObject(block), TRUE);
    OSUnlockObject(block);
    OSMemFree(block);
    return count;
}

void BM_AppendEntriesDirectly(benchmark::State &state) {
    const int n = int(state.range(0));
    Entries();
    for (auto _ : state)
        benchmark::DoNotOptimize(AppendEntriesDirectly(n));
    state.counters["entries/s"] =
        benchmark::Counter(double(n) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_AppendEntriesDirectly)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

// The best of several builds of each size, so that one slow run does not
// decide the ratio.
double BestSeconds(int n, int runs) {
    double best = 1e9;
    for (int r = 0; r < runs; ++r) {
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(AppendEntries(n));
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        best = std::min(best, took.count());
    }
    return best;
}

// Target: the 10,000-entry list takes at most 15 times the 1,000-entry list.
void BM_AppendGrowth(benchmark::State &state) {
    Entries();
    double small = 0, large = 0;
    for (auto _ : state) {
        small = BestSeconds(1000, 20);
        large = BestSeconds(10000, 5);
    }
    state.counters["ms_1000"] = small * 1e3;
    state.counters["ms_10000"] = large * 1e3;
    state.counters["ratio"] = large / small;
    state.counters["target_met"] = large / small <= 15 ? 1 : 0;
}
BENCHMARK(BM_AppendGrowth)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
