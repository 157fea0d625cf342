#include "print/impression.h"

#include <algorithm>
#include <cmath>

#include "print/random.h"

namespace rvsim::print {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDistortionRadius = 150.0;
constexpr int kRankOutline = 128;
constexpr std::size_t kNoiseSize = 1 << 16;
constexpr int kRidgeLevel = 52;
constexpr int kValleyLevel = 188;

struct Turn {
    double c, s;
};

Turn TurnOf(double degrees) { return {std::cos(degrees * kPi / 180), std::sin(degrees * kPi / 180)}; }

FramePoint Distort(const ImpressionTransform &t, double qx, double qy)
{
    const double k = t.distortion * (qx * qx + qy * qy) / (kDistortionRadius * kDistortionRadius);
    const double a = t.distortion_degrees * kPi / 180;
    return {qx + k * std::cos(a), qy - k * std::sin(a)};
}

double Smoothstep(double x)
{
    x = std::clamp(x, 0.0, 1.0);
    return x * x * (3 - 2 * x);
}

}  // namespace

ImpressionTransform ImpressionFor(const FingerSpec &spec, int number)
{
    Random random(MixSeed(MixSeed(spec.seed, static_cast<std::uint64_t>(spec.finger_class)), static_cast<std::uint64_t>(number)));
    ImpressionTransform t;
    t.number = number;
    t.rotation_degrees = random.Uniform(-15, 15);
    t.shift_x = random.Uniform(-40, 40);
    t.shift_y = random.Uniform(-25, 25);
    t.distortion = random.Uniform(0, 4);
    t.distortion_degrees = random.Uniform(0, 360);
    t.pressure = random.Uniform(0.3, 0.8);
    t.contact = random.Uniform(0.82, 0.97);
    return t;
}

FramePoint MasterToFrame(const ImpressionTransform &t, const MasterPrint &master, int width, int height, double x,
                         double y)
{
    const FramePoint q = Distort(t, x - master.area.centre_x, y - master.area.centre_y);
    const Turn r = TurnOf(t.rotation_degrees);
    return {width / 2.0 + t.shift_x + q.x * r.c + q.y * r.s, height / 2.0 + t.shift_y - q.x * r.s + q.y * r.c};
}

ImpressionRenderer::ImpressionRenderer(std::shared_ptr<const MasterPrint> master, int width, int height)
    : master_(std::move(master)), width_(width), height_(height),
      sources_(static_cast<std::size_t>(width) * height), background_(static_cast<std::size_t>(width) * height),
      noise_(kNoiseSize + static_cast<std::size_t>(width))
{
    // The sensor's own: a light field, a little darker towards the corners, the same for
    // every impression; and its noise, drawn once and read from a new place each frame.
    Random random(MixSeed(master_->spec.seed, 0x5E45));
    const double level = random.Uniform(206, 222);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const double u = (x - width / 2.0) / (width / 2.0), v = (y - height / 2.0) / (height / 2.0);
            background_[static_cast<std::size_t>(y) * width + x] =
                static_cast<std::uint8_t>(std::clamp(level - 14 * (u * u + v * v), 0.0, 255.0));
        }
    }
    for (auto &n : noise_)
        n = static_cast<std::int8_t>(std::clamp(std::lround(random.Normal() * 4.0), -40l, 40l));
    BuildSkin(random);
}

// The finger's skin, the same in every impression: patches where it is drier and prints
// thinner, broken ridges, and sweat pores, small light dots along the ridges. Values are
// taken off the ridge signal before it is inked.
void ImpressionRenderer::BuildSkin(Random &random)
{
    const MasterPrint &m = *master_;
    skin_.assign(static_cast<std::size_t>(m.width) * m.height, 0);
    constexpr int kCell = 24;
    const int cells_x = m.width / kCell + 2, cells_y = m.height / kCell + 2;
    std::vector<double> dryness(static_cast<std::size_t>(cells_x) * cells_y);
    for (double &d : dryness) {
        const double u = random.Uniform();
        d = u < 0.65 ? 0 : (u - 0.65) / 0.35 * 100;  // most of the skin prints fully
    }
    for (int y = 0; y < m.height; ++y) {
        for (int x = 0; x < m.width; ++x) {
            const double gx = static_cast<double>(x) / kCell, gy = static_cast<double>(y) / kCell;
            const int ix = static_cast<int>(gx), iy = static_cast<int>(gy);
            const double fx = gx - ix, fy = gy - iy;
            auto at = [&](int cx, int cy) { return dryness[static_cast<std::size_t>(cy) * cells_x + cx]; };
            const double top = at(ix, iy) * (1 - fx) + at(ix + 1, iy) * fx;
            const double bottom = at(ix, iy + 1) * (1 - fx) + at(ix + 1, iy + 1) * fx;
            skin_[static_cast<std::size_t>(y) * m.width + x] = static_cast<std::uint8_t>(top * (1 - fy) + bottom * fy);
        }
    }
    const std::size_t pores = skin_.size() / 180;
    for (std::size_t i = 0; i < pores; ++i) {
        const int x = 1 + static_cast<int>(random.Uniform() * (m.width - 2));
        const int y = 1 + static_cast<int>(random.Uniform() * (m.height - 2));
        if (m.ridges[static_cast<std::size_t>(y) * m.width + x] < 60)
            continue;  // pores open on the ridges' crests
        for (int dy = 0; dy <= 1; ++dy) {
            for (int dx = 0; dx <= 1; ++dx) {
                std::uint8_t &v = skin_[static_cast<std::size_t>(y + dy) * m.width + x + dx];
                v = static_cast<std::uint8_t>(std::min(255, v + 90));
            }
        }
    }
}

void ImpressionRenderer::Begin(const ImpressionTransform &t)
{
    transform_ = t;
    const MasterPrint &m = *master_;
    const Turn r = TurnOf(t.rotation_degrees);
    const double ox = width_ / 2.0 + t.shift_x, oy = height_ / 2.0 + t.shift_y;
    for (int y = 0; y < height_; ++y) {
        for (int x = 0; x < width_; ++x) {
            // Undo the turn, then the drag: q + D(q) = target, solved by a few fixed-point
            // steps (D is small and smooth, so they converge at once).
            const double px = x - ox, py = y - oy;
            const double tx = px * r.c - py * r.s, ty = px * r.s + py * r.c;
            double qx = tx, qy = ty;
            for (int step = 0; step < 3; ++step) {
                const FramePoint d = Distort(t, qx, qy);
                qx = tx - (d.x - qx);
                qy = ty - (d.y - qy);
            }
            const double mx = qx + m.area.centre_x, my = qy + m.area.centre_y;
            Source &s = sources_[static_cast<std::size_t>(y) * width_ + x];
            s = Source{};
            const double rank = m.area.Distance(mx, my) / t.contact * kRankOutline;
            if (mx < 0 || my < 0 || mx >= m.width - 1 || my >= m.height - 1 || rank >= 255)
                continue;
            const int ix = static_cast<int>(mx), iy = static_cast<int>(my);
            s.index = iy * m.width + ix;
            s.fx = static_cast<std::uint8_t>((mx - ix) * 256);
            s.fy = static_cast<std::uint8_t>((my - iy) * 256);
            s.rank = static_cast<std::uint8_t>(rank);
        }
    }
}

void ImpressionRenderer::Render(BYTE *frame, std::size_t stride, double contact, std::uint32_t frame_number) const
{
    // Per frame, two small tables: grey level per ridge value (the pressure, lighter while
    // the finger is still landing or lifting, sets how broad the ridges print), and how
    // much of the finger shows per contact rank (a soft edge that grows with contact).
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

    const std::int8_t *ridges = master_->ridges.data();
    const std::uint8_t *skin = skin_.data();
    const int mw = master_->width;
    const std::size_t noise_start = (static_cast<std::size_t>(frame_number) * 2654435761u) % kNoiseSize;
    for (int y = 0; y < height_; ++y) {
        BYTE *out = frame + static_cast<std::size_t>(y) * stride;
        const Source *src = &sources_[static_cast<std::size_t>(y) * width_];
        const std::uint8_t *bg = &background_[static_cast<std::size_t>(y) * width_];
        const std::int8_t *noise = &noise_[(noise_start + static_cast<std::size_t>(y) * 977) % kNoiseSize];
        for (int x = 0; x < width_; ++x) {
            int value = bg[x];
            const Source &s = src[x];
            const int a = alpha[s.rank];
            if (s.index >= 0 && a > 0) {
                const std::int8_t *p = ridges + s.index;
                const int top = p[0] * (256 - s.fx) + p[1] * s.fx;
                const int bottom = p[mw] * (256 - s.fx) + p[mw + 1] * s.fx;
                const int ridge = ((top * (256 - s.fy) + bottom * s.fy) >> 16) - skin[s.index];
                value += ((grey[std::clamp(ridge + 128, 0, 255)] - value) * a) >> 8;
            }
            out[2 * x] = static_cast<BYTE>(std::clamp(value + noise[x], 0, 255));
        }
    }
}

}  // namespace rvsim::print
