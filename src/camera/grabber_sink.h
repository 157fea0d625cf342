#pragma once
// CGrabberSink: the callback the camera registers with its Sample Grabber. The
// grabber keeps a reference on its callback, and the camera keeps one on the grabber; had
// the grabber a reference on the camera, a camera that leaves the registry while it
// captures would keep itself alive for good, and with it its graph, its worker and the
// reader's "in use" mark. The sink forwards every sample to the camera's frame queue, and
// knows it only as a frame sink (frame_sink.h), until the camera,
// as it is destroyed, detaches it; a sample that is being delivered then is awaited.
#include <windows.h>

#include "camera/frame_sink.h"
#include "common/lock.h"
#include "platform/dshow_interfaces.h"

namespace rv {

class CGrabberSink final : public ISampleGrabberCB {
public:
    // A sink with one reference, for the camera, delivering to its frame queue; null when
    // memory is short.
    static CGrabberSink *Create(IFrameSink *frames);

    // No sample reaches the camera after this returns.
    void Detach() EXCLUDES(lock_);

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void **out) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE SampleCB(double sample_time, IMediaSample *sample) override;
    HRESULT STDMETHODCALLTYPE BufferCB(double sample_time, BYTE *data, LONG length) override EXCLUDES(lock_);

private:
    explicit CGrabberSink(IFrameSink *frames) : frames_(frames) {}
    ~CGrabberSink() = default;

    // Shared while a sample is delivered, exclusive to detach.
    rv::CSrwLock lock_{rv::LockRank::GrabberSink};
    IFrameSink *frames_ GUARDED_BY(lock_);
    volatile LONG ref_count_ = 1;
};

}  // namespace rv
