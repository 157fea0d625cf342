#pragma once
// The ground truth of a finger in the two forms an extractor's output is scored against:
// a JSON text, and a finger minutiae record in the ISO/IEC 19794-2:2005 layout.
#include <cstdint>
#include <string>
#include <vector>

#include "print/impression_geometry.h"
#include "print/master_print.h"

namespace rvsim::print {

std::string TruthJson(const MasterPrint &master, const std::vector<ImpressionTransform> &impressions);

// The record: 24-byte header ("FMR\0", " 20\0", length, image size, 197 pixels per cm),
// one finger view, six bytes per minutia (type and x, y, angle in 1.40625 degree steps,
// quality), no extended data. The byte format holds at most 255 minutiae; more are cut.
std::vector<std::uint8_t> IsoMinutiaeRecord(const MasterPrint &master);

// One impression's truth in a frame of width x height: its transform and every minutia
// of the master where the impression puts it, with whether it is visible.
std::string ImpressionJson(const MasterPrint &master, const ImpressionTransform &t, int width, int height);
// The record of one impression: its visible minutiae, in its frame.
std::vector<std::uint8_t> IsoImpressionRecord(const std::vector<ImpressionMinutia> &minutiae, int width, int height);

struct IsoMinutia {
    int x = 0;
    int y = 0;
    int angle = 0;    // 0..255, 1.40625 degrees each, counter-clockwise
    int type = 0;     // 1 ending, 2 bifurcation, 0 other
    int quality = 0;
};

struct IsoRecord {
    int width = 0;
    int height = 0;
    int x_resolution = 0;  // pixels per cm
    int y_resolution = 0;
    int finger_position = 0;
    int impression_type = 0;
    int finger_quality = 0;
    std::vector<IsoMinutia> minutiae;
};

// Reads a record with one or more finger views (the first is returned); false with the
// reason when the bytes are not such a record.
bool ReadIsoMinutiaeRecord(const std::uint8_t *bytes, std::size_t size, IsoRecord &out, std::string &error);

}  // namespace rvsim::print
