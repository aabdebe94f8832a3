// The storage engine, called directly: writing 100,000 notes of five items,
// opening every note and reading every item, a formula search over them,
// and the rate of single-note writes with and without delay commit.
//
// Every benchmark reports notes per second. The database lives in a fresh
// temporary data directory that is removed at the end.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "bench_support.h"
#include "folio/formula.h"
#include "folio/os.h"
#include "folio/time.h"
#include "folio/vdb.h"

namespace {

using kvbench::Check;

// The ID loop and the notes-per-second counters follow this count, but the search formula has its
// own literal cutoff of 50000, so changing the count also changes the share of notes that match.
constexpr int kNotes = 100000;


// The function-local static starts the platform on the first call and keeps it until program exit,
// when its destructor shuts it down and removes the directory.
kvbench::Platform &ThePlatform() {
    static kvbench::Platform platform("bench-storage");
    return platform;
}

// Stores one note of five items: text, longer text, number, time, text list.
void StoreNote(DBHANDLE db, int i, WORD updateFlags) {
    NOTEHANDLE note = NULLHANDLE;
    Check(VDBNoteCreate(db, &note), "VDBNoteCreate");
    const std::string subject = "Subject " + std::to_string(i);
    // The fill letter cycles through the alphabet with the note number: note 27 gets 200 times
    // "b", as 27 % 26 is 1.
    const std::string body(200, char('a' + i % 26));
    const double number = i;
    TIMEDATE when{};
    OSCurrentTIMEDATE(&when);
    // Three 16-bit words, low byte first, give the count 2 and the lengths 3 and 4; the texts
    // follow without separators. The explicit size, 6 + 7 = 13, is needed because the literal
    // holds zero bytes that would otherwise end the string.
    const std::string tags("\x02\x00\x03\x00\x04\x00"
                           "redblue",
                           13);
    Check(
        VDBItemAppend(note, ITEM_SUMMARY, "Subject", 7, DATATYPE_TEXT, subject.data(), DWORD(subject.size())),
        "append");
    Check(VDBItemAppend(note, 0, "Body", 4, DATATYPE_TEXT, body.data(), DWORD(body.size())), "append");
    Check(VDBItemAppend(note, ITEM_SUMMARY, "Number", 6, DATATYPE_NUMBER, &number, sizeof number), "append");
    Check(VDBItemAppend(note, ITEM_SUMMARY, "When", 4, DATATYPE_TIME, &when, sizeof when), "append");
    Check(VDBItemAppend(note, ITEM_SUMMARY, "Tags", 4, DATATYPE_TEXT_LIST, tags.data(), DWORD(tags.size())),
          "append");
    Check(VDBNoteUpdate(note, updateFlags), "VDBNoteUpdate");
    Check(VDBNoteClose(note), "VDBNoteClose");
}

// The database of kNotes notes, written once (with delay commit) by the
// first benchmark that needs it.
DBHANDLE FilledDatabase() {
    // The handle doubles as the "already filled" mark, so later calls return at once and the
    // benchmarks share one open database.
    static DBHANDLE db = NULLHANDLE;
    if (db != NULLHANDLE)
        return db;
    ThePlatform();
    Check(VDBDbCreateExtended("bench.vdb", 0, TRUE, 0, 0, 0), "VDBDbCreateExtended");
    Check(VDBDbOpen("bench.vdb", &db), "VDBDbOpen");
    for (int i = 0; i < kNotes; ++i)
        StoreNote(db, i, UPDATE_NOCOMMIT);
    return db;
}

// Only the first call of FilledDatabase writes anything, so this is registered first and limited
// to one iteration; a second would time a plain return.
void BM_Create100kNotes(benchmark::State &state) {
    for (auto _ : state)
        FilledDatabase();
    state.counters["notes/s"] = benchmark::Counter(kNotes, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Create100kNotes)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

STATUS Count(void *param, const SEARCH_MATCH *, const ITEM_TABLE *) {
    ++*static_cast<int *>(param);
    return NOERROR;
}

void BM_OpenAndReadEveryItem(benchmark::State &state) {
    const DBHANDLE db = FilledDatabase();
    size_t bytes = 0;
    for (auto _ : state) {
        // Relies on the fresh database numbering its notes 4, 8, 12 and so on up to 400,000; an ID
        // that does not open ends the run through Check.
        for (NOTEID id = 4; id <= NOTEID(4 * kNotes); id += 4) {
            NOTEHANDLE note = NULLHANDLE;
            Check(VDBNoteOpen(db, id, 0, &note), "VDBNoteOpen");
            BLOCKID item, value;
            DWORD length = 0;
            // The block ID in item is both the position to continue from and the place for the
            // next one. Any status other than NOERROR ends the walk.
            for (STATUS s = VDBItemInfo(note, nullptr, 0, &item, nullptr, &value, &length); s == NOERROR;
                 s = VDBItemInfoNext(note, item, nullptr, 0, &item, nullptr, &value, &length)) {
                const char *p = static_cast<const char *>(OSLockBlock(value));
                // Reading the last byte makes the loop touch the value. It needs a length of at
                // least 1, which every item from StoreNote has.
                benchmark::DoNotOptimize(p[length - 1]);
                bytes += length;
                OSUnlockBlock(value);
            }
            VDBNoteClose(note);
        }
    }
    state.counters["notes/s"] =
        benchmark::Counter(double(kNotes) * double(state.iterations()), benchmark::Counter::kIsRate);
    // The byte count already runs over all iterations, so it is not multiplied by them.
    state.SetBytesProcessed(int64_t(bytes));
}
BENCHMARK(BM_OpenAndReadEveryItem)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SearchWithFormula(benchmark::State &state) {
    const DBHANDLE db = FilledDatabase();
    // Of the numbers 50000 to 99999, 4 x 9 x 9 x 9 x 9 = 26,244 have no 7, so 23,756 notes should
    // match.
    const char text[] = "SELECT Number >= 50000 & @Contains(Subject; \"7\")";
    DHANDLE code = NULLHANDLE;
    WORD length = 0;
    // Compiled once ahead of the loop, so only the search is timed; the length leaves out the
    // terminating zero.
    Check(VDBFormulaCompile(nullptr, 0, text, WORD(sizeof text - 1), &code, &length, nullptr, nullptr,
                            nullptr, nullptr, nullptr),
          "VDBFormulaCompile");
    int found = 0;
    for (auto _ : state) {
        // Reset for each pass, so the counter reports the matches of one search and not their sum.
        found = 0;
        Check(VDBSearch(db, code, nullptr, SEARCH_ALL_NOTES | SEARCH_SUMMARY, NOTE_CLASS_DOCUMENT, nullptr,
                        Count, &found, nullptr),
              "VDBSearch");
    }
    OSMemFree(code);
    state.counters["found"] = found;
    state.counters["notes/s"] =
        benchmark::Counter(double(kNotes) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SearchWithFormula)->Unit(benchmark::kMillisecond)->UseRealTime();

// Single notes, each its own transaction: forced to disk (0) or with
// delay commit (1).
void BM_WriteRate(benchmark::State &state) {
    ThePlatform();
    const bool delay = state.range(0) != 0;
    // Each mode writes to its own file, so neither run adds to the other's database.
    const char *path = delay ? "rate-delay.vdb" : "rate-sync.vdb";
    Check(VDBDbCreateExtended(path, 0, TRUE, 0, 0, 0), "VDBDbCreateExtended");
    DBHANDLE db = NULLHANDLE;
    Check(VDBDbOpen(path, &db), "VDBDbOpen");
    // Numbers the notes and, after the loop, gives the count for the rate.
    int i = 0;
    for (auto _ : state)
        StoreNote(db, i++, delay ? UPDATE_NOCOMMIT : 0);
    VDBDbClose(db);
    state.counters["notes/s"] = benchmark::Counter(double(i), benchmark::Counter::kIsRate);
    state.SetLabel(delay ? "delay commit" : "synced at commit");
}
BENCHMARK(BM_WriteRate)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace
