// KVFile: files by path through the standard stream functions.
#include "kvapi/foundation/kvfile.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <new>
#include <string>

namespace {

const char *const kModeTexts[] = {"rb", "r+b", "w+b", "a+b", "r", "r+", "w+", "a+"};
constexpr size_t kBufferSize = 64 * 1024;

} // namespace

KVFile::KVFile(const KVString &path) : path_(path) {}

KVFile::~KVFile() {
    if (stream_)
        std::fclose(stream_);
}

KVSTATUS KVFile::Open(KVFILEOPENMODE mode) {
    if (mode >= sizeof(kModeTexts) / sizeof(kModeTexts[0]))
        return KVReturnError(KVERR_FILE_OPENMODE);
    if (stream_) {
        // Reopening must not leak the stream opened before.
        const int closed = std::fclose(stream_);
        stream_ = nullptr;
        if (closed != 0)
            return KVReturnError(KVERR_FILE_CLOSE);
    }
    stream_ = std::fopen(static_cast<const char *>(path_), kModeTexts[mode]);
    if (!stream_)
        return KVReturnError(KVERR_FILE_OPEN);
    // A buffer of 64 kB: files are read and written in pieces of a few
    // kilobytes (a picture's segments), each otherwise a system call. It
    // outlives the stream (kept until the next Open or the destructor).
    if (!buffer_)
        buffer_.reset(new (std::nothrow) char[kBufferSize]);
    if (buffer_)
        std::setvbuf(stream_, buffer_.get(), _IOFBF, kBufferSize);
    return KVNOERROR;
}

KVSTATUS KVFile::Close() {
    if (!stream_)
        return KVReturnError(KVERR_FILE_CLOSE);
    // fclose releases the stream even when it fails.
    const int closed = std::fclose(stream_);
    stream_ = nullptr;
    if (closed != 0)
        return KVReturnError(KVERR_FILE_CLOSE);
    return KVNOERROR;
}

KVSTATUS KVFile::Read(uint32_t size, void *buffer) const {
    if (buffer == nullptr && size != 0)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    if (!stream_ || size == 0 || std::fread(buffer, 1, size, stream_) != size)
        return KVReturnError(KVERR_FILE_READ);
    return KVNOERROR;
}

KVSTATUS KVFile::Write(uint32_t size, void *buffer) {
    if (buffer == nullptr && size != 0)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    if (!stream_ || size == 0 || std::fwrite(buffer, 1, size, stream_) != size)
        return KVReturnError(KVERR_FILE_WRITE);
    return KVNOERROR;
}

KVSTATUS KVFile::GetOffset(uint32_t *size) const {
    if (!size)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    if (!stream_)
        return KVReturnError(KVERR_FILE_GET_OFFSET);
    if (std::fseek(stream_, 0, SEEK_END) != 0)
        return KVReturnError(KVERR_FILE_SET_OFFSET);
    const long end = std::ftell(stream_);
    if (end < 0 || static_cast<unsigned long>(end) > UINT32_MAX)
        return KVReturnError(KVERR_FILE_GET_OFFSET);
    if (std::fseek(stream_, 0, SEEK_SET) != 0)
        return KVReturnError(KVERR_FILE_SET_OFFSET);
    *size = static_cast<uint32_t>(end);
    return KVNOERROR;
}

KVSTATUS KVFile::SetOffset(uint32_t offset, KVFILEPOSITION origin) {
    if (!stream_ || std::fseek(stream_, static_cast<long>(offset), static_cast<int>(origin)) != 0)
        return KVReturnError(KVERR_FILE_SET_OFFSET);
    return KVNOERROR;
}

KVSTATUS KVFile::Delete() {
    if (std::remove(static_cast<const char *>(path_)) != 0)
        return KVReturnError(KVERR_FILE_REMOVE);
    return KVNOERROR;
}

// ---- Writing a file in place of another ---------------------------------------------------------

namespace {

// A new, empty file beside the path, under a name no other file has; empty
// when none could be made. It is created with the permissions an ordinary
// new file gets.
std::string NewFileBeside(const std::string &path) {
    static std::atomic<uint32_t> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name =
            path + ".kvnew-" + std::to_string(getpid()) + "-" + std::to_string(++counter);
        const int fd = ::open(name.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            return name;
        }
        if (errno != EEXIST)
            break;
    }
    return std::string();
}

// Removes the new file unless it has taken the path's name.
class NewFileGuard {
public:
    explicit NewFileGuard(std::string name) : name_(std::move(name)) {}
    ~NewFileGuard() {
        if (!name_.empty())
            std::remove(name_.c_str());
    }
    NewFileGuard(const NewFileGuard &) = delete;
    NewFileGuard &operator=(const NewFileGuard &) = delete;
    void Kept() { name_.clear(); }

private:
    std::string name_;
};

} // namespace

KVSTATUS KVWriteFileReplacing(const KVString &path, const std::function<KVSTATUS(KVFile &)> &write) {
    const std::string target = static_cast<const char *>(path);
    const std::string name = target.empty() ? std::string() : NewFileBeside(target);
    if (name.empty())
        return KVERR_FILE_OPEN;
    NewFileGuard guard(name);
    KVSTATUS status = KVNOERROR;
    {
        KVFile file{KVString(name.c_str())};
        if ((status = file.Open(KVFILEOPENMODE_CREATE_BINARY)) != KVNOERROR)
            return status;
        status = write(file);
        const KVSTATUS closed = file.Close();
        if (status == KVNOERROR)
            status = closed;
    }
    if (status != KVNOERROR)
        return status;
    if (std::rename(name.c_str(), target.c_str()) != 0)
        return KVERR_FILE_CREATE;
    guard.Kept();
    return KVNOERROR;
}
