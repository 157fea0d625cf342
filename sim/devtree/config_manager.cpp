// The configuration manager's CM_ calls over the simulated device nodes. A reader that is
// unplugged, or belongs to a machine configured away, is no longer a device instance.
#include <cstring>

#include "devtree/device_nodes.h"
#include "rvsim_seam.h"

using rvsim::DeviceState;
using rvsim::NodeKind;

namespace {

// What a working USB function reports: driver loaded and started, removable.
constexpr ULONG kStartedStatus = DN_DRIVER_LOADED | DN_STARTED | DN_DISABLEABLE | DN_REMOVABLE | DN_NT_ENUMERATOR |
                                 DN_NT_DRIVER;
constexpr ULONG kNotStartedStatus = DN_DRIVER_LOADED | DN_DISABLEABLE | DN_REMOVABLE | DN_NT_ENUMERATOR | DN_NT_DRIVER;
constexpr ULONG kDisabledStatus = DN_HAS_PROBLEM | DN_DISABLEABLE | DN_REMOVABLE | DN_NT_ENUMERATOR;

// The reader behind a present node, or the configuration manager's reason why not.
std::shared_ptr<rvsim::Reader> PresentReader(DEVINST node, NodeKind &kind, CONFIGRET &result)
{
    auto reader = rvsim::ReaderOfNode(node, kind);
    if (!reader) {
        result = CR_INVALID_DEVNODE;
        return nullptr;
    }
    if (!rvsim::IsPresent(reader) || (kind == NodeKind::Parent && !reader->Description().has_parent)) {
        result = CR_NO_SUCH_DEVINST;
        return nullptr;
    }
    return reader;
}

}  // namespace

extern "C" {

CONFIGRET WINAPI rvsim_CM_Get_DevNode_Status(PULONG status, PULONG problem, DEVINST node, ULONG flags)
{
    try {
        if (!status || !problem)
            return CR_INVALID_POINTER;
        *status = 0;
        *problem = 0;
        if (flags != 0)
            return CR_INVALID_FLAG;
        NodeKind kind{};
        CONFIGRET result = CR_SUCCESS;
        const auto reader = PresentReader(node, kind, result);
        if (!reader)
            return result;
        if (kind == NodeKind::Parent) {
            *status = kStartedStatus;
            return CR_SUCCESS;
        }
        switch (reader->Description().state) {
        case DeviceState::Started: *status = kStartedStatus; break;
        case DeviceState::Stopped: *status = kNotStartedStatus; break;
        case DeviceState::Disabled:
            *status = kDisabledStatus;
            *problem = CM_PROB_DISABLED;
            break;
        case DeviceState::Unknown: return CR_FAILURE;
        }
        return CR_SUCCESS;
    } catch (...) {
        return CR_OUT_OF_MEMORY;
    }
}

CONFIGRET WINAPI rvsim_CM_Get_Parent(PDEVINST parent, DEVINST node, ULONG flags)
{
    try {
        if (!parent)
            return CR_INVALID_POINTER;
        *parent = 0;
        if (flags != 0)
            return CR_INVALID_FLAG;
        NodeKind kind{};
        CONFIGRET result = CR_SUCCESS;
        const auto reader = PresentReader(node, kind, result);
        if (!reader)
            return result;
        // The hub above the USB device is beyond the simulated tree.
        if (kind == NodeKind::Parent || !reader->Description().has_parent)
            return CR_NO_SUCH_DEVNODE;
        *parent = rvsim::NodeOf(reader, NodeKind::Parent);
        return CR_SUCCESS;
    } catch (...) {
        return CR_OUT_OF_MEMORY;
    }
}

CONFIGRET WINAPI rvsim_CM_Get_Device_IDW(DEVINST node, PWSTR buffer, ULONG length, ULONG flags)
{
    try {
        if (!buffer)
            return CR_INVALID_POINTER;
        if (flags != 0)
            return CR_INVALID_FLAG;
        NodeKind kind{};
        CONFIGRET result = CR_SUCCESS;
        const auto reader = PresentReader(node, kind, result);
        if (!reader)
            return result;
        const rvsim::ReaderDescription &d = reader->Description();
        const std::wstring &id = kind == NodeKind::Parent ? d.parent_id : d.instance_id;
        // A hostile reader's ID comes without its terminator whenever its characters fit.
        const std::size_t chars = id.size() + (d.terminators ? 1 : 0);
        if (chars > length)
            return CR_BUFFER_SMALL;
        std::memcpy(buffer, id.c_str(), chars * sizeof(wchar_t));
        return CR_SUCCESS;
    } catch (...) {
        return CR_OUT_OF_MEMORY;
    }
}

}  // extern "C"
