// Readers through the layer: found by enumeration, with an identity that outlives them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cpp/sim_reader.h"

TEST(CppReaders, EnumerationGivesEachReaderWithItsIdentity)
{
    ASSERT_TRUE(cpptest::DescribeOneReader("")) << rvsim_last_error();
    rvuvc::session session;
    const auto readers = session.readers();
    // Stops the test here if nothing was found, because front() on an empty vector is undefined.
    ASSERT_EQ(readers.size(), 1u);
    const rvuvc::reader &reader = readers.front();
    EXPECT_EQ(reader.vid(), 0x1ACE);
    EXPECT_EQ(reader.pid(), 0x000D);
    EXPECT_EQ(reader.revision(), 0x0100);
    EXPECT_EQ(reader.product_name(), "Tessaly M3 Reader");
    EXPECT_EQ(reader.manufacturer_name(), "Ravenel, Inc.");
    // DescribeReaders builds the serial from the process ID and the reader's index, hence -0 for
    // the first.
    EXPECT_EQ(reader.serial_number(), "{cpp" + std::to_string(GetCurrentProcessId()) + "-0}");
    EXPECT_EQ(reader.filename(), camera_get_filename(reader.handle()));
    EXPECT_TRUE(reader.registered());

    // A search that finds nothing, or an index out of range, answers a reader with a null handle.
    // With one reader registered, index 1 is already past the end.
    EXPECT_EQ(session.find(0x1ACE, 0x000D).handle(), reader.handle());
    EXPECT_EQ(session.find(0x1ACE, 0x0EEE).handle(), nullptr);
    EXPECT_EQ(session.at(1).handle(), nullptr);
    EXPECT_EQ(session.at(-1).handle(), nullptr);
    EXPECT_FALSE(rvuvc::reader().registered());
}

TEST(CppReaders, AFilterKeepsOnlyTheReadersNamed)
{
    ASSERT_TRUE(cpptest::DescribeOneReader("")) << rvsim_last_error();
    rvuvc::session session;
    // The filter does not match the described reader, so nothing is registered. In the next call
    // one matching entry out of two is enough.
    session.enumerate({{0x1ACE, 0x0EEE}});
    EXPECT_EQ(session.count(), 0);
    session.enumerate({{0x0BAD, 0x0001}, {0x1ACE, 0x000D}});
    EXPECT_EQ(session.count(), 1);
    // An empty list matches no device, so it drops the reader registered just before and does not
    // mean "no filter".
    session.enumerate(std::vector<rvuvc::device_id>{});
    EXPECT_EQ(session.count(), 0);
}

TEST(CppReaders, ALostReaderKeepsItsIdentityButLeavesTheRegistry)
{
    ASSERT_TRUE(cpptest::DescribeOneReader("")) << rvsim_last_error();
    rvuvc::session session;
    const auto readers = session.readers();
    ASSERT_EQ(readers.size(), 1u);
    // Copied by value while the reader is still present, so the identity can be read after the
    // unplugging.
    const rvuvc::reader reader = readers.front();
    ASSERT_EQ(rvsim_unplug(0), 0);
    session.enumerate();
    EXPECT_EQ(session.count(), 0);
    EXPECT_FALSE(reader.registered());
    // The copy is the host's: the camera it was read from is gone.
    EXPECT_EQ(reader.product_name(), "Tessaly M3 Reader");
    std::error_code ec;
    // The copy still holds its old handle, but that is no longer registered, so opening fails
    // through ec and returns a closed camera.
    const rvuvc::camera cam = rvuvc::camera::open(reader, ec);
    EXPECT_EQ(ec, rvuvc::errc::unknown_handle);
    EXPECT_FALSE(cam.is_open());
}
