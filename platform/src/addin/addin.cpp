// Server add-in support for a task that runs as an ordinary process: log
// lines on standard output, status lines kept in memory, a stop request
// by signal, and timers on the platform clock.
#include "folio/addin.h"

#include <chrono>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "addin/addin_internal.h"
#include "core/clock.h"
#include "core/textcut.h"
#include "folio/nls.h"
#include "folio/os.h"
#include "folio/status.h"
#include "names/guarded.h"

namespace {

// ---- Stop request -------------------------------------------------------

volatile sig_atomic_t g_stopRequested = 0;

extern "C" void OnStopSignal(int signal) {
    if (g_stopRequested) {
        // Asked twice: the task did not stop; let the signal end the process.
        struct sigaction fallback {};
        fallback.sa_handler = SIG_DFL;
        sigemptyset(&fallback.sa_mask);
        sigaction(signal, &fallback, nullptr);
        raise(signal);
        return;
    }
    g_stopRequested = 1;
}

// Installs the stop handlers once per process, at the first AddIn* call. A
// signal the program already handles or ignores is left to it.
void InstallStopHandlers() {
    static std::once_flag once;
    std::call_once(once, [] {
        for (int signal : {SIGINT, SIGTERM}) {
            struct sigaction current {};
            if (sigaction(signal, nullptr, &current) != 0 || current.sa_handler != SIG_DFL ||
                (current.sa_flags & SA_SIGINFO))
                continue;
            struct sigaction handler {};
            handler.sa_handler = OnStopSignal;
            sigemptyset(&handler.sa_mask);
            handler.sa_flags = SA_RESTART;
            sigaction(signal, &handler, nullptr);
        }
    });
}

bool StopRequested() {
    return g_stopRequested != 0;
}

// ---- Platform time ------------------------------------------------------

// The platform clock's current moment as local calendar time.
struct tm LocalNow() {
    time_t seconds = time_t(folio::ClockNowMicros() / 1000000);
    struct tm local {};
    localtime_r(&seconds, &local);
    return local;
}

// ---- Log lines ----------------------------------------------------------

// Formats into *text; false when there is no memory for it. Never throws,
// so that the caller's va_end always runs.
bool FormatV(std::string *text, const char *format, va_list args) noexcept {
    text->clear();
    if (!format)
        return true;
    va_list copy;
    va_copy(copy, args);
    int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (length <= 0)
        return true;
    try {
        text->assign(size_t(length) + 1, '\0');
    } catch (...) {
        return false;
    }
    std::vsnprintf(&(*text)[0], text->size(), format, args);
    text->resize(size_t(length));
    return true;
}

// OMBCS to native text, in pieces that fit OSTranslate's 16-bit lengths.
std::string ToNative(const std::string &text) {
    const size_t kPiece = 16384; // native text is at most twice as long
    std::string native;
    char out[2 * kPiece + 1];
    size_t at = 0;
    while (at < text.size()) {
        size_t piece = folio::CutAtCharacter(text.data() + at, text.size() - at, kPiece);
        if (piece == 0)
            piece = 1;
        WORD written =
            OSTranslate(OS_TRANSLATE_OMBCS_TO_NATIVE, text.data() + at, WORD(piece), out, WORD(sizeof(out)));
        native.append(out, written);
        at += piece;
    }
    return native;
}

std::mutex &OutputMutex() {
    static std::mutex *mutex = new std::mutex;
    return *mutex;
}

STATUS WriteLogLine(std::string text, STATUS status) {
    if (status != NOERROR) {
        char statusText[256];
        if (OSLoadString(0, status, statusText, sizeof(statusText)) > 0)
            text += std::string(": ") + statusText;
        else
            text += ": status " + std::to_string(status & STS_MASK);
    }
    // One call, one line.
    for (char &c : text)
        if (c == '\n' || c == '\r')
            c = ' ';
    struct tm local = LocalNow();
    char stamp[64];
    std::strftime(stamp, sizeof(stamp), "%m/%d/%Y %I:%M:%S %p", &local);
    std::string line = std::string(stamp) + "  " + ToNative(text) + "\n";
    std::lock_guard<std::mutex> guard(OutputMutex());
    bool written = std::fwrite(line.data(), 1, line.size(), stdout) == line.size();
    written = std::fflush(stdout) == 0 && written;
    return written ? STATUS(NOERROR) : STATUS(ERR_FILE_IO);
}

// ---- Status lines -------------------------------------------------------

struct StatusLine {
    std::string task;
    std::string text;
};

const DHANDLE kModule = 1; // the task's module: the process itself

struct StatusLines {
    std::mutex mutex;
    std::map<DHANDLE, StatusLine> lines; // handles rise, so this is oldest first
    DHANDLE nextHandle = 1;
    DHANDLE defaultLine = NULLHANDLE;
};

StatusLines &Lines() {
    static StatusLines *lines = new StatusLines; // lives until the process ends
    return *lines;
}

// Sets a line's text; line 0 stands for the default line.
void SetLineText(DHANDLE line, std::string text) {
    StatusLines &all = Lines();
    std::lock_guard<std::mutex> guard(all.mutex);
    auto it = all.lines.find(line == NULLHANDLE ? all.defaultLine : line);
    if (it != all.lines.end())
        it->second.text = std::move(text);
}

// ---- Timers -------------------------------------------------------------

struct Timers {
    std::mutex mutex;
    std::map<DWORD, int64_t> started; // interval in seconds -> start (platform microseconds)
    long lastDay = -1;                // local date of the last AddInDayHasElapsed call
};

Timers &AllTimers() {
    static Timers *timers = new Timers;
    return *timers;
}

} // namespace

namespace folio {

std::vector<std::pair<std::string, std::string>> AddInStatusLines() {
    StatusLines &all = Lines();
    std::lock_guard<std::mutex> guard(all.mutex);
    std::vector<std::pair<std::string, std::string>> result;
    for (const auto &entry : all.lines)
        result.emplace_back(entry.second.task, entry.second.text);
    return result;
}

} // namespace folio

extern "C" {

FOLIO_API STATUS AddInLogMessageText(const char *format, STATUS status, ...) {
    InstallStopHandlers();
    std::string text;
    va_list args;
    // The signature is the platform's: its last named parameter is a 16-bit
    // status, which the standard does not promise va_start takes. The
    // compilers this builds with find the variable arguments by the calling
    // convention alone, whatever the last parameter's type.
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wvarargs"
#endif
    va_start(args, status);
#if defined(__clang__)
#pragma clang diagnostic pop
#endif
    bool formatted = FormatV(&text, format, args);
    va_end(args);
    if (!formatted)
        return ERR_MEMORY;
    return folio::Guarded([&] { return WriteLogLine(std::move(text), status); });
}

FOLIO_API DHANDLE AddInCreateStatusLine(const char *taskName) {
    InstallStopHandlers();
    return folio::Guarded(
        [&] {
            StatusLines &all = Lines();
            std::lock_guard<std::mutex> guard(all.mutex);
            DHANDLE handle = all.nextHandle++;
            all.lines[handle] = StatusLine{taskName ? taskName : "", std::string()};
            return handle;
        },
        NULLHANDLE);
}

FOLIO_API void AddInDeleteStatusLine(DHANDLE line) {
    InstallStopHandlers();
    StatusLines &all = Lines();
    std::lock_guard<std::mutex> guard(all.mutex);
    all.lines.erase(line);
    if (all.defaultLine == line)
        all.defaultLine = NULLHANDLE;
}

FOLIO_API void AddInSetStatusLine(DHANDLE line, const char *format, ...) {
    InstallStopHandlers();
    std::string text;
    va_list args;
    va_start(args, format);
    bool formatted = FormatV(&text, format, args);
    va_end(args);
    if (formatted && line != NULLHANDLE)
        SetLineText(line, std::move(text));
}

FOLIO_API void AddInSetStatusText(const char *format, ...) {
    InstallStopHandlers();
    std::string text;
    va_list args;
    va_start(args, format);
    bool formatted = FormatV(&text, format, args);
    va_end(args);
    if (formatted)
        SetLineText(NULLHANDLE, std::move(text));
}

FOLIO_API void AddInQueryDefaults(DHANDLE *module, DHANDLE *defaultLine) {
    InstallStopHandlers();
    StatusLines &all = Lines();
    std::lock_guard<std::mutex> guard(all.mutex);
    if (module)
        *module = kModule;
    if (defaultLine)
        *defaultLine = all.defaultLine;
}

FOLIO_API void AddInSetDefaults(DHANDLE module, DHANDLE defaultLine) {
    InstallStopHandlers();
    StatusLines &all = Lines();
    std::lock_guard<std::mutex> guard(all.mutex);
    if (defaultLine == NULLHANDLE || all.lines.count(defaultLine))
        all.defaultLine = defaultLine;
}

FOLIO_API BOOL AddInIdle(void) {
    InstallStopHandlers();
    if (!StopRequested())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return StopRequested() ? TRUE : FALSE;
}

FOLIO_API BOOL AddInIdleDelay(DWORD milliseconds) {
    InstallStopHandlers();
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (!StopRequested()) {
        auto now = std::chrono::steady_clock::now();
        if (now >= until)
            break;
        std::this_thread::sleep_for(
            std::min<std::chrono::steady_clock::duration>(until - now, std::chrono::milliseconds(10)));
    }
    return StopRequested() ? TRUE : FALSE;
}

FOLIO_API BOOL AddInShouldTerminate(void) {
    InstallStopHandlers();
    return StopRequested() ? TRUE : FALSE;
}

FOLIO_API BOOL AddInSecondsHaveElapsed(DWORD seconds) {
    InstallStopHandlers();
    return folio::Guarded(
        [&]() -> BOOL {
            int64_t now = folio::ClockNowMicros();
            Timers &timers = AllTimers();
            std::lock_guard<std::mutex> guard(timers.mutex);
            auto it = timers.started.find(seconds);
            if (it == timers.started.end()) {
                timers.started.emplace(seconds, now);
                return FALSE;
            }
            if (now - it->second < int64_t(seconds) * 1000000)
                return FALSE;
            it->second = now;
            return TRUE;
        },
        BOOL(FALSE));
}

FOLIO_API BOOL AddInDayHasElapsed(void) {
    InstallStopHandlers();
    struct tm local = LocalNow();
    long day = long(local.tm_year) * 10000 + long(local.tm_mon) * 100 + local.tm_mday;
    Timers &timers = AllTimers();
    std::lock_guard<std::mutex> guard(timers.mutex);
    bool changed = timers.lastDay != -1 && timers.lastDay != day;
    timers.lastDay = day;
    return changed ? TRUE : FALSE;
}

} // extern "C"
