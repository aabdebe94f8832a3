// Rich text to and from CD exchange files: 2,000 paragraphs of the fortunes
// texts exported as a CD exchange file beside the same work without the
// file (the range copy written into segments in memory, "vs_update"), and
// the file read back into a rich text beside the same bytes parsed from
// memory ("vs_parse"). The ratios are what the file and the range copy
// cost on top of the rich text's own writing and reading; "cpu_vs_update"
// and "cpu_vs_parse" are the same ratios in thread processor time. Targets:
// export at most 2 times the update, import at most 3 times the parse.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench_library.h"
#include "bench_measure.h"
#include "bench_support.h"
#include "kvapi/foundation/kvsession.h"
#include "kvapi/richtext/item/kvrt.h"
#include "kvapi/richtext/model/kvrtcrsr.h"
#include "kvapi/richtext/records/kvrtinit.h"

namespace {

constexpr int kParagraphs = 2000;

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
    kvbench::Times exported, updated;
    for (auto _ : state) {
        kvbench::Stopwatch watch;
        CheckKV(f.rt.Export(KVString(f.file.c_str()), start, end, KVString("CD")), "export");
        exported += watch.Elapsed();
        watch = kvbench::Stopwatch();
        {
            // The copy goes within the timing, as the export's own does.
            KVRichText copy;
            CheckKV(f.rt.GetRichText(start, end, &copy), "copy");
            KVRTOutputStream *written = nullptr;
            CheckKV(copy.GetRichTextBody()->Update(&written), "update");
            delete written;
        }
        updated += watch.Elapsed();
    }
    kvbench::ReportRatio(state, "vs_update", exported, updated);
    state.counters["ms_export"] = 1000 * exported.wall / static_cast<double>(state.iterations());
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
    kvbench::Times imported, parsed;
    for (auto _ : state) {
        kvbench::Stopwatch watch;
        KVRichText read;
        CheckKV(read.Import(KVString(f.file.c_str()), nullptr, KVString("CD")), "import");
        read.GetRTContainer();
        imported += watch.Elapsed();
        watch = kvbench::Stopwatch();
        KVRichText records(new KVRichTextBody());
        CheckKV(KVParseRecords(records.GetRichTextBody(), std::make_shared<std::vector<uint8_t>>(bytes)),
                "parse");
        parsed += watch.Elapsed();
    }
    kvbench::ReportRatio(state, "vs_parse", imported, parsed);
    state.counters["ms_import"] = 1000 * imported.wall / static_cast<double>(state.iterations());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_ImportCD)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace
