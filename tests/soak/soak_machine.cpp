#include "soak_machine.h"

#include <cstdio>

#include "rvuvc_build_settings.h"

namespace soak {
namespace {

std::string Key(std::uint16_t vid, std::uint16_t pid, std::uint16_t rev, const std::string &serial)
{
    char text[128];
    std::snprintf(text, sizeof text, "%04x&%04x&%04x&%s", vid, pid, rev, serial.c_str());
    return text;
}

SoakReader Make(const char *section, std::uint16_t vid, std::uint16_t pid, const char *serial, const char *product,
                const char *manufacturer, std::vector<Geometry> formats, Geometry stream, int fps)
{
    SoakReader r{section, vid, pid, 0x0100, serial, Key(vid, pid, 0x0100, serial), product, manufacturer,
                 std::move(formats), stream, fps};
    return r;
}

}  // namespace

const std::vector<SoakReader> &SoakReaders()
{
    // Two readers of the maker (named from its model table) and one of another make (named
    // from its own properties); an extension unit that answers later, one that answers at
    // once, and one that takes its time.
    static const std::vector<SoakReader> readers = {
        Make("[reader]\npid = 000d\nserial = {5A000001}\nformats = 640x480x16 320x240x16\nfps = 30\n"
             "xu = pending\nxu_latency_ms = 1\n",
             RVUVC_MAKER_VID, 0x000D, "{5a000001}", "Tessaly M3 Reader", "Ravenel, Inc.",
             {{640, 480, 16}, {320, 240, 16}}, {640, 480, 16}, 30),
        Make("[reader]\npid = 000b\nserial = {5A000002}\nformats = 320x240x16 160x120x16\nfps = 60\n"
             "xu = immediate\n",
             RVUVC_MAKER_VID, 0x000B, "{5a000002}", "Tessaly M1 Reader", "Ravenel, Inc.",
             {{320, 240, 16}, {160, 120, 16}}, {160, 120, 16}, 60),
        Make("[reader]\nvid = 046d\npid = 0825\nserial = {5A00000C}\nfriendly_name = Soak Cam\n"
             "manufacturer = Other Co\nformats = 640x480x16\nfps = 25\nxu = pending\nxu_latency_ms = 3\n",
             0x046D, 0x0825, "{5a00000c}", "Soak Cam", "Other Co", {{640, 480, 16}}, {640, 480, 16}, 25),
    };
    return readers;
}

std::string SoakDescription()
{
    std::string text = "# soak machine\n";
    for (const SoakReader &r : SoakReaders())
        text += r.section + "\n";
    return text;
}

}  // namespace soak
