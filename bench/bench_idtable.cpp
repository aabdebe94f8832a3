// Inserting 1,000,000 ascending note IDs into an ID table and walking them,
// next to the same work on a std::vector<uint32_t>.
//
// The ID table keeps a sorted set: each IDInsert finds the ID's place and
// refuses a duplicate. The comparable vector work is the sorted-set insert
// (binary search, duplicate check, insert); a plain push_back is shown too,
// as the floor. The walk reads the locked table's runs in place, as the
// library does; the IDScan walk is the platform's own, one call per ID.
#include "folio/idtable.h"
#include "folio/ods.h"
#include "folio/os.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

constexpr DWORD kIds = 1000000;

DWORD NoteId(DWORD i) {
    return 4 + 4 * i;
}

// Sums the IDs by walking the runs of the locked table.
uint64_t WalkRuns(DHANDLE table) {
    void *p = OSLockObject(table);
    IDTABLE_HEADER header;
    ODSReadMemory(&p, ODS_IDTABLE_HEADER, &header, 1);
    uint64_t sum = 0;
    for (WORD r = 0; r < header.Runs; ++r) {
        IDTABLE_RUN run;
        ODSReadMemory(&p, ODS_IDTABLE_RUN, &run, 1);
        for (DWORD k = 0; k <= run.Count; ++k)
            sum += run.First + k * header.Step;
    }
    OSUnlockObject(table);
    return sum;
}

void BM_IdTableInsertAndWalk(benchmark::State &state) {
    for (auto _ : state) {
        DHANDLE table = 0;
        IDCreateTable(4, &table);
        for (DWORD i = 0; i < kIds; ++i)
            IDInsert(table, NoteId(i), nullptr);
        benchmark::DoNotOptimize(WalkRuns(table));
        IDDestroyTable(table);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kIds);
}
BENCHMARK(BM_IdTableInsertAndWalk)->Unit(benchmark::kMillisecond);

void BM_IdTableInsertAndScan(benchmark::State &state) {
    for (auto _ : state) {
        DHANDLE table = 0;
        IDCreateTable(4, &table);
        for (DWORD i = 0; i < kIds; ++i)
            IDInsert(table, NoteId(i), nullptr);
        uint64_t sum = 0;
        DWORD id = 0;
        for (BOOL more = IDScan(table, TRUE, &id); more; more = IDScan(table, FALSE, &id))
            sum += id;
        benchmark::DoNotOptimize(sum);
        IDDestroyTable(table);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kIds);
}
BENCHMARK(BM_IdTableInsertAndScan)->Unit(benchmark::kMillisecond);

void BM_VectorSortedInsertAndWalk(benchmark::State &state) {
    for (auto _ : state) {
        std::vector<uint32_t> ids;
        for (DWORD i = 0; i < kIds; ++i) {
            uint32_t id = NoteId(i);
            auto at = std::lower_bound(ids.begin(), ids.end(), id);
            if (at == ids.end() || *at != id)
                ids.insert(at, id);
        }
        uint64_t sum = 0;
        for (uint32_t id : ids)
            sum += id;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kIds);
}
BENCHMARK(BM_VectorSortedInsertAndWalk)->Unit(benchmark::kMillisecond);

void BM_VectorPushBackAndWalk(benchmark::State &state) {
    for (auto _ : state) {
        std::vector<uint32_t> ids;
        for (DWORD i = 0; i < kIds; ++i)
            ids.push_back(NoteId(i));
        uint64_t sum = 0;
        for (uint32_t id : ids)
            sum += id;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kIds);
}
BENCHMARK(BM_VectorPushBackAndWalk)->Unit(benchmark::kMillisecond);

} // namespace
