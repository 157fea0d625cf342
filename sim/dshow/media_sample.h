/*
 * Holds one frame buffer, sized once at construction, along with the length in use, optional times
 * and flags. The writer fills the memory through Data and sets the rest; receivers read the same
 * state through IMediaSample. The class has no lock of its own, so a sample must be complete
 * before another thread reads it.
 */
#pragma once
// The one sample a capture filter's streaming thread fills and hands downstream, again
// and again: a fixed buffer of the frame size, the times, the usual flags.
#include <windows.h>
#include <dshow.h>

#include <vector>

#include "dshow/com_object.h"

namespace rvsim {

class MediaSample : public ComObject<IMediaSample> {
public:
    // The length in use starts at the full size, so a sample whose length is never set counts as
    // completely filled.
    explicit MediaSample(LONG size) : buffer_(static_cast<std::size_t>(size)), actual_(size) {}

    BYTE *Data() { return buffer_.data(); }
    LONG Size() const { return static_cast<LONG>(buffer_.size()); }

    HRESULT STDMETHODCALLTYPE GetPointer(BYTE **out) override;
    LONG STDMETHODCALLTYPE GetSize() override { return Size(); }
    HRESULT STDMETHODCALLTYPE GetTime(REFERENCE_TIME *start, REFERENCE_TIME *end) override;
    HRESULT STDMETHODCALLTYPE SetTime(REFERENCE_TIME *start, REFERENCE_TIME *end) override;
    // S_FALSE is also a success code, so callers must compare with S_OK; SUCCEEDED holds for both
    // answers.
    HRESULT STDMETHODCALLTYPE IsSyncPoint() override { return sync_ ? S_OK : S_FALSE; }
    HRESULT STDMETHODCALLTYPE SetSyncPoint(BOOL sync) override;
    HRESULT STDMETHODCALLTYPE IsPreroll() override { return preroll_ ? S_OK : S_FALSE; }
    HRESULT STDMETHODCALLTYPE SetPreroll(BOOL preroll) override;
    LONG STDMETHODCALLTYPE GetActualDataLength() override { return actual_; }
    HRESULT STDMETHODCALLTYPE SetActualDataLength(LONG length) override;
    HRESULT STDMETHODCALLTYPE GetMediaType(AM_MEDIA_TYPE **type) override;
    HRESULT STDMETHODCALLTYPE SetMediaType(AM_MEDIA_TYPE *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE IsDiscontinuity() override { return discontinuity_ ? S_OK : S_FALSE; }
    HRESULT STDMETHODCALLTYPE SetDiscontinuity(BOOL discontinuity) override;
    HRESULT STDMETHODCALLTYPE GetMediaTime(LONGLONG *, LONGLONG *) override { return VFW_E_MEDIA_TIME_NOT_SET; }
    HRESULT STDMETHODCALLTYPE SetMediaTime(LONGLONG *, LONGLONG *) override { return E_NOTIMPL; }

private:
    std::vector<BYTE> buffer_;
    LONG actual_;
    REFERENCE_TIME start_ = 0;
    REFERENCE_TIME end_ = 0;
    // Zero is a valid stream time, so start_ and end_ alone cannot tell whether times were set.
    bool has_time_ = false;
    bool sync_ = true;
    bool preroll_ = false;
    bool discontinuity_ = false;
};

}  // namespace rvsim
