#include "description_writer.h"

#include <cmath>
#include <cstdio>

namespace rvcap {
namespace {

// A description value is one line with no blanks at either end, never blank itself;
// texts from a device are made to fit, "none" standing for an empty one.
std::string Value(const std::string &text)
{
    std::string line;
    for (char c : text)
        line += (c == '\r' || c == '\n' || c == '\t') ? ' ' : c;
    while (!line.empty() && line.back() == ' ')
        line.pop_back();
    size_t start = line.find_first_not_of(' ');
    return start == std::string::npos ? "none" : line.substr(start);
}

std::string Hex(const char *format, unsigned value)
{
    char text[16];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

}  // namespace

int DescriptionFps(double measured_fps)
{
    const long rounded = std::lround(measured_fps);
    return rounded < 1 ? 1 : rounded > 1000 ? 1000 : static_cast<int>(rounded);
}

std::string DescriptionText(const RecordedReader &reader)
{
    std::string text = "# " + Value(reader.source) + ", recorded by rvcap record.\n"
                       "# Replay it with RVSIM_READERS naming this file; the files it names are\n"
                       "# taken from this file's folder.\n[reader]\n";
    text += "vid = " + Hex("%04x", reader.vid) + "\n";
    text += "pid = " + Hex("%04x", reader.pid) + "\n";
    text += "rev = " + (reader.revision == 0xFFFF ? std::string("none") : Hex("%04x", reader.revision)) + "\n";
    // The library returns a serial in lower case; the simulator keeps the case it is given.
    text += "serial = " + (reader.serial.empty() ? std::string("none") : Value(reader.serial)) + "\n";
    text += "friendly_name = " + Value(reader.product) + "\n";
    text += "manufacturer = " + Value(reader.manufacturer) + "\n";
    text += "formats =";
    for (const camera_format &size : reader.sizes)
        text += " " + std::to_string(size.width) + "x" + std::to_string(size.height) + "x" +
                std::to_string(size.width > 0 ? 8 * size.stride / size.width : 16);
    char measured[160];
    std::snprintf(measured, sizeof measured, "# measured: %.2f frames per second (%.2f as the host saw them)\n",
                  reader.steady_fps, reader.measured_fps);
    text += std::string("\n") + measured;
    text += "fps = " + std::to_string(DescriptionFps(reader.steady_fps)) + "\n";
    if (!reader.xu_failure.empty()) {
        // ERROR_GEN_FAILURE: what a unit that fails says; the exports do not tell the code.
        text += "# the extension unit failed its first request: " + Value(reader.xu_failure) +
                "\n# so no sensor register and no flash byte was read\n";
        text += reader.xu_hangs ? "xu = hang\n" : "xu = fail:31\n";
    } else {
        // A register read is two transfers, the command and the answer; the key is one.
        std::snprintf(measured, sizeof measured,
                      "# measured: %.2f ms a register read (median), two transfers of the unit\n", reader.xu_median_ms);
        text += measured;
        text += "xu = pending\n";
        text += "xu_latency_ms = " + std::to_string(std::lround(reader.xu_median_ms / 2)) + "\n";
    }
    if (!reader.frames_file.empty())
        text += "# " + std::to_string(reader.frames) + " frames of " + std::to_string(reader.frames_width) + "x" +
                std::to_string(reader.frames_height) + ", replayed in a loop\nframes = " + reader.frames_file + "\n";
    if (!reader.flash_file.empty())
        text += "# " + std::to_string(reader.flash_bytes) + " bytes of flash from address 0\nflash_file = " +
                reader.flash_file + "\n";
    // Registers read 00 unless a description says otherwise: only the others are written.
    if (reader.xu_failure.empty())
        text += "# sensor registers read: " + reader.registers_read + "; those not listed hold 00\n";
    for (const auto &[reg, value] : reader.registers)
        if (value != 0)
            text += "sensor." + Hex("%04x", static_cast<unsigned>(reg)) + " = " + Hex("%02x", static_cast<unsigned>(value)) +
                    "\n";
    return text;
}

}  // namespace rvcap
