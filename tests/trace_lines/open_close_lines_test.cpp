// Enumeration, Open and Close as the trace records them on the host's thread, and the
// worker that Open starts as it records itself on its own.
#include <gtest/gtest.h>

#include <windows.h>
#include <sddl.h>

#include <ostream>
#include <string>
#include <vector>

#include "camera/camera.h"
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
    Lines expected = {">camera_device_enumerate", ">camera::camera", "<camera::camera"};
    for (int i = 0; i < 3; ++i)
        expected.push_back(std::string("U:") + Camera(i)->Identity().device_path);
    expected.insert(expected.end(), {">camera::~camera", "<camera::~camera", "<camera_device_enumerate"});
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

    EXPECT_TRUE(InOrder(HostLines(), {
        ">camera_open", ">camera::Open",
        ">camera::BindFilter", "U:device path found: " + path, "U:bound ok", "<camera::BindFilter",
        ">camera::sgAddFilters", "<camera::sgAddFilters",
        "U:output connected", "U:camera found, " + path, "U:opened",
        "<camera::Open", "<camera_open",
        ">camera_close", ">camera::Close",
        ">camera::StopCapture", "<camera::StopCapture",
        ">CRvWorkingThread::Stop", ">camera::CancelPendingOperation", "<camera::CancelPendingOperation",
        "<CRvWorkingThread::Stop",
        "U:releasing DirectShow interfaces",
        "U:pCamOutPin", "U:pMC", "U:pDF", "U:pGB", "U:pNull", "U:pCapture", "U:pGrabber", "U:pGrabberFilter",
        "U:pKsControl",
        "U:releasing mutex", "U:released",
        "<camera::Close", "<camera_close"}));
    EXPECT_TRUE(NoneOf(HostLines(), {"U:!!! not opened", "E:*"}));

    const std::uint32_t worker = WorkerThread();
    ASSERT_NE(worker, 0u);
    EXPECT_NE(worker, GetCurrentThreadId());
    EXPECT_EQ(LinesOf(worker), (Lines{">CRvWorkingThread::Run", "G:CRvWorkingThread::Run", "<CRvWorkingThread::Run"}));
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

    Lines expected = {">camera_open"};
    for (int attempt = 0; attempt < 2; ++attempt) {
        expected.push_back(">camera::Open");
        for (std::string line : GetParam().lines) {
            for (std::size_t at; (at = line.find("PATH")) != std::string::npos;)
                line.replace(at, 4, cam->Identity().device_path);
            expected.push_back(line);
        }
        expected.push_back("U:!!! not opened");
        expected.push_back("<camera::Open");
    }
    expected.push_back("<camera_open");
    EXPECT_TRUE(InOrder(HostLines(), expected));
    EXPECT_EQ(CountOf(HostLines(), "U:!!! not opened"), 2);
    EXPECT_TRUE(NoneOf(HostLines(), GetParam().absent));
    EXPECT_EQ(WorkerThread(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FailedOpenLines,
    ::testing::Values(
        FailedOpen{"NoVideoInput", "directshow = no", {">camera::BindFilter", "<camera::BindFilter"},
                   {"U:device path found: *", "U:bound ok", "U:output connected", "U:opened"}},
        FailedOpen{"GraphNotConnected", "[machine]\nfail = RenderStream",
                   {"U:device path found: PATH", "U:bound ok", "E:* output not connected"},
                   {"U:output connected", "U:camera found, *", "U:opened"}},
        FailedOpen{"NoExtensionUnit", "xu_node = none",
                   {"U:device path found: PATH", "U:bound ok", "U:output connected"},
                   {"U:camera found, *", "U:opened"}}),
    [](const auto &info) { return std::string(info.param.name); });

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

    const std::string in_use = "E:" + std::to_string(kAlreadyExists) + " camera already in use";
    EXPECT_TRUE(InOrder(HostLines(), {">camera_open", ">camera::Open", in_use, "<camera::Open", ">camera::Open",
                                      in_use, "<camera::Open", "<camera_open"}));
    EXPECT_TRUE(NoneOf(HostLines(), {">camera::BindFilter", "U:!!! not opened", "U:opened"}));
}

TEST_F(TraceLines, AnotherAccountsMarkIsToldOnceAndDeniesNothing)
{
    UseReaders({""});
    camera *cam = Camera();
    // Made first by another user (an explicit owner stands in for one under Wine).
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(L"O:S-1-5-21-1-2-3-1001D:(A;;GA;;;WD)",
                                                                     SDDL_REVISION_1, &descriptor, nullptr));
    SECURITY_ATTRIBUTES attributes = {sizeof attributes, descriptor, FALSE};
    const std::string name = std::string("Global\\") + camera_get_filename(cam);
    HANDLE squatter = CreateMutexA(&attributes, TRUE, name.c_str());
    LocalFree(descriptor);
    ASSERT_NE(squatter, nullptr);
    StartTrace(0);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(camera_open(cam), 0);
        camera_close(cam);
    }
    CloseHandle(squatter);

    const std::string told = "U:the in-use mark of " + std::string(camera_get_filename(cam)) +
                             " belongs to another account: ignored";
    EXPECT_EQ(CountOf(HostLines(), told), 1);
    EXPECT_TRUE(NoneOf(HostLines(), {"E:*"}));
}

}  // namespace
}  // namespace lines
