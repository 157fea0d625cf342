#pragma once
// A stream measured as a support engineer wants to see it: how long the first frame
// takes, the rate frames arrive at, and whether they look like pictures (the right
// length, not all one value, changing from frame to frame). Shared by doctor, which
// streams for some seconds, and record, which keeps a number of frames.
#include <functional>
#include <string>

#include "rvuvc.h"

namespace rvcap {

struct StreamMeasure {
    std::string failure;          // the sentence of what ended the stream early; empty: none
    double first_frame_ms = -1;   // from camera_start_capture to the first frame; -1: none
    unsigned frames = 0;
    double span_ms = 0;           // from the first frame to the last
    int expected_length = 0;
    unsigned wrong_length = 0;    // frames of another length than the format's image size
    int a_wrong_length = 0;
    unsigned one_value = 0;       // frames whose bytes are all one value
    int a_one_value = 0;
    unsigned repeated = 0;        // frames byte for byte the same as the one before
    double mean_change = 0;       // mean absolute change of a Y byte between consecutive frames
    double steady_interval_ms = 0;   // per frame, as the reader's schedule keeps it (frame_rate.h)

    // The rate the host saw, stalls included.
    double FramesPerSecond() const { return frames > 1 && span_ms > 0 ? 1000.0 * (frames - 1) / span_ms : 0; }
    // The rate the reader keeps when it runs: a slow start, or frames held up and caught up
    // with later, does not move it.
    double SteadyFramesPerSecond() const { return steady_interval_ms > 0 ? 1000.0 / steady_interval_ms : 0; }
};

struct StreamLimit {
    double seconds = 0;    // stream this long after the first frame ...
    unsigned frames = 0;   // ... or until this many frames arrived (0: no count)
};

// Called with each frame while the library lends it.
using FrameSink = std::function<void(const unsigned char *bytes, int length)>;

// Streams the open reader in FORMAT (set already) into BUFFERS buffers and measures it.
// The stream is stopped again whatever happens; a failing step ends the measure with its
// sentence.
StreamMeasure MeasureStream(camera *cam, const camera_format &format, const StreamLimit &limit,
                            const FrameSink &sink = {});

}  // namespace rvcap
