#pragma once
// The simulated machine the soak runs on: three readers of different makes, speeds and
// extension-unit timings, and what the library must report about each of them.
#include <cstdint>
#include <string>
#include <vector>

namespace soak {

struct Geometry {
    int width;
    int height;
    int bits;
    int ImageSize() const { return width * height * (bits / 8); }
};

struct SoakReader {
    std::string section;              // its [reader] section of the description
    std::uint16_t vid;
    std::uint16_t pid;
    std::uint16_t revision;
    std::string serial;               // as the library reports it
    std::string filename;
    std::string product_name;
    std::string manufacturer_name;
    std::vector<Geometry> formats;    // what its output pin offers
    Geometry stream;                  // the one geometry the soak ever selects on it
    int fps;
};

const std::vector<SoakReader> &SoakReaders();
// The whole description, for rvsim_configure.
std::string SoakDescription();

// The reader's flash byte at a 16-bit address (no flash runs are described).
inline std::uint8_t FlashByte(unsigned address) { return static_cast<std::uint8_t>(((address & 0xFFFF) * 37 + 11) & 0xFF); }

}  // namespace soak
