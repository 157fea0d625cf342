#pragma once
// camera: one attached reader. A COM-style reference-counted object whose address is the
// host's camera handle; it is also the Sample Grabber callback of its own graph, reached
// through a sink that holds no reference on it.
#include <windows.h>

#include <cstdint>
#include <vector>

#include "common/com_ptr.h"
#include "common/lock.h"
#include "common/unique_handle.h"
#include "camera/frame_buffer_list.h"
#include "camera/grabber_sink.h"
#include "platform/dshow_interfaces.h"
#include "rvuvc.h"
#include "xu/xu_channel.h"

class CTraceScope;

struct camera final : CSimpleLockObject, ISampleGrabberCB {
    camera();
    ~camera();
    camera(const camera &) = delete;
    camera &operator=(const camera &) = delete;

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void **out) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    // ISampleGrabberCB, called on a DirectShow streaming thread.
    HRESULT STDMETHODCALLTYPE SampleCB(double sample_time, IMediaSample *sample) override;
    HRESULT STDMETHODCALLTYPE BufferCB(double sample_time, BYTE *data, LONG length) override;

    // Drops the registry's reference when the camera leaves the registry.
    ULONG ReleaseFromRegistry();

    // Opening and closing.
    int Open();
    void Close();

    // Capture and frame queue.
    int StartCapture(unsigned int buf_cnt);
    int StopCapture();
    int GetImage(unsigned int timeout_ms, void **image);
    int PutImage(void *image);
    int FlushPipeline();
    HRESULT AddBuffer(double sample_time, BYTE *data, LONG length);

    // Stream format.
    int GetStreamFormat(camera_format *format);
    int SetStreamFormat(camera_format *format);

    // Extension unit, through the channel; on the caller's thread.
    int XuSensorRead(int address);
    int XuSensorWrite(int address, int value);
    int XuFlashRead(int address, int length, void *destination);

    // Inner steps of Open.
    bool BindFilter(rv::ComPtr<IBaseFilter> &filter);
    HRESULT sgAddFilters();
    HRESULT sgConfigureGrabber();
    HRESULT FindExtensionNode(IKsTopologyInfo *topology, ULONG *node_index);
    HRESULT ConnectOutput(CTraceScope &scope);
    void FindExtensionUnit(CTraceScope &scope);
    void ReleaseAfterFailedOpen(CTraceScope &scope);
    void ReleaseUseMutex();
    // Hands the oldest queued frame to a GetImage caller; under the camera lock.
    int HandOut(CTraceScope &scope, const char *line, void **image);

    // Identity, written by enumeration before the camera is registered, never after.
    std::uint16_t vid = 0;
    std::uint16_t pid = 0;
    std::uint16_t revision = 0;
    char filename[128] = {};
    char device_path[128] = {};
    char manufacturer_name[64] = {};
    char product_name[64] = {};
    char serialnumber[64] = {};

    rv::UniqueHandle use_mutex;
    bool opened = false;
    rv::ComPtr<ICaptureGraphBuilder2> pCapture;
    rv::ComPtr<IGraphBuilder> pGB;
    rv::ComPtr<IMediaControl> pMC;
    rv::ComPtr<IPin> pCamOutPin;
    rv::ComPtr<IBaseFilter> pDF;
    rv::ComPtr<IBaseFilter> pNull;
    std::int32_t capture_state = 3;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t bit_count = 0;
    volatile LONG ref_count = 0;
    rv::ComPtr<IBaseFilter> pGrabberFilter;
    rv::ComPtr<ISampleGrabber> pGrabber;
    rv::UniqueHandle frame_event;
    FrameBufferList used_list;  // the lists own the buffers they hold
    FrameBufferList free_list;
    std::int32_t frame_size = 0;
    // Buffers with the caller, so PutImage takes back only what GetImage handed out:
    // those of the current buffer set, and those handed out before a later StartCapture
    // replaced the set (freed when they come back). The caller owns both kinds.
    std::vector<BYTE *> lent_list;
    std::vector<BYTE *> retired_list;
    // Set, under the camera lock, when the registry lets the camera go: a call still
    // running on it hands out no more frames, since only a stale handle could return them.
    bool left_registry = false;
    // The extension unit's control, node, timed-out mark and worker; declared last so it
    // is built after the lists.
    CXuChannel xu;
    // Registered with the grabber in the camera's place, so the grabber holds no
    // reference on the camera (see grabber_sink.h).
    rv::ComPtr<CGrabberSink> grabber_sink = rv::ComPtr<CGrabberSink>::Attach(CGrabberSink::Create(this));
};

// camera_state values.
enum CaptureState : std::int32_t {
    CaptureStateOpen = 0,
    CaptureStateCapturing = 2,
    CaptureStateNeverOpened = 3,
};
