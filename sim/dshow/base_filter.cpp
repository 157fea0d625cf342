#include "dshow/base_filter.h"

#include <cwchar>

#include "dshow/pin.h"

namespace rvsim {
namespace {

// Pin enumerator; keeps its filter alive while it exists.
class PinEnumerator : public ComObject<IEnumPins> {
public:
    PinEnumerator(IBaseFilter *filter, std::vector<Pin *> pins, ULONG position = 0)
        : pins_(std::move(pins)), position_(position)
    {
        filter->AddRef();
        filter_ = rv::ComPtr<IBaseFilter>::Attach(filter);
    }

    HRESULT STDMETHODCALLTYPE Next(ULONG count, IPin **out, ULONG *fetched) override
    {
        if (!out || (count > 1 && !fetched))
            return E_POINTER;
        ULONG n = 0;
        while (n < count && position_ < pins_.size()) {
            out[n] = pins_[position_++];
            out[n]->AddRef();
            ++n;
        }
        if (fetched)
            *fetched = n;
        return n == count ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE Skip(ULONG count) override
    {
        position_ = position_ + count > pins_.size() ? static_cast<ULONG>(pins_.size()) : position_ + count;
        return position_ < pins_.size() ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE Reset() override
    {
        position_ = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Clone(IEnumPins **out) override
    {
        return CreateObject<PinEnumerator>(IID_IEnumPins, reinterpret_cast<void **>(out), filter_.Get(), pins_, position_);
    }

private:
    rv::ComPtr<IBaseFilter> filter_;
    std::vector<Pin *> pins_;
    ULONG position_;
};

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
    rv::ComPtr<IReferenceClock> held;
    if (clock) {
        clock->AddRef();
        held = rv::ComPtr<IReferenceClock>::Attach(clock);
    }
    std::lock_guard lock(clock_mutex_);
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

rv::ComPtr<IReferenceClock> BaseFilter::Clock()
{
    std::lock_guard lock(clock_mutex_);
    return clock_;
}

HRESULT BaseFilter::EnumPins(IEnumPins **out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    return CreateObject<PinEnumerator>(IID_IEnumPins, reinterpret_cast<void **>(out), AsFilter(), Pins());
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
    const FILTER_STATE from = state_.exchange(to);
    if (from != to)
        OnStateChange(from, to);
    return S_OK;
}

}  // namespace rvsim
