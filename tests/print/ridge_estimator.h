#pragma once
// What a fingerprint toolkit measures on an image, written here from the textbook and
// not from the generator, so that the generator is judged by an outsider: local ridge
// orientation and its coherence from the gradient structure tensor, the ridge period from
// the autocorrelation of the block's profile across the ridges, thinning and the crossing
// number for minutiae, normalised correlation for agreement.
#include <windows.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace rvtest {

struct GreyImage {
    int width = 0;
    int height = 0;
    std::vector<float> pixels;

    float At(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
    bool Contains(double x, double y) const { return x >= 0 && y >= 0 && x < width - 1 && y < height - 1; }
    // Bilinear; the point must be inside.
    float Sample(double x, double y) const;
};

// The Y plane of a YUY2 frame.
GreyImage LumaOf(const BYTE *frame, int width, int height, std::size_t stride);

struct BlockMeasure {
    double coherence = 0;    // 0: no dominant direction, 1: perfectly parallel ridges
    double orientation = 0;  // ridge direction, radians from x towards y (down), [0, pi)
    double period = 0;       // pixels from ridge to ridge; 0 when no period was found
};

// The block of side 2 * half + 1 around (x, y), which must lie inside the image.
BlockMeasure MeasureBlock(const GreyImage &image, int x, int y, int half);

// Normalised correlation of two equally long samples.
double NormalisedCorrelation(const std::vector<float> &a, const std::vector<float> &b);

// The best normalised correlation of the centre crop of `a` (side 2 * half) with `b`
// shifted by up to `reach` pixels either way, in steps of `step`.
double BestShiftCorrelation(const GreyImage &a, const GreyImage &b, int half, int reach, int step);

enum class SkeletonPoint { Ending, Bifurcation };
struct FoundMinutia {
    int x = 0;
    int y = 0;
    SkeletonPoint type = SkeletonPoint::Ending;
};

// Guo and Hall's thinning of a binary image (1: ridge) to lines one pixel wide, in place.
void ThinGuoHall(std::vector<std::uint8_t> &ridge, int width, int height);

// Guo and Hall's thinning of a binary image (1: ridge), then every skeleton pixel whose
// crossing number is 1 (ending) or 3 (bifurcation).
std::vector<FoundMinutia> SkeletonMinutiae(std::vector<std::uint8_t> ridge, int width, int height);

}  // namespace rvtest
