#pragma once
// The two fields the ridge pattern is grown along: ridge orientation from the singular
// points a pattern class places, and a ridge-period map that varies slowly over the finger.
#include "print/master_print.h"
#include "print/random.h"

namespace rvsim::print {

FingerArea ChooseFingerArea(Random &random);
std::vector<SingularPoint> PlaceSingularPoints(FingerClass finger_class, const FingerArea &area, Random &random);
// Fills master.orientation from master.singular_points (an arch has none and gets its
// own model).
void BuildOrientationField(MasterPrint &master, Random &random);
// Fills master.period: about 8 to 11 pixels, as at 500 dpi.
void BuildPeriodMap(MasterPrint &master, Random &random);

}  // namespace rvsim::print
