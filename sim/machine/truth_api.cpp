// The control API's ground truth: what a host developer scores an extractor against.
#include <algorithm>
#include <cstring>
#include <limits>

#include "machine/machine.h"
#include "print/truth_formats.h"
#include "rvsim.h"

namespace {

// Beyond any number of placements a test or a host would score.
constexpr int kMostImpressions = 10000;

// Copies `bytes` when they fit in `size` (plus `terminator` bytes of zero); the length
// either way.
int Hand(const void *bytes, std::size_t length, void *buffer, int size, std::size_t terminator)
{
    // The result is an int, so a length that would not fit together with its terminator is
    // reported as -1 instead of wrapping.
    if (length + terminator > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        return -1;
    // A null or too small buffer is not written at all, yet the length is still returned, so a
    // host can ask with null first and then allocate. The length leaves out the terminator: a text
    // of 500 bytes needs a size of 501, and with 500 nothing is copied although 500 comes back.
    if (buffer && size >= 0 && static_cast<std::size_t>(size) >= length + terminator) {
        std::memcpy(buffer, bytes, length);
        if (terminator)
            static_cast<char *>(buffer)[length] = '\0';
    }
    return static_cast<int>(length);
}

// An impression from 1 on, and a frame the record's 14-bit coordinates can hold.
bool ImpressionArguments(int impression, int width, int height)
{
    return impression >= 1 && impression <= kMostImpressions && width >= 1 && height >= 1 && width <= 16383 &&
           height <= 16383;
}

}  // namespace

extern "C" {

int rvsim_truth_json(int reader, int impressions, char *buffer, int size)
{
    auto r = rvsim::Machine::Instance().ReaderAt(reader);
    if (!r || impressions < 0 || size < 0)
        return -1;
    // No exception may cross the C interface into the host, so a failure while building the text,
    // such as running out of memory, becomes -1.
    try {
        const rvsim::print::FingerSpec &finger = r->Description().finger;
        // The larger of the request and the reader's own count wins, up to the cap: asking for 3
        // when the reader counts 7 yields transforms 1 to 7. Asking for 0 therefore means as many
        // as the reader counts.
        const int count = std::min(std::max(impressions, r->ImpressionCount()), kMostImpressions);
        std::vector<rvsim::print::ImpressionTransform> transforms;
        for (int n = 1; n <= count; ++n)
            transforms.push_back(rvsim::print::ImpressionFor(finger, r->Description().impressions, n));
        const std::string json = rvsim::print::TruthJson(*rvsim::print::CachedMasterPrint(finger), transforms);
        return Hand(json.data(), json.size(), buffer, size, 1);
    } catch (...) {
        return -1;
    }
}

int rvsim_truth_iso(int reader, unsigned char *buffer, int size)
{
    auto r = rvsim::Machine::Instance().ReaderAt(reader);
    if (!r || size < 0)
        return -1;
    try {
        const auto record = rvsim::print::IsoMinutiaeRecord(*rvsim::print::CachedMasterPrint(r->Description().finger));
        // The record is binary, so no terminator is added and a buffer of exactly the returned
        // length is enough.
        return Hand(record.data(), record.size(), buffer, size, 0);
    } catch (...) {
        return -1;
    }
}

int rvsim_impression_json(int reader, int impression, int width, int height, char *buffer, int size)
{
    auto r = rvsim::Machine::Instance().ReaderAt(reader);
    // The impression number is not compared with the reader's count, so a placement beyond it can
    // be asked for; its transform is worked out from the finger, the settings and the number.
    if (!r || !ImpressionArguments(impression, width, height) || size < 0)
        return -1;
    try {
        const rvsim::ReaderDescription &d = r->Description();
        const std::string json = rvsim::print::ImpressionJson(
            *rvsim::print::CachedMasterPrint(d.finger), rvsim::print::ImpressionFor(d.finger, d.impressions, impression),
            width, height);
        return Hand(json.data(), json.size(), buffer, size, 1);
    } catch (...) {
        return -1;
    }
}

int rvsim_impression_iso(int reader, int impression, int width, int height, unsigned char *buffer, int size)
{
    auto r = rvsim::Machine::Instance().ReaderAt(reader);
    if (!r || !ImpressionArguments(impression, width, height) || size < 0)
        return -1;
    try {
        const rvsim::ReaderDescription &d = r->Description();
        const auto master = rvsim::print::CachedMasterPrint(d.finger);
        // The minutiae are first placed in the frame, then encoded; both steps must get the same
        // width and height so that they describe one frame.
        const auto minutiae = rvsim::print::ImpressionMinutiae(
            *master, rvsim::print::ImpressionFor(d.finger, d.impressions, impression), width, height);
        const auto record = rvsim::print::IsoImpressionRecord(minutiae, width, height);
        return Hand(record.data(), record.size(), buffer, size, 0);
    } catch (...) {
        return -1;
    }
}

int rvsim_impression_count(int reader)
{
    auto r = rvsim::Machine::Instance().ReaderAt(reader);
    // -1 tells an unknown reader from one whose count is 0.
    return r ? r->ImpressionCount() : -1;
}

}  // extern "C"
