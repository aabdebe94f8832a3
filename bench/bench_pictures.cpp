// A 64 MB picture stored two ways and read back, next to copying the same
// file with cp in the same run: as an image resource (created from the file,
// saved, reopened and exported to a file) and as a picture in a document's
// rich text (a graphic built from the file, saved, the note reopened and the
// graphic's segments written to a file). The file is pseudo-random bytes
// named as a JPEG; nothing decodes it.
//
// Each benchmark reports bytes per second, its time against the floor its
// stored form sets, done by hand in the same run (for the image resource
// and the picture in rich text, one floor run just before each round trip;
// for the attachment, the floor's own row) ("vs_record_floor", wall
// and processor time, target at most 1.5: the picture's bytes cut into
// image-segment records packed into item values, each value checksummed
// (a CRC-32C, the store's sum of such values), written, synced, read
// back, checked and walked record by record, without the library), its speed as a share of cp's ("vs_cp",
// for information) and the peak resident memory during the operation
// ("peak_MB", target below 64). Beside them, the floor a durable store
// sets for the file as it is (read, written to a store file and synced to
// the disk, as a store must before it commits, read back and written out)
// and the same round trip of the file as an attachment, through the
// platform's own calls. Everything lives in a fresh temporary data
// directory removed at the end.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_library.h"
#include "bench_measure.h"
#include "core/crc32c.h"
#include "folio/cdole.h"
#include "folio/cdrec.h"
#include "kvapi/kvapi.h"

namespace {

namespace fs = std::filesystem;
constexpr uint64_t kFileSize = 64ull << 20;

void CheckKV(KVSTATUS status, const char *what) {
    if (status != KVNOERROR)
        throw std::runtime_error(std::string(what) + " failed with status " + std::to_string(status));
}

struct Fixture {
    Fixture() : library("bench-pictures") {
        const std::string path = library.Directory() + "/pictures.vdb";
        kvbench::Check(VDBDbCreateExtended(path.c_str(), 0, FALSE, 0, 0, 0), "create");
        CheckKV(library.Session().GetDatabase(path.c_str(), &db), "database");
        CheckKV(db.Open(), "open");
        // No ID file here: design notes are stored unsigned.
        db.GetDatabaseBody()->SetSignDesignNotes(0);
        source = library.Directory() + "/picture.JPG";
        std::ofstream out(source, std::ios::binary);
        std::vector<char> block(1 << 20);
        uint64_t x = 0x9E3779B97F4A7C15ull;
        for (uint64_t written = 0; written < kFileSize; written += block.size()) {
            for (char &c : block) {
                x ^= x << 13, x ^= x >> 7, x ^= x << 17;
                c = static_cast<char>(x);
            }
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
        }
    }
    ~Fixture() { db = KVDatabase(); }
    kvbench::LibrarySession library;
    KVDatabase db;
    std::string source;
};

Fixture &Shared() {
    static Fixture fixture;
    return fixture;
}

std::string Out(const char *name) {
    return Shared().library.Directory() + "/" + name;
}

double gCopySeconds = 0;
// The record floor's time per round trip, once BM_RecordFloorByHand ran.
kvbench::Times gRecordFloor;

// took: the times of every iteration together; floor: the record floor's
// times run beside them (one floor run before each round trip), when the
// row measures its own.
void Report(benchmark::State &state, const kvbench::Times &took, double peak,
            const kvbench::Times &floor = kvbench::Times()) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
    if (peak > 0) // the floor by hand measures no memory
        state.counters["peak_MB"] = peak;
    const double iterations = static_cast<double>(state.iterations());
    const kvbench::Times each{took.wall / iterations, took.cpu / iterations};
    if (gCopySeconds > 0)
        state.counters["vs_cp"] = gCopySeconds / each.wall;
    if (floor.wall > 0)
        kvbench::ReportRatio(state, "vs_record_floor", each,
                             {floor.wall / iterations, floor.cpu / iterations});
    else if (gRecordFloor.wall > 0)
        kvbench::ReportRatio(state, "vs_record_floor", each, gRecordFloor);
}

void CheckSameSize(const std::string &path) {
    if (fs::file_size(path) != kFileSize)
        throw std::runtime_error("the extracted file differs in size: " + path);
    fs::remove(path);
}

using Clock = std::chrono::steady_clock;

// With KV_BENCH_PHASES set, each step's resident memory (now and peak) and
// the time since the operation began go to stderr, for finding what holds
// the bytes when.
struct Phases {
    Phases() : on(std::getenv("KV_BENCH_PHASES") != nullptr), start(Clock::now()) {}
    void operator()(const char *step) const {
        if (on)
            std::fprintf(stderr, "  %-28s %7.1f ms  resident %6.1f MB  peak %6.1f MB\n", step,
                         std::chrono::duration<double, std::milli>(Clock::now() - start).count(),
                         kvbench::StatusKB("VmRSS") / 1024.0, kvbench::PeakMemoryMB());
    }
    bool on;
    Clock::time_point start;
};

void BM_CopyWithCp(benchmark::State &state) {
    const std::string target = Out("cp-copy.JPG");
    double seconds = 0;
    for (auto _ : state) {
        const double elapsed = kvbench::CopyWithCp(Shared().source, target);
        seconds += elapsed;
        state.SetIterationTime(elapsed);
    }
    gCopySeconds = seconds / static_cast<double>(state.iterations());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
    fs::remove(target);
}

// The same bytes' way by hand, with plain system calls in 64 kB chunks:
// source to a store file, the store file synced, then to the exported file.
void CopyFile(const std::string &from, const std::string &to, bool sync) {
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (in < 0 || out < 0)
        throw std::runtime_error("the floor's files cannot be opened");
    const Phases phase;
    std::vector<char> buffer(64 << 10);
    ssize_t n = 0;
    while ((n = ::read(in, buffer.data(), buffer.size())) > 0)
        if (::write(out, buffer.data(), static_cast<size_t>(n)) != n)
            throw std::runtime_error("the floor's write failed");
    phase(sync ? "floor: stored" : "floor: written out");
    if (n < 0 || (sync && ::fdatasync(out) != 0))
        throw std::runtime_error("the floor's copy failed");
    if (sync)
        phase("floor: synced");
    ::close(in);
    ::close(out);
}

// Times a floor by hand: work copies the file to a store file and from it
// to an exported one. The times of every iteration together.
kvbench::Times TimeFloor(benchmark::State &state, const char *name,
                         void (*work)(const std::string &, const std::string &, const std::string &)) {
    Fixture &f = Shared();
    const std::string stored = Out((std::string(name) + ".bin").c_str()),
                      exported = Out((std::string(name) + ".JPG").c_str());
    kvbench::Times took;
    for (auto _ : state) {
        const kvbench::Stopwatch watch;
        work(f.source, stored, exported);
        const kvbench::Times elapsed = watch.Elapsed();
        took += elapsed;
        state.SetIterationTime(elapsed.wall);
        fs::remove(stored);
        CheckSameSize(exported);
    }
    Report(state, took, 0);
    return took;
}

void DurableFloor(const std::string &from, const std::string &stored, const std::string &to) {
    CopyFile(from, stored, true);
    CopyFile(stored, to, false);
}

void BM_DurableFloorByHand(benchmark::State &state) {
    TimeFloor(state, "floor", DurableFloor);
}

// The floor a picture's stored form sets, by hand with system calls: the
// file read 64 kB at a time and cut into image-segment records
// (a 10-byte header and up to 10,240 bytes) packed into item values of at
// most 40,960 bytes behind their type word; each value's CRC-32C taken and
// the value written at a 4 kB boundary of a store file, that file synced;
// then each value read back, its CRC-32C checked, its records walked and
// their bytes written out through a 64 kB buffer. What a picture's way adds
// to this is the library's and the stand-in's own work.
// The sum the store keeps of a value it holds apart: a CRC-32C, the fastest
// way the processor has.
uint32_t FloorSum(const void *bytes, size_t length) {
    return folio::Crc32cUpdateBy(folio::Crc32cWay::kThreeStreams, 0xFFFFFFFFu, bytes, length) ^ 0xFFFFFFFFu;
}

void RecordFloor(const std::string &from, const std::string &storePath, const std::string &to) {
    const Phases phase;
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    const int store = ::open(storePath.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (in < 0 || store < 0 || out < 0)
        throw std::runtime_error("the record floor's files cannot be opened");
    struct Stored {
        off_t at;
        uint32_t length;
        uint32_t crc;
    };
    std::vector<Stored> values;
    std::vector<uint8_t> value(CD_MAX_SEGMENT_SIZE), chunk(64 << 10);
    size_t used = 2, chunkUsed = 0, chunkFill = 0;
    off_t end = 0;
    auto put = [&]() {
        const uint32_t crc = FloorSum(value.data(), used);
        if (::pwrite(store, value.data(), used, end) != static_cast<ssize_t>(used))
            throw std::runtime_error("the record floor's write failed");
        values.push_back(Stored{end, static_cast<uint32_t>(used), crc});
        end += static_cast<off_t>((used + 4095) & ~size_t{4095});
        used = 2;
    };
    value[0] = CD_VALUE_TYPE, value[1] = 0;
    for (;;) {
        if (chunkUsed == chunkFill) {
            const ssize_t n = ::read(in, chunk.data(), chunk.size());
            if (n < 0)
                throw std::runtime_error("the record floor's read failed");
            if (n == 0)
                break;
            chunkUsed = 0, chunkFill = static_cast<size_t>(n);
        }
        // One segment: up to 10,240 bytes, taken across chunk boundaries.
        uint8_t head[10];
        size_t size = 0;
        if (used + sizeof head + CDIMAGESEGMENT_MAX > value.size())
            put();
        uint8_t *data = value.data() + used + sizeof head;
        while (size < CDIMAGESEGMENT_MAX) {
            if (chunkUsed == chunkFill) {
                const ssize_t n = ::read(in, chunk.data(), chunk.size());
                if (n <= 0)
                    break;
                chunkUsed = 0, chunkFill = static_cast<size_t>(n);
            }
            const size_t take = std::min(CDIMAGESEGMENT_MAX - size, chunkFill - chunkUsed);
            std::memcpy(data + size, chunk.data() + chunkUsed, take);
            size += take, chunkUsed += take;
        }
        const uint16_t signature = SIG_CD_IMAGESEGMENT, dataSize = static_cast<uint16_t>(size),
                       segSize = static_cast<uint16_t>((size + 1) & ~size_t{1});
        const uint32_t length = sizeof head + segSize;
        std::memcpy(head, &signature, 2), std::memcpy(head + 2, &length, 4);
        std::memcpy(head + 6, &dataSize, 2), std::memcpy(head + 8, &segSize, 2);
        std::memcpy(value.data() + used, head, sizeof head);
        used += length;
    }
    if (used > 2)
        put();
    phase("record floor: written");
    if (::fdatasync(store) != 0)
        throw std::runtime_error("the record floor's sync failed");
    phase("record floor: synced");
    chunkUsed = 0;
    for (const Stored &stored : values) {
        if (::pread(store, value.data(), stored.length, stored.at) != static_cast<ssize_t>(stored.length) ||
            FloorSum(value.data(), stored.length) != stored.crc)
            throw std::runtime_error("the record floor's value does not read back");
        for (size_t at = 2; at + 10 <= stored.length;) {
            uint32_t length = 0;
            uint16_t dataSize = 0;
            std::memcpy(&length, value.data() + at + 2, 4), std::memcpy(&dataSize, value.data() + at + 6, 2);
            for (size_t done = 0; done < dataSize;) {
                const size_t take = std::min<size_t>(dataSize - done, chunk.size() - chunkUsed);
                std::memcpy(chunk.data() + chunkUsed, value.data() + at + 10 + done, take);
                done += take, chunkUsed += take;
                if (chunkUsed == chunk.size()) {
                    if (::write(out, chunk.data(), chunkUsed) != static_cast<ssize_t>(chunkUsed))
                        throw std::runtime_error("the record floor's write out failed");
                    chunkUsed = 0;
                }
            }
            at += length;
        }
    }
    if (chunkUsed > 0 && ::write(out, chunk.data(), chunkUsed) != static_cast<ssize_t>(chunkUsed))
        throw std::runtime_error("the record floor's write out failed");
    phase("record floor: written out");
    ::close(in);
    ::close(store);
    ::close(out);
}

void BM_RecordFloorByHand(benchmark::State &state) {
    gRecordFloor = kvbench::Times();
    const kvbench::Times took = TimeFloor(state, "record-floor", RecordFloor);
    // The pictures' baseline: this run's time per round trip.
    const double iterations = static_cast<double>(state.iterations());
    gRecordFloor = {took.wall / iterations, took.cpu / iterations};
}

// One record floor by hand, timed, for a row that runs it beside each of
// its round trips: the floor and the round trip then meet the same load
// and the same state of the disk, which a floor timed minutes before does
// not.
kvbench::Times RecordFloorOnce() {
    const std::string stored = Out("record-floor-beside.bin"), exported = Out("record-floor-beside.JPG");
    const kvbench::Stopwatch watch;
    RecordFloor(Shared().source, stored, exported);
    const kvbench::Times took = watch.Elapsed();
    fs::remove(stored);
    CheckSameSize(exported);
    return took;
}

// The way the pictures are meant to follow: the same file attached to a
// note with the platform's own calls (its bytes streamed into the object
// file), the note stored, reopened and the file extracted.
void BM_AttachmentRoundTrip(benchmark::State &state) {
    Fixture &f = Shared();
    const DBHANDLE db = f.db.GetDatabaseBody()->GetDbHandle();
    const std::string extracted = Out("attachment.JPG");
    kvbench::Times took;
    double peak = 0;
    for (auto _ : state) {
        kvbench::ResetPeakMemory();
        const kvbench::Stopwatch watch;
        NOTEHANDLE note = NULLHANDLE;
        kvbench::Check(VDBNoteCreate(db, &note), "VDBNoteCreate");
        kvbench::Check(VDBNoteAttachFile(note, "$FILE", 5, f.source.c_str(), "picture.JPG", 0), "attach");
        kvbench::Check(VDBNoteUpdate(note, 0), "VDBNoteUpdate");
        NOTEID id = 0;
        kvbench::Check(VDBNoteGetInfo(note, NOTE_INFO_ID, &id), "VDBNoteGetInfo");
        kvbench::Check(VDBNoteClose(note), "VDBNoteClose");
        kvbench::Check(VDBNoteOpen(db, id, 0, &note), "VDBNoteOpen");
        BLOCKID item{}, value{};
        DWORD length = 0;
        kvbench::Check(VDBItemInfo(note, "$FILE", 5, &item, nullptr, &value, &length), "VDBItemInfo");
        kvbench::Check(VDBNoteExtractFile(note, item, extracted.c_str(), nullptr), "extract");
        kvbench::Check(VDBNoteClose(note), "VDBNoteClose");
        const kvbench::Times elapsed = watch.Elapsed();
        peak = std::max(peak, kvbench::PeakMemoryMB());
        took += elapsed;
        state.SetIterationTime(elapsed.wall);
        kvbench::Check(VDBNoteDelete(db, id, 0), "VDBNoteDelete");
        CheckSameSize(extracted);
    }
    Report(state, took, peak);
}

// Created from the file, saved, reopened, exported.
void BM_ImageResource(benchmark::State &state) {
    Fixture &f = Shared();
    kvbench::Times took;
    double peak = 0;
    int round = 0;
    kvbench::Times floor;
    for (auto _ : state) {
        floor += RecordFloorOnce();
        const std::string name = "Picture" + std::to_string(round++);
        kvbench::ResetPeakMemory();
        const kvbench::Stopwatch watch;
        const Phases phase;
        KVImageResource image;
        CheckKV(f.db.CreateImage(KVString(name.c_str()), KVString(f.source.c_str()), &image), "CreateImage");
        phase("created");
        CheckKV(image.Save(), "save");
        phase("saved");
        const NOTEID id = image.GetNoteID();
        CheckKV(image.Close(), "close");
        image = KVImageResource();
        phase("closed");
        KVImageResource again(f.db.GetDatabaseBody(), id);
        CheckKV(again.Open(), "reopen");
        phase("reopened");
        CheckKV(again.ExportImage(KVString(f.library.Directory().c_str()), KVString("exported.JPG")),
                "export");
        phase("exported");
        again = KVImageResource();
        phase("released");
        const kvbench::Times elapsed = watch.Elapsed();
        peak = std::max(peak, kvbench::PeakMemoryMB());
        took += elapsed;
        state.SetIterationTime(elapsed.wall);
        CheckSameSize(Out("exported.JPG"));
    }
    Report(state, took, peak, floor);
}

// A graphic built from the file in a document's Body, saved, the note
// reopened and the segments written out.
void BM_PictureInRichText(benchmark::State &state) {
    Fixture &f = Shared();
    kvbench::Times took;
    double peak = 0;
    kvbench::Times floor;
    for (auto _ : state) {
        floor += RecordFloorOnce();
        kvbench::ResetPeakMemory();
        const kvbench::Stopwatch watch;
        const Phases phase;
        NOTEID id = 0;
        {
            KVDocument doc;
            CheckKV(f.db.CreateDocument(&doc), "document");
            KVRichText body;
            CheckKV(doc.CreateItem(KVString("Body"), &body, 0, KVITEMOPTION_REFUSE_SAME_NAME), "Body");
            CDGRAPHIC record;
            KVImageResourceBody::SetGraphicRecordDefaults(&record);
            KVGraphic graphic(new KVGraphicBody(record));
            KVFile file{KVString(f.source.c_str())};
            CheckKV(file.Open(KVFILEOPENMODE_READ_BINARY), "open file");
            CheckKV(graphic.GetGraphicBody()->SetImageFrom(
                        kFileSize, KVGRAPHICTYPE_JPEG,
                        [&](char *buffer, uint32_t count) { return file.Read(count, buffer); }),
                    "picture");
            CheckKV(file.Close(), "close file");
            phase("graphic built");
            CheckKV(body.GetRTContainer().Append(graphic, nullptr), "append");
            phase("appended");
            CheckKV(body.Save(), "save item");
            phase("item saved");
            CheckKV(doc.Save(), "save");
            phase("note stored");
            id = doc.GetNoteID();
        }
        phase("released");
        {
            KVDocument doc(f.db.GetDatabaseBody(), id, 0);
            CheckKV(doc.Open(), "reopen");
            phase("reopened");
            KVItem item;
            CheckKV(doc.GetItem(KVString("Body"), &item), "Body");
            KVRichText body(item);
            KVRTObject found;
            CheckKV(body.GetRTContainer().GetRTBaseContainerBody()->FindFirst(KVRTTYPE_GRAPHIC, found),
                    "find");
            phase("graphic found");
            KVFile out{KVString(Out("extracted.JPG").c_str())};
            CheckKV(out.Open(KVFILEOPENMODE_CREATE_BINARY), "create file");
            CheckKV(KVWriteImageSegments(found.GetRTObjectBody(), &out), "extract");
            CheckKV(out.Close(), "close extracted");
            phase("written out");
        }
        phase("released");
        const kvbench::Times elapsed = watch.Elapsed();
        peak = std::max(peak, kvbench::PeakMemoryMB());
        took += elapsed;
        state.SetIterationTime(elapsed.wall);
        CheckSameSize(Out("extracted.JPG"));
    }
    Report(state, took, peak, floor);
}

BENCHMARK(BM_CopyWithCp)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DurableFloorByHand)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_RecordFloorByHand)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_AttachmentRoundTrip)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_ImageResource)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_PictureInRichText)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace
