#pragma once
// The ground truth of a master print: its ridges thinned to lines one pixel wide, the
// ends and forks of those lines found by their crossing number, and what is left after
// the usual clean-up (the area's rim, and pairs too close together to be told apart,
// which thinning makes of small breaks and spurs).
#include "print/master_print.h"

namespace rvsim::print {

// Fills master.minutiae, and master.pores along the same thinned lines.
void ExtractMinutiae(MasterPrint &master);

// Grown ridges end about as often as they fork; real ones end 1.5 to 3 times as often.
// Cuts plain stretches of ridge, far from every minutia, until the master has about
// `endings_per_bifurcation` endings per bifurcation (then ExtractMinutiae again).
void BreakRidges(MasterPrint &master, double endings_per_bifurcation);

}  // namespace rvsim::print
