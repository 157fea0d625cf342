#pragma once
// A timeline of placements: when, after a stream starts, the finger lands, rests and
// lifts. Each placement lands over its first 300 ms (or first quarter, when shorter) and
// lifts over its last 200 ms (or last fifth).
#include <string>
#include <vector>

namespace rvsim::print {

struct Placement {
    double on = 0;   // seconds after the stream started
    double off = 0;
};

struct Contact {
    double amount = 0;  // 0 nothing touches, 1 full contact
    int placement = -1; // which placement, -1: none
};

// "0.5-2.5 4-6": blank-separated ON-OFF pairs in seconds (decimal, a fraction allowed),
// each ending before the next begins. On refusal, error says why.
bool ParsePlacements(const std::string &text, std::vector<Placement> &out, std::string &error);

Contact ContactAt(const std::vector<Placement> &placements, double seconds);

}  // namespace rvsim::print
