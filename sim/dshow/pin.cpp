#include "dshow/pin.h"

#include <cwchar>

#include "dshow/base_filter.h"

namespace rvsim {

Pin::Pin(BaseFilter &filter, PIN_DIRECTION direction, const wchar_t *name)
    : ComPart(filter.Identity()), filter_(filter), direction_(direction), name_(name)
{
}

void *Pin::FindInterface(REFIID iid)
{
    if (IsEqualIID(iid, IID_IMemInputPin))
        return direction_ == PINDIR_INPUT ? static_cast<IMemInputPin *>(this) : nullptr;
    return ComPart::FindInterface(iid);
}

HRESULT Pin::Connect(IPin *receiver, const AM_MEDIA_TYPE *wanted)
{
    if (!receiver)
        return E_POINTER;
    if (direction_ != PINDIR_OUTPUT)
        return E_UNEXPECTED;
    if (filter_.State() != State_Stopped)
        return VFW_E_NOT_STOPPED;
    if (IsConnected())
        return VFW_E_ALREADY_CONNECTED;
    MediaType offer;
    HRESULT hr = ProposeType(offer);
    if (FAILED(hr))
        return hr;
    if (wanted && !TypeAccepts(*wanted, offer.Get()))
        return VFW_E_NO_ACCEPTABLE_TYPES;
    hr = receiver->ReceiveConnection(this, &offer.Get());
    if (FAILED(hr))
        return hr;
    std::lock_guard lock(mutex_);
    receiver->AddRef();
    peer_ = rv::ComPtr<IPin>::Attach(receiver);
    type_ = offer;
    return S_OK;
}

HRESULT Pin::ReceiveConnection(IPin *connector, const AM_MEDIA_TYPE *type)
{
    if (!connector || !type)
        return E_POINTER;
    if (direction_ != PINDIR_INPUT)
        return E_UNEXPECTED;
    if (filter_.State() != State_Stopped)
        return VFW_E_NOT_STOPPED;
    if (IsConnected())
        return VFW_E_ALREADY_CONNECTED;
    if (!Accepts(*type))
        return VFW_E_TYPE_NOT_ACCEPTED;
    MediaType accepted(*type);
    std::lock_guard lock(mutex_);
    connector->AddRef();
    peer_ = rv::ComPtr<IPin>::Attach(connector);
    type_ = accepted;
    return S_OK;
}

HRESULT Pin::Disconnect()
{
    if (filter_.State() != State_Stopped)
        return VFW_E_NOT_STOPPED;
    rv::ComPtr<IPin> old;
    {
        std::lock_guard lock(mutex_);
        if (!peer_)
            return S_FALSE;
        old.Swap(peer_);
        type_.Clear();
    }
    return S_OK;  // the peer is released here, outside the lock
}

HRESULT Pin::ConnectedTo(IPin **out)
{
    if (!out)
        return E_POINTER;
    std::lock_guard lock(mutex_);
    *out = peer_.Get();
    if (!*out)
        return VFW_E_NOT_CONNECTED;
    (*out)->AddRef();
    return S_OK;
}

HRESULT Pin::ConnectionMediaType(AM_MEDIA_TYPE *type)
{
    if (!type)
        return E_POINTER;
    std::lock_guard lock(mutex_);
    if (!peer_) {
        *type = AM_MEDIA_TYPE{};
        return VFW_E_NOT_CONNECTED;
    }
    return CopyMediaType(type_.Get(), *type);
}

HRESULT Pin::QueryPinInfo(PIN_INFO *info)
{
    if (!info)
        return E_POINTER;
    *info = PIN_INFO{};
    info->pFilter = filter_.AsFilter();
    info->pFilter->AddRef();
    info->dir = direction_;
    wcsncpy(info->achName, name_.c_str(), MAX_PIN_NAME - 1);
    return S_OK;
}

HRESULT Pin::QueryDirection(PIN_DIRECTION *direction)
{
    if (!direction)
        return E_POINTER;
    *direction = direction_;
    return S_OK;
}

HRESULT Pin::QueryId(LPWSTR *id)
{
    if (!id)
        return E_POINTER;
    const std::size_t bytes = (name_.size() + 1) * sizeof(wchar_t);
    *id = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
    if (!*id)
        return E_OUTOFMEMORY;
    std::wmemcpy(*id, name_.c_str(), name_.size() + 1);
    return S_OK;
}

HRESULT Pin::QueryAccept(const AM_MEDIA_TYPE *type)
{
    if (!type)
        return E_POINTER;
    return Accepts(*type) ? S_OK : S_FALSE;
}

HRESULT Pin::Receive(IMediaSample *sample)
{
    if (!sample)
        return E_POINTER;
    if (direction_ != PINDIR_INPUT)
        return E_UNEXPECTED;
    if (filter_.State() == State_Stopped)
        return VFW_E_WRONG_STATE;
    return OnReceive(sample);
}

HRESULT Pin::ReceiveMultiple(IMediaSample **samples, LONG count, LONG *processed)
{
    if (!samples || !processed)
        return E_POINTER;
    *processed = 0;
    HRESULT hr = S_OK;
    while (*processed < count && hr == S_OK) {
        hr = Receive(samples[*processed]);
        if (SUCCEEDED(hr))
            ++*processed;
    }
    return hr;
}

bool Pin::IsConnected()
{
    std::lock_guard lock(mutex_);
    return static_cast<bool>(peer_);
}

rv::ComPtr<IPin> Pin::Peer()
{
    std::lock_guard lock(mutex_);
    return peer_;
}

MediaType Pin::ConnectionType()
{
    std::lock_guard lock(mutex_);
    return type_;
}

void Pin::ReplaceConnectionType(const MediaType &type)
{
    MediaType copy(type);
    std::lock_guard lock(mutex_);
    if (peer_)
        type_.Swap(copy);
}

}  // namespace rvsim
