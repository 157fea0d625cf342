// The node instance of a reader's extension unit: IKsControl and IKsObject over a kernel
// handle that the seam's DeviceIoControl, GetOverlappedResult and CancelIo answer for.
#include "xu/xu_node.h"

#include "dshow/com_object.h"
#include "platform/dshow_interfaces.h"
#include "xu/xu_device.h"

namespace rvsim {
namespace {

class ExtensionUnitNode final : public ComObject<IKsControl, IKsObject> {
public:
    ExtensionUnitNode(std::shared_ptr<Reader> reader, std::shared_ptr<XuKernelObject> object)
        : reader_(std::move(reader)), object_(std::move(object))
    {
        ++reader_->xu_nodes_alive;
    }
    ~ExtensionUnitNode() override
    {
        CloseXuKernelObject(object_);
        --reader_->xu_nodes_alive;
    }

    // The library sends its requests to the kernel handle; the proxy's own calls are not
    // part of this reader.
    HRESULT STDMETHODCALLTYPE KsProperty(PKSPROPERTY, ULONG, LPVOID, ULONG, ULONG *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE KsMethod(PKSMETHOD, ULONG, LPVOID, ULONG, ULONG *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE KsEvent(PKSEVENT, ULONG, LPVOID, ULONG, ULONG *) override { return E_NOTIMPL; }

    HANDLE STDMETHODCALLTYPE KsGetObjectHandle() override { return object_->handle; }

private:
    std::shared_ptr<Reader> reader_;  // the unit's reader lives as long as its node
    std::shared_ptr<XuKernelObject> object_;
};

}  // namespace

HRESULT CreateExtensionUnitNode(const std::shared_ptr<Reader> &reader, REFIID iid, void **out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (!reader || reader->Description().xu_node < 0)
        return E_FAIL;
    try {
        auto object = OpenXuKernelObject(reader, static_cast<ULONG>(reader->Description().xu_node));
        if (!object)
            return HRESULT_FROM_WIN32(GetLastError());
        auto *node = new ExtensionUnitNode(reader, std::move(object));
        node->AddRef();
        const HRESULT hr = node->QueryInterface(iid, out);
        node->Release();
        return hr;
    } catch (const std::bad_alloc &) {
        return E_OUTOFMEMORY;
    }
}

}  // namespace rvsim
