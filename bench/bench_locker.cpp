// One locker cleaning cycle that purges 100,000 old documents from one
// database: the locker program runs as a child process, as a server starts
// it, on a platform clock fast enough that its first cycle comes 10 ms after
// start-up. Reported: the time of the cycle (manual time: from the
// "Started" line to the end of the task, less the interval) and the
// program's peak memory (counter peak_rss_MB). Targets: under 10 s and
// under 200 MB.
//
// Each deletion is a transaction of its own, flushed to disk when it
// commits, so on a disk the cycle's time is mostly the disk's flush time.
// The run with in_memory:1 keeps the databases in /dev/shm, where a flush
// costs nothing, and so shows the program's own share.
//
// The databases are made before the timing starts: the library creates
// them, and the platform fills the target directly (delay commit) because
// 100,000 library saves would only slow the set-up.
#include <benchmark/benchmark.h>

#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "../tests/support/childprocess.h"
#include "folio/vdb.h"
#include "kvapi/kvapi.h"

namespace {

constexpr int kDocuments = 100000;
constexpr int kClockRate = 30000; // 300 platform seconds take 10 ms
// How long locker may take to end once it has logged its shutdown (or once
// waiting for that line has given up) before it is killed.
constexpr int kStopSeconds = 30;

// The locker program beside this build's bench folder.
std::string LockerPath() {
    char self[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0)
        return "locker/locker";
    self[length] = '\0';
    return std::filesystem::path(self).parent_path().string() + "/../locker/locker";
}

// A data directory with its folio.ini; removed with everything in it.
class DataDir {
public:
    explicit DataDir(const std::string &base) {
        std::string pattern = base + "/kvbench-locker-XXXXXX";
        if (mkdtemp(&pattern[0]) == nullptr)
            std::abort();
        path_ = pattern;
        std::ofstream ini(path_ + "/folio.ini");
        ini << "UserName=CN=Bench/O=Example\nLockerConfigDB=config.vdb\nFolioClockRate=" << kClockRate
            << "\nFolioClockAnchor=" << std::time(nullptr) << "\n";
        setenv("FOLIO_INI", (path_ + "/folio.ini").c_str(), 1);
    }
    ~DataDir() {
        unsetenv("FOLIO_INI");
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }

private:
    std::string path_;
};

bool Check(bool ok, benchmark::State &state, const char *what) {
    if (!ok)
        state.SkipWithError(what);
    return ok;
}

// A document holding one text item, stored with delay commit.
STATUS AddDocument(DBHANDLE db, const char *name, const std::string &value) {
    NOTEHANDLE note = NULLHANDLE;
    STATUS status = VDBNoteCreate(db, &note);
    if (status != NOERROR)
        return status;
    status = VDBItemAppend(note, ITEM_SUMMARY, name, WORD(std::char_traits<char>::length(name)),
                           DATATYPE_TEXT, value.data(), DWORD(value.size()));
    if (status == NOERROR)
        status = VDBNoteUpdate(note, UPDATE_NOCOMMIT);
    VDBNoteClose(note);
    return status;
}

// The configuration and the target, filled.
bool MakeDatabases(benchmark::State &state) {
    KVFolioSession session;
    if (!Check(session.Init(0, nullptr) == KVNOERROR, state, "session start failed"))
        return false;
    bool ok = session.CreateDatabase("config.vdb", "", nullptr) == KVNOERROR &&
              session.CreateDatabase("target.vdb", "", nullptr) == KVNOERROR;
    DBHANDLE config = NULLHANDLE, target = NULLHANDLE;
    ok = ok && VDBDbOpen("config.vdb", &config) == NOERROR && VDBDbOpen("target.vdb", &target) == NOERROR;
    if (ok) {
        NOTEHANDLE note = NULLHANDLE;
        ok = VDBNoteCreate(config, &note) == NOERROR &&
             VDBItemAppend(note, ITEM_SUMMARY, "Form", 4, DATATYPE_TEXT, "LcleanConfigForm", 16) == NOERROR &&
             VDBItemAppend(note, ITEM_SUMMARY, "path", 4, DATATYPE_TEXT, "target.vdb", 10) == NOERROR &&
             VDBNoteUpdate(note, 0) == NOERROR;
        if (note != NULLHANDLE)
            VDBNoteClose(note);
    }
    for (int i = 0; ok && i < kDocuments; ++i)
        ok = AddDocument(target, "Subject", "Order " + std::to_string(i)) == NOERROR;
    if (config != NULLHANDLE)
        VDBDbClose(config);
    if (target != NULLHANDLE)
        VDBDbClose(target);
    session.Term(0);
    return Check(ok, state, "the databases could not be made");
}

// Reads the child's output until a line holding text has come; false at
// its end or after the timeout.
bool WaitForText(int fd, std::string *output, const std::string &text, int timeoutMs) {
    while (output->find(text) == std::string::npos) {
        pollfd ready{fd, POLLIN, 0};
        if (poll(&ready, 1, timeoutMs) <= 0)
            return false;
        char buffer[4096];
        ssize_t got = read(fd, buffer, sizeof buffer);
        if (got <= 0)
            return false;
        output->append(buffer, size_t(got));
    }
    return true;
}

// Where the data directory goes: the temporary folder, or memory.
std::string DataBase(bool inMemory) {
    if (inMemory)
        return "/dev/shm";
    const char *tmp = std::getenv("TMPDIR");
    return tmp && *tmp ? tmp : "/tmp";
}

void BM_LockerPurgesOneDatabase(benchmark::State &state) {
    using Clock = std::chrono::steady_clock;
    const std::string locker = LockerPath();
    if (!Check(access(locker.c_str(), X_OK) == 0, state, "the locker program is not built"))
        return;
    const std::string base = DataBase(state.range(0) != 0);
    if (!Check(access(base.c_str(), W_OK) == 0, state, "no writable folder for the data directory"))
        return;
    for (auto _ : state) {
        state.PauseTiming();
        DataDir data(base);
        if (!MakeDatabases(state))
            return;
        int fds[2];
        if (!Check(pipe2(fds, O_CLOEXEC) == 0, state, "pipe failed"))
            return;
        state.ResumeTiming();

        pid_t pid = fork();
        if (pid == 0) {
            kvtest::RestoreDefaultSignals();
            dup2(fds[1], STDOUT_FILENO);
            execl(locker.c_str(), locker.c_str(), static_cast<char *>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        std::string output;
        bool started = WaitForText(fds[0], &output, "Locker Server: Started", 30000);
        const Clock::time_point start = Clock::now();
        // A stop is seen only once the cycle is over.
        bool removing = started && WaitForText(fds[0], &output, "Locker Server: Removing", 60000);
        kill(pid, SIGINT);
        bool stopped = removing && WaitForText(fds[0], &output, "Locker Server: Shutting down...", 600000);
        int status = 0;
        struct rusage usage {};
        const bool ended = kvtest::WaitWithDeadline(pid, kStopSeconds, &status, &usage);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        close(fds[0]);
        if (!ended)
            output += "\nlocker did not end within " + std::to_string(kStopSeconds) +
                      " seconds of SIGINT and was killed";
        if (!Check(ended && stopped && WIFEXITED(status) && WEXITSTATUS(status) == 0, state, output.c_str()))
            return;
        const std::string expected = "Removing " + std::to_string(kDocuments) + " document(s)";
        if (!Check(output.find(expected) != std::string::npos, state, output.c_str()))
            return;
        state.SetIterationTime(seconds - 300.0 / kClockRate);
        state.counters["peak_rss_MB"] = double(usage.ru_maxrss) / 1024.0;
        state.counters["documents"] = kDocuments;
    }
}
BENCHMARK(BM_LockerPurgesOneDatabase)
    ->ArgName("in_memory")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
