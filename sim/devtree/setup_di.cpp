// The device installer's SetupDi calls over the simulated readers. Every reader offers one
// interface of the capture category; sets, members and interfaces are checked as the
// system checks them (size fields, handles, buffer sizes), so a caller that gets them
// wrong fails here as it would on a real machine.
#include <windows.h>
#include <ks.h>
#include <ksmedia.h>

#include <cstring>
#include <new>

#include "devtree/device_info_set.h"
#include "devtree/device_nodes.h"
#include "rvsim_seam.h"

using rvsim::DeviceInfoMember;
using rvsim::DeviceInfoSet;
using rvsim::Machine;

namespace {

// Setup class of the readers' capture function: "Image" devices.
constexpr GUID kImageClass = {0x6bdd1fc6, 0x810f, 0x11d0, {0xbe, 0xc7, 0x08, 0x00, 0x2b, 0xe2, 0x09, 0x2f}};

BOOL Fail(DWORD code)
{
    SetLastError(code);
    return FALSE;
}

bool IsCaptureCategory(const GUID *guid) { return guid && IsEqualGUID(*guid, KSCATEGORY_CAPTURE); }

void FillDeviceInfo(const DeviceInfoMember &member, SP_DEVINFO_DATA &data)
{
    data.ClassGuid = kImageClass;
    data.DevInst = member.node;
    data.Reserved = 0;
}

// The member a caller's SP_DEVINFO_DATA stands for, with its size field checked.
const DeviceInfoMember *MemberOfData(const DeviceInfoSet &set, const SP_DEVINFO_DATA *data, DWORD &error)
{
    if (!data || data->cbSize != sizeof(SP_DEVINFO_DATA)) {
        error = ERROR_INVALID_USER_BUFFER;
        return nullptr;
    }
    const DeviceInfoMember *member = set.MemberOf(data->DevInst);
    if (!member)
        error = ERROR_INVALID_PARAMETER;
    return member;
}

// Interface data carries the member's 1-based index in its reserved field.
const DeviceInfoMember *MemberOfInterface(const DeviceInfoSet &set, const SP_DEVICE_INTERFACE_DATA *iface,
                                          DWORD &error)
{
    if (!iface || iface->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA)) {
        error = ERROR_INVALID_USER_BUFFER;
        return nullptr;
    }
    if (!IsEqualGUID(iface->InterfaceClassGuid, KSCATEGORY_CAPTURE) || iface->Reserved == 0 ||
        iface->Reserved > set.members.size()) {
        error = ERROR_INVALID_PARAMETER;
        return nullptr;
    }
    return &set.members[iface->Reserved - 1];
}

// Copies a property value of `bytes` bytes, or tells the size needed.
BOOL CopyProperty(const void *value, DWORD bytes, DWORD type, PDWORD type_out, PBYTE buffer, DWORD size,
                  PDWORD required)
{
    if (type_out)
        *type_out = type;
    if (required)
        *required = bytes;
    if (!buffer && size != 0)
        return Fail(ERROR_INVALID_USER_BUFFER);
    if (size < bytes)
        return Fail(ERROR_INSUFFICIENT_BUFFER);
    std::memcpy(buffer, value, bytes);
    return TRUE;
}

BOOL ReadProperty(const rvsim::ReaderDescription &d, DWORD property, PDWORD type, PBYTE buffer, DWORD size,
                  PDWORD required)
{
    const std::optional<std::wstring> *text = nullptr;
    switch (property) {
    case SPDRP_HARDWAREID: {
        // A multi-string: each string ends in NUL and one more NUL ends the list (a hostile
        // reader leaves out both).
        std::wstring multi = d.hardware_id;
        if (d.terminators)
            multi.append(2, L'\0');
        const DWORD bytes = static_cast<DWORD>(multi.size() * sizeof(wchar_t));
        return CopyProperty(multi.data(), bytes, REG_MULTI_SZ, type, buffer, size, required);
    }
    case SPDRP_FRIENDLYNAME: text = &d.friendly_name; break;
    case SPDRP_DEVICEDESC: text = &d.device_desc; break;
    case SPDRP_MFG: text = &d.manufacturer; break;
    default: break;
    }
    // A property the device does not have is "invalid data" to the device installer.
    if (!text || !text->has_value())
        return Fail(ERROR_INVALID_DATA);
    const std::wstring &value = **text;
    const DWORD bytes = static_cast<DWORD>((value.size() + (d.terminators ? 1 : 0)) * sizeof(wchar_t));
    return CopyProperty(value.c_str(), bytes, REG_SZ, type, buffer, size, required);
}

}  // namespace

extern "C" {

HDEVINFO WINAPI rvsim_SetupDiGetClassDevsW(const GUID *class_guid, PCWSTR enumerator, HWND, DWORD flags)
{
    try {
        Machine &machine = Machine::Instance();
        if (machine.DeviceSetUnavailable()) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return INVALID_HANDLE_VALUE;
        }
        if (!class_guid && !(flags & DIGCF_ALLCLASSES)) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return INVALID_HANDLE_VALUE;
        }
        // Only capture devices exist here, all of them on the USB bus; a set asked for by
        // setup class (not by interface) finds them in the image class.
        const bool wanted =
            (flags & DIGCF_ALLCLASSES) ||
            ((flags & DIGCF_DEVICEINTERFACE) ? IsCaptureCategory(class_guid) : IsEqualGUID(*class_guid, kImageClass));
        const bool on_usb = !enumerator || _wcsicmp(enumerator, L"USB") == 0;

        auto set = std::make_unique<DeviceInfoSet>();
        if (wanted && on_usb) {
            std::vector<std::shared_ptr<rvsim::Reader>> readers;
            if (flags & DIGCF_PRESENT) {
                readers = machine.PluggedReaders();
            } else {
                for (int i = 0; i < machine.ReaderCount(); ++i) {
                    if (auto reader = machine.ReaderAt(i))
                        readers.push_back(std::move(reader));
                }
            }
            for (auto &reader : readers) {
                const DEVINST node = rvsim::NodeOf(reader, rvsim::NodeKind::Device);
                set->members.push_back(DeviceInfoMember{std::move(reader), node});
            }
        }
        return rvsim::OpenDeviceInfoSet(std::move(set));
    } catch (...) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return INVALID_HANDLE_VALUE;
    }
}

BOOL WINAPI rvsim_SetupDiEnumDeviceInfo(HDEVINFO handle, DWORD index, PSP_DEVINFO_DATA data)
{
    const auto set = rvsim::FindDeviceInfoSet(handle);
    if (!set)
        return Fail(ERROR_INVALID_HANDLE);
    if (!data || data->cbSize != sizeof(SP_DEVINFO_DATA))
        return Fail(ERROR_INVALID_USER_BUFFER);
    if (index >= set->members.size())
        return Fail(ERROR_NO_MORE_ITEMS);
    FillDeviceInfo(set->members[index], *data);
    return TRUE;
}

BOOL WINAPI rvsim_SetupDiGetDeviceRegistryPropertyW(HDEVINFO handle, PSP_DEVINFO_DATA data, DWORD property,
                                                    PDWORD type, PBYTE buffer, DWORD size, PDWORD required)
{
    try {
        const auto set = rvsim::FindDeviceInfoSet(handle);
        if (!set)
            return Fail(ERROR_INVALID_HANDLE);
        DWORD error = 0;
        const DeviceInfoMember *member = MemberOfData(*set, data, error);
        if (!member)
            return Fail(error);
        // Properties live in the registry: a device unplugged after the set was taken
        // still answers them.
        return ReadProperty(member->reader->Description(), property, type, buffer, size, required);
    } catch (const std::bad_alloc &) {
        return Fail(ERROR_NOT_ENOUGH_MEMORY);
    }
}

BOOL WINAPI rvsim_SetupDiEnumDeviceInterfaces(HDEVINFO handle, PSP_DEVINFO_DATA data, const GUID *class_guid,
                                              DWORD index, PSP_DEVICE_INTERFACE_DATA iface)
{
    const auto set = rvsim::FindDeviceInfoSet(handle);
    if (!set)
        return Fail(ERROR_INVALID_HANDLE);
    if (!class_guid)
        return Fail(ERROR_INVALID_PARAMETER);
    if (!iface || iface->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA))
        return Fail(ERROR_INVALID_USER_BUFFER);

    // Each reader has exactly one capture interface, so interface i of the whole set is
    // member i's, and a single device has only interface 0.
    std::size_t position = index;
    if (data) {
        DWORD error = 0;
        const DeviceInfoMember *member = MemberOfData(*set, data, error);
        if (!member)
            return Fail(error);
        if (index != 0)
            return Fail(ERROR_NO_MORE_ITEMS);
        position = static_cast<std::size_t>(member - set->members.data());
    }
    if (!IsCaptureCategory(class_guid) || position >= set->members.size())
        return Fail(ERROR_NO_MORE_ITEMS);
    iface->InterfaceClassGuid = KSCATEGORY_CAPTURE;
    iface->Flags = rvsim::IsPresent(set->members[position].reader) ? SPINT_ACTIVE : 0;
    iface->Reserved = position + 1;
    return TRUE;
}

BOOL WINAPI rvsim_SetupDiGetDeviceInterfaceDetailW(HDEVINFO handle, PSP_DEVICE_INTERFACE_DATA iface,
                                                   PSP_DEVICE_INTERFACE_DETAIL_DATA_W detail, DWORD size,
                                                   PDWORD required, PSP_DEVINFO_DATA data)
{
    const auto set = rvsim::FindDeviceInfoSet(handle);
    if (!set)
        return Fail(ERROR_INVALID_HANDLE);
    DWORD error = 0;
    const DeviceInfoMember *member = MemberOfInterface(*set, iface, error);
    if (!member)
        return Fail(error);
    const rvsim::ReaderDescription &d = member->reader->Description();
    if (!d.has_interface)
        return Fail(ERROR_NO_SUCH_DEVICE_INTERFACE);

    const std::size_t path_bytes = (d.path.size() + (d.terminators ? 1 : 0)) * sizeof(wchar_t);
    const DWORD needed = static_cast<DWORD>(offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_W, DevicePath) + path_bytes);
    if (required)
        *required = needed;
    if (detail) {
        if (detail->cbSize != sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W))
            return Fail(ERROR_INVALID_USER_BUFFER);
    } else if (size != 0) {
        return Fail(ERROR_INVALID_USER_BUFFER);
    }
    if (data && data->cbSize != sizeof(SP_DEVINFO_DATA))
        return Fail(ERROR_INVALID_USER_BUFFER);
    if (size < needed)
        return Fail(ERROR_INSUFFICIENT_BUFFER);
    std::memcpy(detail->DevicePath, d.path.c_str(), path_bytes);
    if (data)
        FillDeviceInfo(*member, *data);
    return TRUE;
}

BOOL WINAPI rvsim_SetupDiDestroyDeviceInfoList(HDEVINFO handle)
{
    if (!rvsim::CloseDeviceInfoSet(handle))
        return Fail(ERROR_INVALID_HANDLE);
    return TRUE;
}

}  // extern "C"
