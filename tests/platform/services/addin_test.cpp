// Server add-in support: log lines, status lines, timers on the platform
// clock, and the stop request by signal (checked in a child process).
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <regex>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "childprocess.h"
#include "testutil.h"
#include "addin/addin_internal.h"
#include "core/clock.h"
#include "folio/addin.h"
#include "folio/mq.h"
#include "folio/status.h"
#include "services_fixture.h"

namespace {

using TimeZone = kvtest::ScopedTZ;

using servicestest::StartedPlatform;


std::string Logged(const std::function<void()> &log) {
    ::testing::internal::CaptureStdout();
    log();
    return ::testing::internal::GetCapturedStdout();
}

TEST(AddInLog, OneUtf8LinePerCallWithDateAndTime) {
    // Works without a started platform; OMBCS e-acute becomes UTF-8.
    std::string out =
        Logged([] { EXPECT_EQ(AddInLogMessageText("%s: %d", 0, "Caf\x01\xE9\nclosed", 3), NOERROR); });
    std::regex line(R"(\d\d/\d\d/\d{4} \d\d:\d\d:\d\d (AM|PM)  Caf\xC3\xA9 closed: 3\n)");
    EXPECT_TRUE(std::regex_match(out, line)) << out;
}

TEST(AddInLog, StatusTextFollowsTheMessage) {
    std::string out = Logged([] { AddInLogMessageText("%s", ERR_MQ_FULL, "Put failed"); });
    EXPECT_NE(out.find("  Put failed: The message queue holds as many messages as its quota allows\n"),
              std::string::npos)
        << out;
}

TEST(AddInLog, StampIsPlatformTime) {
    // The platform clock stands near its anchor, a day after 1970 began.
    TimeZone utc("UTC");
    StartedPlatform platform("FolioClockAnchor=86400\nFolioClockRate=0.000001\n");
    ASSERT_EQ(platform.status(), NOERROR);
    std::string out = Logged([] { AddInLogMessageText("%s", 0, "tick"); });
    EXPECT_EQ(out.rfind("01/02/1970 ", 0), 0u) << out;
}

TEST(AddInStatusLines, DefaultLineAndTexts) {
    auto textOf = [](const std::string &task) {
        for (const auto &line : folio::AddInStatusLines())
            if (line.first == task)
                return line.second;
        return std::string("<none>");
    };
    DHANDLE module = 0, current = 99;
    AddInQueryDefaults(&module, &current);
    EXPECT_NE(module, 0u);
    DHANDLE line = AddInCreateStatusLine("Cleaner");
    ASSERT_NE(line, 0u);
    EXPECT_EQ(textOf("Cleaner"), "");
    AddInSetStatusLine(line, "%s %d", "Pass", 2);
    EXPECT_EQ(textOf("Cleaner"), "Pass 2");

    AddInSetDefaults(module, line);
    AddInQueryDefaults(nullptr, &current);
    EXPECT_EQ(current, line);
    AddInSetStatusText("%s", "Waiting");
    EXPECT_EQ(textOf("Cleaner"), "Waiting");

    AddInDeleteStatusLine(line);
    EXPECT_EQ(textOf("Cleaner"), "<none>");
    AddInQueryDefaults(nullptr, &current);
    EXPECT_EQ(current, 0u);
    AddInSetStatusText("%s", "nobody shows this"); // no default line: nothing happens
    AddInSetStatusLine(line, "%s", "gone");        // a deleted line is ignored
    EXPECT_EQ(textOf("Cleaner"), "<none>");
}

TEST(AddInTimers, OncePerIntervalOfPlatformSeconds) {
    // 1 ms of real time is 1 s of platform time.
    StartedPlatform platform("FolioClockRate=1000\n");
    ASSERT_EQ(platform.status(), NOERROR);
    const DWORD kShort = 17, kLong = 41; // intervals no other test uses
    // Each firing happened somewhere between the clock reads just before and
    // just after the call that answered true: keep both bounds, so that the
    // checks hold however late this thread is scheduled.
    struct Firing {
        int64_t before, after;
    };
    int64_t start = folio::ClockNowMicros();
    EXPECT_FALSE(AddInSecondsHaveElapsed(kShort)); // the first call starts the timer
    EXPECT_FALSE(AddInSecondsHaveElapsed(kLong));
    int64_t started = folio::ClockNowMicros();
    std::vector<Firing> shortTimes{{start, started}}, longTimes{{start, started}};
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(400);
    while (std::chrono::steady_clock::now() < until) {
        for (auto *times : {&shortTimes, &longTimes}) {
            int64_t before = folio::ClockNowMicros();
            if (AddInSecondsHaveElapsed(times == &shortTimes ? kShort : kLong))
                times->push_back({before, folio::ClockNowMicros()});
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    double elapsed = double(folio::ClockNowMicros() - start) / 1e6;
    for (auto *times : {&shortTimes, &longTimes}) {
        DWORD interval = times == &shortTimes ? kShort : kLong;
        for (size_t i = 1; i < times->size(); ++i)
            EXPECT_GE((*times)[i].after - (*times)[i - 1].before, int64_t(interval) * 1000000) << interval;
        size_t fired = times->size() - 1;
        EXPECT_LE(fired, size_t(elapsed / interval)) << interval;
        EXPECT_GE(fired, size_t(elapsed / (2 * interval))) << interval;
    }
}

TEST(AddInTimers, NewDayOnThePlatformClock) {
    // 1 ms of real time is 100 s of platform time: a day passes in 0.9 s.
    StartedPlatform platform("FolioClockRate=100000\n");
    ASSERT_EQ(platform.status(), NOERROR);
    EXPECT_FALSE(AddInDayHasElapsed());
    bool changed = false;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (!changed && std::chrono::steady_clock::now() < until) {
        changed = AddInDayHasElapsed() != FALSE;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(changed);
    EXPECT_FALSE(AddInDayHasElapsed()); // once per new day
}

TEST(AddInIdle, IdleDelaySleepsAboutAsAsked) {
    auto before = std::chrono::steady_clock::now();
    EXPECT_FALSE(AddInIdleDelay(30));
    auto took = std::chrono::steady_clock::now() - before;
    EXPECT_GE(took, std::chrono::milliseconds(30));
    EXPECT_FALSE(AddInShouldTerminate());
}

// ---- Stop on a signal, in a fresh process ---------------------------------

const char kChildVariable[] = "SERVICES_ADDIN_CHILD";

void Say(const char *text) {
    ssize_t ignored = write(STDOUT_FILENO, text, strlen(text));
    (void)ignored;
}

// Runs only in the child started by StopsOnSigterm.
TEST(AddInChild, WaitsForTheStopSignal) {
    if (!std::getenv(kChildVariable))
        GTEST_SKIP() << "runs as a child of AddInSignal.StopsOnSigterm";
    struct sigaction current {};
    // Nothing is installed before the first AddIn* call, and a signal the
    // program ignores stays ignored.
    sigaction(SIGTERM, nullptr, &current);
    ASSERT_EQ(current.sa_handler, SIG_DFL);
    signal(SIGINT, SIG_IGN);
    EXPECT_FALSE(AddInShouldTerminate());
    sigaction(SIGTERM, nullptr, &current);
    ASSERT_NE(current.sa_handler, SIG_DFL);
    sigaction(SIGINT, nullptr, &current);
    ASSERT_EQ(current.sa_handler, SIG_IGN);
    Say("<ready>\n");
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    bool stop = false;
    while (!stop && std::chrono::steady_clock::now() < until)
        stop = AddInIdle() != FALSE;
    ASSERT_TRUE(stop);
    EXPECT_TRUE(AddInShouldTerminate());
    Say("<stopped>\n");
    // A second signal ends the process; the parent sends it now.
    std::this_thread::sleep_for(std::chrono::seconds(20));
    Say("<still running>\n");
}

// Reads the child's output until `marker` appears (or the pipe closes).
bool WaitFor(int fd, std::string *seen, const std::string &marker) {
    char buffer[256];
    while (seen->find(marker) == std::string::npos) {
        ssize_t n = read(fd, buffer, sizeof(buffer));
        if (n <= 0)
            return false;
        seen->append(buffer, size_t(n));
    }
    return true;
}

TEST(AddInSignal, StopsOnSigtermAndASecondOneEndsTheProcess) {
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        dup2(pipeFds[1], STDOUT_FILENO);
        close(pipeFds[0]);
        close(pipeFds[1]);
        setenv(kChildVariable, "1", 1);
        kvtest::RestoreDefaultSignals();
        execl("/proc/self/exe", "test_services", "--gtest_filter=AddInChild.WaitsForTheStopSignal",
              static_cast<char *>(nullptr));
        _exit(127);
    }
    close(pipeFds[1]);
    std::string seen;
    bool ready = WaitFor(pipeFds[0], &seen, "<ready>");
    EXPECT_TRUE(ready) << seen;
    if (ready) {
        kill(child, SIGTERM);
        bool stopped = WaitFor(pipeFds[0], &seen, "<stopped>");
        EXPECT_TRUE(stopped) << seen;
        if (stopped)
            kill(child, SIGTERM);
    }
    int status = 0;
    ASSERT_TRUE(kvtest::WaitWithDeadline(child, 30, &status)) << "the child did not stop within 30 s: killed\n" << seen;
    close(pipeFds[0]);
    ASSERT_TRUE(WIFSIGNALED(status)) << seen;
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    EXPECT_EQ(seen.find("<still running>"), std::string::npos);
}

} // namespace
