// The message-queue handle: every operation goes to the body.
#include "kvapi/foundation/kvmq.h"

// Puts a checked front on a shared queue body. CreateMessageQueueBody turns a status thrown by the
// body's constructor into a returned one, and assigns the handle only afterwards, so a failure
// keeps the previous body. The new body is closed, and Open must succeed before messages can pass.
// The other methods test for a body before they forward the call.
KVSTATUS KVMessageQueue::CreateMessageQueueBody(KVFolioSession *session, const KVString &name) {
    if (session == nullptr)
        return KVReturnError(KVERR_SESSION_NOT_INITIALIZED);
    KVMessageQueueBody *body;
    try {
        body = new KVMessageQueueBody(session, name);
    } catch (KVSTATUS status) {
        return KVReturnError(status);
    }
    *this = body;
    return KVNOERROR;
}

KVSTATUS KVMessageQueue::Open() {
    if (KVSTATUS status = CheckBodyStatus())
        return status;
    return GetMessageQueueBody()->Open();
}

KVSTATUS KVMessageQueue::Close() {
    // Closing a handle without a body is a plain warning and does not go through the body check.
    if (IsNull())
        return KVWARN_NOT_OPEN;
    return GetMessageQueueBody()->Close();
}

KVSTATUS KVMessageQueue::PutMessage(const char *text, uint32_t priority) {
    if (KVSTATUS status = CheckBodyStatus())
        return status;
    return GetMessageQueueBody()->PutMessage(text, priority);
}

KVSTATUS KVMessageQueue::GetNextMessage(uint32_t maxLength, char *buffer, uint32_t *length,
                                        uint32_t timeout) {
    if (KVSTATUS status = CheckBodyStatus())
        return status;
    return GetMessageQueueBody()->GetNextMessage(maxLength, buffer, length, timeout);
}

uint32_t KVMessageQueue::GetMessageCount() const {
    // The result is a count with no room for a status, so a missing body is reported by an
    // exception.
    CheckBody();
    return GetMessageQueueBody()->GetMessageCount();
}

int KVMessageQueue::IsQuitPending() const {
    CheckBody();
    return GetMessageQueueBody()->IsQuitPending();
}

void KVMessageQueue::Quit() {
    CheckBody();
    GetMessageQueueBody()->Quit();
}
