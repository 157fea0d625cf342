/*
 * Forwards samples from the grabber to a frame sink until detached. SampleCB unwraps a media
 * sample and passes it to BufferCB, so both callbacks deliver through one locked path. Detaching
 * only clears the target; the reference count decides when the object is deleted.
 */
#include "camera/grabber_sink.h"

#include <new>

namespace rv {

CGrabberSink *CGrabberSink::Create(IFrameSink *frames) { return new (std::nothrow) CGrabberSink(frames); }

void CGrabberSink::Detach()
{
    // Waits for deliveries holding the lock shared, so calling this from inside FrameReceived
    // would deadlock.
    rv::CExclusiveLock lock(lock_);
    frames_ = nullptr;
}

HRESULT STDMETHODCALLTYPE CGrabberSink::QueryInterface(REFIID iid, void **out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_ISampleGrabberCB)) {
        *out = static_cast<ISampleGrabberCB *>(this);
        AddRef();
        return S_OK;
    }
    return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE CGrabberSink::AddRef() { return static_cast<ULONG>(InterlockedIncrement(&ref_count_)); }

ULONG STDMETHODCALLTYPE CGrabberSink::Release()
{
    // Kept in a local because ref_count_ is gone after the delete.
    const LONG count = InterlockedDecrement(&ref_count_);
    if (count == 0)
        delete this;
    return static_cast<ULONG>(count);
}

HRESULT STDMETHODCALLTYPE CGrabberSink::SampleCB(double sample_time, IMediaSample *sample)
{
    if (!sample)
        return S_OK;
    const LONG length = sample->GetActualDataLength();
    BYTE *data = nullptr;
    // A failure is still delivered, as null data with the sample's length.
    if (FAILED(sample->GetPointer(&data)))
        data = nullptr;
    return BufferCB(sample_time, data, length);
}

HRESULT STDMETHODCALLTYPE CGrabberSink::BufferCB(double, BYTE *data, LONG length)
{
    rv::CSharedLock lock(lock_);
    if (frames_) {
        try {
            frames_->FrameReceived(data, length);
        } catch (...) {
            // The streaming thread gets S_OK whatever happens here.
        }
    }
    return S_OK;
}

}  // namespace rv
