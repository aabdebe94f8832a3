// The platform clock: rate, anchor, and real time while not started.
#include <chrono>
#include <cmath>
#include <thread>

#include "core/clock.h"
#include "platform_fixture.h"

namespace platformtest {
namespace {

using ClockTest = PlatformTest;

int64_t RealMicros() {
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

constexpr int64_t kSecond = 1000000;

// Measures how far the platform clock moves while real time moves by at
// least `sleep`, and checks it against the rate over the real interval that
// encloses both readings.
void ExpectRate(double rate, std::chrono::milliseconds sleep) {
    int64_t realBefore = RealMicros();
    int64_t before = folio::ClockNowMicros();
    std::this_thread::sleep_for(sleep);
    int64_t after = folio::ClockNowMicros();
    int64_t realAfter = RealMicros();
    double moved = static_cast<double>(after - before);
    EXPECT_GE(moved, rate * std::chrono::microseconds(sleep).count() - 1);
    EXPECT_LE(moved, rate * (realAfter - realBefore) + 1);
}

TEST_F(ClockTest, RunsAtTheConfiguredRate) {
    ASSERT_EQ(FolioInitIni(Ini("FolioClockRate=60\n").c_str()), NOERROR);
    EXPECT_EQ(folio::ClockRate(), 60.0);
    // A real tenth of a second is six platform seconds.
    ExpectRate(60.0, std::chrono::milliseconds(100));
}

TEST_F(ClockTest, FractionalRateRunsSlower) {
    ASSERT_EQ(FolioInitIni(Ini("FolioClockRate=0.5\n").c_str()), NOERROR);
    EXPECT_EQ(folio::ClockRate(), 0.5);
    ExpectRate(0.5, std::chrono::milliseconds(100));
    // Slower than real time, anchored at the start: the platform is behind.
    EXPECT_LT(folio::ClockNowMicros(), RealMicros());
}

TEST_F(ClockTest, WithoutAnAnchorTimeStartsAtTheStart) {
    int64_t realBefore = RealMicros();
    ASSERT_EQ(FolioInitIni(Ini("FolioClockRate=1000\n").c_str()), NOERROR);
    int64_t realAfterStart = RealMicros();
    int64_t now = folio::ClockNowMicros();
    int64_t realNow = RealMicros();
    // now = start + (real - start) x 1000 with start in [realBefore, realAfterStart].
    EXPECT_GE(now, realBefore);
    EXPECT_LE(now, realAfterStart + (realNow - realBefore) * 1000 + 1);
}

TEST_F(ClockTest, AnAnchorInTheIniGivesEveryStartTheSameTime) {
    // Anchored ten real seconds ago at rate 60: platform time is about ten
    // minutes past the anchor, and a later start (another process sharing the
    // ini file) follows the same line.
    int64_t anchorSeconds = RealMicros() / kSecond - 10;
    std::string ini = Ini("FolioClockRate=60\nFolioClockAnchor=" + std::to_string(anchorSeconds) + "\n");
    int64_t anchor = anchorSeconds * kSecond;
    for (int start = 0; start < 2; ++start) {
        ASSERT_EQ(FolioInitIni(ini.c_str()), NOERROR);
        int64_t realBefore = RealMicros();
        int64_t now = folio::ClockNowMicros();
        int64_t realAfter = RealMicros();
        EXPECT_GE(now, anchor + (realBefore - anchor) * 60 - 1);
        EXPECT_LE(now, anchor + (realAfter - anchor) * 60 + 1);
        EXPECT_GE(now - anchor, 600 * kSecond);
        ASSERT_EQ(FolioTerm(), NOERROR);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

TEST_F(ClockTest, FractionalAnchorIsKept) {
    int64_t anchorMicros = (RealMicros() / kSecond - 100) * kSecond + kSecond / 2;
    ASSERT_EQ(FolioInitIni(Ini("FolioClockRate=0.000001\nFolioClockAnchor=" +
                               std::to_string(anchorMicros / kSecond) + ".5\n")
                               .c_str()),
              NOERROR);
    // At this rate a hundred real seconds are a tenth of a millisecond.
    EXPECT_NEAR(static_cast<double>(folio::ClockNowMicros() - anchorMicros), 100.0, 2.0);
}

TEST_F(ClockTest, RealTimeWhileNotStarted) {
    ASSERT_EQ(FolioInitIni(Ini("FolioClockRate=3600\nFolioClockAnchor=0\n").c_str()), NOERROR);
    EXPECT_GT(folio::ClockNowMicros() - RealMicros(), 3600 * kSecond);
    ASSERT_EQ(FolioTerm(), NOERROR);

    EXPECT_EQ(folio::ClockRate(), 1.0);
    int64_t before = RealMicros();
    int64_t now = folio::ClockNowMicros();
    int64_t after = RealMicros();
    EXPECT_GE(now, before);
    EXPECT_LE(now, after);
}

TEST_F(ClockTest, HugeRateFromAnOldAnchorDoesNotOverflow) {
    ASSERT_EQ(FolioInitIni(Ini("FolioClockRate=1e30\nFolioClockAnchor=0\n").c_str()), NOERROR);
    int64_t now = folio::ClockNowMicros();
    EXPECT_GT(now, 9000000000000000000LL);
}

} // namespace
} // namespace platformtest
