// How the library holds up where a user with a large database meets it: a
// database of 100,000, 1,000,000 and 4,000,000 documents (each a form,
// a category, a subject, a number and a rich-text body of 1 to 2 KB of the
// fortunes texts, each saved 16 times before, or as often as SCALE_SAVES
// says), and through the library's public API:
//   - a view categorised by "Cat" and sorted by "Subject": its first open
//     (the index built), its open again in a new process, a walk of every
//     entry with a navigator, 1,000 finds by key, its open after one more
//     document;
//   - replication of 10,000 documents changed since the last exchange
//     between the same two replicas;
//   - a formula search selecting 1% of the documents.
// Beside them, the same work done by hand with SQLite on the same file: a
// walk of the view's stored rows in key order, a lookup of a row by the
// index on its note ID, a scan of every "Number" item selecting the same 1%,
// the changed documents' rows written over the replica's.
//
// Every operation runs in a child process of its own (fork, before the
// platform is started in it): the child starts the library, opens what the
// operation needs, gives back what the allocator holds free (malloc_trim),
// resets its peak resident memory (5 into /proc/self/clear_refs), runs the
// operation alone under a stopwatch and reads its peak resident memory
// (VmHWM of /proc/self/status) after it; the figures come back through a
// pipe. So a peak is the operation's (with the process's code, libraries
// and what was open before it, some 20 MB), not what an earlier operation
// left behind, and a reopen in a new process is one.
//
// The databases are made once per size and kept under build/scale/<size>/
// (reused by later runs: making them takes some 9 minutes at 100,000
// documents on a busy machine with 16 saves a document, each save one
// transaction, about a minute with SCALE_SAVES=1, and grows with the
// documents); each run works on copies of them in build/scale/run/,
// which is the platform's data directory (the pair of replicas is moved
// there and back instead: see "The pair of replicas"). The largest size is
// SCALE_MAX_DOCUMENTS (default 4,000,000): below 1,000,000 the sizes are
// 100,000 and its doublings up to it (a short run: 100,000, 200,000 and
// 400,000), else 100,000, 1,000,000 and 4,000,000 up to it. SCALE_DIR moves
// build/scale. At the end the program prints the table of docs/benchmarks.md
// ("Scale") and writes it to build/scale/table.md: every figure (the median
// of the runs when --benchmark_repetitions asks for several), the growth per
// doubling against its target and the absolute targets.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_library.h"
#include "bench_measure.h"
#include "bench_support.h"
#include "collection/handles.h"
#include "folio/compound.h"
#include "folio/idtable.h"
#include "folio/vix.h"
#include "kvapi/kvapi.h"

namespace {

namespace fs = std::filesystem;
using kvbench::Check;

constexpr int kChanged = 10000; // documents changed in the source before a replication
constexpr int kFinds = 1000;    // finds by key
const char kViewName[] = "Scale";

void CheckKV(KVSTATUS status, const char *what) {
    if (status != KVNOERROR)
        throw KVSTATUS(status);
    (void)what;
}

// ---- Where things are ---------------------------------------------------------

std::string ScaleDirectory() {
    const char *dir = getenv("SCALE_DIR");
    return fs::absolute(dir != nullptr && *dir != '\0' ? dir : "build/scale").string();
}
std::string RunDirectory() {
    return ScaleDirectory() + "/run";
}
std::string KeptDirectory(int size) {
    return ScaleDirectory() + "/" + std::to_string(size);
}

std::vector<int> Sizes() {
    const char *max = getenv("SCALE_MAX_DOCUMENTS");
    const long largest = max != nullptr && *max != '\0' ? std::atol(max) : 4000000;
    if (largest < 100000) // a trial of the program itself: half the size and the size
        return {int(largest / 2), int(largest)};
    std::vector<int> sizes{100000};
    if (largest < 1000000) {
        for (long size = 200000; size <= largest; size *= 2)
            sizes.push_back(int(size));
    } else {
        for (int size : {1000000, 4000000})
            if (size <= largest)
                sizes.push_back(size);
    }
    return sizes;
}

// ---- The documents -----------------------------------------------------------

// The fortunes texts (every byte outside printable ASCII a space), each
// with its file's name; the category and subject of document i, and its
// body: fortunes from the i-th on, 1,024 to 2,047 bytes.
class Texts {
public:
    Texts() {
        for (const fs::path &file : kvbench::FortuneFiles()) {
            std::ifstream in(file);
            std::string line, text;
            auto keep = [&] {
                if (!text.empty())
                    texts_.push_back({file.filename().string(), text});
                text.clear();
            };
            while (std::getline(in, line)) {
                if (line == "%") {
                    keep();
                    continue;
                }
                for (char &c : line)
                    c = (c >= 32 && c < 127) ? c : ' ';
                if (!text.empty())
                    text += '\n';
                text += line;
            }
            keep();
        }
    }
    bool Empty() const { return texts_.empty(); }
    const std::string &Category(int i) const { return At(i).first; }
    std::string Subject(int i) const {
        const std::string &text = At(i).second;
        return text.substr(0, std::min(text.find('\n'), size_t(60))) + " #" + std::to_string(i);
    }
    std::string Body(int i) const {
        const size_t length = 1024 + size_t(i) * 7919 % 1024;
        std::string body;
        for (int k = 0; body.size() < length; ++k)
            body += At(i + k * 131).second + "\n";
        body.resize(length);
        return body;
    }

private:
    const std::pair<std::string, std::string> &At(int i) const { return texts_[size_t(i) % texts_.size()]; }
    std::vector<std::pair<std::string, std::string>> texts_;
};

const Texts &TheTexts() {
    static const Texts texts;
    return texts;
}

void AppendText(NOTEHANDLE note, const char *name, const std::string &text) {
    Check(VDBItemAppend(note, ITEM_SUMMARY, name, WORD(std::strlen(name)), DATATYPE_TEXT, text.data(),
                        DWORD(text.size())),
          "VDBItemAppend");
}

void SetNumber(NOTEHANDLE note, const char *name, double value) {
    VDBItemDelete(note, name, WORD(std::strlen(name)));
    Check(VDBItemAppend(note, ITEM_SUMMARY, name, WORD(std::strlen(name)), DATATYPE_NUMBER, &value,
                        sizeof value),
          "VDBItemAppend");
}

// Saves of every document before the measurements: SCALE_SAVES, 16 by
// default (the replication rows are stated for documents saved 16 times;
// 1 makes the files as a bulk load writes them, for the view rows alone).
int SavesPerDocument() {
    const char *saves = getenv("SCALE_SAVES");
    const long n = saves != nullptr && *saves != '\0' ? std::atol(saves) : 16;
    return int(std::max(1L, std::min(n, 1000L)));
}

// Document i, saved SavesPerDocument() times: made with all its fields, the
// rich-text body added at the last save.
void WriteDocument(DBHANDLE db, int i) {
    const Texts &texts = TheTexts();
    const int saves = SavesPerDocument();
    NOTEHANDLE note = NULLHANDLE;
    Check(VDBNoteCreate(db, &note), "VDBNoteCreate");
    AppendText(note, "Form", "Memo");
    AppendText(note, "Cat", texts.Category(i));
    AppendText(note, "Subject", texts.Subject(i));
    SetNumber(note, "Number", i);
    for (int save = 1; save <= saves; ++save) {
        SetNumber(note, "Saves", save);
        if (save == saves) {
            DHANDLE context = NULLHANDLE;
            Check(CompoundTextCreate(note, "Body", &context), "CompoundTextCreate");
            COMPOUNDSTYLE style;
            CompoundTextInitStyle(&style);
            DWORD styleID = 0;
            Check(CompoundTextDefineStyle(context, "Normal", &style, &styleID), "CompoundTextDefineStyle");
            const std::string body = texts.Body(i);
            Check(CompoundTextAddParagraphExt(context, styleID, 0, body.data(), DWORD(body.size()), "\n"),
                  "CompoundTextAddParagraphExt");
            Check(CompoundTextClose(context, nullptr, nullptr, nullptr, 0), "CompoundTextClose");
        }
        Check(VDBNoteUpdate(note, UPDATE_NOCOMMIT), "VDBNoteUpdate");
    }
    Check(VDBNoteClose(note), "VDBNoteClose");
}

// ---- Child processes ---------------------------------------------------------------

struct Figures {
    double wall = 0, cpu = 0; // seconds
    double peakMB = 0;        // VmHWM after the reset, in MB
    double value = 0;         // what the operation counts (entries, median find, documents found)
    uint32_t status = 0;      // 0, or the status that ended it
    char message[160] = {};
};

// In a child: the library started on the run directory, work(figures)
// run, the figures written to fd. work times and weighs its operation with
// Measured.
void RunChild(int fd, const std::function<void(Figures &)> &work) {
    Figures figures;
    try {
        setenv("FOLIO_INI", (RunDirectory() + "/folio.ini").c_str(), 1);
        KVFolioSession session;
        CheckKV(session.Init(0, nullptr), "Init");
        try {
            work(figures);
        } catch (KVSTATUS status) {
            figures.status = status;
        } catch (const std::exception &e) {
            figures.status = 1;
            std::snprintf(figures.message, sizeof figures.message, "%s", e.what());
        }
        session.Term(0);
    } catch (KVSTATUS status) {
        figures.status = status;
    } catch (const std::exception &e) {
        figures.status = 1;
        std::snprintf(figures.message, sizeof figures.message, "%s", e.what());
    }
    if (write(fd, &figures, sizeof figures) != ssize_t(sizeof figures))
        _exit(2);
    _exit(0);
}

Figures InChild(const std::function<void(Figures &)> &work) {
    int pipes[2];
    if (pipe(pipes) != 0)
        throw std::runtime_error("pipe failed");
    std::cout.flush();
    const pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        close(pipes[0]);
        RunChild(pipes[1], work);
    }
    close(pipes[1]);
    Figures figures;
    const ssize_t got = read(pipes[0], &figures, sizeof figures);
    close(pipes[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (got != ssize_t(sizeof figures)) {
        figures = Figures();
        figures.status = 1;
        std::snprintf(figures.message, sizeof figures.message,
                      "the child ended without figures (wait status %d)", status);
    }
    return figures;
}

// Times and weighs operation alone (inside a child).
void Measured(Figures &figures, const std::function<void()> &operation) {
    malloc_trim(0);
    kvbench::ResetPeakMemory();
    const kvbench::Stopwatch watch;
    operation();
    const kvbench::Times took = watch.Elapsed();
    figures.wall = took.wall;
    figures.cpu = took.cpu;
    figures.peakMB = kvbench::PeakMemoryMB();
}

// ---- The kept databases ------------------------------------------------------------

void CopyDatabase(const std::string &from, const std::string &to) {
    for (const char *suffix : {"", "-objects"}) {
        std::error_code ignored;
        fs::remove(to + suffix, ignored);
        fs::remove(to + suffix + "-wal", ignored);
        fs::remove(to + suffix + "-shm", ignored);
        if (fs::exists(from + suffix))
            fs::copy_file(from + suffix, to + suffix, fs::copy_options::overwrite_existing);
    }
}

void RemoveDatabase(const std::string &path) {
    for (const char *suffix : {"", "-objects"})
        for (const char *log : {"", "-wal", "-shm", "-journal"}) {
            std::error_code ignored;
            fs::remove(path + suffix + log, ignored);
        }
}

void FreshRunDirectory() {
    fs::create_directories(RunDirectory());
    for (const auto &entry : fs::directory_iterator(RunDirectory()))
        if (entry.path().filename() != "folio.ini") {
            std::error_code ignored;
            fs::remove_all(entry.path(), ignored);
        }
    std::ofstream(RunDirectory() + "/folio.ini") << "UserName=CN=Bench/O=Example\n";
}

// Made in the run directory, then moved to build/scale/<size>/: base.vdb
// (the documents and the view, its index never built).
// The marker beside them names how they were made, so that files made with
// another number of saves are made again, their pair with them.
std::string MadeAs(int size) {
    return std::to_string(size) + " documents, each saved " + std::to_string(SavesPerDocument()) + " times\n";
}

void MakeDatabases(int size) {
    const std::string kept = KeptDirectory(size);
    std::stringstream marker;
    marker << std::ifstream(kept + "/complete").rdbuf();
    if (marker.str() == MadeAs(size))
        return;
    std::cerr << "making the databases of " << size << " documents in " << kept << "\n";
    for (const char *stale : {"complete", "pair"}) {
        std::error_code ignored;
        fs::remove(kept + "/" + stale, ignored);
    }
    fs::create_directories(kept);
    FreshRunDirectory();
    const Figures made = InChild([&](Figures &) {
        Check(VDBDbCreateExtended("base.vdb", 0, TRUE, 0, 0, 0), "VDBDbCreateExtended");
        {
            DBHANDLE db = NULLHANDLE;
            Check(VDBDbOpen("base.vdb", &db), "VDBDbOpen");
            const kvbench::Stopwatch watch;
            const int every = std::max(10000, size / 20);
            for (int i = 0; i < size; ++i) {
                WriteDocument(db, i);
                if ((i + 1) % every == 0)
                    std::cerr << "  " << i + 1 << " documents in " << int(watch.Elapsed().wall) << " s\n";
            }
            Check(VDBDbClose(db), "VDBDbClose");
        }
        KVFolioSession &session = *KVGetSession();
        KVDatabase db;
        CheckKV(session.GetDatabase("base.vdb", &db, ""), "GetDatabase");
        CheckKV(db.Open(), "Open");
        kvbench::CreateCategorisedView(db, kViewName);
        db.Close();
    });
    if (made.status != 0)
        throw std::runtime_error("making the databases failed: status " + std::to_string(made.status) + " " +
                                 made.message);
    // Moved, not copied: the run directory's file goes anyway.
    RemoveDatabase(kept + "/base.vdb");
    for (const char *suffix : {"", "-objects"})
        if (fs::exists(RunDirectory() + "/base.vdb" + suffix))
            fs::rename(RunDirectory() + "/base.vdb" + suffix, kept + "/base.vdb" + suffix);
    RemoveDatabase(RunDirectory() + "/base.vdb");
    std::ofstream(kept + "/complete") << MadeAs(size);
}

// ---- The pair of replicas -------------------------------------------------------------
//
// A replication from the last one between the same two files: the receiving
// file remembers how far an exchange went per sending file, and names a file
// by its device and inode, so the pair is never copied but moved (renamed)
// between build/scale/<size>/ and the run directory. Made once per size: a
// replica of base.vdb, base.vdb copied as the source, and a whole exchange
// between them. Each run then saves kChanged documents of the source once
// more (not timed) and replicates them; the pair stays exchanged up to the
// run, ready for the next.

// The pair's files moved into the run directory (in) or back.
void MovePair(int size, bool in) {
    for (const char *name : {"source.vdb", "replica.vdb"})
        for (const char *suffix : {"", "-objects"}) {
            const std::string kept = KeptDirectory(size) + "/pair-" + name + suffix;
            const std::string run = RunDirectory() + "/" + name + suffix;
            const std::string &from = in ? kept : run, &to = in ? run : kept;
            if (fs::exists(from))
                fs::rename(from, to);
        }
}

void ReplicateSource(KVReplicationStatistics *stats) {
    KVReplicationOptions options;
    KVText files;
    CheckKV(files.Append(KVString("source.vdb")), "Append");
    CheckKV(options.SetFileList(files), "SetFileList");
    CheckKV(KVGetSession()->Replicate("", options, stats), "Replicate");
}

void MakePair(int size) {
    const std::string kept = KeptDirectory(size);
    if (fs::exists(kept + "/pair") && fs::exists(kept + "/pair-source.vdb") &&
        fs::exists(kept + "/pair-replica.vdb"))
        return;
    std::cerr << "making the pair of replicas of " << size << " documents in " << kept << "\n";
    FreshRunDirectory();
    CopyDatabase(kept + "/base.vdb", RunDirectory() + "/source.vdb");
    const Figures made = InChild([](Figures &) {
        DBHANDLE replica = NULLHANDLE;
        Check(VDBDbCreateAndCopy("source.vdb", "replica.vdb", NOTE_CLASS_ALL, 0,
                                 DBCOPY_REPLICA | DBCOPY_NO_FULLTEXT, &replica),
              "VDBDbCreateAndCopy");
        Check(VDBDbClose(replica), "VDBDbClose");
        ReplicateSource(nullptr); // the earlier exchange: a whole comparison
    });
    if (made.status != 0)
        throw std::runtime_error("making the pair failed: status " + std::to_string(made.status) + " " +
                                 made.message);
    MovePair(size, false);
    std::ofstream(kept + "/pair") << size << "\n";
}

// The size whose pair is in the run directory with its changes not yet
// replicated (0: none).
int &PairPlaced() {
    static int placed = 0;
    return placed;
}

// The pair of size in the run directory (alone: the view's copy shares its
// replica ID), kChanged documents of the source saved once more since the
// pair's last exchange.
void PlacePair(int size) {
    if (PairPlaced() == size)
        return;
    MakeDatabases(size);
    MakePair(size);
    FreshRunDirectory();
    MovePair(size, true);
    PairPlaced() = size;
    const Figures changed = InChild([](Figures &) {
        DBHANDLE db = NULLHANDLE;
        Check(VDBDbOpen("source.vdb", &db), "VDBDbOpen");
        const std::vector<NOTEID> ids = kvbench::NoteIDs(db, NOTE_CLASS_DOCUMENT);
        const size_t step = std::max<size_t>(1, ids.size() / kChanged);
        for (size_t i = 0, n = 0; i < ids.size() && n < size_t(kChanged); i += step, ++n) {
            NOTEHANDLE note = NULLHANDLE;
            Check(VDBNoteOpen(db, ids[i], 0, &note), "VDBNoteOpen");
            SetNumber(note, "Saves", SavesPerDocument() + 1);
            Check(VDBNoteUpdate(note, UPDATE_NOCOMMIT), "VDBNoteUpdate");
            Check(VDBNoteClose(note), "VDBNoteClose");
        }
        Check(VDBDbClose(db), "VDBDbClose");
    });
    if (changed.status != 0)
        throw std::runtime_error("changing the source failed: status " + std::to_string(changed.status) +
                                 " " + changed.message);
}

// The pair back in build/scale/<size>/, exchanged up to the run.
void PutPairBack(int size) {
    MovePair(size, false);
    PairPlaced() = 0;
}

// ---- The results and the table ------------------------------------------------------

template <typename T> using ByOperationAndSize = std::map<std::string, std::map<int, T>>;

// Each operation's runs by size (one per repetition).
ByOperationAndSize<std::vector<Figures>> &Runs() {
    static ByOperationAndSize<std::vector<Figures>> runs;
    return runs;
}

// Each operation's figures by size: of several runs, the median of each
// figure; a run that failed or was refused stands for them all.
ByOperationAndSize<Figures> &Results() {
    static ByOperationAndSize<Figures> results;
    return results;
}

void CombineRuns() {
    for (const auto &[operation, bySize] : Runs())
        for (const auto &[size, runs] : bySize) {
            Figures combined = runs.front();
            const auto failed =
                std::find_if(runs.begin(), runs.end(), [](const Figures &f) { return f.status != 0; });
            if (failed != runs.end()) {
                combined = *failed;
            } else {
                auto median = [&](double Figures::*field) {
                    std::vector<double> values;
                    for (const Figures &f : runs)
                        values.push_back(f.*field);
                    std::sort(values.begin(), values.end());
                    return values[(values.size() - 1) / 2];
                };
                combined.wall = median(&Figures::wall);
                combined.cpu = median(&Figures::cpu);
                combined.peakMB = median(&Figures::peakMB);
                combined.value = median(&Figures::value);
            }
            Results()[operation][size] = combined;
        }
}

void Report(benchmark::State &state, const char *operation, const Figures &figures) {
    Runs()[operation][int(state.range(0))].push_back(figures);
    if (figures.status != 0) {
        char text[64];
        std::snprintf(text, sizeof text, "status 0x%X", figures.status);
        state.SkipWithError(text);
        return;
    }
    state.SetIterationTime(std::max(figures.wall, 1e-9));
    state.counters["seconds"] = figures.wall;
    state.counters["cpu_seconds"] = figures.cpu;
    state.counters["peak_mb"] = figures.peakMB;
    state.counters["value"] = figures.value;
}

// ---- The view ---------------------------------------------------------------------

void OpenView(KVDatabase &db, KVViewFolder &view) {
    CheckKV(KVGetSession()->GetDatabase("view.vdb", &db, ""), "GetDatabase");
    CheckKV(db.Open(), "Open");
    CheckKV(db.GetViewFolder(kViewName, &view), "GetViewFolder");
}

// The view opened, timed and weighed.
void TimedViewOpen(Figures &f) {
    KVDatabase db;
    KVViewFolder view;
    OpenView(db, view);
    Measured(f, [&] { CheckKV(view.Open(0), "KVViewFolder::Open"); });
}

void BM_ViewFirstOpen(benchmark::State &state) {
    const int size = int(state.range(0));
    for (auto _ : state) {
        MakeDatabases(size);
        FreshRunDirectory();
        CopyDatabase(KeptDirectory(size) + "/base.vdb", RunDirectory() + "/view.vdb");
        Report(state, "view_build", InChild(TimedViewOpen));
    }
}

void BM_ViewReopen(benchmark::State &state) {
    for (auto _ : state)
        Report(state, "view_reopen", InChild(TimedViewOpen));
}

void BM_ViewWalk(benchmark::State &state) {
    for (auto _ : state)
        Report(state, "view_walk", InChild([](Figures &f) {
                   KVDatabase db;
                   KVViewFolder view;
                   OpenView(db, view);
                   CheckKV(view.Open(0), "KVViewFolder::Open");
                   uint64_t entries = 0;
                   Measured(f, [&] {
                       KVVFNavigator navigator;
                       CheckKV(view.GetEntries(&navigator), "GetEntries");
                       KVVFEntry entry;
                       uint64_t sum = 0;
                       for (KVSTATUS status = navigator.Goto(KVNAV_FIRST, &entry); status == KVNOERROR;
                            status = navigator.Goto(KVNAV_NEXT, &entry)) {
                           sum += entry.GetNoteID();
                           ++entries;
                       }
                       benchmark::DoNotOptimize(sum);
                   });
                   f.value = double(entries);
               }));
}

// Every document entry of the view in collection order, read from the stored
// index by pages of 4,096 places. The handle the pages are read through
// holds the whole reading of a view of fewer than 250,000 entries (then
// this row's memory is that reading's, not the pages'), none of a larger
// one.
void BM_ViewPlaceWalk(benchmark::State &state) {
    for (auto _ : state)
        Report(state, "view_place_walk", InChild([](Figures &f) {
                   DBHANDLE handle = NULLHANDLE;
                   Check(VDBDbOpen("view.vdb", &handle), "VDBDbOpen");
                   NOTEID viewID = 0;
                   Check(VIXFindDesignNote(handle, kViewName, NOTE_CLASS_VIEW, &viewID), "VIXFindDesignNote");
                   HCOLLECTION coll = 0;
                   Check(VIXOpenCollection(handle, handle, viewID, OPEN_NOUPDATE, NULLHANDLE, &coll, nullptr,
                                           nullptr, nullptr, nullptr),
                         "VIXOpenCollection");
                   uint64_t entries = 0;
                   Measured(f, [&] {
                       std::vector<folio::collection::PlacedRow> page;
                       std::string from;
                       bool inclusive = true;
                       uint64_t sum = 0;
                       do {
                           Check(folio::collection::ReadStoredPlaces(coll, from, inclusive, 4096, &page),
                                 "ReadStoredPlaces");
                           for (const folio::collection::PlacedRow &entry : page)
                               sum += entry.row.note + entry.row.summary.size();
                           entries += page.size();
                           if (!page.empty())
                               from = page.back().place;
                           inclusive = false;
                       } while (page.size() == 4096);
                       benchmark::DoNotOptimize(sum);
                   });
                   f.value = double(entries);
                   Check(VIXCloseCollection(coll), "VIXCloseCollection");
                   Check(VDBDbClose(handle), "VDBDbClose");
               }));
}

// The documents the finds look for, spread over the database.
std::vector<int> Picks(int size) {
    std::vector<int> picks;
    for (int i = 0; i < kFinds; ++i)
        picks.push_back(int(int64_t(i) * 7919 * 131 % size));
    return picks;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

void BM_ViewFind(benchmark::State &state) {
    const int size = int(state.range(0));
    for (auto _ : state)
        Report(state, "view_find", InChild([size](Figures &f) {
                   const Texts &texts = TheTexts();
                   KVDatabase db;
                   KVViewFolder view;
                   OpenView(db, view);
                   CheckKV(view.Open(0), "KVViewFolder::Open");
                   KVVFNavigator navigator;
                   CheckKV(view.GetEntries(&navigator), "GetEntries");
                   std::vector<double> each;
                   int found = 0;
                   Measured(f, [&] {
                       for (int pick : Picks(size)) {
                           KVVFFindKeys keys;
                           keys.Append(KVString(texts.Category(pick).c_str()));
                           keys.Append(KVString(texts.Subject(pick).c_str()));
                           uint32_t count = 0;
                           const kvbench::Stopwatch watch;
                           const KVSTATUS status = navigator.Find(keys, nullptr, &count, nullptr);
                           each.push_back(watch.Elapsed().wall);
                           found += status == KVNOERROR && count > 0 ? 1 : 0;
                       }
                   });
                   if (found != kFinds)
                       throw std::runtime_error(std::to_string(kFinds - found) + " finds failed");
                   f.value = Median(each) * 1e6;
               }));
}

void BM_ViewAfterOneMore(benchmark::State &state) {
    const int size = int(state.range(0));
    for (auto _ : state)
        Report(state, "view_after_one_more", InChild([size](Figures &f) {
                   DBHANDLE handle = NULLHANDLE;
                   Check(VDBDbOpen("view.vdb", &handle), "VDBDbOpen");
                   WriteDocument(handle, size); // its Number is outside the search's range
                   Check(VDBDbClose(handle), "VDBDbClose");
                   TimedViewOpen(f);
               }));
}

// ---- The view by hand --------------------------------------------------------------

// The row table of the view's stored index in the run's view.vdb, opened
// read-only with SQLite.
class HandView {
public:
    HandView() {
        if (sqlite3_open_v2((RunDirectory() + "/view.vdb").c_str(), &db_, SQLITE_OPEN_READONLY, nullptr) !=
            SQLITE_OK)
            throw std::runtime_error("sqlite3_open_v2 failed");
        sqlite3_stmt *statement = Prepare("SELECT max(id) FROM vix_index");
        if (sqlite3_step(statement) != SQLITE_ROW || sqlite3_column_type(statement, 0) == SQLITE_NULL)
            throw std::runtime_error("the view has no stored index");
        table_ = "vix_rows_" + std::to_string(sqlite3_column_int64(statement, 0));
        sqlite3_finalize(statement);
    }
    ~HandView() { sqlite3_close(db_); }
    HandView(const HandView &) = delete;
    HandView &operator=(const HandView &) = delete;

    sqlite3_stmt *Prepare(const std::string &sql) {
        sqlite3_stmt *statement = nullptr;
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK)
            throw std::runtime_error(std::string("SQLite: ") + sqlite3_errmsg(db_));
        return statement;
    }
    const std::string &Table() const { return table_; }
    sqlite3 *Db() const { return db_; }

private:
    sqlite3 *db_ = nullptr;
    std::string table_;
};

// Every stored row, key, note and summary, in the order the build wrote
// them: key order.
void BM_HandWalk(benchmark::State &state) {
    for (auto _ : state)
        Report(state, "hand_walk", InChild([](Figures &f) {
                   HandView hand;
                   uint64_t rows = 0;
                   Measured(f, [&] {
                       sqlite3_stmt *walk =
                           hand.Prepare("SELECT key, note, summary FROM " + hand.Table() + " ORDER BY id");
                       uint64_t sum = 0;
                       while (sqlite3_step(walk) == SQLITE_ROW) {
                           sum += uint64_t(sqlite3_column_bytes(walk, 0)) +
                                  uint64_t(sqlite3_column_int64(walk, 1)) +
                                  uint64_t(sqlite3_column_bytes(walk, 2));
                           ++rows;
                       }
                       sqlite3_finalize(walk);
                       benchmark::DoNotOptimize(sum);
                   });
                   f.value = double(rows);
               }));
}

// A row found by the index on its note ID, for the same 1,000 documents.
void BM_HandFind(benchmark::State &state) {
    const int size = int(state.range(0));
    for (auto _ : state)
        Report(state, "hand_find", InChild([size](Figures &f) {
                   std::vector<NOTEID> ids;
                   {
                       DBHANDLE db = NULLHANDLE;
                       Check(VDBDbOpen("view.vdb", &db), "VDBDbOpen");
                       ids = kvbench::NoteIDs(
                           db, NOTE_CLASS_DOCUMENT); // in note-ID order: document i is the i-th
                       Check(VDBDbClose(db), "VDBDbClose");
                   }
                   HandView hand;
                   sqlite3_stmt *find =
                       hand.Prepare("SELECT key, summary FROM " + hand.Table() + " WHERE note = ?");
                   std::vector<double> each;
                   int found = 0;
                   Measured(f, [&] {
                       for (int pick : Picks(size)) {
                           const kvbench::Stopwatch watch;
                           sqlite3_bind_int64(find, 1, ids.at(size_t(pick)));
                           if (sqlite3_step(find) == SQLITE_ROW && sqlite3_column_bytes(find, 0) > 0)
                               ++found;
                           sqlite3_reset(find);
                           each.push_back(watch.Elapsed().wall);
                       }
                   });
                   sqlite3_finalize(find);
                   if (found != kFinds)
                       throw std::runtime_error(std::to_string(kFinds - found) + " hand finds failed");
                   f.value = Median(each) * 1e6;
               }));
}

// ---- Formula search -------------------------------------------------------------------

// 1% of the documents: those whose Number lies in [size / 2, size / 2 + size / 100).
std::string SearchFormula(int size) {
    return "Number >= " + std::to_string(size / 2) + " & Number < " + std::to_string(size / 2 + size / 100);
}

void BM_Search(benchmark::State &state) {
    const int size = int(state.range(0));
    for (auto _ : state)
        Report(state, "search", InChild([size](Figures &f) {
                   KVDatabase db;
                   CheckKV(KVGetSession()->GetDatabase("view.vdb", &db, ""), "GetDatabase");
                   CheckKV(db.Open(), "Open");
                   uint32_t found = 0;
                   Measured(f, [&] {
                       KVNoteArray notes;
                       CheckKV(db.Search(KVFormula(SearchFormula(size).c_str()), &notes), "Search");
                       found = notes.GetCount();
                   });
                   if (found != uint32_t(size / 100))
                       throw std::runtime_error("the search found " + std::to_string(found) + " documents");
                   f.value = found;
               }));
}

// Every "Number" item's value read and tested, by hand.
void BM_HandScan(benchmark::State &state) {
    const int size = int(state.range(0));
    for (auto _ : state)
        Report(
            state, "hand_scan", InChild([size](Figures &f) {
                HandView hand;
                uint64_t found = 0;
                Measured(f, [&] {
                    sqlite3_stmt *scan = hand.Prepare("SELECT note, value FROM items WHERE name = ?");
                    sqlite3_bind_blob(scan, 1, "Number", 6, SQLITE_STATIC);
                    const double low = size / 2, high = size / 2 + size / 100;
                    std::vector<int64_t> ids;
                    while (sqlite3_step(scan) == SQLITE_ROW) {
                        const int bytes = sqlite3_column_bytes(scan, 1);
                        if (bytes < 8)
                            continue;
                        double number;
                        std::memcpy(&number,
                                    static_cast<const char *>(sqlite3_column_blob(scan, 1)) + bytes - 8, 8);
                        if (number >= low && number < high)
                            ids.push_back(sqlite3_column_int64(scan, 0));
                    }
                    sqlite3_finalize(scan);
                    found = ids.size();
                });
                if (found != uint64_t(size / 100))
                    throw std::runtime_error("the hand scan found " + std::to_string(found) + " documents");
                f.value = double(found);
            }));
}

// ---- Replication -------------------------------------------------------------------------

void BM_Replicate(benchmark::State &state) {
    const int size = int(state.range(0));
    for (auto _ : state) {
        PlacePair(size);
        Report(state, "replicate", InChild([size](Figures &f) {
                   KVReplicationStatistics stats;
                   Measured(f, [&] { ReplicateSource(&stats); });
                   f.value = stats.GetSentStatistics().GetNotesUpdated();
                   if (f.value != std::min(kChanged, size))
                       throw std::runtime_error("replication sent " + std::to_string(int(f.value)) +
                                                " documents");
               }));
        PutPairBack(size);
    }
}

// The same documents' rows copied by hand into the replica: the notes of the
// source changed after the place the replica's record of the last exchange
// names, each note's row and items written over the replica's note of the
// same universal ID, in one transaction rolled back at the end (the pair
// must still need the library's run).
void BM_HandReplicate(benchmark::State &state) {
    const int size = int(state.range(0));
    for (auto _ : state) {
        PlacePair(size);
        Report(
            state, "hand_replicate", InChild([size](Figures &f) {
                sqlite3 *db = nullptr;
                if (sqlite3_open_v2((RunDirectory() + "/source.vdb").c_str(), &db, SQLITE_OPEN_READWRITE,
                                    nullptr) != SQLITE_OK)
                    throw std::runtime_error("sqlite3_open_v2 failed");
                const auto exec = [db](const std::string &sql) {
                    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
                        throw std::runtime_error(std::string("SQLite: ") + sqlite3_errmsg(db));
                };
                const auto prepare = [db](const char *sql) {
                    sqlite3_stmt *statement = nullptr;
                    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK)
                        throw std::runtime_error(std::string("SQLite: ") + sqlite3_errmsg(db));
                    return statement;
                };
                exec("ATTACH DATABASE '" + RunDirectory() + "/replica.vdb' AS r");
                uint64_t copied = 0;
                Measured(f, [&] {
                    exec("BEGIN");
                    sqlite3_stmt *since = prepare("SELECT c.note, n.unid FROM main.note_changes c JOIN "
                                                  "main.notes n ON n.id = c.note WHERE c.seq > (SELECT "
                                                  "max(sent) FROM r.replication_history) ORDER BY c.note");
                    sqlite3_stmt *held = prepare("SELECT id FROM r.notes WHERE unid = ?");
                    sqlite3_stmt *note =
                        prepare("UPDATE r.notes SET (modified, modified_at, deleted, flags, item_count, crc, "
                                "versions) = (SELECT modified, modified_at, deleted, flags, item_count, crc, "
                                "versions "
                                "FROM main.notes WHERE id = ?1) WHERE id = ?2");
                    sqlite3_stmt *drop = prepare("DELETE FROM r.items WHERE rowid BETWEEN ?1 << 32 AND "
                                                 "(?1 << 32) + 4294967295");
                    sqlite3_stmt *items = prepare(
                        "INSERT INTO r.items (rowid, note, position, name, flags, type, value, modified, "
                        "crc) SELECT ?2 << 32 | position, ?2, position, name, flags, type, value, modified, "
                        "crc FROM main.items WHERE rowid BETWEEN ?1 << 32 AND (?1 << 32) + 4294967295");
                    while (sqlite3_step(since) == SQLITE_ROW) {
                        sqlite3_bind_value(held, 1, sqlite3_column_value(since, 1));
                        if (sqlite3_step(held) == SQLITE_ROW) {
                            const sqlite3_int64 from = sqlite3_column_int64(since, 0);
                            const sqlite3_int64 to = sqlite3_column_int64(held, 0);
                            sqlite3_bind_int64(note, 1, from);
                            sqlite3_bind_int64(note, 2, to);
                            sqlite3_bind_int64(drop, 1, to);
                            sqlite3_bind_int64(items, 1, from);
                            sqlite3_bind_int64(items, 2, to);
                            for (sqlite3_stmt *write : {note, drop, items}) {
                                if (sqlite3_step(write) != SQLITE_DONE)
                                    throw std::runtime_error(std::string("SQLite: ") + sqlite3_errmsg(db));
                                sqlite3_reset(write);
                            }
                            ++copied;
                        }
                        sqlite3_reset(held);
                    }
                    for (sqlite3_stmt *statement : {since, held, note, drop, items})
                        sqlite3_finalize(statement);
                    exec("ROLLBACK");
                });
                sqlite3_close(db);
                f.value = double(copied);
                if (f.value != std::min(kChanged, size))
                    throw std::runtime_error("the hand copy wrote " + std::to_string(copied) + " documents");
            }));
    }
}

// ---- The table -----------------------------------------------------------------------------

std::string Grouped(long n) {
    std::string digits = std::to_string(n), out;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0)
            out += ',';
        out += digits[i];
    }
    return out;
}

std::string Seconds(double s) {
    char text[32];
    if (s < 1e-3)
        std::snprintf(text, sizeof text, "%.1f µs", s * 1e6);
    else if (s < 1)
        std::snprintf(text, sizeof text, "%.0f ms", s * 1e3);
    else
        std::snprintf(text, sizeof text, "%.1f s", s);
    return text;
}

std::string Number(double x, const char *format = "%.2f") {
    char text[32];
    std::snprintf(text, sizeof text, format, x);
    return text;
}

std::string Hex(uint32_t status) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", unsigned(status));
    return text;
}

struct Row {
    const char *operation;
    const char *title;
    double timeTarget; // per doubling; 0 for a baseline by hand
    bool byValue;      // the time is the median find (value, µs), not the operation's
};

const Row kRows[] = {
    {"view_build", "view: first open (index built)", 2.2, false},
    {"view_reopen", "view: opened again in a new process", 1.2, false},
    {"view_walk", "view: walk of every entry with a navigator", 2.2, false},
    {"view_place_walk", "view: walk of every document by pages of places (stored index)", 2.2, false},
    {"hand_walk", "by hand: walk of the stored rows in key order", 0, false},
    {"view_find", "view: 1,000 finds by key, median per find", 1.2, true},
    {"hand_find", "by hand: 1,000 row lookups by note index, median", 0, true},
    {"view_after_one_more", "view: open after one more document", 1.2, false},
    {"replicate", "replication of 10,000 changed documents since the last exchange", 2.2, false},
    {"hand_replicate", "by hand: the same documents' rows written over the replica's", 0, false},
    {"search", "formula search selecting 1%", 2.2, false},
    {"hand_scan", "by hand: scan of every Number item selecting 1%", 0, false},
};
constexpr double kMemoryTarget = 1.2;

std::string Cell(const Figures &f, bool byValue) {
    if (f.status == ERR_VIX_TOO_MANY_ENTRIES)
        return "**refused: " + Hex(f.status) + "**";
    if (f.status != 0)
        return "**failed: " + (f.message[0] != '\0' ? std::string(f.message) : "status " + Hex(f.status)) +
               "**";
    std::string time = byValue ? Seconds(f.value * 1e-6) + " (all " + Seconds(f.wall) + ")" : Seconds(f.wall);
    return time + ", " + Number(f.peakMB, "%.0f") + " MB";
}

double Time(const Figures &f, bool byValue) {
    return byValue ? f.value * 1e-6 : f.wall;
}

void PrintTable(std::ostream &out) {
    const std::vector<int> sizes = Sizes();
    out << "| Operation |";
    for (int size : sizes)
        out << " " << Grouped(size) << " |";
    out << " Per doubling: time, memory | Target per doubling | Within |\n|---|";
    for (size_t i = 0; i < sizes.size(); ++i)
        out << "---|";
    out << "---|---|---|\n";
    for (const Row &row : kRows) {
        const auto &by = Results()[row.operation];
        out << "| " << row.title << " |";
        for (int size : sizes)
            out << " " << (by.count(size) != 0 ? Cell(by.at(size), row.byValue) : "not run") << " |";
        // Growth from the smallest size to the largest measured one.
        const Figures *first = nullptr, *last = nullptr;
        int firstSize = 0, lastSize = 0;
        bool refused = false;
        for (int size : sizes) {
            if (by.count(size) == 0)
                continue;
            const Figures &f = by.at(size);
            if (f.status != 0) {
                refused = true;
                continue;
            }
            if (first == nullptr) {
                first = &f;
                firstSize = size;
            }
            last = &f;
            lastSize = size;
        }
        std::string growth = "-", within = "-";
        if (first != nullptr && last != first) {
            const double doublings = std::log2(double(lastSize) / double(firstSize));
            const double time = std::pow(Time(*last, row.byValue) / Time(*first, row.byValue), 1 / doublings);
            const double memory = std::pow(last->peakMB / first->peakMB, 1 / doublings);
            growth = Number(time) + ", " + Number(memory);
            within = time <= row.timeTarget && memory <= kMemoryTarget ? "yes" : "NO";
        }
        if (refused)
            within = "NO (refused)";
        const std::string target = row.timeTarget == 0 ? "baseline"
                                                       : "≤ " + Number(row.timeTarget, "%.1f") + ", ≤ " +
                                                             Number(kMemoryTarget, "%.1f");
        if (row.timeTarget == 0)
            within = "-";
        out << " " << growth << " | " << target << " | " << within << " |\n";
    }
}

// The absolute targets, at the largest size measured.
void PrintTargets(std::ostream &out) {
    const std::vector<int> sizes = Sizes();
    const int top = sizes.back();
    auto at = [&](const char *operation, int size) -> const Figures * {
        const auto &by = Results()[operation];
        return by.count(size) != 0 ? &by.at(size) : nullptr;
    };
    out << "\n| Target (at " << Grouped(top) << " documents) | Measured | Within |\n|---|---|---|\n";
    auto line = [&](const std::string &what, const Figures *f,
                    const std::function<std::string(const Figures &)> &show,
                    const std::function<bool(const Figures &)> &ok) {
        out << "| " << what << " | ";
        if (f == nullptr)
            out << "not run | - |\n";
        else if (f->status != 0)
            out << Cell(*f, false) << " | NO |\n";
        else
            out << show(*f) << " | " << (ok(*f) ? "yes" : "NO") << " |\n";
    };
    line(
        "view build: peak ≤ 256 MB", at("view_build", top),
        [](const Figures &f) { return Number(f.peakMB, "%.0f MB"); },
        [](const Figures &f) { return f.peakMB <= 256; });
    line(
        "view reopen in a new process: ≤ 1 s and ≤ 64 MB", at("view_reopen", top),
        [](const Figures &f) { return Seconds(f.wall) + ", " + Number(f.peakMB, "%.0f MB"); },
        [](const Figures &f) { return f.wall <= 1 && f.peakMB <= 64; });
    const Figures *hand = at("hand_walk", top);
    line(
        "view walk: ≤ 1.5× the walk by hand", at("view_walk", top),
        [&](const Figures &f) {
            return hand != nullptr && hand->status == 0 ? Number(f.wall / hand->wall) + "×"
                                                        : std::string("-");
        },
        [&](const Figures &f) { return hand != nullptr && hand->status == 0 && f.wall <= 1.5 * hand->wall; });
    line(
        "1,000 finds: median ≤ 50 µs", at("view_find", top),
        [](const Figures &f) { return Seconds(f.value * 1e-6); },
        [](const Figures &f) { return f.value <= 50; });
    const Figures *small = at("replicate", sizes.front());
    line(
        "replication: ≤ 1.3× the one at " + Grouped(sizes.front()) + " in time and memory",
        at("replicate", top),
        [&](const Figures &f) {
            return small != nullptr && small->status == 0 ? Number(f.wall / small->wall) + "× time, " +
                                                                Number(f.peakMB / small->peakMB) + "× memory"
                                                          : std::string("-");
        },
        [&](const Figures &f) {
            return small != nullptr && small->status == 0 && f.wall <= 1.3 * small->wall &&
                   f.peakMB <= 1.3 * small->peakMB;
        });
}

void Register() {
    const std::vector<int> sizes = Sizes();
    // Per size, in order: the view's work on one copy (the one more
    // document last), the searches on it, then replication.
    for (int size : sizes) {
        for (auto [name, function] :
             std::initializer_list<std::pair<const char *, void (*)(benchmark::State &)>>{
                 {"BM_ViewFirstOpen", BM_ViewFirstOpen},
                 {"BM_ViewReopen", BM_ViewReopen},
                 {"BM_ViewWalk", BM_ViewWalk},
                 {"BM_ViewPlaceWalk", BM_ViewPlaceWalk},
                 {"BM_HandWalk", BM_HandWalk},
                 {"BM_ViewFind", BM_ViewFind},
                 {"BM_HandFind", BM_HandFind},
                 {"BM_Search", BM_Search},
                 {"BM_HandScan", BM_HandScan},
                 {"BM_ViewAfterOneMore", BM_ViewAfterOneMore},
                 {"BM_HandReplicate", BM_HandReplicate},
                 {"BM_Replicate", BM_Replicate}})
            benchmark::RegisterBenchmark((std::string(name) + "/" + std::to_string(size)).c_str(), function)
                ->Arg(size)
                ->Iterations(1)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond);
    }
}

} // namespace

int main(int argc, char **argv) {
    if (TheTexts().Empty()) {
        std::cerr << "the fortunes package is not installed (make scale installs it)\n";
        return 1;
    }
    Register();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    CombineRuns();
    std::ostringstream table;
    PrintTable(table);
    PrintTargets(table);
    std::cout << "\n" << table.str();
    std::ofstream(ScaleDirectory() + "/table.md") << table.str();
    return 0;
}
