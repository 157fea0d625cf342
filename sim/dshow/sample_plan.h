#pragma once
// The one place where a sample's length and time stamps are decided, from what the
// streaming thread knows when a frame is ready. Time stamps are stream time on the
// graph's clock (the clock's time less the stream's start of the latest run), one frame
// period long; a graph without a clock gets samples without time stamps, as DirectShow
// sources send them then. The first sample after each run is marked a discontinuity.
#include <windows.h>
#include <dshow.h>

#include <cstdint>

namespace rvsim {

struct SampleContext {
    LONG image_size = 0;            // the connected format's
    REFERENCE_TIME period = 0;      // 100 ns units; 0 at fps 0
    IReferenceClock *clock = nullptr;
    REFERENCE_TIME stream_start = 0;
    std::uint32_t sequence = 0;     // 1 for the first frame after a start
    bool first_after_run = false;
};

struct SamplePlan {
    LONG length = 0;
    bool stamped = false;
    REFERENCE_TIME start = 0;
    REFERENCE_TIME end = 0;
    bool discontinuity = false;
};

SamplePlan PlanSample(const SampleContext &context);

}  // namespace rvsim
