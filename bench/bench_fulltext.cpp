// The full-text index on real text: 100,000 documents made from the texts of
// the fortunes package, each figure next to its baseline measured in the same
// run on the same texts:
//   - building the index (FTIndex) next to inserting the texts into a bare
//     FTS5 table in one transaction (target: at most 1.5 times);
//   - one-word, phrase and boolean queries (FTSearch, default options: best
//     250 by score, scores delivered) next to the same bound query with
//     bm25 scores on the bare table (target: at most 1.5 times);
//   - the incremental index run after 1,000 documents changed next to a
//     full build of the same documents run just before it, in each round
//     (target: at most a twentieth);
//   - the one-word query by a reader from whom 10,000 of the documents are
//     hidden (a readers item naming the manager alone) next to the same
//     query by the manager, who reads them all, on the same index (target:
//     at most 1.2 times).
// The index build runs one round of each side per repetition; the others
// take each side's best round. The documents live in a fresh
// temporary data directory that is removed at the end.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_measure.h"
#include "folio/acl.h"
#include "folio/ft.h"
#include "folio/nls.h"
#include "folio/os.h"
#include "folio/vdb.h"

namespace {

namespace fs = std::filesystem;

constexpr int kDocuments = 100000;
constexpr int kChanged = 1000;
constexpr const char *kFortunes = "/usr/share/games/fortunes";
constexpr const char *kManager = "CN=Bench/O=Example"; // the platform's identity
constexpr const char *kReader = "CN=Reader/O=Example";
constexpr int kHiddenEvery = 10; // every tenth document is hidden from the reader

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

void Check(int status, const char *what) {
    if (status != 0)
        throw std::runtime_error(std::string(what) + " failed with status " + std::to_string(status));
}

// The fortunes: the texts between the lines holding "%" of every file.
std::vector<std::string> ReadFortunes() {
    std::vector<std::string> texts;
    if (!fs::is_directory(kFortunes))
        return texts;
    std::vector<fs::path> files;
    for (const auto &entry : fs::directory_iterator(kFortunes))
        if (entry.is_regular_file() && entry.path().extension() != ".dat" &&
            entry.path().extension() != ".u8")
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    for (const fs::path &file : files) {
        std::ifstream in(file);
        std::string line, text;
        while (std::getline(in, line)) {
            if (line == "%") {
                if (!text.empty())
                    texts.push_back(text);
                text.clear();
            } else {
                text += line + "\n";
            }
        }
        if (!text.empty())
            texts.push_back(text);
    }
    return texts;
}

std::string ToOmbcs(const std::string &native) {
    std::string out(native.size() * 3 + 1, '\0');
    out.resize(OSTranslate(OS_TRANSLATE_NATIVE_TO_OMBCS, native.data(), WORD(native.size()), out.data(),
                           WORD(out.size())));
    return out;
}

std::string FromOmbcs(const std::string &ombcs) {
    std::string out(ombcs.size() * 3 + 1, '\0');
    out.resize(OSTranslate(OS_TRANSLATE_OMBCS_TO_NATIVE, ombcs.data(), WORD(ombcs.size()), out.data(),
                           WORD(out.size())));
    return out;
}

// Everything the benchmarks share: the platform on its own data directory,
// the database of documents, and the bare table of the same texts.
class Corpus {
public:
    Corpus() {
        std::string pattern = (fs::temp_directory_path() / "bench-fulltext-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        dir_ = pattern;
        std::ofstream(dir_ + "/folio.ini") << "UserName=CN=Bench/O=Example\n";
        Check(FolioInitIni((dir_ + "/folio.ini").c_str()), "FolioInitIni");
        fortunes_ = ReadFortunes();
        if (fortunes_.empty())
            return;
        Check(VDBDbCreateExtended("fortunes.vdb", 0, FALSE, 0, 0, 0), "VDBDbCreateExtended");
        Check(VDBDbOpen("fortunes.vdb", &db_), "VDBDbOpen");
        for (int i = 0; i < kDocuments; ++i)
            ids_.push_back(Store(NULLHANDLE, Text(i)));
        IndexedTexts();
        Check(sqlite3_open((dir_ + "/bare.db").c_str(), &bare_), "sqlite3_open");
        Exec("PRAGMA journal_mode = WAL");
    }
    ~Corpus() {
        if (bare_ != nullptr)
            sqlite3_close(bare_);
        if (reader_ != NULLHANDLE)
            VDBDbClose(reader_);
        if (db_ != NULLHANDLE)
            VDBDbClose(db_);
        FolioTerm();
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    bool Available() const { return !fortunes_.empty(); }
    DBHANDLE Db() const { return db_; }
    sqlite3 *Bare() const { return bare_; }

    // The text of document i (UTF-8), and the one it changes to.
    std::string Text(int i) const { return fortunes_[size_t(i) % fortunes_.size()]; }
    // The text the index reads from document i as it was first stored:
    // each text item's UTF-8 on a line of its own (the body, then the
    // names of "$UpdatedBy" the store added).
    const std::string &IndexedText(int i) const { return indexed_[size_t(i) % indexed_.size()]; }
    std::string ChangedText(int i) const { return fortunes_[(size_t(i) * 7919 + 13) % fortunes_.size()]; }

    // Stores the text as the item "Body" of a new note, or of note id.
    NOTEID Store(NOTEID id, const std::string &text) {
        NOTEHANDLE note = NULLHANDLE;
        if (id == NULLHANDLE) {
            Check(VDBNoteCreate(db_, &note), "VDBNoteCreate");
        } else {
            Check(VDBNoteOpen(db_, id, 0, &note), "VDBNoteOpen");
            Check(VDBItemDelete(note, "Body", 4), "VDBItemDelete");
        }
        const std::string body = ToOmbcs(text);
        Check(VDBItemAppend(note, 0, "Body", 4, DATATYPE_TEXT, body.data(), DWORD(body.size())),
              "VDBItemAppend");
        Check(VDBNoteUpdate(note, UPDATE_NOCOMMIT), "VDBNoteUpdate");
        NOTEID stored = 0;
        VDBNoteGetInfo(note, NOTE_INFO_ID, &stored);
        Check(VDBNoteClose(note), "VDBNoteClose");
        return stored;
    }

    const std::vector<NOTEID> &IDs() const { return ids_; }

    // Hides every kHiddenEvery-th document from the reader (once): a readers
    // item naming the manager alone, a list in which everyone reads, and the
    // index brought up to date. The handle of the reader (closed at the end).
    DBHANDLE HideFromReader() {
        if (reader_ != NULLHANDLE)
            return reader_;
        std::string readers(2, '\0');
        const WORD count = 1, length = WORD(std::strlen(kManager));
        readers.append(reinterpret_cast<const char *>(&count), 2);
        readers.append(reinterpret_cast<const char *>(&length), 2);
        readers += kManager;
        for (size_t i = 0; i < ids_.size(); i += kHiddenEvery) {
            NOTEHANDLE note = NULLHANDLE;
            Check(VDBNoteOpen(db_, ids_[i], 0, &note), "VDBNoteOpen");
            Check(VDBItemAppend(note, ITEM_SUMMARY | ITEM_NAMES | ITEM_READERS, "DocReaders", 10,
                                DATATYPE_TEXT_LIST, readers.data() + 2, DWORD(readers.size() - 2)),
                  "VDBItemAppend");
            Check(VDBNoteUpdate(note, UPDATE_NOCOMMIT), "VDBNoteUpdate");
            Check(VDBNoteClose(note), "VDBNoteClose");
        }
        DHANDLE acl = NULLHANDLE;
        Check(VDBDbCreateACLFromTemplate(NULLHANDLE, NULLHANDLE, kManager, ACCLEVEL_READER, &acl),
              "VDBDbCreateACLFromTemplate");
        Check(VDBDbStoreACL(db_, acl, 0, 0), "VDBDbStoreACL");
        OSMemFree(acl);
        Check(FTIndex(db_, FT_INDEX_AUTOOPTIONS, nullptr, nullptr), "FTIndex");
        DHANDLE names = NULLHANDLE;
        Check(VDBBuildNamesList(kReader, 0, &names), "VDBBuildNamesList");
        Check(VDBDbOpenExtended("fortunes.vdb", 0, names, nullptr, &reader_, nullptr, nullptr),
              "VDBDbOpenExtended");
        OSMemFree(names);
        return reader_;
    }

    void Exec(const char *sql) const {
        char *error = nullptr;
        if (sqlite3_exec(bare_, sql, nullptr, nullptr, &error) != SQLITE_OK) {
            std::string text = error ? error : "?";
            sqlite3_free(error);
            throw std::runtime_error(std::string(sql) + ": " + text);
        }
    }

    // Rounds of changes made so far, over every repetition: each round
    // changes another thousand documents to texts they have not held.
    int changeRounds = 0;

private:
    // Every document was stored once by the same user, so they all hold
    // the names of the first one's "$UpdatedBy".
    void IndexedTexts() {
        NOTEHANDLE note = NULLHANDLE;
        Check(VDBNoteOpen(db_, ids_.front(), 0, &note), "VDBNoteOpen");
        std::string names;
        const WORD count = VDBItemGetTextListEntries(note, "$UpdatedBy");
        for (WORD k = 0; k < count; ++k) {
            char name[1024];
            const WORD length = VDBItemGetTextListEntry(note, "$UpdatedBy", k, name, sizeof name - 1);
            names += FromOmbcs(std::string(name, length)) + "\n";
        }
        Check(VDBNoteClose(note), "VDBNoteClose");
        for (const std::string &text : fortunes_)
            indexed_.push_back(FromOmbcs(ToOmbcs(text)) + "\n" + names);
    }

    std::string dir_;
    std::vector<std::string> fortunes_;
    std::vector<std::string> indexed_;
    std::vector<NOTEID> ids_;
    DBHANDLE db_ = NULLHANDLE;
    DBHANDLE reader_ = NULLHANDLE;
    sqlite3 *bare_ = nullptr;
};

Corpus &TheCorpus() {
    static Corpus corpus;
    return corpus;
}

// The bare table built anew: the same rows as the index holds (the texts
// it reads and each note's modification instant, kept unindexed), with
// FTS5's own settings, one transaction.
kvbench::Times BareBuild(Corpus &corpus, size_t *bytes) {
    corpus.Exec("DROP TABLE IF EXISTS t");
    corpus.Exec("CREATE VIRTUAL TABLE t USING fts5(body, modified UNINDEXED, tokenize = 'unicode61')");
    const kvbench::Stopwatch watch;
    corpus.Exec("BEGIN");
    sqlite3_stmt *insert = nullptr;
    sqlite3_prepare_v2(corpus.Bare(), "INSERT INTO t (rowid, body, modified) VALUES (?1, ?2, ?3)", -1,
                       &insert, nullptr);
    *bytes = 0;
    for (int i = 0; i < kDocuments; ++i) {
        const std::string &text = corpus.IndexedText(i);
        *bytes += text.size();
        sqlite3_bind_int64(insert, 1, corpus.IDs()[size_t(i)]);
        sqlite3_bind_text(insert, 2, text.data(), int(text.size()), SQLITE_STATIC);
        sqlite3_bind_int64(insert, 3, int64_t(i) * 100);
        if (sqlite3_step(insert) != SQLITE_DONE)
            throw std::runtime_error("insert into the bare table failed");
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    corpus.Exec("COMMIT");
    return watch.Elapsed();
}

kvbench::Times IndexBuild(Corpus &corpus, size_t *bytes) {
    FTDeleteIndex(corpus.Db()); // none the first time
    const kvbench::Stopwatch watch;
    FT_INDEX_STATS stats{};
    Check(FTIndex(corpus.Db(), FT_INDEX_AUTOOPTIONS, nullptr, &stats), "FTIndex");
    const kvbench::Times took = watch.Elapsed();
    if (stats.DocsAdded != kDocuments)
        throw std::runtime_error("the index holds " + std::to_string(stats.DocsAdded) + " documents");
    *bytes = stats.BytesIndexed;
    return took;
}

// One round of each per repetition: make bench repeats it for the median
// and spread.
void BM_FullIndex(benchmark::State &state) {
    Corpus &corpus = TheCorpus();
    if (!corpus.Available()) {
        state.SkipWithError("the fortunes package is not installed (make bench installs it)");
        return;
    }
    kvbench::Times ours, bare;
    size_t bareBytes = 0, ourBytes = 0;
    for (auto _ : state) {
        bare += BareBuild(corpus, &bareBytes);
        ours += IndexBuild(corpus, &ourBytes);
    }
    if (bareBytes != ourBytes)
        state.SkipWithError(("the bare table was given " + std::to_string(bareBytes) +
                             " bytes of text, the index " + std::to_string(ourBytes))
                                .c_str());
    const double rounds = double(state.iterations());
    state.counters["index_ms"] = ours.wall / rounds * 1000;
    state.counters["bare_fts5_ms"] = bare.wall / rounds * 1000;
    kvbench::ReportRatio(state, "ratio", ours, bare);
    state.counters["target_ratio"] = 1.5;
}
BENCHMARK(BM_FullIndex)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// A query in the platform's language and the same query as an FTS5
// expression for the bare table.
struct Query {
    const char *name;
    const char *ours;
    const char *bare;
};
const Query kQueries[] = {
    {"word", "love", "\"love\""},
    {"phrase", "\"the world\"", "\"the world\""},
    {"boolean", "(love OR money) AND NOT war", "((\"love\") OR (\"money\")) NOT (\"war\")"},
};

// One query on the bare table: the best 250 with their bm25 scores.
size_t BareQuery(sqlite3_stmt *statement, const char *expr, double *scoreSum) {
    sqlite3_bind_text(statement, 1, expr, -1, SQLITE_STATIC);
    size_t rows = 0;
    while (sqlite3_step(statement) == SQLITE_ROW) {
        *scoreSum += sqlite3_column_double(statement, 1) + double(sqlite3_column_int64(statement, 0) & 1);
        ++rows;
    }
    sqlite3_reset(statement);
    return rows;
}

size_t OurQuery(DBHANDLE db, DHANDLE *search, const char *query, double *scoreSum) {
    DWORD hits = 0;
    DHANDLE results = NULLHANDLE;
    Check(FTSearch(db, search, NULLHANDLE, query, FT_SEARCH_SCORES | FT_SEARCH_TOP_SCORES, 250, NULLHANDLE,
                   &hits, nullptr, &results),
          "FTSearch");
    const auto *p = static_cast<const unsigned char *>(OSLockObject(results));
    *scoreSum += p[8 + 4 * hits];
    OSUnlockObject(results);
    OSMemFree(results);
    return hits;
}

// Both sides in turns, in rounds of 20 calls, each side once more first
// (untimed); each side's best round counts, as seconds per call.
template <typename Base, typename Ours>
void InTurns(benchmark::State &state, Base base, Ours ours, double *baseBest, double *oursBest) {
    constexpr int kRound = 20;
    *baseBest = *oursBest = 1e9;
    base();
    ours();
    for (auto _ : state) {
        auto start = Clock::now();
        for (int i = 0; i < kRound; ++i)
            base();
        *baseBest = std::min(*baseBest, Seconds(start) / kRound);
        start = Clock::now();
        for (int i = 0; i < kRound; ++i)
            ours();
        *oursBest = std::min(*oursBest, Seconds(start) / kRound);
    }
}

void BM_Query(benchmark::State &state) {
    Corpus &corpus = TheCorpus();
    if (!corpus.Available()) {
        state.SkipWithError("the fortunes package is not installed");
        return;
    }
    const Query &query = kQueries[state.range(0)];
    state.SetLabel(query.name);
    sqlite3_stmt *bare = nullptr;
    sqlite3_prepare_v2(corpus.Bare(), "SELECT rowid, bm25(t) FROM t WHERE t MATCH ?1 ORDER BY rank LIMIT 250",
                       -1, &bare, nullptr);
    DHANDLE search = NULLHANDLE;
    Check(FTOpenSearch(&search), "FTOpenSearch");
    double sum = 0, ours = 0, base = 0;
    size_t hits = 0, rows = 0;
    InTurns(
        state, [&] { rows = BareQuery(bare, query.bare, &sum); },
        [&] { hits = OurQuery(corpus.Db(), &search, query.ours, &sum); }, &base, &ours);
    benchmark::DoNotOptimize(sum);
    FTCloseSearch(search);
    sqlite3_finalize(bare);
    if (hits != rows)
        state.SkipWithError("the two sides found different numbers of documents");
    state.counters["hits"] = double(hits);
    state.counters["query_us"] = ours * 1e6;
    state.counters["bare_fts5_us"] = base * 1e6;
    state.counters["ratio"] = ours / base;
    state.counters["target_ratio"] = 1.5;
}
BENCHMARK(BM_Query)->DenseRange(0, 2)->Iterations(15)->Unit(benchmark::kMillisecond)->UseRealTime();

// Each round builds the whole index anew (timed apart), then changes a
// thousand documents and indexes them: the incremental run is set beside
// a full build of the same documents made just before it, on the same
// state of the machine and of its disk cache, not beside a figure taken
// by another benchmark minutes before. Each side's best round counts.
void BM_IncrementalIndex(benchmark::State &state) {
    Corpus &corpus = TheCorpus();
    if (!corpus.Available()) {
        state.SkipWithError("the fortunes package is not installed");
        return;
    }
    kvbench::Times best{1e9, 1e9}, fullBest{1e9, 1e9};
    for (auto _ : state) {
        state.PauseTiming();
        size_t bytes = 0;
        kvbench::KeepBest(IndexBuild(corpus, &bytes), &fullBest);
        // A different thousand documents each round, spread over the file
        // (a round of a later repetition too: one that stored the texts
        // an earlier one gave would leave the index nothing to change).
        const int round = corpus.changeRounds++;
        for (int i = 0; i < kChanged; ++i) {
            const int which = (i * (kDocuments / kChanged) + round) % kDocuments;
            corpus.Store(corpus.IDs()[size_t(which)], corpus.ChangedText(which + round));
        }
        state.ResumeTiming();
        const kvbench::Stopwatch watch;
        FT_INDEX_STATS stats{};
        Check(FTIndex(corpus.Db(), FT_INDEX_AUTOOPTIONS, nullptr, &stats), "FTIndex");
        kvbench::KeepBest(watch.Elapsed(), &best);
        if (stats.DocsUpdated + stats.DocsAdded > kChanged)
            state.SkipWithError("more documents indexed than changed");
    }
    state.counters["incremental_ms"] = best.wall * 1000;
    state.counters["full_index_ms"] = fullBest.wall * 1000;
    kvbench::ReportRatio(state, "ratio", best, fullBest);
    state.counters["target_ratio"] = 1.0 / 20;
}
BENCHMARK(BM_IncrementalIndex)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// The one-word query by the reader from whom every tenth document is hidden
// and by the manager, in turns, in rounds of 20; each side's best round
// counts. The reader's search weighs by the documents she reads: what the
// index holds of the hidden ones is counted by her first search and kept
// while nothing changes.
void BM_QueryHidden(benchmark::State &state) {
    Corpus &corpus = TheCorpus();
    if (!corpus.Available()) {
        state.SkipWithError("the fortunes package is not installed");
        return;
    }
    const DBHANDLE reader = corpus.HideFromReader();
    const char *query = kQueries[0].ours;
    state.SetLabel(kQueries[0].name);
    DHANDLE search = NULLHANDLE;
    Check(FTOpenSearch(&search), "FTOpenSearch");
    double sum = 0, asReader = 0, asManager = 0;
    size_t readerHits = 0, managerHits = 0;
    InTurns(
        state, [&] { managerHits = OurQuery(corpus.Db(), &search, query, &sum); },
        [&] { readerHits = OurQuery(reader, &search, query, &sum); }, &asManager, &asReader);
    benchmark::DoNotOptimize(sum);
    FTCloseSearch(search);
    state.counters["hits"] = double(readerHits);
    state.counters["manager_hits"] = double(managerHits);
    state.counters["reader_query_us"] = asReader * 1e6;
    state.counters["manager_query_us"] = asManager * 1e6;
    state.counters["ratio"] = asReader / asManager;
    state.counters["target_ratio"] = 1.2;
}
BENCHMARK(BM_QueryHidden)->Iterations(15)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
