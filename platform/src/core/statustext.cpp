// The registry of status and string texts, and OSLoadString.
#include "core/statustext.h"

#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "core/textcut.h"
#include "folio/os.h"
#include "folio/status.h"

namespace folio {

namespace {

// String numbers that answer no text: the library then uses its own titles.
constexpr STATUS kNoTextFirst = 2954;
// Both ends are inside the range. It is enforced when a text is added, not when one is looked up,
// so a lookup here simply finds nothing.
constexpr STATUS kNoTextLast = 2959;

// These go in when the registry is built, before any other registration can reach it, so a later
// text for one of these codes is refused and the one here stays.
const StatusText kCoreTexts[] = {
    {STR_ACL_DEFAULT_ENTRY, "-Default-"},
    {ERR_NO_INI_FILE, "The configuration file (folio.ini) cannot be found"},
    {ERR_FILE_EXISTS, "The file already exists"},
    {ERR_ITEM_NOT_FOUND, "The note has no item of that name"},
    {ERR_NOTE_DELETED, "The note has been deleted"},
    {ERR_SUMMARY_TOO_BIG, "The note's summary data would be too large"},
    {ERR_FORMULA_MERGE_SELECT, "The formula to append is itself a selection formula and cannot be merged"},
    {ERR_NO_COLLECTION, "The index of the view or folder cannot be built"},
    {ERR_UNID_NOT_FOUND, "The requested note or entry was not found"},
    {ERR_NOT_A_NUMBER, "The text is not a number"},
    {ERR_MQ_EMPTY, "There is no message waiting in the queue"},
    {ERR_FORMULA_COMPILE, "The formula has an error and cannot be compiled"},
    {ERR_FORMULA_NO_TEXT, "No text is available for the formula"},
    {ERR_NLS_NOT_FOUND, "The text searched for was not found"},
    {ERR_COMPACT_REMOTE, "A database on a server cannot be compacted from here"},
    {ERR_COMPACT_OPEN, "The database cannot be compacted while it is open"},
    {ERR_NO_MODIFIED_NOTES, "No notes have been modified since the given time"},
    {ERR_SPECIAL_NOTE_NOT_FOUND, "The database has no such special note (for example, no default form)"},
    {ERR_NOTE_NOT_COPYABLE, "The note cannot be copied into the other database"},
    {ERR_TOO_MANY_FIND_KEYS, "More search keys were given than the view has sorted columns"},
    {ERR_ACL_ENTRY_NOT_FOUND, "The access control list has no such entry or privilege"},
    {ERR_MATCH_COUNT_UNAVAILABLE, "The number of matching entries cannot be counted for this search"},
    {ERR_FOLDER_NAME_EXISTS, "A view or folder with that name already exists"},
    {ERR_FT_NO_INDEX, "The database is not full-text indexed"},
    {ERR_FT_NO_MATCH, "No documents match the full-text query"},
    {ERR_PORT_NOT_FOUND, "The port is not in the list of ports"},
    {ERR_BAD_HANDLE, "The handle is not valid: it was never given out or has been freed"},
    {ERR_BLOCK_LOCKED, "The memory block is locked, so it cannot be moved or resized"},
    {ERR_MEMORY, "Not enough memory is available"},
    {ERR_NOT_SUPPORTED, "This operation is not supported by this platform"},
    {ERR_SERVER_UNREACHABLE, "The server cannot be reached"},
    {ERR_FILE_IO, "A file could not be read or written"},
    {ERR_FILE_CORRUPT, "A file is damaged or is not in the expected format"},
    {ERR_BAD_PARAMETER, "An argument passed to the platform is not valid"},
    {ERR_NOT_STARTED, "The platform has not been started"},
    {ERR_BUFFER_TOO_SMALL, "The result does not fit in the buffer provided"},
    {ERR_VALUE_TOO_BIG, "A value is larger than 65,535 bytes"},
    {ERR_BLOCK_NOT_LOCKED, "The memory block is not locked"},
    {ERR_INI_VALUE_TOO_LONG, "A configuration value is longer than 255 bytes"},
    {ERR_BAD_CLOCK_SETTING, "FolioClockRate or FolioClockAnchor in the configuration file is not a valid "
                            "number (the rate must be greater than 0)"},
    {ERR_PATH_TOO_LONG, "A file or directory path is longer than 255 bytes"},
    {ERR_THREAD_NOT_STARTED, "This thread was not started with FolioInitThread"},
    {ERR_NO_DATA_DIRECTORY, "The data directory (Directory in the configuration file, else the "
                            "configuration file's folder) does not exist or is not a directory"},
    {ERR_INI_READ_ONLY, "The configuration file is read-only, so the setting cannot be saved"},
};

// A map from code to text behind one mutex. Entries are only ever added, never replaced or
// removed.
class Registry {
public:
    // The result of Add is not looked at: an entry refused here, such as a second text for the
    // same code, is skipped silently.
    Registry() { Add(kCoreTexts, sizeof kCoreTexts / sizeof kCoreTexts[0]); }

    // True only when every entry was taken. A refused entry does not stop the ones after it, and
    // those already added stay.
    bool Add(const StatusText *texts, size_t count) {
        if (texts == nullptr)
            return count == 0;
        std::lock_guard<std::mutex> hold(mutex_);
        bool all = true;
        for (size_t i = 0; i < count; ++i) {
            STATUS code = texts[i].code;
            // emplace comes last, so only an entry that passed the other checks is inserted; it
            // keeps the first text of a code and reports a second as refused. A code above
            // STS_MASK could never be found, since OSLoadString masks the number it looks up. Code
            // 2956, for example, is refused for lying between 2954 and 2959.
            if (code == 0 || code > STS_MASK || (code >= kNoTextFirst && code <= kNoTextLast) ||
                texts[i].text == nullptr || !texts_.emplace(code, texts[i].text).second)
                all = false;
        }
        return all;
    }

    // Copies the text into buf as OSLoadString does.
    WORD Copy(STATUS code, char *buf, WORD len) {
        std::lock_guard<std::mutex> hold(mutex_);
        auto found = texts_.find(code);
        if (found == texts_.end())
            return 0;
        const std::string &text = found->second;
        // One byte is kept for the terminator: with len 10 at most 9 bytes of text are copied. len
        // must not be 0, or the unsigned subtraction would wrap to a huge limit; OSLoadString
        // checks this first.
        size_t n = CutAtCharacter(text.data(), text.size(), len - 1u);
        std::memcpy(buf, text.data(), n);
        buf[n] = '\0';
        return static_cast<WORD>(n);
    }

private:
    std::mutex mutex_;
    std::map<STATUS, std::string> texts_;
};

// Built on first use and never destroyed, so registering from a static
// initializer and loading texts while the process exits are both safe.
Registry &TheRegistry() {
    // If building the registry throws, the static stays unset and the next call tries again; the
    // callers catch the exception.
    static Registry *registry = new Registry;
    return *registry;
}

} // namespace

namespace {

// The calling thread's latest failure that came with a detail. Trivially
// destructible, so that platform calls made while the process exits (from
// static destructors, which run after the thread's own thread-local objects
// are gone) still find it usable rather than freed.
struct Detail {
    // 0 means that no detail is held, which is also how each thread starts, as thread-local
    // storage begins zeroed.
    STATUS status;
    // The text is not terminated; this alone says where it ends.
    size_t length;
    char text[1024];
};
thread_local Detail threadDetail;

} // namespace

// Replaces whatever detail the thread held and hands status back, so a caller can fail and return
// in one statement.
STATUS FailWithDetail(STATUS status, std::string detail) {
    threadDetail.status = status;
    // A longer detail is shortened to at most 1023 bytes, so the copy below cannot overrun the
    // array.
    threadDetail.length = CutAtCharacter(detail.data(), detail.size(), sizeof threadDetail.text - 1);
    std::memcpy(threadDetail.text, detail.data(), threadDetail.length);
    return status;
}

void ClearStatusDetail() {
    threadDetail.status = 0;
    threadDetail.length = 0;
}

// Also false when memory runs out part way; the entries added before that remain registered.
bool RegisterStatusTexts(const StatusText *texts, size_t count) {
    try {
        return TheRegistry().Add(texts, count);
    } catch (...) {
        return false;
    }
}

} // namespace folio

// Answers only for the calling thread's latest detail, and only if it belongs to this status.
// Reading does not clear it, so it can be asked for again.
extern "C" FOLIO_API WORD OSGetStatusDetail(STATUS status, char *buf, WORD len) {
    if (buf == nullptr || len == 0)
        return 0;
    buf[0] = '\0';
    const folio::Detail &detail = folio::threadDetail;
    status &= STS_MASK;
    // The test for 0 is needed because a cleared detail has status 0 too and would otherwise
    // match.
    if (status == 0 || detail.status != status || detail.length == 0)
        return 0;
    // Cut a second time, because the caller's buffer may be smaller than the stored text.
    size_t n = folio::CutAtCharacter(detail.text, detail.length, len - 1u);
    std::memcpy(buf, detail.text, n);
    buf[n] = '\0';
    return static_cast<WORD>(n);
}

extern "C" FOLIO_API WORD OSLoadString(DHANDLE module, STATUS n, char *buf, WORD len) {
    if (buf == nullptr || len == 0)
        return 0;
    // Emptied before anything can fail, so each later return of 0 leaves a valid empty string.
    buf[0] = '\0';
    if (module != 0)
        return 0;
    // No exception may leave through the C interface; a failure to build or lock the registry
    // reads as a missing text.
    try {
        return folio::TheRegistry().Copy(static_cast<STATUS>(n & STS_MASK), buf, len);
    } catch (...) {
        return 0;
    }
}
