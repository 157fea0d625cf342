#pragma once
// CCaptureGraph: a camera's capture graph (capture device, Sample Grabber, Null Renderer,
// the graph and its builder), each interface with one reference of its own, and what is
// done with it: built for a device, run with a callback, stopped, flushed, given a format,
// read back, its connections undone and its interfaces let go in the one order below.
// It has no lock of its own: its owner serialises every call (the camera's graph-control
// lock), and none of them may run under a lock the streaming thread needs.
#include <windows.h>

#include <cstdint>

#include "common/com_ptr.h"
#include "platform/dshow_interfaces.h"

namespace rv {

class CTraceScope;

// What a capability of the asked size made of the pin's format.
struct CAppliedFormat {
    std::int32_t bit_count = 0;
    std::int32_t image_size = 0;
};

class CCaptureGraph {
public:
    CCaptureGraph() = default;
    ~CCaptureGraph() { Release(nullptr); }
    CCaptureGraph(CCaptureGraph &&) = default;
    CCaptureGraph &operator=(CCaptureGraph &&) = default;
    CCaptureGraph(const CCaptureGraph &) = delete;
    CCaptureGraph &operator=(const CCaptureGraph &) = delete;

    // Building, in two steps: the filter graph itself (its failure is told on scope), then
    // the device of device_path bound, its first pin connected through the grabber into the
    // renderer, the video window kept hidden. Each reports the failure that stopped it.
    HRESULT Create(CTraceScope &scope);
    HRESULT BindAndConnect(const char *device_path, CTraceScope &scope);
    // The graph whose events tell a lost device (null when none is built).
    rv::CComPtr<IGraphBuilder> EventSource() const { return pGB_; }
    bool HasOutputPin() const { return static_cast<bool>(pCamOutPin_); }

    // Running: the callback registered with the grabber, then the graph run; a graph that
    // does not run is stopped again and the callback taken back. Failures are told on scope.
    HRESULT Start(ISampleGrabberCB *callback, CTraceScope &scope);
    // The graph stops first, then the callback is taken back: the grabber swaps it without
    // a lock while its streaming thread may be calling it.
    HRESULT Stop(CTraceScope &scope);
    // A running graph paused and run again, which drops what the filters hold.
    void Flush();
    // For the camera's destruction: a graph that still runs is stopped, and the callback
    // taken back unless the library unloads.
    void StopForDestruction(bool unloading);

    // The first capability of the output pin with the asked geometry, applied to the pin;
    // E_FAIL when none matches, or the failure that stopped it.
    HRESULT SetFormat(std::int32_t width, std::int32_t height, CAppliedFormat *applied);

    // Undoes every connection of the stopped graph, a half-built chain's included.
    void Disconnect();
    // Releases pCamOutPin, pMC, pDF, pGB, pNull, pCapture, pGrabber, pGrabberFilter in
    // this order, each named in scope's trace as it goes when a scope is given.
    void Release(CTraceScope *scope);
    // For the library's unload: the last release of a graph waits for the graph's own
    // threads, which cannot end under the loader lock; the stopped graph is left to the
    // process instead.
    void Abandon();

private:
    HRESULT BindFilter(const char *device_path);
    HRESULT sgAddFilters();
    HRESULT sgConfigureGrabber();
    HRESULT ConnectOutput(CTraceScope &scope);
    HRESULT ApplyFormat(IAMStreamConfig *config, AM_MEDIA_TYPE *type);

    rv::CComPtr<ICaptureGraphBuilder2> pCapture_;
    rv::CComPtr<IGraphBuilder> pGB_;
    rv::CComPtr<IMediaControl> pMC_;
    rv::CComPtr<IPin> pCamOutPin_;
    rv::CComPtr<IBaseFilter> pDF_;
    rv::CComPtr<IBaseFilter> pNull_;
    rv::CComPtr<IBaseFilter> pGrabberFilter_;
    rv::CComPtr<ISampleGrabber> pGrabber_;
};

}  // namespace rv
