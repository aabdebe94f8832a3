// Replication of 10,000 changed documents between two local replicas, in
// documents per second (the counter documents_per_second), next to the
// same documents written directly into a database with delay commit, the
// fastest way the storage engine takes them.
//
// BM_ReplicateNew sends 10,000 documents the other replica has never held;
// BM_ReplicateChanged sends a newer version of each of 10,000 documents it
// holds. Replication writes the received notes with delay commit and makes
// them durable once at the end. Each iteration starts from a fresh pair in a
// temporary data directory, made before the timed part.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_support.h"
#include "folio/idtable.h"
#include "folio/os.h"
#include "folio/time.h"
#include "folio/vdb.h"

namespace {

constexpr int kDocuments = 10000;
const char kSource[] = "source.vdb";
const char kReplica[] = "replica.vdb";

using kvbench::Check;

// Writes one document of three items (subject, number, a 400-byte body).
void WriteDocument(DBHANDLE db, int i, int round) {
    NOTEHANDLE note = NULLHANDLE;
    Check(VDBNoteCreate(db, &note), "VDBNoteCreate");
    const std::string subject = "Document " + std::to_string(i) + " round " + std::to_string(round);
    const std::string body(400, char('a' + (i + round) % 26));
    const double number = i;
    Check(
        VDBItemAppend(note, ITEM_SUMMARY, "Subject", 7, DATATYPE_TEXT, subject.data(), DWORD(subject.size())),
        "append");
    Check(VDBItemAppend(note, ITEM_SUMMARY, "Number", 6, DATATYPE_NUMBER, &number, sizeof number), "append");
    Check(VDBItemAppend(note, 0, "Body", 4, DATATYPE_TEXT, body.data(), DWORD(body.size())), "append");
    Check(VDBNoteUpdate(note, UPDATE_NOCOMMIT), "VDBNoteUpdate");
    Check(VDBNoteClose(note), "VDBNoteClose");
}

// Gives every document of the database a new version.
void ChangeDocuments(DBHANDLE db, int round) {
    TIMEDATE any{{TIMEDATE_WILDCARD, TIMEDATE_WILDCARD}};
    DHANDLE table = NULLHANDLE;
    Check(VDBDbGetModifiedNoteTable(db, NOTE_CLASS_DOCUMENT, any, nullptr, &table), "modified notes");
    std::vector<NOTEID> ids;
    DWORD id = 0;
    for (BOOL more = IDScan(table, TRUE, &id); more; more = IDScan(table, FALSE, &id))
        ids.push_back(id);
    OSMemFree(table);
    for (NOTEID noteID : ids) {
        NOTEHANDLE note = NULLHANDLE;
        Check(VDBNoteOpen(db, noteID, 0, &note), "VDBNoteOpen");
        const std::string body(400, char('A' + round % 26));
        Check(VDBItemSetText(note, "Body", body.data(), WORD(body.size())), "VDBItemSetText");
        Check(VDBNoteUpdate(note, UPDATE_NOCOMMIT), "VDBNoteUpdate");
        Check(VDBNoteClose(note), "VDBNoteClose");
    }
}

// A source of kDocuments documents and its replica; with changed, the
// replica holds them too and the source has changed every one since.
void MakePair(bool changed) {
    VDBDbDelete(kReplica); // the previous iteration's, when there is one
    Check(VDBDbCreateExtended(kSource, 0, TRUE, 0, 0, 0), "VDBDbCreateExtended");
    DBHANDLE replica = NULLHANDLE;
    Check(VDBDbCreateAndCopy(kSource, kReplica, NOTE_CLASS_ALL, 0, DBCOPY_REPLICA, &replica), "replica");
    Check(VDBDbClose(replica), "VDBDbClose");
    DBHANDLE db = NULLHANDLE;
    Check(VDBDbOpen(kSource, &db), "VDBDbOpen");
    for (int i = 0; i < kDocuments; ++i)
        WriteDocument(db, i, 0);
    if (changed) {
        REPLSERVSTATS stats{};
        Check(ReplicateWithServerExt(nullptr, "", REPL_OPTION_DEFAULT, 0, nullptr, nullptr, &stats),
              "replicate");
        ChangeDocuments(db, 1);
    }
    Check(VDBDbClose(db), "VDBDbClose");
}

void Replicate(benchmark::State &state, bool changed) {
    kvbench::Platform platform("bench-replicate");
    const char list[] = "source.vdb";
    REPLSERVSTATS stats{};
    for (auto _ : state) {
        state.PauseTiming();
        MakePair(changed);
        state.ResumeTiming();
        // The source takes the local part and sends.
        Check(ReplicateWithServerExt(nullptr, "", REPL_OPTION_DEFAULT & ~REPL_OPTION_RECEIVE, 1, list,
                                     nullptr, &stats),
              "replicate");
    }
    const DWORD moved = changed ? stats.Sent.NotesUpdated : stats.Sent.NotesAdded;
    if (moved != kDocuments)
        state.SkipWithError("not every document travelled");
    state.counters["documents_per_second"] =
        benchmark::Counter(double(kDocuments) * double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_ReplicateNew(benchmark::State &state) {
    Replicate(state, false);
}
void BM_ReplicateChanged(benchmark::State &state) {
    Replicate(state, true);
}

// The baseline: the same documents written directly, with delay commit.
void BM_WriteDirectly(benchmark::State &state) {
    kvbench::Platform platform("bench-replicate");
    for (auto _ : state) {
        state.PauseTiming();
        Check(VDBDbCreateExtended(kReplica, 0, TRUE, 0, 0, 0), "VDBDbCreateExtended");
        DBHANDLE db = NULLHANDLE;
        Check(VDBDbOpen(kReplica, &db), "VDBDbOpen");
        state.ResumeTiming();
        for (int i = 0; i < kDocuments; ++i)
            WriteDocument(db, i, 0);
        Check(VDBDbClose(db), "VDBDbClose");
    }
    state.counters["documents_per_second"] =
        benchmark::Counter(double(kDocuments) * double(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_WriteDirectly)->Iterations(2)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReplicateNew)->Iterations(2)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReplicateChanged)->Iterations(2)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
