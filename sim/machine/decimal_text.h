#pragma once
// Plain decimal numbers of the simulator's texts (descriptions, recorded media headers):
// digits only, no sign, no blanks.
#include <string>

namespace rvsim {

inline bool ParseDecimal(const std::string &text, long long max, long long &value)
{
    if (text.empty() || text.size() > 12)
        return false;
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    return value <= max;
}

}  // namespace rvsim
