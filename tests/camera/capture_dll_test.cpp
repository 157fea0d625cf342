// The main job as a host does it through the simulator variant of rvuvc.dll: open a
// reader, choose a format, stream, read the extension unit, and the "in use" mark seen
// from another process.
#include <gtest/gtest.h>

#include <objbase.h>

#include <cstring>
#include <set>
#include <string>

#include "rvsim.h"
#include "rvuvc.h"
#include "support/child_process.h"
#include "support/paths.h"
#include "support/process_meter.h"

namespace {

template <class Fn>
Fn *Resolve(HMODULE module, const char *name)
{
    return reinterpret_cast<Fn *>(reinterpret_cast<void *>(GetProcAddress(module, name)));
}

#define RV_EXPORT(name) decltype(&::name) name = Resolve<decltype(::name)>(rvuvc, #name)
#define RV_SIM(name) decltype(&::name) name = Resolve<decltype(::name)>(rvsim, #name)

struct Host {
    HMODULE rvuvc = LoadLibraryExW(rvtest::SimDllPath().c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    HMODULE rvsim = GetModuleHandleW(L"rvsim.dll");
    RV_EXPORT(camera_device_enumerate);
    RV_EXPORT(camera_get_by_index);
    RV_EXPORT(camera_open);
    RV_EXPORT(camera_close);
    RV_EXPORT(camera_get_format);
    RV_EXPORT(camera_set_format);
    RV_EXPORT(camera_start_capture);
    RV_EXPORT(camera_stop_capture);
    RV_EXPORT(camera_get_image);
    RV_EXPORT(camera_put_image);
    RV_EXPORT(camera_xu_get_finger);
    RV_EXPORT(camera_xu_set_finger);
    RV_SIM(rvsim_configure);
    RV_SIM(rvsim_last_error);
    RV_SIM(rvsim_frames_delivered);

    ~Host()
    {
        if (rvuvc)
            FreeLibrary(rvuvc);
    }
    bool Complete() const
    {
        return rvuvc && rvsim && camera_device_enumerate && camera_get_by_index && camera_open && camera_close &&
               camera_get_format && camera_set_format && camera_start_capture && camera_stop_capture &&
               camera_get_image && camera_put_image && camera_xu_get_finger && camera_xu_set_finger &&
               rvsim_configure && rvsim_last_error && rvsim_frames_delivered;
    }
    // The first reader of a machine that streams as fast as it can. Its serial number
    // keeps its "in use" mutex apart from those of tests running beside this one.
    camera *FirstReader(const std::string &serial)
    {
        const std::string description = "[reader]\nfps = 0\nxu = immediate\nserial = {" + serial + "}\n";
        if (rvsim_configure(description.c_str()) != 0)
            return nullptr;
        camera_device_enumerate(nullptr, 0);
        return camera_get_by_index(0);
    }
};

struct Com {
    Com() { CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }
    ~Com() { CoUninitialize(); }
};

// Distinct luma levels of a frame's Y plane, its sequence bytes left out.
std::size_t LumaLevels(const void *frame, int length)
{
    const auto *bytes = static_cast<const BYTE *>(frame);
    std::set<BYTE> levels;
    for (int i = 8; i + 8 < length; i += 2)
        levels.insert(bytes[i]);
    return levels.size();
}

std::string OwnSerial() { return "capture-dll-" + std::to_string(GetCurrentProcessId()); }

}  // namespace

// Opens the first reader (serial number in args[0]) through the DLL; exit code 10 + the
// result.
RVTEST_CHILD(dll_open_reader)
{
    Com com;
    Host host;
    camera *cam = host.Complete() ? host.FirstReader(args.at(0)) : nullptr;
    return cam ? 10 + host.camera_open(cam) : 1;
}

TEST(CaptureDll, OpenFormatStreamAndFinger)
{
    Com com;
    Host host;
    ASSERT_TRUE(host.Complete());
    camera *cam = host.FirstReader(OwnSerial());
    ASSERT_NE(cam, nullptr) << host.rvsim_last_error();
    ASSERT_EQ(host.camera_open(cam), 0);

    camera_format format = {0, 640, 480, 0, 0};
    ASSERT_EQ(host.camera_set_format(cam, &format), 0);
    EXPECT_EQ(format.stride, 1280);
    EXPECT_EQ(format.image_size, 1280 * 480);
    camera_format current = {};
    ASSERT_EQ(host.camera_get_format(cam, &current), 0);
    EXPECT_EQ(current.width, 640);

    ASSERT_EQ(host.camera_start_capture(cam, 3), 0);
    EXPECT_EQ(host.camera_xu_get_finger(cam), 0);
    void *image = nullptr;
    ASSERT_EQ(host.camera_get_image(cam, 5000, &image), format.image_size);
    EXPECT_EQ(LumaLevels(image, format.image_size), 1u);  // no finger: an even grey field
    ASSERT_EQ(host.camera_put_image(cam, image), 0);

    ASSERT_EQ(host.camera_xu_set_finger(cam, 1), 0);
    EXPECT_EQ(host.camera_xu_get_finger(cam), 1);
    // Frames queued before the finger came may still be grey; a later one is not.
    bool fingerprint = false;
    for (int i = 0; i < 10 && !fingerprint; ++i) {
        ASSERT_EQ(host.camera_get_image(cam, 5000, &image), format.image_size);
        fingerprint = LumaLevels(image, format.image_size) > 32;
        ASSERT_EQ(host.camera_put_image(cam, image), 0);
    }
    EXPECT_TRUE(fingerprint);
    EXPECT_GT(host.rvsim_frames_delivered(0), 0u);

    EXPECT_EQ(host.camera_stop_capture(cam), 0);
    host.camera_close(cam);
    EXPECT_EQ(host.camera_get_image(cam, 0, &image), -1);  // closed
}

// A service keeps its registry for days and opens a reader for each capture session: what
// one session takes must be given back at its close, not when the registry empties.
TEST(CaptureDll, OpenCloseCyclesGiveBackTheirHandles)
{
    Com com;
    Host host;
    ASSERT_TRUE(host.Complete());
    camera *cam = host.FirstReader(OwnSerial() + "-cycles");
    ASSERT_NE(cam, nullptr) << host.rvsim_last_error();
    const auto session = [&] {
        camera_format format = {0, 320, 240, 0, 0};
        return host.camera_open(cam) == 0 && host.camera_set_format(cam, &format) == 0 &&
               host.camera_start_capture(cam, 2) == 0 && host.camera_xu_get_finger(cam) >= 0;
    };
    ASSERT_TRUE(session());  // the first one loads the system's modules and computes the finger
    host.camera_close(cam);

    constexpr int kCycles = 20;
    const rvtest::ProcessUsage before = rvtest::MeasureProcess();
    for (int cycle = 0; cycle < kCycles; ++cycle) {
        EXPECT_TRUE(session()) << "cycle " << cycle;
        host.camera_close(cam);
    }
    const rvtest::ProcessUsage after = rvtest::MeasureProcess();
    EXPECT_TRUE(rvtest::WithinLimit(before, after, rvtest::DriftLimit{}))
        << kCycles << " open/close cycles: " << rvtest::DescribeDrift(before, after);
}

TEST(CaptureDll, AReaderOpenHereIsInUseElsewhere)
{
    Com com;
    Host host;
    ASSERT_TRUE(host.Complete());
    camera *cam = host.FirstReader(OwnSerial());
    ASSERT_NE(cam, nullptr);
    ASSERT_EQ(host.camera_open(cam), 0);
    EXPECT_EQ(rvtest::RunChild("dll_open_reader", {OwnSerial()}), 10 - 3);
    host.camera_close(cam);
    EXPECT_EQ(rvtest::RunChild("dll_open_reader", {OwnSerial()}), 10 + 0);
}

namespace {

// A host that walks away from a streaming reader: args[0] the serial, args[1] "unload"
// (FreeLibrary while streaming) or "forget" (the registry lets go while streaming).
// Exit code 0 when the process could go on and the reader is free for others again.
int AbandonStreamingReader(const std::vector<std::string> &args)
{
    Com com;
    auto host = std::make_unique<Host>();
    if (!host->Complete())
        return 1;
    camera *cam = host->FirstReader(args.at(0));
    camera_format format = {0, 640, 480, 0, 0};
    if (!cam || host->camera_open(cam) != 0 || host->camera_set_format(cam, &format) != 0 ||
        host->camera_start_capture(cam, 3) != 0)
        return 2;
    Sleep(100);
    if (args.at(1) == "forget") {
        auto *init = Resolve<decltype(::camera_init)>(host->rvuvc, "camera_init");
        auto *cleanup = Resolve<decltype(::camera_cleanup)>(host->rvuvc, "camera_cleanup");
        init();
        cleanup();  // the last user: the registry lets go of the streaming camera
        const unsigned delivered = host->rvsim_frames_delivered(0);
        Sleep(300);
        if (host->rvsim_frames_delivered(0) != delivered)
            return 3;  // still streaming into a camera nobody can reach
    }
    host.reset();  // FreeLibrary
    Sleep(300);    // a streaming thread left behind would now run unloaded code
    return 0;
}

}  // namespace

RVTEST_CHILD(abandon_streaming_reader) { return AbandonStreamingReader(args); }

TEST(CaptureDll, AHostThatAbandonsAStreamingReaderNeitherCrashesNorKeepsItInUse)
{
    for (const char *how : {"forget", "unload"}) {
        SCOPED_TRACE(how);
        const std::string serial = OwnSerial() + "-abandon-" + how;
        EXPECT_EQ(rvtest::RunChild("abandon_streaming_reader", {serial, how}, 30000), 0);
        EXPECT_EQ(rvtest::RunChild("dll_open_reader", {serial}, 30000), 10);  // openable again
    }
}
