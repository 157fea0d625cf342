// rvcap truth READER [--out DIR] [--impressions N] [--format WxH]: the ground truth of a
// simulated reader's finger, for scoring a minutiae extractor against: the master print's,
// and each impression's own in the frames the reader streams.
#include <cstdio>
#include <string>
#include <vector>

#include "arguments.h"
#include "capture.h"
#include "commands.h"
#include "failures.h"
#include "files.h"
#include "numbers.h"
#include "reader_selection.h"
#include "reader_session.h"
#include "simulator_link.h"
#include "simulator_truth.h"

namespace rvcap {
namespace {

// Asks the simulator for the true minutiae of a finger and writes them as JSON and ISO files,
// first for the master print and then for each impression. RunTruth checks the words, settles the
// frame size, and hands one SimulatorTruth to the two writers. The size comes from --format or,
// failing that, from briefly opening the reader through the library, and is needed only when
// impressions are asked for. The totals printed are found by counting quoted words in the JSON
// text, so they depend on how that text is spelled and spaced.
std::size_t Count(const std::string &text, const std::string &needle)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        ++n;
    return n;
}

struct FrameSize {
    int width = 0;
    int height = 0;
};

// The size the reader streams by default, chosen as capture chooses it. The library numbers
// the readers it lists, the simulator those of its description; the two agree only while
// the library lists every one, and a size taken from another reader would be silently
// wrong truth.
FrameSize LargestOfferedSize(const std::string &reader_text, int simulator_readers)
{
    // Apartment, library user and open reader live only inside this function, so the reader is
    // closed again before any truth file is written.
    ComApartment apartment;
    LibraryUser user;
    // Called with no array to fill, just so that the count below follows a fresh enumeration.
    camera_device_enumerate(nullptr, 0);
    const int listed = camera_device_count();
    // If the library lists 2 readers of the simulator's 3, index 1 might be a different reader on
    // each side, so the command stops instead of guessing.
    if (listed != simulator_readers)
        Fail(Exit::kUsage, ("the library lists " + std::to_string(listed) + " of the simulator's " +
                            std::to_string(simulator_readers) +
                            " readers, so READER cannot be matched to a frame size: give it with --format")
                               .c_str());
    // Stands outside the try block: a reader that cannot be found is reported as it is, without
    // the hint about --format.
    camera *cam = FindReader(reader_text);
    try {
        OpenReader reader(cam);
        // Two zeros ask for the default size, the same values the view command passes when
        // --format is absent.
        const camera_format format = ChooseFrameSize(cam, 0, 0);
        return {format.width, format.height};
    } catch (const Failure &failure) {
        if (failure.Code() == Exit::kUsage)
            throw;   // it names --format already
        // A reader in use or one that cannot be opened still has its truth.
        throw Failure(failure.Code(), failure.Sentence() + "; give the frame size with --format, which needs no open reader");
    }
}

// With --format given, the library is not used at all, which is what lets this work while another
// process holds the reader.
FrameSize TruthFrameSize(const Arguments &args, const std::string &reader_text, int simulator_readers)
{
    const auto text = args.Value("format");
    if (!text)
        return LargestOfferedSize(reader_text, simulator_readers);
    FrameSize size;
    // ParseSize runs first and fills both sides; the limit is then tested on each, so a frame too
    // large in one direction is refused as well.
    if (!ParseSize(*text, size.width, size.height) || size.width > kLargestTruthFrameSide ||
        size.height > kLargestTruthFrameSide)
        args.Misuse("--format needs WIDTHxHEIGHT, each from 1 to " + std::to_string(kLargestTruthFrameSide) +
                    ", such as 640x480, not \"" + *text + "\"");
    return size;
}

void WriteMasterTruth(const SimulatorTruth &truth, int reader, int impressions, const std::string &out_dir)
{
    // The impression count goes into the master's JSON too, because that file holds the transforms
    // of impressions 1 to N.
    const std::string json = truth.MasterJson(reader, impressions);
    const std::vector<unsigned char> iso = truth.MasterIso(reader);
    const std::string json_path = JoinPath(out_dir, "truth.json"), iso_path = JoinPath(out_dir, "minutiae.fmr");
    WriteTextFile(json_path, json);
    WriteBinaryFile(iso_path, iso);
    // The quotes are part of the needle, so the bare word inside a longer string is not counted. A
    // change in how the simulator names the two types would show up here as zeros, while the files
    // themselves would still be right.
    const std::size_t endings = Count(json, "\"ending\""), bifurcations = Count(json, "\"bifurcation\"");
    std::printf("reader %d: %zu minutiae (%zu endings, %zu bifurcations), %zu impression transforms\n", reader,
                endings + bifurcations, endings, bifurcations, Count(json, "\"number\":"));
    std::printf("wrote %s and %s\n", FullPath(json_path).c_str(), FullPath(iso_path).c_str());
}

// Writes one pair of files for each impression, numbered from 1 as the simulator numbers
// placements. An impression count of 0 writes nothing and prints nothing.
void WriteImpressionTruth(const SimulatorTruth &truth, int reader, int impressions, FrameSize size,
                          const std::string &out_dir)
{
    for (int number = 1; number <= impressions; ++number) {
        // JSON and ISO are asked for with the same number and size, so the two files of a pair
        // describe the same frame.
        const std::string json = truth.ImpressionJson(reader, number, size.width, size.height);
        const std::vector<unsigned char> iso = truth.ImpressionIso(reader, number, size.width, size.height);
        const unsigned file_number = static_cast<unsigned>(number);
        WriteTextFile(JoinPath(out_dir, NumberedFileName("impression", file_number, "json")), json);
        WriteBinaryFile(JoinPath(out_dir, NumberedFileName("impression", file_number, "fmr")), iso);
        // The first needle matches the true entries and the second true and false alike, giving
        // for example "31 of 40". Both need the single space after the colon.
        std::printf("impression %d: %zu of %zu minutiae visible in %dx%d\n", number, Count(json, "\"visible\": true"),
                    Count(json, "\"visible\": "), size.width, size.height);
    }
    // Guarded because with 0 impressions there is no first or last file to name.
    if (impressions > 0)
        std::printf("wrote %s to %s, each with its .fmr, in %s\n", NumberedFileName("impression", 1, "json").c_str(),
                    NumberedFileName("impression", static_cast<unsigned>(impressions), "json").c_str(),
                    FullPath(out_dir).c_str());
}

int RunTruth(const std::vector<std::string> &words)
{
    Arguments args("truth", words, {{"out", true}, {"impressions", true}, {"format", true}});
    args.RequirePositional(1, 1);
    const std::string out_dir = args.Value("out").value_or(".");
    const int impressions = static_cast<int>(args.Decimal("impressions", 10, 0, kMostTruthImpressions));
    const std::string &position_text = args.Positional()[0];
    // Digits alone are let through, so signs, spaces and serial numbers with letters are refused.
    // At most 6 of them keeps the value within 999999, which std::stoi can convert without
    // throwing.
    if (position_text.empty() || position_text.find_first_not_of("0123456789") != std::string::npos ||
        position_text.size() > 6)
        args.Misuse("READER is the reader's position in the description (0, 1, ...), not \"" + position_text + "\"");
    const int position = std::stoi(position_text);

    const SimulatorTruth truth;
    const int count = truth.ReaderCount();
    // Tested before the position, so that an absent simulator is explained as such and not as a
    // position out of range.
    if (count == 0)
        Fail(Exit::kNoReaders, SimulatorNote().c_str());
    // Positions start at 0: with 2 readers, 0 and 1 are valid and 2 is refused.
    if (position >= count)
        Fail(Exit::kNoReaderAtIndex, position, count);
    // Only the impressions' truth depends on the frame, and finding the reader's size opens it.
    const FrameSize size = impressions > 0 ? TruthFrameSize(args, position_text, count) : FrameSize{};

    // Comes after the position and frame size are settled, so a refused command creates no folder.
    EnsureDirectory(out_dir);
    WriteMasterTruth(truth, position, impressions, out_dir);
    WriteImpressionTruth(truth, position, impressions, size, out_dir);
    return 0;
}

}  // namespace

// The closing true sets reader_is_simulator_position, since READER is a place in the simulator's
// description and not what the shared help text describes.
const Command kTruthCommand = {
    "truth",
    "write a simulated finger's ground truth and each impression's (JSON, ISO)",
    "usage: rvcap truth READER [--out DIR] [--impressions N] [--format WxH]\n"
    "\n"
    "Simulator only. Writes the minutiae of the finger the simulated reader shows, in the\n"
    "coordinates of its master print, to DIR/truth.json (with the finger, its singular\n"
    "points and the transforms of impressions 1 to N, each placement being one) and to\n"
    "DIR/minutiae.fmr, an ISO/IEC 19794-2:2005 finger minutiae record. Then, for each of\n"
    "impressions 1 to N, that impression's own truth in the pixels of a WxH frame:\n"
    "DIR/impression-0001.json (every minutia of the finger, with \"visible\": whether the\n"
    "impression shows it) and DIR/impression-0001.fmr (an ISO record of the visible ones,\n"
    "of image size WxH), and so on. Impression k is the reader's k-th placement in the\n"
    "process that streams. READER here is the reader's position in the description, from 0\n"
    "(the simulator's numbering; the same as rvcap's index while the library lists every\n"
    "reader).\n"
    "\n"
    "  --out DIR          folder for the files, created if missing (default: here)\n"
    "  --impressions N    transforms and truth files of the first N impressions (default\n"
    "                     10; 0 writes only the master's two files)\n"
    "  --format WxH       the frame size the impressions' truth is for, as streamed\n"
    "                     (default: the largest that \"rvcap formats\" finds, which opens\n"
    "                     the reader; give it while another process streams from it)\n",
    RunTruth,
    true,
};

}  // namespace rvcap
