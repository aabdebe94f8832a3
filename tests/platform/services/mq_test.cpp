// Message queues: naming, put and get with priorities and limits, waiting
// with a timeout, and quitting, across threads.
#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "folio/mq.h"
#include "folio/status.h"

namespace {

// Each test makes its own queue name, since queues live as long as the
// process.
class MqTest : public ::testing::Test {
protected:
    // gtest calls this before each test body, and a failed ASSERT here keeps the body from
    // running, so tests can use `queue` without checking it.
    void SetUp() override {
        name = std::string("mq-") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // Quota() is virtual and is called from SetUp, not from a constructor, so a derived
        // fixture's override is already in effect when the queue is created.
        ASSERT_EQ(MQCreate(name.c_str(), Quota(), 0), NOERROR);
        ASSERT_EQ(MQOpen(name.c_str(), 0, &queue), NOERROR);
    }
    // A test that closes `queue` itself has to open it again before it ends, because closing a
    // dead handle answers ERR_BAD_HANDLE and would fail here.
    void TearDown() override { EXPECT_EQ(MQClose(queue, 0), NOERROR); }
    // With 0, four messages can wait at once in the priority test without ERR_MQ_FULL; QuotaTest
    // overrides this to see a limit at work.
    virtual WORD Quota() const { return 0; }

    // The length travels beside the text, so an empty string is a real message of 0 bytes.
    STATUS Put(const std::string &text, WORD priority = 0) {
        return MQPut(queue, priority, text.data(), DWORD(text.size()), 0);
    }
    // The next message, or the status in its place.
    std::string Get(STATUS expected = NOERROR, DWORD options = 0, DWORD timeout = 0) {
        // Messages fetched through this helper must fit in 256 bytes; SizesAndBuffers calls MQGet
        // directly for its longer ones.
        char buffer[256];
        WORD length = 0;
        EXPECT_EQ(MQGet(queue, buffer, sizeof(buffer), options, timeout, &length), expected);
        // An expected failure and an empty message both answer "", so only the status checked
        // above tells them apart.
        return expected == NOERROR ? std::string(buffer, length) : std::string();
    }

    std::string name;
    MQHANDLE queue = 0;
};

TEST_F(MqTest, NamesAreUniqueWithoutRegardToCase) {
    std::string upper = name;
    for (char &c : upper)
        c = char(toupper(c));
    // The two names differ in case alone, so this create collides with the queue SetUp made.
    EXPECT_EQ(MQCreate(upper.c_str(), 0, 0), ERR_MQ_EXISTS);
    MQHANDLE other = 0;
    ASSERT_EQ(MQOpen(upper.c_str(), 0, &other), NOERROR);
    // Each open gives a handle of its own onto one queue: the message put through `queue` is
    // counted through `other`.
    EXPECT_NE(other, queue);
    ASSERT_EQ(Put("shared"), NOERROR);
    EXPECT_EQ(MQGetCount(other), 1);
    EXPECT_EQ(MQClose(other, 0), NOERROR);
    // The queue lives on through `queue`, but the closed handle is dead at once.
    EXPECT_EQ(MQClose(other, 0), ERR_BAD_HANDLE);
    EXPECT_EQ(MQOpen("no such queue", 0, &other), ERR_MQ_NOT_FOUND);
    EXPECT_EQ(MQCreate("", 0, 0), ERR_BAD_PARAMETER);
    EXPECT_EQ(MQCreate(std::string(MQ_MAX_NAME + 1, 'q').c_str(), 0, 0), ERR_BAD_PARAMETER);
}

TEST_F(MqTest, HighestPriorityFirstThenArrivalOrder) {
    EXPECT_EQ(Get(ERR_MQ_EMPTY), "");
    ASSERT_EQ(Put("low 1", 1), NOERROR);
    ASSERT_EQ(Put("high", 9), NOERROR);
    ASSERT_EQ(Put("low 2", 1), NOERROR);
    ASSERT_EQ(Put("", 5), NOERROR);
    // Priorities 1, 9, 1 and 5 are waiting, so 9 comes out first, then 5 (the empty text), then
    // the two of priority 1 in the order they were put.
    EXPECT_EQ(MQGetCount(queue), 4);
    EXPECT_EQ(Get(), "high");
    EXPECT_EQ(Get(), "");
    EXPECT_EQ(Get(), "low 1");
    EXPECT_EQ(Get(), "low 2");
    EXPECT_EQ(Get(ERR_MQ_EMPTY), "");
    EXPECT_EQ(MQGetCount(queue), 0);
}

TEST_F(MqTest, SizesAndBuffers) {
    // 65,535 bytes go through; one more is refused.
    std::string largest(0xFFFF, 'm');
    ASSERT_EQ(Put(largest), NOERROR);
    // The refusal has to come from the length argument alone, as `largest` holds only 65,535
    // bytes. The count of 1 below shows that nothing was queued.
    EXPECT_EQ(MQPut(queue, 0, largest.data(), 0x10000, 0), ERR_VALUE_TOO_BIG);
    EXPECT_EQ(MQGetCount(queue), 1);

    // A buffer too small keeps the message and tells its length.
    char small[16];
    WORD length = 0;
    EXPECT_EQ(MQGet(queue, small, sizeof(small), 0, 0, &length), ERR_BUFFER_TOO_SMALL);
    EXPECT_EQ(length, 0xFFFF);
    EXPECT_EQ(MQGetCount(queue), 1);
    std::string buffer(0xFFFF, '\0');
    // Room for exactly the message is enough: the closing NUL is an extra, not a requirement.
    ASSERT_EQ(MQGet(queue, &buffer[0], 0xFFFF, 0, 0, &length), NOERROR);
    EXPECT_EQ(buffer, largest);

    // A NUL follows the message when there is room for it.
    ASSERT_EQ(Put("abc"), NOERROR);
    char room[8];
    // Filled with 'x' so that the NUL after "abc" can only come from MQGet.
    std::memset(room, 'x', sizeof(room));
    ASSERT_EQ(MQGet(queue, room, sizeof(room), 0, 0, &length), NOERROR);
    EXPECT_STREQ(room, "abc");
}

class QuotaTest : public MqTest {
protected:
    WORD Quota() const override { return 2; }
};

TEST_F(QuotaTest, QuotaLimitsWaitingMessages) {
    ASSERT_EQ(Put("1"), NOERROR);
    ASSERT_EQ(Put("2"), NOERROR);
    // Two waiting messages reach the quota of 2. Taking one out makes room again, so the quota
    // counts messages waiting, not messages ever put.
    EXPECT_EQ(Put("3"), ERR_MQ_FULL);
    EXPECT_EQ(Get(), "1");
    EXPECT_EQ(Put("3"), NOERROR);
}

TEST_F(MqTest, GetWaitsForAMessageFromAnotherThread) {
    std::thread producer([this] {
        // The pause makes it likely that the main thread is already waiting; the result is the
        // same if the message arrives first.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(Put("from the other thread"), NOERROR);
    });
    EXPECT_EQ(Get(NOERROR, MQ_WAIT_FOR_MSG, 10000), "from the other thread");
    // Joined before the test ends, since the thread uses this fixture and its queue.
    producer.join();
}

TEST_F(MqTest, WaitEndsEmptyAfterTheTimeout) {
    auto before = std::chrono::steady_clock::now();
    Get(ERR_MQ_EMPTY, MQ_WAIT_FOR_MSG, 100);
    EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(100));
    // Without the wait option the timeout is not used.
    before = std::chrono::steady_clock::now();
    Get(ERR_MQ_EMPTY, 0, 5000);
    // Two seconds leaves slack for a slow machine yet is well below the 5,000 ms that an honoured
    // timeout would take.
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(2));
}

TEST_F(MqTest, QuitWakesWaitersAndClosesTheQueue) {
    // Atomic because the consumer sets it while the test thread reads it.
    std::atomic<bool> returned{false};
    std::thread consumer([&] {
        char buffer[16];
        WORD length = 0;
        // Waits without a time limit until the quit arrives.
        EXPECT_EQ(MQGet(queue, buffer, sizeof(buffer), MQ_WAIT_FOR_MSG, 0, &length), ERR_MQ_QUITTING);
        returned = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(returned);
    EXPECT_FALSE(MQIsQuitPending(queue));
    MQPutQuitMsg(queue);
    // Returns only if the quit wakes the waiter, which has no time limit of its own; otherwise the
    // test would hang here.
    consumer.join();
    EXPECT_TRUE(MQIsQuitPending(queue));
    EXPECT_EQ(Put("late"), ERR_MQ_QUITTING);
    Get(ERR_MQ_QUITTING);

    // Once its last handle is closed, the name is free again.
    EXPECT_EQ(MQCreate(name.c_str(), 0, 0), ERR_MQ_EXISTS);
    // Quitting alone does not free the name, as the refused create above shows; this close does.
    EXPECT_EQ(MQClose(queue, 0), NOERROR);
    ASSERT_EQ(MQCreate(name.c_str(), 0, 0), NOERROR);
    // Opened into `queue` again so that TearDown has a live handle to close. The new queue does
    // not inherit the quit.
    ASSERT_EQ(MQOpen(name.c_str(), 0, &queue), NOERROR);
    EXPECT_FALSE(MQIsQuitPending(queue));
}

TEST(MqHandles, BadHandles) {
    EXPECT_EQ(MQPut(0xFFFFFF, 0, "x", 1, 0), ERR_BAD_HANDLE);
    char buffer[4];
    WORD length = 9;
    EXPECT_EQ(MQGet(0xFFFFFF, buffer, sizeof(buffer), 0, 0, &length), ERR_BAD_HANDLE);
    // Preset to 9, so the 0 shows that a failed get writes the length too.
    EXPECT_EQ(length, 0);
    EXPECT_EQ(MQGetCount(0xFFFFFF), 0);
    EXPECT_FALSE(MQIsQuitPending(0xFFFFFF));
    MQPutQuitMsg(0xFFFFFF); // ignored
}

} // namespace
