// camera: construction, destruction and COM identity.
#include "camera/camera.h"

#include "camera/orphan_frames.h"
#include "trace/trace.h"

namespace {

void FreeBuffers(FrameBufferList &list)
{
    while (!list.empty()) {
        delete[] list.front();
        list.pop_front();
    }
}

}  // namespace

camera::camera() : CSimpleLockObject(rv::LockRank::Camera)
{
    CTraceScope scope("camera::camera", 0);
    // The lock, the null interface pointers, the empty lists and the cleared identity
    // are the member initialisers above; only the event is left to make.
    frame_event.Reset(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    opened = false;
}

camera::~camera()
{
    CTraceScope scope("camera::~camera", 0);
    // From here on no sample reaches this camera. A graph that still runs (a call that was
    // starting it when the camera left the registry) is stopped, so its streaming thread is
    // done with the grabber before the interfaces go, and before the library may unload.
    if (grabber_sink)
        grabber_sink->Detach();
    if (pGrabber)
        pGrabber->SetCallback(nullptr, 0);
    if (pMC)
        pMC->Stop();
    FreeBuffers(used_list);
    FreeBuffers(free_list);
    // Buffers a caller still holds are its own until it gives them back.
    g_orphanFrames.Adopt(lent_list);
    g_orphanFrames.Adopt(retired_list);
    frame_event.Reset();
    // A camera destroyed while still open gives the reader back to other processes.
    ReleaseUseMutex();
    // The worker may still be performing a request that uses the interfaces below.
    xu.Stop();
    pGrabber = nullptr;
    pGrabberFilter = nullptr;
    xu.ReleaseControl();
    pNull = nullptr;
    pDF = nullptr;
    pCamOutPin = nullptr;
    pMC = nullptr;
    pGB = nullptr;
    pCapture = nullptr;
}

HRESULT STDMETHODCALLTYPE camera::QueryInterface(REFIID iid, void **out)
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

ULONG STDMETHODCALLTYPE camera::AddRef() { return static_cast<ULONG>(InterlockedIncrement(&ref_count)); }

// Once out of the registry no host call can reach the camera, so nothing else would stop
// a capture it still runs: it is stopped here. (The grabber holds the camera's sink, not
// the camera, so a capture that a call still running starts after this does not keep the
// camera alive either: its destruction stops it.)
ULONG camera::ReleaseFromRegistry()
{
    if (capture_state == CaptureStateCapturing)
        StopCapture();
    {
        // From here on no handle reaches the camera, so what a caller holds of it can only
        // come back through a stale handle: it is an orphan already, though the camera may
        // live on a while in a call still running; and such a call hands out no more.
        rv::AutoLock lock(*this);
        left_registry = true;
        g_orphanFrames.Adopt(lent_list);
        g_orphanFrames.Adopt(retired_list);
    }
    return Release();
}

ULONG STDMETHODCALLTYPE camera::Release()
{
    const LONG count = InterlockedDecrement(&ref_count);
    if (count <= 0)
        delete this;
    return static_cast<ULONG>(count);
}
