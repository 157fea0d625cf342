// The frame queue alone, as the streaming thread and the callers use it: no camera, no
// graph. Samples are delivered by hand, on this thread or on one standing in for the
// streaming thread.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "camera/frame_queue.h"
#include "camera/orphan_frames.h"
#include "common/hresult.h"
#include "trace/trace.h"

namespace {

constexpr std::int32_t kSize = 64;

std::vector<BYTE> Sample(BYTE fill) { return std::vector<BYTE>(kSize, fill); }

class FrameQueue : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(queue.BeginSession());
        ASSERT_TRUE(queue.Replace(2, kSize, scope));
    }
    void Deliver(BYTE fill)
    {
        const std::vector<BYTE> sample = Sample(fill);
        queue.FrameReceived(sample.data(), kSize);
    }
    // The fill of the frame taken without waiting, or -1 with the answer in hr.
    int TakeFill(HRESULT &hr, unsigned int timeout_ms = 0)
    {
        void *image = nullptr;
        int length = 0;
        hr = queue.Take(scope, timeout_ms, nullptr, nullptr, &image, &length);
        if (FAILED(hr))
            return -1;
        EXPECT_EQ(length, kSize);
        const int fill = static_cast<BYTE *>(image)[0];
        EXPECT_EQ(queue.GiveBack(static_cast<BYTE *>(image), true), rv::CFrameQueue::GiveBackResult::Free);
        return fill;
    }

    rv::CTraceScope scope{"frame queue test", 0};
    rv::CFrameQueue queue;
};

}  // namespace

TEST_F(FrameQueue, HasItsFrameEvent) { EXPECT_TRUE(queue.HasFrameEvent()); }

// With every buffer queued, the oldest frame makes room: the newest frames win, and they
// are handed out oldest first. A sample of another length is no frame.
TEST_F(FrameQueue, NewestFramesWinAndLeaveOldestFirst)
{
    Deliver(1);
    Deliver(2);
    Deliver(3);  // takes the buffer of frame 1
    const std::vector<BYTE> longer(kSize + 1, 9);
    queue.FrameReceived(longer.data(), kSize + 1);
    queue.FrameReceived(nullptr, kSize);
    HRESULT hr = S_OK;
    EXPECT_EQ(TakeFill(hr), 2);
    EXPECT_EQ(TakeFill(hr), 3);
    EXPECT_EQ(TakeFill(hr), -1);
    EXPECT_EQ(hr, rv::kNoFrameYet);
    EXPECT_EQ(queue.HeldBuffers(), 2u);
}

// A caller asleep in Take is woken by a delivery on another thread, by a stop (which ends
// the waits of that moment only), and by the camera leaving the registry (for good). Each
// wake is repeated until the taker has answered, so the test does not depend on when it
// began to wait.
TEST_F(FrameQueue, WaitersAreWokenByADeliveryAStopAndTheEnd)
{
    HRESULT hr = S_OK;
    int fill = 0;
    std::atomic<bool> answered{false};
    auto take_waiting = [&] {
        answered = false;
        return std::thread([&] {
            fill = TakeFill(hr, INFINITE);
            answered = true;
        });
    };

    std::thread taker = take_waiting();
    while (!answered) {
        Deliver(7);
        Sleep(5);
    }
    taker.join();
    EXPECT_EQ(fill, 7);
    while (SUCCEEDED(hr))
        TakeFill(hr);  // what the loop above queued beyond the first

    std::thread stopped = take_waiting();
    while (!answered) {
        queue.WakeWaiters();  // before the taker waits, it ends nobody's wait
        Sleep(5);
    }
    stopped.join();
    EXPECT_EQ(hr, E_ABORT);
    EXPECT_EQ(TakeFill(hr), -1);  // the session goes on: nothing queued, no time left
    EXPECT_EQ(hr, rv::kNoFrameYet);

    std::thread ended = take_waiting();
    queue.Retire();
    ended.join();
    // Woken in its wait, or refused at once when the end came first.
    EXPECT_TRUE(hr == E_ABORT || hr == E_FAIL) << std::hex << hr;
    Deliver(8);
    EXPECT_EQ(TakeFill(hr), -1);  // queued, but a retired queue hands out nothing
    EXPECT_EQ(hr, E_FAIL);
}

// A buffer lent before the set is replaced is freed when it comes back, not kept; one the
// queue never lent is refused; one lent when the queue retires becomes an orphan.
TEST_F(FrameQueue, GiveBackKnowsEachBuffersSet)
{
    Deliver(1);
    Deliver(2);
    void *old_image = nullptr, *image = nullptr;
    int length = 0;
    ASSERT_EQ(queue.Take(scope, 0, nullptr, nullptr, &old_image, &length), S_OK);
    ASSERT_TRUE(queue.Replace(3, kSize, scope));
    EXPECT_EQ(queue.HeldBuffers(), 3u);
    EXPECT_EQ(queue.GiveBack(static_cast<BYTE *>(old_image), true), rv::CFrameQueue::GiveBackResult::Retired);
    BYTE foreign[kSize];
    EXPECT_EQ(queue.GiveBack(foreign, true), rv::CFrameQueue::GiveBackResult::Foreign);

    Deliver(3);
    ASSERT_EQ(queue.Take(scope, 0, nullptr, nullptr, &image, &length), S_OK);
    const std::size_t orphans = rv::g_orphanFrames.Count();
    queue.Retire();
    EXPECT_EQ(rv::g_orphanFrames.Count(), orphans + 1);
    EXPECT_EQ(queue.GiveBack(static_cast<BYTE *>(image), true), rv::CFrameQueue::GiveBackResult::Foreign);
    EXPECT_TRUE(rv::g_orphanFrames.Free(image));
}

// A lost device ends the waits of that moment and every later request at once, after the
// frames queued before it; the next session starts afresh.
TEST_F(FrameQueue, ALostDeviceFailsAtOnceUntilTheNextSession)
{
    Deliver(4);
    HRESULT hr = S_OK;
    queue.MarkDeviceLost();
    EXPECT_EQ(TakeFill(hr, INFINITE), 4);  // queued before the loss
    EXPECT_EQ(TakeFill(hr, INFINITE), -1);  // at once, without waiting
    EXPECT_EQ(hr, E_FAIL);
    ASSERT_TRUE(queue.BeginSession());
    EXPECT_FALSE(queue.DeviceLost());
    EXPECT_EQ(TakeFill(hr), -1);
    EXPECT_EQ(hr, rv::kNoFrameYet);
}
