// Kernel-streaming I/O on simulated extension-unit handles. NOT BUILT YET: no handle is
// known.
#include "rvsim_seam.h"

extern "C" {

BOOL WINAPI rvsim_DeviceIoControl(HANDLE, DWORD, LPVOID, DWORD, LPVOID, DWORD, LPDWORD, LPOVERLAPPED)
{
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
}
BOOL WINAPI rvsim_GetOverlappedResult(HANDLE, LPOVERLAPPED, LPDWORD, BOOL)
{
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
}
BOOL WINAPI rvsim_CancelIo(HANDLE)
{
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
}

}  // extern "C"
