#pragma once
// The output pin of a simulated source filter and its side of the connection protocol:
// it proposes the types it offers (EnumMediaTypes), the input pin accepts or refuses one
// (ReceiveConnection), then the pin agrees an allocator with the input pin: the input
// pin's own if it has one, else the system's memory allocator, with the input pin's
// requirements, at least two buffers and the buffer size of the connected format. Pins
// count with their filter.
#include <windows.h>
#include <dshow.h>

#include <mutex>
#include <string>
#include <vector>

#include "dshow/com_object.h"
#include "dshow/media_type.h"

namespace rvsim {

class BaseFilter;

class Pin : public ComPart<IPin> {
public:
    Pin(BaseFilter &filter, const wchar_t *name);

    // IPin
    HRESULT STDMETHODCALLTYPE Connect(IPin *receiver, const AM_MEDIA_TYPE *type) override;
    HRESULT STDMETHODCALLTYPE ReceiveConnection(IPin *, const AM_MEDIA_TYPE *) override { return E_UNEXPECTED; }
    HRESULT STDMETHODCALLTYPE Disconnect() override;
    HRESULT STDMETHODCALLTYPE ConnectedTo(IPin **out) override;
    HRESULT STDMETHODCALLTYPE ConnectionMediaType(AM_MEDIA_TYPE *type) override;
    HRESULT STDMETHODCALLTYPE QueryPinInfo(PIN_INFO *info) override;
    HRESULT STDMETHODCALLTYPE QueryDirection(PIN_DIRECTION *direction) override;
    HRESULT STDMETHODCALLTYPE QueryId(LPWSTR *id) override;
    HRESULT STDMETHODCALLTYPE QueryAccept(const AM_MEDIA_TYPE *type) override;
    HRESULT STDMETHODCALLTYPE EnumMediaTypes(IEnumMediaTypes **out) override;
    HRESULT STDMETHODCALLTYPE QueryInternalConnections(IPin **, ULONG *) override { return E_NOTIMPL; }
    // Stream control travels downstream; an output pin receives none of it.
    HRESULT STDMETHODCALLTYPE EndOfStream() override { return E_UNEXPECTED; }
    HRESULT STDMETHODCALLTYPE BeginFlush() override { return E_UNEXPECTED; }
    HRESULT STDMETHODCALLTYPE EndFlush() override { return E_UNEXPECTED; }
    HRESULT STDMETHODCALLTYPE NewSegment(REFERENCE_TIME, REFERENCE_TIME, double) override { return S_OK; }

    const std::wstring &Name() const { return name_; }
    bool IsConnected();
    rv::CComPtr<IPin> Peer();
    MediaType ConnectionType();
    // What the streaming thread delivers through, when connected.
    rv::CComPtr<IMemInputPin> Downstream();
    rv::CComPtr<IMemAllocator> Allocator();

protected:
    // The types the pin offers now, the preferred first.
    virtual std::vector<MediaType> OfferedTypes() = 0;
    // Whether the pin would carry the type.
    virtual bool Accepts(const AM_MEDIA_TYPE &type) = 0;
    // Bytes each buffer must hold beyond the format's image size (a source whose samples
    // run longer than their format).
    virtual LONG BufferSlack() { return 0; }
    // Drops the connection and connects to the same peer again with a new type; on
    // failure the old type is connected again and the failure returned.
    HRESULT Reconnect(const MediaType &type);

    BaseFilter &filter_;

private:
    struct Connection {
        rv::CComPtr<IPin> peer;
        rv::CComPtr<IMemInputPin> input;
        rv::CComPtr<IMemAllocator> allocator;
        MediaType type;
    };
    HRESULT AttemptConnection(IPin *receiver, const MediaType &type);
    static HRESULT DecideAllocator(IMemInputPin *input, const AM_MEDIA_TYPE &type, LONG slack,
                                   rv::CComPtr<IMemAllocator> &chosen);
    void DropConnection();

    const std::wstring name_;
    std::mutex mutex_;
    Connection connection_;
};

}  // namespace rvsim
