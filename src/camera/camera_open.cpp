// Opening and closing a camera: the cross-process "in use" mutex, the capture graph
// (capture device, Sample Grabber, Null Renderer) and the extension unit's control.
#include <atomic>
#include <cstdio>
#include <cwchar>

#include "camera/camera.h"
#include "camera/camera_guarded.h"
#include "camera/capture_chain.h"
#include "camera/reader_use_mark.h"
#include "common/hresult.h"
#include "common/utf.h"
#include "platform/os.h"
#include "trace/trace.h"

namespace {

// Display names of device monikers start with "@device:pnp:"; the rest is the path.
constexpr std::size_t kDisplayNamePrefix = 12;
constexpr HRESULT kInUse = static_cast<HRESULT>(0x800700B7);  // ERROR_ALREADY_EXISTS
// Told once per process: a squatter's name would otherwise add a line to every open.
std::atomic<bool> foreign_use_mark_reported{false};

template <class T>
HRESULT CreateInproc(REFCLSID clsid, DWORD context, REFIID iid, rv::ComPtr<T> &out)
{
    out = nullptr;
    const HRESULT hr = rv::os::CoCreateInstance(clsid, nullptr, context, iid, out.PutVoid());
    if (FAILED(hr))
        out = nullptr;
    return hr;
}

// The device path in a moniker's display name, as UTF-8; false when the name is shorter
// than its prefix or the path does not fit.
bool PathOfDisplayName(IMoniker *moniker, char (&path)[128])
{
    LPOLESTR name = nullptr;
    if (FAILED(moniker->GetDisplayName(nullptr, nullptr, &name)) || !name)
        return false;
    const bool fits = std::wcslen(name) >= kDisplayNamePrefix && rv::WideToUtf8Field(name + kDisplayNamePrefix, path);
    CoTaskMemFree(name);
    return fits;
}

}  // namespace

HRESULT camera::Open()
{
    CTraceScope scope("camera::Open", 0);
    rv::AutoLock lock(*this);
    if (closing)
        return rv::kReaderInUse;  // a close on another thread still holds the reader
    if (IsOpenLocked())
        return rv::kAlreadyOpen;
    if (state == CameraStateGone)
        return E_FAIL;  // only a call that began before it left can get here

    switch (rv::TakeReaderUseMark(identity.filename, use_mutex)) {
    case rv::ReaderUseMark::Taken:
        break;
    case rv::ReaderUseMark::InUse:
        scope.Error("camera already in use", kInUse);
        return rv::kReaderInUse;
    case rv::ReaderUseMark::Foreign:
        // Another account made the name first: it denies nobody the reader.
        if (!foreign_use_mark_reported.exchange(true))
            scope.Message("the in-use mark of %s belongs to another account: ignored", identity.filename);
        break;
    }
    // Watched from before the graph is built, so a loss during the open counts too.
    if (const CONFIGRET watched = removal.Start(identity.device_path); watched != CR_SUCCESS)
        scope.Message("removal notifications not available (%u): a loss is seen while streaming only",
                      static_cast<unsigned>(watched));

    HRESULT hr = CreateInproc(CLSID_FilterGraph, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, graph.pGB);
    if (FAILED(hr)) {
        scope.Error("can't instatiate FilterGraph", hr);
        ReleaseUseMutex();
        return hr;
    }

    if (BindFilter(graph.pDF) && SUCCEEDED(ConnectOutput(scope))) {
        rv::ComPtr<IVideoWindow> window;
        if (SUCCEEDED(graph.pGB->QueryInterface(IID_IVideoWindow, window.PutVoid())) && window)
            window->put_AutoShow(OAFALSE);
        FindExtensionUnit(scope);
    }

    if (!xu.pKsControl || !frames.BeginSession()) {
        ReleaseAfterFailedOpen(scope);
        return E_FAIL;
    }
    xu.Start();
    if (removal.Lost())
        xu.MarkDeviceLost();  // gone during the open: the worker's start forgot it
    // The new graph's pin streams its own first format until one is chosen.
    format_in_force = false;
    state = CameraStateOpen;
    scope.Message("opened");
    return S_OK;
}

// The first pin of the capture device, through the grabber into the null renderer.
HRESULT camera::ConnectOutput(CTraceScope &scope)
{
    rv::ComPtr<IEnumPins> pins;
    HRESULT hr = graph.pDF->EnumPins(pins.Put());
    if (SUCCEEDED(hr) && !pins)
        hr = E_UNEXPECTED;
    if (SUCCEEDED(hr)) {
        pins->Reset();
        graph.pCamOutPin = nullptr;
        hr = pins->Next(1, graph.pCamOutPin.Put(), nullptr);
        if (hr != S_OK || !graph.pCamOutPin)
            hr = FAILED(hr) ? hr : VFW_E_NOT_FOUND;
    }
    if (SUCCEEDED(hr))
        hr = sgAddFilters();
    if (SUCCEEDED(hr))
        hr = sgConfigureGrabber();
    if (SUCCEEDED(hr))
        hr = graph.pCapture->SetFiltergraph(graph.pGB.Get());
    if (SUCCEEDED(hr))
        hr = rv::RenderCaptureChain(graph.pCapture.Get(), graph.pGB.Get(), graph.pDF.Get(), graph.pGrabberFilter.Get(), graph.pNull.Get());
    if (SUCCEEDED(hr))
        scope.Message("output connected");
    else
        scope.Error("output not connected", hr);
    return hr;
}

// The extension unit: a second object of the same device, found among the capture
// devices by its display name, whose topology names the unit's node.
void camera::FindExtensionUnit(CTraceScope &scope)
{
    rv::ComPtr<ICreateDevEnum> devices;
    if (FAILED(CreateInproc(CLSID_SystemDeviceEnum, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum, devices)) || !devices)
        return;
    rv::ComPtr<IEnumMoniker> monikers;
    if (FAILED(devices->CreateClassEnumerator(KSCATEGORY_CAPTURE, monikers.Put(), 0)) || !monikers)
        return;
    rv::ComPtr<IMoniker> moniker;
    while (monikers->Next(1, moniker.Put(), nullptr) == S_OK && moniker) {
        char path[128];
        if (!PathOfDisplayName(moniker.Get(), path) || !rv::EqualsIgnoringAsciiCase(path, identity.device_path))
            continue;
        rv::ComPtr<IBaseFilter> filter;
        rv::ComPtr<IKsTopologyInfo> topology;
        if (FAILED(moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, filter.PutVoid())) || !filter ||
            FAILED(filter.As(topology)) || !topology)
            continue;
        ULONG node = xu.xu_node_id;
        const HRESULT found = FindExtensionNode(topology.Get(), &node);
        xu.xu_node_id = node;
        if (SUCCEEDED(found)) {
            rv::ComPtr<IUnknown> instance;
            if (SUCCEEDED(topology->CreateNodeInstance(xu.xu_node_id, IID_IUnknown, instance.PutVoid())) && instance)
                instance->QueryInterface(IID_IKsControl, xu.pKsControl.PutVoid());
        }
        if (xu.pKsControl) {
            scope.Message("camera found, %s", path);
            return;
        }
    }
}

void camera::ReleaseAfterFailedOpen(CTraceScope &scope)
{
    removal.Stop();
    graph.Disconnect();
    Sleep(100);
    graph.Release(nullptr);
    frames.frame_size = 0;
    xu.ReleaseControl();
    ReleaseUseMutex();
    scope.Message("!!! not opened");
}

void camera::ReleaseUseMutex()
{
    if (!use_mutex)
        return;
    ReleaseMutex(use_mutex.Get());
    use_mutex.Reset();
}

bool camera::BindFilter(rv::ComPtr<IBaseFilter> &filter)
{
    CTraceScope scope("camera::BindFilter", 0);
    rv::ComPtr<ICreateDevEnum> devices;
    HRESULT hr = CreateInproc(CLSID_SystemDeviceEnum, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum, devices);
    if (FAILED(hr)) {
        scope.Error("cannot instantiate SystemDeviceEnum", hr);
        return false;
    }
    rv::ComPtr<IEnumMoniker> monikers;
    hr = devices->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, monikers.Put(), 0);
    if (FAILED(hr)) {
        scope.Error("cannot instantiate VideoInputDeviceCategory", hr);
        return false;
    }
    if (!monikers)
        return false;  // an empty category

    bool bound = false;
    rv::ComPtr<IMoniker> moniker;
    while (!bound && monikers->Next(1, moniker.Put(), nullptr) == S_OK && moniker) {
        rv::ComPtr<IPropertyBag> bag;
        if (FAILED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, bag.PutVoid())) || !bag)
            continue;
        VARIANT value;
        VariantInit(&value);
        char path[128];
        if (SUCCEEDED(bag->Read(L"DevicePath", &value, nullptr)) && value.vt == VT_BSTR && value.bstrVal &&
            rv::WideToUtf8Field(value.bstrVal, path) && rv::EqualsIgnoringAsciiCase(path, identity.device_path)) {
            scope.Message("device path found: %s", path);
            filter = nullptr;
            hr = moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, filter.PutVoid());
            if (SUCCEEDED(hr) && filter) {
                scope.Message("bound ok");
                bound = true;
            } else {
                filter = nullptr;
                scope.Error("cannot bind to object", hr);
            }
        }
        VariantClear(&value);
    }
    return bound;
}

HRESULT camera::sgAddFilters()
{
    CTraceScope scope("camera::sgAddFilters", 0);
    HRESULT hr = CreateInproc(CLSID_CaptureGraphBuilder2, CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER,
                              IID_ICaptureGraphBuilder2, graph.pCapture);
    if (FAILED(hr)) {
        scope.Error("can't instatiate CaptureGraphBuilder2", hr);
        return hr;
    }
    hr = graph.pGB->AddFilter(graph.pDF.Get(), L"Video Capture");
    if (FAILED(hr)) {
        scope.Error("can't add \"Video Capture\" filter", hr);
        return hr;
    }
    graph.pGB->QueryInterface(IID_IMediaControl, graph.pMC.PutVoid());
    if (!graph.pMC) {
        scope.Error("can't query IMediaControl", E_NOINTERFACE);
        return E_NOINTERFACE;
    }
    hr = CreateInproc(rv::guids::CLSID_SampleGrabber, CLSCTX_INPROC_SERVER, IID_IBaseFilter, graph.pGrabberFilter);
    if (FAILED(hr)) {
        scope.Error("can't instatiate SampleGrabber", hr);
        return hr;
    }
    hr = graph.pGB->AddFilter(graph.pGrabberFilter.Get(), L"Sample Grabber");
    if (FAILED(hr)) {
        scope.Error("can't add \"Sample Grabber\" filter", hr);
        return hr;
    }
    graph.pGrabberFilter->QueryInterface(IID_ISampleGrabber, graph.pGrabber.PutVoid());
    if (!graph.pGrabber) {
        scope.Error("can't query ISampleGrabber", E_NOINTERFACE);
        return E_NOINTERFACE;
    }
    hr = CreateInproc(rv::guids::CLSID_NullRenderer, CLSCTX_INPROC_SERVER, IID_IBaseFilter, graph.pNull);
    if (FAILED(hr))
        return hr;
    hr = graph.pGB->AddFilter(graph.pNull.Get(), L"NullRender");
    if (FAILED(hr))
        scope.Error("can't add \"NullRender\" filter", hr);
    return hr;
}

HRESULT camera::sgConfigureGrabber()
{
    AM_MEDIA_TYPE type = {};
    type.majortype = MEDIATYPE_Video;
    type.subtype = MEDIASUBTYPE_YUY2;
    HRESULT hr = graph.pGrabber->SetMediaType(&type);
    if (SUCCEEDED(hr))
        hr = graph.pGrabber->SetOneShot(FALSE);
    if (SUCCEEDED(hr))
        hr = graph.pGrabber->SetBufferSamples(FALSE);
    return hr;
}

HRESULT camera::FindExtensionNode(IKsTopologyInfo *topology, ULONG *node_index)
{
    DWORD count = 0;
    const HRESULT hr = topology->get_NumNodes(&count);
    if (hr != S_OK)
        return hr;
    for (DWORD node = 0; node < count; ++node) {
        GUID type;
        if (SUCCEEDED(topology->get_NodeType(node, &type)) && IsEqualGUID(type, rv::guids::KsNodeTypeDevSpecific)) {
            *node_index = node;
            return S_OK;
        }
    }
    return S_FALSE;
}

void camera::Close()
{
    CTraceScope scope("camera::Close", 0);
    {
        rv::AutoLock lock(*this);
        // A camera that left the registry still open holds the reader until this runs.
        if (closing || state == CameraStateClosed || (state == CameraStateGone && !use_mutex))
            return;
        // One close at a time, and no open until it is done: a second close would let go
        // of what the open after the first one made.
        closing = true;
        // Whoever waits for a frame of this session stops waiting now.
        frames.EndSession();
    }
    StopCapture();
    // The reader stays this close's until its end: an open on another thread meanwhile
    // finds it in use, and the mutex released at the end is the one this close took over.
    rv::UniqueHandle closing_mutex;
    {
        rv::AutoLock lock(*this);
        if (state != CameraStateGone)
            state = CameraStateClosed;
        xu.Stop();
        closing_mutex = std::move(use_mutex);
    }
    removal.Stop();

    // The releases may wait for the graph's streaming thread, which needs the camera
    // lock to deliver its last sample: they run without the lock.
    scope.Message("releasing DirectShow interfaces");
    CCaptureGraph released;
    {
        rv::AutoLock control_lock(graph_control);
        {
            rv::AutoLock lock(*this);
            released = std::move(graph);
        }
        released.Disconnect();
    }
    Sleep(100);
    released.Release(&scope);
    {
        rv::AutoLock lock(*this);
        frames.frame_size = 0;
    }
    scope.Message("pKsControl");
    xu.ReleaseControl();
    Sleep(100);

    if (closing_mutex) {
        scope.Message("releasing mutex");
        ReleaseMutex(closing_mutex.Get());
        closing_mutex.Reset();
        scope.Message("released");
    }
    rv::AutoLock lock(*this);
    closing = false;
}
