// Building the capture graph: the filter graph, the capture device of a path bound from
// the video input category, the grabber and the renderer added, the chain connected.
#include "camera/capture_chain.h"
#include "camera/capture_graph.h"
#include "camera/create_inproc.h"
#include "common/utf.h"
#include "trace/trace.h"
#include "trace/trace_texts.h"

namespace rv {

// Comes before BindAndConnect, which uses pGB_ without testing it.
HRESULT CCaptureGraph::Create(CTraceScope &scope)
{
    const HRESULT hr = rv::CreateInproc(CLSID_FilterGraph, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, pGB_);
    if (FAILED(hr))
        scope.Error(rv::trace_text::graph::kNoFilterGraph, hr);
    return hr;
}

HRESULT CCaptureGraph::BindAndConnect(const char *device_path, CTraceScope &scope)
{
    // What stopped the build is what it reports: the system's own code where a call failed.
    HRESULT hr = BindFilter(device_path);
    // Connecting enumerates the pins of pDF_, which only a successful bind sets.
    if (SUCCEEDED(hr))
        hr = ConnectOutput(scope);
    if (SUCCEEDED(hr)) {
        rv::CComPtr<IVideoWindow> window;
        // A graph without a video window is no failure: hr keeps the result of the connection.
        if (SUCCEEDED(pGB_->QueryInterface(IID_IVideoWindow, window.PutVoid())) && window)
            window->put_AutoShow(OAFALSE);
    }
    return hr;
}

// The first pin of the capture device, through the grabber into the null renderer.
HRESULT CCaptureGraph::ConnectOutput(CTraceScope &scope)
{
    rv::CComPtr<IEnumPins> pins;
    HRESULT hr = pDF_->EnumPins(pins.Put());
    if (SUCCEEDED(hr) && !pins)
        hr = E_UNEXPECTED;
    if (SUCCEEDED(hr)) {
        pins->Reset();
        pCamOutPin_ = nullptr;
        hr = pins->Next(1, pCamOutPin_.Put(), nullptr);
        // Next answers S_FALSE for a device without pins, which SUCCEEDED would accept, so it
        // becomes VFW_E_NOT_FOUND; a real failure keeps its own code.
        if (hr != S_OK || !pCamOutPin_)
            hr = FAILED(hr) ? hr : VFW_E_NOT_FOUND;
    }
    // The order matters from here on: adding the filters creates the grabber and the builder that
    // the next steps use, the grabber's media type must be set before its pins connect, and the
    // builder must know the graph before it renders into it.
    if (SUCCEEDED(hr))
        hr = sgAddFilters();
    if (SUCCEEDED(hr))
        hr = sgConfigureGrabber();
    if (SUCCEEDED(hr))
        hr = pCapture_->SetFiltergraph(pGB_.Get());
    if (SUCCEEDED(hr))
        hr = rv::RenderCaptureChain(pCapture_.Get(), pGB_.Get(), pDF_.Get(), pGrabberFilter_.Get(), pNull_.Get());
    if (SUCCEEDED(hr))
        scope.Message(rv::trace_text::graph::kOutputConnected);
    else
        scope.Error(rv::trace_text::graph::kOutputNotConnected, hr);
    return hr;
}

// Walks the video input category and binds the first device whose DevicePath equals the given
// path, ignoring ASCII case. A device that cannot be read is passed over, and one that matches but
// cannot be bound does not end the search.
HRESULT CCaptureGraph::BindFilter(const char *device_path)
{
    CTraceScope scope(rv::trace_text::graph::kBindFilter, 0);
    rv::CComPtr<ICreateDevEnum> devices;
    HRESULT hr = rv::CreateInproc(CLSID_SystemDeviceEnum, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum, devices);
    if (FAILED(hr)) {
        scope.Error(rv::trace_text::graph::kNoDeviceEnum, hr);
        return hr;
    }
    rv::CComPtr<IEnumMoniker> monikers;
    hr = devices->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, monikers.Put(), 0);
    if (FAILED(hr)) {
        scope.Error(rv::trace_text::graph::kNoVideoInputCategory, hr);
        return hr;
    }
    // For a category without devices the call answers S_FALSE, a success code, and leaves the
    // enumerator null, so the FAILED test above does not catch it.
    if (!monikers)
        return VFW_E_NOT_FOUND;  // an empty category

    bool bound = false;
    // If a matching device fails to bind with E_ACCESSDENIED and no later one binds,
    // E_ACCESSDENIED is returned; if a later match binds, the result is S_OK and this value is
    // dropped.
    HRESULT result = VFW_E_NOT_FOUND;  // no device of the path, unless binding one failed
    rv::CComPtr<IMoniker> moniker;
    while (!bound && monikers->Next(1, moniker.Put(), nullptr) == S_OK && moniker) {
        rv::CComPtr<IPropertyBag> bag;
        if (FAILED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, bag.PutVoid())) || !bag)
            continue;
        // Initialised afresh for each device, because Read looks at the type already in the
        // variant and VariantClear below frees the string it received. The continue above comes
        // before this, so it skips no cleanup.
        VARIANT value;
        VariantInit(&value);
        char path[128];
        if (SUCCEEDED(bag->Read(L"DevicePath", &value, nullptr)) && value.vt == VT_BSTR && value.bstrVal &&
            rv::WideToUtf8Field(value.bstrVal, path) && rv::EqualsIgnoringAsciiCase(path, device_path)) {
            scope.Message(rv::trace_text::graph::kDevicePathFound, path);
            pDF_ = nullptr;
            hr = moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, pDF_.PutVoid());
            if (SUCCEEDED(hr) && pDF_) {
                scope.Message(rv::trace_text::graph::kBound);
                bound = true;
            } else {
                pDF_ = nullptr;
                scope.Error(rv::trace_text::graph::kCannotBind, hr);
                // A success code without a filter must not pass for a bound device, so it is
                // turned into E_NOINTERFACE.
                result = FAILED(hr) ? hr : E_NOINTERFACE;
            }
        }
        VariantClear(&value);
    }
    return bound ? S_OK : result;
}

// Creates the builder, the grabber and the renderer and puts the filters into the graph, still
// unconnected. The first failure returns at once and leaves what was made so far in the members,
// for the owner to disconnect and release.
HRESULT CCaptureGraph::sgAddFilters()
{
    CTraceScope scope(rv::trace_text::graph::kAddFilters, 0);
    HRESULT hr = rv::CreateInproc(CLSID_CaptureGraphBuilder2, CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER,
                                  IID_ICaptureGraphBuilder2, pCapture_);
    if (FAILED(hr)) {
        scope.Error(rv::trace_text::graph::kNoGraphBuilder, hr);
        return hr;
    }
    hr = pGB_->AddFilter(pDF_.Get(), L"Video Capture");
    if (FAILED(hr)) {
        scope.Error(rv::trace_text::graph::kNoVideoCaptureFilter, hr);
        return hr;
    }
    // The media control is another interface of the graph object itself; the pointer is tested in
    // place of the result.
    pGB_->QueryInterface(IID_IMediaControl, pMC_.PutVoid());
    if (!pMC_) {
        scope.Error(rv::trace_text::graph::kNoMediaControl, E_NOINTERFACE);
        return E_NOINTERFACE;
    }
    hr = rv::CreateInproc(rv::guids::CLSID_SampleGrabber, CLSCTX_INPROC_SERVER, IID_IBaseFilter, pGrabberFilter_);
    if (FAILED(hr)) {
        scope.Error(rv::trace_text::graph::kNoSampleGrabber, hr);
        return hr;
    }
    hr = pGB_->AddFilter(pGrabberFilter_.Get(), L"Sample Grabber");
    if (FAILED(hr)) {
        scope.Error(rv::trace_text::graph::kNoSampleGrabberFilter, hr);
        return hr;
    }
    // The same object seen from its other side: the graph connects it as a filter, while the
    // callback and the media type are set through ISampleGrabber.
    pGrabberFilter_->QueryInterface(IID_ISampleGrabber, pGrabber_.PutVoid());
    if (!pGrabber_) {
        scope.Error(rv::trace_text::graph::kNoSampleGrabberInterface, E_NOINTERFACE);
        return E_NOINTERFACE;
    }
    hr = rv::CreateInproc(rv::guids::CLSID_NullRenderer, CLSCTX_INPROC_SERVER, IID_IBaseFilter, pNull_);
    if (FAILED(hr))
        return hr;
    hr = pGB_->AddFilter(pNull_.Get(), L"NullRender");
    if (FAILED(hr))
        scope.Error(rv::trace_text::graph::kNoNullRenderer, hr);
    return hr;
}

// Limits the grabber's connection to YUY2 video, 16 bits per pixel; the fields left zero put no
// condition on the frame size. One-shot mode is off so the graph goes on after the first sample,
// and buffering is off so the grabber keeps no copy: frames are reached through the callback given
// to Start.
HRESULT CCaptureGraph::sgConfigureGrabber()
{
    AM_MEDIA_TYPE type = {};
    type.majortype = MEDIATYPE_Video;
    type.subtype = MEDIASUBTYPE_YUY2;
    HRESULT hr = pGrabber_->SetMediaType(&type);
    if (SUCCEEDED(hr))
        hr = pGrabber_->SetOneShot(FALSE);
    if (SUCCEEDED(hr))
        hr = pGrabber_->SetBufferSamples(FALSE);
    return hr;
}

}  // namespace rv
