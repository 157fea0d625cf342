// Stream format: the frame geometry chosen among the capabilities of the capture pin.
#include <cstdint>

#include "camera/camera.h"
#include "camera/frame_geometry.h"

// The geometry a successful SetStreamFormat of this open applied, with the length of the
// frames StartCapture then sizes and GetImage hands out; a capability's own announced
// size may differ from it, and hosts size their copies from what this reports.
HRESULT camera::GetStreamFormat(rv::CStreamFormat *format)
{
    if (!format)
        return E_POINTER;
    rv::CAutoLock lock(lock_);
    if (!IsOpenLocked() || DeviceLost() || !format_in_force_)
        return E_FAIL;
    std::int32_t size = 0;
    if (!rv::FrameSizeOf(bit_count_, width_, height_, size) || size == 0)
        return E_FAIL;
    format->width = width_;
    format->height = height_;
    format->stride = (bit_count_ / 8) * width_;
    format->image_size = size;
    return S_OK;
}

HRESULT camera::SetStreamFormat(rv::CStreamFormat *format)
{
    rv::CAutoLock control_lock(graph_control_);
    if (State() == rv::CameraState::Capturing)
        return E_FAIL;
    if (!format)
        return E_POINTER;
    if (!graph_.HasOutputPin())
        return E_FAIL;
    const std::int32_t wanted_width = format->width;
    const std::int32_t wanted_height = format->height;
    {
        // Stored whatever follows: a later StartCapture sizes its frames from these. Until
        // a capability of that size is applied, no format is in force.
        rv::CAutoLock lock(lock_);
        if (DeviceLost())
            return E_FAIL;
        width_ = wanted_width;
        height_ = wanted_height;
        format_in_force_ = false;
    }
    rv::CAppliedFormat applied;
    if (const HRESULT hr = graph_.SetFormat(wanted_width, wanted_height, &applied); FAILED(hr))
        return hr;
    {
        rv::CAutoLock lock(lock_);
        width_ = wanted_width;
        height_ = wanted_height;
        bit_count_ = applied.bit_count;
        format_in_force_ = true;
    }
    format->image_size = applied.image_size;
    format->stride = (applied.bit_count / 8) * wanted_width;
    return S_OK;
}
