#pragma once
// An enumerator over a fixed list, as COM's IEnumXxx interfaces have it: Next hands out
// items from the position on, Skip and Reset move the position, Clone copies the list and
// the position. Issue makes the out value of one item (a reference added, a fresh copy);
// a failure ends that Next early. The enumerator keeps its owner, if it has one, alive.
#include <windows.h>

#include <algorithm>
#include <new>
#include <vector>

#include "dshow/com_object.h"

namespace rvsim {

template <class Enum, class Out, class Item, HRESULT (*Issue)(const Item &, Out *)>
class ListEnumerator : public ComObject<Enum> {
public:
    ListEnumerator(rv::CComPtr<IUnknown> owner, std::vector<Item> items, ULONG position = 0)
        : owner_(std::move(owner)), items_(std::move(items)), position_(position)
    {
    }

    HRESULT STDMETHODCALLTYPE Next(ULONG count, Out *out, ULONG *fetched) override
    {
        if (!out || (count > 1 && !fetched))
            return E_POINTER;
        ULONG n = 0;
        while (n < count && position_ < items_.size() && SUCCEEDED(Issue(items_[position_], &out[n]))) {
            ++position_;
            ++n;
        }
        if (fetched)
            *fetched = n;
        return n == count ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE Skip(ULONG count) override
    {
        position_ = static_cast<ULONG>(std::min<std::size_t>(items_.size(), std::size_t{position_} + count));
        return position_ < items_.size() ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE Reset() override
    {
        position_ = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Clone(Enum **out) override
    {
        try {
            return CreateObject<ListEnumerator>(__uuidof(Enum), reinterpret_cast<void **>(out), owner_, items_, position_);
        } catch (const std::bad_alloc &) {
            return E_OUTOFMEMORY;
        }
    }

private:
    rv::CComPtr<IUnknown> owner_;
    std::vector<Item> items_;
    ULONG position_;
};

// The owner reference an enumerator keeps.
inline rv::CComPtr<IUnknown> Held(IUnknown *owner)
{
    if (owner)
        owner->AddRef();
    return rv::CComPtr<IUnknown>::Attach(owner);
}

}  // namespace rvsim
