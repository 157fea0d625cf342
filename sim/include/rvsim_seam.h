#pragma once
/* The simulated machine's side of the device seam: the same calls as the system's, with
 * the same signatures, answered over the simulated readers. Only the simulator variant
 * of rvuvc.dll links against these. */
#include <windows.h>
#include <objbase.h>
#include <cfgmgr32.h>
#include <setupapi.h>

#ifdef __cplusplus
extern "C" {
#endif

HDEVINFO WINAPI rvsim_SetupDiGetClassDevsW(const GUID *class_guid, PCWSTR enumerator, HWND parent, DWORD flags);
BOOL WINAPI rvsim_SetupDiEnumDeviceInfo(HDEVINFO set, DWORD index, PSP_DEVINFO_DATA data);
BOOL WINAPI rvsim_SetupDiGetDeviceRegistryPropertyW(HDEVINFO set, PSP_DEVINFO_DATA data, DWORD property,
                                                    PDWORD type, PBYTE buffer, DWORD size, PDWORD required);
BOOL WINAPI rvsim_SetupDiEnumDeviceInterfaces(HDEVINFO set, PSP_DEVINFO_DATA data, const GUID *class_guid,
                                              DWORD index, PSP_DEVICE_INTERFACE_DATA iface);
BOOL WINAPI rvsim_SetupDiGetDeviceInterfaceDetailW(HDEVINFO set, PSP_DEVICE_INTERFACE_DATA iface,
                                                   PSP_DEVICE_INTERFACE_DETAIL_DATA_W detail, DWORD size,
                                                   PDWORD required, PSP_DEVINFO_DATA data);
BOOL WINAPI rvsim_SetupDiDestroyDeviceInfoList(HDEVINFO set);
CONFIGRET WINAPI rvsim_CM_Get_DevNode_Status(PULONG status, PULONG problem, DEVINST node, ULONG flags);
CONFIGRET WINAPI rvsim_CM_Get_Parent(PDEVINST parent, DEVINST node, ULONG flags);
CONFIGRET WINAPI rvsim_CM_Get_Device_IDW(DEVINST node, PWSTR buffer, ULONG length, ULONG flags);

HRESULT WINAPI rvsim_CoCreateInstance(REFCLSID clsid, LPUNKNOWN outer, DWORD context, REFIID iid, LPVOID *out);

BOOL WINAPI rvsim_DeviceIoControl(HANDLE device, DWORD code, LPVOID in, DWORD in_size, LPVOID out,
                                  DWORD out_size, LPDWORD returned, LPOVERLAPPED overlapped);
BOOL WINAPI rvsim_GetOverlappedResult(HANDLE device, LPOVERLAPPED overlapped, LPDWORD transferred, BOOL wait);
BOOL WINAPI rvsim_CancelIo(HANDLE device);

#ifdef __cplusplus
}
#endif
