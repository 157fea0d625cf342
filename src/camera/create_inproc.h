#pragma once
// An in-process COM object through the platform's seam, the pointer left empty on failure.
#include "common/com_ptr.h"
#include "platform/os.h"

namespace rv {

template <class T>
HRESULT CreateInproc(REFCLSID clsid, DWORD context, REFIID iid, CComPtr<T> &out)
{
    out = nullptr;
    const HRESULT hr = os::CoCreateInstance(clsid, nullptr, context, iid, out.PutVoid());
    if (FAILED(hr))
        out = nullptr;
    return hr;
}

}  // namespace rv
