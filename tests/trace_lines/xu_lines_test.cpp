// The extension unit as the trace records it: the requests on the host's thread, their
// performance on the worker's, a unit that never answers and a wait that runs out.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <thread>

#include "camera/camera.h"
#include "common/unique_handle.h"
#include "trace_lines/lines_fixture.h"

namespace lines {
namespace {

using TraceLines = TraceLinesTest;

// One pass through the transport, opening and closing, for the worker's expected lines: a sensor
// write makes one pass, a sensor read two.
const std::string kTransport[] = {Opens(text::xu::kTransport), Closes(text::xu::kTransport)};

TEST_F(TraceLines, SensorReadAndWriteGoThroughTheWorker)
{
    UseReaders({"xu = immediate"});
    camera *cam = Camera();
    ASSERT_EQ(camera_open(cam), 0);
    // Started after the open, so the worker's start line is not in the file; the worker is found
    // below by the scope of its first write instead.
    StartTrace(10);
    EXPECT_EQ(camera_xu_sensor_write(cam, 0x12, 7), 0);
    EXPECT_EQ(camera_xu_get_finger(cam), 0);

    EXPECT_TRUE(InOrder(HostLines(),
        {Opens(text::exports::kXuSensorWrite), Opens(text::xu::kSensorWrite), Opens(text::xu::kFireEventAndWait),
            Closes(text::xu::kFireEventAndWait), Closes(text::xu::kSensorWrite), Closes(text::exports::kXuSensorWrite),
            // The finger export goes through the sensor export, so the scopes nest.
            Opens(text::exports::kXuGetFinger), Opens(text::exports::kXuSensorRead), Opens(text::xu::kSensorRead),
            Told(text::xu::kQueueRead), Opens(text::xu::kFireEventAndWait), Closes(text::xu::kFireEventAndWait),
            Closes(text::xu::kSensorRead), Closes(text::exports::kXuSensorRead), Closes(text::exports::kXuGetFinger)}));
    EXPECT_EQ(CountOf(HostLines(), Told(text::xu::kQueueRead)), 1); // not for the write
    EXPECT_TRUE(NoneOf(HostLines(), {Opens(text::xu::kTransport), "E:*"}));

    const std::uint32_t worker = ThreadOf(Opens(text::xu::kSensorWriteOnWorker));
    ASSERT_NE(worker, 0u);
    EXPECT_NE(worker, GetCurrentThreadId());
    // Compared as a whole, not with InOrder, so an extra transport pass or any other line on the
    // worker's thread fails the test too.
    EXPECT_EQ(LinesOf(worker),
        (Lines {Opens(text::xu::kSensorWriteOnWorker), kTransport[0], kTransport[1],
            Closes(text::xu::kSensorWriteOnWorker), Opens(text::xu::kSensorReadOnWorker), kTransport[0], kTransport[1],
            kTransport[0], kTransport[1], Closes(text::xu::kSensorReadOnWorker)}));
}

TEST_F(TraceLines, FlashReadQueuesOnceAndReportsLengthBufferAndResult)
{
    UseReaders({""});
    camera *cam = Camera();
    StartTrace(10);  // from the open on, so the worker's start names its thread
    ASSERT_EQ(camera_open(cam), 0);
    std::uint8_t bytes[20] = {};
    const int address = 0x100;
    // The last chunk starts at 0x100 + 16 = 272, and 272 * 37 + 11 = 10075, whose low byte is 91;
    // that is the result expected below and in the summary line.
    const int result = camera_xu_flash_read(cam, address, static_cast<int>(sizeof bytes), bytes);
    // The last chunk's result: the first byte it read, at address + 16.
    EXPECT_EQ(result, ((address + 16) * 37 + 11) & 0xFF);

    // The buffer by its identifier: never by its address.
    const std::string summary
        = Told(text::exports::kFlashReadSummary, {"20", Hex(rv::TraceIdOf(bytes)), std::to_string(result)});
    // Hex takes 32 bits, so the low half of the address is searched for; a full 64-bit address in
    // lowercase hex would contain these digits too.
    const auto low = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(bytes));
    EXPECT_TRUE(NoneOf(HostLines(), {"*" + Hex(low) + "*"}));
    const Lines host = HostLines();
    EXPECT_TRUE(InOrder(host,
        {Opens(text::exports::kXuFlashRead), Opens(text::xu::kFlashRead), Told(text::xu::kQueueFlashRead),
            Opens(text::xu::kFireEventAndWait), Closes(text::xu::kFireEventAndWait), Opens(text::xu::kFireEventAndWait),
            Closes(text::xu::kFireEventAndWait), Opens(text::xu::kFireEventAndWait),
            Closes(text::xu::kFireEventAndWait), Closes(text::xu::kFlashRead), summary,
            Closes(text::exports::kXuFlashRead)}));
    EXPECT_EQ(CountOf(host, Told(text::xu::kQueueFlashRead)), 1);
    // The 20 bytes take three rounds, the last from offset 16, so there are three waits here and
    // three sensor reads on the worker, while the queue line is written once for the whole read.
    EXPECT_EQ(CountOf(host, Opens(text::xu::kFireEventAndWait)), 3);
    const std::uint32_t worker = WorkerThread();
    ASSERT_NE(worker, 0u);
    EXPECT_EQ(CountOf(LinesOf(worker), Opens(text::xu::kSensorReadOnWorker)), 3);
}

// Level-10 scopes and their lines appear only from Verbosity 10 on; the worker's loop
// and the flash read are level 0, and error lines are written at any level.
struct UnitCase {
    const char *name;
    const char *reader;
    int verbosity;
    // Patterns for InOrder, so other lines may stand between them and an empty list checks
    // nothing.
    Lines host;     // in order
    Lines worker;   // in order
    Lines absent;   // on either thread
};

void PrintTo(const UnitCase &c, std::ostream *out) { *out << c.name; }

class UnitLines : public TraceLinesTest, public ::testing::WithParamInterface<UnitCase> {};

TEST_P(UnitLines, SensorReadRecordsWhatTheUnitDid)
{
    UseReaders({GetParam().reader});
    camera *cam = Camera();
    StartTrace(GetParam().verbosity);  // from the open on, so the worker's start names its thread
    ASSERT_EQ(camera_open(cam), 0);
    // The return value is not checked, because the cases include units that hang or fail; what
    // they compare is the recorded lines alone.
    camera_xu_sensor_read(cam, 3);
    // Closing stops the worker before the file is read, and at verbosity 0 the scope of this close
    // is what the answering case looks for on the host's thread.
    camera_close(cam);

    const std::uint32_t worker = WorkerThread();
    ASSERT_NE(worker, 0u);
    EXPECT_TRUE(InOrder(HostLines(), GetParam().host));
    EXPECT_TRUE(InOrder(LinesOf(worker), GetParam().worker));
    EXPECT_TRUE(NoneOf(HostLines(), GetParam().absent));
    EXPECT_TRUE(NoneOf(LinesOf(worker), GetParam().absent));
}

// 0x80070102 is the HRESULT form of WAIT_TIMEOUT (258), printed in signed decimal as -2147024638.
// The error line has no level, so both hanging cases expect it.
const std::string kTransportTimedOut = Erred(kTimedOut, text::xu::kTransport);

// Each kind of unit shows a different trail. A hanging one is given up by the transport itself on
// the worker, so the host's wait still ends normally and no abandoned request may appear. A
// failing one reports its Win32 error twice: 31 appears as hex 1f in the message and as
// 0x8007001F, or -2147024865, in the error line. At verbosity 0 the scopes vanish, so those cases
// mostly state what must be absent.
INSTANTIATE_TEST_SUITE_P(Cases, UnitLines,
    ::testing::Values(
        UnitCase {"AnsweringAtVerbosity0", "", 0, {Opens(text::exports::kClose), Closes(text::exports::kClose)}, {},
            {Opens(text::exports::kXuSensorRead), Opens(text::xu::kSensorRead), Told(text::xu::kQueueRead),
                Opens(text::xu::kFireEventAndWait), Opens(text::xu::kSensorReadOnWorker), Opens(text::xu::kTransport),
                "E:*"}},
        UnitCase {"AnsweringAtVerbosity10", "", 10,
            {Opens(text::exports::kXuSensorRead), Opens(text::xu::kSensorRead), Told(text::xu::kQueueRead),
                Opens(text::xu::kFireEventAndWait), Closes(text::xu::kFireEventAndWait), Closes(text::xu::kSensorRead),
                Closes(text::exports::kXuSensorRead)},
            {Opens(text::xu::kSensorReadOnWorker), Opens(text::xu::kTransport), Closes(text::xu::kTransport),
                Opens(text::xu::kTransport), Closes(text::xu::kTransport), Closes(text::xu::kSensorReadOnWorker)},
            {"E:*", Told(text::xu::kTimeout)}},
        UnitCase {"HangingAtVerbosity10", "xu = hang", 10,
            {Opens(text::exports::kXuSensorRead), Opens(text::xu::kSensorRead), Told(text::xu::kQueueRead),
                Opens(text::xu::kFireEventAndWait), Closes(text::xu::kFireEventAndWait), Closes(text::xu::kSensorRead),
                Closes(text::exports::kXuSensorRead)},
            {Opens(text::xu::kSensorReadOnWorker), Opens(text::xu::kTransport), Told(text::xu::kTimeout),
                kTransportTimedOut, Closes(text::xu::kTransport), Closes(text::xu::kSensorReadOnWorker)},
            {Erred("*", text::xu::kAbandoned)}},
        UnitCase {"FailingAtVerbosity10", "xu = fail:31", 10,
            {Opens(text::xu::kSensorRead), Closes(text::xu::kSensorRead)},
            {Opens(text::xu::kSensorReadOnWorker), Opens(text::xu::kTransport),
                Told(text::xu::kDeviceIoControlFailed, {"1f"}),
                Erred(static_cast<int>(0x8007001F), text::xu::kTransport), Closes(text::xu::kTransport),
                Closes(text::xu::kSensorReadOnWorker)},
            {Told(text::xu::kTimeout), Erred("*", text::xu::kAbandoned)}},
        UnitCase {"HangingAtVerbosity0", "xu = hang", 0, {}, {kTransportTimedOut},
            {Opens(text::xu::kSensorReadOnWorker), Opens(text::xu::kTransport), Told(text::xu::kTimeout),
                Opens(text::exports::kXuSensorRead)}}),
    [](const auto& info) { return std::string(info.param.name); });

// While the worker cannot take the request (here: it waits for the camera lock, which the
// host's thread holds), the caller's wait runs out after 2000 ms.
class WaitLines : public TraceLinesTest, public ::testing::WithParamInterface<int> {};

// Holds a channel's lock on a thread of its own for its lifetime.
class ChannelHolder {
public:
    explicit ChannelHolder(rv::CXuChannel &channel)
        : thread_([this, &channel] {
              // The same thread takes the lock and gives it back; held_ is set only once the lock
              // is taken.
              channel.LockForTesting();
              SetEvent(held_.Get());
              WaitForSingleObject(release_.Get(), INFINITE);
              channel.UnlockForTesting();
          })
    {
        // The constructor returns only when the lock is held; otherwise the worker could serve the
        // test's request before the holder got in.
        WaitForSingleObject(held_.Get(), INFINITE);
    }
    ~ChannelHolder()
    {
        // The release must come before the join, since the thread waits for it without a limit and
        // the join would never return.
        SetEvent(release_.Get());
        thread_.join();
    }

private:
    // Both events are declared before thread_, because members are built in that order and the
    // thread uses them as soon as it starts. They are manual-reset, so a signal given before the
    // other side waits is not lost.
    rv::CUniqueHandle held_{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    rv::CUniqueHandle release_{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    std::thread thread_;
};

TEST_P(WaitLines, WaitThatRunsOutMarksTheAbandonedRequest)
{
    UseReaders({""});
    camera *cam = Camera();
    ASSERT_EQ(camera_open(cam), 0);
    StartTrace(GetParam());
    {
        // Another thread holds the channel, so the worker cannot serve in time.
        ChannelHolder holder(cam->ChannelForTesting());
        // The caller gets the same HRESULT that the abandoned line prints, after its own wait has
        // run out; the worker never reports a result to it.
        EXPECT_EQ(camera_xu_sensor_read(cam, 3), kTimedOut);
    }
    // The holder's scope has ended, so the channel's lock is free again by the time the close
    // stops the worker.
    camera_close(cam);

    const std::string abandoned = Erred(kTimedOut, text::xu::kAbandoned);
    const Lines host = HostLines();
    EXPECT_EQ(CountOf(host, abandoned), 1);
    // At level 10 the cancelling and the error line nest inside the wait's scope. At level 0 that
    // scope is not written, but the cancelling still is, so the order is pinned by the close that
    // follows.
    if (GetParam() >= 10) {
        EXPECT_TRUE(InOrder(host,
            {Opens(text::exports::kXuSensorRead), Opens(text::xu::kSensorRead), Told(text::xu::kQueueRead),
                Opens(text::xu::kFireEventAndWait), Opens(text::xu::kCancelPending), Closes(text::xu::kCancelPending),
                abandoned, Closes(text::xu::kFireEventAndWait), Closes(text::xu::kSensorRead),
                Closes(text::exports::kXuSensorRead)}));
    } else {
        EXPECT_TRUE(InOrder(host,
            {Opens(text::xu::kCancelPending), Closes(text::xu::kCancelPending), abandoned,
                Opens(text::exports::kClose)}));
        EXPECT_TRUE(NoneOf(host, {Opens(text::xu::kFireEventAndWait), Opens(text::exports::kXuSensorRead)}));
    }
}

// One value on each side of the level-10 threshold; the tests are named V0 and V10.
INSTANTIATE_TEST_SUITE_P(Verbosity, WaitLines, ::testing::Values(0, 10),
                         [](const auto &info) { return "V" + std::to_string(info.param); });

}  // namespace
}  // namespace lines
