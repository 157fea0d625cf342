#pragma once
// CRvWorkingThread: the thread that performs one channel's extension-unit requests, one
// after another. A caller queues a request and sleeps alertably; the worker, woken by a
// thread message, performs it through its performer (the channel, or a test's) and hands
// the result back by an APC to the caller's thread.
//
// Beyond the plain queue-and-APC scheme it guards against what a slow or hung device
// makes of it:
// - each request carries an identity and the caller accepts only its own result, so a
//   late result or a foreign APC never becomes the answer of a later wait;
// - reply bytes go to storage the request owns and are copied to the caller's buffer
//   only by the caller, and only for its own in-time result;
// - once a caller has given up, no APC is queued to its thread any more, and one queued
//   just before runs before the call returns;
// - Stop raises a flag the owner's thread procedures watch while they wait for the
//   owner's lock, so a worker can end although Stop's caller holds that lock;
// - a thread that comes up after Start gave up on it finds its launch abandoned and ends
//   without serving; the worker keeps its handle until it has ended.
#include <windows.h>
#include <objbase.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "common/lock.h"
#include "common/unique_handle.h"
#include "common/hresult.h"
#include "trace/trace.h"
#include "trace/trace_texts.h"
#include "xu/io_request.h"
#include "xu/result_slot.h"
#include "xu/simple_fifo.h"
#include "xu/worker_thread_create.h"

namespace rv {

namespace xu {

inline constexpr DWORD kStartWaitMs = 2000;
inline constexpr DWORD kResultWaitMs = 2000;
inline constexpr DWORD kStopWaitMs = 2000;
inline constexpr UINT kWakeMessage = WM_USER + 11;
inline constexpr std::int32_t kStartTimedOut = static_cast<std::int32_t>(0x80070235);  // ERROR_TIMEOUT
// The worker's own failures, apart from any its performer reports.
inline constexpr std::int32_t kNoResultInTime = rv::kXuNoResultInTime;
inline constexpr std::int32_t kNoWorker = rv::kXuNoWorker;
inline constexpr std::int32_t kNoMemory = rv::kXuWorkerOutOfMemory;
// What the trace records for a wait that ran out: the system's code for it.
inline constexpr int kNoResultTraced = rv::HResultFromWin32(WAIT_TIMEOUT);

// What Start and the thread it creates share: whichever of them moves the state first
// decides whether the thread serves (claimed) or ends at once (abandoned). Owned jointly;
// the last of the two to let go frees it.
struct CWorkerLaunch {
    enum class Stage : LONG { Waiting, Claimed, Abandoned };

    explicit CWorkerLaunch(void *worker_object) : worker(worker_object) {}
    bool Claim() { return Move(Stage::Claimed); }
    bool Abandon() { return Move(Stage::Abandoned); }
    void Release()
    {
        if (references_.fetch_sub(1) == 1)
            delete this;
    }

    void *const worker;
    std::atomic<DWORD> thread_id{0};

private:
    bool Move(Stage to)
    {
        Stage expected = Stage::Waiting;
        return state_.compare_exchange_strong(expected, to);
    }
    std::atomic<Stage> state_{Stage::Waiting};
    std::atomic<int> references_{2};
};

}  // namespace xu

// What performs the requests on the worker thread. An answer is a value (>= 0) or a
// failure HRESULT: the system's own where one caused it, never one of the worker's.
class IXuRequestPerformer {
public:
    virtual std::int32_t XuSensorReadThreadProc(const io_thread_data &request) = 0;
    virtual std::int32_t XuSensorWriteThreadProc(const io_thread_data &request) = 0;

protected:
    ~IXuRequestPerformer() = default;
};

class CRvWorkingThread {
    using T = io_thread_data;

public:
    explicit CRvWorkingThread(IXuRequestPerformer *performer) : owner_(performer)
    {
        start_event_.Reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    }
    ~CRvWorkingThread()
    {
        Stop();
        // A thread that never served still runs this module's code while it ends.
        for (auto &straggler : abandoned_threads_) {
            if (WaitForSingleObject(straggler.Get(), rv::xu::kStopWaitMs) == WAIT_TIMEOUT)
                TerminateThread(straggler.Get(), 0);
        }
        abandoned_threads_.clear();
        start_event_.Reset();
    }
    CRvWorkingThread(const CRvWorkingThread &) = delete;
    CRvWorkingThread &operator=(const CRvWorkingThread &) = delete;

    // 0: running and signalled; 1: already running; 0x80070235: no signal in time.
    std::int32_t Start() EXCLUDES(lock_)
    {
        rv::CAutoLock lock(lock_);
        if (thread_)
            return 1;
        ReapAbandonedThreads();
        if (!start_event_)
            return rv::xu::kStartTimedOut;
        ResetEvent(start_event_.Get());
        stop_requested_.store(false);
        thread_ended_ = false;

        auto *launch = new (std::nothrow) rv::xu::CWorkerLaunch(this);
        if (!launch)
            return rv::xu::kStartTimedOut;
        thread_.Reset(CreateWorkerThread(&CRvWorkingThread::ThreadEntry, launch));
        if (!thread_) {
            launch->Release();  // the thread's share: it never ran
            launch->Release();
            return rv::xu::kStartTimedOut;
        }

        const DWORD wait = WaitForSingleObject(start_event_.Get(), rv::xu::kStartWaitMs);
        // A thread that claimed its launch just as the wait ran out serves all the same.
        const bool started = wait == WAIT_OBJECT_0 || !launch->Abandon();
        std::int32_t result = 0;
        if (started) {
            thread_id_ = launch->thread_id.load();
        } else {
            KeepAbandonedThread(std::move(thread_));
            result = rv::xu::kStartTimedOut;
        }
        launch->Release();
        return result;
    }

    // True when no thread runs or it ended by itself; false when it had to be terminated.
    bool Stop() EXCLUDES(lock_)
    {
        CTraceScope scope(rv::trace_text::xu::kWorkerStop, 0);
        rv::CAutoLock lock(lock_);
        ReapAbandonedThreads();
        if (!thread_)
            return true;
        // A request the worker has taken gives way instead of waiting for the owner's
        // lock, which the caller of Stop may hold.
        stop_requested_.store(true);
        fifo_.Clear();
        Sleep(10);
        { CTraceScope cancel(rv::trace_text::xu::kCancelPending, 0); }
        for (int attempt = 0; attempt < 10; ++attempt) {
            if (PostThreadMessageW(thread_id_, WM_QUIT, 0, 0))
                break;
            Sleep(100);
        }
        bool ended = true;
        if (WaitForSingleObject(thread_.Get(), rv::xu::kStopWaitMs) == WAIT_TIMEOUT) {
            scope.Message(rv::trace_text::xu::kCannotStopWorker);
            TerminateThread(thread_.Get(), 0);
            ended = false;
        }
        thread_.Reset();
        return ended;
    }

    // The request's result as its performer answered it; kXuNoResultInTime when none
    // arrived in time; kXuNoWorker when no worker runs; kXuWorkerOutOfMemory when the
    // request could not be made; kXuRequestFailed when its thread has ended without Stop.
    std::int32_t FireEventAndWait(const T &request)
    {
        CTraceScope scope(rv::trace_text::xu::kFireEventAndWait, 10);
        if (!result_tls_slot.IsValid())
            return rv::xu::kNoWorker;

        CSimpleEvent<T> element;
        element.data = request;
        element.request_id = rv::xu::NextRequestId();
        try {
            element.waiter = std::make_shared<CResultWaiter>();
            if (request.buffer && request.length > 0)
                element.reply = std::make_shared<CReplyStorage>();
        } catch (const std::bad_alloc &) {
            return rv::xu::kNoMemory;
        }
        if (element.reply) {
            element.data.buffer = element.reply->bytes;
            element.data.length = std::min(request.length, kReplyBytes);
        }

        rv::xu::ArmResultSlot(element.request_id);
        const std::int32_t queued = Enqueue(element);
        if (queued != 0) {
            rv::xu::DisarmResultSlot();
            return queued;
        }
        std::int32_t result = 0;
        bool delivered = WaitForResult(element.request_id, &result);
        if (!delivered) {
            // An APC the worker queued before this point runs now; none is queued after.
            element.waiter->StopWaiting();
            SleepEx(0, TRUE);
            delivered = rv::xu::TakeResult(element.request_id, &result);
        }
        rv::xu::DisarmResultSlot();

        if (!delivered) {
            // The request stays queued or in progress; its result, if it comes, is dropped.
            { CTraceScope cancel(rv::trace_text::xu::kCancelPending, 0); }
            if (TraceIsOn())
                scope.Error(rv::trace_text::xu::kAbandoned, rv::xu::kNoResultTraced);
            return rv::xu::kNoResultInTime;
        }
        // The worker fills the reply only for a request that succeeded.
        if (element.reply && result >= 0)
            std::memcpy(request.buffer, element.reply->bytes, static_cast<std::size_t>(element.data.length));
        return result;
    }

    // Queues a request whose result nobody waits for (none is delivered). 0, kXuNoWorker
    // when no worker runs, kXuWorkerOutOfMemory, or kXuRequestFailed when its thread has
    // ended without Stop.
    std::int32_t QueueEvent(const T &request)
    {
        CSimpleEvent<T> element;
        element.data = request;
        element.request_id = rv::xu::NextRequestId();
        return Enqueue(element);
    }

    // True between Stop's start and the next Start: the owner's thread procedures give
    // way instead of waiting for the owner's lock.
    bool StopRequested() const { return stop_requested_.load(); }

    bool IsRunning() EXCLUDES(lock_)
    {
        rv::CAutoLock lock(lock_);
        return static_cast<bool>(thread_);
    }

    // Threads Start gave up on that have not ended yet.
    std::size_t AbandonedThreads() EXCLUDES(lock_)
    {
        rv::CAutoLock lock(lock_);
        ReapAbandonedThreads();
        return abandoned_threads_.size();
    }

    // The thread's start routine; its argument is the launch record Start made.
    static unsigned __stdcall ThreadEntry(void *argument)
    {
        auto *launch = static_cast<rv::xu::CWorkerLaunch *>(argument);
        HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        if (FAILED(com))
            com = CoInitialize(nullptr);
        launch->thread_id.store(GetCurrentThreadId());
        // The message queue exists before anybody may post to it.
        MSG message;
        PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);
        if (launch->Claim()) {
            try {
                static_cast<CRvWorkingThread *>(launch->worker)->Run();
            } catch (...) {
            }
        }
        if (SUCCEEDED(com))
            CoUninitialize();
        launch->Release();
        return 0;
    }

private:
    // The message loop, on the worker thread only.
    void Run()
    {
        CTraceScope scope(rv::trace_text::xu::kWorkerRun, 0);
        if (TraceIsOn())
            scope.WorkerStart();
        SetEvent(start_event_.Get());
        MSG message;
        for (;;) {
            const BOOL got = GetMessageW(&message, nullptr, 0, 0);
            if (got == -1)
                break;
            // Any process of the desktop may post to this thread: only Stop's own quit,
            // which follows its flag, ends the loop.
            if (got == 0) {
                if (stop_requested_.load())
                    break;
                continue;
            }
            DispatchMessageW(&message);
            if (message.message == message_id_)
                Drain();
        }
        for (auto &requester : requesters_)
            requester = CRequester{};
    }

public:
    // For tests, which must know a request of theirs is queued behind others before they
    // go on: the requests queued and not yet taken.
    std::size_t QueuedForTesting() { return fifo_.Size(); }

private:
    // Guards the thread, its id and the threads Start gave up on; Start and Stop hold it
    // while they wait for the thread, so that they run one at a time.
    CSimpleLockObject lock_{rv::LockRank::Worker};

    IXuRequestPerformer *const owner_;
    CRvSimpleFifo<CSimpleEvent<T>> fifo_;
    const UINT message_id_ = rv::xu::kWakeMessage;
    rv::CUniqueHandle start_event_;
    rv::CUniqueHandle thread_ GUARDED_BY(lock_);
    DWORD thread_id_ GUARDED_BY(lock_) = 0;

    std::int32_t Enqueue(CSimpleEvent<T> &element) EXCLUDES(lock_)
    {
        rv::CAutoLock lock(lock_);
        if (!thread_)
            return rv::xu::kNoWorker;
        if (thread_ended_)
            return rv::kXuRequestFailed;
        element.thread_id = GetCurrentThreadId();
        element.thread_serial = rv::xu::RequesterSerial();
        if (!fifo_.Push(element))
            return rv::xu::kNoMemory;
        // A request whose wake-up is not posted is performed at the next one. A thread
        // that is gone (ended from outside) takes no message: that is told at once, and
        // to every request after, rather than after each one's wait.
        for (int attempt = 0; attempt < 100; ++attempt) {
            if (PostThreadMessageW(thread_id_, message_id_, 0, 0))
                break;
            if (WaitForSingleObject(thread_.Get(), 0) == WAIT_OBJECT_0) {
                thread_ended_ = true;
                fifo_.Clear();
                return rv::kXuRequestFailed;
            }
            Sleep(10);
        }
        return 0;
    }

    // Sleeps alertably until request id's result has arrived or the wait has run out.
    // Other APCs may end the sleep early; they are not taken for the result.
    static bool WaitForResult(std::uint32_t id, std::int32_t *result)
    {
        const ULONGLONG deadline = GetTickCount64() + rv::xu::kResultWaitMs;
        for (;;) {
            const ULONGLONG now = GetTickCount64();
            const DWORD remaining = now >= deadline ? 0 : static_cast<DWORD>(deadline - now);
            const DWORD woken = SleepEx(remaining, TRUE);
            if (rv::xu::TakeResult(id, result))
                return true;
            if (woken == 0)
                return false;
        }
    }

    void Drain()
    {
        for (;;) {
            CSimpleEvent<T> element;
            try {
                if (fifo_.Pop(element) != 0)
                    return;
            } catch (...) {
                return;
            }
            try {
                Deliver(element, Perform(element));
            } catch (...) {
                // That request gets no result; its waiter runs out of time.
            }
        }
    }

    std::int32_t Perform(const CSimpleEvent<T> &element)
    {
        switch (element.data.operation) {
        case XuOperation::SensorRead:
        case XuOperation::FlashRead:
            return owner_->XuSensorReadThreadProc(element.data);
        case XuOperation::SensorWrite:
            return owner_->XuSensorWriteThreadProc(element.data);
        default:
            return rv::kXuRequestFailed;
        }
    }

    void Deliver(const CSimpleEvent<T> &element, std::int32_t result)
    {
        if (!element.waiter)
            return;
        element.waiter->DeliverIfWaiting([&] {
            if (const HANDLE requester = RequesterThread(element))
                QueueUserAPC(&ResultApc, requester, rv::xu::ResultParameter(element.request_id, result));
        });
    }

    // The handle of the thread that queued element, opened once per requesting thread. A
    // cached handle is taken only for the same id and serial: the id alone may by now name
    // a newer thread, which must never get an older one's result (and would miss its own).
    HANDLE RequesterThread(const CSimpleEvent<T> &element)
    {
        if (element.thread_serial != 0) {
            for (auto &requester : requesters_) {
                if (requester.handle && requester.id == element.thread_id && requester.serial == element.thread_serial)
                    return requester.handle.Get();
            }
        }
        CRequester &slot = requesters_[next_requester_];
        next_requester_ = (next_requester_ + 1) % kCachedRequesters;
        slot.handle.Reset(OpenThread(MAXIMUM_ALLOWED, FALSE, element.thread_id));
        slot.id = element.thread_id;
        // A thread without a serial is never found again: its handle serves this once.
        slot.serial = element.thread_serial;
        return slot.handle.Get();
    }

    void KeepAbandonedThread(rv::CUniqueHandle straggler) REQUIRES(lock_)
    {
        try {
            abandoned_threads_.push_back(std::move(straggler));
        } catch (...) {
            // Without room to keep it the handle is closed; the thread still ends by itself,
            // as it never claimed its launch.
        }
    }

    void ReapAbandonedThreads() REQUIRES(lock_)
    {
        auto ended = [](rv::CUniqueHandle &h) { return WaitForSingleObject(h.Get(), 0) != WAIT_TIMEOUT; };
        abandoned_threads_.erase(std::remove_if(abandoned_threads_.begin(), abandoned_threads_.end(), ended),
                                abandoned_threads_.end());
    }

    std::atomic<bool> stop_requested_{false};
    // The running thread has ended without Stop.
    bool thread_ended_ GUARDED_BY(lock_) = false;
    std::vector<rv::CUniqueHandle> abandoned_threads_ GUARDED_BY(lock_);

    // The threads results went to lately; touched only by the worker thread.
    struct CRequester {
        DWORD id = 0;
        std::uint32_t serial = 0;
        rv::CUniqueHandle handle;
    };
    static constexpr std::size_t kCachedRequesters = 4;
    CRequester requesters_[kCachedRequesters];
    std::size_t next_requester_ = 0;
};

}  // namespace rv
