#pragma once
// The record of one extension-unit request, and the requests a device has not completed
// after they were cancelled.
#include <windows.h>

#include <memory>
#include <vector>

#include "camera/camera.h"  // the control block and the kernel-streaming interfaces
#include "common/lock.h"

// Everything the device may still write into while a request is in flight. It lives on
// the heap so that a cancelled request that completes late finds it intact; the object
// reference keeps the kernel handle open while the request is served.
struct CKsPropertyIo {
    OVERLAPPED overlapped{};
    KSP_NODE request{};
    XuControlBlock block{};
    DWORD returned = 0;
    rv::UniqueHandle event;
    rv::ComPtr<IKsObject> object;
};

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

    void Park(std::unique_ptr<CKsPropertyIo> io) noexcept;
    // Frees the records whose requests have completed.
    void Reap() noexcept;
    // Forgets every record without its lock: for the end of the process, whose other
    // threads are gone wherever they stood.
    void Abandon() noexcept;

private:
    void ReapLocked() noexcept;

    CSimpleLockObject lock_;
    std::vector<std::unique_ptr<CKsPropertyIo>> parked_;
    bool abandoned_ = false;
};

// The process-wide instance, a static object of the library (api/globals.cpp): built
// before the registry and destroyed after it, so requests of cameras released at unload
// are still reaped.
extern CParkedRequests g_parkedRequests;
