#pragma once
// camera: one attached reader. A reference-counted object whose address is the host's
// camera handle. Its graph's Sample Grabber calls a sink of its own (grabber_sink.h),
// which holds no reference on the camera and forwards each sample to AddBuffer.
#include <windows.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "common/com_ptr.h"
#include "common/lock.h"
#include "common/unique_handle.h"
#include "camera/camera_identity.h"
#include "camera/capture_graph.h"
#include "camera/device_removal_watch.h"
#include "camera/frame_queue.h"
#include "camera/grabber_sink.h"
#include "platform/dshow_interfaces.h"
#include "rvuvc.h"
#include "xu/xu_channel.h"

class CTraceScope;

// What a camera is, one state at a time, read and written under the camera lock. The
// values of open, capturing and closed are those the camera has always reported.
enum CameraState : std::int32_t {
    CameraStateOpen = 0,
    CameraStateCapturing = 2,
    CameraStateClosed = 3,
    // Left the registry: no handle reaches it any more, and a call still running on it
    // hands out nothing. What it still holds goes at Close or at its destruction.
    CameraStateGone = 4,
};

struct camera final : CSimpleLockObject, CDeviceRemovalWatch::Observer {
    // A camera with no identity is one made by hand (the unit tests and the benchmark);
    // enumeration always hands over what it found.
    explicit camera(const CCameraIdentity &found = CCameraIdentity{});
    ~camera();
    camera(const camera &) = delete;
    camera &operator=(const camera &) = delete;

    ULONG AddRef();
    ULONG Release();

    // Drops the registry's reference when the camera leaves the registry.
    ULONG ReleaseFromRegistry();

    // The operations report HRESULTs (common/hresult.h for the library's own); the
    // exports turn them into public values (api/public_result.h).
    //
    // Opening and closing: S_OK, kAlreadyOpen, kReaderInUse or a failure.
    HRESULT Open();
    void Close();

    // Capture and frame queue.
    HRESULT StartCapture(unsigned int buf_cnt);
    HRESULT StopCapture();
    // Ends every GetImage wait of this moment with a failure.
    void EndWaits();
    // A frame and its length in bytes, kNoFrameYet after the time-out, or a failure.
    HRESULT GetImage(unsigned int timeout_ms, void **image, int *length);
    HRESULT PutImage(void *image);
    HRESULT FlushPipeline();
    // A sample from the grabber, on the DirectShow streaming thread.
    HRESULT AddBuffer(double sample_time, BYTE *data, LONG length);
    // The graph reported the device lost: frames queued before may still be taken, then
    // frames and extension-unit requests fail at once until Close.
    void MarkDeviceLost();
    // The configuration manager reported the reader's interface gone (on its own thread).
    void DeviceRemoved() override;
    // Whether the reader is known lost since the open; under the camera lock.
    bool DeviceLostLocked() const { return frames.device_lost || removal.Lost(); }

    // Stream format.
    HRESULT GetStreamFormat(camera_format *format);
    HRESULT SetStreamFormat(camera_format *format);
    HRESULT ApplyFormat(IPin *pin, IAMStreamConfig *config, AM_MEDIA_TYPE *type);

    // Extension unit, through the channel; on the caller's thread. A success carries the
    // register's value (a write: 0; the flash read: the first byte of its last chunk);
    // kXuRequestFailed is a request refused or failed, any other failure the HRESULT the
    // worker reported (no worker, no result in time).
    HRESULT XuSensorRead(int address, int *value);
    HRESULT XuSensorWrite(int address, int value, int *result);
    HRESULT XuFlashRead(int address, int length, void *destination, int *result);

    // Inner steps of Open.
    bool BindFilter(rv::ComPtr<IBaseFilter> &filter);
    HRESULT sgAddFilters();
    HRESULT sgConfigureGrabber();
    HRESULT FindExtensionNode(IKsTopologyInfo *topology, ULONG *node_index);
    HRESULT ConnectOutput(CTraceScope &scope);
    void FindExtensionUnit(CTraceScope &scope);
    void ReleaseAfterFailedOpen(CTraceScope &scope);
    void ReleaseUseMutex();
    // The state, read under the lock.
    CameraState State();
    bool IsOpen();
    // Open or capturing; under the camera lock.
    bool IsOpenLocked() const { return state == CameraStateOpen || state == CameraStateCapturing; }
    // Hands the oldest queued frame to a GetImage caller; under the camera lock.
    HRESULT HandOut(CTraceScope &scope, const char *line, void **image, int *length);
    // Waits for a frame, the end of the session, or a graph event; GetImage's slow path.
    HRESULT WaitForFrame(CTraceScope &scope, unsigned int timeout_ms, void **image, int *length);

    // What enumeration found; fixed for the camera's life.
    const CCameraIdentity identity;

    rv::UniqueHandle use_mutex;
    // Serialises what changes the graph's state, its connections or the grabber's callback
    // (start, stop, flush, a format change, Close's teardown). The system's grabber swaps
    // its callback without a lock of its own, so two swaps at once would release the old
    // callback twice. Taken before the camera lock, never under it: a stop waits for the
    // streaming thread, which may be waiting for the camera lock.
    CSimpleLockObject graph_control{rv::LockRank::GraphControl};
    // The capture graph's interfaces; replaced under the camera lock, released outside it.
    CCaptureGraph graph;
    CameraState state = CameraStateClosed;
    // True while a Close runs; under the camera lock.
    bool closing = false;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t bit_count = 0;
    // Whether a SetStreamFormat of this open applied the geometry above; under the lock.
    bool format_in_force = false;
    volatile LONG ref_count = 0;
    // Buffers, frame event and waiters; guarded by the camera lock.
    CFrameQueue frames;
    // The extension unit's control, node, timed-out mark and worker; declared last so it
    // is built after the lists.
    CXuChannel xu;
    // Registered with the grabber in the camera's place, so the grabber holds no
    // reference on the camera (see grabber_sink.h).
    rv::ComPtr<CGrabberSink> grabber_sink = rv::ComPtr<CGrabberSink>::Attach(CGrabberSink::Create(this));
    // Sees the reader go while the camera is open, streaming or not; declared last, so
    // that its callback has stopped before anything it touches goes.
    CDeviceRemovalWatch removal{*this};
};

