// Message queues: the platform's named queues of text messages, by which the
// tasks and threads of a program exchange messages (folio/mq.h).
//
// KVMessageQueue is the handle, KVMessageQueueBody the counted body that
// holds the open platform queue. Bodies are made by the session
// (CreateMessageQueue, GetMessageQueue), which lists them so that Term
// closes them at the latest; a body still held by handles is then closed and
// left to them. Messages are byte strings passed unchanged.
//
// A handle without a body: Close answers KVWARN_NOT_OPEN; GetMessageCount,
// IsQuitPending and Quit throw KVERR_OBJECT_NOT_INITIALIZED; Open,
// PutMessage and GetNextMessage return it through KVReturnError.
//
// Thread rule: a queue object belongs to one session's thread; other
// threads open the same queue by name through their own sessions.
#ifndef KVMQ_H
#define KVMQ_H

#include <cstdint>

#include "folio/mq.h"
#include "kvapi/foundation/kvcommon.h"
#include "kvapi/foundation/kvstring.h"

// The bodies behind the handles, declared at the end of this header.
class KVMessageQueueBody;

class KVMessageQueue : public KVSmartPtr {
public:
    KVMessageQueue() = default;
    KVMessageQueue(const KVMessageQueue &other) : KVSmartPtr(other) {}
    KVMessageQueue &operator=(const KVMessageQueue &other) {
        KVSmartPtr::operator=(other);
        return *this;
    }
    KVMessageQueue &operator=(KVMessageQueueBody *body);

    KVCLASSID GetClassID() const override { return KVCLASSID_MessageQueue; }

    KVMessageQueueBody *GetMessageQueueBody() const;
    // Gives the handle a new body for the existing queue `name`, not opened
    // (the program calls Open). A null session answers
    // KVERR_SESSION_NOT_INITIALIZED through KVReturnError.
    KVSTATUS CreateMessageQueueBody(KVFolioSession *session, const KVString &name);

    KVSTATUS Open();
    KVSTATUS Close();
    KVSTATUS PutMessage(const char *text, uint32_t priority);
    KVSTATUS GetNextMessage(uint32_t maxLength, char *buffer, uint32_t *length, uint32_t timeout);
    uint32_t GetMessageCount() const;
    int IsQuitPending() const;
    void Quit();
};

// ==== Library internal (not for programs) ====
// The bodies behind the handles above. They stay in this header only
// because the handles' inline members need them; programs never name
// them.

class KVMessageQueueBody : public KVBody {
public:
    // A body for the queue `name`, not open. The session is the one whose
    // object list will hold the body.
    KVMessageQueueBody(KVFolioSession *session, const KVString &name);
    // Closes the queue when it is open.
    ~KVMessageQueueBody() override;
    KVMessageQueueBody(const KVMessageQueueBody &) = delete;
    KVMessageQueueBody &operator=(const KVMessageQueueBody &) = delete;

    KVCLASSID GetClassID() const override { return KVCLASSID_MessageQueueBody; }

    // Creates the platform queue under the body's name, holding at most
    // quota messages (the platform's limit for 0); the platform's status.
    KVSTATUS CreateQueue(uint32_t quota);

    // KVWARN_ALREADY_OPEN when open; else the platform's MQOpen status
    // through KVReturnError.
    KVSTATUS Open();
    // KVWARN_NOT_OPEN when closed; a failure keeps the queue open.
    KVSTATUS Close() override;
    // Puts the NUL-terminated text with priority (16 bits). KVWARN_NOT_OPEN
    // when closed; KVERR_NULL_POINTER_PARAMETER for null text;
    // KVERR_STRING_TOO_LONG for text over 65535 bytes (nothing is sent).
    KVSTATUS PutMessage(const char *text, uint32_t priority);
    // Takes the next message into buffer (maxLength bytes; a NUL follows the
    // message when there is room) and its length into *length. With a
    // non-zero timeout it waits up to that many milliseconds. An empty queue
    // answers KVWARN_MQ_EMPTY (a warning, never thrown).
    KVSTATUS GetNextMessage(uint32_t maxLength, char *buffer, uint32_t *length, uint32_t timeout);
    // These three throw KVWARN_NOT_OPEN when the queue is closed.
    uint32_t GetMessageCount() const;
    int IsQuitPending() const;
    // Tells the queue to quit: it refuses puts and gets from then on.
    void Quit();

    const KVString &GetName() const { return name_; }
    int IsOpen() const { return queue_ != 0; }
    uint32_t GetLastPriority() const { return lastPriority_; }
    uint32_t GetQuota() const { return quota_; }

private:
    void ThrowIfClosed() const;

    MQHANDLE queue_ = 0;        // the open platform queue; 0 = closed
    KVString name_;             // the queue's name (OMBCS)
    uint32_t lastPriority_ = 0; // priority of the last message put successfully
    uint32_t quota_ = 0;        // the quota the queue was created with (0 when only opened)
    KVFolioSession *Session;    // the session that made the body
};

// ---- Inline members of the handles above that need the bodies ----
inline KVMessageQueueBody *KVMessageQueue::GetMessageQueueBody() const {
    return static_cast<KVMessageQueueBody *>(body_);
}

inline KVMessageQueue &KVMessageQueue::operator=(KVMessageQueueBody *body) {
    KVSmartPtr::operator=(body);
    return *this;
}

#endif
