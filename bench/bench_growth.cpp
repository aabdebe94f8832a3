// How the cost of every whole-database operation grows with the database:
// each is measured at 1,000, 8,000 and 64,000 documents (the agent at
// 16,000 and the deletion at 32,000 at the most: one durable transaction
// per document makes a run at 64,000 pass two minutes), and the closing
// table gives the growth per doubling from the smallest to the largest
// (2 when the cost grows with the work, 4 when it grows with its square).
//
// Operations, through the library as a program calls them: a copy, a
// replica and a copy from a template; replication of new documents, of
// changed ones and of a few changed since the last exchange; compaction of
// a database half deleted; a full-text index built, and updated after an
// eighth of the documents changed; a view's first open (its index built),
// its rebuild, and a walk of it by a user whom readers items hide half the
// documents from; a formula search selecting one document in a hundred; a
// formula agent over every document; deleting half the documents as the
// locker does (a formula search, then one deletion each); the modified-note
// table; unread marks (a new list, half the documents read, the marks
// stored and brought up to date); and one document of 1,000 to 32,000 items
// made and saved,
// then one item changed and saved again, beside the same note stored with
// the platform's own calls (vs_by_hand).
//
// Every benchmark reports its wall and processor seconds (counters seconds
// and cpu_seconds; the processor time is the calling thread's) and the
// process's peak resident memory during the operation (peak_mb: the peak
// is reset before it starts, once the allocator gave back what earlier
// work freed). The copy also reports vs_by_hand: its time
// over a loop written with the platform's own calls that opens each note
// of the source and stores it into a new database (one transaction per
// note with delay commit, each note's rows sealed with their checksums as
// every store seals them), in the same run.
//
// The databases are made once per size, before any timing, in a directory
// beside the data directory (where replication does not look for
// replicas), and copied into the data directory before each operation.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_library.h"
#include "bench_measure.h"
#include "folio/idtable.h"
#include "folio/vix.h"
#include "kvapi/kvapi.h"

namespace {

namespace fs = std::filesystem;
using kvbench::Check;

constexpr int kSmallest = 1000;
constexpr int kMiddle = 8000;
constexpr int kLargest = 64000;

const char kStranger[] = "CN=Stranger/O=Example";
const char kViewName[] = "Growth";
const char kAgentName[] = "Touch every document";

void CheckKV(KVSTATUS status, const char *what) {
    if (status != KVNOERROR)
        throw std::runtime_error(std::string(what) + " failed with status " + std::to_string(status));
}

// ---- The documents -------------------------------------------------------

void AppendText(NOTEHANDLE note, WORD flags, const char *name, const std::string &text) {
    Check(VDBItemAppend(note, flags, name, WORD(std::strlen(name)), DATATYPE_TEXT, text.data(),
                        DWORD(text.size())),
          "VDBItemAppend");
}

// A text list of one name, as a names item holds it.
void AppendNames(NOTEHANDLE note, WORD flags, const char *name, const std::string &value) {
    std::string list(4, '\0');
    const WORD count = 1, length = WORD(value.size());
    std::memcpy(&list[0], &count, 2);
    std::memcpy(&list[2], &length, 2);
    list += value;
    Check(VDBItemAppend(note, flags, name, WORD(std::strlen(name)), DATATYPE_TEXT_LIST, list.data(),
                        DWORD(list.size())),
          "VDBItemAppend");
}

// Some 60 words of a vocabulary of 4,096 made-up ones, so that a full-text
// index grows with the documents as it does with real text.
std::string Body(int i, int round) {
    static const char *const syllables[16] = {"ka", "lo", "mi", "ne", "ru", "sa", "te", "vo",
                                              "pa", "di", "gu", "ze", "bo", "fi", "ha", "jo"};
    uint32_t seed = uint32_t(i) * 2654435761u + uint32_t(round) * 40503u + 1u;
    std::string body;
    for (int w = 0; w < 60; ++w) {
        seed = seed * 1664525u + 1013904223u;
        const uint32_t word = seed >> 20; // 12 bits
        if (!body.empty())
            body += ' ';
        body += syllables[word & 15];
        body += syllables[(word >> 4) & 15];
        body += syllables[(word >> 8) & 15];
    }
    return body;
}

// Document i: form, subject, category (one of 50), number, parity, a body
// of words; every odd one a readers item naming the reader (so that a user
// it does not name sees half the documents).
void WriteDocument(DBHANDLE db, int i, const std::string &reader) {
    NOTEHANDLE note = NULLHANDLE;
    Check(VDBNoteCreate(db, &note), "VDBNoteCreate");
    AppendText(note, ITEM_SUMMARY, "Form", "Memo");
    AppendText(note, ITEM_SUMMARY, "Subject", "Document " + std::to_string(i));
    AppendText(note, ITEM_SUMMARY, "Cat", "Group " + std::to_string(i % 50));
    AppendText(note, ITEM_SUMMARY, "Parity", i % 2 == 0 ? "even" : "odd");
    const double number = i;
    Check(VDBItemAppend(note, ITEM_SUMMARY, "Number", 6, DATATYPE_NUMBER, &number, sizeof number),
          "VDBItemAppend");
    AppendText(note, 0, "Body", Body(i, 0));
    if (i % 2 == 1)
        AppendNames(note, ITEM_SUMMARY | ITEM_NAMES | ITEM_READERS, "DocReaders", reader);
    Check(VDBNoteUpdate(note, UPDATE_NOCOMMIT), "VDBNoteUpdate");
    Check(VDBNoteClose(note), "VDBNoteClose");
}

// Gives every round-th document (from the first) a new body.
void ChangeDocuments(DBHANDLE db, int every, int round) {
    const std::vector<NOTEID> ids = kvbench::NoteIDs(db, NOTE_CLASS_DOCUMENT);
    for (size_t i = 0; i < ids.size(); i += size_t(every)) {
        NOTEHANDLE note = NULLHANDLE;
        Check(VDBNoteOpen(db, ids[i], 0, &note), "VDBNoteOpen");
        const std::string body = Body(int(i), round);
        Check(VDBItemSetText(note, "Body", body.data(), WORD(body.size())), "VDBItemSetText");
        Check(VDBNoteUpdate(note, UPDATE_NOCOMMIT), "VDBNoteUpdate");
        Check(VDBNoteClose(note), "VDBNoteClose");
    }
}

// ---- The session, the prepared databases and their copies ----------------

// The databases each operation starts from, made once per size.
enum class Kind {
    Base,          // the documents, a view whose index was never built, an agent
    Indexed,       // the same with the view's index built
    HalfDeleted,   // the same with every other document deleted
    FullTextAged,  // with a full-text index, then an eighth of the documents changed
    PairNew,       // a source with the documents and a replica without them
    PairChanged,   // both with the documents, every one changed in the source since
};

class Growth {
public:
    Growth() : library_("bench-growth"), cache_(library_.Directory() + "-prepared") {
        fs::create_directories(cache_);
        reader_ = static_cast<const char *>(Session().GetUserName());
    }
    ~Growth() {
        std::error_code ignored;
        fs::remove_all(cache_, ignored);
    }
    Growth(const Growth &) = delete;
    Growth &operator=(const Growth &) = delete;

    KVFolioSession &Session() { return library_.Session(); }

    // Puts the prepared files of kind at size into the data directory, the
    // first as name, the second (of a pair) as second.
    void Place(Kind kind, int size, const char *name, const char *second = nullptr) {
        const std::string stem = Prepared(kind, size);
        CopyFiles(cache_ + "/" + stem + "-a.vdb", library_.Directory() + "/" + name);
        if (second != nullptr)
            CopyFiles(cache_ + "/" + stem + "-b.vdb", library_.Directory() + "/" + second);
    }

    // Deletes a database of the data directory (none there: nothing).
    static void Remove(const char *name) {
        const STATUS status = VDBDbDelete(name);
        if (status != NOERROR && status != ERR_DB_NOT_FOUND)
            Check(status, "VDBDbDelete");
    }

private:
    // Copies a closed database's files (the file, its object file) under a
    // new name.
    static void CopyFiles(const std::string &from, const std::string &to) {
        for (const char *suffix : {"", "-objects"}) {
            const fs::path source = from + suffix;
            if (fs::exists(source))
                fs::copy_file(source, to + suffix, fs::copy_options::overwrite_existing);
        }
    }
    // Moves a closed database of the data directory into the cache.
    void Keep(const char *name, const std::string &as) {
        for (const char *suffix : {"", "-objects"}) {
            const fs::path source = library_.Directory() + "/" + name + suffix;
            if (fs::exists(source))
                fs::rename(source, cache_ + "/" + as + suffix);
        }
        Remove(name); // what is left of it (its logs)
    }

    // The stem of the prepared files of kind at size, made when first asked.
    std::string Prepared(Kind kind, int size) {
        const std::string stem = std::to_string(int(kind)) + "-" + std::to_string(size);
        if (made_.count({kind, size}) != 0)
            return stem;
        switch (kind) {
        case Kind::Base:
            MakeBase(size, "prep.vdb");
            Keep("prep.vdb", stem + "-a.vdb");
            break;
        case Kind::Indexed:
            Place(Kind::Base, size, "prep.vdb");
            {
                KVDatabase db;
                CheckKV(Session().GetDatabase("prep.vdb", &db, ""), "GetDatabase");
                CheckKV(db.Open(), "Open");
                KVViewFolder view;
                CheckKV(db.GetViewFolder(kViewName, &view), "GetViewFolder");
                CheckKV(view.Open(0), "KVViewFolder::Open");
                view.Close();
                db.Close();
            }
            Keep("prep.vdb", stem + "-a.vdb");
            break;
        case Kind::HalfDeleted:
            Place(Kind::Base, size, "prep.vdb");
            {
                DBHANDLE db = NULLHANDLE;
                Check(VDBDbOpen("prep.vdb", &db), "VDBDbOpen");
                const std::vector<NOTEID> ids = kvbench::NoteIDs(db, NOTE_CLASS_DOCUMENT);
                DHANDLE table = NULLHANDLE;
                Check(IDCreateTable(4, &table), "IDCreateTable");
                for (size_t i = 0; i < ids.size(); i += 2)
                    Check(IDInsert(table, ids[i], nullptr), "IDInsert");
                Check(VDBDbDeleteNotes(db, table, nullptr), "VDBDbDeleteNotes");
                IDDestroyTable(table);
                VDBDbClose(db);
            }
            Keep("prep.vdb", stem + "-a.vdb");
            break;
        case Kind::FullTextAged:
            Place(Kind::Base, size, "prep.vdb");
            {
                KVDatabase db;
                CheckKV(Session().GetDatabase("prep.vdb", &db, ""), "GetDatabase");
                CheckKV(db.Open(), "Open");
                CheckKV(db.CreateFTIndex(0, "", nullptr), "CreateFTIndex");
                db.Close();
                DBHANDLE handle = NULLHANDLE;
                Check(VDBDbOpen("prep.vdb", &handle), "VDBDbOpen");
                ChangeDocuments(handle, 8, 1);
                VDBDbClose(handle);
            }
            Keep("prep.vdb", stem + "-a.vdb");
            break;
        case Kind::PairNew:
        case Kind::PairChanged: {
            Check(VDBDbCreateExtended("prep.vdb", 0, TRUE, 0, 0, 0), "VDBDbCreateExtended");
            DBHANDLE replica = NULLHANDLE;
            Check(VDBDbCreateAndCopy("prep.vdb", "prep-replica.vdb", NOTE_CLASS_ALL, 0,
                                     DBCOPY_REPLICA | DBCOPY_NO_FULLTEXT, &replica),
                  "VDBDbCreateAndCopy");
            VDBDbClose(replica);
            DBHANDLE db = NULLHANDLE;
            Check(VDBDbOpen("prep.vdb", &db), "VDBDbOpen");
            for (int i = 0; i < size; ++i)
                WriteDocument(db, i, reader_);
            if (kind == Kind::PairChanged) {
                KVReplicationOptions options;
                KVText files;
                CheckKV(files.Append(KVString("prep.vdb")), "Append");
                CheckKV(options.SetFileList(files), "SetFileList");
                CheckKV(Session().Replicate("", options, nullptr), "Replicate");
                ChangeDocuments(db, 1, 1);
            }
            VDBDbClose(db);
            Keep("prep.vdb", stem + "-a.vdb");
            Keep("prep-replica.vdb", stem + "-b.vdb");
            break;
        }
        }
        made_.insert({kind, size});
        return stem;
    }

    // The documents, the view (categorised by Cat, sorted by Subject), the
    // agent and a template name, in a new database.
    void MakeBase(int size, const char *name) {
        Check(VDBDbCreateExtended(name, 0, TRUE, 0, 0, 0), "VDBDbCreateExtended");
        {
            DBHANDLE db = NULLHANDLE;
            Check(VDBDbOpen(name, &db), "VDBDbOpen");
            for (int i = 0; i < size; ++i)
                WriteDocument(db, i, reader_);
            VDBDbClose(db);
        }
        KVDatabase db;
        CheckKV(Session().GetDatabase(name, &db, ""), "GetDatabase");
        CheckKV(db.Open(), "Open");
        // No ID file here: design notes are stored unsigned.
        db.GetDatabaseBody()->SetSignDesignNotes(0);
        CheckKV(db.SetTemplateName("Growth template"), "SetTemplateName");
        kvbench::CreateCategorisedView(db, kViewName);
        {
            KVAgent agent;
            CheckKV(db.CreateAgent(kAgentName, 1, &agent), "CreateAgent");
            CheckKV(agent.SetFormula(KVFormula("FIELD Seen := Number + 1"), KVAGENTFORMULATYPE_MODIFY),
                    "SetFormula");
            CheckKV(agent.SetAgentDocumentsOption(KVAGENTDOCUMENTSOPTION_ALL), "SetAgentDocumentsOption");
            CheckKV(agent.Save(), "KVAgent::Save");
            agent.Close();
        }
        db.Close();
    }

    kvbench::LibrarySession library_;
    std::string cache_;
    std::string reader_;
    std::set<std::pair<Kind, int>> made_;
};

Growth &Shared() {
    static Growth growth;
    return growth;
}

// ---- Measuring ---------------------------------------------------------------

// Runs work once per iteration, after prepare and before cleanUp (neither
// timed), and reports its times and the peak resident memory it reached.
void Measure(benchmark::State &state, const std::function<void()> &prepare, const std::function<void()> &work,
             const std::function<void()> &cleanUp) {
    kvbench::Times took;
    double peak = 0;
    for (auto _ : state) {
        prepare();
        malloc_trim(0); // what earlier work freed is not counted as resident
        kvbench::ResetPeakMemory();
        const kvbench::Stopwatch watch;
        work();
        const kvbench::Times once = watch.Elapsed();
        peak = std::max(peak, kvbench::PeakMemoryMB());
        cleanUp();
        state.SetIterationTime(once.wall);
        took += once;
    }
    const double iterations = double(state.iterations());
    state.counters["seconds"] = took.wall / iterations;
    state.counters["cpu_seconds"] = took.cpu / iterations;
    state.counters["peak_mb"] = peak;
    state.counters["documents"] = double(state.range(0));
}

KVDatabase OpenDatabase(const char *name) {
    KVDatabase db;
    CheckKV(Shared().Session().GetDatabase(name, &db, ""), "GetDatabase");
    CheckKV(db.Open(), "Open");
    return db;
}

// Measure over a copy of the prepared database of kind at the benchmark's
// size, opened through the library as name (as the user when one is given)
// before work and closed and deleted after it.
void MeasureOn(benchmark::State &state, Kind kind, const char *name, const std::function<void(KVDatabase &)> &work,
               const char *user = nullptr) {
    Growth &growth = Shared();
    KVDatabase db;
    Measure(
        state,
        [&] {
            growth.Place(kind, int(state.range(0)), name);
            CheckKV(growth.Session().GetDatabase(name, &db, ""), "GetDatabase");
            CheckKV(user != nullptr ? db.Open(KVDBOPEN_SESSION_DEFAULT, user) : db.Open(), "Open");
        },
        [&] { work(db); },
        [&] {
            db.Close();
            db = KVDatabase();
            Growth::Remove(name);
        });
}

// ---- Copies --------------------------------------------------------------------

// The hand-written copy: every note of the source opened and stored into a
// new database under a new note ID, one delay-commit transaction each.
void CopyByHand(const char *source, const char *target) {
    Check(VDBDbCreateExtended(target, 0, TRUE, 0, 0, 0), "VDBDbCreateExtended");
    DBHANDLE from = NULLHANDLE, to = NULLHANDLE;
    Check(VDBDbOpen(source, &from), "VDBDbOpen");
    Check(VDBDbOpen(target, &to), "VDBDbOpen");
    for (NOTEID id : kvbench::NoteIDs(from, NOTE_CLASS_ALL)) {
        NOTEHANDLE note = NULLHANDLE;
        Check(VDBNoteOpen(from, id, 0, &note), "VDBNoteOpen");
        Check(VDBNoteSetInfo(note, NOTE_INFO_DB, &to), "NOTE_INFO_DB");
        Check(VDBNoteSetInfo(note, NOTE_INFO_ID, nullptr), "NOTE_INFO_ID");
        Check(VDBNoteUpdate(note, UPDATE_NOCOMMIT), "VDBNoteUpdate");
        Check(VDBNoteClose(note), "VDBNoteClose");
    }
    Check(VDBDbClose(from), "VDBDbClose");
    Check(VDBDbClose(to), "VDBDbClose");
}

enum class Copy { Plain, Replica, FromTemplate };

void CopyDatabase(benchmark::State &state, Copy kind) {
    Growth &growth = Shared();
    const int size = int(state.range(0));
    growth.Place(Kind::Base, size, "source.vdb");
    kvbench::Times byHand, copied;
    Measure(
        state, [] {},
        [&] {
            KVDatabase copy;
            KVCreateDatabaseOptions options;
            if (kind == Copy::Plain)
                CheckKV(growth.Session().CreateDatabaseCopy("source.vdb", "", "copy.vdb", "", options, &copy),
                        "CreateDatabaseCopy");
            else if (kind == Copy::Replica)
                CheckKV(growth.Session().CreateDatabaseReplica("source.vdb", "", "copy.vdb", "", options, &copy),
                        "CreateDatabaseReplica");
            else {
                options.SetInheritDesign(1);
                CheckKV(growth.Session().CreateDatabaseFromTemplate("source.vdb", "", "copy.vdb", "", options,
                                                                    &copy),
                        "CreateDatabaseFromTemplate");
            }
            copy.Close();
        },
        [&] {
            Growth::Remove("copy.vdb");
            if (kind != Copy::Plain)
                return;
            // The same run's loop by hand, for vs_by_hand.
            const kvbench::Stopwatch watch;
            CopyByHand("source.vdb", "hand.vdb");
            byHand += watch.Elapsed();
            Growth::Remove("hand.vdb");
        });
    if (kind == Copy::Plain) {
        copied = {state.counters["seconds"] * double(state.iterations()),
                  state.counters["cpu_seconds"] * double(state.iterations())};
        kvbench::ReportRatio(state, "vs_by_hand", copied, byHand);
    }
    Growth::Remove("source.vdb");
}

void BM_CopyDatabase(benchmark::State &state) {
    CopyDatabase(state, Copy::Plain);
}
void BM_CopyReplica(benchmark::State &state) {
    CopyDatabase(state, Copy::Replica);
}
void BM_CopyFromTemplate(benchmark::State &state) {
    CopyDatabase(state, Copy::FromTemplate);
}

// ---- Replication -----------------------------------------------------------------

// The documents of a pair that travel: those without readers items (the
// replica's list names no writer, so what it takes is what its default
// entry reads).
int Travelling(int size) {
    return size - size / 2;
}

void Replicate(benchmark::State &state, Kind pair) {
    Growth &growth = Shared();
    const int size = int(state.range(0));
    KVReplicationStatistics stats;
    Measure(
        state, [&] { growth.Place(pair, size, "source.vdb", "replica.vdb"); },
        [&] {
            KVReplicationOptions options;
            KVText files;
            CheckKV(files.Append(KVString("source.vdb")), "Append");
            CheckKV(options.SetFileList(files), "SetFileList");
            CheckKV(growth.Session().Replicate("", options, &stats), "Replicate");
        },
        [] {
            Growth::Remove("source.vdb");
            Growth::Remove("replica.vdb");
        });
    const KVReplicationFileStatistics sent = stats.GetSentStatistics();
    const uint32_t moved = pair == Kind::PairNew ? sent.GetNotesAdded() : sent.GetNotesUpdated();
    if (moved != uint32_t(Travelling(size)))
        state.SkipWithError("not every document travelled");
}

// A few documents changed in a pair that exchanged everything before: the
// run compares only what changed since the last one, so neither its time
// nor its memory follows the databases.
constexpr int kFewChanged = 100;

void BM_ReplicateFewChanged(benchmark::State &state) {
    Growth &growth = Shared();
    const int size = int(state.range(0));
    KVReplicationStatistics stats;
    const auto replicate = [&growth](KVReplicationStatistics *into) {
        KVReplicationOptions options;
        KVText files;
        CheckKV(files.Append(KVString("source.vdb")), "Append");
        CheckKV(options.SetFileList(files), "SetFileList");
        CheckKV(growth.Session().Replicate("", options, into), "Replicate");
    };
    Measure(
        state,
        [&] {
            // Files placed anew are new to each other: a whole exchange
            // first, then the few changes.
            growth.Place(Kind::PairChanged, size, "source.vdb", "replica.vdb");
            replicate(nullptr);
            DBHANDLE db = NULLHANDLE;
            Check(VDBDbOpen("source.vdb", &db), "VDBDbOpen");
            ChangeDocuments(db, size / kFewChanged, 2);
            VDBDbClose(db);
        },
        [&] { replicate(&stats); },
        [] {
            Growth::Remove("source.vdb");
            Growth::Remove("replica.vdb");
        });
    if (stats.GetSentStatistics().GetNotesUpdated() != uint32_t(kFewChanged))
        state.SkipWithError("not every changed document travelled");
}

void BM_ReplicateNew(benchmark::State &state) {
    Replicate(state, Kind::PairNew);
}
void BM_ReplicateChanged(benchmark::State &state) {
    Replicate(state, Kind::PairChanged);
}

// ---- Compaction and full text ------------------------------------------------------

void BM_CompactHalfDeleted(benchmark::State &state) {
    Growth &growth = Shared();
    const int size = int(state.range(0));
    Measure(
        state, [&] { growth.Place(Kind::HalfDeleted, size, "compact.vdb"); },
        [&] {
            uint32_t before = 0, after = 0;
            CheckKV(growth.Session().CompactDatabase("compact.vdb", &after, &before), "CompactDatabase");
        },
        [] { Growth::Remove("compact.vdb"); });
}

void BM_FullTextBuild(benchmark::State &state) {
    MeasureOn(state, Kind::Base, "text.vdb",
              [](KVDatabase &db) { CheckKV(db.CreateFTIndex(0, "", nullptr), "CreateFTIndex"); });
}

void BM_FullTextUpdate(benchmark::State &state) {
    MeasureOn(state, Kind::FullTextAged, "text.vdb",
              [](KVDatabase &db) { CheckKV(db.UpdateFTIndex(nullptr), "UpdateFTIndex"); });
}

// ---- Views ---------------------------------------------------------------------------

void BM_ViewFirstOpen(benchmark::State &state) {
    MeasureOn(state, Kind::Base, "view.vdb", [](KVDatabase &db) {
        KVViewFolder view;
        CheckKV(db.GetViewFolder(kViewName, &view), "GetViewFolder");
        CheckKV(view.Open(0), "KVViewFolder::Open");
        view.Close();
    });
}

// The stored index built again from every document (the platform's open
// with OPEN_REBUILD_INDEX, which a change of the view's design also makes).
void BM_ViewRebuild(benchmark::State &state) {
    Growth &growth = Shared();
    const int size = int(state.range(0));
    DBHANDLE db = NULLHANDLE;
    NOTEID view = 0;
    Measure(
        state,
        [&] {
            growth.Place(Kind::Indexed, size, "view.vdb");
            Check(VDBDbOpen("view.vdb", &db), "VDBDbOpen");
            Check(VIXFindDesignNote(db, kViewName, NOTE_CLASS_VIEW, &view), "VIXFindDesignNote");
        },
        [&] {
            HCOLLECTION collection = 0;
            Check(VIXOpenCollection(db, db, view, OPEN_REBUILD_INDEX, NULLHANDLE, &collection, nullptr, nullptr,
                                    nullptr, nullptr),
                  "VIXOpenCollection");
            VIXCloseCollection(collection);
        },
        [&] {
            VDBDbClose(db);
            Growth::Remove("view.vdb");
        });
}

// Every entry of the view, walked by a user whom the readers items of
// half the documents leave out.
void BM_ViewWalkHidingHalf(benchmark::State &state) {
    uint32_t documents = 0;
    MeasureOn(
        state, Kind::Indexed, "view.vdb",
        [&](KVDatabase &db) {
            KVViewFolder view;
            CheckKV(db.GetViewFolder(kViewName, &view), "GetViewFolder");
            CheckKV(view.Open(0), "KVViewFolder::Open");
            KVVFNavigator navigator;
            CheckKV(view.GetEntries(&navigator), "GetEntries");
            KVVFEntry entry;
            documents = 0;
            for (KVSTATUS status = navigator.Goto(KVNAV_FIRST, &entry); status == KVNOERROR;
                 status = navigator.Goto(KVNAV_NEXT, &entry))
                documents += entry.IsCategory() ? 0 : 1;
            navigator = KVVFNavigator();
            view.Close();
        },
        kStranger);
    if (documents != uint32_t(state.range(0) / 2))
        state.SkipWithError("the walk did not see half the documents");
}

// ---- Searches, agents, deletion, modified notes, unread marks ----------------------------

// A formula search through the library selecting one document in a
// hundred.
void BM_FormulaSearch(benchmark::State &state) {
    const int wanted = int(state.range(0) / 100);
    const std::string formula = "Number < " + std::to_string(wanted);
    uint32_t found = 0;
    MeasureOn(state, Kind::Base, "search.vdb", [&](KVDatabase &db) {
        KVDocumentArray selected;
        CheckKV(db.Search(KVFormula(formula.c_str()), &selected), "Search");
        found = selected.GetCount();
    });
    if (found != uint32_t(wanted))
        state.SkipWithError("the search did not find one document in a hundred");
}

void BM_AgentOverEveryDocument(benchmark::State &state) {
    uint32_t processed = 0;
    MeasureOn(state, Kind::Base, "agent.vdb", [&](KVDatabase &db) {
        KVAgent agent;
        CheckKV(db.GetAgent(kAgentName, &agent), "GetAgent");
        CheckKV(agent.Open(), "KVAgent::Open");
        CheckKV(agent.Execute(), "KVAgent::Execute");
        processed = agent.GetAgentRunData().GetDocumentsProcessed();
        agent.Close();
    });
    if (processed != uint32_t(state.range(0)))
        state.SkipWithError("the agent did not process every document");
}

// As the locker purges: a formula search for the documents to go, then
// one deletion each (a transaction of its own, made durable).
void BM_DeleteHalf(benchmark::State &state) {
    uint32_t found = 0;
    MeasureOn(state, Kind::Base, "purge.vdb", [&](KVDatabase &db) {
        KVDocumentArray old;
        CheckKV(db.Search(KVFormula("Parity = \"even\""), &old), "Search");
        found = old.GetCount();
        for (uint32_t i = 0; i < found; ++i) {
            KVDocument document = old[i];
            CheckKV(db.DeleteDocument(&document), "DeleteDocument");
        }
    });
    if (found != uint32_t(state.range(0) / 2))
        state.SkipWithError("the search did not find half the documents");
}

void BM_ModifiedNoteTable(benchmark::State &state) {
    uint32_t listed = 0;
    MeasureOn(state, Kind::Base, "modified.vdb", [&](KVDatabase &db) {
        KVNoteArray notes;
        KVDatetime until;
        CheckKV(db.GetModifiedNotes(KVDatetime(KVDATETIMESPECIAL_MINIMUM), &notes, NOTE_CLASS_DOCUMENT, &until),
                "GetModifiedNotes");
        listed = notes.GetCount();
    });
    if (listed != uint32_t(state.range(0)))
        state.SkipWithError("not every document was listed");
}

// A new unread list (every document unread), half the documents read, the
// difference stored, the list brought up to date.
void BM_UnreadMarks(benchmark::State &state) {
    uint32_t left = 0;
    MeasureOn(state, Kind::Base, "unread.vdb", [&](KVDatabase &db) {
        KVNoteArray unread, previous;
        CheckKV(db.GetUnreadList(&unread, 1), "GetUnreadList");
        CheckKV(unread.Copy(&previous), "Copy");
        const uint32_t count = previous.GetCount();
        for (uint32_t i = 0; i < count; i += 2)
            CheckKV(unread.Remove(previous[i].GetNoteID()), "Remove");
        CheckKV(db.SetUnreadList(&unread, &previous, 1), "SetUnreadList");
        CheckKV(db.UpdateUnreadList(&unread), "UpdateUnreadList");
        left = unread.GetCount();
    });
    if (left != uint32_t(state.range(0) / 2))
        state.SkipWithError("the list does not hold the unread half");
}

// ---- Items per note ------------------------------------------------------------

// The name and value of item i of the wide note.
std::string WideItemName(int i) {
    return "Field" + std::to_string(i);
}
std::string WideItemValue(int i, int round) {
    return "Value " + std::to_string(i) + " of round " + std::to_string(round);
}

// The same note by hand: its items appended with the platform's calls and
// stored, then one of them changed and the note stored again.
void WideNoteByHand(const char *name, int items) {
    DBHANDLE db = NULLHANDLE;
    Check(VDBDbOpen(name, &db), "VDBDbOpen");
    NOTEHANDLE note = NULLHANDLE;
    Check(VDBNoteCreate(db, &note), "VDBNoteCreate");
    for (int i = 0; i < items; ++i)
        AppendText(note, 0, WideItemName(i).c_str(), WideItemValue(i, 0));
    Check(VDBNoteUpdate(note, UPDATE_NOCOMMIT), "VDBNoteUpdate");
    const std::string changed = WideItemName(items / 2), value = WideItemValue(items / 2, 1);
    Check(VDBItemSetText(note, changed.c_str(), value.data(), WORD(value.size())), "VDBItemSetText");
    Check(VDBNoteUpdate(note, UPDATE_NOCOMMIT), "VDBNoteUpdate");
    Check(VDBNoteClose(note), "VDBNoteClose");
    Check(VDBDbClose(db), "VDBDbClose");
}

// One document of N text items made through the library and saved, then
// one item in its middle replaced and the document saved again; vs_by_hand
// is its time over the same note stored by the platform's calls.
void BM_ItemsPerNote(benchmark::State &state) {
    Growth &growth = Shared();
    const int items = int(state.range(0));
    const char name[] = "wide.vdb", hand[] = "wide-hand.vdb";
    KVDatabase db;
    kvbench::Times byHand, library;
    Measure(
        state,
        [&] {
            Check(VDBDbCreateExtended(name, 0, TRUE, 0, 0, 0), "VDBDbCreateExtended");
            CheckKV(growth.Session().GetDatabase(name, &db, ""), "GetDatabase");
            CheckKV(db.Open(), "Open");
        },
        [&] {
            KVDocument doc;
            CheckKV(db.CreateDocument(&doc), "CreateDocument");
            for (int i = 0; i < items; ++i) {
                const std::string value = WideItemValue(i, 0);
                CheckKV(doc.CreateItem(KVString(WideItemName(i).c_str()), TYPE_TEXT, value.data(),
                                       uint32_t(value.size()), 0, KVITEMOPTION_ADD_SAME_NAME, nullptr),
                        "CreateItem");
            }
            CheckKV(doc.Save(), "Save");
            const std::string value = WideItemValue(items / 2, 1);
            CheckKV(doc.CreateItem(KVString(WideItemName(items / 2).c_str()), TYPE_TEXT, value.data(),
                                   uint32_t(value.size()), 0, KVITEMOPTION_REPLACE_SAME_NAME, nullptr),
                    "CreateItem");
            CheckKV(doc.Save(), "Save");
            doc.Close();
        },
        [&] {
            db.Close();
            db = KVDatabase();
            Growth::Remove(name);
            Check(VDBDbCreateExtended(hand, 0, TRUE, 0, 0, 0), "VDBDbCreateExtended");
            const kvbench::Stopwatch watch;
            WideNoteByHand(hand, items);
            byHand += watch.Elapsed();
            Growth::Remove(hand);
        });
    library = {state.counters["seconds"] * double(state.iterations()),
               state.counters["cpu_seconds"] * double(state.iterations())};
    kvbench::ReportRatio(state, "vs_by_hand", library, byHand);
    state.counters.erase("documents");
    state.counters["items"] = double(items);
}

// The three sizes, the largest top: where one run at 64,000 documents
// would take more than two minutes (one durable transaction per document,
// so that the disk's flushes set the time), a smaller one.
void Sizes(benchmark::internal::Benchmark *b, int top) {
    b->Arg(kSmallest)->Arg(kMiddle)->Arg(top)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
}
void Sizes(benchmark::internal::Benchmark *b) {
    Sizes(b, kLargest);
}

BENCHMARK(BM_CopyDatabase)->Apply(Sizes);
BENCHMARK(BM_CopyReplica)->Apply(Sizes);
BENCHMARK(BM_CopyFromTemplate)->Apply(Sizes);
BENCHMARK(BM_ReplicateNew)->Apply(Sizes);
BENCHMARK(BM_ReplicateChanged)->Apply(Sizes);
BENCHMARK(BM_ReplicateFewChanged)->Apply(Sizes);
BENCHMARK(BM_CompactHalfDeleted)->Apply(Sizes);
BENCHMARK(BM_FullTextBuild)->Apply(Sizes);
BENCHMARK(BM_FullTextUpdate)->Apply(Sizes);
BENCHMARK(BM_ViewFirstOpen)->Apply(Sizes);
BENCHMARK(BM_ViewRebuild)->Apply(Sizes);
BENCHMARK(BM_ViewWalkHidingHalf)->Apply(Sizes);
BENCHMARK(BM_FormulaSearch)->Apply(Sizes);
BENCHMARK(BM_AgentOverEveryDocument)->Apply([](benchmark::internal::Benchmark *b) { Sizes(b, 16000); });
BENCHMARK(BM_DeleteHalf)->Apply([](benchmark::internal::Benchmark *b) { Sizes(b, 32000); });
BENCHMARK(BM_ModifiedNoteTable)->Apply(Sizes);
BENCHMARK(BM_UnreadMarks)->Apply(Sizes);
BENCHMARK(BM_ItemsPerNote)->Apply([](benchmark::internal::Benchmark *b) { Sizes(b, 32000); });

} // namespace
