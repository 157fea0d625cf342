// Enumeration, Open and Close as the trace records them on the host's thread, and the
// worker that Open starts as it records itself on its own.
#include <gtest/gtest.h>

#include <windows.h>

#include <ostream>
#include <string>
#include <vector>

#include "camera/camera.h"
#include "camera/reader_use_mark.h"
#include "support/squatter.h"
#include "trace_lines/lines_fixture.h"

namespace lines {
namespace {

using TraceLines = TraceLinesTest;

TEST_F(TraceLines, EnumerationNamesEachRegisteredCameraByPath)
{
    UseReaders({"", "pid = 0020", ""});
    StartTrace(0);
    camera_device_enumerate(nullptr, 0);
    ASSERT_EQ(camera_device_count(), 3);

    // The walk builds a fresh camera per reader; after the paths of the registered ones,
    // the fresh ones that the registry did not take (it keeps its own) are destroyed.
    Lines expected
        = {Opens(text::exports::kDeviceEnumerate), Opens(text::device::kConstruct), Closes(text::device::kConstruct)};
    for (int i = 0; i < 3; ++i)
        expected.push_back(Told(text::device::kRegisteredPath, {Camera(i)->Identity().device_path}));
    expected.insert(expected.end(),
        {Opens(text::device::kDestroy), Closes(text::device::kDestroy), Closes(text::exports::kDeviceEnumerate)});
    EXPECT_TRUE(InOrder(HostLines(), expected));
    EXPECT_EQ(CountOf(HostLines(), "U:*"), 3);
}

TEST_F(TraceLines, OpenAndCloseRecordEachStep)
{
    UseReaders({""});
    camera *cam = Camera();
    const std::string path = cam->Identity().device_path;
    StartTrace(0);
    ASSERT_EQ(camera_open(cam), 0);
    camera_close(cam);

    EXPECT_TRUE(InOrder(HostLines(),
        {Opens(text::exports::kOpen), Opens(text::open::kOpen), Opens(text::graph::kBindFilter),
            Told(text::graph::kDevicePathFound, {path}), Told(text::graph::kBound), Closes(text::graph::kBindFilter),
            Opens(text::graph::kAddFilters), Closes(text::graph::kAddFilters), Told(text::graph::kOutputConnected),
            Told(text::open::kCameraFound, {path}), Told(text::open::kOpened), Closes(text::open::kOpen),
            Closes(text::exports::kOpen), Opens(text::exports::kClose), Opens(text::open::kClose),
            Opens(text::capture::kStopCapture), Closes(text::capture::kStopCapture), Opens(text::xu::kWorkerStop),
            Opens(text::xu::kCancelPending), Closes(text::xu::kCancelPending), Closes(text::xu::kWorkerStop),
            Told(text::open::kReleasingInterfaces), Told(text::graph::kOutputPin), Told(text::graph::kMediaControl),
            Told(text::graph::kSource), Told(text::graph::kGraph), Told(text::graph::kRenderer),
            Told(text::graph::kBuilder), Told(text::graph::kGrabber), Told(text::graph::kGrabberFilter),
            Told(text::graph::kKsControl), Told(text::open::kReleasingMutex), Told(text::open::kReleased),
            Closes(text::open::kClose), Closes(text::exports::kClose)}));
    EXPECT_TRUE(NoneOf(HostLines(), {Told(text::open::kNotOpened), "E:*"}));

    const std::uint32_t worker = WorkerThread();
    ASSERT_NE(worker, 0u);
    EXPECT_NE(worker, GetCurrentThreadId());
    EXPECT_EQ(LinesOf(worker), (Lines {Opens(text::xu::kWorkerRun), WorkerStarted(), Closes(text::xu::kWorkerRun)}));
}

// A camera leaves the registry while it captures, and a close that began before it left
// comes between the registry's two steps: the close stops the graph and lets it go as
// any close does, and the registry's stop after it has nothing left to do (no failure to
// tell of an interface already gone).
TEST_F(TraceLines, RegistryStopAfterACloseOfACameraThatLeftCapturingFindsNothingToDo)
{
    UseReaders({"fps = 100"});
    camera *cam = Camera();
    ASSERT_EQ(camera_open(cam), 0);
    camera_format format{0, 320, 240, 0, 0};
    ASSERT_EQ(camera_set_format(cam, &format), 0);
    ASSERT_EQ(camera_start_capture(cam, 3), 0);
    StartTrace(0);
    cam->AddRef();   // the one the registry gives up with its stop
    ASSERT_TRUE(cam->LeaveRegistry());
    cam->Close();
    cam->ReleaseFromRegistry(true);

    EXPECT_TRUE(InOrder(HostLines(),
        {Opens(text::open::kClose), Opens(text::capture::kStopCapture), Told(text::capture::kNotOpen),
            Closes(text::capture::kStopCapture), Told(text::open::kReleasingInterfaces), Told(text::graph::kOutputPin),
            Told(text::graph::kGrabberFilter), Told(text::open::kReleased), Closes(text::open::kClose),
            Opens(text::capture::kStopCapture), Closes(text::capture::kStopCapture)}));
    EXPECT_TRUE(NoneOf(HostLines(), {"E:*"}));
}

// camera_open tries twice, so each failure is recorded twice.
struct FailedOpen {
    const char *name;
    const char *reader;
    std::vector<std::string> lines;   // of one attempt, after "camera::Open" opens
    std::vector<std::string> absent;
};

void PrintTo(const FailedOpen &c, std::ostream *out) { *out << c.name; }

class FailedOpenLines : public TraceLinesTest, public ::testing::WithParamInterface<FailedOpen> {};

TEST_P(FailedOpenLines, RecordWhereOpenStoppedAndNotOpened)
{
    UseReaders({GetParam().reader});
    camera *cam = Camera();
    StartTrace(0);
    EXPECT_EQ(camera_open(cam), -1);

    Lines expected = {Opens(text::exports::kOpen)};
    for (int attempt = 0; attempt < 2; ++attempt) {
        expected.push_back(Opens(text::open::kOpen));
        for (std::string line : GetParam().lines) {
            for (std::size_t at; (at = line.find("PATH")) != std::string::npos;)
                line.replace(at, 4, cam->Identity().device_path);
            expected.push_back(line);
        }
        expected.push_back(Told(text::open::kNotOpened));
        expected.push_back(Closes(text::open::kOpen));
    }
    expected.push_back(Closes(text::exports::kOpen));
    EXPECT_TRUE(InOrder(HostLines(), expected));
    EXPECT_EQ(CountOf(HostLines(), Told(text::open::kNotOpened)), 2);
    EXPECT_TRUE(NoneOf(HostLines(), GetParam().absent));
    EXPECT_EQ(WorkerThread(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, FailedOpenLines,
    ::testing::Values(FailedOpen {"NoVideoInput", "directshow = no",
                          {Opens(text::graph::kBindFilter), Closes(text::graph::kBindFilter)},
                          {Told(text::graph::kDevicePathFound), Told(text::graph::kBound),
                              Told(text::graph::kOutputConnected), Told(text::open::kOpened)}},
        FailedOpen {"GraphNotConnected", "[machine]\nfail = RenderStream",
            {Told(text::graph::kDevicePathFound, {"PATH"}), Told(text::graph::kBound),
                Erred("*", text::graph::kOutputNotConnected)},
            {Told(text::graph::kOutputConnected), Told(text::open::kCameraFound), Told(text::open::kOpened)}},
        FailedOpen {"NoExtensionUnit", "xu_node = none",
            {Told(text::graph::kDevicePathFound, {"PATH"}), Told(text::graph::kBound),
                Told(text::graph::kOutputConnected)},
            {Told(text::open::kCameraFound), Told(text::open::kOpened)}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TraceLines, InUseRecordsTheErrorWithAlreadyExists)
{
    UseReaders({""});
    camera *cam = Camera();
    // The reader is open elsewhere: its mutex exists already.
    const std::string name = std::string("Global\\") + camera_get_filename(cam);
    HANDLE held = CreateMutexA(nullptr, TRUE, name.c_str());
    ASSERT_NE(held, nullptr);
    StartTrace(0);
    EXPECT_EQ(camera_open(cam), -3);
    ReleaseMutex(held);
    CloseHandle(held);

    const std::string in_use = Erred(kAlreadyExists, text::open::kInUse);
    EXPECT_TRUE(InOrder(HostLines(),
        {Opens(text::exports::kOpen), Opens(text::open::kOpen), in_use, Closes(text::open::kOpen),
            Opens(text::open::kOpen), in_use, Closes(text::open::kOpen), Closes(text::exports::kOpen)}));
    EXPECT_TRUE(NoneOf(
        HostLines(), {Opens(text::graph::kBindFilter), Told(text::open::kNotOpened), Told(text::open::kOpened)}));
}

TEST_F(TraceLines, AnotherAccountsMarkIsToldOnceAndDeniesNothing)
{
    UseReaders({""});
    camera *cam = Camera();
    const rv::CUniqueHandle squatter
        = rvtest::Squat(rvtest::UseMarkName(camera_get_filename(cam)), std::wstring(L"O:") + rvtest::kAnotherUser + L"D:(A;;GA;;;WD)");
    ASSERT_TRUE(squatter);
    StartTrace(0);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(camera_open(cam), 0);
        camera_close(cam);
    }

    const std::string told = Told(text::open::kMarkOfAnotherAccount, {camera_get_filename(cam)});
    EXPECT_EQ(CountOf(HostLines(), told), 1);
    EXPECT_TRUE(NoneOf(HostLines(), {"E:*"}));
}

// Held by another account under every name, the reader is opened unmarked: each such open
// says so, since the reader is then not kept from other processes.
TEST_F(TraceLines, AReaderLeftUnmarkedIsToldAtEveryOpen)
{
    UseReaders({""});
    camera *cam = Camera();
    std::vector<rv::CUniqueHandle> squatters;
    for (int index = 0; index < rv::kReaderUseMarkNames; ++index) {
        squatters.push_back(rvtest::Squat(rvtest::UseMarkName(camera_get_filename(cam), index),
                                          std::wstring(L"O:") + rvtest::kAnotherUser + L"D:P"));
        ASSERT_TRUE(squatters.back()) << index;
    }
    StartTrace(0);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(camera_open(cam), 0);
        camera_close(cam);
    }

    const std::string told = Told(text::open::kEveryMarkNameOfAnotherAccount, {camera_get_filename(cam)});
    EXPECT_EQ(CountOf(HostLines(), told), 2);
    EXPECT_TRUE(NoneOf(HostLines(), {Told(text::open::kReleasingMutex), "E:*"}));
}

}  // namespace
}  // namespace lines
