#pragma once
// CSimpleLockObject: the one critical section of an object that is locked as a whole
// (camera, registry, worker, FIFO). The section is recursive, as critical sections are.
#include <windows.h>

#include "common/hresult.h"

struct CSimpleLockObject {
    CSimpleLockObject()
    {
        // The spin count form reports failure instead of raising; it is the only way an
        // initialisation can fail, and then the object must not exist.
        if (!InitializeCriticalSectionAndSpinCount(&lock_, 0))
            throw rv::HResultError(E_OUTOFMEMORY);
    }
    ~CSimpleLockObject() { DeleteCriticalSection(&lock_); }
    CSimpleLockObject(const CSimpleLockObject &) = delete;
    CSimpleLockObject &operator=(const CSimpleLockObject &) = delete;

    void Lock() { EnterCriticalSection(&lock_); }
    void Unlock() { LeaveCriticalSection(&lock_); }
    // Takes the lock only if that needs no wait; true when it was taken.
    bool TryLock() { return TryEnterCriticalSection(&lock_) != FALSE; }

private:
    CRITICAL_SECTION lock_;
};

namespace rv {

// Holds a lock object's lock for the lifetime of the guard.
template <class Lockable>
class LockGuard {
public:
    explicit LockGuard(Lockable &object) : object_(object) { object_.Lock(); }
    ~LockGuard() { object_.Unlock(); }
    LockGuard(const LockGuard &) = delete;
    LockGuard &operator=(const LockGuard &) = delete;

private:
    Lockable &object_;
};

using AutoLock = LockGuard<CSimpleLockObject>;

}  // namespace rv
