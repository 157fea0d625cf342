#pragma once
// A pin of a simulated filter. Pins count with their filter; an input pin also takes
// samples (IMemInputPin::Receive). The output side of a connection proposes the type,
// the input side accepts or refuses it.
#include <windows.h>
#include <dshow.h>

#include <mutex>
#include <string>

#include "dshow/com_object.h"
#include "dshow/media_type.h"

namespace rvsim {

class BaseFilter;

class Pin : public ComPart<IPin, IMemInputPin> {
public:
    Pin(BaseFilter &filter, PIN_DIRECTION direction, const wchar_t *name);

    // IPin
    HRESULT STDMETHODCALLTYPE Connect(IPin *receiver, const AM_MEDIA_TYPE *type) override;
    HRESULT STDMETHODCALLTYPE ReceiveConnection(IPin *connector, const AM_MEDIA_TYPE *type) override;
    HRESULT STDMETHODCALLTYPE Disconnect() override;
    HRESULT STDMETHODCALLTYPE ConnectedTo(IPin **out) override;
    HRESULT STDMETHODCALLTYPE ConnectionMediaType(AM_MEDIA_TYPE *type) override;
    HRESULT STDMETHODCALLTYPE QueryPinInfo(PIN_INFO *info) override;
    HRESULT STDMETHODCALLTYPE QueryDirection(PIN_DIRECTION *direction) override;
    HRESULT STDMETHODCALLTYPE QueryId(LPWSTR *id) override;
    HRESULT STDMETHODCALLTYPE QueryAccept(const AM_MEDIA_TYPE *type) override;
    HRESULT STDMETHODCALLTYPE EnumMediaTypes(IEnumMediaTypes **) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE QueryInternalConnections(IPin **, ULONG *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EndOfStream() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE BeginFlush() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE EndFlush() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE NewSegment(REFERENCE_TIME, REFERENCE_TIME, double) override { return S_OK; }

    // IMemInputPin (input pins only)
    HRESULT STDMETHODCALLTYPE GetAllocator(IMemAllocator **) override { return VFW_E_NO_ALLOCATOR; }
    HRESULT STDMETHODCALLTYPE NotifyAllocator(IMemAllocator *, BOOL) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GetAllocatorRequirements(ALLOCATOR_PROPERTIES *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Receive(IMediaSample *sample) override;
    HRESULT STDMETHODCALLTYPE ReceiveMultiple(IMediaSample **samples, LONG count, LONG *processed) override;
    HRESULT STDMETHODCALLTYPE ReceiveCanBlock() override { return S_FALSE; }

    const std::wstring &Name() const { return name_; }
    PIN_DIRECTION Direction() const { return direction_; }
    bool IsConnected();
    rv::ComPtr<IPin> Peer();
    MediaType ConnectionType();

protected:
    void *FindInterface(REFIID iid) override;
    // An output pin's offer for a new connection.
    virtual HRESULT ProposeType(MediaType &) { return VFW_E_NO_ACCEPTABLE_TYPES; }
    // Whether this pin would carry the type (the input side of a connection).
    virtual bool Accepts(const AM_MEDIA_TYPE &) { return true; }
    // One sample arriving at an input pin whose filter is not stopped.
    virtual HRESULT OnReceive(IMediaSample *) { return S_OK; }
    // A format change of a stopped, connected pin that the peer accepted.
    void ReplaceConnectionType(const MediaType &type);

    BaseFilter &filter_;

private:
    const PIN_DIRECTION direction_;
    const std::wstring name_;
    std::mutex mutex_;
    rv::ComPtr<IPin> peer_;
    MediaType type_;
};

}  // namespace rvsim
