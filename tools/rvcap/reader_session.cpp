/*
 * Acquires the COM apartment, open reader, stream and frame in constructors and gives them back in
 * destructors. C++ runs no destructor for an object whose constructor threw, so a constructor that
 * fails halfway has to clean up for itself.
 */
#include "reader_session.h"

#include <objbase.h>

#include "failures.h"

namespace rvcap {

ComApartment::ComApartment()
{
    // S_FALSE, meaning COM was already initialised on this thread, counts as success and also
    // needs its CoUninitialize.
    HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    if (FAILED(hr))
        Fail(Exit::kComUnavailable, static_cast<unsigned>(hr));
}

ComApartment::~ComApartment() { CoUninitialize(); }

OpenReader::OpenReader(camera *cam) : cam_(cam) { CheckOpen(camera_open(cam_)); }

camera_format SetFrameSize(camera *cam, int width, int height)
{
    camera_format format = {};
    format.width = width;
    format.height = height;
    CheckSetFormat(camera_set_format(cam, &format), width, height);
    return format;
}

Stream::Stream(camera *cam, unsigned buffers) : cam_(cam)
{
    int result = camera_start_capture(cam_, buffers);
    if (result != CAMERA_OK) {
        // The graph may have half started; stopping a stream that never ran is harmless.
        camera_stop_capture(cam_);
        CheckStartCapture(result);
    }
}

Stream::~Stream()
{
    if (running_)
        camera_stop_capture(cam_);
}

void Stream::Stop()
{
    // Cleared before the check, so if that throws, the destructor doesn't stop the stream a second
    // time.
    running_ = false;
    CheckStopCapture(camera_stop_capture(cam_));
}

BorrowedFrame::BorrowedFrame(camera *cam, unsigned timeout_ms, int expected_length) : cam_(cam)
{
    int result = camera_get_image(cam_, timeout_ms, &buffer_);
    // A positive result is the frame's length. If it is the wrong one, CheckFrame throws and the
    // destructor won't run, so the frame is given back here.
    if (result > 0 && result != expected_length) {
        camera_put_image(cam_, buffer_);
        buffer_ = nullptr;
    }
    length_ = CheckFrame(result, timeout_ms, expected_length);
}

BorrowedFrame::~BorrowedFrame()
{
    if (buffer_)
        camera_put_image(cam_, buffer_);
}

}  // namespace rvcap
