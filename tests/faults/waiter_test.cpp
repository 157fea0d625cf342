// A caller blocked in camera_get_image is never left behind: whatever ends the capture or
// the camera's session (a stop or a close on another thread, the last camera_cleanup)
// ends the wait with -1 at once, and the reader is free for a new open here and in
// another process.
#include <gtest/gtest.h>

#include <objbase.h>

#include <future>
#include <memory>
#include <ostream>
#include <string>

#include "faults/sim_host.h"
#include "support/child_process.h"

namespace {

using rvtest::OneReader;
using rvtest::SimHost;

// Far above anything the library waits for itself; only a waiter left behind comes near it.
constexpr auto kPrompt = std::chrono::milliseconds(8000);

enum class Ender { Close, Stop, Cleanup };

struct WaitEnd {
    const char *name;
    unsigned timeout_ms;
    Ender ender;  // what the other thread calls
};

void PrintTo(const WaitEnd &end, std::ostream *out) { *out << end.name; }

class WaiterLeftBehind : public testing::TestWithParam<WaitEnd> {};

TEST_P(WaiterLeftBehind, NoneIsAndTheReaderIsFreeAgain)
{
    SimHost host(OneReader());
    ASSERT_EQ(host.Error(), "");
    const auto &api = host.Api();
    camera *cam = host.Camera(0);
    void *held = host.StartStreamingWithEveryBufferHeld(cam);
    ASSERT_NE(held, nullptr);
    auto wait = [&] {
        void *buffer = nullptr;
        return api.camera_get_image(cam, GetParam().timeout_ms, &buffer);
    };
    auto first = std::async(std::launch::async, wait);
    auto second = std::async(std::launch::async, wait);
    Sleep(300);
    ASSERT_EQ(first.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);

    switch (GetParam().ender) {
    case Ender::Close:
        api.camera_close(cam);
        break;
    case Ender::Stop:
        EXPECT_EQ(api.camera_stop_capture(cam), CAMERA_OK);
        break;
    case Ender::Cleanup:
        api.camera_cleanup();  // the host's only camera_init was SimHost's
        break;
    }
    ASSERT_EQ(first.wait_for(kPrompt), std::future_status::ready) << "a waiter was left behind";
    ASSERT_EQ(second.wait_for(kPrompt), std::future_status::ready) << "a waiter was left behind";
    EXPECT_EQ(first.get(), CAMERA_FAILED);
    EXPECT_EQ(second.get(), CAMERA_FAILED);

    if (GetParam().ender == Ender::Stop) {
        // A wait that begins after the stop is a wait of its own: it runs to its time-out.
        void *buffer = nullptr;
        EXPECT_EQ(api.camera_get_image(cam, 200, &buffer), CAMERA_IMAGE_TIMEOUT);
        EXPECT_EQ(api.camera_put_image(cam, held), CAMERA_OK);
        api.camera_close(cam);
    }
    if (GetParam().ender == Ender::Cleanup) {
        api.camera_init();
        host.Enumerate();
        cam = host.Camera(0);
        ASSERT_NE(cam, nullptr);
    }
    EXPECT_EQ(api.camera_open(cam), CAMERA_OK);
    api.camera_close(cam);
    EXPECT_EQ(rvtest::OpenInOtherProcess(OneReader()), CAMERA_OK);
}

const WaitEnd kWaitEnds[] = {
    {"CloseEndsAWaitWithoutLimit", INFINITE, Ender::Close},
    {"CloseEndsAWaitOfAMinute", 60000, Ender::Close},
    {"StopEndsAWaitWithoutLimit", INFINITE, Ender::Stop},
    {"StopEndsAWaitOfAMinute", 60000, Ender::Stop},
    {"CleanupEndsAWaitWithoutLimit", INFINITE, Ender::Cleanup},
};

INSTANTIATE_TEST_SUITE_P(Waits, WaiterLeftBehind, testing::ValuesIn(kWaitEnds),
                         [](const testing::TestParamInfo<WaitEnd> &info) { return std::string(info.param.name); });

// Opens reader 0 of the described machine with no buffers, waits for a frame without
// limit on one thread and unloads the library on another. Exit code 0 when the wait ended
// with -1 and the unload returned.
RVTEST_CHILD(unload_under_a_waiter)
{
    if (args.size() != 1)
        return 1;
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    auto lib = std::make_unique<rvtest::HostLibrary>();
    if (!lib->Ok() || lib->Sim().rvsim_configure(rvtest::ReadFile(args[0]).c_str()) != 0)
        return 2;
    const rvtest::RvuvcApi api = lib->Api();
    api.camera_device_enumerate(nullptr, 0);
    camera *cam = api.camera_get_by_index(0);
    camera_format format = {0, 640, 480, 0, 0};
    // One buffer, held: nothing more is ever queued.
    void *held = nullptr;
    if (!cam || api.camera_open(cam) != CAMERA_OK || api.camera_set_format(cam, &format) != CAMERA_OK ||
        api.camera_start_capture(cam, 1) != CAMERA_OK || api.camera_get_image(cam, 5000, &held) <= 0)
        return 3;
    auto waiting = std::async(std::launch::async, [&] {
        void *buffer = nullptr;
        return api.camera_get_image(cam, INFINITE, &buffer);
    });
    Sleep(300);
    if (waiting.wait_for(std::chrono::milliseconds(0)) != std::future_status::timeout)
        return 4;
    lib.reset();  // FreeLibrary of both DLLs
    if (waiting.wait_for(kPrompt) != std::future_status::ready)
        return 5;
    return waiting.get() == CAMERA_FAILED ? 0 : 6;
}

TEST(WaiterLeftBehind, UnloadEndsTheWaitAndFreesTheReader)
{
    const std::string description = OneReader();
    const std::string path = rvtest::WriteTempFile(description, "rvw");
    EXPECT_EQ(rvtest::RunChild("unload_under_a_waiter", {path}, 30000), 0);
    EXPECT_EQ(rvtest::OpenInOtherProcess(description), CAMERA_OK);
    DeleteFileA(path.c_str());
}

}  // namespace
