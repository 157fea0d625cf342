#pragma once
// The bytes of one frame of a geometry, and which capabilities can carry frames at all.
// StartCapture sizes its buffers, GetStreamFormat reports the frame length and
// SetStreamFormat chooses a capability by the same rules, so they never disagree.
#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <limits>

namespace rv {

// Bytes per frame (whole bytes per pixel, a bottom-up height by its magnitude); false when
// it does not fit a signed 32-bit count.
inline bool FrameSizeOf(std::int32_t bit_count, std::int32_t width, std::int32_t height, std::int32_t &size)
{
    const std::int64_t bytes = static_cast<std::int64_t>(bit_count / 8) * std::llabs(static_cast<std::int64_t>(height)) *
                               std::llabs(static_cast<std::int64_t>(width));
    if (bytes < 0 || bytes > std::numeric_limits<std::int32_t>::max())
        return false;
    size = static_cast<std::int32_t>(bytes);
    return true;
}

// A capability whose frames would have no line or no byte (no bits per pixel, fewer than
// eight, no width or height) or more bytes than a frame length can say: chosen, it would
// stream nothing a host could take.
inline bool CarriesFrames(const BITMAPINFOHEADER &header)
{
    std::int32_t size = 0;
    return header.biWidth > 0 && header.biHeight != 0 && header.biBitCount >= 8 &&
           FrameSizeOf(header.biBitCount, header.biWidth, header.biHeight, size) && size > 0;
}

}  // namespace rv
