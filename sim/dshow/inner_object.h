#pragma once
// The system's own object of a class inside a thin wrapper of the simulator's. Where the
// class accepts aggregation the wrapper is its controlling unknown: every interface the
// wrapper does not answer itself comes from the system's object, and every
// QueryInterface of the system's object comes back to the wrapper, so the pair has one
// COM identity and no caller can reach the system's object past the wrapper.
#include <windows.h>
#include <objbase.h>

#include <new>

#include "common/com_ptr.h"

namespace rvsim {

class InnerObject {
public:
    // Creates the system's object with `outer` as its controlling unknown.
    HRESULT Aggregate(REFCLSID clsid, IUnknown *outer)
    {
        return CoCreateInstance(clsid, outer, CLSCTX_INPROC_SERVER, IID_IUnknown, unknown_.PutVoid());
    }

    // An interface of the system's object for one call; its reference is counted on the
    // wrapper, as aggregation has it.
    template <class I>
    rv::CComPtr<I> As() const
    {
        rv::CComPtr<I> found;
        if (unknown_)
            unknown_->QueryInterface(__uuidof(I), found.PutVoid());
        return found;
    }

    // For the wrapper's lookup: the interface, without a reference of its own (the
    // wrapper adds the one it hands out).
    void *Find(REFIID iid) const
    {
        void *found = nullptr;
        if (unknown_ && SUCCEEDED(unknown_->QueryInterface(iid, &found)) && found)
            static_cast<IUnknown *>(found)->Release();
        return found;
    }

private:
    rv::CComPtr<IUnknown> unknown_;  // the system object's own, non-delegating unknown
};

// Makes a wrapper, lets it create its system object, and hands out the interface asked
// for; the pair dies with the last reference, or at once on failure.
template <class T>
HRESULT CreateWrapper(REFIID iid, void **out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    T *wrapper = new (std::nothrow) T();
    if (!wrapper)
        return E_OUTOFMEMORY;
    wrapper->AddRef();
    HRESULT hr = wrapper->Create();
    if (SUCCEEDED(hr))
        hr = wrapper->QueryInterface(iid, out);
    wrapper->Release();
    return hr;
}

}  // namespace rvsim
