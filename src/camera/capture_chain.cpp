/*
 * Joins the filters of a capture graph and takes them apart again, on interfaces the caller owns
 * and without state of its own. Undoing takes a list of the filters first, breaks the connections
 * of each one's pins, and only then removes the filters the caller did not name.
 */
#include "camera/capture_chain.h"

#include <vector>

#include "common/com_ptr.h"

namespace rv {
namespace {

// COM promises one IUnknown pointer per object, while other interface pointers to the same object
// may differ, so the comparison goes through that. A null on either side matches nothing.
bool SameObject(IUnknown *a, IUnknown *b)
{
    CComPtr<IUnknown> first, second;
    return a && b && SUCCEEDED(a->QueryInterface(IID_IUnknown, first.PutVoid())) &&
           SUCCEEDED(b->QueryInterface(IID_IUnknown, second.PutVoid())) && first.Get() == second.Get();
}

// The filters of the graph, each with a reference: the graph is changed only after its
// enumerator is done.
std::vector<CComPtr<IBaseFilter>> FiltersOf(IGraphBuilder *graph)
{
    std::vector<CComPtr<IBaseFilter>> filters;
    CComPtr<IEnumFilters> all;
    if (FAILED(graph->EnumFilters(all.Put())) || !all)
        return filters;
    CComPtr<IBaseFilter> filter;
    // Anything but S_OK ends the walk: S_FALSE after the last filter, or an error if the graph
    // changed meanwhile.
    while (all->Next(1, filter.Put(), nullptr) == S_OK && filter)
        filters.push_back(filter);
    return filters;
}

void DisconnectPins(IGraphBuilder *graph, IBaseFilter *filter)
{
    CComPtr<IEnumPins> pins;
    if (FAILED(filter->EnumPins(pins.Put())) || !pins)
        return;
    CComPtr<IPin> pin;
    while (pins->Next(1, pin.Put(), nullptr) == S_OK && pin)
        graph->Disconnect(pin.Get());  // one side each; the peer's filter is in the graph too
}

}  // namespace

HRESULT RenderCaptureChain(ICaptureGraphBuilder2 *builder, IGraphBuilder *graph, IBaseFilter *source, IBaseFilter *grabber,
                           IBaseFilter *renderer)
{
    HRESULT hr = builder->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, source, grabber, renderer);
    if (FAILED(hr))
        return hr;
    CComPtr<IMediaFilter> timing;
    hr = graph->QueryInterface(IID_IMediaFilter, timing.PutVoid());
    return SUCCEEDED(hr) ? timing->SetSyncSource(nullptr) : hr;
}

void DisconnectCaptureChain(IGraphBuilder *graph, std::initializer_list<IBaseFilter *> own)
{
    if (!graph)
        return;
    const std::vector<CComPtr<IBaseFilter>> filters = FiltersOf(graph);
    for (const CComPtr<IBaseFilter> &filter : filters)
        DisconnectPins(graph, filter.Get());
    for (const CComPtr<IBaseFilter> &filter : filters) {
        // With a Smart Tee inserted, four filters are listed: three match an entry of own and
        // stay, the tee matches none and goes. Null entries, as after a half-built chain, match
        // nothing.
        bool kept = false;
        for (IBaseFilter *mine : own)
            kept = kept || SameObject(mine, filter.Get());
        if (!kept)
            graph->RemoveFilter(filter.Get());
    }
}

}  // namespace rv
