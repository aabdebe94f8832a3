// Message queues made by the session.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "folio/mq.h"
#include "folio/status.h"
#include "kvapi/foundation/kvmq.h"
#include "session_support.h"

using namespace sessiontest;

namespace {

// Drives message queues through KVMessageQueue handles: creating, opening, putting, getting,
// quitting and closing, and the status that each misuse gives. The fixture supplies the running
// session; QueueName gives a test its queue and Next turns a get into text plus status. A handle
// is null until a create or get call fills it, and a queue obtained by name must still be opened
// before it carries messages. PutMessage, GetNextMessage, Open and Close hand back their status,
// while GetMessageCount, IsQuitPending and Quit throw theirs, even without ThrowAll.
class MessageQueueTest : public kvtest::SessionTest {
protected:
    // A queue name of this test's own: queues live as long as the process.
    std::string QueueName() const {
        // Built from the running test's name, for example KVTest.QuitStopsTheQueue. Repeated calls
        // in one test give the same name, which the tests rely on to create a queue twice or to
        // reopen it.
        return std::string("KVTest.") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    }
    // The next message as text; the status into *status.
    static std::string Next(KVMessageQueue &queue, KVSTATUS *status, uint32_t timeout = 0) {
        // Room for the short texts the tests send; the test with the longest message calls
        // GetNextMessage itself with a larger buffer.
        char buffer[256];
        uint32_t length = 0;
        *status = queue.GetNextMessage(sizeof buffer, buffer, &length, timeout);
        // The text is cut by the returned length, not by a terminator. A failed get yields an
        // empty string, so callers check the status as well.
        return *status == KVNOERROR ? std::string(buffer, length) : std::string();
    }
};

// The lower priority goes in first, so plain arrival order would fail: priority 9 must overtake
// priority 1.
TEST_F(MessageQueueTest, PutCountGetInPriorityOrder) {
    KVMessageQueue queue;
    ASSERT_EQ(KVNOERROR, Session().CreateMessageQueue(QueueName().c_str(), 10, &queue));
    EXPECT_EQ(10u, queue.GetMessageQueueBody()->GetQuota());
    ASSERT_EQ(KVNOERROR, queue.PutMessage("routine", 1));
    ASSERT_EQ(KVNOERROR, queue.PutMessage("urgent", 9));
    // The last priority is read after the put with 9 and before any get.
    EXPECT_EQ(9u, queue.GetMessageQueueBody()->GetLastPriority());
    EXPECT_EQ(2u, queue.GetMessageCount());

    KVSTATUS status;
    EXPECT_EQ("urgent", Next(queue, &status));
    EXPECT_EQ("routine", Next(queue, &status));
    EXPECT_EQ(0u, queue.GetMessageCount());
}

// An empty queue is an ordinary outcome for a polling caller, so it must arrive as a returned
// warning and not as an exception, both at timeout 0 and after a 20 ms wait.
TEST_F(MessageQueueTest, EmptyQueueIsAWarningEvenWithThrowAll) {
    KVMessageQueue queue;
    ASSERT_EQ(KVNOERROR, Session().CreateMessageQueue(QueueName().c_str(), &queue));
    ThrowAll on(1);
    // Starts as success, so the check for KVWARN_MQ_EMPTY proves that the get wrote the status.
    KVSTATUS status = KVNOERROR;
    EXPECT_EQ(KVNOERROR, ThrownBy([&] { Next(queue, &status); }));
    EXPECT_EQ(KVWARN_MQ_EMPTY, status);
    // Waiting a while for nothing ends the same way.
    EXPECT_EQ(KVNOERROR, ThrownBy([&] { Next(queue, &status, 20); }));
    EXPECT_EQ(KVWARN_MQ_EMPTY, status);
}

// The sender opens the same queue by name through the platform's own calls, so the message arrives
// from another thread and over a separate handle.
TEST_F(MessageQueueTest, WaitingGetReceivesALaterMessage) {
    KVMessageQueue queue;
    ASSERT_EQ(KVNOERROR, Session().CreateMessageQueue(QueueName().c_str(), &queue));
    std::string name = QueueName();
    std::thread sender([name] {
        // Gives the main thread time to enter its wait. If the put should still come first, the
        // test passes as well, as the message is then already queued.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        MQHANDLE other = 0;
        // If the open fails nothing is sent, and the main thread's get runs into its 5000 ms limit
        // and fails the checks there.
        if (MQOpen(name.c_str(), 0, &other) == NOERROR) {
            MQPut(other, 0, "late", 4, 0);
            MQClose(other, 0);
        }
    });
    KVSTATUS status;
    std::string message = Next(queue, &status, 5000);
    // Joined before the checks: a std::thread destroyed while still joinable ends the process.
    sender.join();
    EXPECT_EQ(KVNOERROR, status);
    EXPECT_EQ("late", message);
}

// The limit is 65535 bytes, the largest 16-bit length. One byte more is refused whole, and the
// count of 0 shows that no shortened message was queued.
TEST_F(MessageQueueTest, LongestMessageFitsAndLongerIsRefused) {
    KVMessageQueue queue;
    ASSERT_EQ(KVNOERROR, Session().CreateMessageQueue(QueueName().c_str(), &queue));
    std::string longest(65535, 'm');
    std::string tooLong(65536, 'm');
    EXPECT_EQ(KVERR_STRING_TOO_LONG, queue.PutMessage(tooLong.c_str(), 0));
    EXPECT_EQ(0u, queue.GetMessageCount());

    ASSERT_EQ(KVNOERROR, queue.PutMessage(longest.c_str(), 0));
    // A room beyond 16 bits is the largest room, not its low 16 bits.
    std::string buffer(70000, '\0');
    uint32_t length = 0;
    // 70000 is 65536 + 4464, so a room cut to its low 16 bits would be 4464 bytes, too small for
    // this message.
    ASSERT_EQ(KVNOERROR, queue.GetNextMessage(uint32_t(buffer.size()), &buffer[0], &length, 0));
    ASSERT_EQ(65535u, length);
    EXPECT_EQ(longest, buffer.substr(0, length));
}

// A room of 4 bytes for 12 bytes of text fails without consuming the message. The length output
// then tells the room needed, so a caller can retry with a larger buffer.
TEST_F(MessageQueueTest, ShortBufferLeavesTheMessageAndGivesItsLength) {
    KVMessageQueue queue;
    ASSERT_EQ(KVNOERROR, Session().CreateMessageQueue(QueueName().c_str(), &queue));
    ASSERT_EQ(KVNOERROR, queue.PutMessage("twelve bytes", 0));
    char small[4];
    uint32_t length = 0;
    EXPECT_EQ(KVSTATUS(ERR_BUFFER_TOO_SMALL), queue.GetNextMessage(sizeof small, small, &length, 0));
    EXPECT_EQ(12u, length);
    EXPECT_EQ(1u, queue.GetMessageCount());
}

// With no handle to receive it, the queue is created but its body must not linger: the allocated
// block count has to return to its earlier value.
TEST_F(MessageQueueTest, CreateWithoutHandleLeavesNothingOpen) {
    uint32_t blocks = KVDebugMemoryGetAllocatedBlockCount();
    ASSERT_EQ(KVNOERROR, Session().CreateMessageQueue(QueueName().c_str(), nullptr));
    EXPECT_EQ(blocks, KVDebugMemoryGetAllocatedBlockCount());
    // The queue exists: a second creation is refused, opening it works.
    EXPECT_EQ(KVSTATUS(ERR_MQ_EXISTS), Session().CreateMessageQueue(QueueName().c_str(), nullptr));
    KVMessageQueue queue;
    ASSERT_EQ(KVNOERROR, Session().GetMessageQueue(QueueName().c_str(), &queue));
    EXPECT_EQ(KVNOERROR, queue.Open());
}

// A refused creation must neither fill the handle nor leave memory behind, whether the error is
// returned or thrown.
TEST_F(MessageQueueTest, FailedCreateLeavesHandleAlone) {
    ASSERT_EQ(KVNOERROR, Session().CreateMessageQueue(QueueName().c_str(), nullptr));
    KVMessageQueue queue;
    // Counted after the first creation and the handle's construction, so the comparison covers the
    // refused calls alone.
    uint32_t blocks = KVDebugMemoryGetAllocatedBlockCount();
    EXPECT_EQ(KVSTATUS(ERR_MQ_EXISTS), Session().CreateMessageQueue(QueueName().c_str(), &queue));
    EXPECT_TRUE(queue.IsNull());
    EXPECT_EQ(blocks, KVDebugMemoryGetAllocatedBlockCount());
    ThrowAll on(1);
    EXPECT_EQ(KVSTATUS(ERR_MQ_EXISTS),
              ThrownBy([&] { Session().CreateMessageQueue(QueueName().c_str(), &queue); }));
    EXPECT_EQ(blocks, KVDebugMemoryGetAllocatedBlockCount());
}

// GetMessageQueue attaches a body without opening it. Until Open succeeds, the count throws and
// the put returns the same warning.
TEST_F(MessageQueueTest, GotQueueIsClosedUntilOpened) {
    ASSERT_EQ(KVNOERROR, Session().CreateMessageQueue(QueueName().c_str(), nullptr));
    KVMessageQueue queue;
    ASSERT_EQ(KVNOERROR, Session().GetMessageQueue(QueueName().c_str(), &queue));
    EXPECT_EQ(KVWARN_NOT_OPEN, ThrownBy([&] { queue.GetMessageCount(); }));
    EXPECT_EQ(KVWARN_NOT_OPEN, queue.PutMessage("x", 0));
    ASSERT_EQ(KVNOERROR, queue.Open());
    // A second Open only warns; the count on the next line shows that the queue remains usable.
    EXPECT_EQ(KVWARN_ALREADY_OPEN, queue.Open());
    EXPECT_EQ(0u, queue.GetMessageCount());
    EXPECT_EQ(KVERR_NULL_POINTER_PARAMETER, Session().GetMessageQueue(QueueName().c_str(), nullptr));
}

// Getting a handle does not check that the queue exists. A wrong name therefore shows up at Open,
// not at GetMessageQueue.
TEST_F(MessageQueueTest, OpeningAMissingQueueFails) {
    KVMessageQueue queue;
    ASSERT_EQ(KVNOERROR, Session().GetMessageQueue(QueueName().c_str(), &queue));
    EXPECT_EQ(KVSTATUS(ERR_MQ_NOT_FOUND), queue.Open());
}

// After Close the body is still attached, so the answer is KVWARN_NOT_OPEN and not the
// uninitialized-object error of a handle without a body.
TEST_F(MessageQueueTest, ClosedQueueRefusesEverything) {
    KVMessageQueue queue;
    ASSERT_EQ(KVNOERROR, Session().CreateMessageQueue(QueueName().c_str(), &queue));
    ASSERT_EQ(KVNOERROR, queue.Close());
    EXPECT_EQ(KVWARN_NOT_OPEN, queue.Close());
    EXPECT_EQ(KVWARN_NOT_OPEN, queue.PutMessage("x", 0));
    KVSTATUS status;
    Next(queue, &status);
    EXPECT_EQ(KVWARN_NOT_OPEN, status);
    EXPECT_EQ(KVWARN_NOT_OPEN, ThrownBy([&] { queue.GetMessageCount(); }));
    EXPECT_EQ(KVWARN_NOT_OPEN, ThrownBy([&] { queue.IsQuitPending(); }));
    EXPECT_EQ(KVWARN_NOT_OPEN, ThrownBy([&] { queue.Quit(); }));
}

TEST_F(MessageQueueTest, NullArguments) {
    KVMessageQueue queue;
    ASSERT_EQ(KVNOERROR, Session().CreateMessageQueue(QueueName().c_str(), &queue));
    char buffer[8];
    uint32_t length;
    EXPECT_EQ(KVERR_NULL_POINTER_PARAMETER, queue.PutMessage(nullptr, 0));
    EXPECT_EQ(KVERR_NULL_POINTER_PARAMETER, queue.GetNextMessage(sizeof buffer, nullptr, &length, 0));
    EXPECT_EQ(KVERR_NULL_POINTER_PARAMETER, queue.GetNextMessage(sizeof buffer, buffer, nullptr, 0));
}

// Quit marks the queue and leaves it open: IsQuitPending still answers, going from 0 to 1, while
// new messages are refused with the platform's status.
TEST_F(MessageQueueTest, QuitStopsTheQueue) {
    KVMessageQueue queue;
    ASSERT_EQ(KVNOERROR, Session().CreateMessageQueue(QueueName().c_str(), &queue));
    EXPECT_EQ(0, queue.IsQuitPending());
    queue.Quit();
    EXPECT_EQ(1, queue.IsQuitPending());
    EXPECT_EQ(KVSTATUS(ERR_MQ_QUITTING), queue.PutMessage("too late", 0));
}

// Without a body the calls report an uninitialized object. Close is the exception: it gives the
// same warning as for a queue already closed.
TEST_F(MessageQueueTest, HandleWithoutBody) {
    KVMessageQueue queue;
    char buffer[8];
    uint32_t length;
    EXPECT_EQ(KVWARN_NOT_OPEN, queue.Close());
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, queue.Open());
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, queue.PutMessage("x", 0));
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, queue.GetNextMessage(sizeof buffer, buffer, &length, 0));
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, ThrownBy([&] { queue.GetMessageCount(); }));
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, ThrownBy([&] { queue.IsQuitPending(); }));
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, ThrownBy([&] { queue.Quit(); }));
}

// The handle can build its own body for an existing queue. A null session is refused and leaves
// the handle null; with a session the body starts closed and needs Open before a put.
TEST_F(MessageQueueTest, BodyMadeByTheHandle) {
    ASSERT_EQ(KVNOERROR, Session().CreateMessageQueue(QueueName().c_str(), nullptr));
    KVMessageQueue queue;
    EXPECT_EQ(KVERR_SESSION_NOT_INITIALIZED, queue.CreateMessageQueueBody(nullptr, QueueName().c_str()));
    EXPECT_TRUE(queue.IsNull());
    ASSERT_EQ(KVNOERROR, queue.CreateMessageQueueBody(&Session(), QueueName().c_str()));
    EXPECT_EQ(0, queue.GetMessageQueueBody()->IsOpen());
    EXPECT_EQ(KVNOERROR, queue.Open());
    EXPECT_EQ(KVNOERROR, queue.PutMessage("hello", 0));
}

// Term closes the queues the session made; a body still held by a handle
// stays alive, closed, until the handle lets go.
TEST_F(MessageQueueTest, TermClosesHeldQueues) {
    // Declared outside the block so that the handle outlives the session that made its queue.
    KVMessageQueue queue;
    {
        KVFolioSession inner;
        ASSERT_EQ(KVNOERROR, inner.Init(0));
        ASSERT_EQ(KVNOERROR, inner.CreateMessageQueue(QueueName().c_str(), &queue));
        ASSERT_EQ(1, queue.GetMessageQueueBody()->IsOpen());
        ASSERT_EQ(KVNOERROR, inner.Term(1));
    }
    // Fatal on failure, because the next line reaches through the handle into its body.
    ASSERT_FALSE(queue.IsNull());
    EXPECT_EQ(0, queue.GetMessageQueueBody()->IsOpen());
    EXPECT_EQ(KVWARN_NOT_OPEN, queue.PutMessage("x", 0));
}

} // namespace
