#pragma once
// The period a reader streams at, from the times its frames arrived. A reader sends on a
// fixed schedule; what the host sees lags that schedule now and then (a busy machine, the
// host's own pauses, a slow start) and catches up again with frames that follow each other
// closely. The median of consecutive intervals is no measure of that: when the lag grows
// over a few frames and is made up at once, most intervals are long and the few short ones
// do not count. The arrival times as a line against the frame number are: its slope,
// estimated by the repeated median (each frame's median slope to all others, then the
// median of those), ignores the frames off the schedule as long as they are fewer than half.
#include <vector>

namespace rvcap {

// Milliseconds per frame; 0 for fewer than two arrivals.
double SteadyFrameInterval(const std::vector<double> &arrival_ms);

}  // namespace rvcap
