// Views through the library next to the collection engine called directly,
// in the same run, on 100,000 documents made from the fortunes package texts
// (Subject: a fortune's first line and a number; Cat: its fortunes file),
// a view with Cat categorised and Subject sorted:
//   - walking 100,000 entries with a navigator, one move at a time, reading
//     each entry, next to VIXReadEntries batches of the same read mask
//     (target: at most 1.5 times);
//   - 10,000 finds by key, next to VIXFindByKey with the same keys (target:
//     at most 1.5 times);
//   - 10,000 partial, case-insensitive finds next to 10,000 finds of whole
//     keys of the same documents, by category alone and by category and
//     subject (target: at most 1.5 times);
//   - a full-text search of the view, next to the search of the collection
//     by the engine plus reading the hits in the view's order (target: at
//     most 1.5 times).
// Each figure is its best round; the process's peak resident memory is
// reported with the walk and the finds.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench_measure.h"
#include "bench_support.h"
#include "folio/ft.h"
#include "folio/nls.h"
#include "folio/ods.h"
#include "folio/vdb.h"
#include "folio/vix.h"
#include "kvapi/kvapi.h"

namespace {

namespace fs = std::filesystem;
using kvbench::Check;
using kvbench::Fortune;
using Clock = std::chrono::steady_clock;

constexpr int kDocuments = 100000;
// BENCH_VIEWS_FINDS in the environment asks for another number of finds.
const int kFinds = getenv("BENCH_VIEWS_FINDS") ? atoi(getenv("BENCH_VIEWS_FINDS")) : 10000;
constexpr int kRounds = 3;

double Seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

void CheckKV(KVSTATUS status, const char *what) {
    if (status != KVNOERROR)
        throw std::runtime_error(std::string(what) + " failed with status " + std::to_string(status));
}

long PeakKB() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    return 0;
}

class Corpus {
public:
    Corpus() {
        fortunes_ = kvbench::ReadFortunes(true);
        if (fortunes_.empty())
            return;
        std::string pattern = (fs::temp_directory_path() / "bench-views-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        dir_ = pattern;
        const std::string ini = dir_ + "/folio.ini";
        std::ofstream(ini) << "UserName=CN=Bench/O=Example\n";
        setenv("FOLIO_INI", ini.c_str(), 1);
        session_.reset(new KVFolioSession());
        CheckKV(session_->Init(0, nullptr), "Init");
        Check(VDBDbCreateExtended("fortunes.vdb", 0, FALSE, 0, 0, 0), "VDBDbCreateExtended");
        Check(VDBDbOpen("fortunes.vdb", &db_), "VDBDbOpen");
        for (int i = 0; i < kDocuments; ++i) {
            const Fortune &f = fortunes_[size_t(i) % fortunes_.size()];
            subjects_.push_back(f.subject + " #" + std::to_string(i));
            categories_.push_back(f.category);
            Store(f.category, subjects_.back());
        }
        view_ = StoreView();
        FT_INDEX_STATS stats{};
        Check(FTIndex(db_, 0, nullptr, &stats), "FTIndex");
        CheckKV(session_->GetDatabase("fortunes.vdb", &library_, KVString("")), "GetDatabase");
        CheckKV(library_.Open(), "Open");
        // The view's index is built once, before any figure.
        HCOLLECTION collection = 0;
        Check(VIXOpenCollection(db_, db_, view_, 0, 0, &collection, nullptr, nullptr, nullptr, nullptr),
              "VIXOpenCollection");
        VIXCloseCollection(collection);
    }
    ~Corpus() {
        if (!session_)
            return;
        library_ = static_cast<KVDatabaseBody *>(nullptr);
        if (db_ != NULLHANDLE)
            VDBDbClose(db_);
        session_->Term(0);
        session_.reset();
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }
    bool Available() const { return !fortunes_.empty(); }
    DBHANDLE Db() const { return db_; }
    NOTEID View() const { return view_; }
    KVDatabaseBody *Library() const { return library_.GetDatabaseBody(); }
    const std::vector<std::string> &Subjects() const { return subjects_; }
    const std::vector<std::string> &Categories() const { return categories_; }

private:
    void Store(const std::string &category, const std::string &subject) {
        NOTEHANDLE note = NULLHANDLE;
        Check(VDBNoteCreate(db_, &note), "VDBNoteCreate");
        Check(VDBItemAppend(note, ITEM_SUMMARY, "Cat", 3, DATATYPE_TEXT, category.data(),
                            DWORD(category.size())),
              "append");
        Check(VDBItemAppend(note, ITEM_SUMMARY, "Subject", 7, DATATYPE_TEXT, subject.data(),
                            DWORD(subject.size())),
              "append");
        Check(VDBNoteUpdate(note, UPDATE_NOCOMMIT), "VDBNoteUpdate");
        VDBNoteClose(note);
    }
    NOTEID StoreView() { return kvbench::StoreFortunesView(db_); }

    std::string dir_;
    std::unique_ptr<KVFolioSession> session_;
    std::vector<Fortune> fortunes_;
    std::vector<std::string> subjects_, categories_;
    DBHANDLE db_ = NULLHANDLE;
    KVDatabase library_;
    NOTEID view_ = 0;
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

// --- Walking ----------------------------------------------------------------------------------

// The engine: batches of 100 entries with the navigator's read mask, each
// entry's note ID taken, as the navigator's cache reads them.
uint64_t DirectWalk(Corpus &corpus, uint32_t *entries) {
    HCOLLECTION collection = 0;
    Check(VIXOpenCollection(corpus.Db(), corpus.Db(), corpus.View(), 0, 0, &collection, nullptr, nullptr,
                            nullptr, nullptr),
          "VIXOpenCollection");
    COLLECTIONPOSITION position{};
    position.MaxLevel = 31;
    uint64_t sum = 0;
    *entries = 0;
    WORD skip = NAVIGATE_NEXT;
    for (;;) {
        DHANDLE buffer = 0;
        DWORD returned = 0;
        STATUS error =
            VIXReadEntries(collection, &position, skip, 1, NAVIGATE_NEXT, 100,
                           0x8485 | READ_MASK_INDEXPOSITION, &buffer, nullptr, nullptr, &returned, nullptr);
        if (error != NOERROR || buffer == 0 || returned == 0)
            break;
        const unsigned char *p = static_cast<const unsigned char *>(OSLockObject(buffer));
        for (DWORD i = 0; i < returned; ++i) {
            uint32_t id;
            std::memcpy(&id, p, 4);
            sum += id;
            WORD level;
            std::memcpy(&level, p + 10, 2);
            const unsigned char *summary = p + 10 + (level + 2) * 4;
            WORD length;
            std::memcpy(&length, summary, 2);
            p = summary + length;
        }
        OSUnlockObject(buffer);
        OSMemFree(buffer);
        *entries += returned;
        if (returned < 100)
            break;
    }
    VIXCloseCollection(collection);
    return sum;
}

uint64_t LibraryWalk(Corpus &corpus, uint32_t *entries) {
    KVViewFolder view(corpus.Library(), corpus.View());
    CheckKV(view.Open(0), "KVViewFolder::Open");
    KVVFNavigator navigator;
    CheckKV(view.GetEntries(&navigator), "GetEntries");
    uint64_t sum = 0;
    *entries = 0;
    KVVFEntry entry;
    for (KVSTATUS status = navigator.Goto(KVNAV_FIRST, &entry); status == KVNOERROR;
         status = navigator.Goto(KVNAV_NEXT, &entry)) {
        sum += entry.GetNoteID();
        ++*entries;
    }
    navigator = static_cast<KVVFNavigatorBody *>(nullptr);
    view.Close();
    return sum;
}

void BM_WalkWithNavigator(benchmark::State &state) {
    Corpus &corpus = TheCorpus();
    if (Skip(state, corpus))
        return;
    // Each side's best wall and best processor time over the rounds.
    kvbench::Times direct{1e9, 1e9}, library{1e9, 1e9};
    uint32_t directEntries = 0, libraryEntries = 0;
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round) {
            const kvbench::Stopwatch directWatch;
            uint64_t a = DirectWalk(corpus, &directEntries);
            kvbench::KeepBest(directWatch.Elapsed(), &direct);
            const kvbench::Stopwatch libraryWatch;
            uint64_t b = LibraryWalk(corpus, &libraryEntries);
            kvbench::KeepBest(libraryWatch.Elapsed(), &library);
            if (a != b)
                state.SkipWithError("the two walks read different entries");
        }
        state.SetIterationTime(library.wall);
    }
    state.counters["entries"] = libraryEntries;
    state.counters["direct_ms"] = direct.wall * 1e3;
    state.counters["library_ms"] = library.wall * 1e3;
    kvbench::ReportRatio(state, "ratio", library, direct);
    state.counters["target_ratio"] = 1.5;
    state.counters["peak_MB"] = PeakKB() / 1024.0;
}
BENCHMARK(BM_WalkWithNavigator)->Iterations(1)->Unit(benchmark::kMillisecond)->UseManualTime();

// --- Finding ----------------------------------------------------------------------------------

std::string KeyTable(const std::string &category, const std::string &subject) {
    // ITEM_TABLE of two unnamed text values.
    std::string table;
    const WORD count = 2;
    const WORD length = 0;
    std::string values[2] = {category, subject};
    WORD total = WORD(4 + 2 * 4);
    for (const std::string &v : values)
        total = WORD(total + 2 + v.size());
    table.append(reinterpret_cast<const char *>(&total), 2);
    table.append(reinterpret_cast<const char *>(&count), 2);
    for (const std::string &v : values) {
        const WORD size = WORD(2 + v.size());
        table.append(reinterpret_cast<const char *>(&length), 2);
        table.append(reinterpret_cast<const char *>(&size), 2);
    }
    const WORD text = DATATYPE_TEXT;
    for (const std::string &v : values) {
        table.append(reinterpret_cast<const char *>(&text), 2);
        table += v;
    }
    return table;
}

// The documents the finds look for: kFinds of them, spread over the corpus.
std::vector<size_t> Picks() {
    std::vector<size_t> picks;
    for (int i = 0; i < kFinds; ++i)
        picks.push_back(size_t(i) * 7919 % kDocuments);
    return picks;
}

void BM_FindByKey(benchmark::State &state) {
    Corpus &corpus = TheCorpus();
    if (Skip(state, corpus))
        return;
    const std::vector<size_t> picks = Picks();
    double direct = 1e9, library = 1e9;
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round) {
            HCOLLECTION collection = 0;
            Check(VIXOpenCollection(corpus.Db(), corpus.Db(), corpus.View(), 0, 0, &collection, nullptr,
                                    nullptr, nullptr, nullptr),
                  "VIXOpenCollection");
            int found = 0;
            auto start = Clock::now();
            for (size_t pick : picks) {
                std::string keys = KeyTable(corpus.Categories()[pick], corpus.Subjects()[pick]);
                COLLECTIONPOSITION position{};
                DWORD matches = 0;
                if (VIXFindByKey(collection, keys.data(), FIND_CASE_INSENSITIVE | FIND_PARTIAL | 0x0008,
                                 &position, &matches) == NOERROR)
                    ++found;
            }
            direct = std::min(direct, Seconds(start));
            VIXCloseCollection(collection);
            if (found != kFinds)
                state.SkipWithError("a direct find failed");

            KVViewFolder view(corpus.Library(), corpus.View());
            CheckKV(view.Open(0), "KVViewFolder::Open");
            KVVFNavigator navigator;
            CheckKV(view.GetEntries(&navigator), "GetEntries");
            found = 0;
            start = Clock::now();
            for (size_t pick : picks) {
                KVVFFindKeys keys;
                keys.Append(KVString(corpus.Categories()[pick].c_str()));
                keys.Append(KVString(corpus.Subjects()[pick].c_str()));
                uint32_t count = 0;
                if (navigator.Find(keys, nullptr, &count, nullptr) == KVNOERROR)
                    ++found;
            }
            library = std::min(library, Seconds(start));
            navigator = static_cast<KVVFNavigatorBody *>(nullptr);
            view.Close();
            if (found != kFinds)
                state.SkipWithError("a library find failed");
        }
        state.SetIterationTime(library);
    }
    state.counters["finds"] = kFinds;
    state.counters["peak_MB"] = PeakKB() / 1024.0;
    state.counters["direct_ms"] = direct * 1e3;
    state.counters["library_ms"] = library * 1e3;
    state.counters["ratio"] = library / direct;
    state.counters["target_ratio"] = 1.5;
}
BENCHMARK(BM_FindByKey)->Iterations(1)->Unit(benchmark::kMillisecond)->UseManualTime();

// --- Partial finds -----------------------------------------------------------------------------

// The key of a partial, case-insensitive find: the text without its last
// character, upper-cased, so that it matches only as a prefix and only
// without case.
std::string PartialKey(const std::string &text) {
    std::string key = text.substr(0, text.size() - 1);
    for (char &c : key)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return key;
}

std::string WholeKey(const std::string &text) {
    return text;
}

// Finds through the library's navigator with the given options, of the
// category of each pick (one key: the run of every document of that
// category is counted), or of its category and subject (two keys).
double TimedFinds(Corpus &corpus, const std::vector<size_t> &picks, const KVVFFindOptions &options,
                  std::string (*keyOf)(const std::string &), bool twoKeys, int *found) {
    KVViewFolder view(corpus.Library(), corpus.View());
    CheckKV(view.Open(0), "KVViewFolder::Open");
    KVVFNavigator navigator;
    CheckKV(view.GetEntries(&navigator), "GetEntries");
    *found = 0;
    const auto start = Clock::now();
    for (size_t pick : picks) {
        KVVFFindKeys keys;
        if (twoKeys) {
            keys.Append(KVString(corpus.Categories()[pick].c_str()));
            keys.Append(KVString(keyOf(corpus.Subjects()[pick]).c_str()));
        } else {
            keys.Append(KVString(keyOf(corpus.Categories()[pick]).c_str()));
        }
        uint32_t count = 0;
        if (navigator.Find(keys, options, nullptr, &count, nullptr) == KVNOERROR && count > 0)
            ++*found;
    }
    const double seconds = Seconds(start);
    navigator = static_cast<KVVFNavigatorBody *>(nullptr);
    view.Close();
    return seconds;
}

// 10,000 partial, case-insensitive finds next to 10,000 finds of whole keys
// (case-insensitive too) of the same documents, in the same run; once with
// one key, the category, whose matches run over thousands of documents
// that every find counts, and once with the category and the subject. The
// partial find narrows by the prefix's collation bounds and counts its run
// by halving, so it should cost what the whole-key find costs (target: at
// most 1.5 times).
void BM_PartialFindsNextToExact(benchmark::State &state) {
    Corpus &corpus = TheCorpus();
    if (Skip(state, corpus))
        return;
    const std::vector<size_t> picks = Picks();
    KVVFFindOptions whole;
    whole.SetMatchWholeWord(1);
    KVVFFindOptions partial;
    double seconds[2][2] = {{1e9, 1e9}, {1e9, 1e9}}; // [keys - 1][partial]
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round) {
            for (int keys = 1; keys <= 2; ++keys) {
                int found = 0;
                double &exact = seconds[keys - 1][0], &loose = seconds[keys - 1][1];
                exact = std::min(exact, TimedFinds(corpus, picks, whole, WholeKey, keys == 2, &found));
                if (found != kFinds)
                    state.SkipWithError("a whole-key find failed");
                loose = std::min(loose, TimedFinds(corpus, picks, partial, PartialKey, keys == 2, &found));
                if (found != kFinds)
                    state.SkipWithError("a partial find failed");
            }
        }
        state.SetIterationTime(seconds[0][1]);
    }
    state.counters["finds"] = kFinds;
    state.counters["exact_ms"] = seconds[0][0] * 1e3;
    state.counters["partial_ms"] = seconds[0][1] * 1e3;
    state.counters["ratio"] = seconds[0][1] / seconds[0][0];
    state.counters["exact2_ms"] = seconds[1][0] * 1e3;
    state.counters["partial2_ms"] = seconds[1][1] * 1e3;
    state.counters["ratio2"] = seconds[1][1] / seconds[1][0];
    state.counters["target_ratio"] = 1.5;
}
BENCHMARK(BM_PartialFindsNextToExact)->Iterations(1)->Unit(benchmark::kMillisecond)->UseManualTime();

// --- Full-text search -------------------------------------------------------------------------

constexpr const char *kQuery = "love";

void BM_FullTextSearchOfView(benchmark::State &state) {
    Corpus &corpus = TheCorpus();
    if (Skip(state, corpus))
        return;
    double direct = 1e9, library = 1e9;
    uint32_t directHits = 0, libraryHits = 0;
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round) {
            // The engine: the search of the collection, then every hit read
            // in the view's order.
            auto start = Clock::now();
            HCOLLECTION collection = 0;
            Check(VIXOpenCollection(corpus.Db(), corpus.Db(), corpus.View(), 0, 0, &collection, nullptr,
                                    nullptr, nullptr, nullptr),
                  "VIXOpenCollection");
            DHANDLE search = 0, results = 0;
            DWORD count = 0;
            Check(FTOpenSearch(&search), "FTOpenSearch");
            Check(FTSearchExt(corpus.Db(), &search, collection, kQuery, 0x0011 | 0x0288, 250, 0, &count,
                              nullptr, &results, nullptr, nullptr, nullptr, nullptr, nullptr),
                  "FTSearchExt");
            FTCloseSearch(search);
            COLLECTIONPOSITION position{};
            position.MaxLevel = 31;
            DHANDLE buffer = 0;
            DWORD returned = 0;
            VIXReadEntries(collection, &position, NAVIGATE_NEXT_HIT, 1, NAVIGATE_NEXT_HIT, count,
                           0x8685 | READ_MASK_INDEXPOSITION, &buffer, nullptr, nullptr, &returned, nullptr);
            if (buffer)
                OSMemFree(buffer);
            if (results)
                OSMemFree(results);
            VIXCloseCollection(collection);
            direct = std::min(direct, Seconds(start));
            directHits = returned;

            start = Clock::now();
            KVViewFolder view(corpus.Library(), corpus.View());
            CheckKV(view.Open(0), "KVViewFolder::Open");
            KVVFNavigator hits;
            KVSTATUS status = view.FTSearch(KVString(kQuery), &hits);
            if (status != KVNOERROR)
                state.SkipWithError("the library search failed");
            libraryHits = 0;
            KVVFEntry entry;
            for (KVSTATUS s = hits.Goto(KVNAV_FIRST, &entry); s == KVNOERROR;
                 s = hits.Goto(KVNAV_NEXT, &entry))
                ++libraryHits;
            hits = static_cast<KVVFNavigatorBody *>(nullptr);
            view.Close();
            library = std::min(library, Seconds(start));
        }
        state.SetIterationTime(library);
    }
    state.counters["hits"] = libraryHits;
    state.counters["direct_hits"] = directHits;
    state.counters["direct_ms"] = direct * 1e3;
    state.counters["library_ms"] = library * 1e3;
    state.counters["ratio"] = library / direct;
    state.counters["target_ratio"] = 1.5;
}
BENCHMARK(BM_FullTextSearchOfView)->Iterations(1)->Unit(benchmark::kMillisecond)->UseManualTime();

} // namespace
