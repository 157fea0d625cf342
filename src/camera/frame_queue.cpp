// The frame queue: buffer sets, delivery, hand-out and give-back, and the waiters' session.
#include "camera/frame_queue.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <optional>

#include <psapi.h>

#include "camera/orphan_frames.h"
#include "common/com_ptr.h"
#include "common/hresult.h"
#include "trace/trace.h"
#include "trace/trace_texts.h"

namespace rv {

namespace {

void FreeAll(CFrameBufferList &list)
{
    while (!list.Empty()) {
        delete[] list.Front();
        list.PopFront();
    }
}

bool RemoveBuffer(std::vector<BYTE *> &list, BYTE *buffer)
{
    auto found = std::find(list.begin(), list.end(), buffer);
    if (found == list.end())
        return false;
    *found = list.back();
    list.pop_back();
    return true;
}

// Whether the commit charge can take the buffers at all: a request far beyond it is
// refused at once instead of being allocated buffer by buffer until the machine pages.
// The figures are asked of the system afresh: Wine's GlobalMemoryStatusEx answers from a
// cache it fills once a second, and a thread that asks while another is filling it gets
// all zeros (with success), so two cameras starting at once saw a machine without memory.
bool MemoryCouldHold(unsigned int count, std::int32_t size)
{
    PERFORMANCE_INFORMATION performance = {};
    if (!GetPerformanceInfo(&performance, sizeof performance) || performance.CommitLimit < performance.CommitTotal)
        return true;
    const unsigned long long available = static_cast<unsigned long long>(performance.CommitLimit - performance.CommitTotal) *
                                         performance.PageSize;
    // Each buffer also costs its heap header and a slot in each of three lists.
    const unsigned long long each = static_cast<unsigned long long>(size) + 16 + 3 * sizeof(BYTE *);
    return static_cast<unsigned long long>(count) <= available / each;
}

constexpr int kDeviceLostTraceCode = -6;
// The code a wait that ran out has always carried in the trace.
constexpr int kNoFrameTraceCode = -static_cast<int>(ERROR_TIMEOUT);

}  // namespace

// A caller counted among the waiters for as long as it sleeps; it leaves the count under
// the lock, whichever way the wait ends.
class CFrameQueue::CWaiter {
public:
    explicit CWaiter(CFrameQueue &queue) REQUIRES(queue.lock_) : queue_(queue) { ++queue_.waiters_; }
    ~CWaiter()
    {
        rv::CAutoLock lock(queue_.lock_);
        --queue_.waiters_;
    }
    CWaiter(const CWaiter &) = delete;
    CWaiter &operator=(const CWaiter &) = delete;

private:
    CFrameQueue &queue_;
};

CFrameQueue::CFrameQueue() : frame_event_(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}

CFrameQueue::~CFrameQueue() { Discard(); }

void CFrameQueue::Discard()
{
    rv::CAutoLock lock(lock_);
    FreeAll(used_list_);
    FreeAll(free_list_);
    // Buffers a caller still holds are its own until it gives them back.
    OrphanLentLocked();
    EndSessionLocked();
}

bool CFrameQueue::Replace(unsigned int count, std::int32_t size, CTraceScope &scope)
{
    rv::CAutoLock lock(lock_);
    // The new set is made whole before the old one goes, so a failure leaves the queue as
    // it was.
    CFrameBufferList fresh;
    std::vector<BYTE *> fresh_lent;
    try {
        if (!MemoryCouldHold(count, size))
            throw std::bad_alloc();
        fresh.Reserve(count);
        CFrameBufferList fresh_used;
        fresh_used.Reserve(count);
        fresh_lent.reserve(count);
        retired_list_.reserve(retired_list_.size() + lent_list_.size());
        for (unsigned int i = 0; i < count; ++i)
            fresh.PushBack(new BYTE[static_cast<std::size_t>(size)]);
        used_list_.Swap(fresh_used);  // the old queue, now in fresh_used, is freed below
        FreeAll(fresh_used);
    } catch (const std::bad_alloc &) {
        FreeAll(fresh);
        scope.Error(rv::trace_text::capture::kCannotAllocate, E_OUTOFMEMORY);
        return false;
    }
    FreeAll(free_list_);
    free_list_.Swap(fresh);
    // Buffers the caller still holds belong to the old set: they are freed when they come
    // back instead of joining the new one.
    retired_list_.insert(retired_list_.end(), lent_list_.begin(), lent_list_.end());
    lent_list_.swap(fresh_lent);
    frame_size_ = size;
    scope.Message(rv::trace_text::capture::kBuffersReady, count, static_cast<int>(free_list_.Size()),
                  static_cast<int>(used_list_.Size()));
    return true;
}

void CFrameQueue::FrameReceived(const BYTE *data, LONG length)
{
    CTraceScope scope(rv::trace_text::capture::kAddBuffer, 20);
    if (!data)
        return;
    rv::CAutoLock lock(lock_);
    // Every buffer in the lists holds frame_size_ bytes (Close only lowers it), so a sample
    // that passes this test fits whichever buffer it lands in. A shorter one is not a frame
    // of this size either: queued, it would be handed out as frame_size_ bytes whose tail is
    // an earlier frame's (the device's format no longer matching, after a reopen, or a cut
    // sample).
    if (length != frame_size_) {
        scope.Message(rv::trace_text::capture::kSizeMismatch, frame_size_, static_cast<int>(length));
        scope.Error(rv::trace_text::capture::kSizeMismatchError, -1);
        return;
    }
    BYTE *buffer = nullptr;
    if (!free_list_.Empty()) {
        buffer = free_list_.Front();
        free_list_.PopFront();
        scope.Message(rv::trace_text::capture::kGotBuffer, 0);
    } else {
        scope.Message(rv::trace_text::capture::kDropOldest);
        if (used_list_.Empty()) {
            scope.Message(rv::trace_text::capture::kNothingToDrop);
            return;
        }
        buffer = used_list_.Front();
        used_list_.PopFront();
    }
    std::memcpy(buffer, data, static_cast<std::size_t>(length));
    used_list_.PushBack(buffer);
    scope.Message(rv::trace_text::capture::kInserted, static_cast<unsigned>(TraceIdOf(buffer)));
    // Under Wine every signal is a round trip to the server: only a waiter needs one.
    if (waiters_ > 0)
        SetEvent(frame_event_.Get());
}

HRESULT CFrameQueue::HandOutLocked(CTraceScope &scope, const char *line, void **image, int *length)
{
    if (retired_) {
        scope.Message(rv::trace_text::capture::kLeftRegistry);
        return E_FAIL;
    }
    BYTE *buffer = used_list_.Front();
    lent_list_.push_back(buffer);  // room was made for the whole set by Replace
    used_list_.PopFront();
    *image = buffer;
    *length = frame_size_;
    scope.Message(line, TraceIdAsPointer(buffer), frame_size_);
    return S_OK;
}

HRESULT CFrameQueue::TryTakeLocked(CTraceScope &scope, const char *line, void **image, int *length)
{
    if (!used_list_.Empty())
        return frame_size_ == 0 ? E_FAIL : HandOutLocked(scope, line, image, length);
    return device_lost_ ? E_FAIL : S_FALSE;
}

HRESULT CFrameQueue::Take(CTraceScope &scope, unsigned int timeout_ms, IGraphBuilder *graph, HANDLE removed,
                          void **image, int *length)
{
    {
        rv::CAutoLock lock(lock_);
        if (!used_list_.Empty() || device_lost_) {
            if (used_list_.Empty())
                scope.Message(rv::trace_text::capture::kDeviceLost);
            return TryTakeLocked(scope, rv::trace_text::capture::kHandedOutWaiting, image, length);
        }
    }

    rv::CComPtr<IMediaEvent> events;
    if (graph)
        graph->QueryInterface(IID_IMediaEvent, events.PutVoid());
    OAEVENT graph_event = 0;
    if (events)
        events->GetEventHandle(&graph_event);

    std::shared_ptr<rv::CUniqueHandle> session_end;
    std::optional<CWaiter> waiter;
    {
        // A frame delivered since the caller looked signals nobody, as nobody waited yet:
        // the queue is looked at again in the same hold of the lock that counts the waiter.
        rv::CAutoLock lock(lock_);
        session_end = session_end_;
        if (!session_end)
            return E_FAIL;  // closed meanwhile
        const HRESULT found = TryTakeLocked(scope, rv::trace_text::capture::kHandedOutWaiting, image, length);
        if (found != S_FALSE)
            return found;
        waiter.emplace(*this);
    }

    // The frame, the end of this wait's moment, the reader's removal, then the graph's
    // events; the last two only where there is a handle to wait on.
    HANDLE handles[4] = {frame_event_.Get(), session_end->Get()};
    DWORD count = 2;
    const DWORD removed_index = removed ? count : MAXDWORD;
    if (removed)
        handles[count++] = removed;
    const DWORD graph_index = graph_event ? count : MAXDWORD;
    if (graph_event)
        handles[count++] = reinterpret_cast<HANDLE>(graph_event);
    const ULONGLONG deadline = timeout_ms == INFINITE ? 0 : GetTickCount64() + timeout_ms;
    for (;;) {
        DWORD wait_ms = INFINITE;
        if (timeout_ms != INFINITE) {
            const ULONGLONG now = GetTickCount64();
            wait_ms = now >= deadline ? 0 : static_cast<DWORD>(deadline - now);
        }
        const DWORD waited = WaitForMultipleObjects(count, handles, FALSE, wait_ms);
        if (waited == WAIT_TIMEOUT) {
            scope.Error(rv::trace_text::capture::kNoBufferAvailable, kNoFrameTraceCode);
            return rv::kNoFrameYet;
        }
        if (waited == WAIT_OBJECT_0) {
            rv::CAutoLock lock(lock_);
            if (used_list_.Empty())
                continue;  // another caller took it, or a signal left over
            if (frame_size_ == 0) {
                scope.Message(rv::trace_text::capture::kEmptyBuffer);
                return E_FAIL;
            }
            return HandOutLocked(scope, rv::trace_text::capture::kHandedOutArrived, image, length);
        }
        if (waited == WAIT_OBJECT_0 + removed_index) {
            scope.Error(rv::trace_text::capture::kGetImageDeviceLost, kDeviceLostTraceCode);
            return E_FAIL;
        }
        if (waited == WAIT_OBJECT_0 + 1) {
            // A stop puts a fresh end in place of the one it set; a close or the camera's
            // leaving the registry leaves none.
            rv::CAutoLock lock(lock_);
            scope.Message(device_lost_.load() ? rv::trace_text::capture::kDeviceLost
                          : session_end_      ? rv::trace_text::capture::kStoppedWhileWaiting
                                              : rv::trace_text::capture::kClosedWhileWaiting);
            return E_ABORT;
        }
        if (waited == WAIT_OBJECT_0 + graph_index) {
            long code = 0;
            LONG_PTR param1 = 0, param2 = 0;
            if (SUCCEEDED(events->GetEvent(&code, &param1, &param2, 0))) {
                events->FreeEventParams(code, param1, param2);
                if (code == EC_DEVICE_LOST) {
                    scope.Error(rv::trace_text::capture::kGetImageDeviceLost, kDeviceLostTraceCode);
                    MarkDeviceLost();
                    return rv::kDeviceLost;
                }
            }
            continue;
        }
        scope.Message(rv::trace_text::capture::kWaitFailed, static_cast<int>(waited));
        return E_FAIL;
    }
}

CFrameQueue::GiveBackResult CFrameQueue::GiveBack(BYTE *buffer, bool open)
{
    rv::CAutoLock lock(lock_);
    if (RemoveBuffer(lent_list_, buffer)) {
        if (!open) {
            delete[] buffer;
            return GiveBackResult::Free;
        }
        try {
            free_list_.PushBack(buffer);
        } catch (const std::bad_alloc &) {
            delete[] buffer;  // cannot happen while the set fits its lists; never lose it
        }
        return GiveBackResult::Free;
    }
    if (RemoveBuffer(retired_list_, buffer)) {
        delete[] buffer;
        return GiveBackResult::Retired;
    }
    return GiveBackResult::Foreign;
}

void CFrameQueue::OrphanLent()
{
    rv::CAutoLock lock(lock_);
    OrphanLentLocked();
}

void CFrameQueue::OrphanLentLocked()
{
    g_orphanFrames.Adopt(lent_list_);
    g_orphanFrames.Adopt(retired_list_);
}

void CFrameQueue::Retire()
{
    rv::CAutoLock lock(lock_);
    retired_ = true;
    EndSessionLocked();
    OrphanLentLocked();
}

void CFrameQueue::ForgetFrameSize()
{
    rv::CAutoLock lock(lock_);
    frame_size_ = 0;
}

bool CFrameQueue::BeginSession()
{
    std::shared_ptr<rv::CUniqueHandle> end;
    try {
        end = std::make_shared<rv::CUniqueHandle>(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    } catch (const std::bad_alloc &) {
        return false;
    }
    rv::CAutoLock lock(lock_);
    device_lost_.store(false);
    if (!*end)
        return false;
    EndSessionLocked();
    session_end_ = std::move(end);
    return true;
}

void CFrameQueue::WakeWaiters()
{
    std::shared_ptr<rv::CUniqueHandle> fresh;
    try {
        fresh = std::make_shared<rv::CUniqueHandle>(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    } catch (const std::bad_alloc &) {
    }
    rv::CAutoLock lock(lock_);
    WakeWaitersLocked(std::move(fresh));
}

void CFrameQueue::WakeWaitersLocked(std::shared_ptr<rv::CUniqueHandle> fresh)
{
    if (!session_end_)
        return;
    SetEvent(session_end_->Get());
    // Without a fresh event the session ends here: a later wait answers -1 at once rather
    // than sleep on an event already set.
    session_end_ = fresh && *fresh ? std::move(fresh) : nullptr;
}

void CFrameQueue::EndSession()
{
    rv::CAutoLock lock(lock_);
    EndSessionLocked();
}

void CFrameQueue::EndSessionLocked()
{
    if (session_end_)
        SetEvent(session_end_->Get());
    session_end_.reset();
}

void CFrameQueue::MarkDeviceLost()
{
    device_lost_.store(true);
    // The other callers waiting for a frame learn it at once too.
    WakeWaiters();
}

std::int32_t CFrameQueue::FrameSize()
{
    rv::CAutoLock lock(lock_);
    return frame_size_;
}

std::size_t CFrameQueue::HeldBuffers()
{
    rv::CAutoLock lock(lock_);
    return free_list_.Size() + used_list_.Size();
}

std::size_t CFrameQueue::LentBuffers()
{
    rv::CAutoLock lock(lock_);
    return lent_list_.size();
}

}  // namespace rv
