/*
 * Renders one impression of a finger into a memory frame and keeps its luma together with the
 * transform that placed it. DocumentedMap uses that transform to say where a master point should
 * appear in the frame, and InnerGrid supplies the points to try. A test can thus sample the same
 * places of a finger in different impressions. The map repeats the formula by itself instead of
 * calling the renderer, so the two can be checked against each other.
 */
#pragma once
// Impressions rendered as the streaming thread renders them, and the documented map from
// master coordinates into a frame, written out here from its description.
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "print/impression.h"
#include "print/master_print.h"
#include "print/ridge_estimator.h"

namespace rvtest {

inline constexpr int kFrameWidth = 640;
inline constexpr int kFrameHeight = 480;

struct RenderedImpression {
    rvsim::print::ImpressionTransform transform;
    GreyImage luma;
};

inline rvsim::print::ImpressionSettings Profile(rvsim::print::ImpressionProfile profile)
{
    return rvsim::print::SettingsForProfile(profile, rvsim::print::SensorKind::Optical);
}

inline RenderedImpression Render(const rvsim::print::FingerSpec &finger, int number,
                                 const rvsim::print::ImpressionSettings &settings =
                                     Profile(rvsim::print::ImpressionProfile::Easy),
                                 double contact = 1.0)
{
    rvsim::print::ImpressionRenderer renderer(rvsim::print::CachedMasterPrint(finger), settings, kFrameWidth,
                                              kFrameHeight);
    const auto transform = rvsim::print::ImpressionFor(finger, settings, number);
    // The transform must be set before the frame is drawn, and the same one is returned for the
    // tests to undo.
    renderer.Begin(transform);
    // Two bytes per pixel; LumaOf must be given the same stride.
    const std::size_t stride = kFrameWidth * 2;
    std::vector<BYTE> frame(stride * kFrameHeight, 0x80);
    renderer.Render(frame.data(), stride, contact, 1);
    return {transform, LumaOf(frame.data(), kFrameWidth, kFrameHeight, stride)};
}

struct Point {
    double x = 0;
    double y = 0;
};

// Master point to frame point, as the transform's documentation gives it.
inline Point DocumentedMap(const rvsim::print::ImpressionTransform &t, const rvsim::print::MasterPrint &master,
                           double x, double y)
{
    const double pi = 3.14159265358979323846;
    const double qx = x - master.area.centre_x, qy = y - master.area.centre_y;
    const double ux = qx - t.stick_x, uy = qy - t.stick_y;
    // Zero within the stick radius, which makes b zero too: there the skin neither drags nor
    // twists, and only rotation and shift apply.
    const double rho = std::max(0.0, std::hypot(ux, uy) - t.stick_radius);
    // Grows smoothly from 0 towards 1 away from the stuck area; where rho equals the brake it is 1
    // - exp(-0.5), about 0.39.
    const double b = 1 - std::exp(-rho * rho / (2 * t.brake * t.brake));
    const double tc = std::cos(t.torsion_degrees * pi / 180), ts = std::sin(t.torsion_degrees * pi / 180);
    const double px = qx + b * (t.drag_x + ux * tc + uy * ts - ux);
    const double py = qy + b * (t.drag_y - ux * ts + uy * tc - uy);
    const double c = std::cos(t.rotation_degrees * pi / 180), s = std::sin(t.rotation_degrees * pi / 180);
    // With y pointing down, these signs make a positive rotation turn the print counter-clockwise
    // as seen: a point to the right of the centre moves up.
    return {kFrameWidth / 2.0 + t.shift_x + px * c + py * s, kFrameHeight / 2.0 + t.shift_y - px * s + py * c};
}

// Master points on a grid inside the inner part of the fingerprint area.
inline std::vector<Point> InnerGrid(const rvsim::print::MasterPrint &master, int step, double inner)
{
    std::vector<Point> points;
    // The order is fixed, so two samplings with the same arguments match index by index.
    for (int y = 0; y < master.height; y += step) {
        for (int x = 0; x < master.width; x += step) {
            if (master.area.Distance(x, y) < inner)
                points.push_back({static_cast<double>(x), static_cast<double>(y)});
        }
    }
    return points;
}

}  // namespace rvtest
