// The properties of a database as a whole: replica information, the
// information buffer and its parts, modification times, space and class.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "acl/enforce.h"
#include "core/config.h"
#include "core/statustext.h"
#include "core/textcut.h"
#include "folio/status.h"
#include "folio/time.h"
#include "folio/vdb.h"
#include "storage/api.h"

using namespace folio::storage;

namespace {

// The assertion stops the build when a field is added, reordered or padded differently: Flags must
// start at byte 8, Cutoff at byte 12, and the record must end at byte 20.
static_assert(sizeof(DBREPLICAINFO) == 20 && offsetof(DBREPLICAINFO, Flags) == 8 &&
                  offsetof(DBREPLICAINFO, Cutoff) == 12,
              "the library reads the replica record by these offsets");

// The last text names the limit that VDBDbInfoSet and VDBDbInfoModify enforce through DBINFO_SIZE,
// so it has to change along with that constant.
const folio::StatusText kTexts[] = {
    {ERR_DB_IN_USE, "The database is open and cannot be deleted or replaced"},
    {ERR_REPLICA_NOT_FOUND, "No database of the directory has that replica ID"},
    {ERR_INFO_TOO_LONG,
     "The database title, categories and template names together may hold at most 127 bytes"},
};

// The initializer is run for its side effect, registering the texts at load time; nothing reads
// the value. It must stay below kTexts, since objects of one file are initialized in order.
[[maybe_unused]] const bool kRegistered =
    folio::RegisterStatusTexts(kTexts, sizeof kTexts / sizeof kTexts[0]);

// The parts are told apart by position alone, so no part may contain this character itself.
constexpr char kPartSeparator = '\n';
// This is also the bound for the callers' part index: SplitInfo returns exactly this many strings,
// so an index below it needs no further check.
constexpr size_t kParts = 4;

// The text of an information buffer: up to its NUL, at most the buffer.
std::string_view InfoText(const char *info) {
    // The search is bounded, so a buffer without a NUL yields a view of exactly DBINFO_SIZE bytes.
    // VDBDbInfoSet relies on that length to recognise an unterminated text.
    const void *nul = std::memchr(info, '\0', DBINFO_SIZE);
    return std::string_view(info, nul ? static_cast<const char *>(nul) - info : DBINFO_SIZE);
}

// The four parts of an information text (absent ones empty).
std::vector<std::string> SplitInfo(std::string_view text) {
    std::vector<std::string> parts(kParts);
    size_t part = 0, start = 0;
    // "Sales\n\nCRM" gives "Sales", "", "CRM" and "". The loop stops after the fourth part, so
    // anything behind a fourth separator is dropped.
    while (part < kParts) {
        const size_t end = text.find(kPartSeparator, start);
        parts[part++].assign(text.substr(start, end == std::string_view::npos ? end : end - start));
        if (end == std::string_view::npos)
            break;
        // After a separator at the very end, start equals the text's size; find then reports
        // nothing and substr gives an empty part, so this needs no special case.
        start = end + 1;
    }
    return parts;
}

// The parts joined, without the separators of empty trailing parts.
std::string JoinInfo(const std::vector<std::string> &parts) {
    // Only trailing empties are cut. An empty part in the middle keeps its separator, or the later
    // ones would move up: "Sales", "", "CRM", "" becomes "Sales\n\nCRM" again.
    size_t used = parts.size();
    while (used > 0 && parts[used - 1].empty())
        --used;
    std::string text;
    for (size_t i = 0; i < used; ++i) {
        if (i > 0)
            text.push_back(kPartSeparator);
        text.append(parts[i]);
    }
    return text;
}

// A database handle's Database (directories answer ERR_DB_IS_DIRECTORY),
// once the handle's user passes the check, when one is given.
template <typename Fn>
STATUS WithDatabase(DBHANDLE db, Fn fn, STATUS (*check)(const folio::acl::AccessPtr &) = nullptr) {
    return Guarded([&]() -> STATUS {
        // The shared pointer keeps the entry, and with it the database, alive until fn has
        // returned.
        std::shared_ptr<DbEntry> entry;
        STATUS status = LookupDb(db, true, &entry);
        // The check comes after the lookup, which supplies the user's access, and before fn, so a
        // refused call has touched nothing.
        if (status == NOERROR && check != nullptr)
            status = check(entry->access);
        return status != NOERROR ? status : fn(*entry->db);
    });
}

// Copies a stored blob into a plain record only when the sizes match exactly; otherwise out keeps
// its value. The bytes are copied because a blob need not be aligned for T. T must be trivially
// copyable.
template <typename T> bool BlobInto(std::string_view blob, T *out) {
    if (blob.size() != sizeof(T))
        return false;
    std::memcpy(out, blob.data(), sizeof(T));
    return true;
}

// A PRAGMA's number; an SQLite code.
int PragmaNumber(sqlite3 *conn, const char *sql, int64_t *value) {
    Statement query(conn, sql);
    const int rc = query.Step();
    if (rc == SQLITE_ROW)
        *value = query.Int(0);
    return rc == SQLITE_ROW ? SQLITE_OK : rc == SQLITE_DONE ? SQLITE_CORRUPT : rc;
}

// Sizes beyond 32 bits saturate instead of wrapping: 5,000,000,000 becomes 4,294,967,295, where a
// plain cast would give 705,032,704.
DWORD ClampToWord32(int64_t value) {
    return value < 0 ? 0 : value > 0xFFFFFFFFll ? 0xFFFFFFFFu : static_cast<DWORD>(value);
}

} // namespace

namespace {

// The file of the data directory that keeps the last creation stamp any
// process handed out (its 8 bytes), under an exclusive lock while it is read
// and written.
constexpr char kStampFile[] = ".folio-stamp";

// stamp, or just after last when it is not later than that.
void After(const TIMEDATE &last, TIMEDATE *stamp) {
    // An equal stamp is moved too, since two creations at the same clock reading still need
    // different stamps. A clock that was set back is covered the same way.
    if (Instant(*stamp) <= Instant(last)) {
        *stamp = last;
        TimeDateIncrement(stamp, 1);
    }
}

// Moves the stamp past the last one the data directory's processes handed
// out and records it there. Where the file cannot be kept (no data
// directory, or one that cannot be written) only this process's own stamps
// are known.
void TakeFromDataDirectory(TIMEDATE *stamp) {
    const std::string directory = folio::DataDirectory();
    if (directory.empty())
        return;
    // The file is opened without truncation, because its old content is the stamp to get past.
    // O_NOFOLLOW refuses a symbolic link in its place, and O_CLOEXEC keeps the descriptor, and so
    // the lock, out of programs this process executes.
    const int fd =
        ::open((directory + "/" + kStampFile).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0)
        return;
    // Reading and writing happen under one lock; otherwise two processes could read the same last
    // stamp and both hand out its successor.
    if (::flock(fd, LOCK_EX) == 0) {
        // A newly created file is empty, so the read comes up short and the stamp stays as it was
        // before being recorded.
        TIMEDATE last{};
        if (::pread(fd, &last, sizeof last, 0) == static_cast<ssize_t>(sizeof last))
            After(last, stamp);
        // A stamp that cannot be recorded (a full disk) is still unique
        // among this process's own.
        const ssize_t written = ::pwrite(fd, stamp, sizeof *stamp, 0);
        (void)written;
        ::flock(fd, LOCK_UN);
    }
    ::close(fd);
}

} // namespace

// Gives a stamp later than those this process handed out before, and moves it past the one on file
// when that can be read. The mutex is held across both steps and the update of last. If two calls
// pass the same time, the second starts just after the first one's result.
TIMEDATE folio::storage::NewCreationStamp(const TIMEDATE &now) {
    static std::mutex mutex;
    static TIMEDATE last{};
    std::lock_guard<std::mutex> hold(mutex);
    TIMEDATE stamp = now;
    After(last, &stamp);
    TakeFromDataDirectory(&stamp);
    // The final value is kept, not the one passed in, since the file may have moved the stamp
    // further ahead.
    last = stamp;
    return stamp;
}

STATUS folio::storage::ReadReplicaInfo(Database &db, DBREPLICAINFO *info) {
    return db.WithConnection([&](sqlite3 *conn) -> STATUS {
        Statement query(conn,
                        "SELECT replica_id, replica_flags, cutoff_days, cutoff FROM dbinfo WHERE id = 1");
        if (const STATUS status = query.NextRow(ERR_FILE_CORRUPT))
            return status;
        // The row is gathered in a local record and copied out at the end, so a damaged column
        // leaves the caller's record unchanged.
        DBREPLICAINFO read{};
        if (!BlobInto(query.Blob(0), &read.ID))
            return ERR_FILE_CORRUPT;
        read.Flags = static_cast<WORD>(query.Int(1));
        read.CutoffInterval = static_cast<WORD>(query.Int(2));
        // A database that never had a cut-off date has none (zero).
        if (!query.IsNull(3) && !BlobInto(query.Blob(3), &read.Cutoff))
            return ERR_FILE_CORRUPT;
        *info = read;
        return NOERROR;
    });
}

extern "C" {

FOLIO_API STATUS VDBDbReplicaInfoGet(DBHANDLE db, DBREPLICAINFO *retInfo) {
    if (retInfo == nullptr)
        return ERR_BAD_PARAMETER;
    // No access check is passed, so an open database handle is enough to read the settings;
    // setting them asks for the design check.
    return WithDatabase(db, [&](Database &database) { return ReadReplicaInfo(database, retInfo); });
}

FOLIO_API STATUS VDBDbReplicaInfoSet(DBHANDLE db, const DBREPLICAINFO *info) {
    if (info == nullptr)
        return ERR_BAD_PARAMETER;
    // Replica settings are the database's design, as its title is.
    return WithDatabase(
        db,
        [&](Database &database) -> STATUS {
            return database.WithConnection([&](sqlite3 *conn) -> STATUS {
                // All four columns are replaced together. A caller that wants to change one field
                // must first read the record with VDBDbReplicaInfoGet and pass the rest back.
                Statement update(conn,
                                 "UPDATE dbinfo SET replica_id = ?, replica_flags = ?, cutoff_days = ?, "
                                 "cutoff = ? WHERE id = 1");
                // A zero cut-off is stored as a blob of zero bytes, not as NULL; ReadReplicaInfo
                // returns zero for both.
                update.BindBlob(1, &info->ID, sizeof info->ID)
                    .Bind(2, info->Flags)
                    .Bind(3, info->CutoffInterval)
                    .BindBlob(4, &info->Cutoff, sizeof info->Cutoff);
                return SqlStatus(update.Step());
            });
        },
        folio::acl::CheckDesign);
}

FOLIO_API STATUS VDBDbInfoGet(DBHANDLE db, char *retInfo) {
    if (retInfo == nullptr)
        return ERR_BAD_PARAMETER;
    return WithDatabase(db, [&](Database &database) -> STATUS {
        std::string info;
        STATUS status = database.InfoBuffer(&info);
        if (status != NOERROR)
            return status;
        // Whatever the file holds, the caller gets a terminated text.
        info.resize(DBINFO_SIZE, '\0');
        const std::string_view text = InfoText(info.data());
        // Clearing the whole buffer leaves no old bytes of the caller's behind the text. Copying
        // at most DBINFO_SIZE - 1 bytes then keeps the last one as terminator. The caller's buffer
        // must have the full DBINFO_SIZE bytes.
        std::memset(retInfo, 0, DBINFO_SIZE);
        std::memcpy(retInfo, text.data(), std::min(text.size(), size_t(DBINFO_SIZE - 1)));
        return NOERROR;
    });
}

FOLIO_API STATUS VDBDbInfoSet(DBHANDLE db, const char *info) {
    if (info == nullptr)
        return ERR_BAD_PARAMETER;
    const std::string_view text = InfoText(info);
    // A length of DBINFO_SIZE means that no NUL was found, so the text is refused, not shortened.
    if (text.size() >= DBINFO_SIZE)
        return ERR_INFO_TOO_LONG;
    std::string stored(text);
    // The column receives the full fixed size, padded with NULs, and bytes the caller had behind
    // the terminator are not stored.
    stored.resize(DBINFO_SIZE, '\0');
    return WithDatabase(
        db,
        [&](Database &database) -> STATUS {
            return database.WithConnection([&](sqlite3 *conn) -> STATUS {
                Statement update(conn, "UPDATE dbinfo SET info = ? WHERE id = 1");
                update.BindBlob(1, stored.data(), stored.size());
                return SqlStatus(update.Step());
            });
        },
        folio::acl::CheckDesign);
}

FOLIO_API STATUS VDBDbInfoParse(const char *info, WORD what, char *retText, WORD size) {
    if (info == nullptr || (retText == nullptr && size != 0) || what >= kParts)
        return ERR_BAD_PARAMETER;
    return Guarded([&]() -> STATUS {
        // With no room even for a terminator there is nothing to write, so a null retText is
        // accepted for size 0.
        if (size == 0)
            return NOERROR;
        const std::string part = SplitInfo(InfoText(info))[what];
        // One byte is set aside for the NUL: a size of 5 allows at most 4 bytes of text.
        const size_t n = folio::CutAtCharacter(part.data(), part.size(), size - 1u);
        std::memcpy(retText, part.data(), n);
        retText[n] = '\0';
        return NOERROR;
    });
}

// Changes one part in the caller's buffer alone; VDBDbInfoSet has to be called to store it. An
// empty text clears the part.
FOLIO_API STATUS VDBDbInfoModify(char *info, WORD what, const char *text) {
    if (info == nullptr || text == nullptr || what >= kParts)
        return ERR_BAD_PARAMETER;
    return Guarded([&]() -> STATUS {
        const std::string_view value(text);
        // A separator within the value would split it in two and push the following parts into the
        // wrong positions.
        if (value.find(kPartSeparator) != std::string_view::npos)
            return ERR_BAD_PARAMETER;
        std::vector<std::string> parts = SplitInfo(InfoText(info));
        parts[what].assign(value);
        const std::string joined = JoinInfo(parts);
        // The length is checked before the buffer is cleared, so a refused change leaves it as it
        // was.
        if (joined.size() >= DBINFO_SIZE)
            return ERR_INFO_TOO_LONG;
        std::memset(info, 0, DBINFO_SIZE);
        std::memcpy(info, joined.data(), joined.size());
        return NOERROR;
    });
}

FOLIO_API STATUS VDBDbModifiedTime(DBHANDLE db, TIMEDATE *retDataModified, TIMEDATE *retDesignModified) {
    return WithDatabase(db, [&](Database &database) -> STATUS {
        // Both times are read into locals first, so a failure writes neither result; either
        // pointer may be null.
        TIMEDATE data{}, design{};
        const STATUS status = database.ModifiedTimes(&data, &design);
        if (status != NOERROR)
            return status;
        if (retDataModified)
            *retDataModified = data;
        if (retDesignModified)
            *retDesignModified = design;
        return NOERROR;
    });
}

FOLIO_API STATUS VDBDbSpaceUsage(DBHANDLE db, DWORD *retAllocated, DWORD *retFree) {
    return WithDatabase(db, [&](Database &database) -> STATUS {
        return database.WithConnection([&](sqlite3 *conn) -> STATUS {
            int64_t pages = 0, freePages = 0, pageSize = 0;
            int rc = PragmaNumber(conn, "PRAGMA page_count", &pages);
            if (rc == SQLITE_OK)
                rc = PragmaNumber(conn, "PRAGMA freelist_count", &freePages);
            if (rc == SQLITE_OK)
                rc = PragmaNumber(conn, "PRAGMA page_size", &pageSize);
            if (rc != SQLITE_OK)
                return SqlStatus(rc);
            // Allocated means pages in use, without the free ones. With 1000 pages of 4096 bytes,
            // 200 of them free, the results are 3,276,800 and 819,200. The products are 64-bit and
            // are clamped only afterwards.
            if (retAllocated)
                *retAllocated = ClampToWord32((pages - freePages) * pageSize);
            if (retFree)
                *retFree = ClampToWord32(freePages * pageSize);
            return NOERROR;
        });
    });
}

FOLIO_API STATUS VDBDbClassGet(DBHANDLE db, WORD *retClass) {
    if (retClass == nullptr)
        return ERR_BAD_PARAMETER;
    return WithDatabase(db, [&](Database &database) -> STATUS {
        return database.WithConnection([&](sqlite3 *conn) -> STATUS {
            // The class is read from the single row with id 1, the same one that holds the replica
            // settings and the information buffer.
            Statement query(conn, "SELECT db_class FROM dbinfo WHERE id = 1");
            if (const STATUS status = query.NextRow(ERR_FILE_CORRUPT))
                return status;
            *retClass = static_cast<WORD>(query.Int(0));
            return NOERROR;
        });
    });
}

} // extern "C"
