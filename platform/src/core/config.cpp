// Start-up and shut-down, the ini file and the environment functions.
//
// The outermost start reads the ini file into memory (its lines as they
// stand) and fixes the data directory and the clock; nested starts only
// count. Setting a variable re-reads the file, changes or adds one line and
// writes the whole file to a temporary file that then replaces it, so a
// reader never sees half a file and lines this process does not know about
// are kept. One mutex guards the state.
//
// The file is native text (UTF-8, a leading byte-order mark skipped): lines
// are kept as the file has them, and names and values become OMBCS when the
// platform reads them (and native again when a variable is written). Paths
// given to a start are native text, as the command line and the
// environment give them; the data directory is answered in OMBCS. A start
// that fails leaves a detail (the file or directory at fault) for
// OSGetStatusDetail.
#include "core/config.h"
#include "core/ascii.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <new>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "core/clock.h"
#include "core/nativetext.h"
#include "core/statustext.h"
#include "core/textcut.h"
#include "folio/os.h"
#include "folio/status.h"

namespace fs = std::filesystem;

namespace folio {

namespace {

const char kDefaultIni[] = "folio.ini";
const char kIniEnvironment[] = "FOLIO_INI";
const char kByteOrderMark[] = "\xEF\xBB\xBF";
// The file's path is spelt out: a bare PATH reads as the shell's variable.
const char kHowToNameIni[] =
    "; name it with FOLIO_INI=<the file's path>, an argument =<the file's path>, or ./folio.ini";

struct Config {
    std::mutex mutex;
    int starts = 0;                 // outermost start = 1; FolioTerm counts down
    std::string iniPath;            // absolute, native
    std::string dataDirectory;      // absolute, no trailing "/", OMBCS
    std::vector<std::string> lines; // the ini file's lines (native), without their line feeds
    bool byteOrderMark = false;     // the file began with one; a rewrite keeps it
    uint64_t version = 0;           // counts every change of the above (never reset)
};

// An ini file's content: its lines and whether it began with a byte-order
// mark.
struct IniText {
    std::vector<std::string> lines;
    bool byteOrderMark = false;
};

// Where a start's ini path came from, for the detail of a failed start.
enum class IniSource { Argument, Environment, WorkingDirectory, Caller };

// Never destroyed, so that a program's static objects may still stop the
// platform while the process exits.
Config &TheConfig() {
    static Config *config = new Config;
    return *config;
}

thread_local int threadStarts = 0;

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

bool SameName(const std::string &a, const std::string &b) {
    return EqualsIgnoringAsciiCase(a, b);
}

// Splits a "Name=Value" line; false for a section header ("[Folio]"), a
// line without "=" or without a name. The name loses surrounding blanks; the
// value is every byte after the first "=" (a carriage return at the end of
// the line is not part of it).
bool ParseLine(const std::string &line, std::string *name, std::string *value) {
    size_t end = line.size();
    if (end > 0 && line[end - 1] == '\r')
        --end;
    size_t start = 0;
    while (start < end && IsBlank(line[start]))
        ++start;
    if (start == end || line[start] == '[')
        return false;
    size_t equals = line.find('=', start);
    if (equals == std::string::npos || equals >= end)
        return false;
    size_t nameEnd = equals;
    while (nameEnd > start && IsBlank(line[nameEnd - 1]))
        --nameEnd;
    if (nameEnd == start)
        return false;
    *name = line.substr(start, nameEnd - start);
    *value = line.substr(equals + 1, end - equals - 1);
    return true;
}

// The index of the first line that sets the variable, or -1.
long FindLine(const std::vector<std::string> &lines, const std::string &name, std::string *value,
              std::string *spelling) {
    std::string lineName, lineValue;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (ParseLine(lines[i], &lineName, &lineValue) && SameName(lineName, name)) {
            if (value != nullptr)
                *value = lineValue;
            if (spelling != nullptr)
                *spelling = lineName;
            return static_cast<long>(i);
        }
    }
    return -1;
}

bool Lookup(const std::vector<std::string> &lines, const std::string &name, std::string *value) {
    return FindLine(lines, name, value, nullptr) >= 0;
}

// Reads the file's lines. ERR_NO_INI_FILE when it does not exist or is not a
// regular file, ERR_FILE_IO when it cannot be read.
STATUS ReadLines(const std::string &path, IniText *ini) {
    std::error_code error;
    if (!fs::is_regular_file(path, error))
        return ERR_NO_INI_FILE;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return FailWithDetail(ERR_FILE_IO, "the configuration file " + QuotedPath(path) + " cannot be read");
    std::ostringstream content;
    content << in.rdbuf();
    if (in.bad())
        return FailWithDetail(ERR_FILE_IO, "the configuration file " + QuotedPath(path) + " cannot be read");
    std::vector<std::string> *lines = &ini->lines;
    lines->clear();
    std::string text = content.str();
    ini->byteOrderMark = text.compare(0, 3, kByteOrderMark) == 0;
    size_t start = ini->byteOrderMark ? 3 : 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        lines->push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return NOERROR;
}

// Writes the lines to a temporary file beside the ini file, keeping the
// file's permissions, and renames it over the file.
STATUS WriteLines(const std::string &path, const IniText &ini) {
    std::error_code error;
    fs::path target = fs::canonical(path, error);
    if (error)
        target = path;
    const std::string cannotWrite =
        "the configuration file " + QuotedPath(target.string()) + " cannot be written";
    std::string temporary = target.string() + ".XXXXXX";
    int fd = mkstemp(temporary.data());
    if (fd < 0)
        return FailWithDetail(ERR_FILE_IO, cannotWrite);
    std::string text = ini.byteOrderMark ? kByteOrderMark : "";
    for (const std::string &line : ini.lines)
        text += line + '\n';
    bool ok = true;
    for (size_t done = 0; ok && done < text.size();) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        done += ok ? static_cast<size_t>(n) : 0;
    }
    struct stat info;
    if (ok && stat(target.c_str(), &info) == 0)
        ok = fchmod(fd, info.st_mode & 07777) == 0;
    ok = ok && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    ok = ok && rename(temporary.c_str(), target.c_str()) == 0;
    if (!ok) {
        unlink(temporary.c_str());
        return FailWithDetail(ERR_FILE_IO, cannotWrite);
    }
    return NOERROR;
}

// True when the file exists and may not be written: no write permission
// for anyone, or none for this process.
bool IsReadOnly(const std::string &path) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0)
        return false;
    return (info.st_mode & 0222) == 0 || access(path.c_str(), W_OK) != 0;
}

// Reads a number that fills the whole text apart from surrounding blanks.
bool ReadNumber(const std::string &text, double *number) {
    const char *start = text.c_str();
    char *end = nullptr;
    errno = 0;
    double value = std::strtod(start, &end);
    if (end == start || errno == ERANGE || !std::isfinite(value))
        return false;
    while (IsBlank(*end))
        ++end;
    if (*end != '\0')
        return false;
    *number = value;
    return true;
}

// The clock settings of the ini lines: anchor in microseconds (the current
// time when FolioClockAnchor is unset) and rate.
STATUS ReadClock(const std::vector<std::string> &lines, int64_t *anchor, double *rate) {
    std::string text;
    *rate = 1.0;
    if (Lookup(lines, "FolioClockRate", &text) && !text.empty() && (!ReadNumber(text, rate) || *rate <= 0))
        return FailWithDetail(ERR_BAD_CLOCK_SETTING, "FolioClockRate=" + PlatformText(text));
    *anchor = RealNowMicros();
    double seconds = 0;
    if (Lookup(lines, "FolioClockAnchor", &text) && !text.empty()) {
        // About 290,000 years either side of 1970 fits the microsecond count.
        if (!ReadNumber(text, &seconds) || std::fabs(seconds) > 9.0e12)
            return FailWithDetail(ERR_BAD_CLOCK_SETTING, "FolioClockAnchor=" + PlatformText(text));
        *anchor = std::llround(seconds * 1e6);
    }
    return NOERROR;
}

// Why a start found no ini file: the path looked for and how it was
// chosen, then how to name one.
std::string NoIniDetail(IniSource source, const std::string &path) {
    const char *named = "";
    switch (source) {
    case IniSource::Argument:
        named = " (named by an argument =<the file's path>)";
        break;
    case IniSource::Environment:
        named = " (named by FOLIO_INI)";
        break;
    case IniSource::WorkingDirectory:
        named = " (./folio.ini: neither FOLIO_INI nor an argument names one)";
        break;
    case IniSource::Caller:
        break;
    }
    std::error_code error;
    std::string text = path.empty()              ? std::string("no file was named")
                       : fs::exists(path, error) ? QuotedPath(path) + " is not a file"
                                                 : "no file " + QuotedPath(path);
    return text + named + kHowToNameIni;
}

// The data directory as native text: Directory (relative to the ini file's
// folder), else that folder; absolute, without a trailing "/". *origin says
// where it came from, for a detail.
std::string NativeDataDirectory(const fs::path &iniPath, const std::vector<std::string> &lines,
                                std::string *origin) {
    fs::path directory = iniPath.parent_path();
    std::string value;
    if (Lookup(lines, "Directory", &value) && !value.empty()) {
        directory = (directory / value).lexically_normal();
        *origin = " (Directory=" + PlatformText(value) + " in " + QuotedPath(iniPath.string()) + ")";
    } else {
        *origin = " (the folder of " + QuotedPath(iniPath.string()) + ")";
    }
    std::string text = directory.string();
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

// Loads the ini file into config (not yet started) and starts the clock.
STATUS Load(Config &config, IniSource source, const char *path) {
    if (path == nullptr || *path == '\0')
        return FailWithDetail(ERR_NO_INI_FILE, NoIniDetail(source, ""));
    fs::path iniPath = fs::absolute(path).lexically_normal();
    IniText ini;
    STATUS status = ReadLines(iniPath.string(), &ini);
    if (status == ERR_NO_INI_FILE)
        return FailWithDetail(status, NoIniDetail(source, iniPath.string()));
    if (status != NOERROR)
        return status;
    std::string name, value;
    for (const std::string &line : ini.lines)
        if (ParseLine(line, &name, &value) && PlatformText(value).size() > MAXENVVALUE)
            return FailWithDetail(ERR_INI_VALUE_TOO_LONG,
                                  PlatformText(name) + " in " + QuotedPath(iniPath.string()));
    std::string where;
    const std::string nativeDirectory = NativeDataDirectory(iniPath, ini.lines, &where);
    const std::string dataDirectory = PlatformText(nativeDirectory);
    if (dataDirectory.size() >= MAXPATH)
        return FailWithDetail(ERR_PATH_TOO_LONG, "the data directory " + QuotedPath(nativeDirectory) + where);
    std::error_code error;
    if (!fs::is_directory(nativeDirectory, error))
        return FailWithDetail(ERR_NO_DATA_DIRECTORY, QuotedPath(nativeDirectory) + where);
    int64_t anchor = 0;
    double rate = 1;
    status = ReadClock(ini.lines, &anchor, &rate);
    if (status != NOERROR)
        return status;
    config.iniPath = iniPath.string();
    config.dataDirectory = dataDirectory;
    config.lines = std::move(ini.lines);
    config.byteOrderMark = ini.byteOrderMark;
    ++config.version;
    ClockStart(anchor, rate);
    return NOERROR;
}

STATUS Start(IniSource source, const char *path) {
    Config &config = TheConfig();
    std::lock_guard<std::mutex> hold(config.mutex);
    if (config.starts > 0) {
        ++config.starts;
        return NOERROR;
    }
    STATUS status = Load(config, source, path);
    if (status == NOERROR)
        config.starts = 1;
    return status;
}

bool ValidName(const char *name) {
    if (name == nullptr || *name == '\0' || IsBlank(name[0]) || IsBlank(name[std::strlen(name) - 1]) ||
        name[0] == '[')
        return false;
    return std::strpbrk(name, "=\r\n") == nullptr;
}

// Sets the variable: name and value are OMBCS, written to the file as
// native text.
STATUS SetVariable(const char *name, const char *value) {
    if (value == nullptr)
        value = "";
    if (!ValidName(name) || std::strpbrk(value, "\r\n") != nullptr)
        return ERR_BAD_PARAMETER;
    if (std::strlen(value) > MAXENVVALUE)
        return ERR_INI_VALUE_TOO_LONG;
    Config &config = TheConfig();
    std::lock_guard<std::mutex> hold(config.mutex);
    if (config.starts == 0)
        return ERR_NOT_STARTED;
    // A file its owner made read-only is not replaced behind their back
    // (renaming over it would succeed).
    if (IsReadOnly(config.iniPath))
        return FailWithDetail(ERR_INI_READ_ONLY, QuotedPath(config.iniPath));
    // Start from the file as it is now, so that what other processes wrote
    // is kept; when it has gone, from the lines this process holds.
    IniText ini;
    STATUS status = ReadLines(config.iniPath, &ini);
    if (status == ERR_NO_INI_FILE) {
        ini.lines = config.lines;
        ini.byteOrderMark = config.byteOrderMark;
    } else if (status != NOERROR) {
        return status;
    }
    const std::string nativeName = NativeText(name);
    const std::string nativeValue = NativeText(value);
    std::string spelling;
    long index = FindLine(ini.lines, nativeName, nullptr, &spelling);
    if (index >= 0)
        ini.lines[index] = spelling + "=" + nativeValue;
    else
        ini.lines.push_back(nativeName + "=" + nativeValue);
    status = WriteLines(config.iniPath, ini);
    if (status == NOERROR) {
        config.lines = std::move(ini.lines);
        config.byteOrderMark = ini.byteOrderMark;
        ++config.version;
    }
    return status;
}

// Runs a C entry point's body; an exception never crosses the C boundary.
// A detail tells of this call's failure only.
template <class Body> STATUS Guarded(Body body) {
    ClearStatusDetail();
    try {
        return body();
    } catch (const std::bad_alloc &) {
        return ERR_MEMORY;
    } catch (...) {
        return ERR_FILE_IO;
    }
}

} // namespace

bool ConfigGet(const std::string &name, std::string *value) {
    const std::string nativeName = NativeText(name);
    std::string nativeValue;
    {
        Config &config = TheConfig();
        std::lock_guard<std::mutex> hold(config.mutex);
        if (config.starts == 0 || !Lookup(config.lines, nativeName, &nativeValue))
            return false;
    }
    *value = PlatformText(nativeValue);
    return true;
}

std::string DataDirectory() {
    Config &config = TheConfig();
    std::lock_guard<std::mutex> hold(config.mutex);
    return config.starts > 0 ? config.dataDirectory : std::string();
}

bool ConfigGetFromFile(const std::string &path, const std::string &name, std::string *value) {
    IniText ini;
    std::string nativeValue;
    if (ReadLines(NativeText(path), &ini) != NOERROR || !Lookup(ini.lines, NativeText(name), &nativeValue))
        return false;
    *value = PlatformText(nativeValue);
    return true;
}

bool ConfigInDataDirectory() {
    std::string ini, data;
    {
        Config &config = TheConfig();
        std::lock_guard<std::mutex> hold(config.mutex);
        if (config.starts == 0)
            return false;
        ini = config.iniPath;
        data = NativeText(config.dataDirectory);
    }
    std::error_code iniError, dataError;
    const fs::path folder = fs::weakly_canonical(fs::path(ini).parent_path(), iniError);
    const fs::path directory = fs::weakly_canonical(fs::path(data), dataError);
    return !iniError && !dataError && folder == directory;
}

uint64_t ConfigVersion() {
    Config &config = TheConfig();
    std::lock_guard<std::mutex> hold(config.mutex);
    return config.starts > 0 ? config.version : 0;
}

bool PlatformStarted() {
    Config &config = TheConfig();
    std::lock_guard<std::mutex> hold(config.mutex);
    return config.starts > 0;
}

} // namespace folio

extern "C" {

FOLIO_API STATUS FolioInitExtended(int argc, char **argv) {
    return folio::Guarded([&] {
        using folio::IniSource;
        for (int i = 1; argv != nullptr && i < argc; ++i)
            if (argv[i] != nullptr && argv[i][0] == '=')
                return folio::Start(IniSource::Argument, argv[i] + 1);
        const char *fromEnvironment = std::getenv(folio::kIniEnvironment);
        if (fromEnvironment != nullptr && *fromEnvironment != '\0')
            return folio::Start(IniSource::Environment, fromEnvironment);
        return folio::Start(IniSource::WorkingDirectory, folio::kDefaultIni);
    });
}

FOLIO_API STATUS FolioInitIni(const char *iniPath) {
    return folio::Guarded([&] { return folio::Start(folio::IniSource::Caller, iniPath); });
}

FOLIO_API STATUS FolioTerm(void) {
    try {
        folio::Config &config = folio::TheConfig();
        std::lock_guard<std::mutex> hold(config.mutex);
        if (config.starts == 0)
            return ERR_NOT_STARTED;
        if (--config.starts == 0) {
            config.iniPath.clear();
            config.dataDirectory.clear();
            config.lines.clear();
            ++config.version;
            folio::ClockStop();
        }
        return NOERROR;
    } catch (...) {
        return ERR_NOT_STARTED;
    }
}

FOLIO_API STATUS FolioInitThread(void) {
    ++folio::threadStarts;
    return NOERROR;
}

FOLIO_API STATUS FolioTermThread(void) {
    if (folio::threadStarts == 0)
        return ERR_THREAD_NOT_STARTED;
    --folio::threadStarts;
    return NOERROR;
}

FOLIO_API BOOL OSGetEnvironmentString(const char *name, char *buf, WORD maxLen) {
    if (buf == nullptr)
        return FALSE;
    buf[0] = '\0';
    if (name == nullptr)
        return FALSE;
    try {
        std::string value;
        if (!folio::ConfigGet(name, &value))
            return FALSE;
        size_t n = folio::CutAtCharacter(value.data(), value.size(), maxLen);
        std::memcpy(buf, value.data(), n);
        buf[n] = '\0';
        return TRUE;
    } catch (...) {
        return FALSE;
    }
}

FOLIO_API int32_t OSGetEnvironmentLong(const char *name) {
    if (name == nullptr)
        return 0;
    try {
        std::string value;
        if (!folio::ConfigGet(name, &value))
            return 0;
        long long number = std::strtoll(value.c_str(), nullptr, 10);
        if (number > INT32_MAX)
            return INT32_MAX;
        if (number < INT32_MIN)
            return INT32_MIN;
        return static_cast<int32_t>(number);
    } catch (...) {
        return 0;
    }
}

FOLIO_API STATUS OSSetEnvironmentVariable(const char *name, const char *value) {
    return folio::Guarded([&] { return folio::SetVariable(name, value); });
}

FOLIO_API STATUS OSSetEnvironmentInt(const char *name, int32_t value) {
    return folio::Guarded([&] { return folio::SetVariable(name, std::to_string(value).c_str()); });
}

FOLIO_API WORD OSGetDataDirectory(char *buf) {
    if (buf == nullptr)
        return 0;
    buf[0] = '\0';
    try {
        std::string directory = folio::DataDirectory();
        if (directory.size() >= MAXPATH)
            return 0;
        std::memcpy(buf, directory.c_str(), directory.size() + 1);
        return static_cast<WORD>(directory.size());
    } catch (...) {
        return 0;
    }
}

} // extern "C"
