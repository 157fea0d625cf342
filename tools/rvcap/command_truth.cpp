// rvcap truth READER [--out DIR] [--impressions N]: the ground truth of a simulated
// reader's finger, for scoring a minutiae extractor against.
#include <cstdio>
#include <string>
#include <vector>

#include "arguments.h"
#include "commands.h"
#include "failures.h"
#include "files.h"
#include "simulator_link.h"

namespace rvcap {
namespace {

using TruthJson = int (*)(int, int, char *, int);
using TruthIso = int (*)(int, unsigned char *, int);
using ReaderCount = int (*)();

std::size_t Count(const std::string &text, const std::string &needle)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        ++n;
    return n;
}

int RunTruth(const std::vector<std::string> &words)
{
    Arguments args("truth", words, {{"out", true}, {"impressions", true}});
    args.RequirePositional(1, 1);
    const std::string out_dir = args.Value("out").value_or(".");
    const int impressions = static_cast<int>(args.Decimal("impressions", 10, 0, 10000));
    const std::string &position_text = args.Positional()[0];
    if (position_text.empty() || position_text.find_first_not_of("0123456789") != std::string::npos ||
        position_text.size() > 6)
        args.Misuse("READER is the reader's position in the description (0, 1, ...), not \"" + position_text + "\"");
    const int position = std::stoi(position_text);

    const auto json_of = SimulatorFunction<TruthJson>("rvsim_truth_json");
    const auto iso_of = SimulatorFunction<TruthIso>("rvsim_truth_iso");
    const auto count_of = SimulatorFunction<ReaderCount>("rvsim_reader_count");
    if (!json_of || !iso_of || !count_of)
        Fail(Exit::kNotOnSimulator, "truth");
    const int count = count_of();
    if (count == 0)
        Fail(Exit::kNoReaders, SimulatorNote().c_str());
    if (position >= count)
        Fail(Exit::kNoReaderAtIndex, position, count);

    const int json_length = json_of(position, impressions, nullptr, 0);
    const int iso_length = iso_of(position, nullptr, 0);
    if (json_length <= 0 || iso_length <= 0)
        Fail(Exit::kInternal, "the simulator gave no ground truth");
    std::vector<char> json(static_cast<std::size_t>(json_length) + 1);
    std::vector<unsigned char> iso(static_cast<std::size_t>(iso_length));
    if (json_of(position, impressions, json.data(), json_length + 1) != json_length ||
        iso_of(position, iso.data(), iso_length) != iso_length)
        Fail(Exit::kInternal, "the simulator's ground truth changed while it was read");

    EnsureDirectory(out_dir);
    const std::string json_path = JoinPath(out_dir, "truth.json"), iso_path = JoinPath(out_dir, "minutiae.fmr");
    WriteBinaryFile(json_path, std::vector<unsigned char>(json.begin(), json.end() - 1));
    WriteBinaryFile(iso_path, iso);
    const std::string text(json.data(), static_cast<std::size_t>(json_length));
    std::printf("reader %d: %zu minutiae (%zu endings, %zu bifurcations), %d impression transforms\n", position,
                Count(text, "\"ending\"") + Count(text, "\"bifurcation\""), Count(text, "\"ending\""),
                Count(text, "\"bifurcation\""),
                static_cast<int>(Count(text, "\"number\":")));
    std::printf("wrote %s and %s\n", FullPath(json_path).c_str(), FullPath(iso_path).c_str());
    return 0;
}

}  // namespace

const Command kTruthCommand = {
    "truth",
    "write the ground truth of a simulated reader's finger (JSON, ISO record)",
    "usage: rvcap truth READER [--out DIR] [--impressions N]\n"
    "\n"
    "Simulator only. Writes the minutiae of the finger the simulated reader shows, in the\n"
    "coordinates of its master print, to DIR/truth.json (with the finger, its singular\n"
    "points and the transforms of impressions 1 to N, each placement being one) and to\n"
    "DIR/minutiae.fmr, an ISO/IEC 19794-2:2005 finger minutiae record. READER here is the\n"
    "reader's position in the description, from 0 (the simulator's numbering; the same as\n"
    "rvcap's index while every reader is started).\n"
    "\n"
    "  --out DIR          folder for the two files, created if missing (default: here)\n"
    "  --impressions N    transforms of the first N impressions (default 10)\n",
    RunTruth,
};

}  // namespace rvcap
