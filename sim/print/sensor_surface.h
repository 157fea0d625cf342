#pragma once
// The sensor's own picture, the same for every impression a reader shows: the light
// background with its fixed-pattern noise, and a table of the noise each frame adds
// (spatially correlated beyond the easy profile), read from a new place every frame.
#include <cstdint>
#include <vector>

#include "print/impression_profile.h"
#include "print/master_print.h"

namespace rvsim::print {

class SensorSurface {
public:
    SensorSurface(const FingerSpec &spec, const ImpressionSettings &settings, int width, int height);

    const std::vector<std::uint8_t> &Background() const { return background_; }
    // The noise of line y in frame `frame_number`: `width` values.
    const std::int8_t *NoiseLine(std::uint32_t frame_number, int y) const;

private:
    int width_;
    int row_length_;
    std::vector<std::uint8_t> background_;
    std::vector<std::int8_t> noise_;
};

// The finger's permanent skin over its master: pores on the centrelines (not on a
// capacitive sensor), and the creases and scars that cut ridges. Per master pixel, the
// amount taken off the ridge signal.
std::vector<std::uint8_t> BuildSkin(const MasterPrint &master, const ImpressionSettings &settings);

// A smooth random field over the plane, -1..1, cells `cell` pixels wide: the same for one
// seed everywhere, without a table.
class ValueNoise {
public:
    ValueNoise(std::uint64_t seed, double cell) : seed_(seed), inverse_cell_(1 / cell) {}
    double At(double x, double y) const;

private:
    double Lattice(long long x, long long y) const;
    std::uint64_t seed_;
    double inverse_cell_;
};

}  // namespace rvsim::print
