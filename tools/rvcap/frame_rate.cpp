/*
 * Fits a line through arrival times by the repeated median and returns its slope. Arrivals 0, 100,
 * 260, 300 give per-frame medians 100, 100, 130, 100 and so 100 ms.
 */
#include "frame_rate.h"

#include <algorithm>
#include <cstddef>

namespace rvcap {
namespace {

// Needs at least one value, and reorders them. For 10, 40, 20, 30 it averages 20 and 30.
double Median(std::vector<double> &values)
{
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    if (values.size() % 2)
        return *middle;
    const double upper = *middle;
    return (*std::max_element(values.begin(), middle) + upper) / 2;
}

}  // namespace

double SteadyFrameInterval(const std::vector<double> &arrival_ms)
{
    const std::size_t n = arrival_ms.size();
    if (n < 2)
        return 0;
    std::vector<double> per_frame, slopes;
    per_frame.reserve(n);
    slopes.reserve(n - 1);
    for (std::size_t i = 0; i < n; ++i) {
        slopes.clear();
        // Indices become doubles before subtracting, as unsigned ones would wrap when j is below
        // i.
        for (std::size_t j = 0; j < n; ++j)
            if (j != i)
                slopes.push_back((arrival_ms[j] - arrival_ms[i]) / (static_cast<double>(j) - static_cast<double>(i)));
        per_frame.push_back(Median(slopes));
    }
    return Median(per_frame);
}

}  // namespace rvcap
