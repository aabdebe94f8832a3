// The collection engine on real text: 100,000 documents made from the texts
// of the fortunes package (Subject: a fortune's first line; Cat: the name of
// its fortunes file), a view with two sorted columns, Cat categorised. Each
// figure next to its baseline or target, measured in the same run:
//   - building the view's index next to reading the same two values of
//     every document with a storage search and sorting them by ICU
//     collation keys in a std::vector (target: at most 2 times); the same
//     for the view over a database of its own where one document in four
//     is a response (to a document or to a response stored shortly before),
//     whose responses hang under their parents;
//   - reopening the built view (target: at most a twentieth of the build),
//     with the processor time the process spent on it (every thread);
//   - changing one document and updating an open collection (target: at
//     most a thousandth of the build);
//   - reading all entries in order with VIXReadEntries (the navigator's
//     read mask, no length pointer) next to scanning as many rows of a
//     sorted SQLite index and copying their summaries (target: at most 2
//     times), from the handle's tree and from the stored index's tables;
//   - one entry read from the tables in a call of its own (the first, and a
//     document at a random position) next to a hand-written SQLite lookup
//     of one row (target: well under a millisecond);
//   - the memory the open view takes (heap in use before and after the
//     open; target: under 64 MB);
//   - a document found by its position (category, then document) from the
//     stored index's counted tree, one query per level, at 25,000 and
//     50,000 documents of made-up values, next to the same position read
//     from the open view in memory (VIXReadEntries): the median of 1,000
//     positions and its growth per doubling (target for the tree: at most
//     1.2, as O(log n) pages give).
// Each side's figure is its best round.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sqlite3.h>
#include <time.h>
#include <unicode/ucol.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench_measure.h"
#include "bench_support.h"
#include "collection/handles.h"
#include "folio/nls.h"
#include "folio/ods.h"
#include "folio/vdb.h"
#include "folio/vix.h"
#include <unicode/ustring.h>

namespace {

namespace fs = std::filesystem;
using kvbench::Check;
using kvbench::Fortune;
using Clock = std::chrono::steady_clock;

constexpr int kDocuments = 100000;

double Seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

std::string Ombcs(const std::string &native) {
    std::string out(native.size() * 3 + 1, '\0');
    out.resize(OSTranslate(OS_TRANSLATE_NATIVE_TO_OMBCS, native.data(), WORD(native.size()), out.data(),
                           WORD(out.size())));
    return out;
}

std::string Bytes(const void *p, size_t n) {
    return std::string(static_cast<const char *>(p), n);
}

// Gives a note its "Cat" and "Subject" (texts in the platform's character
// set) and stores it, not waiting for the disk.
void PutCatSubject(NOTEHANDLE note, const std::string &cat, const std::string &subject) {
    Check(VDBItemAppend(note, ITEM_SUMMARY, "Cat", 3, DATATYPE_TEXT, cat.data(), DWORD(cat.size())),
          "append");
    Check(
        VDBItemAppend(note, ITEM_SUMMARY, "Subject", 7, DATATYPE_TEXT, subject.data(), DWORD(subject.size())),
        "append");
    Check(VDBNoteUpdate(note, UPDATE_NOCOMMIT), "VDBNoteUpdate");
}

class Corpus {
public:
    Corpus() : platform_("bench-collection") {
        fortunes_ = kvbench::ReadFortunes(false);
        if (fortunes_.empty())
            return;
        Check(VDBDbCreateExtended("fortunes.vdb", 0, FALSE, 0, 0, 0), "VDBDbCreateExtended");
        Check(VDBDbOpen("fortunes.vdb", &db_), "VDBDbOpen");
        for (int i = 0; i < kDocuments; ++i) {
            const Fortune &f = fortunes_[size_t(i) % fortunes_.size()];
            ids_.push_back(Store(0, f.category, f.subject + " #" + std::to_string(i)));
        }
        view_ = StoreView();
    }
    ~Corpus() {
        if (db_ != NULLHANDLE)
            VDBDbClose(db_);
        if (threadsDb_ != NULLHANDLE)
            VDBDbClose(threadsDb_);
    }
    bool Available() const { return !fortunes_.empty(); }
    DBHANDLE Db() const { return db_; }
    NOTEID View() const { return view_; }

    // The same documents and view in a database of their own, one document
    // in four a response to one of the eight stored before it (a response
    // among them as often as not): made at the first call.
    DBHANDLE ThreadsDb() {
        if (threadsDb_ != NULLHANDLE || fortunes_.empty())
            return threadsDb_;
        Check(VDBDbCreateExtended("fortunes-threads.vdb", 0, FALSE, 0, 0, 0), "VDBDbCreateExtended");
        Check(VDBDbOpen("fortunes-threads.vdb", &threadsDb_), "VDBDbOpen");
        std::vector<ORIGINATORID> stored;
        for (int i = 0; i < kDocuments; ++i) {
            const Fortune &f = fortunes_[size_t(i) % fortunes_.size()];
            NOTEHANDLE note = NULLHANDLE;
            Check(VDBNoteCreate(threadsDb_, &note), "VDBNoteCreate");
            if (i % 4 == 3) {
                const ORIGINATORID &parent = stored[size_t(i) - 1 - size_t(i) * 7 % 8];
                const WORD one = 1;
                const std::string ref = Bytes(&one, 2) + Bytes(&parent.File, sizeof parent.File) +
                                        Bytes(&parent.Note, sizeof parent.Note);
                Check(VDBItemAppend(note, ITEM_SUMMARY, "$REF", 4, DATATYPE_NOTEREF_LIST, ref.data(),
                                    DWORD(ref.size())),
                      "append");
            }
            PutCatSubject(note, Ombcs(f.category), Ombcs(f.subject + " #" + std::to_string(i)));
            NOTEID id = 0;
            VDBNoteGetInfo(note, NOTE_INFO_ID, &id);
            VDBNoteClose(note);
            ORIGINATORID oid{};
            Check(VDBDbGetNoteInfo(threadsDb_, id, &oid, nullptr, nullptr), "VDBDbGetNoteInfo");
            stored.push_back(oid);
        }
        threadsView_ = kvbench::StoreFortunesView(threadsDb_);
        return threadsDb_;
    }
    NOTEID ThreadsView() const { return threadsView_; }
    const std::vector<NOTEID> &IDs() const { return ids_; }
    const std::string &Directory() const { return platform_.Directory(); }

    NOTEID Store(NOTEID id, const std::string &category, const std::string &subject) {
        NOTEHANDLE note = NULLHANDLE;
        if (id == 0) {
            Check(VDBNoteCreate(db_, &note), "VDBNoteCreate");
        } else {
            Check(VDBNoteOpen(db_, id, 0, &note), "VDBNoteOpen");
            VDBItemDelete(note, "Cat", 3);
            VDBItemDelete(note, "Subject", 7);
        }
        PutCatSubject(note, Ombcs(category), Ombcs(subject));
        NOTEID stored = 0;
        VDBNoteGetInfo(note, NOTE_INFO_ID, &stored);
        VDBNoteClose(note);
        return stored;
    }

    double buildSeconds = 0;

private:
    // Cat categorised, Subject sorted; values from the documents' items.
    NOTEID StoreView() { return kvbench::StoreFortunesView(db_); }

    kvbench::Platform platform_;
    std::vector<Fortune> fortunes_;
    DBHANDLE db_ = NULLHANDLE;
    std::vector<NOTEID> ids_;
    NOTEID view_ = 0;
    DBHANDLE threadsDb_ = NULLHANDLE;
    NOTEID threadsView_ = 0;
};

Corpus &TheCorpus() {
    static Corpus corpus;
    return corpus;
}

bool Skip(benchmark::State &state, Corpus &corpus) {
    if (corpus.Available())
        return false;
    state.SkipWithError("the fortunes package is not installed (make bench installs it)");
    return true;
}

// The baseline of the build: the two values of every document from a
// storage search, collation keys, one sort.
struct Keyed {
    std::string key;
    NOTEID id;
};

STATUS Gather(void *param, const SEARCH_MATCH *match, const ITEM_TABLE *summary) {
    auto *rows = static_cast<std::vector<std::pair<NOTEID, std::string>> *>(param);
    char cat[256], subject[256];
    VDBGetSummaryValue(summary, "Cat", cat, sizeof cat);
    VDBGetSummaryValue(summary, "Subject", subject, sizeof subject);
    rows->push_back({match->NoteID, std::string(cat) + '\0' + subject});
    return NOERROR;
}

double DirectSort(DBHANDLE db) {
    const auto start = Clock::now();
    std::vector<std::pair<NOTEID, std::string>> rows;
    Check(VDBSearch(db, NULLHANDLE, nullptr, SEARCH_SUMMARY, NOTE_CLASS_DOCUMENT, nullptr, Gather,
                    &rows, nullptr),
          "VDBSearch");
    UErrorCode err = U_ZERO_ERROR;
    UCollator *coll = ucol_open("", &err);
    ucol_setStrength(coll, UCOL_PRIMARY);
    std::vector<Keyed> keyed;
    keyed.reserve(rows.size());
    std::vector<UChar> units(1024);
    std::vector<uint8_t> buffer(512);
    std::string native(1024, '\0');
    for (const auto &[id, values] : rows) {
        Keyed k{std::string(), id};
        const size_t split = values.find('\0');
        for (const std::string part : {values.substr(0, split), values.substr(split + 1)}) {
            const WORD bytes = OSTranslate(OS_TRANSLATE_OMBCS_TO_NATIVE, part.data(), WORD(part.size()),
                                           native.data(), WORD(native.size()));
            int32_t length = 0;
            UErrorCode e = U_ZERO_ERROR;
            u_strFromUTF8(units.data(), int32_t(units.size()), &length, native.data(), bytes, &e);
            const int32_t n =
                ucol_getSortKey(coll, units.data(), std::min<int32_t>(length, int32_t(units.size())),
                                buffer.data(), int32_t(buffer.size()));
            k.key.append(reinterpret_cast<const char *>(buffer.data()), size_t(std::min<int32_t>(n, 512)));
        }
        keyed.push_back(std::move(k));
    }
    std::sort(keyed.begin(), keyed.end(), [](const Keyed &a, const Keyed &b) { return a.key < b.key; });
    ucol_close(coll);
    benchmark::DoNotOptimize(keyed.data());
    return Seconds(start);
}

// Processor time of the whole process so far (every thread's), in seconds.
double ProcessSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// Wall seconds of one open of the view of db; *processor (when given)
// gets the processor seconds the process spent in it.
double Open(DBHANDLE db, NOTEID view, WORD flags, HCOLLECTION *coll, double *processor = nullptr) {
    const double cpuStart = ProcessSeconds();
    const auto start = Clock::now();
    Check(VIXOpenCollection(db, db, view, flags, 0, coll, nullptr, nullptr, nullptr, nullptr),
          "VIXOpenCollection");
    const double wall = Seconds(start);
    if (processor)
        *processor = ProcessSeconds() - cpuStart;
    return wall;
}
double Open(Corpus &corpus, WORD flags, HCOLLECTION *coll, double *processor = nullptr) {
    return Open(corpus.Db(), corpus.View(), flags, coll, processor);
}

// The best of the rounds' builds of the view of db, each next to a direct
// sort of the same values; answers the build's seconds.
double BuildNextToDirectSort(benchmark::State &state, DBHANDLE db, NOTEID view) {
    double ours = 1e9, direct = 1e9;
    for (auto _ : state) {
        direct = std::min(direct, DirectSort(db));
        HCOLLECTION coll = 0;
        ours = std::min(ours, Open(db, view, OPEN_REBUILD_INDEX, &coll));
        VIXCloseCollection(coll);
    }
    state.counters["build_ms"] = ours * 1000;
    state.counters["direct_sort_ms"] = direct * 1000;
    state.counters["ratio"] = ours / direct;
    state.counters["target_ratio"] = 2;
    return ours;
}

void BM_Build(benchmark::State &state) {
    Corpus &corpus = TheCorpus();
    if (Skip(state, corpus))
        return;
    corpus.buildSeconds = BuildNextToDirectSort(state, corpus.Db(), corpus.View());
}
BENCHMARK(BM_Build)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BuildWithResponses(benchmark::State &state) {
    Corpus &corpus = TheCorpus();
    if (Skip(state, corpus))
        return;
    const DBHANDLE db = corpus.ThreadsDb();
    BuildNextToDirectSort(state, db, corpus.ThreadsView());
}
BENCHMARK(BM_BuildWithResponses)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Reopen(benchmark::State &state) {
    Corpus &corpus = TheCorpus();
    if (Skip(state, corpus))
        return;
    double best = 1e9, bestProcessor = 1e9;
    for (auto _ : state) {
        HCOLLECTION coll = 0;
        double processor = 0;
        best = std::min(best, Open(corpus, 0, &coll, &processor));
        bestProcessor = std::min(bestProcessor, processor);
        VIXCloseCollection(coll);
    }
    state.counters["reopen_ms"] = best * 1000;
    state.counters["reopen_cpu_ms"] = bestProcessor * 1000;
    state.counters["build_ms"] = corpus.buildSeconds * 1000;
    state.counters["fraction_of_build"] = best / corpus.buildSeconds;
    state.counters["target_fraction"] = 1.0 / 20;
}
BENCHMARK(BM_Reopen)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_UpdateOne(benchmark::State &state) {
    Corpus &corpus = TheCorpus();
    if (Skip(state, corpus))
        return;
    HCOLLECTION coll = 0;
    Open(corpus, 0, &coll);
    double best = 1e9;
    int round = 0;
    for (auto _ : state) {
        corpus.Store(corpus.IDs()[size_t(round) * 7919 % corpus.IDs().size()], "changed",
                     "A changed subject " + std::to_string(round));
        ++round;
        const auto start = Clock::now();
        Check(VIXUpdateCollection(coll), "VIXUpdateCollection");
        best = std::min(best, Seconds(start));
    }
    VIXCloseCollection(coll);
    state.counters["update_ms"] = best * 1000;
    state.counters["fraction_of_build"] = best / corpus.buildSeconds;
    state.counters["target_fraction"] = 1.0 / 1000;
}
BENCHMARK(BM_UpdateOne)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

double MedianOf(std::vector<double> values) {
    std::nth_element(values.begin(), values.begin() + long(values.size() / 2), values.end());
    return values[values.size() / 2];
}

// Appends the note ID and summary of the bare table's row stmt stands on
// (SELECT note, summary) to buffer.
void AppendRow(sqlite3_stmt *stmt, std::string *buffer) {
    const DWORD id = DWORD(sqlite3_column_int64(stmt, 0));
    buffer->append(reinterpret_cast<const char *>(&id), 4);
    buffer->append(static_cast<const char *>(sqlite3_column_blob(stmt, 1)),
                   size_t(sqlite3_column_bytes(stmt, 1)));
}

// The baseline of the ordered read: a sorted SQLite index of as many rows,
// each row's summary copied into one buffer.
double ScanSorted(sqlite3 *db) {
    const auto start = Clock::now();
    sqlite3_stmt *stmt = nullptr;
    sqlite3_prepare_v2(db, "SELECT note, summary FROM rows ORDER BY key", -1, &stmt, nullptr);
    std::string buffer;
    while (sqlite3_step(stmt) == SQLITE_ROW)
        AppendRow(stmt, &buffer);
    sqlite3_finalize(stmt);
    benchmark::DoNotOptimize(buffer.data());
    return Seconds(start);
}

// Reads every entry of the open view in order with VIXReadEntries (the
// navigator's mask, one buffer, left in *buffer); answers the seconds.
double ReadEverything(HCOLLECTION coll, DWORD *entries, DHANDLE *buffer) {
    COLLECTIONPOSITION pos{};
    pos.MaxLevel = 31;
    const auto start = Clock::now();
    Check(VIXReadEntries(coll, &pos, NAVIGATE_NEXT, 1, NAVIGATE_NEXT, 0xFFFFFFFF, 0x8485, buffer, nullptr,
                         nullptr, entries, nullptr),
          "VIXReadEntries");
    return Seconds(start);
}

// The bare table the ordered reads are compared with: one row per entry of
// the view, keyed like the index, filled once from a whole reading of it
// (kept in the corpus's directory for every benchmark after).
sqlite3 *BareTable(Corpus &corpus, HCOLLECTION coll) {
    const std::string path = corpus.Directory() + "/bare.db";
    const bool made = fs::exists(path);
    sqlite3 *bare = nullptr;
    sqlite3_open(path.c_str(), &bare);
    if (made)
        return bare;
    sqlite3_exec(bare,
                 "PRAGMA journal_mode = WAL; CREATE TABLE rows (key BLOB, note INTEGER, summary BLOB); "
                 "CREATE INDEX rows_key ON rows (key); BEGIN",
                 nullptr, nullptr, nullptr);
    DWORD entries = 0;
    DHANDLE buffer = NULLHANDLE;
    ReadEverything(coll, &entries, &buffer);
    const char *p = static_cast<const char *>(OSLockObject(buffer));
    sqlite3_stmt *insert = nullptr;
    sqlite3_prepare_v2(bare, "INSERT INTO rows VALUES (?, ?, ?)", -1, &insert, nullptr);
    for (DWORD i = 0; i < entries; ++i) {
        DWORD id;
        std::memcpy(&id, p, 4);
        WORD length;
        std::memcpy(&length, p + 10, 2);
        const std::string key = std::to_string(1000000 + i * 7 % entries);
        sqlite3_bind_blob(insert, 1, key.data(), int(key.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int64(insert, 2, id);
        sqlite3_bind_blob(insert, 3, p + 10, length, SQLITE_TRANSIENT);
        sqlite3_step(insert);
        sqlite3_reset(insert);
        p += 10 + length;
    }
    sqlite3_finalize(insert);
    sqlite3_exec(bare, "COMMIT", nullptr, nullptr, nullptr);
    OSUnlockObject(buffer);
    OSMemFree(buffer);
    return bare;
}

// Every entry read in order, from the handle's tree in memory or (tables)
// from the stored index's tables, next to the sorted scan of the bare table.
void ReadAll(benchmark::State &state, bool tables) {
    Corpus &corpus = TheCorpus();
    if (Skip(state, corpus))
        return;
    HCOLLECTION coll = 0;
    Open(corpus, 0, &coll);
    sqlite3 *bare = BareTable(corpus, coll);
    const size_t threshold = tables ? folio::collection::SetTableReadThreshold(0, 0) : 0;
    double ours = 1e9, scan = 1e9;
    DWORD entries = 0;
    for (auto _ : state) {
        DHANDLE buffer = NULLHANDLE;
        const size_t served = folio::collection::TableReads();
        ours = std::min(ours, ReadEverything(coll, &entries, &buffer));
        if (tables && folio::collection::TableReads() != served + 1)
            state.SkipWithError("the tables did not answer the reading");
        OSMemFree(buffer);
        scan = std::min(scan, ScanSorted(bare));
    }
    if (tables)
        folio::collection::SetTableReadThreshold(threshold, threshold);
    sqlite3_close(bare);
    VIXCloseCollection(coll);
    state.counters["entries"] = entries;
    state.counters["read_ms"] = ours * 1000;
    state.counters["sorted_scan_ms"] = scan * 1000;
    state.counters["ratio"] = ours / scan;
    state.counters["target_ratio"] = 2;
}

void BM_ReadAll(benchmark::State &state) { ReadAll(state, false); }
BENCHMARK(BM_ReadAll)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same reading from the stored index's tables (the path a handle that
// holds no whole reading will take).
void BM_ReadAllFromTables(benchmark::State &state) { ReadAll(state, true); }
BENCHMARK(BM_ReadAllFromTables)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// One entry read from the stored index's tables, each read a call of its
// own as a navigator makes it: the first entry (position 0, one step
// forward), and a document at a random position (category, then document:
// NAVIGATE_CURRENT), next to a hand-written lookup of one row of the bare
// table (the first in key order, and one by its key; each statement
// prepared, stepped and finalised per call). The median of 500 of each.
void BM_OneEntryFromTables(benchmark::State &state) {
    Corpus &corpus = TheCorpus();
    if (Skip(state, corpus))
        return;
    HCOLLECTION coll = 0;
    Open(corpus, 0, &coll);
    sqlite3 *bare = BareTable(corpus, coll);
    // The documents under each top category, for random positions.
    std::vector<DWORD> perCategory;
    {
        DHANDLE buffer = NULLHANDLE;
        DWORD returned = 0;
        COLLECTIONPOSITION pos{};
        pos.EntryNumber[0] = 1;
        pos.MaxLevel = 0;
        Check(VIXReadEntries(coll, &pos, NAVIGATE_NEXT_PEER, 0, NAVIGATE_NEXT_PEER, 0xFFFFFFFF,
                             READ_MASK_INDEXCHILDREN, &buffer, nullptr, nullptr, &returned, nullptr),
              "VIXReadEntries");
        perCategory.resize(returned);
        if (returned != 0) {
            std::memcpy(perCategory.data(), OSLockObject(buffer), returned * sizeof(DWORD));
            OSUnlockObject(buffer);
        }
        if (buffer != NULLHANDLE)
            OSMemFree(buffer);
    }
    if (perCategory.empty()) {
        state.SkipWithError("no entry at the top");
        return;
    }
    const size_t threshold = folio::collection::SetTableReadThreshold(0, 0);
    std::vector<double> first, positioned, handFirst, handKey;
    std::mt19937 random(20261217);
    for (auto _ : state) {
        const size_t served = folio::collection::TableReads();
        for (int i = 0; i < 500; ++i) {
            DHANDLE buffer = NULLHANDLE;
            DWORD returned = 0;
            COLLECTIONPOSITION pos{};
            pos.MaxLevel = 31;
            auto start = Clock::now();
            Check(VIXReadEntries(coll, &pos, NAVIGATE_NEXT, 1, NAVIGATE_NEXT, 1, 0x8485, &buffer, nullptr,
                                 nullptr, &returned, nullptr),
                  "VIXReadEntries");
            first.push_back(Seconds(start));
            OSMemFree(buffer);

            const DWORD category = DWORD(random() % perCategory.size());
            pos = COLLECTIONPOSITION{};
            pos.Level = 1;
            pos.MaxLevel = 31;
            pos.EntryNumber[0] = category + 1;
            pos.EntryNumber[1] = DWORD(random() % std::max<DWORD>(perCategory[category], 1)) + 1;
            buffer = NULLHANDLE;
            start = Clock::now();
            Check(VIXReadEntries(coll, &pos, NAVIGATE_CURRENT, 0, NAVIGATE_CURRENT, 1, 0x8485, &buffer,
                                 nullptr, nullptr, &returned, nullptr),
                  "VIXReadEntries");
            positioned.push_back(Seconds(start));
            if (buffer != NULLHANDLE)
                OSMemFree(buffer);

            const std::string key = std::to_string(1000000 + random() % 100000);
            for (const bool byKey : {false, true}) {
                start = Clock::now();
                sqlite3_stmt *stmt = nullptr;
                sqlite3_prepare_v2(bare,
                                   byKey ? "SELECT note, summary FROM rows WHERE key = ?"
                                         : "SELECT note, summary FROM rows ORDER BY key LIMIT 1",
                                   -1, &stmt, nullptr);
                if (byKey)
                    sqlite3_bind_blob(stmt, 1, key.data(), int(key.size()), SQLITE_STATIC);
                std::string row;
                if (sqlite3_step(stmt) == SQLITE_ROW)
                    AppendRow(stmt, &row);
                sqlite3_finalize(stmt);
                benchmark::DoNotOptimize(row.data());
                (byKey ? handKey : handFirst).push_back(Seconds(start));
            }
        }
        if (folio::collection::TableReads() != served + 1000)
            state.SkipWithError("the tables did not answer every read");
    }
    folio::collection::SetTableReadThreshold(threshold, threshold);
    sqlite3_close(bare);
    VIXCloseCollection(coll);
    state.counters["first_entry_us"] = MedianOf(first) * 1e6;
    state.counters["position_us"] = MedianOf(positioned) * 1e6;
    state.counters["hand_first_us"] = MedianOf(handFirst) * 1e6;
    state.counters["hand_key_us"] = MedianOf(handKey) * 1e6;
    state.counters["first_ratio"] = MedianOf(first) / MedianOf(handFirst);
    state.counters["position_ratio"] = MedianOf(positioned) / MedianOf(handKey);
    state.counters["target_us"] = 1000;
}
BENCHMARK(BM_OneEntryFromTables)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MemoryOpen(benchmark::State &state) {
    Corpus &corpus = TheCorpus();
    if (Skip(state, corpus))
        return;
    for (auto _ : state) {
        // Heap in use before and after the open (nothing else holds the
        // view's rows: the other benchmarks closed their collections).
        const size_t before = mallinfo2().uordblks;
        HCOLLECTION coll = 0;
        Open(corpus, 0, &coll);
        const size_t after = mallinfo2().uordblks;
        state.counters["view_open_MB"] = double(after - before) / (1024 * 1024);
        state.counters["process_peak_MB"] = kvbench::PeakMemoryMB();
        state.counters["target_MB"] = 64;
        VIXCloseCollection(coll);
    }
}
BENCHMARK(BM_MemoryOpen)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Positions read from the counted tree at n and 2n documents, beside the
// open view in memory. The two sizes are read in turn, one position of each
// per round, so that both meet the machine in the same state: measured one
// after the other, a change of the machine's load between them moved the
// growth more than the tree did. Each read is timed by the wall clock and
// by the thread's processor time (which leaves out the time the thread
// waited for a processor).
struct PositionTimes {
    double tree = 0, memory = 0, treeCpu = 0; // medians, seconds
};


// One view of made-up values in 40 categories over a file of its own.
class PositionView {
public:
    // Each repetition makes its file anew: one left by the repetition
    // before (or by a run that stopped) is deleted first.
    PositionView(const std::string &file, int documents) : file_(file), perCategory_(DWORD(documents / 40)) {
        VDBDbDelete(file.c_str());
        Check(VDBDbCreateExtended(file.c_str(), 0, FALSE, 0, 0, 0), "VDBDbCreateExtended");
        Check(VDBDbOpen(file.c_str(), &db_), "VDBDbOpen");
        for (int i = 0; i < documents; ++i) {
            NOTEHANDLE note = NULLHANDLE;
            Check(VDBNoteCreate(db_, &note), "VDBNoteCreate");
            PutCatSubject(note, "category " + std::to_string(i % 40), "subject " + std::to_string(i));
            VDBNoteClose(note);
        }
        const NOTEID view = kvbench::StoreFortunesView(db_);
        Check(VIXOpenCollection(db_, db_, view, 0, 0, &coll_, nullptr, nullptr, nullptr, nullptr),
              "VIXOpenCollection");
    }
    ~PositionView() {
        VIXCloseCollection(coll_);
        VDBDbClose(db_);
        VDBDbDelete(file_.c_str());
    }
    PositionView(const PositionView &) = delete;
    PositionView &operator=(const PositionView &) = delete;

    // One random position, found from the counted tree (one call per
    // level: category, then document) and read from the view in memory.
    void ReadOne(std::mt19937 &random) {
        const DWORD category = DWORD(random() % 40), document = DWORD(random() % perCategory_);
        const kvbench::Stopwatch watch;
        folio::collection::Siblings top, below;
        Check(folio::collection::ReadStoredSiblings(coll_, 0, {}, {}, category, &top), "ReadStoredSiblings");
        Check(folio::collection::ReadStoredSiblings(coll_, 1, top.place, {}, document, &below),
              "ReadStoredSiblings");
        const kvbench::Times took = watch.Elapsed();
        tree_.push_back(took.wall);
        treeCpu_.push_back(took.cpu);
        COLLECTIONPOSITION pos{};
        pos.Level = 1;
        pos.MaxLevel = 31;
        pos.EntryNumber[0] = category + 1;
        pos.EntryNumber[1] = document + 1;
        DHANDLE buffer = NULLHANDLE;
        DWORD returned = 0;
        const auto start = Clock::now();
        Check(VIXReadEntries(coll_, &pos, NAVIGATE_CURRENT, 0, NAVIGATE_CURRENT, 1, READ_MASK_NOTEID, &buffer,
                             nullptr, nullptr, &returned, nullptr),
              "VIXReadEntries");
        memory_.push_back(Seconds(start));
        if (buffer != NULLHANDLE)
            OSMemFree(buffer);
    }
    PositionTimes Times() const { return {MedianOf(tree_), MedianOf(memory_), MedianOf(treeCpu_)}; }

private:
    std::string file_;
    DBHANDLE db_ = NULLHANDLE;
    HCOLLECTION coll_ = 0;
    DWORD perCategory_;
    std::vector<double> tree_, memory_, treeCpu_;
};

void BM_PositionsGrowth(benchmark::State &state) {
    TheCorpus(); // the platform
    PositionTimes small, large;
    for (auto _ : state) {
        PositionView smallView("positions-25000.vdb", 25000), largeView("positions-50000.vdb", 50000);
        std::mt19937 random(20261217);
        for (int i = 0; i < 1000; ++i) {
            smallView.ReadOne(random);
            largeView.ReadOne(random);
        }
        small = smallView.Times();
        large = largeView.Times();
    }
    state.counters["tree_us_25k"] = small.tree * 1e6;
    state.counters["tree_us_50k"] = large.tree * 1e6;
    state.counters["tree_growth"] = large.tree / small.tree;
    state.counters["tree_cpu_us_25k"] = small.treeCpu * 1e6;
    state.counters["tree_cpu_us_50k"] = large.treeCpu * 1e6;
    state.counters["tree_cpu_growth"] = large.treeCpu / small.treeCpu;
    state.counters["target_growth"] = 1.2;
    state.counters["memory_us_25k"] = small.memory * 1e6;
    state.counters["memory_us_50k"] = large.memory * 1e6;
    state.counters["memory_growth"] = large.memory / small.memory;
}
BENCHMARK(BM_PositionsGrowth)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
