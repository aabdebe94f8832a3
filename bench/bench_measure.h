// What the benchmarks that weigh memory or weigh the library against
// copying a file share: the process's peak and current resident memory
// (the peak reset through /proc/self/clear_refs before an operation, read
// from VmHWM after it), one copy of a file by cp, timed, and the wall and
// processor time of an operation, with the ratio of two of them reported
// both ways.
#ifndef KVBENCH_MEASURE_H
#define KVBENCH_MEASURE_H

#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <stdexcept>
#include <string>

extern char **environ;

namespace kvbench {

// Lets the peak resident memory start again from the current one; false
// where the system does not allow it.
inline bool ResetPeakMemory() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return bool(clear);
}

// A figure of /proc/self/status in kB (field "VmHWM": peak resident memory,
// "VmRSS": resident now); 0 when it cannot be read.
inline double StatusKB(const char *field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const size_t length = std::strlen(field);
    while (std::getline(status, line))
        if (line.compare(0, length, field) == 0 && line.size() > length && line[length] == ':')
            return std::atof(line.c_str() + length + 1);
    return 0;
}

inline double PeakMemoryMB() {
    return StatusKB("VmHWM") / 1024.0;
}

// Seconds cp takes to copy source to target.
inline double CopyWithCp(const std::string &source, const std::string &target) {
    const auto start = std::chrono::steady_clock::now();
    const char *argv[] = {"cp", source.c_str(), target.c_str(), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, "/bin/cp", nullptr, nullptr, const_cast<char **>(argv), environ) != 0)
        throw std::runtime_error("cp cannot be started");
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("cp failed");
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Wall and thread CPU seconds. On a machine shared with other work the
// thread's CPU time leaves out the time it waited for a core, so ratios of
// CPU times are the steadier figures; both are reported.
struct Times {
    double wall = 0, cpu = 0;
    Times &operator+=(const Times &other) {
        wall += other.wall;
        cpu += other.cpu;
        return *this;
    }
};

inline double ThreadSeconds() {
    timespec now;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

class Stopwatch {
public:
    Times Elapsed() const {
        return {std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_).count(),
                ThreadSeconds() - cpu_};
    }

private:
    std::chrono::steady_clock::time_point wall_ = std::chrono::steady_clock::now();
    double cpu_ = ThreadSeconds();
};

// Keeps in best the least wall and the least processor time seen (each
// its own minimum over rounds).
inline void KeepBest(const Times &took, Times *best) {
    best->wall = std::min(best->wall, took.wall);
    best->cpu = std::min(best->cpu, took.cpu);
}

// counters[name] is the wall-time ratio of measured to baseline,
// counters["cpu_" + name] the processor-time ratio.
inline void ReportRatio(benchmark::State &state, const char *name, const Times &measured,
                        const Times &baseline) {
    state.counters[name] = measured.wall / baseline.wall;
    state.counters[std::string("cpu_") + name] = measured.cpu / baseline.cpu;
}

} // namespace kvbench

#endif
