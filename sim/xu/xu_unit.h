#pragma once
// What tests and tools may see of a simulated reader's extension unit beyond the control
// API: every property request it received, byte for byte, and the requests still in
// flight, and how a cancelled request completes.
#include <windows.h>

#include <array>
#include <cstdint>
#include <vector>

#include "machine/machine.h"

namespace rvsim {

// One DeviceIoControl on the unit's kernel handle, as the caller handed it over.
struct XuRequestRecord {
    DWORD code = 0;        // the I/O control code
    DWORD in_size = 0;     // bytes of the input buffer (the KSP_NODE)
    DWORD out_size = 0;    // bytes of the output buffer (the control block)
    bool overlapped = false;
    bool has_property = false;  // the input held a whole KSP_NODE; the five fields below
    GUID set{};
    ULONG id = 0;
    ULONG flags = 0;
    ULONG node_id = 0;
    ULONG reserved = 0;
    std::array<std::uint8_t, 11> block{};  // the output buffer's first 11 bytes at the call
};

// Requests the reader's unit received, oldest first, and forgetting them.
std::vector<XuRequestRecord> XuRequestsOf(const Reader &reader);
void ClearXuRequests(const Reader &reader);

// Requests received and not completed yet: pending, hanging, or cancelled and not yet
// completed by the device.
int XuRequestsInFlight(const Reader &reader);

// How long after CancelIo a cancelled request completes (a real stack completes it a
// little later, on its own thread). Negative: only CompleteCancelledXuRequests completes
// it, as a device that ignores cancellation would. Default 5 ms.
void SetXuCancelCompletionDelay(int milliseconds);
// Completes every cancelled request still in flight, on the calling thread.
void CompleteCancelledXuRequests();

}  // namespace rvsim
