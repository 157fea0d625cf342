/*
 * Measures ridge structure on grey images and scores how well two images agree. LumaOf fills a
 * GreyImage from a YUY2 frame; MeasureBlock reduces one block of such an image to coherence,
 * orientation and period, while BestShiftCorrelation slides a crop of one image over another and
 * rates each position with NormalisedCorrelation. Minutiae take a separate path over a byte mask,
 * which SkeletonMinutiae thins through ThinGuoHall before it classifies the pixels left. No state
 * survives a call, and GreyImage::At does no range check, so callers must keep their coordinates
 * inside the image.
 */
#include "print/ridge_estimator.h"

#include <cmath>

namespace rvtest {

namespace {

constexpr double kPi = 3.14159265358979323846;

}  // namespace

// Weights the four surrounding pixels by nearness: at x = 2.25, column 2 counts 0.75 and column 3
// counts 0.25. Column ix + 1 and row iy + 1 are read even when the fraction is 0, so the point
// must satisfy Contains.
float GreyImage::Sample(double x, double y) const
{
    const int ix = static_cast<int>(x), iy = static_cast<int>(y);
    const float fx = static_cast<float>(x - ix), fy = static_cast<float>(y - iy);
    const float top = At(ix, iy) * (1 - fx) + At(ix + 1, iy) * fx;
    const float bottom = At(ix, iy + 1) * (1 - fx) + At(ix + 1, iy + 1) * fx;
    return top * (1 - fy) + bottom * fy;
}

GreyImage LumaOf(const BYTE *frame, int width, int height, std::size_t stride)
{
    GreyImage image{width, height, std::vector<float>(static_cast<std::size_t>(width) * height)};
    for (int y = 0; y < height; ++y) {
        // YUY2 stores Y0 U Y1 V, so the luma of pixel x is byte 2 * x of its row. The stride is in
        // bytes and may be larger than 2 * width.
        for (int x = 0; x < width; ++x)
            image.pixels[static_cast<std::size_t>(y) * width + x] = frame[static_cast<std::size_t>(y) * stride + 2 * x];
    }
    return image;
}

BlockMeasure MeasureBlock(const GreyImage &image, int cx, int cy, int half)
{
    // Sums of the Sobel gradient products. The kernel reads one pixel beyond the block, so the
    // image needs a margin of one pixel around it.
    double gxx = 0, gyy = 0, gxy = 0;
    for (int y = cy - half; y <= cy + half; ++y) {
        for (int x = cx - half; x <= cx + half; ++x) {
            const double gx = (image.At(x + 1, y - 1) + 2 * image.At(x + 1, y) + image.At(x + 1, y + 1)) -
                              (image.At(x - 1, y - 1) + 2 * image.At(x - 1, y) + image.At(x - 1, y + 1));
            const double gy = (image.At(x - 1, y + 1) + 2 * image.At(x, y + 1) + image.At(x + 1, y + 1)) -
                              (image.At(x - 1, y - 1) + 2 * image.At(x, y - 1) + image.At(x + 1, y - 1));
            gxx += gx * gx;
            gyy += gy * gy;
            gxy += gx * gy;
        }
    }
    BlockMeasure m;
    const double energy = gxx + gyy;
    // A flat block has no gradient: it returns all zeros here, before the division by energy.
    if (energy <= 0)
        return m;
    m.coherence = std::sqrt((gxx - gyy) * (gxx - gyy) + 4 * gxy * gxy) / energy;
    // The tensor yields twice the angle, so opposite gradients reinforce each other. Vertical
    // ridges have gyy = gxy = 0, which gives gradient 0 and orientation pi/2. The extra kPi below
    // keeps the argument of fmod positive, as gradient can be as low as about -pi/2.
    const double gradient = 0.5 * std::atan2(2 * gxy, gxx - gyy);  // across the ridges
    m.orientation = std::fmod(gradient + kPi / 2 + kPi, kPi);

    // The profile across the ridges: pixels of a strip along the gradient, binned by their
    // distance from the centre, then the first autocorrelation peak.
    const double nx = std::cos(gradient), ny = std::sin(gradient);
    // With half = 8 the strip reaches 12 pixels each way, which makes 25 bins; adding reach to the
    // rounded distance maps -12..12 to 0..24.
    const int reach = half + half / 2;
    std::vector<double> sum(2 * reach + 1, 0), count(2 * reach + 1, 0);
    for (int dy = -reach; dy <= reach; ++dy) {
        for (int dx = -reach; dx <= reach; ++dx) {
            const double across = dx * nx + dy * ny;
            const double along = -dx * ny + dy * nx;
            if (std::fabs(along) > half / 2.0 || std::fabs(across) > reach)
                continue;
            const int x = cx + dx, y = cy + dy;
            if (x < 0 || y < 0 || x >= image.width || y >= image.height)
                continue;
            const int bin = static_cast<int>(std::lround(across)) + reach;
            sum[bin] += image.At(x, y);
            count[bin] += 1;
        }
    }
    std::vector<double> profile;
    for (std::size_t i = 0; i < sum.size(); ++i) {
        // Bins that received no pixel, as happens at the image border, are dropped rather than
        // divided by zero.
        if (count[i] > 0)
            profile.push_back(sum[i] / count[i]);
    }
    double mean = 0;
    for (double v : profile)
        mean += v;
    mean /= static_cast<double>(profile.size());
    for (double &v : profile)
        v -= mean;
    // Each lag is normalised by the energy of its own overlapping parts, so long lags are not
    // marked down for having fewer terms.
    auto correlation = [&](int lag) {
        double s = 0, a = 0, b = 0;
        for (std::size_t i = 0; i + lag < profile.size(); ++i) {
            s += profile[i] * profile[i + lag];
            a += profile[i] * profile[i];
            b += profile[i + lag] * profile[i + lag];
        }
        return a > 0 && b > 0 ? s / std::sqrt(a * b) : 0.0;
    };
    const int longest = static_cast<int>(profile.size()) / 2;
    double best = 0.2;  // a peak below this is no period
    for (int lag = 4; lag <= longest; ++lag) {
        const double here = correlation(lag);
        // Takes the first peak, not the highest, because multiples of the period peak as well.
        // best stays at its starting value throughout and serves as a plain threshold.
        if (here > best && here >= correlation(lag - 1) && here >= correlation(lag + 1)) {
            // Refine between the neighbours by a parabola through the three values.
            const double left = correlation(lag - 1), right = correlation(lag + 1);
            // For example, 0.5, 0.8 and 0.7 around lag 9 give curve -0.4 and an offset of 0.25, so
            // the period is 9.25. Three equal values give curve 0 and leave the whole lag.
            const double curve = left - 2 * here + right;
            m.period = lag + (curve < 0 ? 0.5 * (left - right) / curve : 0.0);
            break;
        }
    }
    return m;
}

// Removing the means and dividing by the spreads makes the result independent of brightness and of
// positive contrast gain. b must be at least as long as a; a constant or empty sample gives 0.
double NormalisedCorrelation(const std::vector<float> &a, const std::vector<float> &b)
{
    double ma = 0, mb = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        ma += a[i];
        mb += b[i];
    }
    ma /= static_cast<double>(a.size());
    mb /= static_cast<double>(b.size());
    double s = 0, va = 0, vb = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        s += (a[i] - ma) * (b[i] - mb);
        va += (a[i] - ma) * (a[i] - ma);
        vb += (b[i] - mb) * (b[i] - mb);
    }
    return va > 0 && vb > 0 ? s / std::sqrt(va * vb) : 0.0;
}

// The centre of a is used for both images, so b must hold the crop shifted by reach on every side.
// step must be positive, and the unshifted position is tried only when reach is a multiple of
// step.
double BestShiftCorrelation(const GreyImage &a, const GreyImage &b, int half, int reach, int step)
{
    const int cx = a.width / 2, cy = a.height / 2;
    std::vector<float> crop;
    for (int y = cy - half; y < cy + half; ++y) {
        for (int x = cx - half; x < cx + half; ++x)
            crop.push_back(a.At(x, y));
    }
    double best = -1;
    std::vector<float> other(crop.size());
    for (int sy = -reach; sy <= reach; sy += step) {
        for (int sx = -reach; sx <= reach; sx += step) {
            std::size_t i = 0;
            for (int y = cy - half; y < cy + half; ++y) {
                for (int x = cx - half; x < cx + half; ++x)
                    other[i++] = b.At(x + sx, y + sy);
            }
            best = std::max(best, NormalisedCorrelation(crop, other));
        }
    }
    return best;
}

void ThinGuoHall(std::vector<std::uint8_t> &ridge, int width, int height)
{
    auto at = [&](int x, int y) -> int {
        return x >= 0 && y >= 0 && x < width && y < height && ridge[static_cast<std::size_t>(y) * width + x] ? 1 : 0;
    };
    // Guo-Hall: p1 north, then clockwise.
    for (bool changed = true; changed;) {
        changed = false;
        for (int pass = 0; pass < 2; ++pass) {
            // Pixels are collected first and cleared after the scan, so each decision in a pass
            // sees the same image whatever the scan order.
            std::vector<std::size_t> removed;
            for (int y = 1; y + 1 < height; ++y) {
                for (int x = 1; x + 1 < width; ++x) {
                    if (!at(x, y))
                        continue;
                    const int p2 = at(x, y - 1), p3 = at(x + 1, y - 1), p4 = at(x + 1, y), p5 = at(x + 1, y + 1);
                    const int p6 = at(x, y + 1), p7 = at(x - 1, y + 1), p8 = at(x - 1, y), p9 = at(x - 1, y - 1);
                    // c counts the separate runs of ridge around the pixel. In the middle of a
                    // horizontal line p4 and p8 give c = 2, so the pixel stays and the line is not
                    // cut. At a line's end c is 1 but n is 1 too, which keeps the end from being
                    // eaten away.
                    const int c = ((1 - p2) & (p3 | p4)) + ((1 - p4) & (p5 | p6)) + ((1 - p6) & (p7 | p8)) + ((1 - p8) & (p9 | p2));
                    const int n1 = (p9 | p2) + (p3 | p4) + (p5 | p6) + (p7 | p8);
                    const int n2 = (p2 | p3) + (p4 | p5) + (p6 | p7) + (p8 | p9);
                    const int n = std::min(n1, n2);
                    // The second pass applies the first one's condition turned by 180 degrees, so
                    // the ridge is peeled from opposite sides in turn.
                    const int m = pass == 0 ? ((p6 | p7 | (1 - p9)) & p8) : ((p2 | p3 | (1 - p5)) & p4);
                    if (c == 1 && n >= 2 && n <= 3 && m == 0)
                        removed.push_back(static_cast<std::size_t>(y) * width + x);
                }
            }
            for (std::size_t i : removed)
                ridge[i] = 0;
            changed = changed || !removed.empty();
        }
    }
}

// The mask is taken by value, so thinning leaves the caller's copy untouched.
std::vector<FoundMinutia> SkeletonMinutiae(std::vector<std::uint8_t> ridge, int width, int height)
{
    ThinGuoHall(ridge, width, height);
    auto at = [&](int x, int y) -> int {
        return x >= 0 && y >= 0 && x < width && y < height && ridge[static_cast<std::size_t>(y) * width + x] ? 1 : 0;
    };
    std::vector<FoundMinutia> found;
    for (int y = 1; y + 1 < height; ++y) {
        for (int x = 1; x + 1 < width; ++x) {
            if (!at(x, y))
                continue;
            const int ring[8] = {at(x, y - 1), at(x + 1, y - 1), at(x + 1, y), at(x + 1, y + 1),
                                 at(x, y + 1), at(x - 1, y + 1), at(x - 1, y), at(x - 1, y - 1)};
            int crossings = 0;
            // Going round the closed ring, each separate branch adds two changes, hence the
            // halving: one neighbour gives 1, a fork with three separated branches gives 3. A
            // pixel within a line gives 2 and is not reported.
            for (int i = 0; i < 8; ++i)
                crossings += std::abs(ring[i] - ring[(i + 1) % 8]);
            crossings /= 2;
            if (crossings == 1)
                found.push_back({x, y, SkeletonPoint::Ending});
            else if (crossings == 3)
                found.push_back({x, y, SkeletonPoint::Bifurcation});
        }
    }
    return found;
}

}  // namespace rvtest
