/*
 * Turns a typed timeline into finger contact over time. ParsePlacements splits the text at blanks,
 * checks each ON-OFF pair against the one before, and hands over a list that is ordered and free
 * of overlaps. ContactAt relies on that order and on every length being positive, since it returns
 * the first match and divides by ramp times taken from the length.
 */
#include "print/placements.h"

#include <algorithm>

namespace rvsim::print {

namespace {

constexpr double kLanding = 0.3;
constexpr double kLifting = 0.2;
constexpr double kLongest = 86400.0;  // a day: beyond any test or demo

// A decimal number of seconds: digits, optionally a point and more digits.
bool ParseSeconds(const std::string &text, double &out)
{
    if (text.empty() || text.size() > 12)
        return false;
    // A scale of 0 means no point seen yet, so a second point falls through to the refusal.
    double value = 0, scale = 0;
    bool digits = false;
    for (char c : text) {
        if (c == '.' && scale == 0) {
            scale = 1;
        } else if (c >= '0' && c <= '9') {
            digits = true;
            if (scale == 0) {
                value = value * 10 + (c - '0');
            } else {
                // For "2.75" the scale goes 0.1, 0.01, adding 0.7 and then 0.05.
                scale /= 10;
                value += (c - '0') * scale;
            }
        } else {
            return false;
        }
    }
    out = value;
    // Needing a digit refuses a lone "." while ".5" and "5." pass.
    return digits && value <= kLongest;
}

double Smoothstep(double x)
{
    x = std::clamp(x, 0.0, 1.0);
    return x * x * (3 - 2 * x);
}

}  // namespace

bool ParsePlacements(const std::string &text, std::vector<Placement> &out, std::string &error)
{
    std::vector<Placement> placements;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
            ++i;
        const std::size_t begin = i;
        while (i < text.size() && text[i] != ' ' && text[i] != '\t')
            ++i;
        if (i == begin)
            break;
        const std::string word = text.substr(begin, i - begin);
        const std::size_t dash = word.find('-');
        Placement p;
        if (dash == std::string::npos || !ParseSeconds(word.substr(0, dash), p.on) ||
            !ParseSeconds(word.substr(dash + 1), p.off)) {
            error = "'" + word + "' is not ON-OFF in seconds (for example 0.5-2.5, at most a day)";
            return false;
        }
        if (p.off <= p.on) {
            error = "'" + word + "' ends before it begins";
            return false;
        }
        // Touching pairs such as "1-2 2-3" are refused too.
        if (!placements.empty() && p.on <= placements.back().off) {
            error = "'" + word + "' begins before the placement ahead of it has ended";
            return false;
        }
        placements.push_back(p);
    }
    if (placements.empty()) {
        error = "no placement given";
        return false;
    }
    // Reached only when every word passed, so a refusal leaves out as it was.
    out = std::move(placements);
    return true;
}

Contact ContactAt(const std::vector<Placement> &placements, double seconds)
{
    for (std::size_t i = 0; i < placements.size(); ++i) {
        const Placement &p = placements[i];
        if (seconds < p.on || seconds >= p.off)
            continue;
        const double length = p.off - p.on;
        // The ramps take at most 9/20 of the length together, so full contact is reached even in a
        // short placement.
        const double landing = std::min(kLanding, length / 4);
        const double lifting = std::min(kLifting, length / 5);
        const double amount = std::min(Smoothstep((seconds - p.on) / landing), Smoothstep((p.off - seconds) / lifting));
        return {amount, static_cast<int>(i)};
    }
    return {};
}

}  // namespace rvsim::print
