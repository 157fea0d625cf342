// Device enumeration: one camera for every present, started capture device that passes
// the caller's filter, collected in a fresh map and merged into the registry.
//
// Identity comes from two places: vid, pid and revision (and so the filter and the key
// text) from the device's own hardware ID; the serial, the maker test and the model name
// from the parent's instance ID, since the composite USB device is what carries them.
#include "discovery/device_enumerator.h"

#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>

#include "camera/camera.h"  // and with it the kernel-streaming categories
#include "common/hresult.h"
#include "common/utf.h"
#include "discovery/camera_map.h"
#include "discovery/device_id.h"
#include "platform/os.h"
#include "rvuvc_build_settings.h"
#include "trace/trace.h"
#include "trace/trace_texts.h"

namespace rv {

namespace {

constexpr DWORD kPropertyBytes = 520;
constexpr DWORD kInterfaceDetailBytes = 528;
constexpr ULONG kDeviceIdChars = 260;

using PropertyText = wchar_t[kPropertyBytes / sizeof(wchar_t)];

constexpr char kMakerName[] = "Ravenel, Inc.";

struct CModelName {
    int pid;
    const char *name;
};
constexpr CModelName kModelNames[] = {
    {0x000B, "Tessaly M1 Reader"},
    {0x000C, "Tessaly M2 Reader"},
    {0x000D, "Tessaly M3 Reader"},
    {0x000E, "Tessaly M4 Reader"},
};

const char *ModelNameOf(int pid)
{
    for (const CModelName &model : kModelNames) {
        if (model.pid == pid)
            return model.name;
    }
    return nullptr;
}

// The device information set of present capture interfaces.
class CCaptureDeviceSet {
public:
    CCaptureDeviceSet()
        : set_(os::SetupDiGetClassDevsW(&KSCATEGORY_CAPTURE, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE))
    {
    }
    ~CCaptureDeviceSet() { Close(); }
    CCaptureDeviceSet(const CCaptureDeviceSet &) = delete;
    CCaptureDeviceSet &operator=(const CCaptureDeviceSet &) = delete;

    bool IsOpen() const { return set_ != INVALID_HANDLE_VALUE; }
    HDEVINFO Get() const { return set_; }
    void Close()
    {
        if (IsOpen())
            os::SetupDiDestroyDeviceInfoList(set_);
        set_ = INVALID_HANDLE_VALUE;
    }

private:
    HDEVINFO set_;
};

// A text property in the 520-byte buffer; false when the device lacks it or it is longer.
bool ReadTextProperty(HDEVINFO set, SP_DEVINFO_DATA &device, DWORD property, PropertyText &text)
{
    std::memset(text, 0, sizeof text);
    if (!os::SetupDiGetDeviceRegistryPropertyW(set, &device, property, nullptr, reinterpret_cast<PBYTE>(text),
                                               kPropertyBytes, nullptr))
        return false;
    // A value that fills the buffer exactly may come without its terminator.
    text[std::size(text) - 1] = L'\0';
    return true;
}

bool PassesFilter(const camera_device_filter *filter, unsigned int filter_count, int vid, int pid)
{
    if (!filter)
        return true;
    for (unsigned int i = 0; i < filter_count; ++i) {
        if (filter[i].pid == pid && filter[i].vid == vid)
            return true;
    }
    return false;
}

bool IsStarted(DEVINST node)
{
    ULONG status = 0;
    ULONG problem = 0;
    return os::CM_Get_DevNode_Status(&status, &problem, node, 0) == CR_SUCCESS && problem != CM_PROB_DISABLED &&
           (status & DN_STARTED) != 0;
}

bool ReadParentId(DEVINST node, CDeviceId &parent)
{
    DEVINST parent_node = 0;
    if (os::CM_Get_Parent(&parent_node, node, 0) != CR_SUCCESS)
        return false;
    wchar_t parent_id[kDeviceIdChars] = {};
    if (os::CM_Get_Device_IDW(parent_node, parent_id, kDeviceIdChars, 0) != CR_SUCCESS)
        return false;
    parent_id[kDeviceIdChars - 1] = L'\0';
    parent = ParseDeviceId(parent_id);
    return parent.vid != -1 && parent.pid != -1;
}

// The path of the device's first capture interface, into the identity's field. A path too
// long for the field is refused rather than cut: a cut path could never find its
// DirectShow device, so the camera could never be opened, and two long paths that agree
// in their first 127 bytes would pass for one device in the registry.
bool ReadDevicePath(HDEVINFO set, SP_DEVINFO_DATA &device, CCameraIdentity &identity, CTraceScope &scope)
{
    SP_DEVICE_INTERFACE_DATA iface{};
    iface.cbSize = sizeof iface;
    if (!os::SetupDiEnumDeviceInterfaces(set, &device, &KSCATEGORY_CAPTURE, 0, &iface))
        return false;
    alignas(SP_DEVICE_INTERFACE_DETAIL_DATA_W) BYTE buffer[kInterfaceDetailBytes] = {};
    auto *detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W *>(buffer);
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
    if (!os::SetupDiGetDeviceInterfaceDetailW(set, &iface, detail, kInterfaceDetailBytes, nullptr, nullptr))
        return false;
    buffer[kInterfaceDetailBytes - 1] = 0;
    buffer[kInterfaceDetailBytes - 2] = 0;
    if (!WideToUtf8Field(detail->DevicePath, identity.device_path)) {
        scope.Error(rv::trace_text::device::kPathTooLong,
                    HResultFromWin32(ERROR_INSUFFICIENT_BUFFER));
        return false;
    }
    return true;
}

// The identity of one device of the set; false when the device is to be skipped.
bool ReadIdentity(HDEVINFO set, SP_DEVINFO_DATA &device, const camera_device_filter *filter,
                  unsigned int filter_count, CCameraIdentity &identity, CTraceScope &scope)
{
    if (!IsStarted(device.DevInst))
        return false;

    PropertyText text;
    if (!ReadTextProperty(set, device, SPDRP_HARDWAREID, text))
        return false;
    const CDeviceId own = ParseDeviceId(text);
    if (own.vid == -1 || own.pid == -1)
        return false;
    if (!PassesFilter(filter, filter_count, own.vid, own.pid))
        return false;
    identity.vid = static_cast<std::uint16_t>(own.vid);
    identity.pid = static_cast<std::uint16_t>(own.pid);
    identity.revision = static_cast<std::uint16_t>(own.revision);  // absent: -1, so 0xFFFF

    CDeviceId parent;
    if (!ReadParentId(device.DevInst, parent))
        return false;
    WideToUtf8Field(parent.serial, identity.serialnumber);

    if (!ReadDevicePath(set, device, identity, scope))
        return false;

    std::snprintf(identity.filename, sizeof identity.filename, "%04x&%04x&%04x&%s", identity.vid, identity.pid,
                  identity.revision, identity.serialnumber);

    if (!ReadTextProperty(set, device, SPDRP_FRIENDLYNAME, text) &&
        !ReadTextProperty(set, device, SPDRP_DEVICEDESC, text))
        text[0] = L'\0';
    WideToUtf8Field(text, identity.product_name);

    if (parent.vid == RVUVC_MAKER_VID) {
        std::snprintf(identity.manufacturer_name, sizeof identity.manufacturer_name, "%s", kMakerName);
        if (const char *model = ModelNameOf(parent.pid))
            std::snprintf(identity.product_name, sizeof identity.product_name, "%s", model);
    } else {
        if (!ReadTextProperty(set, device, SPDRP_MFG, text))
            text[0] = L'\0';
        WideToUtf8Field(text, identity.manufacturer_name);
    }
    return true;
}

// The camera for one device of the set, or null when the device is to be skipped. The
// camera holds no reference yet: whatever is returned belongs to the unique pointer.
std::unique_ptr<camera> BuildCamera(HDEVINFO set, SP_DEVINFO_DATA &device, const camera_device_filter *filter,
                                    unsigned int filter_count, CTraceScope &scope)
{
    CCameraIdentity identity;
    if (!ReadIdentity(set, device, filter, filter_count, identity, scope))
        return nullptr;
    try {
        return std::unique_ptr<camera>(new camera(identity));
    } catch (...) {
        return nullptr;  // no lock or no memory for this one; the others may still fit
    }
}

// One message line per registered camera, in registry order. The path is copied while
// the registry's lock is held: without a reference of its own, the camera may be released
// by another thread's merge as soon as the lock is left.
void TraceRegistered(CRvCameraMap &registry, CTraceScope &scope)
{
    char path[sizeof CCameraIdentity::device_path];
    for (int i = 0; registry.DevicePathAt(i, path); ++i)
        scope.Message(rv::trace_text::device::kRegisteredPath, path);
}

}  // namespace

void EnumerateDevices(const camera_device_filter *filter, unsigned int filter_count, CRvCameraMap &registry,
                      CTraceScope &scope)
{
    CCaptureDeviceSet devices;
    CRvCameraMap fresh;
    if (!devices.IsOpen())
        return;  // nothing found, nothing merged: the registry stays as it was

    for (DWORD index = 0;; ++index) {
        SP_DEVINFO_DATA device{};
        device.cbSize = sizeof device;
        if (!os::SetupDiEnumDeviceInfo(devices.Get(), index, &device))
            break;
        std::unique_ptr<camera> cam = BuildCamera(devices.Get(), device, filter, filter_count, scope);
        // A duplicate path stays with the unique pointer and is destroyed; an added camera
        // is owned by the fresh map's reference from here on.
        if (cam && fresh.Add(cam.get()) > 0)
            cam.release();
    }
    devices.Close();

    registry.Merge(fresh);
    TraceRegistered(registry, scope);
}

}  // namespace rv
