/*
 * Turns a grey fingerprint image into a list of minutiae, and scores how well two such lists
 * agree. Extraction runs strictly in stages: Analyse gives each block its statistics, ridge
 * direction and masks, Gabor filtering uses them to make a ridge mask, thinning reduces that to a
 * skeleton, and the skeleton's endings and bifurcations become minutiae with an angle from
 * TraceAngle. Matching lets all pairs vote for a turn and shift, then refines the strongest
 * candidates through Pair, Fit and Pair again. The two halves share only the minutia type, and the
 * kernel table is the one thing kept between calls.
 */
#include "print/minutiae_matcher.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <tuple>

namespace rvtest {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kBlock = 12;
constexpr double kForegroundDeviation = 12;
constexpr int kGaborRadius = 6;
// In cycles per pixel: the filter is tuned to ridges 9.5 pixels apart.
constexpr double kGaborFrequency = 1 / 9.5;
constexpr double kGaborSigma = 4;
constexpr int kOrientations = 16;
constexpr double kClosePair = 8;
constexpr int kTraceSteps = 9;
constexpr double kStretchReach = 120;  // pixels from the centre at which the box has doubled

// fmod keeps the sign of its first argument, so a negative remainder needs a full turn added. A
// tiny negative angle can round up to exactly 2 pi; the vote in MatchTemplates copes because it
// takes the turn bin modulo the bin count.
double Wrap(double a)
{
    a = std::fmod(a, 2 * kPi);
    return a < 0 ? a + 2 * kPi : a;
}

// The shorter way round between two directions, from 0 to pi. For 350 and 10 degrees the wrapped
// difference is 340, so the result is 20.
double AngleGap(double a, double b)
{
    const double d = std::fabs(Wrap(a - b));
    return d > kPi ? 2 * kPi - d : d;
}

// Per block: mean, deviation, and whether it holds ridges.
struct Blocks {
    int columns = 0, rows = 0;
    std::vector<float> mean, deviation, orientation;  // orientation: of the ridges, radians in [0, pi)
    std::vector<std::uint8_t> ridged;      // blocks with ridges
    std::vector<std::uint8_t> foreground;  // and far enough inside the print to trust its minutiae

    // Row-major index of the block holding a pixel. Coordinates must not be negative; those past
    // the right or bottom edge fall into the last block.
    std::size_t Of(int x, int y) const
    {
        return static_cast<std::size_t>(std::min(y / kBlock, rows - 1)) * columns + std::min(x / kBlock, columns - 1);
    }
};

Blocks Analyse(const GreyImage &image)
{
    Blocks b;
    // Rounded up so that a partial block at the edge still counts: a width of 640 gives 54
    // columns, the last one only 4 pixels wide.
    b.columns = (image.width + kBlock - 1) / kBlock;
    b.rows = (image.height + kBlock - 1) / kBlock;
    const std::size_t n = static_cast<std::size_t>(b.columns) * b.rows;
    b.mean.assign(n, 0);
    b.deviation.assign(n, 0);
    b.orientation.assign(n, 0);
    b.foreground.assign(n, 0);
    std::vector<double> vx(n, 0), vy(n, 0);
    for (int by = 0; by < b.rows; ++by) {
        for (int bx = 0; bx < b.columns; ++bx) {
            // A window twice the block, for steadier statistics.
            double sum = 0, squares = 0, gxx = 0, gyy = 0, gxy = 0;
            int count = 0;
            // Block 1 covers pixels 12 to 23, while its window covers 6 to 29.
            for (int y = by * kBlock - kBlock / 2; y < (by + 1) * kBlock + kBlock / 2; ++y) {
                for (int x = bx * kBlock - kBlock / 2; x < (bx + 1) * kBlock + kBlock / 2; ++x) {
                    // The outermost pixels are left out because the differences below read one
                    // pixel to each side.
                    if (x < 1 || y < 1 || x >= image.width - 1 || y >= image.height - 1)
                        continue;
                    const double v = image.At(x, y);
                    sum += v;
                    squares += v * v;
                    ++count;
                    const double gx = image.At(x + 1, y) - image.At(x - 1, y);
                    const double gy = image.At(x, y + 1) - image.At(x, y - 1);
                    gxx += gx * gx;
                    gyy += gy * gy;
                    gxy += gx * gy;
                }
            }
            const std::size_t i = static_cast<std::size_t>(by) * b.columns + bx;
            // A window without usable pixels keeps its zeros; its zero deviation then keeps it out
            // of the raw mask and out of the division when normalising.
            if (count == 0)
                continue;
            b.mean[i] = static_cast<float>(sum / count);
            // Rounding can make the variance of a flat window slightly negative, which would turn
            // the square root into NaN.
            b.deviation[i] = static_cast<float>(std::sqrt(std::max(0.0, squares / count - (sum / count) * (sum / count))));
            // A gradient at angle f contributes its squared length times cos 2f and sin 2f. The
            // two flanks of a ridge have opposite gradients, and doubling the angle makes them add
            // up instead of cancelling.
            vx[i] = gxx - gyy;
            vy[i] = 2 * gxy;
        }
    }
    // The doubled-angle vectors smoothed over neighbouring blocks, then halved back.
    for (int by = 0; by < b.rows; ++by) {
        for (int bx = 0; bx < b.columns; ++bx) {
            double sx = 0, sy = 0;
            for (int dy = -1; dy <= 1; ++dy) {
                for (int dx = -1; dx <= 1; ++dx) {
                    const int x = bx + dx, y = by + dy;
                    if (x < 0 || y < 0 || x >= b.columns || y >= b.rows)
                        continue;
                    sx += vx[static_cast<std::size_t>(y) * b.columns + x];
                    sy += vy[static_cast<std::size_t>(y) * b.columns + x];
                }
            }
            double theta = 0.5 * std::atan2(sy, sx) + kPi / 2;  // the gradient runs across the ridges
            // Brings the angle into half a turn, as a ridge has no front or back. Vertical ridges
            // have only horizontal gradients, so sy is 0 and sx positive, and theta comes out as
            // pi / 2.
            theta = std::fmod(theta + kPi, kPi);
            b.orientation[static_cast<std::size_t>(by) * b.columns + bx] = static_cast<float>(theta);
        }
    }
    // Foreground: blocks with ridge contrast, kept only where most neighbours agree, and
    // shrunk by a block so that the print's edge (where ridges end at the outline)
    // yields no minutiae.
    std::vector<std::uint8_t> raw(n);
    for (std::size_t i = 0; i < n; ++i)
        raw[i] = b.deviation[i] > kForegroundDeviation;
    // Counts the set blocks in the 3 by 3 square, the block itself included. Places outside the
    // grid count as clear, so a block on the grid's border can never reach 9 and never becomes
    // foreground.
    auto neighbours = [&](const std::vector<std::uint8_t> &mask, int bx, int by) {
        int on = 0;
        for (int dy = -1; dy <= 1; ++dy) {
            for (int dx = -1; dx <= 1; ++dx) {
                const int x = bx + dx, y = by + dy;
                on += x >= 0 && y >= 0 && x < b.columns && y < b.rows && mask[static_cast<std::size_t>(y) * b.columns + x];
            }
        }
        return on;
    };
    // An alias, so the majority mask is stored directly as b.ridged. Filtering uses this wider
    // mask and minutiae the shrunk one, which lets the skeleton run on past the area where
    // minutiae are accepted.
    std::vector<std::uint8_t> &smooth = b.ridged;
    smooth.assign(n, 0);
    std::vector<std::uint8_t> shrunk(n);
    for (int by = 0; by < b.rows; ++by) {
        for (int bx = 0; bx < b.columns; ++bx)
            smooth[static_cast<std::size_t>(by) * b.columns + bx] = neighbours(raw, bx, by) >= 5;
    }
    for (int by = 0; by < b.rows; ++by) {
        for (int bx = 0; bx < b.columns; ++bx)
            shrunk[static_cast<std::size_t>(by) * b.columns + bx] = neighbours(smooth, bx, by) == 9;
    }
    b.foreground = shrunk;
    return b;
}

// Even Gabor kernels across the ridges, one per orientation.
std::vector<std::array<float, (2 * kGaborRadius + 1) * (2 * kGaborRadius + 1)>> GaborKernels()
{
    std::vector<std::array<float, (2 * kGaborRadius + 1) * (2 * kGaborRadius + 1)>> kernels(kOrientations);
    for (int o = 0; o < kOrientations; ++o) {
        // Sixteen directions over half a turn, 11.25 degrees apart. ExtractTemplate must index
        // them with the same spacing.
        const double theta = o * kPi / kOrientations;  // ridge direction
        double mean = 0;
        auto &k = kernels[static_cast<std::size_t>(o)];
        for (int dy = -kGaborRadius; dy <= kGaborRadius; ++dy) {
            for (int dx = -kGaborRadius; dx <= kGaborRadius; ++dx) {
                // The pixel offset in the ridge's own axes. At theta 0 the ridges are horizontal,
                // across equals dy, and the cosine wave runs down the image.
                const double across = -dx * std::sin(theta) + dy * std::cos(theta);
                const double along = dx * std::cos(theta) + dy * std::sin(theta);
                const double v = std::exp(-(across * across + along * along) / (2 * kGaborSigma * kGaborSigma)) *
                                 std::cos(2 * kPi * kGaborFrequency * across);
                k[static_cast<std::size_t>((dy + kGaborRadius) * (2 * kGaborRadius + 1) + dx + kGaborRadius)] =
                    static_cast<float>(v);
                mean += v;
            }
        }
        // With its mean removed the kernel sums to zero, so even brightness gives no answer and
        // the sign of the response tells ridge from valley.
        mean /= static_cast<double>(k.size());
        for (float &v : k)
            v -= static_cast<float>(mean);
    }
    return kernels;
}

// The skeleton pixels reached from (x, y) within a few steps along the lines: their mean
// position gives the direction the minutia points in.
double TraceAngle(const std::vector<std::uint8_t> &skeleton, int width, int height, int x, int y)
{
    // A breadth-first walk over the 8-connected skeleton. The start is already in seen, so the
    // walk can't return through it, and each pixel counts once even when two branches reach it.
    std::vector<std::pair<int, int>> frontier{{x, y}}, seen{{x, y}};
    double sx = 0, sy = 0;
    int count = 0;
    for (int step = 0; step < kTraceSteps && !frontier.empty(); ++step) {
        std::vector<std::pair<int, int>> next;
        for (auto [px, py] : frontier) {
            for (int dy = -1; dy <= 1; ++dy) {
                for (int dx = -1; dx <= 1; ++dx) {
                    const int nx = px + dx, ny = py + dy;
                    if (nx < 0 || ny < 0 || nx >= width || ny >= height ||
                        !skeleton[static_cast<std::size_t>(ny) * width + nx] ||
                        std::find(seen.begin(), seen.end(), std::make_pair(nx, ny)) != seen.end())
                        continue;
                    seen.push_back({nx, ny});
                    next.push_back({nx, ny});
                    // The first three rings are walked but not averaged, since so close to the
                    // start whole pixels give only coarse directions. The mean is taken over
                    // pixels 4 to 9 moves away.
                    if (step >= 3) {
                        sx += nx;
                        sy += ny;
                        ++count;
                    }
                }
            }
        }
        frontier.swap(next);
    }
    // When the line stops before the fourth ring there is nothing to average, and the angle is 0,
    // the same value as for a line pointing right.
    return count ? Wrap(std::atan2(sy / count - y, sx / count - x)) : 0.0;
}

}  // namespace

std::vector<TemplateMinutia> ExtractTemplate(const GreyImage &image)
{
    const int width = image.width, height = image.height;
    const Blocks blocks = Analyse(image);
    // Built on the first call and only read afterwards, since the kernels don't depend on the
    // image.
    static const auto kernels = GaborKernels();

    // Normalised per block, then filtered along each block's orientation; a ridge (dark)
    // answers negatively.
    std::vector<float> normal(static_cast<std::size_t>(width) * height, 0);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const std::size_t b = blocks.Of(x, y);
            normal[static_cast<std::size_t>(y) * width + x] =
                blocks.deviation[b] > 0 ? (image.At(x, y) - blocks.mean[b]) / blocks.deviation[b] : 0;
        }
    }
    std::vector<std::uint8_t> ridge(normal.size(), 0);
    const int side = 2 * kGaborRadius + 1;
    // The margin keeps the kernel window inside the image; pixels in it stay 0 and so hold no
    // ridge.
    for (int y = kGaborRadius; y < height - kGaborRadius; ++y) {
        for (int x = kGaborRadius; x < width - kGaborRadius; ++x) {
            const std::size_t b = blocks.Of(x, y);
            if (!blocks.ridged[b])
                continue;
            // Nearest kernel direction. An orientation of 3.1 gives 15.79, rounds to 16 and wraps
            // to 0, which is right because ridges at pi and at 0 run the same way.
            const int o = static_cast<int>(std::lround(blocks.orientation[b] / kPi * kOrientations)) % kOrientations;
            const auto &k = kernels[static_cast<std::size_t>(o)];
            float sum = 0;
            for (int dy = 0; dy < side; ++dy) {
                const float *row = &normal[static_cast<std::size_t>(y + dy - kGaborRadius) * width + x - kGaborRadius];
                const float *kr = &k[static_cast<std::size_t>(dy * side)];
                for (int dx = 0; dx < side; ++dx)
                    sum += row[dx] * kr[dx];
            }
            ridge[static_cast<std::size_t>(y) * width + x] = sum < 0;
        }
    }
    // The crossing count below only makes sense on lines one pixel wide, so ridge is read as a
    // skeleton from here on.
    ThinGuoHall(ridge, width, height);

    std::vector<TemplateMinutia> found;
    for (int y = 1; y + 1 < height; ++y) {
        for (int x = 1; x + 1 < width; ++x) {
            if (!ridge[static_cast<std::size_t>(y) * width + x] || !blocks.foreground[blocks.Of(x, y)])
                continue;
            auto at = [&](int px, int py) { return ridge[static_cast<std::size_t>(py) * width + px] ? 1 : 0; };
            // The neighbours must be listed in order round the pixel, because the loop counts
            // changes between consecutive entries, the last one joining the first.
            const int ring[8] = {at(x, y - 1), at(x + 1, y - 1), at(x + 1, y), at(x + 1, y + 1),
                                 at(x, y + 1), at(x - 1, y + 1), at(x - 1, y), at(x - 1, y - 1)};
            int crossings = 0;
            for (int i = 0; i < 8; ++i)
                crossings += std::abs(ring[i] - ring[(i + 1) % 8]);
            // Each separate branch causes two changes, one on and one off. One branch gives 2 / 2
            // = 1, an ending; three give 6 / 2 = 3, a bifurcation; a pixel in the middle of a line
            // gives 2 and is passed over.
            crossings /= 2;
            if (crossings != 1 && crossings != 3)
                continue;
            found.push_back({static_cast<double>(x), static_cast<double>(y), TraceAngle(ridge, width, height, x, y),
                             crossings == 1});
        }
    }
    // Breaks and spurs leave pairs close together: neither is trusted.
    std::vector<bool> dropped(found.size(), false);
    // Pairs are only marked here and removed afterwards, so the result doesn't depend on the
    // order. With three minutiae in a row 6 pixels apart all are dropped, though the outer two are
    // 12 apart.
    for (std::size_t i = 0; i < found.size(); ++i) {
        for (std::size_t j = i + 1; j < found.size(); ++j) {
            if (std::hypot(found[i].x - found[j].x, found[i].y - found[j].y) < kClosePair)
                dropped[i] = dropped[j] = true;
        }
    }
    std::vector<TemplateMinutia> kept;
    for (std::size_t i = 0; i < found.size(); ++i) {
        if (!dropped[i])
            kept.push_back(found[i]);
    }
    return kept;
}

namespace {

// Applied to a's points as the turn first and then the shift; Pair, Fit and the candidates in
// MatchTemplates must keep to that order.
struct Alignment {
    double turn = 0;  // about the origin
    double shift_x = 0;
    double shift_y = 0;
};

// Greedy one-to-one pairs of a's minutiae (aligned) with b's within the tolerances: the
// distance allowed grows with the distance from a's centre (cx, cy), as skin stretches
// more the farther it lies from where the two impressions agree best (an adaptive
// bounding box).
std::vector<std::pair<std::size_t, std::size_t>> Pair(const std::vector<TemplateMinutia> &a,
                                                      const std::vector<TemplateMinutia> &b, const Alignment &t,
                                                      double distance, double angle, double cx, double cy)
{
    const double c = std::cos(t.turn), s = std::sin(t.turn);
    std::vector<bool> used(b.size(), false);
    std::vector<std::pair<std::size_t, std::size_t>> pairs;
    // Earlier minutiae of a choose first and a chosen one of b is never given back, so the pairs
    // can depend on a's order.
    for (std::size_t i = 0; i < a.size(); ++i) {
        const double x = a[i].x * c - a[i].y * s + t.shift_x, y = a[i].x * s + a[i].y * c + t.shift_y;
        int choice = -1;
        // Starts as the limit and then shrinks to the closest partner so far. With a distance of
        // 10, the limit is 10 at the centre, 15 at 60 pixels and 20 at 120. It is measured on a's
        // own coordinates, before alignment.
        double nearest = distance * (1 + std::hypot(a[i].x - cx, a[i].y - cy) / kStretchReach);
        for (std::size_t j = 0; j < b.size(); ++j) {
            const double d = std::hypot(b[j].x - x, b[j].y - y);
            if (!used[j] && d < nearest && AngleGap(b[j].angle, a[i].angle + t.turn) < angle) {
                nearest = d;
                choice = static_cast<int>(j);
            }
        }
        if (choice >= 0) {
            used[static_cast<std::size_t>(choice)] = true;
            pairs.push_back({i, static_cast<std::size_t>(choice)});
        }
    }
    return pairs;
}

// The turn and shift that bring the paired minutiae of a onto b's best (least squares).
Alignment Fit(const std::vector<TemplateMinutia> &a, const std::vector<TemplateMinutia> &b,
              const std::vector<std::pair<std::size_t, std::size_t>> &pairs)
{
    double ax = 0, ay = 0, bx = 0, by = 0;
    for (auto [i, j] : pairs) {
        ax += a[i].x, ay += a[i].y, bx += b[j].x, by += b[j].y;
    }
    // Needs at least one pair, or the means divide by zero. A single pair would leave dot and
    // cross at 0 and so give no turn, which is why the caller asks for two.
    const double n = static_cast<double>(pairs.size());
    ax /= n, ay /= n, bx /= n, by /= n;
    double dot = 0, cross = 0;
    for (auto [i, j] : pairs) {
        // Over centred points, dot and cross sum the products of the lengths times the cosine and
        // sine of the angle between partners; their atan2 is the least-squares turn.
        dot += (a[i].x - ax) * (b[j].x - bx) + (a[i].y - ay) * (b[j].y - by);
        cross += (a[i].x - ax) * (b[j].y - by) - (a[i].y - ay) * (b[j].x - bx);
    }
    Alignment t;
    t.turn = std::atan2(cross, dot);
    const double c = std::cos(t.turn), s = std::sin(t.turn);
    // Puts a's turned mean exactly on b's mean, the best shift once the turn is known.
    t.shift_x = bx - (ax * c - ay * s);
    t.shift_y = by - (ax * s + ay * c);
    return t;
}

}  // namespace

double MatchTemplates(const std::vector<TemplateMinutia> &a, const std::vector<TemplateMinutia> &b)
{
    // Also keeps the divisions by the sizes below away from zero.
    if (a.empty() || b.empty())
        return 0;
    constexpr int kTurnBins = 36;
    constexpr double kTurnBin = 2 * kPi / kTurnBins;
    constexpr double kShiftBin = 12;
    constexpr double kDistance = 10;
    constexpr double kAngleTolerance = kPi / 8;
    constexpr std::size_t kCandidates = 6;
    // Every pair votes for the turn (about a's centre) and shift that would bring a's
    // minutia onto b's; each vote counts in the neighbouring bins too, so that an
    // alignment on a bin's edge is not split.
    double cx = 0, cy = 0;
    for (const TemplateMinutia &p : a) {
        cx += p.x;
        cy += p.y;
    }
    cx /= static_cast<double>(a.size());
    cy /= static_cast<double>(a.size());
    std::map<std::tuple<int, int, int>, int> votes;
    for (const TemplateMinutia &p : a) {
        for (const TemplateMinutia &q : b) {
            const double turn = Wrap(q.angle - p.angle);
            const double c = std::cos(turn), s = std::sin(turn);
            // The shift left after turning about a's centre. Turning about the distant image
            // origin would let a small error in the turn move the shift by many bins.
            const double dx = q.x - (cx + (p.x - cx) * c - (p.y - cy) * s), dy = q.y - (cy + (p.x - cx) * s + (p.y - cy) * c);
            // The turn is never negative, so a cast is enough, but shifts can be: -5 / 12 must
            // fall into bin -1, where a cast would give 0 and make that bin twice as wide.
            const int bt = static_cast<int>(turn / kTurnBin), bx = static_cast<int>(std::floor(dx / kShiftBin)),
                      by = static_cast<int>(std::floor(dy / kShiftBin));
            // Eight bins receive each vote. Only the turn is circular, so bin 35 spills into bin
            // 0.
            for (int et = 0; et <= 1; ++et) {
                for (int ex = 0; ex <= 1; ++ex) {
                    for (int ey = 0; ey <= 1; ++ey)
                        ++votes[{(bt + et) % kTurnBins, bx + ex, by + ey}];
                }
            }
        }
    }
    std::vector<std::pair<int, std::tuple<int, int, int>>> ranked;
    for (const auto &[key, count] : votes)
        ranked.push_back({count, key});
    // Only the leading candidates need sorting; the order among equal counts is left open.
    const std::size_t candidates = std::min(kCandidates, ranked.size());
    std::partial_sort(ranked.begin(), ranked.begin() + static_cast<std::ptrdiff_t>(candidates), ranked.end(),
                      [](const auto &x, const auto &y) { return x.first > y.first; });

    std::size_t best = 0;
    for (std::size_t r = 0; r < candidates; ++r) {
        const auto [bin_turn, bin_x, bin_y] = ranked[r].second;
        // The bin's corner where its votes' neighbourhoods meet.
        Alignment t;
        // Bin 3 collected votes from its own range and the one below, 20 to 40 degrees, so 3 * 10
        // = 30 is their middle. The shifts work the same way.
        t.turn = bin_turn * kTurnBin;
        const double c = std::cos(t.turn), s = std::sin(t.turn);
        // The votes turn about a's centre but Alignment turns about the origin, so the difference
        // goes into the shift.
        t.shift_x = bin_x * kShiftBin + cx - (cx * c - cy * s);
        t.shift_y = bin_y * kShiftBin + cy - (cx * s + cy * c);
        // Loose pairs, the alignment fitted to them, then the count at the tolerance.
        auto pairs = Pair(a, b, t, 2 * kDistance, 1.5 * kAngleTolerance, cx, cy);
        // With fewer than two pairs the bin's own alignment stands.
        if (pairs.size() >= 2)
            t = Fit(a, b, pairs);
        // The loose pairs serve only the fit; the score counts those that hold at the strict
        // tolerance.
        best = std::max(best, Pair(a, b, t, kDistance, kAngleTolerance, cx, cy).size());
    }
    // Pairs are one-to-one, so the score can't pass 1. For example, 30 pairs between lists of 40
    // and 50 give 900 / 2000 = 0.45.
    return static_cast<double>(best) * static_cast<double>(best) / (static_cast<double>(a.size()) * b.size());
}

}  // namespace rvtest
