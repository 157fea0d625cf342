/*
 * Stop, Pause and Run all end in ChangeState, which swaps the atomic state and then calls the
 * derived filter's OnStateChange hook under one lock. The clock and the graph membership have
 * mutexes of their own, so a hook can read Clock() or Graph() in the middle of a state change.
 * Pins come from the derived class through Pins(), which both EnumPins and FindPin walk.
 */
#include "dshow/base_filter.h"

#include <cwchar>

#include "dshow/list_enumerator.h"
#include "dshow/pin.h"

namespace rvsim {
namespace {

HRESULT IssuePin(Pin *const &pin, IPin **out)
{
    *out = pin;
    pin->AddRef();
    return S_OK;
}

using PinEnumerator = ListEnumerator<IEnumPins, IPin *, Pin *, IssuePin>;

}  // namespace

HRESULT BaseFilter::GetClassID(CLSID *id)
{
    if (!id)
        return E_POINTER;
    *id = clsid_;
    return S_OK;
}

HRESULT BaseFilter::Run(REFERENCE_TIME start)
{
    // Stored before the state changes, because OnStateChange may read StreamStart() on the way to
    // running.
    stream_start_ = start;
    return ChangeState(State_Running);
}

HRESULT BaseFilter::GetState(DWORD, FILTER_STATE *state)
{
    if (!state)
        return E_POINTER;
    *state = state_.load();
    return *state == State_Paused ? PausedState() : S_OK;
}

HRESULT BaseFilter::SetSyncSource(IReferenceClock *clock)
{
    rv::CComPtr<IReferenceClock> held;
    if (clock) {
        clock->AddRef();
        held = rv::CComPtr<IReferenceClock>::Attach(clock);
    }
    std::lock_guard lock(clock_mutex_);
    // After the swap held carries the previous clock. It is declared before the lock, so that
    // clock is released once the mutex is free.
    clock_.Swap(held);
    return S_OK;
}

HRESULT BaseFilter::GetSyncSource(IReferenceClock **clock)
{
    if (!clock)
        return E_POINTER;
    std::lock_guard lock(clock_mutex_);
    *clock = clock_.Get();
    if (*clock)
        (*clock)->AddRef();
    return S_OK;
}

rv::CComPtr<IReferenceClock> BaseFilter::Clock()
{
    std::lock_guard lock(clock_mutex_);
    return clock_;
}

HRESULT BaseFilter::EnumPins(IEnumPins **out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    try {
        return CreateObject<PinEnumerator>(IID_IEnumPins, reinterpret_cast<void **>(out), Held(Identity()), Pins());
    } catch (const std::bad_alloc &) {
        return E_OUTOFMEMORY;
    }
}

HRESULT BaseFilter::FindPin(LPCWSTR id, IPin **out)
{
    if (!id || !out)
        return E_POINTER;
    *out = nullptr;
    for (Pin *pin : Pins()) {
        if (pin->Name() == id) {
            *out = pin;
            pin->AddRef();
            return S_OK;
        }
    }
    return VFW_E_NOT_FOUND;
}

HRESULT BaseFilter::QueryFilterInfo(FILTER_INFO *info)
{
    if (!info)
        return E_POINTER;
    std::lock_guard lock(info_mutex_);
    *info = FILTER_INFO{};
    // The struct was zeroed above, so a name cut at the limit still ends in a null.
    wcsncpy(info->achName, name_.c_str(), MAX_FILTER_NAME - 1);
    info->pGraph = graph_;
    if (graph_)
        graph_->AddRef();
    return S_OK;
}

HRESULT BaseFilter::JoinFilterGraph(IFilterGraph *graph, LPCWSTR name)
{
    {
        std::lock_guard lock(info_mutex_);
        graph_ = graph;
        name_ = (graph && name) ? name : L"";
    }
    // Called with info_mutex_ free, so the hook can use Graph().
    OnJoinGraph(graph);
    return S_OK;
}

IFilterGraph *BaseFilter::Graph()
{
    std::lock_guard lock(info_mutex_);
    return graph_;
}

void *BaseFilter::FindInterface(REFIID iid)
{
    if (IsEqualIID(iid, IID_IPersist))
        return static_cast<IPersist *>(this);
    if (IsEqualIID(iid, IID_IMediaFilter))
        return static_cast<IMediaFilter *>(this);
    return ComObject::FindInterface(iid);
}

HRESULT BaseFilter::ChangeState(FILTER_STATE to)
{
    std::lock_guard lock(state_change_);
    // Setting the same state again skips the hook. The mutex is not recursive, so OnStateChange
    // must not call Stop, Pause or Run on its own filter.
    const FILTER_STATE from = state_.exchange(to);
    if (from != to)
        OnStateChange(from, to);
    return S_OK;
}

}  // namespace rvsim
