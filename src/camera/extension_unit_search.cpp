/*
 * Walks the capture devices' monikers, compares each one's path with the asked one, and binds a
 * match to a filter whose topology is searched for a device-specific node. An instance of that
 * node is then asked for IKsControl, which goes to the caller together with the node's index. A
 * device that fails at some step is skipped and the walk goes on, while a failure to create the
 * enumerators ends the search with its own code.
 */
#include "camera/extension_unit_search.h"

#include <cwchar>

#include "camera/create_inproc.h"
#include "common/utf.h"
#include "trace/trace.h"
#include "trace/trace_texts.h"

namespace rv {
namespace {

// Display names of device monikers start with "@device:pnp:"; the rest is the path.
constexpr std::size_t kDisplayNamePrefix = 12;

// The device path in a moniker's display name, as UTF-8; false when the name is shorter
// than its prefix or the path does not fit.
bool PathOfDisplayName(IMoniker *moniker, char (&path)[128])
{
    LPOLESTR name = nullptr;
    if (FAILED(moniker->GetDisplayName(nullptr, nullptr, &name)) || !name)
        return false;
    // The length is tested before the offset is added, as a shorter name would put the pointer
    // past its end. The path is copied out before the name is freed.
    const bool fits = std::wcslen(name) >= kDisplayNamePrefix && WideToUtf8Field(name + kDisplayNamePrefix, path);
    CoTaskMemFree(name);
    return fits;
}

HRESULT FindExtensionNode(IKsTopologyInfo *topology, ULONG *node_index)
{
    DWORD count = 0;
    const HRESULT hr = topology->get_NumNodes(&count);
    if (hr != S_OK)
        return hr;
    for (DWORD node = 0; node < count; ++node) {
        GUID type;
        if (SUCCEEDED(topology->get_NodeType(node, &type)) && IsEqualGUID(type, guids::kKsNodeTypeDevSpecific)) {
            *node_index = node;
            return S_OK;
        }
    }
    return S_FALSE;
}

}  // namespace

HRESULT FindExtensionUnit(const char *device_path, CTraceScope &scope, CComPtr<IKsControl> *found, ULONG *found_node)
{
    CComPtr<ICreateDevEnum> devices;
    HRESULT hr = CreateInproc(CLSID_SystemDeviceEnum, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum, devices);
    if (FAILED(hr) || !devices)
        return FAILED(hr) ? hr : E_POINTER;
    CComPtr<IEnumMoniker> monikers;
    hr = devices->CreateClassEnumerator(KSCATEGORY_CAPTURE, monikers.Put(), 0);
    // An empty category gives S_FALSE and no enumerator, a success code that is turned into a
    // failure here so that the caller never sees success without a control.
    if (FAILED(hr) || !monikers)
        return FAILED(hr) ? hr : VFW_E_NOT_FOUND;
    CComPtr<IMoniker> moniker;
    while (monikers->Next(1, moniker.Put(), nullptr) == S_OK && moniker) {
        char path[128];
        // A name that cannot be read, or whose path overflows the 128 bytes, counts as no match.
        if (!PathOfDisplayName(moniker.Get(), path) || !EqualsIgnoringAsciiCase(path, device_path))
            continue;
        CComPtr<IBaseFilter> filter;
        CComPtr<IKsTopologyInfo> topology;
        if (FAILED(moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, filter.PutVoid())) || !filter ||
            FAILED(filter.As(topology)) || !topology)
            continue;
        ULONG node = 0;
        CComPtr<IKsControl> control;
        if (SUCCEEDED(FindExtensionNode(topology.Get(), &node))) {
            // The instance is needed only to reach the control, which holds a reference of its
            // own. The query's result is not kept: a null control tells of its failure below.
            CComPtr<IUnknown> instance;
            if (SUCCEEDED(topology->CreateNodeInstance(node, IID_IUnknown, instance.PutVoid())) && instance)
                instance->QueryInterface(IID_IKsControl, control.PutVoid());
        }
        if (control) {
            *found = std::move(control);
            *found_node = node;
            scope.Message(rv::trace_text::open::kCameraFound, path);
            return S_OK;
        }
    }
    // Also the answer when a device of this path was there but gave no control.
    return VFW_E_NOT_FOUND;
}

}  // namespace rv
