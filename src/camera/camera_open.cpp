// Opening and closing a camera: the cross-process "in use" mutex, the capture graph
// (capture device, Sample Grabber, Null Renderer) and the extension unit's control.
#include <atomic>
#include <cstdio>

#include "camera/camera.h"
#include "camera/extension_unit_search.h"
#include "camera/reader_use_mark.h"
#include "common/hresult.h"
#include "trace/trace.h"
#include "trace/trace_texts.h"

namespace rv {
namespace {

constexpr HRESULT kInUse = static_cast<HRESULT>(0x800700B7);  // ERROR_ALREADY_EXISTS
// Told once per process: a squatter's name would otherwise add a line to every open.
std::atomic<bool> g_foreignUseMarkReported{false};

}  // namespace
}  // namespace rv

HRESULT camera::Open()
{
    rv::CTraceScope scope(rv::trace_text::open::kOpen, 0);
    // Held to the end, so that a Close that comes meanwhile stops the worker only after it
    // has started (its stop of the capture waits for this lock).
    rv::CAutoLock control_lock(graph_control_);
    const HRESULT built = BuildGraph(scope);
    if (built != S_OK)
        return built;
    // The worker's start waits for its thread for up to 2 s: not under the camera lock,
    // which every frame and every call of this camera needs.
    xu_.Start();
    if (removal_.Lost())
        xu_.MarkDeviceLost();  // gone during the open: the worker's start forgot it
    scope.Message(rv::trace_text::open::kOpened);
    return S_OK;
}

HRESULT camera::BuildGraph(rv::CTraceScope &scope)
{
    rv::CAutoLock lock(lock_);
    if (closing_)
        return rv::kReaderInUse;  // a close on another thread still holds the reader
    if (IsOpenLocked())
        return rv::kAlreadyOpen;
    if (state_ == rv::CameraState::Gone)
        return E_FAIL;  // only a call that began before it left can get here

    switch (rv::TakeReaderUseMark(identity_.filename, use_mutex_)) {
    case rv::ReaderUseMark::Taken:
        break;
    case rv::ReaderUseMark::TakenPastSquatter:
        // Another account made the name first: the mark stands at a later name.
        if (!rv::g_foreignUseMarkReported.exchange(true))
            scope.Message(rv::trace_text::open::kMarkOfAnotherAccount, identity_.filename);
        break;
    case rv::ReaderUseMark::InUse:
        scope.Error(rv::trace_text::open::kInUse, rv::kInUse);
        return rv::kReaderInUse;
    case rv::ReaderUseMark::Unmarked:
        // Refusing would let one account deny the reader to everybody by holding every
        // name; every such open says so, as the reader is then not kept from other processes.
        scope.Message(rv::trace_text::open::kEveryMarkNameOfAnotherAccount, identity_.filename);
        break;
    }
    // Watched from before the graph is built, so a loss during the open counts too.
    if (const CONFIGRET watched = removal_.Start(identity_.device_path); watched != CR_SUCCESS)
        scope.Message(rv::trace_text::open::kNoRemovalNotifications,
                      static_cast<unsigned>(watched));

    HRESULT hr = graph_.Create(scope);
    if (FAILED(hr)) {
        ReleaseUseMutex();
        return hr;
    }

    // What stopped the open is what it reports: the system's own code where a call failed.
    hr = graph_.BindAndConnect(identity_.device_path, scope);
    if (SUCCEEDED(hr)) {
        rv::CComPtr<IKsControl> control;
        ULONG node = 0;
        hr = rv::FindExtensionUnit(identity_.device_path, scope, &control, &node);
        if (SUCCEEDED(hr))
            xu_.Bind(std::move(control), node);
    }
    if (SUCCEEDED(hr) && !frames_.BeginSession())
        hr = E_OUTOFMEMORY;  // no event for the session
    if (SUCCEEDED(hr) && !xu_.HasControl())
        hr = VFW_E_NOT_FOUND;
    if (FAILED(hr)) {
        ReleaseAfterFailedOpen(scope);
        return hr;
    }
    // The new graph's pin streams its own first format until one is chosen.
    format_in_force_ = false;
    graph_events_ = graph_.EventSource();
    state_ = rv::CameraState::Open;
    opened_ = true;
    return S_OK;
}

void camera::ReleaseAfterFailedOpen(rv::CTraceScope &scope)
{
    removal_.Stop();
    graph_.Disconnect();
    Sleep(100);
    graph_.Release(nullptr);
    frames_.ForgetFrameSize();
    xu_.ReleaseControl();
    ReleaseUseMutex();
    scope.Message(rv::trace_text::open::kNotOpened);
}

void camera::ReleaseUseMutex()
{
    if (!use_mutex_)
        return;
    ReleaseMutex(use_mutex_.Get());
    use_mutex_.Reset();
}

void camera::Close()
{
    rv::CTraceScope scope(rv::trace_text::open::kClose, 0);
    {
        rv::CAutoLock lock(lock_);
        // A camera that left the registry while open still holds its graph, channel and
        // worker (and the reader, if it could be marked) until this runs.
        if (closing_ || !opened_)
            return;
        // One close at a time, and no open until it is done: a second close would let go
        // of what the open after the first one made.
        closing_ = true;
        // Whoever waits for a frame of this session stops waiting now.
        frames_.EndSession();
    }
    StopCapture();
    // The reader stays this close's until its end: an open on another thread meanwhile
    // finds it in use, and the mutex released at the end is the one this close took over.
    rv::CUniqueHandle closing_mutex;
    {
        rv::CAutoLock lock(lock_);
        if (state_ != rv::CameraState::Gone)
            state_ = rv::CameraState::Closed;
        opened_ = false;
        closing_mutex = std::move(use_mutex_);
    }
    // A request in flight ends within its own limits first, up to about 3 s: outside the
    // camera lock. The channel refuses new requests of the closed camera meanwhile.
    xu_.Stop();
    removal_.Stop();

    // The releases may wait for the graph's streaming thread, which needs the camera
    // lock to deliver its last sample: they run without the lock.
    scope.Message(rv::trace_text::open::kReleasingInterfaces);
    rv::CCaptureGraph released;
    {
        rv::CAutoLock control_lock(graph_control_);
        // A camera that left the registry while capturing refused the stop above, and its
        // graph still runs: stopped here, in the one order, before its interfaces go. The
        // registry's stop of the same camera then finds nothing to do.
        StopStreaming(scope);
        {
            rv::CAutoLock lock(lock_);
            graph_events_ = nullptr;
        }
        released = std::move(graph_);
        // Whatever a failed stop left running goes with the released graph.
        streaming_ = false;
        released.Disconnect();
    }
    Sleep(100);
    released.Release(&scope);
    frames_.ForgetFrameSize();
    scope.Message(rv::trace_text::graph::kKsControl);
    xu_.ReleaseControl();
    Sleep(100);

    if (closing_mutex) {
        scope.Message(rv::trace_text::open::kReleasingMutex);
        ReleaseMutex(closing_mutex.Get());
        closing_mutex.Reset();
        scope.Message(rv::trace_text::open::kReleased);
    }
    rv::CAutoLock lock(lock_);
    closing_ = false;
}
