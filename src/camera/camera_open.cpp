// Opening and closing a camera: the cross-process "in use" mutex, the capture graph
// (capture device, Sample Grabber, Null Renderer) and the extension unit's control.
#include <atomic>
#include <cstdio>
#include <cwchar>

#include "camera/camera.h"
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
    // Held to the end, so that a Close that comes meanwhile stops the worker only after it
    // has started (its stop of the capture waits for this lock).
    rv::AutoLock control_lock(graph_control);
    const HRESULT built = BuildGraph(scope);
    if (built != S_OK)
        return built;
    // The worker's start waits for its thread for up to 2 s: not under the camera lock,
    // which every frame and every call of this camera needs.
    xu.Start();
    if (removal.Lost())
        xu.MarkDeviceLost();  // gone during the open: the worker's start forgot it
    scope.Message("opened");
    return S_OK;
}

HRESULT camera::BuildGraph(CTraceScope &scope)
{
    rv::AutoLock lock(lock_);
    if (closing)
        return rv::kReaderInUse;  // a close on another thread still holds the reader
    if (IsOpenLocked())
        return rv::kAlreadyOpen;
    if (state == CameraStateGone)
        return E_FAIL;  // only a call that began before it left can get here

    switch (rv::TakeReaderUseMark(identity_.filename, use_mutex)) {
    case rv::ReaderUseMark::Taken:
        break;
    case rv::ReaderUseMark::InUse:
        scope.Error("camera already in use", kInUse);
        return rv::kReaderInUse;
    case rv::ReaderUseMark::Foreign:
        // Another account made the name first: it denies nobody the reader.
        if (!foreign_use_mark_reported.exchange(true))
            scope.Message("the in-use mark of %s belongs to another account: ignored", identity_.filename);
        break;
    }
    // Watched from before the graph is built, so a loss during the open counts too.
    if (const CONFIGRET watched = removal.Start(identity_.device_path); watched != CR_SUCCESS)
        scope.Message("removal notifications not available (%u): a loss is seen while streaming only",
                      static_cast<unsigned>(watched));

    HRESULT hr = CreateInproc(CLSID_FilterGraph, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, graph.pGB);
    if (FAILED(hr)) {
        scope.Error("can't instatiate FilterGraph", hr);
        ReleaseUseMutex();
        return hr;
    }

    // What stopped the open is what it reports: the system's own code where a call failed.
    hr = BindFilter(graph.pDF);
    if (SUCCEEDED(hr))
        hr = ConnectOutput(scope);
    if (SUCCEEDED(hr)) {
        rv::ComPtr<IVideoWindow> window;
        if (SUCCEEDED(graph.pGB->QueryInterface(IID_IVideoWindow, window.PutVoid())) && window)
            window->put_AutoShow(OAFALSE);
        hr = FindExtensionUnit(scope);
    }
    if (SUCCEEDED(hr) && !frames.BeginSession())
        hr = E_OUTOFMEMORY;  // no event for the session
    if (SUCCEEDED(hr) && !xu.HasControl())
        hr = VFW_E_NOT_FOUND;
    if (FAILED(hr)) {
        ReleaseAfterFailedOpen(scope);
        return hr;
    }
    // The new graph's pin streams its own first format until one is chosen.
    format_in_force = false;
    state = CameraStateOpen;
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
// devices by its display name, whose topology names the unit's node. S_OK once bound;
// VFW_E_NOT_FOUND when no device of the path has the unit, or the failure that ended the
// search.
HRESULT camera::FindExtensionUnit(CTraceScope &scope)
{
    rv::ComPtr<ICreateDevEnum> devices;
    HRESULT hr = CreateInproc(CLSID_SystemDeviceEnum, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum, devices);
    if (FAILED(hr) || !devices)
        return FAILED(hr) ? hr : E_POINTER;
    rv::ComPtr<IEnumMoniker> monikers;
    hr = devices->CreateClassEnumerator(KSCATEGORY_CAPTURE, monikers.Put(), 0);
    if (FAILED(hr) || !monikers)
        return FAILED(hr) ? hr : VFW_E_NOT_FOUND;
    rv::ComPtr<IMoniker> moniker;
    while (monikers->Next(1, moniker.Put(), nullptr) == S_OK && moniker) {
        char path[128];
        if (!PathOfDisplayName(moniker.Get(), path) || !rv::EqualsIgnoringAsciiCase(path, identity_.device_path))
            continue;
        rv::ComPtr<IBaseFilter> filter;
        rv::ComPtr<IKsTopologyInfo> topology;
        if (FAILED(moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, filter.PutVoid())) || !filter ||
            FAILED(filter.As(topology)) || !topology)
            continue;
        ULONG node = 0;
        rv::ComPtr<IKsControl> control;
        if (SUCCEEDED(FindExtensionNode(topology.Get(), &node))) {
            rv::ComPtr<IUnknown> instance;
            if (SUCCEEDED(topology->CreateNodeInstance(node, IID_IUnknown, instance.PutVoid())) && instance)
                instance->QueryInterface(IID_IKsControl, control.PutVoid());
        }
        if (control) {
            xu.Bind(std::move(control), node);
            scope.Message("camera found, %s", path);
            return S_OK;
        }
    }
    return VFW_E_NOT_FOUND;
}

void camera::ReleaseAfterFailedOpen(CTraceScope &scope)
{
    removal.Stop();
    graph.Disconnect();
    Sleep(100);
    graph.Release(nullptr);
    frames.ForgetFrameSize();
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

HRESULT camera::BindFilter(rv::ComPtr<IBaseFilter> &filter)
{
    CTraceScope scope("camera::BindFilter", 0);
    rv::ComPtr<ICreateDevEnum> devices;
    HRESULT hr = CreateInproc(CLSID_SystemDeviceEnum, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum, devices);
    if (FAILED(hr)) {
        scope.Error("cannot instantiate SystemDeviceEnum", hr);
        return hr;
    }
    rv::ComPtr<IEnumMoniker> monikers;
    hr = devices->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, monikers.Put(), 0);
    if (FAILED(hr)) {
        scope.Error("cannot instantiate VideoInputDeviceCategory", hr);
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
            rv::WideToUtf8Field(value.bstrVal, path) && rv::EqualsIgnoringAsciiCase(path, identity_.device_path)) {
            scope.Message("device path found: %s", path);
            filter = nullptr;
            hr = moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, filter.PutVoid());
            if (SUCCEEDED(hr) && filter) {
                scope.Message("bound ok");
                bound = true;
            } else {
                filter = nullptr;
                scope.Error("cannot bind to object", hr);
                result = FAILED(hr) ? hr : E_NOINTERFACE;
            }
        }
        VariantClear(&value);
    }
    return bound ? S_OK : result;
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
        rv::AutoLock lock(lock_);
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
        rv::AutoLock lock(lock_);
        if (state != CameraStateGone)
            state = CameraStateClosed;
        closing_mutex = std::move(use_mutex);
    }
    // A request in flight ends within its own limits first, up to about 3 s: outside the
    // camera lock. The channel refuses new requests of the closed camera meanwhile.
    xu.Stop();
    removal.Stop();

    // The releases may wait for the graph's streaming thread, which needs the camera
    // lock to deliver its last sample: they run without the lock.
    scope.Message("releasing DirectShow interfaces");
    CCaptureGraph released;
    {
        rv::AutoLock control_lock(graph_control);
        {
            rv::AutoLock lock(lock_);
            released = std::move(graph);
        }
        released.Disconnect();
    }
    Sleep(100);
    released.Release(&scope);
    frames.ForgetFrameSize();
    scope.Message("pKsControl");
    xu.ReleaseControl();
    Sleep(100);

    if (closing_mutex) {
        scope.Message("releasing mutex");
        ReleaseMutex(closing_mutex.Get());
        closing_mutex.Reset();
        scope.Message("released");
    }
    rv::AutoLock lock(lock_);
    closing = false;
}
