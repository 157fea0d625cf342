#pragma once
// The extension unit of one simulated reader: what it answers, the requests it has
// received and those in flight. Kernel handles of node instances lead here.
#include <windows.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "machine/machine.h"
#include "platform/dshow_interfaces.h"
#include "xu/xu_unit.h"

namespace rvsim {

using XuBlock = std::array<std::uint8_t, 11>;

// One overlapped request that has not completed yet. The buffers belong to the caller;
// the device writes into them only when it completes the request.
struct XuInFlight {
    HANDLE handle = nullptr;
    DWORD issuer = 0;  // thread that issued it; CancelIo cancels only its own
    OVERLAPPED *overlapped = nullptr;
    std::uint8_t *out = nullptr;
    KSP_NODE property{};
    XuBlock sent{};
    bool cancelled = false;
    std::atomic<ULONGLONG> due{0};  // tick at which it completes; 0: not before it is cancelled
};

class XuDevice : public std::enable_shared_from_this<XuDevice> {
public:
    explicit XuDevice(const std::shared_ptr<Reader> &reader) : reader_(reader) {}

    // The device's side of DeviceIoControl on handle (a node instance of node node_id).
    BOOL Submit(HANDLE handle, ULONG node_id, DWORD code, const void *in, DWORD in_size, void *out,
                DWORD out_size, DWORD *returned, OVERLAPPED *overlapped);
    // Cancels the calling thread's requests on handle; they complete a little later.
    void Cancel(HANDLE handle);
    // Completes request if it is still in flight and due at now. Returns the next due tick
    // of that request (0: nothing left to do for it).
    ULONGLONG CompleteIfDue(const std::shared_ptr<XuInFlight> &request, ULONGLONG now);
    // Completes every request on handle (the handle goes away) or every cancelled one.
    void CompleteAllOn(HANDLE handle);
    void CompleteCancelled();

    std::vector<XuRequestRecord> Requests();
    void ClearRequests();
    int InFlight();

private:
    void Record(DWORD code, const void *in, DWORD in_size, const void *out, DWORD out_size, bool overlapped);
    // Carries out a validated request: 0 or a Win32 error; bytes written to out.
    DWORD Perform(const KSP_NODE &property, const XuBlock &sent, std::uint8_t *out, DWORD *bytes);
    void Complete(XuInFlight &request);  // under mutex_, request already removed
    void Schedule(const std::shared_ptr<XuInFlight> &request);

    std::weak_ptr<Reader> reader_;  // node instances keep the reader alive
    std::mutex mutex_;
    std::map<ULONG, XuBlock> answers_;  // last SET's answer, per selector
    std::vector<XuRequestRecord> log_;
    std::vector<std::shared_ptr<XuInFlight>> in_flight_;
};

// The unit of a reader; every node instance of it shares one.
std::shared_ptr<XuDevice> XuDeviceOf(const std::shared_ptr<Reader> &reader);

// Kernel handles of extension-unit node instances.
struct XuKernelObject {
    HANDLE handle = nullptr;  // a private event: a value no other object of the process has
    ULONG node_id = 0;
    std::shared_ptr<XuDevice> device;
};
std::shared_ptr<XuKernelObject> OpenXuKernelObject(const std::shared_ptr<Reader> &reader, ULONG node_id);
void CloseXuKernelObject(const std::shared_ptr<XuKernelObject> &object);
std::shared_ptr<XuKernelObject> FindXuKernelObject(HANDLE handle);

int XuCancelCompletionDelay();

// The status a completed request leaves in OVERLAPPED::Internal, as the system's I/O
// manager does: Win32 errors travel in the NTSTATUS facility reserved for them.
inline constexpr LONG kStatusPending = 0x00000103;
inline constexpr LONG kStatusCancelled = static_cast<LONG>(0xC0000120);
inline LONG NtStatusFromWin32(DWORD error)
{
    return error == 0 ? 0 : static_cast<LONG>(0xC0070000u | (error & 0xFFFFu));
}
inline DWORD Win32FromNtStatus(LONG status)
{
    if (status == 0)
        return ERROR_SUCCESS;
    if (status == kStatusCancelled)
        return ERROR_OPERATION_ABORTED;
    if ((static_cast<DWORD>(status) & 0xFFFF0000u) == 0xC0070000u)
        return static_cast<DWORD>(status) & 0xFFFFu;
    return ERROR_GEN_FAILURE;
}

}  // namespace rvsim
