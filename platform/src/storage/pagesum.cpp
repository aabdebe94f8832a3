// Checksums of the pages of database files (storage/pagesum.h).
#include "storage/pagesum.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <utility>
#include <vector>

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

// The log record: 20 bytes of the file's header that SQLite keeps free
// (offsets 72 to 91), naming the write-ahead log the file's content goes
// with. Page sums pass over them (they count as zeros), so the record is
// rewritten in place without touching the page around it; it carries a
// CRC-32 of its own instead.
constexpr int kRecordAt = 72;
constexpr int kRecordBytes = 20;
// The record holds a tag, 12 bytes that name the log, and a CRC-32 of the
// 16 bytes before it. Tag VLG2: the log's two salts, then how many of its
// frames checkpoints have copied into the file (little-endian). Tag VLG1
// (written before the count was kept, still read): the log's checkpoint
// sequence and salts.
constexpr unsigned char kTagLog[4] = {'V', 'L', 'G', '2'};        // the log named is the file's
constexpr unsigned char kTagLogNoCount[4] = {'V', 'L', 'G', '1'}; // the same, without the count
constexpr unsigned char kTagNoLog[4] = {'V', 'L', 'G', '0'};      // no log is the file's
constexpr int kRecordNameBytes = 12;
constexpr int kRecordCopiedAt = 8; // in a VLG2 name, after the salts

// The log's header: magic, format, page size, checkpoint sequence, the two
// salts, and a checksum of the 24 bytes before it. Each frame after it: a
// 24-byte header (page number, the file's size in pages on a commit frame,
// the salts, and the running checksum), then the page.
constexpr int kLogHeaderBytes = 32;
constexpr int kLogSequenceAt = 12; // sequence and salts: a VLG1 name
constexpr int kLogSaltsAt = 16;
constexpr int kLogSaltBytes = 8;
constexpr int kFrameHeaderBytes = 24;

// The byte of the log index that every connection of the file holds a
// shared lock on (SQLite's "dead man switch"): free means nobody has the
// file open in log mode.
constexpr off_t kIndexInUseByte = 128;

// A file as this layer keeps it: the system's file follows in memory.
struct PageFile {
    sqlite3_file base;
    sqlite3_file *real;
    // The database file whose setting the pages follow: this file for a
    // database, the database's for its write-ahead log, null for journals
    // and temporary files (passed through).
    PageFile *database;
    dev_t device; // a database file's, for the files open in this process
    ino_t inode;
    bool checked; // a database file's pages carry sums
    bool listed;  // a database file counted among the open ones
    // A checkpoint in progress on a database file: the log it copies from,
    // the last frame it read, and whether a frame's number is past what the
    // record can count.
    bool copying;
    bool copyUncounted;
    uint32_t copiedThrough;
    PageFile *copyLog;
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
// and an Adler-32, little-endian. A page of zeros fails both. In the first
// page the log record counts as zeros.
void Sums(const unsigned char *page, int amount, unsigned char out[kPageChecksumBytes], bool first) {
    static const unsigned char zeros[kRecordBytes] = {};
    const uInt length = static_cast<uInt>(amount - kPageChecksumBytes);
    uLong crc = crc32(0L, Z_NULL, 0);
    uLong adler = adler32(0L, Z_NULL, 0);
    if (first && length >= kRecordAt + kRecordBytes) {
        crc = crc32(crc, page, kRecordAt);
        crc = crc32(crc, zeros, kRecordBytes);
        crc = crc32(crc, page + kRecordAt + kRecordBytes, length - (kRecordAt + kRecordBytes));
        adler = adler32(adler, page, kRecordAt);
        adler = adler32(adler, zeros, kRecordBytes);
        adler = adler32(adler, page + kRecordAt + kRecordBytes, length - (kRecordAt + kRecordBytes));
    } else {
        crc = crc32(crc, page, length);
        adler = adler32(adler, page, length);
    }
    for (int i = 0; i < 4; ++i) {
        out[i] = static_cast<unsigned char>(crc >> (8 * i));
        out[4 + i] = static_cast<unsigned char>(adler >> (8 * i));
    }
}

bool SumsMatch(const void *data, int amount, bool first) {
    const auto *page = static_cast<const unsigned char *>(data);
    unsigned char sums[kPageChecksumBytes];
    Sums(page, amount, sums, first);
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
    if (checked && !SumsMatch(data, amount, offset == 0))
        return SQLITE_CORRUPT;
    if (first)
        database->checked = CarriesSums(data);
    return SQLITE_OK;
}

// ---- The log record ---------------------------------------------------------

enum class Record { kAbsent, kNoLog, kLog, kLogNoCount, kDamaged };

uint32_t Big32(const unsigned char *b) {
    return (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | b[3];
}

uint32_t Little32(const unsigned char *b) {
    return (uint32_t(b[3]) << 24) | (uint32_t(b[2]) << 16) | (uint32_t(b[1]) << 8) | b[0];
}

void PutLittle32(unsigned char *b, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        b[i] = static_cast<unsigned char>(value >> (8 * i));
}

// The VLG2 name of the log whose header is given, with the frames copied.
void LogName(const unsigned char logHeader[kLogHeaderBytes], uint32_t copied,
             unsigned char out[kRecordNameBytes]) {
    std::memcpy(out, logHeader + kLogSaltsAt, kLogSaltBytes);
    PutLittle32(out + kRecordCopiedAt, copied);
}

void MakeRecord(const unsigned char tag[4], const unsigned char *name, unsigned char out[kRecordBytes]) {
    std::memcpy(out, tag, 4);
    if (name != nullptr)
        std::memcpy(out + 4, name, kRecordNameBytes);
    else
        std::memset(out + 4, 0, kRecordNameBytes);
    const uLong crc = crc32(crc32(0L, Z_NULL, 0), out, 16);
    for (int i = 0; i < 4; ++i)
        out[16 + i] = static_cast<unsigned char>(crc >> (8 * i));
}

// What the record holds: nothing (a file written before records, whose
// logs are taken as SQLite finds them), no log, a log (its name in name),
// or bytes that are neither.
Record ReadRecord(const unsigned char bytes[kRecordBytes], unsigned char name[kRecordNameBytes]) {
    static const unsigned char zeros[kRecordBytes] = {};
    if (std::memcmp(bytes, zeros, kRecordBytes) == 0)
        return Record::kAbsent;
    Record record = Record::kNoLog;
    const unsigned char *tag = kTagNoLog;
    if (std::memcmp(bytes, kTagLog, 4) == 0) {
        record = Record::kLog;
        tag = kTagLog;
    } else if (std::memcmp(bytes, kTagLogNoCount, 4) == 0) {
        record = Record::kLogNoCount;
        tag = kTagLogNoCount;
    }
    unsigned char expected[kRecordBytes];
    MakeRecord(tag, bytes + 4, expected);
    if (std::memcmp(bytes, expected, kRecordBytes) != 0)
        return Record::kDamaged;
    if (name != nullptr)
        std::memcpy(name, bytes + 4, kRecordNameBytes);
    return record;
}

// Rewrites the record of an open database file.
int WriteRecord(sqlite3_file *real, const unsigned char tag[4], const unsigned char *name) {
    unsigned char record[kRecordBytes];
    MakeRecord(tag, name, record);
    return real->pMethods->xWrite(real, record, kRecordBytes, kRecordAt);
}

// The record a first page written into the database file carries: the one
// the file holds (the page SQLite has may be older than the file's record),
// "no log" for a new file, nothing for a file written before records.
// False when the file's record cannot be read.
bool RecordForFirstPage(sqlite3_file *real, unsigned char out[kRecordBytes], bool *keepPage) {
    sqlite3_int64 size = 0;
    if (real->pMethods->xFileSize(real, &size) != SQLITE_OK)
        return false;
    *keepPage = false;
    if (size < kHeaderBytes) {
        MakeRecord(kTagNoLog, nullptr, out);
        return true;
    }
    if (real->pMethods->xRead(real, out, kRecordBytes, kRecordAt) != SQLITE_OK)
        return false;
    if (ReadRecord(out, nullptr) == Record::kAbsent)
        *keepPage = true;
    return true;
}

// The database files this process has open through this layer, by device
// and inode: the checks at open run only for the first.
struct OpenFiles {
    std::mutex mutex;
    std::map<std::pair<dev_t, ino_t>, std::vector<PageFile *>> files;
};

OpenFiles &Opened() {
    static OpenFiles *files = new OpenFiles; // used until the last connection closes
    return *files;
}

// The log's running checksum, as SQLite computes it: continued over bytes
// (a multiple of 8), whose words are read in the byte order the magic's
// last bit names.
void LogChecksum(bool bigEndian, const unsigned char *bytes, size_t size, uint32_t sums[2]) {
    uint32_t s1 = sums[0], s2 = sums[1];
    for (size_t at = 0; at < size; at += 8) {
        const unsigned char *b = bytes + at;
        s1 += (bigEndian ? Big32(b) : Little32(b)) + s2;
        s2 += (bigEndian ? Big32(b + 4) : Little32(b + 4)) + s1;
    }
    sums[0] = s1;
    sums[1] = s2;
}

bool LogBigEndian(const unsigned char header[kLogHeaderBytes]) {
    return (Big32(header) & 1) != 0;
}

bool IsValidLogHeader(const unsigned char header[kLogHeaderBytes]) {
    if ((Big32(header) & 0xFFFFFFFEu) != 0x377F0682u)
        return false;
    uint32_t sums[2] = {0, 0};
    LogChecksum(LogBigEndian(header), header, 24, sums);
    return sums[0] == Big32(header + 24) && sums[1] == Big32(header + 28);
}

enum class Named { kYes, kNo, kNoMemory };

// Whether the log (open as fd, its valid header given) holds a commit at
// or past frame frames that SQLite's recovery reaches: every frame up to
// it carries the header's salts and continues its checksum.
Named ReachesFrame(int fd, const unsigned char header[kLogHeaderBytes], uint32_t frames) {
    const uint32_t pageSize = Big32(header + 8);
    if (pageSize < 512 || pageSize > 65536 || (pageSize & (pageSize - 1)) != 0)
        return Named::kNo;
    const bool bigEndian = LogBigEndian(header);
    uint32_t sums[2] = {Big32(header + 24), Big32(header + 28)};
    const size_t frameBytes = kFrameHeaderBytes + size_t(pageSize);
    std::unique_ptr<unsigned char[]> frame(new (std::nothrow) unsigned char[frameBytes]);
    if (!frame)
        return Named::kNoMemory;
    for (uint32_t n = 1;; ++n) {
        const off_t at = kLogHeaderBytes + off_t(n - 1) * off_t(frameBytes);
        if (::pread(fd, frame.get(), frameBytes, at) != ssize_t(frameBytes) || Big32(frame.get()) == 0 ||
            std::memcmp(frame.get() + 8, header + kLogSaltsAt, kLogSaltBytes) != 0)
            return Named::kNo;
        LogChecksum(bigEndian, frame.get(), 8, sums);
        LogChecksum(bigEndian, frame.get() + kFrameHeaderBytes, pageSize, sums);
        if (sums[0] != Big32(frame.get() + 16) || sums[1] != Big32(frame.get() + 20))
            return Named::kNo;
        if (n >= frames && Big32(frame.get() + 4) != 0)
            return Named::kYes;
    }
}

// Whether the log beside the file (open as fd, its valid header given) is
// the one the file's record names: the same log, and, where the record
// counts the frames checkpoints copied into the file, holding all of them
// (a shorter copy of it would lay older pages over newer ones).
Named IsNamedLog(Record record, const unsigned char name[kRecordNameBytes], int fd,
                 const unsigned char header[kLogHeaderBytes]) {
    if (record == Record::kLogNoCount)
        return std::memcmp(name, header + kLogSequenceAt, kRecordNameBytes) == 0 ? Named::kYes : Named::kNo;
    if (record != Record::kLog || std::memcmp(name, header + kLogSaltsAt, kLogSaltBytes) != 0)
        return Named::kNo;
    const uint32_t copied = Little32(name + kRecordCopiedAt);
    return copied == 0 ? Named::kYes : ReachesFrame(fd, header, copied);
}

// Moves a file beside the database out of SQLite's way under a name of its
// own (never over another file); false when it stays.
bool SetAside(const std::string &from) {
    for (int n = 1; n < 1000; ++n) {
        const std::string to = from + ".set-aside" + (n > 1 ? "-" + std::to_string(n) : "");
        if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
            return true;
        if (errno == ENOENT)
            return true; // gone meanwhile (another process set it aside)
        if (errno != EEXIST)
            return false;
    }
    return false;
}

bool ReadExactly(int fd, void *out, size_t n, off_t at) {
    return ::pread(fd, out, n, at) == static_cast<ssize_t>(n);
}

// Before SQLite reads anything of a database file nobody has open: a
// rollback journal beside a file kept in log mode, and a log that is not
// the one the file's record names, are set aside, so that SQLite applies
// neither. The file then reads as its last checkpoint left it. SQLITE_OK,
// or SQLITE_CORRUPT when the record is damaged and a log lies beside the
// file, or when a file that must go cannot be moved.
int CheckCompanions(const std::string &path) {
    unsigned char header[kHeaderBytes];
    {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return SQLITE_OK;
        const bool read = ReadExactly(fd, header, kHeaderBytes, 0);
        ::close(fd);
        if (!read || !IsFirstPage(header, kHeaderBytes))
            return SQLITE_OK; // not a database: SQLite refuses it before it reads a log
    }
    // Another process using the file holds a shared lock on the index's
    // in-use byte; held here (the lock of this open file description, so
    // that closing it drops no lock SQLite holds), it keeps others from
    // starting on the file until the check is done, as SQLite's own first
    // connection does. This process has no connection to the file (the
    // caller made sure), so SQLite holds no lock on the index here.
    int index = ::open((path + "-shm").c_str(), O_RDWR | O_CLOEXEC);
    if (index >= 0) {
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        lock.l_start = kIndexInUseByte;
        lock.l_len = 1;
        if (::fcntl(index, F_OFD_SETLK, &lock) != 0) {
            ::close(index);
            return SQLITE_OK; // in use: the process that opened it first checked it
        }
    }
    int rc = SQLITE_OK;
    const bool logMode = header[18] == 2 && header[19] == 2;
    struct stat st {};
    const std::string journal = path + "-journal";
    if (logMode && ::stat(journal.c_str(), &st) == 0 && S_ISREG(st.st_mode) && !SetAside(journal))
        rc = SQLITE_CORRUPT;
    const std::string log = path + "-wal";
    const int fd = rc == SQLITE_OK ? ::open(log.c_str(), O_RDONLY | O_CLOEXEC) : -1;
    if (fd >= 0) {
        unsigned char logHeader[kLogHeaderBytes];
        // SQLite takes a log without a whole, valid header as empty.
        const bool valid = ReadExactly(fd, logHeader, kLogHeaderBytes, 0) && IsValidLogHeader(logHeader);
        unsigned char name[kRecordNameBytes];
        const Record record = ReadRecord(header + kRecordAt, name);
        const Named named = valid && record != Record::kAbsent && record != Record::kDamaged
                                ? IsNamedLog(record, name, fd, logHeader)
                                : Named::kYes;
        ::close(fd);
        if (valid && record == Record::kDamaged)
            rc = SQLITE_CORRUPT; // the log may be the file's or not: neither is read
        else if (named == Named::kNoMemory)
            rc = SQLITE_NOMEM; // neither set aside nor read
        else if (named == Named::kNo && !SetAside(log))
            rc = SQLITE_CORRUPT;
    }
    if (index >= 0)
        ::close(index);
    return rc;
}

// ---- The file's methods: every one but reads and writes passes through ----

int Close(sqlite3_file *file) {
    PageFile *p = Of(file);
    if (p->listed) {
        OpenFiles &opened = Opened();
        std::lock_guard<std::mutex> hold(opened.mutex);
        auto found = opened.files.find({p->device, p->inode});
        if (found != opened.files.end()) {
            auto &list = found->second;
            for (auto it = list.begin(); it != list.end(); ++it)
                if (*it == p) {
                    list.erase(it);
                    break;
                }
            if (list.empty())
                opened.files.erase(found);
        }
    }
    return Real(file)->pMethods->xClose(Real(file));
}

// ---- What a checkpoint copied ------------------------------------------------
//
// Between SQLITE_FCNTL_CKPT_START and SQLITE_FCNTL_CKPT_DONE the connection
// reads from its log only the pages it copies into the file. The last frame
// it read (the last it may copy, or an earlier one: never too far) goes
// into the record, before SQLite syncs the file, so a log beside the file
// must hold at least that many frames to be its own. A copy that failed
// part way counts too: the pages it wrote before the failure are in the
// file, and the log they came from was synced before the first of them.
// SQLite sends CKPT_DONE also when it failed before CKPT_START (the log's
// sync failed); nothing was copied then, and the frames last counted may
// belong to an earlier log.

// A page read from the log: during a checkpoint, the frame it is in.
void NoteCopiedFrame(PageFile *log, int amount, sqlite3_int64 offset) {
    PageFile *database = log->database;
    const sqlite3_int64 first = kLogHeaderBytes + kFrameHeaderBytes;
    const sqlite3_int64 frameBytes = kFrameHeaderBytes + sqlite3_int64(amount);
    if (!database->copying || offset < first || (offset - first) % frameBytes != 0)
        return;
    const sqlite3_int64 frame = (offset - first) / frameBytes + 1;
    if (frame > 0xFFFFFFFF) {
        database->copyUncounted = true;
        return;
    }
    database->copyLog = log;
    if (uint32_t(frame) > database->copiedThrough)
        database->copiedThrough = uint32_t(frame);
}

// The checkpoint's copying is done: the record counts the frames copied
// when it names the log they came from and counted fewer.
void RecordCopied(PageFile *database) {
    const bool copied = database->copying && !database->copyUncounted && database->copyLog != nullptr &&
                        database->copiedThrough != 0;
    PageFile *const from = database->copyLog;
    const uint32_t through = database->copiedThrough;
    database->copying = false;
    database->copyLog = nullptr;
    database->copiedThrough = 0;
    if (!copied)
        return;
    sqlite3_file *log = from->real;
    sqlite3_file *real = database->real;
    unsigned char logHeader[kLogHeaderBytes];
    unsigned char bytes[kRecordBytes];
    unsigned char name[kRecordNameBytes];
    if (log->pMethods->xRead(log, logHeader, kLogHeaderBytes, 0) != SQLITE_OK ||
        !IsValidLogHeader(logHeader) ||
        real->pMethods->xRead(real, bytes, kRecordBytes, kRecordAt) != SQLITE_OK ||
        ReadRecord(bytes, name) != Record::kLog ||
        std::memcmp(name, logHeader + kLogSaltsAt, kLogSaltBytes) != 0 ||
        Little32(name + kRecordCopiedAt) >= through)
        return;
    LogName(logHeader, through, name);
    WriteRecord(real, kTagLog, name); // a record left as it was only names fewer frames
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
    NoteCopiedFrame(p, amount, offset);
    // A header in the log of a file that gained reserved bytes (a
    // compaction rewrote every page into the log): the file's pages carry
    // sums from then on.
    if (IsFirstPage(data, amount) && CarriesSums(data))
        p->database->checked = true;
    return SQLITE_OK;
}

int Write(sqlite3_file *file, const void *data, int amount, sqlite3_int64 offset) {
    PageFile *p = Of(file);
    if (p->database != nullptr && p->database != p && offset == 0 && amount == kLogHeaderBytes &&
        IsValidLogHeader(static_cast<const unsigned char *>(data))) {
        // A new log starts (the last one was copied whole into the file, or
        // there was none): the file names it first, durably, so that a log
        // found beside the file is its own only when the names agree.
        sqlite3_file *database = p->database->real;
        unsigned char name[kRecordNameBytes];
        LogName(static_cast<const unsigned char *>(data), 0, name);
        int rc = WriteRecord(database, kTagLog, name);
        if (rc == SQLITE_OK)
            rc = database->pMethods->xSync(database, SQLITE_SYNC_NORMAL);
        if (rc != SQLITE_OK)
            return rc;
    }
    if (p->database == p && IsPage(amount)) {
        // A checkpoint copies the log's header first, when it holds one.
        const bool first = offset == 0 && IsFirstPage(data, amount);
        if (first)
            p->checked = CarriesSums(data);
        unsigned char record[kRecordBytes];
        bool keepPage = true;
        if (first && !RecordForFirstPage(p->real, record, &keepPage))
            return SQLITE_IOERR_WRITE;
        if (p->checked || !keepPage) {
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
            if (!keepPage)
                std::memcpy(copy + kRecordAt, record, kRecordBytes);
            if (p->checked)
                Sums(copy, amount, copy + amount - kPageChecksumBytes, offset == 0);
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
        p->copying = true;
        p->copyUncounted = false;
        p->copiedThrough = 0;
        p->copyLog = nullptr;
    }
    if (op == SQLITE_FCNTL_CKPT_DONE && p->database == p)
        RecordCopied(p);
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
        struct stat st {};
        if (name != nullptr && ::stat(name, &st) == 0) {
            OpenFiles &opened = Opened();
            std::lock_guard<std::mutex> hold(opened.mutex);
            auto &list = opened.files[{st.st_dev, st.st_ino}];
            const int checked = list.empty() ? CheckCompanions(name) : SQLITE_OK;
            if (checked != SQLITE_OK) {
                if (list.empty())
                    opened.files.erase({st.st_dev, st.st_ino});
                p->real->pMethods->xClose(p->real);
                p->base.pMethods = nullptr;
                return checked;
            }
            p->device = st.st_dev;
            p->inode = st.st_ino;
            p->listed = true;
            list.push_back(p);
        }
    } else if ((flags & SQLITE_OPEN_WAL) && name != nullptr) {
        // The log's database was opened through this layer too.
        p->database = Of(sqlite3_database_file_object(name));
    }
    return SQLITE_OK;
}

// ---- The rest of the VFS is the system's ----------------------------------

int Delete(sqlite3_vfs *, const char *name, int syncDir) {
    const int rc = g_system->xDelete(g_system, name, syncDir);
    const size_t length = name != nullptr ? std::strlen(name) : 0;
    if (rc != SQLITE_OK || length < 4 || std::strcmp(name + length - 4, "-wal") != 0)
        return rc;
    // The last connection copied the log whole into the file and deleted
    // it: no log beside the file is its own until the next one starts.
    struct stat st {};
    if (::stat(std::string(name, length - 4).c_str(), &st) != 0)
        return rc;
    OpenFiles &opened = Opened();
    std::lock_guard<std::mutex> hold(opened.mutex);
    auto found = opened.files.find({st.st_dev, st.st_ino});
    if (found == opened.files.end() || found->second.empty())
        return rc;
    sqlite3_file *real = found->second.front()->real;
    unsigned char record[kRecordBytes];
    const Record named = real->pMethods->xRead(real, record, kRecordBytes, kRecordAt) == SQLITE_OK
                             ? ReadRecord(record, nullptr)
                             : Record::kDamaged;
    if (named == Record::kLog || named == Record::kLogNoCount)
        WriteRecord(real, kTagNoLog, nullptr);
    return rc;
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
