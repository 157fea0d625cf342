#pragma once
// The pictures a simulated reader sends, YUY2 with lines padded to four bytes: a
// synthetic fingerprint in the Y plane while a finger is on the sensor, an even grey
// field otherwise; chroma is neutral. Each frame carries its sequence number.
#include <windows.h>

#include <cstdint>
#include <vector>

namespace rvsim {

inline constexpr BYTE kGreyLevel = 0x80;

// One frame of `size` bytes (the format's image size) for width x |height| pixels.
std::vector<BYTE> RenderFrame(int width, int height, LONG size, bool finger);

// Bytes 0-3 and the last four bytes: the sequence number, little-endian.
void StampSequence(BYTE *frame, LONG size, std::uint32_t sequence);

// The number StampSequence wrote at the start of a frame.
std::uint32_t SequenceOf(const BYTE *frame);

}  // namespace rvsim
