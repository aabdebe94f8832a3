// KVMutex: a process-wide lock over a plain (non-recursive) POSIX mutex. The
// library keeps one while it runs, the throw-all mutex (error.cpp); the heap
// (memory.cpp) locks a POSIX mutex of its own directly. Failures are thrown as bare statuses;
// misuse (locking a destroyed mutex, unlocking one that is not locked) fails
// an assertion.
#ifndef KVMUTEX_H
#define KVMUTEX_H

#include <pthread.h>

#include <cstdint>

class KVMutex {
public:
    // Throws KVERR_CANNOT_CREATE_MUTEX when the system refuses the mutex.
    KVMutex();
    ~KVMutex();
    KVMutex(const KVMutex &) = delete;
    KVMutex &operator=(const KVMutex &) = delete;

    // Throws KVERR_CANNOT_GET_MUTEX when the lock cannot be taken.
    void Lock();
    void Unlock();
    uint32_t GetLockCount() const { return LockCount; }

private:
    uint32_t LockCount = 0; // current locks: 0 or 1, the mutex is not recursive
    pthread_mutex_t Mutex;
    uint32_t MutexValid = 0; // 1 once the POSIX mutex has been created
};

// Holds a KVMutex locked for the lifetime of a scope.
class KVMutexLock {
public:
    explicit KVMutexLock(KVMutex &mutex) : mutex_(mutex) { mutex_.Lock(); }
    ~KVMutexLock() { mutex_.Unlock(); }
    KVMutexLock(const KVMutexLock &) = delete;
    KVMutexLock &operator=(const KVMutexLock &) = delete;

private:
    KVMutex &mutex_;
};

#endif
