#include "print/impression.h"

#include <algorithm>
#include <cmath>

#include "print/random.h"

namespace rvsim::print {

namespace {

constexpr int kRankOutline = 128;
constexpr int kRidgeLevel = 52;
constexpr int kValleyLevel = 188;
constexpr int kGrid = 8;  // the geometry is solved on a grid this coarse and interpolated

double Smoothstep(double x)
{
    x = std::clamp(x, 0.0, 1.0);
    return x * x * (3 - 2 * x);
}

// How the skin prints in one placement, beyond its permanent features: dry patches where
// ridges break, wet ones where valleys fill, pressure heavier in the middle of the
// contact, and smudges on the glass where the print loses contrast.
class PlacementCondition {
public:
    PlacementCondition(const FingerSpec &spec, const ImpressionSettings &s, const ImpressionTransform &t, int width,
                       int height)
        : amount_(s.profile == ImpressionProfile::Easy ? 0 : s.condition),
          seed_(MixSeed(MixSeed(spec.seed, 0xC0D1), static_cast<std::uint64_t>(t.number))),
          moisture_(seed_, 48), breaks_(seed_ ^ 0xB4EA, 3.5)
    {
        Random random(seed_);
        moisture_bias_ = random.Normal() * 0.45 * amount_;
        const int smudges = static_cast<int>(amount_ * 2.5 + random.Uniform());
        for (int i = 0; i < smudges; ++i)
            smudges_.push_back({random.Uniform(0, width), random.Uniform(0, height), random.Uniform(25, 60),
                                random.Uniform(0.3, 0.7)});
    }

    bool Clean() const { return amount_ <= 0; }

    // The ridge signal shifted (dry: broken and thinned; wet: broadened), at master point
    // (mx, my) that lies `growth` out in the contact.
    double Ink(double ridge, double mx, double my, double growth) const
    {
        const double moisture = moisture_bias_ + amount_ * moisture_.At(mx, my);
        const double dry = std::max(0.0, -moisture - 0.15), wet = std::max(0.0, moisture - 0.15);
        const double pressure = amount_ * 35 * (0.4 - growth);
        double ink = ridge + pressure + 75 * wet;
        if (dry > 0)
            ink -= dry * (50 + 110 * std::max(0.0, breaks_.At(mx, my)));
        return ink;
    }

    // 0..1: how much of the print's contrast survives at frame point (x, y).
    double Strength(double x, double y, double mx, double my) const
    {
        double s = 1;
        for (const Smudge &m : smudges_) {
            const double d2 = ((x - m.x) * (x - m.x) + (y - m.y) * (y - m.y)) / (m.radius * m.radius);
            s *= 1 - m.depth * std::exp(-d2);
        }
        const double moisture = moisture_bias_ + amount_ * moisture_.At(mx, my);
        return s * (1 - 0.35 * std::min(1.0, std::max(0.0, -moisture - 0.15)));
    }

private:
    struct Smudge {
        double x, y, radius, depth;
    };
    double amount_;
    std::uint64_t seed_;
    ValueNoise moisture_, breaks_;
    double moisture_bias_ = 0;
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
    const int gw = width_ / kGrid + 2, gh = height_ / kGrid + 2;
    std::vector<FramePoint> grid(static_cast<std::size_t>(gw) * gh);
    for (int gy = 0; gy < gh; ++gy) {
        for (int gx = 0; gx < gw; ++gx)
            grid[static_cast<std::size_t>(gy) * gw + gx] = FrameToMaster(t, m, width_, height_, gx * kGrid, gy * kGrid);
    }
    const PlacementCondition condition(m.spec, settings_, t, width_, height_);
    for (int y = 0; y < height_; ++y) {
        const int gy = y / kGrid;
        const double fy = static_cast<double>(y % kGrid) / kGrid;
        for (int x = 0; x < width_; ++x) {
            const int gx = x / kGrid;
            const double fx = static_cast<double>(x % kGrid) / kGrid;
            const FramePoint &a = grid[static_cast<std::size_t>(gy) * gw + gx];
            const FramePoint &b = grid[static_cast<std::size_t>(gy) * gw + gx + 1];
            const FramePoint &c = grid[static_cast<std::size_t>(gy + 1) * gw + gx];
            const FramePoint &d = grid[static_cast<std::size_t>(gy + 1) * gw + gx + 1];
            const double mx = (a.x * (1 - fx) + b.x * fx) * (1 - fy) + (c.x * (1 - fx) + d.x * fx) * fy;
            const double my = (a.y * (1 - fx) + b.y * fx) * (1 - fy) + (c.y * (1 - fx) + d.y * fx) * fy;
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
                ink = condition.Ink(ink, mx, my, growth);
                strength = condition.Strength(x, y, mx, my);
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
