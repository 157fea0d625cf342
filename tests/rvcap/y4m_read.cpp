/*
 * Converts between a YUV4MPEG2 byte string and packed YUY2 frames. Reading parses the header line,
 * then walks the frames by offset, interleaving three planes into one buffer; writing does the
 * reverse. Both hold everything in memory and keep no state between calls.
 */
#include "y4m_read.h"

#include <sstream>

namespace rvtest {

// Fills file as it goes, so a false return can leave parsed parameters and earlier frames behind.
// Frames are appended, never cleared first.
bool ReadY4m422(const std::string &bytes, Y4mFile &file, std::string &why)
{
    const size_t header_end = bytes.find('\n');
    if (header_end == std::string::npos || bytes.compare(0, 10, "YUV4MPEG2 ") != 0) {
        why = "no YUV4MPEG2 header";
        return false;
    }
    std::istringstream words(bytes.substr(10, header_end - 10));
    for (std::string word; words >> word;) {
        if (word[0] == 'W')
            file.width = std::stoi(word.substr(1));
        else if (word[0] == 'H')
            file.height = std::stoi(word.substr(1));
        else if (word[0] == 'C')
            file.colour = word.substr(1);
        else if (word[0] == 'F')
            file.rate = word.substr(1);
    }
    // One U and one V sample serve two pixels across, so an odd width would leave a pixel without
    // its pair.
    if (file.colour != "422" || file.width <= 0 || file.height <= 0 || file.width % 2) {
        why = "not even-width 4:2:2: W" + std::to_string(file.width) + " C" + file.colour;
        return false;
    }
    const size_t plane = static_cast<size_t>(file.width) * file.height;
    size_t at = header_end + 1;
    // A header with no frames after it succeeds with an empty list.
    while (at < bytes.size()) {
        if (bytes.compare(at, 6, "FRAME\n") != 0) {
            why = "no FRAME line at " + std::to_string(at);
            return false;
        }
        at += 6;
        // The matched marker keeps at within bytes, so this unsigned subtraction cannot wrap. At
        // 640x480 plane is 307200 and a frame needs 614400 bytes.
        if (bytes.size() - at < 2 * plane) {
            why = "a frame cut short";
            return false;
        }
        const char *y = bytes.data() + at;
        const char *u = y + plane;
        const char *v = u + plane / 2;
        std::string yuy2(2 * plane, '\0');
        for (size_t pair = 0; pair < plane / 2; ++pair) {
            yuy2[4 * pair] = y[2 * pair];
            yuy2[4 * pair + 1] = u[pair];
            yuy2[4 * pair + 2] = y[2 * pair + 1];
            yuy2[4 * pair + 3] = v[pair];
        }
        file.yuy2_frames.push_back(std::move(yuy2));
        at += 2 * plane;
    }
    return true;
}

std::string WriteY4m422(int width, int height, const std::vector<std::string> &yuy2_frames)
{
    std::string out = "YUV4MPEG2 W" + std::to_string(width) + " H" + std::to_string(height) + " F30:1 Ip A1:1 C422\n";
    const size_t plane = static_cast<size_t>(width) * height;
    for (const std::string &frame : yuy2_frames) {
        // Each frame must hold at least 2 * plane bytes; its size is not checked here.
        std::string y(plane, '\0'), u(plane / 2, '\0'), v(plane / 2, '\0');
        for (size_t pair = 0; pair < plane / 2; ++pair) {
            y[2 * pair] = frame[4 * pair];
            u[pair] = frame[4 * pair + 1];
            y[2 * pair + 1] = frame[4 * pair + 2];
            v[pair] = frame[4 * pair + 3];
        }
        out += "FRAME\n" + y + u + v;
    }
    return out;
}

}  // namespace rvtest
