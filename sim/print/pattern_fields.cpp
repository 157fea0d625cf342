#include "print/pattern_fields.h"

#include <algorithm>
#include <cmath>

namespace rvsim::print {

namespace {

constexpr double kPi = 3.14159265358979323846;

double Wrap(double angle)
{
    angle = std::fmod(angle, kPi);
    return angle < 0 ? angle + kPi : angle;
}

// The zero-pole model: each core turns the ridges by half the angle it is seen at, each
// delta by minus half. Angles are taken with y up, as the model is written.
double ZeroPoleOrientation(const std::vector<SingularPoint> &points, double x, double y, double base)
{
    double sum = base;
    for (const SingularPoint &p : points) {
        const double angle = std::atan2(-(y - p.y), x - p.x);
        sum += p.core ? 0.5 * angle : -0.5 * angle;
    }
    return Wrap(-sum);  // back to y down
}

// A plain arch: ridges that run across the finger and bulge upwards in its middle, the
// bulge strongest a little below the centre and fading towards the tip and the crease.
double ArchOrientation(const FingerArea &area, double height, double x, double y)
{
    const double u = (x - area.centre_x) / (area.axis_x * 0.55);
    const double v = (y - (area.centre_y + area.axis_y * 0.15)) / (area.axis_y * 0.6);
    const double bulge = height * std::exp(-v * v);
    const double slope = 2.0 * bulge * u / (area.axis_x * 0.55) * std::exp(-u * u);
    return Wrap(std::atan(slope));  // y down: rising ridges have a negative slope
}

}  // namespace

double FingerArea::Distance(double x, double y) const
{
    const double u = (x - centre_x) / axis_x;
    const double v = (y - centre_y) / axis_y;
    return std::sqrt(u * u + v * v);
}

FingerArea ChooseFingerArea(Random &random)
{
    FingerArea area;
    area.centre_x = kMasterWidth * 0.5 + random.Uniform(-4, 4);
    area.centre_y = kMasterHeight * 0.5 + random.Uniform(-4, 4);
    area.axis_x = random.Uniform(125, 145);
    area.axis_y = random.Uniform(175, 195);
    return area;
}

std::vector<SingularPoint> PlaceSingularPoints(FingerClass finger_class, const FingerArea &area, Random &random)
{
    const double cx = area.centre_x;
    const double cy = area.centre_y;
    auto jitter = [&](double amount) { return random.Uniform(-amount, amount); };
    switch (finger_class) {
    case FingerClass::Arch:
        return {};
    case FingerClass::TentedArch: {
        const SingularPoint core{cx + jitter(10), cy - 10 + jitter(15), true};
        return {core, {core.x + jitter(6), core.y + 60 + jitter(10), false}};
    }
    case FingerClass::LeftLoop:
    case FingerClass::RightLoop: {
        // A left loop's ridges enter and leave on the left; its delta is on the right.
        const double side = finger_class == FingerClass::LeftLoop ? 1.0 : -1.0;
        const SingularPoint core{cx - side * 10 + jitter(12), cy - 30 + jitter(20), true};
        return {core, {cx + side * (80 + jitter(12)), cy + 90 + jitter(15), false}};
    }
    case FingerClass::Whorl: {
        const double tilt = jitter(12);
        return {{cx - 10 + jitter(5), cy - 30 + tilt, true},
                {cx + 10 + jitter(5), cy - 10 - tilt, true},
                {cx - 90 + jitter(12), cy + 95 + jitter(12), false},
                {cx + 90 + jitter(12), cy + 95 + jitter(12), false}};
    }
    }
    return {};
}

void BuildOrientationField(const MasterPrint &master, RidgeFields &fields, Random &random)
{
    fields.orientation.resize(static_cast<std::size_t>(master.width) * master.height);
    const double base = random.Uniform(-0.08, 0.08);
    const double arch_height = random.Uniform(35, 60);
    for (int y = 0; y < master.height; ++y) {
        for (int x = 0; x < master.width; ++x) {
            const double theta = master.singular_points.empty()
                                     ? ArchOrientation(master.area, arch_height, x, y) + base
                                     : ZeroPoleOrientation(master.singular_points, x, y, base);
            fields.orientation[static_cast<std::size_t>(y) * master.width + x] = static_cast<float>(Wrap(theta));
        }
    }
}

void BuildPeriodMap(const MasterPrint &master, RidgeFields &fields, Random &random)
{
    fields.period.resize(static_cast<std::size_t>(master.width) * master.height);
    const double base = random.Uniform(9.0, 10.0);
    struct Wave {
        double kx, ky, phase, amplitude;
    };
    Wave waves[2];
    for (int i = 0; i < 2; ++i) {
        const double direction = random.Uniform(0, 2 * kPi);
        const double wavelength = random.Uniform(250, 450);
        waves[i] = {std::cos(direction) * 2 * kPi / wavelength, std::sin(direction) * 2 * kPi / wavelength,
                    random.Uniform(0, 2 * kPi), i == 0 ? 0.7 : 0.4};
    }
    for (int y = 0; y < master.height; ++y) {
        for (int x = 0; x < master.width; ++x) {
            double period = base;
            for (const Wave &w : waves)
                period += w.amplitude * std::cos(w.kx * x + w.ky * y + w.phase);
            fields.period[static_cast<std::size_t>(y) * master.width + x] =
                static_cast<float>(std::clamp(period, 8.0, 11.0));
        }
    }
}

}  // namespace rvsim::print
