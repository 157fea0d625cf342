// The camera's extension-unit operations: refused while the camera is closed, otherwise
// handed to its channel.
#include "camera/camera.h"
#include "rvuvc.h"
#include "trace/trace.h"

int camera::XuSensorRead(int address)
{
    CTraceScope scope("camera::XuSensorRead", 10);
    if (!IsOpen())
        return CAMERA_FAILED;
    scope.Message("queue io read worker thread");
    return xu.SensorRead(address);
}

int camera::XuSensorWrite(int address, int value)
{
    CTraceScope scope("camera::XuSensorWrite", 10);
    if (!IsOpen())
        return CAMERA_FAILED;
    return xu.SensorWrite(address, value);
}

int camera::XuFlashRead(int address, int length, void *destination)
{
    CTraceScope scope("camera::XuFlashRead", 0);
    if (!IsOpen())
        return CAMERA_FAILED;
    scope.Message("queue io read worker thread.");
    return xu.FlashRead(address, length, destination);
}
