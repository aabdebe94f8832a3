// The weight of a full-text hit: FTS5's bm25 formula (k1 1.2, b 0.75, the
// inverse document frequency at least 1e-6), with its statistics taken over
// the documents the searching user reads instead of the whole index.
#include "fulltext/weight.h"

#include <cmath>
#include <cstring>
#include <list>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "folio/status.h"
#include "storage/sql.h"

namespace folio::fulltext {

namespace {

constexpr const char kWeightsType[] = "folio_ft_weights"; // the type of the bound pointer
// From this many documents left out on, one pass over the index's sizes
// costs less than looking each of them up.
constexpr size_t kLookUpAtMost = 4096;

// The words of one row of the index: FTS5 keeps them in its docsize table,
// one varint a column.
int64_t RowWords(std::string_view sizes) {
    int64_t words = 0;
    size_t at = 0;
    while (at < sizes.size()) {
        uint64_t value = 0;
        for (int n = 0; at < sizes.size(); ++n) {
            const auto byte = static_cast<unsigned char>(sizes[at++]);
            if (n == 8) { // the ninth byte counts whole
                value = (value << 8) | byte;
                break;
            }
            value = (value << 7) | (byte & 0x7F);
            if ((byte & 0x80) == 0)
                break;
        }
        words += static_cast<int64_t>(value);
    }
    return words;
}

// --- The weight function ---------------------------------------------------------------------

// What one statement's rows share: the statistics of the readable documents.
struct Statistics {
    double averageWords = 1;
    std::vector<double> idf; // each phrase's inverse document frequency
};

struct PhraseCount {
    const Weights *weights;
    int64_t documents = 0;
};

int CountReadable(const Fts5ExtensionApi *api, Fts5Context *fts, void *param) {
    auto *count = static_cast<PhraseCount *>(param);
    if (!count->weights->LeavesOut(static_cast<NOTEID>(api->xRowid(fts))))
        ++count->documents;
    return SQLITE_OK;
}

int ReadStatistics(const Fts5ExtensionApi *api, Fts5Context *fts, const Weights &weights, Statistics **out) {
    *out = static_cast<Statistics *>(api->xGetAuxdata(fts, 0));
    if (*out != nullptr)
        return SQLITE_OK;
    auto statistics = std::make_unique<Statistics>();
    sqlite3_int64 rows = 0, words = 0;
    int rc = api->xRowCount(fts, &rows);
    if (rc == SQLITE_OK)
        rc = api->xColumnTotalSize(fts, -1, &words);
    if (rc != SQLITE_OK)
        return rc;
    rows -= weights.RowsLeftOut();
    words -= weights.WordsLeftOut();
    if (rows > 0 && words > 0)
        statistics->averageWords = double(words) / double(rows);
    const int phrases = api->xPhraseCount(fts);
    statistics->idf.resize(size_t(phrases > 0 ? phrases : 0));
    for (int i = 0; i < phrases; ++i) {
        PhraseCount count{&weights};
        if ((rc = api->xQueryPhrase(fts, i, &count, CountReadable)) != SQLITE_OK)
            return rc;
        const double hits = double(count.documents);
        const double idf = std::log((double(rows) - hits + 0.5) / (hits + 0.5));
        statistics->idf[size_t(i)] = idf > 0 ? idf : 1e-6;
    }
    *out = statistics.get();
    rc = api->xSetAuxdata(fts, statistics.release(), [](void *p) { delete static_cast<Statistics *>(p); });
    if (rc != SQLITE_OK)
        *out = nullptr; // xSetAuxdata has freed it
    return rc;
}

void Weigh(const Fts5ExtensionApi *api, Fts5Context *fts, sqlite3_context *result, int argc,
           sqlite3_value **argv) {
    const auto *weights =
        argc == 1 ? static_cast<const Weights *>(sqlite3_value_pointer(argv[0], kWeightsType)) : nullptr;
    if (weights == nullptr) {
        sqlite3_result_error(result, "kv_weight needs the weights of the search", -1);
        return;
    }
    constexpr double k1 = 1.2, b = 0.75;
    Statistics *statistics = nullptr;
    int rc = ReadStatistics(api, fts, *weights, &statistics);
    std::vector<double> frequency(statistics ? statistics->idf.size() : 0);
    int instances = 0;
    if (rc == SQLITE_OK)
        rc = api->xInstCount(fts, &instances);
    for (int i = 0; rc == SQLITE_OK && i < instances; ++i) {
        int phrase = 0, column = 0, offset = 0;
        rc = api->xInst(fts, i, &phrase, &column, &offset);
        if (rc == SQLITE_OK && phrase >= 0 && size_t(phrase) < frequency.size())
            frequency[size_t(phrase)] += 1;
    }
    int words = 0;
    if (rc == SQLITE_OK)
        rc = api->xColumnSize(fts, -1, &words);
    if (rc != SQLITE_OK) {
        sqlite3_result_error_code(result, rc);
        return;
    }
    double weight = 0;
    for (size_t i = 0; i < frequency.size(); ++i)
        weight += statistics->idf[i] * (frequency[i] * (k1 + 1)) /
                  (frequency[i] + k1 * (1 - b + b * double(words) / statistics->averageWords));
    sqlite3_result_double(result, weight);
}

// The connections that know the weight function; FTS5 lets a connection go
// (and its address be taken again) only after it has called Forget.
std::mutex knownMutex;
std::unordered_set<sqlite3 *> known;

void Forget(void *conn) {
    std::lock_guard<std::mutex> hold(knownMutex);
    known.erase(static_cast<sqlite3 *>(conn));
}

// --- What the weighing leaves out -------------------------------------------------------------

// Counts what the search leaves out: the documents deleted since the index
// last read the file, and the rows and words the index holds of them and
// of the documents hidden from the user.
STATUS CountLeftOut(sqlite3 *conn, const IndexState &state, const acl::Filter &readable, LeftOut *out) {
    {
        storage::Statement deleted(conn, "SELECT id FROM notes WHERE modified_at > ?1 AND deleted = 1");
        deleted.Bind(1, state.through);
        int rc;
        while ((rc = deleted.Step()) == SQLITE_ROW)
            out->gone.insert(static_cast<NOTEID>(deleted.Int(0)));
        if (rc != SQLITE_DONE)
            return storage::SqlStatus(rc);
    }
    const Weights weights(readable, *out);
    if (weights.All() || !readable.ReadsDocuments())
        return NOERROR; // nothing left out, or no hit at all
    const std::unordered_set<NOTEID> empty;
    const std::unordered_set<NOTEID> &hidden =
        readable.HiddenDocuments() ? *readable.HiddenDocuments() : empty;
    auto add = [out](std::string_view sizes) {
        ++out->rows;
        out->words += RowWords(sizes);
    };
    int rc = SQLITE_DONE;
    if (hidden.size() + out->gone.size() > kLookUpAtMost) {
        storage::Statement every(conn, "SELECT id, sz FROM ft_notes_docsize");
        while ((rc = every.Step()) == SQLITE_ROW)
            if (weights.LeavesOut(static_cast<NOTEID>(every.Int(0))))
                add(every.Blob(1));
        return rc == SQLITE_DONE ? NOERROR : storage::SqlStatus(rc);
    }
    storage::Statement one(conn, "SELECT sz FROM ft_notes_docsize WHERE id = ?1");
    auto look = [&](NOTEID id) {
        one.Bind(1, static_cast<int64_t>(id));
        rc = one.Step();
        if (rc == SQLITE_ROW) {
            add(one.Blob(0));
            rc = SQLITE_DONE;
        }
        one.Reset();
        return rc == SQLITE_DONE;
    };
    for (NOTEID id : hidden)
        if (!look(id))
            return storage::SqlStatus(rc);
    for (NOTEID id : out->gone)
        if (!hidden.count(id) && !look(id))
            return storage::SqlStatus(rc);
    return NOERROR;
}

// What a count was made for. The set of hidden documents and the file are
// held weakly: a set or file let go of is never taken for another made at
// the same address.
struct Key {
    std::weak_ptr<storage::Database> file;
    std::weak_ptr<const std::unordered_set<NOTEID>> hidden;
    bool hides = false; // a set of hidden documents (none: nothing is hidden)
    bool readsDocuments = false;
    int64_t changes = -1; // the file's change sequence
    TIMEDATE indexed{};   // the index's last run
    int64_t through = -1;

    bool SameAs(const Key &other) const {
        return file.lock() == other.file.lock() && hides == other.hides &&
               (!hides || hidden.lock() == other.hidden.lock()) && readsDocuments == other.readsDocuments &&
               changes == other.changes && std::memcmp(&indexed, &other.indexed, sizeof indexed) == 0 &&
               through == other.through;
    }
    // Whether the file and the user's set are still held by someone.
    bool Alive() const { return !file.expired() && (!hides || !hidden.expired()); }
};

// The counts of the latest searches, the latest first. A file's and a
// user's next count takes the place of the last one made for them.
class Kept {
public:
    static std::shared_ptr<const LeftOut> Find(const Key &key) {
        std::lock_guard<std::mutex> hold(mutex_);
        for (auto at = counts_.begin(); at != counts_.end(); ++at) {
            if (at->first.SameAs(key)) {
                counts_.splice(counts_.begin(), counts_, at);
                return counts_.front().second;
            }
        }
        return nullptr;
    }
    static void Keep(Key key, std::shared_ptr<const LeftOut> leftOut) {
        std::lock_guard<std::mutex> hold(mutex_);
        const auto file = key.file.lock();
        counts_.remove_if([&](const std::pair<Key, std::shared_ptr<const LeftOut>> &kept) {
            return !kept.first.Alive() || (kept.first.file.lock() == file && kept.first.hides == key.hides &&
                                           (!key.hides || kept.first.hidden.lock() == key.hidden.lock()));
        });
        counts_.emplace_front(std::move(key), std::move(leftOut));
        if (counts_.size() > kKeptAtMost)
            counts_.pop_back();
    }

private:
    static constexpr size_t kKeptAtMost = 16;
    static inline std::mutex mutex_;
    static inline std::list<std::pair<Key, std::shared_ptr<const LeftOut>>> counts_;
};

} // namespace

STATUS FindLeftOut(const std::shared_ptr<storage::Database> &file, sqlite3 *conn, const IndexState &state,
                   const acl::Filter &readable, std::shared_ptr<const LeftOut> *out) {
    Key key;
    key.file = file;
    key.hidden = readable.HiddenSet();
    key.hides = readable.HiddenSet() != nullptr;
    key.readsDocuments = readable.ReadsDocuments();
    key.indexed = state.indexed;
    key.through = state.through;
    {
        // The file's change sequence, read in the search's transaction like
        // the rows it stands for (none in a file that counts no changes).
        storage::Statement changes(conn, "SELECT seq FROM change_counter WHERE id = 1");
        if (changes.Ok() && changes.Step() == SQLITE_ROW)
            key.changes = changes.Int(0);
    }
    if (key.changes >= 0)
        if ((*out = Kept::Find(key)))
            return NOERROR;
    auto leftOut = std::make_shared<LeftOut>();
    if (const STATUS status = CountLeftOut(conn, state, readable, leftOut.get()))
        return status;
    *out = leftOut;
    if (key.changes >= 0)
        Kept::Keep(std::move(key), *out);
    return NOERROR;
}

STATUS RegisterWeight(sqlite3 *conn) {
    {
        std::lock_guard<std::mutex> hold(knownMutex);
        if (known.count(conn))
            return NOERROR;
    }
    fts5_api *api = nullptr;
    sqlite3_stmt *statement = nullptr;
    int rc = sqlite3_prepare_v2(conn, "SELECT fts5(?1)", -1, &statement, nullptr);
    if (rc == SQLITE_OK) {
        sqlite3_bind_pointer(statement, 1, &api, "fts5_api_ptr", nullptr);
        rc = sqlite3_step(statement);
        rc = rc == SQLITE_ROW ? SQLITE_OK : rc;
    }
    sqlite3_finalize(statement);
    if (rc == SQLITE_OK && api == nullptr)
        rc = SQLITE_ERROR;
    if (rc == SQLITE_OK)
        rc = api->xCreateFunction(api, "kv_weight", conn, Weigh, Forget);
    if (rc != SQLITE_OK)
        return storage::SqlStatus(rc);
    std::lock_guard<std::mutex> hold(knownMutex);
    known.insert(conn);
    return NOERROR;
}

int BindWeights(sqlite3_stmt *statement, int index, const Weights *weights) {
    return sqlite3_bind_pointer(statement, index, const_cast<Weights *>(weights), kWeightsType, nullptr);
}

} // namespace folio::fulltext
