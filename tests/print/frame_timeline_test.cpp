// A finger that comes and goes: the placements timeline and the frames of one stream,
// driven with explicit times, so nothing here depends on the machine's speed.
#include <gtest/gtest.h>

#include <chrono>

#include "dshow/frame_pattern.h"
#include "machine/machine.h"
#include "print/placements.h"

namespace {

using namespace std::chrono_literals;

// Times are seconds on the stream's clock. Contact rises over the first 0.3 s of a placement, so
// 0.65 is halfway through landing at 0.5, and it falls just as evenly towards the end, so 2.4 lies
// on the way down to 2.5. A placement includes its start but not its end: at 0.5 the index is
// already 0, at 2.5 it is -1 again.
TEST(FingerTimeline, ContactLandsRestsAndLifts)
{
    std::vector<rvsim::print::Placement> placements;
    std::string error;
    ASSERT_TRUE(rvsim::print::ParsePlacements("0.5-2.5  4-6", placements, error)) << error;
    // The amount may lie anywhere from low to high, which leaves the shape of the ramp free;
    // placement is the index in the parsed list, or -1 while no finger is down.
    const struct {
        double seconds;
        double low, high;
        int placement;
    } table[] = {
        {0.0, 0, 0, -1},     {0.49, 0, 0, -1},   {0.5, 0, 0.01, 0},  {0.65, 0.3, 0.7, 0}, {0.8, 1, 1, 0},
        {2.0, 1, 1, 0},      {2.4, 0.3, 0.7, 0}, {2.5, 0, 0, -1},    {3.0, 0, 0, -1},     {5.0, 1, 1, 1},
        {6.0, 0, 0, -1},     {100, 0, 0, -1},
    };
    for (const auto &row : table) {
        const auto contact = rvsim::print::ContactAt(placements, row.seconds);
        EXPECT_GE(contact.amount, row.low) << row.seconds;
        EXPECT_LE(contact.amount, row.high) << row.seconds;
        EXPECT_EQ(contact.placement, row.placement) << row.seconds;
    }
}

class StreamFrames : public ::testing::Test {
protected:
    // A failed parse is reported with EXPECT because ASSERT needs a function returning void;
    // readers.at(0) then throws instead of reading past an empty list.
    std::shared_ptr<rvsim::Reader> MakeReader(const char *description)
    {
        rvsim::MachineDescription machine;
        std::string error;
        EXPECT_TRUE(rvsim::ParseMachineDescription(description, machine, error)) << error;
        return std::make_shared<rvsim::Reader>(machine.readers.at(0), 0);
    }

    // Dark pixels: ridges of the finger (the grey field and the sensor's background have
    // none).
    static int Dark(const std::vector<BYTE> &frame)
    {
        int n = 0;
        // Pixels take two bytes, and the step of 2 reads just the first of each pair, so the other
        // byte can't be counted as dark.
        for (std::size_t i = 0; i < frame.size(); i += 2)
            n += frame[i] < 0x60;
        return n;
    }
    static bool Grey(const std::vector<BYTE> &frame)
    {
        // Unlike Dark, this looks at both bytes of every pixel.
        for (BYTE b : frame) {
            if (b != rvsim::kGreyLevel)
                return false;
        }
        return true;
    }

    std::vector<BYTE> frame = std::vector<BYTE>(640 * 480 * 2);
};

TEST_F(StreamFrames, EachPlacementIsANewImpressionThatGrowsAndLifts)
{
    auto reader = MakeReader("[reader]\nfinger = 5 whorl\nplacements = 1-3 4-6\n");
    rvsim::FramePattern pattern(reader, 640, 480, static_cast<LONG>(frame.size()));
    pattern.Fill(frame.data(), false, 500ms);
    EXPECT_TRUE(Grey(frame));
    // 0.15 s into the placement that starts at 1 s, so the finger is about half landed.
    pattern.Fill(frame.data(), false, 1150ms);
    const int landing = Dark(frame);
    pattern.Fill(frame.data(), false, 2000ms);
    const int resting = Dark(frame);
    // Copied because the next Fill overwrites the buffer.
    const std::vector<BYTE> first = frame;
    EXPECT_GT(landing, 1000);
    EXPECT_GT(resting, landing * 3 / 2);
    EXPECT_EQ(reader->ImpressionCount(), 1);
    pattern.Fill(frame.data(), false, 3500ms);
    EXPECT_TRUE(Grey(frame));
    pattern.Fill(frame.data(), false, 5000ms);
    EXPECT_EQ(reader->ImpressionCount(), 2);
    EXPECT_GT(Dark(frame), 1000);
    EXPECT_NE(frame, first);
}

TEST_F(StreamFrames, TheFingerRegisterHoldsOneImpressionUntilItIsCleared)
{
    // With no placements key, the bool passed to Fill decides whether the finger is down.
    auto reader = MakeReader("[reader]\nfinger = 6 left_loop\n");
    rvsim::FramePattern pattern(reader, 320, 240, 320 * 240 * 2);
    std::vector<BYTE> small(320 * 240 * 2);
    pattern.Fill(small.data(), false, 0ms);
    EXPECT_TRUE(Grey(small));
    for (auto at : {100ms, 200ms, 300ms})
        pattern.Fill(small.data(), true, at);
    EXPECT_EQ(reader->ImpressionCount(), 1);
    EXPECT_GT(Dark(small), 500);
    pattern.Fill(small.data(), false, 400ms);
    EXPECT_TRUE(Grey(small));
    pattern.Fill(small.data(), true, 500ms);
    EXPECT_EQ(reader->ImpressionCount(), 2);
}

TEST_F(StreamFrames, OddSizesAreFilledOnlyWithinTheFrame)
{
    auto reader = MakeReader("[reader]\nfinger = 7\n");
    // A size that ends inside a line, and one shorter than a line: nothing is written
    // beyond them (the vectors are exactly that long; the heap check would notice).
    for (LONG size : {LONG{640 * 2 * 100 + 37}, LONG{100}}) {
        std::vector<BYTE> cut(static_cast<std::size_t>(size));
        // Fill gets a bare pointer, so the size given here is its sole bound.
        rvsim::FramePattern pattern(reader, 640, 480, size);
        pattern.Fill(cut.data(), true, 0ms);
        EXPECT_EQ(cut.size(), static_cast<std::size_t>(size));
    }
}

}  // namespace
