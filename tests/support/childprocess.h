// Child processes of tests and benchmarks (the locker add-in): started so
// that they stop when asked however the parent was started, and waited for
// with a deadline, so a child that does not stop fails the run instead of
// hanging it.
#ifndef KVTEST_CHILDPROCESS_H
#define KVTEST_CHILDPROCESS_H

#include <cerrno>
#include <chrono>
#include <csignal>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kvtest {

// For the child between fork and exec: SIGINT and SIGTERM take their
// default action again and no signal stays blocked. A run started as a
// script's background job inherits SIGINT ignored, and the platform leaves
// an ignored signal alone, so without this the child would never stop when
// asked. Only async-signal-safe calls.
inline void RestoreDefaultSignals() {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
}

// For a child that goes on without exec: an ignored SIGINT or SIGTERM takes
// its default action again and no signal stays blocked, as above, but a
// handler the process installed before the fork stays. The platform
// installs its stop handlers once per process, so a child of a test that
// used them already must keep the ones it inherited.
inline void UnignoreStopSignals() {
    for (int signal : {SIGINT, SIGTERM}) {
        struct sigaction current {};
        if (sigaction(signal, nullptr, &current) != 0 || current.sa_handler != SIG_IGN)
            continue;
        struct sigaction action {};
        action.sa_handler = SIG_DFL;
        sigemptyset(&action.sa_mask);
        sigaction(signal, &action, nullptr);
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
}

// Waits at most seconds for the child to end. When it has not ended by
// then it is killed (SIGKILL) and reaped, and the answer is false; true when
// it ended by itself. *status receives the wait status, *usage (when given)
// the child's resource usage.
inline bool WaitWithDeadline(pid_t pid, double seconds, int *status, struct rusage *usage = nullptr) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::microseconds(static_cast<long long>(seconds * 1e6));
    for (;;) {
        const pid_t done = wait4(pid, status, WNOHANG, usage);
        if (done == pid)
            return true;
        if (done < 0 && errno != EINTR)
            return false; // not a child of this process (any more)
        if (std::chrono::steady_clock::now() >= deadline) {
            kill(pid, SIGKILL);
            while (wait4(pid, status, 0, usage) < 0 && errno == EINTR) {
            }
            return false;
        }
        usleep(10000);
    }
}

} // namespace kvtest

#endif
