// The camera's extension-unit operations: refused while the camera is closed, otherwise
// handed to its channel.
#include "camera/camera.h"
#include "common/hresult.h"
#include "rvuvc.h"
#include "trace/trace.h"

namespace {

// The channel answers what its worker's result slot holds: a value (>= 0), CAMERA_FAILED
// for a request refused or failed, or the HRESULT the worker reported.
HRESULT FromChannel(int answer, int *value)
{
    *value = answer >= 0 ? answer : 0;
    if (answer >= 0)
        return S_OK;
    return answer == CAMERA_FAILED ? rv::kXuRequestFailed : static_cast<HRESULT>(answer);
}

}  // namespace

HRESULT camera::XuSensorRead(int address, int *value)
{
    CTraceScope scope("camera::XuSensorRead", 10);
    if (!IsOpen())
        return rv::kXuRequestFailed;
    scope.Message("queue io read worker thread");
    return FromChannel(xu.SensorRead(address), value);
}

HRESULT camera::XuSensorWrite(int address, int value, int *result)
{
    CTraceScope scope("camera::XuSensorWrite", 10);
    if (!IsOpen())
        return rv::kXuRequestFailed;
    return FromChannel(xu.SensorWrite(address, value), result);
}

HRESULT camera::XuFlashRead(int address, int length, void *destination, int *result)
{
    CTraceScope scope("camera::XuFlashRead", 0);
    if (!IsOpen())
        return rv::kXuRequestFailed;
    scope.Message("queue io read worker thread.");
    return FromChannel(xu.FlashRead(address, length, destination), result);
}
