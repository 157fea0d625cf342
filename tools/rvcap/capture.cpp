/*
 * Runs a capture on an open reader: settle the frame size, write the finger register if asked,
 * then stream. The format that comes out of the first step is what the streaming loop uses for its
 * geometry, so the size has to be set before the stream starts. Each frame is borrowed, counted in
 * the sequence and, if it is due, reduced to luma and written as a PNG after the buffer has been
 * given back.
 */
#include "capture.h"

#include <cstdio>

#include "failures.h"
#include "files.h"
#include "frame_sizes.h"
#include "png_writer.h"
#include "progress_line.h"
#include "reader_session.h"

namespace rvcap {
camera_format ChooseFrameSize(camera *cam, int width, int height)
{
    // Only the width decides; with width 0 the height is ignored.
    if (width > 0)
        return SetFrameSize(cam, width, height);
    auto offered = OfferedFrameSizes(cam);
    if (offered.empty())
        Fail(Exit::kUsage, "the reader offers none of the common frame sizes: choose one with --format");
    // Relies on OfferedFrameSizes putting the largest size first.
    return SetFrameSize(cam, offered.front().width, offered.front().height);
}

std::string NumberedFrameName(unsigned number) { return NumberedFileName("frame", number, "png"); }

CaptureResult CaptureFrames(camera *cam, const CaptureOptions &options)
{
    camera_format format = ChooseFrameSize(cam, options.width, options.height);
    // Tests for presence, not value, so an explicit 0 is written too. It happens before the stream
    // starts, so the register is already set for the first frame.
    if (options.finger)
        CheckXu(camera_xu_set_finger(cam, *options.finger));
    return StreamFrames(cam, format, options);
}

CaptureResult StreamFrames(camera *cam, const camera_format &format, const CaptureOptions &options)
{
    CaptureResult result;
    result.format = format;
    const int width = result.format.width;
    const int height = result.format.height;
    // Images are cut from the Y bytes of YUY2, two bytes per pixel.
    if (result.format.stride != 2 * width)
        Fail(Exit::kFormatNotYuy2, width, height, width > 0 ? 8 * result.format.stride / width : 0);
    // For 640x480 the stride is 1280, so a frame is 1280 * 480 = 614400 bytes.
    const int frame_length = result.format.stride * height;
    // Done before streaming, so that a folder that cannot be made does not cost a whole capture.
    if (options.every != 0)
        EnsureDirectory(options.out_dir);
    auto file_name = options.file_name ? options.file_name : NumberedFrameName;

    std::printf("capturing %u frames of %dx%d into %u buffers\n", options.frames, width, height, options.buffers);
    std::fflush(stdout);
    Stream stream(cam, options.buffers);
    ProgressLine progress(options.frames);
    for (unsigned number = 1; number <= options.frames; ++number) {
        std::vector<unsigned char> luma;
        // The test for 0 comes first because number % 0 is undefined. With every = 3 and 10
        // frames, frames 3, 6 and 9 are kept.
        bool keep = options.every != 0 && number % options.every == 0;
        {
            // The buffer goes back to the library before the slow encoding, so the
            // stream keeps a free buffer meanwhile.
            BorrowedFrame frame(cam, options.timeout_ms, frame_length);
            // Counts frames that are not saved as well, so the sequence covers the whole stream.
            result.sequence.Add(frame.Bytes(), static_cast<size_t>(frame.Length()));
            if (keep)
                luma = LumaOfYuy2(frame.Bytes(), width, height);
        }
        if (keep) {
            std::string path = JoinPath(options.out_dir, file_name(number));
            WriteGrayPng(path, luma.data(), width, height);
            result.saved.push_back(path);
        }
        progress.Update(result.sequence);
    }
    stream.Stop();
    progress.Finish(result.sequence);
    return result;
}

}  // namespace rvcap
