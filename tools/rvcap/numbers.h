#pragma once
// Numbers on the command line. Counts, lengths and times are decimal; register numbers,
// addresses, register values and USB IDs are hexadecimal, with or without "0x". Nothing
// is accepted that does not parse completely and fit its range.
#include <optional>
#include <string>

namespace rvcap {

std::optional<long long> ParseDecimal(const std::string &text, long long min, long long max);
std::optional<long long> ParseHex(const std::string &text, long long max);
// "WIDTHxHEIGHT", both decimal and positive.
bool ParseSize(const std::string &text, int &width, int &height);

}  // namespace rvcap
