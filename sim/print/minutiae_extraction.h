#pragma once
// The ground truth of a master print: its ridges thinned to lines one pixel wide, the
// ends and forks of those lines found by their crossing number, and what is left after
// the usual clean-up (the area's rim, and pairs too close together to be told apart,
// which thinning makes of small breaks and spurs).
#include "print/master_print.h"

namespace rvsim::print {

// Fills master.minutiae, and master.pores along the same thinned lines.
void ExtractMinutiae(MasterPrint &master);

}  // namespace rvsim::print
