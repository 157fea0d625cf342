#pragma once
// An accuracy test in the manner of the fingerprint verification competitions: a small
// database of impressions per profile, every impression's template extracted, every two
// impressions of a finger compared (genuine) and the first impressions of every two
// fingers compared (impostor); and what made the impressions hard, from the truth.
#include <cstdint>

#include "print/impression_profile.h"

namespace rvtest {

struct AccuracyReport {
    int genuine = 0;              // comparisons made
    int impostor = 0;
    double eer = 0;               // equal error rate, 0..1
    double fmr100 = 0;            // the lowest false non-match rate at a false match rate of 1 % or less
    double genuine_median = 0;    // scores
    double impostor_median = 0;
    double separation = 0;        // d': the distance of the two score means in their pooled deviation
    double minutiae_median = 0;   // extracted per impression
    double visible_median = 0;    // minutiae of the truth an impression shows
    double overlap_median = 0;    // of two impressions of a finger: shared finger area over the union
    double overlap_low = 0;       // the tenth and the ninetieth percentile of that overlap: a median
    double overlap_high = 0;      // alone does not show how many pairs share little
    double distortion_median = 0; // the largest residual of shared minutiae after the best rigid fit, pixels
    double distortion_rms = 0;    // median of the residual's root mean square
};

AccuracyReport MeasureAccuracy(const rvsim::print::ImpressionSettings &settings, int fingers, int impressions,
                               std::uint32_t first_seed);

}  // namespace rvtest
