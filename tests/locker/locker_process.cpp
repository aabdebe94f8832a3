// The locker program as a child process.
#include "locker_process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include "childprocess.h"

namespace lockertest {

namespace {

// Log lines start with the platform's local time, "MM/DD/YYYY HH:MM:SS AM",
// and two blanks.
const size_t kStampLength = 22;
// Two-digit fields and the AM or PM mark add up to 10 + 1 + 8 + 1 + 2 = 22 characters, the stamp
// length above.
const char kStampFormat[] = "%m/%d/%Y %I:%M:%S %p";

} // namespace

std::string LockerPath() {
    return KV_TEST_BINARY_DIR "/../locker/locker";
}

// After a failure pid_ and out_ keep their -1, and the other methods then do nothing.
LockerProcess::LockerProcess() {
    const std::string path = LockerPath();
    if (access(path.c_str(), X_OK) != 0) {
        ADD_FAILURE() << "the locker program is not built: " << path;
        return;
    }
    int fds[2];
    // Both ends close by themselves at exec. The copy that dup2 makes does not inherit the flag,
    // so the child keeps its standard output.
    if (pipe2(fds, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
        return;
    }
    pid_ = fork();
    if (pid_ == 0) {
        kvtest::RestoreDefaultSignals();
        dup2(fds[1], STDOUT_FILENO);
        execl(path.c_str(), path.c_str(), static_cast<char *>(nullptr));
        // _exit skips the exit handlers and buffered output copied from the test process. Finish
        // then answers 127.
        _exit(127);
    }
    // While this process held the write end open, reading would never reach the end of the output.
    close(fds[1]);
    if (pid_ < 0) {
        ADD_FAILURE() << "fork: " << std::strerror(errno);
        close(fds[0]);
        return;
    }
    out_ = fds[0];
}

LockerProcess::~LockerProcess() {
    if (pid_ > 0) {
        // Killing alone would leave a zombie, so the child is also waited for.
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0)
        close(out_);
}

bool LockerProcess::WaitForLine(const std::string &text, double seconds) {
    return WaitFor(
        [&](const std::vector<std::string> &texts) {
            return std::find(texts.begin(), texts.end(), text) != texts.end();
        },
        seconds);
}

void LockerProcess::Interrupt() {
    // The check matters: kill with -1 would signal every process this one may signal.
    if (pid_ > 0)
        kill(pid_, SIGINT);
}

void LockerProcess::Terminate() {
    if (pid_ > 0)
        kill(pid_, SIGTERM);
}

int LockerProcess::Finish(double seconds) {
    const Clock::time_point deadline = Deadline(seconds);
    // Drains the pipe first, because a child blocked on a full pipe could not end. The wait below
    // gets only the time that is left.
    while (ReadSome(deadline)) {
    }
    if (pid_ <= 0)
        return -1;
    int status = 0;
    const double left = std::chrono::duration<double>(deadline - Clock::now()).count();
    const bool ended = kvtest::WaitWithDeadline(pid_, left > 0 ? left : 0, &status);
    // The child has been waited for, so the destructor must not signal a process id that may be in
    // use again.
    pid_ = -1;
    if (!ended)
        return -1;
    // Exit statuses stay below 256, so 1009 can only mean signal 9.
    if (WIFSIGNALED(status))
        return 1000 + WTERMSIG(status);
    return WEXITSTATUS(status);
}

std::vector<std::string> LockerProcess::Texts() const {
    std::vector<std::string> texts;
    for (const LogLine &line : lines_)
        texts.push_back(line.text);
    return texts;
}

bool LockerProcess::ReadSome(Clock::time_point deadline) {
    if (out_ < 0)
        return false;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0)
        return false;
    pollfd ready{out_, POLLIN, 0};
    if (poll(&ready, 1, int(left)) <= 0)
        return false;
    char buffer[4096];
    ssize_t got = read(out_, buffer, sizeof buffer);
    // At the end of the output, a last line without a newline still counts as a line.
    if (got <= 0) {
        close(out_);
        out_ = -1;
        if (!partial_.empty())
            AddLine(partial_);
        partial_.clear();
        return false;
    }
    partial_.append(buffer, size_t(got));
    size_t end;
    // One read may bring several lines or part of one: "ab" followed by "c\nde" gives the line
    // "abc" and keeps "de".
    while ((end = partial_.find('\n')) != std::string::npos) {
        AddLine(partial_.substr(0, end));
        partial_.erase(0, end + 1);
    }
    return true;
}

void LockerProcess::AddLine(const std::string &line) {
    struct tm local {};
    const char *rest =
        line.size() >= kStampLength + 2 ? strptime(line.c_str(), kStampFormat, &local) : nullptr;
    // strptime must stop exactly at the stamp's end. For a short line rest is null, so compare,
    // which throws when its position lies past the end, is not reached.
    if (rest != line.c_str() + kStampLength || line.compare(kStampLength, 2, "  ") != 0) {
        lines_.push_back(LogLine{-1, line});
        return;
    }
    // Lets mktime work out daylight saving time; the zero from the initialization would mean
    // standard time.
    local.tm_isdst = -1;
    lines_.push_back(LogLine{mktime(&local), line.substr(kStampLength + 2)});
}

} // namespace lockertest
