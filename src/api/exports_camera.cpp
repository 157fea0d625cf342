// Exports that forward to a camera operation.
#include "api/call_frame.h"
#include "api/loader_lock_refusal.h"
#include "api/public_result.h"
#include "camera/orphan_frames.h"
#include "rvuvc.h"
#include "trace/trace.h"
#include "trace/trace_texts.h"

using rv::Answers;
using rv::WithCamera;

namespace rv {
namespace {

// Open may fail on a transient condition (a device that is still settling, a camera that
// is open already): close, give it a moment, and take the second answer as final.
int OpenWithRetry(camera &cam)
{
    HRESULT hr = cam.Open();
    if (hr != S_OK) {
        cam.Close();
        Sleep(300);
        hr = cam.Open();
    }
    return rv::PublicResult(hr);
}

}  // namespace
}  // namespace rv

extern "C" {

int WINAPI camera_open(camera *handle)
{
    rv::CTraceScope scope(rv::trace_text::exports::kOpen, 0);
    return WithCamera(handle, CAMERA_UNKNOWN_HANDLE, CAMERA_FAILED,
                      [&](camera &cam) { return rv::RefusedUnderLoaderLock(scope) ? CAMERA_FAILED : rv::OpenWithRetry(cam); });
}

void WINAPI camera_close(camera *handle)
{
    rv::CTraceScope scope(rv::trace_text::exports::kClose, 0);
    if (rv::RefusedUnderLoaderLock(scope))
        return;
    rv::WithCameraNoResult(handle, [](camera &cam) { cam.Close(); });
}

int WINAPI camera_start_capture(camera *handle, unsigned int buf_cnt)
{
    rv::CTraceScope scope(rv::trace_text::exports::kStartCapture, 0);
    if (rv::RefusedUnderLoaderLock(scope))
        return CAMERA_FAILED;
    return WithCamera(handle, CAMERA_FAILED, [&](camera &cam) { return Answers(cam).StartCapture(buf_cnt); });
}

int WINAPI camera_stop_capture(camera *handle)
{
    rv::CTraceScope scope(rv::trace_text::exports::kStopCapture, 0);
    if (rv::RefusedUnderLoaderLock(scope))
        return CAMERA_FAILED;
    return WithCamera(handle, CAMERA_FAILED, [](camera &cam) { return Answers(cam).StopCapture(); });
}

int WINAPI camera_get_image(camera *handle, unsigned int timeout_ms, void **buffer)
{
    rv::CTraceScope scope(rv::trace_text::exports::kGetImage, 10);
    return WithCamera(handle, CAMERA_FAILED, [&](camera &cam) { return Answers(cam).GetImage(timeout_ms, buffer); });
}

int WINAPI camera_put_image(camera *handle, void *buffer)
{
    rv::CTraceScope scope(rv::trace_text::exports::kPutImage, 10);
    const int result = WithCamera(handle, CAMERA_FAILED, [&](camera &cam) { return Answers(cam).PutImage(buffer); });
    // A buffer whose camera is gone comes back through a stale handle, or one whose
    // address a later camera took: the answer stays that handle's, and the buffer is freed.
    if (result != CAMERA_OK && buffer)
        rv::g_orphanFrames.Free(buffer);
    return result;
}

int WINAPI camera_flush(camera *handle)
{
    rv::CTraceScope scope(rv::trace_text::exports::kFlush, 10);
    if (rv::RefusedUnderLoaderLock(scope))
        return CAMERA_FAILED;
    return WithCamera(handle, CAMERA_FAILED, [](camera &cam) { return Answers(cam).FlushPipeline(); });
}

int WINAPI camera_get_format(camera *handle, camera_format *format)
{
    rv::CTraceScope scope(rv::trace_text::exports::kGetFormat, 0);
    return WithCamera(handle, CAMERA_FAILED, [&](camera &cam) { return Answers(cam).GetStreamFormat(format); });
}

int WINAPI camera_set_format(camera *handle, camera_format *format)
{
    rv::CTraceScope scope(rv::trace_text::exports::kSetFormat, 0);
    return WithCamera(handle, CAMERA_OK, CAMERA_FAILED, [&](camera &cam) { return Answers(cam).SetStreamFormat(format); });
}

int WINAPI camera_xu_sensor_read(camera *handle, int address)
{
    rv::CTraceScope scope(rv::trace_text::exports::kXuSensorRead, 10);
    return WithCamera(handle, CAMERA_FAILED, [&](camera &cam) { return Answers(cam).XuSensorRead(address); });
}

int WINAPI camera_xu_sensor_write(camera *handle, int address, int value)
{
    rv::CTraceScope scope(rv::trace_text::exports::kXuSensorWrite, 10);
    return WithCamera(handle, CAMERA_FAILED, [&](camera &cam) { return Answers(cam).XuSensorWrite(address, value); });
}

int WINAPI camera_xu_flash_read(camera *handle, int address, int length, void *buffer)
{
    rv::CTraceScope scope(rv::trace_text::exports::kXuFlashRead, 0);
    return WithCamera(handle, CAMERA_FAILED, [&](camera &cam) {
        const int result = Answers(cam).XuFlashRead(address, length, buffer);
        scope.Message(
            rv::trace_text::exports::kFlashReadSummary, length, static_cast<unsigned>(rv::TraceIdOf(buffer)), result);
        return result;
    });
}

// The finger register has exports of its own that go through the sensor exports, so the
// lookup, the call and the release all happen in the inner call.
int WINAPI camera_xu_get_finger(camera *handle)
{
    rv::CTraceScope scope(rv::trace_text::exports::kXuGetFinger, 10);
    return camera_xu_sensor_read(handle, CAMERA_FINGER_REGISTER);
}

int WINAPI camera_xu_set_finger(camera *handle, int value)
{
    rv::CTraceScope scope(rv::trace_text::exports::kXuSetFinger, 10);
    return camera_xu_sensor_write(handle, CAMERA_FINGER_REGISTER, value);
}

}  // extern "C"
