// The library's storage path next to the same work done with direct
// platform calls (folio/vdb.h): writing 100,000 documents of five items into
// a database opened with delay commit, opening every one and reading every
// item, a formula search over them, and single document writes without
// delay commit.
//
// Each benchmark times the library (its reported time) and the direct calls,
// and reports both rates and the library/direct time ratio as counters,
// with target_met 1 or 0 for its targets: the library within its row's
// ratio of bench/targets.tsv (1.3 for the writes, 1.15 for the reads and the
// search; 1.3 for the single writes, which have no row); at least 20,000
// documents written and 50,000 read per second. Each repetition of the write writes both ways into new
// databases, which the first keeps for the reads and searches. Reads and
// searches run once untimed for each side first, then in
// alternating timed rounds; each side's best round counts, so that a burst
// of other work on the machine does not decide the comparison. The read pass
// also reports the peak resident memory before and after the library opened
// and closed every document in every round (the peak is reset first where
// the system allows it), so that a leak per document shows, and the share of
// the direct time that the platform's own note-information read takes
// (bind_info_share): binding a document by note ID makes that read before
// opening the note.
//
// The databases live in a fresh temporary data directory with its own
// folio.ini, removed at the end.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_measure.h"
#include "folio/formula.h"
#include "folio/idtable.h"
#include "folio/os.h"
#include "folio/vdb.h"
#include "kvapi/database/kvdb.h"
#include "kvapi/foundation/kvitema.h"
#include "kvapi/kvapi.h"
#include "kvapi/notes/kvdoc.h"
#include "kvapi/notes/kvnote.h"

namespace {

constexpr int kDocuments = 100000;
const char kFormula[] = "SELECT Number >= 50000 & @Contains(Subject; \"7\")";

void Check(STATUS status, const char *what) {
    if (status != NOERROR)
        throw std::runtime_error(std::string(what) + " failed with status " + std::to_string(status));
}

void CheckKV(KVSTATUS status, const char *what) {
    if (status != KVNOERROR)
        throw std::runtime_error(std::string(what) + " failed with status " + std::to_string(status));
}

double Seconds(const std::function<void()> &work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// --- The five items of document i ------------------------------------------

struct Item {
    const char *name;
    WORD flags;
    WORD type;
    std::string value; // the data after the type word
};

std::vector<Item> DocumentItems(int i) {
    const double number = i;
    TIMEDATE when{};
    OSCurrentTIMEDATE(&when);
    return {
        {"Subject", ITEM_SUMMARY, DATATYPE_TEXT, "Subject " + std::to_string(i)},
        {"Body", 0, DATATYPE_TEXT, std::string(200, char('a' + i % 26))},
        {"Number", ITEM_SUMMARY, DATATYPE_NUMBER, std::string(reinterpret_cast<const char *>(&number), 8)},
        {"When", ITEM_SUMMARY, DATATYPE_TIME, std::string(reinterpret_cast<const char *>(&when), 8)},
        {"Tags", ITEM_SUMMARY, DATATYPE_TEXT_LIST, std::string("\x02\x00\x03\x00\x04\x00redblue", 13)},
    };
}

// --- Direct platform calls ----------------------------------------------------

void StoreDirectly(DBHANDLE db, int i, WORD updateFlags) {
    NOTEHANDLE note = NULLHANDLE;
    Check(VDBNoteCreate(db, &note), "VDBNoteCreate");
    for (const Item &item : DocumentItems(i))
        Check(VDBItemAppend(note, item.flags, item.name, WORD(std::strlen(item.name)), item.type,
                            item.value.data(), DWORD(item.value.size())),
              "VDBItemAppend");
    Check(VDBNoteUpdate(note, updateFlags), "VDBNoteUpdate");
    Check(VDBNoteClose(note), "VDBNoteClose");
}

// Opens the note and reads every item's name, type and value.
size_t ReadDirectly(DBHANDLE db, NOTEID id) {
    NOTEHANDLE note = NULLHANDLE;
    Check(VDBNoteOpen(db, id, 0, &note), "VDBNoteOpen");
    size_t bytes = 0;
    BLOCKID item{}, value{};
    WORD type = 0;
    DWORD length = 0;
    for (STATUS s = VDBItemInfo(note, nullptr, 0, &item, &type, &value, &length); s == NOERROR;
         s = VDBItemInfoNext(note, item, nullptr, 0, &item, &type, &value, &length)) {
        char name[MAXITEMNAME + 1];
        WORD nameLength = 0, flags = 0;
        Check(VDBItemQuery(note, item, name, sizeof name, &nameLength, &flags, nullptr, nullptr, nullptr),
              "VDBItemQuery");
        char buffer[512];
        const char *p = static_cast<const char *>(OSLockBlock(value));
        std::memcpy(buffer, p, std::min<size_t>(length, sizeof buffer));
        OSUnlockBlock(value);
        benchmark::DoNotOptimize(buffer);
        bytes += length;
    }
    Check(VDBNoteClose(note), "VDBNoteClose");
    return bytes;
}

STATUS Collect(void *table, const SEARCH_MATCH *match, const ITEM_TABLE *) {
    if (match->MatchFlags & SE_FMATCH)
        return IDInsert(*static_cast<DHANDLE *>(table), match->NoteID, nullptr);
    return NOERROR;
}

// The notes the formula selects, as the library's search collects them:
// into an ID table. Answers their number.
DWORD SearchDirectly(DBHANDLE db) {
    DHANDLE code = NULLHANDLE;
    WORD length = 0;
    Check(VDBFormulaCompile(nullptr, 0, kFormula, WORD(sizeof kFormula - 1), &code, &length, nullptr, nullptr,
                            nullptr, nullptr, nullptr),
          "VDBFormulaCompile");
    DHANDLE table = NULLHANDLE;
    Check(IDCreateTable(sizeof(NOTEID), &table), "IDCreateTable");
    Check(VDBSearch(db, code, nullptr, SEARCH_ALL_NOTES, NOTE_CLASS_DOCUMENT, nullptr, Collect, &table,
                    nullptr),
          "VDBSearch");
    const DWORD found = IDEntries(table);
    IDDestroyTable(table);
    OSMemFree(code);
    return found;
}

// --- Through the library ------------------------------------------------------

// Creates document i in db and saves it; answers its note ID.
NOTEID StoreThroughLibrary(KVDatabaseBody *db, int i) {
    KVSTATUS status = KVNOERROR;
    KVDocument document;
    document = new KVDocumentBody(db, &status, KVMAILMSGTYPE_DOCUMENT);
    CheckKV(status, "new document");
    for (const Item &item : DocumentItems(i))
        CheckKV(document.CreateItem(item.name, item.type, item.value.data(), uint32_t(item.value.size()),
                                    item.flags, KVITEMOPTION_ADD_SAME_NAME, nullptr),
                "CreateItem");
    CheckKV(document.Save(), "Save");
    const NOTEID id = document.GetNoteID();
    CheckKV(document.Close(), "Close");
    return id;
}

// Opens the document and reads every item's value (the item cache holds
// names and types once the document is open).
size_t ReadThroughLibrary(KVDatabaseBody *db, NOTEID id) {
    KVDocument document(db, id, 0);
    CheckKV(document.Open(), "Open");
    KVItemArray items;
    CheckKV(document.GetItems(&items), "GetItems");
    size_t bytes = 0;
    for (uint32_t i = 0, n = items.GetCount(); i < n; ++i) {
        KVItem item = items[i];
        char buffer[512];
        const uint32_t size = item.GetValueSize();
        CheckKV(item.Read(0, std::min<uint32_t>(size, sizeof buffer), buffer), "Read");
        benchmark::DoNotOptimize(buffer);
        bytes += size;
    }
    items = KVItemArray();
    CheckKV(document.Close(), "Close");
    return bytes;
}

uint32_t SearchThroughLibrary(KVDatabaseBody *db) {
    KVFormula formula(kFormula);
    KVIDTable *table = nullptr;
    const KVSTATUS status = db->Search(formula, nullptr, &table);
    if (status == KVWARN_NOT_FOUND)
        return 0;
    CheckKV(status, "Search");
    const uint32_t found = table->GetCount();
    delete table; // leaves the database's list
    return found;
}

// --- The run's setting ---------------------------------------------------------

// A started library session on its own data directory, and the two filled
// databases: one written directly, one through the library, both open with
// delay commit.
class Setting {
public:
    Setting() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "bench-library-storage-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        dir_ = pattern;
        const std::string ini = dir_ + "/folio.ini";
        std::ofstream(ini) << "UserName=CN=Bench/O=Example\n";
        setenv("FOLIO_INI", ini.c_str(), 1);
        session_.reset(new KVFolioSession());
        CheckKV(session_->Init(0, nullptr), "Init");
    }
    ~Setting() {
        if (direct_ != NULLHANDLE)
            VDBDbClose(direct_);
        library_ = static_cast<KVDatabaseBody *>(nullptr);
        session_->Term(0);
        session_.reset();
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    Setting(const Setting &) = delete;
    Setting &operator=(const Setting &) = delete;

    KVFolioSession &Session() { return *session_; }

    // A new empty database opened through the library (with flags) or
    // directly.
    KVDatabase NewLibraryDatabase(const char *path, uint32_t flags) {
        Check(VDBDbCreateExtended(path, 0, TRUE, 0, 0, 0), "VDBDbCreateExtended");
        KVDatabase db;
        CheckKV(session_->GetDatabase(path, &db, KVString()), "GetDatabase");
        CheckKV(db.Open(flags, KVString()), "Open");
        return db;
    }
    static DBHANDLE NewDirectDatabase(const char *path) {
        Check(VDBDbCreateExtended(path, 0, TRUE, 0, 0, 0), "VDBDbCreateExtended");
        DBHANDLE db = NULLHANDLE;
        Check(VDBDbOpen(path, &db), "VDBDbOpen");
        return db;
    }

    // Writes 100,000 documents into a new database each way and answers the
    // two times (wall and processor). The first round's databases stay for
    // the reads and searches; a later round's are deleted after it, and
    // every other round writes through the library first. Each side starts
    // with nothing of earlier writes still on its way to the disk (sync):
    // else the side that runs second pays for the first one's write-back.
    void Write(kvbench::Times *libraryTime, kvbench::Times *directTime) {
        const int round = rounds_++;
        const std::string suffix = round == 0 ? "" : "-" + std::to_string(round);
        const std::string directPath = "direct" + suffix + ".vdb", libraryPath = "library" + suffix + ".vdb";
        DBHANDLE direct = NewDirectDatabase(directPath.c_str());
        KVDatabase library = NewLibraryDatabase(libraryPath.c_str(), KVDBOPEN_DELAY_COMMIT);
        KVDatabaseBody *db = library.GetDatabaseBody();
        std::vector<NOTEID> ids;
        ids.reserve(kDocuments);
        const auto writeDirectly = [&] {
            ::sync();
            const kvbench::Stopwatch watch;
            for (int i = 0; i < kDocuments; ++i)
                StoreDirectly(direct, i, UPDATE_NOCOMMIT);
            *directTime = watch.Elapsed();
        };
        const auto writeThroughLibrary = [&] {
            ::sync();
            const kvbench::Stopwatch watch;
            for (int i = 0; i < kDocuments; ++i)
                ids.push_back(StoreThroughLibrary(db, i));
            *libraryTime = watch.Elapsed();
        };
        if (round % 2 == 0)
            writeDirectly(), writeThroughLibrary();
        else
            writeThroughLibrary(), writeDirectly();
        if (round == 0) {
            direct_ = direct;
            library_ = library;
            libraryIDs_ = std::move(ids);
            return;
        }
        Check(VDBDbClose(direct), "VDBDbClose");
        CheckKV(library.Close(), "Close");
        library = KVDatabase();
        Check(VDBDbDelete(directPath.c_str()), "VDBDbDelete");
        Check(VDBDbDelete(libraryPath.c_str()), "VDBDbDelete");
    }
    bool Filled() const { return direct_ != NULLHANDLE; }

    DBHANDLE Direct() const { return direct_; }
    KVDatabaseBody *Library() const { return library_.GetDatabaseBody(); }
    const std::vector<NOTEID> &LibraryIDs() const { return libraryIDs_; }

private:
    std::string dir_;
    std::unique_ptr<KVFolioSession> session_;
    DBHANDLE direct_ = NULLHANDLE;
    KVDatabase library_;
    std::vector<NOTEID> libraryIDs_;
    int rounds_ = 0;
};

Setting &TheSetting() {
    static Setting setting;
    return setting;
}

Setting &FilledSetting() {
    Setting &setting = TheSetting();
    if (!setting.Filled()) {
        kvbench::Times ignored;
        setting.Write(&ignored, &ignored);
    }
    return setting;
}

// The largest library/direct ratio of each comparison: its row's target in
// bench/targets.tsv.
constexpr double kWriteTarget = 1.3;
constexpr double kReadTarget = 1.15;
constexpr double kSearchTarget = 1.15;
constexpr double kSingleWriteTarget = 1.3;

// The counters every comparison reports, ratio_target_met against the
// comparison's own target. The library's time is the benchmark's own: each
// iteration sets it.
void Report(benchmark::State &state, double notes, const kvbench::Times &libraryTime,
            const kvbench::Times &directTime, double target) {
    const double ratio = libraryTime.wall / directTime.wall;
    state.counters["library_notes/s"] = notes / libraryTime.wall;
    state.counters["direct_notes/s"] = notes / directTime.wall;
    state.counters["ratio"] = ratio;
    state.counters["ratio_target"] = target;
    state.counters["ratio_target_met"] = ratio <= target ? 1 : 0;
    state.counters["cpu_ratio"] = libraryTime.cpu / directTime.cpu;
}

// Each repetition writes both ways into new databases.
void BM_Create100kDocuments(benchmark::State &state) {
    Setting &setting = TheSetting();
    kvbench::Times libraryTime, directTime;
    for (auto _ : state) {
        setting.Write(&libraryTime, &directTime);
        state.SetIterationTime(libraryTime.wall);
    }
    Report(state, kDocuments, libraryTime, directTime, kWriteTarget);
    state.counters["rate_target_met"] = kDocuments / libraryTime.wall >= 20000 ? 1 : 0;
}
BENCHMARK(BM_Create100kDocuments)->Iterations(1)->Unit(benchmark::kMillisecond)->UseManualTime();

// Runs library and direct once each untimed, then rounds of both in turn;
// answers each side's shortest time.
// The best wall and the best processor time (each its own minimum) of
// rounds of each side, after one untimed round of each.
void BestOf(int rounds, const std::function<void()> &library, const std::function<void()> &direct,
            kvbench::Times *libraryTime, kvbench::Times *directTime) {
    library();
    direct();
    *libraryTime = *directTime = kvbench::Times{1e300, 1e300};
    const auto keep = [](const std::function<void()> &work, kvbench::Times *best) {
        const kvbench::Stopwatch watch;
        work();
        kvbench::KeepBest(watch.Elapsed(), best);
    };
    for (int round = 0; round < rounds; ++round) {
        keep(library, libraryTime);
        keep(direct, directTime);
    }
}

constexpr int kRounds = 3;

void BM_OpenAndReadEveryItem(benchmark::State &state) {
    Setting &setting = FilledSetting();
    kvbench::Times libraryTime, directTime;
    size_t libraryBytes = 0, directBytes = 0;
    const bool reset = kvbench::ResetPeakMemory();
    const double peakBefore = kvbench::StatusKB("VmHWM"), residentBefore = kvbench::StatusKB("VmRSS");
    double peakAfter = 0, residentAfter = 0;
    for (auto _ : state) {
        BestOf(
            kRounds,
            [&] {
                libraryBytes = 0;
                for (NOTEID id : setting.LibraryIDs())
                    libraryBytes += ReadThroughLibrary(setting.Library(), id);
                peakAfter = kvbench::StatusKB("VmHWM");
                residentAfter = kvbench::StatusKB("VmRSS");
            },
            [&] {
                directBytes = 0;
                for (NOTEID id = 4; id <= NOTEID(4 * kDocuments); id += 4)
                    directBytes += ReadDirectly(setting.Direct(), id);
            },
            &libraryTime, &directTime);
        state.SetIterationTime(libraryTime.wall);
    }
    const double infoTime = Seconds([&] {
        for (NOTEID id = 4; id <= NOTEID(4 * kDocuments); id += 4) {
            WORD noteClass = 0;
            Check(VDBDbGetNoteInfo(setting.Direct(), id, nullptr, nullptr, &noteClass), "VDBDbGetNoteInfo");
            benchmark::DoNotOptimize(noteClass);
        }
    });
    if (libraryBytes != directBytes)
        state.SkipWithError("the library and the direct calls read different values");
    Report(state, kDocuments, libraryTime, directTime, kReadTarget);
    state.counters["rate_target_met"] = kDocuments / libraryTime.wall >= 50000 ? 1 : 0;
    state.counters["bind_info_share"] = infoTime / directTime.wall;
    state.counters["peak_kB_before"] = peakBefore;
    state.counters["peak_kB_after"] = peakAfter;
    state.counters["rss_kB_before"] = residentBefore;
    state.counters["rss_kB_after"] = residentAfter;
    state.SetLabel(reset ? "peak reset before the library passes" : "peak since the start of the run");
}
BENCHMARK(BM_OpenAndReadEveryItem)->Iterations(1)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_SearchWithFormula(benchmark::State &state) {
    Setting &setting = FilledSetting();
    kvbench::Times libraryTime, directTime;
    uint32_t libraryFound = 0;
    DWORD directFound = 0;
    for (auto _ : state) {
        BestOf(
            kRounds, [&] { libraryFound = SearchThroughLibrary(setting.Library()); },
            [&] { directFound = SearchDirectly(setting.Direct()); }, &libraryTime, &directTime);
        state.SetIterationTime(libraryTime.wall);
    }
    if (libraryFound != directFound || libraryFound == 0)
        state.SkipWithError(("the library found " + std::to_string(libraryFound) +
                             " notes, the direct search " + std::to_string(directFound))
                                .c_str());
    Report(state, kDocuments, libraryTime, directTime, kSearchTarget);
    state.counters["found"] = libraryFound;
}
BENCHMARK(BM_SearchWithFormula)->Iterations(1)->Unit(benchmark::kMillisecond)->UseManualTime();

// Single documents, each its own transaction forced to disk at commit.
void BM_WriteRateWithoutDelayCommit(benchmark::State &state) {
    Setting &setting = TheSetting();
    constexpr int kWrites = 200;
    KVDatabase library = setting.NewLibraryDatabase("sync-library.vdb", 0);
    const DBHANDLE direct = Setting::NewDirectDatabase("sync-direct.vdb");
    kvbench::Times libraryTime, directTime;
    for (auto _ : state) {
        BestOf(
            kRounds,
            [&] {
                for (int i = 0; i < kWrites; ++i)
                    StoreThroughLibrary(library.GetDatabaseBody(), i);
            },
            [&] {
                for (int i = 0; i < kWrites; ++i)
                    StoreDirectly(direct, i, 0);
            },
            &libraryTime, &directTime);
        state.SetIterationTime(libraryTime.wall);
    }
    VDBDbClose(direct);
    CheckKV(library.Close(), "Close");
    Report(state, kWrites, libraryTime, directTime, kSingleWriteTarget);
}
BENCHMARK(BM_WriteRateWithoutDelayCommit)->Iterations(1)->Unit(benchmark::kMillisecond)->UseManualTime();

} // namespace
