#include "print/ridge_growth.h"

#include <algorithm>
#include <cmath>

namespace rvsim::print {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kOrientations = 32;
constexpr double kPeriodLow = 7.5;
constexpr double kPeriodStep = 0.5;
constexpr int kPeriods = 10;  // 7.5 to 12 pixels
constexpr int kRadius = 7;
constexpr int kSide = 2 * kRadius + 1;
constexpr int kTaps = kSide * kSide;
constexpr int kPasses = 11;
// Pixels this far out (in radii of the fingerprint area) are never shown: not grown.
constexpr double kGrownArea = 1.1;

// Every filter the growth uses, computed once: orientation and period are quantised
// finely enough that the steps do not show in the ridges.
class GaborBank {
public:
    GaborBank() : taps_(static_cast<std::size_t>(kOrientations) * kPeriods * kTaps)
    {
        for (int o = 0; o < kOrientations; ++o) {
            for (int p = 0; p < kPeriods; ++p)
                Build(o, p, &taps_[Index(o, p)]);
        }
    }

    const float *Kernel(int kernel) const { return &taps_[static_cast<std::size_t>(kernel) * kTaps]; }

    static int KernelFor(double orientation, double period)
    {
        int o = static_cast<int>(std::lround(orientation / kPi * kOrientations)) % kOrientations;
        if (o < 0)
            o += kOrientations;
        const int p = std::clamp(static_cast<int>(std::lround((period - kPeriodLow) / kPeriodStep)), 0, kPeriods - 1);
        return o * kPeriods + p;
    }

private:
    static std::size_t Index(int o, int p) { return (static_cast<std::size_t>(o) * kPeriods + p) * kTaps; }

    // Even Gabor filter across the ridges, a Gaussian along them; no response to an even
    // field, and a response of one to a ridge wave of its own period.
    static void Build(int o, int p, float *out)
    {
        const double theta = o * kPi / kOrientations;
        const double period = kPeriodLow + p * kPeriodStep;
        const double sigma_along = 4.0;
        const double sigma_across = 0.38 * period;
        const double c = std::cos(theta), s = std::sin(theta);
        double envelope[kTaps], wave[kTaps];
        double sum = 0, envelope_sum = 0;
        for (int dy = -kRadius; dy <= kRadius; ++dy) {
            for (int dx = -kRadius; dx <= kRadius; ++dx) {
                const int i = (dy + kRadius) * kSide + dx + kRadius;
                const double along = dx * c + dy * s;
                const double across = -dx * s + dy * c;
                envelope[i] = std::exp(-0.5 * (along * along / (sigma_along * sigma_along) +
                                               across * across / (sigma_across * sigma_across)));
                wave[i] = std::cos(2 * kPi * across / period);
                sum += envelope[i] * wave[i];
                envelope_sum += envelope[i];
            }
        }
        double gain = 0;
        for (int i = 0; i < kTaps; ++i) {
            const double g = envelope[i] * (wave[i] - sum / envelope_sum);
            gain += g * wave[i];
        }
        for (int i = 0; i < kTaps; ++i)
            out[i] = static_cast<float>(envelope[i] * (wave[i] - sum / envelope_sum) / gain);
    }

    std::vector<float> taps_;
};

const GaborBank &Bank()
{
    static const GaborBank bank;
    return bank;
}

// One pass: every pixel filtered by its own kernel. The image lives in a frame of zeros
// kRadius wide, so the loops need no edge tests.
// A kernel index of -1 marks a pixel outside the grown area, which stays zero.
void Filter(const std::vector<float> &in, std::vector<float> &out, const std::vector<int> &kernels, int width,
            int height)
{
    const GaborBank &bank = Bank();
    const int padded = width + 2 * kRadius;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int kernel = kernels[static_cast<std::size_t>(y) * width + x];
            if (kernel < 0)
                continue;
            const float *k = bank.Kernel(kernel);
            const float *row = &in[static_cast<std::size_t>(y) * padded + x];
            float acc = 0;
            for (int ky = 0; ky < kSide; ++ky, row += padded, k += kSide) {
                for (int kx = 0; kx < kSide; ++kx)
                    acc += row[kx] * k[kx];
            }
            out[static_cast<std::size_t>(y + kRadius) * padded + x + kRadius] = acc;
        }
    }
}

// Root mean square over the grown pixels (the rest is zero and adds nothing).
double Rms(const std::vector<float> &image, std::size_t pixels)
{
    double sum = 0;
    for (float v : image)
        sum += static_cast<double>(v) * v;
    return std::sqrt(sum / static_cast<double>(pixels));
}

}  // namespace

void GrowRidges(MasterPrint &master, const RidgeFields &fields, Random &random)
{
    const int width = master.width, height = master.height;
    const std::size_t pixels = static_cast<std::size_t>(width) * height;
    std::vector<int> kernels(pixels);
    std::size_t grown = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const std::size_t i = static_cast<std::size_t>(y) * width + x;
            kernels[i] = master.area.Distance(x, y) < kGrownArea
                             ? GaborBank::KernelFor(fields.orientation[i], fields.period[i])
                             : -1;
            grown += kernels[i] >= 0;
        }
    }

    const int padded_width = width + 2 * kRadius;
    const std::size_t padded = static_cast<std::size_t>(padded_width) * (height + 2 * kRadius);
    std::vector<float> image(padded, 0.0f), filtered(padded, 0.0f);
    // Sparse spikes: each grows into a patch of ridges; the patches meet out of phase.
    const std::size_t spikes = pixels / 300;
    for (std::size_t i = 0; i < spikes; ++i) {
        const int x = static_cast<int>(random.Uniform() * width);
        const int y = static_cast<int>(random.Uniform() * height);
        const float sign = random.Uniform() < 0.5 ? -1.0f : 1.0f;
        if (kernels[static_cast<std::size_t>(y) * width + x] >= 0)
            image[static_cast<std::size_t>(y + kRadius) * padded_width + x + kRadius] = sign;
    }

    for (int pass = 0; pass < kPasses; ++pass) {
        Filter(image, filtered, kernels, width, height);
        const double rms = Rms(filtered, grown);
        const float scale = rms > 0 ? static_cast<float>(1.0 / rms) : 0.0f;
        for (float &v : filtered)
            v = std::clamp(v * scale, -1.0f, 1.0f);
        image.swap(filtered);
    }
    // A last pass without clipping rounds the ridges' profile off.
    Filter(image, filtered, kernels, width, height);
    const double rms = Rms(filtered, grown);
    const float scale = rms > 0 ? static_cast<float>(90.0 / rms) : 0.0f;
    master.ridges.resize(pixels);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const float v = filtered[static_cast<std::size_t>(y + kRadius) * padded_width + x + kRadius] * scale;
            master.ridges[static_cast<std::size_t>(y) * width + x] =
                static_cast<std::int8_t>(std::lround(std::clamp(v, -127.0f, 127.0f)));
        }
    }
}

}  // namespace rvsim::print
