// camera: construction, destruction and COM identity.
#include "camera/camera.h"

#include "camera/orphan_frames.h"
#include "common/unloading.h"
#include "trace/trace.h"

camera::camera() : CSimpleLockObject(rv::LockRank::Camera)
{
    CTraceScope scope("camera::camera", 0);
    // The lock, the null interface pointers, the empty frame queue with its event and the
    // cleared identity are the member initialisers.
}

camera::~camera()
{
    CTraceScope scope("camera::~camera", 0);
    // From here on no sample reaches this camera. A graph that still runs (a call that was
    // starting it when the camera left the registry) is stopped, so its streaming thread is
    // done with the grabber before the interfaces go, and before the library may unload.
    if (grabber_sink)
        grabber_sink->Detach();
    if (pMC)
        pMC->Stop();
    if (pGrabber && !rv::Unloading())
        pGrabber->SetCallback(nullptr, 0);
    // Buffers a caller still holds are its own until it gives them back.
    frames.Discard();
    // The worker may still be performing requests on the reader, and on the interfaces
    // below: it ends before the reader is given back, or its late transfers would mix with
    // those of the reader's next owner.
    xu.Stop();
    // A camera destroyed while still open gives the reader back to other processes.
    ReleaseUseMutex();
    if (rv::Unloading())
        AbandonGraph();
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

// The last release of a filter graph waits for the graph's own threads to end, which
// they cannot while the library's unload holds the loader lock. A camera destroyed at
// unload leaves its stopped graph to the process instead: the graph's memory and thread
// stay, the reader is free, and no sample reaches the unloaded library (the sink is
// detached and the graph never runs again).
void camera::AbandonGraph()
{
    pGrabber.Detach();
    pGrabberFilter.Detach();
    pNull.Detach();
    pDF.Detach();
    pCamOutPin.Detach();
    pMC.Detach();
    pGB.Detach();
    pCapture.Detach();
}

ULONG camera::AddRef() { return static_cast<ULONG>(InterlockedIncrement(&ref_count)); }

// Once out of the registry no host call can reach the camera, so nothing else would stop
// a capture it still runs: it is stopped here. (The grabber holds the camera's sink, not
// the camera, so a capture that a call still running starts after this does not keep the
// camera alive either: its destruction stops it.)
ULONG camera::ReleaseFromRegistry()
{
    if (State() == CameraStateCapturing)
        StopCapture();
    {
        // From here on no handle reaches the camera, so what a caller holds of it can only
        // come back through a stale handle: it is an orphan already, though the camera may
        // live on a while in a call still running; and such a call hands out no more, and
        // one that waits for a frame stops waiting.
        rv::AutoLock lock(*this);
        state = CameraStateGone;
        frames.EndSession();
        frames.OrphanLent();
    }
    return Release();
}

CameraState camera::State()
{
    rv::AutoLock lock(*this);
    return state;
}

bool camera::IsOpen()
{
    rv::AutoLock lock(*this);
    return IsOpenLocked();
}

ULONG camera::Release()
{
    const LONG count = InterlockedDecrement(&ref_count);
    if (count <= 0)
        delete this;
    return static_cast<ULONG>(count);
}
