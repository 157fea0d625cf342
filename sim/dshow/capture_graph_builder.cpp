/*
 * Joins a capture source to a sink pin by pin, optionally through one intermediate filter, and
 * undoes the first link if the second cannot be made. SetFiltergraph must come first: RenderStream
 * refuses to work without a graph, though it uses the graph only to check that the intermediate
 * and sink belong to it. The connections themselves go straight from pin to pin. The helpers look
 * for unconnected pins and treat a pin that cannot answer a question as a match or a mismatch
 * depending on the question.
 */
#include "dshow/capture_graph_builder.h"

#include "dshow/media_type.h"
#include "machine/machine.h"

namespace rvsim {
namespace {

// Compares IGraphBuilder pointers, not the IFilterGraph pointer the filter reports, since two
// interfaces of one object may have different addresses. A filter that has joined no graph, or
// cannot say, counts as outside.
bool InGraph(IBaseFilter *filter, IGraphBuilder *graph)
{
    FILTER_INFO info = {};
    if (FAILED(filter->QueryFilterInfo(&info)))
        return false;
    const bool member = info.pGraph != nullptr;
    bool same = false;
    if (member) {
        rv::ComPtr<IGraphBuilder> builder;
        same = SUCCEEDED(info.pGraph->QueryInterface(IID_IGraphBuilder, builder.PutVoid())) && builder.Get() == graph;
        // QueryFilterInfo hands out a counted reference to the graph, so it is given back here.
        info.pGraph->Release();
    }
    return same;
}

bool PinHasCategory(IPin *pin, const GUID &category)
{
    rv::ComPtr<IKsPropertySet> properties;
    if (FAILED(pin->QueryInterface(IID_IKsPropertySet, properties.PutVoid())))
        return false;
    GUID found = GUID_NULL;
    DWORD returned = 0;
    return SUCCEEDED(properties->Get(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, nullptr, 0, &found, sizeof found, &returned)) &&
           IsEqualGUID(found, category);
}

// Compares only the major type of the pin's current format, so a video pin passes whatever its
// subtype or frame size.
bool PinCarries(IPin *pin, const GUID &major)
{
    rv::ComPtr<IAMStreamConfig> config;
    if (FAILED(pin->QueryInterface(IID_IAMStreamConfig, config.PutVoid())))
        return true;  // nothing says otherwise; the connection will tell
    AM_MEDIA_TYPE *format = nullptr;
    if (FAILED(config->GetFormat(&format)) || !format)
        return false;
    const bool carries = IsEqualGUID(format->majortype, major);
    DeleteMediaType(format);
    return carries;
}

// The first unconnected pin of a direction that passes the test.
template <class Test>
rv::ComPtr<IPin> FindFreePin(IBaseFilter *filter, PIN_DIRECTION direction, Test &&test)
{
    rv::ComPtr<IEnumPins> pins;
    if (FAILED(filter->EnumPins(pins.Put())) || !pins)
        return nullptr;
    rv::ComPtr<IPin> pin;
    while (pins->Next(1, pin.Put(), nullptr) == S_OK) {
        PIN_DIRECTION actual;
        rv::ComPtr<IPin> peer;
        // The test runs last, so it sees only pins of the right direction that report no peer. Any
        // other answer from ConnectedTo, even another error, skips the pin.
        if (SUCCEEDED(pin->QueryDirection(&actual)) && actual == direction &&
            pin->ConnectedTo(peer.Put()) == VFW_E_NOT_CONNECTED && test(pin.Get()))
            return pin;
    }
    return nullptr;
}

rv::ComPtr<IPin> FirstFree(IBaseFilter *filter, PIN_DIRECTION direction)
{
    return FindFreePin(filter, direction, [](IPin *) { return true; });
}

// A null media type leaves the choice to the two pins. Every failure becomes VFW_E_CANNOT_CONNECT,
// so the pin's own error code does not reach the caller.
HRESULT ConnectPins(IPin *out, IPin *in)
{
    const HRESULT hr = out->Connect(in, nullptr);
    return SUCCEEDED(hr) ? S_OK : VFW_E_CANNOT_CONNECT;
}

}  // namespace

HRESULT CaptureGraphBuilder::SetFiltergraph(IGraphBuilder *graph)
{
    if (!graph)
        return E_POINTER;
    // The graph can be set once; a second call fails even with the same graph.
    if (graph_)
        return E_UNEXPECTED;
    graph->AddRef();
    graph_ = rv::ComPtr<IGraphBuilder>::Attach(graph);
    return S_OK;
}

HRESULT CaptureGraphBuilder::GetFiltergraph(IGraphBuilder **graph)
{
    if (!graph)
        return E_POINTER;
    *graph = graph_.Get();
    if (!*graph)
        return E_UNEXPECTED;
    (*graph)->AddRef();
    return S_OK;
}

HRESULT CaptureGraphBuilder::RenderStream(const GUID *category, const GUID *type, IUnknown *source,
                                          IBaseFilter *intermediate, IBaseFilter *sink)
{
    if (Machine::Instance().FailPoint("RenderStream"))
        return E_FAIL;
    if (!graph_)
        return E_UNEXPECTED;
    if (!source || !sink)
        return E_POINTER;

    rv::ComPtr<IPin> out;
    rv::ComPtr<IBaseFilter> source_filter;
    if (SUCCEEDED(source->QueryInterface(IID_IPin, out.PutVoid()))) {
        // a pin given as the source is used as it is
    } else if (SUCCEEDED(source->QueryInterface(IID_IBaseFilter, source_filter.PutVoid()))) {
        // A null category or type matches any pin. Both tests apply only when the source is a
        // filter.
        out = FindFreePin(source_filter.Get(), PINDIR_OUTPUT, [&](IPin *pin) {
            return (!category || PinHasCategory(pin, *category)) && (!type || PinCarries(pin, *type));
        });
    } else {
        return E_NOINTERFACE;
    }
    if (!out)
        return VFW_E_NOT_FOUND;
    for (IBaseFilter *filter : {intermediate, sink}) {
        if (filter && !InGraph(filter, graph_.Get()))
            return VFW_E_NOT_IN_GRAPH;
    }

    rv::ComPtr<IPin> first_in;
    if (intermediate) {
        first_in = FirstFree(intermediate, PINDIR_INPUT);
        if (!first_in)
            return VFW_E_NOT_FOUND;
        if (HRESULT hr = ConnectPins(out.Get(), first_in.Get()); FAILED(hr))
            return hr;
        // With no free output here, out becomes null and control still goes on to the cleanup
        // below, because the first link already exists.
        out = FirstFree(intermediate, PINDIR_OUTPUT);
    }
    rv::ComPtr<IPin> last_in = FirstFree(sink, PINDIR_INPUT);
    HRESULT hr = (out && last_in) ? ConnectPins(out.Get(), last_in.Get()) : VFW_E_NOT_FOUND;
    // A non-null first_in means the intermediate's input was connected. Its peer is looked up
    // before it is disconnected, since afterwards it could no longer name it, and each end is
    // disconnected separately.
    if (FAILED(hr) && first_in) {
        // Leave nothing half built.
        rv::ComPtr<IPin> upstream;
        if (SUCCEEDED(first_in->ConnectedTo(upstream.Put())))
            upstream->Disconnect();
        first_in->Disconnect();
    }
    return hr;
}

}  // namespace rvsim
