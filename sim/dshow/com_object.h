#pragma once
// Reference counting and interface lookup for the simulated DirectShow objects.
//   ComObject<I...>      an object of its own identity and count;
//   ComPart<I...>        an object of its own identity whose count is its owner's (pins);
//   DelegatingPart<I...> further interfaces of an owner: identity and count are the owner's.
// Each answers the interfaces it lists; FindInterface adds base interfaces and parts.
#include <windows.h>

#include <atomic>
#include <new>
#include <tuple>
#include <utility>

#include "common/com_ptr.h"

namespace rvsim {

namespace detail {

template <class Self, class... Interfaces>
void *FindListed(Self *self, REFIID iid)
{
    void *found = nullptr;
    ((found = (!found && IsEqualIID(iid, __uuidof(Interfaces))) ? static_cast<Interfaces *>(self) : found), ...);
    return found;
}

template <class... Interfaces>
using FirstOf = std::tuple_element_t<0, std::tuple<Interfaces...>>;

}  // namespace detail

// Every simulated object with a count of its own (filters with their pins, the wrapped
// system objects, enumerators, monikers, the extension unit's node), as the machine sees
// them: those alive now and those ever made, in this process.
inline std::atomic<long> g_objectsAlive{0};
inline std::atomic<long> g_objectsMade{0};
inline long ObjectsAlive() { return g_objectsAlive.load(); }
inline long ObjectsMade() { return g_objectsMade.load(); }

template <class... Interfaces>
class ComObject : public Interfaces... {
public:
    ComObject()
    {
        ++g_objectsAlive;
        ++g_objectsMade;
    }
    virtual ~ComObject() { --g_objectsAlive; }
    ComObject(const ComObject &) = delete;
    ComObject &operator=(const ComObject &) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void **out) override
    {
        if (!out)
            return E_POINTER;
        *out = IsEqualIID(iid, IID_IUnknown) ? Identity() : FindInterface(iid);
        if (!*out)
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override
    {
        const ULONG count = --refs_;
        if (count == 0)
            delete this;
        return count;
    }

    IUnknown *Identity() { return static_cast<detail::FirstOf<Interfaces...> *>(this); }

protected:
    virtual void *FindInterface(REFIID iid) { return detail::FindListed<ComObject, Interfaces...>(this, iid); }

private:
    std::atomic<ULONG> refs_{0};
};

template <class... Interfaces>
class ComPart : public Interfaces... {
public:
    explicit ComPart(IUnknown *owner) : owner_(owner) {}
    virtual ~ComPart() = default;
    ComPart(const ComPart &) = delete;
    ComPart &operator=(const ComPart &) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void **out) override
    {
        if (!out)
            return E_POINTER;
        *out = IsEqualIID(iid, IID_IUnknown) ? static_cast<detail::FirstOf<Interfaces...> *>(this)
                                              : FindInterface(iid);
        if (!*out)
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return owner_->AddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return owner_->Release(); }

protected:
    virtual void *FindInterface(REFIID iid) { return detail::FindListed<ComPart, Interfaces...>(this, iid); }
    IUnknown *Owner() const { return owner_; }

private:
    IUnknown *owner_;
};

template <class... Interfaces>
class DelegatingPart : public Interfaces... {
public:
    explicit DelegatingPart(IUnknown *outer) : outer_(outer) {}
    virtual ~DelegatingPart() = default;
    DelegatingPart(const DelegatingPart &) = delete;
    DelegatingPart &operator=(const DelegatingPart &) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void **out) override { return outer_->QueryInterface(iid, out); }
    ULONG STDMETHODCALLTYPE AddRef() override { return outer_->AddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return outer_->Release(); }

    // The owner's lookup asks here for the interfaces this part adds.
    void *Find(REFIID iid) { return detail::FindListed<DelegatingPart, Interfaces...>(this, iid); }

private:
    IUnknown *outer_;
};

// Makes an object and hands out the interface asked for; the object dies with the last
// reference, or at once if it does not answer iid.
template <class T, class... Args>
HRESULT CreateObject(REFIID iid, void **out, Args &&...args)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    try {
        T *object = new T(std::forward<Args>(args)...);
        object->AddRef();
        const HRESULT hr = object->QueryInterface(iid, out);
        object->Release();
        return hr;
    } catch (const std::bad_alloc &) {
        return E_OUTOFMEMORY;
    }
}

}  // namespace rvsim
