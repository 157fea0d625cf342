#pragma once
// A YUV4MPEG2 reader for tests, apart from the simulator's and rvcap's code: the header's
// parameters, and each frame's planes put back together as the YUY2 bytes a reader sends
// (Y0 U Y1 V for every pair of pixels).
#include <string>
#include <vector>

namespace rvtest {

struct Y4mFile {
    int width = 0;
    int height = 0;
    std::string colour;      // the C parameter, "422" for planar 4:2:2
    std::string rate;        // the F parameter, "30:1"
    std::vector<std::string> yuy2_frames;
};

// False with the reason when BYTES is not a 4:2:2 YUV4MPEG2 stream read to its end.
bool ReadY4m422(const std::string &bytes, Y4mFile &file, std::string &why);

// A 4:2:2 YUV4MPEG2 stream of YUY2 frames, for the simulator to replay.
std::string WriteY4m422(int width, int height, const std::vector<std::string> &yuy2_frames);

}  // namespace rvtest
