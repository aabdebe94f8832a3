// The message-queue body: one platform queue, opened by name.
#include <cstring>

#include "folio/status.h"
#include "kvapi/foundation/kvmq.h"

namespace {

// The platform counts message and buffer lengths in 16 bits.
constexpr uint32_t kMaxMessageLength = 0xFFFF;

} // namespace

// queue_ starts at 0, so a new body is closed and does not touch the platform queue until
// CreateQueue or Open is called.
KVMessageQueueBody::KVMessageQueueBody(KVFolioSession *session, const KVString &name)
    : KVBody(session), name_(name), Session(session) {}

// A destructor cannot return a status, so the result of MQClose is dropped; call Close first when
// a failure matters.
KVMessageQueueBody::~KVMessageQueueBody() {
    if (queue_ != 0)
        MQClose(queue_, 0);
}

// Leaves queue_ at 0: the queue exists afterwards, but this body still needs Open before it can
// put or get.
KVSTATUS KVMessageQueueBody::CreateQueue(uint32_t quota) {
    STATUS status = MQCreate(name_.GetTextPtr(), static_cast<WORD>(quota), 0);
    if (status == NOERROR)
        quota_ = quota;
    return KVMakeKVSTATUS(status);
}

KVSTATUS KVMessageQueueBody::Open() {
    KVAssert(Session != nullptr, "Session", "sources/kvmqb", 287);
    if (queue_ != 0)
        return KVReturnError(KVWARN_ALREADY_OPEN);
    // The handle is received in a local, so a failed open leaves queue_ at 0 and the body closed.
    MQHANDLE queue = 0;
    STATUS status = MQOpen(name_.GetTextPtr(), 0, &queue);
    if (status != NOERROR)
        return KVReturnError(KVMakeKVSTATUS(status));
    queue_ = queue;
    return KVNOERROR;
}

KVSTATUS KVMessageQueueBody::Close() {
    if (queue_ == 0)
        return KVWARN_NOT_OPEN;
    STATUS status = MQClose(queue_, 0);
    if (status != NOERROR)
        return KVReturnError(KVMakeKVSTATUS(status));
    queue_ = 0;
    return KVNOERROR;
}

KVSTATUS KVMessageQueueBody::PutMessage(const char *text, uint32_t priority) {
    if (queue_ == 0)
        return KVWARN_NOT_OPEN;
    if (text == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    // A longer message would reach the queue cut to its length modulo 65536.
    size_t length = std::strlen(text);
    // A text of 65535 bytes is still accepted; 65536 is refused.
    if (length > kMaxMessageLength)
        return KVReturnError(KVERR_STRING_TOO_LONG);
    STATUS status = MQPut(queue_, static_cast<WORD>(priority), text, static_cast<DWORD>(length), 0);
    if (status != NOERROR)
        return KVReturnError(KVMakeKVSTATUS(status));
    lastPriority_ = priority;
    return KVNOERROR;
}

KVSTATUS KVMessageQueueBody::GetNextMessage(uint32_t maxLength, char *buffer, uint32_t *length,
                                            uint32_t timeout) {
    if (queue_ == 0)
        return KVWARN_NOT_OPEN;
    if (buffer == nullptr || length == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    // A room above what 16 bits hold is offered as the largest one, never cut
    // to its low 16 bits.
    WORD room = static_cast<WORD>(maxLength < kMaxMessageLength ? maxLength : kMaxMessageLength);
    // Starts at 0 so that *length is defined even when MQGet fails without setting it.
    WORD received = 0;
    // A timeout of 0 leaves out the wait flag, so the call polls the queue.
    STATUS status = MQGet(queue_, buffer, room, timeout != 0 ? MQ_WAIT_FOR_MSG : 0, timeout, &received);
    *length = received;
    // Tested before the general error branch, so polling an empty queue does not pass through
    // KVReturnError. The mask leaves just the status bits to compare.
    if ((status & STS_MASK) == ERR_MQ_EMPTY)
        return KVWARN_MQ_EMPTY;
    if (status != NOERROR)
        return KVReturnError(KVMakeKVSTATUS(status));
    return KVNOERROR;
}

// For methods whose result type cannot carry a status.
void KVMessageQueueBody::ThrowIfClosed() const {
    if (queue_ == 0)
        throw KVSTATUS(KVWARN_NOT_OPEN);
}

uint32_t KVMessageQueueBody::GetMessageCount() const {
    ThrowIfClosed();
    return MQGetCount(queue_);
}

int KVMessageQueueBody::IsQuitPending() const {
    ThrowIfClosed();
    // Reduces the platform's answer to exactly 0 or 1.
    return MQIsQuitPending(queue_) ? 1 : 0;
}

void KVMessageQueueBody::Quit() {
    ThrowIfClosed();
    MQPutQuitMsg(queue_);
}
