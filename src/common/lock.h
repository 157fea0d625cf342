#pragma once
// CSimpleLockObject: the one critical section of an object that is locked as a whole
// (camera, registry, worker, FIFO). The section is recursive, as critical sections are.
// Each lock of the library carries its rank in the one lock order (common/lock_order.h).
#include <windows.h>

#include "common/hresult.h"
#include "common/lock_order.h"

struct CSimpleLockObject {
    explicit CSimpleLockObject(rv::LockRank rank = rv::LockRank::Unranked) : rank_(rank)
    {
        // The spin count form reports failure instead of raising; it is the only way an
        // initialisation can fail, and then the object must not exist.
        if (!InitializeCriticalSectionAndSpinCount(&lock_, 0))
            throw rv::HResultError(E_OUTOFMEMORY);
    }
    ~CSimpleLockObject() { DeleteCriticalSection(&lock_); }
    CSimpleLockObject(const CSimpleLockObject &) = delete;
    CSimpleLockObject &operator=(const CSimpleLockObject &) = delete;

    void Lock()
    {
        rv::lock_order::BeforeAcquire(rank_, this);
        EnterCriticalSection(&lock_);
        rv::lock_order::Acquired(rank_, this);
    }
    void Unlock()
    {
        rv::lock_order::Released(rank_, this);
        LeaveCriticalSection(&lock_);
    }
    // Takes the lock only if that needs no wait; true when it was taken. A try cannot wait,
    // so it may go against the lock order.
    bool TryLock()
    {
        if (!TryEnterCriticalSection(&lock_))
            return false;
        rv::lock_order::Acquired(rank_, this);
        return true;
    }
    rv::LockRank Rank() const { return rank_; }

private:
    CRITICAL_SECTION lock_;
    const rv::LockRank rank_;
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
