// Extension-unit calls through the layer: a success is any result of 0 or more.
#include <gtest/gtest.h>

#include <cstdint>

#include "cpp/sim_reader.h"

namespace {

rvuvc::camera OpenFirst(rvuvc::session &session, std::error_code &ec)
{
    const auto readers = session.readers();
    if (readers.empty()) {
        ec = rvuvc::errc::failed;
        return rvuvc::camera();
    }
    return rvuvc::camera::open(readers.front(), ec);
}

}  // namespace

TEST(CppExtensionUnit, RegisterValuesAboveZeroAreSuccesses)
{
    ASSERT_TRUE(cpptest::DescribeOneReader("sensor.0010 = 5A\n")) << rvsim_last_error();
    cpptest::Apartment apartment;
    rvuvc::session session;
    std::error_code ec;
    rvuvc::camera cam = OpenFirst(session, ec);
    ASSERT_FALSE(ec) << ec.message();

    EXPECT_EQ(cam.read_sensor(0x0010, ec), 0x5A);
    EXPECT_FALSE(ec) << ec.message();
    cam.write_sensor(0x0011, 0xC3, ec);
    EXPECT_FALSE(ec) << ec.message();
    EXPECT_EQ(cam.read_sensor(0x0011, ec), 0xC3);
    EXPECT_FALSE(ec) << ec.message();
    cam.set_finger(1, ec);
    EXPECT_FALSE(ec) << ec.message();
    EXPECT_EQ(cam.finger(ec), 1);
    EXPECT_FALSE(ec) << ec.message();

    // Flash: the simulated reader holds (a * 37 + 11) & 0xFF at address a; the call's
    // success is the first byte of the last chunk, not 0.
    std::uint8_t bytes[16] = {};
    cam.read_flash(0x40, bytes, sizeof bytes, ec);
    EXPECT_FALSE(ec) << ec.message();
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(bytes[i], static_cast<std::uint8_t>(((0x40 + i) * 37 + 11) & 0xFF)) << i;
    cam.read_flash(0x40, bytes, 0, ec);
    EXPECT_EQ(ec, rvuvc::errc::failed);
}

TEST(CppExtensionUnit, AFailingUnitAndAClosedCameraAreFailures)
{
    ASSERT_TRUE(cpptest::DescribeOneReader("xu = fail:31\n")) << rvsim_last_error();
    cpptest::Apartment apartment;
    rvuvc::session session;
    std::error_code ec;
    rvuvc::camera cam = OpenFirst(session, ec);
    ASSERT_FALSE(ec) << ec.message();
    EXPECT_EQ(cam.finger(ec), 0);
    EXPECT_EQ(ec, rvuvc::errc::failed);
    cam.set_finger(1, ec);
    EXPECT_EQ(ec, rvuvc::errc::failed);

    cam.close();
    cam.read_sensor(0x0010, ec);
    EXPECT_EQ(ec, rvuvc::errc::failed);
    cam.set_format(640, 480, ec);  // the C call answers 0 for an unknown handle; the layer does not
    EXPECT_EQ(ec, rvuvc::errc::failed);
}
