// Building, updating and removing the full-text index of a database.
#include "fulltext/index.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "acl/enforce.h"
#include "folio/ft.h"
#include "folio/security.h"
#include "folio/status.h"
#include "folio/vdb.h"
#include "fulltext/text.h"
#include "storage/api.h"
#include "storage/sql.h"

namespace folio::fulltext {

namespace {

// Tables of the index. An index run adds a segment to the FTS5 index;
// segments are merged once eight of a size are there (the default, four,
// spends twice the merging on every run). Words wait in memory (up to 16
// MB, the default is 1 MB) before they are written as a segment, so a
// first build writes a few large segments instead of many small ones (8
// MB made a build of 100,000 documents take a third more time, 32 MB
// makes a large build's memory several times a small one's).
const char kSchema[] = R"(
CREATE VIRTUAL TABLE IF NOT EXISTS ft_notes USING fts5(body, modified UNINDEXED, tokenize = 'unicode61');
INSERT INTO ft_notes (ft_notes, rank) VALUES ('automerge', 8);
INSERT INTO ft_notes (ft_notes, rank) VALUES ('hashsize', 16777216);
CREATE VIRTUAL TABLE IF NOT EXISTS ft_vocab USING fts5vocab(ft_notes, 'row');
CREATE TABLE IF NOT EXISTS ft_state (
  id INTEGER PRIMARY KEY CHECK (id = 1),
  options INTEGER NOT NULL,
  indexed BLOB NOT NULL,
  through INTEGER NOT NULL
);
)";

// Only documents are indexed: a search answers documents.
constexpr WORD kIndexedClasses = NOTE_CLASS_DOCUMENT;

// A note read for the index.
struct Document {
    NOTEID id = 0;
    int64_t modified = 0; // instant
    std::string body;     // UTF-8
    bool sealed = false;  // some of its values are sealed
};

bool HoldsSealedValues(const std::vector<storage::StoredItem> &items) {
    return std::any_of(items.begin(), items.end(),
                       [](const storage::StoredItem &item) { return item.type == DATATYPE_SEALED; });
}

// Whether a word of the text indexed before is missing from the text now
// (also when the words cannot be split: the caller then assumes the worst).
bool LostWords(std::string_view before, std::string_view now) {
    std::vector<Word> old, kept;
    if (!SplitWords(before, false, &old) || !SplitWords(now, false, &kept))
        return true;
    std::set<std::string> present;
    for (Word &word : kept)
        present.insert(std::move(word.folded));
    return std::any_of(old.begin(), old.end(),
                       [&](const Word &word) { return present.count(word.folded) == 0; });
}

// While an index run writes, the connection keeps a small page cache: the
// segments it writes are appended, each page once, and the pages past the
// cache go to the log before the commit, so the run's memory does not grow
// with the index. The connection's own cache (kept for searches, which read
// the same pages again and again) comes back when the run ends.
class SmallCache {
public:
    explicit SmallCache(sqlite3 *conn) : conn_(conn) {
        storage::Statement read(conn, "PRAGMA cache_size");
        if (read.Step() == SQLITE_ROW)
            old_ = read.Int(0);
        storage::Exec(conn, "PRAGMA cache_size = -4096");
    }
    ~SmallCache() {
        if (old_ != 0)
            storage::Exec(conn_, ("PRAGMA cache_size = " + std::to_string(old_)).c_str());
    }
    SmallCache(const SmallCache &) = delete;
    SmallCache &operator=(const SmallCache &) = delete;

private:
    sqlite3 *conn_;
    int64_t old_ = 0;
};

STATUS Step(storage::Statement &statement) {
    return storage::SqlStatus(statement.Step());
}

// Reads the documents in batches. Many are read on a connection of their
// own, in a thread of its own, so that reading the notes overlaps writing
// them into the index (the index is written through the database handle's
// connection, which holds the write lock meanwhile; reading in
// write-ahead-log mode is never blocked by it). A few are read at once,
// through the handle's connection, before the writing starts.
class DocumentReader {
public:
    DocumentReader() = default;
    ~DocumentReader() {
        {
            std::lock_guard<std::mutex> hold(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        if (thread_.joinable())
            thread_.join();
    }

    STATUS Start(const std::shared_ptr<storage::Database> &db,
                 std::vector<storage::Database::ChangedNote> notes) {
        notes_ = std::move(notes);
        if (notes_.size() < kThreadFrom) {
            source_ = db;
            Run();
            return NOERROR;
        }
        if (const STATUS status = storage::Database::Open(db->Path(), &source_))
            return status;
        // Each note is read once, in note-ID order: the reading connection
        // keeps the smallest page cache, so that what it holds does not
        // grow with the database.
        source_->WithConnection([](sqlite3 *conn) { return storage::Exec(conn, "PRAGMA cache_size = -2048"); });
        thread_ = std::thread([this] { Run(); });
        return NOERROR;
    }
    DocumentReader(const DocumentReader &) = delete;
    DocumentReader &operator=(const DocumentReader &) = delete;

    // The next batch; false at the end (*status 0) or after a failure.
    bool Next(std::vector<Document> *batch, STATUS *status) {
        std::unique_lock<std::mutex> hold(mutex_);
        changed_.wait(hold, [this] { return !ready_.empty() || done_; });
        if (ready_.empty()) {
            *status = status_;
            return false;
        }
        *batch = std::move(ready_.front());
        ready_.pop_front();
        changed_.notify_all();
        return true;
    }

private:
    static constexpr size_t kBatch = 128;       // documents
    static constexpr size_t kQueued = 8;        // batches read ahead at most
    static constexpr size_t kThreadFrom = 512;  // documents read in a thread of their own
    // A few are read at once without waiting for the writer to take them.
    static_assert(kThreadFrom <= kBatch * kQueued, "the read-ahead must hold what is read at once");

    void Run() {
        STATUS status = NOERROR;
        try {
            std::vector<NOTEID> ids;
            size_t at = 0;
            while (status == NOERROR && at < notes_.size()) {
                // A batch is read in one reading of the file.
                ids.clear();
                for (size_t end = std::min(notes_.size(), at + kBatch); at < end; ++at)
                    ids.push_back(notes_[at].id);
                std::vector<Document> batch;
                const size_t first = at - ids.size();
                auto take = [&](NOTEID id, STATUS read, std::vector<storage::StoredItem> &items) -> STATUS {
                    // A note deleted since the list was read has no
                    // items left; its deletion is after this run's
                    // instant, so the next run removes it.
                    // A note found damaged ends the run with its
                    // status: an index without it would answer as if
                    // whole.
                    if (read == ERR_NOTE_NOT_FOUND || read == ERR_NOTE_DELETED)
                        items.clear();
                    else if (read != NOERROR)
                        return read;
                    Document document;
                    document.id = id;
                    document.modified = notes_[first + batch.size()].modifiedAt;
                    document.sealed = HoldsSealedValues(items);
                    AppendNoteText(items, &document.body);
                    batch.push_back(std::move(document));
                    return NOERROR;
                };
                status = source_->LoadNotes(ids, take);
                std::unique_lock<std::mutex> hold(mutex_);
                changed_.wait(hold, [this] { return ready_.size() < kQueued || stop_; });
                if (stop_)
                    break;
                if (status == NOERROR)
                    ready_.push_back(std::move(batch));
                changed_.notify_all();
            }
        } catch (const std::bad_alloc &) {
            status = ERR_MEMORY;
        } catch (...) {
            status = ERR_FILE_IO;
        }
        std::lock_guard<std::mutex> hold(mutex_);
        status_ = status;
        done_ = true;
        changed_.notify_all();
    }

    std::shared_ptr<storage::Database> source_;
    std::vector<storage::Database::ChangedNote> notes_; // live notes to read, in note-ID order
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::vector<Document>> ready_;
    bool done_ = false;
    bool stop_ = false;
    STATUS status_ = NOERROR;
    std::thread thread_;
};

// Applies changes to the index inside the write transaction. present: the
// index existed already, so a note may have a row to replace.
class IndexWriter {
public:
    // A row indexed before is read from FTS5's own table of the texts: a
    // lookup by key, without the search cursor of the FTS5 table. A changed
    // row is replaced by its insertion (FTS5 takes the old row's words out
    // as a deletion does): a DELETE first would look the row up once more
    // through its own cursor and run a statement more for each change.
    IndexWriter(sqlite3 *conn, bool present, FT_INDEX_STATS *counts)
        : conn_(conn), present_(present), counts_(counts),
          stored_(conn, "SELECT c0, c1 FROM ft_notes_content WHERE id = ?"),
          remove_(conn, "DELETE FROM ft_notes WHERE rowid = ?"),
          insert_(conn, "INSERT INTO ft_notes (rowid, body, modified) VALUES (?, ?, ?)"),
          replace_(conn, "INSERT OR REPLACE INTO ft_notes (rowid, body, modified) VALUES (?, ?, ?)") {}

    STATUS Prepared() const {
        for (const storage::Statement *statement : {&stored_, &remove_, &insert_, &replace_})
            if (!statement->Ok())
                return storage::SqlStatus(statement->PrepareCode());
        return NOERROR;
    }

    STATUS Delete(const std::vector<NOTEID> &ids) {
        if (!present_)
            return NOERROR;
        for (NOTEID id : ids) {
            bool removed = false;
            if (const STATUS status = Remove(id, &removed))
                return status;
            counts_->DocsDeleted += removed ? 1 : 0;
        }
        return NOERROR;
    }

    STATUS Put(const std::vector<Document> &documents) {
        for (const Document &document : documents) {
            bool replaced = false;
            if (present_) {
                // A note read again (it changed in the hundredth the last
                // run started in) and found as it was indexed is left alone.
                stored_.Bind(1, document.id);
                const STATUS read = stored_.NextRow(ERR_NOTE_NOT_FOUND);
                const bool same = read == NOERROR && stored_.Blob(0) == document.body &&
                                  stored_.Int(1) == document.modified;
                // Words a sealed note no longer shows were most likely
                // its sealed values, still clear in the index's segments.
                if (read == NOERROR && !same && document.sealed && !scrub_)
                    scrub_ = LostWords(stored_.Blob(0), document.body);
                stored_.Reset();
                if (read != NOERROR && read != ERR_NOTE_NOT_FOUND)
                    return read;
                if (same)
                    continue;
                replaced = read == NOERROR;
            }
            storage::Statement &write = replaced ? replace_ : insert_;
            write.Bind(1, document.id).BindText(2, document.body).Bind(3, document.modified);
            const STATUS status = Step(write);
            write.Reset();
            if (status != NOERROR)
                return status;
            ++(replaced ? counts_->DocsUpdated : counts_->DocsAdded);
            counts_->BytesIndexed += static_cast<DWORD>(document.body.size());
        }
        return NOERROR;
    }

    // Whether words that must not stay readable in the file were removed.
    bool Scrub() const { return scrub_; }

private:
    STATUS Remove(NOTEID id, bool *removed) {
        remove_.Bind(1, id);
        const STATUS status = Step(remove_);
        remove_.Reset();
        *removed = status == NOERROR && sqlite3_changes(conn_) > 0;
        return status;
    }

    sqlite3 *conn_;
    bool present_;
    FT_INDEX_STATS *counts_;
    storage::Statement stored_, remove_, insert_, replace_;
    bool scrub_ = false;
};

STATUS WriteState(sqlite3 *conn, WORD options, const TIMEDATE &indexed, int64_t through) {
    storage::Statement state(conn, "INSERT OR REPLACE INTO ft_state (id, options, indexed, through) "
                                   "VALUES (1, ?, ?, ?)");
    state.Bind(1, options).BindBlob(2, &indexed, sizeof indexed).Bind(3, through);
    return Step(state);
}

// One index run for the user of access. *retry is set when the index was
// removed between reading the changes and writing them (the changes read
// are then not enough, and the next run makes the index anew).
STATUS IndexOnce(const std::shared_ptr<storage::Database> &shared, const acl::AccessPtr &access, WORD options,
                 FT_INDEX_STATS *counts, bool *retry) {
    storage::Database &db = *shared;
    IndexState before;
    bool existed = false;
    STATUS status = InTransaction(db, false, [&](sqlite3 *conn) {
        const STATUS read = ReadIndexState(conn, &before);
        existed = read == NOERROR;
        return read == ERR_FT_NO_INDEX ? NOERROR : read;
    });
    if (status == NOERROR)
        status = acl::CheckFullTextIndex(access, existed);
    if (status != NOERROR)
        return status;

    // Notes changed in the hundredth the run starts in may be read or not:
    // the next run reads them again.
    const TIMEDATE started = storage::Now();
    const int64_t through = storage::Instant(started) - 1;
    std::vector<storage::Database::ChangedNote> live;
    std::vector<NOTEID> deleted;
    status = db.ChangedNotes(kIndexedClasses, existed ? before.through : -1, &live);
    if (status != NOERROR)
        return status;
    live.erase(std::remove_if(live.begin(), live.end(),
                              [&](const storage::Database::ChangedNote &note) {
                                  if (note.deleted)
                                      deleted.push_back(note.id);
                                  return note.deleted;
                              }),
               live.end());
    DocumentReader reader;
    status = reader.Start(shared, std::move(live));
    if (status != NOERROR)
        return status;

    return InTransaction(db, true, [&](sqlite3 *conn) -> STATUS {
        const SmallCache small(conn);
        IndexState now;
        STATUS state = ReadIndexState(conn, &now);
        if (state != NOERROR && state != ERR_FT_NO_INDEX)
            return state;
        const bool present = state == NOERROR;
        if (!present)
            if (int rc = storage::Exec(conn, kSchema))
                return storage::SqlStatus(rc);
        if (existed && !present) {
            *retry = true;
            return ERR_FT_NO_INDEX; // rolls the new tables back
        }
        *counts = FT_INDEX_STATS{};
        IndexWriter writer(conn, present, counts);
        STATUS written = writer.Prepared();
        if (written == NOERROR)
            written = writer.Delete(deleted);
        std::vector<Document> batch;
        while (written == NOERROR && reader.Next(&batch, &written))
            written = writer.Put(batch);
        // A new index is merged into one segment, so that later runs add
        // their small segments to one whole instead of paying for merging
        // the segments of the first build. The same full merge removes the
        // words of sealed values: a row's removal only adds a deletion
        // mark (itself naming the words) beside the segments that hold
        // them, until a merge rewrites them all; the database's secure
        // deletion then wipes the pages of the old segments.
        if (written == NOERROR && (!present || writer.Scrub()))
            written = storage::SqlStatus(
                storage::Exec(conn, "INSERT INTO ft_notes (ft_notes) VALUES ('optimize')"));
        if (written == NOERROR)
            written = WriteState(conn, options, started, through);
        return written;
    });
}

} // namespace

STATUS OpenDatabase(DBHANDLE hDb, std::shared_ptr<storage::Database> *db,
                    std::shared_ptr<acl::Access> *access) {
    std::shared_ptr<storage::DbEntry> entry;
    const STATUS status = storage::LookupDb(hDb, true, &entry);
    if (status != NOERROR)
        return status;
    *db = entry->db;
    if (access != nullptr)
        *access = entry->access;
    return *db ? NOERROR : ERR_BAD_HANDLE;
}

STATUS ReadIndexState(sqlite3 *conn, IndexState *state) {
    storage::Statement exists(
        conn, "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'ft_state'");
    if (const STATUS status = exists.NextRow(ERR_FILE_CORRUPT))
        return status;
    if (exists.Int(0) == 0)
        return ERR_FT_NO_INDEX;
    storage::Statement query(conn, "SELECT options, indexed, through FROM ft_state WHERE id = 1");
    if (const STATUS status = query.NextRow(ERR_FT_NO_INDEX))
        return status;
    const std::string_view indexed = query.Blob(1);
    if (indexed.size() != sizeof state->indexed)
        return ERR_FILE_CORRUPT;
    state->options = static_cast<WORD>(query.Int(0));
    std::memcpy(&state->indexed, indexed.data(), sizeof state->indexed);
    state->through = query.Int(2);
    return NOERROR;
}

bool IndexReadable(sqlite3 *conn) {
    // Every page of every table of the index: the FTS5 table's own tables
    // (segments, their index by term, the texts, the sizes, the settings)
    // and the index's state. A file without the index reads nothing here.
    return storage::ReadableApart(
        conn, "SELECT count(*) FROM ft_notes_data WHERE (id || block) IS NOT NULL;"
              "SELECT count(*) FROM ft_notes_idx WHERE (segid || term || pgno) IS NOT NULL;"
              "SELECT count(*) FROM ft_notes_content WHERE (id || c0 || c1) IS NOT NULL;"
              "SELECT count(*) FROM ft_notes_docsize WHERE (id || sz) IS NOT NULL;"
              "SELECT count(*) FROM ft_notes_config WHERE (k || v) IS NOT NULL;"
              "SELECT count(*) FROM ft_state WHERE (options || indexed || through) IS "
              "NOT NULL;");
}

STATUS UnlinkIndex(sqlite3 *conn) {
    return storage::UnlinkTables(conn, "tbl_name GLOB 'ft_*'");
}

STATUS DropDamagedIndex(storage::Database &db) {
    return InTransaction(db, true,
                         [](sqlite3 *conn) { return IndexReadable(conn) ? NOERROR : UnlinkIndex(conn); });
}

STATUS InTransaction(storage::Database &db, bool write, const std::function<STATUS(sqlite3 *)> &fn) {
    return db.WithConnection([&](sqlite3 *conn) -> STATUS {
        if (int rc = storage::Exec(conn, write ? "BEGIN IMMEDIATE" : "BEGIN"))
            return storage::SqlStatus(rc);
        STATUS status;
        try {
            status = fn(conn);
        } catch (...) {
            storage::Exec(conn, "ROLLBACK");
            throw;
        }
        if (status == NOERROR)
            status = storage::SqlStatus(storage::Exec(conn, "COMMIT"));
        if (!sqlite3_get_autocommit(conn))
            storage::Exec(conn, "ROLLBACK");
        return status;
    });
}

} // namespace folio::fulltext

using namespace folio;

FOLIO_API STATUS FTIndex(DBHANDLE hDb, WORD options, const char *stopFile, FT_INDEX_STATS *stats) {
    return storage::Guarded([&]() -> STATUS {
        // Words are not left out of the index here.
        if (stopFile != nullptr && stopFile[0] != '\0')
            return ERR_FT_STOP_FILE;
        std::shared_ptr<storage::Database> db;
        acl::AccessPtr access;
        STATUS status = fulltext::OpenDatabase(hDb, &db, &access);
        if (status != NOERROR)
            return status;
        FT_INDEX_STATS counts{};
        bool retry = true;
        for (int attempt = 0; attempt < 3 && retry; ++attempt) {
            retry = false;
            status = fulltext::IndexOnce(db, access, options, &counts, &retry);
        }
        if (status == NOERROR && stats != nullptr)
            *stats = counts;
        return status;
    });
}

FOLIO_API STATUS FTDeleteIndex(DBHANDLE hDb) {
    return storage::Guarded([&]() -> STATUS {
        std::shared_ptr<storage::Database> db;
        acl::AccessPtr access;
        STATUS status = fulltext::OpenDatabase(hDb, &db, &access);
        if (status == NOERROR)
            status = acl::CheckDesign(access);
        if (status != NOERROR)
            return status;
        return fulltext::InTransaction(*db, true, [](sqlite3 *conn) -> STATUS {
            // The index is derived from the documents: one with a damaged
            // page goes all the same, unread.
            if (!fulltext::IndexReadable(conn))
                return fulltext::UnlinkIndex(conn);
            fulltext::IndexState state;
            if (const STATUS read = fulltext::ReadIndexState(conn, &state))
                return read;
            return storage::SqlStatus(
                storage::Exec(conn, "DROP TABLE ft_vocab; DROP TABLE ft_notes; DROP TABLE ft_state;"));
        });
    });
}

FOLIO_API STATUS FTGetLastIndexTime(DBHANDLE hDb, TIMEDATE *last) {
    return storage::Guarded([&]() -> STATUS {
        if (last == nullptr)
            return ERR_BAD_PARAMETER;
        std::shared_ptr<storage::Database> db;
        STATUS status = fulltext::OpenDatabase(hDb, &db);
        if (status != NOERROR)
            return status;
        fulltext::IndexState state;
        status = fulltext::InTransaction(
            *db, false, [&](sqlite3 *conn) { return fulltext::ReadIndexState(conn, &state); });
        if (status == NOERROR)
            *last = state.indexed;
        return status;
    });
}
