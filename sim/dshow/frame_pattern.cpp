#include "dshow/frame_pattern.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace rvsim {
namespace {

// Ridges about 8 pixels apart, bent into a whorl, on an elliptic finger area with a
// light background around it.
BYTE FingerprintLuma(int x, int y, int width, int height)
{
    const double cx = width * 0.5;
    const double cy = height * 0.55;
    const double ex = (x - cx) / (width * 0.36);
    const double ey = (y - cy) / (height * 0.48);
    const double edge = std::sqrt(ex * ex + ey * ey);
    if (edge >= 1.0)
        return 0xE0;
    const double dx = x - cx;
    const double dy = (y - cy) * 0.85;
    const double distance = std::sqrt(dx * dx + dy * dy);
    const double angle = std::atan2(dy, dx);
    const double phase = distance / 8.0 * 2.0 * 3.14159265358979 + 1.5 * std::sin(angle * 2.0);
    const double ridge = 0.5 + 0.5 * std::cos(phase);  // 1 on a valley, 0 on a ridge
    const double fade = edge > 0.85 ? (edge - 0.85) / 0.15 : 0.0;
    const double level = (0x30 + ridge * 0xA0) * (1.0 - fade) + 0xE0 * fade;
    return static_cast<BYTE>(level);
}

}  // namespace

std::vector<BYTE> RenderFrame(int width, int height, LONG size, bool finger)
{
    std::vector<BYTE> frame(size > 0 ? static_cast<std::size_t>(size) : 0, 0);
    const int rows = std::abs(height);
    const std::size_t stride = ((static_cast<std::size_t>(width) * 16 + 31) / 32) * 4;
    for (int y = 0; y < rows; ++y) {
        const std::size_t line = static_cast<std::size_t>(y) * stride;
        for (int x = 0; x < width; ++x) {
            const std::size_t at = line + static_cast<std::size_t>(x) * 2;
            if (at + 1 >= frame.size())
                return frame;
            frame[at] = finger ? FingerprintLuma(x, y, width, rows) : kGreyLevel;
            frame[at + 1] = 0x80;  // U or V
        }
    }
    return frame;
}

void StampSequence(BYTE *frame, LONG size, std::uint32_t sequence)
{
    BYTE bytes[4] = {static_cast<BYTE>(sequence), static_cast<BYTE>(sequence >> 8), static_cast<BYTE>(sequence >> 16),
                     static_cast<BYTE>(sequence >> 24)};
    if (size < 4)
        return;
    std::memcpy(frame, bytes, 4);
    std::memcpy(frame + size - 4, bytes, 4);
}

std::uint32_t SequenceOf(const BYTE *frame)
{
    return static_cast<std::uint32_t>(frame[0]) | static_cast<std::uint32_t>(frame[1]) << 8 |
           static_cast<std::uint32_t>(frame[2]) << 16 | static_cast<std::uint32_t>(frame[3]) << 24;
}

}  // namespace rvsim
