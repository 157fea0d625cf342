// What rvcap's progress line makes of the sequence numbers in the frames.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "frame_sequence.h"

namespace {

// A frame of LENGTH bytes carrying HEAD in bytes 0-3 and TAIL in the last four.
std::vector<unsigned char> Frame(std::uint32_t head, std::uint32_t tail, size_t length = 64)
{
    // Both numbers are written low byte first; a length of 8 or more keeps them from overlapping.
    std::vector<unsigned char> frame(length, 0x80);
    for (int i = 0; i < 4; ++i) {
        frame[i] = static_cast<unsigned char>(head >> (8 * i));
        frame[length - 4 + i] = static_cast<unsigned char>(tail >> (8 * i));
    }
    return frame;
}

struct Case {
    const char *what;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> frames;
    std::uint64_t dropped, torn, out_of_order;
};

}  // namespace

TEST(FrameSequence, CountsDropsTornAndStaleFrames)
{
    // Numbers are expected to start at 1, so a first frame 3 means two dropped. The sequence 1, 4,
    // 5, 9 lacks 2, 3, 6, 7 and 8, which makes five. A step back counts once: after 2, 1 the next
    // 2 is in order again. In the last case 0x1FFFE frames precede the first and 0x20000 is
    // missing between the two.
    const Case cases[] = {
        {"every frame in order", {{1, 1}, {2, 2}, {3, 3}}, 0, 0, 0},
        {"the first frames lost before the first take", {{3, 3}, {4, 4}}, 2, 0, 0},
        {"gaps add up", {{1, 1}, {4, 4}, {5, 5}, {9, 9}}, 5, 0, 0},
        {"a frame overwritten while read", {{1, 1}, {2, 3}, {3, 3}}, 0, 1, 0},
        {"the same frame twice", {{1, 1}, {2, 2}, {2, 2}}, 0, 0, 1},
        {"a stream that began again", {{1, 1}, {2, 2}, {1, 1}, {2, 2}}, 0, 0, 1},
        {"numbers above 16 bits", {{0x1FFFF, 0x1FFFF}, {0x20001, 0x20001}}, 0x1FFFE + 1, 0, 0},
    };
    for (const Case &c : cases) {
        rvcap::FrameSequence sequence;
        for (auto [head, tail] : c.frames) {
            auto frame = Frame(head, tail);
            sequence.Add(frame.data(), frame.size());
        }
        // Torn and stale frames are counted here too, so the total is that of the calls to Add.
        EXPECT_EQ(sequence.Frames(), c.frames.size()) << c.what;
        EXPECT_EQ(sequence.Dropped(), c.dropped) << c.what;
        EXPECT_EQ(sequence.Torn(), c.torn) << c.what;
        EXPECT_EQ(sequence.OutOfOrder(), c.out_of_order) << c.what;
    }
}

TEST(FrameSequence, AFrameTooShortForBothNumbersIsTorn)
{
    rvcap::FrameSequence sequence;
    // Six bytes cannot hold two separate four-byte numbers.
    unsigned char tiny[6] = {1, 0, 0, 0, 1, 0};
    sequence.Add(tiny, sizeof tiny);
    EXPECT_EQ(sequence.Torn(), 1u);
    EXPECT_EQ(sequence.Dropped(), 0u);
}
