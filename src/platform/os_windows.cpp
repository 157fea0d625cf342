// The product's seam: straight to the operating system.
#include "platform/os.h"

#include <objbase.h>

namespace rv::os {

HDEVINFO SetupDiGetClassDevsW(const GUID *class_guid, PCWSTR enumerator, HWND parent, DWORD flags)
{
    return ::SetupDiGetClassDevsW(class_guid, enumerator, parent, flags);
}
BOOL SetupDiEnumDeviceInfo(HDEVINFO set, DWORD index, PSP_DEVINFO_DATA data)
{
    return ::SetupDiEnumDeviceInfo(set, index, data);
}
BOOL SetupDiGetDeviceRegistryPropertyW(HDEVINFO set, PSP_DEVINFO_DATA data, DWORD property,
                                       PDWORD type, PBYTE buffer, DWORD size, PDWORD required)
{
    return ::SetupDiGetDeviceRegistryPropertyW(set, data, property, type, buffer, size, required);
}
BOOL SetupDiEnumDeviceInterfaces(HDEVINFO set, PSP_DEVINFO_DATA data, const GUID *class_guid,
                                 DWORD index, PSP_DEVICE_INTERFACE_DATA iface)
{
    return ::SetupDiEnumDeviceInterfaces(set, data, class_guid, index, iface);
}
BOOL SetupDiGetDeviceInterfaceDetailW(HDEVINFO set, PSP_DEVICE_INTERFACE_DATA iface,
                                      PSP_DEVICE_INTERFACE_DETAIL_DATA_W detail, DWORD size,
                                      PDWORD required, PSP_DEVINFO_DATA data)
{
    return ::SetupDiGetDeviceInterfaceDetailW(set, iface, detail, size, required, data);
}
BOOL SetupDiDestroyDeviceInfoList(HDEVINFO set) { return ::SetupDiDestroyDeviceInfoList(set); }
CONFIGRET CM_Get_DevNode_Status(PULONG status, PULONG problem, DEVINST node, ULONG flags)
{
    return ::CM_Get_DevNode_Status(status, problem, node, flags);
}
CONFIGRET CM_Get_Parent(PDEVINST parent, DEVINST node, ULONG flags)
{
    return ::CM_Get_Parent(parent, node, flags);
}
CONFIGRET CM_Get_Device_IDW(DEVINST node, PWSTR buffer, ULONG length, ULONG flags)
{
    return ::CM_Get_Device_IDW(node, buffer, length, flags);
}
HRESULT CoCreateInstance(REFCLSID clsid, LPUNKNOWN outer, DWORD context, REFIID iid, LPVOID *out)
{
    return ::CoCreateInstance(clsid, outer, context, iid, out);
}
BOOL DeviceIoControl(HANDLE device, DWORD code, LPVOID in, DWORD in_size, LPVOID out,
                     DWORD out_size, LPDWORD returned, LPOVERLAPPED overlapped)
{
    return ::DeviceIoControl(device, code, in, in_size, out, out_size, returned, overlapped);
}
BOOL GetOverlappedResult(HANDLE device, LPOVERLAPPED overlapped, LPDWORD transferred, BOOL wait)
{
    return ::GetOverlappedResult(device, overlapped, transferred, wait);
}
BOOL CancelIo(HANDLE device) { return ::CancelIo(device); }

}  // namespace rv::os
