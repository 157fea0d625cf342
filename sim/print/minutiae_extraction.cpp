#include "print/minutiae_extraction.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

#include "print/random.h"

namespace rvsim::print {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kRimDistance = 0.9;  // of the area's radius: the rim is left out
constexpr int kClosePair = 8;         // pixels
constexpr int kTraceLength = 9;       // pixels followed to find a direction

// Neighbours in circular order, starting east and going clockwise on the screen.
constexpr std::array<int, 8> kDx = {1, 1, 0, -1, -1, -1, 0, 1};
constexpr std::array<int, 8> kDy = {0, 1, 1, 1, 0, -1, -1, -1};

class Skeleton {
public:
    Skeleton(int width, int height) : width_(width), height_(height), pixels_(static_cast<std::size_t>(width) * height) {}

    bool At(int x, int y) const
    {
        return x >= 0 && y >= 0 && x < width_ && y < height_ && pixels_[static_cast<std::size_t>(y) * width_ + x];
    }
    void Set(int x, int y, bool on) { pixels_[static_cast<std::size_t>(y) * width_ + x] = on ? 1 : 0; }
    int Width() const { return width_; }
    int Height() const { return height_; }

    std::array<int, 8> Neighbours(int x, int y) const
    {
        std::array<int, 8> n{};
        for (int i = 0; i < 8; ++i)
            n[i] = At(x + kDx[i], y + kDy[i]) ? 1 : 0;
        return n;
    }

    // Zhang and Suen's two sub-passes, repeated until nothing changes.
    void Thin()
    {
        for (bool changed = true; changed;) {
            changed = false;
            for (int step = 0; step < 2; ++step) {
                std::vector<std::size_t> removed;
                for (int y = 1; y + 1 < height_; ++y) {
                    for (int x = 1; x + 1 < width_; ++x) {
                        if (At(x, y) && Removable(x, y, step))
                            removed.push_back(static_cast<std::size_t>(y) * width_ + x);
                    }
                }
                for (std::size_t i : removed)
                    pixels_[i] = 0;
                changed = changed || !removed.empty();
            }
        }
    }

private:
    bool Removable(int x, int y, int step) const
    {
        // Zhang-Suen names: p2 north, then clockwise; our order starts east.
        const auto n = Neighbours(x, y);
        const int p2 = n[6], p3 = n[7], p4 = n[0], p5 = n[1], p6 = n[2], p7 = n[3], p8 = n[4], p9 = n[5];
        const int ring[8] = {p2, p3, p4, p5, p6, p7, p8, p9};
        int count = 0, transitions = 0;
        for (int i = 0; i < 8; ++i) {
            count += ring[i];
            transitions += ring[i] == 0 && ring[(i + 1) % 8] == 1;
        }
        if (count < 2 || count > 6 || transitions != 1)
            return false;
        if (step == 0)
            return p2 * p4 * p6 == 0 && p4 * p6 * p8 == 0;
        return p2 * p4 * p8 == 0 && p2 * p6 * p8 == 0;
    }

    int width_, height_;
    std::vector<std::uint8_t> pixels_;
};

int CrossingNumber(const std::array<int, 8> &n)
{
    int sum = 0;
    for (int i = 0; i < 8; ++i)
        sum += std::abs(n[i] - n[(i + 1) % 8]);
    return sum / 2;
}

// Follows the line from (x, y) through its neighbour `first` for a few pixels; the
// direction from the start to where it got, in radians counter-clockwise with y up.
double TraceDirection(const Skeleton &skeleton, int x, int y, int first)
{
    int px = x, py = y;
    int cx = x + kDx[first], cy = y + kDy[first];
    for (int step = 1; step < kTraceLength; ++step) {
        int next = -1;
        for (int i = 0; i < 8 && next < 0; ++i) {
            const int nx = cx + kDx[i], ny = cy + kDy[i];
            const bool back = (nx == px && ny == py) || (nx == x && ny == y) ||
                              (std::abs(nx - px) <= 1 && std::abs(ny - py) <= 1);
            if (!back && skeleton.At(nx, ny))
                next = i;
        }
        if (next < 0)
            break;
        px = cx;
        py = cy;
        cx += kDx[next];
        cy += kDy[next];
    }
    double angle = std::atan2(-(cy - y), cx - x);
    return angle < 0 ? angle + 2 * kPi : angle;
}

// The first pixel of each run of line pixels around (x, y): one per branch.
std::vector<int> BranchStarts(const std::array<int, 8> &n)
{
    std::vector<int> starts;
    for (int i = 0; i < 8; ++i) {
        if (n[i] && !n[(i + 7) % 8])
            starts.push_back(i);
    }
    return starts;
}

double AngleBetween(double a, double b)
{
    double d = std::fabs(a - b);
    return d > kPi ? 2 * kPi - d : d;
}

double Bisector(double a, double b)
{
    double mean = std::atan2(std::sin(a) + std::sin(b), std::cos(a) + std::cos(b));
    return mean < 0 ? mean + 2 * kPi : mean;
}

std::optional<Minutia> Classify(const Skeleton &skeleton, int x, int y)
{
    const auto n = skeleton.Neighbours(x, y);
    const int cn = CrossingNumber(n);
    const std::vector<int> starts = BranchStarts(n);
    if (cn == 1 && starts.size() == 1)
        return Minutia{x, y, TraceDirection(skeleton, x, y, starts[0]), MinutiaType::Ending};
    if (cn == 3 && starts.size() == 3) {
        double d[3];
        for (int i = 0; i < 3; ++i)
            d[i] = TraceDirection(skeleton, x, y, starts[i]);
        // The two branches are the pair closest in direction; the third is the stem.
        int a = 0, b = 1;
        for (int i = 0; i < 3; ++i) {
            const int j = (i + 1) % 3;
            if (AngleBetween(d[i], d[j]) < AngleBetween(d[a], d[b])) {
                a = i;
                b = j;
            }
        }
        return Minutia{x, y, Bisector(d[a], d[b]), MinutiaType::Bifurcation};
    }
    return std::nullopt;
}

// Sweat pores open on the ridges' centrelines, a few pixels apart.
std::vector<std::uint32_t> PoreSites(const Skeleton &skeleton, const MasterPrint &master)
{
    constexpr int kSpacing = 8;
    Random random(MixSeed(master.spec.seed, 0x9093));
    std::vector<std::uint32_t> pores;
    std::vector<std::uint8_t> taken(static_cast<std::size_t>(master.width) * master.height, 0);
    for (int y = 2; y + 2 < master.height; ++y) {
        for (int x = 2; x + 2 < master.width; ++x) {
            const std::size_t i = static_cast<std::size_t>(y) * master.width + x;
            if (!skeleton.At(x, y) || taken[i] || master.area.Distance(x, y) > 1.0 || random.Uniform() < 0.5)
                continue;
            pores.push_back(static_cast<std::uint32_t>(i));
            for (int dy = -kSpacing; dy <= kSpacing; ++dy) {
                for (int dx = -kSpacing; dx <= kSpacing; ++dx) {
                    if (x + dx >= 0 && y + dy >= 0 && x + dx < master.width && y + dy < master.height &&
                        dx * dx + dy * dy < kSpacing * kSpacing)
                        taken[static_cast<std::size_t>(y + dy) * master.width + x + dx] = 1;
                }
            }
        }
    }
    return pores;
}

Skeleton ThinnedRidges(const MasterPrint &master)
{
    Skeleton skeleton(master.width, master.height);
    for (int y = 0; y < master.height; ++y) {
        for (int x = 0; x < master.width; ++x)
            skeleton.Set(x, y, master.ridges[static_cast<std::size_t>(y) * master.width + x] > 0);
    }
    skeleton.Thin();
    return skeleton;
}

// The line pixels within `reach` steps of (x, y) along a plain stretch of line.
std::vector<std::pair<int, int>> Stretch(const Skeleton &skeleton, int x, int y, int reach)
{
    std::vector<std::pair<int, int>> line{{x, y}};
    for (std::size_t at = 0; at < line.size() && static_cast<int>(line.size()) < 2 * reach + 1; ++at) {
        const auto [px, py] = line[at];
        for (int i = 0; i < 8; ++i) {
            const int nx = px + kDx[i], ny = py + kDy[i];
            if (skeleton.At(nx, ny) && std::find(line.begin(), line.end(), std::make_pair(nx, ny)) == line.end())
                line.push_back({nx, ny});
        }
    }
    return line;
}

}  // namespace

void BreakRidges(MasterPrint &master, double endings_per_bifurcation)
{
    // Pixels of line each side of the cut's middle: a break about two ridge widths long, as
    // a ridge breaks in a real print; a longer one reads as a hole in the pattern.
    constexpr int kGapReach = 6;
    constexpr double kClearance = 16;  // from every minutia and every other cut
    constexpr double kCutRadius = 3.0; // wider than a ridge, narrower than the valleys beside it
    ExtractMinutiae(master);
    int endings = 0, bifurcations = 0;
    for (const Minutia &m : master.minutiae)
        (m.type == MinutiaType::Ending ? endings : bifurcations)++;
    // Each cut adds two endings.
    const int cuts = std::max(0, static_cast<int>(std::lround((endings_per_bifurcation * bifurcations - endings) / 2)));
    const Skeleton skeleton = ThinnedRidges(master);
    Random random(MixSeed(master.spec.seed, 0xB8EA));
    std::vector<std::pair<double, double>> taken;
    for (const Minutia &m : master.minutiae)
        taken.push_back({m.x, m.y});
    int made = 0;
    for (int attempt = 0; attempt < cuts * 200 && made < cuts; ++attempt) {
        const int x = static_cast<int>(random.Uniform(0, master.width)), y = static_cast<int>(random.Uniform(0, master.height));
        if (!skeleton.At(x, y) || master.area.Distance(x, y) > 0.8 || CrossingNumber(skeleton.Neighbours(x, y)) != 2)
            continue;
        const bool clear = std::none_of(taken.begin(), taken.end(), [&](const auto &p) {
            return std::hypot(p.first - x, p.second - y) < kClearance;
        });
        const auto line = Stretch(skeleton, x, y, kGapReach);
        if (!clear || line.size() < static_cast<std::size_t>(2 * kGapReach))
            continue;
        // The cut is a clean valley: its ridge ends are as sharp as any other.
        for (const auto &[lx, ly] : line) {
            for (int dy = -4; dy <= 4; ++dy) {
                for (int dx = -4; dx <= 4; ++dx) {
                    const int px = lx + dx, py = ly + dy;
                    if (px < 0 || py < 0 || px >= master.width || py >= master.height)
                        continue;
                    const double edge = std::clamp(kCutRadius - std::hypot(dx, dy), 0.0, 1.0);
                    std::int8_t &v = master.ridges[static_cast<std::size_t>(py) * master.width + px];
                    v = static_cast<std::int8_t>(std::lround(v * (1 - edge) - 90 * edge));
                }
            }
        }
        taken.push_back({x, y});
        ++made;
    }
}

void ExtractMinutiae(MasterPrint &master)
{
    const Skeleton skeleton = ThinnedRidges(master);
    std::vector<Minutia> found;
    for (int y = 1; y + 1 < master.height; ++y) {
        for (int x = 1; x + 1 < master.width; ++x) {
            if (!skeleton.At(x, y) || master.area.Distance(x, y) > kRimDistance)
                continue;
            if (auto minutia = Classify(skeleton, x, y))
                found.push_back(*minutia);
        }
    }

    std::vector<bool> dropped(found.size(), false);
    for (std::size_t i = 0; i < found.size(); ++i) {
        for (std::size_t j = i + 1; j < found.size(); ++j) {
            const int dx = found[i].x - found[j].x, dy = found[i].y - found[j].y;
            if (dx * dx + dy * dy < kClosePair * kClosePair)
                dropped[i] = dropped[j] = true;
        }
    }
    master.minutiae.clear();
    for (std::size_t i = 0; i < found.size(); ++i) {
        if (!dropped[i])
            master.minutiae.push_back(found[i]);
    }
    master.pores = PoreSites(skeleton, master);
}

}  // namespace rvsim::print
