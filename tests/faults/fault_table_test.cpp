// Every platform step the simulator can make fail, and every way its extension unit can
// answer: the documented result at the step where the fault shows, nothing left held (the
// reader opens again in this process and in another) and nothing leaked when it happens
// again and again.
#include <gtest/gtest.h>

#include <objbase.h>


#include "faults/sim_host.h"
#include "support/process_meter.h"

namespace {

using rvtest::OneReader;
using rvtest::SimHost;

enum class Stage { Enumerate, Open, SetFormat, StartCapture, StopCapture, SensorRead, SensorWrite, FlashRead };

struct FaultRow {
    const char *name;
    std::string faulty;   // the machine with the fault
    Stage stage;          // where the fault shows
    int expected;         // what the library answers there
};

void PrintTo(const FaultRow &row, std::ostream *os) { *os << row.name; }

// Runs the calls up to and including the stage and answers the stage's result; every step
// before it must succeed.
int RunToStage(SimHost &host, const FaultRow &row)
{
    const auto &api = host.Api();
    host.Enumerate();
    if (row.stage == Stage::Enumerate)
        return api.camera_device_count();
    camera *cam = host.Camera(0);
    EXPECT_NE(cam, nullptr);
    const int opened = api.camera_open(cam);
    if (row.stage == Stage::Open)
        return opened;
    EXPECT_EQ(opened, 0);
    switch (row.stage) {
    case Stage::SensorRead:
        return api.camera_xu_sensor_read(cam, 0x0100);
    case Stage::SensorWrite:
        return api.camera_xu_sensor_write(cam, 0x0100, 0x33);
    case Stage::FlashRead: {
        unsigned char bytes[16] = {};
        return api.camera_xu_flash_read(cam, 0x0200, 16, bytes);
    }
    default:
        break;
    }
    camera_format format = {0, 640, 480, 0, 0};
    const int set = api.camera_set_format(cam, &format);
    if (row.stage == Stage::SetFormat)
        return set;
    EXPECT_EQ(set, 0);
    const int started = api.camera_start_capture(cam, 3);
    if (row.stage == Stage::StartCapture)
        return started;
    EXPECT_EQ(started, 0);
    return api.camera_stop_capture(cam);
}

void CloseAll(SimHost &host)
{
    for (int i = 0; i < host.Api().camera_device_count(); ++i)
        host.Api().camera_close(host.Camera(i));
}

class FaultTable : public testing::TestWithParam<FaultRow> {};

TEST_P(FaultTable, DocumentedResultNothingHeldNothingLeaked)
{
    const FaultRow &row = GetParam();
    SimHost host(row.faulty);
    ASSERT_EQ(host.Error(), "");
    EXPECT_EQ(RunToStage(host, row), row.expected) << row.name;
    CloseAll(host);

    // Nothing held: the healthy reader opens again here and in another process.
    ASSERT_TRUE(host.Reconfigure(OneReader()));
    camera *cam = host.Camera(0);
    ASSERT_NE(cam, nullptr);
    EXPECT_EQ(host.Api().camera_open(cam), 0);
    host.Api().camera_close(cam);
    EXPECT_EQ(rvtest::OpenInOtherProcess(OneReader()), 0);

    // Nothing leaked: the same fault over and over leaves the process as it was.
    ASSERT_TRUE(host.Reconfigure(row.faulty));
    RunToStage(host, row);
    CloseAll(host);
    const rvtest::ProcessUsage before = rvtest::MeasureProcess();
    for (int i = 0; i < 6; ++i) {
        ASSERT_TRUE(host.Reconfigure(row.faulty));
        RunToStage(host, row);
        CloseAll(host);
    }
    const rvtest::ProcessUsage after = rvtest::MeasureProcess();
    EXPECT_TRUE(rvtest::WithinLimit(before, after, rvtest::DriftLimit{}))
        << row.name << ": " << rvtest::DescribeDrift(before, after);
}

const FaultRow kRows[] = {
    // Platform steps that fail.
    {"FilterGraph", OneReader("", "fail = FilterGraph"), Stage::Open, -1},
    {"CaptureGraphBuilder2", OneReader("", "fail = CaptureGraphBuilder2"), Stage::Open, -1},
    {"SampleGrabber", OneReader("", "fail = SampleGrabber"), Stage::Open, -1},
    {"NullRenderer", OneReader("", "fail = NullRenderer"), Stage::Open, -1},
    {"SystemDeviceEnum", OneReader("", "fail = SystemDeviceEnum"), Stage::Open, -1},
    {"AddFilter", OneReader("", "fail = AddFilter"), Stage::Open, -1},
    {"RenderStream", OneReader("", "fail = RenderStream"), Stage::Open, -1},
    {"SetFormat", OneReader("", "fail = SetFormat"), Stage::SetFormat, -1},
    {"SetCallback", OneReader("", "fail = SetCallback"), Stage::StartCapture, -1},
    {"Run", OneReader("", "fail = Run"), Stage::StartCapture, -1},
    {"Stop", OneReader("", "fail = Stop"), Stage::StopCapture, -1},
    {"SeveralAtOnce", OneReader("", "fail = Run, Stop, SetFormat"), Stage::SetFormat, -1},
    // The device installer and the devices it reports.
    {"DeviceSetUnavailable", OneReader("", "device_set = unavailable"), Stage::Enumerate, 0},
    {"Stopped", OneReader("state = stopped"), Stage::Enumerate, 0},
    {"Disabled", OneReader("state = disabled"), Stage::Enumerate, 0},
    {"StatusUnknown", OneReader("state = unknown"), Stage::Enumerate, 0},
    {"NoParent", OneReader("parent = no"), Stage::Enumerate, 0},
    {"NoInterfaceDetail", OneReader("interface = no"), Stage::Enumerate, 0},
    {"NotADirectShowDevice", OneReader("directshow = no"), Stage::Open, -1},
    {"NoExtensionUnitNode", OneReader("xu_node = none"), Stage::Open, -1},
    // How the extension unit answers.
    {"XuImmediate", OneReader("xu = immediate\nsensor.0100 = 5a"), Stage::SensorRead, 0x5A},
    {"XuPending", OneReader("xu = pending\nsensor.0100 = 80"), Stage::SensorRead, 0x80},
    // Slow, with room to spare under the 500 ms each transfer is given: the margin is the
    // scheduling of a loaded machine, not the behaviour.
    {"XuSlowButInTime", OneReader("xu = pending\nxu_latency_ms = 200\nsensor.0100 = 07"), Stage::SensorRead, 7},
    {"XuTooSlow", OneReader("xu = pending\nxu_latency_ms = 1500"), Stage::SensorRead, -1},
    {"XuHangRead", OneReader("xu = hang"), Stage::SensorRead, -1},
    {"XuHangWrite", OneReader("xu = hang"), Stage::SensorWrite, -1},
    {"XuHangFlash", OneReader("xu = hang"), Stage::FlashRead, -1},
    {"XuFailRead", OneReader("xu = fail:31"), Stage::SensorRead, -1},
    {"XuFailWrite", OneReader("xu = fail:31"), Stage::SensorWrite, -1},
    {"XuFailFlash", OneReader("xu = fail:1167"), Stage::FlashRead, -1},
    // A hostile extension unit.
    {"XuShortReplyRead", OneReader("xu = immediate\nxu_reply = short\nsensor.0100 = 5a"), Stage::SensorRead, -1},
    {"XuShortReplyPending", OneReader("xu = pending\nxu_reply = short"), Stage::SensorRead, -1},
    {"XuShortReplyFlash", OneReader("xu = immediate\nxu_reply = short"), Stage::FlashRead, -1},
    {"XuShortReplyWrite", OneReader("xu = immediate\nxu_reply = short"), Stage::SensorWrite, 0},
    {"XuLongReply", OneReader("xu = pending\nxu_reply = long\nsensor.0100 = 5a"), Stage::SensorRead, 0x5A},
    {"XuLateAfterCancel", OneReader("xu = pending\nxu_latency_ms = 700\nxu_cancel = late"), Stage::SensorRead, -1},
    {"XuHangIgnoresCancel", OneReader("xu = hang\nxu_cancel = late"), Stage::FlashRead, -1},
    {"XuFailsEverySecond", OneReader("xu = immediate\nxu_fail_every = 2\nsensor.0100 = 5a"), Stage::SensorRead, -1},
    {"XuFailsEveryThird", OneReader("xu = immediate\nxu_fail_every = 3\nsensor.0100 = 5a"), Stage::SensorRead, 0x5A},
};

INSTANTIATE_TEST_SUITE_P(Faults, FaultTable, testing::ValuesIn(kRows),
                         [](const testing::TestParamInfo<FaultRow> &info) { return std::string(info.param.name); });

// After one request has run out of time, the unit is not asked again until the camera is
// opened afresh; then it is.
TEST(ExtensionUnitFaults, TimedOutUnitIsLeftAloneUntilReopened)
{
    SimHost host(OneReader("xu = hang"));
    ASSERT_EQ(host.Error(), "");
    const auto &api = host.Api();
    camera *cam = host.Camera(0);
    ASSERT_NE(cam, nullptr);
    ASSERT_EQ(api.camera_open(cam), 0);
    const int asked = host.Sim().rvsim_xu_request_count(0);
    EXPECT_EQ(api.camera_xu_sensor_read(cam, 0x10), -1);
    const int after_first = host.Sim().rvsim_xu_request_count(0);
    EXPECT_GT(after_first, asked);
    unsigned char bytes[8];
    EXPECT_EQ(api.camera_xu_sensor_write(cam, 0x10, 1), -1);
    EXPECT_EQ(api.camera_xu_flash_read(cam, 0, 8, bytes), -1);
    EXPECT_EQ(api.camera_xu_get_finger(cam), -1);
    EXPECT_EQ(host.Sim().rvsim_xu_request_count(0), after_first);

    api.camera_close(cam);
    ASSERT_EQ(api.camera_open(cam), 0);
    EXPECT_EQ(api.camera_xu_sensor_read(cam, 0x10), -1);
    EXPECT_GT(host.Sim().rvsim_xu_request_count(0), after_first);
}

// Without a COM apartment the filter graph cannot be made: -1, and the reader is not left
// marked in use. The host here has a multithreaded apartment, which every thread of it may
// join implicitly, so the thread without one is the main thread of another process.
TEST(OpenFaults, ThreadWithoutComApartment)
{
    SimHost host(OneReader());
    ASSERT_EQ(host.Error(), "");
    camera *cam = host.Camera(0);
    ASSERT_NE(cam, nullptr);
    EXPECT_EQ(rvtest::OpenInOtherProcess(OneReader(), 0, false), -1);
    EXPECT_EQ(host.Api().camera_open(cam), 0);
    host.Api().camera_close(cam);
    EXPECT_EQ(rvtest::OpenInOtherProcess(OneReader()), 0);
}

// The in-use mark works across processes in both directions, which is what makes the
// "opens in another process" checks of these tables mean something.
TEST(OpenFaults, ReaderOpenHereIsInUseElsewhereUntilClosed)
{
    SimHost host(OneReader());
    ASSERT_EQ(host.Error(), "");
    camera *cam = host.Camera(0);
    ASSERT_NE(cam, nullptr);
    ASSERT_EQ(host.Api().camera_open(cam), 0);
    EXPECT_EQ(rvtest::OpenInOtherProcess(OneReader()), -3);
    host.Api().camera_close(cam);
    EXPECT_EQ(rvtest::OpenInOtherProcess(OneReader()), 0);
}

}  // namespace
