// Damaged pages that nothing in the file uses any more (see unusedpages.h).
#include "storage/unusedpages.h"

#include <sqlite3.h>

#include <cstring>
#include <set>
#include <string>

#include "folio/status.h"
#include "storage/database.h"
#include "storage/pagesum.h"
#include "storage/sql.h"

namespace folio::storage {

namespace {

// The page size and page count of the file; false when they cannot be read.
bool Geometry(sqlite3 *conn, int64_t *pageSize, int64_t *pageCount) {
    Statement size(conn, "PRAGMA page_size");
    Statement count(conn, "PRAGMA page_count");
    if (size.NextRow(ERR_FILE_CORRUPT) != NOERROR || count.NextRow(ERR_FILE_CORRUPT) != NOERROR)
        return false;
    *pageSize = size.Int(0);
    *pageCount = count.Int(0);
    return *pageSize >= 512 && *pageSize <= 65536 && *pageCount > 0;
}

// The file as the checksumming layer reads it: a page whose sums fail
// answers SQLITE_CORRUPT (recorded nowhere).
sqlite3_file *FileOf(sqlite3 *conn) {
    sqlite3_file *file = nullptr;
    if (sqlite3_file_control(conn, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK ||
        file == nullptr || file->pMethods == nullptr)
        return nullptr;
    return file;
}

// Copies the log into the file and empties it; whether it is empty now (a
// reader of another process may keep it from being emptied).
bool LogEmptied(sqlite3 *conn) {
    Statement checkpoint(conn, "PRAGMA wal_checkpoint(TRUNCATE)");
    if (checkpoint.NextRow(ERR_FILE_CORRUPT) != NOERROR)
        return false;
    return checkpoint.Int(0) == 0 && checkpoint.Int(1) <= 0;
}

uint32_t BigEndian(const unsigned char *p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

// Adds the pages that tables and indexes hold (read on a connection of its
// own, which records no damage) and the trunks of the free list; false
// when a page of them cannot be read.
bool UsedPages(sqlite3 *conn, sqlite3_file *file, int64_t pageSize, int64_t pageCount,
               std::set<int64_t> *used) {
    sqlite3 *apart = OpenApart(conn);
    if (apart == nullptr)
        return false;
    sqlite3_stmt *pages = nullptr;
    int rc = sqlite3_prepare_v2(apart, "SELECT pageno FROM dbstat", -1, &pages, nullptr);
    if (rc == SQLITE_OK)
        while ((rc = sqlite3_step(pages)) == SQLITE_ROW)
            used->insert(sqlite3_column_int64(pages, 0));
    sqlite3_finalize(pages);
    sqlite3_close(apart);
    if (rc != SQLITE_DONE)
        return false;
    // The free list: trunk pages name the next trunk and their leaves.
    std::string page(size_t(pageSize), '\0');
    if (file->pMethods->xRead(file, &page[0], int(pageSize), 0) != SQLITE_OK)
        return false;
    uint32_t trunk = BigEndian(reinterpret_cast<const unsigned char *>(page.data()) + 32);
    for (int64_t steps = 0; trunk != 0; ++steps) {
        if (steps > pageCount || trunk > pageCount ||
            file->pMethods->xRead(file, &page[0], int(pageSize), (int64_t(trunk) - 1) * pageSize) !=
                SQLITE_OK)
            return false;
        used->insert(trunk);
        trunk = BigEndian(reinterpret_cast<const unsigned char *>(page.data()));
    }
    return true;
}

} // namespace

STATUS FindDamagedPages(Database &db, std::vector<int64_t> *pages) {
    pages->clear();
    return db.WithConnection([&](sqlite3 *conn) -> STATUS {
        sqlite3_file *file = FileOf(conn);
        int64_t pageSize = 0, pageCount = 0;
        if (!PagesChecked(conn) || file == nullptr || !LogEmptied(conn) ||
            !Geometry(conn, &pageSize, &pageCount))
            return NOERROR;
        std::string page(size_t(pageSize), '\0');
        for (int64_t at = 1; at <= pageCount; ++at) {
            const int rc = file->pMethods->xRead(file, &page[0], int(pageSize), (at - 1) * pageSize);
            if ((rc & 0xFF) == SQLITE_CORRUPT)
                pages->push_back(at);
            else if (rc != SQLITE_OK)
                return SqlStatus(rc);
        }
        return NOERROR;
    });
}

STATUS ClearUnusedDamagedPages(Database &db, const std::vector<int64_t> &pages) {
    if (pages.empty())
        return NOERROR;
    return db.WithConnection([&](sqlite3 *conn) -> STATUS {
        sqlite3_file *file = FileOf(conn);
        int64_t pageSize = 0, pageCount = 0;
        // Pages a table let go of since the last copy may still lie in the
        // log: only a file whose log is empty is told apart.
        if (file == nullptr || !LogEmptied(conn) || !Geometry(conn, &pageSize, &pageCount))
            return NOERROR;
        // No other writer changes which pages are used meanwhile.
        if (const int rc = Exec(conn, "BEGIN IMMEDIATE"))
            return SqlStatus(rc);
        std::set<int64_t> used;
        STATUS status = NOERROR;
        if (UsedPages(conn, file, pageSize, pageCount, &used)) {
            const std::string zeros(size_t(pageSize), '\0');
            for (auto at = pages.begin(); status == NOERROR && at != pages.end(); ++at)
                if (*at > 1 && *at <= pageCount && used.count(*at) == 0)
                    status = SqlStatus(
                        file->pMethods->xWrite(file, zeros.data(), int(pageSize), (*at - 1) * pageSize));
            if (status == NOERROR)
                status = SqlStatus(file->pMethods->xSync(file, SQLITE_SYNC_NORMAL));
        }
        Exec(conn, "ROLLBACK"); // nothing was written through SQL
        return status;
    });
}

} // namespace folio::storage
