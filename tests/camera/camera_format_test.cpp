// Stream format on the simulated reader's capture pin.
#include <gtest/gtest.h>

#include <cstring>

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
    EXPECT_EQ(cam->StoredFormatForTesting().width, 0);  // nothing stored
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
        EXPECT_EQ(cam->StoredFormatForTesting().bit_count, 16);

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
    for (auto [width, height] : {std::pair{800, 600}, std::pair{0, 0}, std::pair{-640, 480}, std::pair{640, -480}}) {
        camera_format format = Record(width, height);
        EXPECT_EQ(rv::Answers(*cam).SetStreamFormat(&format), -1);
        EXPECT_EQ(format.stride, static_cast<int>(0xABABABAB));
        EXPECT_EQ(cam->StoredFormatForTesting().width, width);
        EXPECT_EQ(cam->StoredFormatForTesting().height, height);
        EXPECT_EQ(cam->StoredFormatForTesting().bit_count, 16);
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
    EXPECT_EQ(cam->StoredFormatForTesting().width, 640);
    EXPECT_EQ(cam->StoredFormatForTesting().height, 480);
    ASSERT_EQ(rv::Answers(*cam).StopCapture(), 0);
    EXPECT_EQ(rv::Answers(*cam).SetStreamFormat(&other), 0);
}

TEST_F(CameraFormat, FailingSetFormatKeepsTheBitCount)
{
    rvtest::ConfigureMachine({rvtest::SimReader(1)}, {"SetFormat"});
    camera_format format = Record(320, 240);
    EXPECT_EQ(rv::Answers(*cam).SetStreamFormat(&format), -1);
    EXPECT_EQ(cam->StoredFormatForTesting().width, 320);
    EXPECT_EQ(cam->StoredFormatForTesting().bit_count, 0);
}
