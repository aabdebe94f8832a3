// SQLite statements and result codes.
#include "storage/sql.h"

#include "folio/status.h"
#include "folio/vdb.h"
#include "storage/database.h"

namespace folio::storage {

STATUS SqlStatus(int rc) {
    switch (rc & 0xFF) {
    case SQLITE_OK:
    case SQLITE_ROW:
    case SQLITE_DONE:
        return NOERROR;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return ERR_DB_BUSY;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_FORMAT:
    case SQLITE_SCHEMA:
    case SQLITE_ERROR: // no such table or column: not a database of this platform
        return ERR_FILE_CORRUPT;
    case SQLITE_FULL:
        return ERR_DB_FULL;
    case SQLITE_NOMEM:
        return ERR_MEMORY;
    case SQLITE_TOOBIG:
        return ERR_VALUE_TOO_BIG;
    default:
        return ERR_FILE_IO;
    }
}

namespace {

// Records a damaged file for the connection; answers the code.
int Noted(sqlite3 *conn, int rc) {
    if ((rc & 0xFF) == SQLITE_CORRUPT || (rc & 0xFF) == SQLITE_NOTADB)
        NoteFileCorrupt(conn);
    return rc;
}

} // namespace

Statement::Statement(sqlite3 *db, const char *sql) {
    prepareRc_ = Noted(db, sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr));
    if (prepareRc_ != SQLITE_OK && stmt_ != nullptr) {
        sqlite3_finalize(stmt_);
        stmt_ = nullptr;
    }
    if (prepareRc_ == SQLITE_OK && stmt_ == nullptr)
        prepareRc_ = SQLITE_ERROR;
}

Statement::~Statement() {
    if (stmt_ != nullptr)
        sqlite3_finalize(stmt_);
}

Statement &Statement::Bind(int index, int64_t value) {
    if (stmt_)
        sqlite3_bind_int64(stmt_, index, value);
    return *this;
}

Statement &Statement::BindBlob(int index, const void *data, size_t length) {
    if (stmt_) {
        // A zero-length blob must still be a blob, not NULL.
        static const char kEmpty = 0;
        sqlite3_bind_blob64(stmt_, index, length ? data : &kEmpty, length, SQLITE_STATIC);
    }
    return *this;
}

Statement &Statement::BindText(int index, std::string_view text) {
    if (stmt_)
        sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8);
    return *this;
}

Statement &Statement::BindZeroBlob(int index, int64_t length) {
    if (stmt_)
        sqlite3_bind_zeroblob64(stmt_, index, static_cast<sqlite3_uint64>(length));
    return *this;
}

Statement &Statement::BindNull(int index) {
    if (stmt_)
        sqlite3_bind_null(stmt_, index);
    return *this;
}

int Statement::Step() {
    return stmt_ ? Noted(sqlite3_db_handle(stmt_), sqlite3_step(stmt_)) : prepareRc_;
}

STATUS Statement::NextRow(STATUS noRow) {
    const int rc = Step();
    return rc == SQLITE_ROW ? NOERROR : rc == SQLITE_DONE ? noRow : SqlStatus(rc);
}

void Statement::Reset() {
    if (stmt_) {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    }
}

int64_t Statement::Int(int column) const {
    return stmt_ ? sqlite3_column_int64(stmt_, column) : 0;
}

bool Statement::IsNull(int column) const {
    return !stmt_ || sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

std::string_view Statement::Blob(int column) const {
    if (!stmt_)
        return {};
    const void *data = sqlite3_column_blob(stmt_, column);
    int length = sqlite3_column_bytes(stmt_, column);
    if (data == nullptr || length <= 0)
        return {};
    return std::string_view(static_cast<const char *>(data), static_cast<size_t>(length));
}

int Exec(sqlite3 *db, const char *sql) {
    return Noted(db, sqlite3_exec(db, sql, nullptr, nullptr, nullptr));
}

sqlite3 *OpenApart(sqlite3 *conn) {
    const char *path = sqlite3_db_filename(conn, "main");
    sqlite3 *apart = nullptr;
    if (path == nullptr || path[0] == '\0' ||
        sqlite3_open_v2(path, &apart, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
        sqlite3_close(apart);
        return nullptr;
    }
    return apart;
}

bool ReadableApart(sqlite3 *conn, const std::string &sql) {
    sqlite3 *apart = OpenApart(conn);
    if (apart == nullptr)
        return true;
    // Any other failure is left to the caller's own statements.
    const bool readable =
        (sqlite3_exec(apart, sql.c_str(), nullptr, nullptr, nullptr) & 0xFF) != SQLITE_CORRUPT;
    sqlite3_close(apart);
    return readable;
}

STATUS UnlinkTables(sqlite3 *conn, const std::string &where) {
    int64_t version = 0;
    {
        Statement read(conn, "PRAGMA schema_version");
        if (const STATUS status = read.NextRow(ERR_FILE_CORRUPT))
            return status;
        version = read.Int(0);
    }
    const std::string unlink = "PRAGMA writable_schema = ON; DELETE FROM sqlite_master WHERE " + where +
                               "; PRAGMA schema_version = " + std::to_string(version + 1) +
                               "; PRAGMA writable_schema = RESET";
    const int rc = Exec(conn, unlink.c_str());
    if (rc != SQLITE_OK)
        sqlite3_exec(conn, "PRAGMA writable_schema = RESET", nullptr, nullptr, nullptr);
    return SqlStatus(rc);
}

} // namespace folio::storage
