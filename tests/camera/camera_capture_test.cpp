// Capture and the frame queue, with the simulated reader's streaming thread delivering.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <string>
#include <set>
#include <thread>
#include <vector>

#include "api/public_result.h"
#include "camera/orphan_frames.h"
#include "camera/sim_machine.h"
#include "discovery/camera_map.h"
#include "dshow/com_object.h"
#include "dshow/frame_pattern.h"
#include "rvsim.h"

namespace {

constexpr int kFrame = 640 * 480 * 2;
constexpr int kTimeout = -1460;

std::uint32_t Sequence(const void *frame) { return rvsim::SequenceOf(static_cast<const BYTE *>(frame)); }

bool WaitForDelivered(unsigned count)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (rvsim_frames_delivered(0) < count) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        Sleep(1);
    }
    return true;
}

// The camera's buffer set as a host finds it, with the stream stopped: a sample played
// into every buffer, then every frame taken (and given back). Each is a frame of kFrame
// bytes; a set holding one buffer twice shows a repeated address.
std::vector<void *> FramesOfTheWholeSet(camera &cam)
{
    const std::vector<BYTE> sample(kFrame, 0x44);
    for (int i = 0; i < 8; ++i)
        cam.AddBuffer(0, sample.data(), kFrame);
    std::vector<void *> taken;
    void *image = nullptr;
    while (taken.size() < 8 && rv::Answers(cam).GetImage(0, &image) == kFrame)
        taken.push_back(image);
    for (void *frame : taken)
        rv::Answers(cam).PutImage(frame);
    return taken;
}

std::size_t DistinctBuffers(const std::vector<void *> &frames) { return std::set<void *>(frames.begin(), frames.end()).size(); }

// An open camera on a reader that delivers as fast as it can, 640 x 480 selected.
class CameraCapture : public testing::Test {
protected:
    void SetUp() override { Prepare(0); }
    void Prepare(int fps)
    {
        auto reader = rvtest::SimReader(1);
        reader.fps = fps;
        rvtest::ConfigureMachine({reader});
        ASSERT_EQ(rv::Answers(*cam).Open(), 0);
        camera_format format = {0, 640, 480, 0, 0};
        ASSERT_EQ(rv::Answers(*cam).SetStreamFormat(&format), 0);
    }
    // Starts, lets `frames` more samples arrive, stops.
    void Capture(unsigned buffers, unsigned frames)
    {
        const unsigned before = rvsim_frames_delivered(0);
        ASSERT_EQ(rv::Answers(*cam).StartCapture(buffers), 0);
        ASSERT_TRUE(WaitForDelivered(before + frames));
        ASSERT_EQ(rv::Answers(*cam).StopCapture(), 0);
        delivered = rvsim_frames_delivered(0) - before;
    }
    rvtest::ComApartment com;
    rvtest::TestCamera cam;
    unsigned delivered = 0;
};

}  // namespace

TEST(CameraCaptureClosed, EveryCallOnAClosedCamera)
{
    rvtest::ConfigureMachine({rvtest::SimReader(1)});
    rvtest::TestCamera cam;
    void *image = reinterpret_cast<void *>(0x1234);
    BYTE buffer[16];
    EXPECT_EQ(rv::Answers(*cam).StartCapture(2), -1);
    EXPECT_EQ(rv::Answers(*cam).StopCapture(), -1);
    EXPECT_EQ(rv::Answers(*cam).GetImage(0, &image), -1);
    EXPECT_EQ(image, reinterpret_cast<void *>(0x1234));
    EXPECT_EQ(rv::Answers(*cam).PutImage(buffer), -1);
    EXPECT_EQ(rv::Answers(*cam).PutImage(nullptr), -1);
    EXPECT_EQ(rv::Answers(*cam).FlushPipeline(), 0);
}

TEST_F(CameraCapture, NewestFramesWinOldestFirst)
{
    Capture(3, 12);
    std::vector<void *> images;
    std::uint32_t first = 0;
    for (unsigned i = 0; i < 3; ++i) {
        void *image = nullptr;
        ASSERT_EQ(rv::Answers(*cam).GetImage(0xFFFFFFFF, &image), kFrame);  // queued: no wait
        if (i == 0)
            first = Sequence(image);
        EXPECT_EQ(Sequence(image), first + i);
        EXPECT_EQ(std::memcmp(image, static_cast<BYTE *>(image) + kFrame - 4, 4), 0);
        images.push_back(image);
    }
    // The newest: at least the twelfth frame arrived while the camera was registered; a
    // last one may have reached the grabber between unregistering and the stop.
    EXPECT_GE(first + 2, 12u);
    EXPECT_LE(first + 2, delivered);
    void *image = reinterpret_cast<void *>(1);
    EXPECT_EQ(rv::Answers(*cam).GetImage(100, &image), kTimeout);  // after the stop, the queue runs dry
    EXPECT_EQ(image, nullptr);
    EXPECT_EQ(std::set<void *>(images.begin(), images.end()).size(), 3u);
    for (void *taken : images)
        EXPECT_EQ(rv::Answers(*cam).PutImage(taken), 0);
}

TEST_F(CameraCapture, QueuedFrameReturnsAtOnceWhateverTheTimeout)
{
    Capture(2, 3);
    void *image = nullptr;
    EXPECT_EQ(rv::Answers(*cam).GetImage(0, &image), kFrame);
    EXPECT_EQ(rv::Answers(*cam).PutImage(image), 0);
    EXPECT_EQ(rv::Answers(*cam).GetImage(0xFFFFFFFF, &image), kFrame);
    EXPECT_EQ(rv::Answers(*cam).PutImage(image), 0);
    EXPECT_EQ(rv::Answers(*cam).GetImage(0, &image), kTimeout);
    EXPECT_EQ(rv::Answers(*cam).GetImage(0, nullptr), -1);
}

TEST_F(CameraCapture, StreamingHandsOutFramesAsTheyCome)
{
    ASSERT_EQ(rv::Answers(*cam).StartCapture(4), 0);
    std::uint32_t last = 0;
    for (int i = 0; i < 20; ++i) {
        void *image = nullptr;
        ASSERT_EQ(rv::Answers(*cam).GetImage(5000, &image), kFrame);
        EXPECT_GT(Sequence(image), last);  // never an older frame than the last one
        last = Sequence(image);
        ASSERT_EQ(rv::Answers(*cam).PutImage(image), 0);
    }
    EXPECT_EQ(rv::Answers(*cam).StopCapture(), 0);
    EXPECT_EQ(cam->State(), rv::CameraState::Open);
}

TEST_F(CameraCapture, NoFormatMeansTimeOut)
{
    void *image = nullptr;
    cam->Close();
    rvtest::TestCamera fresh;  // never given a format: frame_size 0, every sample too large
    ASSERT_EQ(rv::Answers(*fresh).Open(), 0);
    const unsigned before = rvsim_frames_delivered(0);
    ASSERT_EQ(rv::Answers(*fresh).StartCapture(2), 0);
    ASSERT_TRUE(WaitForDelivered(before + 3));
    // Not even a sample of the size the reader streams is a frame.
    const std::vector<BYTE> sample(kFrame, 0x21);
    EXPECT_EQ(fresh->AddBuffer(0, sample.data(), kFrame), S_OK);
    EXPECT_EQ(rv::Answers(*fresh).GetImage(100, &image), kTimeout);
}

// The streaming thread never waits for the camera lock: a sample that arrives while
// another thread holds it is queued at once, and is the newest frame handed out.
TEST_F(CameraCapture, DeliveryWhileTheCameraLockIsHeldElsewhere)
{
    Capture(2, 2);
    std::vector<BYTE> sample(kFrame, 0x33);
    std::atomic<bool> delivered{false};
    cam->LockForTesting();
    std::thread streaming([&] {
        cam->AddBuffer(0, sample.data(), kFrame);
        delivered = true;
    });
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!delivered && std::chrono::steady_clock::now() < end)
        Sleep(1);
    const bool without_the_lock = delivered;
    cam->UnlockForTesting();
    streaming.join();
    EXPECT_TRUE(without_the_lock);

    void *older = nullptr, *newest = nullptr;
    ASSERT_EQ(rv::Answers(*cam).GetImage(0, &older), kFrame);
    ASSERT_EQ(rv::Answers(*cam).GetImage(0, &newest), kFrame);
    EXPECT_TRUE(std::all_of(static_cast<BYTE *>(newest), static_cast<BYTE *>(newest) + kFrame,
                            [](BYTE b) { return b == 0x33; }));
    EXPECT_EQ(rv::Answers(*cam).PutImage(older), 0);
    EXPECT_EQ(rv::Answers(*cam).PutImage(newest), 0);
}

TEST_F(CameraCapture, OnlySamplesOfTheFrameSizeAreQueued)
{
    Capture(1, 1);
    void *image = nullptr;
    ASSERT_EQ(rv::Answers(*cam).GetImage(0, &image), kFrame);
    ASSERT_EQ(rv::Answers(*cam).PutImage(image), 0);

    // Longer, shorter (queued, its tail would be an earlier frame's), empty, negative,
    // absent: none is a frame.
    std::vector<BYTE> sample(kFrame + 1, 0x5A);
    for (const LONG length : {static_cast<LONG>(kFrame + 1), static_cast<LONG>(kFrame - 1), 100L, 0L, -1L}) {
        EXPECT_EQ(cam->AddBuffer(0, sample.data(), length), S_OK);
    }
    EXPECT_EQ(cam->AddBuffer(0, nullptr, 16), S_OK);
    EXPECT_EQ(rv::Answers(*cam).GetImage(0, &image), kTimeout);

    EXPECT_EQ(cam->AddBuffer(0, sample.data(), kFrame), S_OK);
    ASSERT_EQ(rv::Answers(*cam).GetImage(0, &image), kFrame);
    const BYTE *frame = static_cast<BYTE *>(image);
    EXPECT_TRUE(std::all_of(frame, frame + kFrame, [](BYTE b) { return b == 0x5A; }));
    EXPECT_EQ(rv::Answers(*cam).PutImage(image), 0);
}

TEST_F(CameraCapture, PutImageTakesBackOnlyWhatWasHandedOut)
{
    Capture(2, 2);
    void *image = nullptr;
    ASSERT_EQ(rv::Answers(*cam).GetImage(0, &image), kFrame);
    BYTE foreign[64];
    EXPECT_EQ(rv::Answers(*cam).PutImage(foreign), -1);
    EXPECT_EQ(rv::Answers(*cam).PutImage(nullptr), -1);
    EXPECT_EQ(rv::Answers(*cam).PutImage(image), 0);
    EXPECT_EQ(rv::Answers(*cam).PutImage(image), -1);  // a second return
    const std::vector<void *> set = FramesOfTheWholeSet(*cam);  // neither joined the set
    EXPECT_EQ(set.size(), 2u);
    EXPECT_EQ(DistinctBuffers(set), 2u);
}

// The grabber holds the camera's sink, never the camera: a capturing camera that nothing
// else holds is destroyed, and its destruction stops the stream.
TEST_F(CameraCapture, CapturingTakesNoReferenceOnTheCamera)
{
    const LONG before = rvtest::References(cam.Get());
    ASSERT_EQ(rv::Answers(*cam).StartCapture(2), 0);
    EXPECT_EQ(rvtest::References(cam.Get()), before);
    ASSERT_TRUE(WaitForDelivered(rvsim_frames_delivered(0) + 2));
    EXPECT_EQ(rvtest::References(cam.Get()), before);
}

TEST_F(CameraCapture, BufferGivenBackAfterACloseIsTakenBackThoughRefused)
{
    Capture(2, 2);
    void *image = nullptr;
    ASSERT_EQ(rv::Answers(*cam).GetImage(0, &image), kFrame);
    cam->Close();
    EXPECT_EQ(rv::Answers(*cam).PutImage(image), -1);
    EXPECT_EQ(rv::Answers(*cam).PutImage(image), -1);   // and only once
    // After a new open and start the camera works with a full set again.
    ASSERT_EQ(rv::Answers(*cam).Open(), 0);
    Capture(2, 2);
    // Freed at its return, not kept as lent for nobody: a buffer still lent would be taken
    // back now (as one of an earlier set is).
    EXPECT_EQ(rv::Answers(*cam).PutImage(image), -1);
    ASSERT_EQ(rv::Answers(*cam).GetImage(0, &image), kFrame);
    EXPECT_EQ(rv::Answers(*cam).PutImage(image), 0);
}

// A camera destroyed while the caller holds one of its frames: the frame stays valid for
// the caller, and is freed when the caller gives it back through the stale handle.
TEST(CameraCaptureOrphans, FrameHeldWhenItsCameraGoesIsFreedWhenGivenBack)
{
    rvtest::ComApartment com;
    auto reader = rvtest::SimReader(1);
    reader.fps = 0;
    rvtest::ConfigureMachine({reader});
    auto *cam = rvtest::MakeCamera(rvtest::Narrow(reader.path).c_str());
    cam->AddRef();
    ASSERT_EQ(rv::Answers(*cam).Open(), 0);
    camera_format format = {0, 640, 480, 0, 0};
    ASSERT_EQ(rv::Answers(*cam).SetStreamFormat(&format), 0);
    ASSERT_EQ(rv::Answers(*cam).StartCapture(2), 0);
    void *image = nullptr;
    ASSERT_EQ(rv::Answers(*cam).GetImage(5000, &image), kFrame);
    const std::uint32_t seq = Sequence(image);
    cam->Close();
    const std::size_t orphans = rv::g_orphanFrames.Count();
    cam->Release();   // destroyed
    EXPECT_EQ(rv::g_orphanFrames.Count(), orphans + 1);
    EXPECT_EQ(Sequence(image), seq);   // still the caller's to read
    EXPECT_EQ(camera_put_image(cam, image), -1);   // the handle is stale, the buffer freed
    EXPECT_EQ(rv::g_orphanFrames.Count(), orphans);
    EXPECT_EQ(camera_put_image(cam, image), -1);
    EXPECT_EQ(rv::g_orphanFrames.Count(), orphans);
}

// Once the registry lets a camera go, only a stale handle could bring a frame back: the
// frames the caller holds are orphans at once, and a call still running on the camera
// hands out no more.
TEST_F(CameraCapture, CameraOutOfTheRegistryHandsOutNoMoreFrames)
{
    Capture(3, 3);
    void *held = nullptr;
    ASSERT_EQ(rv::Answers(*cam).GetImage(0, &held), kFrame);
    {
        rv::CRvCameraMap registry(rv::CRvCameraMap::Kind::Registry);
        ASSERT_EQ(registry.Add(cam.Get()), 1);
        const std::size_t orphans = rv::g_orphanFrames.Count();
        registry.Clear();   // the camera leaves it; the fixture's reference keeps it alive
        EXPECT_EQ(rv::g_orphanFrames.Count(), orphans + 1);
        void *image = nullptr;
        EXPECT_EQ(rv::Answers(*cam).GetImage(0, &image), -1);   // frames are queued, none is handed out
        EXPECT_EQ(image, nullptr);
        EXPECT_EQ(camera_put_image(cam.Get(), held), -1);   // unregistered: freed as an orphan
        EXPECT_EQ(rv::g_orphanFrames.Count(), orphans);
    }
}

TEST_F(CameraCapture, BufferHeldAcrossARestartIsFreedWhenReturned)
{
    // A 320 x 240 buffer held while the set is replaced by 640 x 480 ones.
    camera_format small = {0, 320, 240, 0, 0};
    ASSERT_EQ(rv::Answers(*cam).SetStreamFormat(&small), 0);
    Capture(2, 2);
    void *old_image = nullptr;
    ASSERT_EQ(rv::Answers(*cam).GetImage(0, &old_image), 320 * 240 * 2);
    camera_format large = {0, 640, 480, 0, 0};
    ASSERT_EQ(rv::Answers(*cam).SetStreamFormat(&large), 0);
    Capture(3, 6);

    EXPECT_EQ(rv::Answers(*cam).PutImage(old_image), 0);
    EXPECT_EQ(rv::Answers(*cam).PutImage(old_image), -1);
    // Every buffer of the set filled, so one that joined it would be handed out below.
    const std::vector<BYTE> sample(kFrame, 0x45);
    for (int i = 0; i < 8; ++i)
        cam->AddBuffer(0, sample.data(), kFrame);
    std::vector<void *> images;
    void *image = nullptr;
    while (rv::Answers(*cam).GetImage(0, &image) == kFrame)
        images.push_back(image);
    EXPECT_EQ(images.size(), 3u);
    EXPECT_EQ(std::count(images.begin(), images.end(), old_image), 0);
    for (void *taken : images)
        rv::Answers(*cam).PutImage(taken);
}

TEST_F(CameraCapture, ThreadsWaitingTogetherGetDistinctBuffers)
{
    ASSERT_EQ(rv::Answers(*cam).StartCapture(8), 0);
    std::vector<void *> taken(8);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 2; ++i) {
                void *image = nullptr;
                if (rv::Answers(*cam).GetImage(10000, &image) == kFrame)
                    taken[t * 2 + i] = image;
            }
        });
    }
    for (auto &thread : threads)
        thread.join();
    EXPECT_EQ(std::count(taken.begin(), taken.end(), nullptr), 0);
    EXPECT_EQ(std::set<void *>(taken.begin(), taken.end()).size(), 8u);
    ASSERT_EQ(rv::Answers(*cam).StopCapture(), 0);
    for (void *image : taken)
        EXPECT_EQ(rv::Answers(*cam).PutImage(image), 0);
}

TEST_F(CameraCapture, UnplugDuringAWaitEndsIt)
{
    // One buffer, held: nothing more is ever queued.
    ASSERT_EQ(rv::Answers(*cam).StartCapture(1), 0);
    void *held = nullptr;
    ASSERT_GT(rv::Answers(*cam).GetImage(5000, &held), 0);
    int result = 0;
    std::thread waiter([&] {
        void *image = nullptr;
        result = rv::Answers(*cam).GetImage(30000, &image);
    });
    Sleep(100);
    rvsim_unplug(0);
    waiter.join();
    EXPECT_EQ(result, -1);
    EXPECT_EQ(rv::Answers(*cam).PutImage(held), 0);
}

TEST_F(CameraCapture, AllocationItCannotMakeIsRefused)
{
    Capture(2, 2);
    EXPECT_EQ(rv::Answers(*cam).StartCapture(0xFFFFFFFFu), -1);
    camera_format huge = {0, 30000, 30000, 0, 0};  // 1.8 GB a frame, refused by the pin but kept
    EXPECT_EQ(rv::Answers(*cam).SetStreamFormat(&huge), -1);
    EXPECT_EQ(rv::Answers(*cam).StartCapture(100000), -1);
    camera_format beyond = {0, 46341, 46341, 0, 0};  // 2 x 46341^2 does not fit 32 bits
    EXPECT_EQ(rv::Answers(*cam).SetStreamFormat(&beyond), -1);
    EXPECT_EQ(rv::Answers(*cam).StartCapture(1), -1);

    // Nothing changed: the camera captures as before, two buffers of kFrame bytes.
    EXPECT_EQ(FramesOfTheWholeSet(*cam).size(), 2u);
    camera_format format = {0, 640, 480, 0, 0};
    ASSERT_EQ(rv::Answers(*cam).SetStreamFormat(&format), 0);
    Capture(2, 2);
    void *image = nullptr;
    EXPECT_EQ(rv::Answers(*cam).GetImage(0, &image), kFrame);
}

TEST_F(CameraCapture, BottomUpHeightIsSizedByItsMagnitude)
{
    camera_format bottom_up = {0, 640, -480, 0, 0};
    EXPECT_EQ(rv::Answers(*cam).SetStreamFormat(&bottom_up), -1);  // not offered, but kept
    Capture(2, 2);
    void *image = nullptr;
    EXPECT_EQ(rv::Answers(*cam).GetImage(0, &image), kFrame);  // only a sample of the frame size is one
}

TEST_F(CameraCapture, FlushPausesAndRunsOnlyARunningGraph)
{
    // The reader streams as fast as it can whenever its graph runs: a stopped graph that a
    // flush ran would deliver within this pause.
    const unsigned stopped = rvsim_frames_delivered(0);
    EXPECT_EQ(rv::Answers(*cam).FlushPipeline(), 0);
    Sleep(300);
    EXPECT_EQ(rvsim_frames_delivered(0), stopped);

    ASSERT_EQ(rv::Answers(*cam).StartCapture(2), 0);
    EXPECT_EQ(rv::Answers(*cam).FlushPipeline(), 0);
    EXPECT_TRUE(WaitForDelivered(rvsim_frames_delivered(0) + 2));  // runs again
    void *image = nullptr;
    EXPECT_EQ(rv::Answers(*cam).GetImage(5000, &image), kFrame);  // still streaming
}

TEST_F(CameraCapture, FramesQueuedBeforeCloseAreRefusedAfterReopen)
{
    Capture(2, 2);
    cam->Close();
    // Samples after Close, one of the old frame size among them: dropped.
    BYTE late[16] = {};
    EXPECT_EQ(cam->AddBuffer(0, late, sizeof late), S_OK);
    const std::vector<BYTE> late_frame(kFrame, 0x77);
    EXPECT_EQ(cam->AddBuffer(0, late_frame.data(), kFrame), S_OK);
    ASSERT_EQ(rv::Answers(*cam).Open(), 0);
    void *image = nullptr;
    EXPECT_EQ(rv::Answers(*cam).GetImage(0, &image), -1);
    ASSERT_EQ(rv::Answers(*cam).StartCapture(2), 0);  // a new set: frames again
    ASSERT_EQ(rv::Answers(*cam).GetImage(5000, &image), kFrame);
    EXPECT_NE(std::memcmp(image, late_frame.data(), kFrame), 0);
}

TEST_F(CameraCapture, ClosingWhileFramesPourInIsSafe)
{
    for (int round = 0; round < 5; ++round) {
        ASSERT_EQ(rv::Answers(*cam).StartCapture(3), 0);
        std::atomic<bool> done{false};
        std::thread reader([&] {
            void *image = nullptr;
            while (!done) {
                if (rv::Answers(*cam).GetImage(50, &image) > 0)
                    rv::Answers(*cam).PutImage(image);
            }
        });
        Sleep(30);
        cam->Close();
        done = true;
        reader.join();
        ASSERT_EQ(rv::Answers(*cam).Open(), 0);
        camera_format format = {0, 640, 480, 0, 0};
        ASSERT_EQ(rv::Answers(*cam).SetStreamFormat(&format), 0);
    }
}

TEST_F(CameraCapture, FailingGraphStepsAnswerMinusOne)
{
    rvtest::ConfigureMachine({rvtest::SimReader(1)}, {"SetCallback"});
    EXPECT_EQ(rv::Answers(*cam).StartCapture(2), -1);
    rvtest::ConfigureMachine({rvtest::SimReader(1)}, {"Run"});
    EXPECT_EQ(rv::Answers(*cam).StartCapture(2), -1);
    EXPECT_EQ(cam->State(), rv::CameraState::Open);
    rvtest::ConfigureMachine({rvtest::SimReader(1)}, {"Stop"});
    EXPECT_EQ(rv::Answers(*cam).StartCapture(2), 0);
    EXPECT_EQ(rv::Answers(*cam).StopCapture(), -1);
    EXPECT_EQ(cam->State(), rv::CameraState::Capturing);
    // Close still lets everything go, and the reader opens again.
    cam->Close();
    EXPECT_EQ(rvsim::ObjectsAlive(), 0);
    EXPECT_FALSE(rvtest::ReaderMarked(*cam));
    rvtest::ConfigureMachine({rvtest::SimReader(1)});
    EXPECT_EQ(rv::Answers(*cam).Open(), 0);
}

// One sample delivered each time a caller has just asked for a frame: whether it lands
// before the caller counts itself as a waiter or after, the caller gets it, never a
// time-out. A delivery signals only a waiter, so the caller must look at the queue again
// as it starts to wait.
TEST_F(CameraCapture, EachFrameDeliveredWhileACallerStartsToWaitReachesIt)
{
    Capture(2, 1);  // buffers made, graph stopped: this test plays the streaming thread
    void *image = nullptr;
    while (rv::Answers(*cam).GetImage(0, &image) > 0)
        rv::Answers(*cam).PutImage(image);
    std::vector<BYTE> sample(kFrame, 0x11);
    rv::CUniqueHandle ask(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    std::atomic<bool> stop{false};
    std::atomic<int> delay_us{0};
    std::thread deliverer([&] {
        LARGE_INTEGER frequency, start, now;
        QueryPerformanceFrequency(&frequency);
        for (;;) {
            WaitForSingleObject(ask.Get(), INFINITE);
            if (stop)
                return;
            // Lands at a different point of the caller's way into its wait each time.
            QueryPerformanceCounter(&start);
            do
                QueryPerformanceCounter(&now);
            while ((now.QuadPart - start.QuadPart) * 1000000 / frequency.QuadPart < delay_us.load());
            cam->AddBuffer(0, sample.data(), kFrame);
        }
    });
    int missed = 0;
    for (int i = 0; i < 1500 && missed == 0; ++i) {
        delay_us = i % 150;
        SetEvent(ask.Get());
        const int got = rv::Answers(*cam).GetImage(5000, &image);
        missed += got != kFrame;
        if (got > 0)
            rv::Answers(*cam).PutImage(image);
    }
    stop = true;
    SetEvent(ask.Get());
    deliverer.join();
    EXPECT_EQ(missed, 0);
}

// The system's grabber swaps its callback without a lock while its streaming thread may
// be calling it: the camera changes it only on a stopped graph, in every way a capture
// ends (stop, a restart, close, leaving the registry).
TEST_F(CameraCapture, GrabberCallbackChangesOnlyOnAStoppedGraph)
{
    auto &machine = rvsim::Machine::Instance();
    const unsigned before = machine.callbacks_replaced_while_streaming;
    Capture(2, 3);
    ASSERT_EQ(rv::Answers(*cam).StartCapture(2), 0);
    ASSERT_TRUE(WaitForDelivered(rvsim_frames_delivered(0) + 2));
    cam->Close();
    EXPECT_EQ(machine.callbacks_replaced_while_streaming, before);
}

// Close leaves no connection in the graph, not even in a graph someone else still holds,
// nor the filters the builder inserted; the camera's own three stay for the release.
TEST_F(CameraCapture, CloseUndoesEveryConnectionOfTheGraph)
{
    Capture(2, 2);
    rv::CComPtr<IGraphBuilder> graph = cam->GraphBuilderForTesting();
    cam->Close();
    rv::CComPtr<IEnumFilters> filters;
    ASSERT_EQ(graph->EnumFilters(filters.Put()), S_OK);
    rv::CComPtr<IBaseFilter> filter;
    int count = 0;
    while (filters->Next(1, filter.Put(), nullptr) == S_OK) {
        ++count;
        rv::CComPtr<IEnumPins> pins;
        ASSERT_EQ(filter->EnumPins(pins.Put()), S_OK);
        rv::CComPtr<IPin> pin, peer;
        while (pins->Next(1, pin.Put(), nullptr) == S_OK)
            EXPECT_EQ(pin->ConnectedTo(peer.Put()), VFW_E_NOT_CONNECTED);
    }
    EXPECT_EQ(count, 3);
}

// A size chosen after Open on a reader whose first format is another size: the whole
// chain carries the new size, so every frame arrives whole.
TEST(CameraCaptureFormat, SizeChosenAfterOpenArrivesWhole)
{
    rvtest::ComApartment com;
    auto reader = rvtest::SimReader(1);
    reader.fps = 0;
    using Formats = std::vector<rvsim::StreamCapability>;
    for (const Formats &formats : {Formats{{320, 240, 16}, {640, 480, 16}}, Formats{{640, 480, 16}, {320, 240, 16}}}) {
        SCOPED_TRACE(formats.front().width);
        reader.formats = formats;
        rvtest::ConfigureMachine({reader});
        rvtest::TestCamera cam;
        ASSERT_EQ(rv::Answers(*cam).Open(), 0);
        camera_format format = {0, 640, 480, 0, 0};
        ASSERT_EQ(rv::Answers(*cam).SetStreamFormat(&format), 0);
        ASSERT_EQ(rv::Answers(*cam).StartCapture(2), 0);
        for (int i = 0; i < 3; ++i) {
            void *image = nullptr;
            ASSERT_EQ(rv::Answers(*cam).GetImage(5000, &image), kFrame);
            const BYTE *bytes = static_cast<const BYTE *>(image);
            EXPECT_EQ(std::memcmp(bytes, bytes + kFrame - 4, 4), 0);  // one frame, not parts of two
            ASSERT_EQ(rv::Answers(*cam).PutImage(image), 0);
        }
        cam->Close();
    }
}

namespace {

// An open camera streaming 640x480 frames into `buffers` buffers.
void StartCapturing(camera &cam, unsigned buffers)
{
    ASSERT_EQ(rv::Answers(cam).Open(), 0);
    camera_format format = {0, 640, 480, 0, 0};
    ASSERT_EQ(rv::Answers(cam).SetStreamFormat(&format), 0);
    ASSERT_EQ(rv::Answers(cam).StartCapture(buffers), 0);
}

// What a capture that ended leaves behind when its camera left the registry while it
// captured: no filter let go unstopped, no callback swapped under a running stream, no
// sample delivered any more, and the reader's mark given back.
void ExpectStreamOver(camera &gone, unsigned unstopped, unsigned swapped)
{
    auto &machine = rvsim::Machine::Instance();
    const unsigned delivered = rvsim_frames_delivered(0);
    Sleep(100);   // a stream the camera failed to stop delivers many samples meanwhile
    EXPECT_EQ(rvsim_frames_delivered(0), delivered) << "the graph still streams";
    EXPECT_EQ(machine.callbacks_replaced_while_streaming, swapped);
    EXPECT_EQ(machine.capture_filters_left_unstopped, unstopped);
    EXPECT_FALSE(rvtest::ReaderMarked(gone));
}

}  // namespace

// A host's close that began before its camera left the registry (the export's own
// reference keeps the camera alive) meets the registry's stop of the same capture, in
// each order. A caller waiting for a frame holds the graph as GetImage does, so the graph
// outlives the close: only a stop, not the graph's last release, ends its stream.
TEST(CameraCaptureLeaving, CloseAndTheRegistryStopACaptureThatLeftOnceBetweenThem)
{
    rvtest::ComApartment com;
    auto reader = rvtest::SimReader(1);
    reader.fps = 0;
    rvtest::ConfigureMachine({reader});
    enum class First { Close, RegistryStop };
    for (const First first : {First::Close, First::RegistryStop}) {
        SCOPED_TRACE(first == First::Close ? "close first" : "registry's stop first");
        auto &machine = rvsim::Machine::Instance();
        const unsigned unstopped = machine.capture_filters_left_unstopped;
        const unsigned swapped = machine.callbacks_replaced_while_streaming;
        rvtest::TestCamera cam;
        ASSERT_NO_FATAL_FAILURE(StartCapturing(*cam, 2));
        ASSERT_TRUE(WaitForDelivered(rvsim_frames_delivered(0) + 2));
        rv::CComPtr<IGraphBuilder> waiters_graph = cam->GraphBuilderForTesting();
        rv::CComPtr<IMediaControl> control;
        ASSERT_EQ(waiters_graph.As(control), S_OK);
        cam->AddRef();   // the registry's
        ASSERT_TRUE(cam->LeaveRegistry());
        if (first == First::Close) {
            cam->Close();
            cam->ReleaseFromRegistry(true);
        } else {
            cam->ReleaseFromRegistry(true);
            cam->Close();
        }
        OAFilterState state = State_Running;
        EXPECT_EQ(control->GetState(0, &state), S_OK);
        EXPECT_EQ(state, State_Stopped);
        ExpectStreamOver(*cam, unstopped, swapped);
        control = nullptr;
        waiters_graph = nullptr;
        EXPECT_EQ(machine.capture_filters_left_unstopped, unstopped);
        EXPECT_EQ(rvsim::ObjectsAlive(), 0);
    }
}

// The same meeting as hosts make it: a thread blocked for a frame, the registry dropping
// the camera (an enumeration that no longer finds its reader, or the cleanup) at the very
// moment another thread closes it. Every call ends within bounds, the graph is stopped
// before it goes, and nothing streams afterwards.
TEST(CameraCaptureLeaving, CloseRacingTheRegistrysStopOfACapturingCamera)
{
    rvtest::ComApartment com;
    auto reader = rvtest::SimReader(1);
    reader.fps = 0;
    rvtest::ConfigureMachine({reader});
    auto &machine = rvsim::Machine::Instance();
    const auto prompt = std::chrono::seconds(8);   // far above any wait of the library's own
    for (int round = 0; round < 30; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const unsigned unstopped = machine.capture_filters_left_unstopped;
        const unsigned swapped = machine.callbacks_replaced_while_streaming;
        rvtest::TestCamera cam;
        ASSERT_NO_FATAL_FAILURE(StartCapturing(*cam, 1));
        void *held = nullptr;   // the one buffer: every later sample is dropped, callers wait
        ASSERT_EQ(rv::Answers(*cam).GetImage(5000, &held), kFrame);
        rv::CRvCameraMap registry(rv::CRvCameraMap::Kind::Registry);
        ASSERT_EQ(registry.Add(cam.Get()), 1);

        auto waiting = std::async(std::launch::async, [&] {
            void *image = nullptr;
            return rv::Answers(*cam).GetImage(60000, &image);
        });
        Sleep(20);
        std::atomic<int> ready{0};
        const auto at_the_line = [&ready] {
            ++ready;
            while (ready < 2) {
            }
        };
        auto leaving = std::async(std::launch::async, [&] {
            at_the_line();
            registry.Clear();
        });
        auto closing = std::async(std::launch::async, [&] {
            at_the_line();
            cam->Close();
        });
        ASSERT_EQ(leaving.wait_for(prompt), std::future_status::ready);
        ASSERT_EQ(closing.wait_for(prompt), std::future_status::ready);
        ASSERT_EQ(waiting.wait_for(prompt), std::future_status::ready);
        EXPECT_EQ(waiting.get(), -1);
        ExpectStreamOver(*cam, unstopped, swapped);
        EXPECT_EQ(rvsim::ObjectsAlive(), 0);
        EXPECT_EQ(camera_put_image(cam.Get(), held), -1);   // a stale handle's: freed all the same
    }
}
