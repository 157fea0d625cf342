#pragma once
// The live line of a capture: frames so far, frames per second, and what the sequence
// numbers say. On a terminal it is rewritten in place; into a file or a pipe a line is
// written about once a second, so a log stays short.
#include <windows.h>

#include <cstdint>

#include "frame_sequence.h"

namespace rvcap {

class ProgressLine {
public:
    explicit ProgressLine(std::uint64_t total);
    // After each frame: notes the time of the frame, and prints when it is time to.
    void Update(const FrameSequence &sequence);
    // The state at the last frame, always printed, ending the line.
    void Finish(const FrameSequence &sequence);

private:
    void Print(const FrameSequence &sequence, bool final);
    std::uint64_t total_;
    bool interactive_;
    ULONGLONG started_ms_;
    ULONGLONG last_frame_ms_;
    ULONGLONG printed_ms_ = 0;
};

}  // namespace rvcap
