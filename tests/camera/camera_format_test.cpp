// Stream format on the simulated reader's capture pin.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "api/public_result.h"
#include "camera/sim_machine.h"

namespace {

camera_format Record(int width, int height)
{
    camera_format format;
    std::memset(&format, 0xAB, sizeof format);
    format.width = width;
    format.height = height;
    return format;
}

// Whether the camera, started now, takes frames of `length` bytes: a sample of that length,
// played as the streaming thread plays one, is handed out. The reader's own samples have
// the length of the format its pin last applied.
bool TakesFramesOf(camera &cam, int length)
{
    const int started = rv::Answers(cam).StartCapture(1);
    EXPECT_EQ(started, 0);
    if (started != 0)
        return false;
    const std::vector<BYTE> sample(static_cast<std::size_t>(length), 0x5C);
    cam.AddBuffer(0, sample.data(), length);
    void *image = nullptr;
    const int taken = rv::Answers(cam).GetImage(0, &image);
    if (taken > 0)
        rv::Answers(cam).PutImage(image);
    EXPECT_EQ(rv::Answers(cam).StopCapture(), 0);
    return taken == length;
}

class CameraFormat : public testing::Test {
protected:
    void SetUp() override
    {
        rvtest::ConfigureMachine({rvtest::SimReader(1)});
        ASSERT_EQ(rv::Answers(*cam).Open(), 0);
    }
    rvtest::ComApartment com;
    rvtest::TestCamera cam;
};

}  // namespace

TEST(CameraFormatClosed, NeedsAnOpenCamera)
{
    rvtest::ComApartment com;
    rvtest::ConfigureMachine({rvtest::SimReader(1)});
    rvtest::TestCamera cam;
    camera_format format = Record(640, 480);
    EXPECT_EQ(rv::Answers(*cam).GetStreamFormat(&format), -1);
    EXPECT_EQ(rv::Answers(*cam).SetStreamFormat(&format), -1);
}

TEST_F(CameraFormat, NoFormatInForceIsAFailureThatWritesNothing)
{
    camera_format format = Record(0, 0);
    const camera_format before = format;
    EXPECT_EQ(rv::Answers(*cam).GetStreamFormat(&format), -1);
    EXPECT_EQ(std::memcmp(&format, &before, sizeof format), 0);

    // A reopen builds a new graph whose pin streams its own first format again.
    camera_format set = Record(320, 240);
    ASSERT_EQ(rv::Answers(*cam).SetStreamFormat(&set), 0);
    cam->Close();
    ASSERT_EQ(rv::Answers(*cam).Open(), 0);
    EXPECT_EQ(rv::Answers(*cam).GetStreamFormat(&format), -1);
    EXPECT_EQ(std::memcmp(&format, &before, sizeof format), 0);
}

TEST_F(CameraFormat, OfferedSizesAreSetAndReadBack)
{
    struct Case {
        int width, height, stride, image_size;
    };
    for (const Case &c : {Case{640, 480, 1280, 1280 * 480}, Case{320, 240, 640, 640 * 240}}) {
        SCOPED_TRACE(c.width);
        camera_format set = Record(c.width, c.height);
        ASSERT_EQ(rv::Answers(*cam).SetStreamFormat(&set), 0);
        EXPECT_EQ(set.stride, c.stride);
        EXPECT_EQ(set.image_size, c.image_size);
        EXPECT_EQ(set.reserved, 0xABABABABu);

        camera_format got = Record(0, 0);
        ASSERT_EQ(rv::Answers(*cam).GetStreamFormat(&got), 0);
        EXPECT_EQ(got.width, c.width);
        EXPECT_EQ(got.height, c.height);
        EXPECT_EQ(got.stride, c.stride);
        EXPECT_EQ(got.image_size, c.image_size);
        EXPECT_EQ(got.reserved, 0xABABABABu);
    }
}

TEST_F(CameraFormat, SizesNotOfferedAreRefusedButRemembered)
{
    camera_format good = Record(640, 480);
    ASSERT_EQ(rv::Answers(*cam).SetStreamFormat(&good), 0);
    // The remembered size, at the applied format's 16 bits, sizes the next capture's frames
    // (a negative dimension by its magnitude); 640 x 480 frames are no longer taken at 0 x 0.
    struct Case {
        int width, height, frame;
        bool taken;
    };
    for (const Case &c : {Case{800, 600, 800 * 600 * 2, true}, Case{0, 0, 640 * 480 * 2, false},
                          Case{-640, 480, 640 * 480 * 2, true}, Case{640, -480, 640 * 480 * 2, true}}) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        camera_format format = Record(c.width, c.height);
        EXPECT_EQ(rv::Answers(*cam).SetStreamFormat(&format), -1);
        EXPECT_EQ(format.stride, static_cast<int>(0xABABABAB));
        EXPECT_EQ(TakesFramesOf(*cam, c.frame), c.taken);
        // The remembered size is no format in force.
        camera_format got = Record(1, 1);
        EXPECT_EQ(rv::Answers(*cam).GetStreamFormat(&got), -1);
        EXPECT_EQ(got.width, 1);
    }
    EXPECT_EQ(rv::Answers(*cam).SetStreamFormat(nullptr), -1);
    EXPECT_EQ(rv::Answers(*cam).GetStreamFormat(nullptr), -1);
}

TEST_F(CameraFormat, RefusedWhileCapturing)
{
    camera_format format = Record(640, 480);
    ASSERT_EQ(rv::Answers(*cam).SetStreamFormat(&format), 0);
    ASSERT_EQ(rv::Answers(*cam).StartCapture(2), 0);
    camera_format other = Record(320, 240);
    EXPECT_EQ(rv::Answers(*cam).SetStreamFormat(&other), -1);
    camera_format kept = Record(0, 0);
    ASSERT_EQ(rv::Answers(*cam).GetStreamFormat(&kept), 0);
    EXPECT_EQ(kept.width, 640);
    EXPECT_EQ(kept.height, 480);
    ASSERT_EQ(rv::Answers(*cam).StopCapture(), 0);
    EXPECT_EQ(rv::Answers(*cam).SetStreamFormat(&other), 0);
}

TEST_F(CameraFormat, FailingSetFormatKeepsTheBitCount)
{
    rvtest::ConfigureMachine({rvtest::SimReader(1)}, {"SetFormat"});
    camera_format format = Record(320, 240);
    EXPECT_EQ(rv::Answers(*cam).SetStreamFormat(&format), -1);
    // No bit count was ever applied: the remembered 320 x 240 makes no frame of any length.
    EXPECT_FALSE(TakesFramesOf(*cam, 320 * 240 * 2));
    EXPECT_FALSE(TakesFramesOf(*cam, 640 * 480 * 2));
}
