/*
 * Builds a whole YUV4MPEG2 file in memory, sorting each frame's interleaved samples into three
 * planes.
 */
#include "y4m_writer.h"

#include <cstdio>

namespace rvcap {

std::string Y4mFromYuy2(int width, int height, int fps, const std::vector<std::vector<unsigned char>> &frames)
{
    char header[96];
    std::snprintf(header, sizeof header, "YUV4MPEG2 W%d H%d F%d:1 Ip A1:1 C422\n", width, height, fps);
    const size_t pairs = static_cast<size_t>(width / 2) * static_cast<size_t>(height);
    std::string file = header;
    // Six bytes for the FRAME line and four per pixel pair: a 4 x 2 frame has 4 pairs, so 8 Y, 4 U
    // and 4 V bytes.
    file.reserve(file.size() + frames.size() * (6 + 4 * pairs));
    for (const auto &frame : frames) {
        file += "FRAME\n";
        std::string y(2 * pairs, '\0'), u(pairs, '\0'), v(pairs, '\0');
        // A short frame leaves zeros at the end of its planes, so the next FRAME line stays in
        // place.
        for (size_t pair = 0; pair < pairs && 4 * pair + 3 < frame.size(); ++pair) {
            y[2 * pair] = static_cast<char>(frame[4 * pair]);
            u[pair] = static_cast<char>(frame[4 * pair + 1]);
            y[2 * pair + 1] = static_cast<char>(frame[4 * pair + 2]);
            v[pair] = static_cast<char>(frame[4 * pair + 3]);
        }
        file += y;
        file += u;
        file += v;
    }
    return file;
}

}  // namespace rvcap
