#pragma once
// The one order in which the library's locks may be taken: a thread holding a lock takes
// only locks of a higher rank. A thread never waits for a lock of a rank at or below one
// it holds, so no two threads can wait on each other through these locks.
//
// Builds other than Release check the order on every acquisition: each thread keeps the
// locks it holds, and taking a lock against the order calls the violation handler, which
// by default reports the two locks and aborts the process. Entering a lock the thread
// already holds is reported the same way, unless the lock was made recursive; a
// successful TryLock, which cannot wait, is never reported.
#include <cstdint>

namespace rv {

enum class LockRank : std::uint8_t {
    Unranked = 0,  // a lock outside the library's order (test fixtures); never checked
    Init,          // g_initLock
    Registry,      // the process-wide camera registry
    FreshRegistry, // the map an enumeration builds, merged under the registry lock
    GraphControl,  // a camera's changes of its graph's state, connections and callback
    GrabberSink,   // shared while the streaming thread delivers a sample, exclusive to detach
    Camera,
    FrameQueue,    // a camera's buffers and waiters; the streaming thread takes it alone
    XuChannel,     // a camera's extension-unit channel
    Worker,        // the channel's worker thread object
    Fifo,          // the worker's request queue
    // Leaves: taken under any of the above, and nothing is taken under them.
    OrphanFrames,
    ParkedRequests,  // cancelled transfers the device has not completed
    ResultWaiter,    // whether a request's caller still waits; the worker queues its APC under it
    Trace,
};

const char *LockRankName(LockRank rank);

namespace lock_order {

// Called with the rank being taken and the highest rank the thread already holds.
using ViolationHandler = void (*)(LockRank taking, LockRank holding);

// Installs handler (null: the default, which aborts) and returns the previous one.
ViolationHandler SetViolationHandler(ViolationHandler handler);

#ifdef RVUVC_LOCK_ORDER_CHECK
inline constexpr bool kChecked = true;
// Before a blocking acquisition of lock (identified by its address); recursive when the
// lock may be entered again by the thread that holds it.
void BeforeAcquire(LockRank rank, const void *lock, bool recursive);
// After any successful acquisition, blocking or not.
void Acquired(LockRank rank, const void *lock);
void Released(LockRank rank, const void *lock);
// At unload, when no thread takes a lock of the library any more: every thread's record goes.
void ForgetAllThreads();
#else
inline constexpr bool kChecked = false;
inline void BeforeAcquire(LockRank, const void *, bool) {}
inline void Acquired(LockRank, const void *) {}
inline void Released(LockRank, const void *) {}
inline void ForgetAllThreads() {}
#endif

}  // namespace lock_order
}  // namespace rv
