#pragma once
// The ground truth the simulator hands out through its control API, read with the
// simulator's two-call protocol (ask for the length with no buffer, then fetch) so that
// rvcap never guesses a buffer size.
#include <string>
#include <vector>

namespace rvcap {

// Frame sizes whose minutiae an ISO/IEC 19794-2:2005 record can place: its coordinates
// have 14 bits.
constexpr int kLargestTruthFrameSide = 16383;
// The simulator numbers impressions from 1 and keeps the truth of this many.
constexpr int kMostTruthImpressions = 10000;

class SimulatorTruth {
public:
    // Resolves the truth functions; throws the "simulator only" failure on the product.
    SimulatorTruth();

    int ReaderCount() const;

    // The finger's master print: minutiae, singular points and the transforms of
    // impressions 1 to IMPRESSIONS (JSON), and its ISO record.
    std::string MasterJson(int reader, int impressions) const;
    std::vector<unsigned char> MasterIso(int reader) const;

    // One impression (1 for the first placement) as a WIDTH x HEIGHT frame shows it: every
    // minutia with whether it is visible (JSON), and the visible ones as an ISO record of
    // that image size.
    std::string ImpressionJson(int reader, int impression, int width, int height) const;
    std::vector<unsigned char> ImpressionIso(int reader, int impression, int width, int height) const;

private:
    using TruthJson = int (*)(int, int, char *, int);
    using TruthIso = int (*)(int, unsigned char *, int);
    using ImpressionJsonOf = int (*)(int, int, int, int, char *, int);
    using ImpressionIsoOf = int (*)(int, int, int, int, unsigned char *, int);
    using ReaderCountOf = int (*)();

    TruthJson truth_json_;
    TruthIso truth_iso_;
    ImpressionJsonOf impression_json_;
    ImpressionIsoOf impression_iso_;
    ReaderCountOf reader_count_;
};

}  // namespace rvcap
