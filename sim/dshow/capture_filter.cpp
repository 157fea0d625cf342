/*
 * Turns a simulated reader into a streaming source: the pin settles a format from the reader's
 * description, and the filter starts or stops a FrameStream as its state changes. On leaving the
 * stopped state the stream is handed the connected type, allocator, downstream side and clock, so
 * the connection must be settled by then. Unplug notices come in through a DeviceLink, which the
 * listener can reach without touching the filter; its lost flag and delivery gate are shared with
 * the stream. The topology is worked out from the description's xu_node on each call.
 */
#include "dshow/capture_filter.h"

#include <algorithm>
#include <climits>
#include <vector>

#include "dshow/sample_plan.h"

#include <cstring>

#include "print/master_print.h"
#include "xu/xu_node.h"

namespace rvsim {
namespace {

// Node types of the topology around the extension unit.
constexpr GUID kNodeCameraTerminal = {0xdff229e6, 0xf70f, 0x11d0, {0xb9, 0x17, 0x00, 0xa0, 0xc9, 0x22, 0x31, 0x96}};
constexpr GUID kNodeVideoProcessing = {0xdff229e5, 0xf70f, 0x11d0, {0xb9, 0x17, 0x00, 0xa0, 0xc9, 0x22, 0x31, 0x96}};
constexpr GUID kNodeVideoStreaming = {0xdff229e1, 0xf70f, 0x11d0, {0xb9, 0x17, 0x00, 0xa0, 0xc9, 0x22, 0x31, 0x96}};
constexpr GUID kCategoryVideo = {0x6994ad05, 0x93ef, 0x11d0, {0xa3, 0xcc, 0x00, 0xa0, 0xc9, 0x22, 0x31, 0x96}};

// A topology node that is not the extension unit: an object, and no more.
class PlainNode : public ComObject<IUnknown> {};

HRESULT FailPoint(const char *name) { return Machine::Instance().FailPoint(name) ? E_FAIL : S_OK; }

// Every capability the pin announces: the reader's formats, then its odd ones.
std::vector<StreamCapability> Offered(const ReaderDescription &description)
{
    // The order matters: GetStreamCaps indexes this list and the pin starts with its first entry.
    // With 3 formats and 2 odd ones, the odd ones have indexes 3 and 4.
    std::vector<StreamCapability> all = description.formats;
    all.insert(all.end(), description.odd_formats.begin(), description.odd_formats.end());
    return all;
}

// The initial format, GetStreamCaps and SetFormat all build their types here, so they agree on
// frame rate and image size.
MediaType OfferedType(const ReaderDescription &description, const StreamCapability &capability)
{
    return VideoInfoType(capability, description.fps, description.image_size_delta);
}

}  // namespace

// ---- output pin ---------------------------------------------------------------------

CapturePin::CapturePin(CaptureFilter &filter, const std::shared_ptr<Reader> &reader)
    : Pin(filter, L"Capture"), reader_(reader), stream_config_(*this), category_(*this)
{
    // With nothing on offer format_ stays empty; OfferedTypes then returns no types and GetFormat
    // fails.
    const std::vector<StreamCapability> offered = Offered(reader_->Description());
    if (!offered.empty())
        format_ = OfferedType(reader_->Description(), offered.front());
}

LONG CapturePin::BufferSlack()
{
    return reader_->Description().sample_length == SampleLength::Long ? kLongSampleExtraBytes : 0;
}

MediaType CapturePin::CurrentFormat()
{
    // The caller gets a copy, which stays valid if SetFormat swaps format_ afterwards.
    std::lock_guard lock(format_mutex_);
    return format_;
}

void *CapturePin::FindInterface(REFIID iid)
{
    // These two interfaces live on member objects, not on the pin class, so a cast of the pin
    // could not reach them.
    if (void *part = stream_config_.Find(iid))
        return part;
    if (void *part = category_.Find(iid))
        return part;
    return Pin::FindInterface(iid);
}

std::vector<MediaType> CapturePin::OfferedTypes()
{
    // A single type is offered, the current one; a client that wants another must call SetFormat.
    MediaType current = CurrentFormat();
    if (current.Empty())
        return {};
    std::vector<MediaType> offers;
    offers.push_back(std::move(current));
    return offers;
}

bool CapturePin::Accepts(const AM_MEDIA_TYPE &type)
{
    // The height is compared with its sign, so 640x-480 does not match 640x480. Frame rate and
    // image size are not compared, and a type that differs just in those is accepted.
    const MediaType current = CurrentFormat();
    const VIDEOINFOHEADER *mine = VideoInfoOf(current.Get());
    const VIDEOINFOHEADER *theirs = VideoInfoOf(type);
    return mine && theirs && IsEqualGUID(type.majortype, MEDIATYPE_Video) && IsEqualGUID(type.subtype, MEDIASUBTYPE_YUY2) &&
           theirs->bmiHeader.biWidth == mine->bmiHeader.biWidth && theirs->bmiHeader.biHeight == mine->bmiHeader.biHeight &&
           theirs->bmiHeader.biBitCount == mine->bmiHeader.biBitCount;
}

HRESULT CapturePin::StreamConfig::SetFormat(AM_MEDIA_TYPE *type)
{
    if (FAILED(FailPoint("SetFormat")))
        return E_FAIL;
    if (!type)
        return E_POINTER;
    // The stream copies the frame size when it starts, so the format has to stay fixed until the
    // filter stops.
    if (pin_.filter_.State() != State_Stopped)
        return VFW_E_NOT_STOPPED;
    // A null subtype counts as unspecified and passes, since the type applied below is built from
    // the capability anyway.
    const VIDEOINFOHEADER *info = VideoInfoOf(*type);
    if (!IsEqualGUID(type->majortype, MEDIATYPE_Video) || !info ||
        !(IsEqualGUID(type->subtype, MEDIASUBTYPE_YUY2) || IsEqualGUID(type->subtype, GUID_NULL)))
        return VFW_E_INVALIDMEDIATYPE;
    const auto &description = pin_.reader_->Description();
    // The caller's type just selects a capability by width, height and bit count; its frame rate
    // and image size are ignored. If two capabilities share all three values, the first wins.
    for (const StreamCapability &capability : Offered(description)) {
        if (capability.width != info->bmiHeader.biWidth || capability.height != info->bmiHeader.biHeight ||
            capability.bits != info->bmiHeader.biBitCount)
            continue;
        MediaType chosen = OfferedType(description, capability);
        rv::CComPtr<IPin> peer = pin_.Peer();
        // A connected pin changes its format only to a type the peer carries, and then
        // reconnects with it; otherwise it keeps its connection and its format.
        if (peer && pin_.Accepts(chosen.Get()))
            return S_OK;  // the connected format already
        // A refusal is usually S_FALSE, which is a success code, so FAILED would miss it.
        if (peer && peer->QueryAccept(&chosen.Get()) != S_OK)
            return VFW_E_INVALIDMEDIATYPE;
        // Starts as a copy of the new type; the swap below leaves the old format here, ready to be
        // put back.
        MediaType previous = chosen;
        {
            std::lock_guard lock(pin_.format_mutex_);
            pin_.format_.Swap(previous);
        }
        if (!peer)
            return S_OK;
        // format_ already holds the new type, because OfferedTypes and Accepts answer from it. The
        // mutex is free here, as both of them take it through CurrentFormat. If reconnecting
        // fails, a second swap restores the old format.
        const HRESULT hr = pin_.Reconnect(chosen);
        if (FAILED(hr)) {
            std::lock_guard lock(pin_.format_mutex_);
            pin_.format_.Swap(previous);
        }
        return hr;
    }
    return VFW_E_INVALIDMEDIATYPE;
}

HRESULT CapturePin::StreamConfig::GetFormat(AM_MEDIA_TYPE **type)
{
    if (!type)
        return E_POINTER;
    MediaType current = pin_.CurrentFormat();
    *type = current.Empty() ? nullptr : CloneMediaType(current.Get());
    if (current.Empty())
        return VFW_E_NO_ACCEPTABLE_TYPES;
    // The empty case has returned above, so a null here means the copy could not be allocated.
    return *type ? S_OK : E_OUTOFMEMORY;
}

HRESULT CapturePin::StreamConfig::GetNumberOfCapabilities(int *count, int *size)
{
    if (!count || !size)
        return E_POINTER;
    *count = static_cast<int>(Offered(pin_.reader_->Description()).size());
    *size = sizeof(VIDEO_STREAM_CONFIG_CAPS);
    return S_OK;
}

HRESULT CapturePin::StreamConfig::GetStreamCaps(int index, AM_MEDIA_TYPE **type, BYTE *caps)
{
    if (!type || !caps)
        return E_POINTER;
    *type = nullptr;
    const auto &description = pin_.reader_->Description();
    const std::vector<StreamCapability> all = Offered(description);
    // S_FALSE marks the end of the list, so a caller can count up until it stops getting S_OK.
    if (index < 0 || index >= static_cast<int>(all.size()))
        return S_FALSE;
    const StreamCapability &capability = all[static_cast<std::size_t>(index)];
    MediaType offered = OfferedType(description, capability);
    *type = CloneMediaType(offered.Get());
    if (!*type)
        return E_OUTOFMEMORY;

    // Minimum and maximum are equal throughout: each capability is one fixed size and rate, with
    // no cropping or scaling range.
    VIDEO_STREAM_CONFIG_CAPS record = {};
    record.guid = FORMAT_VideoInfo;
    record.InputSize = {capability.width, capability.height};
    record.MinCroppingSize = record.MaxCroppingSize = record.InputSize;
    record.CropGranularityX = record.CropGranularityY = 1;
    record.CropAlignX = record.CropAlignY = 1;
    record.MinOutputSize = record.MaxOutputSize = record.InputSize;
    record.OutputGranularityX = record.OutputGranularityY = 1;
    // In units of 100 ns: 30 frames a second gives 333333. A rate of zero gives an interval of
    // zero instead of a division by zero.
    const LONGLONG interval = description.fps > 0 ? 10000000 / description.fps : 0;
    record.MinFrameInterval = record.MaxFrameInterval = interval;
    // Worked out in 64 bits and capped, as the field is a 32-bit LONG: 10,000,000 bytes at 30
    // frames a second makes 2,400,000,000 bits, stored as 2,147,483,647. A rate of zero counts as
    // one frame a second.
    const std::int64_t bits_per_second = static_cast<std::int64_t>(VideoInfoOf(offered.Get())->bmiHeader.biSizeImage) *
                                         8 * (description.fps > 0 ? description.fps : 1);
    record.MinBitsPerSecond = record.MaxBitsPerSecond = static_cast<LONG>(std::min<std::int64_t>(bits_per_second, LONG_MAX));
    // The buffer must hold the size that GetNumberOfCapabilities reports, since no length comes
    // with this call.
    std::memcpy(caps, &record, sizeof record);
    return S_OK;
}

// A capture graph builder reads this property to find a pin by its category. The set is checked
// first, then the id, then the buffer, and a buffer too small for a GUID is left unwritten.
HRESULT CapturePin::Category::Get(REFGUID set, DWORD id, LPVOID, DWORD, LPVOID data, DWORD data_size, DWORD *returned)
{
    if (!IsEqualGUID(set, AMPROPSETID_Pin))
        return E_PROP_SET_UNSUPPORTED;
    if (id != AMPROPERTY_PIN_CATEGORY)
        return E_PROP_ID_UNSUPPORTED;
    if (!data)
        return E_POINTER;
    if (data_size < sizeof(GUID))
        return E_UNEXPECTED;
    *static_cast<GUID *>(data) = PIN_CATEGORY_CAPTURE;
    if (returned)
        *returned = sizeof(GUID);
    return S_OK;
}

HRESULT CapturePin::Category::QuerySupported(REFGUID set, DWORD id, DWORD *support)
{
    if (!IsEqualGUID(set, AMPROPSETID_Pin))
        return E_PROP_SET_UNSUPPORTED;
    if (id != AMPROPERTY_PIN_CATEGORY)
        return E_PROP_ID_UNSUPPORTED;
    // The pointer is optional: without it the call just tells whether the property exists.
    if (support)
        *support = KSPROPERTY_SUPPORT_GET;
    return S_OK;
}

// ---- filter -------------------------------------------------------------------------

CaptureFilter::CaptureFilter(std::shared_ptr<Reader> reader)
    : BaseFilter(CLSID_NULL), reader_(std::move(reader)), pin_(*this, reader_), topology_(*this), misc_flags_(*this),
      link_(std::make_shared<DeviceLink>())
{
    // The listener holds a weak pointer to the link and not the filter itself, so a notice that
    // arrives once the filter is gone finds no link and returns.
    unplug_token_ = reader_->AddUnplugListener([weak = std::weak_ptr<DeviceLink>(link_)] {
        auto link = weak.lock();
        if (!link)
            return;
        {
            // Waits for a sample on its way downstream, so the loss is posted after it.
            std::lock_guard gate(*link->delivery_gate);
            *link->lost = true;
        }
        // The gate is free again by now, so the two locks are not nested. Notify runs under this
        // mutex, which makes OnJoinGraph wait before it replaces the unreferenced sink. A stopped
        // filter posts no event, but its lost flag is set.
        std::lock_guard lock(link->mutex);
        if (link->sink && link->active)
            link->sink->Notify(EC_DEVICE_LOST, 0, 0);
    });
    // Checked after the listener is in place, so an unplug between the two steps is not missed;
    // setting the flag twice does no harm.
    if (!reader_->IsPlugged())
        *link_->lost = true;
}

CaptureFilter::~CaptureFilter()
{
    if (State() != State_Stopped)
        ++Machine::Instance().capture_filters_left_unstopped;
    reader_->RemoveUnplugListener(unplug_token_);
    // Stopped in the destructor's body, while the filter's members still exist.
    stream_.Stop();
}

void *CaptureFilter::FindInterface(REFIID iid)
{
    if (void *part = topology_.Find(iid))
        return part;
    if (void *part = misc_flags_.Find(iid))
        return part;
    return BaseFilter::FindInterface(iid);
}

void CaptureFilter::OnJoinGraph(IFilterGraph *graph)
{
    // A null graph means the filter is leaving; doing so before it is stopped is counted by the
    // machine.
    if (!graph && State() != State_Stopped)
        ++Machine::Instance().capture_filters_left_unstopped;
    IMediaEventSink *sink = nullptr;
    if (graph && SUCCEEDED(graph->QueryInterface(IID_IMediaEventSink, reinterpret_cast<void **>(&sink))))
        sink->Release();  // the graph outlives its membership; no reference is kept
    // Locked after the query, so the mutex is not held during a call into the graph. With no
    // graph, or one without an event sink, the stored sink is null and a loss sets just the flag.
    std::lock_guard lock(link_->mutex);
    link_->sink = sink;
}

void CaptureFilter::OnStateChange(FILTER_STATE from, FILTER_STATE to)
{
    {
        // Cleared before the stream is torn down, so an unplug during the stop posts no event.
        std::lock_guard lock(link_->mutex);
        link_->active = to != State_Stopped;
    }
    const rv::CComPtr<IMemAllocator> allocator = pin_.Allocator();
    if (to == State_Stopped) {
        // Decommitted first: a streaming thread waiting for a buffer then gives up.
        if (allocator)
            allocator->Decommit();
        stream_.Stop();
        return;
    }
    // Between paused and running the thread, buffers and format are kept; the stream is just told
    // the new mode and start time.
    if (from != State_Stopped) {
        stream_.SetRunning(to == State_Running, StreamStart());
        return;
    }
    // Committed before the stream starts, because an allocator hands out no buffers until then.
    // Without an allocator this step is skipped and the stream still starts.
    if (allocator && FAILED(allocator->Commit()))
        return;  // nothing to deliver into: the stream stays silent
    // The finger's master print takes a few hundred milliseconds the first time; grown
    // here, on the thread that starts the graph, it can never hold up a running stream
    // (a first frame late by seconds on a loaded machine looked like a dead reader).
    try {
        print::CachedMasterPrint(reader_->Description().finger);
    } catch (...) {
        // no memory for it: the stream shows the grey field while the finger is down
    }
    FrameStream::Setup setup;
    setup.reader = reader_;
    setup.fps = reader_->Description().fps;
    // The stream shares the listener's flag and gate, which is how a loss can wait for the sample
    // being delivered.
    setup.device_lost = link_->lost;
    setup.delivery_gate = link_->delivery_gate;
    // The connection's type and not format_: Accepts lets through a type with another image size,
    // and the stream must use the one agreed on.
    const MediaType format = pin_.ConnectionType();
    if (const VIDEOINFOHEADER *info = VideoInfoOf(format.Get())) {
        setup.width = info->bmiHeader.biWidth;
        setup.height = info->bmiHeader.biHeight;
        setup.image_size = static_cast<LONG>(info->bmiHeader.biSizeImage);
    }
    setup.downstream = pin_.Downstream();
    setup.allocator = allocator;
    // Read once at the start; a clock set later does not reach a stream already under way.
    setup.clock = Clock();
    stream_.Start(std::move(setup), to == State_Running, StreamStart());
}

// ---- topology -----------------------------------------------------------------------

DWORD CaptureFilter::Topology::NodeCount() const
{
    const int xu = filter_.reader_->Description().xu_node;
    // The streaming node follows the extension unit. With xu_node 2 there are 4 nodes: camera
    // terminal 0, video processing 1, extension unit 2, streaming 3. With a negative xu_node there
    // are 2: camera terminal and streaming.
    return xu >= 0 ? static_cast<DWORD>(xu) + 2 : 2;
}

HRESULT CaptureFilter::Topology::get_NumCategories(DWORD *count)
{
    if (!count)
        return E_POINTER;
    *count = 2;
    return S_OK;
}

HRESULT CaptureFilter::Topology::get_Category(DWORD index, GUID *category)
{
    if (!category)
        return E_POINTER;
    // The limit must match the count that get_NumCategories reports.
    if (index >= 2)
        return E_INVALIDARG;
    *category = index == 0 ? rv::guids::kKsCategoryCapture : kCategoryVideo;
    return S_OK;
}

HRESULT CaptureFilter::Topology::get_NumNodes(DWORD *count)
{
    if (!count)
        return E_POINTER;
    *count = NodeCount();
    return S_OK;
}

HRESULT CaptureFilter::Topology::get_NodeType(DWORD node, GUID *type)
{
    if (!type)
        return E_POINTER;
    const DWORD count = NodeCount();
    if (node >= count)
        return E_INVALIDARG;
    // The extension unit is tested first, so with xu_node 0 it takes the place of the camera
    // terminal.
    const int xu = filter_.reader_->Description().xu_node;
    if (xu >= 0 && node == static_cast<DWORD>(xu))
        *type = rv::guids::kKsNodeTypeDevSpecific;
    else if (node == count - 1)
        *type = kNodeVideoStreaming;
    else
        *type = node == 0 ? kNodeCameraTerminal : kNodeVideoProcessing;
    return S_OK;
}

HRESULT CaptureFilter::Topology::CreateNodeInstance(DWORD node, REFIID iid, void **out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (node >= NodeCount())
        return E_INVALIDARG;
    // With xu_node 2, node 2 gives the extension unit tied to this reader, while 0, 1 and 3 give
    // plain objects.
    const int xu = filter_.reader_->Description().xu_node;
    if (xu >= 0 && node == static_cast<DWORD>(xu))
        return CreateExtensionUnitNode(filter_.reader_, iid, out);
    return CreateObject<PlainNode>(iid, out);
}

}  // namespace rvsim
