// Bad input at every export: handles the registry does not hold (null, made up, misaligned,
// stale), null and misaligned out pointers, zero, negative and huge counts, lengths, sizes
// and time-outs. The answers are the documented ones, and the library touches no byte of
// caller memory but those it was handed: caller buffers sit between no-access pages, and
// every touch of those pages is recorded.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <thread>
#include <cstring>
#include <vector>

#include "faults/sim_host.h"
#include "support/guarded_buffer.h"
#include "support/process_meter.h"

namespace {

using rvtest::GuardedBuffer;
using rvtest::OneReader;
using rvtest::SimHost;

std::uint8_t FlashByte(unsigned address) { return static_cast<std::uint8_t>(((address & 0xFFFF) * 37 + 11) & 0xFF); }

std::string Hits(const GuardedBuffer &b)
{
    std::string text;
    for (const auto &hit : b.Hits()) {
        char one[64];
        std::snprintf(one, sizeof one, " %s %p", hit.write ? "write" : "read", hit.address);
        text += one;
    }
    return text;
}

// One streaming reader whose extension unit answers at once.
class BadInput : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(host_.Error(), "");
        cam_ = host_.Camera(0);
        ASSERT_NE(cam_, nullptr);
        ASSERT_TRUE(host_.StartStreaming(cam_));
    }
    const rvtest::RvuvcApi &Api() const { return host_.Api(); }
    // The camera still streams whole frames after whatever the test did to it.
    void ExpectStillStreams()
    {
        void *buffer = nullptr;
        EXPECT_EQ(Api().camera_get_image(cam_, 5000, &buffer), 640 * 480 * 2);
        if (buffer) {
            EXPECT_EQ(Api().camera_put_image(cam_, buffer), 0);
        }
    }

    SimHost host_{OneReader("xu = immediate")};
    camera *cam_ = nullptr;
};

// Every handle-taking export, with out memory between guard pages; each must answer its
// value for an unregistered handle and write nothing.
void ExpectRefusedEverywhere(const rvtest::RvuvcApi &api, camera *h, const char *kind)
{
    SCOPED_TRACE(kind);
    GuardedBuffer out(64);
    void **image = reinterpret_cast<void **>(out.Data());
    auto *format = reinterpret_cast<camera_format *>(out.Data() + 8);
    EXPECT_EQ(api.camera_open(h), -2);
    api.camera_close(h);
    EXPECT_EQ(api.camera_start_capture(h, 3), -1);
    EXPECT_EQ(api.camera_stop_capture(h), -1);
    EXPECT_EQ(api.camera_get_image(h, 10, image), -1);
    EXPECT_EQ(api.camera_put_image(h, out.Data()), -1);
    EXPECT_EQ(api.camera_flush(h), -1);
    EXPECT_EQ(api.camera_get_format(h, format), -1);
    EXPECT_EQ(api.camera_set_format(h, format), 0);
    EXPECT_EQ(api.camera_xu_sensor_read(h, 0x0100), -1);
    EXPECT_EQ(api.camera_xu_sensor_write(h, 0x0100, 1), -1);
    EXPECT_EQ(api.camera_xu_flash_read(h, 0, 32, out.Data() + 32), -1);
    EXPECT_EQ(api.camera_xu_get_finger(h), -1);
    EXPECT_EQ(api.camera_xu_set_finger(h, 1), -1);
    EXPECT_EQ(api.camera_get_filename(h), nullptr);
    EXPECT_EQ(api.camera_get_product_name(h), nullptr);
    EXPECT_EQ(api.camera_get_manufacturer_name(h), nullptr);
    EXPECT_EQ(api.camera_get_serialnumber(h), nullptr);
    EXPECT_EQ(api.camera_get_vid(h), 0);
    EXPECT_EQ(api.camera_get_pid(h), 0);
    EXPECT_EQ(api.camera_get_revision(h), 0);
    EXPECT_TRUE(out.DataUntouched());
    EXPECT_TRUE(out.Clean()) << Hits(out);
}

TEST_F(BadInput, HandlesTheRegistryDoesNotHold)
{
    // A handle inside a no-access page: looking it up must never read it.
    GuardedBuffer fenced(64, GuardedBuffer::Placement::AgainstStart);
    camera *inside_guard = reinterpret_cast<camera *>(fenced.Data() - 256);
    ExpectRefusedEverywhere(Api(), nullptr, "null");
    ExpectRefusedEverywhere(Api(), inside_guard, "made up, in a no-access page");
    ExpectRefusedEverywhere(Api(), reinterpret_cast<camera *>(reinterpret_cast<char *>(cam_) + 1), "misaligned");
    ExpectRefusedEverywhere(Api(), reinterpret_cast<camera *>(~static_cast<UINT_PTR>(0)), "all ones");
    EXPECT_TRUE(fenced.Hits().empty()) << Hits(fenced);
    ExpectStillStreams();

    // Stale: an enumeration that lets nothing pass drops the camera, and nothing is built
    // after it that could take its address.
    camera *stale = cam_;
    const camera_device_filter none = {0, 0};
    Api().camera_device_enumerate(&none, 0);
    ASSERT_EQ(Api().camera_device_count(), 0);
    ExpectRefusedEverywhere(Api(), stale, "stale");
}

TEST_F(BadInput, NullOutPointers)
{
    const int asked = host_.Sim().rvsim_xu_request_count(0);
    EXPECT_EQ(Api().camera_get_image(cam_, 200, nullptr), -1);
    EXPECT_EQ(Api().camera_get_format(cam_, nullptr), -1);
    EXPECT_EQ(Api().camera_set_format(cam_, nullptr), -1);
    EXPECT_EQ(Api().camera_put_image(cam_, nullptr), -1);
    EXPECT_EQ(Api().camera_xu_flash_read(cam_, 0, 1, nullptr), -1);
    EXPECT_EQ(Api().camera_xu_flash_read(cam_, 0, 20, nullptr), -1);
    EXPECT_EQ(host_.Sim().rvsim_xu_request_count(0), asked) << "a flash read with no destination went to the device";
    // A null filter plays no part, whatever the count says.
    Api().camera_device_enumerate(nullptr, 0xFFFFFFFFu);
    EXPECT_EQ(Api().camera_device_count(), 1);
    EXPECT_EQ(host_.Camera(0), cam_);
    ExpectStillStreams();
}

TEST_F(BadInput, MisalignedOutPointersGetExactlyTheirBytes)
{
    GuardedBuffer out(9, GuardedBuffer::Placement::AgainstStart);
    auto *image = reinterpret_cast<void **>(out.Data() + 1);
    EXPECT_EQ(Api().camera_get_image(cam_, 5000, image), 640 * 480 * 2);
    void *buffer = nullptr;
    std::memcpy(&buffer, out.Data() + 1, sizeof buffer);
    EXPECT_NE(buffer, nullptr);
    EXPECT_EQ(out.Data()[0], 0xCD);
    EXPECT_TRUE(out.Clean()) << Hits(out);
    EXPECT_EQ(Api().camera_put_image(cam_, buffer), 0);

    GuardedBuffer record(1 + sizeof(camera_format), GuardedBuffer::Placement::AgainstStart);
    auto *format = reinterpret_cast<camera_format *>(record.Data() + 1);
    EXPECT_EQ(Api().camera_get_format(cam_, format), 0);
    camera_format got;
    std::memcpy(&got, record.Data() + 1, sizeof got);
    EXPECT_EQ(got.width, 640);
    EXPECT_EQ(got.height, 480);
    EXPECT_EQ(got.stride, 1280);
    EXPECT_EQ(got.image_size, 640 * 480 * 2);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(record.Data()[i], 0xCD) << "byte " << i << " (the first field is neither read nor written)";
    EXPECT_TRUE(record.Clean()) << Hits(record);
}

TEST_F(BadInput, FlashReadsWriteExactlyTheirLength)
{
    const int lengths[] = {1, 3, 7, 8, 9, 15, 16, 17, 20, 63, 64, 65};
    const int addresses[] = {0x0000, 0x0100, 0x1235, 0xFFF9, -1, INT_MIN, INT_MAX, 0x7FFF0000};
    for (const int length : lengths) {
        for (const int address : addresses) {
            SCOPED_TRACE(testing::Message() << "length " << length << ", address " << address);
            for (const auto placement : {GuardedBuffer::Placement::AgainstEnd, GuardedBuffer::Placement::AgainstStart}) {
                GuardedBuffer dest(static_cast<std::size_t>(length), placement);
                const int result = Api().camera_xu_flash_read(cam_, address, length, dest.Data());
                // Chunk addresses are formed in 32 bits and only their low 16 reach the device.
                const unsigned base = static_cast<unsigned>(address);
                const unsigned last_chunk = base + 8u * static_cast<unsigned>((length - 1) / 8);
                EXPECT_EQ(result, FlashByte(last_chunk));
                for (int i = 0; i < length; ++i) {
                    ASSERT_EQ(dest.Data()[i], FlashByte(base + static_cast<unsigned>(i))) << "byte " << i;
                }
                EXPECT_TRUE(dest.Clean()) << Hits(dest);
            }
        }
    }
}

TEST_F(BadInput, FlashLengthsBelowOneTouchNothing)
{
    const int asked = host_.Sim().rvsim_xu_request_count(0);
    for (const int length : {0, -1, -8, INT_MIN}) {
        GuardedBuffer dest(16);
        EXPECT_EQ(Api().camera_xu_flash_read(cam_, 0x0100, length, dest.Data()), -1) << length;
        EXPECT_TRUE(dest.DataUntouched()) << length;
        EXPECT_TRUE(dest.Clean()) << Hits(dest);
    }
    EXPECT_EQ(host_.Sim().rvsim_xu_request_count(0), asked);
}

TEST_F(BadInput, RegisterNumbersAndValuesBeyondTheirWidth)
{
    struct Case {
        int address;
        int value;
        int reg;        // the register the device sees
        int written;    // what it holds afterwards
    };
    const Case cases[] = {
        {0x1F0A0, 0x1FF, 0xF0A0, 0xFF},   // bits above 15 and above 7 are not sent
        {-1, -1, 0xFFFF, 0xFF},
        {INT_MIN | 0x0123, INT_MIN, 0x0123, 0x00},
        {INT_MAX, 0x180, 0xFFFF, 0x80},
        {0x00010000, 0x7F, 0x0000, 0x7F},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "address " << c.address << ", value " << c.value);
        EXPECT_EQ(Api().camera_xu_sensor_write(cam_, c.address, c.value), 0);
        EXPECT_EQ(host_.Sim().rvsim_sensor_peek(0, c.reg), c.written);
        EXPECT_EQ(Api().camera_xu_sensor_read(cam_, c.address), c.written);
        EXPECT_EQ(Api().camera_xu_sensor_read(cam_, c.reg), c.written);
    }
    // The finger register through its own exports.
    EXPECT_EQ(Api().camera_xu_set_finger(cam_, 0x2A5), 0);
    EXPECT_EQ(host_.Sim().rvsim_sensor_peek(0, 0xF000), 0xA5);
    EXPECT_EQ(Api().camera_xu_get_finger(cam_), 0xA5);
}

TEST_F(BadInput, RegistryIndexesAndIdsOutsideEveryCamera)
{
    for (const int index : {-1, INT_MIN, 1, INT_MAX})
        EXPECT_EQ(Api().camera_get_by_index(index), nullptr) << index;
    EXPECT_EQ(Api().camera_get_by_vid_pid(0, 0), nullptr);
    EXPECT_EQ(Api().camera_get_by_vid_pid(0xFFFF, 0xFFFF), nullptr);
    // Product and vendor swapped: the filter entry names the product first.
    EXPECT_EQ(Api().camera_get_by_vid_pid(0x000D, Api().camera_get_vid(cam_)), nullptr);
}

TEST_F(BadInput, FiltersAreReadNoFurtherThanTheirCount)
{
    const unsigned short vid = Api().camera_get_vid(cam_);
    for (const unsigned count : {1u, 2u, 5u}) {
        SCOPED_TRACE(count);
        GuardedBuffer filter(4 * count);
        auto *entries = reinterpret_cast<camera_device_filter *>(filter.Data());
        for (unsigned i = 0; i < count; ++i)
            entries[i] = camera_device_filter{static_cast<unsigned short>(0x0F00 + i), vid};
        // The matching entry last: every entry is read, none beyond.
        entries[count - 1] = camera_device_filter{0x000D, vid};
        Api().camera_device_enumerate(entries, count);
        EXPECT_EQ(Api().camera_device_count(), 1);
        EXPECT_EQ(host_.Camera(0), cam_);
        EXPECT_TRUE(filter.Hits().empty()) << Hits(filter);
    }
    // No entry matches: the camera leaves the registry; nothing is read past the count.
    GuardedBuffer filter(4);
    *reinterpret_cast<camera_device_filter *>(filter.Data()) = camera_device_filter{vid, 0x000D};
    Api().camera_device_enumerate(reinterpret_cast<camera_device_filter *>(filter.Data()), 1);
    EXPECT_EQ(Api().camera_device_count(), 0);
    EXPECT_TRUE(filter.Hits().empty()) << Hits(filter);
}

TEST_F(BadInput, TimeOutsAtTheEdges)
{
    // Zero never waits: a frame that is there, or the time-out at once.
    void *buffer = nullptr;
    Sleep(100);
    int result = Api().camera_get_image(cam_, 0, &buffer);
    EXPECT_TRUE(result == 640 * 480 * 2 || result == CAMERA_IMAGE_TIMEOUT) << result;
    if (result > 0)
        Api().camera_put_image(cam_, buffer);
    // The largest finite time-out and the infinite one both end with the next frame.
    for (const unsigned timeout : {0xFFFFFFFEu, 0xFFFFFFFFu}) {
        buffer = nullptr;
        EXPECT_EQ(Api().camera_get_image(cam_, timeout, &buffer), 640 * 480 * 2);
        ASSERT_NE(buffer, nullptr);
        EXPECT_EQ(Api().camera_put_image(cam_, buffer), 0);
    }
    // The 14 entry points never wait, whatever time-out they are given.
    EXPECT_EQ(Api().camera_wait_for_button(cam_, 0xFFFFFFFFu), 0);
}

TEST_F(BadInput, BufferCountsZeroAndHuge)
{
    // No buffer would drop every sample: refused, and the capture in progress goes on.
    EXPECT_EQ(Api().camera_start_capture(cam_, 0), -1);
    ExpectStillStreams();
    const rvtest::ProcessUsage before = rvtest::MeasureProcess();
    // Counts no machine could hold: refused, and nothing of a partial allocation stays.
    for (const unsigned count : {0xFFFFFFFFu, 0x80000000u, 0x7FFFFFFFu, 1000000u}) {
        EXPECT_EQ(Api().camera_start_capture(cam_, count), -1) << count;
    }
    const rvtest::ProcessUsage after = rvtest::MeasureProcess();
    EXPECT_TRUE(rvtest::WithinLimit(before, after, rvtest::DriftLimit{})) << rvtest::DescribeDrift(before, after);
    EXPECT_EQ(Api().camera_start_capture(cam_, 3), 0);
    ExpectStillStreams();
}

// camera_open on an open camera closes and reopens it; the new graph's device streams its
// first format again while the camera keeps the geometry chosen before. Its shorter
// samples were queued and handed out as whole frames whose tail was an earlier frame's.
TEST(BadInputSequence, GeometryLostToAReopenHandsOutNoTornFrame)
{
    SimHost host(OneReader("formats = 320x240x16 640x480x16\nfps = 60"));
    ASSERT_EQ(host.Error(), "");
    const auto &api = host.Api();
    camera *cam = host.Camera(0);
    ASSERT_NE(cam, nullptr);
    ASSERT_EQ(api.camera_open(cam), 0);
    camera_format format = {0, 640, 480, 0, 0};
    ASSERT_EQ(api.camera_set_format(cam, &format), 0);
    ASSERT_EQ(api.camera_open(cam), 0);
    ASSERT_EQ(api.camera_start_capture(cam, 3), 0);
    for (int i = 0; i < 3; ++i) {
        void *buffer = nullptr;
        const int length = api.camera_get_image(cam, 300, &buffer);
        EXPECT_EQ(length, CAMERA_IMAGE_TIMEOUT);
        if (length > 0)
            api.camera_put_image(cam, buffer);
    }
    // Chosen again on the reopened camera, the geometry streams whole frames.
    ASSERT_EQ(api.camera_stop_capture(cam), 0);
    ASSERT_EQ(api.camera_set_format(cam, &format), 0);
    ASSERT_EQ(api.camera_start_capture(cam, 3), 0);
    void *buffer = nullptr;
    ASSERT_EQ(api.camera_get_image(cam, 5000, &buffer), 640 * 480 * 2);
    EXPECT_TRUE(rvtest::IsWholeFrame(buffer, 640 * 480 * 2));
    EXPECT_EQ(api.camera_put_image(cam, buffer), 0);
}

TEST_F(BadInput, GeometriesNoDeviceOffers)
{
    struct Size {
        int width, height;
    };
    const Size sizes[] = {{0, 0}, {-640, 480}, {640, -480}, {INT_MAX, INT_MAX}, {100000, 100000}, {INT_MIN, 2}};
    ASSERT_EQ(Api().camera_stop_capture(cam_), 0);
    for (const Size &s : sizes) {
        SCOPED_TRACE(testing::Message() << s.width << "x" << s.height);
        GuardedBuffer record(sizeof(camera_format));
        auto *format = reinterpret_cast<camera_format *>(record.Data());
        *format = camera_format{0x11111111u, s.width, s.height, 0x22222222, 0x33333333};
        EXPECT_EQ(Api().camera_set_format(cam_, format), -1);
        EXPECT_EQ(format->reserved, 0x11111111u);
        EXPECT_EQ(format->width, s.width);
        EXPECT_EQ(format->height, s.height);
        EXPECT_TRUE(record.Clean()) << Hits(record);
        // What the failed choice left behind must not turn into an absurd allocation or a
        // frame of a size nobody delivers.
        const rvtest::ProcessUsage before = rvtest::MeasureProcess();
        const int started = Api().camera_start_capture(cam_, 3);
        EXPECT_TRUE(started == 0 || started == -1) << started;
        void *buffer = nullptr;
        const int got = Api().camera_get_image(cam_, 300, &buffer);
        // A negative height or width may stand for a bottom-up image of that size; then the
        // frame is the one the device delivers. Anything else gets no frame.
        const bool same_size = std::abs(static_cast<long long>(s.width)) == 640 && std::abs(static_cast<long long>(s.height)) == 480;
        EXPECT_TRUE(got == CAMERA_IMAGE_TIMEOUT || got == -1 || (same_size && got == 640 * 480 * 2)) << got;
        if (got > 0)
            Api().camera_put_image(cam_, buffer);
        EXPECT_EQ(Api().camera_stop_capture(cam_), 0);
        EXPECT_LT(rvtest::MeasureProcess().private_bytes - before.private_bytes, 64 << 20);
    }
    camera_format good = {0, 640, 480, 0, 0};
    ASSERT_EQ(Api().camera_set_format(cam_, &good), 0);
    ASSERT_EQ(Api().camera_start_capture(cam_, 3), 0);
    ExpectStillStreams();
}

TEST_F(BadInput, BuffersTheCameraNeverLent)
{
    // A pointer the camera never handed out, and one given back twice, are refused: taking
    // them in would have the camera write frames into memory it does not own.
    GuardedBuffer foreign(640 * 480 * 2);
    EXPECT_EQ(Api().camera_put_image(cam_, foreign.Data()), -1);
    void *buffer = nullptr;
    ASSERT_EQ(Api().camera_get_image(cam_, 5000, &buffer), 640 * 480 * 2);
    EXPECT_EQ(Api().camera_put_image(cam_, buffer), 0);
    EXPECT_EQ(Api().camera_put_image(cam_, buffer), -1);
    // Let frames flow through every buffer a few times: the foreign one stays untouched, and
    // no buffer is handed to two callers at once.
    std::vector<void *> held;
    for (int i = 0; i < 3; ++i) {
        void *b = nullptr;
        ASSERT_EQ(Api().camera_get_image(cam_, 5000, &b), 640 * 480 * 2);
        for (void *other : held)
            EXPECT_NE(b, other);
        held.push_back(b);
    }
    for (void *b : held)
        EXPECT_EQ(Api().camera_put_image(cam_, b), 0);
    for (int i = 0; i < 10; ++i)
        ExpectStillStreams();
    EXPECT_TRUE(foreign.DataUntouched());
    EXPECT_TRUE(foreign.Clean()) << Hits(foreign);
}

}  // namespace

namespace {

// The guard pages themselves: a touch past either end is recorded, from any thread, and the
// toucher runs on; so a test learns of it instead of dying.
TEST(GuardPages, TouchesBeyondEitherEndAreRecorded)
{
    GuardedBuffer end(10);
    volatile unsigned char *p = end.Data();
    p[9] = 1;
    EXPECT_TRUE(end.Clean());
    std::thread([&] { p[10] = 2; }).join();
    ASSERT_EQ(end.Hits().size(), 1u);
    EXPECT_TRUE(end.Hits()[0].write);
    EXPECT_EQ(end.Hits()[0].address, end.Data() + 10);

    GuardedBuffer start(10, GuardedBuffer::Placement::AgainstStart);
    volatile unsigned char *q = start.Data();
    const unsigned char before = q[-1];
    (void)before;
    ASSERT_EQ(start.Hits().size(), 1u);
    EXPECT_FALSE(start.Hits()[0].write);
    q[10] = 3;   // inside the page, past the caller's bytes: the slack check sees it
    EXPECT_TRUE(start.Hits().size() == 1u);
    EXPECT_FALSE(start.SlackUntouched());
}

}  // namespace
