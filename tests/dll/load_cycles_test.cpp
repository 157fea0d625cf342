// A host that loads the library, uses a reader and unloads it again, over and over, ends
// with the handles, heap bytes and private bytes it began with, give or take what the
// same components leak without the library: the control cycle loads the simulated machine
// and runs the system's capture graph over its reader itself. Each side runs in a fresh
// process of its own, so that neither inherits what the other left.
#include <gtest/gtest.h>

#include <objbase.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/com_ptr.h"
#include "platform/dshow_interfaces.h"
#include "rvsim_seam.h"
#include "support/child_process.h"
#include "support/host_library.h"
#include "support/paths.h"
#include "support/process_meter.h"

namespace {

constexpr int kCycles = 100;
// Made once per process and kept (thread pools, COM's and the heaps' own bookkeeping):
// these cycles run before the first measure.
constexpr int kWarmUpCycles = 5;
constexpr int kSettleCycles = 10;
constexpr char kMachine[] = "[reader]\nserial = {C7C1E000}\n";

// One cycle of a host of the library: the product loaded and unloaded alone, then the
// simulator variant loaded, a reader streamed and its finger register read, everything
// closed and the library unloaded.
bool LibraryCycle()
{
    if (HMODULE product = LoadLibraryExW(rvtest::ProductDllPath().c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH))
        FreeLibrary(product);
    else
        return false;
    rvtest::HostLibrary lib;
    if (!lib.Ok() || lib.Sim().rvsim_configure(kMachine) != 0)
        return false;
    const rvtest::RvuvcApi &api = lib.Api();
    api.camera_init();
    api.camera_device_enumerate(nullptr, 0);
    camera *cam = api.camera_get_by_index(0);
    camera_format format = {0, 640, 480, 0, 0};
    bool streamed = cam && api.camera_open(cam) == CAMERA_OK && api.camera_set_format(cam, &format) == CAMERA_OK &&
                    api.camera_start_capture(cam, 3) == CAMERA_OK;
    void *frame = nullptr;
    streamed = streamed && api.camera_get_image(cam, 10000, &frame) > 0;
    if (frame)
        api.camera_put_image(cam, frame);
    streamed = streamed && api.camera_xu_get_finger(cam) >= 0;
    api.camera_stop_capture(cam);
    api.camera_close(cam);
    api.camera_cleanup();
    return streamed && lib.Unload();
}

template <class T>
rv::CComPtr<T> Create(decltype(rvsim_CoCreateInstance) *create, REFCLSID clsid)
{
    rv::CComPtr<T> object;
    create(clsid, nullptr, CLSCTX_INPROC_SERVER, __uuidof(T), object.PutVoid());
    return object;
}

// The simulated reader's capture filter, found as the library finds it: the first video
// input device of the system device enumerator.
rv::CComPtr<IBaseFilter> FirstCaptureFilter(decltype(rvsim_CoCreateInstance) *create)
{
    rv::CComPtr<IBaseFilter> filter;
    rv::CComPtr<ICreateDevEnum> devices = Create<ICreateDevEnum>(create, CLSID_SystemDeviceEnum);
    rv::CComPtr<IEnumMoniker> monikers;
    if (!devices || devices->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, monikers.Put(), 0) != S_OK)
        return filter;
    rv::CComPtr<IMoniker> moniker;
    if (monikers->Next(1, moniker.Put(), nullptr) == S_OK)
        moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, filter.PutVoid());
    return filter;
}

// The control: the same components without the library. The simulated machine is loaded
// and described, its reader's capture filter joined to the system's grabber and null
// renderer in the system's graph, run until the grabber holds a sample, stopped, and all of
// it released and unloaded.
bool PlatformCycle()
{
    HMODULE sim = LoadLibraryExW((rvtest::BuildDir() + L"\\sim\\rvsim.dll").c_str(), nullptr,
                                 LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!sim)
        return false;
    const auto configure =
        reinterpret_cast<int (*)(const char *)>(reinterpret_cast<void *>(GetProcAddress(sim, "rvsim_configure")));
    const auto create = reinterpret_cast<decltype(rvsim_CoCreateInstance) *>(
        reinterpret_cast<void *>(GetProcAddress(sim, "rvsim_CoCreateInstance")));
    bool sampled = false;
    if (configure && create && configure(kMachine) == 0) {
        rv::CComPtr<IGraphBuilder> graph = Create<IGraphBuilder>(create, CLSID_FilterGraph);
        rv::CComPtr<ICaptureGraphBuilder2> builder = Create<ICaptureGraphBuilder2>(create, CLSID_CaptureGraphBuilder2);
        rv::CComPtr<IBaseFilter> grabber_filter = Create<IBaseFilter>(create, rv::guids::CLSID_SampleGrabber);
        rv::CComPtr<IBaseFilter> renderer = Create<IBaseFilter>(create, rv::guids::CLSID_NullRenderer);
        rv::CComPtr<IBaseFilter> source = FirstCaptureFilter(create);
        rv::CComPtr<ISampleGrabber> grabber;
        rv::CComPtr<IMediaControl> control;
        if (graph && builder && grabber_filter && renderer && source) {
            grabber_filter->QueryInterface(IID_ISampleGrabber, grabber.PutVoid());
            graph->QueryInterface(IID_IMediaControl, control.PutVoid());
        }
        AM_MEDIA_TYPE type = {};
        type.majortype = MEDIATYPE_Video;
        type.subtype = MEDIASUBTYPE_YUY2;
        if (grabber && control && SUCCEEDED(graph->AddFilter(source.Get(), L"Video Capture")) &&
            SUCCEEDED(graph->AddFilter(grabber_filter.Get(), L"Sample Grabber")) &&
            SUCCEEDED(graph->AddFilter(renderer.Get(), L"NullRender")) && SUCCEEDED(grabber->SetMediaType(&type)) &&
            SUCCEEDED(grabber->SetBufferSamples(TRUE)) && SUCCEEDED(builder->SetFiltergraph(graph.Get())) &&
            SUCCEEDED(builder->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, source.Get(),
                                            grabber_filter.Get(), renderer.Get())) &&
            SUCCEEDED(control->Run())) {
            for (int wait = 0; wait < 1000 && !sampled; ++wait) {
                long size = 0;
                sampled = grabber->GetCurrentBuffer(&size, nullptr) == S_OK && size > 0;
                if (!sampled)
                    Sleep(10);
            }
            control->Stop();
        }
    }
    FreeLibrary(sim);
    return sampled;
}

// Of the measures after several cycles, each figure at its lowest: what Wine's own threads
// still hold for a moment after a cycle (a graph's last buffers, a thread's stack) only ever
// adds, so the lowest is where the process settles.
rvtest::ProcessUsage Settled(bool (*cycle)(), int cycles, bool &ok)
{
    rvtest::ProcessUsage lowest;
    for (int i = 0; i < cycles; ++i) {
        ok = ok && cycle();
        const rvtest::ProcessUsage now = rvtest::MeasureProcess();
        if (i == 0 || now.handles < lowest.handles)
            lowest.handles = now.handles;
        if (i == 0 || now.heap_bytes < lowest.heap_bytes)
            lowest.heap_bytes = now.heap_bytes;
        if (i == 0 || now.private_bytes < lowest.private_bytes)
            lowest.private_bytes = now.private_bytes;
    }
    return lowest;
}

// Runs the cycles of one side and prints how the process grew from the first ten measured
// cycles to the last ten: "handles H heap B private P" (bytes). Exit code 0 when every cycle
// did its work.
int MeasureCycles(bool (*cycle)())
{
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    bool ok = true;
    Settled(cycle, kWarmUpCycles, ok);
    const rvtest::ProcessUsage first = Settled(cycle, kSettleCycles, ok);
    Settled(cycle, kCycles - 2 * kSettleCycles, ok);
    const rvtest::ProcessUsage last = Settled(cycle, kSettleCycles, ok);
    CoUninitialize();
    if (!ok)
        return 2;
    std::printf("handles %ld heap %lld private %lld\n", static_cast<long>(last.handles) - static_cast<long>(first.handles),
                static_cast<long long>(last.heap_bytes - first.heap_bytes),
                static_cast<long long>(last.private_bytes - first.private_bytes));
    return 0;
}

RVTEST_CHILD(library_cycles) { return MeasureCycles(LibraryCycle); }
RVTEST_CHILD(platform_cycles) { return MeasureCycles(PlatformCycle); }

struct Growth {
    long handles = 0;
    long long heap = 0;
    long long private_bytes = 0;
};

bool ReadGrowth(const std::string &out, Growth &growth)
{
    return std::sscanf(out.c_str(), "handles %ld heap %lld private %lld", &growth.handles, &growth.heap,
                       &growth.private_bytes) == 3;
}

TEST(LoadCycles, LeaveNoMoreBehindThanThePlatformsOwnComponents)
{
    const rvtest::ProgramExit library = rvtest::RunChild("library_cycles", {}, 170000);
    ASSERT_EQ(library, 0);
    const rvtest::ProgramExit platform = rvtest::RunChild("platform_cycles", {}, 170000);
    ASSERT_EQ(platform, 0);
    Growth with, without;
    ASSERT_TRUE(ReadGrowth(library.out, with)) << library;
    ASSERT_TRUE(ReadGrowth(platform.out, without)) << platform;
    // Over the cycles together, less than one leaked object of any kind: no handle, and far
    // less than one C++ runtime's exception pool (73 KiB) or one frame (600 KiB). Private
    // bytes keep the heaps' high-water mark, hence their looser bound.
    EXPECT_LE(with.handles, without.handles + 2) << library.out << "beside\n" << platform.out;
    EXPECT_LE(with.heap, without.heap + (64 << 10)) << library.out << "beside\n" << platform.out;
    EXPECT_LE(with.private_bytes, without.private_bytes + (1 << 20)) << library.out << "beside\n" << platform.out;
}

}  // namespace
