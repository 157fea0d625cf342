// rvcap record READER --out DIR [--frames N] [--flash-bytes N] [--format WxH] [--registers LIST]
//
// Turns a reader into a simulator description: DIR/reader.ini, with DIR/flash.bin (the
// flash bytes read) and DIR/frames.y4m (the frames as captured) beside it. Everything is
// learnt through the library's exports, so a support engineer can record a customer's
// reader with the rvcap of the product.
#include <cstdio>
#include <vector>

#include "arguments.h"
#include "commands.h"
#include "description_writer.h"
#include "failures.h"
#include "files.h"
#include "flash_dump.h"
#include "frame_sizes.h"
#include "numbers.h"
#include "reader_selection.h"
#include "reader_session.h"
#include "stream_probe.h"
#include "xu_probe.h"
#include "y4m_writer.h"

namespace rvcap {
namespace {

// Streams a set number of frames from one reader, probes its extension unit, reads registers and
// flash, and writes the lot as a folder that can be replayed. RunRecord gathers everything in
// memory, mostly in one RecordedReader, and creates files only after the last access to the
// device. ParseRegisters turns the register list into ranges before the reader is looked for, and
// RecordFrames either returns the full set of frames or throws. A unit that fails its first probe
// is recorded as a trait of the reader instead of ending the run.
constexpr unsigned kLatencyReads = 20;
// The library gives up on a request after 500 ms; a unit that failed sooner answered.
constexpr double kNoAnswerMs = 450;
// The most that --flash-bytes accepts, 65536: the whole range a 16-bit address can reach.
constexpr long long kFlashSize = 0x10000;

// Both ends are included, so a single register has first equal to last.
struct RegisterRange {
    int first = 0;
    int last = 0;
};

// "0-ff,f000": hexadecimal registers and ranges, comma-separated.
std::vector<RegisterRange> ParseRegisters(const Arguments &args, const std::string &text)
{
    // "0-ff,f000" goes through the loop twice: the comma at 4 gives "0-ff", stored as 0 to 255,
    // then begin is 5 and the rest, "f000", is stored as 61440 to 61440. After that begin is 10,
    // past the size of 9, and the loop ends.
    std::vector<RegisterRange> ranges;
    size_t begin = 0;
    // Equality is let in so that an empty text, or the empty part after a trailing comma, still
    // reaches ParseHex instead of being dropped without a word.
    while (begin <= text.size()) {
        size_t end = text.find(',', begin);
        if (end == std::string::npos)
            end = text.size();
        const std::string part = text.substr(begin, end - begin);
        const size_t dash = part.find('-');
        // Without a dash, substr(0, npos) takes the whole part.
        auto first = ParseHex(part.substr(0, dash), 0xFFFF);
        auto last = dash == std::string::npos ? first : ParseHex(part.substr(dash + 1), 0xFFFF);
        // A reversed range such as ff-0 is refused here. The line after dereferences both values,
        // so this relies on Misuse not returning.
        if (!first || !last || *last < *first)
            args.Misuse("--registers needs hexadecimal registers and ranges such as 0-ff,f000, not \"" + text + "\"");
        ranges.push_back({static_cast<int>(*first), static_cast<int>(*last)});
        begin = end + 1;
    }
    return ranges;
}

// The reader's frames, exactly as many as asked for and each of the format's size: a
// recording with a hole or a broken frame would replay a reader that never was.
std::vector<std::vector<unsigned char>> RecordFrames(camera *cam, const camera_format &format, unsigned count,
                                                     double &fps, double &steady_fps)
{
    std::vector<std::vector<unsigned char>> frames;
    StreamLimit limit;
    // All the frames stay in memory until the files are written: 60 frames of 640x480 at 2 bytes a
    // pixel take about 37 MB, and the count may go up to 3600.
    limit.frames = count;
    // The bytes are copied inside the callback, so the recording does not depend on the stream's
    // buffer once the callback has returned.
    const StreamMeasure measure = MeasureStream(cam, format, limit, [&](const unsigned char *bytes, int length) {
        frames.emplace_back(bytes, bytes + length);
    });
    // Checked before the count, so a stream that both broke a frame and ended early is reported by
    // the wrong length.
    if (measure.wrong_length)
        Fail(Exit::kFrameSizeWrong, measure.a_wrong_length, format.image_size);
    if (frames.size() < count)
        throw Failure(Exit::kStreamLost, "recording ended after " + std::to_string(frames.size()) + " of " +
                                             std::to_string(count) + " frames: " +
                                             (measure.failure.empty() ? "the stream ended" : measure.failure));
    // The two rates are set only once both checks have passed; after a throw the caller's values
    // are as they were.
    fps = measure.FramesPerSecond();
    steady_fps = measure.SteadyFramesPerSecond();
    return frames;
}

int RunRecord(const std::vector<std::string> &words)
{
    Arguments args("record", words,
                   {{"out", true}, {"frames", true}, {"flash-bytes", true}, {"format", true}, {"registers", true}});
    args.RequirePositional(1, 1);
    const auto out = args.Value("out");
    if (!out)
        args.Misuse("--out DIR is needed: the folder the description is written into");
    // The lower limit is 2 because a single frame has no interval to take a rate from.
    const unsigned frame_count = static_cast<unsigned>(args.Decimal("frames", 60, 2, 3600));
    const int flash_bytes = static_cast<int>(args.Decimal("flash-bytes", 4096, 0, kFlashSize));
    const std::string registers_text = args.Value("registers").value_or("0-ff,f000");
    // Parsed before the library is used, so a mistyped list fails without opening the reader.
    const std::vector<RegisterRange> ranges = ParseRegisters(args, registers_text);
    // A width of 0 stands for "no --format given" when the frame size is set below.
    int width = 0, height = 0;
    if (auto format = args.Value("format"))
        if (!ParseSize(*format, width, height))
            args.Misuse("--format needs WIDTHxHEIGHT, such as 640x480, not \"" + *format + "\"");

    ComApartment apartment;
    LibraryUser user;
    camera *cam = FindReader(args.Positional()[0]);
    RecordedReader reader;
    reader.source = DescribeReader(cam);
    std::printf("recording reader %s\n", reader.source.c_str());
    std::fflush(stdout);
    reader.vid = camera_get_vid(cam);
    reader.pid = camera_get_pid(cam);
    reader.revision = camera_get_revision(cam);
    const char *serial = camera_get_serialnumber(cam);
    const char *manufacturer = camera_get_manufacturer_name(cam);
    const char *product = camera_get_product_name(cam);
    // Each name may come back null, and building a std::string from a null pointer is undefined,
    // so null is recorded as empty text.
    reader.serial = serial ? serial : "";
    reader.manufacturer = manufacturer ? manufacturer : "";
    reader.product = product ? product : "";

    OpenReader open(cam);
    reader.sizes = OfferedFrameSizes(cam);
    if (reader.sizes.empty())
        Fail(Exit::kUsage, "the reader offers none of the common frame sizes: choose one with --format");
    // Without --format the first size in the list is taken, width and height from the same entry.
    camera_format format = SetFrameSize(cam, width ? width : reader.sizes.front().width,
                                        width ? height : reader.sizes.front().height);
    // The frames are converted as YUY2, which packs 2 bytes a pixel: a 640-wide frame must have a
    // stride of 1280. Another stride means another pixel format or padded rows, and is refused
    // before anything is streamed.
    if (format.stride != 2 * format.width)
        Fail(Exit::kFormatNotYuy2, format.width, format.height, format.width ? 8 * format.stride / format.width : 0);
    double steady_fps = 0;
    const auto frames = RecordFrames(cam, format, frame_count, reader.measured_fps, steady_fps);
    reader.steady_fps = steady_fps;
    std::printf("  %zu frames of %dx%d at %.2f fps\n", frames.size(), format.width, format.height, reader.steady_fps);
    std::fflush(stdout);

    std::vector<unsigned char> flash;
    // The timing reads also test the unit: if they fail, registers and flash are not tried at all
    // and the recording carries on with the frames alone.
    const XuLatency latency = MeasureXuLatency(cam, 0, kLatencyReads);
    if (!latency.failure.empty()) {
        // A reader whose unit fails is worth recording as it is: the replay fails the same way.
        reader.xu_failure = latency.failure;
        // A request that failed after 500 ms counts as a hang, one that failed after 12 ms as a
        // unit that answers with an error.
        reader.xu_hangs = latency.failed_after_ms >= kNoAnswerMs;
        std::printf("  the extension unit failed its first request (%s): recorded as a unit that %s\n",
                    latency.failure.c_str(), reader.xu_hangs ? "hangs" : "fails");
    } else {
        reader.xu_median_ms = latency.MedianMs();
        // One request is made for each register, 257 for the default list. Where ranges overlap, a
        // register is read again and the later value replaces the earlier. A failure here goes
        // through CheckXu and is not recorded the way a failed first probe is.
        for (const RegisterRange &range : ranges)
            for (int reg = range.first; reg <= range.last; ++reg)
                reader.registers[reg] = CheckXu(camera_xu_sensor_read(cam, reg));
        reader.registers_read = registers_text;
        std::printf("  %zu sensor registers, %.2f ms a register read (median)\n", reader.registers.size(),
                    reader.xu_median_ms);
        // The vector stays empty when 0 bytes were asked for or the unit failed; that emptiness
        // later decides that no flash.bin is written or named.
        if (flash_bytes > 0)
            flash = ReadFlash(cam, 0, flash_bytes);
    }
    std::fflush(stdout);

    // No file is touched before this point, so a stream that ends early leaves the folder as it
    // was.
    EnsureDirectory(*out);
    reader.frames_file = "frames.y4m";
    reader.frames = frames.size();
    reader.frames_width = format.width;
    reader.frames_height = format.height;
    // The steady rate goes into the video, not measured_fps, which is kept separately in the
    // description.
    const std::string y4m = Y4mFromYuy2(format.width, format.height, DescriptionFps(reader.steady_fps), frames);
    WriteBinaryFile(JoinPath(*out, reader.frames_file), std::vector<unsigned char>(y4m.begin(), y4m.end()));
    if (!flash.empty()) {
        reader.flash_file = "flash.bin";
        reader.flash_bytes = flash.size();
        WriteBinaryFile(JoinPath(*out, reader.flash_file), flash);
    }
    // Composed last, since it needs the frame and flash fields filled in just above. Writing
    // reader.ini after the files it names also means that it does not appear ahead of them.
    const std::string description = DescriptionText(reader);
    const std::string ini = JoinPath(*out, "reader.ini");
    WriteBinaryFile(ini, std::vector<unsigned char>(description.begin(), description.end()));
    std::printf("wrote %s (with %s%s beside it)\n", FullPath(ini).c_str(), reader.frames_file.c_str(),
                reader.flash_file.empty() ? "" : " and flash.bin");
    return 0;
}

}  // namespace

const Command kRecordCommand = {
    "record",
    "record a reader as a simulator description, with its frames and flash",
    "usage: rvcap record READER --out DIR [--frames N] [--flash-bytes N] [--format WxH]\n"
    "                           [--registers LIST]\n"
    "\n"
    "Writes DIR/reader.ini, a simulator description of the reader (identity, the frame\n"
    "sizes offered, the frame rate and extension-unit latency measured, the sensor\n"
    "registers read), DIR/frames.y4m (the frames as captured, YUV4MPEG2 with planar\n"
    "4:2:2 pictures, which common video tools show) and DIR/flash.bin (the flash bytes\n"
    "read). Point RVSIM_READERS at reader.ini to replay the reader in the simulator.\n"
    "\n"
    "  --out DIR          folder to write into, created if missing\n"
    "  --frames N         frames to record (default 60)\n"
    "  --flash-bytes N    flash bytes to read from address 0 (default 4096, at most 65536;\n"
    "                     0 reads none)\n"
    "  --format WxH       frame size to record (default: the largest offered)\n"
    "  --registers LIST   sensor registers to read, hexadecimal registers and ranges\n"
    "                     (default 0-ff,f000)\n",
    RunRecord,
};

}  // namespace rvcap
