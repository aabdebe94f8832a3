// Rich text to and from CD exchange files: 2,000 paragraphs of the fortunes
// texts exported as a CD exchange file beside the same work without the
// file (the range copy written into segments in memory, "vs_update"), and
// the file read back into a rich text beside the same bytes parsed from
// memory ("vs_parse"). The ratios are what the file and the range copy
// cost on top of the rich text's own writing and reading.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench_library.h"
#include "bench_support.h"
#include "kvapi/foundation/kvsession.h"
#include "kvapi/richtext/item/kvrt.h"
#include "kvapi/richtext/model/kvrtcrsr.h"
#include "kvapi/richtext/records/kvrtinit.h"

namespace {

constexpr int kParagraphs = 2000;
using Clock = std::chrono::steady_clock;

void CheckKV(KVSTATUS status, const char *what) {
    if (status != KVNOERROR)
        throw std::runtime_error(std::string(what) + " failed with status " + std::to_string(status));
}

struct Fixture {
    Fixture() : library("bench_filters") {
        std::vector<std::string> paragraphs;
        for (const kvbench::Fortune &fortune : kvbench::ReadFortunes(true))
            paragraphs.push_back(fortune.subject);
        if (paragraphs.empty())
            throw std::runtime_error("no fortunes texts (install the package fortunes)");
        CheckKV(rt.Append(KVString(paragraphs[0].c_str()), 1), "append");
        for (int i = 1; i < kParagraphs; ++i)
            CheckKV(rt.Append(KVString(("\n" + paragraphs[i % paragraphs.size()]).c_str()), 1), "append");
        file = library.Directory() + "/body.cd";
    }
    ~Fixture() { rt = KVRichText(); }
    kvbench::LibrarySession library;
    KVRichText rt;
    std::string file;
};

Fixture &Shared() {
    static Fixture fixture;
    return fixture;
}

void Range(KVRichText &rt, KVRTCursor *start, KVRTCursor *end) {
    CheckKV(rt.GetCursor(start), "start");
    CheckKV(rt.GetEndCursor(end), "end");
}

void BM_ExportCD(benchmark::State &state) {
    Fixture &f = Shared();
    KVRTCursor start, end;
    Range(f.rt, &start, &end);
    double exportSeconds = 0, baseSeconds = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        CheckKV(f.rt.Export(KVString(f.file.c_str()), start, end, KVString("CD")), "export");
        exportSeconds += std::chrono::duration<double>(Clock::now() - t0).count();
        t0 = Clock::now();
        KVRichText copy;
        CheckKV(f.rt.GetRichText(start, end, &copy), "copy");
        KVRTOutputStream *written = nullptr;
        CheckKV(copy.GetRichTextBody()->Update(&written), "update");
        delete written;
        baseSeconds += std::chrono::duration<double>(Clock::now() - t0).count();
    }
    state.counters["vs_update"] = exportSeconds / baseSeconds;
    state.counters["ms_export"] = 1000 * exportSeconds / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ExportCD)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_ImportCD(benchmark::State &state) {
    Fixture &f = Shared();
    KVRTCursor start, end;
    Range(f.rt, &start, &end);
    CheckKV(f.rt.Export(KVString(f.file.c_str()), start, end, KVString("CD")), "export");
    std::FILE *in = std::fopen(f.file.c_str(), "rb");
    std::vector<uint8_t> bytes;
    for (int c; (c = std::fgetc(in)) != EOF;)
        bytes.push_back(static_cast<uint8_t>(c));
    std::fclose(in);
    double importSeconds = 0, baseSeconds = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        KVRichText read;
        CheckKV(read.Import(KVString(f.file.c_str()), nullptr, KVString("CD")), "import");
        read.GetRTContainer();
        importSeconds += std::chrono::duration<double>(Clock::now() - t0).count();
        t0 = Clock::now();
        KVRichText parsed(new KVRichTextBody());
        CheckKV(KVParseRecords(parsed.GetRichTextBody(), std::make_shared<std::vector<uint8_t>>(bytes)),
                "parse");
        baseSeconds += std::chrono::duration<double>(Clock::now() - t0).count();
    }
    state.counters["vs_parse"] = importSeconds / baseSeconds;
    state.counters["ms_import"] = 1000 * importSeconds / static_cast<double>(state.iterations());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_ImportCD)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace
