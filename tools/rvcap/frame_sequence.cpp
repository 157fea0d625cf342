/*
 * Keeps running counts of dropped, torn and out-of-order frames by comparing each frame's leading
 * number with the previous one.
 */
#include "frame_sequence.h"

namespace rvcap {
namespace {

std::uint32_t ReadLittleEndian(const unsigned char *bytes)
{
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

}  // namespace

void FrameSequence::Add(const unsigned char *frame, size_t length)
{
    ++frames_;
    if (length < 8) {
        ++torn_;   // too short to carry both numbers
        return;
    }
    std::uint32_t head = ReadLittleEndian(frame);
    std::uint32_t tail = ReadLittleEndian(frame + length - 4);
    if (head != tail)
        ++torn_;
    // Going from 5 to 9 adds 3 dropped frames. A repeated number counts as out of order, and a
    // torn frame still takes part with its head number.
    if (head > last_)
        dropped_ += head - last_ - 1;
    else
        ++out_of_order_;
    last_ = head;
}

}  // namespace rvcap
