#pragma once
// The master print of one finger: what its impressions and its ground truth need, in its own
// coordinates (pixels at 500 dpi, x to the right, y down, origin at the top-left corner).
// A master is computed once per finger and shared by every impression of it.
#include <cstdint>
#include <memory>
#include <vector>

#include "print/finger.h"

namespace rvsim::print {

inline constexpr int kMasterWidth = 320;
inline constexpr int kMasterHeight = 416;
inline constexpr int kDotsPerInch = 500;

enum class MinutiaType { Ending, Bifurcation };

struct Minutia {
    int x = 0;
    int y = 0;
    // Radians counter-clockwise from the x axis with y pointing up, in [0, 2 pi). An
    // ending points along its ridge, away from the end; a bifurcation points between its
    // two branches (along the valley that ends there).
    double angle = 0;
    MinutiaType type = MinutiaType::Ending;
};

struct SingularPoint {
    double x = 0;
    double y = 0;
    bool core = true;  // false: a delta
};

// The fingerprint area: an ellipse in the master's coordinates.
struct FingerArea {
    double centre_x = 0;
    double centre_y = 0;
    double axis_x = 0;
    double axis_y = 0;

    // 0 at the centre, 1 on the outline.
    double Distance(double x, double y) const;
};

struct MasterPrint {
    FingerSpec spec;
    int width = kMasterWidth;
    int height = kMasterHeight;
    FingerArea area;
    std::vector<SingularPoint> singular_points;
    // The ridge pattern per pixel, -127..127: positive on a ridge, negative in a valley.
    std::vector<std::int8_t> ridges;
    std::vector<Minutia> minutiae;
    // Pixels (y * width + x) on the ridges' centrelines where sweat pores open.
    std::vector<std::uint32_t> pores;
    double generation_ms = 0;  // how long computing it took
};

// Computes the master print of a finger (a few hundred milliseconds).
std::shared_ptr<const MasterPrint> GenerateMasterPrint(const FingerSpec &spec);
// The master print of a finger, computed on first use and kept for the process.
std::shared_ptr<const MasterPrint> CachedMasterPrint(const FingerSpec &spec);

}  // namespace rvsim::print
