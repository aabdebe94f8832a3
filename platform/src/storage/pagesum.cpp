// Checksums of the pages of database files (storage/pagesum.h).
#include "storage/pagesum.h"

#include <zlib.h>

#include <cstddef>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

namespace folio::storage {

namespace {

// A file control that only this layer answers: whether the file's pages
// are checked (an int, 1 or 0).
constexpr int kFcntlPagesChecked = 0x46504331;

// Header bytes SQLite reads before it knows anything else of a file.
constexpr int kHeaderBytes = 100;
constexpr int kReservedField = 20;
constexpr char kHeaderMagic[] = "SQLite format 3"; // 16 bytes with its NUL

sqlite3_vfs *g_system = nullptr; // the default VFS this one wraps
sqlite3_vfs g_vfs;

thread_local int t_checkNewFiles = 0;

// A file as this layer keeps it: the system's file follows in memory.
struct PageFile {
    sqlite3_file base;
    sqlite3_file *real;
    // The database file whose setting the pages follow: this file for a
    // database, the database's for its write-ahead log, null for journals
    // and temporary files (passed through).
    PageFile *database;
    bool checked; // a database file's pages carry sums
};
static_assert(sizeof(PageFile) % 8 == 0, "the system's file follows, aligned");

PageFile *Of(sqlite3_file *file) {
    return reinterpret_cast<PageFile *>(file);
}

sqlite3_file *Real(sqlite3_file *file) {
    return Of(file)->real;
}

// Only whole pages carry sums: SQLite moves pages of a power of two from
// 512 to 65,536 bytes, and everything else (headers, log frame headers,
// journals) in other sizes.
bool IsPage(int amount) {
    return amount >= 512 && amount <= 65536 && (amount & (amount - 1)) == 0;
}

bool IsFirstPage(const void *data, int amount) {
    return amount >= kHeaderBytes && std::memcmp(data, kHeaderMagic, sizeof kHeaderMagic) == 0;
}

bool CarriesSums(const void *page) {
    return static_cast<const unsigned char *>(page)[kReservedField] == kPageChecksumBytes;
}

// Two independent sums of the page without its reserved bytes: a CRC-32
// and an Adler-32, little-endian. A page of zeros fails both.
void Sums(const unsigned char *page, int amount, unsigned char out[kPageChecksumBytes]) {
    const uInt length = static_cast<uInt>(amount - kPageChecksumBytes);
    const uLong crc = crc32(crc32(0L, Z_NULL, 0), page, length);
    const uLong adler = adler32(adler32(0L, Z_NULL, 0), page, length);
    for (int i = 0; i < 4; ++i) {
        out[i] = static_cast<unsigned char>(crc >> (8 * i));
        out[4 + i] = static_cast<unsigned char>(adler >> (8 * i));
    }
}

bool SumsMatch(const void *data, int amount) {
    const auto *page = static_cast<const unsigned char *>(data);
    unsigned char sums[kPageChecksumBytes];
    Sums(page, amount, sums);
    return std::memcmp(sums, page + amount - kPageChecksumBytes, kPageChecksumBytes) == 0;
}

// A page read from the database file. The first page (the header) also
// says whether the file carries sums; it is checked under both the setting
// it was read under and the one it tells, so a damaged header field can
// neither switch checking off nor on unnoticed.
int PageArrived(PageFile *database, const void *data, int amount, sqlite3_int64 offset) {
    bool checked = database->checked;
    const bool first = offset == 0 && IsFirstPage(data, amount);
    if (first)
        checked = checked || CarriesSums(data);
    if (checked && !SumsMatch(data, amount))
        return SQLITE_CORRUPT;
    if (first)
        database->checked = CarriesSums(data);
    return SQLITE_OK;
}

// ---- The file's methods: every one but reads and writes passes through ----

int Close(sqlite3_file *file) {
    return Real(file)->pMethods->xClose(Real(file));
}

// Pages are summed and checked where they lie in the database file. Pages
// in the write-ahead log keep the bytes SQLite gave them: SQLite's own
// checksum of each log frame covers them as they are, and is what it checks
// when it recovers a log left by a process that died; sums written into a
// frame's page would make that frame, and every later one, invalid. The
// sums are made as the checkpoint copies the pages into the file.
int Read(sqlite3_file *file, void *data, int amount, sqlite3_int64 offset) {
    PageFile *p = Of(file);
    int rc = p->real->pMethods->xRead(p->real, data, amount, offset);
    // A short read answers zeros past the end of the file: not a page.
    if (rc != SQLITE_OK || p->database == nullptr || !IsPage(amount))
        return rc;
    if (p->database == p)
        return PageArrived(p, data, amount, offset);
    // A header in the log of a file that gained reserved bytes (a
    // compaction rewrote every page into the log): the file's pages carry
    // sums from then on.
    if (IsFirstPage(data, amount) && CarriesSums(data))
        p->database->checked = true;
    return SQLITE_OK;
}

int Write(sqlite3_file *file, const void *data, int amount, sqlite3_int64 offset) {
    PageFile *p = Of(file);
    if (p->database == p && IsPage(amount)) {
        // A checkpoint copies the log's header first, when it holds one.
        if (offset == 0 && IsFirstPage(data, amount))
            p->checked = CarriesSums(data);
        if (p->checked) {
            // The caller's page stays as it is: the sums go into a copy, on
            // the stack for the pages of this layer's files. (Not a buffer
            // kept per thread: a database closed as the process ends writes
            // its last checkpoint after such buffers are gone.)
            unsigned char local[4096];
            std::unique_ptr<unsigned char[]> large;
            unsigned char *copy = local;
            if (size_t(amount) > sizeof local) {
                large.reset(new (std::nothrow) unsigned char[size_t(amount)]);
                if (!large)
                    return SQLITE_IOERR_NOMEM;
                copy = large.get();
            }
            std::memcpy(copy, data, size_t(amount));
            Sums(copy, amount, copy + amount - kPageChecksumBytes);
            return p->real->pMethods->xWrite(p->real, copy, amount, offset);
        }
    }
    return p->real->pMethods->xWrite(p->real, data, amount, offset);
}

int Truncate(sqlite3_file *file, sqlite3_int64 size) {
    return Real(file)->pMethods->xTruncate(Real(file), size);
}

int Sync(sqlite3_file *file, int flags) {
    return Real(file)->pMethods->xSync(Real(file), flags);
}

int FileSize(sqlite3_file *file, sqlite3_int64 *size) {
    return Real(file)->pMethods->xFileSize(Real(file), size);
}

int Lock(sqlite3_file *file, int level) {
    return Real(file)->pMethods->xLock(Real(file), level);
}

int Unlock(sqlite3_file *file, int level) {
    return Real(file)->pMethods->xUnlock(Real(file), level);
}

int CheckReservedLock(sqlite3_file *file, int *out) {
    return Real(file)->pMethods->xCheckReservedLock(Real(file), out);
}

// Whether the header in the file says its pages carry sums; false for a
// file too short to have one.
bool HeaderCarriesSums(sqlite3_file *real, bool *present) {
    unsigned char header[kHeaderBytes];
    *present = real->pMethods->xRead(real, header, kHeaderBytes, 0) == SQLITE_OK &&
               IsFirstPage(header, kHeaderBytes);
    return *present && CarriesSums(header);
}

int FileControl(sqlite3_file *file, int op, void *arg) {
    PageFile *p = Of(file);
    if (op == kFcntlPagesChecked) {
        *static_cast<int *>(arg) = p->database != nullptr && p->database->checked;
        return SQLITE_OK;
    }
    if (op == SQLITE_FCNTL_CKPT_START && p->database == p) {
        // A connection that read nothing since another process's compaction
        // gave the file its reserved bytes still knows the file as it was;
        // what it copies in must follow the header as it is now.
        bool present = false;
        const bool checked = HeaderCarriesSums(p->real, &present);
        if (present)
            p->checked = checked;
    }
    return p->real->pMethods->xFileControl(p->real, op, arg);
}

int SectorSize(sqlite3_file *file) {
    return Real(file)->pMethods->xSectorSize(Real(file));
}

int DeviceCharacteristics(sqlite3_file *file) {
    return Real(file)->pMethods->xDeviceCharacteristics(Real(file));
}

int ShmMap(sqlite3_file *file, int region, int size, int extend, void volatile **out) {
    sqlite3_file *real = Real(file);
    return real->pMethods->iVersion >= 2 ? real->pMethods->xShmMap(real, region, size, extend, out)
                                         : SQLITE_IOERR;
}

int ShmLock(sqlite3_file *file, int offset, int n, int flags) {
    sqlite3_file *real = Real(file);
    return real->pMethods->iVersion >= 2 ? real->pMethods->xShmLock(real, offset, n, flags) : SQLITE_IOERR;
}

void ShmBarrier(sqlite3_file *file) {
    sqlite3_file *real = Real(file);
    if (real->pMethods->iVersion >= 2)
        real->pMethods->xShmBarrier(real);
}

int ShmUnmap(sqlite3_file *file, int deleteFlag) {
    sqlite3_file *real = Real(file);
    return real->pMethods->iVersion >= 2 ? real->pMethods->xShmUnmap(real, deleteFlag) : SQLITE_OK;
}

// Mapped pages are checked as read pages are; a page that fails is given
// back and answers damage.
int Fetch(sqlite3_file *file, sqlite3_int64 offset, int amount, void **out) {
    PageFile *p = Of(file);
    *out = nullptr;
    if (p->real->pMethods->iVersion < 3)
        return SQLITE_OK; // no mapping: SQLite reads instead
    int rc = p->real->pMethods->xFetch(p->real, offset, amount, out);
    if (rc == SQLITE_OK && *out != nullptr && p->database == p && IsPage(amount)) {
        rc = PageArrived(p, *out, amount, offset);
        if (rc != SQLITE_OK) {
            p->real->pMethods->xUnfetch(p->real, offset, *out);
            *out = nullptr;
        }
    }
    return rc;
}

int Unfetch(sqlite3_file *file, sqlite3_int64 offset, void *page) {
    sqlite3_file *real = Real(file);
    return real->pMethods->iVersion >= 3 ? real->pMethods->xUnfetch(real, offset, page) : SQLITE_OK;
}

const sqlite3_io_methods kMethods = {
    3,
    Close,
    Read,
    Write,
    Truncate,
    Sync,
    FileSize,
    Lock,
    Unlock,
    CheckReservedLock,
    FileControl,
    SectorSize,
    DeviceCharacteristics,
    ShmMap,
    ShmLock,
    ShmBarrier,
    ShmUnmap,
    Fetch,
    Unfetch,
};

// Whether a database file just opened carries sums: its header says so,
// or, for a new empty file, the thread asked for them.
bool OpenedChecked(sqlite3_file *real) {
    bool present = false;
    const bool checked = HeaderCarriesSums(real, &present);
    sqlite3_int64 size = -1;
    if (present || real->pMethods->xFileSize(real, &size) != SQLITE_OK || size != 0)
        return checked;
    return t_checkNewFiles > 0;
}

int Open(sqlite3_vfs *, sqlite3_filename name, sqlite3_file *file, int flags, int *outFlags) {
    PageFile *p = Of(file);
    std::memset(p, 0, sizeof *p);
    p->real = reinterpret_cast<sqlite3_file *>(p + 1);
    const int rc = g_system->xOpen(g_system, name, p->real, flags, outFlags);
    if (rc != SQLITE_OK || p->real->pMethods == nullptr) {
        // SQLite closes nothing that failed to open.
        if (p->real->pMethods != nullptr)
            p->real->pMethods->xClose(p->real);
        p->base.pMethods = nullptr;
        return rc != SQLITE_OK ? rc : SQLITE_CANTOPEN;
    }
    p->base.pMethods = &kMethods;
    if (flags & SQLITE_OPEN_MAIN_DB) {
        p->database = p;
        p->checked = OpenedChecked(p->real);
    } else if ((flags & SQLITE_OPEN_WAL) && name != nullptr) {
        // The log's database was opened through this layer too.
        p->database = Of(sqlite3_database_file_object(name));
    }
    return SQLITE_OK;
}

// ---- The rest of the VFS is the system's ----------------------------------

int Delete(sqlite3_vfs *, const char *name, int syncDir) {
    return g_system->xDelete(g_system, name, syncDir);
}
int Access(sqlite3_vfs *, const char *name, int flags, int *out) {
    return g_system->xAccess(g_system, name, flags, out);
}
int FullPathname(sqlite3_vfs *, const char *name, int size, char *out) {
    return g_system->xFullPathname(g_system, name, size, out);
}
void *DlOpen(sqlite3_vfs *, const char *name) {
    return g_system->xDlOpen(g_system, name);
}
void DlError(sqlite3_vfs *, int size, char *out) {
    g_system->xDlError(g_system, size, out);
}
void (*DlSym(sqlite3_vfs *, void *handle, const char *symbol))(void) {
    return g_system->xDlSym(g_system, handle, symbol);
}
void DlClose(sqlite3_vfs *, void *handle) {
    g_system->xDlClose(g_system, handle);
}
int Randomness(sqlite3_vfs *, int size, char *out) {
    return g_system->xRandomness(g_system, size, out);
}
int Sleep(sqlite3_vfs *, int micros) {
    return g_system->xSleep(g_system, micros);
}
int CurrentTime(sqlite3_vfs *, double *out) {
    return g_system->xCurrentTime(g_system, out);
}
int GetLastError(sqlite3_vfs *, int size, char *out) {
    return g_system->xGetLastError ? g_system->xGetLastError(g_system, size, out) : 0;
}
int CurrentTimeInt64(sqlite3_vfs *, sqlite3_int64 *out) {
    return g_system->xCurrentTimeInt64(g_system, out);
}
int SetSystemCall(sqlite3_vfs *, const char *name, sqlite3_syscall_ptr call) {
    return g_system->xSetSystemCall(g_system, name, call);
}
sqlite3_syscall_ptr GetSystemCall(sqlite3_vfs *, const char *name) {
    return g_system->xGetSystemCall(g_system, name);
}
const char *NextSystemCall(sqlite3_vfs *, const char *name) {
    return g_system->xNextSystemCall(g_system, name);
}

} // namespace

void RegisterPageChecksums() {
    static std::once_flag once;
    std::call_once(once, [] {
        g_system = sqlite3_vfs_find(nullptr);
        if (g_system == nullptr)
            return;
        g_vfs.iVersion = g_system->iVersion < 3 ? g_system->iVersion : 3;
        g_vfs.szOsFile = static_cast<int>(sizeof(PageFile)) + g_system->szOsFile;
        g_vfs.mxPathname = g_system->mxPathname;
        g_vfs.zName = "folio-pages";
        g_vfs.xOpen = Open;
        g_vfs.xDelete = Delete;
        g_vfs.xAccess = Access;
        g_vfs.xFullPathname = FullPathname;
        g_vfs.xDlOpen = DlOpen;
        g_vfs.xDlError = DlError;
        g_vfs.xDlSym = DlSym;
        g_vfs.xDlClose = DlClose;
        g_vfs.xRandomness = Randomness;
        g_vfs.xSleep = Sleep;
        g_vfs.xCurrentTime = CurrentTime;
        g_vfs.xGetLastError = GetLastError;
        g_vfs.xCurrentTimeInt64 = CurrentTimeInt64;
        g_vfs.xSetSystemCall = SetSystemCall;
        g_vfs.xGetSystemCall = GetSystemCall;
        g_vfs.xNextSystemCall = NextSystemCall;
        sqlite3_vfs_register(&g_vfs, 1);
    });
}

bool PagesChecked(sqlite3 *conn, const char *schema) {
    int checked = 0;
    return sqlite3_file_control(conn, schema, kFcntlPagesChecked, &checked) == SQLITE_OK && checked != 0;
}

ChecksummedNewFiles::ChecksummedNewFiles() {
    ++t_checkNewFiles;
}

ChecksummedNewFiles::~ChecksummedNewFiles() {
    --t_checkNewFiles;
}

} // namespace folio::storage
