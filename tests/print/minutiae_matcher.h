#pragma once
// A minutiae extractor and matcher of the textbook kind, written from the literature and
// sharing nothing with the generator: segmentation by local variance, the orientation
// field from the gradient tensor, Gabor enhancement at a fixed ridge frequency,
// thinning, the crossing number; and a matcher that aligns two templates by a Hough vote
// over every pair of minutiae and counts the pairs that agree.
#include <vector>

#include "print/ridge_estimator.h"

namespace rvtest {

struct TemplateMinutia {
    double x = 0;
    double y = 0;
    double angle = 0;  // radians, atan2 of the direction in image coordinates (y down)
    bool ending = true;
};

std::vector<TemplateMinutia> ExtractTemplate(const GreyImage &image);

// 0 (nothing agrees) to 1: the pairs matched squared over the product of the counts.
double MatchTemplates(const std::vector<TemplateMinutia> &a, const std::vector<TemplateMinutia> &b);

}  // namespace rvtest
