#pragma once
// The frame every handle-taking export shares: find the handle in the registry with a
// reference of the call's own, run the camera operation, drop the reference. A handle
// the registry does not hold gets the export's own value without anything being touched.
// No exception reaches the host: one raised inside becomes the export's failure value.
#include "api/calls_in_flight.h"
#include "api/globals.h"
#include "camera/camera.h"

namespace rv {

// The call's reference on a registered camera.
class CCameraCallRef {
public:
    explicit CCameraCallRef(camera *handle) : cam_(g_cameraMap.Lookup(handle)) {}
    ~CCameraCallRef()
    {
        if (cam_)
            cam_->Release();
    }
    CCameraCallRef(const CCameraCallRef &) = delete;
    CCameraCallRef &operator=(const CCameraCallRef &) = delete;

    camera *Get() const { return cam_; }

private:
    CCallInFlight counted_;  // built first and destroyed last: the release is counted too
    camera *cam_;
};

template <class Result, class Operation>
Result WithCamera(camera *handle, Result unregistered, Result failure, Operation &&operation) noexcept
{
    try {
        CCameraCallRef ref(handle);
        if (!ref.Get())
            return unregistered;
        return operation(*ref.Get());
    } catch (...) {
        return failure;
    }
}

template <class Result, class Operation>
Result WithCamera(camera *handle, Result unregistered, Operation &&operation) noexcept
{
    return WithCamera(handle, unregistered, unregistered, static_cast<Operation &&>(operation));
}

// Exports that answer nothing still swallow whatever the operation raises.
template <class Operation>
void WithCameraNoResult(camera *handle, Operation &&operation) noexcept
{
    try {
        CCameraCallRef ref(handle);
        if (ref.Get())
            operation(*ref.Get());
    } catch (...) {
    }
}

}  // namespace rv
