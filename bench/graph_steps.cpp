/*
 * Times the DirectShow capture graph on its own by building the same three-filter chain twice,
 * once with direct pin connections and once through the capture graph builder. Each chain is
 * built, run until enough samples have gone out, stopped and destroyed before the next one starts.
 * The times come from tick counters that the simulated reader keeps, read before and after the
 * run, not from a clock around the calls. The two per-frame results end up in one line of text,
 * and a chain that fails to build or run gives a line saying so instead.
 */
#include "graph_steps.h"

#include <windows.h>

#include "common/com_ptr.h"
#include "machine/machine.h"
#include "platform/dshow_interfaces.h"
#include "platform/os.h"

namespace bench {
namespace {

using rv::CComPtr;

// A grabber callback that takes the sample and does nothing with it.
class IgnoringCallback final : public ISampleGrabberCB {
public:
    // Hands out the pointer without counting a reference: the object lives on the stack of
    // GraphStepNotes, and AddRef and Release return fixed numbers.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void **out) override
    {
        if (!out)
            return E_POINTER;
        *out = (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_ISampleGrabberCB)) ? this : nullptr;
        return *out ? S_OK : E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }  // lives as long as the measurement
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE SampleCB(double, IMediaSample *) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE BufferCB(double, BYTE *, LONG) override { return S_OK; }
};

// The interface asked for follows from the type of `out`, so the pointer and its IID cannot
// disagree.
template <class T>
HRESULT Create(REFCLSID clsid, CComPtr<T> &out)
{
    return rv::os::CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, __uuidof(T), out.PutVoid());
}

// Returns the first pin in enumeration order with the wanted direction. Null stands both for a
// failed enumeration and for no match; ConnectStraight turns it into VFW_E_NOT_FOUND.
CComPtr<IPin> FirstPin(IBaseFilter *filter, PIN_DIRECTION wanted)
{
    CComPtr<IEnumPins> pins;
    CComPtr<IPin> pin;
    if (SUCCEEDED(filter->EnumPins(pins.Put())) && pins) {
        while (pins->Next(1, pin.Put(), nullptr) == S_OK) {
            PIN_DIRECTION direction;
            if (SUCCEEDED(pin->QueryDirection(&direction)) && direction == wanted)
                return pin;
        }
    }
    return nullptr;
}

struct Chain {
    CComPtr<IGraphBuilder> graph;
    CComPtr<IMediaControl> control;
    CComPtr<IBaseFilter> source, grabber, renderer;
    CComPtr<ISampleGrabber> grabbing;

    // Each step runs on the result of the one before, so the first failure skips the rest and is
    // what the caller gets. The device bound is the first in the video input category.
    HRESULT Build(bool through_builder, ISampleGrabberCB *callback)
    {
        CComPtr<ICreateDevEnum> devices;
        CComPtr<IEnumMoniker> monikers;
        CComPtr<IMoniker> moniker;
        HRESULT hr = Create(CLSID_SystemDeviceEnum, devices);
        if (SUCCEEDED(hr))
            hr = devices->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, monikers.Put(), 0);
        // Tested for S_OK itself, because an empty category gives S_FALSE and no enumerator, and
        // SUCCEEDED would let that through to the call on it.
        if (hr == S_OK)
            hr = monikers->Next(1, moniker.Put(), nullptr);
        if (hr == S_OK)
            hr = moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, source.PutVoid());
        if (SUCCEEDED(hr))
            hr = Create(CLSID_FilterGraph, graph);
        if (SUCCEEDED(hr))
            hr = graph.As(control);
        if (SUCCEEDED(hr))
            hr = Create(rv::guids::CLSID_SampleGrabber, grabber);
        if (SUCCEEDED(hr))
            hr = grabber.As(grabbing);
        if (SUCCEEDED(hr))
            hr = Create(rv::guids::CLSID_NullRenderer, renderer);
        // The filters must be in the graph before their pins can be connected, so this comes ahead
        // of both ways of connecting.
        for (IBaseFilter *filter : {source.Get(), grabber.Get(), renderer.Get()}) {
            if (SUCCEEDED(hr))
                hr = graph->AddFilter(filter, nullptr);
        }
        if (SUCCEEDED(hr))
            hr = through_builder ? Render() : ConnectStraight();
        CComPtr<IMediaFilter> timing;
        if (SUCCEEDED(hr))
            hr = graph.As(timing);
        // With no reference clock, samples are not held back until their presentation time.
        if (SUCCEEDED(hr))
            hr = timing->SetSyncSource(nullptr);  // as the camera runs it
        // Method 0 selects SampleCB, which gets the sample itself; 1 would select BufferCB.
        if (SUCCEEDED(hr))
            hr = grabbing->SetCallback(callback, 0);
        return hr;
    }
    HRESULT Render()
    {
        CComPtr<ICaptureGraphBuilder2> builder;
        HRESULT hr = Create(CLSID_CaptureGraphBuilder2, builder);
        if (SUCCEEDED(hr))
            hr = builder->SetFiltergraph(graph.Get());
        if (SUCCEEDED(hr))
            hr = builder->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, source.Get(), grabber.Get(), renderer.Get());
        return hr;
    }
    HRESULT ConnectStraight()
    {
        CComPtr<IPin> out = FirstPin(source.Get(), PINDIR_OUTPUT), in = FirstPin(grabber.Get(), PINDIR_INPUT);
        CComPtr<IPin> next = FirstPin(grabber.Get(), PINDIR_OUTPUT), last = FirstPin(renderer.Get(), PINDIR_INPUT);
        if (!out || !in || !next || !last)
            return VFW_E_NOT_FOUND;
        // ConnectDirect puts no other filter in between, which is what makes this chain the one
        // without the Smart Tee. The upstream pair goes first, so that the grabber knows its input
        // type before its output is connected.
        HRESULT hr = graph->ConnectDirect(out.Get(), in.Get(), nullptr);
        return SUCCEEDED(hr) ? graph->ConnectDirect(next.Get(), last.Get(), nullptr) : hr;
    }
    // Stops the graph before taking the callback away, so that no sample is on its way to it. The
    // interfaces are released after this body, when the members are destroyed.
    ~Chain()
    {
        if (control)
            control->Stop();
        if (grabbing)
            grabbing->SetCallback(nullptr, 0);
    }
};

struct PerFrame {
    double fill_us = 0;
    double receive_us = 0;
};

// Runs the chain until `frames` more samples went out; the streaming thread's time per frame.
bool Measure(Chain &chain, unsigned frames, PerFrame &result)
{
    rvsim::Reader &reader = *rvsim::Machine::Instance().ReaderAt(0);
    const unsigned delivered_before = reader.frames_delivered;
    // The reader's counters run on across chains, so each run is measured as a difference from
    // these starting values.
    const long long fill_before = reader.fill_ticks, receive_before = reader.receive_ticks;
    if (FAILED(chain.control->Run()))
        return false;
    // Gives up after 30 seconds, so a graph that delivers nothing cannot hang the benchmark.
    const ULONGLONG give_up = GetTickCount64() + 30000;
    while (reader.frames_delivered - delivered_before < frames && GetTickCount64() < give_up)
        Sleep(1);
    // Stopped before the counters are read, so that the frame count and the tick sums belong to
    // the same frames.
    chain.control->Stop();
    const unsigned delivered = reader.frames_delivered - delivered_before;
    if (delivered < frames)
        return false;
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    // Converts and averages in one factor: at 10 MHz and 1000 frames it is 0.0001, so 500000 ticks
    // become 50 us per frame.
    const double us_per_tick = 1e6 / static_cast<double>(frequency.QuadPart) / delivered;
    result.fill_us = static_cast<double>(reader.fill_ticks - fill_before) * us_per_tick;
    result.receive_us = static_cast<double>(reader.receive_ticks - receive_before) * us_per_tick;
    return true;
}

}  // namespace

std::vector<std::string> GraphStepNotes(const Settings &settings)
{
    // A scale of 1 gives 2100 frames and 0.2 gives 500; the added 100 keeps a very small scale
    // from measuring almost nothing.
    const unsigned frames = static_cast<unsigned>(2000 * settings.scale) + 100;
    IgnoringCallback callback;
    PerFrame straight, rendered;
    {
        // The block ends this chain before the second is built, so the two never hold the capture
        // device together.
        Chain chain;
        if (FAILED(chain.Build(false, &callback)) || !Measure(chain, frames, straight))
            return {"the system graph alone: the straight chain could not be built or run"};
    }
    {
        Chain chain;
        if (FAILED(chain.Build(true, &callback)) || !Measure(chain, frames, rendered))
            return {"the system graph alone: the rendered chain could not be built or run"};
    }
    // The Smart Tee's share is the difference of the two Receive times: 30.0 us rendered and 12.0
    // us straight give 18.0 us.
    return {Format("the system graph alone, per frame (source into a grabber that ignores the sample, then a null "
                   "renderer): source buffer and fill %.1f us; Receive straight into the grabber %.1f us, "
                   "through the Smart Tee the builder inserts %.1f us: the Smart Tee's copy adds %.1f us",
                   rendered.fill_us, straight.receive_us, rendered.receive_us, rendered.receive_us - straight.receive_us)};
}

}  // namespace bench
