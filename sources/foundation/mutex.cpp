// The library's process-wide mutex class.
#include "kvapi/foundation/internal/mutex.h"

#include "kvapi/foundation/kvcommon.h"

// MutexValid is set last, so it is 1 only once the mutex has really been created.
KVMutex::KVMutex() {
    if (pthread_mutex_init(&Mutex, nullptr) != 0)
        throw KVSTATUS(KVERR_CANNOT_CREATE_MUTEX);
    MutexValid = 1;
}

KVMutex::~KVMutex() {
    if (MutexValid) {
        pthread_mutex_destroy(&Mutex);
        MutexValid = 0;
    }
}

void KVMutex::Lock() {
    KVAssert(MutexValid != 0, "MutexValid", "sources/mutex", 146);
    if (pthread_mutex_lock(&Mutex) != 0)
        throw KVSTATUS(KVERR_CANNOT_GET_MUTEX);
    // LockCount changes only while the mutex is held: raised after the lock is taken, lowered in
    // Unlock before the release. Once released, another thread may own it and change the count.
    ++LockCount;
}

void KVMutex::Unlock() {
    KVAssert(MutexValid && LockCount, "MutexValid && LockCount", "sources/mutex", 216);
    --LockCount;
    int pthread_mutex_unlock_error = pthread_mutex_unlock(&Mutex);
    KVAssert(pthread_mutex_unlock_error == 0, "pthread_mutex_unlock_error == 0", "sources/mutex", 240);
}
