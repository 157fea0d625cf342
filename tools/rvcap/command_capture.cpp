// rvcap capture READER [--format WxH] [--frames N] [--buffers N] [--timeout MS] [--out DIR]
//                      [--every K] [--finger VALUE]
#include <cstdio>

#include "arguments.h"
#include "capture.h"
#include "commands.h"
#include "files.h"
#include "numbers.h"
#include "reader_selection.h"
#include "reader_session.h"

namespace rvcap {
namespace {

// Parses and checks the whole command line before COM, the library or a reader is touched, so a
// usage failure leaves the hardware alone.
int RunCapture(const std::vector<std::string> &words)
{
    Arguments args("capture", words,
                   {{"format", true}, {"frames", true}, {"buffers", true}, {"timeout", true},
                    {"out", true}, {"every", true}, {"finger", true}});
    args.RequirePositional(1, 1);
    CaptureOptions options;
    // Without --format the width stays 0, which makes ChooseFrameSize pick the size itself.
    if (auto format = args.Value("format"))
        if (!ParseSize(*format, options.width, options.height))
            args.Misuse("--format needs WIDTHxHEIGHT, such as 640x480, not \"" + *format + "\"");
    // The lower bounds keep the casts to unsigned free of negative numbers, and guarantee at least
    // one frame and one buffer.
    options.frames = static_cast<unsigned>(args.Decimal("frames", 30, 1, 1000000));
    options.buffers = static_cast<unsigned>(args.Decimal("buffers", 4, 1, 64));
    options.timeout_ms = static_cast<unsigned>(args.Decimal("timeout", 2000, 1, 600000));
    // Unlike the numbers above, 0 is allowed here, since it means that no frame is saved.
    options.every = static_cast<unsigned>(args.Decimal("every", 1, 0, 1000000));
    options.out_dir = args.Value("out").value_or(".");
    // Has is asked first because 0 is a valid register value: a fallback could not be told from
    // "--finger 0". Without the option the register is not written.
    if (args.Has("finger"))
        options.finger = static_cast<int>(args.Hex("finger", 0, 0xFF));

    // Declaration order matters: locals are destroyed in reverse, so the reader is closed first,
    // then the library user ends, then the COM apartment. This also holds when a step below
    // throws.
    ComApartment apartment;
    LibraryUser user;
    camera *cam = FindReader(args.Positional()[0]);
    // Printed before the reader is opened, so the output names the reader even if opening fails.
    std::printf("reader %s\n", DescribeReader(cam).c_str());
    OpenReader reader(cam);
    CaptureResult result = CaptureFrames(cam, options);
    // Nothing is saved when K is 0 or larger than the number of frames, for example --every 50
    // with 30 frames. back() on an empty vector would be undefined, so the check also guards the
    // last path.
    if (!result.saved.empty())
        std::printf("saved %zu PNG image%s of %dx%d in %s (last: %s)\n", result.saved.size(),
                    result.saved.size() == 1 ? "" : "s", result.format.width, result.format.height,
                    FullPath(options.out_dir).c_str(), FullPath(result.saved.back()).c_str());
    return 0;
}

}  // namespace

// The defaults in this text are typed by hand; they have to be changed together with the fallbacks
// in RunCapture.
const Command kCaptureCommand = {
    "capture",
    "stream frames from a reader and save them as PNG images",
    "usage: rvcap capture READER [--format WxH] [--frames N] [--buffers N] [--timeout MS]\n"
    "                            [--out DIR] [--every K] [--finger VALUE]\n"
    "\n"
    "Opens the reader, sets the frame size, streams N frames with a progress line (frames,\n"
    "frames per second, and the frames dropped and torn as the sequence numbers in the\n"
    "frames tell), saves frames as 8-bit grayscale PNG images of their Y plane, stops and\n"
    "closes.\n"
    "\n"
    "  --format WxH     frame size, such as 640x480 (default: the largest that\n"
    "                   \"rvcap formats\" finds)\n"
    "  --frames N       frames to take (default 30)\n"
    "  --buffers N      frame buffers the library streams into (default 4)\n"
    "  --timeout MS     longest wait for one frame, in milliseconds (default 2000)\n"
    "  --out DIR        folder for the images, created if missing (default: here)\n"
    "  --every K        save every K-th frame, frame-0001.png ... (default 1; 0 saves none)\n"
    "  --finger VALUE   write VALUE (hexadecimal) to the finger register first; the\n"
    "                   simulated reader shows a fingerprint while it is not 0\n",
    RunCapture,
};

}  // namespace rvcap
