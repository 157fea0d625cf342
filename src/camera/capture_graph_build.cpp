// Building the capture graph: the filter graph, the capture device of a path bound from
// the video input category, the grabber and the renderer added, the chain connected.
#include "camera/capture_chain.h"
#include "camera/capture_graph.h"
#include "camera/create_inproc.h"
#include "common/utf.h"
#include "trace/trace.h"
#include "trace/trace_texts.h"

HRESULT CCaptureGraph::Create(CTraceScope &scope)
{
    const HRESULT hr = rv::CreateInproc(CLSID_FilterGraph, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, graph_);
    if (FAILED(hr))
        scope.Error(rv::trace_text::graph::kNoFilterGraph, hr);
    return hr;
}

HRESULT CCaptureGraph::BindAndConnect(const char *device_path, CTraceScope &scope)
{
    // What stopped the build is what it reports: the system's own code where a call failed.
    HRESULT hr = BindFilter(device_path);
    if (SUCCEEDED(hr))
        hr = ConnectOutput(scope);
    if (SUCCEEDED(hr)) {
        rv::ComPtr<IVideoWindow> window;
        if (SUCCEEDED(graph_->QueryInterface(IID_IVideoWindow, window.PutVoid())) && window)
            window->put_AutoShow(OAFALSE);
    }
    return hr;
}

// The first pin of the capture device, through the grabber into the null renderer.
HRESULT CCaptureGraph::ConnectOutput(CTraceScope &scope)
{
    rv::ComPtr<IEnumPins> pins;
    HRESULT hr = source_->EnumPins(pins.Put());
    if (SUCCEEDED(hr) && !pins)
        hr = E_UNEXPECTED;
    if (SUCCEEDED(hr)) {
        pins->Reset();
        output_pin_ = nullptr;
        hr = pins->Next(1, output_pin_.Put(), nullptr);
        if (hr != S_OK || !output_pin_)
            hr = FAILED(hr) ? hr : VFW_E_NOT_FOUND;
    }
    if (SUCCEEDED(hr))
        hr = sgAddFilters();
    if (SUCCEEDED(hr))
        hr = sgConfigureGrabber();
    if (SUCCEEDED(hr))
        hr = builder_->SetFiltergraph(graph_.Get());
    if (SUCCEEDED(hr))
        hr = rv::RenderCaptureChain(builder_.Get(), graph_.Get(), source_.Get(), grabber_filter_.Get(), renderer_.Get());
    if (SUCCEEDED(hr))
        scope.Message(rv::trace_text::graph::kOutputConnected);
    else
        scope.Error(rv::trace_text::graph::kOutputNotConnected, hr);
    return hr;
}

HRESULT CCaptureGraph::BindFilter(const char *device_path)
{
    CTraceScope scope(rv::trace_text::graph::kBindFilter, 0);
    rv::ComPtr<ICreateDevEnum> devices;
    HRESULT hr = rv::CreateInproc(CLSID_SystemDeviceEnum, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum, devices);
    if (FAILED(hr)) {
        scope.Error(rv::trace_text::graph::kNoDeviceEnum, hr);
        return hr;
    }
    rv::ComPtr<IEnumMoniker> monikers;
    hr = devices->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, monikers.Put(), 0);
    if (FAILED(hr)) {
        scope.Error(rv::trace_text::graph::kNoVideoInputCategory, hr);
        return hr;
    }
    if (!monikers)
        return VFW_E_NOT_FOUND;  // an empty category

    bool bound = false;
    HRESULT result = VFW_E_NOT_FOUND;  // no device of the path, unless binding one failed
    rv::ComPtr<IMoniker> moniker;
    while (!bound && monikers->Next(1, moniker.Put(), nullptr) == S_OK && moniker) {
        rv::ComPtr<IPropertyBag> bag;
        if (FAILED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, bag.PutVoid())) || !bag)
            continue;
        VARIANT value;
        VariantInit(&value);
        char path[128];
        if (SUCCEEDED(bag->Read(L"DevicePath", &value, nullptr)) && value.vt == VT_BSTR && value.bstrVal &&
            rv::WideToUtf8Field(value.bstrVal, path) && rv::EqualsIgnoringAsciiCase(path, device_path)) {
            scope.Message(rv::trace_text::graph::kDevicePathFound, path);
            source_ = nullptr;
            hr = moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, source_.PutVoid());
            if (SUCCEEDED(hr) && source_) {
                scope.Message(rv::trace_text::graph::kBound);
                bound = true;
            } else {
                source_ = nullptr;
                scope.Error(rv::trace_text::graph::kCannotBind, hr);
                result = FAILED(hr) ? hr : E_NOINTERFACE;
            }
        }
        VariantClear(&value);
    }
    return bound ? S_OK : result;
}

HRESULT CCaptureGraph::sgAddFilters()
{
    CTraceScope scope(rv::trace_text::graph::kAddFilters, 0);
    HRESULT hr = rv::CreateInproc(CLSID_CaptureGraphBuilder2, CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER,
                                  IID_ICaptureGraphBuilder2, builder_);
    if (FAILED(hr)) {
        scope.Error(rv::trace_text::graph::kNoGraphBuilder, hr);
        return hr;
    }
    hr = graph_->AddFilter(source_.Get(), L"Video Capture");
    if (FAILED(hr)) {
        scope.Error(rv::trace_text::graph::kNoVideoCaptureFilter, hr);
        return hr;
    }
    graph_->QueryInterface(IID_IMediaControl, control_.PutVoid());
    if (!control_) {
        scope.Error(rv::trace_text::graph::kNoMediaControl, E_NOINTERFACE);
        return E_NOINTERFACE;
    }
    hr = rv::CreateInproc(rv::guids::CLSID_SampleGrabber, CLSCTX_INPROC_SERVER, IID_IBaseFilter, grabber_filter_);
    if (FAILED(hr)) {
        scope.Error(rv::trace_text::graph::kNoSampleGrabber, hr);
        return hr;
    }
    hr = graph_->AddFilter(grabber_filter_.Get(), L"Sample Grabber");
    if (FAILED(hr)) {
        scope.Error(rv::trace_text::graph::kNoSampleGrabberFilter, hr);
        return hr;
    }
    grabber_filter_->QueryInterface(IID_ISampleGrabber, grabber_.PutVoid());
    if (!grabber_) {
        scope.Error(rv::trace_text::graph::kNoSampleGrabberInterface, E_NOINTERFACE);
        return E_NOINTERFACE;
    }
    hr = rv::CreateInproc(rv::guids::CLSID_NullRenderer, CLSCTX_INPROC_SERVER, IID_IBaseFilter, renderer_);
    if (FAILED(hr))
        return hr;
    hr = graph_->AddFilter(renderer_.Get(), L"NullRender");
    if (FAILED(hr))
        scope.Error(rv::trace_text::graph::kNoNullRenderer, hr);
    return hr;
}

HRESULT CCaptureGraph::sgConfigureGrabber()
{
    AM_MEDIA_TYPE type = {};
    type.majortype = MEDIATYPE_Video;
    type.subtype = MEDIASUBTYPE_YUY2;
    HRESULT hr = grabber_->SetMediaType(&type);
    if (SUCCEEDED(hr))
        hr = grabber_->SetOneShot(FALSE);
    if (SUCCEEDED(hr))
        hr = grabber_->SetBufferSamples(FALSE);
    return hr;
}
