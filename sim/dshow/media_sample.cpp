/*
 * Keeps a sample's properties beside its buffer: the setters record what the sender decides for
 * this delivery, and GetTime succeeds only after a SetTime that gave a start.
 */
#include "dshow/media_sample.h"

namespace rvsim {

HRESULT MediaSample::GetPointer(BYTE **out)
{
    if (!out)
        return E_POINTER;
    *out = buffer_.data();
    return S_OK;
}

HRESULT MediaSample::GetTime(REFERENCE_TIME *start, REFERENCE_TIME *end)
{
    if (!start || !end)
        return E_POINTER;
    if (!has_time_)
        return VFW_E_SAMPLE_TIME_NOT_SET;
    *start = start_;
    *end = end_;
    return S_OK;
}

HRESULT MediaSample::SetTime(REFERENCE_TIME *start, REFERENCE_TIME *end)
{
    has_time_ = start != nullptr;
    start_ = start ? *start : 0;
    // A start of 100 without an end gives an end of 101. A null start clears the times, whatever
    // the end says.
    end_ = end ? *end : start_ + 1;
    return S_OK;
}

HRESULT MediaSample::SetSyncPoint(BOOL sync)
{
    sync_ = sync != FALSE;
    return S_OK;
}

HRESULT MediaSample::SetPreroll(BOOL preroll)
{
    preroll_ = preroll != FALSE;
    return S_OK;
}

HRESULT MediaSample::SetActualDataLength(LONG length)
{
    // The length may fill the buffer exactly; a refused one leaves the previous length in place.
    if (length < 0 || length > Size())
        return VFW_E_BUFFER_OVERFLOW;
    actual_ = length;
    return S_OK;
}

HRESULT MediaSample::GetMediaType(AM_MEDIA_TYPE **type)
{
    if (!type)
        return E_POINTER;
    *type = nullptr;  // the connection's type holds
    return S_FALSE;
}

HRESULT MediaSample::SetDiscontinuity(BOOL discontinuity)
{
    discontinuity_ = discontinuity != FALSE;
    return S_OK;
}

}  // namespace rvsim
