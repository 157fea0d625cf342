#include "soak_machine.h"

#include <windows.h>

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

// The serial holds this process's id: the library keeps a reader to one process by a
// machine-wide name made from it, and another soak may run beside this one (a long soak
// beside a test run's short one).
std::string Serial(unsigned number, bool upper)
{
    char text[16];
    std::snprintf(text, sizeof text, upper ? "{%04lX%04X}" : "{%04lx%04x}",
                  static_cast<unsigned long>(GetCurrentProcessId() & 0xFFFF), number);
    return text;
}

SoakReader Make(const std::string &section, std::uint16_t vid, std::uint16_t pid, unsigned serial_number,
                const char *product, const char *manufacturer, std::vector<Geometry> formats, Geometry stream, int fps)
{
    const std::string serial = Serial(serial_number, false);
    SoakReader r{"[reader]\nserial = " + Serial(serial_number, true) + "\n" + section, vid, pid, 0x0100, serial,
                 Key(vid, pid, 0x0100, serial), product, manufacturer, std::move(formats), stream, fps};
    return r;
}

}  // namespace

const std::vector<SoakReader> &SoakReaders()
{
    // Two readers of the maker (named from its model table) and one of another make (named
    // from its own properties); an extension unit that answers later, one that answers at
    // once, and one that takes its time.
    static const std::vector<SoakReader> readers = {
        Make("pid = 000d\nformats = 640x480x16 320x240x16\nfps = 30\nxu = pending\nxu_latency_ms = 1\n",
             RVUVC_MAKER_VID, 0x000D, 0x0001, "Tessaly M3 Reader", "Ravenel, Inc.",
             {{640, 480, 16}, {320, 240, 16}}, {640, 480, 16}, 30),
        Make("pid = 000b\nformats = 320x240x16 160x120x16\nfps = 60\nxu = immediate\n",
             RVUVC_MAKER_VID, 0x000B, 0x0002, "Tessaly M1 Reader", "Ravenel, Inc.",
             {{320, 240, 16}, {160, 120, 16}}, {160, 120, 16}, 60),
        Make("vid = 046d\npid = 0825\nfriendly_name = Soak Cam\nmanufacturer = Other Co\nformats = 640x480x16\n"
             "fps = 25\nxu = pending\nxu_latency_ms = 3\n",
             0x046D, 0x0825, 0x000C, "Soak Cam", "Other Co", {{640, 480, 16}}, {640, 480, 16}, 25),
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
