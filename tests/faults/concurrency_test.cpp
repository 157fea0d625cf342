// Calls that change the graph's state from several threads at once, while samples arrive
// as fast as the reader delivers them. Each run is a child process, so that a deadlock
// shows as a child that does not end rather than as a suite that never does.
#include <gtest/gtest.h>

#include <objbase.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "faults/sim_host.h"
#include "support/child_process.h"

namespace {

using rvtest::OneReader;

// Flushes on two threads while two others stop and start the capture and one takes
// frames, for as many milliseconds as the second argument says.
RVTEST_CHILD(flush_against_stop)
{
    if (args.empty())
        return 1;
    std::ifstream in(args[0], std::ios::binary);
    std::stringstream description;
    description << in.rdbuf();
    rvtest::SimHost host(description.str());
    if (!host.Error().empty())
        return 2;
    const auto &api = host.Api();
    camera *cam = host.Camera(0);
    if (!cam || !host.StartStreaming(cam))
        return 3;
    std::atomic<bool> stop{false};
    const auto flush = [&] {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        while (!stop)
            api.camera_flush(cam);
        CoUninitialize();
    };
    const auto restart = [&] {
        while (!stop) {
            api.camera_stop_capture(cam);
            api.camera_start_capture(cam, 2);
        }
    };
    const auto take = [&] {
        while (!stop) {
            void *buffer = nullptr;
            if (api.camera_get_image(cam, 50, &buffer) > 0)
                api.camera_put_image(cam, buffer);
        }
    };
    std::thread threads[] = {std::thread(flush), std::thread(flush), std::thread(restart), std::thread(restart),
                             std::thread(take)};
    Sleep(static_cast<DWORD>(std::atoi(args.size() > 1 ? args[1].c_str() : "4000")));
    stop = true;
    for (std::thread &t : threads)
        t.join();
    return 0;
}

TEST(Concurrency, FlushWhileAnotherThreadStopsAndStarts)
{
    const std::string path = rvtest::WriteTempFile(OneReader("fps = 0"), "rvc");
    // Some seconds of work; a minute means it hangs.
    EXPECT_EQ(rvtest::RunChild("flush_against_stop", {path, "6000"}, 60000), 0) << "-1000: the calls deadlocked";
    DeleteFileA(path.c_str());
}

}  // namespace
