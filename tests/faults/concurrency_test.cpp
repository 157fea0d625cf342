// Calls that change the graph's state from several threads at once, while samples arrive
// as fast as the reader delivers them. Each run is a child process, so that a deadlock
// shows as a child that does not end rather than as a suite that never does.
#include <gtest/gtest.h>

#include <objbase.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "faults/sim_host.h"
#include "common/unique_handle.h"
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

// A machine of `count` readers, each with a serial number of its own and this process's.
std::string Readers(int count)
{
    std::string text;
    for (int i = 0; i < count; ++i) {
        char serial[48];
        std::snprintf(serial, sizeof serial, "[reader]\nserial = {%08lX-%d}\n",
                      static_cast<unsigned long>(GetCurrentProcessId()), i);
        text += serial;
    }
    return text;
}

// Holds every thread that arrives until the last of `count` has (std::barrier of this
// toolchain's library now and then never wakes a thread that waits in it).
class StartLine {
public:
    explicit StartLine(int count) : left_(count), all_there_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
    void ArriveAndWait()
    {
        if (--left_ == 0)
            SetEvent(all_there_.Get());
        WaitForSingleObject(all_there_.Get(), INFINITE);
    }

private:
    std::atomic<int> left_;
    rv::CUniqueHandle all_there_;
};

// One thread per reader of the described machine: all of them open their reader at once,
// set its format, and then start their captures at the same moment, take one whole frame,
// stop and close; twice, so that the process's first starts and later ones both meet.
// Every step that fails is told on standard error; the exit code is how many did.
RVTEST_CHILD(start_readers_at_once)
{
    if (args.size() != 1)
        return 100;
    rvtest::SimHost host(rvtest::ReadFile(args[0]));
    if (!host.Error().empty())
        return 101;
    const auto &api = host.Api();
    const int count = api.camera_device_count();
    std::atomic<int> failures{0};
    const auto fail = [&](int round, int reader, const char *step, int answer) {
        std::fprintf(stderr, "round %d, reader %d: %s answered %d\n", round, reader, step, answer);
        ++failures;
    };
    for (int round = 1; round <= 2; ++round) {
        StartLine opened(count);
        std::vector<std::thread> threads;
        for (int reader = 0; reader < count; ++reader) {
            threads.emplace_back([&, reader] {
                CoInitializeEx(nullptr, COINIT_MULTITHREADED);
                camera *cam = api.camera_get_by_index(reader);
                int answer = api.camera_open(cam);
                camera_format format = {0, 640, 480, 0, 0};
                if (answer != CAMERA_OK)
                    fail(round, reader, "camera_open", answer);
                else if ((answer = api.camera_set_format(cam, &format)) != CAMERA_OK)
                    fail(round, reader, "camera_set_format", answer);
                opened.ArriveAndWait();
                if (answer == CAMERA_OK && (answer = api.camera_start_capture(cam, 3)) != CAMERA_OK)
                    fail(round, reader, "camera_start_capture", answer);
                void *buffer = nullptr;
                if (answer == CAMERA_OK) {
                    const int length = api.camera_get_image(cam, 10000, &buffer);
                    if (length <= 0 || !rvtest::IsWholeFrame(buffer, length))
                        fail(round, reader, "camera_get_image", length);
                    if (length > 0)
                        api.camera_put_image(cam, buffer);
                    api.camera_stop_capture(cam);
                }
                api.camera_close(cam);
                CoUninitialize();
            });
        }
        for (std::thread &thread : threads)
            thread.join();
    }
    return failures;
}

class StartsAtOnce : public testing::TestWithParam<int> {};

// Readers started from as many threads at the same moment all stream, in the process's
// first round of starts and in later ones. Each round of the test is a fresh process,
// since what a process does first is what it does only once.
TEST_P(StartsAtOnce, AllReadersStream)
{
    const std::string path = rvtest::WriteTempFile(Readers(GetParam()), "rvs");
    for (int process = 1; process <= 10; ++process)
        EXPECT_EQ(rvtest::RunChild("start_readers_at_once", {path}, 120000), 0) << "process " << process;
    DeleteFileA(path.c_str());
}

INSTANTIATE_TEST_SUITE_P(Readers, StartsAtOnce, testing::Values(2, 4),
                         [](const testing::TestParamInfo<int> &info) { return std::to_string(info.param) + "Readers"; });

}  // namespace
