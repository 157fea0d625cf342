// A host streams on one thread while another polls the finger register of a slow unit:
// the frames keep the stream's pace, whatever the unit costs per request.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "faults/sim_host.h"

namespace {

// Each of the unit's transfers takes 400 ms (a read is two), and the reader sends 50
// frames a second. A frame that had to wait for a transfer would come 400 ms or more
// after the one before; at the stream's pace they are 20 ms apart.
constexpr ULONGLONG kTransferMs = 400;

TEST(FingerPolling, FramesKeepTheStreamsPaceWhileASlowUnitIsPolled)
{
    rvtest::SimHost host(rvtest::OneReader("fps = 50\nxu = pending\nxu_latency_ms = 400"));
    ASSERT_EQ(host.Error(), "");
    const auto &api = host.Api();
    camera *cam = host.Camera(0);
    ASSERT_TRUE(cam && host.StartStreaming(cam));

    std::atomic<bool> stop{false};
    std::atomic<int> polls{0}, poll_failures{0};
    std::thread poller([&] {
        while (!stop) {
            poll_failures += api.camera_xu_get_finger(cam) < 0;
            ++polls;
        }
    });

    int frames = 0;
    ULONGLONG longest_gap = 0;
    ULONGLONG last = 0;
    const ULONGLONG end = GetTickCount64() + 2500;
    while (GetTickCount64() < end) {
        void *buffer = nullptr;
        if (api.camera_get_image(cam, 2000, &buffer) <= 0)
            break;
        const ULONGLONG now = GetTickCount64();
        if (last != 0 && now - last > longest_gap)
            longest_gap = now - last;
        last = now;
        ++frames;
        EXPECT_EQ(api.camera_put_image(cam, buffer), CAMERA_OK);
    }
    stop = true;
    poller.join();

    EXPECT_GE(polls.load(), 2);  // the register was read while the frames came
    EXPECT_EQ(poll_failures.load(), 0);
    EXPECT_GE(frames, 10);
    EXPECT_LT(longest_gap, kTransferMs);
    api.camera_close(cam);
}

}  // namespace
