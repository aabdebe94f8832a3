// Attaching a 256 MB file to a note and extracting it again, with and
// without compression, next to copying the same file with cp in the same
// run, and attaching with the note stored (synced) after it. The file is
// the fortunes texts repeated until it is 256 MB long.
//
// Each benchmark reports bytes per second, its speed as a share of cp's
// ("vs_cp") and the process's peak resident memory during the operation
// ("peak_MB": VmHWM after resetting it through /proc/self/clear_refs).
// Everything lives in a fresh temporary data directory removed at the end.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_measure.h"
#include "bench_support.h"
#include "folio/vdb.h"


namespace {

namespace fs = std::filesystem;
using kvbench::Check;

constexpr uint64_t kFileSize = 256ull << 20;
constexpr const char *kFortunes = "/usr/share/games/fortunes";

kvbench::Platform &ThePlatform() {
    static kvbench::Platform platform("bench-attach");
    return platform;
}

std::string PathOf(const char *name) {
    return ThePlatform().Directory() + "/" + name;
}

// The fortunes texts, one after the other.
std::string Fortunes() {
    std::string all;
    std::vector<fs::path> files;
    if (fs::is_directory(kFortunes))
        for (const auto &entry : fs::directory_iterator(kFortunes))
            if (entry.is_regular_file() && entry.path().extension() != ".dat" &&
                entry.path().extension() != ".u8")
                files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    for (const fs::path &file : files) {
        std::ifstream in(file, std::ios::binary);
        all.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    if (all.empty())
        throw std::runtime_error("the fortunes package is not installed");
    return all;
}

// The 256 MB source file, written once.
const std::string &SourceFile() {
    static const std::string path = [] {
        const std::string file = PathOf("source.txt");
        const std::string texts = Fortunes();
        std::ofstream out(file, std::ios::binary);
        for (uint64_t written = 0; written < kFileSize;) {
            const uint64_t n = std::min<uint64_t>(texts.size(), kFileSize - written);
            out.write(texts.data(), static_cast<std::streamsize>(n));
            written += n;
        }
        return file;
    }();
    return path;
}

DBHANDLE Database() {
    static DBHANDLE db = [] {
        DBHANDLE handle = NULLHANDLE;
        const std::string path = PathOf("attach.vdb");
        Check(VDBDbCreateExtended(path.c_str(), 0, FALSE, 0, 0, 0), "VDBDbCreateExtended");
        Check(VDBDbOpen(path.c_str(), &handle), "VDBDbOpen");
        return handle;
    }();
    return db;
}

double gCopySeconds = 0; // cp's time for the file, measured first

void Report(benchmark::State &state, double seconds, double peak) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
    state.counters["peak_MB"] = peak;
    if (gCopySeconds > 0)
        state.counters["vs_cp"] = gCopySeconds / (seconds / static_cast<double>(state.iterations()));
}

using Clock = std::chrono::steady_clock;

void BM_CopyWithCp(benchmark::State &state) {
    const std::string source = SourceFile(), target = PathOf("cp-copy.txt");
    double seconds = 0;
    for (auto _ : state) {
        const double elapsed = kvbench::CopyWithCp(source, target);
        seconds += elapsed;
        state.SetIterationTime(elapsed);
    }
    gCopySeconds = seconds / static_cast<double>(state.iterations());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
    fs::remove(target);
}

// The item of the last "$FILE" of the note.
BLOCKID LastFile(NOTEHANDLE note, DWORD *objectID) {
    BLOCKID item{}, value{};
    DWORD length = 0;
    Check(VDBItemInfo(note, "$FILE", 5, &item, nullptr, &value, &length), "VDBItemInfo");
    const char *p = static_cast<const char *>(OSLockBlock(value));
    FILEOBJECT object;
    std::memcpy(&object, p + 2, sizeof object);
    OSUnlockBlock(value);
    *objectID = object.Header.RRV;
    return item;
}

void Attach(benchmark::State &state, WORD encoding) {
    const std::string source = SourceFile();
    double seconds = 0, peak = 0;
    for (auto _ : state) {
        NOTEHANDLE note = NULLHANDLE;
        Check(VDBNoteCreate(Database(), &note), "VDBNoteCreate");
        kvbench::ResetPeakMemory();
        const Clock::time_point start = Clock::now();
        Check(VDBNoteAttachFile(note, "$FILE", 5, source.c_str(), "source.txt", encoding),
              "VDBNoteAttachFile");
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        peak = std::max(peak, kvbench::PeakMemoryMB());
        seconds += elapsed;
        state.SetIterationTime(elapsed);
        DWORD object = 0;
        LastFile(note, &object);
        Check(VDBNoteClose(note), "VDBNoteClose");
        Check(VDBDbFreeObject(Database(), object), "VDBDbFreeObject");
    }
    Report(state, seconds, peak);
}

// Attaching and then storing the note (synced at commit): the time until
// the file is safely on disk as part of a stored note, since an attached
// object's bytes are synced with the note's store.
void AttachAndStore(benchmark::State &state, WORD encoding) {
    const std::string source = SourceFile();
    double seconds = 0, peak = 0;
    for (auto _ : state) {
        NOTEHANDLE note = NULLHANDLE;
        Check(VDBNoteCreate(Database(), &note), "VDBNoteCreate");
        kvbench::ResetPeakMemory();
        const Clock::time_point start = Clock::now();
        Check(VDBNoteAttachFile(note, "$FILE", 5, source.c_str(), "source.txt", encoding),
              "VDBNoteAttachFile");
        Check(VDBNoteUpdate(note, 0), "VDBNoteUpdate");
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        peak = std::max(peak, kvbench::PeakMemoryMB());
        seconds += elapsed;
        state.SetIterationTime(elapsed);
        DWORD object = 0;
        LastFile(note, &object);
        NOTEID id = 0;
        Check(VDBNoteGetInfo(note, NOTE_INFO_ID, &id), "VDBNoteGetInfo");
        Check(VDBNoteClose(note), "VDBNoteClose");
        Check(VDBNoteDelete(Database(), id, 0), "VDBNoteDelete");
        Check(VDBDbFreeObject(Database(), object), "VDBDbFreeObject");
    }
    Report(state, seconds, peak);
}

void Extract(benchmark::State &state, WORD encoding) {
    const std::string source = SourceFile(), target = PathOf("extracted.txt");
    NOTEHANDLE note = NULLHANDLE;
    Check(VDBNoteCreate(Database(), &note), "VDBNoteCreate");
    Check(VDBNoteAttachFile(note, "$FILE", 5, source.c_str(), "source.txt", encoding), "VDBNoteAttachFile");
    DWORD object = 0;
    const BLOCKID item = LastFile(note, &object);
    double seconds = 0, peak = 0;
    for (auto _ : state) {
        kvbench::ResetPeakMemory();
        const Clock::time_point start = Clock::now();
        Check(VDBNoteExtractFile(note, item, target.c_str(), nullptr), "VDBNoteExtractFile");
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        peak = std::max(peak, kvbench::PeakMemoryMB());
        seconds += elapsed;
        state.SetIterationTime(elapsed);
    }
    if (fs::file_size(target) != kFileSize)
        throw std::runtime_error("the extracted file has the wrong size");
    Report(state, seconds, peak);
    fs::remove(target);
    Check(VDBNoteClose(note), "VDBNoteClose");
    Check(VDBDbFreeObject(Database(), object), "VDBDbFreeObject");
}

void BM_Attach(benchmark::State &state) {
    Attach(state, 0);
}
void BM_Extract(benchmark::State &state) {
    Extract(state, 0);
}
void BM_AttachAndStore(benchmark::State &state) {
    AttachAndStore(state, 0);
}
void BM_AttachCompressed(benchmark::State &state) {
    Attach(state, FILEOBJECT_COMPRESS_ZLIB);
}
void BM_ExtractCompressed(benchmark::State &state) {
    Extract(state, FILEOBJECT_COMPRESS_ZLIB);
}

BENCHMARK(BM_CopyWithCp)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Attach)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AttachAndStore)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Extract)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AttachCompressed)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExtractCompressed)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
