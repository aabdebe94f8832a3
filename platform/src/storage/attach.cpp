// File attachments: a disk file streamed into a database object (zlib when
// asked), the "$FILE" item that names it, extraction back to disk and
// detaching. No transfer holds a file whole: bytes move one chunk of
// Database::kObjectChunk at a time.
#include "storage/attach.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <openssl/crypto.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "acl/enforce.h"
#include "folio/security.h"
#include "folio/status.h"
#include "folio/vdb.h"
#include "security/seal.h"
#include "storage/api.h"

using namespace folio::storage;

namespace {

constexpr size_t kReadPiece = 256 * 1024;
constexpr WORD kValueHeader = sizeof(WORD) + sizeof(FILEOBJECT);

// A file descriptor closed with its scope.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    int Get() const { return fd_; }
    int Release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

// Reads up to max bytes (fewer only at the end of the file).
STATUS ReadSome(int fd, char *buffer, size_t max, size_t *got) {
    *got = 0;
    while (*got < max) {
        const ssize_t n = ::read(fd, buffer + *got, max - *got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return ERR_ATTACH_SOURCE;
        if (n == 0)
            break;
        *got += static_cast<size_t>(n);
    }
    return NOERROR;
}

STATUS WriteAll(int fd, const char *bytes, size_t length) {
    while (length != 0) {
        const ssize_t n = ::write(fd, bytes, length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return ERR_ATTACH_TARGET;
        bytes += n;
        length -= static_cast<size_t>(n);
    }
    return NOERROR;
}

// An attachment name names a file and nothing else: no directory part, no
// drive, no control character, not "." or "..".
// The process's file-creation mask, read without changing it (umask(2)
// can only be read by setting it, which would race other threads). Where
// it cannot be read, the mask that keeps a file to its owner.
mode_t ProcessUmask() {
    FILE *status = std::fopen("/proc/self/status", "re");
    if (status == nullptr)
        return 077;
    mode_t mask = 077;
    char line[256];
    while (std::fgets(line, sizeof line, status) != nullptr) {
        unsigned value = 0;
        if (std::sscanf(line, "Umask: %o", &value) == 1) {
            mask = static_cast<mode_t>(value & 0777);
            break;
        }
    }
    std::fclose(status);
    return mask;
}

bool IsSafeName(const char *name, size_t length) {
    if (length == 0 || length > 0xFFFF)
        return false;
    const std::string_view text(name, length);
    if (text == "." || text == "..")
        return false;
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7F || c == '/' || c == '\\' || c == ':')
            return false;
    return true;
}

// The file object of an attachment item; ERR_ATTACH_NOT_FILE for any other item.
STATUS ReadFileObject(const Note &note, const Item &item, FILEOBJECT *object) {
    if (note.DataType(item) != DATATYPE_OBJECT)
        return ERR_ATTACH_NOT_FILE;
    std::string value;
    STATUS status = note.ReadValue(item, &value);
    if (status != NOERROR)
        return status;
    WORD type = 0;
    if (value.size() < kValueHeader)
        return ERR_ATTACH_NOT_FILE;
    std::memcpy(&type, value.data(), sizeof type);
    std::memcpy(object, value.data() + sizeof type, sizeof *object);
    if (type != DATATYPE_OBJECT || (object->Header.ObjectType & OBJECT_TYPE_MASK) != OBJECT_FILE)
        return ERR_ATTACH_NOT_FILE;
    return NOERROR;
}

// The open note, the item's index and its file object.
STATUS LookupAttachment(NOTEHANDLE note, BLOCKID item, std::shared_ptr<Note> *n, size_t *index,
                        FILEOBJECT *object) {
    STATUS status = LookupItem(note, item, n, index);
    if (status != NOERROR)
        return status;
    return ReadFileObject(**n, (*n)->At(*index), object);
}

std::shared_ptr<Database> ObjectsOf(const Note &note) {
    return note.objectsDb ? note.objectsDb : note.db;
}

// The bytes of a file as they are stored: read from fd, deflated when
// compress, handed out piece by piece. Counts the file's bytes read.
class StoredBytes {
public:
    StoredBytes(int fd, bool compress) : fd_(fd), compress_(compress) {}
    ~StoredBytes() {
        if (started_)
            deflateEnd(&zs_);
    }
    StoredBytes(const StoredBytes &) = delete;
    StoredBytes &operator=(const StoredBytes &) = delete;

    // Fills buffer up to max bytes; fewer only at the end.
    STATUS Read(char *buffer, size_t max, size_t *got) {
        if (!compress_) {
            const STATUS status = ReadSome(fd_, buffer, max, got);
            fileSize_ += *got;
            return status;
        }
        *got = 0;
        if (!started_) {
            if (deflateInit(&zs_, Z_BEST_SPEED) != Z_OK)
                return ERR_MEMORY;
            started_ = true;
            input_.resize(kReadPiece);
        }
        zs_.next_out = reinterpret_cast<Bytef *>(buffer);
        zs_.avail_out = static_cast<uInt>(max);
        while (zs_.avail_out != 0 && !finished_) {
            if (zs_.avail_in == 0 && !eof_) {
                size_t read = 0;
                if (const STATUS status = ReadSome(fd_, input_.data(), input_.size(), &read))
                    return status;
                eof_ = read < input_.size();
                fileSize_ += read;
                zs_.next_in = reinterpret_cast<Bytef *>(input_.data());
                zs_.avail_in = static_cast<uInt>(read);
            }
            const int rc = deflate(&zs_, eof_ ? Z_FINISH : Z_NO_FLUSH);
            if (rc == Z_STREAM_END)
                finished_ = true;
            else if (rc != Z_OK && rc != Z_BUF_ERROR)
                return ERR_MEMORY;
        }
        *got = max - zs_.avail_out;
        return NOERROR;
    }
    uint64_t FileSize() const { return fileSize_; }

private:
    int fd_;
    bool compress_;
    bool started_ = false, eof_ = false, finished_ = false;
    z_stream zs_{};
    std::string input_;
    uint64_t fileSize_ = 0;
};

// Streams the file at fd into a new object of db, deflated when compress.
STATUS StoreFile(Database &db, int fd, bool compress, DWORD *objectID, uint64_t *fileSize) {
    if (!compress)
        return db.AddObjectFromFile(0, 0, fd, objectID, fileSize);
    StoredBytes bytes(fd, compress);
    uint64_t stored = 0;
    const STATUS status = db.AddObjectStream(
        0, 0,
        [&](std::string *chunk) -> STATUS {
            chunk->resize(Database::kObjectChunk);
            size_t got = 0;
            const STATUS read = bytes.Read(chunk->data(), chunk->size(), &got);
            chunk->resize(got);
            return read;
        },
        objectID, &stored);
    *fileSize = bytes.FileSize();
    return status;
}

// Makes a new object of db of exactly size bytes and fills it with what
// `run` passes to its writer (a sealed stream encrypted or decrypted), in
// pieces of at most Database::kObjectChunk. The object is freed on failure.
STATUS StoreStream(Database &db, uint64_t size, WORD objectClass, WORD privileges,
                   const std::function<STATUS(const folio::security::SealWriter &)> &run, DWORD *objectID) {
    if (size > 0xFFFFFFFFull)
        return ERR_ATTACH_TOO_LARGE;
    STATUS status = db.AllocObject(static_cast<DWORD>(size), objectClass, privileges, objectID);
    if (status != NOERROR)
        return status;
    uint64_t writeAt = 0;
    std::string pending;
    auto flush = [&]() -> STATUS {
        if (writeAt + pending.size() > size)
            return ERR_ATTACH_SOURCE; // more bytes than were counted: the source changed
        const STATUS failed = db.WriteObject(*objectID, static_cast<DWORD>(writeAt),
                                             static_cast<DWORD>(pending.size()), pending.data());
        writeAt += pending.size();
        pending.clear();
        return failed;
    };
    status = run([&](const void *bytes, size_t length) -> STATUS {
        pending.append(static_cast<const char *>(bytes), length);
        return pending.size() >= Database::kObjectChunk ? flush() : NOERROR;
    });
    if (status == NOERROR && !pending.empty())
        status = flush();
    if (status == NOERROR && writeAt != size)
        status = ERR_ATTACH_SOURCE;
    if (status != NOERROR)
        db.FreeObject(*objectID);
    return status;
}

// Writes the sealed stream of size plain bytes from read into a new object.
STATUS StoreSealed(Database &db, const BYTE key[20], uint64_t size, const folio::security::SealReader &read,
                   WORD objectClass, WORD privileges, DWORD *sealedID) {
    return StoreStream(
        db, folio::security::SealedStreamSize(size), objectClass, privileges,
        [&](const folio::security::SealWriter &write) {
            return folio::security::SealEncryptStream(key, read, write);
        },
        sealedID);
}

// Streams the file at fd, deflated when compress, into a new object of db
// sealed with the attachment key. The sealed size must be known before the
// object is made: a compressed file is therefore deflated twice, once to
// count and once to store, so that no clear byte reaches the database.
STATUS StoreSealedFile(Database &db, int fd, bool compress, uint64_t fileSize, const BYTE key[20],
                       DWORD *objectID) {
    uint64_t size = fileSize;
    if (compress) {
        StoredBytes counting(fd, true);
        std::string piece(kReadPiece, '\0');
        size = 0;
        for (size_t got = 1; got != 0; size += got)
            if (const STATUS status = counting.Read(piece.data(), piece.size(), &got))
                return status;
        if (::lseek(fd, 0, SEEK_SET) != 0)
            return ERR_ATTACH_SOURCE;
    }
    StoredBytes bytes(fd, compress);
    const STATUS status = StoreSealed(
        db, key, size,
        [&](void *buffer, size_t max, size_t *got) {
            return bytes.Read(static_cast<char *>(buffer), max, got);
        },
        0, 0, objectID);
    if (status == NOERROR && bytes.FileSize() != fileSize) {
        db.FreeObject(*objectID);
        return ERR_ATTACH_SOURCE;
    }
    return status;
}

// Answers the bytes of an object from offset on, up to size bytes per
// call, as a reader of the sealed stream format.
folio::security::SealReader ObjectReader(Database &db, DWORD objectID, uint64_t size, uint64_t *offset) {
    return [&db, objectID, size, offset](void *buffer, size_t max, size_t *read) -> STATUS {
        const uint64_t left = size - *offset;
        *read = static_cast<size_t>(left < max ? left : max);
        if (*read == 0)
            return NOERROR;
        const STATUS status =
            db.ReadObject(objectID, static_cast<DWORD>(*offset), static_cast<DWORD>(*read), buffer);
        *offset += *read;
        return status;
    };
}

// Writes an object's bytes, decrypted and inflated as the record says, to
// fd; ERR_ATTACH_DAMAGED unless they come to exactly the recorded size. An
// encrypted object is read in the sealed stream format: a wrong key or
// stored bytes changed, moved, dropped or cut answer ERR_SEAL_CORRUPT.
STATUS WriteFile(Database &db, const FILEOBJECT &object, const BYTE *key, int fd) {
    const bool encrypted = (object.Header.ObjectType & OBJECT_ENCRYPTED) != 0;
    const WORD compression = object.Compression & FILEOBJECT_COMPRESS_MASK;
    const DWORD objectID = object.Header.RRV;
    if (compression != 0 && compression != FILEOBJECT_COMPRESS_ZLIB)
        return ERR_NOT_SUPPORTED;
    if (encrypted && key == nullptr)
        return ERR_ATTACH_NEED_KEY;
    z_stream zs{};
    if (compression != 0 && inflateInit(&zs) != Z_OK)
        return ERR_MEMORY;
    std::string output;
    uint64_t written = 0;
    bool ended = compression == 0;
    // Takes the plain (still compressed) bytes in order.
    auto plain = [&](const char *data, size_t length) -> STATUS {
        if (compression == 0) {
            written += length;
            return written > object.FileSize ? ERR_ATTACH_DAMAGED : WriteAll(fd, data, length);
        }
        zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data));
        zs.avail_in = static_cast<uInt>(length);
        output.resize(kReadPiece);
        while (zs.avail_in != 0) {
            if (ended)
                return ERR_ATTACH_DAMAGED; // bytes after the end of the stream
            zs.next_out = reinterpret_cast<Bytef *>(output.data());
            zs.avail_out = static_cast<uInt>(output.size());
            const int rc = inflate(&zs, Z_NO_FLUSH);
            if (rc == Z_STREAM_END)
                ended = true;
            else if (rc != Z_OK)
                return ERR_ATTACH_DAMAGED;
            const size_t produced = output.size() - zs.avail_out;
            written += produced;
            if (written > object.FileSize)
                return ERR_ATTACH_DAMAGED;
            if (const STATUS failed = WriteAll(fd, output.data(), produced))
                return failed;
        }
        return NOERROR;
    };
    STATUS status = NOERROR;
    if (encrypted) {
        DWORD size = 0;
        uint64_t offset = 0;
        status = db.ObjectInfo(objectID, &size, nullptr, nullptr);
        if (status == NOERROR)
            status = folio::security::SealDecryptStream(
                key, ObjectReader(db, objectID, size, &offset), [&](const void *bytes, size_t length) {
                    return plain(static_cast<const char *>(bytes), length);
                });
    } else if (compression == 0) {
        // Stored as it is: copied straight from the database's files once
        // its size is known to be the file's.
        DWORD size = 0;
        status = db.ObjectInfo(objectID, &size, nullptr, nullptr);
        if (status == NOERROR && size != object.FileSize)
            status = ERR_ATTACH_DAMAGED;
        if (status == NOERROR)
            status = db.CopyObjectToFile(objectID, fd);
        written = size;
    } else {
        status = db.ReadObjectStream(objectID, plain);
    }
    if (compression != 0)
        inflateEnd(&zs);
    if (status == NOERROR && (!ended || written != object.FileSize))
        status = ERR_ATTACH_DAMAGED;
    return status;
}

// Streams an object into a new object of the same database, encrypted with
// the attachment key in the sealed stream format (seal) or decrypted from
// it (!seal).
STATUS RecodeObject(Database &db, DWORD objectID, bool seal, const BYTE key[20], DWORD *newID) {
    DWORD size = 0;
    WORD objectClass = 0, privileges = 0;
    STATUS status = db.ObjectInfo(objectID, &size, &objectClass, &privileges);
    if (status != NOERROR)
        return status;
    uint64_t readAt = 0;
    const folio::security::SealReader read = ObjectReader(db, objectID, size, &readAt);
    if (seal)
        return StoreSealed(db, key, size, read, objectClass, privileges, newID);
    // The plain size follows from the sealed one: every chunk but the last
    // is whole, and each carries its tag.
    using folio::security::kSealChunk;
    using folio::security::kSealChunkOverhead;
    using folio::security::kSealStreamPrefix;
    if (size < kSealStreamPrefix + kSealChunkOverhead)
        return ERR_SEAL_CORRUPT;
    const uint64_t body = size - kSealStreamPrefix;
    const uint64_t chunks = (body + kSealChunk + kSealChunkOverhead - 1) / (kSealChunk + kSealChunkOverhead);
    if (body < chunks * kSealChunkOverhead)
        return ERR_SEAL_CORRUPT;
    return StoreStream(
        db, body - chunks * kSealChunkOverhead, objectClass, privileges,
        [&](const folio::security::SealWriter &write) {
            return folio::security::SealDecryptStream(key, read, write);
        },
        newID);
}

} // namespace

namespace folio::storage {

bool HasEncryptedAttachments(const Note &note) {
    for (size_t i = 0; i < note.Count(); ++i) {
        FILEOBJECT object{};
        if (ReadFileObject(note, note.At(i), &object) == NOERROR &&
            (object.Header.ObjectType & OBJECT_ENCRYPTED) != 0)
            return true;
    }
    return false;
}

// Replaces the objects of the note's file attachments that are not (seal)
// or are (!seal) encrypted by their sealed or opened forms; see
// SealAttachmentObjects.
STATUS RecodeAttachmentObjects(Note &note, bool seal, const BYTE key[20]) {
    const std::shared_ptr<Database> db = ObjectsOf(note);
    if (!db)
        return ERR_BAD_HANDLE;
    // Every object is recoded before any value is replaced, so a failure
    // leaves the note as it was.
    struct Recoded {
        size_t index;
        std::string before, after;
        DWORD oldID, newID;
    };
    std::vector<Recoded> recoded;
    STATUS status = NOERROR;
    for (size_t i = 0; i < note.Count() && status == NOERROR; ++i) {
        FILEOBJECT object{};
        if (ReadFileObject(note, note.At(i), &object) != NOERROR ||
            ((object.Header.ObjectType & OBJECT_ENCRYPTED) != 0) == seal)
            continue;
        Recoded r{i, {}, {}, object.Header.RRV, 0};
        if ((status = folio::acl::CheckReadNoteObject(note, r.oldID)) != NOERROR ||
            (status = note.ReadValue(note.At(i), &r.before)) != NOERROR)
            break;
        {
            folio::acl::MakingObjects making(note);
            if ((status = RecodeObject(*db, r.oldID, seal, key, &r.newID)) != NOERROR)
                break;
        }
        object.Header.RRV = r.newID;
        object.Header.ObjectType ^= OBJECT_ENCRYPTED;
        r.after = r.before;
        std::memcpy(r.after.data() + sizeof(WORD), &object, sizeof object);
        recoded.push_back(std::move(r));
    }
    size_t done = 0;
    for (; status == NOERROR && done < recoded.size(); ++done)
        status = note.ReplaceValue(recoded[done].index, recoded[done].after);
    if (status != NOERROR) {
        for (size_t back = 0; back + 1 < done; ++back)
            note.ReplaceValue(recoded[back].index, recoded[back].before);
        for (const Recoded &r : recoded)
            db->FreeObject(r.newID);
        return status;
    }
    // The new objects are the note's until it is stored: closed without
    // that, it frees them (ReleaseUnstoredObjects).
    if (!note.unstoredObjects || note.unstoredObjects->db != db) {
        ReleaseUnstoredObjects(note, false);
        note.unstoredObjects = std::make_shared<UnstoredObjects>();
        note.unstoredObjects->db = db;
    }
    for (const Recoded &r : recoded)
        note.unstoredObjects->ids.push_back(r.newID);
    // The stored note this one replaces names the old objects: they go when
    // this note is stored.
    if (note.id != 0 && db == note.db)
        for (const Recoded &r : recoded)
            note.releasedObjects.emplace_back(db, r.oldID);
    return NOERROR;
}

STATUS SealAttachmentObjects(Note &note, const BYTE key[20]) {
    return RecodeAttachmentObjects(note, true, key);
}

STATUS OpenAttachmentObjectsForStore(Note &note) {
    if (note.sealAttachmentKey.size() != SEAL_ATTACHMENT_KEY_SIZE || note.Find("$Seal", false, 0) >= 0 ||
        !HasEncryptedAttachments(note))
        return NOERROR;
    return RecodeAttachmentObjects(note, false,
                                   reinterpret_cast<const BYTE *>(note.sealAttachmentKey.data()));
}

void ReleaseUnstoredObjects(Note &note, bool stored) {
    std::shared_ptr<UnstoredObjects> objects = std::move(note.unstoredObjects);
    note.unstoredObjects.reset();
    if (!objects)
        return;
    if (stored)
        objects->stored = true;
    if (objects->stored || objects.use_count() > 1)
        return;
    // Another note may have been given a copy of a value naming an object
    // and stored: such an object stays.
    for (DWORD id : objects->ids)
        objects->db->FreeObjectUnlessNamed(id); // an object already gone is no failure
}

void FreeReleasedObjects(Note &note) {
    auto released = std::move(note.releasedObjects);
    note.releasedObjects.clear();
    // The note is stored: its own items are in the file now. Another note
    // may name the same object (an item copied whole, an object ID given to
    // a new item), so an object goes only when no stored item names it.
    for (const auto &[db, objectID] : released)
        db->FreeObjectUnlessNamed(objectID); // an object already gone is no failure of the update
}

} // namespace folio::storage

extern "C" {

FOLIO_API STATUS VDBNoteAttachFile(NOTEHANDLE note, const char *itemName, WORD itemNameLength,
                                   const char *path, const char *attachmentName, WORD encoding) {
    return Guarded([&]() -> STATUS {
        std::shared_ptr<Note> n;
        STATUS status = LookupNote(note, &n);
        if (status != NOERROR)
            return status;
        if (itemName == nullptr || path == nullptr || *path == '\0' || attachmentName == nullptr)
            return ERR_BAD_PARAMETER;
        const std::string_view name(itemName, itemNameLength);
        if ((status = CheckItemName(name)) != NOERROR)
            return status;
        const size_t attachmentLength = std::strlen(attachmentName);
        if (!IsSafeName(attachmentName, attachmentLength))
            return ERR_ATTACH_BAD_NAME;
        Fd fd(::open(path, O_RDONLY | O_CLOEXEC));
        struct stat st {};
        if (fd.Get() < 0 || ::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode))
            return ERR_ATTACH_SOURCE;
        if (static_cast<uint64_t>(st.st_size) > 0xFFFFFFFFull)
            return ERR_ATTACH_TOO_LARGE;
        const std::shared_ptr<Database> db = ObjectsOf(*n);
        if (!db)
            return ERR_BAD_HANDLE;
        if ((status = folio::acl::CheckNewNoteObject(*n)) != NOERROR)
            return status;
        const bool compress = (encoding & ATTACH_ENCODING_COMPRESS) == FILEOBJECT_COMPRESS_ZLIB;
        DWORD objectID = 0;
        uint64_t fileSize = 0;
        // A file attached to a sealed note is sealed with the note's
        // attachment key, which the process's identity must be able to open.
        const bool sealed = n->Find("$Seal", false, 0) >= 0;
        folio::acl::MakingObjects making(*n);
        if (sealed) {
            BYTE key[SEAL_ATTACHMENT_KEY_SIZE];
            status = folio::security::SealNoteAttachmentKey(note, key);
            fileSize = static_cast<uint64_t>(st.st_size);
            if (status == NOERROR)
                status = StoreSealedFile(*db, fd.Get(), compress, fileSize, key, &objectID);
            OPENSSL_cleanse(key, sizeof key);
        } else {
            status = StoreFile(*db, fd.Get(), compress, &objectID, &fileSize);
        }
        if (status != NOERROR)
            return status;
        if (fileSize > 0xFFFFFFFFull) {
            db->FreeObject(objectID);
            return ERR_ATTACH_TOO_LARGE;
        }
        FILEOBJECT object{};
        object.Header.ObjectType = sealed ? OBJECT_FILE | OBJECT_ENCRYPTED : OBJECT_FILE;
        object.Header.RRV = objectID;
        object.NameLength = static_cast<WORD>(attachmentLength);
        object.AttachmentType = encoding & ATTACH_ENCODING_TYPE;
        object.Compression = compress ? FILEOBJECT_COMPRESS_ZLIB : 0;
        object.AttachmentFlags = (encoding & ATTACH_ENCODING_RICHTEXT) ? ATTACHFLAG_RICHTEXT : 0;
        object.FileSize = static_cast<DWORD>(fileSize);
        object.Created = object.LastModified = Now();
        const WORD type = DATATYPE_OBJECT;
        std::string value(reinterpret_cast<const char *>(&type), sizeof type);
        value.append(reinterpret_cast<const char *>(&object), sizeof object);
        value.append(attachmentName, attachmentLength);
        status = n->AppendBytes(ITEM_SIGN | ITEM_SUMMARY, name, value, nullptr);
        if (status != NOERROR)
            db->FreeObject(objectID);
        return status;
    });
}

FOLIO_API STATUS VDBNoteExtractFile(NOTEHANDLE note, BLOCKID item, const char *path, const void *key) {
    return Guarded([&]() -> STATUS {
        std::shared_ptr<Note> n;
        size_t index = 0;
        FILEOBJECT object{};
        STATUS status = LookupAttachment(note, item, &n, &index, &object);
        if (status != NOERROR)
            return status;
        if (path == nullptr || *path == '\0')
            return ERR_BAD_PARAMETER;
        const std::shared_ptr<Database> db = ObjectsOf(*n);
        if (!db)
            return ERR_BAD_HANDLE;
        if ((status = folio::acl::CheckReadNoteObject(*n, object.Header.RRV)) != NOERROR)
            return status;
        // The file is written beside its path under a fresh name and takes
        // the path's place only when complete: a failure leaves no partial
        // file, and a link at the path is replaced, never written through.
        std::string temp = std::string(path) + ".XXXXXX";
        Fd fd(::mkostemp(temp.data(), O_CLOEXEC));
        if (fd.Get() < 0)
            return ERR_ATTACH_TARGET;
        status = WriteFile(*db, object, static_cast<const BYTE *>(key), fd.Get());
        // mkostemp makes the file 0600; it gets what open(2) would have
        // given it, never more: a decrypted file stays as private as the
        // process asks files to be.
        if (status == NOERROR && ::fchmod(fd.Get(), 0666 & ~ProcessUmask()) != 0)
            status = ERR_ATTACH_TARGET;
        if (::close(fd.Release()) != 0 && status == NOERROR)
            status = ERR_ATTACH_TARGET;
        if (status == NOERROR && ::rename(temp.c_str(), path) != 0)
            status = ERR_ATTACH_TARGET;
        if (status != NOERROR)
            ::unlink(temp.c_str());
        return status;
    });
}

FOLIO_API STATUS VDBNoteDetachFile(NOTEHANDLE note, BLOCKID item) {
    return Guarded([&]() -> STATUS {
        std::shared_ptr<Note> n;
        size_t index = 0;
        FILEOBJECT object{};
        STATUS status = LookupAttachment(note, item, &n, &index, &object);
        if (status != NOERROR)
            return status;
        if ((status = n->Delete(index)) != NOERROR)
            return status;
        const DWORD objectID = object.Header.RRV; // a packed field: copied, never referred to
        n->releasedObjects.emplace_back(ObjectsOf(*n), objectID);
        return NOERROR;
    });
}

} // extern "C"
