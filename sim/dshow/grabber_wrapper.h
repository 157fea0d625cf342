#pragma once
// The system's Sample Grabber, aggregated, with the simulated machine's fail point on
// SetCallback, which also counts callbacks replaced while the grabber streams. Every
// other interface and method is the system grabber's own.
#include <windows.h>
#include <dshow.h>

#include "dshow/com_object.h"
#include "dshow/inner_object.h"
#include "platform/dshow_interfaces.h"

namespace rvsim {

class GrabberWrapper : public ComObject<ISampleGrabber> {
public:
    HRESULT Create() { return inner_.Aggregate(rv::guids::CLSID_SampleGrabber, Identity()); }

    HRESULT STDMETHODCALLTYPE SetOneShot(BOOL one_shot) override { return Grabber()->SetOneShot(one_shot); }
    HRESULT STDMETHODCALLTYPE SetMediaType(const AM_MEDIA_TYPE *type) override { return Grabber()->SetMediaType(type); }
    HRESULT STDMETHODCALLTYPE GetConnectedMediaType(AM_MEDIA_TYPE *type) override
    {
        return Grabber()->GetConnectedMediaType(type);
    }
    HRESULT STDMETHODCALLTYPE SetBufferSamples(BOOL buffer) override { return Grabber()->SetBufferSamples(buffer); }
    HRESULT STDMETHODCALLTYPE GetCurrentBuffer(LONG *size, LONG *buffer) override
    {
        return Grabber()->GetCurrentBuffer(size, buffer);
    }
    HRESULT STDMETHODCALLTYPE GetCurrentSample(IMediaSample **sample) override { return Grabber()->GetCurrentSample(sample); }
    HRESULT STDMETHODCALLTYPE SetCallback(ISampleGrabberCB *callback, LONG which) override;

protected:
    void *FindInterface(REFIID iid) override;

private:
    rv::CComPtr<ISampleGrabber> Grabber() const { return inner_.As<ISampleGrabber>(); }

    InnerObject inner_;
};

}  // namespace rvsim
