// File attachments: a disk file streamed into a database object (zlib when
// asked), the "$FILE" item that names it, extraction back to disk and
// detaching. No transfer holds a file whole: bytes move one chunk of
// Database::kObjectChunk at a time.
#include "storage/attach.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "folio/status.h"
#include "folio/vdb.h"
#include "storage/api.h"

using namespace folio::storage;

namespace {

std::atomic<AttachmentChunkDecryptor> gDecryptor{nullptr};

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
    STATUS status = LookupNote(note, n);
    if (status != NOERROR)
        return status;
    const long found = (*n)->IndexOf(item);
    if (found < 0)
        return ERR_NOT_AN_ITEM;
    *index = static_cast<size_t>(found);
    return ReadFileObject(**n, (*n)->At(*index), object);
}

std::shared_ptr<Database> ObjectsOf(const Note &note) {
    return note.objectsDb ? note.objectsDb : note.db;
}

// Streams the file at fd into a new object of db, deflated when compress.
STATUS StoreFile(Database &db, int fd, bool compress, DWORD *objectID, uint64_t *fileSize) {
    *fileSize = 0;
    uint64_t stored = 0;
    if (!compress) {
        return db.AddObjectStream(
            0, 0,
            [&](std::string *chunk) -> STATUS {
                chunk->resize(Database::kObjectChunk);
                size_t got = 0;
                const STATUS status = ReadSome(fd, chunk->data(), chunk->size(), &got);
                chunk->resize(got);
                *fileSize += got;
                return status;
            },
            objectID, &stored);
    }
    z_stream zs{};
    if (deflateInit(&zs, Z_BEST_SPEED) != Z_OK)
        return ERR_MEMORY;
    std::string input(kReadPiece, '\0');
    bool eof = false, finished = false;
    const STATUS status = db.AddObjectStream(
        0, 0,
        [&](std::string *chunk) -> STATUS {
            if (finished)
                return NOERROR;
            chunk->resize(Database::kObjectChunk);
            zs.next_out = reinterpret_cast<Bytef *>(chunk->data());
            zs.avail_out = static_cast<uInt>(chunk->size());
            while (zs.avail_out != 0 && !finished) {
                if (zs.avail_in == 0 && !eof) {
                    size_t got = 0;
                    if (const STATUS read = ReadSome(fd, input.data(), input.size(), &got))
                        return read;
                    eof = got < input.size();
                    *fileSize += got;
                    zs.next_in = reinterpret_cast<Bytef *>(input.data());
                    zs.avail_in = static_cast<uInt>(got);
                }
                const int rc = deflate(&zs, eof ? Z_FINISH : Z_NO_FLUSH);
                if (rc == Z_STREAM_END)
                    finished = true;
                else if (rc != Z_OK && rc != Z_BUF_ERROR)
                    return ERR_MEMORY;
            }
            chunk->resize(chunk->size() - zs.avail_out);
            return NOERROR;
        },
        objectID, &stored);
    deflateEnd(&zs);
    return status;
}

// Writes an object's bytes, decrypted and inflated as the record says, to
// fd; ERR_ATTACH_DAMAGED unless they come to exactly the recorded size.
STATUS WriteFile(Database &db, const FILEOBJECT &object, const BYTE *key, int fd) {
    const bool encrypted = (object.Header.ObjectType & OBJECT_ENCRYPTED) != 0;
    const WORD compression = object.Compression & FILEOBJECT_COMPRESS_MASK;
    if (compression != 0 && compression != FILEOBJECT_COMPRESS_ZLIB)
        return ERR_NOT_SUPPORTED;
    AttachmentChunkDecryptor decrypt = nullptr;
    if (encrypted) {
        if (key == nullptr)
            return ERR_ATTACH_NEED_KEY;
        decrypt = gDecryptor.load();
        if (decrypt == nullptr)
            return ERR_ATTACH_NO_CIPHER;
    }
    z_stream zs{};
    if (compression != 0 && inflateInit(&zs) != Z_OK)
        return ERR_MEMORY;
    std::string plain, output;
    uint64_t offset = 0, written = 0;
    bool ended = compression == 0;
    STATUS status = db.ReadObjectStream(object.Header.RRV, [&](const char *bytes, size_t length) -> STATUS {
        const char *data = bytes;
        if (decrypt != nullptr) {
            plain.assign(bytes, length);
            if (const STATUS failed =
                    decrypt(key, object.Header.RRV, offset, reinterpret_cast<BYTE *>(plain.data()), length))
                return failed;
            data = plain.data();
        }
        offset += length;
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
    });
    if (compression != 0)
        inflateEnd(&zs);
    if (status == NOERROR && (!ended || written != object.FileSize))
        status = ERR_ATTACH_DAMAGED;
    return status;
}

} // namespace

namespace folio::storage {

FOLIO_API void SetAttachmentChunkDecryptor(AttachmentChunkDecryptor decryptor) {
    gDecryptor.store(decryptor);
}

void FreeReleasedObjects(Note &note) {
    auto released = std::move(note.releasedObjects);
    note.releasedObjects.clear();
    for (const auto &[db, objectID] : released) {
        bool used = false;
        for (size_t i = 0; i < note.Count() && !used; ++i) {
            FILEOBJECT object{};
            used = ReadFileObject(note, note.At(i), &object) == NOERROR && object.Header.RRV == objectID &&
                   ObjectsOf(note) == db;
        }
        if (!used)
            db->FreeObject(objectID); // an object already gone is no failure of the update
    }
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
        const bool compress = (encoding & ATTACH_ENCODING_COMPRESS) == FILEOBJECT_COMPRESS_ZLIB;
        DWORD objectID = 0;
        uint64_t fileSize = 0;
        if ((status = StoreFile(*db, fd.Get(), compress, &objectID, &fileSize)) != NOERROR)
            return status;
        if (fileSize > 0xFFFFFFFFull) {
            db->FreeObject(objectID);
            return ERR_ATTACH_TOO_LARGE;
        }
        FILEOBJECT object{};
        object.Header.ObjectType = OBJECT_FILE;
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
        // The file is written beside its path under a fresh name and takes
        // the path's place only when complete: a failure leaves no partial
        // file, and a link at the path is replaced, never written through.
        std::string temp = std::string(path) + ".XXXXXX";
        Fd fd(::mkostemp(temp.data(), O_CLOEXEC));
        if (fd.Get() < 0)
            return ERR_ATTACH_TARGET;
        status = WriteFile(*db, object, static_cast<const BYTE *>(key), fd.Get());
        if (status == NOERROR && ::fchmod(fd.Get(), 0644) != 0)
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
