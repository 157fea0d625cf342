#pragma once
// The extension-unit requests a device has not completed after they were cancelled.
#include <windows.h>

#include <memory>
#include <vector>

#include "common/lock.h"
#include "xu/ks_property_io.h"

namespace rv {

// After CancelIo a request is over only once the device has completed it, so its record
// stays allocated until then: it is freed by the next request of any camera once its event
// is signalled, or at unload. A parked record holds no reference to the node, so the
// node's handle closes with its camera, and closing the handle ends whatever the device
// still holds on it. One still pending at unload is left allocated: the device may still
// write into it.
class CParkedRequests {
public:
    CParkedRequests() = default;
    ~CParkedRequests();
    CParkedRequests(const CParkedRequests &) = delete;
    CParkedRequests &operator=(const CParkedRequests &) = delete;

    void Park(std::unique_ptr<rv::xu::CKsPropertyIo> io) noexcept EXCLUDES(lock_);
    // Frees the records whose requests have completed.
    void Reap() noexcept EXCLUDES(lock_);

private:
    void ReapLocked() noexcept REQUIRES(lock_);

    CSimpleLockObject lock_{rv::LockRank::ParkedRequests};
    std::vector<std::unique_ptr<rv::xu::CKsPropertyIo>> parked_ GUARDED_BY(lock_);
};

// The process-wide instance, a static object of the library (common/static_order.h): built
// before the registry and destroyed after it, so requests of cameras released at unload
// are still reaped.
extern CParkedRequests g_parkedRequests;

}  // namespace rv
