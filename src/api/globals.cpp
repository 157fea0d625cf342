// The export layer's static objects. Their places in the library's order of construction
// and destruction, among those of the lower folders, are in common/static_order.h.
#include "api/globals.h"

#include "api/calls_in_flight.h"
#include "common/lock_order.h"
#include "common/process_end.h"
#include "common/runtime_pool.h"
#include "common/static_order.h"

namespace rv {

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
CLoadLifetimeRelease g_loadLifetimeRelease RV_STATIC_ORDER(RV_ORDER_LOAD_LIFETIME);

}  // namespace

CSimpleLockObject g_initLock RV_STATIC_ORDER(RV_ORDER_INIT_LOCK)(rv::LockRank::Init);
LONG g_initCount = 0;  // constant-initialised, before any object is built
CRvCameraMap g_cameraMap RV_STATIC_ORDER(RV_ORDER_REGISTRY)(CRvCameraMap::Kind::Registry);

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
} g_unloadGate RV_STATIC_ORDER(RV_ORDER_UNLOAD_GATE);

}  // namespace

}  // namespace rv
