#pragma once
// Frames as YUV4MPEG2 with planar 4:2:2 pictures ("C422"): the file common video tools
// show, and the layout YUY2 converts to and back without losing a bit (the same samples,
// only rearranged: Y0 U Y1 V per pixel pair becomes a Y plane, a U plane and a V plane).
#include <string>
#include <vector>

namespace rvcap {

// WIDTH (even) x HEIGHT YUY2 frames of 2 x WIDTH x HEIGHT bytes each, at FPS frames per
// second, as the bytes of a YUV4MPEG2 file.
std::string Y4mFromYuy2(int width, int height, int fps, const std::vector<std::vector<unsigned char>> &frames);

}  // namespace rvcap
