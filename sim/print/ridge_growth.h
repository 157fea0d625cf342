#pragma once
// The ridge pattern grown from noise: a few random spikes, filtered again and again by
// Gabor filters tuned to the local orientation and ridge period and clipped after each
// pass, spread into ridges that follow the fields; where two growing fronts meet out of
// step, ridges end or fork, as minutiae arise in real prints.
#include "print/master_print.h"
#include "print/pattern_fields.h"
#include "print/random.h"

namespace rvsim::print {

// Fills master.ridges along the fields.
void GrowRidges(MasterPrint &master, const RidgeFields &fields, Random &random);

}  // namespace rvsim::print
