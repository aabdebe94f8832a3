// The server add-in: attaching it to a session, status lines as the server
// console shows them, log lines, the platform-clock timers, and the stop
// request by signal (in a forked child, since a stop request lasts for the
// rest of a process).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "childprocess.h"
#include "../session/session_support.h"
#include "kvapi/foundation/kvsaddin.h"

using namespace sessiontest;

namespace {

// Drives a KVServerAddin in a live server session and checks each change from outside, by running
// the console's "show tasks" and searching the answer, as well as through the add-in's own
// getters. A typical test attaches an add-in with GetServerAddin, which also gives it its default
// status line, then creates, changes or deletes lines and looks for the task and text in the
// console list. Each test uses task names of its own, so a line that is found belongs to the test
// looking for it. The timer tests run on a second fixture with a faster platform clock. The stop
// test forks a child with its own session, which signals readiness through a pipe and gives its
// result as an exit code.
class AddinTest : public ServerSessionTest {
protected:
    // The console's list of status lines: "task  text" per line.
    std::string Tasks() {
        KVString response;
        // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value. The failure recorded here matters for the negative checks: an empty
        // answer would satisfy every test that a task is not shown.
        EXPECT_EQ(KVNOERROR, Session().ExecuteServer(kServerShortName, "show tasks", &response));
        return Native(response);
    }
    bool Shows(const std::string &task, const std::string &text) {
        // The two blanks and the line end fix where the text begins and ends, so "Idle" does not
        // match a longer text starting with it. The start of the task name is not fixed: a name
        // that is the tail of another would match too.
        return Tasks().find(task + "  " + text + "\n") != std::string::npos;
    }
    // The two blanks end the name: "KVOnlyOne" is not found in a line of "KVOnlyOne.b".
    bool ShowsTask(const std::string &task) { return Tasks().find(task + "  ") != std::string::npos; }
};

TEST_F(AddinTest, AttachingShowsTheDefaultLine) {
    KVServerAddin addin;
    ASSERT_EQ(KVNOERROR, Session().GetServerAddin("KVAttach", "Starting", &addin));
    // The streamed Tasks() runs only when the check fails, and asks the console again, so the list
    // printed is the one just after the failure.
    EXPECT_TRUE(Shows("KVAttach", "Starting")) << Tasks();
    EXPECT_EQ("KVAttach", Native(addin.GetDefaultStatusLineTaskName()));
    EXPECT_EQ("Starting", Native(addin.GetDefaultStatusLineText()));
    EXPECT_EQ(&Session(), addin.GetSession());
}

TEST_F(AddinTest, OneAddinPerSession) {
    KVServerAddin first, second;
    ASSERT_EQ(KVNOERROR, Session().GetServerAddin("KVOnlyOne", "first", &first));
    // The name differs from the first one, so the refusal can only come from the session already
    // having an add-in. The refused call must not leave a line behind either.
    EXPECT_EQ(KVERR_ADDIN_ALREADY_INITIALIZED, Session().GetServerAddin("KVOnlyOne.b", "second", &second));
    EXPECT_FALSE(ShowsTask("KVOnlyOne.b"));
    ASSERT_EQ(KVNOERROR, first.Close());
    EXPECT_FALSE(ShowsTask("KVOnlyOne"));
    // Close gave the session's place free, and the object that was refused before can take it.
    EXPECT_EQ(KVNOERROR, Session().GetServerAddin("KVOnlyOne.b", "second", &second));
    // From here on errors arrive as exceptions, so the same refusal is checked in its thrown form.
    // Now second holds the place and first is turned away.
    ThrowAll on(1);
    EXPECT_EQ(KVERR_ADDIN_ALREADY_INITIALIZED,
              ThrownBy([&] { Session().GetServerAddin("KVOnlyOne", "", &first); }));
}

TEST_F(AddinTest, NullAddinIsRefused) {
    EXPECT_EQ(KVERR_NULL_POINTER_PARAMETER, Session().GetServerAddin("KVNull", "x", nullptr));
}

// An add-in destroyed while attached must not stay attached: Term would
// otherwise close a destroyed object.
TEST_F(AddinTest, DestroyedAddinDetachesItself) {
    {
        // The inner block ends the add-in's life while the session goes on, with no Close before
        // it.
        KVServerAddin shortLived;
        ASSERT_EQ(KVNOERROR, Session().GetServerAddin("KVShortLived", "x", &shortLived));
    }
    EXPECT_FALSE(ShowsTask("KVShortLived"));
    KVServerAddin next;
    // Since a session takes one add-in at a time, this succeeds only if the destroyed one gave up
    // its place.
    EXPECT_EQ(KVNOERROR, Session().GetServerAddin("KVNext", "x", &next));
}

TEST_F(AddinTest, DefaultLineTextAndTaskName) {
    KVServerAddin addin;
    ASSERT_EQ(KVNOERROR, Session().GetServerAddin("KVDefault", "Starting", &addin));
    addin.SetDefaultStatusLineText("Idle");
    EXPECT_TRUE(Shows("KVDefault", "Idle")) << Tasks();
    EXPECT_EQ("Idle", Native(addin.GetDefaultStatusLineText()));

    // The rename must carry the text "Idle" over to the new name and take the old line away; a
    // rename that only added a line would fail the check for KVDefault.
    addin.SetDefaultStatusLineTaskName("KVRenamed");
    EXPECT_TRUE(Shows("KVRenamed", "Idle")) << Tasks();
    EXPECT_FALSE(ShowsTask("KVDefault")) << Tasks();
    EXPECT_EQ("KVRenamed", Native(addin.GetDefaultStatusLineTaskName()));
    // The new line is the task's default one: default text goes to it.
    addin.SetDefaultStatusLineText("Purging");
    EXPECT_TRUE(Shows("KVRenamed", "Purging")) << Tasks();
}

TEST_F(AddinTest, NoDefaultLineBeforeAttaching) {
    KVServerAddin addin;
    // These getters return the string itself and have no status to return, so they throw even
    // without ThrowAll.
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, ThrownBy([&] { addin.GetDefaultStatusLineTaskName(); }));
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, ThrownBy([&] { addin.GetDefaultStatusLineText(); }));
}

TEST_F(AddinTest, StatusLinesAreShownChangedAndDeleted) {
    KVServerAddin addin;
    ASSERT_EQ(KVNOERROR, Session().GetServerAddin("KVLines", "Starting", &addin));
    uint32_t id = 0;
    ASSERT_EQ(KVNOERROR, addin.CreateStatusLine("KVLines.worker", "Purging mail", &id));
    EXPECT_TRUE(Shows("KVLines.worker", "Purging mail")) << Tasks();
    KVString text, task;
    ASSERT_EQ(KVNOERROR, addin.GetStatusLineText(id, &text));
    ASSERT_EQ(KVNOERROR, addin.GetStatusLineTaskName(id, &task));
    EXPECT_EQ("Purging mail", Native(text));
    EXPECT_EQ("KVLines.worker", Native(task));

    ASSERT_EQ(KVNOERROR, addin.SetStatusLineText(id, "Done"));
    EXPECT_TRUE(Shows("KVLines.worker", "Done")) << Tasks();
    // Deleting an added line must leave the default line as it was, which the last check confirms.
    ASSERT_EQ(KVNOERROR, addin.DeleteStatusLine(id));
    EXPECT_FALSE(ShowsTask("KVLines.worker")) << Tasks();
    EXPECT_TRUE(Shows("KVLines", "Starting")) << Tasks();
}

TEST_F(AddinTest, RenamedLineKeepsItsIdAndText) {
    KVServerAddin addin;
    ASSERT_EQ(KVNOERROR, Session().GetServerAddin("KVRename", "Starting", &addin));
    uint32_t id = 0;
    ASSERT_EQ(KVNOERROR, addin.CreateStatusLine("KVRename.old", "Working", &id));
    // The getters below use the id from before the rename, so the line must still be found under
    // it.
    ASSERT_EQ(KVNOERROR, addin.SetStatusLineTaskName(id, "KVRename.new"));
    KVString text, task;
    ASSERT_EQ(KVNOERROR, addin.GetStatusLineText(id, &text));
    ASSERT_EQ(KVNOERROR, addin.GetStatusLineTaskName(id, &task));
    EXPECT_EQ("Working", Native(text));
    EXPECT_EQ("KVRename.new", Native(task));
    EXPECT_TRUE(Shows("KVRename.new", "Working")) << Tasks();
    EXPECT_FALSE(ShowsTask("KVRename.old")) << Tasks();
}

TEST_F(AddinTest, IdsCountUpAcrossAddinsAndAreNeverReused) {
    KVServerAddin attached, other;
    ASSERT_EQ(KVNOERROR, Session().GetServerAddin("KVIds", "x", &attached));
    // Read after attaching, so that whatever the attach did to the counter is already included.
    // With 7 here, the lines get 8, 9 and 10; the third does not fall back to 8 although that line
    // is deleted by then.
    uint32_t last = uint32_t(KVGlobalData[0]);
    uint32_t a = 0, b = 0, c = 0;
    ASSERT_EQ(KVNOERROR, attached.CreateStatusLine("KVIds.a", "x", &a));
    // This add-in is not attached to a session, yet it can create lines, and its ids come from the
    // same counter.
    ASSERT_EQ(KVNOERROR, other.CreateStatusLine("KVIds.b", "x", &b));
    ASSERT_EQ(KVNOERROR, attached.DeleteStatusLine(a));
    ASSERT_EQ(KVNOERROR, attached.CreateStatusLine("KVIds.c", "x", &c));
    EXPECT_EQ(last + 1, a);
    EXPECT_EQ(last + 2, b);
    EXPECT_EQ(last + 3, c);
    // Each add-in finds only its own lines.
    KVString text;
    EXPECT_EQ(KVERR_ADDIN_INVALID_LINEID, attached.GetStatusLineText(b, &text));
    EXPECT_EQ(KVERR_NULL_POINTER_PARAMETER, attached.CreateStatusLine("KVIds.d", "x", nullptr));
}

TEST_F(AddinTest, UnknownLineIds) {
    KVServerAddin addin;
    ASSERT_EQ(KVNOERROR, Session().GetServerAddin("KVUnknown", "x", &addin));
    uint32_t id = 0;
    ASSERT_EQ(KVNOERROR, addin.CreateStatusLine("KVUnknown.line", "x", &id));
    KVString out;
    // Each member that takes a line id, with a number that names it in the failure message. The id
    // is passed by value, so SetDefaultStatusLine, which takes a pointer, gets a copy of its own
    // to write to.
    const std::vector<std::pair<uint32_t, std::function<KVSTATUS(uint32_t)>>> members = {
        {0, [&](uint32_t i) { return addin.DeleteStatusLine(i); }},
        {1, [&](uint32_t i) { return addin.GetStatusLineText(i, &out); }},
        {2, [&](uint32_t i) { return addin.GetStatusLineTaskName(i, &out); }},
        {3, [&](uint32_t i) { return addin.SetStatusLineText(i, "y"); }},
        {4, [&](uint32_t i) { return addin.SetStatusLineTaskName(i, "KVUnknown.renamed"); }},
        {5, [&](uint32_t i) { return addin.SetDefaultStatusLine(&i); }},
    };
    // The default line exists but is not reached by its id, only through the default-line members.
    // The other id lies well above the last one given, and ids only count up.
    for (uint32_t unknown : {KVADDIN_DEFAULT_LINE_ID, id + 1000})
        for (const auto &member : members)
            EXPECT_EQ(KVERR_ADDIN_INVALID_LINEID, member.second(unknown)) << member.first << " " << unknown;
    ThrowAll on(1);
    EXPECT_EQ(KVERR_ADDIN_INVALID_LINEID, ThrownBy([&] { addin.DeleteStatusLine(KVADDIN_DEFAULT_LINE_ID); }));
    // None of the refused calls may have touched the one line that does exist.
    EXPECT_TRUE(Shows("KVUnknown.line", "x")) << Tasks();
}

TEST_F(AddinTest, LineBecomesTheDefaultLine) {
    KVServerAddin addin;
    ASSERT_EQ(KVNOERROR, Session().GetServerAddin("KVPromote", "old default", &addin));
    uint32_t id = 0;
    ASSERT_EQ(KVNOERROR, addin.CreateStatusLine("KVPromote.line", "new default", &id));
    // SetDefaultStatusLine writes the default id through its pointer. The copy takes that, and id
    // keeps the old number for the lookup further down.
    uint32_t promoted = id;
    ASSERT_EQ(KVNOERROR, addin.SetDefaultStatusLine(&promoted));
    EXPECT_EQ(KVADDIN_DEFAULT_LINE_ID, promoted);
    EXPECT_FALSE(Shows("KVPromote", "old default")) << Tasks();
    EXPECT_TRUE(Shows("KVPromote.line", "new default")) << Tasks();
    EXPECT_EQ("KVPromote.line", Native(addin.GetDefaultStatusLineTaskName()));
    KVString text;
    EXPECT_EQ(KVERR_ADDIN_INVALID_LINEID, addin.GetStatusLineText(id, &text)); // no longer listed
    addin.SetDefaultStatusLineText("idle");
    EXPECT_TRUE(Shows("KVPromote.line", "idle")) << Tasks();
    EXPECT_EQ(KVERR_NULL_POINTER_PARAMETER, addin.SetDefaultStatusLine(nullptr));
}

// The default line of an add-in goes when it is replaced, even after another
// task's line became the platform's default meanwhile.
TEST_F(AddinTest, ReplacedDefaultLineNeverLingers) {
    KVServerAddin mine, other;
    ASSERT_EQ(KVNOERROR, Session().GetServerAddin("KVMine", "x", &mine));
    // The second default line is made without attaching, since the session already has its one
    // add-in. It comes after KVMine's line, which makes it the platform's default.
    other.CreateDefaultStatusLine("KVOther", "y");
    other.Close(); // the platform now has no default line
    mine.SetDefaultStatusLineTaskName("KVMine.renamed");
    EXPECT_FALSE(Shows("KVMine", "x")) << Tasks();
    EXPECT_TRUE(Shows("KVMine.renamed", "x")) << Tasks();
}

TEST_F(AddinTest, CloseRemovesEveryLine) {
    KVServerAddin addin;
    ASSERT_EQ(KVNOERROR, Session().GetServerAddin("KVClose", "x", &addin));
    // The second CreateStatusLine overwrites the first id, so Close has to find the lines from the
    // add-in's own records.
    uint32_t id;
    ASSERT_EQ(KVNOERROR, addin.CreateStatusLine("KVClose.a", "x", &id));
    ASSERT_EQ(KVNOERROR, addin.CreateStatusLine("KVClose.b", "x", &id));
    EXPECT_EQ(KVNOERROR, addin.Close());
    // Searching for the bare prefix covers the default line and both added lines at once.
    EXPECT_EQ(std::string::npos, Tasks().find("KVClose")) << Tasks();
    // Closing an add-in that is already closed succeeds.
    EXPECT_EQ(KVNOERROR, addin.Close());
}

// Term of the session closes its add-in, which can then be attached again.
TEST_F(AddinTest, TermClosesTheAddin) {
    // Declared outside the block, so the add-in outlives the session it is attached to.
    KVServerAddin addin;
    {
        // A second session beside the fixture's one. Tasks() asks through the fixture's session
        // and so still works after the inner one has ended.
        KVFolioSession inner;
        ASSERT_EQ(KVNOERROR, inner.Init(0));
        ASSERT_EQ(KVNOERROR, inner.GetServerAddin("KVTerm", "x", &addin));
        uint32_t id;
        ASSERT_EQ(KVNOERROR, addin.CreateStatusLine("KVTerm.line", "x", &id));
        ASSERT_EQ(KVNOERROR, inner.Term(1));
        EXPECT_EQ(std::string::npos, Tasks().find("KVTerm")) << Tasks();
        // The same session and the same add-in object start again, so Term must have cleared the
        // link on both sides.
        ASSERT_EQ(KVNOERROR, inner.Init(0));
        EXPECT_EQ(KVNOERROR, inner.GetServerAddin("KVTerm.again", "x", &addin));
        EXPECT_TRUE(Shows("KVTerm.again", "x")) << Tasks();
        ASSERT_EQ(KVNOERROR, inner.Term(1));
    }
}

TEST_F(AddinTest, CopiedLineHasNoPlatformLine) {
    KVServerAddin addin;
    ASSERT_EQ(KVNOERROR, Session().GetServerAddin("KVCopy", "x", &addin));
    {
        KVAddinStatusLine line(&addin, "KVCopy.line", "shown", 7);
        {
            // The copy dies before the original. Its end must not take away the platform line,
            // which the check after this block looks for.
            KVAddinStatusLine copy(line);
            EXPECT_EQ(0u, copy.GetHandle());
            EXPECT_EQ("", Native(copy.GetTaskName()));
            EXPECT_EQ("", Native(copy.GetText()));
            EXPECT_EQ(line.GetSession(), copy.GetSession());
        }
        EXPECT_TRUE(Shows("KVCopy.line", "shown")) << Tasks();
    }
    EXPECT_FALSE(ShowsTask("KVCopy.line")) << Tasks();
}

TEST_F(AddinTest, LogLinesAreWrittenAsGiven) {
    KVServerAddin addin;
    ASSERT_EQ(KVNOERROR, Session().GetServerAddin("KVLog", "x", &addin));
    ::testing::internal::CaptureStdout();
    // The statuses are kept and checked after the capture ends, because a failure message printed
    // meanwhile would land in the captured text.
    KVSTATUS first = addin.AppendLogMessage("Purged 3 documents from Caf\xC3\xA9");
    // The percent signs would be expanded or lost if the message were used as a printf format.
    KVSTATUS second = addin.AppendLogMessage("100% done %s %n %d");
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(KVNOERROR, first);
    EXPECT_EQ(KVNOERROR, second);
    // Searched for and not compared whole, since other text may stand before the two blanks.
    EXPECT_NE(std::string::npos, out.find("  Purged 3 documents from Caf\xC3\xA9\n")) << out;
    EXPECT_NE(std::string::npos, out.find("  100% done %s %n %d\n")) << out;
    // One line end for each message, so neither was split nor followed by an empty line.
    EXPECT_EQ(2, std::count(out.begin(), out.end(), '\n')) << out;
}

// Platform time runs a thousand times faster here: a platform second is a
// millisecond.
class FastClockTest : public kvtest::SessionTest {
protected:
    std::string ExtraIni() const override { return "FolioClockRate=1000\n"; }

    // Calls elapsed every half millisecond for the given real time and
    // counts the non-zero answers.
    static int CountAnswers(const std::function<int()> &elapsed, std::chrono::milliseconds period) {
        int answers = 0;
        // The steady clock is not moved by changes to the system time, so the period stays the
        // real one.
        auto end = std::chrono::steady_clock::now() + period;
        while (std::chrono::steady_clock::now() < end) {
            if (elapsed())
                ++answers;
            // Half a millisecond is short against the intervals tested, 37 and 120 ms, so the end
            // of an interval is noticed soon after it comes.
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        return answers;
    }
};

TEST_F(FastClockTest, ElapsedAnswersOncePerInterval) {
    KVServerAddin addin;
    ASSERT_EQ(KVNOERROR, Session().GetServerAddin("KVClock", "x", &addin));
    EXPECT_EQ(0, addin.HaveSecondsElapsed(37)); // starts the timer
    EXPECT_EQ(0, addin.HaveSecondsElapsed(37));
    // 37 platform seconds are 37 ms: in 400 ms at most 11 answers (the
    // first interval began before the count did, so its answer may come at
    // once), and a loaded machine still gives a few.
    int answers = CountAnswers([&] { return addin.HaveSecondsElapsed(37); }, std::chrono::milliseconds(400));
    EXPECT_LE(answers, 11);
    EXPECT_GE(answers, 3);
}

TEST_F(FastClockTest, MinutesAreSixtySeconds) {
    KVServerAddin addin;
    ASSERT_EQ(KVNOERROR, Session().GetServerAddin("KVMinutes", "x", &addin));
    EXPECT_EQ(0, addin.HaveMinutesElapsed(2)); // 120 platform seconds: 120 ms
    // 400 ms hold three whole intervals of 120 ms. If the minutes were taken as seconds, an
    // interval would last 2 ms and the count would go far above 3.
    int answers = CountAnswers([&] { return addin.HaveMinutesElapsed(2); }, std::chrono::milliseconds(400));
    EXPECT_LE(answers, 3);
    EXPECT_GE(answers, 1);
}

TEST_F(AddinTest, IdleWithoutStopRequest) {
    KVServerAddin addin;
    ASSERT_EQ(KVNOERROR, Session().GetServerAddin("KVIdle", "x", &addin));
    EXPECT_EQ(0, addin.Idle());
    EXPECT_EQ(0, addin.Idle(5));
    EXPECT_EQ(0, addin.ShouldAddinTerminate());
}

// The add-in loop of a server task in a child process: it idles until the
// server asks it to stop, then ends. Exit codes name the step that failed.
int RunTaskUntilStopped(int readyFd) {
    // Declared first and so destroyed last: the data directory outlives the session and the add-in
    // that use it.
    kvtest::TempDataDir dir;
    KVFolioSession session;
    if (session.Init(0, nullptr) != KVNOERROR)
        return 10;
    KVServerAddin addin;
    if (session.GetServerAddin("KVStopTask", "Waiting", &addin) != KVNOERROR)
        return 11;
    if (addin.Idle() != 0 || addin.ShouldAddinTerminate() != 0)
        return 12;
    // Written only when the add-in is attached and has answered that no stop is asked. The parent
    // sends its signal after reading this byte, so the signal cannot come before the task is
    // ready.
    if (write(readyFd, "r", 1) != 1)
        return 13;
    alarm(30); // a stop that never comes ends the child by SIGALRM
    while (addin.Idle() == 0) {
    }
    if (addin.ShouldAddinTerminate() == 0)
        return 14;
    // Once stopped, a long Idle must report the stop again and do so promptly. Code 15 means it
    // did not report it, code 16 that it took more than 5 seconds.
    auto start = std::chrono::steady_clock::now();
    if (addin.Idle(60000) == 0) // answers at once once stopped
        return 15;
    if (std::chrono::steady_clock::now() - start > std::chrono::seconds(5))
        return 16;
    return session.Term(1) == KVNOERROR ? 0 : 17;
}

class StopSignalTest : public ::testing::TestWithParam<int> {};

TEST_P(StopSignalTest, IdleReportsTheStop) {
    int pipeFds[2];
    ASSERT_EQ(0, pipe(pipeFds));
    // Text still in the stdio buffer would be copied into the child by fork and could then be
    // printed twice.
    fflush(stdout);
    pid_t child = fork();
    ASSERT_NE(-1, child);
    if (child == 0) {
        close(pipeFds[0]);
        // Ignored signals stay ignored across fork, so this has to come before the task waits for
        // one.
        kvtest::UnignoreStopSignals();
        // _exit leaves without running the exit handlers and buffer flushes inherited from the
        // test program. The task's own objects are already destroyed when the function returns.
        _exit(RunTaskUntilStopped(pipeFds[1]));
    }
    // With the parent's write end closed, a child that dies early makes the read below return 0 at
    // once; otherwise the read would wait forever.
    close(pipeFds[1]);
    char ready = 0;
    ASSERT_EQ(1, read(pipeFds[0], &ready, 1)) << "the child did not start its task";
    close(pipeFds[0]);
    ASSERT_EQ(0, kill(child, GetParam()));
    int status = 0;
    ASSERT_TRUE(kvtest::WaitWithDeadline(child, 30, &status)) << "the task did not stop within 30 s: killed";
    // An exit code exists only after a normal exit. A child ended by the signal itself, or by its
    // own alarm, is caught here and the signal named.
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(0, WEXITSTATUS(status));
}

// The generator names the cases after their signals; a new signal in the list needs a name of its
// own here, as whatever is not SIGTERM is called SIGINT.
INSTANTIATE_TEST_SUITE_P(Signals, StopSignalTest, ::testing::Values(SIGTERM, SIGINT),
                         [](const ::testing::TestParamInfo<int> &info) {
                             return info.param == SIGTERM ? std::string("SIGTERM") : std::string("SIGINT");
                         });

} // namespace
