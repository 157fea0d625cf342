// camera: construction, destruction and COM identity.
#include "camera/camera.h"

#include "camera/orphan_frames.h"
#include "common/unloading.h"
#include "trace/trace.h"
#include "trace/trace_texts.h"

camera::camera(const rv::CCameraIdentity &found) : identity_(found)
{
    rv::CTraceScope scope(rv::trace_text::device::kConstruct, 0);
    // The lock, the identity, the null interface pointers and the empty frame queue with
    // its event are the member initialisers.
}

camera::~camera()
{
    rv::CTraceScope scope(rv::trace_text::device::kDestroy, 0);
    removal_.Stop();
    // From here on no sample reaches this camera. A graph that still runs (a call that was
    // starting it when the camera left the registry) is stopped, so its streaming thread is
    // done with the grabber before the interfaces go, and before the library may unload.
    if (grabber_sink_)
        grabber_sink_->Detach();
    graph_.StopForDestruction(rv::Unloading());
    // Buffers a caller still holds are its own until it gives them back.
    frames_.Discard();
    // The worker may still be performing requests on the reader, and on the interfaces
    // below: it ends before the reader is given back, or its late transfers would mix with
    // those of the reader's next owner.
    xu_.Stop();
    // A camera destroyed while still open gives the reader back to other processes.
    ReleaseUseMutex();
    // The worker is done with the control: it goes first, then the graph in its one order.
    xu_.ReleaseControl();
    // The graph's own references decide when it goes, in its order (or, at unload, never).
    graph_events_ = nullptr;
    if (rv::Unloading())
        graph_.Abandon();
    graph_.Release(nullptr);
}

ULONG camera::AddRef() { return static_cast<ULONG>(InterlockedIncrement(&ref_count_)); }

// Once out of the registry no host call can reach the camera, so nothing else would stop
// a capture it still runs: it is stopped here. (The grabber holds the camera's sink, not
// the camera, so a capture that a call still running starts after this does not keep the
// camera alive either: its destruction stops it.)
bool camera::LeaveRegistry()
{
    // From here on no handle reaches the camera, so what a caller holds of it can only
    // come back through a stale handle: it is an orphan already, though the camera may
    // live on a while in a call still running; and such a call hands out no more, and
    // one that waits for a frame stops waiting.
    rv::CAutoLock lock(lock_);
    const bool capturing = state_ == rv::CameraState::Capturing;
    state_ = rv::CameraState::Gone;
    frames_.Retire();
    return capturing;
}

ULONG camera::ReleaseFromRegistry(bool capturing)
{
    if (capturing) {
        rv::CTraceScope scope(rv::trace_text::capture::kStopCapture, 0);
        rv::CAutoLock control_lock(graph_control_);
        StopStreaming(scope);
    }
    return Release();
}

rv::CameraState camera::State()
{
    rv::CAutoLock lock(lock_);
    return state_;
}

bool camera::IsOpen()
{
    rv::CAutoLock lock(lock_);
    return IsOpenLocked();
}

ULONG camera::Release()
{
    const LONG count = InterlockedDecrement(&ref_count_);
    if (count <= 0)
        delete this;
    return static_cast<ULONG>(count);
}
