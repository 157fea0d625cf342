#pragma once
// The pictures a simulated reader sends, YUY2 with lines padded to four bytes: its
// finger's impression in the Y plane while a finger is on the sensor, otherwise an even
// grey field (or, when the reader's impressions ask for it, the empty sensor's own
// background and noise); chroma is neutral. Each frame carries its sequence number.
#include <windows.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "machine/machine.h"
#include "print/impression.h"

namespace rvsim {

inline constexpr BYTE kGreyLevel = 0x80;

// The frames of one stream. The finger is on the sensor while the finger register is
// non-zero or a placement of the reader's timeline lasts; each time it lands anew it is
// a new impression. The capture filter grows the finger's master print before its stream
// starts; the pattern fetches it from the cache when the finger first lands.
class FramePattern {
public:
    FramePattern(std::shared_ptr<Reader> reader, int width, int height, LONG size);

    // Writes a whole frame of `size` bytes; since_start: the time since the stream's first
    // frame.
    void Fill(BYTE *frame, bool touched, std::chrono::steady_clock::duration since_start) noexcept;

private:
    std::shared_ptr<Reader> reader_;
    int width_;
    int rows_;  // the lines that fit in the frame's size
    std::size_t stride_;
    std::vector<BYTE> grey_;
    std::unique_ptr<print::ImpressionRenderer> renderer_;
    bool landed_ = false;
    int placement_ = -1;
    std::uint32_t frames_ = 0;
};

// Bytes 0-3 and the last four bytes: the sequence number, little-endian.
void StampSequence(BYTE *frame, LONG size, std::uint32_t sequence);

// The number StampSequence wrote at the start of a frame.
std::uint32_t SequenceOf(const BYTE *frame);

}  // namespace rvsim
