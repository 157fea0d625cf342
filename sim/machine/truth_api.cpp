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
    if (length + terminator > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        return -1;
    if (buffer && size >= 0 && static_cast<std::size_t>(size) >= length + terminator) {
        std::memcpy(buffer, bytes, length);
        if (terminator)
            static_cast<char *>(buffer)[length] = '\0';
    }
    return static_cast<int>(length);
}

}  // namespace

extern "C" {

int rvsim_truth_json(int reader, int impressions, char *buffer, int size)
{
    auto r = rvsim::Machine::Instance().ReaderAt(reader);
    if (!r || impressions < 0 || size < 0)
        return -1;
    try {
        const rvsim::print::FingerSpec &finger = r->Description().finger;
        const int count = std::min(std::max(impressions, r->ImpressionCount()), kMostImpressions);
        std::vector<rvsim::print::ImpressionTransform> transforms;
        for (int n = 1; n <= count; ++n)
            transforms.push_back(rvsim::print::ImpressionFor(finger, n));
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
        return Hand(record.data(), record.size(), buffer, size, 0);
    } catch (...) {
        return -1;
    }
}

int rvsim_impression_count(int reader)
{
    auto r = rvsim::Machine::Instance().ReaderAt(reader);
    return r ? r->ImpressionCount() : -1;
}

}  // extern "C"
