#pragma once
// Streaming from an open reader: choose the frame size, optionally set the finger
// register, run the stream for a number of frames with the progress line, and keep every
// k-th frame's Y plane as a grayscale PNG. Shared by "capture" and "demo".
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "frame_sequence.h"
#include "rvuvc.h"

namespace rvcap {

struct CaptureOptions {
    int width = 0;            // 0: the largest common size the reader offers
    int height = 0;
    unsigned frames = 30;
    unsigned buffers = 4;
    unsigned timeout_ms = 2000;
    std::string out_dir = ".";
    unsigned every = 1;       // 0: save nothing
    std::optional<int> finger;
    // The file name of the N-th frame (1-based).
    std::function<std::string(unsigned)> file_name;
};

struct CaptureResult {
    camera_format format = {};
    FrameSequence sequence;
    std::vector<std::string> saved;   // paths as written
};

// The whole capture: frame size, finger register, stream.
CaptureResult CaptureFrames(camera *cam, const CaptureOptions &options);

// Its steps, for callers that report each one. ChooseFrameSize sets WIDTH x HEIGHT, or
// with WIDTH 0 the largest common size the reader offers; StreamFrames runs the stream in
// FORMAT (options.width, height and finger are not looked at).
camera_format ChooseFrameSize(camera *cam, int width, int height);
CaptureResult StreamFrames(camera *cam, const camera_format &format, const CaptureOptions &options);

// "frame-0001.png", ...
std::string NumberedFrameName(unsigned number);

}  // namespace rvcap
