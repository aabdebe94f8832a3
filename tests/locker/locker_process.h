// Test helper: the locker program run as a child process, its log lines
// read from its standard output as they come.
#ifndef LOCKER_TEST_LOCKER_PROCESS_H
#define LOCKER_TEST_LOCKER_PROCESS_H

#include <chrono>
#include <ctime>
#include <string>
#include <sys/types.h>
#include <vector>

namespace lockertest {

// One log line: the platform's local time stamp and the text after it.
struct LogLine {
    time_t stamp;     // seconds (read back with mktime); -1 when the line has no stamp
    std::string text; // the whole line when it has no stamp
};

class LockerProcess {
public:
    // Starts the program with the environment of this process (FOLIO_INI
    // included) and no arguments.
    LockerProcess();
    // A child still running is killed.
    ~LockerProcess();
    LockerProcess(const LockerProcess &) = delete;
    LockerProcess &operator=(const LockerProcess &) = delete;

    // Reads until the texts of the lines so far satisfy done, or until
    // seconds pass or the output ends; answers whether done was satisfied.
    template <class Done> bool WaitFor(Done done, double seconds) {
        const Clock::time_point deadline = Deadline(seconds);
        while (!done(Texts()))
            if (!ReadSome(deadline))
                return done(Texts());
        return true;
    }
    // Waits for a line with exactly this text.
    bool WaitForLine(const std::string &text, double seconds);
    // Asks the task to stop, as the server does (SIGINT), or as a system
    // shutting down does (SIGTERM).
    void Interrupt();
    void Terminate();
    // Reads the rest of the output and waits for the end; answers the exit
    // status, or -1 when the child had to be killed after seconds, or
    // 1000 + the signal that ended it.
    int Finish(double seconds);

    const std::vector<LogLine> &Lines() const { return lines_; }
    std::vector<std::string> Texts() const;

private:
    using Clock = std::chrono::steady_clock;
    static Clock::time_point Deadline(double seconds) {
        return Clock::now() + std::chrono::microseconds(static_cast<long long>(seconds * 1e6));
    }
    // Reads what comes before the deadline; false once the output has ended
    // or the deadline has passed.
    bool ReadSome(Clock::time_point deadline);
    void AddLine(const std::string &line);

    pid_t pid_ = -1;
    int out_ = -1;        // read end of the child's standard output; -1 once it has ended
    std::string partial_; // bytes after the last complete line
    std::vector<LogLine> lines_;
};

// The path of the locker program of this build.
std::string LockerPath();

} // namespace lockertest

#endif
