// The device installer over the simulated readers. NOT BUILT YET: no device set opens.
#include "rvsim_seam.h"

extern "C" {

// Failure is INVALID_HANDLE_VALUE, not null, so a caller has to compare against that; the reason
// is in the thread's last error.
HDEVINFO WINAPI rvsim_SetupDiGetClassDevsW(const GUID *, PCWSTR, HWND, DWORD)
{
    SetLastError(ERROR_NOT_SUPPORTED);
    return INVALID_HANDLE_VALUE;
}
// Leaves the last error alone, so GetLastError still gives whatever an earlier call on this thread
// left there.
BOOL WINAPI rvsim_SetupDiEnumDeviceInfo(HDEVINFO, DWORD, PSP_DEVINFO_DATA) { return FALSE; }
BOOL WINAPI rvsim_SetupDiGetDeviceRegistryPropertyW(HDEVINFO, PSP_DEVINFO_DATA, DWORD, PDWORD, PBYTE, DWORD, PDWORD)
{
    return FALSE;
}
BOOL WINAPI rvsim_SetupDiEnumDeviceInterfaces(HDEVINFO, PSP_DEVINFO_DATA, const GUID *, DWORD, PSP_DEVICE_INTERFACE_DATA)
{
    return FALSE;
}
BOOL WINAPI rvsim_SetupDiGetDeviceInterfaceDetailW(HDEVINFO, PSP_DEVICE_INTERFACE_DATA, PSP_DEVICE_INTERFACE_DETAIL_DATA_W,
                                                   DWORD, PDWORD, PSP_DEVINFO_DATA)
{
    return FALSE;
}
BOOL WINAPI rvsim_SetupDiDestroyDeviceInfoList(HDEVINFO) { return FALSE; }
// The CM_ calls report through their return value, not the last error. The output pointers are not
// written, so their targets keep their old contents.
CONFIGRET WINAPI rvsim_CM_Get_DevNode_Status(PULONG, PULONG, DEVINST, ULONG) { return CR_FAILURE; }
CONFIGRET WINAPI rvsim_CM_Get_Parent(PDEVINST, DEVINST, ULONG) { return CR_FAILURE; }
CONFIGRET WINAPI rvsim_CM_Get_Device_IDW(DEVINST, PWSTR, ULONG, ULONG) { return CR_FAILURE; }

}  // extern "C"
