#pragma once
// The generator's only source of chance: SplitMix64, small and the same sequence on every
// compiler and library, so a finger's seed gives the same print on every machine.
#include <cmath>
#include <cstdint>

namespace rvsim::print {

class Random {
public:
    explicit Random(std::uint64_t seed) : state_(seed) {}

    std::uint64_t Next()
    {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Uniform in [0, 1).
    double Uniform() { return static_cast<double>(Next() >> 11) * (1.0 / 9007199254740992.0); }
    double Uniform(double low, double high) { return low + (high - low) * Uniform(); }
    // Standard normal (Box-Muller; one of the pair is dropped for simplicity).
    double Normal()
    {
        const double u = 1.0 - Uniform();
        const double v = Uniform();
        return std::sqrt(-2.0 * std::log(u)) * std::cos(6.283185307179586 * v);
    }

private:
    std::uint64_t state_;
};

// Mixes two numbers into one seed, so that (finger, impression) pairs get streams of
// their own.
inline std::uint64_t MixSeed(std::uint64_t a, std::uint64_t b)
{
    Random r(a * 0x100000001B3ull ^ (b + 0x9E3779B97F4A7C15ull));
    return r.Next();
}

}  // namespace rvsim::print
