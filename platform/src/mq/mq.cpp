// In-process named message queues.
//
// One registry (guarded by a mutex) maps queue names and open handles to
// queues; each queue has its own mutex and condition variable, on which
// MQGet waits.
#include "core/ascii.h"
#include "folio/mq.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "core/statustext.h"
#include "folio/status.h"
#include "names/guarded.h"

namespace {

// Messages are byte strings passed between threads of one process through queues that callers
// create by name, then open for a handle. Putting and getting look the handle up in the registry,
// release its mutex and then work under the queue's own, so a waiting reader does not hold up
// other queues. A quit request is final for a queue: later puts and gets fail, even with messages
// left. The name stays taken until the last handle of a quitting queue is closed; closing the
// handles of other queues leaves them and their messages in place.
const folio::StatusText kTexts[] = {
    {ERR_MQ_EXISTS, "A message queue of that name exists already"},
    {ERR_MQ_NOT_FOUND, "No message queue of that name exists"},
    {ERR_MQ_FULL, "The message queue holds as many messages as its quota allows"},
    {ERR_MQ_QUITTING, "The message queue has been told to quit"},
};
const bool kTextsRegistered = folio::RegisterStatusTexts(kTexts, sizeof(kTexts) / sizeof(kTexts[0]));

// The longest message whose size still fits the 16-bit length that MQGet reports.
const size_t kMaxMessage = 0xFFFF;

// The queue's mutex guards messages, count and quitting. count is the sum over all priorities, and
// a priority whose last message is taken leaves the map, so the first key always has a message.
struct Queue {
    std::string name;
    WORD quota = 0;
    std::mutex mutex;
    std::condition_variable arrived;
    // Messages by priority, highest first; arrival order within one priority.
    std::map<WORD, std::deque<std::string>, std::greater<WORD>> messages;
    size_t count = 0;
    bool quitting = false;
    size_t openHandles = 0; // guarded by the registry's mutex
};

std::string FoldCase(const std::string &name) {
    return folio::AsciiUpper(name);
}

// Its mutex guards both maps, nextHandle and each queue's openHandles. Where both locks are
// needed, as in MQClose, this one is taken before the queue's; the reverse order elsewhere could
// deadlock.
struct Registry {
    std::mutex mutex;
    std::map<std::string, std::shared_ptr<Queue>> byName; // by FoldCase(name)
    std::map<MQHANDLE, std::shared_ptr<Queue>> byHandle;
    MQHANDLE nextHandle = 1;

    // The returned pointer keeps the queue alive after the mutex is released, even if another
    // thread closes the handle.
    std::shared_ptr<Queue> Find(MQHANDLE handle) {
        std::lock_guard<std::mutex> guard(mutex);
        auto it = byHandle.find(handle);
        return it == byHandle.end() ? nullptr : it->second;
    }
};

Registry &Queues() {
    static Registry *registry = new Registry; // lives until the process ends
    return *registry;
}

bool ValidName(const char *name) {
    if (!name)
        return false;
    size_t length = std::strlen(name);
    return length > 0 && length <= MQ_MAX_NAME;
}

} // namespace

extern "C" {

// Makes the queue but no handle, so it sits in the registry until MQOpen finds it. Names differing
// only in ASCII case collide: after "Jobs", creating "JOBS" gives ERR_MQ_EXISTS.
FOLIO_API STATUS MQCreate(const char *name, WORD quota, DWORD options) {
    if (!ValidName(name) || options != 0)
        return ERR_BAD_PARAMETER;
    return folio::Guarded([&]() -> STATUS {
        Registry &registry = Queues();
        std::lock_guard<std::mutex> guard(registry.mutex);
        std::string key = FoldCase(name);
        if (registry.byName.count(key))
            return ERR_MQ_EXISTS;
        auto queue = std::make_shared<Queue>();
        queue->name = name;
        queue->quota = quota;
        registry.byName.emplace(key, queue);
        return NOERROR;
    });
}

FOLIO_API STATUS MQOpen(const char *name, DWORD options, MQHANDLE *queue) {
    if (!queue)
        return ERR_BAD_PARAMETER;
    *queue = 0;
    if (!ValidName(name))
        return ERR_BAD_PARAMETER;
    return folio::Guarded([&]() -> STATUS {
        Registry &registry = Queues();
        std::lock_guard<std::mutex> guard(registry.mutex);
        auto it = registry.byName.find(FoldCase(name));
        if (it == registry.byName.end())
            return ERR_MQ_NOT_FOUND;
        MQHANDLE handle = registry.nextHandle++;
        // 0 is what a failed open reports, so the counter skips it when it wraps.
        if (registry.nextHandle == 0)
            registry.nextHandle = 1;
        registry.byHandle.emplace(handle, it->second);
        it->second->openHandles++;
        *queue = handle;
        return NOERROR;
    });
}

FOLIO_API STATUS MQClose(MQHANDLE queue, DWORD options) {
    Registry &registry = Queues();
    std::lock_guard<std::mutex> guard(registry.mutex);
    auto it = registry.byHandle.find(queue);
    if (it == registry.byHandle.end())
        return ERR_BAD_HANDLE;
    // This copy keeps the queue, and the mutex locked below, alive once the handle's reference is
    // erased.
    std::shared_ptr<Queue> closed = it->second;
    registry.byHandle.erase(it);
    bool quitting;
    {
        std::lock_guard<std::mutex> queueGuard(closed->mutex);
        quitting = closed->quitting;
    }
    // A queue told to quit goes away with its last handle, so that its name
    // can be created again.
    if (--closed->openHandles == 0 && quitting) {
        auto named = registry.byName.find(FoldCase(closed->name));
        // The name is released only if it still belongs to this very queue, not to another one
        // created under it.
        if (named != registry.byName.end() && named->second == closed)
            registry.byName.erase(named);
    }
    return NOERROR;
}

FOLIO_API STATUS MQPut(MQHANDLE queue, WORD priority, const char *buffer, DWORD length, DWORD options) {
    if (length > kMaxMessage)
        return ERR_VALUE_TOO_BIG;
    if (!buffer && length > 0)
        return ERR_BAD_PARAMETER;
    return folio::Guarded([&]() -> STATUS {
        std::shared_ptr<Queue> q = Queues().Find(queue);
        if (!q)
            return ERR_BAD_HANDLE;
        // The length decides, not a terminator, so zero bytes inside a message are kept. A null
        // buffer gets here only with length 0 and makes an empty message, which counts like any
        // other.
        std::string message(buffer ? buffer : "", length);
        {
            std::lock_guard<std::mutex> guard(q->mutex);
            if (q->quitting)
                return ERR_MQ_QUITTING;
            // Without a quota the count still has to fit MQGetCount's word.
            if (q->count >= (q->quota != 0 ? size_t(q->quota) : size_t(0xFFFF)))
                return ERR_MQ_FULL;
            q->messages[priority].push_back(std::move(message));
            q->count++;
        }
        // One message can serve one reader, so one is woken, after the lock is released so that it
        // need not wait for this thread.
        q->arrived.notify_one();
        return NOERROR;
    });
}

FOLIO_API STATUS MQGet(MQHANDLE queue, char *buffer, WORD bufferLength, DWORD options, DWORD timeout,
                       WORD *length) {
    if (length)
        *length = 0;
    if (!buffer && bufferLength > 0)
        return ERR_BAD_PARAMETER;
    return folio::Guarded([&]() -> STATUS {
        std::shared_ptr<Queue> q = Queues().Find(queue);
        if (!q)
            return ERR_BAD_HANDLE;
        std::unique_lock<std::mutex> lock(q->mutex);
        auto ready = [&] { return q->quitting || q->count > 0; };
        // A timeout of 0 waits without limit; other values are milliseconds. The predicate is
        // tested again on each wakeup, so a spurious one, or a message taken by another reader,
        // does not end the wait.
        if ((options & MQ_WAIT_FOR_MSG) && !ready()) {
            if (timeout == 0)
                q->arrived.wait(lock, ready);
            else
                q->arrived.wait_for(lock, std::chrono::milliseconds(timeout), ready);
        }
        // Tested before the count, so messages still queued at a quit are not delivered.
        if (q->quitting)
            return ERR_MQ_QUITTING;
        if (q->count == 0)
            return ERR_MQ_EMPTY;
        // The map sorts highest priority first: messages put with priorities 1, 5, 5 come out as
        // the first 5, the second 5, then the 1.
        auto first = q->messages.begin();
        std::string &message = first->second.front();
        if (length)
            *length = WORD(message.size());
        // The message stays queued and its size has been reported, so the caller can try again
        // with a larger buffer.
        if (message.size() > bufferLength)
            return ERR_BUFFER_TOO_SMALL;
        std::memcpy(buffer, message.data(), message.size());
        // The terminator is added only where room is left: 5 bytes fill a 5-byte buffer without
        // one, while a 6-byte buffer gets it. Callers should rely on length.
        if (message.size() < bufferLength)
            buffer[message.size()] = '\0';
        first->second.pop_front();
        if (first->second.empty())
            q->messages.erase(first);
        q->count--;
        return NOERROR;
    });
}

FOLIO_API WORD MQGetCount(MQHANDLE queue) {
    std::shared_ptr<Queue> q = Queues().Find(queue);
    if (!q)
        return 0;
    std::lock_guard<std::mutex> guard(q->mutex);
    // MQPut stops at 65535 messages at most, so the cast loses nothing. An unknown handle gives 0
    // as well, just like an empty queue.
    return WORD(q->count);
}

FOLIO_API void MQPutQuitMsg(MQHANDLE queue) {
    std::shared_ptr<Queue> q = Queues().Find(queue);
    if (!q)
        return;
    {
        std::lock_guard<std::mutex> guard(q->mutex);
        q->quitting = true;
    }
    // Every waiting reader has to return with ERR_MQ_QUITTING, so waking one would not do. The
    // flag is set under the mutex so that a reader about to wait cannot miss it.
    q->arrived.notify_all();
}

FOLIO_API BOOL MQIsQuitPending(MQHANDLE queue) {
    std::shared_ptr<Queue> q = Queues().Find(queue);
    if (!q)
        return FALSE;
    std::lock_guard<std::mutex> guard(q->mutex);
    // Once TRUE this stays so for the queue, as nothing clears the flag. An unknown handle reads
    // as FALSE.
    return q->quitting ? TRUE : FALSE;
}

} // extern "C"
