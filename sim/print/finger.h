#pragma once
// Which finger a simulated reader shows: a seed and a pattern class. Equal specs give
// equal master prints, in every process.
#include <cstdint>
#include <string>

namespace rvsim::print {

enum class FingerClass { Arch, TentedArch, LeftLoop, RightLoop, Whorl };

struct FingerSpec {
    std::uint32_t seed = 0;
    FingerClass finger_class = FingerClass::LeftLoop;

    bool operator<(const FingerSpec &other) const
    {
        return seed != other.seed ? seed < other.seed : finger_class < other.finger_class;
    }
    bool operator==(const FingerSpec &other) const
    {
        return seed == other.seed && finger_class == other.finger_class;
    }
};

// "arch", "tented_arch", "left_loop", "right_loop", "whorl".
const char *FingerClassName(FingerClass finger_class);
bool ParseFingerClass(const std::string &name, FingerClass &out);
// The class a seed gets when none is given, in roughly the shares real fingers have:
// loops most often, then whorls, arches seldom.
FingerClass ClassForSeed(std::uint32_t seed);
// A reader without a finger key: a finger derived from a text of its own (the serial), so
// that readers differ and a reader keeps its finger from run to run.
FingerSpec FingerFromText(const std::wstring &text);

}  // namespace rvsim::print
