// The ways hosts use a camera, through the layer: a capture thread beside a thread that
// closes, an early return with a frame held, a reader lost while streaming.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "cpp/sim_reader.h"

namespace {

constexpr auto kWait = std::chrono::seconds(10);

// Takes frames until a wait fails; answers how it failed.
std::error_code CaptureUntilFailure(rvuvc::camera &cam, std::atomic<int> &frames)
{
    std::error_code ec;
    for (;;) {
        const rvuvc::frame frame = cam.next_frame(rvuvc::forever, ec);
        if (ec)
            return ec;
        ++frames;
    }
}

bool WaitForFrames(const std::atomic<int> &frames, int count)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (frames.load() < count) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace

TEST(CppHostPatterns, ACloseOnAnotherThreadEndsTheCaptureThreadsWait)
{
    ASSERT_TRUE(cpptest::DescribeOneReader("fps = 30\n")) << rvsim_last_error();
    cpptest::Apartment apartment;
    rvuvc::session session;
    std::error_code ec;
    rvuvc::camera cam = cpptest::OpenCapturing(session, 3, ec);
    ASSERT_FALSE(ec) << ec.message();

    std::atomic<int> frames{0};
    std::error_code ended;
    std::thread capture([&] { ended = CaptureUntilFailure(cam, frames); });
    std::thread closer([&] {
        WaitForFrames(frames, 3);
        cam.close();
    });
    closer.join();
    capture.join();
    EXPECT_GE(frames.load(), 3);
    EXPECT_EQ(ended, rvuvc::errc::failed) << ended.message();
    EXPECT_FALSE(cam.is_open());
    cam.next_frame(std::chrono::milliseconds(0), ec);
    EXPECT_EQ(ec, rvuvc::errc::failed);
}

namespace {

// A host's scan that gives up as soon as it has looked at one frame.
bool ScanGivesUpEarly(const rvuvc::reader &reader)
{
    std::error_code ec;
    rvuvc::camera cam = rvuvc::camera::open(reader, ec);
    if (ec)
        return false;
    cam.set_format(640, 480, ec);
    if (!ec)
        cam.start_capture(2, ec);
    if (ec)
        return false;
    const rvuvc::frame frame = cam.next_frame(kWait, ec);
    if (ec || frame.size() > 0)
        return !ec;  // the frame goes back, then the camera closes
    return false;
}

}  // namespace

TEST(CppHostPatterns, AnEarlyReturnWithAFrameHeldClosesTheCamera)
{
    ASSERT_TRUE(cpptest::DescribeOneReader("fps = 0\n")) << rvsim_last_error();
    cpptest::Apartment apartment;
    rvuvc::session session;
    const auto readers = session.readers();
    ASSERT_EQ(readers.size(), 1u);
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(ScanGivesUpEarly(readers.front())) << round;
        // Closed: a capture cannot start on it.
        EXPECT_EQ(camera_start_capture(readers.front().handle(), 2), CAMERA_FAILED) << round;
    }
}

TEST(CppHostPatterns, AReaderLostWhileStreamingFailsItsCallsAndLeavesTheRegistry)
{
    ASSERT_TRUE(cpptest::DescribeOneReader("fps = 30\n")) << rvsim_last_error();
    cpptest::Apartment apartment;
    rvuvc::session session;
    std::error_code ec;
    rvuvc::camera cam = cpptest::OpenCapturing(session, 3, ec);
    ASSERT_FALSE(ec) << ec.message();

    std::atomic<int> frames{0};
    std::error_code ended;
    std::thread capture([&] { ended = CaptureUntilFailure(cam, frames); });
    ASSERT_TRUE(WaitForFrames(frames, 2));
    ASSERT_EQ(rvsim_unplug(0), 0);
    capture.join();
    EXPECT_EQ(ended, rvuvc::errc::failed) << ended.message();
    EXPECT_EQ(cam.finger(ec), 0);
    EXPECT_EQ(ec, rvuvc::errc::failed);

    session.enumerate();
    EXPECT_EQ(session.count(), 0);
    cam.next_frame(std::chrono::milliseconds(0), ec);
    EXPECT_EQ(ec, rvuvc::errc::failed);
}  // closing a camera whose reader is gone is safe

TEST(CppHostPatterns, AShortWaitEndsInATimeOut)
{
    // A reader that streams slowly: a 1 ms wait right after a frame finds nothing.
    ASSERT_TRUE(cpptest::DescribeOneReader("fps = 1\n")) << rvsim_last_error();
    cpptest::Apartment apartment;
    rvuvc::session session;
    std::error_code ec;
    rvuvc::camera cam = cpptest::OpenCapturing(session, 2, ec);
    ASSERT_FALSE(ec) << ec.message();
    {
        const rvuvc::frame frame = cam.next_frame(kWait, ec);
        ASSERT_FALSE(ec) << ec.message();
    }
    const rvuvc::frame none = cam.next_frame(std::chrono::microseconds(100), ec);
    EXPECT_EQ(ec, rvuvc::errc::image_timeout);
    EXPECT_EQ(ec, std::errc::timed_out);
    EXPECT_TRUE(none.empty());
}
