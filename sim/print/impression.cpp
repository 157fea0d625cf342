#include "print/impression.h"

#include <algorithm>
#include <cmath>

#include "print/random.h"

namespace rvsim::print {

namespace {

constexpr int kRankOutline = 128;
constexpr int kRidgeLevel = 52;
constexpr int kValleyLevel = 202;  // a valley prints nearly as light as the glass around the finger
constexpr int kGrid = 8;  // the geometry is solved on a grid this coarse and interpolated

double Smoothstep(double x)
{
    x = std::clamp(x, 0.0, 1.0);
    return x * x * (3 - 2 * x);
}

// Fine grain for the breaks of dry ridges: value noise a few pixels across, tabled once
// per process and read at an offset of each placement's own.
class BreakGrain {
public:
    static constexpr int kSide = 256;

    BreakGrain() : values_(kSide * kSide)
    {
        const ValueNoise noise(0xB4EA, 3.5);
        for (int y = 0; y < kSide; ++y) {
            for (int x = 0; x < kSide; ++x)
                values_[static_cast<std::size_t>(y) * kSide + x] = static_cast<float>(noise.At(x, y));
        }
    }
    // The table does not wrap smoothly; a seam every 256 pixels is one more break.
    float At(int x, int y) const { return values_[static_cast<std::size_t>(y & (kSide - 1)) * kSide + (x & (kSide - 1))]; }

private:
    std::vector<float> values_;
};

const BreakGrain &Grain()
{
    static const BreakGrain grain;
    return grain;
}

// How the skin prints in one placement, beyond its permanent features: dry patches where
// ridges break, wet ones where valleys fill, pressure heavier in the middle of the
// contact, and smudges on the glass where the print loses contrast.
class PlacementCondition {
public:
    PlacementCondition(const FingerSpec &spec, const ImpressionSettings &s, const ImpressionTransform &t, int width,
                       int height)
        : amount_(s.profile == ImpressionProfile::Easy ? 0 : s.condition),
          seed_(MixSeed(MixSeed(spec.seed, 0xC0D1), static_cast<std::uint64_t>(t.number))), moisture_(seed_, 48)
    {
        Random random(seed_);
        moisture_bias_ = random.Normal() * 0.45 * amount_;
        grain_x_ = static_cast<int>(random.Uniform(0, BreakGrain::kSide));
        grain_y_ = static_cast<int>(random.Uniform(0, BreakGrain::kSide));
        const int smudges = static_cast<int>(amount_ * 2.5 + random.Uniform());
        for (int i = 0; i < smudges; ++i)
            smudges_.push_back({random.Uniform(0, width), random.Uniform(0, height), random.Uniform(25, 60),
                                random.Uniform(0.3, 0.7)});
    }

    bool Clean() const { return amount_ <= 0; }

    // The skin's moisture at a master point: below 0 dry, above wet. Smooth over tens of
    // pixels, so it may be interpolated between points of a coarse grid.
    double Moisture(double mx, double my) const { return moisture_bias_ + amount_ * moisture_.At(mx, my); }

    // The ridge signal shifted (dry: broken and thinned; wet: broadened), at master point
    // (mx, my) that lies `growth` out in the contact.
    double Ink(double ridge, double moisture, double mx, double my, double growth) const
    {
        const double dry = std::max(0.0, -moisture - 0.15), wet = std::max(0.0, moisture - 0.15);
        const double pressure = amount_ * 35 * (0.4 - growth);
        double ink = ridge + pressure + 75 * wet;
        if (dry > 0) {
            const float grain = Grain().At(static_cast<int>(mx) + grain_x_, static_cast<int>(my) + grain_y_);
            ink -= dry * (50 + 110 * std::max(0.0f, grain));
        }
        return ink;
    }

    // 0..1: how much of the print's contrast survives at frame point (x, y).
    double Strength(double x, double y, double moisture) const
    {
        double s = 1;
        for (const Smudge &m : smudges_) {
            const double d2 = ((x - m.x) * (x - m.x) + (y - m.y) * (y - m.y)) / (m.radius * m.radius);
            if (d2 < 9)
                s *= 1 - m.depth * std::exp(-d2);
        }
        return s * (1 - 0.35 * std::min(1.0, std::max(0.0, -moisture - 0.15)));
    }

private:
    struct Smudge {
        double x, y, radius, depth;
    };
    double amount_;
    std::uint64_t seed_;
    ValueNoise moisture_;
    double moisture_bias_ = 0;
    int grain_x_ = 0, grain_y_ = 0;
    std::vector<Smudge> smudges_;
};

}  // namespace

ImpressionRenderer::ImpressionRenderer(std::shared_ptr<const MasterPrint> master, const ImpressionSettings &settings,
                                       int width, int height)
    : master_(std::move(master)), settings_(settings), width_(width), height_(height),
      surface_(master_->spec, settings, width, height), skin_(BuildSkin(*master_, settings)),
      pixels_(static_cast<std::size_t>(width) * height), background_(surface_.Background())
{
}

// What the last placement left on the glass: a faint copy of its ridges, where it touched
// (over the sensor's own background; older latents have been wiped off by the finger).
void ImpressionRenderer::LeaveLatent()
{
    background_ = surface_.Background();
    if (settings_.profile == ImpressionProfile::Easy)
        return;
    const int depth = static_cast<int>(6 + 14 * settings_.condition);
    for (std::size_t i = 0; i < pixels_.size(); ++i) {
        const Pixel &p = pixels_[i];
        if (p.rank > kRankOutline || p.ink <= 128)
            continue;
        const int ridge = std::min(127, p.ink - 128);
        background_[i] = static_cast<std::uint8_t>(std::max(0, background_[i] - depth * ridge / 127));
    }
}

void ImpressionRenderer::MapPixels()
{
    const MasterPrint &m = *master_;
    const ImpressionTransform &t = transform_;
    // The inverse map on a coarse grid; it is smooth, so bilinear interpolation between
    // the nodes is well below a pixel off.
    const PlacementCondition condition(m.spec, settings_, t, width_, height_);
    const int gw = width_ / kGrid + 2, gh = height_ / kGrid + 2;
    std::vector<FramePoint> grid(static_cast<std::size_t>(gw) * gh);
    std::vector<double> moisture(grid.size(), 0);
    for (int gy = 0; gy < gh; ++gy) {
        for (int gx = 0; gx < gw; ++gx) {
            const std::size_t i = static_cast<std::size_t>(gy) * gw + gx;
            grid[i] = FrameToMaster(t, m, width_, height_, gx * kGrid, gy * kGrid);
            if (!condition.Clean())
                moisture[i] = condition.Moisture(grid[i].x, grid[i].y);
        }
    }
    for (int y = 0; y < height_; ++y) {
        const int gy = y / kGrid;
        const double fy = static_cast<double>(y % kGrid) / kGrid;
        for (int x = 0; x < width_; ++x) {
            const int gx = x / kGrid;
            const double fx = static_cast<double>(x % kGrid) / kGrid;
            const std::size_t g = static_cast<std::size_t>(gy) * gw + gx;
            auto blend = [&](auto value) {
                return (value(g) * (1 - fx) + value(g + 1) * fx) * (1 - fy) +
                       (value(g + gw) * (1 - fx) + value(g + gw + 1) * fx) * fy;
            };
            const double mx = blend([&](std::size_t i) { return grid[i].x; });
            const double my = blend([&](std::size_t i) { return grid[i].y; });
            Pixel &p = pixels_[static_cast<std::size_t>(y) * width_ + x];
            p = Pixel{};
            if (mx < 0 || my < 0 || mx >= m.width - 1 || my >= m.height - 1)
                continue;
            const double growth = ContactGrowth(t, m, mx, my);
            if (growth * kRankOutline >= 255)
                continue;
            const int ix = static_cast<int>(mx), iy = static_cast<int>(my);
            const double wx = mx - ix, wy = my - iy;
            const std::size_t at = static_cast<std::size_t>(iy) * m.width + ix;
            const std::int8_t *r = &m.ridges[at];
            const double ridge = (r[0] * (1 - wx) + r[1] * wx) * (1 - wy) + (r[m.width] * (1 - wx) + r[m.width + 1] * wx) * wy;
            const std::uint8_t *s = &skin_[at];
            const double skin = (s[0] * (1 - wx) + s[1] * wx) * (1 - wy) + (s[m.width] * (1 - wx) + s[m.width + 1] * wx) * wy;
            double ink = ridge - skin;
            double strength = 1;
            if (!condition.Clean()) {
                const double wetness = blend([&](std::size_t i) { return moisture[i]; });
                ink = condition.Ink(ink, wetness, mx, my, growth);
                strength = condition.Strength(x, y, wetness);
            }
            p.ink = static_cast<std::uint8_t>(std::clamp(std::lround(ink) + 128, 0l, 255l));
            p.rank = static_cast<std::uint8_t>(growth * kRankOutline);
            p.strength = static_cast<std::uint8_t>(std::clamp(std::lround(strength * 255), 0l, 255l));
        }
    }
}

void ImpressionRenderer::Begin(const ImpressionTransform &t)
{
    Lift();
    transform_ = t;
    MapPixels();
    on_sensor_ = true;
}

void ImpressionRenderer::Lift()
{
    if (on_sensor_)
        LeaveLatent();
    on_sensor_ = false;
}

void ImpressionRenderer::Render(BYTE *frame, std::size_t stride, double contact, std::uint32_t frame_number) const
{
    // Per frame, two small tables: grey level per ridge value (the pressure, lighter while
    // the finger is still landing or lifting, sets how broad the ridges print), and how
    // much of the finger shows per contact rank (a soft edge that grows with contact from
    // where the skin first touched).
    const double pressure = transform_.pressure * (0.55 + 0.45 * contact);
    const double bias = (pressure - 0.5) * 110;
    int grey[256];
    for (int i = 0; i < 256; ++i) {
        const double ink = 1.0 / (1.0 + std::exp(-((i - 128) + bias) / 14.0));
        grey[i] = static_cast<int>(kValleyLevel + (kRidgeLevel - kValleyLevel) * ink);
    }
    int alpha[256];
    const double edge = contact * kRankOutline;
    for (int i = 0; i < 256; ++i)
        alpha[i] = static_cast<int>(256 * Smoothstep((edge - i) / 10.0));

    for (int y = 0; y < height_; ++y) {
        BYTE *out = frame + static_cast<std::size_t>(y) * stride;
        const Pixel *src = &pixels_[static_cast<std::size_t>(y) * width_];
        const std::uint8_t *bg = &background_[static_cast<std::size_t>(y) * width_];
        const std::int8_t *noise = surface_.NoiseLine(frame_number, y);
        for (int x = 0; x < width_; ++x) {
            int value = bg[x];
            const Pixel &p = src[x];
            const int a = (alpha[p.rank] * (p.strength + 1)) >> 8;
            if (a > 0)
                value += ((grey[p.ink] - value) * a) >> 8;
            out[2 * x] = static_cast<BYTE>(std::clamp(value + noise[x], 0, 255));
        }
    }
}

void ImpressionRenderer::RenderEmpty(BYTE *frame, std::size_t stride, std::uint32_t frame_number) const
{
    for (int y = 0; y < height_; ++y) {
        BYTE *out = frame + static_cast<std::size_t>(y) * stride;
        const std::uint8_t *bg = &background_[static_cast<std::size_t>(y) * width_];
        const std::int8_t *noise = surface_.NoiseLine(frame_number, y);
        for (int x = 0; x < width_; ++x)
            out[2 * x] = static_cast<BYTE>(std::clamp(bg[x] + noise[x], 0, 255));
    }
}

}  // namespace rvsim::print
