// KVFile: an ordinary file of the operating system, named by its path, read,
// written, measured and removed through the standard stream functions. The
// path is used only as a file name (never handed to a shell).
//
// A KVFile is a handle without a body: the handle part stays null and the
// object holds the path and, between a successful Open and Close, the
// stream. It cannot be copied (two copies would close one stream twice);
// the destructor closes a stream that is still open. Every operation answers
// a KVSTATUS through KVReturnError; on a file that is not open each answers
// its own KVERR_FILE_* status.
//
// Thread rule: a file object belongs to one thread.
#ifndef KVFILE_H
#define KVFILE_H

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>

#include "kvapi/foundation/kvcommon.h"
#include "kvapi/foundation/kvstring.h"

// Open modes, with the stream mode each stands for.
typedef uint32_t KVFILEOPENMODE;
constexpr KVFILEOPENMODE KVFILEOPENMODE_READ_BINARY = 0;   // "rb"
constexpr KVFILEOPENMODE KVFILEOPENMODE_UPDATE_BINARY = 1; // "r+b"
constexpr KVFILEOPENMODE KVFILEOPENMODE_CREATE_BINARY = 2; // "w+b"
constexpr KVFILEOPENMODE KVFILEOPENMODE_APPEND_BINARY = 3; // "a+b"
constexpr KVFILEOPENMODE KVFILEOPENMODE_READ_TEXT = 4;     // "r"
constexpr KVFILEOPENMODE KVFILEOPENMODE_UPDATE_TEXT = 5;   // "r+"
constexpr KVFILEOPENMODE KVFILEOPENMODE_CREATE_TEXT = 6;   // "w+"
constexpr KVFILEOPENMODE KVFILEOPENMODE_APPEND_TEXT = 7;   // "a+"

// Origin of SetOffset, passed to the stream seek unchanged.
typedef uint32_t KVFILEPOSITION;
constexpr KVFILEPOSITION KVFILEPOSITION_START = 0;
constexpr KVFILEPOSITION KVFILEPOSITION_CURRENT = 1;
constexpr KVFILEPOSITION KVFILEPOSITION_END = 2;

class KVFile : public KVSmartPtr {
public:
    // Keeps the path; nothing is opened.
    explicit KVFile(const KVString &path);
    KVFile(const KVFile &) = delete;
    KVFile &operator=(const KVFile &) = delete;
    ~KVFile();

    KVCLASSID GetClassID() const override { return KVCLASSID_File; }

    // Opens the path (as native text) in the mode: KVERR_FILE_OPENMODE for a
    // mode outside 0 to 7, KVERR_FILE_OPEN when it cannot be opened. A stream
    // that is already open is closed first.
    KVSTATUS Open(KVFILEOPENMODE mode);
    // Closes the stream: KVERR_FILE_CLOSE when the close fails (the stream is
    // gone all the same) or nothing is open.
    KVSTATUS Close();
    // Reads exactly size bytes: KVERR_FILE_READ for anything less (size 0
    // included), KVERR_NULL_POINTER_PARAMETER for a null buffer.
    KVSTATUS Read(uint32_t size, void *buffer) const;
    // Writes size bytes: KVERR_FILE_WRITE unless the stream took every one
    // (size 0 included), KVERR_NULL_POINTER_PARAMETER for a null buffer.
    // Bytes the stream buffers may still fail at Close.
    KVSTATUS Write(uint32_t size, void *buffer);
    // The size of the file in *size, leaving the position at the start:
    // KVERR_FILE_SET_OFFSET when a seek fails, KVERR_FILE_GET_OFFSET when the
    // position cannot be read or exceeds 32 bits (or nothing is open),
    // KVERR_NULL_POINTER_PARAMETER for a null size.
    KVSTATUS GetOffset(uint32_t *size) const;
    // Seeks to offset from origin: KVERR_FILE_SET_OFFSET on failure.
    KVSTATUS SetOffset(uint32_t offset, KVFILEPOSITION origin);
    // Removes the file named by the path: KVERR_FILE_REMOVE on failure.
    KVSTATUS Delete();

private:
    KVString path_;
    FILE *stream_ = nullptr;         // open stream, null outside Open .. Close
    std::unique_ptr<char[]> buffer_; // the stream's buffer, once opened
};

// ==== Library internal (not for programs) ====

// Writes the file at path by way of a new file beside it, which takes the
// path's name only once write (given that file open in
// KVFILEOPENMODE_CREATE_BINARY) and its close have succeeded: a failed
// write leaves no file behind, and a file already at the path as it was.
// Answers write's status (a warning counts as a failure), KVERR_FILE_OPEN
// when the new file cannot be made, KVERR_FILE_CLOSE when it cannot be
// closed and KVERR_FILE_CREATE when it cannot take the path's name; a
// status thrown inside is thrown on, the new file gone.
KVSTATUS KVWriteFileReplacing(const KVString &path, const std::function<KVSTATUS(KVFile &)> &write);

#endif
