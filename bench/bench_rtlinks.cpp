// Following rich-text links: a database of 1,500 documents and a note whose
// rich text holds a document link to each. Measured once each, in one run:
// opening the 1,500 documents by universal ID directly, through the
// database the program holds open and through one it opens for the
// purpose; loading the note's rich text; following every link to its
// document (opened and closed as the direct opening does), while the
// program holds the target database open and, apart, while it opens the
// links' database itself; copying the rich text into another note, whose
// links table the copy re-bases, as the run's first copy and again once a
// copy has been let go.
//
// Targets: following the links at most 1.5 times the direct opening; the
// copy at most 5 times the load. Each benchmark reports its time per link
// ("us_per_link") beside the total; the copies also their two parts, their
// processor time and their page faults.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_library.h"
#include "bench_support.h"
#include "kvapi/kvapi.h"

namespace {

// A links table is one item value, at most 65,535 bytes: a type word, a
// count and 40 bytes an entry leave room for 1,638 links in one note.
constexpr uint32_t kDocuments = 1500;

void CheckKV(KVSTATUS status, const char *what) {
    if (status != KVNOERROR)
        throw std::runtime_error(std::string(what) + " failed with status " + std::to_string(status));
}

// The session and the databases of the run. It is ended from main, after
// the benchmarks and before static destruction: databases closed at exit
// would write through storage the platform has already let go.
struct Fixture {
    Fixture() : library("bench_rtlinks") {
        KVFolioSession *session = &library.Session();
        kvbench::Check(VDBDbCreateExtended("targets.vdb", 0, FALSE, 0, 0, 0), "create targets");
        kvbench::Check(VDBDbCreateExtended("links.vdb", 0, FALSE, 0, 0, 0), "create links");
        CheckKV(session->GetDatabase("targets.vdb", &targets), "targets");
        CheckKV(targets.Open(), "open targets");
        CheckKV(session->GetDatabase("links.vdb", &links), "links");
        CheckKV(links.Open(), "open links");
        // The documents, and a note whose Body links to each.
        KVDocument holder;
        CheckKV(links.CreateDocument(&holder), "holder");
        KVRichText body;
        CheckKV(holder.CreateItem(KVString("Body"), &body, 0, KVITEMOPTION_REFUSE_SAME_NAME), "Body");
        for (uint32_t i = 0; i < kDocuments; ++i) {
            KVDocument doc;
            CheckKV(targets.CreateDocument(&doc), "document");
            CheckKV(doc.Save(), "save document");
            unids.push_back(*doc.GetUniversalID());
            CheckKV(body.CreateDocumentLink(targets.GetReplicaID(), nullptr, &unids.back(), KVString("doc"),
                                            session, nullptr, nullptr),
                    "link");
        }
        CheckKV(holder.Save(), "save holder");
        holderID = holder.GetNoteID();
    }
    ~Fixture() {
        // The databases go before the session ends.
        targets = KVDatabase();
        links = KVDatabase();
    }
    kvbench::LibrarySession library;
    KVDatabase targets, links;
    std::vector<UNIVERSALNOTEID> unids;
    uint32_t holderID = 0;
};

std::unique_ptr<Fixture> shared;

Fixture &Shared() {
    if (!shared)
        shared.reset(new Fixture());
    return *shared;
}

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

void Report(benchmark::State &state, double seconds) {
    state.SetIterationTime(seconds);
    state.counters["us_per_link"] = seconds * 1e6 / kDocuments;
}

// The note's rich text with its tree built.
KVRichText LoadedBody(KVDocument *holder) {
    Fixture &f = Shared();
    CheckKV(f.links.GetDocument(f.holderID, holder), "holder");
    CheckKV(holder->Open(), "open holder");
    KVItem item;
    CheckKV(holder->GetItem(KVString("Body"), &item), "Body");
    KVRichText body(item);
    KVRTContainer top;
    CheckKV(body.GetRTContainer(&top), "tree");
    return body;
}

void BM_OpenByUniversalID(benchmark::State &state) {
    Fixture &f = Shared();
    for (auto _ : state) {
        const auto start = Clock::now();
        for (const UNIVERSALNOTEID &unid : f.unids) {
            KVDocument doc;
            CheckKV(f.targets.GetDocument(&unid, &doc), "by unid");
            CheckKV(doc.Open(), "open");
            CheckKV(doc.Close(), "close");
        }
        Report(state, Seconds(start));
    }
}
BENCHMARK(BM_OpenByUniversalID)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// The same through a database opened for the purpose (its storage read
// afresh): the reference of following links whose database the program
// opens itself.
void BM_OpenFresh(benchmark::State &state) {
    Fixture &f = Shared();
    for (auto _ : state) {
        const auto start = Clock::now();
        KVDatabase fresh;
        CheckKV(f.library.Session().GetDatabase("targets.vdb", &fresh), "fresh");
        CheckKV(fresh.Open(), "open fresh");
        for (const UNIVERSALNOTEID &unid : f.unids) {
            KVDocument doc;
            CheckKV(fresh.GetDocument(&unid, &doc), "by unid");
            CheckKV(doc.Open(), "open");
            CheckKV(doc.Close(), "close");
        }
        CheckKV(fresh.Close(), "close fresh");
        Report(state, Seconds(start));
    }
}
BENCHMARK(BM_OpenFresh)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_LoadItem(benchmark::State &state) {
    for (auto _ : state) {
        const auto start = Clock::now();
        KVDocument holder;
        KVRichText body = LoadedBody(&holder);
        Report(state, Seconds(start));
    }
}
BENCHMARK(BM_LoadItem)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// Every link of the note followed to its document, opened and closed;
// open is true when the program opens a link's database it finds closed
// (and keeps it open until it has followed all, the later links sharing
// it), false when it follows the links through the target database it
// holds open.
void FollowLinks(benchmark::State &state, bool open) {
    for (auto _ : state) {
        KVDocument holder;
        KVRichText body = LoadedBody(&holder);
        KVRTContainer top;
        CheckKV(body.GetRTContainer(&top), "tree");
        const auto start = Clock::now();
        KVRTObject at;
        KVSTATUS found = top.GetRTBaseContainerBody()->FindFirst(KVRTTYPE_DOCUMENT_LINK, at);
        uint32_t followed = 0;
        std::vector<KVDatabase> opened;
        while (found == KVNOERROR) {
            KVDocumentLink link(at);
            if (open) {
                KVDatabase database;
                CheckKV(link.GetLinkedDatabase(&database), "database");
                if (!database.IsOpen()) {
                    CheckKV(database.Open(), "open database");
                    opened.push_back(database);
                }
            }
            KVDocument doc;
            CheckKV(link.GetLinkedDocument(&doc), "follow");
            CheckKV(doc.Open(), "open");
            CheckKV(doc.Close(), "close");
            ++followed;
            found = top.GetRTBaseContainerBody()->FindNext(at, KVRTTYPE_DOCUMENT_LINK, at);
        }
        for (KVDatabase &database : opened)
            CheckKV(database.Close(), "close database");
        Report(state, Seconds(start));
        state.counters["databases_opened"] = static_cast<double>(opened.size());
        if (followed != kDocuments)
            throw std::runtime_error("not every link was followed");
    }
}

void BM_FollowLinks(benchmark::State &state) {
    FollowLinks(state, false);
}
BENCHMARK(BM_FollowLinks)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_FollowLinksOpeningTheirDatabase(benchmark::State &state) {
    FollowLinks(state, true);
}
BENCHMARK(BM_FollowLinksOpeningTheirDatabase)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// Page faults and processor time of the process so far.
struct Usage {
    double faults, cpuMs;
};

Usage UsageNow() {
    rusage r;
    getrusage(RUSAGE_SELF, &r);
    auto ms = [](const timeval &t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
    return {static_cast<double>(r.ru_minflt), ms(r.ru_utime) + ms(r.ru_stime)};
}

// The note's rich text appended into a new note of the same database, which
// is saved. The copy builds a second tree beside the loaded one; as the
// first copy of the run it takes fresh memory from the system (its page
// faults are counted), where the load reuses the blocks an earlier tree left
// to the library's heap. With again, a copy is made and let go first, so
// that the timed one reuses its blocks as the load does.
void CopyIntoAnotherNote(benchmark::State &state, bool again) {
    Fixture &f = Shared();
    auto copyInto = [&](KVRichText &body, KVDocument *other, double *appended) {
        CheckKV(f.links.CreateDocument(other), "other");
        const auto start = Clock::now();
        KVRichText copy;
        CheckKV(other->CreateItem(KVString("Body"), &copy, 0, KVITEMOPTION_REFUSE_SAME_NAME), "Body");
        CheckKV(copy.Append(body), "copy");
        *appended = Seconds(start);
        CheckKV(other->Save(), "save");
        return Seconds(start);
    };
    for (auto _ : state) {
        KVDocument holder;
        KVRichText body = LoadedBody(&holder);
        double appended = 0;
        if (again) {
            KVDocument first;
            copyInto(body, &first, &appended);
        }
        KVDocument other;
        const Usage before = UsageNow();
        const double seconds = copyInto(body, &other, &appended);
        const Usage after = UsageNow();
        Report(state, seconds);
        // The two parts: the copy into the new item (links re-based), and
        // the note's save (its items written and committed to storage).
        state.counters["append_ms"] = appended * 1e3;
        state.counters["save_ms"] = (seconds - appended) * 1e3;
        state.counters["cpu_ms"] = after.cpuMs - before.cpuMs;
        state.counters["page_faults"] = after.faults - before.faults;
    }
}

void BM_CopyIntoAnotherNote(benchmark::State &state) {
    CopyIntoAnotherNote(state, false);
}
BENCHMARK(BM_CopyIntoAnotherNote)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_CopyIntoAnotherNoteAgain(benchmark::State &state) {
    CopyIntoAnotherNote(state, true);
}
BENCHMARK(BM_CopyIntoAnotherNoteAgain)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    shared.reset();
    return 0;
}
