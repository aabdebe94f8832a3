// Database files: creation, opening and every query on the schema.
#include "storage/database.h"
#include "storage/changes.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <mutex>
#include <new>
#include <random>
#include <set>
#include <string_view>
#include <system_error>
#include <tuple>

#include "core/clock.h"
#include "core/crc32c.h"
#include "core/nativetext.h"
#include "core/statustext.h"
#include "folio/security.h"
#include "folio/status.h"
#include "folio/time.h"
#include "folio/vdb.h"
#include "storage/pagesum.h"
#include "storage/values.h"

namespace folio::storage {

// How the damage registry (below) knows a file.
struct FileKey {
    dev_t device = 0;
    ino_t inode = 0;
    TIMEDATE dbid{};
    bool operator<(const FileKey &other) const {
        if (device != other.device)
            return device < other.device;
        if (inode != other.inode)
            return inode < other.inode;
        return std::memcmp(&dbid, &other.dbid, sizeof dbid) < 0;
    }
};

namespace {

constexpr char kMagic[] = "folio-vdb";
// Version 1 files index items by (note, position); from version 2 an item's
// rowid is its key (see ItemKey) and the table needs no index of its own.
// Version 3 files carry a checksum in every note and item row from their
// creation on; earlier files gain the column when first opened by this
// build and a checksum in each row as it is written (a row without one is
// not checked). Version 4 files carry a checksum in every row of
// object_extents (the bytes of the object file); earlier files gain the
// column when first opened by this build and a sum for each extent as it
// is first read (see Database::ExtentSumLocked).
constexpr int kSchemaVersion = 4;
constexpr int kKeyedItemsVersion = 2;
constexpr int kChecksummedVersion = 3;
constexpr int kExtentSumsVersion = 4;
constexpr size_t kInfoSize = 128;

// New files use 4 KB pages, the system's own page. Smaller pages would
// make a note's update write fewer bytes into the write-ahead log, but
// every page is a frame of its own there (two writes) and a checksummed
// page when copied into the file: with 1 KB pages a full-text index build
// took 1.3-1.4 times as long, reading every note 1.4 times, and a synced
// single-note update no less. Files made with other page sizes keep them.
constexpr int kPageSize = 4096;
// Bytes of pages the log may hold before a commit copies them into the
// file. Each copy syncs the log and the file to disk and copies a page
// changed many times once, so a long log makes a run of delayed commits
// cheaper. A synced commit syncs the log, which costs more while the log
// file still grows, so synced commits keep it short: once copied, the log
// is written again from its start. The log is removed when the last
// connection closes.
constexpr int64_t kDelayedCheckpointBytes = 50 << 20;
constexpr int64_t kSyncedCheckpointBytes = 1 << 20;
// The most items a read of a note makes room for before it reads them.
constexpr int64_t kItemsReservedAtMost = 1 << 16;

// Kilobytes of pages a database handle's connection keeps in memory.
constexpr int kCacheKB = 16 << 10;

// Bytes of the file the mapped reading connection maps.
constexpr int64_t kMappedBytes = 256 << 20;

// How long a call waits for another process to release the database.
constexpr int kBusyMillis = 10000;

// The chunk rows of large objects; files made before them gain the table
// with their first such object.
const char kObjectChunkSchema[] = "CREATE TABLE IF NOT EXISTS object_chunks (object INTEGER NOT NULL, "
                                  "seq INTEGER NOT NULL, bytes BLOB NOT NULL, PRIMARY KEY (object, seq))";

// Who made each object (see ObjectMaker), made with the first object that
// records its maker; rows go with their objects.
const char kObjectMakerSchema[] =
    "CREATE TABLE IF NOT EXISTS object_makers (object INTEGER PRIMARY KEY, maker BLOB NOT NULL)";

// The object file: streamed objects' further chunks are extents of it, each
// written once where nothing else lies (see AllocateExtentLocked).
const char kObjectExtentSchema[] =
    "CREATE TABLE IF NOT EXISTS main.object_extents (object INTEGER NOT NULL, seq INTEGER NOT NULL, "
    "at INTEGER NOT NULL, length INTEGER NOT NULL, crc INTEGER, PRIMARY KEY (object, seq));"
    "CREATE TABLE IF NOT EXISTS main.object_space (id INTEGER PRIMARY KEY CHECK (id = 1), next INTEGER NOT "
    "NULL);"
    "INSERT OR IGNORE INTO main.object_space (id, next) VALUES (1, 0)";
constexpr char kObjectFileSuffix[] = "-objects";

const char kSchema[] = R"(
CREATE TABLE IF NOT EXISTS dbinfo (
  id INTEGER PRIMARY KEY CHECK (id = 1),
  magic TEXT NOT NULL,
  dbid BLOB NOT NULL,
  replica_id BLOB NOT NULL,
  replica_flags INTEGER NOT NULL DEFAULT 0,
  cutoff_days INTEGER NOT NULL DEFAULT 0,
  cutoff BLOB,
  info BLOB NOT NULL,
  db_class INTEGER NOT NULL DEFAULT 0,
  options INTEGER NOT NULL DEFAULT 0,
  data_modified BLOB NOT NULL,
  design_modified BLOB NOT NULL,
  size_limit INTEGER NOT NULL DEFAULT 0,
  next_note INTEGER NOT NULL DEFAULT 4
);
CREATE TABLE IF NOT EXISTS notes (
  id INTEGER PRIMARY KEY,
  unid BLOB NOT NULL UNIQUE,
  oid BLOB NOT NULL,
  class INTEGER NOT NULL,
  created BLOB NOT NULL,
  modified BLOB NOT NULL,
  modified_at INTEGER NOT NULL,
  added BLOB NOT NULL,
  accessed BLOB NOT NULL,
  deleted INTEGER NOT NULL DEFAULT 0,
  flags INTEGER NOT NULL DEFAULT 0,
  privileges INTEGER NOT NULL DEFAULT 0,
  parent_unid BLOB,
  item_count INTEGER,
  crc INTEGER,
  versions BLOB
);
CREATE INDEX IF NOT EXISTS notes_modified ON notes (modified_at);
CREATE INDEX IF NOT EXISTS notes_parent ON notes (parent_unid) WHERE parent_unid IS NOT NULL;
CREATE TABLE IF NOT EXISTS items (
  note INTEGER NOT NULL,
  position INTEGER NOT NULL,
  name BLOB NOT NULL,
  flags INTEGER NOT NULL,
  type INTEGER NOT NULL,
  value BLOB NOT NULL,
  modified BLOB NOT NULL,
  crc INTEGER
);
CREATE TABLE IF NOT EXISTS objects (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  class INTEGER NOT NULL,
  privileges INTEGER NOT NULL,
  bytes BLOB NOT NULL
);
CREATE TABLE IF NOT EXISTS object_chunks (
  object INTEGER NOT NULL,
  seq INTEGER NOT NULL,
  bytes BLOB NOT NULL,
  PRIMARY KEY (object, seq)
);
CREATE TABLE IF NOT EXISTS folders (
  folder INTEGER NOT NULL,
  note INTEGER NOT NULL,
  PRIMARY KEY (folder, note)
) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS unread (
  user BLOB NOT NULL,
  note INTEGER NOT NULL,
  PRIMARY KEY (user, note)
) WITHOUT ROWID;
)";

template <typename T> bool ReadBlob(std::string_view blob, T *out) {
    if (blob.size() != sizeof(T))
        return false;
    std::memcpy(out, blob.data(), sizeof(T));
    return true;
}

void RandomBytes(void *out, size_t n) {
    auto *p = static_cast<unsigned char *>(out);
    while (n > 0) {
        ssize_t got = getrandom(p, n, 0);
        if (got <= 0) {
            if (got < 0 && errno == EINTR)
                continue;
            // No kernel randomness: a generator seeded from the clock and
            // the process, so forked processes still differ.
            thread_local std::mt19937_64 fallback(std::random_device{}() ^ static_cast<uint64_t>(getpid())
                                                                               << 32);
            for (; n > 0; --n)
                *p++ = static_cast<unsigned char>(fallback());
            return;
        }
        p += got;
        n -= static_cast<size_t>(got);
    }
}

bool IsDataClass(WORD noteClass) {
    return (noteClass & (NOTE_CLASS_DOCUMENT | NOTE_CLASS_ABOUT | NOTE_CLASS_USING)) != 0;
}

void UnlinkCompanions(const std::string &path) {
    ::unlink((path + "-wal").c_str());
    ::unlink((path + "-shm").c_str());
    ::unlink((path + "-journal").c_str());
    ::unlink((path + kObjectFileSuffix).c_str());
}

// Moves n bytes from one file to another (from < 0: out of bytes; to < 0:
// into bytes), at the offsets given or else at the files' own positions.
// Between two files the kernel copies them (copy_file_range) where it
// can. *copied: the bytes moved, fewer only at the end of the source.
bool CopyBetweenFiles(int from, int64_t *fromAt, int to, int64_t *toAt, char *bytes, size_t n,
                      size_t *copied) {
    size_t done = 0;
    if (from >= 0 && to >= 0) {
        while (done < n) {
            const ssize_t moved = ::copy_file_range(from, fromAt, to, toAt, n - done, 0);
            if (moved < 0 && errno == EINTR)
                continue;
            if (moved < 0 && done == 0 &&
                (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP))
                break; // not between these files: through a buffer below
            if (moved < 0)
                return false;
            if (moved == 0) {
                if (copied)
                    *copied = done;
                return true;
            }
            done += static_cast<size_t>(moved);
        }
        if (done == n) {
            if (copied)
                *copied = done;
            return true;
        }
    }
    std::string buffer;
    if (bytes == nullptr) {
        buffer.resize(n);
        bytes = buffer.data();
    }
    size_t have = n;
    if (from >= 0) {
        for (have = 0; have < n;) {
            const ssize_t got = fromAt ? ::pread(from, bytes + have, n - have, *fromAt + int64_t(have))
                                       : ::read(from, bytes + have, n - have);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                return false;
            if (got == 0)
                break;
            have += static_cast<size_t>(got);
        }
        if (fromAt)
            *fromAt += static_cast<int64_t>(have);
    }
    if (to >= 0) {
        for (size_t put = 0; put < have;) {
            const ssize_t wrote = toAt ? ::pwrite(to, bytes + put, have - put, *toAt + int64_t(put))
                                       : ::write(to, bytes + put, have - put);
            if (wrote < 0 && errno == EINTR)
                continue;
            if (wrote <= 0)
                return false;
            put += static_cast<size_t>(wrote);
        }
        if (toAt)
            *toAt += static_cast<int64_t>(have);
    }
    if (copied)
        *copied = have;
    return true;
}

// Counts the writes of this process to its files and the blocks it gives
// back: bytes read ahead (Database::ReadApartInto) are used only while it
// has not moved since they were read.
std::atomic<uint64_t> g_writesToFiles{0};

// Writes or reads all n bytes at the offset of the file.
bool WriteAllAt(int fd, const char *bytes, size_t n, int64_t at) {
    g_writesToFiles.fetch_add(1, std::memory_order_relaxed);
    return CopyBetweenFiles(-1, nullptr, fd, &at, const_cast<char *>(bytes), n, nullptr);
}
bool ReadAllAt(int fd, char *bytes, size_t n, int64_t at) {
    size_t got = 0;
    return CopyBetweenFiles(fd, &at, -1, nullptr, bytes, n, &got) && got == n;
}

int OpenObjectFile(const std::string &databasePath) {
    return ::open((databasePath + kObjectFileSuffix).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
}

// ---- Damage found in files, kept for the life of the process ----------------
//
// A file is known by its device, inode and database ID, so every connection
// to it (and every path that leads to it) shares what was found, and a new
// file that reuses the inode of a deleted one is not taken for it. A file
// SQLite found damaged takes no more writes; notes whose checksums or
// layouts failed are listed until they are written again or deleted.

struct FileDamage {
    bool damaged = false;
    std::set<NOTEID> notes;
};

struct DamageRegistry {
    std::mutex mutex;
    std::map<FileKey, FileDamage> files;
    std::map<sqlite3 *, FileKey> connections; // open databases' connections
};

DamageRegistry &Damage() {
    static DamageRegistry *registry = new DamageRegistry; // lives until the process ends
    return *registry;
}

void KeyOf(const std::string &path, FileKey *key) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        key->device = st.st_dev;
        key->inode = st.st_ino;
    }
}

// ---- Checksums ----------------------------------------------------------------

// A CRC-32 of fields added one after the other. Small fields are gathered
// and summed in one call: a call per field cost more than the sums.
class Crc {
public:
    explicit Crc(uint32_t start = 0) : crc_(start) {}
    template <typename T> Crc &Add(const T &value) { return Bytes(&value, sizeof value); }
    Crc &Bytes(const void *data, size_t length) {
        if (used_ + length > sizeof pending_)
            Flush();
        if (length > sizeof pending_) {
            crc_ = crc32(crc_, static_cast<const Bytef *>(data), static_cast<uInt>(length));
        } else {
            std::memcpy(pending_ + used_, data, length);
            used_ += length;
        }
        return *this;
    }
    int64_t Value() {
        Flush();
        return static_cast<int64_t>(crc_);
    }

private:
    void Flush() {
        crc_ = crc32(crc_, pending_, static_cast<uInt>(used_));
        used_ = 0;
    }

    uLong crc_;
    Bytef pending_[512];
    size_t used_ = 0;
};

// A header row's checksum: every column but the UNID and the modification
// instant, which must agree with the originator ID and the modification
// time instead. The item count makes items lost as a whole show.
int64_t HeaderChecksum(const NoteRow &row) {
    Crc crc;
    crc.Add(row.id).Add(row.oid).Add(row.noteClass).Add(row.created).Add(row.modified).Add(row.added);
    crc.Add(row.accessed).Add(static_cast<uint8_t>(row.deleted)).Add(row.flags).Add(row.privileges);
    crc.Add(static_cast<uint8_t>(row.hasParent));
    if (row.hasParent)
        crc.Add(row.parentUnid);
    crc.Add(row.itemCount);
    return crc.Value();
}

// An item row's checksum: its note, place and the note's item count (so a
// row lost from the end shows too) start the sum, which then covers the
// name, flags, type, value and modification time.
// A row whose value is stored apart sums its reference (data) and a mark,
// so a row read in the other form never passes.
int64_t ItemChecksum(NOTEID note, size_t position, size_t count, std::string_view name, WORD flags, WORD type,
                     std::string_view data, const TIMEDATE &modified, bool apart = false) {
    Crc crc(note ^ static_cast<uint32_t>(position) << 16 ^ static_cast<uint32_t>(count) << 8 ^
            static_cast<uint32_t>(name.size()) << 24);
    crc.Bytes(name.data(), name.size()).Add(flags).Add(type).Add(modified).Bytes(data.data(), data.size());
    if (apart)
        crc.Bytes("apart", 5);
    return crc.Value();
}

// ---- Item values stored apart ---------------------------------------------
//
// A large item value goes to the object file, as the bytes of a streamed
// object do: one write, no log, no checkpoint copy. Its row keeps the
// flag below in its flags column (item flags are 16 bits) and, as its
// value, a reference: the value's first byte in the object file, its
// length and a sum of its bytes, checked whenever they are read. The sum
// is a CRC-32C, marked by the top bit of the length field; references
// written before the mark hold a zlib CRC-32, which is still checked as
// such.

// Values of at least this many bytes (without the type word) are stored
// apart. Below it a value's pages cost less than an extent of its own.
constexpr size_t kApartThreshold = 16384;
constexpr int64_t kApartFlag = 0x10000;
constexpr size_t kApartReferenceSize = 16;
// A store with delay commit keeps its large values in their rows unless
// they come to at least this many bytes: syncing the object file costs
// more than writing less through the log (measured: notes of one to four values
// of 60 kB stored 3 to 6 times slower apart, of sixteen 1.3 times faster,
// of 64 three times faster).
constexpr uint64_t kApartDelayedMinimum = 1u << 20;
// Each value starts on a block of the object file of its own, so that the
// disk space of a value replaced or deleted comes back whole.
constexpr int64_t kApartAlign = 4096;
// Values written ahead are handed out their bytes from runs of this many.
constexpr int64_t kAheadRun = 1 << 20;
// Bytes written ahead after which the disk is asked to start writing them
// out (WriteAheadValue).
constexpr int64_t kAheadStartEvery = 4 << 20;

// The note whose next reading on this thread leaves its values stored apart
// unread (see Database::LeaveApartUnread); 0 for none.
thread_local NOTEID t_unreadNote = 0;

// The length field's mark of a reference whose sum is a CRC-32C (lengths
// stay far below it).
constexpr uint32_t kApartCrc32cMark = 0x80000000u;

struct ApartReference {
    int64_t at = 0;
    uint32_t length = 0; // without the mark
    uint32_t crc = 0;
    bool crc32c = true; // the sum's way: false for a reference of an earlier build
};

std::string EncodeApart(const ApartReference &ref) {
    std::string bytes(kApartReferenceSize, '\0');
    const uint32_t length = ref.crc32c ? ref.length | kApartCrc32cMark : ref.length;
    std::memcpy(&bytes[0], &ref.at, 8);
    std::memcpy(&bytes[8], &length, 4);
    std::memcpy(&bytes[12], &ref.crc, 4);
    return bytes;
}

// False for anything that is not a sound reference to a value.
bool DecodeApart(std::string_view bytes, ApartReference *ref) {
    if (bytes.size() != kApartReferenceSize)
        return false;
    std::memcpy(&ref->at, &bytes[0], 8);
    std::memcpy(&ref->length, &bytes[8], 4);
    std::memcpy(&ref->crc, &bytes[12], 4);
    ref->crc32c = (ref->length & kApartCrc32cMark) != 0;
    ref->length &= ~kApartCrc32cMark;
    return ref->at >= 0 && ref->length > 0 && ref->length <= MAXITEMVALUE - 2 &&
           ref->at <= INT64_MAX - static_cast<int64_t>(ref->length);
}

// The bytes a value stored apart takes in the object file: whole blocks.
int64_t ApartBlocks(uint64_t length) {
    return static_cast<int64_t>((length + kApartAlign - 1) / kApartAlign * kApartAlign);
}

// Gives the disk blocks of object-file extents (first byte, bytes taken)
// back: they read as zeros afterwards, and the file keeps its size.
template <class Extents> void GiveBlocksBack(int fd, const Extents &extents) {
    g_writesToFiles.fetch_add(1, std::memory_order_relaxed);
    for (const auto &[at, length] : extents)
        ::fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, at, length);
}

uint32_t BytesCrc(std::string_view bytes) {
    return static_cast<uint32_t>(crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef *>(bytes.data()),
                                       static_cast<uInt>(bytes.size())));
}

// The CRC-32C of the bytes: the processor's crc32 instruction, several
// times faster than zlib's CRC-32 over the megabytes an attachment or a
// picture moves.
uint32_t BytesCrc32c(const char *bytes, size_t length) {
    return Crc32cUpdate(0xFFFFFFFFu, bytes, length) ^ 0xFFFFFFFFu;
}

// An object-file extent's sum as its row keeps it: a CRC-32C marked by
// bit 32. Rows written before the mark hold a zlib CRC-32, which is still
// checked as such.
constexpr int64_t kExtentCrc32cMark = int64_t(1) << 32;

int64_t ExtentCrc(const char *bytes, size_t length) {
    return kExtentCrc32cMark | BytesCrc32c(bytes, length);
}

// Whether an extent's bytes match the sum its row holds, in the row's way.
bool ExtentCrcMatches(int64_t stored, const char *bytes, size_t length) {
    if ((stored & kExtentCrc32cMark) != 0)
        return ExtentCrc(bytes, length) == stored;
    return BytesCrc(std::string_view(bytes, length)) == stored;
}

// A new reference to the bytes of a value about to be written at `at`.
ApartReference NewApartReference(int64_t at, std::string_view value) {
    ApartReference ref;
    ref.at = at;
    ref.length = static_cast<uint32_t>(value.size());
    ref.crc = BytesCrc32c(value.data(), value.size());
    return ref;
}

// Whether a value's bytes match the sum its reference holds, in the
// reference's way.
bool ApartCrcMatches(const ApartReference &ref, const char *bytes, size_t length) {
    if (ref.crc32c)
        return BytesCrc32c(bytes, length) == ref.crc;
    return BytesCrc(std::string_view(bytes, length)) == ref.crc;
}

// Whether a value is stored apart. Values the storage family's own queries
// read in place (object descriptors, texts such as readers, authors and
// profile names) stay in their rows whatever their size.
bool StoredApart(WORD flags, WORD type, size_t length) {
    return length >= kApartThreshold && type != DATATYPE_OBJECT && type != DATATYPE_TEXT &&
           type != DATATYPE_TEXT_LIST && (flags & (ITEM_READERS | ITEM_READWRITERS | ITEM_SUMMARY)) == 0;
}

// The number a PRAGMA answers; an SQLite code.
int ReadPragma(sqlite3 *conn, const char *sql, int64_t *value) {
    Statement query(conn, sql);
    const int rc = query.Step();
    if (rc != SQLITE_ROW)
        return rc == SQLITE_DONE ? SQLITE_CORRUPT : rc;
    *value = query.Int(0);
    return SQLITE_OK;
}

// Process-wide SQLite settings, made before the first connection opens.
// Memory statistics would take a global mutex on every allocation; nothing
// here reads them. Every file is opened through the page checksums.
void ConfigureSqlite() {
    static std::once_flag once;
    std::call_once(once, [] {
        sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
        RegisterPageChecksums();
    });
}

// A column a file made by an earlier build may lack.
struct LaterColumn {
    const char *table;
    const char *name;
    const char *type;
};

bool HasColumn(sqlite3 *conn, const LaterColumn &column) {
    return Statement(conn,
                     (std::string("SELECT ") + column.name + " FROM " + column.table + " LIMIT 0").c_str())
        .Ok();
}

// Gives a file made by an earlier build the columns it lacks (empty: rows
// gain their values as they are written), once, under the write lock; an
// SQLite code.
int AddLaterColumns(sqlite3 *conn, std::initializer_list<LaterColumn> columns) {
    if (std::all_of(columns.begin(), columns.end(), [&](const LaterColumn &c) { return HasColumn(conn, c); }))
        return SQLITE_OK;
    int rc = Exec(conn, "BEGIN IMMEDIATE");
    if (rc != SQLITE_OK)
        return rc;
    for (const LaterColumn &column : columns)
        if (rc == SQLITE_OK && !HasColumn(conn, column))
            rc = Exec(conn, (std::string("ALTER TABLE ") + column.table + " ADD COLUMN " + column.name + " " +
                             column.type)
                                .c_str());
    if (rc == SQLITE_OK)
        rc = Exec(conn, "COMMIT");
    if (rc != SQLITE_OK)
        Exec(conn, "ROLLBACK");
    return rc;
}

} // namespace

void RemoveStaleLogs(const std::string &path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 && errno == ENOENT)
        UnlinkCompanions(path);
}

std::string TemporaryBeside(const std::string &target, const char *purpose) {
    static std::atomic<unsigned> counter{0};
    return target + "." + purpose + "-" + std::to_string(::getpid()) + "-" +
           std::to_string(counter.fetch_add(1));
}

namespace {
std::atomic<uint64_t> g_localChanges{0};
} // namespace

uint64_t LocalChanges() {
    return g_localChanges.load();
}

void CountLocalChange() {
    ++g_localChanges;
}

void RemoveDatabaseFile(const std::string &path) {
    ::unlink(path.c_str());
    UnlinkCompanions(path);
    CountLocalChange();
}

void NoteFileCorrupt(sqlite3 *conn) {
    DamageRegistry &registry = Damage();
    std::lock_guard<std::mutex> hold(registry.mutex);
    auto found = registry.connections.find(conn);
    if (found != registry.connections.end())
        registry.files[found->second].damaged = true;
}

bool ObjectOf(const ItemImage &item, DWORD *objectID) {
    const std::string_view value = item.Value();
    if (item.type != DATATYPE_OBJECT || value.size() < sizeof(OBJECT_DESCRIPTOR))
        return false;
    std::memcpy(objectID, value.data() + offsetof(OBJECT_DESCRIPTOR, RRV), sizeof *objectID);
    return true;
}

TIMEDATE Now() {
    // OSCurrentTIMEDATE works the machine's zone out afresh on every call,
    // and a note takes a stamp per item. A stamp changes only every
    // hundredth of a second, so each thread keeps the last one for the rest
    // of its hundredth while TZ stays the same.
    thread_local int64_t lastTick = -1;
    thread_local TIMEDATE last{};
    thread_local std::string lastZone;
    const int64_t tick = ClockNowMicros() / 10000;
    const char *zone = std::getenv("TZ");
    // No TZ at all is told apart from an empty one.
    const std::string_view zoneText = zone ? std::string_view(zone) : std::string_view("\n");
    if (tick != lastTick || zoneText != lastZone) {
        OSCurrentTIMEDATE(&last);
        lastTick = tick;
        lastZone.assign(zoneText);
    }
    return last;
}

int64_t Instant(const TIMEDATE &td) {
    return static_cast<int64_t>(td.Innards[1] & TIMEDATE_JDN_MASK) * TIMEDATE_TICKS_PER_DAY + td.Innards[0];
}

int64_t ChangedAt(const TIMEDATE &modified, const TIMEDATE &now) {
    return std::max(Instant(now), Instant(modified));
}

bool IsNewerVersion(const ORIGINATORID &a, const ORIGINATORID &b) {
    if (a.Sequence != b.Sequence)
        return a.Sequence > b.Sequence;
    return Instant(a.SequenceTime) > Instant(b.SequenceTime);
}

bool IsWildcard(const TIMEDATE &td) {
    return td.Innards[0] == TIMEDATE_WILDCARD && td.Innards[1] == TIMEDATE_WILDCARD;
}

STATUS Database::Create(const std::string &path, WORD dbClass, bool overwrite, DWORD sizeLimit) {
    struct stat st {};
    const size_t slash = path.rfind('/');
    if (slash != std::string::npos && slash > 0 &&
        (::stat(path.substr(0, slash).c_str(), &st) != 0 || !S_ISDIR(st.st_mode)))
        return FailWithDetail(ERR_DB_NOT_FOUND, // no directory is made on the way
                              "the folder " + QuotedPath(path.substr(0, slash)));
    if (::stat(path.c_str(), &st) == 0) {
        if (!overwrite)
            return ERR_FILE_EXISTS;
        if (S_ISDIR(st.st_mode))
            return ERR_DB_IS_DIRECTORY;
    }

    // The schema is built in a file of its own beside the target and moved
    // into place whole, so no other process ever sees a half-made database.
    const std::string temp = TemporaryBeside(path, "new");
    RemoveDatabaseFile(temp);
    ConfigureSqlite();
    sqlite3 *conn = nullptr;
    int rc;
    {
        // Its pages carry checksums from the first one written.
        ChecksummedNewFiles checked;
        rc = sqlite3_open_v2(temp.c_str(), &conn, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    }
    STATUS status = SqlStatus(rc);
    if (status == NOERROR) {
        rc = Exec(conn, ("PRAGMA page_size = " + std::to_string(kPageSize)).c_str());
        int reserve = kPageChecksumBytes;
        if (rc == SQLITE_OK)
            rc = sqlite3_file_control(conn, "main", SQLITE_FCNTL_RESERVE_BYTES, &reserve);
        if (rc == SQLITE_OK)
            rc = Exec(conn, "BEGIN");
        if (rc == SQLITE_OK)
            rc = Exec(conn, kSchema);
        if (rc == SQLITE_OK)
            rc = Exec(conn, kNamesItemsIndex);
        if (rc == SQLITE_OK)
            rc = Exec(conn, kChangeLogSchema);
        if (rc == SQLITE_OK)
            rc = Exec(conn, ("PRAGMA application_id = " + std::to_string(kPageChecksumMark)).c_str());
        if (rc == SQLITE_OK) {
            // The database ID and the replica ID are the creation stamp,
            // which no other database made here has.
            const TIMEDATE now = Now();
            const TIMEDATE stamp = NewCreationStamp(now);
            const std::string info(kInfoSize, '\0');
            Statement insert(conn, "INSERT INTO dbinfo (id, magic, dbid, replica_id, info, db_class, "
                                   "data_modified, design_modified, size_limit) "
                                   "VALUES (1, ?, ?, ?, ?, ?, ?, ?, ?)");
            insert.BindText(1, kMagic)
                .BindBlob(2, &stamp, sizeof stamp)
                .BindBlob(3, &stamp, sizeof stamp)
                .BindBlob(4, info.data(), info.size())
                .Bind(5, dbClass)
                .BindBlob(6, &now, sizeof now)
                .BindBlob(7, &now, sizeof now)
                .Bind(8, sizeLimit);
            rc = insert.Step();
            if (rc == SQLITE_DONE)
                rc = SQLITE_OK;
        }
        if (rc == SQLITE_OK)
            rc = Exec(conn, ("PRAGMA user_version = " + std::to_string(kSchemaVersion)).c_str());
        if (rc == SQLITE_OK)
            rc = Exec(conn, "COMMIT");
        if (rc == SQLITE_OK)
            rc = Exec(conn, "PRAGMA journal_mode = WAL");
        status = SqlStatus(rc);
        if (status == NOERROR && !PagesChecked(conn))
            status = ERR_FILE_IO; // the reserved bytes were not taken: no file without checksums is made
    }
    if (conn != nullptr && sqlite3_close(conn) != SQLITE_OK && status == NOERROR)
        status = ERR_FILE_IO;
    if (status == NOERROR) {
        // A log left beside the path (of a file deleted without it, or of
        // the file replaced here) would be read into the new file.
        if (overwrite) {
            UnlinkCompanions(path);
            if (::rename(temp.c_str(), path.c_str()) != 0)
                status = ERR_FILE_IO;
        } else {
            RemoveStaleLogs(path);
            if (::link(temp.c_str(), path.c_str()) != 0) {
                // link() does not replace: a file made meanwhile by someone else stays.
                status = errno == EEXIST ? ERR_FILE_EXISTS : ERR_FILE_IO;
            }
        }
    }
    RemoveDatabaseFile(temp); // which counts the new file as a change
    return status;
}

STATUS Database::Open(const std::string &path, std::shared_ptr<Database> *out) {
    std::shared_ptr<Database> db(new Database);
    db->path_ = path;
    ConfigureSqlite();
    int rc = sqlite3_open_v2(path.c_str(), &db->conn_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK)
        return SqlStatus(rc); // the caller saw the file: a refusal is an I/O failure
    sqlite3_busy_timeout(db->conn_, kBusyMillis);
    sqlite3_extended_result_codes(db->conn_, 0);
    // Deleted rows and freed pages are overwritten, so a replaced value (the clear text of a sealed item, the
    // index's words for it) is gone from the file, not merely unlinked.
    if ((rc = Exec(db->conn_, "PRAGMA secure_delete = ON")) != SQLITE_OK)
        return SqlStatus(rc);
    // Pages read from the file are checked against their sums (pagesum.h),
    // so a page kept in memory saves more than a read. The default 2 MB is
    // less than one search of a common word reads from the full-text index,
    // which then read every page again, and checked it, at every search;
    // the memory is taken only as pages are read, and freed at the close.
    if ((rc = Exec(db->conn_, ("PRAGMA cache_size = -" + std::to_string(kCacheKB)).c_str())) != SQLITE_OK)
        return SqlStatus(rc);

    // Nothing is written before the file has proved to be one of ours: a
    // foreign or damaged file must stay exactly as it was.
    DWORD sizeLimit = 0;
    {
        Statement query(db->conn_, "SELECT magic, dbid, size_limit FROM dbinfo WHERE id = 1");
        if (const STATUS status = query.NextRow(ERR_FILE_CORRUPT))
            return status;
        if (query.Blob(0) != kMagic || !ReadBlob(query.Blob(1), &db->id_))
            return ERR_FILE_CORRUPT;
        sizeLimit = static_cast<DWORD>(query.Int(2));
    }
    {
        // A file whose pages carry checksums tells so twice, by the reserved
        // bytes of its header and by its mark (set just after the bytes by a
        // compaction): damage to the header field shows instead of turning
        // the checks off. The mark lies in the first page, which its own
        // sums cover.
        int64_t mark = 0;
        rc = ReadPragma(db->conn_, "PRAGMA application_id", &mark);
        if (rc != SQLITE_OK)
            return SqlStatus(rc);
        if (mark == kPageChecksumMark && !PagesChecked(db->conn_))
            return ERR_FILE_CORRUPT;
    }
    {
        // From here on damage SQLite finds is recorded for the file.
        FileKey key;
        KeyOf(path, &key);
        key.dbid = db->id_;
        db->damageKey_ = std::make_unique<FileKey>(key);
        DamageRegistry &registry = Damage();
        std::lock_guard<std::mutex> hold(registry.mutex);
        registry.connections[db->conn_] = key;
    }
    {
        Statement mode(db->conn_, "PRAGMA journal_mode");
        rc = mode.Step();
        if (rc != SQLITE_ROW)
            return SqlStatus(rc);
        if (mode.Blob(0) != "wal") {
            rc = Exec(db->conn_, "PRAGMA journal_mode = WAL");
            if (rc != SQLITE_OK)
                return SqlStatus(rc);
        }
    }
    int64_t version = 0;
    rc = ReadPragma(db->conn_, "PRAGMA user_version", &version);
    if (rc == SQLITE_OK)
        rc = ReadPragma(db->conn_, "PRAGMA page_size", &db->pageSize_);
    if (rc == SQLITE_OK)
        rc = db->Synchronous(true);
    if (rc != SQLITE_OK)
        return SqlStatus(rc);
    db->keyedItems_ = version >= kKeyedItemsVersion;
    db->checksumsRequired_ = version >= kChecksummedVersion;
    // A file made before checksums gains their columns (its rows without a
    // checksum are read unchecked until written again); every file made
    // before version tags gains their column.
    if (!db->checksumsRequired_)
        rc = AddLaterColumns(
            db->conn_,
            {{"notes", "crc", "INTEGER"}, {"notes", "item_count", "INTEGER"}, {"items", "crc", "INTEGER"}});
    if (rc == SQLITE_OK)
        rc = AddLaterColumns(db->conn_, {{"notes", "versions", "BLOB"}});
    if (rc != SQLITE_OK)
        return SqlStatus(rc);
    // Changes count the current way from the first write of this build on;
    // a file that cannot be written now keeps counting the earlier way.
    UpgradeChangeLog(db->conn_);
    db->chunkTable_ = Statement(db->conn_, "SELECT 1 FROM object_chunks LIMIT 0").Ok();
    db->extentTables_ = Statement(db->conn_, "SELECT 1 FROM object_extents LIMIT 0").Ok();
    db->extentSumsRequired_ = version >= kExtentSumsVersion;
    if (db->extentTables_ &&
        (rc = AddLaterColumns(db->conn_, {{"object_extents", "crc", "INTEGER"}})) != SQLITE_OK)
        return SqlStatus(rc);
    db->sizeLimit_ = sizeLimit;
    if (sizeLimit != 0) {
        const int64_t pages = std::max<int64_t>(1, sizeLimit / db->pageSize_);
        Exec(db->conn_, ("PRAGMA max_page_count = " + std::to_string(pages)).c_str());
    }
    *out = std::move(db);
    return NOERROR;
}

Database::~Database() {
    WaitForLogCopy();
    CloseSecondConnection(mappedConn_);
    if (damageKey_) {
        DamageRegistry &registry = Damage();
        std::lock_guard<std::mutex> hold(registry.mutex);
        registry.connections.erase(conn_);
    }
    statements_.clear();
    if (conn_ != nullptr)
        sqlite3_close(conn_);
    if (objectFd_ >= 0) {
        // Values written ahead that nobody gave back or stored.
        GiveBlocksBack(objectFd_, aheadExtents_);
        if (objectFileDirty_)
            ::fdatasync(objectFd_);
        ::close(objectFd_);
    }
}

sqlite3 *Database::OpenSecondConnection(int flags) const {
    if (!damageKey_)
        return nullptr;
    // The file the main connection has open, by the full path SQLite made
    // of it; it must still be that file (same device and inode) before and
    // after the open, or the second connection could open another file now
    // at the path.
    const char *full = sqlite3_db_filename(conn_, "main");
    if (full == nullptr || *full == '\0')
        return nullptr;
    const std::string path = full;
    const FileKey &file = *damageKey_;
    auto same = [&] {
        FileKey now;
        KeyOf(path, &now);
        return now.inode != 0 && now.device == file.device && now.inode == file.inode;
    };
    if (!same())
        return nullptr;
    sqlite3 *conn = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &conn, flags | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc == SQLITE_OK) {
        sqlite3_busy_timeout(conn, kBusyMillis);
        sqlite3_extended_result_codes(conn, 0);
    }
    if (rc != SQLITE_OK || !same()) {
        sqlite3_close(conn);
        return nullptr;
    }
    // Damage it meets is the file's, as the main connection's is.
    DamageRegistry &registry = Damage();
    std::lock_guard<std::mutex> hold(registry.mutex);
    registry.connections[conn] = file;
    return conn;
}

void Database::CloseSecondConnection(sqlite3 *conn) {
    if (conn == nullptr)
        return;
    {
        DamageRegistry &registry = Damage();
        std::lock_guard<std::mutex> hold(registry.mutex);
        registry.connections.erase(conn);
    }
    sqlite3_close(conn);
}

sqlite3 *Database::MappedReader() {
    if (mappedConn_ != nullptr || mappedRefused_)
        return mappedConn_;
    mappedRefused_ = true;
    sqlite3 *conn = OpenSecondConnection(SQLITE_OPEN_READONLY);
    if (conn == nullptr)
        return nullptr;
    if (Exec(conn, ("PRAGMA mmap_size = " + std::to_string(kMappedBytes)).c_str()) != SQLITE_OK) {
        CloseSecondConnection(conn);
        return nullptr;
    }
    mappedRefused_ = false;
    return mappedConn_ = conn;
}

void Database::CopyLogAside() {
    std::lock_guard<std::mutex> hold(logCopyMutex_);
    if (logCopy_.joinable()) {
        if (!logCopyDone_.load())
            return; // the running copy takes what it finds when it starts
        logCopy_.join();
    }
    sqlite3 *conn = nullptr;
    {
        std::lock_guard<std::mutex> holdDb(mutex_);
        conn = OpenSecondConnection(SQLITE_OPEN_READWRITE);
    }
    if (conn == nullptr)
        return;
    // The thread ends before the database does: its close joins it.
    logCopyDone_ = false;
    try {
        logCopy_ = std::thread([this, conn] {
            // Passive: it copies what no reader still needs and never
            // waits for a writer; the log's own checkpoints do the rest.
            // A connection that has read nothing does not know the file is
            // in log mode yet: a read first opens the log.
            int64_t version = 0;
            int rc = ReadPragma(conn, "PRAGMA user_version", &version);
            if (rc == SQLITE_OK)
                rc = sqlite3_wal_checkpoint_v2(conn, "main", SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
            if ((rc & 0xFF) == SQLITE_CORRUPT || (rc & 0xFF) == SQLITE_NOTADB)
                NoteFileCorrupt(conn);
            CloseSecondConnection(conn);
            logCopyDone_ = true;
        });
    } catch (const std::system_error &) {
        CloseSecondConnection(conn); // no thread to spare: the log's own checkpoints copy it
    }
}

void Database::WaitForLogCopy() {
    std::lock_guard<std::mutex> hold(logCopyMutex_);
    if (logCopy_.joinable())
        logCopy_.join();
}

Statement &Database::Prepare(const char *sql) {
    auto found = statements_.find(sql);
    if (found != statements_.end())
        return *found->second;
    auto statement = std::make_unique<Statement>(conn_, sql);
    Statement &result = *statement;
    if (statement->Ok())
        statements_.emplace(sql, std::move(statement));
    else
        statements_[nullptr] = std::move(statement); // keeps the failed one alive for this call
    return result;
}

namespace {

// Resets a cached statement when the scope ends.
class Query {
public:
    explicit Query(Statement &statement) : statement_(statement) {}
    ~Query() { statement_.Reset(); }
    Statement *operator->() { return &statement_; }
    Statement &operator*() { return statement_; }

private:
    Statement &statement_;
};

} // namespace

int Database::Synchronous(bool full) {
    const int wanted = full ? 2 : 1;
    if (synchronous_ == wanted)
        return SQLITE_OK;
    int rc = Exec(conn_, full ? "PRAGMA synchronous = FULL" : "PRAGMA synchronous = NORMAL");
    if (rc == SQLITE_OK)
        rc = sqlite3_wal_autocheckpoint(
            conn_, static_cast<int>((full ? kSyncedCheckpointBytes : kDelayedCheckpointBytes) / pageSize_));
    synchronous_ = rc == SQLITE_OK ? wanted : -1;
    return rc;
}

int Database::Run(const char *sql) {
    Query statement(Prepare(sql));
    return statement->Step();
}

STATUS Database::CheckWritable() {
    DamageRegistry &registry = Damage();
    std::lock_guard<std::mutex> hold(registry.mutex);
    auto found = registry.files.find(*damageKey_);
    if (found == registry.files.end() || !found->second.damaged)
        return NOERROR;
    return FailWithDetail(ERR_FILE_CORRUPT, "the database " + QuotedPath(path_));
}

// The status alone cannot tell a program which file to repair or which note
// to delete, so the detail names both.
void Database::RecordDamagedNote(NOTEID id) {
    {
        DamageRegistry &registry = Damage();
        std::lock_guard<std::mutex> hold(registry.mutex);
        registry.files[*damageKey_].notes.insert(id);
    }
    char noteID[16];
    std::snprintf(noteID, sizeof noteID, "0x%X", static_cast<unsigned>(id));
    FailWithDetail(ERR_FILE_CORRUPT, "the database " + QuotedPath(path_) + ", note ID " + noteID);
}

void Database::RecordRepairedNote(NOTEID id) {
    DamageRegistry &registry = Damage();
    std::lock_guard<std::mutex> hold(registry.mutex);
    auto found = registry.files.find(*damageKey_);
    if (found != registry.files.end())
        found->second.notes.erase(id);
}

void Database::DamagedNotes(std::vector<NOTEID> *ids) {
    ids->clear();
    DamageRegistry &registry = Damage();
    std::lock_guard<std::mutex> hold(registry.mutex);
    auto found = registry.files.find(*damageKey_);
    if (found != registry.files.end())
        ids->assign(found->second.notes.begin(), found->second.notes.end());
}

void Database::FileIdentity(uint64_t *device, uint64_t *inode) const {
    *device = static_cast<uint64_t>(damageKey_->device);
    *inode = static_cast<uint64_t>(damageKey_->inode);
}

bool Database::FileDamaged() {
    return CheckWritable() != NOERROR;
}

STATUS Database::Begin(bool delayCommit) {
    // A file SQLite found damaged takes no more writes: they could spread
    // the damage.
    if (const STATUS status = CheckWritable())
        return status;
    ForgetHeaders();
    int rc = Synchronous(!delayCommit);
    if (rc == SQLITE_OK)
        rc = Run("BEGIN IMMEDIATE");
    return SqlStatus(rc);
}

STATUS Database::Commit() {
    // Object-file bytes reach the disk before any later commit: a note
    // that names an attached object is stored after the attach, so its
    // store (synced or delayed) never names bytes that a crash of the
    // machine could lose. Only the attach's own commit leaves them to the
    // next one (see AddObjectStream).
    if (objectFileDirty_ && !deferObjectSync_) {
        if (::fdatasync(objectFd_) != 0) {
            Rollback();
            return ERR_FILE_IO;
        }
        objectFileDirty_ = false;
    }
    const STATUS status = SqlStatus(Run("COMMIT"));
    CountLocalChange();
    if (status != NOERROR) {
        Rollback();
        return status;
    }
    // Space no committed row names any more is given back to the disk
    // (another connection may have written it: the file is opened then).
    GiveBackUnheldLocked();
    writtenApart_.clear();
    // Values written ahead that the committed rows name are theirs now.
    for (const int64_t at : adoptedAhead_)
        aheadExtents_.erase(at);
    adoptedAhead_.clear();
    return NOERROR;
}

void Database::Rollback() {
    releasedExtents_.clear();
    adoptedAhead_.clear();
    // Values written apart by the transaction are named by nothing: their
    // blocks go back while it still holds the file, before another writer
    // can be handed the same bytes.
    if (!writtenApart_.empty() && objectFd_ >= 0)
        GiveBlocksBack(objectFd_, writtenApart_);
    writtenApart_.clear();
    if (sqlite3_get_autocommit(conn_))
        return;
    Run("ROLLBACK");
    // Tables made inside the transaction (see EnsureChunkTableLocked and
    // EnsureExtentTablesLocked) are gone with it.
    if (chunkTable_)
        chunkTable_ = Statement(conn_, "SELECT 1 FROM object_chunks LIMIT 0").Ok();
    if (extentTables_)
        extentTables_ = Statement(conn_, "SELECT 1 FROM object_extents LIMIT 0").Ok();
}

STATUS Database::ModifiedTimes(TIMEDATE *data, TIMEDATE *design) {
    std::lock_guard<std::mutex> hold(mutex_);
    Query query(Prepare("SELECT data_modified, design_modified FROM dbinfo WHERE id = 1"));
    if (const STATUS status = query->NextRow(ERR_FILE_CORRUPT))
        return status;
    if ((data && !ReadBlob(query->Blob(0), data)) || (design && !ReadBlob(query->Blob(1), design)))
        return ERR_FILE_CORRUPT;
    return NOERROR;
}

STATUS Database::InfoBuffer(std::string *info) {
    std::lock_guard<std::mutex> hold(mutex_);
    Query query(Prepare("SELECT info FROM dbinfo WHERE id = 1"));
    if (const STATUS status = query->NextRow(ERR_FILE_CORRUPT))
        return status;
    info->assign(query->Blob(0));
    info->resize(kInfoSize, '\0');
    return NOERROR;
}

// Columns 0..14 of a notes row, as every header query selects them.
#define NOTE_COLUMNS                                                                                         \
    "id, oid, class, created, modified, added, accessed, deleted, flags, privileges, parent_unid, unid, "    \
    "modified_at, crc, item_count"

STATUS Database::ParseNoteRow(Statement &query, NoteRow *row) {
    *row = NoteRow();
    row->id = static_cast<NOTEID>(query.Int(0));
    row->noteClass = static_cast<WORD>(query.Int(2));
    row->deleted = query.Int(7) != 0;
    row->flags = static_cast<WORD>(query.Int(8));
    row->privileges = static_cast<WORD>(query.Int(9));
    bool sound = ReadBlob(query.Blob(1), &row->oid) && ReadBlob(query.Blob(3), &row->created) &&
                 ReadBlob(query.Blob(4), &row->modified) && ReadBlob(query.Blob(5), &row->added) &&
                 ReadBlob(query.Blob(6), &row->accessed);
    if (sound && !query.IsNull(10)) {
        sound = ReadBlob(query.Blob(10), &row->parentUnid);
        row->hasParent = true;
    }
    UNIVERSALNOTEID unid;
    // The instant of the change in this file is the note's modification
    // time, or later for a version received from a replica (which keeps
    // the time it was modified at).
    sound = sound && ReadBlob(query.Blob(11), &unid) && std::memcmp(&unid, &row->oid, sizeof unid) == 0 &&
            query.Int(12) >= Instant(row->modified);
    // A row written before checksums has none; from version 3 every row has.
    row->itemCount = query.IsNull(14) ? -1 : query.Int(14);
    sound = sound && (row->itemCount >= 0 || !checksumsRequired_);
    if (sound && (!query.IsNull(13) || checksumsRequired_))
        sound = !query.IsNull(13) && query.Int(13) == HeaderChecksum(*row);
    if (sound)
        return NOERROR;
    RecordDamagedNote(static_cast<NOTEID>(query.Int(0)));
    return ERR_FILE_CORRUPT;
}

STATUS Database::ReadNoteLocked(Statement &query, NoteRow *row) {
    if (const STATUS status = query.NextRow(ERR_NOTE_NOT_FOUND))
        return status;
    return ParseNoteRow(query, row);
}

namespace {

// VACUUM renumbers the rows of a table that has neither an INTEGER PRIMARY
// KEY nor an index, and an items row is found by its rowid (ItemKey). Rows
// of a table with an index are copied with their rowids (the index's
// entries name them), so compaction gives items this index, which holds no
// entry and costs nothing to keep.
const char kKeepItemKeys[] = "CREATE INDEX IF NOT EXISTS items_keys ON items (note) WHERE 0";
// Items whose rowid is not their key (made by a compaction of an earlier
// build, which renumbered them) get it back.
const char kRestoreItemKeys[] = "UPDATE items SET rowid = note << 32 | position "
                                "WHERE rowid != (note << 32 | position)";

// The file's size in bytes, clamped to 32 bits; 0 when it cannot be read.
DWORD FileBytes(const std::string &path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return 0;
    return st.st_size > 0xFFFFFFFFll ? 0xFFFFFFFFu : static_cast<DWORD>(st.st_size);
}

// Copies the log into the file and empties it, so that the file's size is
// the database's; an SQLite code (a reader of another process may keep the
// log from being emptied: the sizes then include what it holds).
int Checkpoint(sqlite3 *conn) {
    Statement checkpoint(conn, "PRAGMA wal_checkpoint(TRUNCATE)");
    const int rc = checkpoint.Step();
    return rc == SQLITE_ROW || rc == SQLITE_DONE ? SQLITE_OK : rc;
}

} // namespace

STATUS Database::Compact(DWORD *before, DWORD *after) {
    WaitForLogCopy();
    std::lock_guard<std::mutex> hold(mutex_);
    if (const STATUS status = CheckWritable())
        return status;
    ForgetHeaders();
    int rc = Checkpoint(conn_);
    *before = FileBytes(path_);
    if (rc == SQLITE_OK)
        rc = Exec(conn_, kKeepItemKeys);
    // A file without page checksums gains the reserved bytes with the
    // rewrite, which puts every page into the log; the checkpoint that
    // copies them into the file, header first, gives them their sums.
    int reserve = kPageChecksumBytes;
    if (rc == SQLITE_OK)
        rc = sqlite3_file_control(conn_, "main", SQLITE_FCNTL_RESERVE_BYTES, &reserve);
    if (rc == SQLITE_OK)
        rc = Exec(conn_, "VACUUM");
    if (rc != SQLITE_OK)
        return SqlStatus(rc);
    // The mark of checksummed pages (see Open) follows the header that
    // tells of them, never precedes it.
    STATUS status = Begin(false);
    if (status == NOERROR)
        status =
            SqlStatus(Exec(conn_, ("PRAGMA application_id = " + std::to_string(kPageChecksumMark)).c_str()));
    if (status == NOERROR && keyedItems_)
        status = SqlStatus(Exec(conn_, kRestoreItemKeys));
    if (status != NOERROR) {
        Rollback();
        return status;
    }
    status = Commit();
    if (status == NOERROR)
        status = SqlStatus(Checkpoint(conn_));
    *after = FileBytes(path_);
    return status;
}

STATUS Database::SealCopiedNotes(const TIMEDATE *modified, const CopiedItemRewrite &rewrite) {
    std::lock_guard<std::mutex> hold(mutex_);
    if (const STATUS status = CheckWritable())
        return status;
    ForgetHeaders();
    STATUS status = Begin(false);
    if (status != NOERROR)
        return status;
    // The copied rows are read as rows of a file made before checksums:
    // a row that carries a checksum must match it, one without is taken.
    const bool required = checksumsRequired_;
    checksumsRequired_ = false;
    // One pass in note-ID order, a batch of headers at a time, so that what
    // is held stays the same whatever the number of notes. Every row is
    // reached by its key: a note by its ID, an item by its ItemKey (or, in
    // a file made before item keys, through the items' index).
    constexpr int64_t kBatch = 512;
    std::vector<NoteRow> rows;
    std::vector<StoredItem> items;
    NOTEID after = 0;
    do {
        rows.clear();
        {
            Query query(Prepare("SELECT " NOTE_COLUMNS " FROM notes WHERE id > ? ORDER BY id LIMIT ?"));
            query->Bind(1, after).Bind(2, kBatch);
            int rc;
            while (status == NOERROR && (rc = query->Step()) == SQLITE_ROW) {
                NoteRow row;
                status = ParseNoteRow(*query, &row);
                rows.push_back(row);
            }
            if (status == NOERROR && rc != SQLITE_DONE)
                status = SqlStatus(rc);
        }
        for (auto row = rows.begin(); status == NOERROR && row != rows.end(); ++row) {
            after = row->id;
            bool damaged = false;
            status = ReadItemsLocked(row->id, row->deleted ? 0 : row->itemCount, &items, &damaged);
            if (status != NOERROR)
                break;
            row->itemCount = static_cast<int64_t>(items.size());
            if (modified != nullptr)
                row->modified = *modified;
            Query update(Prepare(
                "UPDATE notes SET modified = ?, modified_at = ?, item_count = ?, crc = ? WHERE id = ?"));
            update->BindBlob(1, &row->modified, sizeof row->modified)
                .Bind(2, Instant(row->modified))
                .Bind(3, row->itemCount)
                .Bind(4, HeaderChecksum(*row))
                .Bind(5, row->id);
            status = SqlStatus(update->Step());
            for (size_t position = 0; status == NOERROR && position < items.size(); ++position) {
                StoredItem &item = items[position];
                const bool apart = !item.apart.empty();
                const bool rewritten = rewrite && !apart && !row->deleted && rewrite(row->noteClass, &item);
                const char *sql =
                    keyedItems_ ? (rewritten ? "UPDATE items SET crc = ?, type = ?, value = ? WHERE rowid = ?"
                                             : "UPDATE items SET crc = ? WHERE rowid = ?")
                                : (rewritten ? "UPDATE items SET crc = ?, type = ?, value = ? WHERE "
                                               "note = ? AND position = ?"
                                             : "UPDATE items SET crc = ? WHERE note = ? AND position = ?");
                Query seal(Prepare(sql));
                int next = 1;
                seal->Bind(next++,
                           ItemChecksum(row->id, position, items.size(), item.name, item.flags, item.type,
                                        apart ? item.apart : item.data, item.modified, apart));
                if (rewritten) {
                    seal->Bind(next++, item.type);
                    seal->BindBlob(next++, item.data.data(), item.data.size());
                }
                if (keyedItems_)
                    seal->Bind(next, ItemKey(row->id, position));
                else
                    seal->Bind(next, row->id).Bind(next + 1, static_cast<int64_t>(position));
                status = SqlStatus(seal->Step());
            }
        }
    } while (status == NOERROR && rows.size() == static_cast<size_t>(kBatch));
    checksumsRequired_ = required;
    if (status != NOERROR) {
        Rollback();
        return status;
    }
    return Commit();
}

STATUS Database::ReadNote(NOTEID id, NoteRow *row) {
    std::lock_guard<std::mutex> hold(mutex_);
    Query query(Prepare("SELECT " NOTE_COLUMNS " FROM notes WHERE id = ?"));
    query->Bind(1, id);
    return ReadNoteLocked(*query, row);
}

bool Database::MapLogIndex() {
    if (logIndexTried_)
        return logIndex_ != nullptr;
    logIndexTried_ = true;
    // The index is reached through the connection's own mapping of it, never
    // through a descriptor of this file's: closing any descriptor of a file
    // drops every lock the process holds on it, SQLite's hold on the index
    // among them, and another process may then take the index for unused
    // and truncate it under the connection.
    sqlite3_file *file = nullptr;
    if (sqlite3_file_control(conn_, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK ||
        file == nullptr || file->pMethods == nullptr || file->pMethods->iVersion < 2 ||
        file->pMethods->xShmMap == nullptr)
        return false;
    void volatile *region = nullptr;
    constexpr int kRegion = 32768; // the size SQLite maps the index in
    if (file->pMethods->xShmMap(file, 0, kRegion, 0, &region) != SQLITE_OK || region == nullptr)
        return false;
    logIndex_ = static_cast<const volatile unsigned char *>(region);
    logIndexLength_ = kRegion;
    return logIndex_ != nullptr;
}

// The index starts with its header: version, change counter, last valid
// frame, page count, frame and header checksums and the log's salts.
// Every commit of any connection writes it anew with a higher change
// counter (and a restarted log gets new salts), so while these bytes stay
// the same nothing was committed.
Database::LogIndexHeader Database::LogIndexStamp() const {
    LogIndexHeader stamp;
    for (size_t i = 0; i < kLogIndexHeader; ++i)
        stamp[i] = logIndex_[i];
    std::atomic_thread_fence(std::memory_order_acquire);
    return stamp;
}

bool Database::ReadCommitStamp(CommitStamp *stamp) {
    static_assert(sizeof(CommitStamp) == kLogIndexHeader, "a commit stamp is the log index header");
    std::lock_guard<std::mutex> hold(mutex_);
    if (!MapLogIndex())
        return false;
    *stamp = LogIndexStamp();
    return true;
}

int64_t Database::DataVersionLocked() {
    Query query(Prepare("PRAGMA data_version"));
    return query->Step() == SQLITE_ROW ? query->Int(0) : -1;
}

STATUS Database::ReadNoteStamp(NOTEID id, NoteStamp *stamp) {
    std::lock_guard<std::mutex> hold(mutex_);
    // What says "nothing committed" is read before any row, so a commit
    // made in between only makes the next call read again.
    bool fresh = false;
    if (MapLogIndex()) {
        const LogIndexHeader now = LogIndexStamp();
        fresh = windowValid_ && now == windowStamp_;
        windowStamp_ = now;
    } else {
        const int64_t version = DataVersionLocked();
        if (version < 0)
            return ERR_FILE_IO;
        fresh = windowValid_ && version == windowVersion_;
        windowVersion_ = version;
    }
    if (!fresh)
        window_.clear();
    windowValid_ = true;
    const NOTEID windowEnd = windowFirst_ + 4 * static_cast<NOTEID>(window_.size()); // first ID after it
    if (window_.empty() || id < windowFirst_ || id >= windowEnd) {
        const bool walk = !window_.empty() && id == windowEnd;
        const NOTEID count = walk && id <= 0xFFFFFFFFu - 4 * kHeaderRange ? kHeaderRange : 1;
        const STATUS status = CacheHeadersLocked(id, count);
        if (status != NOERROR) {
            ForgetHeaders();
            return status;
        }
    }
    const CachedStamp &cached = window_[(id - windowFirst_) / 4];
    if (cached.status == NOERROR) {
        stamp->oid = cached.row.oid;
        stamp->modified = cached.row.modified;
        stamp->noteClass = cached.row.noteClass;
        stamp->deleted = cached.row.deleted;
    }
    return cached.status;
}

STATUS Database::CacheHeadersLocked(NOTEID first, NOTEID count) {
    window_.assign(count, CachedStamp());
    windowFirst_ = first;
    Query query(Prepare("SELECT " NOTE_COLUMNS " FROM notes WHERE id BETWEEN ? AND ?"));
    query->Bind(1, first).Bind(2, first + 4 * (count - 1));
    for (;;) {
        const int rc = query->Step();
        if (rc == SQLITE_DONE)
            return NOERROR;
        if (rc != SQLITE_ROW)
            return SqlStatus(rc);
        const NOTEID id = static_cast<NOTEID>(query->Int(0));
        if ((id - first) % 4 != 0)
            continue; // not a note ID (a damaged row)
        CachedStamp &cached = window_[(id - first) / 4];
        cached.status =
            ParseNoteRow(*query, &cached.row); // a damage is reported when this very note is asked for
    }
}

void Database::ForgetHeaders() {
    window_.clear();
    windowValid_ = false;
}

STATUS Database::ReadNoteByUNID(const UNIVERSALNOTEID &unid, NoteRow *row) {
    std::lock_guard<std::mutex> hold(mutex_);
    Query query(Prepare("SELECT " NOTE_COLUMNS " FROM notes WHERE unid = ?"));
    query->BindBlob(1, &unid, sizeof unid);
    const STATUS status = ReadNoteLocked(*query, row);
    return status == ERR_NOTE_NOT_FOUND ? ERR_UNID_NOT_FOUND : status;
}

// The special notes (the class's default bit set) by class: the lookup the
// grant makes after every commit must not read the whole table.
const char kSpecialNotesIndex[] =
    "CREATE INDEX IF NOT EXISTS notes_special ON notes (class, id) WHERE (class & 32768) <> 0";

STATUS Database::SpecialNote(WORD noteClass, NOTEID *id) {
    EnsureIndex("notes_special", kSpecialNotesIndex);
    std::lock_guard<std::mutex> hold(mutex_);
    // The default-bit term is the index's own, so that the index serves.
    Query query(Prepare(
        "SELECT id FROM notes WHERE class = ? AND (class & 32768) <> 0 AND deleted = 0 ORDER BY id LIMIT 1"));
    query->Bind(1, noteClass | NOTE_CLASS_DEFAULT);
    if (const STATUS status = query->NextRow(ERR_SPECIAL_NOTE_NOT_FOUND))
        return status;
    *id = static_cast<NOTEID>(query->Int(0));
    return NOERROR;
}

void Database::EnsureIndex(const char *name, const char *create) {
    {
        std::lock_guard<std::mutex> hold(mutex_);
        if (!indexesEnsured_.insert(name).second)
            return;
    }
    bool indexed = false;
    const STATUS status = ReadTables([&](Tables &tables) -> STATUS {
        Cached query(tables, "SELECT 1 FROM sqlite_master WHERE type = 'index' AND name = ?");
        query->BindText(1, name);
        const STATUS found = query->NextRow(ERR_NOTE_NOT_FOUND);
        indexed = found == NOERROR;
        return found == ERR_NOTE_NOT_FOUND ? NOERROR : found;
    });
    if (status == NOERROR && !indexed)
        ChangeTables(false, [&](Tables &tables) { return SqlStatus(Exec(tables.Connection(), create)); });
}

const NoteRow *Database::CurrentWindowRow(NOTEID id) const {
    if (logIndex_ == nullptr || !windowValid_ || window_.empty() || id < windowFirst_ ||
        (id - windowFirst_) % 4 != 0 || (id - windowFirst_) / 4 >= window_.size())
        return nullptr;
    const CachedStamp &cached = window_[(id - windowFirst_) / 4];
    return cached.status == NOERROR && LogIndexStamp() == windowStamp_ ? &cached.row : nullptr;
}

STATUS Database::LoadNote(NOTEID id, NoteRow *row, std::vector<StoredItem> *items) {
    std::lock_guard<std::mutex> hold(mutex_);
    const bool leaveApartUnread = id != 0 && t_unreadNote == id;
    if (leaveApartUnread)
        t_unreadNote = 0; // this reading only
    return LoadNoteAgainLocked(id, row, items, leaveApartUnread);
}

STATUS Database::LoadNoteItems(NOTEID id, const ItemWanted &wanted, NoteRow *row,
                               std::vector<StoredItem> *items) {
    std::lock_guard<std::mutex> hold(mutex_);
    const bool leaveApartUnread = id != 0 && t_unreadNote == id;
    if (leaveApartUnread)
        t_unreadNote = 0; // this reading only
    return LoadNoteAgainLocked(id, row, items, leaveApartUnread, &wanted);
}

STATUS Database::LoadNotes(const std::vector<NOTEID> &ids, const LoadedNote &each) {
    std::lock_guard<std::mutex> hold(mutex_);
    STATUS status = SqlStatus(Run("BEGIN"));
    readingMany_ = status == NOERROR;
    const auto end = [this] {
        if (readingMany_)
            Run("COMMIT");
        readingMany_ = false;
    };
    try {
        std::vector<StoredItem> items;
        for (size_t at = 0; status == NOERROR && at < ids.size(); ++at) {
            NoteRow row;
            status = each(ids[at], LoadNoteAgainLocked(ids[at], &row, &items, false), items);
        }
    } catch (...) {
        end();
        throw;
    }
    end();
    return status;
}

STATUS Database::LoadNoteAgainLocked(NOTEID id, NoteRow *row, std::vector<StoredItem> *items,
                                     bool leaveApartUnread, const ItemWanted *wanted) {
    // Bytes of a value stored apart are given back to the disk when the
    // change that replaced them commits, so a reading that began before it
    // may find them gone: it is read again from the file as it now stands
    // (a reading LoadNotes holds open starts anew). Bytes that fail every
    // time are damage.
    STATUS status = NOERROR;
    for (int attempt = 0; attempt < 3; ++attempt) {
        bool apartFailed = false;
        status = LoadNoteLocked(id, row, items, &apartFailed, attempt == 2, leaveApartUnread, wanted);
        if (!apartFailed)
            break;
        if (readingMany_) {
            Run("COMMIT");
            readingMany_ = SqlStatus(Run("BEGIN")) == NOERROR;
        }
    }
    return status;
}

STATUS Database::LoadNoteLocked(NOTEID id, NoteRow *row, std::vector<StoredItem> *items, bool *apartFailed,
                                bool last, bool leaveApartUnread, const ItemWanted *wanted) {
    STATUS status = readingMany_ ? STATUS(NOERROR) : SqlStatus(Run("BEGIN"));
    if (status != NOERROR)
        return status;
    // A note whose header the window holds (VDBDbGetNoteInfo read it just
    // before the open) is read by its items alone when, once they are read,
    // nobody has committed since the window was read: header and items then
    // come from one state of the file.
    bool done = false, damaged = false;
    if (const NoteRow *cached = CurrentWindowRow(id); cached != nullptr && !cached->deleted) {
        const NoteRow header = *cached;
        status = ReadItemsLocked(id, header.itemCount, items, &damaged, apartFailed, leaveApartUnread, wanted);
        done = CurrentWindowRow(id) != nullptr;
        if (done)
            *row = header;
    }
    if (!done) {
        {
            Query query(Prepare("SELECT " NOTE_COLUMNS " FROM notes WHERE id = ?"));
            query->Bind(1, id);
            status = ReadNoteLocked(*query, row);
        }
        if (status == NOERROR && row->deleted)
            status = ERR_NOTE_DELETED;
        if (status == NOERROR)
            status = ReadItemsLocked(id, row->itemCount, items, &damaged, apartFailed, leaveApartUnread, wanted);
    }
    if (!readingMany_)
        Run("COMMIT");
    if (damaged && (!*apartFailed || last))
        RecordDamagedNote(id);
    return status;
}

int64_t Database::ItemKey(NOTEID id, size_t position) {
    return static_cast<int64_t>(static_cast<uint64_t>(id) << 32 | position);
}

void Database::BindItemRange(Statement &statement, NOTEID id) {
    if (keyedItems_)
        statement.Bind(1, ItemKey(id, 0)).Bind(2, ItemKey(id, 0xFFFFFFFFu));
    else
        statement.Bind(1, id);
}

STATUS Database::ReadApartLocked(std::string_view reference, std::string *value) {
    value->resize(ApartLength(reference));
    const STATUS status = ReadApartLocked(reference, value->data(), value->size());
    if (status != NOERROR)
        value->clear();
    return status;
}

STATUS Database::ReadApartLocked(std::string_view reference, char *bytes, size_t size) {
    ApartReference ref;
    int fd = -1;
    if (!SeesExtentTablesLocked() || !DecodeApart(reference, &ref) || ref.length != size)
        return ERR_FILE_CORRUPT;
    if (const STATUS status = ObjectFileLocked(&fd))
        return status;
    if (!ReadAllAt(fd, bytes, size, ref.at) || !ApartCrcMatches(ref, bytes, size))
        return ERR_FILE_CORRUPT;
    return NOERROR;
}

STATUS Database::WriteApartLocked(std::string_view value, std::string *reference) {
    int64_t at = 0;
    int fd = -1;
    // The whole of the last block is handed out too: giving the value back
    // punches it out, so no other extent may start inside it.
    STATUS status = AllocateExtentLocked(ApartBlocks(value.size()), &at, kApartAlign);
    if (status == NOERROR)
        status = ObjectFileLocked(&fd);
    if (status != NOERROR)
        return status;
    const ApartReference ref = NewApartReference(at, value);
    // Synced before the commit that names them (see Commit).
    objectFileDirty_ = true;
    writtenApart_.emplace_back(ref.at, ApartBlocks(value.size()));
    if (!WriteAllAt(fd, value.data(), value.size(), ref.at))
        return errno == ENOSPC ? ERR_DB_FULL : ERR_FILE_IO;
    *reference = EncodeApart(ref);
    return NOERROR;
}

Database::LeaveApartUnread::LeaveApartUnread(NOTEID id) : before_(t_unreadNote) {
    t_unreadNote = id;
}

Database::LeaveApartUnread::~LeaveApartUnread() {
    t_unreadNote = before_;
}

size_t Database::ApartLength(std::string_view reference) {
    ApartReference ref;
    return DecodeApart(reference, &ref) ? ref.length : 0;
}

STATUS Database::ReadApart(std::string_view reference, NOTEID id, std::string *value) {
    value->resize(ApartLength(reference));
    const STATUS status = ReadApartInto(reference, id, value->data(), value->size());
    if (status != NOERROR)
        value->clear();
    return status;
}

STATUS Database::ReadApartInto(std::string_view reference, NOTEID id, char *bytes, size_t size) {
    std::lock_guard<std::mutex> hold(mutex_);
    const STATUS status =
        id != 0 ? ReadApartAheadLocked(reference, id, bytes, size) : ReadApartLocked(reference, bytes, size);
    if (status != ERR_FILE_CORRUPT || id == 0)
        return status;
    // Damage when the note's stored rows still name the bytes; otherwise
    // another process stored the note again (or deleted it) and gave them
    // back: nothing of the file is damaged.
    Query named(Prepare(keyedItems_
                            ? "SELECT 1 FROM items WHERE rowid BETWEEN ? AND ? "
                              "AND (flags & 65536) != 0 AND value = ?"
                            : "SELECT 1 FROM items WHERE note = ? AND (flags & 65536) != 0 AND value = ?"));
    BindItemRange(*named, id);
    named->BindBlob(keyedItems_ ? 3 : 2, reference.data(), reference.size());
    if (named->Step() == SQLITE_ROW)
        RecordDamagedNote(id);
    return status;
}

namespace {

// Values stored apart that open notes hold (Database::HoldApart), by file
// and first byte, and the bytes to give back once the last holder lets go
// (0 while no change stopped naming them).
struct HeldApart {
    std::mutex mutex;
    struct Holding {
        int holders = 0;
        int64_t released = 0;
        int64_t length = 0; // the value's bytes
    };
    std::map<std::tuple<uint64_t, uint64_t, int64_t>, Holding> values;
};

HeldApart &Held() {
    static HeldApart *held = new HeldApart;
    return *held;
}

} // namespace

void Database::HoldApart(std::string_view reference) {
    ApartReference ref;
    if (!damageKey_ || !DecodeApart(reference, &ref))
        return;
    HeldApart &held = Held();
    std::lock_guard<std::mutex> hold(held.mutex);
    HeldApart::Holding &holding = held.values[{damageKey_->device, damageKey_->inode, ref.at}];
    ++holding.holders;
    holding.length = static_cast<int64_t>(ref.length);
}

int64_t Database::HeldRunEndLocked(int64_t at, int64_t length, int64_t most) const {
    int64_t end = at + length;
    if (!damageKey_)
        return end;
    HeldApart &held = Held();
    std::lock_guard<std::mutex> hold(held.mutex);
    auto next = held.values.find({damageKey_->device, damageKey_->inode, at});
    if (next == held.values.end())
        return end;
    // Each further value must start where the blocks of the one before end.
    for (int64_t blocksEnd = at + ApartBlocks(static_cast<uint64_t>(length));
         ++next != held.values.end() && std::get<0>(next->first) == damageKey_->device &&
         std::get<1>(next->first) == damageKey_->inode && std::get<2>(next->first) == blocksEnd &&
         blocksEnd + next->second.length - at <= most;) {
        end = blocksEnd + next->second.length;
        blocksEnd += ApartBlocks(static_cast<uint64_t>(next->second.length));
    }
    return end;
}

STATUS Database::ReadApartAheadLocked(std::string_view reference, NOTEID id, char *bytes, size_t size) {
    ApartReference ref;
    if (!SeesExtentTablesLocked() || !DecodeApart(reference, &ref) || ref.length != size)
        return ERR_FILE_CORRUPT;
    ReadAhead &ahead = readAhead_;
    const uint64_t writes = g_writesToFiles.load(std::memory_order_relaxed);
    // Another process's writes and given-back blocks change the file's
    // change time.
    int fd = -1;
    struct stat st {};
    if (ObjectFileLocked(&fd) != NOERROR || ::fstat(fd, &st) != 0)
        return ReadApartLocked(reference, bytes, size);
    const auto covers = [&] {
        return ahead.note == id && ahead.writes == writes && ahead.changed.tv_sec == st.st_ctim.tv_sec &&
               ahead.changed.tv_nsec == st.st_ctim.tv_nsec && ref.at >= ahead.at &&
               ref.at - ahead.at <= static_cast<int64_t>(ahead.size) &&
               size <= ahead.size - static_cast<size_t>(ref.at - ahead.at);
    };
    if (!covers()) {
        ahead.size = 0;
        // Counted before the read: a write during it makes them stale.
        ahead.note = id, ahead.writes = writes, ahead.changed = st.st_ctim, ahead.at = ref.at;
        const int64_t end = HeldRunEndLocked(ref.at, static_cast<int64_t>(size), kReadAhead);
        if (end - ref.at > static_cast<int64_t>(size)) {
            const size_t run = static_cast<size_t>(end - ref.at);
            try {
                if (ahead.bytes.size() < run)
                    ahead.bytes.resize(run);
                if (ReadAllAt(fd, ahead.bytes.data(), run, ref.at))
                    ahead.size = run;
            } catch (const std::bad_alloc &) {
            }
        }
    }
    if (ahead.size != 0 && covers()) {
        std::memcpy(bytes, ahead.bytes.data() + (ref.at - ahead.at), size);
        if (ApartCrcMatches(ref, bytes, size))
            return NOERROR;
        // Changed since they were read, or damaged: the value's own read
        // tells.
        ahead.size = 0;
    }
    return ReadApartLocked(reference, bytes, size);
}

void Database::LetGoApart(std::string_view reference) {
    ApartReference ref;
    if (!damageKey_ || !DecodeApart(reference, &ref))
        return;
    int64_t released = 0;
    {
        HeldApart &held = Held();
        std::lock_guard<std::mutex> hold(held.mutex);
        auto found = held.values.find({damageKey_->device, damageKey_->inode, ref.at});
        if (found == held.values.end() || --found->second.holders > 0)
            return;
        released = found->second.released;
        held.values.erase(found);
    }
    if (released == 0)
        return;
    std::lock_guard<std::mutex> hold(mutex_);
    int fd = -1;
    const std::pair<int64_t, int64_t> extent[] = {{ref.at, released}};
    if (ObjectFileLocked(&fd) == NOERROR)
        GiveBlocksBack(fd, extent);
}

void Database::GiveBackUnheldLocked() {
    if (releasedExtents_.empty())
        return;
    // Bytes an open note may still read back wait for it to let go.
    if (damageKey_) {
        HeldApart &held = Held();
        std::lock_guard<std::mutex> hold(held.mutex);
        auto unheld = releasedExtents_.begin();
        for (const auto &extent : releasedExtents_) {
            auto found = held.values.find({damageKey_->device, damageKey_->inode, extent.first});
            if (found != held.values.end())
                found->second.released = extent.second;
            else
                *unheld++ = extent;
        }
        releasedExtents_.erase(unheld, releasedExtents_.end());
    }
    int fd = -1;
    if (!releasedExtents_.empty() && ObjectFileLocked(&fd) == NOERROR)
        GiveBlocksBack(fd, releasedExtents_);
    releasedExtents_.clear();
}

bool Database::GoesApart(WORD flags, WORD type, size_t length) {
    return StoredApart(flags, type, length);
}

STATUS Database::WriteAheadValue(std::string_view value, std::string *reference) {
    std::lock_guard<std::mutex> hold(mutex_);
    reference->clear();
    if (value.empty() || value.size() > MAXITEMVALUE - 2)
        return ERR_BAD_PARAMETER;
    const int64_t blocks = ApartBlocks(value.size());
    if (aheadRunEnd_ - aheadRunAt_ < blocks) {
        // Only the handing out of the bytes is committed here, without
        // waiting for the disk: no row names them before the store that
        // adopts them, and that store's commit syncs the object file first.
        // A crash that loses this commit hands the same bytes out again,
        // harmlessly. A run is handed out at once, so that a picture's
        // thousand values cost a few transactions, not one each; a file
        // near its size limit is handed out this value's bytes alone.
        STATUS status = Begin(true);
        if (status != NOERROR)
            return status;
        int64_t at = 0, run = std::max(blocks, kAheadRun);
        status = AllocateExtentLocked(run, &at, kApartAlign);
        if (status == ERR_DB_FULL && run > blocks)
            status = AllocateExtentLocked(run = blocks, &at, kApartAlign);
        if (status != NOERROR) {
            Rollback();
            return status;
        }
        if ((status = CommitNewObjectLocked()) != NOERROR)
            return status;
        aheadRunAt_ = at;
        aheadRunEnd_ = at + run;
    }
    int fd = -1;
    if (const STATUS status = ObjectFileLocked(&fd))
        return status;
    const ApartReference ref = NewApartReference(aheadRunAt_, value);
    aheadRunAt_ += blocks;
    // Synced before the commit that names them (see Commit).
    objectFileDirty_ = true;
    if (!WriteAllAt(fd, value.data(), value.size(), ref.at)) {
        const STATUS status = errno == ENOSPC ? ERR_DB_FULL : ERR_FILE_IO;
        const std::pair<int64_t, int64_t> extent[] = {{ref.at, blocks}};
        GiveBlocksBack(fd, extent);
        return status;
    }
    aheadExtents_.emplace(ref.at, blocks);
    *reference = EncodeApart(ref);
    // A large value written ahead comes in many pieces, and the store that
    // adopts them syncs the object file before its commit: the disk is
    // asked to start on them every few megabytes, so that the sync finds
    // most of them written. Only a start: nothing waits here, and the
    // store's sync still decides what is on the disk.
    if ((aheadUnstarted_ += static_cast<int64_t>(value.size())) >= kAheadStartEvery) {
        aheadUnstarted_ = 0;
        ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
    }
    return NOERROR;
}

void Database::GiveBackAhead(std::string_view reference) {
    ApartReference ref;
    if (!DecodeApart(reference, &ref))
        return;
    std::lock_guard<std::mutex> hold(mutex_);
    auto found = aheadExtents_.find(ref.at);
    if (found == aheadExtents_.end() || found->second != ApartBlocks(ref.length))
        return;
    aheadExtents_.erase(found);
    int fd = -1;
    const std::pair<int64_t, int64_t> extent[] = {{ref.at, ApartBlocks(ref.length)}};
    if (ObjectFileLocked(&fd) == NOERROR)
        GiveBlocksBack(fd, extent);
}

bool Database::AdoptAheadLocked(std::string_view reference, size_t length) {
    ApartReference ref;
    if (reference.empty() || !DecodeApart(reference, &ref) || ref.length != length)
        return false;
    auto found = aheadExtents_.find(ref.at);
    if (found == aheadExtents_.end() || found->second != ApartBlocks(ref.length) ||
        std::find(adoptedAhead_.begin(), adoptedAhead_.end(), ref.at) != adoptedAhead_.end())
        return false;
    adoptedAhead_.push_back(ref.at);
    return true;
}

bool Database::SeesExtentTablesLocked() {
    // Another connection may have made them since this one opened the file.
    if (!extentTables_)
        extentTables_ = Statement(conn_, "SELECT 1 FROM object_extents LIMIT 0").Ok();
    return extentTables_;
}

STATUS Database::ReleaseApartLocked(NOTEID id, const std::set<std::string> *keep,
                                    std::set<std::string> *kept) {
    Query query(Prepare(keyedItems_ ? "SELECT position, name, flags, type, value, modified, crc FROM items "
                                      "WHERE rowid BETWEEN ? AND ? AND (flags & 65536) != 0"
                                    : "SELECT position, name, flags, type, value, modified, crc FROM items "
                                      "WHERE note = ? AND (flags & 65536) != 0"));
    BindItemRange(*query, id);
    int rc = query->Step();
    if (rc != SQLITE_ROW)
        return rc == SQLITE_DONE ? NOERROR : SqlStatus(rc);
    // Only a reference whose row passes its checksum gives its bytes back:
    // a damaged one could name bytes that another value uses.
    int64_t count = 0;
    {
        Query rows(Prepare(keyedItems_ ? "SELECT count(*) FROM items WHERE rowid BETWEEN ? AND ?"
                                       : "SELECT count(*) FROM items WHERE note = ?"));
        BindItemRange(*rows, id);
        if (const STATUS status = rows->NextRow(ERR_FILE_CORRUPT))
            return status;
        count = rows->Int(0);
    }
    for (; rc == SQLITE_ROW; rc = query->Step()) {
        ApartReference ref;
        TIMEDATE modified{};
        const std::string_view reference = query->Blob(4);
        if (query->IsNull(6) || !ReadBlob(query->Blob(5), &modified) || !DecodeApart(reference, &ref))
            continue;
        const int64_t position = query->Int(0);
        if (position < 0 || position >= count ||
            query->Int(6) != ItemChecksum(id, static_cast<size_t>(position), static_cast<size_t>(count),
                                          query->Blob(1), static_cast<WORD>(query->Int(2)),
                                          static_cast<WORD>(query->Int(3)), reference, modified, true))
            continue;
        if (keep != nullptr && keep->count(std::string(reference)) != 0) {
            kept->emplace(reference);
            continue;
        }
        // The value's last block holds nothing else (it was handed out
        // whole), so it goes too.
        releasedExtents_.emplace_back(ref.at, ApartBlocks(ref.length));
    }
    return SqlStatus(rc);
}

STATUS Database::EraseItems(NOTEID id, const std::set<std::string> *keep, std::set<std::string> *kept) {
    if (const STATUS status = ReleaseApartLocked(id, keep, kept))
        return status;
    Query erase(Prepare(keyedItems_ ? "DELETE FROM items WHERE rowid BETWEEN ? AND ?"
                                    : "DELETE FROM items WHERE note = ?"));
    BindItemRange(*erase, id);
    return SqlStatus(erase->Step());
}

STATUS Database::ReadItemsLocked(NOTEID id, int64_t count, std::vector<StoredItem> *items, bool *damaged,
                                 bool *apartFailed, bool leaveApartUnread, const ItemWanted *wanted) {
    items->clear();
    *damaged = false;
    // Room for the items the header counts, so that a note of many items is
    // not read into a list grown by doubling (which holds the old list and
    // one of twice its size at once); at most kItemsReservedAtMost, so that
    // a damaged count asks for no more than that. A reading that keeps some
    // items only grows its list as they come.
    if (count > 0 && wanted == nullptr)
        items->reserve(static_cast<size_t>(std::min<int64_t>(count, kItemsReservedAtMost)));
    // In a file made with checksums an item's checksum covers its note and
    // position; rows written before checksums are checked by those columns.
    const bool placed = !checksumsRequired_;
    Query query(
        Prepare(!keyedItems_ ? "SELECT name, flags, type, value, modified, crc, note, position FROM items "
                               "WHERE note = ? ORDER BY position"
                : placed     ? "SELECT name, flags, type, value, modified, crc, note, position FROM items "
                               "WHERE rowid BETWEEN ? AND ? ORDER BY rowid"
                             : "SELECT name, flags, type, value, modified, crc FROM items "
                               "WHERE rowid BETWEEN ? AND ? ORDER BY rowid"));
    BindItemRange(*query, id);
    // Each row must be this note's next item, whole and unchanged since it
    // was written, and its value must fit its own counts. A note written
    // with checksums has its item count in its header, and every item row a
    // checksum; one written before has neither.
    bool sound = true;
    size_t position = 0; // of the next row
    int rc;
    for (; sound && (rc = query->Step()) == SQLITE_ROW; ++position) {
        const std::string_view name = query->Blob(0);
        std::string_view data = query->Blob(3);
        if (data.data() == nullptr)
            data = std::string_view("", 0); // an empty value: summed as no bytes
        const int64_t rowFlags = query->Int(1);
        const bool apart = (rowFlags & kApartFlag) != 0;
        const WORD flags = static_cast<WORD>(rowFlags), type = static_cast<WORD>(query->Int(2));
        TIMEDATE modified{};
        sound = (rowFlags & ~kApartFlag) == flags && query->Int(2) == type && !name.empty() &&
                name.size() <= MAXITEMNAME && data.size() <= MAXITEMVALUE - 2 &&
                ReadBlob(query->Blob(4), &modified) && query->IsNull(5) == (count < 0) &&
                (!placed || (query->Int(6) == id && query->Int(7) == static_cast<int64_t>(position)));
        if (sound && count >= 0)
            sound = query->Int(5) == ItemChecksum(id, position, static_cast<size_t>(count), name, flags, type,
                                                  data, modified, apart);
        // A row left out is checked as a kept one is, but for the bytes of a
        // value stored apart: its checksum vouches for the name, flags and
        // type it was left out by. Its value is not copied.
        if (sound && wanted != nullptr && !(*wanted)(name, flags, type)) {
            if (!apart)
                sound = CheckValue(type, data.data(), data.size()) == NOERROR;
            continue;
        }
        if (!sound)
            continue;
        StoredItem item;
        item.name.assign(name);
        item.flags = flags;
        item.type = type;
        item.data.assign(data);
        item.modified = modified;
        if (apart && leaveApartUnread) {
            // Read when asked for (ReadApart), checked then.
            ApartReference ref;
            sound = SeesExtentTablesLocked() && DecodeApart(item.data, &ref);
            item.apart = std::move(item.data);
            item.data.clear();
            item.unread = true;
        } else if (apart) {
            std::string value;
            sound = ReadApartLocked(item.data, &value) == NOERROR;
            if (!sound && apartFailed != nullptr)
                *apartFailed = true;
            item.apart = std::move(item.data);
            item.data = std::move(value);
        }
        if (sound && !item.unread)
            sound = CheckValue(item.type, item.data.data(), item.data.size()) == NOERROR;
        items->push_back(std::move(item));
    }
    if (sound && rc != SQLITE_DONE)
        return SqlStatus(rc);
    if (sound && (count < 0 || position == static_cast<size_t>(count)))
        return NOERROR;
    items->clear();
    *damaged = true;
    return ERR_FILE_CORRUPT;
}

STATUS Database::NewUNID(UNIVERSALNOTEID *unid) {
    std::lock_guard<std::mutex> hold(mutex_);
    if (!unidSeeded_) {
        RandomBytes(&unidPrefix_, sizeof unidPrefix_);
        RandomBytes(&unidCounter_, sizeof unidCounter_);
        unidSeeded_ = true;
    }
    for (;;) {
        // A random prefix of this connection, then a counter stored most
        // significant byte first: the UNIDs one connection hands out sort
        // after one another, so the unique index grows at one place instead
        // of at a random page for every new note.
        const uint32_t count = unidCounter_++;
        const unsigned char counter[4] = {
            static_cast<unsigned char>(count >> 24), static_cast<unsigned char>(count >> 16),
            static_cast<unsigned char>(count >> 8), static_cast<unsigned char>(count)};
        unid->File.Innards[0] = unidPrefix_;
        std::memcpy(&unid->File.Innards[1], counter, sizeof counter);
        unid->Note = Now();
        Query query(Prepare("SELECT 1 FROM notes WHERE unid = ?"));
        query->BindBlob(1, unid, sizeof *unid);
        const int rc = query->Step();
        if (rc == SQLITE_DONE)
            return NOERROR;
        if (rc != SQLITE_ROW)
            return SqlStatus(rc);
    }
}

namespace {

// Live notes of a class mask modified after an instant, a batch in ID order
// after a note ID (bound in that order, then the batch's size).
constexpr const char *kLiveNotesAfter =
    "SELECT " NOTE_COLUMNS " FROM notes WHERE deleted = 0 AND (class & ?) != 0 "
    "AND modified_at > ? AND id > ? ORDER BY id LIMIT ?";

} // namespace

STATUS Database::LiveNotes(WORD mask, int64_t sinceInstant, std::vector<NoteRow> *rows) {
    rows->clear();
    return EachLiveNote(mask, sinceInstant, [&](NoteRow &row) {
        rows->push_back(row);
        return STATUS(NOERROR);
    });
}

STATUS Database::EachLiveNote(WORD mask, int64_t sinceInstant,
                              const std::function<STATUS(NoteRow &)> &visit) {
    constexpr int64_t kBatch = 512;
    std::vector<NoteRow> rows;
    NOTEID after = 0;
    do {
        rows.clear();
        {
            std::lock_guard<std::mutex> hold(mutex_);
            Query query(Prepare(kLiveNotesAfter));
            query->Bind(1, mask).Bind(2, sinceInstant).Bind(3, after).Bind(4, kBatch);
            for (;;) {
                if (const STATUS status = query->NextRow(ERR_NOTE_NOT_FOUND)) {
                    if (status != ERR_NOTE_NOT_FOUND)
                        return status;
                    break;
                }
                NoteRow row;
                // A damaged header is listed as such: that note answers its
                // status when it is read, the others stay readable.
                row.damaged = ParseNoteRow(*query, &row) != NOERROR;
                if (row.id <= (rows.empty() ? after : rows.back().id))
                    return ERR_FILE_CORRUPT; // the table's order is gone: its pages are damaged
                rows.push_back(row);
            }
        }
        for (NoteRow &row : rows)
            if (const STATUS status = visit(row))
                return status;
        if (!rows.empty())
            after = rows.back().id;
    } while (rows.size() == static_cast<size_t>(kBatch));
    return NOERROR;
}

STATUS Database::Responses(const UNIVERSALNOTEID &unid, std::vector<NOTEID> *ids) {
    std::lock_guard<std::mutex> hold(mutex_);
    ids->clear();
    Query query(Prepare("SELECT id FROM notes WHERE parent_unid = ? AND deleted = 0 ORDER BY id"));
    query->BindBlob(1, &unid, sizeof unid);
    int rc;
    while ((rc = query->Step()) == SQLITE_ROW)
        ids->push_back(static_cast<NOTEID>(query->Int(0)));
    return rc == SQLITE_DONE ? NOERROR : SqlStatus(rc);
}

STATUS Database::ChangedNotes(WORD mask, int64_t sinceInstant, std::vector<ChangedNote> *notes) {
    std::lock_guard<std::mutex> hold(mutex_);
    notes->clear();
    // Without a bound the table is read in ID order; with one the index on
    // the modification instant finds the few changed notes (an ORDER BY id
    // would make SQLite walk the whole table instead), sorted here.
    const bool bounded = sinceInstant >= 0;
    Query query(Prepare(bounded ? "SELECT id, modified_at, deleted FROM notes "
                                  "WHERE modified_at > ? AND (class & ?) != 0"
                                : "SELECT id, modified_at, deleted FROM notes "
                                  "WHERE ? < 0 AND (class & ?) != 0"));
    query->Bind(1, sinceInstant).Bind(2, mask);
    int rc;
    while ((rc = query->Step()) == SQLITE_ROW)
        notes->push_back(ChangedNote{static_cast<NOTEID>(query->Int(0)), query->Int(1), query->Int(2) != 0});
    if (rc != SQLITE_DONE)
        return SqlStatus(rc);
    if (bounded)
        std::sort(notes->begin(), notes->end(),
                  [](const ChangedNote &a, const ChangedNote &b) { return a.id < b.id; });
    return NOERROR;
}

STATUS Database::BumpModified(WORD noteClass, const TIMEDATE &now) {
    Query update(Prepare(IsDataClass(noteClass) ? "UPDATE dbinfo SET data_modified = ? WHERE id = 1"
                                                : "UPDATE dbinfo SET design_modified = ? WHERE id = 1"));
    update->BindBlob(1, &now, sizeof now);
    return SqlStatus(update->Step());
}

STATUS Database::TakeNoteID(WORD noteClass, const TIMEDATE &now, NOTEID *id) {
    {
        Query next(Prepare("SELECT next_note FROM dbinfo WHERE id = 1"));
        if (const STATUS status = next->NextRow(ERR_FILE_CORRUPT))
            return status;
        const int64_t value = next->Int(0);
        if (value == 0x80000000LL)
            return ERR_NOTE_IDS_EXHAUSTED; // 0x7FFFFFFC was the last note ID
        if (value < 4 || value % 4 != 0 || value > 0x80000000LL)
            return ERR_FILE_CORRUPT;
        *id = static_cast<NOTEID>(value);
    }
    // The counter and the modification time share the dbinfo row: one write.
    Query bump(
        Prepare(IsDataClass(noteClass)
                    ? "UPDATE dbinfo SET next_note = next_note + 4, data_modified = ? WHERE id = 1"
                    : "UPDATE dbinfo SET next_note = next_note + 4, design_modified = ? WHERE id = 1"));
    bump->BindBlob(1, &now, sizeof now);
    return SqlStatus(bump->Step());
}

STATUS Database::UnidOwner(const UNIVERSALNOTEID &unid, NOTEID *owner) {
    *owner = 0;
    Query query(Prepare("SELECT id FROM notes WHERE unid = ?"));
    query->BindBlob(1, &unid, sizeof unid);
    const int rc = query->Step();
    if (rc == SQLITE_ROW)
        *owner = static_cast<NOTEID>(query->Int(0));
    return SqlStatus(rc);
}

STATUS Database::CopyObjectsIn(const NoteImage &image, std::map<DWORD, DWORD> *renumbered) {
    for (const auto &[oldID, object] : image.objects) {
        DWORD newID = 0;
        if (const STATUS status = InsertObjectLocked(object.objectClass, object.privileges,
                                                     object.bytes.data(), object.bytes.size(), &newID))
            return status;
        renumbered->emplace(oldID, newID);
    }
    return NOERROR;
}

STATUS Database::InsertItems(NOTEID id, const TIMEDATE &now, ItemSource &items, bool apartAllowed,
                             const std::map<DWORD, DWORD> &renumbered, std::set<std::string> *kept,
                             std::vector<std::string> *apartReferences, std::vector<size_t> *rewritten) {
    // Only as long as the last item stored apart: a note of many small
    // items holds no empty reference for each of them.
    apartReferences->clear();
    // Every file gets the keyed rowid; a version 1 file also keeps its
    // (note, position) index current.
    Query insert(Prepare("INSERT INTO items (rowid, note, position, name, flags, type, value, modified, crc) "
                         "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    const size_t count = items.Count();
    for (size_t i = 0; i < count; ++i) {
        ItemImage *image = nullptr;
        if (const STATUS status = items.At(i, &image))
            return status;
        ItemImage &item = *image;
        // An object copied in is named by its new ID (each item once: a new
        // ID may equal another object's old one).
        DWORD objectID = 0;
        if (!renumbered.empty() && ObjectOf(item, &objectID)) {
            const auto found = renumbered.find(objectID);
            if (found != renumbered.end()) {
                std::memcpy(&item.data[offsetof(OBJECT_DESCRIPTOR, RRV)], &found->second,
                            sizeof found->second);
                item.changed = true;
                rewritten->push_back(i);
            }
        }
        if (item.changed)
            item.modified = now;
        insert->Bind(1, ItemKey(id, i)).Bind(2, id).Bind(3, static_cast<int64_t>(i));
        insert->BindBlob(4, item.name.data(), item.name.size());
        std::string_view value = item.Value();
        std::string reference, read;
        const size_t size = item.Size();
        // A value whose bytes the note's stored rows already name keeps
        // them; a value written ahead is named where it lies (it is this
        // store's once the store commits).
        const bool goesApart = StoredApart(item.flags, item.type, size);
        const bool reused = goesApart && !item.kept.empty() && kept->erase(std::string(item.kept)) != 0;
        const bool adopted = !reused && goesApart && AdoptAheadLocked(item.ahead, size);
        if (!reused && !adopted && item.unheld) {
            // Bytes the note does not hold, that no row of this store can
            // name where they are: read where they lie and written anew.
            if (const STATUS status = ReadApartLocked(item.kept.empty() ? item.ahead : item.kept, &read)) {
                insert->Reset();
                return status;
            }
            value = read;
        }
        // A value the note does not hold goes apart again whatever the
        // delayed-store rule says, so that the note can read it back.
        const bool apart = reused || adopted || (goesApart && (apartAllowed || item.unheld));
        if (reused || adopted) {
            reference.assign(reused ? item.kept : item.ahead);
            value = reference;
        } else if (apart) {
            if (const STATUS status = WriteApartLocked(value, &reference)) {
                insert->Reset();
                return status;
            }
            value = reference;
        }
        if (apart) {
            if (apartReferences->empty())
                apartReferences->reserve(count);
            apartReferences->resize(i + 1);
            (*apartReferences)[i] = reference;
        }
        insert->Bind(5, apart ? item.flags | kApartFlag : item.flags).Bind(6, item.type);
        insert->BindBlob(7, value.data(), value.size());
        insert->BindBlob(8, &item.modified, sizeof item.modified);
        insert->Bind(
            9, ItemChecksum(id, i, count, item.name, item.flags, item.type, value, item.modified, apart));
        const STATUS status = SqlStatus(insert->Step());
        insert->Reset();
        if (status != NOERROR)
            return status;
        items.Stored(i, item);
    }
    return NOERROR;
}

namespace {
std::atomic<NoteChangeHook> g_noteChangeHook{nullptr};
} // namespace

void SetNoteChangeHook(NoteChangeHook hook) {
    g_noteChangeHook = hook;
}

STATUS Database::CheckConditionLocked(const StoreCondition &condition, NOTEID id) {
    const auto same = [](const ORIGINATORID &a, const ORIGINATORID &b) {
        return a.Sequence == b.Sequence &&
               std::memcmp(&a.SequenceTime, &b.SequenceTime, sizeof a.SequenceTime) == 0;
    };
    ORIGINATORID note{};
    if (id != 0) {
        Query query(Prepare("SELECT oid FROM notes WHERE id = ?"));
        query->Bind(1, id);
        const int rc = query->Step();
        if (rc == SQLITE_ROW && query->Blob(0).size() == sizeof note)
            std::memcpy(&note, query->Blob(0).data(), sizeof note);
        else if (rc != SQLITE_DONE && rc != SQLITE_ROW)
            return SqlStatus(rc);
    }
    if (condition.noteKnown && !same(note, condition.note))
        return ERR_STORE_JUDGED_STALE;
    // The list's note as SpecialNote finds it (through the index the grant's
    // reading of the list made).
    NOTEID list = 0;
    ORIGINATORID listOid{};
    Query query(Prepare("SELECT id, oid FROM notes WHERE class = ? AND (class & 32768) <> 0 AND deleted = 0 "
                        "ORDER BY id LIMIT 1"));
    query->Bind(1, NOTE_CLASS_ACL | NOTE_CLASS_DEFAULT);
    const int rc = query->Step();
    if (rc == SQLITE_ROW) {
        list = static_cast<NOTEID>(query->Int(0));
        if (query->Blob(1).size() == sizeof listOid)
            std::memcpy(&listOid, query->Blob(1).data(), sizeof listOid);
    } else if (rc != SQLITE_DONE) {
        return SqlStatus(rc);
    }
    return list == condition.list && same(listOid, condition.listOid) ? STATUS(NOERROR)
                                                                      : STATUS(ERR_STORE_JUDGED_STALE);
}

namespace {
// The items of an image that holds them all (a copy, a received version).
class ImageItems : public ItemSource {
public:
    explicit ImageItems(std::vector<ItemImage> &items) : items_(items) {}
    size_t Count() const override { return items_.size(); }
    STATUS At(size_t index, ItemImage **item) override {
        *item = &items_[index];
        return NOERROR;
    }

private:
    std::vector<ItemImage> &items_;
};
} // namespace

STATUS Database::StoreNote(NoteImage *image, bool delayCommit, StoreResult *result) {
    std::lock_guard<std::mutex> hold(mutex_);
    *result = StoreResult();
    ImageItems held(image->items);
    ItemSource &items = image->source != nullptr ? *image->source : held;
    uint64_t apartBytes = 0;
    bool sealed = false;
    STATUS status = Begin(delayCommit);
    if (status != NOERROR)
        return status;
    const TIMEDATE now = Now();
    const UNIVERSALNOTEID unid = UnidOf(image->oid);

    auto fail = [&](STATUS s) {
        Rollback();
        *result = StoreResult();
        return s;
    };

    const bool isNew = image->id == 0;
    NOTEID id = image->id;
    TIMEDATE created = image->oid.Note, added = now;
    if (image->condition.set && (status = CheckConditionLocked(image->condition, id)) != NOERROR)
        return fail(status);
    ORIGINATORID oid = image->oid;
    // The version this store replaces in the file, and its versions.
    bool replacing = false;
    Version previous;
    std::string previousVersions;
    if (isNew) {
        // A UNID another note holds makes the INSERT below fail on the
        // unique index; the reason is looked for then.
        status = TakeNoteID(image->noteClass, now, &id);
        if (status != NOERROR)
            return fail(status);
        if (!image->received && !image->versions.empty()) {
            // A note carried here from another file under its originator
            // ID succeeds the version it was there.
            previousVersions = image->versions;
            previous = VersionOf(image->oid, DecodeVersions(previousVersions).tag);
            replacing = true;
        }
    } else {
        // The UNID may name no other note, live or deleted.
        NOTEID owner = 0;
        status = UnidOwner(unid, &owner);
        if (status == NOERROR && owner != 0 && owner != id)
            status = ERR_UNID_IN_USE;
        if (status != NOERROR)
            return fail(status);
        NoteRow row;
        Query query(Prepare("SELECT " NOTE_COLUMNS " FROM notes WHERE id = ?"));
        query->Bind(1, id);
        status = ReadNoteLocked(*query, &row);
        if (status == NOERROR && row.deleted && !image->received)
            status = ERR_NOTE_DELETED;
        if (status == NOERROR)
            status = ReadVersionsLocked(id, &previousVersions);
        previous = VersionOf(row.oid, DecodeVersions(previousVersions).tag);
        // A received version replaces what the exchange decided to replace,
        // or else only an older one: the note may have changed here since
        // the replication read it.
        if (status == NOERROR && image->received &&
            (image->checkReplaced ? !SameVersion(previous, image->replaced)
                                  : !IsNewerVersion(image->oid, row.oid)))
            status = ERR_REPL_NOT_NEWER;
        if (status == NOERROR)
            status = BumpModified(image->noteClass, now);
        if (status != NOERROR)
            return fail(status);
        created = row.created;
        added = row.added;
        replacing = true;
        // A change made through a handle that read an older version still
        // numbers above the version it replaces.
        if (!image->received)
            oid.Sequence = std::max(oid.Sequence, row.oid.Sequence);
    }

    std::map<DWORD, DWORD> renumbered;
    status = CopyObjectsIn(*image, &renumbered);
    if (status != NOERROR)
        return fail(status);

    TIMEDATE modified = now;
    std::string versions;
    if (image->received) {
        modified = image->modified;
        versions = image->versions;
    } else {
        ++oid.Sequence;
        oid.SequenceTime = now;
        VersionHistory made;
        if (replacing)
            made = Succeed(previous, DecodeVersions(previousVersions));
        else
            made.tag = NewVersionTag();
        versions = EncodeVersions(made);
    }
    {
        // Both statements bind the same values to the same numbers.
        Query write(Prepare(
            isNew ? "INSERT INTO notes (unid, oid, class, created, modified, modified_at, added, "
                    "accessed, flags, privileges, parent_unid, id, crc, item_count, versions, deleted) "
                    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0)"
                  : "UPDATE notes SET unid = ?, oid = ?, class = ?, created = ?, modified = ?, "
                    "modified_at = ?, added = ?, accessed = ?, flags = ?, privileges = ?, "
                    "parent_unid = ?, crc = ?, item_count = ?, versions = ?, deleted = 0 WHERE id = ?"));
        write->BindBlob(1, &unid, sizeof unid).BindBlob(2, &oid, sizeof oid).Bind(3, image->noteClass);
        write->BindBlob(4, &created, sizeof created)
            .BindBlob(5, &modified, sizeof modified)
            .Bind(6, ChangedAt(modified, now));
        write->BindBlob(7, &added, sizeof added).BindBlob(8, &now, sizeof now);
        write->Bind(9, image->flags).Bind(10, image->privileges);
        if (image->hasParent)
            write->BindBlob(11, &image->parentUnid, sizeof image->parentUnid);
        else
            write->BindNull(11);
        NoteRow stored;
        stored.id = id;
        stored.oid = oid;
        stored.noteClass = image->noteClass;
        stored.created = created;
        stored.modified = modified;
        stored.accessed = now;
        stored.added = added;
        stored.flags = image->flags;
        stored.privileges = image->privileges;
        stored.hasParent = image->hasParent;
        stored.parentUnid = image->parentUnid;
        stored.itemCount = static_cast<int64_t>(items.Count());
        // The ID comes first in one statement, last in the other.
        write->Bind(isNew ? 12 : 15, id).Bind(isNew ? 13 : 12, HeaderChecksum(stored));
        write->Bind(isNew ? 14 : 13, stored.itemCount);
        if (versions.empty())
            write->BindNull(isNew ? 15 : 14);
        else
            write->BindBlob(isNew ? 15 : 14, versions.data(), versions.size());
        const int rc = write->Step();
        if (rc == SQLITE_CONSTRAINT) {
            // Another note holds the UNID, or the ID handed out is taken
            // (a damaged next-note counter).
            NOTEID owner = 0;
            status = UnidOwner(unid, &owner);
            return fail(status != NOERROR ? status : owner != 0 ? ERR_UNID_IN_USE : ERR_FILE_CORRUPT);
        }
        status = SqlStatus(rc);
        if (status != NOERROR)
            return fail(status);
    }
    // References to values stored apart that the new rows name again: their
    // bytes stay where they are instead of being released and written anew.
    std::set<std::string> keep, kept;
    for (size_t i = 0; i < items.Count(); ++i) {
        ItemImage *item = nullptr;
        if ((status = items.At(i, &item)) != NOERROR)
            return fail(status);
        if (!item->kept.empty())
            keep.emplace(item->kept);
        if (StoredApart(item->flags, item->type, item->Size()))
            apartBytes += item->Size();
        sealed = sealed || item->type == DATATYPE_SEALED;
    }
    // Values stored apart cost a sync of the object file before the commit.
    // A synced store pays one anyway; a delayed one (whose commit does not
    // wait for the disk) stores them apart only when they are enough bytes
    // to pay for it.
    const bool apartAllowed = !delayCommit || apartBytes >= kApartDelayedMinimum;
    if (!isNew) {
        status = EraseItems(id, &keep, &kept);
        if (status != NOERROR)
            return fail(status);
    }
    std::vector<std::string> apart;
    status = InsertItems(id, now, items, apartAllowed, renumbered, &kept, &apart, &result->rewritten);
    if (status != NOERROR)
        return fail(status);
    // Kept for an item that did not name it after all: released as any.
    for (const std::string &reference : kept) {
        ApartReference ref;
        if (DecodeApart(reference, &ref))
            releasedExtents_.emplace_back(ref.at, ApartBlocks(ref.length));
    }
    if (const NoteChangeHook hook = g_noteChangeHook.load())
        if (sealed && (status = hook(conn_, id, true)) != NOERROR)
            return fail(status);
    status = Commit();
    if (status != NOERROR) {
        *result = StoreResult();
        return status;
    }
    RecordRepairedNote(id);
    result->apart = std::move(apart);
    result->id = id;
    result->oid = oid;
    result->created = created;
    result->modified = modified;
    result->added = added;
    result->accessed = now;
    return NOERROR;
}

STATUS Database::DeleteNotes(const std::vector<NOTEID> &ids, bool delayCommit,
                             const std::vector<StoreCondition> *conditions) {
    std::lock_guard<std::mutex> hold(mutex_);
    STATUS status = Begin(delayCommit);
    if (status != NOERROR)
        return status;
    const TIMEDATE now = Now();
    WORD classes = 0;
    for (size_t i = 0; i < ids.size(); ++i) {
        const NOTEID id = ids[i];
        // Judged on the version and list this deletion replaces, as a store is.
        if (conditions && i < conditions->size() && (*conditions)[i].set &&
            (status = CheckConditionLocked((*conditions)[i], id)) != NOERROR) {
            Rollback();
            return status;
        }
        NoteRow row;
        {
            Query query(Prepare("SELECT " NOTE_COLUMNS " FROM notes WHERE id = ?"));
            query->Bind(1, id);
            status = ReadNoteLocked(*query, &row);
        }
        if (status == NOERROR && row.deleted)
            status = ERR_NOTE_DELETED;
        if (status != NOERROR) {
            Rollback();
            return status;
        }
        classes |= row.noteClass;
        ORIGINATORID oid = row.oid;
        ++oid.Sequence;
        oid.SequenceTime = now;
        std::string before;
        status = ReadVersionsLocked(id, &before);
        const VersionHistory history = DecodeVersions(before);
        if (status == NOERROR)
            status = MakeStubLocked(row, oid, now, now,
                                    EncodeVersions(Succeed(VersionOf(row.oid, history.tag), history)));
        const NoteChangeHook hook = g_noteChangeHook.load();
        if (status == NOERROR && hook && (row.noteClass & NOTE_CLASS_VIEW))
            status = hook(conn_, id, false);
        if (status != NOERROR) {
            Rollback();
            return status;
        }
    }
    if (classes & (NOTE_CLASS_DOCUMENT | NOTE_CLASS_ABOUT | NOTE_CLASS_USING))
        status = BumpModified(NOTE_CLASS_DOCUMENT, now);
    if (status == NOERROR && (classes & ~(NOTE_CLASS_DOCUMENT | NOTE_CLASS_ABOUT | NOTE_CLASS_USING)))
        status = BumpModified(NOTE_CLASS_FORM, now);
    if (status != NOERROR) {
        Rollback();
        return status;
    }
    status = Commit();
    if (status == NOERROR)
        for (NOTEID id : ids)
            RecordRepairedNote(id);
    return status;
}

STATUS Database::ReadVersionsLocked(NOTEID id, std::string *versions) {
    versions->clear();
    Query query(Prepare("SELECT versions FROM notes WHERE id = ?"));
    query->Bind(1, id);
    const int rc = query->Step();
    if (rc == SQLITE_ROW)
        versions->assign(query->Blob(0));
    return rc == SQLITE_ROW || rc == SQLITE_DONE ? NOERROR : SqlStatus(rc);
}

STATUS Database::NoteVersions(std::unordered_map<NOTEID, std::string> *versions) {
    std::lock_guard<std::mutex> hold(mutex_);
    versions->clear();
    Query query(Prepare("SELECT id, versions FROM notes WHERE versions IS NOT NULL"));
    int rc;
    while ((rc = query->Step()) == SQLITE_ROW)
        versions->emplace(static_cast<NOTEID>(query->Int(0)), std::string(query->Blob(1)));
    return rc == SQLITE_DONE ? NOERROR : SqlStatus(rc);
}

STATUS Database::MakeStubLocked(const NoteRow &row, const ORIGINATORID &oid, const TIMEDATE &modified,
                                const TIMEDATE &now, const std::string &versions) {
    NoteRow stubRow = row;
    stubRow.oid = oid;
    stubRow.modified = modified;
    stubRow.deleted = true;
    stubRow.hasParent = false;
    stubRow.parentUnid = UNIVERSALNOTEID{};
    stubRow.itemCount = 0;
    {
        Query stub(Prepare("UPDATE notes SET deleted = 1, oid = ?, modified = ?, modified_at = ?, "
                           "parent_unid = NULL, item_count = 0, crc = ?, versions = ? WHERE id = ?"));
        stub->BindBlob(1, &oid, sizeof oid)
            .BindBlob(2, &modified, sizeof modified)
            .Bind(3, ChangedAt(modified, now));
        stub->Bind(4, HeaderChecksum(stubRow));
        if (versions.empty())
            stub->BindNull(5);
        else
            stub->BindBlob(5, versions.data(), versions.size());
        stub->Bind(6, row.id);
        if (const STATUS status = SqlStatus(stub->Step()))
            return status;
    }
    return EraseItems(row.id);
}

STATUS Database::StoreReceivedStub(const ORIGINATORID &oid, WORD noteClass, const TIMEDATE &modified,
                                   const std::string &versions, const Version *replaced, bool delayCommit,
                                   NOTEID *id, bool *made) {
    std::lock_guard<std::mutex> hold(mutex_);
    *id = 0;
    *made = false;
    STATUS status = Begin(delayCommit);
    if (status != NOERROR)
        return status;
    const TIMEDATE now = Now();
    const UNIVERSALNOTEID unid = UnidOf(oid);
    NOTEID owner = 0;
    status = UnidOwner(unid, &owner);
    if (status == NOERROR && owner != 0) {
        NoteRow row;
        {
            Query query(Prepare("SELECT " NOTE_COLUMNS " FROM notes WHERE id = ?"));
            query->Bind(1, owner);
            status = ReadNoteLocked(*query, &row);
        }
        std::string held;
        if (status == NOERROR)
            status = ReadVersionsLocked(owner, &held);
        if (status == NOERROR &&
            (replaced != nullptr ? !SameVersion(VersionOf(row.oid, DecodeVersions(held).tag), *replaced)
                                 : !IsNewerVersion(oid, row.oid)))
            status = ERR_REPL_NOT_NEWER;
        if (status == NOERROR)
            status = MakeStubLocked(row, oid, modified, now, versions);
        if (status == NOERROR)
            status = BumpModified(noteClass, now);
    } else if (status == NOERROR) {
        status = TakeNoteID(noteClass, now, &owner);
        if (status == NOERROR) {
            NoteRow stubRow;
            stubRow.id = owner;
            stubRow.oid = oid;
            stubRow.noteClass = noteClass;
            stubRow.created = oid.Note;
            stubRow.modified = modified;
            stubRow.added = now;
            stubRow.accessed = now;
            stubRow.deleted = true;
            stubRow.itemCount = 0;
            Query insert(Prepare("INSERT INTO notes (id, unid, oid, class, created, modified, modified_at, "
                                 "added, accessed, crc, versions, item_count, deleted) "
                                 "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0, 1)"));
            insert->Bind(1, owner).BindBlob(2, &unid, sizeof unid).BindBlob(3, &oid, sizeof oid);
            insert->Bind(4, noteClass).BindBlob(5, &stubRow.created, sizeof stubRow.created);
            insert->BindBlob(6, &modified, sizeof modified).Bind(7, ChangedAt(modified, now));
            insert->BindBlob(8, &now, sizeof now).BindBlob(9, &now, sizeof now);
            insert->Bind(10, HeaderChecksum(stubRow));
            if (versions.empty())
                insert->BindNull(11);
            else
                insert->BindBlob(11, versions.data(), versions.size());
            status = SqlStatus(insert->Step());
            *made = status == NOERROR;
        }
    }
    if (status != NOERROR) {
        Rollback();
        *made = false;
        return status;
    }
    status = Commit();
    if (status != NOERROR) {
        *made = false;
        return status;
    }
    *id = owner;
    return NOERROR;
}

void Database::TouchAccessed(NOTEID id, const TIMEDATE &stored) {
    const TIMEDATE now = Now();
    if ((now.Innards[1] & TIMEDATE_JDN_MASK) <= (stored.Innards[1] & TIMEDATE_JDN_MASK))
        return; // once a day is enough; reading must not make every open a write
    std::lock_guard<std::mutex> hold(mutex_);
    if (CheckWritable() != NOERROR)
        return;
    ForgetHeaders();
    sqlite3_busy_timeout(conn_, 0);
    Synchronous(false);
    // The header's checksum covers the time: the row is read and written
    // again under the write lock.
    if (Run("BEGIN IMMEDIATE") == SQLITE_DONE) {
        NoteRow row;
        STATUS status;
        {
            Query query(Prepare("SELECT " NOTE_COLUMNS " FROM notes WHERE id = ?"));
            query->Bind(1, id);
            status = ReadNoteLocked(*query, &row);
        }
        if (status == NOERROR && !row.deleted) {
            row.accessed = now;
            Query update(Prepare("UPDATE notes SET accessed = ?, crc = ? WHERE id = ?"));
            update->BindBlob(1, &now, sizeof now).Bind(2, HeaderChecksum(row)).Bind(3, id);
            status = SqlStatus(update->Step());
        }
        if (status != NOERROR || Run("COMMIT") != SQLITE_DONE)
            Rollback();
    }
    sqlite3_busy_timeout(conn_, kBusyMillis);
}

// Objects. An object's bytes are its row's bytes followed by its chunk
// rows in sequence order (object_chunks): an object larger than one chunk
// is kept as rows of kObjectChunk bytes, so that no row comes near SQLite's
// limit on one value and a transfer touches one chunk at a time. Objects
// written before chunk rows existed are one row of any length.

STATUS Database::EnsureChunkTableLocked() {
    if (chunkTable_)
        return NOERROR;
    const int rc = Exec(conn_, kObjectChunkSchema);
    chunkTable_ = rc == SQLITE_OK;
    return SqlStatus(rc);
}

STATUS Database::ObjectSegmentsLocked(DWORD id, std::vector<ObjectSegment> *segments, WORD *objectClass,
                                      WORD *privileges) {
    segments->clear();
    {
        Query query(Prepare("SELECT length(bytes), class, privileges FROM objects WHERE id = ?"));
        query->Bind(1, id);
        if (const STATUS status = query->NextRow(ERR_OBJECT_NOT_FOUND))
            return status;
        segments->push_back({static_cast<int64_t>(id), SegmentKind::kRow, query->Int(0)});
        if (objectClass)
            *objectClass = static_cast<WORD>(query->Int(1));
        if (privileges)
            *privileges = static_cast<WORD>(query->Int(2));
    }
    int rc = SQLITE_DONE;
    if (chunkTable_) {
        Query chunks(Prepare("SELECT rowid, length(bytes) FROM object_chunks WHERE object = ? ORDER BY seq"));
        chunks->Bind(1, id);
        while ((rc = chunks->Step()) == SQLITE_ROW)
            segments->push_back({chunks->Int(0), SegmentKind::kChunk, chunks->Int(1)});
        if (rc != SQLITE_DONE)
            return SqlStatus(rc);
    }
    if (extentTables_) {
        Query extents(
            Prepare("SELECT seq, length, at, crc FROM object_extents WHERE object = ? ORDER BY seq"));
        extents->Bind(1, id);
        while ((rc = extents->Step()) == SQLITE_ROW)
            segments->push_back({extents->Int(0), SegmentKind::kExtent, extents->Int(1), extents->Int(2),
                                 extents->IsNull(3) ? -1 : extents->Int(3)});
    }
    return SqlStatus(rc);
}

STATUS Database::EnsureExtentTablesLocked() {
    if (extentTables_)
        return NOERROR;
    const int rc = Exec(conn_, kObjectExtentSchema);
    extentTables_ = rc == SQLITE_OK;
    return SqlStatus(rc);
}

STATUS Database::ObjectFileLocked(int *fd) {
    if (objectFd_ < 0 && (objectFd_ = OpenObjectFile(path_)) < 0)
        return ERR_FILE_IO;
    *fd = objectFd_;
    return NOERROR;
}

STATUS Database::AllocateExtentLocked(uint64_t length, int64_t *at, int64_t align) {
    if (const STATUS status = EnsureExtentTablesLocked())
        return status;
    // Bytes are never handed out twice, so no reader of an earlier version
    // of the file finds an extent it still sees overwritten.
    {
        Query next(Prepare("SELECT next FROM object_space WHERE id = 1"));
        if (const STATUS status = next->NextRow(ERR_FILE_CORRUPT))
            return status;
        *at = next->Int(0);
    }
    if (*at < 0 || *at > INT64_MAX - align)
        return ERR_FILE_CORRUPT;
    *at = (*at + align - 1) / align * align;
    if (sizeLimit_ != 0) {
        int64_t pages = 0;
        const int rc = ReadPragma(conn_, "PRAGMA page_count", &pages);
        if (rc != SQLITE_OK)
            return SqlStatus(rc);
        // The object file counts with the disk blocks it holds: those of
        // freed extents went back to the disk, while the bytes handed out
        // (its end) only ever grow.
        int64_t objects = *at;
        struct stat st {};
        if (::stat((path_ + kObjectFileSuffix).c_str(), &st) == 0)
            objects = std::min<int64_t>(objects, int64_t(st.st_blocks) * 512);
        else if (errno == ENOENT)
            objects = 0;
        if (static_cast<uint64_t>(pages * pageSize_ + objects) + length > sizeLimit_)
            return ERR_DB_FULL;
    }
    Query update(Prepare("UPDATE object_space SET next = ? WHERE id = 1"));
    update->Bind(1, *at + static_cast<int64_t>(length));
    return SqlStatus(update->Step());
}

STATUS Database::AppendExtentLocked(DWORD id, int64_t seq, const char *bytes, size_t length, int source,
                                    int64_t sourceAt) {
    int64_t at = 0;
    int fd = -1;
    STATUS status = AllocateExtentLocked(length, &at);
    if (status == NOERROR)
        status = ObjectFileLocked(&fd);
    if (status != NOERROR)
        return status;
    objectFileDirty_ = true;
    if (source >= 0) {
        // The same bytes again from the file, copied by the kernel (which
        // may share the file's blocks instead); bytes that changed since
        // they were read fail their sum when read.
        int64_t writeAt = at;
        size_t copied = 0;
        if (!CopyBetweenFiles(source, &sourceAt, fd, &writeAt, nullptr, length, &copied))
            return errno == ENOSPC ? ERR_DB_FULL : ERR_ATTACH_SOURCE;
        if (copied != length)
            return ERR_ATTACH_SOURCE;
    } else if (!WriteAllAt(fd, bytes, length, at)) {
        return errno == ENOSPC ? ERR_DB_FULL : ERR_FILE_IO;
    }
    Query insert(Prepare("INSERT INTO object_extents (object, seq, at, length, crc) VALUES (?, ?, ?, ?, ?)"));
    insert->Bind(1, id).Bind(2, seq).Bind(3, at).Bind(4, static_cast<int64_t>(length));
    insert->Bind(5, ExtentCrc(bytes, length));
    return SqlStatus(insert->Step());
}

STATUS Database::ExtentSumLocked(DWORD id, ObjectSegment &segment, const char *bytes) {
    const size_t length = static_cast<size_t>(segment.length);
    if (segment.crc >= 0)
        return ExtentCrcMatches(segment.crc, bytes, length) ? STATUS(NOERROR) : STATUS(ERR_FILE_CORRUPT);
    if (extentSumsRequired_)
        return ERR_FILE_CORRUPT;
    const int64_t crc = ExtentCrc(bytes, length);
    // Written before sums: the bytes as they are now become the extent's.
    // Recorded where the file takes a write at once (never waiting for
    // another writer); otherwise the sum is taken again at a later reading.
    segment.crc = crc;
    if (CheckWritable() != NOERROR)
        return NOERROR;
    sqlite3_busy_timeout(conn_, 0);
    if (sqlite3_get_autocommit(conn_))
        Synchronous(false);
    {
        Query update(Prepare(
            "UPDATE object_extents SET crc = ? WHERE object = ? AND seq = ? AND at = ? AND crc IS NULL"));
        update->Bind(1, crc).Bind(2, id).Bind(3, segment.rowid).Bind(4, segment.at);
        update->Step();
    }
    sqlite3_busy_timeout(conn_, kBusyMillis);
    return NOERROR;
}

STATUS Database::ReadExtentLocked(DWORD id, ObjectSegment &segment, uint64_t from, uint64_t n, char *out) {
    const size_t length = static_cast<size_t>(segment.length);
    int fd = -1;
    if (const STATUS status = ObjectFileLocked(&fd))
        return status;
    if (from == 0 && n == length) {
        // The whole extent: read and checked in the caller's buffer.
        if (!ReadAllAt(fd, out, length, segment.at))
            return ERR_FILE_CORRUPT; // the object file is shorter than its rows say
        return ExtentSumLocked(id, segment, out);
    }
    // Part of an extent: the whole extent is read and checked, and kept for
    // reads of its other parts while the object file stays unchanged (its
    // times and size, taken before the reading).
    struct stat st {};
    const bool stamped = ::fstat(fd, &st) == 0;
    const ExtentStamp stamp = {st.st_mtim.tv_sec, st.st_mtim.tv_nsec, st.st_ctim.tv_sec, st.st_ctim.tv_nsec,
                               st.st_size};
    if (!stamped || checkedExtentAt_ != segment.at || checkedExtent_.size() != length ||
        checkedExtentCrc_ != segment.crc || checkedExtentStamp_ != stamp) {
        checkedExtentAt_ = -1;
        checkedExtent_.resize(length);
        if (!ReadAllAt(fd, checkedExtent_.data(), length, segment.at))
            return ERR_FILE_CORRUPT;
        if (const STATUS status = ExtentSumLocked(id, segment, checkedExtent_.data()))
            return status;
        checkedExtentAt_ = segment.at;
        checkedExtentCrc_ = segment.crc;
        checkedExtentStamp_ = stamp;
    }
    std::memcpy(out, checkedExtent_.data() + from, static_cast<size_t>(n));
    return NOERROR;
}

STATUS Database::RewriteExtentLocked(DWORD id, ObjectSegment &segment, uint64_t from, const char *bytes,
                                     uint64_t length) {
    int fd = -1;
    STATUS status = ObjectFileLocked(&fd);
    if (status != NOERROR)
        return status;
    // The bytes kept are checked first: a patched extent gets a sum of its
    // own, which must never vouch for damage.
    std::string extent(static_cast<size_t>(segment.length), '\0');
    if ((status = ReadExtentLocked(id, segment, 0, extent.size(), extent.data())) != NOERROR)
        return status;
    std::memcpy(extent.data() + from, bytes, length);
    int64_t at = 0;
    if ((status = AllocateExtentLocked(extent.size(), &at)) != NOERROR)
        return status;
    objectFileDirty_ = true;
    if (!WriteAllAt(fd, extent.data(), extent.size(), at))
        return errno == ENOSPC ? ERR_DB_FULL : ERR_FILE_IO;
    const int64_t crc = ExtentCrc(extent.data(), extent.size());
    Query update(Prepare("UPDATE object_extents SET at = ?, crc = ? WHERE object = ? AND seq = ?"));
    update->Bind(1, at).Bind(2, crc).Bind(3, id).Bind(4, segment.rowid);
    if ((status = SqlStatus(update->Step())) != NOERROR)
        return status;
    releasedExtents_.emplace_back(segment.at, segment.length);
    segment.at = at;
    segment.crc = crc;
    return NOERROR;
}

namespace {

uint64_t SegmentsSize(const std::vector<Database::ObjectSegment> &segments) {
    uint64_t size = 0;
    for (const auto &segment : segments)
        size += static_cast<uint64_t>(segment.length);
    return size;
}

} // namespace

STATUS Database::InsertChunksLocked(DWORD id, int64_t firstSeq, const char *bytes, uint64_t length,
                                    bool zero) {
    if (const STATUS status = EnsureChunkTableLocked())
        return status;
    int64_t seq = firstSeq;
    for (uint64_t done = 0; done < length; done += kObjectChunk, ++seq) {
        const uint64_t n = std::min<uint64_t>(kObjectChunk, length - done);
        Query insert(Prepare("INSERT INTO object_chunks (object, seq, bytes) VALUES (?, ?, ?)"));
        insert->Bind(1, id).Bind(2, seq);
        if (zero)
            insert->BindZeroBlob(3, static_cast<int64_t>(n));
        else
            insert->BindBlob(3, bytes + done, n);
        const int rc = insert->Step();
        if (rc != SQLITE_DONE)
            return SqlStatus(rc);
    }
    return NOERROR;
}

namespace {
thread_local const std::string *objectMaker = nullptr;
} // namespace

ObjectMaker::ObjectMaker(std::string key) : key_(std::move(key)), previous_(objectMaker) {
    objectMaker = &key_;
}

ObjectMaker::~ObjectMaker() {
    objectMaker = previous_;
}

STATUS Database::ObjectMakerOf(DWORD id, std::string *maker) {
    std::lock_guard<std::mutex> hold(mutex_);
    maker->clear();
    // The table is another process's to make: asked for as it stands.
    Statement query(conn_, "SELECT maker FROM object_makers WHERE object = ?");
    if (!query.Ok())
        return NOERROR;
    query.Bind(1, id);
    const int rc = query.Step();
    if (rc == SQLITE_ROW)
        maker->assign(query.Blob(0));
    return rc == SQLITE_ROW || rc == SQLITE_DONE ? STATUS(NOERROR) : SqlStatus(rc);
}

STATUS Database::RecordMakerLocked(DWORD id) {
    if (objectMaker == nullptr || objectMaker->empty())
        return NOERROR;
    int rc = Exec(conn_, kObjectMakerSchema);
    if (rc == SQLITE_OK) {
        Query insert(Prepare("INSERT OR REPLACE INTO object_makers (object, maker) VALUES (?, ?)"));
        insert->Bind(1, id).BindBlob(2, objectMaker->data(), objectMaker->size());
        rc = insert->Step();
    }
    return rc == SQLITE_OK || rc == SQLITE_DONE ? STATUS(NOERROR) : SqlStatus(rc);
}

STATUS Database::InsertObjectLocked(WORD objectClass, WORD privileges, const char *bytes, uint64_t length,
                                    DWORD *id) {
    const uint64_t first = std::min<uint64_t>(length, kObjectChunk);
    Query insert(Prepare("INSERT INTO objects (class, privileges, bytes) VALUES (?, ?, ?)"));
    insert->Bind(1, objectClass).Bind(2, privileges);
    if (bytes == nullptr)
        insert->BindZeroBlob(3, static_cast<int64_t>(first));
    else
        insert->BindBlob(3, bytes, first);
    const int rc = insert->Step();
    if (rc != SQLITE_DONE)
        return SqlStatus(rc);
    const int64_t rowid = sqlite3_last_insert_rowid(conn_);
    if (rowid <= 0 || rowid > 0xFFFFFFFFLL)
        return ERR_FILE_CORRUPT;
    *id = static_cast<DWORD>(rowid);
    if (const STATUS status = RecordMakerLocked(*id))
        return status;
    return InsertChunksLocked(*id, 1, bytes == nullptr ? nullptr : bytes + first, length - first,
                              bytes == nullptr);
}

STATUS Database::AllocObject(DWORD size, WORD objectClass, WORD privileges, DWORD *id) {
    std::lock_guard<std::mutex> hold(mutex_);
    STATUS status = Begin(false);
    if (status != NOERROR)
        return status;
    status = InsertObjectLocked(objectClass, privileges, nullptr, size, id);
    if (status != NOERROR) {
        Rollback();
        return status;
    }
    return Commit();
}

namespace {

// Objects that open handles hold (Database::HoldObject), by file and ID,
// and whether a note let go of one while it was held (it is then freed,
// unless a stored note names it, when the last holder lets go).
struct HeldObjects {
    std::mutex mutex;
    struct Holding {
        std::map<DBHANDLE, int> holders; // each holder's holds
        bool released = false;
    };
    std::map<std::tuple<uint64_t, uint64_t, DWORD>, Holding> objects;
};

HeldObjects &HeldObjectsOfProcess() {
    static HeldObjects *held = new HeldObjects; // lives until the process ends
    return *held;
}

} // namespace

void Database::HoldObject(DWORD id, DBHANDLE holder) {
    if (!damageKey_)
        return;
    HeldObjects &held = HeldObjectsOfProcess();
    std::lock_guard<std::mutex> hold(held.mutex);
    ++held.objects[{damageKey_->device, damageKey_->inode, id}].holders[holder];
}

bool Database::HeldBy(DWORD id, DBHANDLE holder) {
    if (!damageKey_)
        return false;
    HeldObjects &held = HeldObjectsOfProcess();
    std::lock_guard<std::mutex> hold(held.mutex);
    auto found = held.objects.find({damageKey_->device, damageKey_->inode, id});
    return found != held.objects.end() && found->second.holders.count(holder) > 0;
}

void Database::LetGoObject(DWORD id, DBHANDLE holder) {
    if (!damageKey_)
        return;
    {
        HeldObjects &held = HeldObjectsOfProcess();
        std::lock_guard<std::mutex> hold(held.mutex);
        auto found = held.objects.find({damageKey_->device, damageKey_->inode, id});
        if (found == held.objects.end())
            return;
        std::map<DBHANDLE, int> &holders = found->second.holders;
        auto own = holders.find(holder);
        if (own == holders.end())
            own = holders.begin(); // one of another holder's, judged as a free
        if (--own->second == 0)
            holders.erase(own);
        if (!holders.empty())
            return;
        const bool released = found->second.released;
        held.objects.erase(found);
        if (!released)
            return;
    }
    FreeObjectUnlessNamed(id); // an object already gone is no failure
}

STATUS Database::FreeObjectLocked(DWORD id, bool unlessNamed) {
    if (unlessNamed && damageKey_) {
        // An open holder keeps the object; the last one to let go frees it.
        HeldObjects &held = HeldObjectsOfProcess();
        std::lock_guard<std::mutex> hold(held.mutex);
        auto found = held.objects.find({damageKey_->device, damageKey_->inode, id});
        if (found != held.objects.end()) {
            found->second.released = true;
            return NOERROR;
        }
    }
    if (unlessNamed) {
        // An object item's value (after its type word) starts with the
        // object's descriptor.
        Query named(Prepare("SELECT 1 FROM items WHERE type = ? AND substr(value, ?, 4) = ? LIMIT 1"));
        named->Bind(1, DATATYPE_OBJECT).Bind(2, static_cast<int64_t>(offsetof(OBJECT_DESCRIPTOR, RRV) + 1));
        named->BindBlob(3, &id, sizeof id);
        const int rc = named->Step();
        if (rc == SQLITE_ROW)
            return NOERROR;
        if (rc != SQLITE_DONE)
            return SqlStatus(rc);
    }
    int rc = SQLITE_DONE;
    if (chunkTable_) {
        Query chunks(Prepare("DELETE FROM object_chunks WHERE object = ?"));
        chunks->Bind(1, id);
        rc = chunks->Step();
    }
    if (rc == SQLITE_DONE && extentTables_) {
        {
            Query extents(Prepare("SELECT at, length FROM object_extents WHERE object = ?"));
            extents->Bind(1, id);
            while ((rc = extents->Step()) == SQLITE_ROW)
                releasedExtents_.emplace_back(extents->Int(0), extents->Int(1));
        }
        if (rc == SQLITE_DONE) {
            Query erase(Prepare("DELETE FROM object_extents WHERE object = ?"));
            erase->Bind(1, id);
            rc = erase->Step();
        }
    }
    if (rc != SQLITE_DONE)
        return SqlStatus(rc);
    {
        Statement maker(conn_, "DELETE FROM object_makers WHERE object = ?");
        if (maker.Ok()) {
            maker.Bind(1, id);
            if ((rc = maker.Step()) != SQLITE_DONE)
                return SqlStatus(rc);
        }
    }
    Query erase(Prepare("DELETE FROM objects WHERE id = ?"));
    erase->Bind(1, id);
    rc = erase->Step();
    if (rc != SQLITE_DONE)
        return SqlStatus(rc);
    return sqlite3_changes(conn_) != 0 ? NOERROR : ERR_OBJECT_NOT_FOUND;
}

STATUS Database::FreeObject(DWORD id) {
    std::lock_guard<std::mutex> hold(mutex_);
    STATUS status = Begin(false);
    if (status == NOERROR && (status = FreeObjectLocked(id, false)) != NOERROR)
        Rollback();
    return status != NOERROR ? status : Commit();
}

STATUS Database::FreeObjectUnlessNamed(DWORD id) {
    std::lock_guard<std::mutex> hold(mutex_);
    STATUS status = Begin(false);
    if (status == NOERROR && (status = FreeObjectLocked(id, true)) != NOERROR)
        Rollback();
    return status != NOERROR ? status : Commit();
}

STATUS Database::ObjectInfo(DWORD id, DWORD *size, WORD *objectClass, WORD *privileges) {
    std::lock_guard<std::mutex> hold(mutex_);
    std::vector<ObjectSegment> segments;
    const STATUS status = ObjectSegmentsLocked(id, &segments, objectClass, privileges);
    if (status != NOERROR)
        return status;
    const uint64_t total = SegmentsSize(segments);
    if (total > 0xFFFFFFFFull)
        return ERR_FILE_CORRUPT;
    if (size)
        *size = static_cast<DWORD>(total);
    return NOERROR;
}

STATUS Database::TransferLocked(DWORD id, std::vector<ObjectSegment> &segments, uint64_t offset,
                                uint64_t length, char *bytes, bool write) {
    uint64_t start = 0;
    for (auto &segment : segments) {
        const uint64_t end = start + static_cast<uint64_t>(segment.length);
        if (length != 0 && offset < end) {
            const uint64_t from = offset - start;
            const uint64_t n = std::min<uint64_t>(length, end - offset);
            if (segment.kind == SegmentKind::kExtent) {
                const STATUS status = write ? RewriteExtentLocked(id, segment, from, bytes, n)
                                            : ReadExtentLocked(id, segment, from, n, bytes);
                if (status != NOERROR)
                    return status;
            } else {
                sqlite3_blob *blob = nullptr;
                int rc = sqlite3_blob_open(conn_, "main",
                                           segment.kind == SegmentKind::kChunk ? "object_chunks" : "objects",
                                           "bytes", segment.rowid, write ? 1 : 0, &blob);
                if (rc == SQLITE_OK)
                    rc = write ? sqlite3_blob_write(blob, bytes, static_cast<int>(n), static_cast<int>(from))
                               : sqlite3_blob_read(blob, bytes, static_cast<int>(n), static_cast<int>(from));
                if (blob) {
                    const int closed = sqlite3_blob_close(blob);
                    if (rc == SQLITE_OK)
                        rc = closed;
                }
                if (rc != SQLITE_OK)
                    return SqlStatus(rc);
            }
            offset += n;
            length -= n;
            bytes += n;
        }
        start = end;
    }
    return length == 0 ? NOERROR : ERR_OBJECT_RANGE;
}

STATUS Database::ReadObject(DWORD id, DWORD offset, DWORD length, void *out) {
    std::lock_guard<std::mutex> hold(mutex_);
    std::vector<ObjectSegment> segments;
    STATUS status = ObjectSegmentsLocked(id, &segments, nullptr, nullptr);
    if (status != NOERROR)
        return status;
    const uint64_t size = SegmentsSize(segments);
    if (offset > size || length > size - offset)
        return ERR_OBJECT_RANGE;
    return TransferLocked(id, segments, offset, length, static_cast<char *>(out), false);
}

STATUS Database::WriteObject(DWORD id, DWORD offset, DWORD length, const void *in) {
    std::lock_guard<std::mutex> hold(mutex_);
    std::vector<ObjectSegment> segments;
    STATUS status = ObjectSegmentsLocked(id, &segments, nullptr, nullptr);
    if (status != NOERROR)
        return status;
    const uint64_t size = SegmentsSize(segments);
    if (offset > size || length > size - offset)
        return ERR_OBJECT_RANGE;
    if (length == 0)
        return NOERROR;
    status = Begin(false);
    if (status != NOERROR)
        return status;
    status =
        TransferLocked(id, segments, offset, length, const_cast<char *>(static_cast<const char *>(in)), true);
    if (status != NOERROR) {
        Rollback();
        return status;
    }
    return Commit();
}

STATUS Database::ReplaceSmallObject(DWORD id, const void *bytes, DWORD length) {
    if (length > kObjectChunk)
        return ERR_OBJECT_RANGE;
    std::lock_guard<std::mutex> hold(mutex_);
    std::vector<ObjectSegment> segments;
    STATUS status = ObjectSegmentsLocked(id, &segments, nullptr, nullptr);
    if (status != NOERROR)
        return status;
    if (segments.size() != 1)
        return ERR_OBJECT_RANGE;
    if ((status = Begin(false)) != NOERROR)
        return status;
    Query update(Prepare("UPDATE objects SET bytes = ? WHERE id = ?"));
    update->BindBlob(1, bytes, length).Bind(2, id);
    status = SqlStatus(update->Step());
    if (status != NOERROR) {
        Rollback();
        return status;
    }
    return Commit();
}

STATUS Database::ReadWholeObject(DWORD id, ObjectData *object) {
    std::lock_guard<std::mutex> hold(mutex_);
    std::vector<ObjectSegment> segments;
    STATUS status = ObjectSegmentsLocked(id, &segments, &object->objectClass, &object->privileges);
    if (status != NOERROR)
        return status;
    object->bytes.resize(SegmentsSize(segments));
    return TransferLocked(id, segments, 0, object->bytes.size(), object->bytes.data(), false);
}

STATUS Database::AddObjectStream(WORD objectClass, WORD privileges, const ObjectSource &source, DWORD *id,
                                 uint64_t *size) {
    std::lock_guard<std::mutex> hold(mutex_);
    *size = 0;
    STATUS status = Begin(false);
    if (status != NOERROR)
        return status;
    std::string chunk;
    int64_t seq = 0;
    for (;;) {
        chunk.clear();
        status = source(&chunk);
        if (status != NOERROR || (chunk.empty() && seq != 0))
            break;
        if (*size + chunk.size() > 0xFFFFFFFFull) {
            status = ERR_ATTACH_TOO_LARGE;
            break;
        }
        // The first chunk is the object's row; the others go to the object
        // file, each written once, not through the database's pages and log.
        status = seq == 0 ? InsertObjectLocked(objectClass, privileges, chunk.data(), chunk.size(), id)
                          : AppendExtentLocked(*id, seq, chunk.data(), chunk.size());
        if (status != NOERROR)
            break;
        *size += chunk.size();
        ++seq;
        if (chunk.empty())
            break;
    }
    if (status != NOERROR) {
        Rollback();
        return status;
    }
    return CommitNewObjectLocked();
}

STATUS Database::CommitNewObjectLocked() {
    // The new object is no note's yet: its bytes are synced with the next
    // commit, which the store of the note naming it is.
    deferObjectSync_ = true;
    const STATUS status = Commit();
    deferObjectSync_ = false;
    return status;
}

STATUS Database::AddObjectFromFile(WORD objectClass, WORD privileges, int fd, DWORD *id, uint64_t *size) {
    std::lock_guard<std::mutex> hold(mutex_);
    *size = 0;
    STATUS status = Begin(false);
    if (status != NOERROR)
        return status;
    std::string first(kObjectChunk, '\0');
    size_t got = 0;
    if (!CopyBetweenFiles(fd, nullptr, -1, nullptr, first.data(), first.size(), &got))
        status = ERR_ATTACH_SOURCE;
    first.resize(got);
    if (status == NOERROR)
        status = InsertObjectLocked(objectClass, privileges, first.data(), first.size(), id);
    *size = got;
    // The further chunks go to the object file, each with its sum.
    for (int64_t seq = 1; status == NOERROR && got == kObjectChunk; ++seq) {
        const off_t start = ::lseek(fd, 0, SEEK_CUR);
        if (start < 0 || !CopyBetweenFiles(fd, nullptr, -1, nullptr, first.data(), kObjectChunk, &got)) {
            status = ERR_ATTACH_SOURCE;
            break;
        }
        if (got == 0)
            break;
        if (*size + got > 0xFFFFFFFFull) {
            status = ERR_ATTACH_TOO_LARGE;
            break;
        }
        status = AppendExtentLocked(*id, seq, first.data(), got, fd, start);
        *size += got;
    }
    if (status != NOERROR) {
        Rollback();
        return status;
    }
    return CommitNewObjectLocked();
}

STATUS Database::CopyObjectToFile(DWORD id, int fd) {
    return StreamObject(id, fd, [fd](const char *bytes, size_t length) -> STATUS {
        return CopyBetweenFiles(-1, nullptr, fd, nullptr, const_cast<char *>(bytes), length, nullptr)
                   ? NOERROR
                   : ERR_ATTACH_TARGET;
    });
}

STATUS Database::ReadObjectStream(DWORD id, const ObjectSink &sink) {
    return StreamObject(id, -1, sink);
}

STATUS Database::StreamObject(DWORD id, int fd, const ObjectSink &sink) {
    std::lock_guard<std::mutex> hold(mutex_);
    // One read transaction: every chunk comes from the same version.
    if (Run("BEGIN") != SQLITE_DONE)
        return ERR_DB_BUSY;
    std::vector<ObjectSegment> segments;
    STATUS status = ObjectSegmentsLocked(id, &segments, nullptr, nullptr);
    std::string buffer;
    uint64_t offset = 0;
    for (size_t i = 0; status == NOERROR && i < segments.size(); ++i) {
        // An extent (at most one chunk) is read and checked whole before
        // any of its bytes is handed on; to fd it then goes file to file,
        // by the kernel.
        int source = -1;
        if (fd >= 0 && segments[i].kind == SegmentKind::kExtent &&
            (status = ObjectFileLocked(&source)) == NOERROR) {
            const size_t length = static_cast<size_t>(segments[i].length);
            buffer.resize(length);
            status = ReadExtentLocked(id, segments[i], 0, length, buffer.data());
            int64_t readAt = segments[i].at;
            size_t got = 0;
            if (status == NOERROR &&
                !CopyBetweenFiles(source, &readAt, fd, nullptr, buffer.data(), length, &got))
                status = ERR_ATTACH_TARGET;
            else if (status == NOERROR && got != length)
                status = ERR_FILE_CORRUPT; // the object file is shorter than its rows say
            offset += static_cast<uint64_t>(length);
            continue;
        }
        for (int64_t done = 0; status == NOERROR && done < segments[i].length;) {
            const int64_t n = std::min<int64_t>(kObjectChunk, segments[i].length - done);
            buffer.resize(static_cast<size_t>(n));
            status = TransferLocked(id, segments, offset, static_cast<uint64_t>(n), buffer.data(), false);
            if (status == NOERROR)
                status = sink(buffer.data(), buffer.size());
            done += n;
            offset += static_cast<uint64_t>(n);
        }
    }
    Run("COMMIT");
    return status;
}

std::string ObjectFilePath(const std::string &databasePath) {
    return databasePath + kObjectFileSuffix;
}

namespace {

// The object files of a copy being filled (main, the source attached):
// the source's to read (-1 when it has none) and the copy's to write, its
// tables made; closed at the end.
struct CopyFiles {
    int from = -1, to = -1;
    ~CopyFiles() {
        if (from >= 0)
            ::close(from);
        if (to >= 0)
            ::close(to);
    }
    STATUS Open(sqlite3 *conn, const std::string &sourcePath) {
        const char *target = sqlite3_db_filename(conn, "main");
        if (target == nullptr || *target == '\0')
            return ERR_FILE_IO;
        const int rc = Exec(conn, kObjectExtentSchema);
        if (rc != SQLITE_OK)
            return SqlStatus(rc);
        from = ::open((sourcePath + kObjectFileSuffix).c_str(), O_RDONLY | O_CLOEXEC);
        to = OpenObjectFile(target);
        return to < 0 ? ERR_FILE_IO : NOERROR;
    }
};

} // namespace

STATUS CopyApartValues(sqlite3 *conn, const std::string &sourcePath) {
    std::vector<std::string> references;
    {
        Statement rows(conn, "SELECT value FROM main.items WHERE (flags & 65536) != 0");
        int rc;
        while ((rc = rows.Step()) == SQLITE_ROW)
            references.emplace_back(rows.Blob(0));
        if (rc != SQLITE_DONE)
            return SqlStatus(rc);
    }
    if (references.empty())
        return NOERROR;
    CopyFiles fds;
    if (const STATUS status = fds.Open(conn, sourcePath))
        return status;
    // Each value keeps its place, so the references (and the rows'
    // checksums over them) stay true; the copy's object file has holes
    // where the source's other bytes lie.
    int64_t end = 0;
    std::string buffer;
    STATUS status = NOERROR;
    for (const std::string &reference : references) {
        ApartReference ref;
        if (!DecodeApart(reference, &ref) || fds.from < 0)
            return ERR_FILE_CORRUPT;
        buffer.resize(ref.length);
        if (!ReadAllAt(fds.from, buffer.data(), buffer.size(), ref.at) ||
            !ApartCrcMatches(ref, buffer.data(), buffer.size()))
            return ERR_FILE_CORRUPT;
        if (!WriteAllAt(fds.to, buffer.data(), buffer.size(), ref.at))
            return ERR_FILE_IO;
        end = std::max<int64_t>(end, ref.at + ref.length);
    }
    Statement update(conn, "UPDATE main.object_space SET next = max(next, ?) WHERE id = 1");
    update.Bind(1, end);
    if ((status = SqlStatus(update.Step())) != NOERROR)
        return status;
    return ::fdatasync(fds.to) == 0 ? NOERROR : ERR_FILE_IO;
}

STATUS CopyObjectExtents(sqlite3 *conn, const std::string &sourcePath, const std::set<DWORD> &objects) {
    if (objects.empty() || !Statement(conn, "SELECT 1 FROM source.object_extents LIMIT 0").Ok())
        return NOERROR;
    CopyFiles fds;
    if (const STATUS status = fds.Open(conn, sourcePath))
        return status;
    int64_t next = 0;
    {
        Statement query(conn, "SELECT next FROM main.object_space WHERE id = 1");
        if (const STATUS status = query.NextRow(ERR_FILE_CORRUPT))
            return status;
        next = query.Int(0);
    }
    // Each extent is checked against its sum before it is copied; one
    // written before sums (a source older than version 4, whose rows may
    // have none) takes the sum of its bytes as they are read.
    int64_t version = 0;
    int rc = ReadPragma(conn, "PRAGMA source.user_version", &version);
    if (rc != SQLITE_OK)
        return SqlStatus(rc);
    const bool sums = Statement(conn, "SELECT crc FROM source.object_extents LIMIT 0").Ok();
    std::string buffer;
    STATUS status = NOERROR;
    for (auto it = objects.begin(); status == NOERROR && it != objects.end(); ++it) {
        Statement extents(conn,
                          sums ? "SELECT seq, at, length, crc FROM source.object_extents WHERE object = ? "
                                 "ORDER BY seq"
                               : "SELECT seq, at, length, NULL FROM source.object_extents WHERE object = ? "
                                 "ORDER BY seq");
        extents.Bind(1, *it);
        while (status == NOERROR && (rc = extents.Step()) == SQLITE_ROW) {
            buffer.resize(static_cast<size_t>(extents.Int(2)));
            if (fds.from < 0 || !ReadAllAt(fds.from, buffer.data(), buffer.size(), extents.Int(1)))
                status = ERR_FILE_CORRUPT;
            // The copy keeps the row's sum; an extent without one (a file
            // made before sums) gets one of its bytes as they are.
            const int64_t crc = extents.IsNull(3) ? ExtentCrc(buffer.data(), buffer.size()) : extents.Int(3);
            if (status == NOERROR &&
                (extents.IsNull(3) ? version >= kExtentSumsVersion
                                   : !ExtentCrcMatches(crc, buffer.data(), buffer.size())))
                status = ERR_FILE_CORRUPT;
            if (status == NOERROR && !WriteAllAt(fds.to, buffer.data(), buffer.size(), next))
                status = ERR_FILE_IO;
            if (status != NOERROR)
                break;
            Statement insert(
                conn,
                "INSERT INTO main.object_extents (object, seq, at, length, crc) VALUES (?, ?, ?, ?, ?)");
            insert.Bind(1, *it).Bind(2, extents.Int(0)).Bind(3, next).Bind(4, extents.Int(2));
            insert.Bind(5, crc);
            status = SqlStatus(insert.Step());
            next += extents.Int(2);
        }
        if (status == NOERROR && rc != SQLITE_DONE)
            status = SqlStatus(rc);
    }
    if (status == NOERROR) {
        Statement update(conn, "UPDATE main.object_space SET next = ? WHERE id = 1");
        update.Bind(1, next);
        status = SqlStatus(update.Step());
    }
    if (status == NOERROR && ::fdatasync(fds.to) != 0)
        status = ERR_FILE_IO;
    return status;
}

} // namespace folio::storage
