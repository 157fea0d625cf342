#pragma once
// CRC-32 (the polynomial of zip and PNG), so a flash excerpt in a support ticket can be
// compared with the maker's image by a number anyone's tools compute.
#include <cstddef>
#include <cstdint>

namespace rvcap {

std::uint32_t Crc32(const unsigned char *bytes, std::size_t length);

}  // namespace rvcap
