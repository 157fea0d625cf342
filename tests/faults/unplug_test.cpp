// A reader unplugged at each stage of its use: before it is opened, while open, while
// streaming, while a caller waits for a frame, in the middle of an extension-unit request,
// and while an enumeration removes its camera. Each time the library answers as documented,
// within its bounds, and once the reader is back it opens again in this process and in
// another, with nothing leaked.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <future>
#include <string>
#include <thread>

#include "faults/sim_host.h"
#include "support/process_meter.h"

namespace {

using rvtest::OneReader;
using rvtest::SimHost;

// Far above anything the library waits for itself; only a hang comes near it.
constexpr auto kPrompt = std::chrono::milliseconds(8000);

// Takes frames until the queue is empty and the call reports why no more come.
int DrainUntilNoFrame(const rvtest::RvuvcApi &api, camera *cam, unsigned timeout_ms, int limit = 16)
{
    for (int i = 0; i < limit; ++i) {
        void *buffer = nullptr;
        const int result = api.camera_get_image(cam, timeout_ms, &buffer);
        if (result <= 0)
            return result;
        api.camera_put_image(cam, buffer);
    }
    return 1;
}

// The reader is back and free: a fresh enumeration, an open here, an open elsewhere.
void ExpectReaderUsableAgain(SimHost &host)
{
    ASSERT_EQ(host.Sim().rvsim_plug(0), 0);
    host.Enumerate();
    camera *cam = host.Camera(0);
    ASSERT_NE(cam, nullptr);
    host.Api().camera_close(cam);
    ASSERT_TRUE(host.StartStreaming(cam));
    void *buffer = nullptr;
    EXPECT_GT(host.Api().camera_get_image(cam, 5000, &buffer), 0);
    if (buffer)
        host.Api().camera_put_image(cam, buffer);
    host.Api().camera_close(cam);
    EXPECT_EQ(rvtest::OpenInOtherProcess(OneReader()), 0);
}

TEST(Unplug, BeforeOpen)
{
    SimHost host(OneReader());
    ASSERT_EQ(host.Error(), "");
    camera *cam = host.Camera(0);
    ASSERT_NE(cam, nullptr);
    ASSERT_EQ(host.Sim().rvsim_unplug(0), 0);
    // Still registered, but no capture device answers to its path any more.
    EXPECT_EQ(host.Api().camera_open(cam), -1);
    EXPECT_EQ(rvtest::OpenInOtherProcess(OneReader()), 0);
    ExpectReaderUsableAgain(host);
}

// Open but not streaming, no graph runs to report the loss: the library learns it from
// the system all the same, and every call that needs the reader fails at once from then
// on, never a success or a wait as if it were there.
TEST(Unplug, WhileOpen)
{
    SimHost host(OneReader("xu = immediate"));
    ASSERT_EQ(host.Error(), "");
    const auto &api = host.Api();
    camera *cam = host.Camera(0);
    ASSERT_EQ(api.camera_open(cam), 0);
    ASSERT_EQ(host.Sim().rvsim_unplug(0), 0);
    EXPECT_EQ(api.camera_xu_sensor_read(cam, 0x0100), -1);
    unsigned char bytes[8];
    EXPECT_EQ(api.camera_xu_flash_read(cam, 0, 8, bytes), -1);
    camera_format format = {0, 640, 480, 0, 0};
    EXPECT_EQ(api.camera_set_format(cam, &format), -1);
    EXPECT_EQ(api.camera_get_format(cam, &format), -1);
    EXPECT_EQ(api.camera_start_capture(cam, 2), -1);
    auto waiting = std::async(std::launch::async, [&] {
        void *buffer = nullptr;
        return api.camera_get_image(cam, INFINITE, &buffer);
    });
    ASSERT_EQ(waiting.wait_for(kPrompt), std::future_status::ready) << "camera_get_image waits for a reader that is gone";
    EXPECT_EQ(waiting.get(), -1);
    api.camera_close(cam);
    ExpectReaderUsableAgain(host);
}

// A host choosing formats in a loop on another thread: the first call after the loss is
// already refused.
TEST(Unplug, InTheMiddleOfFormatChanges)
{
    SimHost host(OneReader());
    ASSERT_EQ(host.Error(), "");
    const auto &api = host.Api();
    camera *cam = host.Camera(0);
    ASSERT_EQ(api.camera_open(cam), 0);
    // 0 before the unplug began, 1 while it ran, 2 once it had returned.
    std::atomic<int> phase{0};
    auto changing = std::async(std::launch::async, [&] {
        for (int i = 0;; ++i) {
            const int seen = phase.load();
            camera_format format = {0, i % 2 ? 320 : 640, i % 2 ? 240 : 480, 0, 0};
            const int result = api.camera_set_format(cam, &format);
            if (seen == 2 || result != 0)
                return std::pair{seen, result};
        }
    });
    Sleep(300);
    phase.store(1);
    ASSERT_EQ(host.Sim().rvsim_unplug(0), 0);
    phase.store(2);
    ASSERT_EQ(changing.wait_for(kPrompt), std::future_status::ready);
    const auto [seen, result] = changing.get();
    EXPECT_EQ(result, -1);
    EXPECT_NE(seen, 0) << "a format change failed before the loss";
    api.camera_close(cam);
    ExpectReaderUsableAgain(host);
}

TEST(Unplug, WhileStreaming)
{
    SimHost host(OneReader());
    ASSERT_EQ(host.Error(), "");
    const auto &api = host.Api();
    camera *cam = host.Camera(0);
    ASSERT_TRUE(host.StartStreaming(cam));
    void *buffer = nullptr;
    ASSERT_GT(api.camera_get_image(cam, 5000, &buffer), 0);
    api.camera_put_image(cam, buffer);
    ASSERT_EQ(host.Sim().rvsim_unplug(0), 0);
    // Frames queued before the loss come first; then the loss itself, not a time-out.
    EXPECT_EQ(DrainUntilNoFrame(api, cam, 20000), -1);
    api.camera_close(cam);
    ExpectReaderUsableAgain(host);
}

class WaitingCaller : public testing::TestWithParam<unsigned> {};

TEST_P(WaitingCaller, UnplugEndsTheWait)
{
    SimHost host(OneReader());
    ASSERT_EQ(host.Error(), "");
    const auto &api = host.Api();
    camera *cam = host.Camera(0);
    void *held = host.StartStreamingWithEveryBufferHeld(cam);
    ASSERT_NE(held, nullptr);
    auto waiting = std::async(std::launch::async, [&] {
        void *buffer = nullptr;
        return api.camera_get_image(cam, GetParam(), &buffer);
    });
    Sleep(300);
    ASSERT_EQ(waiting.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    ASSERT_EQ(host.Sim().rvsim_unplug(0), 0);
    ASSERT_EQ(waiting.wait_for(kPrompt), std::future_status::ready) << "camera_get_image did not end on the loss";
    EXPECT_EQ(waiting.get(), -1);
    api.camera_put_image(cam, held);
    api.camera_close(cam);
    ExpectReaderUsableAgain(host);
}

INSTANTIATE_TEST_SUITE_P(Unplug, WaitingCaller, testing::Values(60000u, 0xFFFFFFFFu),
                         [](const testing::TestParamInfo<unsigned> &info) {
                             return info.param == 0xFFFFFFFFu ? std::string("Infinite") : std::string("OneMinute");
                         });

// Once the loss has been reported, nothing waits for the reader any more: every later
// frame request fails at once whatever its time-out, and no extension-unit request goes
// to the device, until the camera is closed.
TEST(Unplug, AfterTheLossEveryCallFailsAtOnce)
{
    SimHost host(OneReader());
    ASSERT_EQ(host.Error(), "");
    const auto &api = host.Api();
    camera *cam = host.Camera(0);
    ASSERT_TRUE(host.StartStreaming(cam));
    ASSERT_EQ(host.Sim().rvsim_unplug(0), 0);
    ASSERT_EQ(DrainUntilNoFrame(api, cam, 20000), -1);
    const int requests = host.Sim().rvsim_xu_request_count(0);
    auto later = std::async(std::launch::async, [&] {
        int failures = 0;
        for (int i = 0; i < 5; ++i) {
            void *buffer = nullptr;
            failures += api.camera_get_image(cam, 20000, &buffer) == -1 && buffer == nullptr;
            failures += api.camera_xu_get_finger(cam) == -1;
        }
        return failures;
    });
    // Five waits of 20 s each would take far longer than this.
    ASSERT_EQ(later.wait_for(kPrompt), std::future_status::ready) << "a call after the loss waited";
    EXPECT_EQ(later.get(), 10);
    EXPECT_EQ(host.Sim().rvsim_xu_request_count(0), requests);
    api.camera_close(cam);
    ExpectReaderUsableAgain(host);
}

TEST(Unplug, InTheMiddleOfAnExtensionUnitRequest)
{
    SimHost host(OneReader("xu = pending\nxu_latency_ms = 400"));
    ASSERT_EQ(host.Error(), "");
    const auto &api = host.Api();
    camera *cam = host.Camera(0);
    ASSERT_EQ(api.camera_open(cam), 0);
    auto request = std::async(std::launch::async, [&] { return api.camera_xu_sensor_read(cam, 0x0100); });
    Sleep(100);
    ASSERT_EQ(host.Sim().rvsim_unplug(0), 0);
    ASSERT_EQ(request.wait_for(kPrompt), std::future_status::ready);
    // The device went away under the request: it fails; it never answers a made-up value.
    EXPECT_EQ(request.get(), -1);
    api.camera_close(cam);
    ExpectReaderUsableAgain(host);
    ASSERT_EQ(api.camera_open(host.Camera(0)), 0);
    EXPECT_EQ(api.camera_xu_sensor_read(host.Camera(0), 0x0100), 0);
}

// The camera leaves the registry while streaming and nothing else holds it: it must go
// away entirely (graph, worker, in-use mark), or the reader would stay "in use" for good.
TEST(Unplug, EnumerationDropsAStreamingCamera)
{
    SimHost host(OneReader());
    ASSERT_EQ(host.Error(), "");
    const auto &api = host.Api();
    const auto cycle = [&] {
        camera *cam = host.Camera(0);
        ASSERT_NE(cam, nullptr);
        ASSERT_TRUE(host.StartStreaming(cam));
        void *buffer = nullptr;
        ASSERT_GT(api.camera_get_image(cam, 5000, &buffer), 0);
        api.camera_put_image(cam, buffer);
        ASSERT_EQ(host.Sim().rvsim_unplug(0), 0);
        host.Enumerate();
        ASSERT_EQ(api.camera_device_count(), 0);
        EXPECT_EQ(api.camera_open(cam), -2);   // stale now
        ASSERT_EQ(host.Sim().rvsim_plug(0), 0);
        host.Enumerate();
        ASSERT_EQ(api.camera_device_count(), 1);
        camera *fresh = host.Camera(0);
        EXPECT_EQ(api.camera_open(fresh), 0) << "the dropped camera still holds the reader";
        api.camera_close(fresh);
    };
    cycle();
    const rvtest::ProcessUsage before = rvtest::MeasureProcess();
    for (int i = 0; i < 5; ++i)
        cycle();
    const rvtest::ProcessUsage after = rvtest::MeasureProcess();
    EXPECT_TRUE(rvtest::WithinLimit(before, after, rvtest::DriftLimit{})) << rvtest::DescribeDrift(before, after);
    EXPECT_EQ(rvtest::OpenInOtherProcess(OneReader()), 0);
}

// The camera leaves the registry while the caller holds one of its frames: the frame stays
// readable, and giving it back through the stale handle (answered -1) frees it.
TEST(Unplug, FrameHeldWhileItsCameraGoes)
{
    SimHost host(OneReader());
    ASSERT_EQ(host.Error(), "");
    const auto &api = host.Api();
    const auto cycle = [&] {
        camera *cam = host.Camera(0);
        ASSERT_NE(cam, nullptr);
        ASSERT_TRUE(host.StartStreaming(cam));
        void *buffer = nullptr;
        ASSERT_EQ(api.camera_get_image(cam, 5000, &buffer), 640 * 480 * 2);
        std::uint32_t head = 0, tail = 0;
        std::memcpy(&head, buffer, 4);
        ASSERT_EQ(host.Sim().rvsim_unplug(0), 0);
        host.Enumerate();
        ASSERT_EQ(api.camera_device_count(), 0);
        std::memcpy(&tail, static_cast<const char *>(buffer) + 640 * 480 * 2 - 4, 4);
        EXPECT_EQ(tail, head);
        EXPECT_EQ(api.camera_put_image(cam, buffer), -1);
        ASSERT_EQ(host.Sim().rvsim_plug(0), 0);
        host.Enumerate();
    };
    cycle();
    const rvtest::ProcessUsage before = rvtest::MeasureProcess();
    for (int i = 0; i < 5; ++i)
        cycle();
    const rvtest::ProcessUsage after = rvtest::MeasureProcess();
    EXPECT_TRUE(rvtest::WithinLimit(before, after, rvtest::DriftLimit{})) << rvtest::DescribeDrift(before, after);
}

// An enumeration drops the camera while another thread is starting its capture: the start
// that registers the camera with its grabber must not keep the camera alive once nothing
// else holds it, or the reader stays in use for good (and the stream calls into the
// library after it is unloaded).
TEST(Unplug, EnumerationDropsACameraWhileAnotherThreadStartsIt)
{
    SimHost host(OneReader("fps = 0"));
    ASSERT_EQ(host.Error(), "");
    const auto &api = host.Api();
    const camera_device_filter none = {0, 0};
    for (int round = 0; round < 60; ++round) {
        host.Enumerate();
        camera *cam = host.Camera(0);
        ASSERT_NE(cam, nullptr);
        ASSERT_EQ(api.camera_open(cam), 0);
        camera_format format = {0, 640, 480, 0, 0};
        ASSERT_EQ(api.camera_set_format(cam, &format), 0);
        std::atomic<bool> go{false};
        std::thread starter([&] {
            while (!go) {
            }
            for (int i = 0; i < 3; ++i) {
                api.camera_stop_capture(cam);
                api.camera_start_capture(cam, 2);
            }
        });
        go = true;
        Sleep(static_cast<DWORD>(round % 3));
        api.camera_device_enumerate(&none, 0);   // drops it, maybe in the middle of a start
        starter.join();
        host.Enumerate();
        camera *fresh = host.Camera(0);
        ASSERT_NE(fresh, nullptr);
        ASSERT_EQ(api.camera_open(fresh), 0) << "round " << round << ": the dropped camera still holds the reader";
        api.camera_close(fresh);
        api.camera_device_enumerate(&none, 0);
    }
}

// The camera leaves the registry while a caller waits on it: the call ends on the live
// object, the camera goes when the call lets go of it, and the reader comes back free.
TEST(Unplug, EnumerationDropsTheCameraUnderAWaitingCaller)
{
    SimHost host(OneReader());
    ASSERT_EQ(host.Error(), "");
    const auto &api = host.Api();
    camera *cam = host.Camera(0);
    void *held = host.StartStreamingWithEveryBufferHeld(cam);
    ASSERT_NE(held, nullptr);
    auto waiting = std::async(std::launch::async, [&] {
        void *buffer = nullptr;
        return api.camera_get_image(cam, 3000, &buffer);
    });
    Sleep(200);
    ASSERT_EQ(host.Sim().rvsim_unplug(0), 0);
    host.Enumerate();
    EXPECT_EQ(api.camera_device_count(), 0);
    ASSERT_EQ(waiting.wait_for(kPrompt), std::future_status::ready);
    const int result = waiting.get();
    EXPECT_TRUE(result == -1 || result == CAMERA_IMAGE_TIMEOUT) << result;
    api.camera_put_image(cam, held);  // through the stale handle: freed all the same
    ASSERT_EQ(host.Sim().rvsim_plug(0), 0);
    host.Enumerate();
    camera *fresh = host.Camera(0);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(api.camera_open(fresh), 0);
    api.camera_close(fresh);
    EXPECT_EQ(rvtest::OpenInOtherProcess(OneReader()), 0);
}

// A host closes its streaming camera at the very moment the registry drops it: an
// enumeration that no longer finds the unplugged reader, or the last cleanup (the reader
// still plugged, so a stream nobody stopped would go on delivering). A third thread waits
// for a frame all along. Every call ends within bounds, nothing streams afterwards, and the
// reader comes back free.
TEST(Unplug, CloseMeetsTheRegistryDroppingItsStreamingCamera)
{
    SimHost host(OneReader("fps = 0"));
    ASSERT_EQ(host.Error(), "");
    const auto &api = host.Api();
    enum class Drop { EnumerationAfterUnplug, Cleanup };
    for (const Drop drop : {Drop::EnumerationAfterUnplug, Drop::Cleanup}) {
        for (int round = 0; round < 15; ++round) {
            SCOPED_TRACE(std::string(drop == Drop::Cleanup ? "cleanup" : "enumeration") + ", round " +
                         std::to_string(round));
            host.Enumerate();
            camera *cam = host.Camera(0);
            ASSERT_NE(cam, nullptr);
            void *held = host.StartStreamingWithEveryBufferHeld(cam);
            ASSERT_NE(held, nullptr);
            auto waiting = std::async(std::launch::async, [&] {
                void *buffer = nullptr;
                return api.camera_get_image(cam, 60000, &buffer);
            });
            Sleep(20);
            if (drop == Drop::EnumerationAfterUnplug) {
                ASSERT_EQ(host.Sim().rvsim_unplug(0), 0);
            }
            std::atomic<int> ready{0};
            const auto at_the_line = [&ready] {
                ++ready;
                while (ready < 2) {
                }
            };
            auto dropping = std::async(std::launch::async, [&] {
                at_the_line();
                if (drop == Drop::Cleanup)
                    api.camera_cleanup();   // the host's only camera_init was SimHost's
                else
                    host.Enumerate();
            });
            auto closing = std::async(std::launch::async, [&] {
                at_the_line();
                api.camera_close(cam);
            });
            ASSERT_EQ(dropping.wait_for(kPrompt), std::future_status::ready);
            ASSERT_EQ(closing.wait_for(kPrompt), std::future_status::ready);
            ASSERT_EQ(waiting.wait_for(kPrompt), std::future_status::ready);
            const int result = waiting.get();
            EXPECT_TRUE(result == -1 || result == CAMERA_IMAGE_TIMEOUT) << result;
            const unsigned delivered = host.Sim().rvsim_frames_delivered(0);
            Sleep(100);   // an unstopped stream at fps 0 delivers many samples meanwhile
            EXPECT_EQ(host.Sim().rvsim_frames_delivered(0), delivered) << "a stream goes on after its camera went";
            api.camera_put_image(cam, held);   // through the stale handle: freed all the same
            if (drop == Drop::Cleanup) {
                api.camera_init();
            } else {
                ASSERT_EQ(host.Sim().rvsim_plug(0), 0);
            }
            host.Enumerate();
            camera *fresh = host.Camera(0);
            ASSERT_NE(fresh, nullptr);
            ASSERT_EQ(api.camera_open(fresh), 0) << "the dropped camera still holds the reader";
            api.camera_close(fresh);
        }
    }
    EXPECT_EQ(rvtest::OpenInOtherProcess(OneReader()), 0);
}

// Unplugged and plugged in again before anyone enumerated: the camera survives, its graph
// lost the device; closing and opening it makes it stream again.
TEST(Unplug, ReplugWithoutEnumerationNeedsAReopen)
{
    SimHost host(OneReader());
    ASSERT_EQ(host.Error(), "");
    const auto &api = host.Api();
    camera *cam = host.Camera(0);
    ASSERT_TRUE(host.StartStreaming(cam));
    ASSERT_EQ(host.Sim().rvsim_unplug(0), 0);
    ASSERT_EQ(host.Sim().rvsim_plug(0), 0);
    EXPECT_EQ(DrainUntilNoFrame(api, cam, 20000, 64), -1);
    host.Enumerate();
    EXPECT_EQ(host.Camera(0), cam);   // same device path: the same object
    api.camera_close(cam);
    ExpectReaderUsableAgain(host);
}

}  // namespace
