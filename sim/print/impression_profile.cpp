/*
 * Turns the text of impression keys into an ImpressionSettings and profile names into sets of
 * values. A profile key replaces the whole struct from a fixed table and carries over just the
 * sensor, while the other keys overwrite one field each, so the profile has to be applied first or
 * it wipes out knobs set before it. Values are checked before anything is written: a refused one
 * leaves the settings as they were and puts the reason in the error string.
 */
#include "print/impression_profile.h"

#include <cstdlib>

namespace rvsim::print {

namespace {

// A decimal whole number from 0 to `most`.
bool ParseWhole(const std::string &text, int most, int &out)
{
    // Six digits at most keep the number within 999999, so atoi cannot overflow an int. Signs,
    // spaces and decimal points are refused, but leading zeros pass: "007" gives 7.
    if (text.empty() || text.size() > 6 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const int value = std::atoi(text.c_str());
    if (value > most)
        return false;
    out = value;
    return true;
}

}  // namespace

bool ImpressionSettings::operator==(const ImpressionSettings &other) const
{
    // The doubles are compared exactly, without a tolerance, so a difference in the last bit makes
    // two settings unequal.
    return profile == other.profile && sensor == other.sensor && distortion == other.distortion &&
           contact == other.contact && spread == other.spread && condition == other.condition &&
           noise == other.noise && noisy_empty == other.noisy_empty;
}

ImpressionSettings SettingsForProfile(ImpressionProfile profile, SensorKind sensor)
{
    ImpressionSettings s;
    s.profile = profile;
    s.sensor = sensor;
    switch (profile) {
    case ImpressionProfile::Easy:
        // Near-rigid, near-full, clean placements, and the even grey field of the frame
        // contract while no finger is down.
        s.distortion = 2;
        s.contact = 0.8;
        s.spread = 25;
        s.condition = 0;
        s.noise = 4;
        s.noisy_empty = false;
        break;
    case ImpressionProfile::Default:
        s.distortion = 20;
        s.contact = 0.66;
        s.spread = 35;
        s.condition = 0.12;
        s.noise = 4;
        s.noisy_empty = true;
        break;
    case ImpressionProfile::Hard:
        s.distortion = 32;
        s.contact = 0.55;
        s.spread = 36;
        s.condition = 0.15;
        s.noise = 5;
        s.noisy_empty = true;
        break;
    }
    return s;
}

const char *ProfileName(ImpressionProfile profile)
{
    switch (profile) {
    case ImpressionProfile::Easy:
        return "easy";
    case ImpressionProfile::Default:
        return "default";
    case ImpressionProfile::Hard:
        return "hard";
    }
    return "unknown";
}

bool ApplyImpressionKey(const std::string &key, const std::string &value, ImpressionSettings &s, std::string &error)
{
    int whole = 0;
    if (key == "impressions") {
        // Matching against ProfileName keeps the accepted spellings and the printed names the
        // same; case matters.
        for (ImpressionProfile p : {ImpressionProfile::Easy, ImpressionProfile::Default, ImpressionProfile::Hard}) {
            if (value == ProfileName(p)) {
                s = SettingsForProfile(p, s.sensor);
                return true;
            }
        }
        error = "'" + value + "' is not easy, default or hard";
        return false;
    }
    if (key == "sensor") {
        if (value != "optical" && value != "capacitive") {
            error = "'" + value + "' is not optical or capacitive";
            return false;
        }
        s.sensor = value == "optical" ? SensorKind::Optical : SensorKind::Capacitive;
        return true;
    }
    if (key == "empty_sensor") {
        if (value != "grey" && value != "noisy") {
            error = "'" + value + "' is not grey or noisy";
            return false;
        }
        s.noisy_empty = value == "noisy";
        return true;
    }
    // The limits apply to the whole number as written, before scaling: contact "66" is stored as
    // 66 * 0.01 = 0.66, and "19" is refused because it is below 20.
    struct Knob {
        const char *key;
        int most;
        double scale;
        double ImpressionSettings::*field;
        int least;
    };
    static const Knob kKnobs[] = {
        {"distortion", 40, 1.0, &ImpressionSettings::distortion, 0},
        {"contact", 100, 0.01, &ImpressionSettings::contact, 20},
        {"spread", 200, 1.0, &ImpressionSettings::spread, 0},
        {"condition", 100, 0.01, &ImpressionSettings::condition, 0},
        {"noise", 40, 1.0, &ImpressionSettings::noise, 0},
    };
    for (const Knob &k : kKnobs) {
        if (key != k.key)
            continue;
        // ParseWhole must run first, since it sets the number only on success; the lower limit is
        // then tested on a parsed value.
        if (!ParseWhole(value, k.most, whole) || whole < k.least) {
            error = "'" + value + "' is not a decimal number from " + std::to_string(k.least) + " to " +
                    std::to_string(k.most);
            return false;
        }
        s.*k.field = whole * k.scale;
        return true;
    }
    error = "not an impression key";
    return false;
}

}  // namespace rvsim::print
