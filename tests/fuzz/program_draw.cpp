// Host programs: calls of the 41 exports with valid, stale and wild arguments, spread over
// one to three threads, with unplugs, replugs and pauses at random points. Most calls name
// a registered camera, since that is where the library does its work; the rest name what a
// careless or hostile host hands over.
#include "draw.h"

namespace fuzz {
namespace {

struct Weighted {
    const char *op;
    int weight;
};

// Do-nothing entry points and identity getters are cheap; the stream and the extension
// unit get the weight.
const Weighted kOps[] = {
    {"camera_init", 2},            {"camera_cleanup", 2},           {"camera_device_enumerate", 6},
    {"camera_device_count", 2},    {"camera_get_by_index", 2},      {"camera_get_by_vid_pid", 2},
    {"camera_open", 2},           {"camera_close", 2},             {"camera_get_filename", 2},
    {"camera_get_vid", 1},         {"camera_get_pid", 1},           {"camera_get_revision", 1},
    {"camera_get_product_name", 2}, {"camera_get_manufacturer_name", 2}, {"camera_get_serialnumber", 2},
    {"camera_start_capture", 8},   {"camera_stop_capture", 3},      {"camera_get_image", 16},
    {"camera_put_image", 6},       {"camera_flush", 2},             {"camera_get_format", 3},
    {"camera_set_format", 6},      {"camera_xu_sensor_read", 5},    {"camera_xu_sensor_write", 4},
    {"camera_xu_flash_read", 4},   {"camera_xu_get_finger", 3},     {"camera_xu_set_finger", 2},
    {"camera_get_frame_interval", 1}, {"camera_set_frame_interval", 1}, {"camera_get_controls", 1},
    {"camera_get_control_info", 1}, {"camera_get_control", 1},      {"camera_set_control", 1},
    {"camera_button_state", 1},    {"camera_wait_for_button", 1},   {"camera_xu_get_flip", 1},
    {"camera_xu_set_flip", 1},     {"camera_xu_get_mirror", 1},     {"camera_xu_set_mirror", 1},
    {"camera_xu_set_leds_mode", 1}, {"camera_xu_set_leds", 1},
    {"unplug", 1},                 {"plug", 2},                     {"pause", 3},
};

const char *PickOp(Draw &draw)
{
    int total = 0;
    for (const Weighted &w : kOps)
        total += w.weight;
    int pick = draw.Below(total);
    for (const Weighted &w : kOps) {
        if (pick < w.weight)
            return w.op;
        pick -= w.weight;
    }
    return kOps[0].op;
}

std::string PickHandle(Draw &draw, int readers)
{
    const int kind = draw.Below(100);
    // The first camera is the one most programs open and start at their beginning.
    if (kind < 50)
        return "i0";
    if (kind < 78)
        return "i" + std::to_string(draw.Below(readers));
    if (kind < 88)
        return "s" + std::to_string(draw.Below(8));
    if (kind < 94)
        return "n";
    return "w" + std::to_string(draw.Below(4));
}

// How a pointer argument is handed over: 0 a buffer of the right size between guard
// pages, 1 null, 2 the same one byte off alignment.
long long PickPointer(Draw &draw) { return draw.Chance(88) ? 0 : draw.Chance(50) ? 1 : 2; }

long long Address(Draw &draw)
{
    switch (draw.Below(6)) {
    case 0: return 0xF000;
    case 1: return 0xFFF8 + draw.Below(8);
    case 2: return 0x10000 | draw.Below(0x10000);
    case 3: return -static_cast<long long>(draw.Below(0x10000)) - 1;
    default: return draw.Below(0x10000);
    }
}

void DrawArguments(Draw &draw, Step &s, int readers)
{
    const std::string op = s.op;
    if (op == "camera_device_enumerate") {
        // a: 0 no filter, 1 a filter of b entries between guard pages, 2 no filter with a huge count
        s.a = draw.Pick({0, 0, 1, 2});
        s.b = draw.Between(0, 5);
    } else if (op == "camera_get_by_index") {
        s.a = draw.Between(-2, readers + 1);
    } else if (op == "camera_get_by_vid_pid") {
        s.a = draw.Below(readers);   // the IDs of the camera at that index, or made up when b is 1
        s.b = draw.Chance(20) ? 1 : 0;
    } else if (op == "camera_start_capture") {
        s.a = draw.Pick<long long>({1, 2, 3, 3, 6, 0, 48, 0xFFFFFFFFll});
    } else if (op == "camera_get_image") {
        s.a = draw.Pick<long long>({0, 1, 10, 50, 100, 300, 300, 700, 700, 2500});
        s.b = PickPointer(draw);
    } else if (op == "camera_put_image") {
        s.a = draw.Chance(85) ? draw.Below(4) : -1;   // a frame this thread holds, or a buffer never lent
    } else if (op == "camera_get_format") {
        s.b = PickPointer(draw);
    } else if (op == "camera_set_format") {
        // a: 0 the reader's first offered geometry, 1 its second, 2 one it never offers, 3 to
        // 7 absurd ones (hostile capabilities announce some of them)
        s.a = draw.Pick({0, 0, 0, 1, 2, 3, 4, 5, 6, 7});
        s.b = PickPointer(draw);
    } else if (op == "camera_xu_sensor_read" || op == "camera_xu_sensor_write") {
        s.a = Address(draw);
        s.b = draw.Chance(85) ? draw.Below(256) : static_cast<long long>(static_cast<int>(draw.Bits()));
    } else if (op == "camera_xu_flash_read") {
        s.a = Address(draw);
        s.b = draw.Pick<long long>({-8, 0, 1, 7, 8, 9, 20, 64, 200});
    } else if (op == "camera_xu_set_finger") {
        s.a = draw.Pick<long long>({0, 1, 255, 256, -1});
    } else if (op == "unplug" || op == "plug") {
        s.a = draw.Below(readers);
    } else if (op == "pause") {
        s.a = draw.Pick<long long>({0, 5, 20, 60});
    } else {
        s.a = static_cast<long long>(static_cast<int>(draw.Bits()));
        s.b = PickPointer(draw);
    }
}

}  // namespace

std::vector<Step> DrawProgram(Draw &draw, int readers)
{
    const int threads = draw.Between(1, 3);
    const int length = draw.Between(10, 70);
    std::vector<Step> steps;
    // Most programs start as hosts do: enumerate, open, choose a size, start.
    if (draw.Chance(80)) {
        steps.push_back({0, "camera_device_enumerate", "n", 0, 0});
        steps.push_back({0, "camera_open", "i0", 0, 0});
        if (draw.Chance(95))
            steps.push_back({0, "camera_set_format", "i0", 0, 0});
        steps.push_back({0, "camera_start_capture", "i0", 3, 0});
        if (draw.Chance(70))
            steps.push_back({0, "gate", "n", 0, 0});
    }
    for (int i = 0; i < length; ++i) {
        Step s;
        s.thread = draw.Below(threads);
        s.op = PickOp(draw);
        s.handle = PickHandle(draw, readers);
        DrawArguments(draw, s, readers);
        steps.push_back(s);
    }
    // Now and then the host ends its process in the middle of its work, streams running
    // and calls in flight on its other threads.
    if (draw.Chance(8)) {
        const auto at = steps.begin() + static_cast<std::ptrdiff_t>(draw.Between(1, static_cast<int>(steps.size())));
        steps.insert(at, Step{draw.Below(threads), "exit", "n", 0, 0});
    }
    return steps;
}

Case DrawCase(std::uint64_t seed)
{
    Draw draw(seed);
    Case c;
    c.seed = seed;
    c.machine = DrawMachineSection(draw);
    c.readers = DrawReaders(draw);
    c.steps = DrawProgram(draw, static_cast<int>(c.readers.size()));
    return c;
}

}  // namespace fuzz
