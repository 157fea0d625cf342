#pragma once
// An ISO/IEC 19794-2:2005 finger minutiae record reader for tests, apart from the
// simulator's writer and its own reader: the header, one finger view, its minutiae.
#include <string>
#include <vector>

namespace rvtest {

struct FmrMinutia {
    int type = 0;    // 1 ending, 2 bifurcation (the record's two top bits of x)
    int x = 0;
    int y = 0;
    int angle = 0;   // in steps of 360/256 degrees, counter-clockwise
    int quality = 0;
};

struct FmrRecord {
    int width = 0;
    int height = 0;
    int x_resolution = 0;   // pixels per centimetre
    int y_resolution = 0;
    std::vector<FmrMinutia> minutiae;
};

// False with the reason when BYTES is not one record of version 20 with one finger view
// and no extended data, read to its last byte.
bool ReadFmr(const std::string &bytes, FmrRecord &record, std::string &why);

}  // namespace rvtest
