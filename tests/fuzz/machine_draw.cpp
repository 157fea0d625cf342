// Machines: one to four readers, each key drawn from its domain and beyond it, and the
// hostile behaviours of the simulator: texts without terminators, names, IDs and paths at
// and past every buffer's limit, markers in odd places, serials that collide, odd
// monikers, extension units that answer short, long, late, for the other selector or only
// sometimes.
#include <cstdio>

#include "draw.h"
#include "rvuvc_build_settings.h"

namespace fuzz {
namespace {

// Lengths around the buffers the library reads into: the 64-byte identity fields, the
// 128-byte key text and device path, the 260-character ID and 520-byte property buffers,
// the 528-byte interface detail.
int TextLength(Draw &draw)
{
    return draw.Pick({0, 1, 31, 32, 63, 64, 65, 127, 128, 129, 255, 259, 260, 261, 262, 263, 300, 1000, 4096});
}

std::string MakerVid()
{
    char text[8];
    std::snprintf(text, sizeof text, "%04x", static_cast<unsigned>(RVUVC_MAKER_VID));
    return text;
}

std::string DrawName(Draw &draw)
{
    return draw.Pick<const char *>({"Reader", "USB Camera", "x", "\xC3\xA9l\xC3\xA8ve \xE6\xBC\xA2\xE5\xAD\x97",
                                    "\xF0\x9F\x98\x80 emoji", "%s%n%x", "tab\there", "semi;colon # hash"});
}

// Hardware IDs with their markers in odd places: twice, without digits, with too many,
// with letters beyond hexadecimal, in another order, or only in a later string.
std::string DrawHardwareId(Draw &draw, const std::string &vid, const std::string &pid)
{
    switch (draw.Below(10)) {
    case 0: return "USB\\VID_" + vid + "&VID_" + draw.Hex(4) + "&PID_" + pid + "&REV_0100&MI_00";
    case 1: return "USB\\VID_&PID_" + pid + "&REV_&MI_00";
    case 2: return "USB\\VID_GHIJ&PID_" + pid;
    case 3: return "USB\\VID_" + vid + "1&PID_" + pid + "2&REV_01000";
    case 4: return "USB\\PID_" + pid + "&VID_" + vid;
    case 5: return "USB\\COMPOSITE|USB\\VID_" + vid + "&PID_" + pid;
    case 6: return "USB\\VID_" + vid + "&PID_" + pid + "|USB\\VID_" + draw.Hex(4);
    case 7: return "usb\\vid_" + vid + "&pid_" + pid + "&rev_" + draw.Hex(draw.Between(1, 4));
    case 8: return "VID_" + vid.substr(0, 2) + "&PID_" + pid.substr(0, 1);
    default: return "USB\\VID_" + vid + "&PID_" + pid + "&REV_0100&MI_00&VID_" + draw.Hex(4);
    }
}

// Parent instance IDs: braces missing, doubled, unclosed or empty; markers as above.
std::string DrawParentId(Draw &draw, const std::string &vid, const std::string &pid)
{
    const std::string base = "USB\\VID_" + vid + "&PID_" + pid + "\\";
    switch (draw.Below(7)) {
    case 0: return base + "{$P" + draw.Hex(2);
    case 1: return base + "}$P{";
    case 2: return base + "{}$P";
    case 3: return base + "{$P}{" + draw.Hex(4) + "}";
    case 4: return "USB\\VID_" + vid + "&VID_" + draw.Hex(4) + "\\{$P}";
    case 5: return "{$P}";
    default: return base + "{$P-" + draw.Hex(8) + "}";
    }
}

std::vector<KeyValue> DrawReader(Draw &draw, const std::string &shared_serial, bool first)
{
    std::vector<KeyValue> keys;
    const auto add = [&](const char *key, std::string value) { keys.push_back({key, std::move(value)}); };

    const std::string vid = draw.Chance(60) ? MakerVid() : draw.Hex(4);
    const std::string pid = draw.Chance(60) ? draw.Pick<const char *>({"000b", "000c", "000d", "000e"}) : draw.Hex(4);
    add("vid", vid);
    add("pid", pid);
    if (draw.Chance(15))
        add("rev", draw.Chance(50) ? "none" : draw.Hex(draw.Between(1, 4)));
    if (draw.Chance(10))
        add("parent_vid", draw.Chance(50) ? MakerVid() : draw.Hex(4));
    if (draw.Chance(10))
        add("parent_pid", draw.Hex(4));

    // Many readers, the first most often, are healthy but for its extension unit's timing: the programs need
    // readers that open and stream to reach the library's depths.
    const bool healthy = draw.Chance(first ? 50 : 30);
    // Serial numbers always carry the process's token; readers of one machine often share
    // a long beginning.
    if (draw.Chance(50))
        add("serial", "{$P" + shared_serial + draw.Hex(draw.Between(0, 3)) + "}");
    else
        add("serial", "{$P" + draw.Hex(draw.Between(1, 8)) + "}");
    if (healthy) {
        if (draw.Chance(50))
            add("xu", draw.Pick<const char *>({"immediate", "pending"}));
        return keys;
    }
    if (draw.Chance(12))
        add("serial_length", std::to_string(TextLength(draw)));
    if (draw.Chance(12))
        add("hardware_id", DrawHardwareId(draw, vid, pid));
    if (draw.Chance(8))
        add("hardware_id_length", std::to_string(TextLength(draw)));
    if (draw.Chance(12))
        add("parent_id", DrawParentId(draw, vid, pid));
    if (draw.Chance(8))
        add("parent_id_length", std::to_string(TextLength(draw)));
    if (draw.Chance(15))
        add("path_length", std::to_string(TextLength(draw)));
    for (const char *name : {"friendly_name", "device_desc", "manufacturer"}) {
        if (draw.Chance(15))
            add(name, draw.Chance(30) ? "none" : DrawName(draw));
        if (draw.Chance(10))
            add((std::string(name) + "_length").c_str(), std::to_string(TextLength(draw)));
    }
    if (draw.Chance(15))
        add("terminators", "no");
    if (draw.Chance(8))
        add("state", draw.Pick<const char *>({"stopped", "disabled", "unknown"}));
    if (draw.Chance(4))
        add("parent", "no");
    if (draw.Chance(4))
        add("interface", "no");
    if (draw.Chance(4))
        add("directshow", "no");
    if (draw.Chance(10))
        add("moniker_path", draw.Pick<const char *>({"none", "case"}));

    if (draw.Chance(30)) {
        std::string formats;
        const int count = draw.Between(1, 3);
        for (int i = 0; i < count; ++i) {
            formats += (i ? " " : "");
            formats += draw.Pick<const char *>({"640x480x16", "320x240x16", "160x120x16", "64x48x16", "2x2x16",
                                                "8x1x32", "16x16x24", "1x1x8"});
        }
        add("formats", formats);
    }
    if (draw.Chance(20))
        add("fps", draw.Pick<const char *>({"0", "1", "5", "60", "1000"}));

    // The capture filter: capabilities beyond every sane geometry, image sizes that
    // disagree with their dimensions, samples of other lengths, bursts, gaps, a sample
    // after Stop.
    if (draw.Chance(10)) {
        std::string odd;
        const int count = draw.Between(1, 3);
        for (int i = 0; i < count; ++i) {
            odd += (i ? " " : "");
            odd += draw.Pick<const char *>({"0x0x16", "-640x480x16", "640x-480x16", "2147483647x2147483647x16",
                                            "640x480x0", "640x480x255", "65536x65536x64", "-2147483647x2x8"});
        }
        add("odd_formats", odd);
    }
    if (draw.Chance(8))
        add("image_size_delta", draw.Pick<const char *>({"-1", "1", "-614400", "4096", "16777216"}));
    if (draw.Chance(12))
        add("sample_length", draw.Pick<const char *>({"short", "long", "zero"}));
    if (draw.Chance(8))
        add("sample_length_every", draw.Pick<const char *>({"1", "2", "7"}));
    if (draw.Chance(8))
        add("burst", draw.Pick<const char *>({"3", "20"}));
    if (draw.Chance(8))
        add("gap_ms", draw.Pick<const char *>({"100", "700", "2500"}));
    if (draw.Chance(8))
        add("late_sample", "yes");

    if (draw.Chance(8))
        add("xu_node", draw.Pick<const char *>({"none", "0", "1", "255"}));
    if (draw.Chance(40))
        add("xu", draw.Pick<const char *>({"immediate", "pending", "hang", "fail:31", "fail:1167", "fail:995"}));
    if (draw.Chance(25))
        add("xu_latency_ms", draw.Pick<const char *>({"0", "1", "50", "499", "501", "700", "1500"}));
    if (draw.Chance(15))
        add("xu_reply", draw.Pick<const char *>({"short", "long", "selector"}));
    if (draw.Chance(12))
        add("xu_cancel", "late");
    if (draw.Chance(12))
        add("xu_fail_every", draw.Pick<const char *>({"1", "2", "3", "7"}));
    if (draw.Chance(30))
        add("sensor.f000", draw.Pick<const char *>({"00", "01", "ff"}));
    return keys;
}

}  // namespace

std::string Draw::Hex(int digits)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    for (int i = 0; i < digits; ++i)
        text.push_back(kDigits[Below(16)]);
    return text;
}

std::vector<std::vector<KeyValue>> DrawReaders(Draw &draw)
{
    const int count = draw.Between(1, 4);
    const std::string shared_serial = draw.Hex(draw.Between(4, 70));
    std::vector<std::vector<KeyValue>> readers;
    for (int i = 0; i < count; ++i)
        readers.push_back(DrawReader(draw, shared_serial, i == 0));
    return readers;
}

std::vector<KeyValue> DrawMachineSection(Draw &draw)
{
    std::vector<KeyValue> keys;
    if (draw.Chance(3))
        keys.push_back({"device_set", "unavailable"});
    if (draw.Chance(12)) {
        static const char *const kSteps[] = {"FilterGraph", "CaptureGraphBuilder2", "SampleGrabber", "NullRenderer",
                                             "SystemDeviceEnum", "AddFilter", "RenderStream", "Run", "Stop",
                                             "SetCallback", "SetFormat"};
        std::string names;
        const int count = draw.Between(1, 2);
        for (int i = 0; i < count; ++i)
            names += (i ? ", " : "") + std::string(kSteps[draw.Below(11)]);
        keys.push_back({"fail", names});
    }
    return keys;
}

}  // namespace fuzz
