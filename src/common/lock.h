#pragma once
// CSimpleLockObject: a critical section with its rank in the one lock order
// (common/lock_order.h). It is not recursive unless it is made so: the order check reports
// a thread that enters a lock it already holds, as it reports one that goes against the
// order. CSrwLock is the same for a slim reader/writer lock, which cannot be entered
// twice at all. Both are capabilities for Clang's thread-safety analysis
// (common/thread_safety.h), and their guards are the only way the library takes them.
#include <windows.h>

#include "common/hresult.h"
#include "common/lock_order.h"
#include "common/thread_safety.h"

namespace rv {
// Whether a thread may enter a lock it already holds.
enum class Recursion { Refused, Allowed };

class CAPABILITY("mutex") CSimpleLockObject {
public:
    explicit CSimpleLockObject(rv::LockRank rank = rv::LockRank::Unranked, rv::Recursion recursion = rv::Recursion::Refused)
        : rank_(rank), recursive_(recursion == rv::Recursion::Allowed)
    {
        // The spin count form reports failure instead of raising; it is the only way an
        // initialisation can fail, and then the object must not exist.
        if (!InitializeCriticalSectionAndSpinCount(&lock_, 0))
            throw rv::CHResultError(E_OUTOFMEMORY);
    }
    ~CSimpleLockObject() { DeleteCriticalSection(&lock_); }
    CSimpleLockObject(const CSimpleLockObject &) = delete;
    CSimpleLockObject &operator=(const CSimpleLockObject &) = delete;

    void Lock() ACQUIRE()
    {
        rv::lock_order::BeforeAcquire(rank_, this, recursive_);
        EnterCriticalSection(&lock_);
        rv::lock_order::Acquired(rank_, this);
    }
    void Unlock() RELEASE()
    {
        rv::lock_order::Released(rank_, this);
        LeaveCriticalSection(&lock_);
    }
    // Takes the lock only if that needs no wait; true when it was taken. A try cannot wait,
    // so it may go against the lock order.
    bool TryLock() TRY_ACQUIRE(true)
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
    const bool recursive_;
};

// A slim reader/writer lock with its rank: many readers or one writer.
class CAPABILITY("mutex") CSrwLock {
public:
    explicit CSrwLock(LockRank rank) : rank_(rank) {}
    CSrwLock(const CSrwLock &) = delete;
    CSrwLock &operator=(const CSrwLock &) = delete;

    void Lock() ACQUIRE()
    {
        lock_order::BeforeAcquire(rank_, this, false);
        AcquireSRWLockExclusive(&lock_);
        lock_order::Acquired(rank_, this);
    }
    void Unlock() RELEASE()
    {
        lock_order::Released(rank_, this);
        ReleaseSRWLockExclusive(&lock_);
    }
    void LockShared() ACQUIRE_SHARED()
    {
        lock_order::BeforeAcquire(rank_, this, false);
        AcquireSRWLockShared(&lock_);
        lock_order::Acquired(rank_, this);
    }
    void UnlockShared() RELEASE_SHARED()
    {
        lock_order::Released(rank_, this);
        ReleaseSRWLockShared(&lock_);
    }

private:
    SRWLOCK lock_ = SRWLOCK_INIT;
    const LockRank rank_;
};

// Holds a lock object's lock for the lifetime of the guard.
template <class Lockable>
class SCOPED_CAPABILITY CLockGuard {
public:
    explicit CLockGuard(Lockable &object) ACQUIRE(object) : object_(object) { object_.Lock(); }
    ~CLockGuard() RELEASE() { object_.Unlock(); }
    CLockGuard(const CLockGuard &) = delete;
    CLockGuard &operator=(const CLockGuard &) = delete;

private:
    Lockable &object_;
};

using CAutoLock = CLockGuard<CSimpleLockObject>;

// Takes over a lock the thread has just taken (by a try) and lets it go at the end of the
// scope.
class SCOPED_CAPABILITY CAdoptedLock {
public:
    explicit CAdoptedLock(CSimpleLockObject &lock) REQUIRES(lock) : lock_(lock) {}
    ~CAdoptedLock() RELEASE() { lock_.Unlock(); }
    CAdoptedLock(const CAdoptedLock &) = delete;
    CAdoptedLock &operator=(const CAdoptedLock &) = delete;

private:
    CSimpleLockObject &lock_;
};
using CExclusiveLock = CLockGuard<CSrwLock>;

// Holds a reader/writer lock shared for the lifetime of the guard.
class SCOPED_CAPABILITY CSharedLock {
public:
    explicit CSharedLock(CSrwLock &lock) ACQUIRE_SHARED(lock) : lock_(lock) { lock_.LockShared(); }
    ~CSharedLock() RELEASE() { lock_.UnlockShared(); }
    CSharedLock(const CSharedLock &) = delete;
    CSharedLock &operator=(const CSharedLock &) = delete;

private:
    CSrwLock &lock_;
};

}  // namespace rv
