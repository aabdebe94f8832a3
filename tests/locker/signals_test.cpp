// The locker child stops when asked however the test was started (a
// script's background job inherits SIGINT ignored), and a child that does
// not stop is killed at the deadline instead of hanging the run.
#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>

#include "childprocess.h"
#include "kvtest.h"
#include "locker_process.h"

namespace {

// Sets a signal's action for the life of the object.
class SignalAction {
public:
    SignalAction(int signal, void (*handler)(int)) : signal_(signal) {
        struct sigaction action {};
        action.sa_handler = handler;
        sigemptyset(&action.sa_mask);
        sigaction(signal_, &action, &saved_);
    }
    ~SignalAction() { sigaction(signal_, &saved_, nullptr); }
    SignalAction(const SignalAction &) = delete;
    SignalAction &operator=(const SignalAction &) = delete;

private:
    int signal_;
    struct sigaction saved_ {};
};

class LockerSignalTest : public kvtest::SessionTest {
protected:
    std::string ExtraIni() const override { return "LockerConfigDB=config.vdb\n"; }
};

TEST_F(LockerSignalTest, StopsOnInterruptEvenWhenTheParentIgnoresIt) {
    ASSERT_EQ(KVNOERROR, Session().CreateDatabase("config.vdb", "", nullptr));
    for (int signal : {SIGINT, SIGTERM}) {
        SignalAction ignoreInterrupt(SIGINT, SIG_IGN);
        SignalAction ignoreTerminate(SIGTERM, SIG_IGN);
        lockertest::LockerProcess locker;
        ASSERT_TRUE(locker.WaitForLine("Locker Server: Started", 30));
        if (signal == SIGINT)
            locker.Interrupt();
        else
            locker.Terminate();
        EXPECT_EQ(0, locker.Finish(30)) << "signal " << signal;
        EXPECT_EQ("Locker Server: Shutting down...", locker.Texts().back());
    }
}

TEST(ChildDeadlineTest, AChildThatDoesNotStopIsKilledAtTheDeadline) {
    int ready[2];
    ASSERT_EQ(0, pipe(ready));
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        signal(SIGINT, SIG_IGN);
        (void)!write(ready[1], "r", 1);
        for (;;)
            pause();
    }
    char byte = 0;
    ASSERT_EQ(1, read(ready[0], &byte, 1));
    close(ready[0]);
    close(ready[1]);
    kill(pid, SIGINT);
    int status = 0;
    EXPECT_FALSE(kvtest::WaitWithDeadline(pid, 0.2, &status));
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    EXPECT_NE(0, kill(pid, 0)) << "the child is gone and reaped";
}

} // namespace
