#pragma once
// How hard a reader's impressions are: a profile (easy, default, hard), the kind of sensor,
// and the knobs a description may set one by one over the profile's values.
#include <string>

namespace rvsim::print {

enum class ImpressionProfile { Easy, Default, Hard };
enum class SensorKind { Optical, Capacitive };

struct ImpressionSettings {
    ImpressionProfile profile = ImpressionProfile::Easy;
    SensorKind sensor = SensorKind::Optical;
    double distortion = 0;   // typical drag of the skin at the contact's rim, pixels
    double contact = 0;      // typical share of the fingerprint area that touches, 0..1
    double spread = 0;       // how far placements wander from the frame's centre, pixels (sigma)
    double condition = 0;    // skin and sensor trouble, 0 clean to 1 worst
    double noise = 0;        // sigma of the sensor's noise per frame, grey levels
    bool noisy_empty = false;  // the empty sensor shows its background and noise, not an even grey

    bool operator==(const ImpressionSettings &other) const;
};

// The settings of a profile, every knob at the profile's value.
ImpressionSettings SettingsForProfile(ImpressionProfile profile, SensorKind sensor);

const char *ProfileName(ImpressionProfile profile);

// The keys a [reader] section may give, in the order they are applied: the profile and
// the sensor first, then each knob over them.
inline constexpr const char *kImpressionKeys[] = {"impressions", "sensor",  "distortion", "contact",
                                                  "spread",      "condition", "noise",    "empty_sensor"};

// Applies one key; false with the reason (without the key's name) when the value is not
// one the key takes.
bool ApplyImpressionKey(const std::string &key, const std::string &value, ImpressionSettings &settings,
                        std::string &error);

}  // namespace rvsim::print
