/*
 * Formats single strings and numbers as JSON text; putting them together into objects and arrays
 * is left to the caller.
 */
#include "json_text.h"

#include <cmath>
#include <cstdio>

namespace rvcap {

std::string JsonString(const std::string &text)
{
    std::string out = "\"";
    // Reading bytes as unsigned keeps UTF-8 bytes from 0x80 up out of the control-character
    // branch, where a signed char would land.
    for (unsigned char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                out += escaped;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out + "\"";
}

std::string JsonNumber(double value)
{
    // 42.0 becomes 42 and 33.3333333 becomes 33.3333; whole values from 2^53 up also take the
    // six-digit form.
    if (!std::isfinite(value))
        return "null";
    char text[32];
    // Whole numbers (counts, codes, checksums) exactly; measurements to six digits.
    if (value == std::floor(value) && std::fabs(value) < 9007199254740992.0)
        std::snprintf(text, sizeof text, "%.0f", value);
    else
        std::snprintf(text, sizeof text, "%.6g", value);
    return text;
}

}  // namespace rvcap
