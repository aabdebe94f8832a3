// Building, updating and removing the full-text index of a database.
#include "fulltext/index.h"

#include <cstring>
#include <string>
#include <vector>

#include "folio/ft.h"
#include "folio/status.h"
#include "folio/vdb.h"
#include "fulltext/text.h"
#include "storage/api.h"
#include "storage/sql.h"

namespace folio::fulltext {

namespace {

const char kSchema[] = R"(
CREATE VIRTUAL TABLE IF NOT EXISTS ft_notes USING fts5(body, modified UNINDEXED, tokenize = 'unicode61');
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
};

STATUS Step(storage::Statement &statement) {
    return storage::SqlStatus(statement.Step());
}

// Reads the documents changed after `since` (every one when negative) and
// the IDs of those deleted after it.
STATUS ReadChanges(storage::Database &db, int64_t since, std::vector<Document> *documents,
                   std::vector<NOTEID> *deleted) {
    std::vector<storage::Database::ChangedNote> changed;
    STATUS status = db.ChangedNotes(kIndexedClasses, since, &changed);
    if (status != NOERROR)
        return status;
    documents->reserve(changed.size());
    std::vector<storage::StoredItem> items;
    for (const storage::Database::ChangedNote &note : changed) {
        if (note.deleted) {
            deleted->push_back(note.id);
            continue;
        }
        // A note deleted since the list was read has no items left; its
        // deletion is after `since` of the next run, which removes it.
        status = db.ReadItems(note.id, &items);
        if (status != NOERROR && status != ERR_NOTE_NOT_FOUND)
            return status;
        Document document;
        document.id = note.id;
        document.modified = note.modifiedAt;
        for (const storage::StoredItem &item : items)
            AppendItemText(item, &document.body);
        documents->push_back(std::move(document));
    }
    return NOERROR;
}

// Applies the changes to the index (inside the write transaction). present:
// the index existed already, so a note may have a row to replace.
STATUS WriteChanges(sqlite3 *conn, bool present, const std::vector<Document> &documents,
                    const std::vector<NOTEID> &deleted, FT_INDEX_STATS *counts) {
    storage::Statement stored(conn, "SELECT body, modified FROM ft_notes WHERE rowid = ?");
    storage::Statement remove(conn, "DELETE FROM ft_notes WHERE rowid = ?");
    storage::Statement insert(conn, "INSERT INTO ft_notes (rowid, body, modified) VALUES (?, ?, ?)");
    for (const storage::Statement *statement : {&stored, &remove, &insert})
        if (!statement->Ok())
            return storage::SqlStatus(statement->PrepareCode());
    if (present) {
        for (NOTEID id : deleted) {
            remove.Bind(1, id);
            STATUS status = Step(remove);
            remove.Reset();
            if (status != NOERROR)
                return status;
            if (sqlite3_changes(conn) > 0)
                ++counts->DocsDeleted;
        }
    }
    for (const Document &document : documents) {
        bool replaced = false;
        if (present) {
            // A note read again (it changed in the hundredth the last run
            // started in) and found as it was indexed is left alone.
            stored.Bind(1, document.id);
            STATUS read = stored.NextRow(ERR_NOTE_NOT_FOUND);
            const bool same =
                read == NOERROR && stored.Blob(0) == document.body && stored.Int(1) == document.modified;
            stored.Reset();
            if (read != NOERROR && read != ERR_NOTE_NOT_FOUND)
                return read;
            if (same)
                continue;
            remove.Bind(1, document.id);
            STATUS status = Step(remove);
            remove.Reset();
            if (status != NOERROR)
                return status;
            replaced = sqlite3_changes(conn) > 0;
        }
        insert.Bind(1, document.id).BindText(2, document.body).Bind(3, document.modified);
        STATUS status = Step(insert);
        insert.Reset();
        if (status != NOERROR)
            return status;
        ++(replaced ? counts->DocsUpdated : counts->DocsAdded);
        counts->BytesIndexed += static_cast<DWORD>(document.body.size());
    }
    return NOERROR;
}

STATUS WriteState(sqlite3 *conn, WORD options, const TIMEDATE &indexed, int64_t through) {
    storage::Statement state(conn, "INSERT OR REPLACE INTO ft_state (id, options, indexed, through) "
                                   "VALUES (1, ?, ?, ?)");
    state.Bind(1, options).BindBlob(2, &indexed, sizeof indexed).Bind(3, through);
    return Step(state);
}

// One index run. *retry is set when the index was removed between reading
// the changes and writing them (the changes read are then not enough).
STATUS IndexOnce(storage::Database &db, WORD options, FT_INDEX_STATS *counts, bool *retry) {
    IndexState before;
    bool existed = false;
    STATUS status = InTransaction(db, false, [&](sqlite3 *conn) {
        const STATUS read = ReadIndexState(conn, &before);
        existed = read == NOERROR;
        return read == ERR_FT_NO_INDEX ? NOERROR : read;
    });
    if (status != NOERROR)
        return status;

    // Notes changed in the hundredth the run starts in may be read or not:
    // the next run reads them again.
    const TIMEDATE started = storage::Now();
    const int64_t through = storage::Instant(started) - 1;
    std::vector<Document> documents;
    std::vector<NOTEID> deleted;
    status = ReadChanges(db, existed ? before.through : -1, &documents, &deleted);
    if (status != NOERROR)
        return status;

    return InTransaction(db, true, [&](sqlite3 *conn) -> STATUS {
        if (int rc = storage::Exec(conn, kSchema))
            return storage::SqlStatus(rc);
        IndexState now;
        STATUS state = ReadIndexState(conn, &now);
        if (state != NOERROR && state != ERR_FT_NO_INDEX)
            return state;
        const bool present = state == NOERROR;
        if (existed && !present) {
            *retry = true;
            return ERR_FT_NO_INDEX; // rolls the new tables back
        }
        *counts = FT_INDEX_STATS{};
        STATUS written = WriteChanges(conn, present, documents, deleted, counts);
        if (written == NOERROR)
            written = WriteState(conn, options, started, through);
        return written;
    });
}

} // namespace

STATUS OpenDatabase(DBHANDLE hDb, std::shared_ptr<storage::Database> *db) {
    std::shared_ptr<storage::DbEntry> entry;
    const STATUS status = storage::LookupDb(hDb, true, &entry);
    if (status != NOERROR)
        return status;
    *db = entry->db;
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
        STATUS status = fulltext::OpenDatabase(hDb, &db);
        if (status != NOERROR)
            return status;
        FT_INDEX_STATS counts{};
        bool retry = true;
        for (int attempt = 0; attempt < 3 && retry; ++attempt) {
            retry = false;
            status = fulltext::IndexOnce(*db, options, &counts, &retry);
        }
        if (status == NOERROR && stats != nullptr)
            *stats = counts;
        return status;
    });
}

FOLIO_API STATUS FTDeleteIndex(DBHANDLE hDb) {
    return storage::Guarded([&]() -> STATUS {
        std::shared_ptr<storage::Database> db;
        STATUS status = fulltext::OpenDatabase(hDb, &db);
        if (status != NOERROR)
            return status;
        return fulltext::InTransaction(*db, true, [](sqlite3 *conn) -> STATUS {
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
