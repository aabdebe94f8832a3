// Reading and writing stored simple-action lists through the library: a
// stream of 100 and of 1,000 actions of mixed kinds is read into a list and
// written back, and a list is built by appending.
//
// A stream is read in place and written in place; the list copies only each
// record's parts and grows its array ten slots at a time. So both should
// cost about the same per action at either size: the ratio counters show
// the 1,000-action run against ten times the 100-action one (1.0 is
// linear; the target is at most 1.5).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_library.h"
#include "kvapi/agents/simpleactions/kvsact_2.h"
#include "kvapi/agents/simpleactions/kvsfield.h"
#include "kvapi/kvapi.h"

namespace {

// A started library session on its own temporary data directory, for the
// whole run.
kvbench::LibrarySession &TheLibrary() {
    static kvbench::LibrarySession library("bench-sact");
    return library;
}

// Four kinds in turn: a byte record, two texts, a mail text part, a folder.
KVSimpleAction Nth(int i) {
    switch (i % 4) {
    case 0:
        return KVSimpleAction(KVSIMPLEACTIONTYPE_MARK_READ);
    case 1: {
        KVSimpleModifyFieldAction modify;
        modify.SetFieldName("Status");
        modify.SetValueString("Closed");
        return modify;
    }
    case 2: {
        KVSimpleSendMailAction mail;
        mail.SetToString("Ann Other");
        mail.SetMessageBody("Done");
        return mail;
    }
    default: {
        KVSimpleFolderAction folder(KVSIMPLEACTIONTYPE_MOVE_TO_FOLDER);
        folder.SetFolderName("Archive");
        return folder;
    }
    }
}

KVSimpleActions Build(int n) {
    KVSimpleActions list;
    for (int i = 0; i < n; ++i)
        if (list.Append(Nth(i)) != KVNOERROR)
            throw std::runtime_error("append failed");
    return list;
}

std::vector<uint16_t> Write(const KVSimpleActions &list, uint32_t *size) {
    *size = list.GetSize();
    std::vector<uint16_t> buffer(*size / 2 + 1);
    void *end = nullptr;
    if (list.Update(buffer.data(), &end) != KVNOERROR)
        throw std::runtime_error("write failed");
    return buffer;
}

// The stored stream of n actions, made once per size.
const std::vector<uint16_t> &Stream(int n, uint32_t *size) {
    static std::vector<uint16_t> streams[2];
    static uint32_t sizes[2];
    int k = n == 100 ? 0 : 1;
    if (streams[k].empty()) {
        TheLibrary();
        streams[k] = Write(Build(n), &sizes[k]);
    }
    *size = sizes[k];
    return streams[k];
}

uint32_t ReadAndWrite(int n) {
    uint32_t size = 0;
    const std::vector<uint16_t> &stream = Stream(n, &size);
    KVSimpleActions list;
    if (list.ParseSimpleActions(reinterpret_cast<char *>(const_cast<uint16_t *>(stream.data())), size) !=
        KVNOERROR)
        throw std::runtime_error("read failed");
    uint32_t written = 0;
    benchmark::DoNotOptimize(Write(list, &written));
    return written;
}

void BM_ReadAndWrite(benchmark::State &state) {
    const int n = int(state.range(0));
    uint32_t size = 0;
    Stream(n, &size);
    for (auto _ : state)
        benchmark::DoNotOptimize(ReadAndWrite(n));
    state.counters["actions/s"] =
        benchmark::Counter(double(n) * double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["stream bytes"] = size;
}
BENCHMARK(BM_ReadAndWrite)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

void BM_Append(benchmark::State &state) {
    const int n = int(state.range(0));
    TheLibrary();
    std::vector<KVSimpleAction> actions;
    for (int i = 0; i < n; ++i)
        actions.push_back(Nth(i));
    for (auto _ : state) {
        KVSimpleActions list;
        for (const KVSimpleAction &action : actions)
            list.Append(action);
        benchmark::DoNotOptimize(list.GetCount());
    }
    state.counters["actions/s"] =
        benchmark::Counter(double(n) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Append)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

// The best of several runs of f at each size, as the ratio of the larger to
// ten times the smaller.
template <class F> double Ratio(F f) {
    auto best = [&](int n) {
        double seconds = 1e9;
        for (int r = 0; r < 20; ++r) {
            const auto start = std::chrono::steady_clock::now();
            f(n);
            const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
            seconds = std::min(seconds, took.count());
        }
        return seconds;
    };
    return best(1000) / (10.0 * best(100));
}

void BM_Linearity(benchmark::State &state) {
    TheLibrary();
    double read = 0, append = 0;
    for (auto _ : state) {
        read = Ratio([](int n) { benchmark::DoNotOptimize(ReadAndWrite(n)); });
        append = Ratio([](int n) { benchmark::DoNotOptimize(Build(n).GetCount()); });
    }
    state.counters["read+write 1000 / (10 x 100)"] = read;
    state.counters["build 1000 / (10 x 100)"] = append;
}
BENCHMARK(BM_Linearity)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
