#pragma once
// One placement of a finger on the sensor: where the skin touches, how it is dragged and
// turned while it touches, and where the placement puts it in the frame.
//
// A master point m maps into a frame of width W and height H as
//   q = m - c                       c: the centre of the master's fingerprint area
//   u = q - s,  rho = max(0, |u| - r),  b = 1 - exp(-rho^2 / (2 k^2))
//   p = q + b (g + T(u) - u)        T: a turn by the torsion about s
//   f = (W / 2 + shift_x, H / 2 + shift_y) + R(rotation) p
// with s the point where the skin first touched and stuck, r the radius of the region that
// sticks, k how far beyond it the drag takes to build up, g the drag of the skin far from
// it, and R a turn counter-clockwise on the screen: R(a) (x, y) = (x cos a + y sin a,
// -x sin a + y cos a) in coordinates whose y points down. The skin touches inside the
// contact ellipse (and the fingerprint area).
#include <vector>

#include "print/impression_profile.h"
#include "print/master_print.h"

namespace rvsim::print {

struct ImpressionTransform {
    int number = 0;                 // 1 for a reader's first placement
    double rotation_degrees = 0;    // counter-clockwise on the screen
    double shift_x = 0;             // of the area's centre from the frame's, pixels
    double shift_y = 0;
    // The skin's distortion, in master pixels from the area's centre (y down).
    double stick_x = 0;
    double stick_y = 0;
    double stick_radius = 0;
    double brake = 106;
    double drag_x = 0;
    double drag_y = 0;
    double torsion_degrees = 0;     // counter-clockwise on the screen
    // The contact ellipse, in master pixels from the area's centre.
    double contact_x = 0;
    double contact_y = 0;
    double contact_axis_x = 100;
    double contact_axis_y = 100;
    double pressure = 0.5;          // 0 light (thin ridges) to 1 heavy (broad ridges)
};

// The transform of a finger's impression `number` under the settings: the same in every
// process.
ImpressionTransform ImpressionFor(const FingerSpec &spec, const ImpressionSettings &settings, int number);

struct FramePoint {
    double x = 0;
    double y = 0;
};

// The skin's displacement alone, p - q, for q relative to the area's centre.
FramePoint Displacement(const ImpressionTransform &t, double qx, double qy);
FramePoint MasterToFrame(const ImpressionTransform &t, const MasterPrint &master, int width, int height, double x,
                         double y);
// The inverse: the master point that lands on frame point (x, y).
FramePoint FrameToMaster(const ImpressionTransform &t, const MasterPrint &master, int width, int height, double x,
                         double y);
// Whether a master point touches the sensor at full contact.
bool InContact(const ImpressionTransform &t, const MasterPrint &master, double x, double y);
// How far out a touching master point lies as the contact grows from where the skin
// first touched: 0 there, 1 on the contact's outline (beyond 1: never touches).
double ContactGrowth(const ImpressionTransform &t, const MasterPrint &master, double x, double y);

// A minutia of the master as one impression shows it, in that impression's frame.
struct ImpressionMinutia {
    double x = 0;
    double y = 0;
    double angle = 0;  // radians counter-clockwise with y up, as Minutia
    MinutiaType type = MinutiaType::Ending;
    bool visible = false;  // touches the sensor and lands inside the frame
};

std::vector<ImpressionMinutia> ImpressionMinutiae(const MasterPrint &master, const ImpressionTransform &t, int width,
                                                  int height);

}  // namespace rvsim::print
