#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cstring>
#include <thread>

#include "api/globals.h"
#include "api/public_result.h"
#include "fake_owner.h"
#include "rvuvc.h"
#include "xu_fixture.h"
#include "xu/xu_device.h"

using namespace xutest;
using rvsim::XuBehaviour;
using Block = std::array<std::uint8_t, 11>;

namespace {

std::uint8_t DefaultFlash(unsigned address) { return static_cast<std::uint8_t>((address * 37 + 11) & 0xFF); }

}  // namespace

TEST(XuOperations, SensorReadAndWrite)
{
    auto description = Unit(XuBehaviour::Pending);
    description.sensor[0x0010] = 0x80;
    description.sensor[0x0080] = 0x07;
    XuChannelUnit unit(description);
    ASSERT_EQ(unit.start_result, 0);

    EXPECT_EQ(unit.XuSensorRead(0x0010), 128);  // never negative
    EXPECT_EQ(unit.XuSensorWrite(0x0020, 0x1FF), 0);
    EXPECT_EQ(rvsim_sensor_peek(0, 0x0020), 0xFF);
    EXPECT_EQ(unit.XuSensorWrite(0x0021, -1), 0);
    EXPECT_EQ(rvsim_sensor_peek(0, 0x0021), 0xFF);
    // Only the low 16 bits of a register number reach the device.
    EXPECT_EQ(unit.XuSensorRead(0x7FFF0080), 0x07);
    EXPECT_EQ(unit.XuSensorWrite(static_cast<int>(0xABCD0030), 0x42), 0);
    EXPECT_EQ(rvsim_sensor_peek(0, 0x0030), 0x42);

    const auto r = unit.Requests();
    ASSERT_EQ(r.size(), 7u);
    // read: SET with the command, then GET into the same block
    EXPECT_EQ(r[0].flags, 0x10000002u);
    EXPECT_EQ(r[0].block, (Block{0x01, 0x00, 0x10, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(r[1].flags, 0x10000001u);
    EXPECT_EQ(r[1].block, r[0].block);  // a SET leaves the block as it was
    // writes: one SET each, value in byte 3
    EXPECT_EQ(r[2].block, (Block{0x81, 0x00, 0x20, 0xFF, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(r[3].block, (Block{0x81, 0x00, 0x21, 0xFF, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(r[4].block, (Block{0x01, 0x00, 0x80, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(r[6].block, (Block{0x81, 0x00, 0x30, 0x42, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(r[6].flags, 0x10000002u);
    for (const auto &request : r)
        EXPECT_EQ(request.id, 7u);
}

TEST(XuOperations, FlashReadInChunks)
{
    auto description = Unit(XuBehaviour::Pending);
    description.flash[0x0110] = {0x00};  // the last chunk's first byte, and so the result
    XuChannelUnit unit(description);
    std::uint8_t destination[32];
    std::memset(destination, 0xEE, sizeof destination);

    EXPECT_EQ(unit.XuFlashRead(0x0100, 20, destination), 0);

    for (unsigned i = 0; i < 20; ++i)
        EXPECT_EQ(destination[i], i == 0x10 ? 0x00 : DefaultFlash(0x0100 + i)) << i;
    for (unsigned i = 20; i < sizeof destination; ++i)
        EXPECT_EQ(destination[i], 0xEE) << i;

    const auto r = unit.Requests();
    ASSERT_EQ(r.size(), 6u);
    const std::uint8_t lows[] = {0x00, 0x08, 0x10};
    for (int chunk = 0; chunk < 3; ++chunk) {
        const auto &set = r[static_cast<std::size_t>(2 * chunk)];
        EXPECT_EQ(set.id, 3u);
        EXPECT_EQ(set.flags, 0x10000002u);
        EXPECT_EQ(set.block, (Block{0x08, 0x01, lows[chunk], 0, 0, 0, 0, 0, 0, 0, 0}));
        EXPECT_EQ(r[static_cast<std::size_t>(2 * chunk + 1)].flags, 0x10000001u);
    }
}

TEST(XuOperations, FlashAddressesWrapAtSixteenBits)
{
    XuChannelUnit unit(Unit(XuBehaviour::Immediate));
    std::uint8_t destination[16];
    EXPECT_EQ(unit.XuFlashRead(0x1FFF8, 16, destination), DefaultFlash(0x0000));
    for (unsigned i = 0; i < 16; ++i)
        EXPECT_EQ(destination[i], DefaultFlash((0xFFF8 + i) & 0xFFFF)) << i;
}

TEST(XuOperations, FlashReadStopsAtTheFirstFailingChunk)
{
    XuChannelUnit unit(Unit(XuBehaviour::Pending, 100));
    std::uint8_t destination[24];
    std::memset(destination, 0xEE, sizeof destination);
    // The reader goes away while the second chunk's command is on its way.
    std::thread unplug([&] {
        if (Eventually([&] { return unit.Requests().size() >= 3; }))
            unit.reader->SetPlugged(false);
    });
    EXPECT_EQ(unit.XuFlashRead(0x0200, 24, destination), -1);
    unplug.join();
    for (unsigned i = 0; i < 8; ++i)
        EXPECT_EQ(destination[i], DefaultFlash(0x0200 + i)) << i;
    for (unsigned i = 8; i < sizeof destination; ++i)
        EXPECT_EQ(destination[i], 0xEE) << i;
    EXPECT_EQ(unit.Requests().size(), 3u);  // no third chunk
}

TEST(XuOperations, RefusedWithoutQueueing)
{
    XuCamera unit(Unit(XuBehaviour::Immediate));
    ASSERT_EQ(unit.open_result, S_OK);
    camera &cam = *unit.cam;
    std::uint8_t destination[8];
    for (int length : {0, -1, -8, -9, INT_MIN})
        EXPECT_EQ(rv::Answers(cam).XuFlashRead(0, length, destination), -1) << length;
    EXPECT_EQ(rv::Answers(cam).XuFlashRead(0, 8, nullptr), -1);
    EXPECT_EQ(rv::Answers(cam).XuFlashRead(0, INT_MAX, nullptr), -1);
    EXPECT_TRUE(unit.Requests().empty());

    // A closed camera refuses on its own: its channel, whose worker Close stopped, would
    // answer "no worker" instead.
    cam.Close();
    EXPECT_EQ(rv::Answers(cam).XuSensorRead(1), -1);
    EXPECT_EQ(rv::Answers(cam).XuSensorWrite(1, 1), -1);
    EXPECT_EQ(rv::Answers(cam).XuFlashRead(0, 8, destination), -1);
    EXPECT_TRUE(unit.Requests().empty());
}

TEST(XuOperations, NoWorkerIsReportedAtOnce)
{
    XuChannelUnit unit(Unit(XuBehaviour::Immediate), false);
    std::uint8_t destination[8];
    EXPECT_EQ(unit.XuSensorRead(1), static_cast<int>(0x80004005));
    EXPECT_EQ(unit.XuSensorWrite(1, 2), static_cast<int>(0x80004005));
    EXPECT_EQ(unit.XuFlashRead(0, 8, destination), static_cast<int>(0x80004005));
}

TEST(XuOperations, HangingUnitFailsThenFailsFast)
{
    XuChannelUnit unit(Unit(XuBehaviour::Hang));
    const ULONGLONG before = Now();
    EXPECT_EQ(unit.XuSensorRead(1), -1);  // the SET ran out of time
    EXPECT_GE(Now() - before, 490u);
    EXPECT_LT(Now() - before, 2000u);
    EXPECT_EQ(unit.Requests().size(), 1u);
    EXPECT_EQ(unit.XuSensorWrite(1, 1), -1);
    std::uint8_t destination[8];
    EXPECT_EQ(unit.XuFlashRead(0, 8, destination), -1);
    EXPECT_EQ(unit.Requests().size(), 1u);  // the unit is marked: nothing more reaches it
}

// The system's code of a failed transfer reaches the channel's caller, its 500 ms time-out
// included, apart from the worker's own "no result in time"; the exports answer -1 for
// all of them. A failure writes 0.
TEST(XuOperations, TheDevicesFailureCodeReachesTheCaller)
{
    struct Case {
        const char *name;
        rvsim::ReaderDescription unit;
        HRESULT code;
        bool every_operation;  // a time-out marks the unit: only the first reaches it
    };
    const Case cases[] = {
        {"fail:31", Unit(XuBehaviour::Fail, 1, 31), static_cast<HRESULT>(0x8007001F), true},
        {"fail:1168", Unit(XuBehaviour::Fail, 1, 1168), static_cast<HRESULT>(0x80070490), true},
        {"hang", Unit(XuBehaviour::Hang), HRESULT_FROM_WIN32(WAIT_TIMEOUT), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        XuChannelUnit unit(c.unit);
        ASSERT_EQ(unit.start_result, 0);
        int value = -2;
        const HRESULT read = unit.channel.SensorRead(1, &value);
        EXPECT_EQ(read, c.code);
        EXPECT_NE(read, rv::kXuNoResultInTime);
        EXPECT_EQ(value, 0);
        EXPECT_EQ(rv::PublicXuValue(read, value), CAMERA_FAILED);
        if (!c.every_operation)
            continue;
        int result = -2;
        EXPECT_EQ(unit.channel.SensorWrite(1, 2, &result), c.code);
        EXPECT_EQ(result, 0);
        std::uint8_t destination[8];
        std::memset(destination, 0xEE, sizeof destination);
        result = -2;
        EXPECT_EQ(unit.channel.FlashRead(0, 8, destination, &result), c.code);
        EXPECT_EQ(result, 0);
        for (std::uint8_t byte : destination)
            EXPECT_EQ(byte, 0xEE);
    }
}

TEST(XuOperations, FingerExportsGoThroughTheSensorExports)
{
    XuCamera unit(Unit(XuBehaviour::Pending));
    ASSERT_EQ(unit.open_result, S_OK);
    ASSERT_GT(rv::g_cameraMap.Add(unit.cam), 0);
    camera *handle = unit.cam;

    EXPECT_EQ(camera_xu_set_finger(handle, 0x101), 0);
    EXPECT_EQ(rvsim_sensor_peek(0, 0xF000), 0x01);
    EXPECT_EQ(camera_xu_get_finger(handle), 1);
    EXPECT_EQ(camera_xu_sensor_read(handle, 0xF000), 1);
    EXPECT_EQ(camera_xu_sensor_write(handle, 0xF000, 0), 0);
    EXPECT_EQ(camera_xu_get_finger(handle), 0);
    std::uint8_t destination[4];
    EXPECT_EQ(camera_xu_flash_read(handle, 0x40, 4, destination), DefaultFlash(0x40));

    auto *unknown = reinterpret_cast<camera *>(destination);
    EXPECT_EQ(camera_xu_get_finger(unknown), -1);
    EXPECT_EQ(camera_xu_set_finger(unknown, 1), -1);
    EXPECT_EQ(camera_xu_flash_read(unknown, 0, 4, destination), -1);
    rv::g_cameraMap.Clear();
}

// A stop while the channel lock is held elsewhere: a request the worker has already taken
// and that waits for the lock must give way rather than keep the worker from ending.
TEST(XuOperations, StopWhileTheChannelLockIsHeldWithARequestTaken)
{
    XuChannelUnit unit(Unit(XuBehaviour::Pending));
    std::atomic<HRESULT> taken{S_OK}, queued{S_OK};
    unit.channel.LockForTesting();
    std::thread first([&] {
        int value = 0;
        taken = unit.channel.SensorRead(1, &value);
    });
    ASSERT_TRUE(Eventually([&] { return unit.channel.QueuedForTesting() == 0 && taken == 0; }));
    Sleep(50);
    std::thread second([&] {
        int value = 0;
        queued = unit.channel.SensorRead(2, &value);
    });
    // The second request stays queued only once the worker has taken the first and waits
    // for the lock.
    ASSERT_TRUE(Eventually([&] { return unit.channel.QueuedForTesting() == 1; }));
    const ULONGLONG before = Now();
    unit.channel.Stop();
    const ULONGLONG stopping = Now() - before;
    unit.channel.UnlockForTesting();
    first.join();
    second.join();

    EXPECT_LT(stopping, 2000u);  // ended, not terminated
    EXPECT_FALSE(unit.channel.WorkerTerminated());
    EXPECT_EQ(taken, rv::kXuRequestFailed);
    EXPECT_EQ(queued, rv::kXuNoResultInTime);
    EXPECT_EQ(unit.XuSensorRead(1), CAMERA_XU_NO_WORKER);  // the worker has ended
    EXPECT_TRUE(unit.Requests().empty());
    // The channel serves again once it is started again.
    ASSERT_EQ(unit.channel.Start(), 0);
    EXPECT_EQ(unit.XuSensorWrite(2, 9), 0);
    EXPECT_EQ(rvsim_sensor_peek(0, 2), 9);
}

// A slow unit keeps one request past its caller's wait: its late result must not become
// the answer of the caller's next request, nor its late bytes land in the caller's buffer.
TEST(XuOperations, LateResultsOfASlowUnitStayWithTheirRequest)
{
    // Each read takes two completions of 150 ms; eight reads queued ahead keep the worker
    // busy for the caller's whole 2000 ms. Each completion stays well inside the 500 ms a
    // transfer is given, however loaded the machine.
    auto description = Unit(XuBehaviour::Pending, 150);
    description.sensor[3] = 33;
    XuChannelUnit unit(description);
    for (int i = 0; i < 8; ++i)
        ASSERT_EQ(unit.channel.QueueUnawaitedForTesting(rv::io_thread_data{rv::XuOperation::SensorRead, 1, -1, nullptr, 0}), 0);

    // One flash chunk.
    std::uint8_t abandoned[8];
    std::memset(abandoned, 0xEE, sizeof abandoned);
    int chunk_result = -2;
    EXPECT_EQ(unit.channel.FlashRead(0x0300, 8, abandoned, &chunk_result), rv::kXuNoResultInTime);
    EXPECT_EQ(chunk_result, 0);  // a failure writes 0
    // Performed while this read waits; its result is never delivered to this thread.
    EXPECT_EQ(unit.XuSensorRead(3), 33);

    for (std::uint8_t byte : abandoned)
        EXPECT_EQ(byte, 0xEE);
    const auto requests = unit.Requests();
    ASSERT_EQ(requests.size(), 20u);
    EXPECT_EQ(requests[16].block[0], 0x08);  // the abandoned chunk was still performed
}

// The simulated unit keeps only its most recent requests: a long soak must not grow it
// without bound, and what a test reads is the latest ones, oldest first.
TEST(XuOperations, SimulatedUnitKeepsOnlyItsRecentRequests)
{
    XuChannelUnit unit(Unit(XuBehaviour::Immediate));
    ASSERT_EQ(unit.start_result, 0);
    const int writes = static_cast<int>(rvsim::XuDevice::kRequestsKept) * 3;
    for (int i = 0; i < writes; ++i)
        ASSERT_EQ(unit.XuSensorWrite(i & 0xFFFF, i & 0xFF), 0);
    const auto r = unit.Requests();
    ASSERT_LE(r.size(), rvsim::XuDevice::kRequestsKept);
    ASSERT_FALSE(r.empty());
    EXPECT_EQ(r.back().block[2], static_cast<std::uint8_t>((writes - 1) & 0xFF));
    for (std::size_t i = 1; i < r.size(); ++i)
        EXPECT_EQ(static_cast<std::uint8_t>(r[i - 1].block[2] + 1), r[i].block[2]);
}

// Closing while another thread polls a slow unit: the request in flight ends first, within
// the stop's limit, and the worker ends by itself, never by force. The poller is told at
// once that the channel is gone.
TEST(XuOperations, StopWithARequestInFlightEndsTheWorkerWithoutForce)
{
    XuChannelUnit unit(Unit(XuBehaviour::Pending, 400));
    std::atomic<bool> stop{false};
    std::atomic<int> answered{0};
    std::thread poller([&] {
        while (!stop) {
            unit.XuSensorRead(rv::XuFingerRegister);
            ++answered;
        }
    });
    ASSERT_TRUE(Eventually([&] { return !unit.Requests().empty(); }));
    const ULONGLONG before = Now();
    unit.channel.Stop();
    const ULONGLONG stopping = Now() - before;
    stop = true;
    poller.join();
    EXPECT_FALSE(unit.channel.WorkerTerminated());
    EXPECT_EQ(unit.XuSensorRead(rv::XuFingerRegister), CAMERA_XU_NO_WORKER);  // the worker has ended
    EXPECT_LT(stopping, 2000u);  // the stop's own limit; one transfer takes 400 ms
}
