/*
 * Fetches ground truth from the simulator as JSON text or binary records. The constructor looks up
 * the five functions by name; each truth method then wraps one of them in a lambda that supplies
 * its own arguments and leaves buffer and size open. ReadText and ReadRecord pass that lambda to
 * ReadSized, which makes both calls, so the handling of lengths and refusals is in one place.
 */
#include "simulator_truth.h"

#include <functional>

#include "failures.h"
#include "simulator_link.h"

namespace rvcap {
namespace {

// One answer of the two-call protocol: ASK(buffer, size) returns the length, -1 when the
// simulator refuses. A text comes with a NUL the length leaves out (TERMINATOR 1).
template <typename Byte>
std::vector<Byte> ReadSized(const std::function<int(Byte *, int)> &ask, int terminator, const std::string &what)
{
    const int length = ask(nullptr, 0);
    // A length of 0 is treated like a refusal, so callers never get an empty text or record.
    if (length <= 0)
        Fail(Exit::kInternal, ("the simulator gave no " + what).c_str());
    // For a text of 20 characters the buffer has 21 bytes, and the second call must again answer
    // 20.
    std::vector<Byte> bytes(static_cast<std::size_t>(length) + static_cast<std::size_t>(terminator));
    // A second answer of another length means the truth changed between the calls (or a
    // buffer of LENGTH was still too small): nothing half-written is kept.
    if (ask(bytes.data(), static_cast<int>(bytes.size())) != length)
        Fail(Exit::kInternal, ("the simulator's " + what + " changed while it was read").c_str());
    // Cuts off the terminator's byte, so that a text does not end in a NUL of its own.
    bytes.resize(static_cast<std::size_t>(length));
    return bytes;
}

std::string ReadText(const std::function<int(char *, int)> &ask, const std::string &what)
{
    const std::vector<char> text = ReadSized<char>(ask, 1, what);
    return std::string(text.begin(), text.end());
}

std::vector<unsigned char> ReadRecord(const std::function<int(unsigned char *, int)> &ask, const std::string &what)
{
    return ReadSized<unsigned char>(ask, 0, what);
}

std::string ImpressionName(int impression) { return "truth of impression " + std::to_string(impression); }

}  // namespace

// The lookup cannot check a signature: each alias in the header has to match the function exported
// under that name, or the call goes wrong at run time.
SimulatorTruth::SimulatorTruth()
    : truth_json_(SimulatorFunction<TruthJson>("rvsim_truth_json")),
      truth_iso_(SimulatorFunction<TruthIso>("rvsim_truth_iso")),
      impression_json_(SimulatorFunction<ImpressionJsonOf>("rvsim_impression_json")),
      impression_iso_(SimulatorFunction<ImpressionIsoOf>("rvsim_impression_iso")),
      reader_count_(SimulatorFunction<ReaderCountOf>("rvsim_reader_count"))
{
    // A null pointer means that the DLL is not loaded or lacks that name. Testing all five here
    // lets the methods call them without a check.
    if (!truth_json_ || !truth_iso_ || !impression_json_ || !impression_iso_ || !reader_count_)
        Fail(Exit::kNotOnSimulator, "truth");
}

int SimulatorTruth::ReaderCount() const { return reader_count_(); }

std::string SimulatorTruth::MasterJson(int reader, int impressions) const
{
    return ReadText([&](char *buffer, int size) { return truth_json_(reader, impressions, buffer, size); },
                    "ground truth");
}

std::vector<unsigned char> SimulatorTruth::MasterIso(int reader) const
{
    return ReadRecord([&](unsigned char *buffer, int size) { return truth_iso_(reader, buffer, size); },
                      "minutiae record");
}

std::string SimulatorTruth::ImpressionJson(int reader, int impression, int width, int height) const
{
    return ReadText(
        [&](char *buffer, int size) { return impression_json_(reader, impression, width, height, buffer, size); },
        ImpressionName(impression));
}

std::vector<unsigned char> SimulatorTruth::ImpressionIso(int reader, int impression, int width, int height) const
{
    return ReadRecord(
        [&](unsigned char *buffer, int size) { return impression_iso_(reader, impression, width, height, buffer, size); },
        "minutiae record of impression " + std::to_string(impression));
}

}  // namespace rvcap
