// The simulated DirectShow side on its own: what the camera relies on of the device
// enumerator, the graph, the grabber and the streaming thread.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <set>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "camera/sim_machine.h"
#include "common/com_ptr.h"
#include "dshow/frame_pattern.h"
#include "platform/dshow_interfaces.h"
#include "rvsim.h"
#include "rvsim_seam.h"

namespace {

using rv::CComPtr;

// Exercises the simulated capture stack through its COM interfaces alone: the device enumerator
// yields a moniker, the moniker a capture filter, and Graph joins that filter through the sample
// grabber to the null renderer. A Collector set as the grabber's callback gathers samples under
// its mutex while the test thread waits on its condition variable. The fixture configures a
// machine with one reader and holds a COM apartment; tests that need another frame rate configure
// the machine again before they build their graph. The streaming tests clear the Collector, run
// the graph, wait for frames, and stop or pause it before they read what was collected.
template <class T>
HRESULT Create(REFCLSID clsid, REFIID iid, CComPtr<T> &out)
{
    return rvsim_CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, iid, out.PutVoid());
}

// Collects what the grabber hands over: sequence numbers, lengths, a copy of the last.
class Collector : public ISampleGrabberCB {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void **out) override
    {
        if (!out)
            return E_POINTER;
        *out = (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_ISampleGrabberCB)) ? this : nullptr;
        // The line above has already stored null in *out, so a refused query leaves the caller no
        // stale pointer, as COM asks.
        if (!*out)
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
    // Reaching zero deletes nothing, so whoever holds the callback has to let go before the
    // Collector leaves scope. The tests see to it by clearing the callback or by releasing the
    // graph first.
    ULONG STDMETHODCALLTYPE Release() override { return --refs; }  // lives on the test's stack
    // The tests pass 0 to SetCallback, which selects this method over BufferCB. It runs while the
    // graph is streaming, so everything it stores is written under the mutex.
    HRESULT STDMETHODCALLTYPE SampleCB(double, IMediaSample *sample) override
    {
        BYTE *data = nullptr;
        // The pointer belongs to the sample and is good only while the sample is held, which is
        // why the bytes are copied into last before returning.
        sample->GetPointer(&data);
        const LONG length = sample->GetActualDataLength();
        std::lock_guard lock(mutex);
        sequences.push_back(rvsim::SequenceOf(data));
        lengths.push_back(length);
        last.assign(data, data + length);
        arrived.notify_all();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE BufferCB(double, BYTE *, LONG) override { return S_OK; }

    // Counts the frames since sequences was last cleared and gives up with false after 20 seconds.
    // The predicate is tested before sleeping, so frames that came earlier count too. The mutex is
    // free again on return, and more frames may be added until the graph is stopped.
    bool WaitFor(std::size_t count)
    {
        std::unique_lock lock(mutex);
        return arrived.wait_for(lock, std::chrono::seconds(20), [&] { return sequences.size() >= count; });
    }

    // Starts at zero, not at the usual one, because the test itself holds no counted reference.
    // The value is therefore exactly the number of references others hold: 1 after SetCallback, 0
    // once the grabber has let go.
    std::atomic<ULONG> refs{0};
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<std::uint32_t> sequences;
    // The tests clear sequences between runs but not this vector, so after a second run the
    // indices of the two no longer match; back() is still the newest length.
    std::vector<LONG> lengths;
    std::vector<BYTE> last;
};

CComPtr<IMoniker> FirstMoniker(const GUID &category)
{
    CComPtr<ICreateDevEnum> devices;
    EXPECT_EQ(Create(CLSID_SystemDeviceEnum, IID_ICreateDevEnum, devices), S_OK);
    CComPtr<IEnumMoniker> monikers;
    // An empty category answers S_FALSE and gives no enumerator. That is a success code, so
    // SUCCEEDED would let it through to a null pointer; the test has to be for S_OK.
    if (devices->CreateClassEnumerator(category, monikers.Put(), 0) != S_OK)
        return nullptr;
    CComPtr<IMoniker> moniker;
    // The fetched count may be null only because a single moniker is asked for. The result is not
    // looked at here; callers test the returned pointer instead.
    monikers->Next(1, moniker.Put(), nullptr);
    return moniker;
}

// A capture graph as the camera builds it, without the camera.
struct Graph {
    // Members are released in reverse order, pin first and graph last, and no destructor calls
    // Stop. A test that leaves the graph running leaves the stopping to the graph's final release.
    CComPtr<IGraphBuilder> graph;
    CComPtr<IMediaControl> control;
    CComPtr<IBaseFilter> device;
    CComPtr<IBaseFilter> grabber_filter;
    CComPtr<ISampleGrabber> grabber;
    CComPtr<IBaseFilter> null_renderer;
    CComPtr<ICaptureGraphBuilder2> builder;
    CComPtr<IPin> pin;

    // The first failure sticks in hr, skips the later steps and is returned. What was made up to
    // then stays in the members, so a test can still inspect the grabber after a refused
    // connection.
    HRESULT Build(const GUID &grabber_subtype = MEDIASUBTYPE_YUY2)
    {
        CComPtr<IMoniker> moniker = FirstMoniker(CLSID_VideoInputDeviceCategory);
        if (!moniker)
            return E_FAIL;
        HRESULT hr = moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, device.PutVoid());
        if (SUCCEEDED(hr))
            hr = Create(CLSID_FilterGraph, IID_IGraphBuilder, graph);
        if (SUCCEEDED(hr))
            hr = graph.As(control);
        if (SUCCEEDED(hr))
            hr = Create(rv::guids::CLSID_SampleGrabber, IID_IBaseFilter, grabber_filter);
        if (SUCCEEDED(hr))
            hr = grabber_filter.As(grabber);
        if (SUCCEEDED(hr))
            hr = Create(rv::guids::CLSID_NullRenderer, IID_IBaseFilter, null_renderer);
        if (SUCCEEDED(hr))
            hr = Create(CLSID_CaptureGraphBuilder2, IID_ICaptureGraphBuilder2, builder);
        // Filters must be in the graph before their pins can be connected. All three share one
        // name; the graph makes a repeated name unique and may report that with a success code
        // other than S_OK, hence SUCCEEDED. After an earlier failure some of these pointers are
        // null, but hr then keeps them from AddFilter.
        for (auto *filter : {device.Get(), grabber_filter.Get(), null_renderer.Get()}) {
            if (SUCCEEDED(hr))
                hr = graph->AddFilter(filter, L"filter");
        }
        if (SUCCEEDED(hr)) {
            // Set before RenderStream, because the grabber uses this type to judge the connection
            // it is offered. Only major type and subtype are filled in, so no particular frame
            // size is demanded.
            AM_MEDIA_TYPE type = {};
            type.majortype = MEDIATYPE_Video;
            type.subtype = grabber_subtype;
            hr = grabber->SetMediaType(&type);
        }
        if (SUCCEEDED(hr))
            hr = builder->SetFiltergraph(graph.Get());
        // The pin is looked up before rendering and kept, so tests can question the connection
        // from the device's side.
        if (SUCCEEDED(hr))
            hr = device->FindPin(L"Capture", pin.Put());
        if (SUCCEEDED(hr))
            hr = builder->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, device.Get(), grabber_filter.Get(),
                                       null_renderer.Get());
        return hr;
    }
};

class SimDirectShow : public testing::Test {
protected:
    void SetUp() override { rvtest::ConfigureMachine({rvtest::SimReader(1)}); }
    // A fixture member outlives the locals of the test body, so their COM pointers are released
    // while the apartment still exists.
    rvtest::ComApartment com;
};

}  // namespace

TEST(SimCoCreate, RefusesOnAThreadWithoutApartment)
{
    rvtest::ConfigureMachine({rvtest::SimReader(1)});
    HRESULT without = S_OK, with = E_FAIL;
    // A non-null start value makes the later null check mean something: the failed call must have
    // cleared the pointer itself.
    void *object = reinterpret_cast<void *>(1);
    // Apartments belong to threads, so a fresh thread is needed for the refusal. The same thread
    // then enters an apartment and succeeds, which leaves the apartment as the difference between
    // the two calls. The join makes both results readable here.
    std::thread([&] {
        without = rvsim_CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, &object);
        rvtest::ComApartment com;
        CComPtr<IGraphBuilder> graph;
        with = Create(CLSID_FilterGraph, IID_IGraphBuilder, graph);
    }).join();
    EXPECT_EQ(without, CO_E_NOTINITIALIZED);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(with, S_OK);
}

TEST_F(SimDirectShow, BothCategoriesListReadersOfferedToDirectShow)
{
    // The hidden reader comes first in the machine, so an enumerator that ignored the directshow
    // flag would return the wrong path on its first Next.
    auto hidden = rvtest::SimReader(1);
    hidden.directshow = false;
    const auto shown = rvtest::SimReader(2);
    rvtest::ConfigureMachine({hidden, shown});

    for (const GUID *category : {&CLSID_VideoInputDeviceCategory, &rv::guids::kKsCategoryCapture}) {
        CComPtr<ICreateDevEnum> devices;
        ASSERT_EQ(Create(CLSID_SystemDeviceEnum, IID_ICreateDevEnum, devices), S_OK);
        CComPtr<IEnumMoniker> monikers;
        ASSERT_EQ(devices->CreateClassEnumerator(*category, monikers.Put(), 0), S_OK);
        CComPtr<IMoniker> moniker;
        ASSERT_EQ(monikers->Next(1, moniker.Put(), nullptr), S_OK);

        LPOLESTR name = nullptr;
        ASSERT_EQ(moniker->GetDisplayName(nullptr, nullptr, &name), S_OK);
        EXPECT_EQ(std::wstring(name), L"@device:pnp:" + shown.path);
        // GetDisplayName allocates the string and the caller frees it; the BSTR read below belongs
        // to the VARIANT and goes with VariantClear.
        CoTaskMemFree(name);

        CComPtr<IPropertyBag> bag;
        ASSERT_EQ(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, bag.PutVoid()), S_OK);
        VARIANT value;
        VariantInit(&value);
        ASSERT_EQ(bag->Read(L"DevicePath", &value, nullptr), S_OK);
        ASSERT_EQ(value.vt, VT_BSTR);
        EXPECT_EQ(std::wstring(value.bstrVal), shown.path);
        VariantClear(&value);

        EXPECT_EQ(monikers->Next(1, moniker.Put(), nullptr), S_FALSE);
    }

    CComPtr<ICreateDevEnum> devices;
    ASSERT_EQ(Create(CLSID_SystemDeviceEnum, IID_ICreateDevEnum, devices), S_OK);
    CComPtr<IEnumMoniker> monikers;
    EXPECT_EQ(devices->CreateClassEnumerator(CLSID_AudioInputDeviceCategory, monikers.Put(), 0), S_FALSE);
    EXPECT_FALSE(monikers);
    // The enumerator object created above is kept while the machine changes under it, so this also
    // checks that the readers are looked up at each CreateClassEnumerator call.
    rvtest::ConfigureMachine({hidden});
    EXPECT_EQ(devices->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, monikers.Put(), 0), S_FALSE);
    EXPECT_FALSE(monikers);
}

TEST_F(SimDirectShow, RenderStreamConnectsOnlyAgreeingTypes)
{
    Graph good;
    ASSERT_EQ(good.Build(), S_OK);
    CComPtr<IPin> peer;
    EXPECT_EQ(good.pin->ConnectedTo(peer.Put()), S_OK);
    AM_MEDIA_TYPE connected = {};
    ASSERT_EQ(good.pin->ConnectionMediaType(&connected), S_OK);
    EXPECT_TRUE(IsEqualGUID(connected.subtype, MEDIASUBTYPE_YUY2));
    // ConnectionMediaType fills the caller's structure but allocates the format block, so only the
    // block is freed here.
    CoTaskMemFree(connected.pbFormat);

    // The grabber refuses the capture pin's type. The system's builder leaves connected
    // what it connected before the refusal (the Smart Tee it inserted): the grabber's
    // input alone stays free.
    Graph refused;
    EXPECT_TRUE(FAILED(refused.Build(MEDIASUBTYPE_RGB24)));
    CComPtr<IPin> grabber_input;
    CComPtr<IEnumPins> pins;
    ASSERT_EQ(refused.grabber_filter->EnumPins(pins.Put()), S_OK);
    ASSERT_EQ(pins->Next(1, grabber_input.Put(), nullptr), S_OK);
    EXPECT_EQ(grabber_input->ConnectedTo(peer.Put()), VFW_E_NOT_CONNECTED);
}

TEST_F(SimDirectShow, FramesCarrySequenceNumbersFromOneAfterEachStart)
{
    auto reader = rvtest::SimReader(1);
    reader.fps = 0;
    rvtest::ConfigureMachine({reader});
    Graph g;
    ASSERT_EQ(g.Build(), S_OK);
    Collector collector;
    ASSERT_EQ(g.grabber->SetCallback(&collector, 0), S_OK);
    EXPECT_EQ(collector.refs.load(), 1u);  // the grabber holds its callback

    for (int start = 0; start < 2; ++start) {
        {
            // Cleared while the graph is stopped. Numbers left from the first run would satisfy
            // WaitFor at once and break the count from one.
            std::lock_guard lock(collector.mutex);
            collector.sequences.clear();
        }
        // The delivery counter runs on across starts, so each run is measured as a difference.
        const unsigned before = rvsim_frames_delivered(0);
        ASSERT_TRUE(SUCCEEDED(g.control->Run()));
        OAFilterState state = State_Stopped;
        EXPECT_EQ(g.control->GetState(0, &state), S_OK);
        EXPECT_EQ(state, State_Running);
        ASSERT_TRUE(collector.WaitFor(5));
        // Stop comes before the lock is taken. A streaming thread waiting for the mutex inside
        // SampleCB could not finish while this thread held it and waited for the stream to end.
        ASSERT_EQ(g.control->Stop(), S_OK);

        std::lock_guard lock(collector.mutex);
        for (std::size_t i = 0; i < collector.sequences.size(); ++i)
            ASSERT_EQ(collector.sequences[i], i + 1);
        // Every sample handed over reached the callback, but for one the stop may have found
        // in the grabber's Receive: a stopping grabber refuses it before its callback.
        const unsigned delivered = rvsim_frames_delivered(0) - before;
        // With 5 frames collected, for example, the difference may be 5 or 6.
        EXPECT_GE(delivered, collector.sequences.size());
        EXPECT_LE(delivered, collector.sequences.size() + 1);
        EXPECT_EQ(collector.lengths.back(), 640 * 480 * 2);
        const BYTE *frame = collector.last.data();
        const std::size_t size = collector.last.size();
        // The last four bytes repeat the first four, so a frame cut short or mixed from two would
        // show. For 614400 bytes, offset 614396 is compared with offset 0.
        EXPECT_EQ(std::memcmp(frame, frame + size - 4, 4), 0);
    }
    // The Collector was declared after the graph and is destroyed before it, so the grabber must
    // drop its pointer now.
    g.grabber->SetCallback(nullptr, 0);
    EXPECT_EQ(collector.refs.load(), 0u);
}

TEST_F(SimDirectShow, FingerRegisterSwitchesBetweenGreyAndFingerprint)
{
    auto reader = rvtest::SimReader(1);
    reader.fps = 0;
    rvtest::ConfigureMachine({reader});
    Graph g;
    ASSERT_EQ(g.Build(), S_OK);
    Collector collector;
    g.grabber->SetCallback(&collector, 0);

    auto luma_levels = [&](bool finger) {
        // Written before Run, so the setting is in place for the whole run.
        rvsim::Machine::Instance().ReaderAt(0)->SensorWrite(0xF000, finger ? 1 : 0);
        {
            std::lock_guard lock(collector.mutex);
            collector.sequences.clear();
        }
        EXPECT_TRUE(SUCCEEDED(g.control->Run()));
        EXPECT_TRUE(collector.WaitFor(2));
        g.control->Stop();
        std::lock_guard lock(collector.mutex);
        std::set<BYTE> levels;
        bool chroma_neutral = true;
        // In YUY2 the even bytes are luma and the odd ones chroma. Eight bytes are left out at
        // each end, as the ends carry the frame's markings: in 614400 bytes the last pair read is
        // 614390 and 614391.
        for (std::size_t i = 8; i + 8 < collector.last.size(); i += 2) {
            levels.insert(collector.last[i]);
            chroma_neutral = chroma_neutral && collector.last[i + 1] == 0x80;
        }
        EXPECT_TRUE(chroma_neutral);
        return levels;
    };
    EXPECT_EQ(luma_levels(false), std::set<BYTE>{rvsim::kGreyLevel});
    EXPECT_GT(luma_levels(true).size(), 32u);
    g.grabber->SetCallback(nullptr, 0);
}

TEST_F(SimDirectShow, StreamConfigurationOffersTheReadersFormats)
{
    Graph g;
    ASSERT_EQ(g.Build(), S_OK);
    CComPtr<IAMStreamConfig> config;
    ASSERT_EQ(g.pin.As(config), S_OK);
    int count = 0, size = 0;
    ASSERT_EQ(config->GetNumberOfCapabilities(&count, &size), S_OK);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(size, 128);
    AM_MEDIA_TYPE *type = nullptr;
    BYTE caps[128];
    // GetStreamCaps allocates both the structure and its format block, to be freed block first.
    // The caps buffer must have the size reported above, since the call writes that much into it.
    ASSERT_EQ(config->GetStreamCaps(1, &type, caps), S_OK);
    // Points into the format block of type, so the width changed near the end of the test changes
    // what SetFormat is given.
    auto *info = reinterpret_cast<VIDEOINFOHEADER *>(type->pbFormat);
    EXPECT_EQ(info->bmiHeader.biWidth, 320);
    EXPECT_EQ(info->bmiHeader.biSizeImage, 320u * 240 * 2);

    // Taken while stopped: the connected pin reconnects with the new type, the only one
    // it offers and accepts from then on. Refused while running and for a size not offered.
    EXPECT_EQ(config->SetFormat(type), S_OK);
    AM_MEDIA_TYPE connected = {};
    ASSERT_EQ(g.pin->ConnectionMediaType(&connected), S_OK);
    EXPECT_EQ(reinterpret_cast<VIDEOINFOHEADER *>(connected.pbFormat)->bmiHeader.biWidth, 320);
    CoTaskMemFree(connected.pbFormat);
    CComPtr<IEnumMediaTypes> offered;
    ASSERT_EQ(g.pin->EnumMediaTypes(offered.Put()), S_OK);
    AM_MEDIA_TYPE *offers[2] = {};
    ULONG fetched = 0;
    // Two are asked for and one exists, so S_FALSE with a count of 1 proves that nothing else is
    // offered.
    EXPECT_EQ(offered->Next(2, offers, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 1u);
    EXPECT_EQ(reinterpret_cast<VIDEOINFOHEADER *>(offers[0]->pbFormat)->bmiHeader.biWidth, 320);
    EXPECT_EQ(g.pin->QueryAccept(offers[0]), S_OK);
    CoTaskMemFree(offers[0]->pbFormat);
    CoTaskMemFree(offers[0]);
    AM_MEDIA_TYPE *first = nullptr;
    ASSERT_EQ(config->GetStreamCaps(0, &first, caps), S_OK);
    // The other format can still be listed by GetStreamCaps, yet the pin no longer accepts it.
    // QueryAccept says so with S_FALSE, which is not a failure code.
    EXPECT_EQ(g.pin->QueryAccept(first), S_FALSE);
    CoTaskMemFree(first->pbFormat);
    CoTaskMemFree(first);
    ASSERT_TRUE(SUCCEEDED(g.control->Run()));
    // The very type accepted a moment ago is passed again, so the refusal can come only from the
    // running state.
    EXPECT_EQ(config->SetFormat(type), VFW_E_NOT_STOPPED);
    g.control->Stop();
    info->bmiHeader.biWidth = 321;
    EXPECT_EQ(config->SetFormat(type), VFW_E_INVALIDMEDIATYPE);
    CoTaskMemFree(type->pbFormat);
    CoTaskMemFree(type);
}

TEST_F(SimDirectShow, UnplugPostsDeviceLostToARunningGraph)
{
    Graph g;
    ASSERT_EQ(g.Build(), S_OK);
    CComPtr<IMediaEvent> events;
    ASSERT_EQ(g.graph->QueryInterface(IID_IMediaEvent, events.PutVoid()), S_OK);
    OAEVENT handle = 0;
    ASSERT_EQ(events->GetEventHandle(&handle), S_OK);
    ASSERT_TRUE(SUCCEEDED(g.control->Run()));
    // The graph may have queued events of its own at Run (the clock it chose).
    long code = 0;
    LONG_PTR p1 = 0, p2 = 0;
    // Draining with no wait empties the queue, and each event fetched has its parameters freed.
    // The graph's event handle is signalled while events are queued, so the check after the loop
    // finds it unsignalled.
    while (events->GetEvent(&code, &p1, &p2, 0) == S_OK) {
        EXPECT_NE(code, EC_DEVICE_LOST);
        events->FreeEventParams(code, p1, p2);
    }
    EXPECT_EQ(WaitForSingleObject(reinterpret_cast<HANDLE>(handle), 0), WAIT_TIMEOUT);

    ASSERT_EQ(rvsim_unplug(0), 0);
    // The loss may be reported from another thread, so this call waits up to five seconds. The
    // later call with no wait shows that the loss was posted once.
    ASSERT_EQ(events->GetEvent(&code, &p1, &p2, 5000), S_OK);
    EXPECT_EQ(code, EC_DEVICE_LOST);
    events->FreeEventParams(code, p1, p2);
    EXPECT_EQ(events->GetEvent(&code, &p1, &p2, 0), E_ABORT);
    g.control->Stop();
}

TEST_F(SimDirectShow, ReleasingARunningGraphStopsItsStream)
{
    auto reader = rvtest::SimReader(1);
    reader.fps = 0;
    rvtest::ConfigureMachine({reader});
    // Declared outside the block so that it outlives the graph, whose grabber still holds it when
    // the block ends.
    Collector collector;
    // The machine is a single shared object, so the counter is compared with its earlier value and
    // not with zero.
    const unsigned unstopped = rvsim::Machine::Instance().capture_filters_left_unstopped;
    {
        Graph g;
        ASSERT_EQ(g.Build(), S_OK);
        g.grabber->SetCallback(&collector, 0);
        ASSERT_TRUE(SUCCEEDED(g.control->Run()));
        ASSERT_TRUE(collector.WaitFor(1));
    }
    // Everything went with the last reference, the grabber's hold on its callback too;
    // the graph's last release stopped the capture filter before letting it go.
    EXPECT_EQ(collector.refs.load(), 0u);
    EXPECT_EQ(rvsim::Machine::Instance().capture_filters_left_unstopped, unstopped);
    const unsigned delivered = rvsim_frames_delivered(0);
    // A stream that was still alive would raise the delivery count during this pause.
    Sleep(50);
    EXPECT_EQ(rvsim_frames_delivered(0), delivered);
}

namespace {

// Sees each sample the capture pin sends, as the capture pin sent it (the grabber passes
// the very sample on): its time stamps and discontinuity flag.
class SampleRecorder : public Collector {
public:
    HRESULT STDMETHODCALLTYPE SampleCB(double time, IMediaSample *sample) override
    {
        REFERENCE_TIME start = 0, end = 0;
        const bool stamped = sample->GetTime(&start, &end) == S_OK;
        {
            // The lock covers only this block because Collector::SampleCB takes the same
            // non-recursive mutex. The stamp goes in before the sequence number, so once
            // WaitFor(4) succeeds there are at least four stamps.
            std::lock_guard lock(mutex);
            stamps.push_back({stamped, start, end, sample->IsDiscontinuity() == S_OK});
        }
        return Collector::SampleCB(time, sample);
    }
    struct Stamp {
        bool stamped;
        REFERENCE_TIME start, end;
        bool discontinuity;
    };
    std::vector<Stamp> stamps;
};

// Returns the first pin of the wanted direction, or null when the filter has none.
CComPtr<IPin> FirstPin(IBaseFilter *filter, PIN_DIRECTION wanted)
{
    CComPtr<IEnumPins> pins;
    filter->EnumPins(pins.Put());
    CComPtr<IPin> pin;
    while (pins && pins->Next(1, pin.Put(), nullptr) == S_OK) {
        PIN_DIRECTION direction;
        if (SUCCEEDED(pin->QueryDirection(&direction)) && direction == wanted)
            return pin;
    }
    return nullptr;
}

}  // namespace

// The capture filter as a DirectShow live source, connected straight to the grabber:
// nothing to cue while paused, a source by its flags, an allocator of at least two
// frame-sized buffers, samples stamped in stream time on the graph's clock with the
// first of each run a discontinuity.
TEST_F(SimDirectShow, CaptureFilterIsALiveSource)
{
    auto reader = rvtest::SimReader(1);
    reader.fps = 50;
    rvtest::ConfigureMachine({reader});
    Graph g;
    CComPtr<IMoniker> moniker = FirstMoniker(CLSID_VideoInputDeviceCategory);
    ASSERT_TRUE(moniker);
    ASSERT_EQ(moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, g.device.PutVoid()), S_OK);
    ASSERT_EQ(Create(CLSID_FilterGraph, IID_IGraphBuilder, g.graph), S_OK);
    ASSERT_EQ(g.graph.As(g.control), S_OK);
    ASSERT_EQ(Create(rv::guids::CLSID_SampleGrabber, IID_IBaseFilter, g.grabber_filter), S_OK);
    ASSERT_EQ(g.grabber_filter.As(g.grabber), S_OK);
    ASSERT_EQ(Create(rv::guids::CLSID_NullRenderer, IID_IBaseFilter, g.null_renderer), S_OK);
    for (auto *filter : {g.device.Get(), g.grabber_filter.Get(), g.null_renderer.Get()})
        ASSERT_EQ(g.graph->AddFilter(filter, nullptr), S_OK);
    ASSERT_EQ(g.device->FindPin(L"Capture", g.pin.Put()), S_OK);
    CComPtr<IPin> grabber_in = FirstPin(g.grabber_filter.Get(), PINDIR_INPUT);
    CComPtr<IPin> grabber_out = FirstPin(g.grabber_filter.Get(), PINDIR_OUTPUT);
    CComPtr<IPin> renderer_in = FirstPin(g.null_renderer.Get(), PINDIR_INPUT);
    // Connects the two pins with nothing in between, so the allocator and the samples seen below
    // are those agreed by the capture pin and the grabber. This pair goes first because the
    // grabber's output passes on the type its input received.
    ASSERT_EQ(g.graph->ConnectDirect(g.pin.Get(), grabber_in.Get(), nullptr), S_OK);
    ASSERT_EQ(g.graph->ConnectDirect(grabber_out.Get(), renderer_in.Get(), nullptr), S_OK);

    CComPtr<IAMFilterMiscFlags> flags;
    ASSERT_EQ(g.device.As(flags), S_OK);
    EXPECT_EQ(flags->GetMiscFlags(), static_cast<ULONG>(AM_FILTER_MISC_FLAGS_IS_SOURCE));
    CComPtr<IMemInputPin> input;
    ASSERT_EQ(grabber_in.As(input), S_OK);
    CComPtr<IMemAllocator> allocator;
    ASSERT_EQ(input->GetAllocator(allocator.Put()), S_OK);
    ALLOCATOR_PROPERTIES properties = {};
    ASSERT_EQ(allocator->GetProperties(&properties), S_OK);
    EXPECT_GE(properties.cBuffers, 2);
    EXPECT_GE(properties.cbBuffer, 640 * 480 * 2);

    SampleRecorder recorder;
    ASSERT_EQ(g.grabber->SetCallback(&recorder, 0), S_OK);
    ASSERT_TRUE(SUCCEEDED(g.control->Pause()));
    FILTER_STATE state = State_Stopped;
    // VFW_S_CANT_CUE is a success code, and the state is filled in with it.
    EXPECT_EQ(g.device->GetState(0, &state), VFW_S_CANT_CUE);
    EXPECT_EQ(state, State_Paused);
    for (int run = 0; run < 2; ++run) {
        {
            std::lock_guard lock(recorder.mutex);
            // Both vectors are cleared: WaitFor counts sequences, and index 0 of stamps has to be
            // the first sample of this run.
            recorder.stamps.clear();
            recorder.sequences.clear();
        }
        ASSERT_TRUE(SUCCEEDED(g.control->Run()));
        ASSERT_TRUE(recorder.WaitFor(4));
        // Pausing, not stopping, makes the second round start from the paused state, where the
        // first sample must again be a discontinuity.
        ASSERT_TRUE(SUCCEEDED(g.control->Pause()));
        std::lock_guard lock(recorder.mutex);
        ASSERT_GE(recorder.stamps.size(), 4u);
        for (std::size_t i = 0; i < recorder.stamps.size(); ++i) {
            const auto &stamp = recorder.stamps[i];
            EXPECT_TRUE(stamp.stamped) << i;
            // Reference time counts units of 100 ns, 10000000 to a second, so at 50 frames a
            // second each sample spans 200000.
            EXPECT_EQ(stamp.end - stamp.start, 10000000 / 50) << i;  // one frame period
            EXPECT_EQ(stamp.discontinuity, i == 0) << i;
            if (i > 0) {
                EXPECT_GT(stamp.start, recorder.stamps[i - 1].start) << i;
            }
        }
    }
    g.control->Stop();
    g.grabber->SetCallback(nullptr, 0);
}

// The fail points sit in thin wrappers around the system's graph and grabber; whichever
// interface a caller starts from, it reaches the wrapper's, and the pair is one object.
TEST_F(SimDirectShow, WrappedSystemObjectsKeepOneIdentity)
{
    CComPtr<IGraphBuilder> graph;
    ASSERT_EQ(Create(CLSID_FilterGraph, IID_IGraphBuilder, graph), S_OK);
    CComPtr<IUnknown> identity;
    ASSERT_EQ(graph.As(identity), S_OK);
    CComPtr<IMediaControl> control;
    ASSERT_EQ(graph.As(control), S_OK);
    CComPtr<IMediaFilter> timing;     // the system graph's own interface
    ASSERT_EQ(graph.As(timing), S_OK);
    CComPtr<IMediaEventSink> sink;    // as a filter in the graph asks for it
    ASSERT_EQ(timing.As(sink), S_OK);
    for (IUnknown *start : {static_cast<IUnknown *>(control.Get()), static_cast<IUnknown *>(timing.Get()),
                            static_cast<IUnknown *>(sink.Get())}) {
        CComPtr<IUnknown> same;
        ASSERT_EQ(start->QueryInterface(IID_IUnknown, same.PutVoid()), S_OK);
        // COM fixes identity by the IUnknown pointer, which must be the same from whichever
        // interface it is asked for.
        EXPECT_EQ(same.Get(), identity.Get());
        CComPtr<IGraphBuilder> builder;
        CComPtr<IMediaControl> controller;
        ASSERT_EQ(start->QueryInterface(IID_IGraphBuilder, builder.PutVoid()), S_OK);
        ASSERT_EQ(start->QueryInterface(IID_IMediaControl, controller.PutVoid()), S_OK);
        // Stricter than COM's identity rule: the interface pointers themselves must match, which
        // shows that no path leads past the wrapper.
        EXPECT_EQ(builder.Get(), graph.Get());
        EXPECT_EQ(controller.Get(), control.Get());
    }

    CComPtr<IBaseFilter> grabber_filter;
    ASSERT_EQ(Create(rv::guids::CLSID_SampleGrabber, IID_IBaseFilter, grabber_filter), S_OK);
    CComPtr<ISampleGrabber> from_filter, from_identity;
    ASSERT_EQ(grabber_filter.As(from_filter), S_OK);
    CComPtr<IUnknown> grabber_identity;
    ASSERT_EQ(grabber_filter.As(grabber_identity), S_OK);
    ASSERT_EQ(grabber_identity.As(from_identity), S_OK);
    EXPECT_EQ(from_filter.Get(), from_identity.Get());
    CComPtr<IUnknown> from_grabber;
    ASSERT_EQ(from_filter.As(from_grabber), S_OK);
    EXPECT_EQ(from_grabber.Get(), grabber_identity.Get());

    // The fail points work through the interfaces the system objects hand out.
    rvtest::ConfigureMachine({rvtest::SimReader(1)}, {"SetCallback", "AddFilter", "Run"});
    CComPtr<ISampleGrabber> through_inner;
    ASSERT_EQ(grabber_identity.As(through_inner), S_OK);
    // The graph and the grabber were created before the fail points were configured, so these
    // failures also show that the points are consulted at the call and not at creation.
    EXPECT_EQ(through_inner->SetCallback(nullptr, 0), E_FAIL);
    CComPtr<IFilterGraph> filter_graph;
    ASSERT_EQ(sink.As(filter_graph), S_OK);
    EXPECT_EQ(filter_graph->AddFilter(grabber_filter.Get(), nullptr), E_FAIL);
    CComPtr<IMediaControl> run_through;
    ASSERT_EQ(timing.As(run_through), S_OK);
    EXPECT_EQ(run_through->Run(), E_FAIL);
}
