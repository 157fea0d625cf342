// A host DLL that calls the library from its DllMain, inside the loader lock, where no
// thread can start or end: every export answers at once, an open is refused with -1, and
// once the loader lock is left the host's cameras are as they were and open as usual.
#include <gtest/gtest.h>

#include <objbase.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "faults/sim_host.h"
#include "support/child_process.h"

namespace {

std::function<void()> g_underLoaderLock;

}  // namespace

// Called by dllmain_host.dll's entry point.
extern "C" __declspec(dllexport) void rvtest_under_loader_lock()
{
    if (g_underLoaderLock)
        g_underLoaderLock();
}

namespace {

// Well below the limits the library waits for a thread (2000 ms) and far below a hang;
// the calls themselves take milliseconds.
constexpr DWORD kAtOnceMs = 1500;

constexpr int kNoAnswer = -12345;

struct Answer {
    std::string call;
    int result;
    DWORD ms;
};

// Three readers: one streaming and one open but stopped, both opened before the loader
// lock, and one idle. Every export is called on them from the host DLL's DllMain; then,
// outside it, they must work as before.
// Exit code 0 when all held; the answers are printed either way.
RVTEST_CHILD(exports_under_loader_lock)
{
    if (args.size() != 1)
        return 1;
    rvtest::SimHost host(rvtest::ReadFile(args[0]));
    if (!host.Error().empty())
        return 2;
    const auto &api = host.Api();
    camera *streaming = host.Camera(0);
    camera *idle = host.Camera(1);
    camera *stopped = host.Camera(2);
    if (!streaming || !idle || !stopped || !host.StartStreaming(streaming) || api.camera_open(stopped) != CAMERA_OK)
        return 3;

    std::vector<Answer> answers;
    auto timed = [&](const char *call, const std::function<int()> &body) {
        const ULONGLONG start = GetTickCount64();
        const int result = body();
        answers.push_back({call, result, static_cast<DWORD>(GetTickCount64() - start)});
        // Written as it goes: a call that hangs is the one after the last line.
        std::printf("%-28s %6d  %5lu ms\n", call, result, static_cast<unsigned long>(answers.back().ms));
        std::fflush(stdout);
    };
    g_underLoaderLock = [&] {
        camera_format format = {0, 640, 480, 0, 0};
        unsigned char flash[16];
        void *frame = nullptr;
        std::printf("under the loader lock:\n");
        timed("camera_open(idle)", [&] { return api.camera_open(idle); });
        timed("camera_open(streaming)", [&] { return api.camera_open(streaming); });
        timed("camera_get_image", [&] { return api.camera_get_image(streaming, 200, &frame); });
        timed("camera_put_image", [&] { return frame ? api.camera_put_image(streaming, frame) : 0; });
        timed("camera_flush", [&] { return api.camera_flush(streaming); });
        timed("camera_get_format", [&] { return api.camera_get_format(streaming, &format); });
        timed("camera_set_format", [&] { return api.camera_set_format(streaming, &format); });
        camera_format smaller = {0, 320, 240, 0, 0};
        timed("camera_set_format(stopped)", [&] { return api.camera_set_format(stopped, &smaller); });
        timed("camera_get_format(stopped)", [&] { return api.camera_get_format(stopped, &smaller); });
        timed("camera_xu_sensor_read(stopped)", [&] { return api.camera_xu_sensor_read(stopped, 0x0100); });
        timed("camera_xu_sensor_read", [&] { return api.camera_xu_sensor_read(streaming, 0x0100); });
        timed("camera_xu_sensor_write", [&] { return api.camera_xu_sensor_write(streaming, 0x0100, 7); });
        timed("camera_xu_get_finger", [&] { return api.camera_xu_get_finger(streaming); });
        timed("camera_xu_set_finger", [&] { return api.camera_xu_set_finger(streaming, 1); });
        timed("camera_xu_flash_read", [&] { return api.camera_xu_flash_read(streaming, 0, 16, flash); });
        timed("camera_stop_capture", [&] { return api.camera_stop_capture(streaming); });
        timed("camera_start_capture", [&] { return api.camera_start_capture(streaming, 2); });
        timed("camera_close(idle)", [&] { return api.camera_close(idle), 0; });
        timed("camera_device_enumerate", [&] { return api.camera_device_enumerate(nullptr, 0), 0; });
        timed("camera_device_count", [&] { return api.camera_device_count(); });
        timed("camera_get_filename", [&] { return api.camera_get_filename(streaming) ? 0 : -1; });
        timed("camera_close(streaming)", [&] { return api.camera_close(streaming), 0; });
        timed("camera_init", [&] { return api.camera_init(), 0; });
        timed("camera_cleanup", [&] { return api.camera_cleanup(), 0; });
    };
    const HMODULE hooked = LoadLibraryW(L"dllmain_host.dll");
    g_underLoaderLock = nullptr;
    if (!hooked)
        return 4;
    FreeLibrary(hooked);

    int failed = 0;
    for (const Answer &a : answers) {
        if (a.ms > kAtOnceMs)
            failed = 10;
    }
    if (answers.size() != 24)
        return 5;
    if (answers[0].result != CAMERA_FAILED)
        return 6;  // the open under the loader lock was not refused
    // Outside the loader lock again: both readers open, and the streaming one streams.
    host.Enumerate();
    streaming = host.Camera(0);
    idle = host.Camera(1);
    if (!streaming || !idle || api.camera_open(idle) != CAMERA_OK)
        return 7;
    auto result_of = [&](const char *call) {
        for (const Answer &a : answers) {
            if (a.call == call)
                return a.result;
        }
        return kNoAnswer;
    };
    if (result_of("camera_set_format(stopped)") != CAMERA_OK || result_of("camera_get_format(stopped)") != CAMERA_OK ||
        result_of("camera_xu_sensor_read(stopped)") < 0)
        return 11;  // the stopped camera did not take its format or answer its unit
    api.camera_close(streaming);
    if (!host.StartStreaming(streaming))
        return 8;
    void *frame = nullptr;
    if (api.camera_get_image(streaming, 5000, &frame) <= 0)
        return 9;
    api.camera_put_image(streaming, frame);
    return failed;
}

TEST(LoaderLock, EveryExportAnswersAtOnceAndAnOpenIsRefused)
{
    const std::string path =
        rvtest::WriteTempFile(rvtest::OneReader() + rvtest::OneReader("pid = 000c") + rvtest::OneReader("pid = 000e"), "rvl");
    EXPECT_EQ(rvtest::RunChild("exports_under_loader_lock", {path}, 30000), 0);
    DeleteFileA(path.c_str());
}

}  // namespace
