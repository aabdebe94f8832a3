// Compaction of a database of 100,000 documents after half of them were
// deleted: the time VDBDbCompact takes, and the file's size before and after
// (the counters size_before_MB and size_after_MB).
//
// The documents are written with delay commit and deleted in one
// transaction before the timed part starts. The database lives in a fresh
// temporary data directory that is removed at the end.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "folio/idtable.h"
#include "bench_support.h"
#include "folio/os.h"
#include "folio/vdb.h"

namespace {

using kvbench::Check;

constexpr int kDocuments = 100000;
const char kDatabase[] = "compact.vdb";


// A database of kDocuments documents of which every second one is deleted.
void MakeHalfEmptyDatabase() {
    Check(VDBDbCreateExtended(kDatabase, 0, TRUE, 0, 0, 0), "VDBDbCreateExtended");
    DBHANDLE db = NULLHANDLE;
    Check(VDBDbOpen(kDatabase, &db), "VDBDbOpen");
    DHANDLE deleted = NULLHANDLE;
    Check(IDCreateTable(4, &deleted), "IDCreateTable");
    for (int i = 0; i < kDocuments; ++i) {
        NOTEHANDLE note = NULLHANDLE;
        Check(VDBNoteCreate(db, &note), "VDBNoteCreate");
        const std::string subject = "Document " + std::to_string(i);
        const std::string body(300, char('a' + i % 26));
        Check(VDBItemAppend(note, ITEM_SUMMARY, "Subject", 7, DATATYPE_TEXT, subject.data(),
                            DWORD(subject.size())),
              "append");
        Check(VDBItemAppend(note, 0, "Body", 4, DATATYPE_TEXT, body.data(), DWORD(body.size())), "append");
        Check(VDBNoteUpdate(note, UPDATE_NOCOMMIT), "VDBNoteUpdate");
        NOTEID id = 0;
        Check(VDBNoteGetInfo(note, NOTE_INFO_ID, &id), "VDBNoteGetInfo");
        Check(VDBNoteClose(note), "VDBNoteClose");
        if (i % 2 == 0)
            Check(IDInsert(deleted, id, nullptr), "IDInsert");
    }
    Check(VDBDbDeleteNotes(db, deleted, nullptr), "VDBDbDeleteNotes");
    IDDestroyTable(deleted);
    Check(VDBDbClose(db), "VDBDbClose");
}

void BM_CompactHalfDeleted(benchmark::State &state) {
    kvbench::Platform platform("bench-compact");
    DWORD sizes[2] = {0, 0};
    for (auto _ : state) {
        state.PauseTiming();
        MakeHalfEmptyDatabase();
        state.ResumeTiming();
        Check(VDBDbCompact(kDatabase, 0, sizes), "VDBDbCompact");
    }
    state.counters["size_before_MB"] = sizes[0] / 1048576.0;
    state.counters["size_after_MB"] = sizes[1] / 1048576.0;
    state.counters["documents_left"] = kDocuments / 2;
}

BENCHMARK(BM_CompactHalfDeleted)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
