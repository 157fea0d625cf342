#pragma once
// The one order in which the library's locks may be taken: a thread holding a lock takes
// only locks of a higher rank. A thread never waits for a lock of a rank at or below one
// it holds, so no two threads can wait on each other through these locks.
//
// Builds other than Release check the order on every acquisition: each thread keeps the
// locks it holds, and taking a lock against the order calls the violation handler, which
// by default reports the two locks and aborts the process. A recursive entry of a lock
// the thread already holds is always allowed; so is a successful TryLock, which cannot
// wait.
#include <cstdint>

namespace rv {

enum class LockRank : std::uint8_t {
    Unranked = 0,  // a lock outside the library's order (test fixtures); never checked
    Init,          // g_initLock
    Registry,      // the process-wide camera registry
    FreshRegistry, // the map an enumeration builds, merged under the registry lock
    GraphControl,  // a camera's changes of its graph's state, connections and callback
    Camera,
    XuChannel,     // a camera's extension-unit channel
    Worker,        // the channel's worker thread object
    Fifo,          // the worker's request queue
    // Leaves: taken under any of the above, and nothing is taken under them.
    OrphanFrames,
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
// Before a blocking acquisition of lock (identified by its address).
void BeforeAcquire(LockRank rank, const void *lock);
// After any successful acquisition, blocking or not.
void Acquired(LockRank rank, const void *lock);
void Released(LockRank rank, const void *lock);
// At unload, when no thread takes a lock of the library any more: every thread's record goes.
void ForgetAllThreads();
#else
inline constexpr bool kChecked = false;
inline void BeforeAcquire(LockRank, const void *) {}
inline void Acquired(LockRank, const void *) {}
inline void Released(LockRank, const void *) {}
inline void ForgetAllThreads() {}
#endif

}  // namespace lock_order
}  // namespace rv
