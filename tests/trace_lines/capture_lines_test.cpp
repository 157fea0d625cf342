// Capture as the trace records it: the start, the hand-over of frames on the host's
// thread, the per-sample delivery on the streaming thread, and a wait that runs out.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>

#include <ostream>
#include <string>

#include "rvsim.h"
#include "trace/trace.h"
#include "trace_lines/lines_fixture.h"

namespace lines {
namespace {

using TraceLines = TraceLinesTest;

// 153600 bytes at two bytes a pixel; the 640 in the format below is one row, and 640 * 240 gives
// the same total.
constexpr int kFrameBytes = 320 * 240 * 2;

// A failed ASSERT leaves this helper but not the test that called it.
void OpenWithSmallFormat(camera *cam)
{
    ASSERT_EQ(camera_open(cam), 0);
    camera_format format{0, 320, 240, 640, kFrameBytes};
    ASSERT_EQ(camera_set_format(cam, &format), 0);
}

// Waits until the reader has delivered this many samples more than the count since.
bool FramesDelivered(unsigned since, unsigned count)
{
    // At least five seconds in all, 500 rounds of 10 ms, far more than a few frames need at 100 a
    // second.
    for (int i = 0; i < 500; ++i) {
        // Unsigned subtraction stays right when the counter wraps: from 4294967295 to 1 gives 2.
        if (rvsim_frames_delivered(0) - since >= count)
            return true;
        Sleep(10);
    }
    return false;
}

TEST_F(TraceLines, CaptureRecordsStartHandOverAndDelivery)
{
    UseReaders({"fps = 100"});
    camera *cam = Camera();
    OpenWithSmallFormat(cam);
    // Tracing starts after the camera is open and its format set, so the expected lines begin with
    // the start of capture.
    StartTrace(20);
    // Taken before the start, so the first frames count too.
    const unsigned before = rvsim_frames_delivered(0);
    ASSERT_EQ(camera_start_capture(cam, 3), 0);
    // Two deliveries put a frame in the queue before the host asks, which is why the hand-over is
    // expected as a waiting one, and they give the streaming thread two complete scopes.
    ASSERT_TRUE(FramesDelivered(before, 2));
    void *image = nullptr;
    ASSERT_EQ(camera_get_image(cam, 5000, &image), kFrameBytes);
    ASSERT_EQ(camera_put_image(cam, image), 0);
    ASSERT_EQ(camera_stop_capture(cam), 0);

    EXPECT_TRUE(InOrder(HostLines(),
        {Opens(text::exports::kStartCapture), Opens(text::capture::kStartCapture),
            Told(text::capture::kBuffersReady, {"3", "3", "0"}), Told(text::capture::kStarted),
            Closes(text::capture::kStartCapture), Closes(text::exports::kStartCapture), Opens(text::exports::kGetImage),
            Opens(text::capture::kGetImage), Told(text::capture::kHandedOutWaiting, {"*", std::to_string(kFrameBytes)}),
            Closes(text::capture::kGetImage), Closes(text::exports::kGetImage), Opens(text::exports::kPutImage),
            Opens(text::capture::kPutImage), Told(text::capture::kGivenBack), Closes(text::capture::kPutImage),
            Closes(text::exports::kPutImage), Opens(text::exports::kStopCapture), Opens(text::capture::kStopCapture),
            Closes(text::capture::kStopCapture), Closes(text::exports::kStopCapture)}));
    // Adding buffers belongs to the streaming thread; its scope on the host's thread would mean
    // the work is done in the wrong place.
    EXPECT_TRUE(NoneOf(HostLines(), {"E:*", Opens(text::capture::kAddBuffer)}));

    const std::uint32_t streaming = ThreadOf(Opens(text::capture::kAddBuffer));
    // 0 means that no thread wrote such a line.
    ASSERT_NE(streaming, 0u);
    EXPECT_NE(streaming, GetCurrentThreadId());
    EXPECT_TRUE(InOrder(LinesOf(streaming),
        {Opens(text::capture::kAddBuffer), Told(text::capture::kGotBuffer, {"0"}), Told(text::capture::kInserted),
            Closes(text::capture::kAddBuffer), Opens(text::capture::kAddBuffer), Told(text::capture::kGotBuffer, {"0"}),
            Told(text::capture::kInserted), Closes(text::capture::kAddBuffer)}));
}

// A frame buffer is named by the same identifier wherever it appears (delivered, handed
// out, given back), and never by its address.
TEST_F(TraceLines, FrameBuffersAreNamedByIdentifiersNotAddresses)
{
    UseReaders({"fps = 100"});
    camera *cam = Camera();
    OpenWithSmallFormat(cam);
    StartTrace(20);
    const unsigned before = rvsim_frames_delivered(0);
    ASSERT_EQ(camera_start_capture(cam, 3), 0);
    ASSERT_TRUE(FramesDelivered(before, 2));
    void *image = nullptr;
    ASSERT_EQ(camera_get_image(cam, 5000, &image), kFrameBytes);
    ASSERT_EQ(camera_put_image(cam, image), 0);
    ASSERT_EQ(camera_stop_capture(cam), 0);

    // %p as the library's formatter writes it: 16 hex digits in capitals.
    auto as_pointer = [](const void *p) {
        char text[32];
        // Sixteen digits padded with zeros, so 0x1A2B becomes 0000000000001A2B.
        std::snprintf(text, sizeof text, "%016llX", static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(p)));
        return std::string(text);
    };
    const std::string pointer = as_pointer(image), id_as_pointer = as_pointer(rv::TraceIdAsPointer(image));
    const std::string id = Hex(rv::TraceIdOf(image));
    // The lower half is looked for as well, since an address cut to 32 bits would give the buffer
    // away just the same.
    const auto low = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(image));
    EXPECT_TRUE(NoneOf(HostLines(), {"*" + pointer + "*", "*" + Hex(low) + "*"}));
    // The host's lines show the identifier in pointer form, while the streaming thread's line
    // below shows it through Hex; both must come from the same image.
    EXPECT_TRUE(InOrder(HostLines(),
        {Told(text::capture::kHandedOutWaiting, {id_as_pointer}), Told(text::capture::kGivenBack, {id_as_pointer})}));
    const Lines streaming = LinesOf(ThreadOf(Opens(text::capture::kAddBuffer)));
    EXPECT_TRUE(NoneOf(streaming, {"*" + Hex(low) + "*"}));
    EXPECT_GE(CountOf(streaming, Told(text::capture::kInserted, {id})), 1);
}

// The per-frame and per-sample scopes are left out below their levels; the time-out's
// error line is written whatever the level.
struct LevelCase {
    int verbosity;
    bool frame_scopes;    // level 10
    bool sample_scopes;   // level 20
};

// GoogleTest finds this by the type's namespace and uses it to print the parameter when a case
// fails.
void PrintTo(const LevelCase &c, std::ostream *out) { *out << "Verbosity " << c.verbosity; }

class CaptureLevels : public TraceLinesTest, public ::testing::WithParamInterface<LevelCase> {};

TEST_P(CaptureLevels, WaitThatRunsOutRecordsNoBufferAvailable)
{
    UseReaders({"fps = 100"});
    camera *cam = Camera();
    OpenWithSmallFormat(cam);
    StartTrace(GetParam().verbosity);
    // With its one buffer held every later sample is dropped, so the wait runs out.
    ASSERT_EQ(camera_start_capture(cam, 1), 0);
    void *held = nullptr;
    ASSERT_EQ(camera_get_image(cam, 5000, &held), kFrameBytes);
    // Counted after the buffer is in the host's hands, so both samples waited for arrive with
    // nothing free to take them.
    const unsigned before = rvsim_frames_delivered(0);
    ASSERT_TRUE(FramesDelivered(before, 2));
    void *image = nullptr;
    EXPECT_EQ(camera_get_image(cam, 100, &image), CAMERA_IMAGE_TIMEOUT);
    ASSERT_EQ(camera_stop_capture(cam), 0);
    // Given back after the stop, which must still succeed.
    ASSERT_EQ(camera_put_image(cam, held), 0);

    const Lines host = HostLines();
    EXPECT_TRUE(InOrder(host,
        {Opens(text::capture::kStartCapture), Told(text::capture::kBuffersReady, {"1", "1", "0"}),
            Told(text::capture::kStarted), Closes(text::capture::kStartCapture)}));
    // 1460 is the Windows error ERROR_TIMEOUT, recorded with a minus sign.
    const std::string timeout = Erred(-1460, text::capture::kNoBufferAvailable);
    // Checked outside the branches, so each of the three levels must record the time-out exactly
    // once.
    EXPECT_EQ(CountOf(host, timeout), 1);
    if (GetParam().frame_scopes)
        EXPECT_TRUE(InOrder(host,
            {Opens(text::exports::kGetImage), Opens(text::capture::kGetImage), timeout,
                Closes(text::capture::kGetImage), Closes(text::exports::kGetImage)}));
    else
        EXPECT_TRUE(NoneOf(host,
            {Opens(text::exports::kGetImage), Opens(text::capture::kGetImage), Closes(text::capture::kGetImage)}));

    const std::uint32_t streaming = ThreadOf(Opens(text::capture::kAddBuffer));
    if (GetParam().sample_scopes) {
        ASSERT_NE(streaming, 0u);
        // With the only buffer held, the streaming thread tries to drop the oldest queued frame
        // and finds the queue empty.
        EXPECT_TRUE(InOrder(LinesOf(streaming),
            {Opens(text::capture::kAddBuffer), Told(text::capture::kDropOldest), Told(text::capture::kNothingToDrop),
                Closes(text::capture::kAddBuffer)}));
    } else {
        // Below level 20 no add-buffer scope is written, so no thread is found for it.
        EXPECT_EQ(streaming, 0u);
    }
}

// One case for each threshold; the last argument names them V0, V10 and V20 in the test output.
INSTANTIATE_TEST_SUITE_P(Verbosity, CaptureLevels,
                         ::testing::Values(LevelCase{0, false, false}, LevelCase{10, true, false},
                                           LevelCase{20, true, true}),
                         [](const auto &info) { return "V" + std::to_string(info.param.verbosity); });

}  // namespace
}  // namespace lines
