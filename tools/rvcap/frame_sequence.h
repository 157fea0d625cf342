#pragma once
// What the sequence numbers in the frames tell: the simulated reader writes each frame's
// number (1 for the first after a start, little-endian) into bytes 0-3 and into the last
// four bytes. A gap between consecutive numbers is frames the queue dropped while the
// host was slower than the reader; two different numbers in one frame are a torn frame.
#include <cstddef>
#include <cstdint>

namespace rvcap {

class FrameSequence {
public:
    // Accounts one frame as the host received it.
    void Add(const unsigned char *frame, size_t length);

    std::uint64_t Frames() const { return frames_; }
    std::uint64_t Dropped() const { return dropped_; }
    std::uint64_t Torn() const { return torn_; }
    // A number not above the one before: a stale frame, or a stream that began again.
    std::uint64_t OutOfOrder() const { return out_of_order_; }
    std::uint32_t Last() const { return last_; }

private:
    std::uint64_t frames_ = 0;
    std::uint64_t dropped_ = 0;
    std::uint64_t torn_ = 0;
    std::uint64_t out_of_order_ = 0;
    std::uint32_t last_ = 0;
};

}  // namespace rvcap
