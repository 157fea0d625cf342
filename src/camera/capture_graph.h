#pragma once
// CCaptureGraph: the interfaces of a camera's capture graph (capture device, Sample
// Grabber, Null Renderer, the graph and its builder), each holding one reference. Open
// builds them; whatever ends them (Close, an Open that failed, the camera's destruction)
// goes through Release, which lets them go in the one order below, and the destructor
// does the same for what is left.
#include "common/com_ptr.h"
#include "platform/dshow_interfaces.h"

class CTraceScope;

// The filters and the builders of the capture chain, each with a reference of its own:
// what a format change renders again, taken from the graph in one go.
struct CCaptureChainRefs {
    rv::ComPtr<IGraphBuilder> graph;
    rv::ComPtr<ICaptureGraphBuilder2> builder;
    rv::ComPtr<IBaseFilter> source;
    rv::ComPtr<IBaseFilter> grabber;
    rv::ComPtr<IBaseFilter> renderer;
    bool Complete() const { return graph && builder && source && grabber && renderer; }
};

struct CCaptureGraph {
    CCaptureGraph() = default;
    ~CCaptureGraph() { Release(nullptr); }
    CCaptureGraph(CCaptureGraph &&) = default;
    CCaptureGraph &operator=(CCaptureGraph &&) = default;
    CCaptureGraph(const CCaptureGraph &) = delete;
    CCaptureGraph &operator=(const CCaptureGraph &) = delete;

    // Undoes every connection of the stopped graph, a half-built chain's included.
    void Disconnect();
    // Releases pCamOutPin, pMC, pDF, pGB, pNull, pCapture, pGrabber, pGrabberFilter in
    // this order, each named in scope's trace as it goes when a scope is given.
    void Release(CTraceScope *scope);
    // For the library's unload: the last release of a graph waits for the graph's own
    // threads, which cannot end under the loader lock; the stopped graph is left to the
    // process instead.
    void Abandon();
    CCaptureChainRefs ChainRefs() const { return CCaptureChainRefs{pGB, pCapture, pDF, pGrabberFilter, pNull}; }

    rv::ComPtr<ICaptureGraphBuilder2> pCapture;
    rv::ComPtr<IGraphBuilder> pGB;
    rv::ComPtr<IMediaControl> pMC;
    rv::ComPtr<IPin> pCamOutPin;
    rv::ComPtr<IBaseFilter> pDF;
    rv::ComPtr<IBaseFilter> pNull;
    rv::ComPtr<IBaseFilter> pGrabberFilter;
    rv::ComPtr<ISampleGrabber> pGrabber;
};
