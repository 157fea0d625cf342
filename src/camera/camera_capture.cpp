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
#include "camera/frame_geometry.h"
#include "common/hresult.h"
#include "trace/trace.h"
#include "trace/trace_texts.h"

HRESULT camera::StartCapture(unsigned int buf_cnt)
{
    rv::CTraceScope scope(rv::trace_text::capture::kStartCapture, 0);
    rv::CAutoLock control_lock(graph_control_);
    {
        rv::CAutoLock lock(lock_);
        if (!IsOpenLocked())
            return E_FAIL;
        if (DeviceLost()) {
            scope.Message(rv::trace_text::capture::kDeviceLost);
            return E_FAIL;
        }
        // Without a buffer every sample would be dropped and a host would wait for frames
        // that never come; the capture in progress, if any, goes on untouched.
        if (buf_cnt < 1) {
            scope.Error(rv::trace_text::capture::kNoBufferAskedFor, -1);
            return E_FAIL;
        }
        std::int32_t size = 0;
        if (!rv::FrameSizeOf(bit_count_, width_, height_, size)) {
            scope.Error(rv::trace_text::capture::kFrameSizeOutOfRange, -1);
            return E_FAIL;
        }
        if (!frames_.Replace(buf_cnt, size, scope))
            return E_FAIL;
    }

    if (const HRESULT hr = graph_.Start(grabber_sink_.Get(), scope); FAILED(hr))
        return hr;
    streaming_ = true;
    scope.Message(rv::trace_text::capture::kStarted);
    rv::CAutoLock lock(lock_);
    // A close that came meanwhile has the last word.
    if (state_ == rv::CameraState::Open)
        state_ = rv::CameraState::Capturing;
    return S_OK;
}

HRESULT camera::StopCapture()
{
    rv::CTraceScope scope(rv::trace_text::capture::kStopCapture, 0);
    rv::CAutoLock control_lock(graph_control_);
    const rv::CameraState now = State();
    if (now != rv::CameraState::Open && now != rv::CameraState::Capturing) {
        scope.Message(rv::trace_text::capture::kNotOpen);
        return E_FAIL;
    }
    if (now == rv::CameraState::Open) {
        EndWaits();
        return S_OK;
    }
    if (const HRESULT hr = StopStreaming(scope); FAILED(hr))
        return hr;
    {
        rv::CAutoLock lock(lock_);
        if (state_ == rv::CameraState::Capturing)
            state_ = rv::CameraState::Open;
    }
    EndWaits();
    return S_OK;
}

// A caller waiting for a frame of a capture that is no more would wait for good; the
// frames queued before it still go to whoever asks next. The queue's own lock is enough.
void camera::EndWaits() { frames_.WakeWaiters(); }

HRESULT camera::StopStreaming(rv::CTraceScope &scope)
{
    if (!streaming_)
        return S_OK;
    const HRESULT hr = graph_.Stop(scope);
    if (SUCCEEDED(hr))
        streaming_ = false;
    return hr;
}

HRESULT camera::AddBuffer(double sample_time, const BYTE *data, LONG length)
{
    // The grabber's own way in, so a sample played here takes exactly the streaming
    // thread's path. The grabber never writes through the pointer it hands over.
    return grabber_sink_ ? grabber_sink_->BufferCB(sample_time, const_cast<BYTE *>(data), length) : S_OK;
}

HRESULT camera::GetImage(unsigned int timeout_ms, void **image, int *length)
{
    rv::CTraceScope scope(rv::trace_text::capture::kGetImage, 10);
    // The one hold of the camera lock: whether frames may be asked for, and the graph
    // whose events tell a lost device; the queue does the rest under its own lock.
    rv::CComPtr<IGraphBuilder> graph_builder;
    {
        rv::CAutoLock lock(lock_);
        if (!IsOpenLocked()) {
            scope.Message(
                state_ == rv::CameraState::Gone ? rv::trace_text::capture::kLeftRegistry : rv::trace_text::capture::kNotOpen);
            return E_FAIL;
        }
        graph_builder = graph_events_;
    }
    if (!image || !length)
        return E_POINTER;
    *image = nullptr;
    *length = 0;
    const HRESULT hr = frames_.Take(scope, timeout_ms, graph_builder.Get(), removal_.LostEvent(), image, length);
    if (hr != rv::kDeviceLost)
        return hr;
    xu_.MarkDeviceLost();
    return E_FAIL;
}

// The watch has set its own mark and event already (GetImage waits on the event); the
// frame queue and the extension unit have marks of their own, set without a lock.
void camera::DeviceRemoved()
{
    frames_.NoteDeviceRemoved();
    xu_.MarkDeviceLost();
}

HRESULT camera::PutImage(void *image)
{
    rv::CTraceScope scope(rv::trace_text::capture::kPutImage, 10);
    if (!image)
        return E_POINTER;
    auto *buffer = static_cast<BYTE *>(image);
    rv::CAutoLock lock(lock_);
    if (!IsOpenLocked()) {
        // Refused, as a closed camera refuses everything; but a buffer it lent is taken
        // back all the same: the caller has given it up, and nothing else could ever free it.
        frames_.GiveBack(buffer, false);
        return E_FAIL;
    }
    if (frames_.GiveBack(buffer, true) != rv::CFrameQueue::GiveBackResult::Foreign) {
        scope.Message(rv::trace_text::capture::kGivenBack, rv::TraceIdAsPointer(image));
        return S_OK;
    }
    scope.Error(rv::trace_text::capture::kNotHandedOut, -1);
    return E_FAIL;
}

HRESULT camera::FlushPipeline()
{
    rv::CTraceScope scope(rv::trace_text::capture::kFlush, 10);
    // The state changes run without the camera lock: the streaming thread needs that lock
    // to deliver a sample, and a stop on another thread waits for the streaming thread
    // while it holds the graph, so pausing or running under the lock could close a circle.
    rv::CAutoLock control_lock(graph_control_);
    graph_.Flush();
    return S_OK;
}
