// The rate rvcap reports for a reader, from the times its frames arrived: the reader's
// schedule, whatever the host's machine did to the frames on their way.
#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <vector>

#include "frame_rate.h"

namespace {

constexpr double kPeriod30 = 1000.0 / 30;

std::vector<double> Arrivals(std::size_t frames, const std::function<double(std::size_t)> &at)
{
    std::vector<double> arrivals;
    for (std::size_t k = 0; k < frames; ++k)
        arrivals.push_back(at(k));
    return arrivals;
}

struct Case {
    const char *what;
    std::vector<double> arrival_ms;
    double fps;
};

}  // namespace

TEST(FrameRate, TheReadersScheduleWhateverHeldFramesUp)
{
    const Case cases[] = {
        {"on schedule", Arrivals(12, [](std::size_t k) { return kPeriod30 * k; }), 30},
        // A busy machine: each frame a little later than the one before, made up at once
        // every fourth; most intervals are long, the frames still come at 30 a second.
        {"lag growing and made up", Arrivals(12, [](std::size_t k) { return kPeriod30 * k + 4.0 * (k % 4); }), 30},
        {"lag growing and made up, longer", Arrivals(60, [](std::size_t k) { return kPeriod30 * k + 4.0 * (k % 4); }),
         30},
        {"slow start caught up", {0, 120, 121, 122, 4 * kPeriod30, 5 * kPeriod30, 6 * kPeriod30, 7 * kPeriod30}, 30},
        // The host did not ask for frames 5 to 8 in time: they wait in the queue and come
        // together, then the stream is on schedule again.
        {"host paused", Arrivals(30, [](std::size_t k) { return k >= 5 && k <= 8 ? 9 * kPeriod30 - 1 : kPeriod30 * k; }),
         30},
        {"15 fps, each frame 3 ms early or late",
         Arrivals(12, [](std::size_t k) { return 1000.0 / 15 * k + (k % 2 ? 3.0 : -3.0); }), 15},
        {"two frames", {0, 40}, 25},
    };
    for (const Case &c : cases) {
        const double interval = rvcap::SteadyFrameInterval(c.arrival_ms);
        ASSERT_GT(interval, 0) << c.what;
        EXPECT_NEAR(1000.0 / interval, c.fps, 1.0) << c.what;
    }
    EXPECT_EQ(rvcap::SteadyFrameInterval({}), 0);
    EXPECT_EQ(rvcap::SteadyFrameInterval({5}), 0);
}
