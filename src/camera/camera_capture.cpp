// Capture and the frame queue. The grabber's streaming thread copies each sample into a
// buffer of the camera's fixed set (a free one, else the oldest queued one: the newest
// frames win) and queues it; callers take queued buffers with GetImage and give them
// back with PutImage. Buffers are allocated only by StartCapture.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "camera/camera.h"
#include "camera/camera_guarded.h"
#include "trace/trace.h"

namespace {

constexpr int kImageTimeout = -1460;
constexpr int kDeviceLost = -6;

// Bytes per frame of the stored geometry, a bottom-up (negative) size by its magnitude;
// false when it does not fit a signed 32-bit count.
bool FrameSizeOf(std::int32_t bit_count, std::int32_t width, std::int32_t height, std::int32_t &size)
{
    const std::int64_t bytes = static_cast<std::int64_t>(bit_count / 8) * std::llabs(static_cast<std::int64_t>(height)) *
                               std::llabs(static_cast<std::int64_t>(width));
    if (bytes < 0 || bytes > std::numeric_limits<std::int32_t>::max())
        return false;
    size = static_cast<std::int32_t>(bytes);
    return true;
}

// Whether the commit charge can take the buffers at all: a request far beyond it is
// refused at once instead of being allocated buffer by buffer until the machine pages.
bool MemoryCouldHold(unsigned int count, std::int32_t size)
{
    MEMORYSTATUSEX status = {};
    status.dwLength = sizeof status;
    if (!GlobalMemoryStatusEx(&status))
        return true;
    // Each buffer also costs its heap header and a slot in each of three lists.
    const unsigned long long each = static_cast<unsigned long long>(size) + 16 + 3 * sizeof(BYTE *);
    return static_cast<unsigned long long>(count) <= status.ullAvailPageFile / each;
}

void FreeAll(FrameBufferList &list)
{
    while (!list.empty()) {
        delete[] list.front();
        list.pop_front();
    }
}

bool RemoveBuffer(std::vector<BYTE *> &list, BYTE *buffer)
{
    auto found = std::find(list.begin(), list.end(), buffer);
    if (found == list.end())
        return false;
    *found = list.back();
    list.pop_back();
    return true;
}

}  // namespace

int camera::StartCapture(unsigned int buf_cnt)
{
    CTraceScope scope("camera::StartCapture", 0);
    rv::AutoLock control_lock(graph_control);
    if (!opened)
        return -1;
    {
        rv::AutoLock lock(*this);
        std::int32_t size = 0;
        if (!FrameSizeOf(bit_count, width, height, size)) {
            scope.Error("camera::StartCapture(): frame size out of range", -1);
            return -1;
        }
        // The new set is made whole before the old one goes, so a failure leaves the
        // camera as it was.
        FrameBufferList fresh;
        std::vector<BYTE *> fresh_lent;
        try {
            if (!MemoryCouldHold(buf_cnt, size))
                throw std::bad_alloc();
            fresh.reserve(buf_cnt);
            FrameBufferList fresh_used;
            fresh_used.reserve(buf_cnt);
            fresh_lent.reserve(buf_cnt);
            retired_list.reserve(retired_list.size() + lent_list.size());
            for (unsigned int i = 0; i < buf_cnt; ++i)
                fresh.push_back(new BYTE[static_cast<std::size_t>(size)]);
            used_list.swap(fresh_used);  // the old queue, now in fresh_used, is freed below
            FreeAll(fresh_used);
        } catch (const std::bad_alloc &) {
            FreeAll(fresh);
            scope.Error("camera::StartCapture(): can't allocate buffers", E_OUTOFMEMORY);
            return -1;
        }
        FreeAll(free_list);
        free_list.swap(fresh);
        // Buffers the caller still holds belong to the old set: they are freed when they
        // come back instead of joining the new one.
        retired_list.insert(retired_list.end(), lent_list.begin(), lent_list.end());
        lent_list.swap(fresh_lent);
        frame_size = size;
        scope.Message("start_capture: buf_cnt=%d, free=%d, used=%d", buf_cnt, static_cast<int>(free_list.size()),
                      static_cast<int>(used_list.size()));
    }

    rv::ComPtr<ISampleGrabber> grabber = rv::Snapshot(*this, pGrabber);
    HRESULT hr = !grabber ? E_POINTER : !grabber_sink ? E_OUTOFMEMORY : grabber->SetCallback(grabber_sink.Get(), 0);
    if (FAILED(hr)) {
        scope.Error("camera::StartCapture(): can't set grabber callback", hr);
        return -1;
    }
    rv::ComPtr<IMediaControl> control = rv::Snapshot(*this, pMC);
    hr = control ? control->Run() : E_POINTER;
    if (FAILED(hr)) {
        scope.Error("camera::StartCapture(): can't start capture", hr);
        // A graph that does not run delivers nothing; the grabber lets the camera go.
        if (control)
            control->Stop();
        grabber->SetCallback(nullptr, 0);
        return -1;
    }
    scope.Message("capture started");
    capture_state = CaptureStateCapturing;
    return 0;
}

int camera::StopCapture()
{
    CTraceScope scope("camera::StopCapture", 0);
    rv::AutoLock control_lock(graph_control);
    if (!opened) {
        scope.Message("!!! not open");
        return -1;
    }
    if (capture_state == CaptureStateOpen)
        return 0;
    // The graph stops first: the grabber swaps its callback without a lock while its
    // streaming thread may be calling it, so the callback stays until no sample flows.
    if (rv::ComPtr<IMediaControl> control = rv::Snapshot(*this, pMC)) {
        const HRESULT stopped = control->Stop();
        if (FAILED(stopped)) {
            scope.Error("can't stop capture", stopped);
            return -1;
        }
    }
    rv::ComPtr<ISampleGrabber> grabber = rv::Snapshot(*this, pGrabber);
    const HRESULT hr = grabber ? grabber->SetCallback(nullptr, 0) : E_POINTER;
    if (FAILED(hr)) {
        scope.Error("can't set grabber callback", hr);
        return -1;
    }
    capture_state = CaptureStateOpen;
    return 0;
}

HRESULT STDMETHODCALLTYPE camera::SampleCB(double sample_time, IMediaSample *sample)
{
    if (!sample)
        return S_OK;
    const LONG length = sample->GetActualDataLength();
    BYTE *data = nullptr;
    if (FAILED(sample->GetPointer(&data)))
        data = nullptr;
    return AddBuffer(sample_time, data, length);
}

HRESULT STDMETHODCALLTYPE camera::BufferCB(double sample_time, BYTE *data, LONG length)
{
    return AddBuffer(sample_time, data, length);
}

HRESULT camera::AddBuffer(double, BYTE *data, LONG length)
{
    CTraceScope scope("camera::AddBuffer", 20);
    if (!data)
        return S_OK;
    try {
        rv::AutoLock lock(*this);
        // Every buffer in the lists holds frame_size bytes (Close only lowers it), so a
        // sample that passes this test fits whichever buffer it lands in. A shorter one is
        // not a frame of this size either: queued, it would be handed out as frame_size
        // bytes whose tail is an earlier frame's (the device's format no longer matching,
        // after a reopen, or a cut sample).
        if (length != frame_size) {
            scope.Message("expected buffer size: %d, received buffer size: %d", frame_size, static_cast<int>(length));
            scope.Error("camera::AddBuffer(): buffer size does not match", -1);
            return S_OK;
        }
        BYTE *buffer = nullptr;
        if (!free_list.empty()) {
            buffer = free_list.front();
            free_list.pop_front();
            scope.Message("got buffer, prev-count: %d", 0);
        } else {
            scope.Message("no free space, remove the oldest buffer");
            if (used_list.empty()) {
                scope.Message("no buffer in used_list neither");
                return S_OK;
            }
            buffer = used_list.front();
            used_list.pop_front();
        }
        std::memcpy(buffer, data, static_cast<std::size_t>(length));
        used_list.push_back(buffer);
        scope.Message("inserted buffer: 0x%x", static_cast<unsigned>(reinterpret_cast<UINT_PTR>(buffer)));
        SetEvent(frame_event.Get());
    } catch (...) {
        // The streaming thread gets S_OK whatever happens here.
    }
    return S_OK;
}

int camera::HandOut(CTraceScope &scope, const char *line, void **image)
{
    if (left_registry) {
        scope.Message("!!! camera left the registry");
        return -1;
    }
    BYTE *buffer = used_list.front();
    lent_list.push_back(buffer);  // room was made for the whole set by StartCapture
    used_list.pop_front();
    *image = buffer;
    scope.Message(line, static_cast<void *>(buffer), frame_size);
    return frame_size;
}

int camera::GetImage(unsigned int timeout_ms, void **image)
{
    CTraceScope scope("camera::GetImage", 10);
    if (!opened) {
        scope.Message("!!! not open");
        return -1;
    }
    if (!image)
        return -1;
    *image = nullptr;
    {
        rv::AutoLock lock(*this);
        if (!used_list.empty())
            return frame_size == 0 ? -1 : HandOut(scope, "(1) buffer: %p, %d bytes", image);
    }

    rv::ComPtr<IMediaEvent> events;
    if (rv::ComPtr<IGraphBuilder> graph = rv::Snapshot(*this, pGB))
        graph->QueryInterface(IID_IMediaEvent, events.PutVoid());
    OAEVENT graph_event = 0;
    if (events)
        events->GetEventHandle(&graph_event);
    const HANDLE handles[2] = {frame_event.Get(), reinterpret_cast<HANDLE>(graph_event)};
    for (;;) {
        const DWORD waited = WaitForMultipleObjects(2, handles, FALSE, timeout_ms);
        if (waited == WAIT_TIMEOUT) {
            scope.Error("camera::GetImage, no buffer available", kImageTimeout);
            return kImageTimeout;
        }
        if (waited == WAIT_OBJECT_0) {
            rv::AutoLock lock(*this);
            if (used_list.empty())
                continue;  // another caller took it, or a signal left over
            if (frame_size == 0) {
                scope.Message("!!! buffer of size 0");
                return -1;
            }
            return HandOut(scope, "(2) buffer: %p, %d bytes", image);
        }
        if (waited == WAIT_OBJECT_0 + 1) {
            long code = 0;
            LONG_PTR param1 = 0, param2 = 0;
            if (SUCCEEDED(events->GetEvent(&code, &param1, &param2, 0))) {
                if (code == EC_DEVICE_LOST) {
                    scope.Error("camera::GetImage, device lost", kDeviceLost);
                    events->FreeEventParams(code, param1, param2);
                    return -1;
                }
                events->FreeEventParams(code, param1, param2);
            }
            continue;
        }
        scope.Message("!!! failure, wait result: %d", static_cast<int>(waited));
        return -1;
    }
}

int camera::PutImage(void *image)
{
    CTraceScope scope("camera::PutImage", 10);
    if (!image)
        return -1;
    auto *buffer = static_cast<BYTE *>(image);
    rv::AutoLock lock(*this);
    if (!opened) {
        // Refused, as a closed camera refuses everything; but a buffer it lent is taken
        // back all the same: the caller has given it up, and nothing else could ever free it.
        if (RemoveBuffer(lent_list, buffer) || RemoveBuffer(retired_list, buffer))
            delete[] buffer;
        return -1;
    }
    if (RemoveBuffer(lent_list, buffer)) {
        try {
            free_list.push_back(buffer);
        } catch (const std::bad_alloc &) {
            delete[] buffer;  // cannot happen while the set fits its lists; never lose it
        }
        scope.Message("buffer: %p", image);
        return 0;
    }
    if (RemoveBuffer(retired_list, buffer)) {
        scope.Message("buffer: %p", image);
        delete[] buffer;
        return 0;
    }
    scope.Error("camera::PutImage(): not a buffer handed out by this camera", -1);
    return -1;
}

int camera::FlushPipeline()
{
    CTraceScope scope("camera::FlushPipeline", 10);
    // The state changes run without the camera lock: the streaming thread needs that lock
    // to deliver a sample, and a stop on another thread waits for the streaming thread
    // while it holds the graph, so pausing or running under the lock could close a circle.
    rv::AutoLock control_lock(graph_control);
    rv::ComPtr<IMediaControl> control = rv::Snapshot(*this, pMC);
    if (!control)
        return 0;
    OAFilterState state = State_Stopped;
    if (SUCCEEDED(control->GetState(0, &state)) && state == State_Running) {
        control->Pause();
        Sleep(20);
        // Resumed only if it is still paused (a failed pause leaves it as it was).
        if (SUCCEEDED(control->GetState(0, &state)) && state == State_Paused)
            control->Run();
    }
    return 0;
}
