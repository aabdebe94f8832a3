// A thin layer over SQLite for the storage family: prepared statements that
// reset themselves, and the mapping from SQLite result codes to statuses.
//
// Only src/storage/ and src/fulltext/ include SQLite. A Statement belongs to one
// connection and is used under that connection's mutex (Database::Lock).
#ifndef FOLIO_STORAGE_SQL_H
#define FOLIO_STORAGE_SQL_H

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "folio/global.h"

namespace folio::storage {

// The platform status for an SQLite result code (0 for SQLITE_OK, _ROW and
// _DONE): busy and locked become ERR_DB_BUSY, a damaged or foreign file
// ERR_FILE_CORRUPT, a full file ERR_DB_FULL, no memory ERR_MEMORY, anything
// else ERR_FILE_IO.
STATUS SqlStatus(int rc);

// One prepared statement. Bind parameters count from 1, columns from 0.
// Step answers SQLITE_ROW, SQLITE_DONE or an error code; Reset makes the
// statement ready for new bindings and is called by the destructor.
class Statement {
public:
    Statement(sqlite3 *db, const char *sql);
    ~Statement();
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    int PrepareCode() const { return prepareRc_; }
    bool Ok() const { return stmt_ != nullptr; }

    // Blobs and texts are bound without a copy: the bytes must stay valid
    // until the statement has been stepped for the last time.
    Statement &Bind(int index, int64_t value);
    Statement &BindBlob(int index, const void *data, size_t length);
    Statement &BindText(int index, std::string_view text);
    Statement &BindZeroBlob(int index, int64_t length);
    Statement &BindNull(int index);

    int Step();
    // Steps to the next row: NOERROR on a row, noRow when there is none,
    // else the failure's status.
    STATUS NextRow(STATUS noRow);
    void Reset();

    int64_t Int(int column) const;
    bool IsNull(int column) const;
    // The column's bytes (valid until the next Step or Reset).
    std::string_view Blob(int column) const;

private:
    sqlite3_stmt *stmt_ = nullptr;
    int prepareRc_ = SQLITE_OK;
};

// Runs SQL without results (several statements allowed); the SQLite code.
int Exec(sqlite3 *db, const char *sql);

// A read-only connection to the file of conn's main database, opened apart
// from the storage's own (no damage it meets is recorded for the file);
// null when it cannot be opened. Closed with sqlite3_close.
sqlite3 *OpenApart(sqlite3 *conn);

// Whether what the SQL reads (one or more statements, every row and column
// read) holds together, as read by a connection of the file's own that no
// damage is recorded for: for a caller inside a transaction, where damage
// met would leave the transaction unable to write and the file marked
// damaged. A file no second connection opens counts as holding together.
bool ReadableApart(sqlite3 *conn, const std::string &sql);

// Takes the tables and indexes whose schema rows the SQL condition picks
// out of the schema without reading them, inside the caller's transaction
// (dropping a table reads every page of it): for tables known to have a
// damaged page, which would stop the drop. Their pages stay in the file, in
// no table and not free (see unusedpages.h). The schema version moves on,
// so that other connections read the schema again.
STATUS UnlinkTables(sqlite3 *conn, const std::string &where);

} // namespace folio::storage

#endif
