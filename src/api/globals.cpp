// Every static object of the library lives in this one translation unit, so their order
// of construction is the order written here and their destruction the reverse: the
// result slot outlives the registry, whose destruction releases every camera still held,
// and so do the orphaned frames those cameras leave behind and the cancelled requests
// their extension units have not completed.
#include "api/globals.h"

#include "api/calls_in_flight.h"
#include "camera/orphan_frames.h"
#include "common/lock_order.h"
#include "common/process_end.h"
#include "common/runtime_pool.h"
#include "xu/parked_requests.h"
#include "xu/result_slot.h"

namespace {

// What the library keeps for as long as it is loaded, given back at unload so that loading
// it again starts from nothing: each thread's record of the locks it holds, and the C++
// runtime's emergency pool. Constructed before every other static object of the library,
// this one is destroyed after all of them, when no lock is taken and nothing thrown any more.
struct CLoadLifetimeRelease {
    CLoadLifetimeRelease() = default;
    ~CLoadLifetimeRelease()
    {
        if (rv::ProcessIsEnding())
            return;
        rv::lock_order::ForgetAllThreads();
        rv::FreeRuntimePool();
    }
};
__attribute__((init_priority(101))) CLoadLifetimeRelease load_lifetime_release;

}  // namespace

CResultTlsSlot result_tls_slot;
CResultTlsSlot requester_tls_slot;
CSimpleLockObject g_initLock(rv::LockRank::Init);
LONG g_initCount = 0;
COrphanFrames g_orphanFrames;
CParkedRequests g_parkedRequests;
CRvCameraMap g_cameraMap(CRvCameraMap::Kind::Registry);

namespace {

// Destroyed first at unload: before the registry goes, the calls still running on its
// cameras (a thread waiting for a frame) are ended and given time to leave the library.
// A call that does not leave in time is left to run into code that is gone; only a host
// that unloads the library under its own running calls gets there.
constexpr DWORD kCallsLeaveMs = 5000;

struct CUnloadGate {
    CUnloadGate() = default;
    ~CUnloadGate()
    {
        if (!rv::ProcessIsEnding())
            rv::EndCallsInFlight(kCallsLeaveMs);
    }
} unload_gate;

}  // namespace
