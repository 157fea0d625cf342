#pragma once
// HRESULT helpers shared by every area.
#include <windows.h>

#include <cstdint>

namespace rv {

// An HRESULT raised as an exception: out-of-memory and COM failures inside the library.
struct HResultError {
    HRESULT hr;
    explicit HResultError(HRESULT code) : hr(code) {}
};

// Win32 code to HRESULT: 0 and negative values pass through, anything else becomes a
// FACILITY_WIN32 failure of its low 16 bits.
constexpr HRESULT HResultFromWin32(std::int32_t code)
{
    return code <= 0 ? static_cast<HRESULT>(code)
                     : static_cast<HRESULT>((static_cast<std::uint32_t>(code) & 0xFFFFu) | 0x80070000u);
}

}  // namespace rv
