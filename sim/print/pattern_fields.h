#pragma once
// The two fields the ridge pattern is grown along: ridge orientation from the singular
// points a pattern class places, and a ridge-period map that varies slowly over the finger.
#include "print/master_print.h"
#include "print/random.h"

namespace rvsim::print {

// Per master pixel; needed only while the ridges grow, so a cached master does not keep it.
struct RidgeFields {
    // Ridge orientation, radians in [0, pi) from the x axis towards y (down).
    std::vector<float> orientation;
    // Ridge period, in pixels.
    std::vector<float> period;
};

FingerArea ChooseFingerArea(Random &random);
std::vector<SingularPoint> PlaceSingularPoints(FingerClass finger_class, const FingerArea &area, Random &random);
// Fills fields.orientation from master.singular_points (an arch has none and gets its
// own model).
void BuildOrientationField(const MasterPrint &master, RidgeFields &fields, Random &random);
// Fills fields.period: about 8 to 11 pixels, as at 500 dpi.
void BuildPeriodMap(const MasterPrint &master, RidgeFields &fields, Random &random);

}  // namespace rvsim::print
