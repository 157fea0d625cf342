// The frame queue: buffer sets, delivery, hand-out and give-back, and the waiters' session.
#include "camera/frame_queue.h"

#include <algorithm>
#include <cstring>
#include <new>

#include <psapi.h>

#include "camera/orphan_frames.h"
#include "trace/trace.h"

namespace {

void FreeAll(FrameBufferList &list)
{
    while (!list.empty()) {
        delete[] list.front();
        list.pop_front();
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

}  // namespace

CFrameQueue::CFrameQueue() : frame_event(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}

CFrameQueue::~CFrameQueue() { Discard(); }

void CFrameQueue::Discard()
{
    FreeAll(used_list);
    FreeAll(free_list);
    frame_event.Reset();
    // Buffers a caller still holds are its own until it gives them back.
    OrphanLent();
    EndSession();
}

bool CFrameQueue::Replace(unsigned int count, std::int32_t size, CTraceScope &scope)
{
    // The new set is made whole before the old one goes, so a failure leaves the queue as
    // it was.
    FrameBufferList fresh;
    std::vector<BYTE *> fresh_lent;
    try {
        if (!MemoryCouldHold(count, size))
            throw std::bad_alloc();
        fresh.reserve(count);
        FrameBufferList fresh_used;
        fresh_used.reserve(count);
        fresh_lent.reserve(count);
        retired_list.reserve(retired_list.size() + lent_list.size());
        for (unsigned int i = 0; i < count; ++i)
            fresh.push_back(new BYTE[static_cast<std::size_t>(size)]);
        used_list.swap(fresh_used);  // the old queue, now in fresh_used, is freed below
        FreeAll(fresh_used);
    } catch (const std::bad_alloc &) {
        FreeAll(fresh);
        scope.Error("camera::StartCapture(): can't allocate buffers", E_OUTOFMEMORY);
        return false;
    }
    FreeAll(free_list);
    free_list.swap(fresh);
    // Buffers the caller still holds belong to the old set: they are freed when they come
    // back instead of joining the new one.
    retired_list.insert(retired_list.end(), lent_list.begin(), lent_list.end());
    lent_list.swap(fresh_lent);
    frame_size = size;
    return true;
}

void CFrameQueue::Deliver(const BYTE *data, LONG length, CTraceScope &scope)
{
    // Every buffer in the lists holds frame_size bytes (Close only lowers it), so a sample
    // that passes this test fits whichever buffer it lands in. A shorter one is not a frame
    // of this size either: queued, it would be handed out as frame_size bytes whose tail is
    // an earlier frame's (the device's format no longer matching, after a reopen, or a cut
    // sample).
    if (length != frame_size) {
        scope.Message("expected buffer size: %d, received buffer size: %d", frame_size, static_cast<int>(length));
        scope.Error("camera::AddBuffer(): buffer size does not match", -1);
        return;
    }
    BYTE *buffer = nullptr;
    if (!free_list.empty()) {
        buffer = free_list.front();
        free_list.pop_front();
        scope.Message("got buffer, prev-count: %d", 0);
    } else {
        scope.Message("no free space, remove the oldest buffer");
        if (used_list.empty()) {
            scope.Message("no buffer in used_list neither");
            return;
        }
        buffer = used_list.front();
        used_list.pop_front();
    }
    std::memcpy(buffer, data, static_cast<std::size_t>(length));
    used_list.push_back(buffer);
    scope.Message("inserted buffer: 0x%x", static_cast<unsigned>(TraceIdOf(buffer)));
    // Under Wine every signal is a round trip to the server: only a waiter needs one.
    if (waiters_ > 0)
        SetEvent(frame_event.Get());
}

int CFrameQueue::HandOut(CTraceScope &scope, const char *line, void **image)
{
    BYTE *buffer = used_list.front();
    lent_list.push_back(buffer);  // room was made for the whole set by Replace
    used_list.pop_front();
    *image = buffer;
    scope.Message(line, TraceIdAsPointer(buffer), frame_size);
    return frame_size;
}

CFrameQueue::GiveBackResult CFrameQueue::GiveBack(BYTE *buffer, bool open)
{
    if (RemoveBuffer(lent_list, buffer)) {
        if (!open) {
            delete[] buffer;
            return GiveBackResult::Free;
        }
        try {
            free_list.push_back(buffer);
        } catch (const std::bad_alloc &) {
            delete[] buffer;  // cannot happen while the set fits its lists; never lose it
        }
        return GiveBackResult::Free;
    }
    if (RemoveBuffer(retired_list, buffer)) {
        delete[] buffer;
        return GiveBackResult::Retired;
    }
    return GiveBackResult::Foreign;
}

void CFrameQueue::OrphanLent()
{
    g_orphanFrames.Adopt(lent_list);
    g_orphanFrames.Adopt(retired_list);
}

bool CFrameQueue::BeginSession()
{
    device_lost = false;
    std::shared_ptr<rv::UniqueHandle> end;
    try {
        end = std::make_shared<rv::UniqueHandle>(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    } catch (const std::bad_alloc &) {
        return false;
    }
    if (!*end)
        return false;
    EndSession();
    session_end_ = std::move(end);
    return true;
}

void CFrameQueue::WakeWaiters()
{
    if (!session_end_)
        return;
    std::shared_ptr<rv::UniqueHandle> fresh;
    try {
        fresh = std::make_shared<rv::UniqueHandle>(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    } catch (const std::bad_alloc &) {
    }
    SetEvent(session_end_->Get());
    // Without a fresh event the session ends here: a later wait answers -1 at once rather
    // than sleep on an event already set.
    session_end_ = fresh && *fresh ? std::move(fresh) : nullptr;
}

void CFrameQueue::EndSession()
{
    if (session_end_)
        SetEvent(session_end_->Get());
    session_end_.reset();
}
