#pragma once
// HRESULT helpers shared by every area.
#include <windows.h>

#include <cstdint>

#include "rvuvc_build_settings.h"

namespace rv {

// An HRESULT raised as an exception: out-of-memory and COM failures inside the library.
struct CHResultError {
    HRESULT hr;
    explicit CHResultError(HRESULT code) : hr(code) {}
};

// Win32 code to HRESULT: 0 and negative values pass through, anything else becomes a
// FACILITY_WIN32 failure of its low 16 bits.
constexpr HRESULT HResultFromWin32(std::int32_t code)
{
    return code <= 0 ? static_cast<HRESULT>(code)
                     : static_cast<HRESULT>((static_cast<std::uint32_t>(code) & 0xFFFFu) | 0x80070000u);
}

// A failure of the library's own facility, so no system call's code can pass for it.
constexpr HRESULT LibraryFailure(std::uint32_t code)
{
    return static_cast<HRESULT>(0x80000000u | ((static_cast<std::uint32_t>(RVUVC_MAKER_VID) & 0x1FFFu) << 16) |
                                (code & 0xFFFFu));
}

// What the camera's operations report beyond the system's own codes. The exports alone
// turn these into the values hosts see (src/api/public_result.h).
//
// Open: the camera was open already (a success).
constexpr HRESULT kAlreadyOpen = S_FALSE;
// Open: another process or handle has the reader, or a close of this camera still does.
constexpr HRESULT kReaderInUse = LibraryFailure(0x0003);
// GetImage: no frame arrived within the caller's time-out.
constexpr HRESULT kNoFrameYet = HResultFromWin32(ERROR_TIMEOUT);
// An extension-unit request refused (the camera is not open, the reader is lost, bad
// arguments, the worker stopping) or a reply too short to hold an answer. A transfer the
// system failed reports the system's code instead (its own time-out included).
constexpr HRESULT kXuRequestFailed = LibraryFailure(0x0004);
// The extension unit's worker failed on its own, whatever the device did: no result
// within its wait, no worker running, no memory for the request. Codes of their own, so
// that a transfer's time-out (the system's WAIT_TIMEOUT) is never taken for the worker's.
constexpr HRESULT kXuNoResultInTime = LibraryFailure(0x0005);
constexpr HRESULT kXuNoWorker = LibraryFailure(0x0006);
constexpr HRESULT kXuWorkerOutOfMemory = LibraryFailure(0x0007);

// GetImage: the graph reported the device lost while the caller waited.
constexpr HRESULT kDeviceLost = HResultFromWin32(ERROR_DEVICE_NOT_CONNECTED);

}  // namespace rv
