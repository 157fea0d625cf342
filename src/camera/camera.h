#pragma once
// camera: one attached reader. A reference-counted object whose address is the host's
// camera handle, and the coordinator of its parts: the capture graph, the frame queue and
// the extension-unit channel, each of which keeps its own state. Its graph's Sample
// Grabber calls a sink of its own (grabber_sink.h), which holds no reference on the camera
// and delivers each sample to the frame queue.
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
#include "camera/stream_format.h"
#include "xu/xu_channel.h"

namespace rv {
class CTraceScope;

// What a camera is, one state at a time, read and written under the camera lock. The
// values of open, capturing and closed are those the camera has always reported.
enum class CameraState : std::int32_t {
    Open = 0,
    Capturing = 2,
    Closed = 3,
    // Left the registry: no handle reaches it any more, and a call still running on it
    // hands out nothing. What it still holds goes at Close or at its destruction.
    Gone = 4,
};

}  // namespace rv

struct camera final : private rv::CDeviceRemovalWatch::IRemovalObserver {
public:
    // A camera with no identity is one made by hand (the unit tests and the benchmark);
    // enumeration always hands over what it found.
    explicit camera(const rv::CCameraIdentity &found = rv::CCameraIdentity{});
    ~camera();
    camera(const camera &) = delete;
    camera &operator=(const camera &) = delete;

    ULONG AddRef();
    ULONG Release();

    // The camera leaves the registry, in two steps. Under the registry's lock, so that a
    // handle the registry no longer finds is a camera that hands out nothing more: it is
    // marked gone, its waiters are woken and what callers hold of it becomes orphans. Quick,
    // it waits for nothing. True when it was capturing.
    bool LeaveRegistry() EXCLUDES(lock_);
    // After the registry's lock is left: a capture it still ran is stopped (which waits for
    // the streaming thread) and the registry's reference dropped.
    ULONG ReleaseFromRegistry(bool capturing) EXCLUDES(lock_);

    // The operations report HRESULTs (common/hresult.h for the library's own); the
    // exports turn them into public values (api/public_result.h).
    //
    // Opening and closing: S_OK, kAlreadyOpen, kReaderInUse or a failure.
    HRESULT Open() EXCLUDES(lock_);
    void Close() EXCLUDES(lock_);

    // Capture and frame queue.
    HRESULT StartCapture(unsigned int buf_cnt) EXCLUDES(lock_);
    HRESULT StopCapture() EXCLUDES(lock_);
    // A frame and its length in bytes, kNoFrameYet after the time-out, or a failure.
    HRESULT GetImage(unsigned int timeout_ms, void **image, int *length) EXCLUDES(lock_);
    HRESULT PutImage(void *image) EXCLUDES(lock_);
    HRESULT FlushPipeline() EXCLUDES(lock_);
    // A sample as the grabber's streaming thread delivers it (through the sink, to the
    // frame queue, without the camera lock); S_OK whatever happens. For the tests and the
    // benchmark, which play that thread.
    HRESULT AddBuffer(double sample_time, const BYTE *data, LONG length) EXCLUDES(lock_);

    // Stream format.
    // Get: the geometry a SetStreamFormat of this open applied; a failure, with nothing
    // written, when none is in force.
    HRESULT GetStreamFormat(rv::CStreamFormat *format) EXCLUDES(lock_);
    HRESULT SetStreamFormat(rv::CStreamFormat *format) EXCLUDES(lock_);

    // Extension unit, through the channel; on the caller's thread. A success carries the
    // register's value (a write: 0; the flash read: the first byte of its last chunk);
    // a failure is the system's code of the failed transfer, kXuRequestFailed where none
    // caused it (a refusal, a stopping worker, a short reply), or the worker's own code
    // (kXuNoWorker, kXuNoResultInTime, kXuWorkerOutOfMemory).
    HRESULT XuSensorRead(int address, int *value) EXCLUDES(lock_);
    HRESULT XuSensorWrite(int address, int value, int *result) EXCLUDES(lock_);
    HRESULT XuFlashRead(int address, int length, void *destination, int *result) EXCLUDES(lock_);

    // The state, read under the lock.
    rv::CameraState State() EXCLUDES(lock_);
    bool IsOpen() EXCLUDES(lock_);

    // What enumeration found; fixed for the camera's life, read without a lock.
    const rv::CCameraIdentity &Identity() const { return identity_; }

    // For tests, which make on purpose what no caller can: the camera lock held as a long
    // operation would hold it (the library itself never holds it while anything waits),
    // and, through the channel, a unit held or a request nobody waits for. The system's
    // graph this open built, for a test that holds it past Close as another component of
    // the host could, to see what Close left in it.
    void LockForTesting() ACQUIRE(lock_) { lock_.Lock(); }
    void UnlockForTesting() RELEASE(lock_) { lock_.Unlock(); }
    rv::CXuChannel &ChannelForTesting() { return xu_; }
    rv::CComPtr<IGraphBuilder> GraphBuilderForTesting() EXCLUDES(lock_)
    {
        rv::CAutoLock lock(lock_);
        return graph_events_;
    }

private:
    // Guards the state, the geometry and the graph's event source. Never
    // held while the graph changes state (see graph_control_) nor while anything waits.
    mutable rv::CSimpleLockObject lock_{rv::LockRank::Camera};

    // Ends every GetImage wait of this moment with a failure.
    void EndWaits() EXCLUDES(lock_);
    // The configuration manager reported the reader's interface gone (on its own thread;
    // takes no lock).
    void DeviceRemoved() override;
    // Whether the reader is known lost since the open.
    bool DeviceLost() const { return frames_.DeviceLost() || removal_.Lost(); }

    // Stops a graph that runs, then takes the grabber's callback back; under graph_control_.
    // Whoever comes second (a close, the registry's stop) finds nothing to do.
    HRESULT StopStreaming(rv::CTraceScope &scope) EXCLUDES(lock_) REQUIRES(graph_control_);
    // Inner steps of Open. BuildGraph: the reader claimed, the graph built and connected, the
    // unit found and the camera marked open; what failed is let go again.
    HRESULT BuildGraph(rv::CTraceScope &scope) EXCLUDES(lock_) REQUIRES(graph_control_);
    void ReleaseAfterFailedOpen(rv::CTraceScope &scope) REQUIRES(lock_, graph_control_);
    void ReleaseUseMutex() REQUIRES(lock_);
    // Open or capturing; under the camera lock.
    bool IsOpenLocked() const REQUIRES(lock_) { return state_ == rv::CameraState::Open || state_ == rv::CameraState::Capturing; }

    const rv::CCameraIdentity identity_;
    rv::CUniqueHandle use_mutex_ GUARDED_BY(lock_);
    // Serialises what changes the graph's state, its connections or the grabber's callback
    // (start, stop, flush, a format change, Close's teardown). The system's grabber swaps
    // its callback without a lock of its own, so two swaps at once would release the old
    // callback twice. Taken before the camera lock, never under it: a stop waits for the
    // streaming thread, which may be waiting for the camera lock.
    rv::CSimpleLockObject graph_control_{rv::LockRank::GraphControl};
    // The capture graph: built, run, stopped, given a format and let go under graph_control_,
    // never under the camera lock (its stop waits for the streaming thread).
    rv::CCaptureGraph graph_ GUARDED_BY(graph_control_);
    // Whether graph_ runs: from a start that ran it to the stop that stopped it, whatever
    // the camera's state says meanwhile (a camera that left the registry still streams
    // until its close or the registry stops it).
    bool streaming_ GUARDED_BY(graph_control_) = false;
    // The built graph whose events tell GetImage of a lost device: GetImage waits under no
    // graph_control_, so it takes this under the camera lock. Set by a successful Open,
    // cleared by Close together with the graph's move out.
    rv::CComPtr<IGraphBuilder> graph_events_ GUARDED_BY(lock_);
    rv::CameraState state_ GUARDED_BY(lock_) = rv::CameraState::Closed;
    // From a successful open to the close that undoes it, whether or not the camera left
    // the registry meanwhile (the state then says gone) and whether or not it holds a mark:
    // what Close decides on.
    bool opened_ GUARDED_BY(lock_) = false;
    // True while a Close runs.
    bool closing_ GUARDED_BY(lock_) = false;
    std::int32_t width_ GUARDED_BY(lock_) = 0;
    std::int32_t height_ GUARDED_BY(lock_) = 0;
    std::int32_t bit_count_ GUARDED_BY(lock_) = 0;
    // Whether a SetStreamFormat of this open applied the geometry above.
    bool format_in_force_ GUARDED_BY(lock_) = false;
    volatile LONG ref_count_ = 0;
    // Buffers, frame event and waiters, under the queue's own lock.
    rv::CFrameQueue frames_;
    // The extension unit's control, node, timed-out mark and worker; declared last so it
    // is built after the lists.
    rv::CXuChannel xu_;
    // Registered with the grabber in the camera's place, so the grabber holds no
    // reference on the camera (see grabber_sink.h).
    rv::CComPtr<rv::CGrabberSink> grabber_sink_ = rv::CComPtr<rv::CGrabberSink>::Attach(rv::CGrabberSink::Create(&frames_));
    // Sees the reader go while the camera is open, streaming or not; declared last, so
    // that its callback has stopped before anything it touches goes.
    rv::CDeviceRemovalWatch removal_{*this};
};

