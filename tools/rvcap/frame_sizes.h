#pragma once
// The library chooses a frame size only by width and height and answers whether the
// reader offers it; it has no call that lists the reader's sizes. So the sizes a reader
// offers are found by asking for each of the common ones below in turn.
#include <vector>

#include "rvuvc.h"

namespace rvcap {

// The sizes tried, largest first.
const std::vector<camera_format> &CommonFrameSizes();

// Those of the common sizes the open reader accepts, largest first, as the library
// filled them in (stride, image size). Leaves the reader's format at the last size tried.
std::vector<camera_format> OfferedFrameSizes(camera *cam);

}  // namespace rvcap
