/*
 * Holds the filters of a graph, moves them between states and queues the events they post. A
 * filter joins the graph before it enters the list, and state changes work on a copy of that list,
 * so no lock is held while a filter is called. Notify puts events in the queue and GetEvent takes
 * them out in order, after which the receiver passes them to FreeEventParams. The filter list and
 * the event queue have separate mutexes, so a filter can post an event during a state change.
 */
#include "dshow/filter_graph.h"

#include <algorithm>

#include "machine/machine.h"

namespace rvsim {
namespace {

bool Fails(const char *point) { return Machine::Instance().FailPoint(point); }

}  // namespace

FilterGraph::FilterGraph() : events_waiting_(CreateEventW(nullptr, TRUE, FALSE, nullptr))
{
    // CreateObject turns this exception into E_OUTOFMEMORY, so no graph exists without its event
    // handle.
    if (!events_waiting_)
        throw std::bad_alloc();
}

FilterGraph::~FilterGraph()
{
    // Whatever the host left running stops with the graph; then every connection is
    // undone so the filters, which hold their peers, can go.
    std::vector<rv::ComPtr<IBaseFilter>> filters;
    {
        std::lock_guard lock(mutex_);
        filters.swap(filters_);
    }
    for (auto &filter : filters)
        filter->Stop();
    for (auto &filter : filters) {
        rv::ComPtr<IEnumPins> pins;
        if (FAILED(filter->EnumPins(pins.Put())) || !pins)
            continue;
        rv::ComPtr<IPin> pin;
        while (pins->Next(1, pin.Put(), nullptr) == S_OK)
            pin->Disconnect();
    }
    // Tells each filter to forget the graph, since the host may still hold a filter after the
    // graph is gone.
    for (auto &filter : filters)
        filter->JoinFilterGraph(nullptr, nullptr);
    // Events nobody fetched may still own references. Freeing them last also covers events posted
    // while the filters were stopping.
    std::lock_guard lock(events_mutex_);
    for (const Event &event : events_)
        FreeEventParams(event.code, event.param1, event.param2);
}

void *FilterGraph::FindInterface(REFIID iid)
{
    if (IsEqualIID(iid, IID_IFilterGraph))
        return static_cast<IFilterGraph *>(this);
    // IMediaControl and IMediaEvent both derive from IDispatch, so a direct cast would be
    // ambiguous; the one under IMediaControl is used.
    if (IsEqualIID(iid, IID_IDispatch))
        return static_cast<IMediaControl *>(this);
    return ComObject::FindInterface(iid);
}

std::vector<rv::ComPtr<IBaseFilter>> FilterGraph::Filters()
{
    std::lock_guard lock(mutex_);
    return filters_;
}

HRESULT FilterGraph::AddFilter(IBaseFilter *filter, LPCWSTR name)
{
    if (Fails("AddFilter"))
        return E_FAIL;
    if (!filter)
        return E_POINTER;
    {
        std::lock_guard lock(mutex_);
        // Duplicates are found by object, not by name: two different filters may share a name
        // despite the error code's wording.
        for (const auto &held : filters_) {
            if (held.Get() == filter)
                return VFW_E_DUPLICATE_NAME;
        }
    }
    // Called without the lock. A filter that refuses to join never enters the list.
    const HRESULT hr = filter->JoinFilterGraph(this, name);
    if (FAILED(hr))
        return hr;
    filter->AddRef();
    std::lock_guard lock(mutex_);
    filters_.push_back(rv::ComPtr<IBaseFilter>::Attach(filter));
    return S_OK;
}

HRESULT FilterGraph::RemoveFilter(IBaseFilter *filter)
{
    rv::ComPtr<IBaseFilter> removed;
    {
        std::lock_guard lock(mutex_);
        auto found = std::find_if(filters_.begin(), filters_.end(), [&](const auto &held) { return held.Get() == filter; });
        if (found == filters_.end())
            return VFW_E_NOT_FOUND;
        // Moving the reference out keeps the filter alive past the erase, so it can be told to
        // leave after the lock is released.
        removed = std::move(*found);
        filters_.erase(found);
    }
    removed->JoinFilterGraph(nullptr, nullptr);
    return S_OK;
}

HRESULT FilterGraph::ConnectDirect(IPin *out, IPin *in, const AM_MEDIA_TYPE *type)
{
    if (!out || !in)
        return E_POINTER;
    return out->Connect(in, type);
}

HRESULT FilterGraph::Disconnect(IPin *pin)
{
    if (!pin)
        return E_POINTER;
    return pin->Disconnect();
}

// The order relies on the host adding filters from source to sink. With source, grabber and
// renderer added in turn, starting goes renderer, grabber, source, and stopping goes source,
// grabber, renderer.
HRESULT FilterGraph::ChangeState(FILTER_STATE to)
{
    auto filters = Filters();
    // Downstream filters were added last. They start first, so the first sample finds
    // its way open, and stop last, so no sample the source sends is turned away.
    if (to != State_Stopped)
        std::reverse(filters.begin(), filters.end());
    HRESULT result = S_OK;
    for (auto &filter : filters) {
        HRESULT hr = S_OK;
        switch (to) {
        case State_Running: hr = filter->Run(0); break;
        case State_Paused: hr = filter->Pause(); break;
        case State_Stopped: hr = filter->Stop(); break;
        }
        // A failure does not end the loop, so the remaining filters still get the call. Success
        // codes such as S_FALSE are dropped, and the caller sees S_OK.
        if (FAILED(hr) && SUCCEEDED(result))
            result = hr;
    }
    std::lock_guard lock(mutex_);
    state_ = to;
    return result;
}

HRESULT FilterGraph::Run()
{
    if (Fails("Run"))
        return E_FAIL;
    return ChangeState(State_Running);
}

HRESULT FilterGraph::Pause() { return ChangeState(State_Paused); }

HRESULT FilterGraph::Stop()
{
    if (Fails("Stop"))
        return E_FAIL;
    return ChangeState(State_Stopped);
}

// Ignores the timeout and answers at once with the state last recorded by ChangeState.
HRESULT FilterGraph::GetState(LONG, OAFilterState *state)
{
    if (!state)
        return E_POINTER;
    std::lock_guard lock(mutex_);
    *state = state_;
    return S_OK;
}

HRESULT FilterGraph::GetEventHandle(OAEVENT *handle)
{
    if (!handle)
        return E_POINTER;
    *handle = reinterpret_cast<OAEVENT>(events_waiting_.Get());
    return S_OK;
}

HRESULT FilterGraph::GetEvent(long *code, LONG_PTR *param1, LONG_PTR *param2, long timeout_ms)
{
    if (!code || !param1 || !param2)
        return E_POINTER;
    *code = 0;
    *param1 = *param2 = 0;
    // Waits before taking the lock, or Notify could not add the awaited event. A timeout of -1
    // becomes INFINITE and 0 only polls. The wait's result is not needed: on a timeout, or when
    // another caller took the event, the queue is found empty below.
    if (timeout_ms != 0)
        WaitForSingleObject(events_waiting_.Get(), static_cast<DWORD>(timeout_ms));
    std::lock_guard lock(events_mutex_);
    if (events_.empty())
        return E_ABORT;
    const Event event = events_.front();
    events_.pop_front();
    // Done under the same lock as the removal, so an event posted at that moment cannot have its
    // signal cleared.
    if (events_.empty())
        ResetEvent(events_waiting_.Get());
    *code = event.code;
    *param1 = event.param1;
    *param2 = event.param2;
    return S_OK;
}

// Meant to run once per event, by the host after GetEvent or by the destructor for the rest; a
// second call would release the reference twice.
HRESULT FilterGraph::FreeEventParams(long code, LONG_PTR param1, LONG_PTR)
{
    // The device-lost event names the filter by an object reference, when it names one.
    if (code == EC_DEVICE_LOST && param1)
        reinterpret_cast<IUnknown *>(param1)->Release();
    return S_OK;
}

HRESULT FilterGraph::Notify(long code, LONG_PTR param1, LONG_PTR param2)
{
    try {
        std::lock_guard lock(events_mutex_);
        // The parameters are stored as given, with no reference added, so an object passed with
        // EC_DEVICE_LOST must already carry one for FreeEventParams to release. The signal follows
        // only once the event is stored.
        events_.push_back({code, param1, param2});
        SetEvent(events_waiting_.Get());
        return S_OK;
    } catch (const std::bad_alloc &) {
        return E_OUTOFMEMORY;
    }
}

}  // namespace rvsim
