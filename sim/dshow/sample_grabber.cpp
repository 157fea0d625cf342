/*
 * Filters, observes and forwards samples. The input pin accepts types against wanted_ and passes
 * each sample to Deliver, which calls the callback and then the pin connected downstream, all on
 * the caller's thread. Control changes the settings from other threads; mutex_ guards them but is
 * not held during a callback or a downstream call. The output pin takes its type from the input
 * connection, so the input has to be connected first.
 */
#include "dshow/sample_grabber.h"

#include "machine/machine.h"

namespace rvsim {

SampleGrabber::SampleGrabber()
    : BaseFilter(rv::guids::CLSID_SampleGrabber), control_(*this), input_(*this), output_(*this)
{
}

void *SampleGrabber::FindInterface(REFIID iid)
{
    if (void *part = control_.Find(iid))
        return part;
    return BaseFilter::FindInterface(iid);
}

void SampleGrabber::OnStateChange(FILTER_STATE, FILTER_STATE to)
{
    // Only a full stop arms the one-shot again; pausing does not.
    if (to == State_Stopped) {
        std::lock_guard lock(mutex_);
        shot_taken_ = false;
    }
}

HRESULT SampleGrabber::Deliver(IMediaSample *sample)
{
    rv::ComPtr<ISampleGrabberCB> callback;
    LONG which = 0;
    {
        std::lock_guard lock(mutex_);
        if (one_shot_ && shot_taken_)
            return S_FALSE;
        shot_taken_ = true;
        callback = callback_;  // this call's own reference
        which = which_;
    }
    if (callback) {
        REFERENCE_TIME start = 0, end = 0;
        // Times are in 100 ns units and the callback takes seconds: 5000000 becomes 0.5. A sample
        // without times reports 0.
        const double time = SUCCEEDED(sample->GetTime(&start, &end)) ? start / 10000000.0 : 0.0;
        if (which == 0) {
            callback->SampleCB(time, sample);
        } else {
            BYTE *data = nullptr;
            if (SUCCEEDED(sample->GetPointer(&data)))
                callback->BufferCB(time, data, sample->GetActualDataLength());
        }
    }
    rv::ComPtr<IMemInputPin> next;
    // The peer is looked up for each sample; with no output connection the sample ends here.
    if (rv::ComPtr<IPin> peer = output_.Peer())
        peer.As(next);
    if (next)
        next->Receive(sample);
    return S_OK;
}

bool SampleGrabber::InputPin::Accepts(const AM_MEDIA_TYPE &type)
{
    std::lock_guard lock(grabber_.mutex_);
    // Until SetMediaType is called the wanted type is all GUID_NULL and matches everything.
    return TypeAccepts(grabber_.wanted_.Get(), type);
}

HRESULT SampleGrabber::OutputPin::ProposeType(MediaType &type)
{
    if (!grabber_.input_.IsConnected())
        return VFW_E_NOT_CONNECTED;
    type = grabber_.input_.ConnectionType();
    return S_OK;
}

HRESULT SampleGrabber::Control::SetOneShot(BOOL one_shot)
{
    std::lock_guard lock(grabber_.mutex_);
    grabber_.one_shot_ = one_shot != FALSE;
    return S_OK;
}

HRESULT SampleGrabber::Control::SetMediaType(const AM_MEDIA_TYPE *type)
{
    if (!type)
        return E_POINTER;
    MediaType wanted(*type);
    // Taken after the copy is made and released before `wanted` frees the old type, so the lock
    // covers just the swap.
    std::lock_guard lock(grabber_.mutex_);
    grabber_.wanted_.Swap(wanted);
    return S_OK;
}

HRESULT SampleGrabber::Control::GetConnectedMediaType(AM_MEDIA_TYPE *type)
{
    if (!type)
        return E_POINTER;
    return grabber_.input_.ConnectionMediaType(type);
}

HRESULT SampleGrabber::Control::SetBufferSamples(BOOL buffer)
{
    std::lock_guard lock(grabber_.mutex_);
    grabber_.buffer_samples_ = buffer != FALSE;
    return S_OK;
}

HRESULT SampleGrabber::Control::SetCallback(ISampleGrabberCB *callback, LONG which)
{
    // Checked before anything changes, so this failure leaves the registered callback in place.
    if (Machine::Instance().FailPoint("SetCallback"))
        return E_FAIL;
    if (which != 0 && which != 1)
        return E_INVALIDARG;
    // A null callback leaves this empty, and the swap then unregisters the current one.
    rv::ComPtr<ISampleGrabberCB> held;
    if (callback) {
        callback->AddRef();
        held = rv::ComPtr<ISampleGrabberCB>::Attach(callback);
    }
    {
        std::lock_guard lock(grabber_.mutex_);
        grabber_.callback_.Swap(held);
        grabber_.which_ = which;
    }
    return S_OK;  // the old callback is released here, outside the lock
}

}  // namespace rvsim
