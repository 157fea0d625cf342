/*
 * Presents the simulated readers as DirectShow video devices. CreateClassEnumerator takes a list
 * of the plugged readers and gives it to an enumerator, for which IssueMoniker makes a moniker per
 * reader; the moniker then leads to a property bag for the device's names or to a capture filter
 * for its stream. Moniker, bag and filter are all made from the same shared Reader, so a moniker
 * stays usable as an object after its reader is unplugged, and only binding to the filter checks
 * for that.
 */
#include "dshow/device_enum.h"

#include <algorithm>
#include <cwchar>
#include <cwctype>
#include <memory>
#include <string>
#include <vector>

#include "dshow/capture_filter.h"
#include "dshow/list_enumerator.h"
#include "machine/machine.h"
#include "platform/dshow_interfaces.h"

namespace rvsim {
namespace {

constexpr wchar_t kDisplayPrefix[] = L"@device:pnp:";

class PropertyBag : public ComObject<IPropertyBag> {
public:
    explicit PropertyBag(std::shared_ptr<Reader> reader) : reader_(std::move(reader)) {}

    // Names are matched with case, and the result is a BSTR whatever type the caller put in the
    // VARIANT. A reader without a friendly name reports "USB Camera". An unknown name gives
    // E_INVALIDARG, unlike a known value the reader lacks.
    HRESULT STDMETHODCALLTYPE Read(LPCOLESTR name, VARIANT *value, IErrorLog *) override
    {
        if (!name || !value)
            return E_POINTER;
        const auto &description = reader_->Description();
        std::wstring text;
        if (std::wcscmp(name, L"DevicePath") == 0) {
            if (description.moniker_path == MonikerPath::None)
                return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);  // what a bag answers for a value it lacks
            text = description.path;
            // Only the bag's path changes case; GetDisplayName keeps the original. A path with
            // "usb#vid" reads "USB#VID" here, so the two match only when compared without case.
            if (description.moniker_path == MonikerPath::OtherCase)
                std::transform(text.begin(), text.end(), text.begin(), [](wchar_t c) { return std::towupper(c); });
        } else if (std::wcscmp(name, L"FriendlyName") == 0)
            text = description.friendly_name.value_or(L"USB Camera");
        else
            return E_INVALIDARG;
        // Allocated before the caller's VARIANT is touched, so a failure leaves the old value in
        // place.
        BSTR string = SysAllocStringLen(text.c_str(), static_cast<UINT>(text.size()));
        if (!string)
            return E_OUTOFMEMORY;
        // Frees whatever the VARIANT held, so the caller must have initialised it before the call.
        VariantClear(value);
        value->vt = VT_BSTR;
        value->bstrVal = string;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Write(LPCOLESTR, VARIANT *) override { return E_NOTIMPL; }

private:
    std::shared_ptr<Reader> reader_;
};

// Supports binding, the display name and comparison by identity; most other moniker operations
// answer E_NOTIMPL. Bind contexts and left-hand monikers are ignored.
class DeviceMoniker : public ComObject<IMoniker> {
public:
    explicit DeviceMoniker(std::shared_ptr<Reader> reader) : reader_(std::move(reader)) {}

    // IPersist, IPersistStream
    HRESULT STDMETHODCALLTYPE GetClassID(CLSID *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE IsDirty() override { return S_FALSE; }
    HRESULT STDMETHODCALLTYPE Load(IStream *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Save(IStream *, BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetSizeMax(ULARGE_INTEGER *) override { return E_NOTIMPL; }

    // IMoniker
    HRESULT STDMETHODCALLTYPE BindToObject(IBindCtx *, IMoniker *, REFIID iid, void **out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        // Checked at the time of binding, so a moniker obtained before the reader was unplugged
        // fails here. BindToStorage has no such check, and the properties can still be read.
        if (!reader_->IsPlugged())
            return HRESULT_FROM_WIN32(ERROR_DEVICE_NOT_CONNECTED);
        return CreateObject<CaptureFilter>(iid, out, reader_);
    }
    HRESULT STDMETHODCALLTYPE BindToStorage(IBindCtx *, IMoniker *, REFIID iid, void **out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        // IPropertyBag is the one interface accepted; even a request for IUnknown is refused.
        if (!IsEqualIID(iid, IID_IPropertyBag))
            return E_NOINTERFACE;
        return CreateObject<PropertyBag>(iid, out, reader_);
    }
    HRESULT STDMETHODCALLTYPE GetDisplayName(IBindCtx *, IMoniker *, LPOLESTR *name) override
    {
        if (!name)
            return E_POINTER;
        const std::wstring text = kDisplayPrefix + reader_->Description().path;
        // Room for the text and its terminator. The prefix has 12 characters, so a path of 20
        // gives 32 characters, 33 with the terminator, and 66 bytes at two bytes each. The caller
        // frees the block with CoTaskMemFree.
        const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
        *name = static_cast<LPOLESTR>(CoTaskMemAlloc(bytes));
        if (!*name)
            return E_OUTOFMEMORY;
        std::wmemcpy(*name, text.c_str(), text.size() + 1);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Reduce(IBindCtx *, DWORD, IMoniker **, IMoniker **) override { return MK_S_REDUCED_TO_SELF; }
    HRESULT STDMETHODCALLTYPE ComposeWith(IMoniker *, BOOL, IMoniker **) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Enum(BOOL, IEnumMoniker **) override { return E_NOTIMPL; }
    // Two monikers made separately for the same reader are not equal, because only the object's
    // address is compared.
    HRESULT STDMETHODCALLTYPE IsEqual(IMoniker *other) override { return other == this ? S_OK : S_FALSE; }
    HRESULT STDMETHODCALLTYPE Hash(DWORD *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE IsRunning(IBindCtx *, IMoniker *, IMoniker *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetTimeOfLastChange(IBindCtx *, IMoniker *, FILETIME *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Inverse(IMoniker **) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CommonPrefixWith(IMoniker *, IMoniker **) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE RelativePathTo(IMoniker *, IMoniker **) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ParseDisplayName(IBindCtx *, IMoniker *, LPOLESTR, ULONG *, IMoniker **) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE IsSystemMoniker(DWORD *) override { return E_NOTIMPL; }

protected:
    // The inherited lookup knows only the listed IMoniker, so the interfaces IMoniker derives from
    // are added here.
    void *FindInterface(REFIID iid) override
    {
        if (IsEqualIID(iid, IID_IPersist))
            return static_cast<IPersist *>(this);
        if (IsEqualIID(iid, IID_IPersistStream))
            return static_cast<IPersistStream *>(this);
        return ComObject::FindInterface(iid);
    }

private:
    std::shared_ptr<Reader> reader_;
};

// The new moniker shares ownership of the reader, and out receives the one reference that keeps
// the moniker alive.
HRESULT IssueMoniker(const std::shared_ptr<Reader> &reader, IMoniker **out)
{
    return CreateObject<DeviceMoniker>(IID_IMoniker, reinterpret_cast<void **>(out), reader);
}

using MonikerEnumerator = ListEnumerator<IEnumMoniker, IMoniker *, std::shared_ptr<Reader>, IssueMoniker>;

}  // namespace

// An unknown category and an empty one both return S_FALSE with a null enumerator. S_FALSE passes
// SUCCEEDED, so callers must test for S_OK or check the pointer.
HRESULT SystemDeviceEnum::CreateClassEnumerator(REFCLSID category, IEnumMoniker **out, DWORD)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (!IsEqualGUID(category, CLSID_VideoInputDeviceCategory) && !IsEqualGUID(category, rv::guids::kKsCategoryCapture))
        return S_FALSE;
    std::vector<std::shared_ptr<Reader>> readers;
    // Building the list can throw, and an exception must not cross a COM call.
    try {
        // The list is fixed at this point: a reader plugged in later appears only in a new
        // enumerator.
        for (auto &reader : Machine::Instance().PluggedReaders()) {
            if (reader->Description().directshow)
                readers.push_back(reader);
        }
    } catch (const std::bad_alloc &) {
        return E_OUTOFMEMORY;
    }
    if (readers.empty())
        return S_FALSE;  // an empty category has no enumerator
    return CreateObject<MonikerEnumerator>(IID_IEnumMoniker, reinterpret_cast<void **>(out), nullptr, std::move(readers));
}

}  // namespace rvsim
