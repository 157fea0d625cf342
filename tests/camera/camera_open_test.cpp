// Opening and closing a camera on the simulated machine, within one process and across
// processes.
#include <gtest/gtest.h>

#include <atomic>
#include <cwctype>
#include <string>
#include <thread>
#include <vector>

#include "api/public_result.h"
#include "camera/reader_use_mark.h"
#include "camera/sim_machine.h"
#include "common/unique_handle.h"
#include "discovery/camera_map.h"
#include "dshow/com_object.h"
#include "rvsim.h"
#include "support/child_process.h"
#include "support/squatter.h"
#include "xu/xu_unit.h"

namespace {

constexpr char kHoldingEvent[] = "rvuvc-test-camera-open-holding";

// The instances of the first reader's extension-unit node that still exist.
int XuNodesAlive()
{
    const auto reader = rvsim::Machine::Instance().ReaderAt(0);
    return reader ? reader->xu_nodes_alive.load() : 0;
}

// The nodes a sensor read through the camera addressed, one for each request the unit
// received.
std::vector<ULONG> NodesAddressed(camera &cam)
{
    int value = -1;
    EXPECT_EQ(cam.XuSensorRead(1, &value), S_OK);
    std::vector<ULONG> nodes;
    for (const rvsim::XuRequestRecord &request : rvsim::XuRequestsOf(*rvsim::Machine::Instance().ReaderAt(0)))
        nodes.push_back(request.node_id);
    return nodes;
}

// Every interface and the open mark are gone: no simulated object is left alive.
void ExpectGraphAndUnitGone(camera &cam)
{
    EXPECT_FALSE(cam.IsOpen());
    EXPECT_EQ(rvsim::ObjectsAlive(), 0);
    EXPECT_EQ(XuNodesAlive(), 0);
}

// And the reader's "in use" mark, which no one else holds.
void ExpectNothingHeld(camera &cam)
{
    ExpectGraphAndUnitGone(cam);
    EXPECT_FALSE(rvtest::ReaderMarked(cam));
}

void ExpectEverythingHeld(camera &cam)
{
    EXPECT_TRUE(cam.IsOpen());
    EXPECT_TRUE(rvtest::ReaderMarked(cam));
    // The graph (its control too), the builder, the grabber (and its filter), the null
    // renderer, the capture filter (and its output pin) and the unit's node.
    EXPECT_EQ(rvsim::ObjectsAlive(), 6);
    EXPECT_EQ(XuNodesAlive(), 1);  // the unit's control, kept for its requests
}

class CameraOpen : public testing::Test {
protected:
    void SetUp() override { rvtest::ConfigureMachine({rvtest::SimReader(1)}); }
    rvtest::ComApartment com;
};

}  // namespace

// Opens reader 1 of the default machine; exit code 10 + the result of Open.
RVTEST_CHILD(open_reader)
{
    rvtest::ComApartment com;
    rvtest::ConfigureMachine({rvtest::SimReader(1)});
    rvtest::TestCamera cam;
    return 10 + rv::Answers(*cam).Open();
}

// Opens reader 1, says so through a named event, and waits to be killed.
RVTEST_CHILD(hold_reader)
{
    rvtest::ComApartment com;
    rvtest::ConfigureMachine({rvtest::SimReader(1)});
    auto *cam = rvtest::MakeCamera(rvtest::Narrow(rvtest::SimReader(1).path).c_str());
    cam->AddRef();
    if (rv::Answers(*cam).Open() != 0)
        return 1;
    HANDLE event = OpenEventA(EVENT_MODIFY_STATE, FALSE, kHoldingEvent);
    SetEvent(event);
    Sleep(INFINITE);
    return 2;
}

TEST_F(CameraOpen, OpensAndClosesCompletely)
{
    rvtest::TestCamera cam;
    ASSERT_EQ(rv::Answers(*cam).Open(), 0);
    ExpectEverythingHeld(*cam);
    EXPECT_EQ(cam->State(), rv::CameraState::Open);
    EXPECT_EQ(NodesAddressed(*cam), (std::vector<ULONG>{2, 2}));  // a SET and its GET

    cam->Close();
    ExpectNothingHeld(*cam);
    cam->Close();  // the second does nothing
    ExpectNothingHeld(*cam);
    ASSERT_EQ(rv::Answers(*cam).Open(), 0);  // and the reader opens again
}

// A camera that left the registry while open still holds its graph, channel and worker:
// the Close that comes next lets them go, whether or not the open could mark the reader
// (it cannot while another account holds every name of its key).
TEST_F(CameraOpen, CloseOfACameraThatLeftTheRegistryOpenLetsEverythingGo)
{
    for (const bool marked : {true, false}) {
        SCOPED_TRACE(marked ? "marked" : "every name of the mark squatted");
        rvtest::TestCamera cam;
        std::vector<rv::CUniqueHandle> squatters;
        for (int index = 0; !marked && index < rv::kReaderUseMarkNames; ++index) {
            squatters.push_back(rvtest::Squat(rv::ReaderUseMarkName(cam->Identity().filename, index),
                                              std::wstring(L"O:") + rvtest::kAnotherUser + L"D:P"));
            ASSERT_TRUE(squatters.back()) << index;
        }
        ASSERT_EQ(rv::Answers(*cam).Open(), 0);
        EXPECT_EQ(rvtest::ReaderMarked(*cam), marked);
        {
            rv::CRvCameraMap registry(rv::CRvCameraMap::Kind::Registry);
            ASSERT_EQ(registry.Add(cam.Get()), 1);
            registry.Clear();   // the camera leaves it; the test's reference keeps it alive
        }
        ASSERT_EQ(cam->State(), rv::CameraState::Gone);
        cam->Close();
        ExpectNothingHeld(*cam);
    }
}

TEST_F(CameraOpen, OpenAfterOpenAnswersOneAndKeepsTheGraph)
{
    rvtest::TestCamera cam;
    ASSERT_EQ(rv::Answers(*cam).Open(), 0);
    const long made = rvsim::ObjectsMade();
    EXPECT_EQ(rv::Answers(*cam).Open(), 1);
    EXPECT_EQ(rvsim::ObjectsMade(), made);  // nothing built anew
    ExpectEverythingHeld(*cam);
}

TEST_F(CameraOpen, TwoThreadsOpeningAtOnceGetZeroAndOne)
{
    rvtest::TestCamera cam;
    int results[2] = {};
    std::thread other([&] {
        rvtest::ComApartment thread_com;
        results[1] = rv::Answers(*cam).Open();
    });
    results[0] = rv::Answers(*cam).Open();
    other.join();
    EXPECT_EQ(results[0] + results[1], 1);
    EXPECT_TRUE(results[0] == 0 || results[1] == 0);
}

TEST_F(CameraOpen, OneProcessAtATime)
{
    rvtest::TestCamera cam;
    ASSERT_EQ(rv::Answers(*cam).Open(), 0);
    EXPECT_EQ(rvtest::RunChild("open_reader"), 10 - 3);
    cam->Close();
    EXPECT_EQ(rvtest::RunChild("open_reader"), 10 + 0);
}

TEST_F(CameraOpen, AKilledHolderGivesTheReaderBack)
{
    rvtest::TestCamera cam;  // before the child, which takes this process's instance tag
    rv::CUniqueHandle holding(CreateEventA(nullptr, TRUE, FALSE, kHoldingEvent));
    rvtest::ChildProcess child("hold_reader");
    ASSERT_TRUE(child.Started());
    ASSERT_EQ(WaitForSingleObject(holding.Get(), 30000), WAIT_OBJECT_0);

    EXPECT_EQ(rv::Answers(*cam).Open(), -3);
    ExpectGraphAndUnitGone(*cam);
    child.Kill();
    EXPECT_FALSE(rvtest::ReaderMarked(*cam)) << "the refused open kept a handle on the holder's mark";
    EXPECT_EQ(rv::Answers(*cam).Open(), 0);
}

TEST_F(CameraOpen, WithoutComOpenFailsAndHoldsNothing)
{
    rvtest::TestCamera cam;
    int result = 0;
    std::thread([&] { result = rv::Answers(*cam).Open(); }).join();
    EXPECT_EQ(result, -1);
    ExpectNothingHeld(*cam);
    EXPECT_EQ(rvtest::RunChild("open_reader"), 10 + 0);
}

TEST_F(CameraOpen, EachFailingStepReleasesEverything)
{
    for (const char *point : {"FilterGraph", "CaptureGraphBuilder2", "SampleGrabber", "NullRenderer",
                              "SystemDeviceEnum", "AddFilter", "RenderStream"}) {
        SCOPED_TRACE(point);
        rvtest::ConfigureMachine({rvtest::SimReader(1)}, {point});
        rvtest::TestCamera cam;
        EXPECT_EQ(rv::Answers(*cam).Open(), -1);
        ExpectNothingHeld(*cam);
        rvtest::ConfigureMachine({rvtest::SimReader(1)});
        EXPECT_EQ(rv::Answers(*cam).Open(), 0);
    }
}

TEST_F(CameraOpen, ReadersThatCannotBeOpened)
{
    auto not_in_directshow = rvtest::SimReader(1);
    not_in_directshow.directshow = false;
    auto no_extension_unit = rvtest::SimReader(1);
    no_extension_unit.xu_node = -1;
    for (const auto &reader : {not_in_directshow, no_extension_unit}) {
        rvtest::ConfigureMachine({reader});
        rvtest::TestCamera cam;
        EXPECT_EQ(rv::Answers(*cam).Open(), -1);
        ExpectNothingHeld(*cam);
    }
    rvtest::ConfigureMachine({rvtest::SimReader(1)});
    rvtest::TestCamera cam;
    rvsim_unplug(0);
    EXPECT_EQ(rv::Answers(*cam).Open(), -1);
    ExpectNothingHeld(*cam);
    rvtest::TestCamera other_path(2);  // no such reader on the machine
    EXPECT_EQ(rv::Answers(*other_path).Open(), -1);
}

TEST_F(CameraOpen, ExtensionUnitAtNodeZero)
{
    auto reader = rvtest::SimReader(1);
    reader.xu_node = 0;
    rvtest::ConfigureMachine({reader});
    rvtest::TestCamera cam;
    ASSERT_EQ(rv::Answers(*cam).Open(), 0);
    EXPECT_EQ(NodesAddressed(*cam), (std::vector<ULONG>{0, 0}));
}

TEST_F(CameraOpen, DeviceMatchingIgnoresLetterCase)
{
    auto reader = rvtest::SimReader(1);
    for (auto &c : reader.path)
        c = static_cast<wchar_t>(towupper(c));
    rvtest::ConfigureMachine({reader});
    rvtest::TestCamera cam;  // the lower-case path
    EXPECT_EQ(rv::Answers(*cam).Open(), 0);
}

TEST_F(CameraOpen, CallsDuringOpenAndCloseOnOtherThreads)
{
    auto reader = rvtest::SimReader(1);
    reader.fps = 0;
    rvtest::ConfigureMachine({reader});
    rvtest::TestCamera cam;
    std::atomic<bool> done{false};
    std::atomic<int> unexpected{0};
    std::vector<std::thread> callers;
    for (int t = 0; t < 3; ++t) {
        callers.emplace_back([&, t] {
            rvtest::ComApartment thread_com;
            BYTE foreign[8];
            while (!done) {
                void *image = nullptr;
                camera_format format = {0, 640, 480, 0, 0};
                int result = 0;
                switch (t) {
                case 0:
                    result = rv::Answers(*cam).GetImage(5, &image);
                    if (result > 0)
                        result = rv::Answers(*cam).PutImage(image);
                    if (result != 0 && result != -1 && result != -1460)
                        ++unexpected;
                    break;
                case 1:
                    if (rv::Answers(*cam).StartCapture(2) == 0)
                        rv::Answers(*cam).StopCapture();
                    rv::Answers(*cam).FlushPipeline();
                    break;
                default:
                    rv::Answers(*cam).SetStreamFormat(&format);
                    rv::Answers(*cam).GetStreamFormat(&format);
                    if (rv::Answers(*cam).PutImage(foreign) != -1)
                        ++unexpected;
                    break;
                }
            }
        });
    }
    for (int round = 0; round < 6; ++round) {
        EXPECT_EQ(rv::Answers(*cam).Open(), 0);
        Sleep(40);
        cam->Close();
    }
    done = true;
    for (auto &caller : callers)
        caller.join();
    EXPECT_EQ(unexpected.load(), 0);
    ExpectNothingHeld(*cam);
    EXPECT_EQ(rv::Answers(*cam).Open(), 0);
}

// A camera destroyed while its worker still performs an extension-unit request keeps the
// reader until the worker is done. The unit answers a control's GET with the bytes of the
// last SET on it, so a camera that took the reader over in between would have its answer
// swapped with the dying one's (in a soak: flash bytes of another address).
TEST_F(CameraOpen, DestroyedCameraKeepsTheReaderUntilItsWorkerIsDone)
{
    rvsim::ReaderDescription slow = rvtest::SimReader(1);
    slow.xu = rvsim::XuBehaviour::Pending;
    slow.xu_latency_ms = 300;  // a SET and its GET: 600 ms, within each request's 500 ms
    rvtest::ConfigureMachine({slow});
    const auto reader = rvsim::Machine::Instance().ReaderAt(0);
    ASSERT_NE(reader, nullptr);

    camera *cam = rvtest::MakeCamera(rvtest::Narrow(slow.path).c_str());
    cam->AddRef();
    ASSERT_EQ(rv::Answers(*cam).Open(), 0);
    const std::string name = std::string("Global\\") + cam->Identity().filename;
    ASSERT_EQ(cam->ChannelForTesting().QueueUnawaitedForTesting(rv::io_thread_data{rv::XuOperation::SensorRead, 0x10, -1, nullptr, 0}), 0);
    const ULONGLONG give_up = GetTickCount64() + 10000;
    while (rvsim::XuRequestsInFlight(*reader) == 0 && GetTickCount64() < give_up)
        Sleep(1);
    ASSERT_GT(rvsim::XuRequestsInFlight(*reader), 0) << "the worker never sent the request";

    std::thread destroying([cam] {
        rvtest::ComApartment thread_com;
        cam->Release();
    });
    int in_flight_when_free = -1;
    while (GetTickCount64() < give_up) {
        rv::CUniqueHandle probe(CreateMutexA(nullptr, FALSE, name.c_str()));
        if (probe && GetLastError() != ERROR_ALREADY_EXISTS) {
            in_flight_when_free = rvsim::XuRequestsInFlight(*reader);
            break;
        }
        probe.Reset();
        Sleep(1);
    }
    destroying.join();
    EXPECT_EQ(in_flight_when_free, 0) << "-1: the reader was never given back";
}

// Opens of a camera that is being closed on another thread: the reader stays the closing
// camera's until its close has ended, so they answer "in use" (or "already open" before
// the close began), and the camera never ends up open without holding the reader, which let
// another camera open the same reader and share its extension unit (the soak's foreign
// flash bytes).
TEST_F(CameraOpen, OpenDuringCloseNeverLeavesTheReaderUnheld)
{
    rvtest::TestCamera cam;
    ASSERT_EQ(rv::Answers(*cam).Open(), 0);
    std::atomic<bool> closed{false};
    std::thread closing([&] {
        rvtest::ComApartment thread_com;
        cam->Close();
        closed = true;
    });
    // Until one succeeds: only once the close has ended may it (the flag is set just after).
    int opened_at_last = 1;
    while (!closed.load() && opened_at_last != 0) {
        opened_at_last = rv::Answers(*cam).Open();
        EXPECT_TRUE(opened_at_last == 1 || opened_at_last == -3 || opened_at_last == 0) << opened_at_last;
        Sleep(5);
    }
    closing.join();

    if (!cam->IsOpen()) {
        ASSERT_EQ(rv::Answers(*cam).Open(), 0);
    }
    EXPECT_TRUE(rvtest::ReaderMarked(*cam)) << "open without holding the reader";
    rvtest::TestCamera other;
    EXPECT_EQ(rv::Answers(*other).Open(), -3) << "a second camera opened the same reader";
}
