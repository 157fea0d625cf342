// The frame lease: the buffer goes back exactly once, to the camera that lent it.
#include <gtest/gtest.h>

#include <chrono>
#include <utility>

#include "cpp/sim_reader.h"

namespace {

constexpr auto kWait = std::chrono::seconds(10);

class CppFrameLease : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(cpptest::DescribeOneReader("fps = 0\n")) << rvsim_last_error(); }
    cpptest::Apartment apartment;
    rvuvc::session session;
};

}  // namespace

TEST_F(CppFrameLease, EachFrameGoesBackWhenItsScopeEnds)
{
    std::error_code ec;
    // One buffer: a frame not given back would leave the camera nothing to fill, and the
    // next wait would end in a time-out.
    rvuvc::camera cam = cpptest::OpenCapturing(session, 1, ec);
    ASSERT_FALSE(ec) << ec.message();
    for (int i = 0; i < 5; ++i) {
        const rvuvc::frame frame = cam.next_frame(kWait, ec);
        ASSERT_FALSE(ec) << i << ": " << ec.message();
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame.size(), 640u * 480u * 2u);
    }
}

TEST_F(CppFrameLease, MovesTransferTheLeaseAndReleaseIsOnce)
{
    std::error_code ec;
    rvuvc::camera cam = cpptest::OpenCapturing(session, 2, ec);
    ASSERT_FALSE(ec) << ec.message();
    rvuvc::frame first = cam.next_frame(kWait, ec);
    ASSERT_FALSE(ec) << ec.message();
    rvuvc::frame moved = std::move(first);
    EXPECT_TRUE(first.empty());
    EXPECT_FALSE(first.release());  // an empty lease gives nothing back
    ASSERT_TRUE(moved);

    // Assigning over a lease gives its buffer back first: with both buffers lent, a third
    // frame arrives only if one came back.
    rvuvc::frame second = cam.next_frame(kWait, ec);
    ASSERT_FALSE(ec) << ec.message();
    moved = std::move(second);
    rvuvc::frame third = cam.next_frame(kWait, ec);
    ASSERT_FALSE(ec) << "the buffer assigned over was not given back: " << ec.message();

    EXPECT_FALSE(third.release());
    EXPECT_TRUE(third.empty());
    EXPECT_FALSE(third.release());  // once only
    EXPECT_FALSE(moved.release());
}

TEST_F(CppFrameLease, GeometryAndTheYPlaneAreTheFrames)
{
    std::error_code ec;
    rvuvc::camera cam = cpptest::OpenCapturing(session, 2, ec);
    ASSERT_FALSE(ec) << ec.message();
    const rvuvc::frame frame = cam.next_frame(kWait, ec);
    ASSERT_FALSE(ec) << ec.message();
    EXPECT_EQ(frame.width(), 640);
    EXPECT_EQ(frame.height(), 480);
    EXPECT_EQ(frame.stride(), 1280);
    const rvuvc::y_plane_view plane = frame.y_plane();
    ASSERT_EQ(plane.width(), 640);
    ASSERT_EQ(plane.height(), 480);
    for (int y : {0, 1, 240, 479})
        for (int x : {0, 1, 320, 639})
            EXPECT_EQ(plane.at(x, y), frame.data()[y * 1280 + 2 * x]) << x << "," << y;
}

TEST(CppFrameLeaseTwoCameras, EachFrameGoesBackToTheCameraThatLentIt)
{
    ASSERT_TRUE(cpptest::DescribeReaders(2, "fps = 0\n")) << rvsim_last_error();
    cpptest::Apartment apartment;
    rvuvc::session session;
    const auto readers = session.readers();
    ASSERT_EQ(readers.size(), 2u);
    std::error_code ec;
    rvuvc::camera cams[2];
    rvuvc::frame frames[2];
    for (int i = 0; i < 2; ++i) {
        cams[i] = rvuvc::camera::open(readers[static_cast<std::size_t>(i)], ec);
        ASSERT_FALSE(ec) << ec.message();
        cams[i].set_format(640, 480, ec);
        ASSERT_FALSE(ec) << ec.message();
        cams[i].start_capture(2, ec);
        ASSERT_FALSE(ec) << ec.message();
    }
    for (int i = 0; i < 2; ++i) {
        frames[i] = cams[i].next_frame(kWait, ec);
        ASSERT_FALSE(ec) << ec.message();
    }
    // A camera refuses a buffer it did not lend: success says each went home.
    EXPECT_FALSE(frames[1].release());
    EXPECT_FALSE(frames[0].release());
}

TEST_F(CppFrameLease, ALeaseMayOutliveItsCamera)
{
    std::error_code ec;
    rvuvc::camera cam = cpptest::OpenCapturing(session, 2, ec);
    ASSERT_FALSE(ec) << ec.message();
    rvuvc::frame frame = cam.next_frame(kWait, ec);
    ASSERT_FALSE(ec) << ec.message();
    cam.close();
    // The bytes stay the host's until the lease ends; the closed camera takes them back.
    EXPECT_EQ(frame.size(), 640u * 480u * 2u);
    EXPECT_EQ(frame.release(), rvuvc::errc::failed);
    EXPECT_TRUE(frame.empty());
}

TEST(CppFrameLeaseAfterSession, ACameraAndALeaseThatOutliveTheSessionEndSafely)
{
    ASSERT_TRUE(cpptest::DescribeOneReader("fps = 0\n")) << rvsim_last_error();
    cpptest::Apartment apartment;
    rvuvc::camera cam;
    rvuvc::frame frame;
    {
        rvuvc::session session;
        std::error_code ec;
        cam = cpptest::OpenCapturing(session, 2, ec);
        ASSERT_FALSE(ec) << ec.message();
        frame = cam.next_frame(kWait, ec);
        ASSERT_FALSE(ec) << ec.message();
    }  // the last user left: the registry closed and released the camera
    EXPECT_EQ(camera_device_count(), 0);
    EXPECT_EQ(frame.release(), rvuvc::errc::failed);  // a stale handle: the buffer is freed
    std::error_code ec;
    cam.finger(ec);
    EXPECT_EQ(ec, rvuvc::errc::failed);
}  // closing a stale handle does nothing
