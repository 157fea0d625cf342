#pragma once
// CFrameQueue: a camera's frame buffers and the hand-over between the streaming thread
// and the callers, under a lock of its own, so that a delivery never waits for the camera
// lock. The buffers are in one place at a time: free, queued (used, oldest first), or lent
// to a caller; a buffer lent before the set was replaced is retired and freed when it comes
// back.
//
// Waiting: a caller counts itself among the waiters while it sleeps, so a delivery
// signals the frame event only when somebody waits for it. Each waiter holds the wake
// event current when it began to wait. Ending the session (close, the camera leaving the
// registry) sets it for good; a stop or the device's loss sets it and puts a fresh one in
// its place, so every wait of that moment ends at once and a later one waits anew. One
// that wakes late still finds its own event set.
#include <windows.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "camera/frame_buffer_list.h"
#include "camera/frame_sink.h"
#include "common/lock.h"
#include "common/unique_handle.h"
#include "platform/dshow_interfaces.h"

namespace rv {

class CTraceScope;

class CFrameQueue final : public IFrameSink {
public:
    CFrameQueue();
    ~CFrameQueue();
    CFrameQueue(const CFrameQueue &) = delete;
    CFrameQueue &operator=(const CFrameQueue &) = delete;

    // A fresh set of count buffers of size bytes; the queued frames go, lent ones retire.
    // False, with the queue as it was, when the memory cannot be had.
    bool Replace(unsigned int count, std::int32_t size, CTraceScope &scope) EXCLUDES(lock_);
    // Copies a delivered sample into a free buffer, else into the oldest queued one.
    void FrameReceived(const BYTE *data, LONG length) override EXCLUDES(lock_);
    // Lends the oldest queued frame with its length, waiting up to timeout_ms for one;
    // the graph's events (may be null) tell a lost device. kNoFrameYet after the
    // time-out, E_ABORT when the session ended meanwhile, kDeviceLost when the graph
    // reported the device lost, E_FAIL for a queue that hands out nothing (no session,
    // the camera gone, a device lost before).
    // removed, when not null, is set once the system told the reader gone.
    HRESULT Take(CTraceScope &scope, unsigned int timeout_ms, IGraphBuilder *graph, HANDLE removed, void **image,
                 int *length) EXCLUDES(lock_);
    enum class GiveBackResult { Free, Retired, Foreign };
    // Takes back a lent buffer: into the free list when open, else freed.
    GiveBackResult GiveBack(BYTE *buffer, bool open) EXCLUDES(lock_);
    // What callers hold can no longer come back through this camera: it goes to the
    // process-wide orphans.
    void OrphanLent() EXCLUDES(lock_);
    // The camera left the registry: the session ends, what callers hold is orphaned, and
    // nothing is handed out any more.
    void Retire() EXCLUDES(lock_);
    // As the camera goes: the queued and free buffers are freed, the lent ones orphaned,
    // the frame event closed and every waiter woken.
    void Discard() EXCLUDES(lock_);
    // The graph is gone (close, a failed open): no sample of the old size fits any more.
    void ForgetFrameSize() EXCLUDES(lock_);

    // A new session starts at open; false when its event cannot be made.
    bool BeginSession() EXCLUDES(lock_);
    // Wakes every waiter of the current session; they answer -1.
    void EndSession() EXCLUDES(lock_);
    // Wakes every waiter of this moment (they answer -1); the session goes on (a stop).
    void WakeWaiters() EXCLUDES(lock_);
    // The graph reported the device lost: queued frames may still be taken, then every
    // request fails at once until the next session; every waiter of this moment is woken.
    void MarkDeviceLost() EXCLUDES(lock_);
    // The same, told by the system's removal callback, which must take no lock: the
    // waiters learn it from the removal event they wait on.
    void NoteDeviceRemoved() { device_lost_.store(true); }
    bool DeviceLost() const { return device_lost_.load(); }

    // What tests and the benchmark look at.
    std::int32_t FrameSize() EXCLUDES(lock_);
    // Buffers of the current set in the queue (free and queued).
    std::size_t HeldBuffers() EXCLUDES(lock_);
    std::size_t LentBuffers() EXCLUDES(lock_);
    bool HasFrameEvent() const { return static_cast<bool>(frame_event_); }

private:
    class CWaiter;
    HRESULT HandOutLocked(CTraceScope &scope, const char *line, void **image, int *length) REQUIRES(lock_);
    // What a caller finds without waiting: S_OK with a frame, S_FALSE for nothing yet, or
    // a failure.
    HRESULT TryTakeLocked(CTraceScope &scope, const char *line, void **image, int *length) REQUIRES(lock_);
    void EndSessionLocked() REQUIRES(lock_);
    // Sets the current end and puts fresh in its place (none: the session ends).
    void WakeWaitersLocked(std::shared_ptr<rv::CUniqueHandle> fresh) REQUIRES(lock_);
    void OrphanLentLocked() REQUIRES(lock_);

    CSimpleLockObject lock_{rv::LockRank::FrameQueue};
    CFrameBufferList used_list_ GUARDED_BY(lock_);  // the lists own the buffers they hold
    CFrameBufferList free_list_ GUARDED_BY(lock_);
    // Buffers with the caller, so a give-back takes only what was handed out: those of the
    // current set, and those handed out before a later Replace (freed when they come back).
    std::vector<BYTE *> lent_list_ GUARDED_BY(lock_);
    std::vector<BYTE *> retired_list_ GUARDED_BY(lock_);
    std::int32_t frame_size_ GUARDED_BY(lock_) = 0;
    // Made with the queue and closed with it; waited on without the lock.
    const rv::CUniqueHandle frame_event_;
    // Set by a lost graph or the system's removal callback, which takes no lock.
    std::atomic<bool> device_lost_{false};
    bool retired_ GUARDED_BY(lock_) = false;
    int waiters_ GUARDED_BY(lock_) = 0;
    std::shared_ptr<rv::CUniqueHandle> session_end_ GUARDED_BY(lock_);
};

}  // namespace rv
