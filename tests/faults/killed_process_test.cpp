// A host process killed while it holds a reader open (idle, streaming, or in the middle of
// extension-unit requests), or one that ends itself then, leaves nothing behind: another
// process opens the reader at once.
#include <gtest/gtest.h>

#include <objbase.h>

#include <fstream>
#include <thread>
#include <sstream>

#include "faults/sim_host.h"
#include "support/child_process.h"

namespace {

using rvtest::OneReader;
using rvtest::SimHost;

std::string ReadWholeFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Opens reader 0 of the described machine, sets the event named by the second argument
// and keeps busy as the third says until it is killed, or, given a fourth, until another
// thread sees the event it names set and ends the process with ExitProcess(7).
RVTEST_CHILD(hold_reader)
{
    if (args.size() != 3 && args.size() != 4)
        return 1;
    if (args.size() == 4) {
        HANDLE exit_now = OpenEventA(SYNCHRONIZE, FALSE, args[3].c_str());
        if (!exit_now)
            return 6;
        std::thread([exit_now] {
            WaitForSingleObject(exit_now, INFINITE);
            ExitProcess(7);
        }).detach();
    }
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    rvtest::HostLibrary lib;
    if (!lib.Ok() || lib.Sim().rvsim_configure(ReadWholeFile(args[0]).c_str()) != 0)
        return 2;
    const auto &api = lib.Api();
    api.camera_device_enumerate(nullptr, 0);
    camera *cam = api.camera_get_by_index(0);
    if (!cam || api.camera_open(cam) != 0)
        return 3;
    const std::string &activity = args[2];
    if (activity == "streaming") {
        camera_format format = {0, 640, 480, 0, 0};
        if (api.camera_set_format(cam, &format) != 0 || api.camera_start_capture(cam, 3) != 0)
            return 4;
    }
    HANDLE ready = OpenEventA(EVENT_MODIFY_STATE, FALSE, args[1].c_str());
    if (!ready)
        return 5;
    SetEvent(ready);
    CloseHandle(ready);
    for (;;) {
        if (activity == "streaming") {
            void *buffer = nullptr;
            if (api.camera_get_image(cam, 1000, &buffer) > 0)
                api.camera_put_image(cam, buffer);   // killed anywhere in here, a frame held or not
        } else if (activity == "xu") {
            unsigned char bytes[32];
            api.camera_xu_sensor_write(cam, 0x0100, 0x42);
            api.camera_xu_flash_read(cam, 0x0200, 32, bytes);
        } else {
            Sleep(1000);
        }
    }
}

class KilledHolder : public testing::TestWithParam<const char *> {};

TEST_P(KilledHolder, LeavesTheReaderOpenableByAnother)
{
    // The extension unit answers slowly, so a kill in "xu" lands inside a request.
    const std::string description = OneReader("xu = pending\nxu_latency_ms = 20");
    const std::string path = rvtest::WriteTempFile(description, "rvk");
    const std::string event_name = "rvtest_ready_" + std::to_string(GetCurrentProcessId()) + "_" + GetParam();
    HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, event_name.c_str());
    ASSERT_NE(ready, nullptr);

    SimHost host(description);
    ASSERT_EQ(host.Error(), "");
    camera *cam = host.Camera(0);
    ASSERT_NE(cam, nullptr);
    {
        rvtest::ChildProcess child("hold_reader", {path, event_name, GetParam()});
        ASSERT_TRUE(child.Started());
        ASSERT_EQ(WaitForSingleObject(ready, 30000), WAIT_OBJECT_0) << "the child exited with " << child.Wait(0);
        // Let it work a while, so the kill finds it busy.
        Sleep(300);
        EXPECT_EQ(host.Api().camera_open(cam), -3);
        child.Kill();
        EXPECT_EQ(child.Wait(10000), 99);
    }
    EXPECT_EQ(host.Api().camera_open(cam), 0);
    host.Api().camera_close(cam);
    EXPECT_EQ(rvtest::OpenInOtherProcess(description), 0);
    CloseHandle(ready);
    DeleteFileA(path.c_str());
}

INSTANTIATE_TEST_SUITE_P(Processes, KilledHolder, testing::Values("idle", "streaming", "xu"),
                         [](const testing::TestParamInfo<const char *> &info) { return std::string(info.param); });

class ExitingHolder : public testing::TestWithParam<const char *> {};

// The process ends while its main thread streams or waits on the extension unit: the
// library is unloaded with the other threads gone wherever they stood. The exit ends in
// bounded time (it hung in the release of a streaming camera) and frees the reader.
TEST_P(ExitingHolder, EndsAndLeavesTheReaderOpenableByAnother)
{
    const std::string description = OneReader("xu = pending\nxu_latency_ms = 20");
    const std::string path = rvtest::WriteTempFile(description, "rve");
    const std::string tag = std::to_string(GetCurrentProcessId()) + "_" + GetParam();
    HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, ("rvtest_ready_" + tag).c_str());
    HANDLE exit_now = CreateEventA(nullptr, TRUE, FALSE, ("rvtest_exit_" + tag).c_str());
    ASSERT_NE(ready, nullptr);
    ASSERT_NE(exit_now, nullptr);
    {
        rvtest::ChildProcess child("hold_reader", {path, "rvtest_ready_" + tag, GetParam(), "rvtest_exit_" + tag});
        ASSERT_TRUE(child.Started());
        ASSERT_EQ(WaitForSingleObject(ready, 30000), WAIT_OBJECT_0) << "the child exited with " << child.Wait(0);
        Sleep(300);
        SetEvent(exit_now);
        EXPECT_EQ(child.Wait(20000), 7) << "the process did not end within 20 s of ExitProcess";
    }
    EXPECT_EQ(rvtest::OpenInOtherProcess(description), 0);
    CloseHandle(exit_now);
    CloseHandle(ready);
    DeleteFileA(path.c_str());
}

INSTANTIATE_TEST_SUITE_P(Processes, ExitingHolder, testing::Values("idle", "streaming", "xu"),
                         [](const testing::TestParamInfo<const char *> &info) { return std::string(info.param); });

}  // namespace
