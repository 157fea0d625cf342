/*
 * Turns command-line text into range-checked numbers. ParseDecimal and ParseHex deal with sign or
 * prefix and leave the digits to ParseDigits; ParseSize splits its text and parses both halves as
 * decimals.
 */
#include "numbers.h"

#include <cctype>

namespace rvcap {
namespace {

std::optional<long long> ParseDigits(const std::string &text, int base, long long max)
{
    // Eighteen decimal digits fit a long long; leading zeros count towards the limit.
    if (text.empty() || text.size() > 18)
        return std::nullopt;
    long long value = 0;
    for (unsigned char c : text) {
        int digit;
        if (std::isdigit(c))
            digit = c - '0';
        else if (base == 16 && std::isxdigit(c))
            digit = std::tolower(c) - 'a' + 10;
        else
            return std::nullopt;
        value = value * base + digit;
        // Checked after each digit, so value never grows past one step beyond max.
        if (value > max)
            return std::nullopt;
    }
    return value;
}

}  // namespace

std::optional<long long> ParseDecimal(const std::string &text, long long min, long long max)
{
    bool negative = !text.empty() && text[0] == '-';
    // For a negative number the limit is -min: with min -10, "-12" stops at magnitude 12 > 10.
    auto magnitude = ParseDigits(negative ? text.substr(1) : text, 10, negative ? -min : max);
    if (!magnitude)
        return std::nullopt;
    long long value = negative ? -*magnitude : *magnitude;
    if (value < min || value > max)
        return std::nullopt;
    return value;
}

std::optional<long long> ParseHex(const std::string &text, long long max)
{
    // A bare "0x" is not taken as a prefix and then fails at the 'x'.
    bool prefixed = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    return ParseDigits(prefixed ? text.substr(2) : text, 16, max);
}

bool ParseSize(const std::string &text, int &width, int &height)
{
    // In "640x480x2" the second x lands in the height and is refused. On failure width and height
    // stay untouched.
    auto x = text.find_first_of("xX");
    if (x == std::string::npos)
        return false;
    auto w = ParseDecimal(text.substr(0, x), 1, 65535);
    auto h = ParseDecimal(text.substr(x + 1), 1, 65535);
    if (!w || !h)
        return false;
    width = static_cast<int>(*w);
    height = static_cast<int>(*h);
    return true;
}

}  // namespace rvcap
