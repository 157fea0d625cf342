// The camera's HRESULTs as the public values of rvuvc.h.
#include "api/public_result.h"

#include "camera/camera.h"
#include "common/hresult.h"

namespace rv {

// Turns the HRESULT of a camera operation into the number a host receives. CCameraAnswers forwards
// each call to the camera, keeps any out-value in a local and passes both through one of three
// mappings. PublicValue falls back on PublicResult for failures, while PublicXuValue has its own
// table, so kReaderInUse would come out of it as CAMERA_FAILED.
int PublicResult(HRESULT hr)
{
    // Tested before SUCCEEDED, which would turn it into CAMERA_OK if it is a success code.
    if (hr == kAlreadyOpen)
        return CAMERA_ALREADY_OPEN;
    if (SUCCEEDED(hr))
        return CAMERA_OK;
    if (hr == kReaderInUse)
        return CAMERA_IN_USE;
    if (hr == kNoFrameYet)
        return CAMERA_IMAGE_TIMEOUT;
    return CAMERA_FAILED;
}

int PublicValue(HRESULT hr, int value)
{
    // Only hr decides: S_OK with 614400 gives 614400, while kNoFrameYet with 0 gives
    // CAMERA_IMAGE_TIMEOUT.
    return SUCCEEDED(hr) ? value : PublicResult(hr);
}

int PublicXuValue(HRESULT hr, int value)
{
    if (SUCCEEDED(hr))
        return value;
    if (hr == kXuNoResultInTime)
        return CAMERA_XU_NO_RESULT;
    if (hr == kXuNoWorker)
        return CAMERA_XU_NO_WORKER;
    // Undocumented, but what hosts have always been answered when the request could not
    // be made.
    if (hr == kXuWorkerOutOfMemory)
        return static_cast<int>(E_OUTOFMEMORY);
    return CAMERA_FAILED;
}

int CCameraAnswers::Open() { return PublicResult(cam_.Open()); }

int CCameraAnswers::StartCapture(unsigned int buf_cnt) { return PublicResult(cam_.StartCapture(buf_cnt)); }

int CCameraAnswers::StopCapture() { return PublicResult(cam_.StopCapture()); }

int CCameraAnswers::GetImage(unsigned int timeout_ms, void **image)
{
    int length = 0;
    const HRESULT hr = cam_.GetImage(timeout_ms, image, &length);
    return PublicValue(hr, length);
}

int CCameraAnswers::PutImage(void *image) { return PublicResult(cam_.PutImage(image)); }

int CCameraAnswers::FlushPipeline() { return PublicResult(cam_.FlushPipeline()); }

int CCameraAnswers::GetStreamFormat(camera_format *format)
{
    // Checked here because the camera is only ever handed the local copy, never this pointer.
    if (!format)
        return CAMERA_FAILED;
    CStreamFormat found;
    const HRESULT hr = cam_.GetStreamFormat(&found);
    // On failure the host's structure keeps its old contents.
    if (SUCCEEDED(hr)) {
        format->width = found.width;
        format->height = found.height;
        format->stride = found.stride;
        format->image_size = found.image_size;
    }
    return PublicResult(hr);
}

int CCameraAnswers::SetStreamFormat(camera_format *format)
{
    if (!format)
        return CAMERA_FAILED;
    // Only width and height are taken from the host; stride and image_size are results, written
    // back on success.
    CStreamFormat wanted;
    wanted.width = format->width;
    wanted.height = format->height;
    const HRESULT hr = cam_.SetStreamFormat(&wanted);
    if (SUCCEEDED(hr)) {
        format->stride = wanted.stride;
        format->image_size = wanted.image_size;
    }
    return PublicResult(hr);
}

int CCameraAnswers::XuSensorRead(int address)
{
    int value = 0;
    const HRESULT hr = cam_.XuSensorRead(address, &value);
    return PublicXuValue(hr, value);
}

int CCameraAnswers::XuSensorWrite(int address, int value)
{
    int result = 0;
    const HRESULT hr = cam_.XuSensorWrite(address, value, &result);
    return PublicXuValue(hr, result);
}

int CCameraAnswers::XuFlashRead(int address, int length, void *destination)
{
    int result = 0;
    const HRESULT hr = cam_.XuFlashRead(address, length, destination, &result);
    // Not a byte count: the data goes to destination, and 0 can be a success.
    return PublicXuValue(hr, result);
}

}  // namespace rv
