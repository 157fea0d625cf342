#pragma once
// CRvSimpleFifo: the worker's queue of pending requests, oldest first, and the element it
// holds. Every operation takes the queue's own lock for its whole length.
#include <windows.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <new>

#include "common/lock.h"

namespace rv {

// The bytes a request's reply may carry back to its caller (one flash chunk).
inline constexpr int kReplyBytes = 8;

// Where the worker leaves a request's reply bytes. The waiter and the queued element
// share it, so bytes that arrive after their waiter gave up land here, never in a caller
// buffer that may be gone.
struct CReplyStorage {
    std::uint8_t bytes[kReplyBytes] = {};
};

// Whether the thread that queued a request still waits for its result. The worker queues
// the result's APC only while it does, under the lock the waiter takes to give up, so no
// APC of the library is left queued to a host thread once its call has returned: it would
// run at that thread's next alertable wait, which may come after the library is unloaded.
class CResultWaiter {
public:
    // Runs queue (which queues the APC) only while the waiter still waits.
    template <class Queue>
    void DeliverIfWaiting(Queue queue) EXCLUDES(lock_)
    {
        rv::CExclusiveLock lock(lock_);
        if (waiting_)
            queue();
    }
    // From here on nothing more is queued to the waiter.
    void StopWaiting() EXCLUDES(lock_)
    {
        rv::CExclusiveLock lock(lock_);
        waiting_ = false;
    }

private:
    rv::CSrwLock lock_{rv::LockRank::ResultWaiter};
    bool waiting_ GUARDED_BY(lock_) = true;
};

// One queued request: a copy of the caller's record, the thread that queued it (its id and
// serial), the identity its result carries back so that only its own waiter takes it, and
// that waiter (none for a request nobody waits for).
template <class T>
struct CSimpleEvent {
    T data{};
    DWORD thread_id = 0;
    std::uint32_t thread_serial = 0;
    std::uint32_t request_id = 0;
    std::shared_ptr<CReplyStorage> reply;
    std::shared_ptr<CResultWaiter> waiter;
};

template <class Element>
class CRvSimpleFifo {
public:
    CRvSimpleFifo() = default;
    virtual ~CRvSimpleFifo() { Clear(); }

    // Appends a copy; false when no storage could be had (the element is not queued).
    bool Push(const Element &element)
    {
        rv::CAutoLock lock(lock_);
        try {
            elements_.push_back(element);
            return true;
        } catch (const std::bad_alloc &) {
            return false;
        }
    }

    // 0 when the oldest element was moved into out and removed; non-zero when empty.
    int Pop(Element &out)
    {
        rv::CAutoLock lock(lock_);
        if (elements_.empty())
            return 1;
        out = std::move(elements_.front());
        elements_.pop_front();
        return 0;
    }

    void Clear()
    {
        rv::CAutoLock lock(lock_);
        elements_.clear();
    }

    std::size_t Size()
    {
        rv::CAutoLock lock(lock_);
        return elements_.size();
    }

private:
    CSimpleLockObject lock_{rv::LockRank::Fifo};
    std::deque<Element> elements_ GUARDED_BY(lock_);
};

}  // namespace rv
