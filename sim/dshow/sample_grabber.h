#pragma once
// The Sample Grabber: an input pin that carries only what SetMediaType allows, an output
// pin that passes the connection's type on, and a callback that sees every sample on the
// streaming thread. While registered the callback is held by a reference, and each call
// holds one more, so unregistering during a call never frees the callee under it.
#include <windows.h>
#include <dshow.h>

#include <mutex>

#include "dshow/base_filter.h"
#include "dshow/media_type.h"
#include "dshow/pin.h"
#include "platform/dshow_interfaces.h"

namespace rvsim {

class SampleGrabber : public BaseFilter {
public:
    SampleGrabber();

protected:
    void *FindInterface(REFIID iid) override;
    std::vector<Pin *> Pins() override { return {&input_, &output_}; }
    void OnStateChange(FILTER_STATE from, FILTER_STATE to) override;

private:
    class Control : public DelegatingPart<ISampleGrabber> {
    public:
        Control(SampleGrabber &grabber) : DelegatingPart(grabber.Identity()), grabber_(grabber) {}
        HRESULT STDMETHODCALLTYPE SetOneShot(BOOL one_shot) override;
        HRESULT STDMETHODCALLTYPE SetMediaType(const AM_MEDIA_TYPE *type) override;
        HRESULT STDMETHODCALLTYPE GetConnectedMediaType(AM_MEDIA_TYPE *type) override;
        HRESULT STDMETHODCALLTYPE SetBufferSamples(BOOL buffer) override;
        HRESULT STDMETHODCALLTYPE GetCurrentBuffer(LONG *, LONG *) override { return E_NOTIMPL; }
        HRESULT STDMETHODCALLTYPE GetCurrentSample(IMediaSample **) override { return E_NOTIMPL; }
        HRESULT STDMETHODCALLTYPE SetCallback(ISampleGrabberCB *callback, LONG which) override;

    private:
        SampleGrabber &grabber_;
    };
    class InputPin : public Pin {
    public:
        InputPin(SampleGrabber &grabber) : Pin(grabber, PINDIR_INPUT, L"In"), grabber_(grabber) {}

    protected:
        bool Accepts(const AM_MEDIA_TYPE &type) override;
        HRESULT OnReceive(IMediaSample *sample) override { return grabber_.Deliver(sample); }

    private:
        SampleGrabber &grabber_;
    };
    class OutputPin : public Pin {
    public:
        OutputPin(SampleGrabber &grabber) : Pin(grabber, PINDIR_OUTPUT, L"Out"), grabber_(grabber) {}

    protected:
        HRESULT ProposeType(MediaType &type) override;

    private:
        SampleGrabber &grabber_;
    };

    HRESULT Deliver(IMediaSample *sample);

    Control control_;
    InputPin input_;
    OutputPin output_;
    std::mutex mutex_;
    MediaType wanted_;
    rv::ComPtr<ISampleGrabberCB> callback_;
    LONG which_ = 0;
    bool one_shot_ = false;
    bool buffer_samples_ = false;
    bool shot_taken_ = false;
};

// The Null Renderer: takes any connection and discards what arrives.
class NullRenderer : public BaseFilter {
public:
    NullRenderer() : BaseFilter(rv::guids::CLSID_NullRenderer), input_(*this, PINDIR_INPUT, L"In") {}

protected:
    std::vector<Pin *> Pins() override { return {&input_}; }

private:
    Pin input_;
};

}  // namespace rvsim
