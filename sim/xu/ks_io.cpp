// Kernel-streaming I/O on simulated extension-unit handles: the seam's DeviceIoControl,
// GetOverlappedResult and CancelIo, with the system's semantics for overlapped handles.
#include "rvsim_seam.h"
#include "xu/xu_device.h"

using rvsim::FindXuKernelObject;

extern "C" {

BOOL WINAPI rvsim_DeviceIoControl(HANDLE device, DWORD code, LPVOID in, DWORD in_size, LPVOID out,
                                  DWORD out_size, LPDWORD returned, LPOVERLAPPED overlapped)
{
    // The shared reference keeps the object and its device alive for this call, even if another
    // thread closes the handle meanwhile.
    const auto object = FindXuKernelObject(device);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    try {
        return object->device->Submit(device, object->node_id, code, in, in_size, out, out_size, returned, overlapped);
    } catch (const std::bad_alloc &) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
}

BOOL WINAPI rvsim_GetOverlappedResult(HANDLE device, LPOVERLAPPED overlapped, LPDWORD transferred, BOOL wait)
{
    if (!FindXuKernelObject(device)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!overlapped) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Internal holds the pending status from Submit until Complete stores the final one, so a
    // finished request skips the wait.
    if (static_cast<LONG>(overlapped->Internal) == rvsim::kStatusPending) {
        if (!wait) {
            SetLastError(ERROR_IO_INCOMPLETE);
            return FALSE;
        }
        // Complete signals the same choice, the request's event or else the handle itself; waiting
        // on the other one would miss it.
        WaitForSingleObject(overlapped->hEvent ? overlapped->hEvent : device, INFINITE);
    }
    // The count is stored for failed requests too; a cancelled one leaves 0 here and then fails
    // with ERROR_OPERATION_ABORTED.
    if (transferred)
        *transferred = static_cast<DWORD>(overlapped->InternalHigh);
    const DWORD error = rvsim::Win32FromNtStatus(static_cast<LONG>(overlapped->Internal));
    if (error != ERROR_SUCCESS) {
        SetLastError(error);
        return FALSE;
    }
    return TRUE;
}

BOOL WINAPI rvsim_CancelIo(HANDLE device)
{
    const auto object = FindXuKernelObject(device);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Cancel only marks the calling thread's requests, so TRUE says nothing about whether there
    // were any or whether they have completed.
    object->device->Cancel(device);
    return TRUE;
}

}  // extern "C"
