#pragma once
// The little JSON rvcap writes (doctor's report): texts quoted and escaped, numbers
// written so that they read back as written.
#include <string>

namespace rvcap {

// TEXT (UTF-8) as a JSON string, quotes included.
std::string JsonString(const std::string &text);
// A finite number; NaN and infinities, which JSON has no word for, become null.
std::string JsonNumber(double value);

}  // namespace rvcap
