// The full-text index inside a database file, shared by indexing and search.
//
// Tables (made by the first FTIndex, dropped by FTDeleteIndex, all in one
// transaction each time, so they exist together or not at all):
//   ft_notes  FTS5 (unicode61 words): rowid = note ID, body = the text of
//             the note's text and rich-text items (rich text as its plain
//             text), modified = its modification instant
//             (hundredths of a second, not indexed; for date order)
//   ft_vocab  the words of ft_notes (fts5vocab), for wildcards
//   ft_state  one row: index options, time of the last index run, and the
//             instant up to which notes have been read (the next run reads
//             notes changed after it)
#ifndef FOLIO_FULLTEXT_INDEX_H
#define FOLIO_FULLTEXT_INDEX_H

#include <cstdint>
#include <functional>
#include <memory>

#include "folio/global.h"
#include "storage/database.h"

namespace folio::acl {
class Access;
}

namespace folio::fulltext {

// The database behind a handle (ERR_BAD_HANDLE, ERR_DB_IS_DIRECTORY), and
// the access of its user when asked for.
STATUS OpenDatabase(DBHANDLE hDb, std::shared_ptr<storage::Database> *db,
                    std::shared_ptr<acl::Access> *access = nullptr);

struct IndexState {
    WORD options = 0;
    TIMEDATE indexed{};   // when the last run started
    int64_t through = -1; // notes changed up to this instant are indexed
};

// The state of the index; ERR_FT_NO_INDEX when the file has none (the caller
// holds the connection).
STATUS ReadIndexState(sqlite3 *conn, IndexState *state);

// Runs fn with the connection inside a transaction (BEGIN IMMEDIATE when
// writing, else a read transaction), committed when fn answers 0 and rolled
// back otherwise; the connection's mutex is held throughout.
STATUS InTransaction(storage::Database &db, bool write, const std::function<STATUS(sqlite3 *)> &fn);

// Whether every page of the index's tables reads (read on a connection of
// its own, so that damage met there leaves the file unmarked); true without
// an index.
bool IndexReadable(sqlite3 *conn);
// Takes the index's tables out of the schema unread, inside the caller's
// transaction: an index with a damaged page is derived data, deleted
// without the documents it came from losing anything.
STATUS UnlinkIndex(sqlite3 *conn);
// Deletes the index, unread, when a page of it is damaged (compaction runs
// it before the copy, which would stop at the page); it is built again by
// the next FTIndex.
STATUS DropDamagedIndex(storage::Database &db);

} // namespace folio::fulltext

#endif
