// The thread-local current session: one process-wide POSIX key whose value on
// each thread is that thread's current KVFolioSession, or null.
#include <pthread.h>

#include "kvapi/foundation/kvcommon.h"

namespace {
constexpr uint32_t kNoKey = 0xFFFFFFFFu;
// The key, or kNoKey while none exists. Created and deleted only at the first
// start and the final stop of the library, when no other thread is inside it.
uint32_t tlsKey = kNoKey;
} // namespace

KVSTATUS KVTLSInit() {
    if (tlsKey != kNoKey)
        return KVNOERROR;
    pthread_key_t key;
    if (pthread_key_create(&key, nullptr) != 0)
        return KVERR_CANNOT_GET_TLS;
    if (static_cast<uint32_t>(key) == kNoKey) {
        pthread_key_delete(key);
        return KVERR_CANNOT_GET_TLS;
    }
    tlsKey = static_cast<uint32_t>(key);
    return KVNOERROR;
}

void KVTLSTerm() {
    if (tlsKey == kNoKey)
        return;
    pthread_key_delete(static_cast<pthread_key_t>(tlsKey));
    tlsKey = kNoKey;
}

void *KVGetTLSValue() {
    if (tlsKey == kNoKey)
        return nullptr;
    return pthread_getspecific(static_cast<pthread_key_t>(tlsKey));
}

int KVSetTLSValue(const void *value) {
    if (tlsKey == kNoKey) {
        KVSTATUS status = KVTLSInit();
        if (status != KVNOERROR)
            throw KVSTATUS(status);
    }
    return pthread_setspecific(static_cast<pthread_key_t>(tlsKey), value);
}

KVFolioSession *KVGetSession() {
    return static_cast<KVFolioSession *>(KVGetTLSValue());
}

int KVSetSession(const KVFolioSession *session) {
    return KVSetTLSValue(session);
}
