// The camera's extension-unit operations: refused while the camera is closed, otherwise
// handed to its channel, whose answer passes as it is: the system's code of a transfer
// that failed stays apart from the worker's own failures up to the exports' mapping.
#include "camera/camera.h"
#include "common/hresult.h"
#include "trace/trace.h"

HRESULT camera::XuSensorRead(int address, int *value)
{
    CTraceScope scope("camera::XuSensorRead", 10);
    if (!IsOpen())
        return rv::kXuRequestFailed;
    scope.Message("queue io read worker thread");
    return xu.SensorRead(address, value);
}

HRESULT camera::XuSensorWrite(int address, int value, int *result)
{
    CTraceScope scope("camera::XuSensorWrite", 10);
    if (!IsOpen())
        return rv::kXuRequestFailed;
    return xu.SensorWrite(address, value, result);
}

HRESULT camera::XuFlashRead(int address, int length, void *destination, int *result)
{
    CTraceScope scope("camera::XuFlashRead", 0);
    if (!IsOpen())
        return rv::kXuRequestFailed;
    scope.Message("queue io read worker thread.");
    return xu.FlashRead(address, length, destination, result);
}
