#pragma once
// The frame geometry a camera reports and takes, in the library's own terms; the exports
// copy it from and into the host's record.
#include <cstdint>

namespace rv {

struct CStreamFormat {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t stride = 0;      // bytes per line: (bits per pixel / 8) x width
    std::int32_t image_size = 0;  // bytes per frame
};

}  // namespace rv
