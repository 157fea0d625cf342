// The lock-order check: what each thread holds, and what happens when the order breaks.
#include "common/lock_order.h"

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace rv {

const char *LockRankName(LockRank rank)
{
    switch (rank) {
    case LockRank::Unranked: return "unranked";
    case LockRank::Init: return "init";
    case LockRank::Registry: return "registry";
    case LockRank::FreshRegistry: return "fresh registry";
    case LockRank::GraphControl: return "graph control";
    case LockRank::GrabberSink: return "grabber sink";
    case LockRank::Camera: return "camera";
    case LockRank::FrameQueue: return "frame queue";
    case LockRank::XuChannel: return "extension-unit channel";
    case LockRank::Worker: return "worker";
    case LockRank::Fifo: return "request queue";
    case LockRank::OrphanFrames: return "orphan frames";
    case LockRank::ParkedRequests: return "parked requests";
    case LockRank::ResultWaiter: return "result waiter";
    case LockRank::Trace: return "trace";
    }
    return "?";
}

namespace lock_order {

namespace {

void AbortOnViolation(LockRank taking, LockRank holding)
{
    char line[160];
    std::snprintf(line, sizeof line, "rvuvc: lock order violated: taking the %s lock while holding the %s lock\n",
                  LockRankName(taking), LockRankName(holding));
    OutputDebugStringA(line);
    std::fputs(line, stderr);
    std::fflush(stderr);
    std::abort();
}

std::atomic<ViolationHandler> g_violationHandler{nullptr};

}  // namespace

ViolationHandler SetViolationHandler(ViolationHandler handler)
{
    return g_violationHandler.exchange(handler);
}

#ifdef RVUVC_LOCK_ORDER_CHECK

namespace {

// Deeper nesting than this does not occur in the library; what lies beyond is not
// tracked, which can only hide a violation, never report a false one.
constexpr int kMaxHeld = 16;

struct CHeldLock {
    LockRank rank;
    const void *lock;
};

struct CHeldLocks {
    CHeldLock entries[kMaxHeld];
    int count;
    int untracked;
};

// Each thread's held locks are a block of its own behind a fiber-local slot, freed when the
// thread ends and, for the threads still running, when the library unloads. A thread_local
// would live in the C++ runtime's emulated thread storage, whose key, lock and blocks the
// runtime frees only as threads end: every unload left them behind.
constexpr DWORD kNoSlot = FLS_OUT_OF_INDEXES;
std::atomic<DWORD> g_heldSlot{kNoSlot};

void WINAPI FreeHeldLocks(void *block)
{
    if (block)
        HeapFree(GetProcessHeap(), 0, block);
}

DWORD HeldSlot()
{
    DWORD slot = g_heldSlot.load(std::memory_order_acquire);
    if (slot != kNoSlot)
        return slot;
    const DWORD mine = FlsAlloc(FreeHeldLocks);
    if (mine == kNoSlot)
        return kNoSlot;
    if (g_heldSlot.compare_exchange_strong(slot, mine, std::memory_order_acq_rel))
        return mine;
    FlsFree(mine);  // another thread's slot came first
    return slot;
}

// This thread's block, made on its first lock; null when there is no room for one, and
// then nothing is tracked, which can only hide a violation.
CHeldLocks *Held()
{
    const DWORD slot = HeldSlot();
    if (slot == kNoSlot)
        return nullptr;
    auto *held = static_cast<CHeldLocks *>(FlsGetValue(slot));
    if (held)
        return held;
    held = static_cast<CHeldLocks *>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(CHeldLocks)));
    if (held && !FlsSetValue(slot, held)) {
        HeapFree(GetProcessHeap(), 0, held);
        held = nullptr;
    }
    return held;
}

bool Holds(const CHeldLocks &held, const void *lock)
{
    for (int i = 0; i < held.count; ++i) {
        if (held.entries[i].lock == lock)
            return true;
    }
    return false;
}

LockRank HighestHeld(const CHeldLocks &held)
{
    LockRank highest = LockRank::Unranked;
    for (int i = 0; i < held.count; ++i) {
        if (held.entries[i].rank > highest)
            highest = held.entries[i].rank;
    }
    return highest;
}

}  // namespace

void BeforeAcquire(LockRank rank, const void *lock, bool recursive)
{
    if (rank == LockRank::Unranked)
        return;
    const CHeldLocks *held = Held();
    if (!held)
        return;
    ViolationHandler handler = g_violationHandler.load();
    if (Holds(*held, lock)) {
        // A second entry of a lock that is not recursive is a double lock: of a critical
        // section it hides a caller that did not know it held the lock, of a slim lock it
        // is a wait for itself.
        if (!recursive)
            (handler ? handler : AbortOnViolation)(rank, rank);
        return;
    }
    const LockRank highest = HighestHeld(*held);
    if (highest >= rank)
        (handler ? handler : AbortOnViolation)(rank, highest);
}

void Acquired(LockRank rank, const void *lock)
{
    if (rank == LockRank::Unranked)
        return;
    CHeldLocks *held = Held();
    if (!held)
        return;
    if (held->count == kMaxHeld) {
        ++held->untracked;
        return;
    }
    held->entries[held->count++] = CHeldLock{rank, lock};
}

void Released(LockRank rank, const void *lock)
{
    if (rank == LockRank::Unranked)
        return;
    CHeldLocks *held = Held();
    if (!held)
        return;
    // Locks may be let go in any order: the latest entry of this lock goes.
    for (int i = held->count - 1; i >= 0; --i) {
        if (held->entries[i].lock == lock) {
            for (int j = i; j + 1 < held->count; ++j)
                held->entries[j] = held->entries[j + 1];
            --held->count;
            return;
        }
    }
    if (held->untracked > 0)
        --held->untracked;
}

void ForgetAllThreads()
{
    const DWORD slot = g_heldSlot.exchange(kNoSlot);
    if (slot != kNoSlot)
        FlsFree(slot);  // frees every thread's block through the callback
}

#endif

}  // namespace lock_order
}  // namespace rv
