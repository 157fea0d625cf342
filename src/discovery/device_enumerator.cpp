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

namespace rv {

namespace {

constexpr DWORD kPropertyBytes = 520;
constexpr DWORD kInterfaceDetailBytes = 528;
constexpr ULONG kDeviceIdChars = 260;

using PropertyText = wchar_t[kPropertyBytes / sizeof(wchar_t)];

constexpr char kMakerName[] = "Ravenel, Inc.";

struct ModelName {
    int pid;
    const char *name;
};
constexpr ModelName kModelNames[] = {
    {0x000B, "Tessaly M1 Reader"},
    {0x000C, "Tessaly M2 Reader"},
    {0x000D, "Tessaly M3 Reader"},
    {0x000E, "Tessaly M4 Reader"},
};

const char *ModelNameOf(int pid)
{
    for (const ModelName &model : kModelNames) {
        if (model.pid == pid)
            return model.name;
    }
    return nullptr;
}

// The device information set of present capture interfaces.
class CaptureDeviceSet {
public:
    CaptureDeviceSet()
        : set_(os::SetupDiGetClassDevsW(&KSCATEGORY_CAPTURE, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE))
    {
    }
    ~CaptureDeviceSet() { Close(); }
    CaptureDeviceSet(const CaptureDeviceSet &) = delete;
    CaptureDeviceSet &operator=(const CaptureDeviceSet &) = delete;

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

bool ReadParentId(DEVINST node, DeviceId &parent)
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

// The path of the device's first capture interface, into the camera's field. A path too
// long for the field is refused rather than cut: a cut path could never find its
// DirectShow device, so the camera could never be opened, and two long paths that agree
// in their first 127 bytes would pass for one device in the registry.
bool ReadDevicePath(HDEVINFO set, SP_DEVINFO_DATA &device, camera &cam, CTraceScope &scope)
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
    if (!WideToUtf8Field(detail->DevicePath, cam.device_path)) {
        scope.Error("device path longer than the camera can hold; device skipped",
                    HResultFromWin32(ERROR_INSUFFICIENT_BUFFER));
        return false;
    }
    return true;
}

// The camera for one device of the set, or null when the device is to be skipped. The
// camera holds no reference yet: whatever is returned belongs to the unique pointer.
std::unique_ptr<camera> BuildCamera(HDEVINFO set, SP_DEVINFO_DATA &device, const camera_device_filter *filter,
                                    unsigned int filter_count, CTraceScope &scope)
{
    if (!IsStarted(device.DevInst))
        return nullptr;

    PropertyText text;
    if (!ReadTextProperty(set, device, SPDRP_HARDWAREID, text))
        return nullptr;
    const DeviceId own = ParseDeviceId(text);
    if (own.vid == -1 || own.pid == -1)
        return nullptr;
    if (!PassesFilter(filter, filter_count, own.vid, own.pid))
        return nullptr;

    std::unique_ptr<camera> cam;
    try {
        cam.reset(new camera());
    } catch (...) {
        return nullptr;  // no lock or no memory for this one; the others may still fit
    }
    cam->vid = static_cast<std::uint16_t>(own.vid);
    cam->pid = static_cast<std::uint16_t>(own.pid);
    cam->revision = static_cast<std::uint16_t>(own.revision);  // absent: -1, so 0xFFFF

    DeviceId parent;
    if (!ReadParentId(device.DevInst, parent))
        return nullptr;
    WideToUtf8Field(parent.serial, cam->serialnumber);

    if (!ReadDevicePath(set, device, *cam, scope))
        return nullptr;

    std::snprintf(cam->filename, sizeof cam->filename, "%04x&%04x&%04x&%s", cam->vid, cam->pid, cam->revision,
                  cam->serialnumber);

    if (!ReadTextProperty(set, device, SPDRP_FRIENDLYNAME, text) &&
        !ReadTextProperty(set, device, SPDRP_DEVICEDESC, text))
        text[0] = L'\0';
    WideToUtf8Field(text, cam->product_name);

    if (parent.vid == RVUVC_MAKER_VID) {
        std::snprintf(cam->manufacturer_name, sizeof cam->manufacturer_name, "%s", kMakerName);
        if (const char *model = ModelNameOf(parent.pid))
            std::snprintf(cam->product_name, sizeof cam->product_name, "%s", model);
    } else {
        if (!ReadTextProperty(set, device, SPDRP_MFG, text))
            text[0] = L'\0';
        WideToUtf8Field(text, cam->manufacturer_name);
    }
    return cam;
}

// One message line per registered camera, in registry order. The path is copied while
// the registry's lock is held: without a reference of its own, the camera may be released
// by another thread's merge as soon as the lock is left.
void TraceRegistered(CRvCameraMap &registry, CTraceScope &scope)
{
    for (int i = 0; i < registry.Count(); ++i) {
        char path[sizeof camera::device_path];
        {
            AutoLock lock(registry);
            const camera *cam = registry.GetByIndex(i);
            if (!cam)
                break;
            std::memcpy(path, cam->device_path, sizeof path);
        }
        scope.Message("%s", path);
    }
}

}  // namespace

void EnumerateDevices(const camera_device_filter *filter, unsigned int filter_count, CRvCameraMap &registry,
                      CTraceScope &scope)
{
    CaptureDeviceSet devices;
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
