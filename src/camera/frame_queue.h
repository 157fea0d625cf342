#pragma once
// CFrameQueue: a camera's frame buffers and the hand-over between the streaming thread
// and the callers. The buffers are in one place at a time: free, queued (used, oldest
// first), or lent to a caller; a buffer lent before the set was replaced is retired and
// freed when it comes back. Every member is guarded by the camera lock: each method
// expects the caller to hold it, and a caller that waits for a frame lets go of it first.
//
// Waiting: a caller counts itself among the waiters while it sleeps, so a delivery
// signals the frame event only when somebody waits for it. Each waiter holds the wake
// event current when it began to wait. Ending the session (close, the camera leaving the
// registry) sets it for good; a stop or the device's loss sets it and puts a fresh one in
// its place, so every wait of that moment ends at once and a later one waits anew. One
// that wakes late still finds its own event set.
#include <windows.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "camera/frame_buffer_list.h"
#include "common/unique_handle.h"

class CTraceScope;

class CFrameQueue {
public:
    CFrameQueue();
    ~CFrameQueue();
    CFrameQueue(const CFrameQueue &) = delete;
    CFrameQueue &operator=(const CFrameQueue &) = delete;

    // A fresh set of count buffers of size bytes; the queued frames go, lent ones retire.
    // False, with the queue as it was, when the memory cannot be had.
    bool Replace(unsigned int count, std::int32_t size, CTraceScope &scope);
    // Copies a delivered sample into a free buffer, else into the oldest queued one.
    void Deliver(const BYTE *data, LONG length, CTraceScope &scope);
    bool HasFrame() const { return !used_list.empty(); }
    // Lends the oldest queued frame; its length.
    int HandOut(CTraceScope &scope, const char *line, void **image);
    enum class GiveBackResult { Free, Retired, Foreign };
    // Takes back a lent buffer: into the free list when open, else freed.
    GiveBackResult GiveBack(BYTE *buffer, bool open);
    // What callers hold can no longer come back through this camera: it goes to the
    // process-wide orphans.
    void OrphanLent();
    // As the camera goes: the queued and free buffers are freed, the lent ones orphaned,
    // the frame event closed and every waiter woken.
    void Discard();

    // A new session starts at open; false when its event cannot be made.
    bool BeginSession();
    // Wakes every waiter of the current session; they answer -1.
    void EndSession();
    // Wakes every waiter of this moment (they answer -1); the session goes on.
    void WakeWaiters();
    // The current session's end event, shared with a waiter for as long as it waits.
    std::shared_ptr<rv::UniqueHandle> SessionEnd() const { return session_end_; }
    void AddWaiter() { ++waiters_; }
    void RemoveWaiter() { --waiters_; }

    FrameBufferList used_list;  // the lists own the buffers they hold
    FrameBufferList free_list;
    // Buffers with the caller, so a give-back takes only what was handed out: those of the
    // current set, and those handed out before a later Replace (freed when they come back).
    std::vector<BYTE *> lent_list;
    std::vector<BYTE *> retired_list;
    std::int32_t frame_size = 0;
    rv::UniqueHandle frame_event;
    // Set once the graph reported the device lost: queued frames may still be taken, then
    // every request fails at once until the next session.
    bool device_lost = false;

private:
    int waiters_ = 0;
    std::shared_ptr<rv::UniqueHandle> session_end_;
};
