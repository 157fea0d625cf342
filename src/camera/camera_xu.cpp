// The camera's extension-unit operations: refused while the camera is closed, otherwise
// handed to its channel, whose answer passes as it is: the system's code of a transfer
// that failed stays apart from the worker's own failures up to the exports' mapping.
#include "camera/camera.h"
#include "common/hresult.h"
#include "trace/trace.h"
#include "trace/trace_texts.h"

HRESULT camera::XuSensorRead(int address, int *value)
{
    rv::CTraceScope scope(rv::trace_text::xu::kSensorRead, 10);
    if (!IsOpen())
        return rv::kXuRequestFailed;
    scope.Message(rv::trace_text::xu::kQueueRead);
    return xu_.SensorRead(address, value);
}

HRESULT camera::XuSensorWrite(int address, int value, int *result)
{
    rv::CTraceScope scope(rv::trace_text::xu::kSensorWrite, 10);
    if (!IsOpen())
        return rv::kXuRequestFailed;
    return xu_.SensorWrite(address, value, result);
}

HRESULT camera::XuFlashRead(int address, int length, void *destination, int *result)
{
    rv::CTraceScope scope(rv::trace_text::xu::kFlashRead, 0);
    if (!IsOpen())
        return rv::kXuRequestFailed;
    scope.Message(rv::trace_text::xu::kQueueFlashRead);
    return xu_.FlashRead(address, length, destination, result);
}
