#include "print/sensor_surface.h"

#include <algorithm>
#include <cmath>

#include "print/random.h"

namespace rvsim::print {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kNoiseRows = 512;
constexpr int kNoiseSlack = 512;  // a frame's lines start anywhere in the first kNoiseSlack values of a row

// Box blur of a wrapped image, once across and once down: noise whose neighbours agree,
// as a sensor's analogue stages and its optics make it.
void Blur(std::vector<double> &image, int width, int height, int radius)
{
    std::vector<double> out(image.size());
    const double n = 2 * radius + 1;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            double sum = 0;
            for (int d = -radius; d <= radius; ++d)
                sum += image[static_cast<std::size_t>(y) * width + (x + d + width) % width];
            out[static_cast<std::size_t>(y) * width + x] = sum / n;
        }
    }
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            double sum = 0;
            for (int d = -radius; d <= radius; ++d)
                sum += out[static_cast<std::size_t>((y + d + height) % height) * width + x];
            image[static_cast<std::size_t>(y) * width + x] = sum / n;
        }
    }
}

// Noise needs no exact tails: the sum of four uniforms, scaled to unit deviation, is near
// enough to normal at a fraction of the cost of logarithms and cosines.
double RoughNormal(Random &random)
{
    return (random.Uniform() + random.Uniform() + random.Uniform() + random.Uniform() - 2) * 1.7320508075688772;
}

// The direction the ridges run in around a master point (radians, y down, modulo pi), from
// the gradient tensor of the ridge signal over a small window.
double RidgeDirection(const MasterPrint &m, int cx, int cy)
{
    constexpr int kReach = 10;
    double xx = 0, yy = 0, xy = 0;
    for (int y = std::max(1, cy - kReach); y <= std::min(m.height - 2, cy + kReach); ++y) {
        for (int x = std::max(1, cx - kReach); x <= std::min(m.width - 2, cx + kReach); ++x) {
            const auto at = [&](int px, int py) { return static_cast<double>(m.ridges[static_cast<std::size_t>(py) * m.width + px]); };
            const double gx = at(x + 1, y) - at(x - 1, y), gy = at(x, y + 1) - at(x, y - 1);
            xx += gx * gx;
            yy += gy * gy;
            xy += gx * gy;
        }
    }
    // The gradient runs across the ridges; the ridges a quarter turn from it.
    return 0.5 * std::atan2(2 * xy, xx - yy) + kPi / 2;
}

// Adds a band along a gently curved line to the skin: a crease or a scar. A crease runs
// across the ridges: where it ran along one, a long stretch of ridge would vanish, and
// several such stretches side by side read as a ladder of gaps no finger shows.
void CutLine(const MasterPrint &m, std::vector<std::uint8_t> &skin, Random &random, double width, int depth)
{
    constexpr double kLeastCrossing = 0.6;  // radians between the band and the ridges at its middle
    double angle = 0, x0 = 0, y0 = 0;
    for (int attempt = 0; attempt < 8; ++attempt) {
        angle = random.Uniform() < 0.6 ? random.Normal() * 0.35 : random.Uniform(0, kPi);
        x0 = m.area.centre_x + random.Uniform(-0.7, 0.7) * m.area.axis_x;
        y0 = m.area.centre_y + random.Uniform(-0.7, 0.7) * m.area.axis_y;
        const double apart = std::fabs(std::remainder(angle - RidgeDirection(m, static_cast<int>(x0), static_cast<int>(y0)), kPi));
        if (apart >= kLeastCrossing)
            break;
    }
    const double length = random.Uniform(50, 160);
    const double bend = random.Normal() * 0.004;
    const double c = std::cos(angle), s = std::sin(angle);
    // Only the box around the band is visited: a band bends by less than its length.
    const int reach = static_cast<int>(length / 2 + width + std::fabs(bend) * length * length / 4) + 1;
    const int left = std::max(0, static_cast<int>(x0) - reach), right = std::min(m.width - 1, static_cast<int>(x0) + reach);
    const int top = std::max(0, static_cast<int>(y0) - reach), bottom = std::min(m.height - 1, static_cast<int>(y0) + reach);
    for (int y = top; y <= bottom; ++y) {
        for (int x = left; x <= right; ++x) {
            const double along = (x - x0) * c + (y - y0) * s;
            if (std::fabs(along) > length / 2)
                continue;
            const double across = -(x - x0) * s + (y - y0) * c - bend * along * along;
            // Narrower towards its ends.
            const double end = 2 * along / length;
            const double half = width / 2 * std::sqrt(1 - end * end);
            const double edge = std::clamp(half + 0.5 - std::fabs(across), 0.0, 1.0);
            std::uint8_t &v = skin[static_cast<std::size_t>(y) * m.width + x];
            v = static_cast<std::uint8_t>(std::max<int>(v, static_cast<int>(depth * edge)));
        }
    }
}

}  // namespace

double ValueNoise::Lattice(long long x, long long y) const
{
    Random r(MixSeed(seed_ ^ static_cast<std::uint64_t>(x) * 0x9E3779B97F4A7C15ull, static_cast<std::uint64_t>(y)));
    return r.Uniform() * 2 - 1;
}

double ValueNoise::At(double x, double y) const
{
    const double gx = x * inverse_cell_, gy = y * inverse_cell_;
    const double fx0 = std::floor(gx), fy0 = std::floor(gy);
    const long long ix = static_cast<long long>(fx0), iy = static_cast<long long>(fy0);
    double fx = gx - fx0, fy = gy - fy0;
    fx = fx * fx * (3 - 2 * fx);
    fy = fy * fy * (3 - 2 * fy);
    const double top = Lattice(ix, iy) * (1 - fx) + Lattice(ix + 1, iy) * fx;
    const double bottom = Lattice(ix, iy + 1) * (1 - fx) + Lattice(ix + 1, iy + 1) * fx;
    return top * (1 - fy) + bottom * fy;
}

SensorSurface::SensorSurface(const FingerSpec &spec, const ImpressionSettings &settings, int width, int height)
    : width_(width), row_length_(width + kNoiseSlack), background_(static_cast<std::size_t>(width) * height),
      noise_(static_cast<std::size_t>(row_length_) * kNoiseRows)
{
    Random random(MixSeed(spec.seed, 0x5E45));
    const bool easy = settings.profile == ImpressionProfile::Easy;
    const bool optical = settings.sensor == SensorKind::Optical;
    // A light field; an optical sensor's is a little darker towards the corners. Beyond
    // the easy profile, each pixel's offset and each column's gain differ a little.
    const double level = optical ? random.Uniform(206, 222) : random.Uniform(214, 230);
    const double fixed = easy ? 0 : 1.5 + 2 * settings.condition;
    std::vector<double> columns(static_cast<std::size_t>(width));
    for (double &c : columns)
        c = optical ? 0 : random.Normal() * fixed;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const double u = (x - width / 2.0) / (width / 2.0), v = (y - height / 2.0) / (height / 2.0);
            const double vignette = optical ? 14 * (u * u + v * v) : 0;
            const double offset = fixed > 0 ? RoughNormal(random) * fixed * 0.6 + columns[static_cast<std::size_t>(x)] : 0;
            background_[static_cast<std::size_t>(y) * width + x] =
                static_cast<std::uint8_t>(std::clamp(std::lround(level - vignette + offset), 0l, 255l));
        }
    }

    std::vector<double> white(noise_.size());
    for (double &w : white)
        w = RoughNormal(random);
    double gain = settings.noise;
    if (!easy) {
        Blur(white, row_length_, kNoiseRows, 1);
        gain *= 3;  // a 3x3 box leaves a third of the deviation
    }
    for (std::size_t i = 0; i < noise_.size(); ++i)
        noise_[i] = static_cast<std::int8_t>(std::clamp(std::lround(white[i] * gain), -60l, 60l));
}

const std::int8_t *SensorSurface::NoiseLine(std::uint32_t frame_number, int y) const
{
    const std::uint32_t mixed = frame_number * 2654435761u;
    const std::size_t row = (mixed / kNoiseSlack + static_cast<std::size_t>(y)) % kNoiseRows;
    return &noise_[row * static_cast<std::size_t>(row_length_) + mixed % kNoiseSlack];
}

std::vector<std::uint8_t> BuildSkin(const MasterPrint &m, const ImpressionSettings &settings)
{
    std::vector<std::uint8_t> skin(static_cast<std::size_t>(m.width) * m.height, 0);
    if (settings.sensor == SensorKind::Optical) {
        // A pore: a small round opening on the crest, lighter at its middle.
        for (std::uint32_t at : m.pores) {
            const int x = static_cast<int>(at % static_cast<std::uint32_t>(m.width)), y = static_cast<int>(at / static_cast<std::uint32_t>(m.width));
            for (int dy = -1; dy <= 1; ++dy) {
                for (int dx = -1; dx <= 1; ++dx) {
                    if (x + dx < 0 || y + dy < 0 || x + dx >= m.width || y + dy >= m.height)
                        continue;
                    const int depth = dx == 0 && dy == 0 ? 150 : (dx == 0 || dy == 0 ? 80 : 30);
                    std::uint8_t &v = skin[static_cast<std::size_t>(y + dy) * m.width + x + dx];
                    v = static_cast<std::uint8_t>(std::max<int>(v, depth));
                }
            }
        }
    }
    // Creases and scars are the finger's own; how many the skin has grows with the
    // condition asked for.
    Random random(MixSeed(m.spec.seed, 0xC4EA5E));
    // Creases are fine lines, one now and then on a fingertip; a few on a worn one.
    const int creases = static_cast<int>(settings.condition * 4 + random.Uniform());
    for (int i = 0; i < creases; ++i)
        CutLine(m, skin, random, random.Uniform(1.0, 2.0), 255);
    if (random.Uniform() < settings.condition * 0.7)
        CutLine(m, skin, random, random.Uniform(4, 8), 255);
    return skin;
}

}  // namespace rvsim::print
