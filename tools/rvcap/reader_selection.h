#pragma once
// READER on the command line: a position in the registry ("0"), a USB ID as two
// hexadecimal numbers ("1ace:000d"), or a serial number ("{00000001}", braces optional,
// letter case ignored). A text of digits only is a position, so a serial number made of
// digits only is given with its braces.
#include <cstdint>
#include <optional>
#include <string>

#include "rvuvc.h"

namespace rvcap {

struct ReaderSpec {
    enum class Kind { kIndex, kUsbId, kSerial };
    Kind kind = Kind::kIndex;
    int index = 0;
    std::uint16_t vid = 0;
    std::uint16_t pid = 0;
    std::string serial;
};

// Nothing when TEXT is none of the three forms.
std::optional<ReaderSpec> ParseReaderSpec(const std::string &text);

// Enumerates the attached readers and returns the one SPEC names, or throws the
// matching "no reader ..." failure.
camera *FindReader(const ReaderSpec &spec);

}  // namespace rvcap

namespace rvcap {

// READER as typed: parsed, then found; a text of none of the forms is a usage failure.
camera *FindReader(const std::string &text);

// "Tessaly M3 Reader (1ace:000d, serial {00000001})", for the line a command prints
// before it works on a reader.
std::string DescribeReader(camera *cam);

}  // namespace rvcap
