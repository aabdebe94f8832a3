// What the benchmarks that weigh the library against copying a file share:
// the process's peak resident memory (reset through /proc/self/clear_refs
// before an operation, read from VmHWM after it) and one copy of a file by
// cp, timed.
#ifndef KVBENCH_MEASURE_H
#define KVBENCH_MEASURE_H

#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <stdexcept>
#include <string>

extern char **environ;

namespace kvbench {

inline void ResetPeakMemory() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

inline double PeakMemoryMB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stod(line.substr(6)) / 1024.0;
    return 0;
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

} // namespace kvbench

#endif
