#pragma once
// The capture filter of one simulated reader, as a device moniker binds it: a DirectShow
// live source. One output pin in the capture category offers the chosen format, and
// IAMStreamConfig the reader's formats; a format set on a connected pin reconnects it.
// The kernel-streaming topology's node xu_node is the extension unit. While the filter
// is not stopped the connection's allocator is committed and a streaming thread runs;
// paused, the filter has nothing to cue. EC_DEVICE_LOST goes to its graph when the
// reader is unplugged while the graph runs.
#include <windows.h>
#include <dshow.h>

#include <memory>
#include <mutex>

#include "dshow/base_filter.h"
#include "dshow/frame_stream.h"
#include "dshow/media_type.h"
#include "dshow/pin.h"
#include "machine/machine.h"
#include "platform/dshow_interfaces.h"

namespace rvsim {

class CaptureFilter;

class CapturePin : public Pin {
public:
    CapturePin(CaptureFilter &filter, const std::shared_ptr<Reader> &reader);

    MediaType CurrentFormat();

protected:
    void *FindInterface(REFIID iid) override;
    std::vector<MediaType> OfferedTypes() override;
    bool Accepts(const AM_MEDIA_TYPE &type) override;
    LONG BufferSlack() override;

private:
    class StreamConfig : public DelegatingPart<IAMStreamConfig> {
    public:
        StreamConfig(CapturePin &pin) : DelegatingPart(static_cast<IPin *>(&pin)), pin_(pin) {}
        HRESULT STDMETHODCALLTYPE SetFormat(AM_MEDIA_TYPE *type) override;
        HRESULT STDMETHODCALLTYPE GetFormat(AM_MEDIA_TYPE **type) override;
        HRESULT STDMETHODCALLTYPE GetNumberOfCapabilities(int *count, int *size) override;
        HRESULT STDMETHODCALLTYPE GetStreamCaps(int index, AM_MEDIA_TYPE **type, BYTE *caps) override;

    private:
        CapturePin &pin_;
    };
    class Category : public DelegatingPart<IKsPropertySet> {
    public:
        Category(CapturePin &pin) : DelegatingPart(static_cast<IPin *>(&pin)) {}
        HRESULT STDMETHODCALLTYPE Set(REFGUID, DWORD, LPVOID, DWORD, LPVOID, DWORD) override { return E_NOTIMPL; }
        HRESULT STDMETHODCALLTYPE Get(REFGUID set, DWORD id, LPVOID instance, DWORD instance_size, LPVOID data,
                                      DWORD data_size, DWORD *returned) override;
        HRESULT STDMETHODCALLTYPE QuerySupported(REFGUID set, DWORD id, DWORD *support) override;
    };

    std::shared_ptr<Reader> reader_;
    StreamConfig stream_config_;
    Category category_;
    std::mutex format_mutex_;
    MediaType format_;
};

class CaptureFilter : public BaseFilter {
public:
    explicit CaptureFilter(std::shared_ptr<Reader> reader);
    ~CaptureFilter() override;

    const std::shared_ptr<Reader> &GetReader() const { return reader_; }

protected:
    void *FindInterface(REFIID iid) override;
    std::vector<Pin *> Pins() override { return {&pin_}; }
    void OnStateChange(FILTER_STATE from, FILTER_STATE to) override;
    void OnJoinGraph(IFilterGraph *graph) override;
    HRESULT PausedState() override { return VFW_S_CANT_CUE; }

private:
    class MiscFlags : public DelegatingPart<IAMFilterMiscFlags> {
    public:
        MiscFlags(CaptureFilter &filter) : DelegatingPart(filter.Identity()) {}
        ULONG STDMETHODCALLTYPE GetMiscFlags() override { return AM_FILTER_MISC_FLAGS_IS_SOURCE; }
    };
    class Topology : public DelegatingPart<IKsTopologyInfo> {
    public:
        Topology(CaptureFilter &filter) : DelegatingPart(filter.Identity()), filter_(filter) {}
        HRESULT STDMETHODCALLTYPE get_NumCategories(DWORD *count) override;
        HRESULT STDMETHODCALLTYPE get_Category(DWORD index, GUID *category) override;
        HRESULT STDMETHODCALLTYPE get_NumConnections(DWORD *) override { return E_NOTIMPL; }
        HRESULT STDMETHODCALLTYPE get_ConnectionInfo(DWORD, KSTOPOLOGY_CONNECTION *) override { return E_NOTIMPL; }
        HRESULT STDMETHODCALLTYPE get_NodeName(DWORD, WCHAR *, DWORD, DWORD *) override { return E_NOTIMPL; }
        HRESULT STDMETHODCALLTYPE get_NumNodes(DWORD *count) override;
        HRESULT STDMETHODCALLTYPE get_NodeType(DWORD node, GUID *type) override;
        HRESULT STDMETHODCALLTYPE CreateNodeInstance(DWORD node, REFIID iid, void **out) override;

    private:
        DWORD NodeCount() const;
        CaptureFilter &filter_;
    };

    // What an unplug listener may touch after the filter is gone.
    struct DeviceLink {
        std::mutex mutex;
        IMediaEventSink *sink = nullptr;  // the graph's, without a reference
        bool active = false;              // paused or running
        std::shared_ptr<std::atomic<bool>> lost = std::make_shared<std::atomic<bool>>(false);
        std::shared_ptr<std::mutex> delivery_gate = std::make_shared<std::mutex>();
    };

    std::shared_ptr<Reader> reader_;
    CapturePin pin_;
    Topology topology_;
    MiscFlags misc_flags_;
    std::shared_ptr<DeviceLink> link_;
    int unplug_token_ = 0;
    FrameStream stream_;
};

}  // namespace rvsim
