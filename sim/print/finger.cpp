/*
 * Maps names, seeds and texts to finger classes without keeping any state. One table serves both
 * directions of the name conversion, so a new class needs a row there. A text is hashed to a seed,
 * and the seed alone then decides the class.
 */
#include "print/finger.h"

#include "print/random.h"

namespace rvsim::print {

namespace {

struct ClassName {
    FingerClass finger_class;
    const char *name;
};

constexpr ClassName kClassNames[] = {
    {FingerClass::Arch, "arch"},           {FingerClass::TentedArch, "tented_arch"},
    {FingerClass::LeftLoop, "left_loop"},  {FingerClass::RightLoop, "right_loop"},
    {FingerClass::Whorl, "whorl"},
};

}  // namespace

const char *FingerClassName(FingerClass finger_class)
{
    for (const ClassName &entry : kClassNames) {
        if (entry.finger_class == finger_class)
            return entry.name;
    }
    return "unknown";
}

bool ParseFingerClass(const std::string &name, FingerClass &out)
{
    for (const ClassName &entry : kClassNames) {
        // The match is exact, case included; `out` is untouched when no name fits.
        if (name == entry.name) {
            out = entry.finger_class;
            return true;
        }
    }
    return false;
}

FingerClass ClassForSeed(std::uint32_t seed)
{
    const double share = Random(MixSeed(seed, 0xC1A55)).Uniform();
    // The limits are cumulative, giving shares of 33, 32, 25, 5 and 5 percent; a draw of 0.70
    // falls to Whorl.
    if (share < 0.33)
        return FingerClass::LeftLoop;
    if (share < 0.65)
        return FingerClass::RightLoop;
    if (share < 0.90)
        return FingerClass::Whorl;
    if (share < 0.95)
        return FingerClass::TentedArch;
    return FingerClass::Arch;
}

FingerSpec FingerFromText(const std::wstring &text)
{
    // FNV-1a: stable across builds, unlike std::hash.
    std::uint32_t hash = 2166136261u;
    for (wchar_t c : text) {
        // Each character feeds its low byte, then its next: L'A' gives 0x41, then 0x00. Changing
        // this order would give existing texts other fingers.
        for (int shift = 0; shift < 16; shift += 8) {
            hash ^= static_cast<std::uint32_t>(c >> shift) & 0xFF;
            hash *= 16777619u;
        }
    }
    return {hash, ClassForSeed(hash)};
}

}  // namespace rvsim::print
