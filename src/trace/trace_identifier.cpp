// Identifiers for addresses in trace lines: a trace is read by whoever can read its file,
// and heap and host addresses would help an attacker past address randomisation.
#include "trace/trace.h"

#include <ntsecapi.h>

namespace rv {

namespace {

struct CIdentifierKey {
    std::uint64_t mix[2] = {0x9e3779b97f4a7c15ull, 0xc2b2ae3d27d4eb4full};
    CIdentifierKey()
    {
        std::uint64_t drawn[2] = {};
        if (RtlGenRandom(drawn, sizeof drawn)) {
            mix[0] ^= drawn[0];
            mix[1] = drawn[1] | 1;   // odd, so that multiplying loses nothing
        }
    }
};

}  // namespace

std::uint32_t TraceIdOf(const void *address)
{
    static const CIdentifierKey key;   // drawn once per process, at the first line that needs it
    std::uint64_t x = reinterpret_cast<std::uintptr_t>(address) ^ key.mix[0];
    x ^= x >> 33;
    x *= key.mix[1];
    x ^= x >> 29;
    x *= 0xbf58476d1ce4e5b9ull;
    x ^= x >> 32;
    return static_cast<std::uint32_t>(x);
}

}  // namespace rv
