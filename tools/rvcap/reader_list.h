#pragma once
// The readers as the library enumerates them, one block each.
#include <cstdio>

namespace rvcap {

// Enumerates and prints every reader; returns how many there are.
int PrintReaderList(std::FILE *out);

}  // namespace rvcap
