/*
 * Holds a fixed list of candidate frame sizes and filters it by asking an open reader for each in
 * turn. The list is built on first use and shared by later calls; the filtered result is a new
 * vector.
 */
#include "frame_sizes.h"

#include <algorithm>

namespace rvcap {

const std::vector<camera_format> &CommonFrameSizes()
{
    static const std::vector<camera_format> sizes = [] {
        // Video sizes and the sizes of fingerprint sensors (a 500 ppi window of one or two
        // fingers); the reader decides which it offers.
        std::vector<camera_format> list;
        const int pairs[][2] = {
            {1920, 1080}, {1600, 1200}, {1280, 1024}, {1280, 960}, {1280, 800}, {1280, 720},
            {1024, 768}, {1024, 1024}, {800, 750}, {800, 600}, {640, 512}, {640, 480},
            {640, 400}, {640, 360}, {500, 500}, {480, 640}, {416, 416}, {400, 500},
            {400, 400}, {352, 288}, {320, 480}, {320, 240}, {300, 400}, {288, 384},
            {256, 400}, {256, 360}, {256, 288}, {256, 256}, {240, 320}, {192, 192},
            {176, 144}, {160, 120}, {128, 128},
        };
        for (const auto &pair : pairs) {
            camera_format format = {};
            format.width = pair[0];
            format.height = pair[1];
            list.push_back(format);
        }
        // Sorting is by area, so 1024x1024 moves ahead of 1280x800. Being stable, it keeps table
        // order for equal areas: 640x480 stays before 480x640.
        std::stable_sort(list.begin(), list.end(), [](const camera_format &a, const camera_format &b) {
            return a.width * a.height > b.width * b.height;
        });
        return list;
    }();
    return sizes;
}

std::vector<camera_format> OfferedFrameSizes(camera *cam)
{
    std::vector<camera_format> offered;
    // The loop variable is a copy because the library writes into it; the shared list stays
    // unchanged. A refused size is left out and is no error.
    for (camera_format format : CommonFrameSizes())
        if (camera_set_format(cam, &format) == CAMERA_OK)
            offered.push_back(format);
    return offered;
}

}  // namespace rvcap
