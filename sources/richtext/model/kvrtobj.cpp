// Rich-text object handle and object body: record storage and tree links.
#include "kvapi/richtext/model/kvrtobj.h"

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "folio/cdole.h"
#include "folio/cdrec.h"
#include "folio/ods.h"
#include "kvapi/foundation/kverrors.h"
#include "kvapi/foundation/kvmblock.h"
#include "kvapi/foundation/kvstring.h"
#include "kvapi/richtext/item/kvrt.h"
#include "kvapi/richtext/model/kvcdrec.h"
#include "kvapi/richtext/model/kvrtcrsr.h"
#include "kvapi/richtext/model/kvrtelem.h"
#include "kvapi/richtext/model/kvrttext.h"
#include "kvapi/richtext/records/kvrtinit.h"

namespace {
uint32_t RoundEven(uint64_t size) {
    return static_cast<uint32_t>((size + 1) & ~uint64_t(1));
}
} // namespace

double kvconvert_to_units(double twips, KVUNITS units) {
    if (units == KVUNITS_TWIPS)
        return twips;
    if (units == KVUNITS_INCHES)
        return twips / 1440.0;
    return twips * 2.54 / 1440.0;
}

double kvconvert_to_twips(double value, KVUNITS units) {
    if (units == KVUNITS_TWIPS)
        return value;
    if (units == KVUNITS_INCHES)
        return value * 1440.0;
    return value * 1440.0 / 2.54;
}

// --- Body --------------------------------------------------------------------------------------

namespace {
// A body, like its type, needs the library started.
void RequireStarted() {
    if (!KVIsFolioInitialized())
        throw KVSTATUS(KVERR_SESSION_NOT_INITIALIZED);
}
} // namespace

KVRTObjectBody::KVRTObjectBody(uint16_t) {
    RequireStarted();
}

KVRTObjectBody::KVRTObjectBody(uint16_t, const KVRTValueRef &value, uint32_t offset, uint32_t length) {
    RequireStarted();
    SetRecordInPlace(value, offset, length);
}

void KVRTObjectBody::SetRecordInPlace(const KVRTValueRef &value, uint32_t offset, uint32_t length) {
    copy_.clear();
    private_ = false;
    keepsRead_ = false;
    inFile_.reset();
    value_ = value;
    offset_ = offset;
    uint32_t available = value && offset <= value->size() ? static_cast<uint32_t>(value->size()) - offset : 0;
    held_ = std::min(RoundEven(length), available);
    if (held_ == 0)
        value_.reset();
    else if (held_ >= KVRT_RECORD_FILE_LEAST)
        KVRTRecordSpill::Consider(this);
}

KVRTObjectBody::~KVRTObjectBody() {
    KVRTRecordSpill::Forget(this);
    // A row is held by its first object: one going away has no previous.
    LeaveFreeSiblings();
    SetRawRecords(nullptr);
}

void KVRTObjectBody::LeaveFreeSiblings() {
    if (!free_)
        return;
    KVRTObjectBody *previous = free_->previous, *next = free_->next;
    std::unique_ptr<FreeSiblings> links = std::move(free_);
    if (previous != nullptr) {
        previous->free_->next = next; // takes over this object's count on next
        if (next != nullptr)
            next->free_->previous = previous;
        else if (previous->free_->previous == nullptr)
            previous->free_.reset();
        if (DecRef() == 0) // the previous object's count on this one
            delete this;
        return;
    }
    if (next != nullptr) {
        next->free_->previous = nullptr;
        if (next->free_->next == nullptr)
            next->free_.reset();
        if (next->DecRef() == 0)
            delete next;
    }
}

int KVRTObjectBody::CompareFreeRoots(const KVRTObjectBody *a, const KVRTObjectBody *b) {
    a = a->GetRoot();
    b = b->GetRoot();
    if (a == b || !a->free_ || !b->free_)
        return 0;
    for (const KVRTObjectBody *at = a->free_->next; at != nullptr; at = at->free_ ? at->free_->next : nullptr)
        if (at == b)
            return -1;
    for (const KVRTObjectBody *at = a->free_->previous; at != nullptr;
         at = at->free_ ? at->free_->previous : nullptr)
        if (at == b)
            return 1;
    return 0;
}

// --- Record files ------------------------------------------------------------------------------

namespace {
// A record file whose last owner let go is kept open for the next one
// (at most kSpareFiles of them, each cut down to kSpareKeeps bytes), so
// that a picture's next round trip writes over pages the page cache holds
// already instead of having them allocated, and freed again when the file
// closes. Only a file that no body or handle refers to any longer is
// kept; it is handed to one new owner, who never reads past what it
// appended itself. A spare goes only to a process that kept it (not to a
// child after a fork, which would share it with its parent) and only for
// the folder it was made in.
constexpr size_t kSpareFiles = 2;
constexpr uint64_t kSpareKeeps = uint64_t{128} << 20;

struct SpareFile {
    int fd;
    std::string folder;
};

struct Spares {
    std::mutex mutex;
    pid_t pid = 0;
    std::vector<SpareFile> files;
};

Spares &TheSpares() {
    static Spares *const spares = new Spares; // outlives every file, never freed
    return *spares;
}

std::string RecordFileFolder() {
    const char *variable = std::getenv("TMPDIR");
    return variable != nullptr && variable[0] == '/' ? variable : "/tmp";
}

// A spare made in folder, or -1. Spares a fork brought along are closed.
int TakeSpare(const std::string &folder) {
    Spares &spares = TheSpares();
    std::lock_guard<std::mutex> lock(spares.mutex);
    if (spares.pid != ::getpid()) {
        for (const SpareFile &spare : spares.files)
            ::close(spare.fd);
        spares.files.clear();
        spares.pid = ::getpid();
        return -1;
    }
    for (size_t i = spares.files.size(); i-- > 0;)
        if (spares.files[i].folder == folder) {
            const int fd = spares.files[i].fd;
            spares.files.erase(spares.files.begin() + static_cast<std::ptrdiff_t>(i));
            return fd;
        }
    return -1;
}

// Keeps fd (a file of written bytes that nothing refers to) as a spare, or
// closes it.
void GiveBack(int fd, uint64_t written, bool failed, std::string folder) {
    if (!failed && (written <= kSpareKeeps || ::ftruncate(fd, static_cast<off_t>(kSpareKeeps)) == 0)) {
        Spares &spares = TheSpares();
        std::lock_guard<std::mutex> lock(spares.mutex);
        if (spares.pid == ::getpid() && spares.files.size() < kSpareFiles) {
            try {
                spares.files.push_back(SpareFile{fd, std::move(folder)});
                return;
            } catch (...) {
                // no room to keep it: closed below
            }
        }
    }
    ::close(fd);
}
} // namespace

std::shared_ptr<KVRTRecordFile> KVRTRecordFile::Create() {
    std::string folder = RecordFileFolder();
    int fd = TakeSpare(folder);
    // Else an unnamed file where the file system has them, or a named one
    // unlinked at once. Either way only its owner can read it.
    if (fd < 0)
        fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) {
        std::string name = folder + "/kvrt-records-XXXXXX";
        fd = ::mkostemp(name.data(), O_CLOEXEC);
        if (fd < 0)
            return nullptr;
        ::unlink(name.c_str());
    }
    try {
        return std::shared_ptr<KVRTRecordFile>(new KVRTRecordFile(fd, std::move(folder)));
    } catch (...) {
        ::close(fd);
        throw;
    }
}

KVRTRecordFile::~KVRTRecordFile() {
    GiveBack(fd_, written_, failed_, std::move(folder_));
}

size_t KVRTRecordFile::SpareCount() {
    Spares &spares = TheSpares();
    std::lock_guard<std::mutex> lock(spares.mutex);
    return spares.pid == ::getpid() ? spares.files.size() : 0;
}

namespace {
// Appends are written, and reads read ahead, this many bytes at a time.
constexpr size_t kRecordFileChunk = 256 * 1024;

bool WriteAll(int fd, const uint8_t *bytes, size_t length, uint64_t at) {
    for (size_t done = 0; done < length;) {
        const ssize_t n = ::pwrite(fd, bytes + done, length - done, static_cast<off_t>(at + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Reads up to length bytes (fewer at the end of the file); the count, or
// -1 on an error.
ssize_t ReadSome(int fd, uint8_t *buffer, size_t length, uint64_t at) {
    size_t done = 0;
    while (done < length) {
        const ssize_t n = ::pread(fd, buffer + done, length - done, static_cast<off_t>(at + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        done += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(done);
}
} // namespace

bool KVRTRecordFile::WritePendingLocked() {
    if (pending_.empty())
        return true;
    // Bytes past written_ that a failed write left are written over next time.
    if (!WriteAll(fd_, pending_.data(), pending_.size(), written_))
        return false;
    written_ += pending_.size();
    pending_.clear();
    return true;
}

bool KVRTRecordFile::Append(const uint8_t *bytes, uint32_t length, uint64_t *offset) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (failed_)
        return false;
    *offset = written_ + pending_.size();
    pending_.insert(pending_.end(), bytes, bytes + length);
    // A failed write keeps the gathered bytes, which reads then serve:
    // what was appended is never lost; later appends are refused.
    if (pending_.size() >= kRecordFileChunk && !WritePendingLocked())
        failed_ = true;
    return true;
}

bool KVRTRecordFile::ReadWrittenLocked(uint64_t offset, uint32_t length, uint8_t *buffer) {
    if (offset < aheadAt_ || offset + length > aheadAt_ + ahead_.size()) {
        if (length >= kRecordFileChunk)
            return ReadSome(fd_, buffer, length, offset) == static_cast<ssize_t>(length);
        // Never past the bytes written: a file kept from an earlier owner
        // holds that owner's bytes there, and this one's appends go over them.
        ahead_.resize(static_cast<size_t>(std::min<uint64_t>(kRecordFileChunk, written_ - offset)));
        const ssize_t got = ReadSome(fd_, ahead_.data(), ahead_.size(), offset);
        ahead_.resize(got < 0 ? 0 : static_cast<size_t>(got));
        aheadAt_ = offset;
        if (ahead_.size() < length)
            return false;
    }
    std::memcpy(buffer, ahead_.data() + (offset - aheadAt_), length);
    return true;
}

bool KVRTRecordFile::ReadAt(uint64_t offset, uint32_t length, void *buffer) {
    std::lock_guard<std::mutex> lock(mutex_);
    const uint64_t end = offset + length;
    if (end > written_ + pending_.size())
        return false;
    // Bytes still gathered go to the disk first, unless the disk refused them.
    if (end > written_ && !failed_ && !WritePendingLocked())
        failed_ = true;
    uint8_t *out = static_cast<uint8_t *>(buffer);
    const uint32_t onDisk =
        offset >= written_ ? 0 : static_cast<uint32_t>(std::min<uint64_t>(end, written_) - offset);
    if (onDisk != 0 && !ReadWrittenLocked(offset, onDisk, out))
        return false;
    if (onDisk < length)
        std::memcpy(out + onDisk, pending_.data() + (offset + onDisk - written_), length - onDisk);
    return true;
}

namespace {
thread_local KVRTRecordSpill *t_spill = nullptr;

// The records that carry nothing but a picture's bytes.
bool IsDataSegment(uint16_t signature) {
    switch (signature) {
    case SIG_CD_IMAGESEGMENT:
    case SIG_CD_BITMAPSEGMENT:
    case SIG_CD_WINMETASEG:
    case SIG_CD_PMMETASEG:
    case SIG_CD_MACMETASEG:
        return true;
    default:
        return false;
    }
}
} // namespace

KVRTRecordSpill::KVRTRecordSpill(bool on) : on_(on), outer_(t_spill) {
    t_spill = this;
}

KVRTRecordSpill::~KVRTRecordSpill() {
    t_spill = outer_;
}

void KVRTRecordSpill::Consider(KVRTObjectBody *body) {
    KVRTRecordSpill *spill = t_spill;
    if (spill != nullptr && spill->on_ && IsDataSegment(body->GetCDSignature()))
        spill->bodies_.push_back(body);
}

void KVRTRecordSpill::Forget(const KVRTObjectBody *body) {
    KVRTRecordSpill *spill = t_spill;
    if (spill == nullptr || spill->bodies_.empty())
        return;
    // A value's records are few (a value is at most 64 kB): the newest first.
    auto &bodies = spill->bodies_;
    for (size_t i = bodies.size(); i-- > 0;)
        if (bodies[i] == body) {
            bodies.erase(bodies.begin() + static_cast<std::ptrdiff_t>(i));
            return;
        }
}

void KVRTRecordSpill::Flush(const std::vector<uint8_t> *value) {
    std::vector<KVRTObjectBody *> bodies;
    bodies.swap(bodies_);
    if (!on_ || bodies.empty())
        return;
    if (file_ == nullptr && (file_ = KVRTRecordFile::Create()) == nullptr) {
        on_ = false;
        return;
    }
    for (KVRTObjectBody *body : bodies) {
        // A body changed, locked or re-pointed since it was built stays.
        if (body->value_.get() != value || body->private_ || body->locked_ || body->closed_)
            continue;
        if (!body->MoveRecordTo(file_)) {
            on_ = false; // the file refused the bytes: the rest stay in memory
            return;
        }
    }
}

bool KVRTObjectBody::MoveRecordTo(const std::shared_ptr<KVRTRecordFile> &file) {
    if (file == nullptr || closed_ || private_ || locked_ || inFile_ != nullptr || value_ == nullptr ||
        held_ == 0)
        return false;
    auto moved = std::make_unique<InFile>();
    moved->file = file;
    moved->signature = GetCDSignature();
    moved->headerSignature = 0;
    moved->headerLength = 0;
    moved->hasHeader = ReadCDHeader(&moved->headerSignature, &moved->headerLength);
    if (!file->Append(value_->data() + offset_, held_, &moved->offset))
        return false;
    inFile_ = std::move(moved);
    value_.reset();
    offset_ = 0;
    return true;
}

const uint8_t *KVRTObjectBody::TakeBackFromFile() const {
    auto bytes = std::make_shared<std::vector<uint8_t>>(held_);
    if (!inFile_->file->ReadAt(inFile_->offset, held_, bytes->data()))
        throw KVSTATUS(KVERR_FILE_READ);
    value_ = std::move(bytes);
    offset_ = 0;
    inFile_.reset();
    return value_->data();
}

namespace {
const char kSourceName[] = "sources/richtext/kvrtobj";
} // namespace

KVSTATUS KVRTObjectBody::UpdateCDRecord() {
    KVAssert(!closed_, "!IsClosed()", kSourceName, __LINE__);
    KVAssert(private_, "UseValueBlock()", kSourceName, __LINE__);
    uint32_t size = 0;
    try {
        size = GetSize();
    } catch (KVSTATUS status) {
        return KVReturnError(status);
    }
    // The copy goes back only into the room the record was read in: a
    // larger one would overwrite the records after it.
    if (value_ == nullptr || size > held_ || size > copy_.size())
        return KVReturnError(KVERR_INVALID_PARAMETER);
    // The loaded value is the bodies' shared snapshot of the item; the
    // record is changed in it where it lies.
    std::vector<uint8_t> &value = const_cast<std::vector<uint8_t> &>(*value_);
    std::copy(copy_.begin(), copy_.begin() + size, value.begin() + offset_);
    copy_.clear();
    copy_.shrink_to_fit();
    private_ = false;
    return KVNOERROR;
}

const void *KVRTObjectBody::Lock(uint32_t offset) const {
    if (closed_)
        throw KVSTATUS(KVERR_OBJECT_CLOSED);
    KVAssert(!locked_, "!IsLocked()", kSourceName, __LINE__);
    if (offset > GetHeldSize())
        throw KVSTATUS(KVERR_INVALID_PARAMETER);
    const uint8_t *bytes = GetBytes(); // a record in a file comes back first
    locked_ = true;
    return bytes == nullptr ? nullptr : bytes + offset;
}

KVSTATUS KVRTObjectBody::GetBlockID(BLOCKID *blockid) const {
    KVAssert(blockid != nullptr, "blockid", kSourceName, __LINE__);
    if (closed_)
        return KVReturnError(KVERR_OBJECT_CLOSED);
    *blockid = BLOCKID{};
    const uint32_t size = GetHeldSize();
    if (size == 0)
        return KVNOERROR;
    std::unique_ptr<KVMemoryBlock> block(new KVMemoryBlock());
    KVSTATUS status = block->Alloc(size, 1);
    if (status == KVNOERROR)
        status = block->Write(size, GetBytes(), 0);
    if (status == KVNOERROR)
        status = block->GetBlockID(blockid);
    if (status != KVNOERROR)
        return KVReturnError(status);
    platform_ = std::move(block); // the earlier copy, if any, is freed
    return KVNOERROR;
}

int KVRTObjectBody::IsSelectionValid(const KVRTObject &object, KVRTSelection *selection) const {
    if (selection == nullptr)
        throw KVSTATUS(KVERR_INVALID_PARAMETER);
    selection->First = object;
    selection->Last = object;
    selection->CommonAncestor = object;
    return 1;
}

void KVRTObjectBody::SetRawRecords(KVCompositeDataArrayBody *records) {
    if (records != nullptr) {
        records->IncRef();
        records->owner = this;
    }
    KVCompositeDataArrayBody *old = rawRecords_;
    rawRecords_ = records;
    if (old != nullptr && old != records) {
        // The array may outlive the object in a program's handle: it no
        // longer names an owner, and its records none either.
        old->owner = nullptr;
        for (KVCompositeData &record : old->records)
            record.SetOwner(nullptr);
    }
    if (old != nullptr && old->DecRef() == 0)
        delete old;
    if (rawRecords_ == nullptr)
        useRawRecords_ = false;
}

uint32_t KVRTObjectBody::GetSize() const {
    if (useRawRecords_) {
        uint64_t total = 0;
        for (const KVCompositeData &record : rawRecords_->records)
            total = (total + record.GetSize() + 1) & ~uint64_t(1);
        return static_cast<uint32_t>(total);
    }
    return GetRecordSize();
}

KVSTATUS KVRTObjectBody::Close() {
    if (closed_)
        return KVWARN_NOT_OPEN;
    value_.reset();
    inFile_.reset();
    held_ = 0;
    copy_.clear();
    private_ = false;
    keepsRead_ = false;
    parent_ = nullptr;
    level_ = 0;
    index_ = KVRTINDEX_UNPLACED;
    closed_ = true;
    locked_ = false;
    platform_.reset();
    SetRawRecords(nullptr);
    return KVNOERROR;
}

KVSTATUS KVRTObjectBody::SetDirty(int dirty) {
    if (!dirty) {
        dirty_ = false;
        return KVNOERROR;
    }
    // Only this object changed: the containers above it keep their own
    // bytes as read.
    keepsRead_ = false;
    for (KVRTObjectBody *body = this; body != nullptr; body = body->parent_)
        body->dirty_ = true;
    return KVNOERROR;
}

const uint8_t *KVRTObjectBody::GetBytes() const {
    if (inFile_ != nullptr)
        return TakeBackFromFile();
    if (private_)
        return copy_.empty() ? nullptr : copy_.data();
    return held_ == 0 ? nullptr : value_->data() + offset_;
}

uint16_t KVRTObjectBody::GetCDSignature() const {
    if (closed_)
        throw KVSTATUS(KVERR_OBJECT_CLOSED);
    if (inFile_ != nullptr)
        return inFile_->signature;
    const uint8_t *p = GetBytes();
    if (p == nullptr || GetHeldSize() < 2)
        return 0;
    uint16_t word = static_cast<uint16_t>(p[0] | (p[1] << 8));
    uint8_t high = static_cast<uint8_t>(word >> 8);
    return (high == 0x00 || high == 0xFF) ? word : static_cast<uint16_t>(word & 0xFF);
}

bool KVRTObjectBody::ReadCDHeader(uint16_t *signature, uint32_t *length) const {
    if (closed_)
        throw KVSTATUS(KVERR_OBJECT_CLOSED);
    if (inFile_ != nullptr) {
        if (inFile_->hasHeader) {
            *signature = inFile_->headerSignature;
            *length = inFile_->headerLength;
        }
        return inFile_->hasHeader;
    }
    const uint8_t *p = GetBytes();
    uint32_t header = 0;
    return p != nullptr && KVReadCDHeader(p, GetHeldSize(), signature, length, &header);
}

uint16_t KVRTObjectBody::GetCDSignatureAndLength(uint32_t *length) const {
    if (length != nullptr)
        *length = 0;
    uint16_t signature = 0;
    uint32_t size = 0;
    if (!ReadCDHeader(&signature, &size))
        return GetCDSignature(); // no header to measure: its signature alone
    if (length != nullptr)
        *length = size;
    return signature;
}

uint16_t KVRTObjectBody::GetBeginEndCDSignature() const {
    CDBEGINRECORD record;
    KVSTATUS status = ReadODS(ODS_CDBEGINRECORD, &record, 0, 1);
    if (status != KVNOERROR)
        throw status;
    return record.Signature;
}

int KVRTObjectBody::IsSizeValid() const {
    if (closed_)
        throw KVSTATUS(KVERR_OBJECT_CLOSED);
    const uint32_t held = GetHeldSize();
    uint16_t signature = 0;
    uint32_t length = 0;
    return held == 0 || (ReadCDHeader(&signature, &length) && RoundEven(length) <= held);
}

uint32_t KVRTObjectBody::GetRecordSize() const {
    if (closed_)
        throw KVSTATUS(KVERR_OBJECT_CLOSED);
    const uint32_t held = GetHeldSize();
    uint16_t signature = 0;
    uint32_t length = 0;
    if (held == 0)
        return 0;
    // The header as far as the bytes held allow; a damaged header counts as
    // the bytes held, so nothing is lost or read past.
    if (!ReadCDHeader(&signature, &length))
        return held;
    return std::min(RoundEven(length), held);
}

KVSTATUS KVRTObjectBody::Read(uint32_t length, void *buffer, uint32_t offset) const {
    if (closed_)
        return KVReturnError(KVERR_OBJECT_CLOSED);
    if (buffer == nullptr || length == 0)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    if (static_cast<uint64_t>(offset) + length > GetHeldSize())
        return KVReturnError(KVERR_INVALID_RICHTEXT);
    if (inFile_ != nullptr)
        return inFile_->file->ReadAt(inFile_->offset + offset, length, buffer)
                   ? KVSTATUS(KVNOERROR)
                   : KVReturnError(KVERR_FILE_READ);
    std::memcpy(buffer, GetBytes() + offset, length);
    return KVNOERROR;
}

KVSTATUS KVRTObjectBody::ReadODS(uint16_t type, void *buffer, uint32_t offset, uint32_t count) const {
    if (closed_)
        return KVReturnError(KVERR_OBJECT_CLOSED);
    uint64_t bytes = static_cast<uint64_t>(ODSLength(type)) * count;
    if (buffer == nullptr || bytes == 0 || count > 0xFFFF)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    if (offset + bytes > GetHeldSize())
        return KVReturnError(KVERR_INVALID_RICHTEXT);
    if (inFile_ != nullptr) {
        std::vector<uint8_t> stored(static_cast<size_t>(bytes));
        KVSTATUS status = Read(static_cast<uint32_t>(bytes), stored.data(), offset);
        if (status != KVNOERROR)
            return status;
        void *p = stored.data();
        ODSReadMemory(&p, type, buffer, static_cast<WORD>(count));
        return KVNOERROR;
    }
    void *p = const_cast<uint8_t *>(GetBytes() + offset);
    ODSReadMemory(&p, type, buffer, static_cast<WORD>(count));
    return KVNOERROR;
}

void KVRTObjectBody::MakePrivate(uint32_t size) {
    size = RoundEven(size);
    keepsRead_ = false; // the bytes are about to differ from those read
    if (!private_) {
        const uint8_t *p = GetBytes();
        copy_.assign(p, p + held_);
        // The record where it was read stays known (UpdateCDRecord).
        private_ = true;
    }
    if (copy_.size() < size)
        copy_.resize(size, 0); // new bytes are zero: nothing uninitialised reaches a note
}

KVSTATUS KVRTObjectBody::Write(uint32_t length, const void *buffer, uint32_t offset, uint32_t minimum) {
    if (closed_)
        return KVReturnError(KVERR_OBJECT_CLOSED);
    if (buffer == nullptr || offset > GetHeldSize())
        return KVReturnError(KVERR_INVALID_PARAMETER);
    // No bytes still make the record a private copy of at least minimum.
    uint64_t end = std::max<uint64_t>({GetHeldSize(), static_cast<uint64_t>(offset) + length, minimum});
    if (end > CD_MAX_RECORD_LENGTH)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    MakePrivate(static_cast<uint32_t>(end));
    if (length > 0)
        std::memmove(copy_.data() + offset, buffer, length);
    SetDirty(1);
    return KVNOERROR;
}

KVSTATUS KVRTObjectBody::WriteODS(uint16_t type, const void *buffer, uint32_t offset, uint32_t minimum,
                                  uint32_t count) {
    if (closed_)
        return KVReturnError(KVERR_OBJECT_CLOSED);
    uint64_t bytes = static_cast<uint64_t>(ODSLength(type)) * count;
    if (buffer == nullptr || bytes == 0 || count > 0xFFFF)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    uint64_t end = std::max<uint64_t>({GetHeldSize(), offset + bytes, minimum});
    if (end > CD_MAX_RECORD_LENGTH)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    MakePrivate(static_cast<uint32_t>(end));
    void *p = copy_.data() + offset;
    ODSWriteMemory(&p, type, buffer, static_cast<WORD>(count));
    SetDirty(1);
    return KVNOERROR;
}

KVSTATUS KVRTObjectBody::ShiftToRight(uint32_t count, int32_t distance, uint32_t offset) {
    if (closed_)
        return KVReturnError(KVERR_OBJECT_CLOSED);
    if (distance == 0)
        return KVReturnError(KVERR_PARAMETER_OUT_OF_RANGE);
    const int64_t target = int64_t(offset) + distance;
    if (target < 0 || uint64_t(offset) + count > GetHeldSize())
        return KVReturnError(KVERR_INVALID_PARAMETER);
    uint64_t end = std::max<uint64_t>(GetHeldSize(), uint64_t(target) + count);
    if (end > CD_MAX_RECORD_LENGTH)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    MakePrivate(static_cast<uint32_t>(end));
    if (count > 0)
        std::memmove(copy_.data() + target, copy_.data() + offset, count);
    SetDirty(1);
    return KVNOERROR;
}

void KVRTObjectBody::SetParent(const KVRTObject &parent) {
    KVRTObjectBody *body = parent.GetRTObjectBody();
    if (body != nullptr && !body->IsBaseContainer())
        throw KVSTATUS(KVERR_INVALID_CONVERSION);
    parent_ = static_cast<KVRTBaseContainerBody *>(body);
}

KVSTATUS KVRTObjectBody::GetCursor(KVRTCursor *) const {
    return KVWARN_NOT_FOUND;
}

KVSTATUS KVRTObjectBody::GetParentContainer(KVRTObject *result) const {
    *result = static_cast<KVRTObjectBody *>(parent_);
    return parent_ ? KVNOERROR : KVWARN_NOT_FOUND;
}

KVSTATUS KVRTObjectBody::GetPreviousSibling(KVRTObject *result) const {
    if (parent_ == nullptr && free_) {
        *result = free_->previous;
        return free_->previous ? KVNOERROR : KVWARN_NOT_FOUND;
    }
    int32_t at = parent_ ? parent_->FindChild(this) : -1;
    *result = at > 0 ? parent_->GetChild(static_cast<uint32_t>(at - 1)) : nullptr;
    return at > 0 ? KVNOERROR : KVWARN_NOT_FOUND;
}

KVSTATUS KVRTObjectBody::GetNextSibling(KVRTObject *result) const {
    if (parent_ == nullptr && free_) {
        *result = free_->next;
        return free_->next ? KVNOERROR : KVWARN_NOT_FOUND;
    }
    int32_t at = parent_ ? parent_->FindChild(this) : -1;
    bool found = at >= 0 && static_cast<uint32_t>(at) + 1 < parent_->GetChildCount();
    *result = found ? parent_->GetChild(static_cast<uint32_t>(at + 1)) : nullptr;
    return found ? KVNOERROR : KVWARN_NOT_FOUND;
}

const KVRTObjectBody *KVRTObjectBody::GetRoot() const {
    const KVRTObjectBody *body = this;
    while (body->parent_ != nullptr)
        body = body->parent_;
    return body;
}

KVSTATUS KVRTObjectBody::GetTopParentContainer(KVRTObject *result, int baseContainersToo) const {
    const KVRTObjectBody *root = GetRoot();
    // Decided by class as well as type: only a base-container body can be
    // handed out as a container.
    bool fits = root->IsBaseContainer() && (baseContainersToo || root->IsType(KVRTTYPE_CONTAINER));
    *result = fits ? const_cast<KVRTObjectBody *>(root) : nullptr;
    return fits ? KVNOERROR : KVWARN_NOT_FOUND;
}

KVSTATUS KVRTObjectBody::FindContainer(KVRTTYPE type, KVRTObject *result) const {
    if (closed_)
        return KVReturnError(KVERR_OBJECT_CLOSED);
    for (KVRTObjectBody *up = parent_; up != nullptr; up = up->parent_) {
        if (up->IsType(type)) {
            *result = up;
            return KVNOERROR;
        }
    }
    *result = nullptr;
    return KVWARN_NOT_FOUND;
}

int KVRTObjectBody::HasCommonAncestor(const KVRTObject &other) const {
    if (closed_)
        throw KVSTATUS(KVERR_OBJECT_CLOSED);
    const KVRTObjectBody *that = other.GetRTObjectBody();
    // Every parent is a container here, so two objects share an ancestor
    // exactly when they share a root.
    return that != nullptr && GetRoot() == that->GetRoot();
}

KVSTATUS KVRTObjectBody::GetClosestCommonAncestor(const KVRTObject &other, KVRTObject *result) const {
    if (closed_)
        return KVReturnError(KVERR_OBJECT_CLOSED);
    if (result == nullptr)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    if (!HasCommonAncestor(other)) {
        *result = nullptr;
        return KVWARN_NOT_FOUND;
    }
    const KVRTObjectBody *that = other.GetRTObjectBody();
    if (that == this) {
        *result = const_cast<KVRTObjectBody *>(this);
        return KVNOERROR;
    }
    for (KVRTObjectBody *up = parent_; up != nullptr; up = up->parent_) {
        for (const KVRTObjectBody *down = that; down != nullptr; down = down->parent_) {
            if (down == up) {
                *result = up;
                return KVNOERROR;
            }
        }
    }
    return KVReturnError(KVERR_OBJECT_CORRUPTED);
}

KVSTATUS KVRTObjectBody::GetText(KVString *text) const {
    if (closed_)
        return KVReturnError(KVERR_OBJECT_CLOSED);
    if (text == nullptr)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    *text = GetCDSignature() == 0x81 ? "\n" : "";
    return KVNOERROR;
}

KVSTATUS KVRTObjectBody::RangeObjects(const KVRTCursor &start, const KVRTCursor &end, KVRTObject *first,
                                      KVRTObject *last) {
    KVSTATUS status = start.GetNextObject(first);
    if (status == KVNOERROR)
        status = end.GetPreviousObject(last);
    return status == KVWARN_NOT_FOUND ? KVSTATUS(KVERR_OBJECT_CORRUPTED) : status;
}

KVSTATUS KVRTObjectBody::GetText(const KVRTCursor &start, const KVRTCursor &end, KVString *text) const {
    if (closed_)
        return KVReturnError(KVERR_OBJECT_CLOSED);
    if (text == nullptr)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    *text = "";
    if (start == end)
        return KVNOERROR;
    KVRTObject first, last;
    KVSTATUS status = RangeObjects(start, end, &first, &last);
    if (status != KVNOERROR)
        return KVReturnError(status);
    try {
        if (!last.IsNull()) {
            if (last.IsLeftOf(first))
                return KVReturnError(KVERR_INVALID_PARAMETER);
            if (last.GetRTObjectBody()->IsLeftOf(KVRTObject(const_cast<KVRTObjectBody *>(this))))
                return KVNOERROR; // the range ends before this object
        }
        if (!IsLeftOf(first) && GetCDSignature() == 0x81)
            *text = "\n";
    } catch (KVSTATUS thrown) {
        return KVReturnError(thrown);
    }
    return KVNOERROR;
}

KVSTATUS KVRTObjectBody::RemoveThis(int keepChildren) {
    if (!keepChildren && IsBaseContainer())
        static_cast<KVRTBaseContainerBody *>(this)->RemoveAllChildren();
    return RemoveThis();
}

KVSTATUS KVRTObjectBody::RemoveThis() {
    if (parent_ == nullptr) {
        if (free_) {
            KVRTObject hold(this); // the previous sibling may hold the last reference
            LeaveFreeSiblings();
            return KVNOERROR;
        }
        // Free-standing already: nothing to take it out of. A closed body
        // stands in no tree at all.
        return closed_ ? KVWARN_NOT_FOUND : KVNOERROR;
    }
    return parent_->RemoveChild(this);
}

int KVRTObjectBody::IsLeftOf(const KVRTObject &other) const {
    if (closed_)
        throw KVSTATUS(KVERR_OBJECT_CLOSED);
    const KVRTObjectBody *that = other.GetRTObjectBody();
    if (that == nullptr)
        return 1;
    const KVRTObjectBody *root = GetRoot(), *otherRoot = that->GetRoot();
    if (root != otherRoot) {
        if (int order = CompareFreeRoots(this, that))
            return order < 0;
    }
    // The tree's values are brought up to date; another tree's are taken
    // as they stand (a free object's say it was never placed).
    if (root == otherRoot && root->IsBaseContainer())
        const_cast<KVRTBaseContainerBody *>(static_cast<const KVRTBaseContainerBody *>(root))
            ->EnsureIndexed();
    // An object that was never placed has no place in any order.
    const uint32_t endIndexValue = GetEndIndexValue(), objectIndexValue = that->GetIndexValue();
    KVAssert(endIndexValue <= KVRT_MAX_INDEX_VALUE, "endIndexValue <= KVRT_MAX_INDEX_VALUE", kSourceName,
             __LINE__);
    KVAssert(endIndexValue >= KVRT_MIN_INDEX_VALUE, "endIndexValue >= KVRT_MIN_INDEX_VALUE", kSourceName,
             __LINE__);
    KVAssert(objectIndexValue <= KVRT_MAX_INDEX_VALUE, "objectIndexValue <= KVRT_MAX_INDEX_VALUE",
             kSourceName, __LINE__);
    KVAssert(objectIndexValue >= KVRT_MIN_INDEX_VALUE, "objectIndexValue >= KVRT_MIN_INDEX_VALUE",
             kSourceName, __LINE__);
    // Two placed objects of different trees have no common order either.
    if (root != otherRoot)
        throw KVSTATUS(KVERR_INVALID_PARAMETER);
    return endIndexValue < objectIndexValue;
}

namespace {
// Inserts object into this body's container at this body's position plus
// offset (0 before, 1 after).
KVSTATUS InsertBeside(const KVRTObjectBody *self, KVRTObject *object, uint32_t offset) {
    if (self->IsClosed())
        return KVReturnError(KVERR_OBJECT_CLOSED);
    if (object == nullptr || object->GetRTObjectBody() == nullptr)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    KVRTObjectBody *body = object->GetRTObjectBody();
    if (body->GetParentBody() != nullptr || body->HasFreeSiblings())
        return KVReturnError(KVERR_RTOBJECT_ALREADY_IN_CONTAINER);
    if (body == self || body->IsClosed())
        return KVReturnError(KVERR_INVALID_PARAMETER);
    KVRTBaseContainerBody *parent = self->GetParentBody();
    if (parent == nullptr)
        return const_cast<KVRTObjectBody *>(self)->LinkFreeSibling(body, offset != 0);
    int32_t at = parent->FindChild(self);
    return parent->InsertChild(static_cast<uint32_t>(at) + offset, object->GetRTObjectBody());
}
} // namespace

KVSTATUS KVRTObjectBody::LinkFreeSibling(KVRTObjectBody *body, bool after) {
    std::unique_ptr<FreeSiblings> mine, its;
    try {
        if (!free_)
            mine = std::make_unique<FreeSiblings>();
        its = std::make_unique<FreeSiblings>();
    } catch (const std::bad_alloc &) {
        return KVReturnError(KVERR_NO_MEMORY);
    }
    if (!free_)
        free_ = std::move(mine);
    body->free_ = std::move(its);
    KVRTObjectBody *previous = after ? this : free_->previous;
    KVRTObjectBody *next = after ? free_->next : this;
    // The previous object's count on its old next passes to the new object,
    // which gets one of its own from the previous object.
    body->free_->previous = previous;
    body->free_->next = next;
    if (next != nullptr) {
        next->free_->previous = body;
        if (previous == nullptr)
            next->IncRef(); // the new first object holds the old one
    }
    if (previous != nullptr) {
        previous->free_->next = body;
        body->IncRef();
    }
    SetDirty(1);
    return KVNOERROR;
}

KVSTATUS KVRTObjectBody::InsertNextSibling(KVRTObject *object) {
    return InsertBeside(this, object, 1);
}

KVSTATUS KVRTObjectBody::InsertPreviousSibling(KVRTObject *object) {
    return InsertBeside(this, object, 0);
}

KVSTATUS KVRTObjectBody::InsertSiblingRecords(int before, int after, KVRTCursor *cursor) {
    KVRTObject previous, next;
    const bool paragraph = IsType(KVRTTYPE_PAB_REFERENCE) || IsType(KVRTTYPE_PAB_DEFINITION);
    if (before && paragraph && GetPreviousSibling(&previous) == KVNOERROR &&
        previous.IsType(KVRTTYPE_PAB_REFERENCE)) {
        KVRTObject run(KVNewEmptyStylizedTextBody());
        KVSTATUS status = InsertPreviousSibling(&run);
        if (status != KVNOERROR)
            return KVReturnError(status);
    }
    if (after && IsType(KVRTTYPE_PAB_REFERENCE) &&
        (GetNextSibling(&next) != KVNOERROR || next.IsType(KVRTTYPE_PAB_REFERENCE) ||
         next.IsType(KVRTTYPE_PAB_DEFINITION)))
        return KVRTInsertEmptyRunAfter(this, cursor);
    return KVNOERROR;
}

KVSTATUS KVRTObjectBody::DeleteThis() {
    KVRTObject hold(this); // the container may hold the last reference
    KVSTATUS status = RemoveThis();
    if (status != KVNOERROR)
        return KVReturnError(status);
    return Close();
}

KVSTATUS KVRTObjectBody::GetRichTextItem(KVRichText *item) const {
    const KVRTObjectBody *root = GetRoot();
    if (root == this)
        return KVWARN_NOT_FOUND;
    return root->GetRichTextItem(item);
}

KVSTATUS KVRTObjectBody::WriteRawRecords(KVRTOutputStream &out) const {
    for (const KVCompositeData &record : rawRecords_->records) {
        const KVRTObjectBody *body = record.GetRTObjectBody();
        uint32_t size = body != nullptr ? body->GetRecordSize() : 0;
        if (size == 0)
            continue;
        KVSTATUS status = out.WriteRecord(body->GetBytes(), size);
        if (status != KVNOERROR)
            return status;
    }
    return KVNOERROR;
}

KVSTATUS KVRTObjectBody::WriteOwnRecord(KVRTOutputStream &out) const {
    uint32_t size = GetRecordSize();
    if (size == 0)
        return KVNOERROR;
    if (inFile_ != nullptr) // read straight into the segment: the record stays in its file
        return out.WriteRecordFrom(size, [&](uint8_t *room) { return Read(size, room, 0); });
    return out.WriteRecord(GetBytes(), size);
}

KVSTATUS KVRTObjectBody::Update(KVRTOutputStream &out) {
    if (closed_)
        return KVReturnError(KVERR_OBJECT_CLOSED);
    KVSTATUS status = useRawRecords_ ? WriteRawRecords(out) : WriteOwnRecord(out);
    if (status == KVNOERROR && !out.KeepsMarks())
        dirty_ = false;
    return status;
}

void KVRTObjectBody::CopyRecordInto(KVRTObjectBody *other) const {
    // A changed record is copied alone: the copy was never read anywhere.
    other->value_ = private_ ? nullptr : value_;
    other->offset_ = private_ ? 0 : offset_;
    other->held_ = private_ ? 0 : held_;
    other->inFile_ = inFile_ != nullptr ? std::make_unique<InFile>(*inFile_) : nullptr;
    other->copy_ = copy_;
    other->private_ = private_;
    other->keepsRead_ = keepsRead_;
    other->type_ = type_;
}

KVSTATUS KVRTObjectBody::CopyRTObject(const KVRTObjectBody *source, KVRTCOPYOPTIONS options) {
    if (source == nullptr || source == this)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    if (source->IsClosed())
        return KVReturnError(KVERR_OBJECT_CLOSED);
    if (!source->IsType(type_))
        return KVReturnError(KVERR_ILLEGAL_OPERATION);
    KVRTObject hold(this); // leaving the tree may drop the container's reference
    const KVRTTYPE type = type_;
    try {
        if (options != KVRTCOPY_RECORDS && parent_ != nullptr)
            parent_->RemoveChild(this);
        closed_ = false;
        if (IsBaseContainer()) {
            KVRTBaseContainerBody *self = static_cast<KVRTBaseContainerBody *>(this);
            if (options != KVRTCOPY_RECORDS)
                self->RemoveAllChildren();
            self->SetBeginRecord(static_cast<KVRTObjectBody *>(nullptr));
            self->SetEndRecord(static_cast<KVRTObjectBody *>(nullptr));
            const KVRTBaseContainerBody *from =
                source->IsBaseContainer() ? static_cast<const KVRTBaseContainerBody *>(source) : nullptr;
            if (from != nullptr && options == KVRTCOPY_DEEP) {
                from->CopyContentInto(self); // record, begin, end and deep copies of the children
            } else {
                source->CopyRecordInto(this);
                if (from != nullptr && from->GetBeginRecord() != nullptr)
                    self->SetBeginRecord(from->GetBeginRecord()->Clone());
                if (from != nullptr && from->GetEndRecord() != nullptr)
                    self->SetEndRecord(from->GetEndRecord()->Clone());
            }
        } else {
            source->CopyRecordInto(this);
        }
    } catch (KVSTATUS status) {
        type_ = type;
        return KVReturnError(status);
    } catch (const std::bad_alloc &) {
        type_ = type;
        return KVReturnError(KVERR_NO_MEMORY);
    }
    type_ = type; // the body keeps the type of its class
    KVSTATUS status = CopyRawRecordsOf(source);
    if (status != KVNOERROR)
        return status;
    SetDirty(1);
    return KVNOERROR;
}

KVSTATUS KVRTObjectBody::CopyRawRecordsOf(const KVRTObjectBody *source) {
    // Copies of the source's raw records, or none; each body keeps its mode.
    const int mode = useRawRecords_;
    if (source->rawRecords_ != nullptr) {
        KVCompositeDataArray from, copies;
        from = KVCompositeDataArray(source->rawRecords_);
        KVSTATUS status = copies.Copy(from);
        if (status != KVNOERROR)
            return status;
        SetRawRecords(static_cast<KVCompositeDataArrayBody *>(copies.GetBody()));
    } else {
        SetRawRecords(nullptr);
    }
    useRawRecords_ = mode && rawRecords_ != nullptr;
    return KVNOERROR;
}

KVRTObjectBody *KVRTObjectBody::Clone() const {
    if (closed_)
        throw KVSTATUS(KVERR_OBJECT_CLOSED);
    KVRTObjectBody *copy = new KVRTObjectBody(0);
    CopyRecordInto(copy);
    return copy;
}

// --- Handle ------------------------------------------------------------------------------------

const KVRTObject &KVRTObject::StartedOrThrow(const KVRTObject &other) {
    if (!KVIsFolioInitialized())
        throw KVSTATUS(KVERR_SESSION_NOT_INITIALIZED);
    return other;
}

KVSTATUS KVRTObject::Update(KVRTOutputStream &out) {
    KVRTObjectBody *body = GetRTObjectBody();
    if (body == nullptr)
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    if (HasOffset())
        return KVReturnError(KVERR_ILLEGAL_OPERATION);
    // In raw-record mode the object is its raw records, whatever its class.
    return body->GetUseCDRecords() ? body->KVRTObjectBody::Update(out) : body->Update(out);
}

void KVRTRefuseOtherKind(const KVRTObjectBody *body, KVRTTYPE type, KVCLASSID bodyClass) {
    if (body != nullptr &&
        (!body->IsType(type) || (bodyClass != KVCLASSID_NONE && body->GetClassID() != bodyClass)))
        throw KVSTATUS(KVERR_INVALID_CONVERSION);
}

KVRTObject &KVRTObject::operator=(const KVRTObject &other) {
    if (this == &other)
        return *this;
    ValidateRTType(other);
    KVSmartPtr::operator=(other);
    position_ = other.position_;
    return *this;
}

KVRTObject &KVRTObject::operator=(KVRTObjectBody *body) {
    ValidateRTType(body);
    KVSmartPtr::operator=(body);
    position_ = 0;
    return *this;
}

KVRTBaseContainerBody *KVRTObject::GetRTBaseContainerBody() const {
    KVRTObjectBody *body = GetRTObjectBody();
    if (body == nullptr)
        return nullptr;
    if (!body->IsBaseContainer())
        throw KVSTATUS(KVERR_INVALID_CONVERSION);
    return static_cast<KVRTBaseContainerBody *>(body);
}

KVRTTYPE KVRTObject::GetType() const {
    if (HasOffset())
        return KVRTTYPE_CHAR; // one character of a text run
    CheckBody();
    return GetRTObjectBody()->GetType();
}

int KVRTObject::IsType(KVRTTYPE type) const {
    if (HasOffset())
        return ISRTTYPE(KVRTTYPE_CHAR, type);
    CheckBody();
    return GetRTObjectBody()->IsType(type);
}

int KVRTObject::IsValid() const {
    const KVRTObjectBody *body = GetRTObjectBody();
    if (body == nullptr || !body->IsValid())
        return 0;
    return !HasOffset() || body->IsType(KVRTTYPE_STYLIZEDTEXT);
}

namespace {
// The shared checks of the three link getters.
template <class Getter> KVSTATUS GetLink(const KVRTObject &self, KVRTObject *result, Getter getter) {
    if (result == nullptr)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    KVRTObjectBody *body = self.GetRTObjectBody();
    if (body == nullptr)
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    KVRTObject found;
    KVSTATUS status = (body->*getter)(&found);
    *result = found.GetRTObjectBody();
    return status;
}
} // namespace

KVSTATUS KVRTObject::GetParentContainer(KVRTObject *result) const {
    return GetLink(*this, result, &KVRTObjectBody::GetParentContainer);
}

KVSTATUS KVRTObject::GetPreviousSibling(KVRTObject *result) const {
    return GetLink(*this, result, &KVRTObjectBody::GetPreviousSibling);
}

KVSTATUS KVRTObject::GetNextSibling(KVRTObject *result) const {
    return GetLink(*this, result, &KVRTObjectBody::GetNextSibling);
}

int KVRTObject::IsLeftOf(const KVRTObject &other) const {
    if (other.GetBody() == nullptr)
        return 1; // a null object lies after everything
    // Two characters of one run: by their places in it.
    if (HasOffset() && other.HasOffset() && GetBody() == other.GetBody())
        return GetNormalizedOffset() < other.GetNormalizedOffset();
    CheckBody();
    return GetRTObjectBody()->IsLeftOf(other);
}

uint32_t KVRTObject::GetSize() const {
    CheckBody();
    if (HasOffset())
        return 0; // a character
    KVRTObjectBody *body = GetRTObjectBody();
    // In raw-record mode the object is its raw records, whatever its class.
    return body->GetUseCDRecords() ? body->KVRTObjectBody::GetSize() : body->GetSize();
}

void KVRTObject::SetDirty(int dirty) {
    CheckBody();
    GetRTObjectBody()->SetDirty(dirty);
}

KVSTATUS KVRTObject::RemoveThis() {
    return RemoveThis(1);
}

KVSTATUS KVRTObject::RemoveThis(int keepChildren) {
    if (GetBody() == nullptr)
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    if (HasOffset())
        return KVReturnError(KVERR_ILLEGAL_OPERATION);
    return GetRTObjectBody()->RemoveThis(keepChildren);
}

KVSTATUS KVRTObject::GetParentContainer(KVRTTYPE type, KVRTContainer *result) const {
    if (GetBody() == nullptr)
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    if (result == nullptr)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    KVRTObject found;
    KVSTATUS status = GetRTObjectBody()->FindContainer(type, &found);
    try {
        *result = found; // the container handle checks the type
    } catch (KVSTATUS thrown) {
        return KVReturnError(thrown);
    }
    return status;
}

KVSTATUS KVRTObject::GetCDRecords(KVCompositeDataArray *records) const {
    if (GetBody() == nullptr)
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    return KVGetCDRecords(GetRTObjectBody(), records);
}

int KVRTObject::IsDirty() const {
    CheckBody();
    return GetRTObjectBody()->IsDirty();
}

KVSTATUS KVRTObject::FindContainer(KVRTTYPE type, KVRTObject *result) const {
    if (GetBody() == nullptr)
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    if (result == nullptr)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    return GetRTObjectBody()->FindContainer(type, result);
}

KVSTATUS KVRTObject::GetTopParentContainer(KVRTObject *result, int baseContainersToo) const {
    if (GetBody() == nullptr)
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    if (result == nullptr)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    return GetRTObjectBody()->GetTopParentContainer(result, baseContainersToo);
}

KVSTATUS KVRTObject::GetClosestCommonAncestor(const KVRTObject &other, KVRTObject *result) const {
    if (GetBody() == nullptr)
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    return GetRTObjectBody()->GetClosestCommonAncestor(other, result);
}

namespace {
// The shared checks of the two sibling insertions: a whole object only.
KVSTATUS InsertSibling(const KVRTObject &self, KVRTObject *object,
                       KVSTATUS (KVRTObjectBody::*insert)(KVRTObject *)) {
    if (self.GetBody() == nullptr)
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    if (self.HasOffset())
        return KVReturnError(KVERR_ILLEGAL_OPERATION);
    return (self.GetRTObjectBody()->*insert)(object);
}
} // namespace

KVSTATUS KVRTObject::InsertNextSibling(KVRTObject *object) {
    return InsertSibling(*this, object, &KVRTObjectBody::InsertNextSibling);
}

KVSTATUS KVRTObject::InsertPreviousSibling(KVRTObject *object) {
    return InsertSibling(*this, object, &KVRTObjectBody::InsertPreviousSibling);
}

KVSTATUS KVRTObject::GetText(KVString *text) const {
    if (GetBody() == nullptr)
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    if (HasOffset())
        return KVReturnError(KVERR_UNANTICIPATED_FUNCTION_CALLED);
    return GetRTObjectBody()->GetText(text);
}

KVSTATUS KVRTObject::GetText(const KVRTCursor &start, const KVRTCursor &end, KVString *text) const {
    if (GetBody() == nullptr)
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    if (HasOffset())
        return KVReturnError(KVERR_UNANTICIPATED_FUNCTION_CALLED);
    return GetRTObjectBody()->GetText(start, end, text);
}

// --- Copy by type ------------------------------------------------------------------------------

namespace {
// How a new body for a copy is made.
enum class Make {
    kPlain,     // a record body of the tested type
    kElement,   // an element body given the tested type
    kContainer, // a container body (type 6, or the tested type for 80)
    kComposite, // a composite container
    kClone,     // the class of its own serves the type: an empty copy of the source's class
};

struct CopyRow {
    KVRTTYPE type;
    Make make;
};

// The types tested, most specific first: the first that the source is of
// decides the body class. Rows whose class lives in another part of the
// library (text runs, paragraph definitions and style names, tables,
// pictures, OLE objects, links, hotspots, fields, subforms, active
// objects, horizontal rules) copy the source's own class. A raw record is
// an element, never a plain record body, so nothing treats a plain body as
// a container.
const CopyRow kCopyRows[] = {
    {7, Make::kClone},   {34, Make::kPlain},  {63, Make::kPlain},     {62, Make::kPlain},
    {65, Make::kPlain},  {64, Make::kClone},  {66, Make::kClone},     {71, Make::kPlain},
    {72, Make::kPlain},  {67, Make::kPlain},  {36, Make::kClone},     {37, Make::kClone},
    {91, Make::kPlain},  {93, Make::kPlain},  {92, Make::kPlain},     {95, Make::kPlain},
    {94, Make::kPlain},  {96, Make::kPlain},  {97, Make::kPlain},     {98, Make::kPlain},
    {99, Make::kPlain},  {100, Make::kPlain}, {57, Make::kClone},     {87, Make::kClone},
    {23, Make::kClone},  {68, Make::kPlain},  {8, Make::kClone},      {85, Make::kPlain},
    {16, Make::kClone},  {14, Make::kClone},  {15, Make::kClone},     {10, Make::kClone},
    {11, Make::kClone},  {12, Make::kClone},  {13, Make::kClone},     {17, Make::kClone},
    {18, Make::kClone},  {19, Make::kClone},  {20, Make::kClone},     {21, Make::kClone},
    {3, Make::kElement}, {38, Make::kClone},  {43, Make::kElement},   {25, Make::kClone},
    {31, Make::kClone},  {32, Make::kClone},  {69, Make::kPlain},     {70, Make::kPlain},
    {33, Make::kClone},  {89, Make::kPlain},  {90, Make::kPlain},     {28, Make::kClone},
    {29, Make::kClone},  {30, Make::kClone},  {77, Make::kPlain},     {76, Make::kPlain},
    {75, Make::kPlain},  {44, Make::kClone},  {80, Make::kContainer}, {78, Make::kPlain},
    {79, Make::kPlain},  {81, Make::kPlain},  {82, Make::kPlain},     {83, Make::kPlain},
    {84, Make::kPlain},  {86, Make::kClone},  {4, Make::kComposite},  {6, Make::kContainer},
    {74, Make::kPlain},  {88, Make::kPlain},  {59, Make::kClone},     {58, Make::kClone},
    {60, Make::kClone},  {103, Make::kPlain}, {104, Make::kPlain},    {105, Make::kPlain},
};

// Text pop-ups, and the signatures of the bracketing pair a new one has.
bool IsNewHotspotCopy(KVRTTYPE type) {
    return type == 28;
}
const uint16_t kHotspotBegin = 0xFFAD;
const uint16_t kHotspotEnd = 0xAE;

// A new, empty body for a copy of source, or null when no row serves its
// type. Throws what a constructor throws.
KVRTObjectBody *NewBodyFor(const KVRTObjectBody *source) {
    for (const CopyRow &row : kCopyRows) {
        if (!source->IsType(row.type))
            continue;
        KVRTObjectBody *body = nullptr;
        switch (row.make) {
        case Make::kPlain:
            body = new KVRTObjectBody(0);
            body->SetRTType(row.type);
            return body;
        case Make::kElement:
            body = new KVRTElementBody(0);
            body->SetRTType(row.type);
            return body;
        case Make::kContainer:
            body = new KVRTContainerBody(0);
            if (row.type != KVRTTYPE_CONTAINER)
                body->SetRTType(row.type);
            return body;
        case Make::kComposite:
            return new KVCompositeContainerBody();
        case Make::kClone: {
            // An empty body of the source's own class: a copy with its
            // children, bracketing records and record dropped; the body copy
            // then fills it.
            std::unique_ptr<KVRTObjectBody> copy(source->Clone());
            if (copy->IsBaseContainer()) {
                KVRTBaseContainerBody *container = static_cast<KVRTBaseContainerBody *>(copy.get());
                container->RemoveAllChildren();
                container->SetBeginRecord(static_cast<KVRTObjectBody *>(nullptr));
                container->SetEndRecord(static_cast<KVRTObjectBody *>(nullptr));
                // A text pop-up is built as a new one: it keeps the pair a
                // new one has unless the source brings its own.
                if (IsNewHotspotCopy(row.type)) {
                    KVThrowOnError(container->SetBeginRecord(kHotspotBegin));
                    KVThrowOnError(container->SetEndRecord(kHotspotEnd));
                }
            }
            copy->SetRecordInPlace(nullptr, 0, 0);
            return copy.release();
        }
        }
    }
    return nullptr;
}
} // namespace

KVSTATUS KVRTObject::CopyRTObject(const KVRTObject &source, KVRTCOPYOPTIONS options) {
    try {
        ValidateRTType(source);
    } catch (KVSTATUS status) {
        return KVReturnError(status);
    }
    if (source.HasOffset())
        return KVReturnError(KVERR_ILLEGAL_OPERATION);
    position_ = 0;
    KVRTObjectBody *from = source.GetRTObjectBody();
    if (from == nullptr) {
        KVSmartPtr::operator=(static_cast<KVBody *>(nullptr));
        return KVNOERROR;
    }
    if (GetRTObjectBody() != nullptr)
        return GetRTObjectBody()->CopyRTObject(from, options);
    if (from->IsClosed())
        return KVReturnError(KVERR_OBJECT_CLOSED);
    KVRTObjectBody *body = nullptr;
    try {
        body = NewBodyFor(from);
    } catch (KVSTATUS status) {
        return KVReturnError(status);
    } catch (const std::bad_alloc &) {
        return KVReturnError(KVERR_NO_MEMORY);
    }
    if (body == nullptr)
        return KVReturnError(KVERR_UNANTICIPATED_FUNCTION_CALLED);
    // The handle holds the new body before the copy runs: a failing copy
    // leaves it with the partly filled body.
    KVSmartPtr::operator=(body);
    return body->CopyRTObject(from, options);
}

KVSTATUS KVRTObject::Copy(const KVRTObject &source) {
    if (GetRTObjectBody() != nullptr && GetRTObjectBody()->GetParentBody() != nullptr)
        return KVReturnError(KVERR_RTOBJECT_ALREADY_IN_CONTAINER);
    KVSTATUS status = CopyRTObject(source, KVRTCOPY_DEEP);
    if (status != KVNOERROR || GetRTObjectBody() == nullptr)
        return status;
    // The copy of a container or a link belongs to no item: its links leave
    // the links table of the source's note and carry their note links.
    if ((IsType(KVRTTYPE_CONTAINER) && !IsType(KVRTTYPE_STYLIZEDTEXT)) || IsType(38)) {
        KVRichText item;
        status = source.GetRTObjectBody()->GetRichTextItem(&item);
        if (status != KVNOERROR && status != KVWARN_NOT_FOUND)
            return KVReturnError(status);
        status = GetRTObjectBody()->ConvertLinks(item, KVRichText());
        if (status != KVNOERROR)
            return KVReturnError(status);
    }
    return KVNOERROR;
}
