/*
 * Runs the connecting side of a pin. Connect walks the offered types and AttemptConnection tries
 * each: the receiver accepts the type, DecideAllocator settles the buffers, and only then is the
 * whole Connection swapped in under mutex_. DropConnection swaps it out the same way, so other
 * threads see a complete connection or none. Calls that negotiate with the peer or allocator are
 * made without the mutex, and the accessors hand out copies or counted references.
 */
#include "dshow/pin.h"

#include <climits>
#include <cstdint>

#include <algorithm>
#include <cwchar>

#include "dshow/base_filter.h"
#include "dshow/list_enumerator.h"

namespace rvsim {
namespace {

constexpr long kMinimumBuffers = 2;

HRESULT IssueType(const MediaType &type, AM_MEDIA_TYPE **out)
{
    *out = CloneMediaType(type.Get());
    return *out ? S_OK : E_OUTOFMEMORY;
}

// The types a pin offered when it was asked.
using MediaTypeEnumerator = ListEnumerator<IEnumMediaTypes, AM_MEDIA_TYPE *, MediaType, IssueType>;

// A type without a full video-info header falls back to its sample size.
LONG BufferSizeOf(const AM_MEDIA_TYPE &type)
{
    if (const VIDEOINFOHEADER *info = VideoInfoOf(type))
        return static_cast<LONG>(info->bmiHeader.biSizeImage);
    return static_cast<LONG>(type.lSampleSize);
}

// Whether a type the caller asked for names this offer: every GUID it gives agrees, and
// a video format it gives has the offer's geometry.
bool Matches(const AM_MEDIA_TYPE &wanted, const AM_MEDIA_TYPE &offer)
{
    if (!TypeAccepts(wanted, offer))
        return false;
    // A wanted type without a full video-info header restricts the choice by its GUIDs alone.
    const VIDEOINFOHEADER *asked = VideoInfoOf(wanted);
    const VIDEOINFOHEADER *offered = VideoInfoOf(offer);
    return !asked || (offered && asked->bmiHeader.biWidth == offered->bmiHeader.biWidth &&
                      asked->bmiHeader.biHeight == offered->bmiHeader.biHeight &&
                      asked->bmiHeader.biBitCount == offered->bmiHeader.biBitCount);
}

HRESULT Configure(IMemAllocator *allocator, const ALLOCATOR_PROPERTIES &wanted, LONG buffer_size)
{
    ALLOCATOR_PROPERTIES actual = {};
    ALLOCATOR_PROPERTIES asked = wanted;
    HRESULT hr = allocator->SetProperties(&asked, &actual);
    if (FAILED(hr))
        return hr;
    // An allocator may succeed and still grant less than was asked, so the granted values decide.
    return actual.cbBuffer >= buffer_size && actual.cBuffers >= 1 ? S_OK : VFW_E_SIZENOTSET;
}

}  // namespace

Pin::Pin(BaseFilter &filter, const wchar_t *name) : ComPart(filter.Identity()), filter_(filter), name_(name) {}

HRESULT Pin::Connect(IPin *receiver, const AM_MEDIA_TYPE *wanted)
{
    if (!receiver)
        return E_POINTER;
    if (filter_.State() != State_Stopped)
        return VFW_E_NOT_STOPPED;
    if (IsConnected())
        return VFW_E_ALREADY_CONNECTED;
    std::vector<MediaType> offers;
    try {
        offers = OfferedTypes();
    } catch (const std::bad_alloc &) {
        return E_OUTOFMEMORY;
    }
    // This stays the result when nothing is offered or nothing matches; otherwise the caller gets
    // the error of the last attempt.
    HRESULT last = VFW_E_NO_ACCEPTABLE_TYPES;
    for (const MediaType &offer : offers) {
        if (wanted && !Matches(*wanted, offer.Get()))
            continue;
        const HRESULT hr = AttemptConnection(receiver, offer);
        if (SUCCEEDED(hr))
            return S_OK;
        last = hr;
    }
    return last;
}

HRESULT Pin::AttemptConnection(IPin *receiver, const MediaType &type)
{
    // From here on the receiver considers itself connected, so each later failure has to
    // disconnect it again.
    HRESULT hr = receiver->ReceiveConnection(this, &type.Get());
    if (FAILED(hr))
        return hr;
    rv::CComPtr<IMemInputPin> input;
    rv::CComPtr<IMemAllocator> allocator;
    hr = receiver->QueryInterface(IID_IMemInputPin, input.PutVoid());
    if (SUCCEEDED(hr))
        hr = DecideAllocator(input.Get(), type.Get(), BufferSlack(), allocator);
    if (FAILED(hr)) {
        receiver->Disconnect();
        return hr;
    }
    Connection made;
    // Attach takes over a reference, and the caller only lent this pointer, so one is added first.
    receiver->AddRef();
    made.peer = rv::CComPtr<IPin>::Attach(receiver);
    made.input = std::move(input);
    made.allocator = std::move(allocator);
    made.type = type;
    // The lock is declared after `made` and so goes first; whatever connection `made` holds after
    // the swap is released outside it.
    std::lock_guard lock(mutex_);
    std::swap(connection_, made);
    return S_OK;
}

HRESULT Pin::DecideAllocator(IMemInputPin *input, const AM_MEDIA_TYPE &type, LONG slack,
                             rv::CComPtr<IMemAllocator> &chosen)
{
    // The sum is formed in 64 bits because a size near LONG_MAX plus slack would overflow a LONG.
    // A 640 x 480 YUY2 type with no slack gives 614400.
    const LONG buffer_size = static_cast<LONG>(std::min<std::int64_t>(std::int64_t{BufferSizeOf(type)} + slack, LONG_MAX));
    ALLOCATOR_PROPERTIES wanted = {};
    input->GetAllocatorRequirements(&wanted);  // a pin without requirements leaves them zero
    wanted.cBuffers = std::max(wanted.cBuffers, kMinimumBuffers);
    wanted.cbBuffer = std::max(wanted.cbBuffer, buffer_size);
    // The zero left by a pin without requirements becomes 1, which means no alignment constraint.
    wanted.cbAlign = std::max(wanted.cbAlign, 1L);

    rv::CComPtr<IMemAllocator> allocator;
    // The input pin's allocator is used only if it exists, grants enough and is accepted back by
    // the pin; a failure at any step leads to the system's allocator.
    if (SUCCEEDED(input->GetAllocator(allocator.Put())) && allocator &&
        SUCCEEDED(Configure(allocator.Get(), wanted, buffer_size)) && SUCCEEDED(input->NotifyAllocator(allocator.Get(), FALSE))) {
        chosen = std::move(allocator);
        return S_OK;
    }
    HRESULT hr = CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER, IID_IMemAllocator, allocator.PutVoid());
    if (SUCCEEDED(hr))
        hr = Configure(allocator.Get(), wanted, buffer_size);
    if (SUCCEEDED(hr))
        hr = input->NotifyAllocator(allocator.Get(), FALSE);
    if (FAILED(hr))
        return hr;
    chosen = std::move(allocator);
    return S_OK;
}

HRESULT Pin::Disconnect()
{
    if (filter_.State() != State_Stopped)
        return VFW_E_NOT_STOPPED;
    if (!IsConnected())
        return S_FALSE;
    DropConnection();
    return S_OK;
}

void Pin::DropConnection()
{
    Connection old;
    {
        std::lock_guard lock(mutex_);
        std::swap(old, connection_);
    }
    // Decommit makes a GetBuffer call that is waiting on this allocator return, so a streaming
    // thread does not stay blocked on a dead connection.
    if (old.allocator)
        old.allocator->Decommit();
}  // the peer and the allocator are released here, outside the lock

HRESULT Pin::Reconnect(const MediaType &type)
{
    // This reference keeps the peer alive while DropConnection gives up the pin's own.
    rv::CComPtr<IPin> peer = Peer();
    if (!peer)
        return VFW_E_NOT_CONNECTED;
    // Saved now because DropConnection empties the stored type.
    const MediaType old = ConnectionType();
    // Both ends must let go first, since a connected input pin refuses another ReceiveConnection.
    peer->Disconnect();
    DropConnection();
    const HRESULT hr = AttemptConnection(peer.Get(), type);
    if (SUCCEEDED(hr))
        return S_OK;
    // The result is ignored: if the old type fails as well, the pin stays disconnected and the
    // caller still sees the first error.
    AttemptConnection(peer.Get(), old);
    return hr;
}

HRESULT Pin::ConnectedTo(IPin **out)
{
    if (!out)
        return E_POINTER;
    // The lock covers the AddRef too; otherwise the peer could be released between reading the
    // pointer and counting it.
    std::lock_guard lock(mutex_);
    *out = connection_.peer.Get();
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
    if (!connection_.peer) {
        *type = AM_MEDIA_TYPE{};
        return VFW_E_NOT_CONNECTED;
    }
    return CopyMediaType(connection_.type.Get(), *type);
}

HRESULT Pin::QueryPinInfo(PIN_INFO *info)
{
    if (!info)
        return E_POINTER;
    *info = PIN_INFO{};
    // The caller receives a counted filter pointer and has to release it.
    info->pFilter = filter_.AsFilter();
    info->pFilter->AddRef();
    info->dir = PINDIR_OUTPUT;
    // The record was zeroed and the last character is never written, so a longer name is cut but
    // still terminated.
    wcsncpy(info->achName, name_.c_str(), MAX_PIN_NAME - 1);
    return S_OK;
}

HRESULT Pin::QueryDirection(PIN_DIRECTION *direction)
{
    if (!direction)
        return E_POINTER;
    *direction = PINDIR_OUTPUT;
    return S_OK;
}

HRESULT Pin::QueryId(LPWSTR *id)
{
    if (!id)
        return E_POINTER;
    // One extra character holds the NUL: a two-letter name takes 3 characters, 6 bytes. The caller
    // frees the block with CoTaskMemFree.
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

HRESULT Pin::EnumMediaTypes(IEnumMediaTypes **out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // Building the list may throw, and an exception must not cross the COM boundary.
    try {
        return CreateObject<MediaTypeEnumerator>(IID_IEnumMediaTypes, reinterpret_cast<void **>(out),
                                                 Held(filter_.Identity()), OfferedTypes());
    } catch (const std::bad_alloc &) {
        return E_OUTOFMEMORY;
    }
}

bool Pin::IsConnected()
{
    std::lock_guard lock(mutex_);
    return static_cast<bool>(connection_.peer);
}

rv::CComPtr<IPin> Pin::Peer()
{
    std::lock_guard lock(mutex_);
    return connection_.peer;
}

MediaType Pin::ConnectionType()
{
    std::lock_guard lock(mutex_);
    return connection_.type;
}

// Each accessor locks separately, so two calls in a row can see different connections; the caller
// checks each result for null.
rv::CComPtr<IMemInputPin> Pin::Downstream()
{
    std::lock_guard lock(mutex_);
    return connection_.input;
}

rv::CComPtr<IMemAllocator> Pin::Allocator()
{
    std::lock_guard lock(mutex_);
    return connection_.allocator;
}

}  // namespace rvsim
