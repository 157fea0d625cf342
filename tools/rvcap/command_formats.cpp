// rvcap formats READER
#include <cstdio>

#include "arguments.h"
#include "commands.h"
#include "failures.h"
#include "frame_sizes.h"
#include "reader_selection.h"
#include "reader_session.h"

namespace rvcap {
namespace {

// Opens one reader, tries a fixed set of common frame sizes on it and prints a row for each size
// it offers. The words are checked before COM and the library are touched; the open reader,
// library user and apartment are then released in reverse order on return.
int RunFormats(const std::vector<std::string> &words)
{
    Arguments args("formats", words, {});
    args.RequirePositional(1, 1);

    ComApartment apartment;
    LibraryUser user;
    camera *cam = FindReader(args.Positional()[0]);
    std::printf("reader %s\n", DescribeReader(cam).c_str());
    OpenReader reader(cam);
    auto offered = OfferedFrameSizes(cam);
    if (offered.empty()) {
        // Finding none of them is an answer, not a failure, so the exit code is still 0.
        std::printf("offers none of the %zu common frame sizes tried\n", CommonFrameSizes().size());
        return 0;
    }
    std::printf("frame sizes offered (of %zu common sizes tried):\n", CommonFrameSizes().size());
    for (const auto &format : offered) {
        // Derived from the stride: 8 * 1280 / 640 gives 16 bits for a 640-wide frame. A width of 0
        // gives 0 instead of a division by zero.
        int bits = format.width > 0 ? 8 * format.stride / format.width : 0;
        std::printf("  %4dx%-4d  %2d bits per pixel  stride %5d  %8d bytes per frame\n", format.width,
                    format.height, bits, format.stride, format.image_size);
    }
    return 0;
}

}  // namespace

const Command kFormatsCommand = {
    "formats",
    "list the frame sizes a reader offers",
    "usage: rvcap formats READER\n"
    "\n"
    "Opens the reader and lists the frame sizes it offers, with bits per pixel, stride and\n"
    "bytes per frame. The library answers only whether a given size is offered, so the\n"
    "common video and fingerprint-sensor sizes are tried one by one; a size outside them\n"
    "can still be asked for with \"rvcap capture --format\".\n",
    RunFormats,
};

}  // namespace rvcap
