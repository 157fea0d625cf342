#pragma once
// Flash memory read through the extension unit, and its hex dump.
#include <cstdio>
#include <vector>

#include "rvuvc.h"

namespace rvcap {

// LENGTH bytes from ADDRESS; throws the extension-unit failure.
std::vector<unsigned char> ReadFlash(camera *cam, int address, int length);

// Sixteen bytes a line, each line headed by its flash address (wrapping at 16 bits) and
// ended by the printable characters.
void PrintHexDump(std::FILE *out, int address, const std::vector<unsigned char> &bytes);

}  // namespace rvcap
