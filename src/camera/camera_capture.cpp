// Capture and the camera's side of the frame queue. The grabber's streaming thread copies
// each sample into a buffer of the camera's fixed set (a free one, else the oldest queued
// one: the newest frames win) and queues it; callers take queued buffers with GetImage
// and give them back with PutImage. Buffers are allocated only by StartCapture.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>

#include "camera/camera.h"
#include "camera/camera_guarded.h"
#include "camera/frame_geometry.h"
#include "common/hresult.h"
#include "trace/trace.h"

namespace {

constexpr int kDeviceLost = -6;

// A caller counted among the frame queue's waiters for as long as it sleeps.
class CFrameWaiter {
public:
    explicit CFrameWaiter(CFrameQueue &frames) : frames_(frames) { frames_.AddWaiter(); }
    ~CFrameWaiter() { frames_.RemoveWaiter(); }
    CFrameWaiter(const CFrameWaiter &) = delete;
    CFrameWaiter &operator=(const CFrameWaiter &) = delete;

private:
    CFrameQueue &frames_;
};

}  // namespace

HRESULT camera::StartCapture(unsigned int buf_cnt)
{
    CTraceScope scope("camera::StartCapture", 0);
    rv::AutoLock control_lock(graph_control);
    {
        rv::AutoLock lock(*this);
        if (!IsOpenLocked())
            return E_FAIL;
        if (DeviceLostLocked()) {
            scope.Message("!!! device lost");
            return E_FAIL;
        }
        // Without a buffer every sample would be dropped and a host would wait for frames
        // that never come; the capture in progress, if any, goes on untouched.
        if (buf_cnt < 1) {
            scope.Error("camera::StartCapture(): no buffer asked for", -1);
            return E_FAIL;
        }
        std::int32_t size = 0;
        if (!rv::FrameSizeOf(bit_count, width, height, size)) {
            scope.Error("camera::StartCapture(): frame size out of range", -1);
            return E_FAIL;
        }
        if (!frames.Replace(buf_cnt, size, scope))
            return E_FAIL;
        scope.Message("start_capture: buf_cnt=%d, free=%d, used=%d", buf_cnt, static_cast<int>(frames.free_list.size()),
                      static_cast<int>(frames.used_list.size()));
    }

    rv::ComPtr<ISampleGrabber> grabber = rv::Snapshot(*this, graph.pGrabber);
    HRESULT hr = !grabber ? E_POINTER : !grabber_sink ? E_OUTOFMEMORY : grabber->SetCallback(grabber_sink.Get(), 0);
    if (FAILED(hr)) {
        scope.Error("camera::StartCapture(): can't set grabber callback", hr);
        return hr;
    }
    rv::ComPtr<IMediaControl> control = rv::Snapshot(*this, graph.pMC);
    hr = control ? control->Run() : E_POINTER;
    if (FAILED(hr)) {
        scope.Error("camera::StartCapture(): can't start capture", hr);
        // A graph that does not run delivers nothing; the grabber lets the camera go.
        if (control)
            control->Stop();
        grabber->SetCallback(nullptr, 0);
        return hr;
    }
    scope.Message("capture started");
    rv::AutoLock lock(*this);
    // A close that came meanwhile has the last word.
    if (state == CameraStateOpen)
        state = CameraStateCapturing;
    return S_OK;
}

HRESULT camera::StopCapture()
{
    CTraceScope scope("camera::StopCapture", 0);
    rv::AutoLock control_lock(graph_control);
    const CameraState now = State();
    if (now != CameraStateOpen && now != CameraStateCapturing) {
        scope.Message("!!! not open");
        return E_FAIL;
    }
    if (now == CameraStateOpen) {
        EndWaits();
        return S_OK;
    }
    // The graph stops first: the grabber swaps its callback without a lock while its
    // streaming thread may be calling it, so the callback stays until no sample flows.
    if (rv::ComPtr<IMediaControl> control = rv::Snapshot(*this, graph.pMC)) {
        const HRESULT stopped = control->Stop();
        if (FAILED(stopped)) {
            scope.Error("can't stop capture", stopped);
            return stopped;
        }
    }
    rv::ComPtr<ISampleGrabber> grabber = rv::Snapshot(*this, graph.pGrabber);
    const HRESULT hr = grabber ? grabber->SetCallback(nullptr, 0) : E_POINTER;
    if (FAILED(hr)) {
        scope.Error("can't set grabber callback", hr);
        return hr;
    }
    rv::AutoLock lock(*this);
    if (state == CameraStateCapturing)
        state = CameraStateOpen;
    EndWaits();
    return S_OK;
}

// A caller waiting for a frame of a capture that is no more would wait for good; the
// frames queued before it still go to whoever asks next.
void camera::EndWaits()
{
    rv::AutoLock lock(*this);
    frames.WakeWaiters();
}

HRESULT camera::AddBuffer(double, BYTE *data, LONG length)
{
    CTraceScope scope("camera::AddBuffer", 20);
    if (!data)
        return S_OK;
    try {
        rv::AutoLock lock(*this);
        frames.Deliver(data, length, scope);
    } catch (...) {
        // The streaming thread gets S_OK whatever happens here.
    }
    return S_OK;
}

HRESULT camera::HandOut(CTraceScope &scope, const char *line, void **image, int *length)
{
    if (state == CameraStateGone) {
        scope.Message("!!! camera left the registry");
        return E_FAIL;
    }
    *length = frames.HandOut(scope, line, image);
    return S_OK;
}

HRESULT camera::GetImage(unsigned int timeout_ms, void **image, int *length)
{
    CTraceScope scope("camera::GetImage", 10);
    {
        rv::AutoLock lock(*this);
        if (!IsOpenLocked()) {
            scope.Message(state == CameraStateGone ? "!!! camera left the registry" : "!!! not open");
            return E_FAIL;
        }
    }
    if (!image || !length)
        return E_POINTER;
    *image = nullptr;
    *length = 0;
    {
        rv::AutoLock lock(*this);
        if (frames.HasFrame())
            return frames.frame_size == 0 ? E_FAIL : HandOut(scope, "(1) buffer: %p, %d bytes", image, length);
        if (DeviceLostLocked()) {
            scope.Message("!!! device lost");
            return E_FAIL;
        }
    }
    return WaitForFrame(scope, timeout_ms, image, length);
}

HRESULT camera::WaitForFrame(CTraceScope &scope, unsigned int timeout_ms, void **image, int *length)
{
    rv::ComPtr<IMediaEvent> events;
    if (rv::ComPtr<IGraphBuilder> builder = rv::Snapshot(*this, graph.pGB))
        builder->QueryInterface(IID_IMediaEvent, events.PutVoid());
    OAEVENT graph_event = 0;
    if (events)
        events->GetEventHandle(&graph_event);

    std::shared_ptr<rv::UniqueHandle> session_end;
    std::optional<CFrameWaiter> waiter;
    {
        // A frame delivered since the caller looked signals nobody, as nobody waited yet:
        // the queue is looked at again in the same hold of the lock that counts the waiter.
        rv::AutoLock lock(*this);
        session_end = frames.SessionEnd();
        if (!session_end || !IsOpenLocked())
            return E_FAIL;  // closed meanwhile
        if (frames.HasFrame())
            return frames.frame_size == 0 ? E_FAIL : HandOut(scope, "(1) buffer: %p, %d bytes", image, length);
        if (DeviceLostLocked())
            return E_FAIL;
        waiter.emplace(frames);
    }
    // The waiter leaves the count under the lock, whichever way the wait ends.
    struct CLeave {
        camera &cam;
        std::optional<CFrameWaiter> &waiter;
        ~CLeave()
        {
            rv::AutoLock lock(cam);
            waiter.reset();
        }
    } leave{*this, waiter};

    // The frame, the end of this wait's moment, the reader's removal, then the graph's
    // events; the last two only where there is a handle to wait on.
    HANDLE handles[4] = {frames.frame_event.Get(), session_end->Get()};
    DWORD count = 2;
    const DWORD removed_index = removal.LostEvent() ? count : MAXDWORD;
    if (removal.LostEvent())
        handles[count++] = removal.LostEvent();
    const DWORD graph_index = graph_event ? count : MAXDWORD;
    if (graph_event)
        handles[count++] = reinterpret_cast<HANDLE>(graph_event);
    const ULONGLONG deadline = timeout_ms == INFINITE ? 0 : GetTickCount64() + timeout_ms;
    for (;;) {
        DWORD wait_ms = INFINITE;
        if (timeout_ms != INFINITE) {
            const ULONGLONG now = GetTickCount64();
            wait_ms = now >= deadline ? 0 : static_cast<DWORD>(deadline - now);
        }
        const DWORD waited = WaitForMultipleObjects(count, handles, FALSE, wait_ms);
        if (waited == WAIT_TIMEOUT) {
            scope.Error("camera::GetImage, no buffer available", CAMERA_IMAGE_TIMEOUT);
            return rv::kNoFrameYet;
        }
        if (waited == WAIT_OBJECT_0) {
            rv::AutoLock lock(*this);
            if (!frames.HasFrame())
                continue;  // another caller took it, or a signal left over
            if (frames.frame_size == 0) {
                scope.Message("!!! buffer of size 0");
                return E_FAIL;
            }
            return HandOut(scope, "(2) buffer: %p, %d bytes", image, length);
        }
        if (waited == WAIT_OBJECT_0 + removed_index) {
            scope.Error("camera::GetImage, device lost", kDeviceLost);
            return E_FAIL;
        }
        if (waited == WAIT_OBJECT_0 + 1) {
            rv::AutoLock lock(*this);
            scope.Message(DeviceLostLocked() ? "!!! device lost"
                          : IsOpenLocked()   ? "!!! capture stopped while waiting"
                                             : "!!! closed while waiting");
            return E_ABORT;
        }
        if (waited == WAIT_OBJECT_0 + graph_index) {
            long code = 0;
            LONG_PTR param1 = 0, param2 = 0;
            if (SUCCEEDED(events->GetEvent(&code, &param1, &param2, 0))) {
                events->FreeEventParams(code, param1, param2);
                if (code == EC_DEVICE_LOST) {
                    scope.Error("camera::GetImage, device lost", kDeviceLost);
                    MarkDeviceLost();
                    return E_FAIL;
                }
            }
            continue;
        }
        scope.Message("!!! failure, wait result: %d", static_cast<int>(waited));
        return E_FAIL;
    }
}

void camera::MarkDeviceLost()
{
    {
        // The other callers waiting for a frame learn it at once too.
        rv::AutoLock lock(*this);
        frames.device_lost = true;
        frames.WakeWaiters();
    }
    xu.MarkDeviceLost();
}

// The watch has set its own mark and event already (GetImage and the format and start
// calls look at them); the extension unit has a mark of its own.
void camera::DeviceRemoved() { xu.MarkDeviceLost(); }

HRESULT camera::PutImage(void *image)
{
    CTraceScope scope("camera::PutImage", 10);
    if (!image)
        return E_POINTER;
    auto *buffer = static_cast<BYTE *>(image);
    rv::AutoLock lock(*this);
    if (!IsOpenLocked()) {
        // Refused, as a closed camera refuses everything; but a buffer it lent is taken
        // back all the same: the caller has given it up, and nothing else could ever free it.
        frames.GiveBack(buffer, false);
        return E_FAIL;
    }
    if (frames.GiveBack(buffer, true) != CFrameQueue::GiveBackResult::Foreign) {
        scope.Message("buffer: %p", TraceIdAsPointer(image));
        return S_OK;
    }
    scope.Error("camera::PutImage(): not a buffer handed out by this camera", -1);
    return E_FAIL;
}

HRESULT camera::FlushPipeline()
{
    CTraceScope scope("camera::FlushPipeline", 10);
    // The state changes run without the camera lock: the streaming thread needs that lock
    // to deliver a sample, and a stop on another thread waits for the streaming thread
    // while it holds the graph, so pausing or running under the lock could close a circle.
    rv::AutoLock control_lock(graph_control);
    rv::ComPtr<IMediaControl> control = rv::Snapshot(*this, graph.pMC);
    if (!control)
        return S_OK;
    OAFilterState graph_state = State_Stopped;
    if (SUCCEEDED(control->GetState(0, &graph_state)) && graph_state == State_Running) {
        control->Pause();
        Sleep(20);
        // Resumed only if it is still paused (a failed pause leaves it as it was).
        if (SUCCEEDED(control->GetState(0, &graph_state)) && graph_state == State_Paused)
            control->Run();
    }
    return S_OK;
}
