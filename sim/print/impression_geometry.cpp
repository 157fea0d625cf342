#include "print/impression_geometry.h"

#include <algorithm>
#include <cmath>

#include "print/random.h"

namespace rvsim::print {

namespace {

constexpr double kPi = 3.14159265358979323846;
// The frame point inverted: the distortion's Jacobian stays far from folding (its
// gradient below about 0.6), so a dozen fixed-point steps converge well below a pixel.
constexpr int kInverseSteps = 12;
constexpr double kMostGradient = 0.6;

struct Turn {
    double c, s;
};

Turn TurnOf(double degrees) { return {std::cos(degrees * kPi / 180), std::sin(degrees * kPi / 180)}; }

FramePoint Apply(Turn r, double x, double y) { return {x * r.c + y * r.s, -x * r.s + y * r.c}; }

double Gauss(Random &random, double sigma, double limit)
{
    return std::clamp(random.Normal() * sigma, -limit, limit);
}

// The placement today's easy profile has always had: near-rigid, centred, near-full.
void DrawEasy(const ImpressionSettings &s, const FingerArea &area, Random &random, ImpressionTransform &t)
{
    t.rotation_degrees = random.Uniform(-15, 15);
    t.shift_x = random.Uniform(-40, 40) * s.spread / 25;
    t.shift_y = random.Uniform(-25, 25) * s.spread / 25;
    const double drag = random.Uniform(0, 2 * s.distortion);
    const double direction = random.Uniform(0, 2 * kPi);
    t.drag_x = drag * std::cos(direction);
    t.drag_y = -drag * std::sin(direction);
    t.pressure = random.Uniform(0.3, 0.8);
    const double scale = std::sqrt(s.contact) * random.Uniform(0.917, 1.085);
    t.contact_axis_x = area.axis_x * scale;
    t.contact_axis_y = area.axis_y * scale;
}

// A placement as people make them: the finger pitched or rolled a little, so that the
// contact lands off the middle of the pad, towards the tip, a side, the crease or between;
// pressed lightly or firmly; turned and off the frame's centre; and the skin stuck where it
// first touched while the rest is dragged and twisted around it.
void DrawRealistic(const ImpressionSettings &s, const FingerArea &area, Random &random, ImpressionTransform &t)
{
    const double wander = s.spread / 35;
    // Hardly anyone lands on the middle of the pad, and hardly anyone on its very rim: a
    // bounded offset in any direction keeps two impressions' shared skin from collapsing to
    // a sliver, as it would between a far left and a far right side.
    const double off = random.Uniform(0.15, 0.3);
    const double towards = random.Uniform(0, 2 * kPi);
    t.contact_x = off * std::cos(towards) * wander * area.axis_x;
    t.contact_y = off * std::sin(towards) * wander * area.axis_y;
    // The harder the press, the more of the pad flattens onto the glass and the broader the
    // ridges print: a light touch shows about a third of the contact a firm one shows.
    const double firmness = random.Uniform();
    const double share = std::clamp(s.contact * (0.45 + firmness), 0.15, 1.0);
    const double elongation = random.Uniform(0.85, 1.15);
    t.contact_axis_x = area.axis_x * std::sqrt(share) * elongation;
    t.contact_axis_y = area.axis_y * std::sqrt(share) / elongation;

    t.rotation_degrees = Gauss(random, s.spread / 3, 45);
    // The contact's centre lands near the frame's centre.
    const FramePoint centre = Apply(TurnOf(t.rotation_degrees), t.contact_x, t.contact_y);
    t.shift_x = Gauss(random, s.spread, 3 * s.spread) - centre.x;
    t.shift_y = Gauss(random, s.spread * 0.8, 3 * s.spread) - centre.y;

    const double smaller = std::min(t.contact_axis_x, t.contact_axis_y);
    t.stick_x = t.contact_x + random.Uniform(-0.3, 0.3) * t.contact_axis_x;
    t.stick_y = t.contact_y + random.Uniform(-0.3, 0.3) * t.contact_axis_y;
    // The middle of the contact, pressed hardest, holds; the drag builds up in the ring
    // around it, so the skin near the rim moves most, as a finger pushed sideways does.
    t.stick_radius = random.Uniform(0.5, 0.7) * smaller;
    t.brake = random.Uniform(45, 75);
    double drag = s.distortion * random.Uniform(0.8, 1.2);
    const double direction = random.Uniform(0, 2 * kPi);
    // A twist that moves the contact's rim about half as far as the drag does.
    double twist = s.distortion * random.Uniform(0.2, 0.7) / std::max(smaller, 1.0);
    // Skin stretches but does not fold: the displacement's gradient (the drag over the
    // brake's steepest part, the twist over its reach) stays well below one.
    const double gradient = drag * 0.61 / t.brake + twist * 1.5;
    if (gradient > kMostGradient) {
        drag *= kMostGradient / gradient;
        twist *= kMostGradient / gradient;
    }
    t.drag_x = drag * std::cos(direction);
    t.drag_y = -drag * std::sin(direction);
    t.torsion_degrees = (random.Uniform() < 0.5 ? -1 : 1) * twist * 180 / kPi;
    t.pressure = std::clamp(0.25 + 0.6 * firmness + random.Uniform(-0.1, 0.1), 0.25, 0.85);
}

// Where on the ray from the start point (relative, scaled by the ellipse's axes) the
// ellipse's outline is: the fraction of the way `d` lies out; `w` is the start seen from
// the ellipse's centre, inside it.
double OutlineFraction(double dx, double dy, double wx, double wy)
{
    const double dd = dx * dx + dy * dy;
    if (dd <= 0)
        return 0;
    const double dw = dx * wx + dy * wy;
    const double ww = std::min(wx * wx + wy * wy, 0.999);
    const double x = (-dw + std::sqrt(dw * dw - dd * (ww - 1))) / dd;
    return 1 / x;
}

}  // namespace

ImpressionTransform ImpressionFor(const FingerSpec &spec, const ImpressionSettings &settings, int number)
{
    Random random(MixSeed(MixSeed(spec.seed, static_cast<std::uint64_t>(spec.finger_class)), static_cast<std::uint64_t>(number)));
    // The area is the master's; it is drawn first from the finger's seed and nothing else.
    const FingerArea area = CachedMasterPrint(spec)->area;
    ImpressionTransform t;
    t.number = number;
    if (settings.profile == ImpressionProfile::Easy)
        DrawEasy(settings, area, random, t);
    else
        DrawRealistic(settings, area, random, t);
    return t;
}

FramePoint Displacement(const ImpressionTransform &t, double qx, double qy)
{
    const double ux = qx - t.stick_x, uy = qy - t.stick_y;
    const double rho = std::max(0.0, std::hypot(ux, uy) - t.stick_radius);
    const double b = 1 - std::exp(-rho * rho / (2 * t.brake * t.brake));
    if (b <= 0)
        return {};
    const FramePoint turned = Apply(TurnOf(t.torsion_degrees), ux, uy);
    return {b * (t.drag_x + turned.x - ux), b * (t.drag_y + turned.y - uy)};
}

FramePoint MasterToFrame(const ImpressionTransform &t, const MasterPrint &master, int width, int height, double x,
                         double y)
{
    const double qx = x - master.area.centre_x, qy = y - master.area.centre_y;
    const FramePoint d = Displacement(t, qx, qy);
    const FramePoint p = Apply(TurnOf(t.rotation_degrees), qx + d.x, qy + d.y);
    return {width / 2.0 + t.shift_x + p.x, height / 2.0 + t.shift_y + p.y};
}

FramePoint FrameToMaster(const ImpressionTransform &t, const MasterPrint &master, int width, int height, double x,
                         double y)
{
    // Undo the placement's turn, then the drag: q + D(q) = target by fixed-point steps.
    const FramePoint target = Apply(TurnOf(-t.rotation_degrees), x - width / 2.0 - t.shift_x, y - height / 2.0 - t.shift_y);
    double qx = target.x, qy = target.y;
    for (int step = 0; step < kInverseSteps; ++step) {
        const FramePoint d = Displacement(t, qx, qy);
        qx = target.x - d.x;
        qy = target.y - d.y;
    }
    return {qx + master.area.centre_x, qy + master.area.centre_y};
}

double ContactGrowth(const ImpressionTransform &t, const MasterPrint &master, double x, double y)
{
    const double qx = x - master.area.centre_x, qy = y - master.area.centre_y;
    const double dx = qx - t.stick_x, dy = qy - t.stick_y;
    const double in_contact = OutlineFraction(dx / t.contact_axis_x, dy / t.contact_axis_y,
                                              (t.stick_x - t.contact_x) / t.contact_axis_x,
                                              (t.stick_y - t.contact_y) / t.contact_axis_y);
    const FingerArea &a = master.area;
    const double in_area = OutlineFraction(dx / a.axis_x, dy / a.axis_y, t.stick_x / a.axis_x, t.stick_y / a.axis_y);
    return std::max(in_contact, in_area);
}

bool InContact(const ImpressionTransform &t, const MasterPrint &master, double x, double y)
{
    return ContactGrowth(t, master, x, y) <= 1;
}

std::vector<ImpressionMinutia> ImpressionMinutiae(const MasterPrint &master, const ImpressionTransform &t, int width,
                                                  int height)
{
    std::vector<ImpressionMinutia> out;
    out.reserve(master.minutiae.size());
    for (const Minutia &m : master.minutiae) {
        ImpressionMinutia im;
        const FramePoint f = MasterToFrame(t, master, width, height, m.x, m.y);
        // The direction is carried by a short step along it (y down in the master).
        const double step = 3;
        const FramePoint g = MasterToFrame(t, master, width, height, m.x + step * std::cos(m.angle),
                                           m.y - step * std::sin(m.angle));
        im.x = f.x;
        im.y = f.y;
        im.angle = std::atan2(-(g.y - f.y), g.x - f.x);
        if (im.angle < 0)
            im.angle += 2 * kPi;
        im.type = m.type;
        im.visible = InContact(t, master, m.x, m.y) && f.x >= 0 && f.y >= 0 && f.x <= width - 1 && f.y <= height - 1;
        out.push_back(im);
    }
    return out;
}

}  // namespace rvsim::print
