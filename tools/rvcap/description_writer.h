#pragma once
// A recorded reader as a simulator description: the [reader] section that makes the
// simulator answer with this reader's identity, sizes, rate, extension-unit latency,
// sensor registers, flash and frames (the last two from files beside the description).
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "rvuvc.h"

namespace rvcap {

struct RecordedReader {
    std::string source;                    // "Tessaly M3 Reader (1ace:000d, serial ...)", for the comment
    std::uint16_t vid = 0, pid = 0, revision = 0xFFFF;   // 0xFFFF: none
    std::string serial, manufacturer, product;           // as the library returns them
    std::vector<camera_format> sizes;      // offered, largest first
    double measured_fps = 0;               // as the host saw it, stalls included
    double steady_fps = 0;                 // from the median frame interval: the fps key
    double xu_median_ms = 0;
    // An extension unit that failed its first request: why, and whether it gave no answer
    // at all (replayed as a unit that hangs) or failed at once (one that fails).
    std::string xu_failure;
    bool xu_hangs = false;
    std::map<int, int> registers;          // sensor register: value
    std::string registers_read;            // the ranges, as asked for
    std::string flash_file;                // beside the description; empty: none recorded
    size_t flash_bytes = 0;
    std::string frames_file;
    int frames_width = 0, frames_height = 0;
    size_t frames = 0;
};

// Whole frames per second, at least 1, as the description's fps key takes them.
int DescriptionFps(double measured_fps);

std::string DescriptionText(const RecordedReader &reader);

}  // namespace rvcap
