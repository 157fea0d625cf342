// rvcap demo [READER] [--out DIR] [--frames N] [--finger VALUE]
//
// The library's main job in one process: list, open, format, finger register, stream,
// save, read back, flash, close. One process, because a reader's registers belong to the
// reader, and the simulated reader lives in the process that loaded the simulator: a
// finger register written by one rvcap process would not be there for the next. It also
// leaves the whole run in one trace file.
#include <cstdio>

#include "arguments.h"
#include "capture.h"
#include "commands.h"
#include "failures.h"
#include "files.h"
#include "flash_dump.h"
#include "reader_selection.h"
#include "reader_session.h"

namespace rvcap {
namespace {

constexpr int kDemoWidth = 640;
constexpr int kDemoHeight = 480;
constexpr int kDemoFlashLength = 64;

void Step(const char *text) { std::printf("== %s\n", text); }

int RunDemo(const std::vector<std::string> &words)
{
    Arguments args("demo", words, {{"out", true}, {"frames", true}, {"finger", true}});
    args.RequirePositional(0, 1);
    CaptureOptions options;
    options.out_dir = args.Value("out").value_or(".");
    options.frames = static_cast<unsigned>(args.Decimal("frames", 30, 1, 100000));
    int finger = static_cast<int>(args.Hex("finger", 0x01, 0xFF));
    // The last frame is the one kept: by then the stream has settled.
    options.every = options.frames;
    options.file_name = [](unsigned) { return std::string("fingerprint.png"); };
    std::string reader_text = args.Positional().empty() ? "0" : args.Positional()[0];

    ComApartment apartment;
    LibraryUser user;
    Step("readers");
    ListCommand({});
    camera *cam = FindReader(reader_text);
    std::printf("== opening reader %s: %s\n", reader_text.c_str(), DescribeReader(cam).c_str());
    std::fflush(stdout);
    std::string png;
    {
        OpenReader reader(cam);
        camera_format format = ChooseFrameSize(cam, kDemoWidth, kDemoHeight);
        std::printf("== frame size %dx%d (stride %d, %d bytes per frame)\n", format.width, format.height,
                    format.stride, format.image_size);
        CheckXu(camera_xu_set_finger(cam, finger));
        std::printf("== finger register set to 0x%02x\n", finger);
        std::fflush(stdout);
        CaptureResult result = StreamFrames(cam, format, options);
        png = result.saved.back();
        std::printf("== fingerprint saved: %s\n", FullPath(png).c_str());
        int read_back = CheckXu(camera_xu_get_finger(cam));
        std::printf("== finger register read back: 0x%02x\n", read_back);
        std::printf("== %d bytes of flash from 0x0000\n", kDemoFlashLength);
        PrintHexDump(stdout, 0, ReadFlash(cam, 0, kDemoFlashLength));
        Step("closing");
        std::fflush(stdout);
    }
    Step("closed");
    std::printf("PNG: %s\n", FullPath(png).c_str());
    return 0;
}

}  // namespace

const Command kDemoCommand = {
    "demo",
    "the main job end to end on one reader",
    "usage: rvcap demo [READER] [--out DIR] [--frames N] [--finger VALUE]\n"
    "\n"
    "In one process: lists the readers, opens READER (default 0, the first), sets\n"
    "640x480, writes VALUE (hexadecimal, default 01) to the finger register, captures N\n"
    "frames (default 30) with the progress line, saves the last as DIR/fingerprint.png\n"
    "(default DIR: here), reads the finger register back, dumps 64 bytes of flash from\n"
    "address 0 and closes. It ends with the line \"PNG: <path>\".\n",
    RunDemo,
};

}  // namespace rvcap
