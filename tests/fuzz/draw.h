#pragma once
// Drawing from a seed: the fuzzer's one source of choices, so that a seed names a case.
#include <cstdint>
#include <initializer_list>
#include <random>
#include <string>
#include <vector>

#include "fuzz_case.h"

namespace fuzz {

class Draw {
public:
    explicit Draw(std::uint64_t seed) : rng_(seed) {}

    bool Chance(int percent) { return static_cast<int>(rng_() % 100) < percent; }
    int Below(int n) { return n <= 0 ? 0 : static_cast<int>(rng_() % static_cast<std::uint64_t>(n)); }
    int Between(int low, int high) { return low + Below(high - low + 1); }
    std::uint64_t Bits() { return rng_(); }
    template <class T>
    T Pick(std::initializer_list<T> choices)
    {
        return choices.begin()[Below(static_cast<int>(choices.size()))];
    }
    std::string Hex(int digits);

private:
    std::mt19937_64 rng_;
};

// The readers of a machine, and its [machine] section.
std::vector<std::vector<KeyValue>> DrawReaders(Draw &draw);
std::vector<KeyValue> DrawMachineSection(Draw &draw);
// The host program over `readers` readers.
std::vector<Step> DrawProgram(Draw &draw, int readers);

}  // namespace fuzz
