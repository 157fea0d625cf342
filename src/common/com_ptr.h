#pragma once
// CComPtr: owns one reference on a COM interface. Assigning releases the old value,
// destruction releases the current one.
#include <unknwn.h>

#include <utility>

namespace rv {

template <class T>
class CComPtr {
public:
    CComPtr() = default;
    CComPtr(std::nullptr_t) {}
    // Adopts a reference the caller already owns.
    static CComPtr Attach(T *raw)
    {
        CComPtr p;
        p.ptr_ = raw;
        return p;
    }
    CComPtr(const CComPtr &other) : ptr_(other.ptr_) { AddRefIfSet(); }
    CComPtr(CComPtr &&other) noexcept : ptr_(std::exchange(other.ptr_, nullptr)) {}
    ~CComPtr() { Reset(); }

    CComPtr &operator=(const CComPtr &other)
    {
        if (this != &other) {
            CComPtr copy(other);
            Swap(copy);
        }
        return *this;
    }
    CComPtr &operator=(CComPtr &&other) noexcept
    {
        if (this != &other) {
            Reset();
            ptr_ = std::exchange(other.ptr_, nullptr);
        }
        return *this;
    }
    CComPtr &operator=(std::nullptr_t)
    {
        Reset();
        return *this;
    }

    void Reset()
    {
        if (T *old = std::exchange(ptr_, nullptr))
            old->Release();
    }
    // Releases the current value and hands out the slot for an out parameter.
    T **Put()
    {
        Reset();
        return &ptr_;
    }
    void **PutVoid() { return reinterpret_cast<void **>(Put()); }
    T *Detach() { return std::exchange(ptr_, nullptr); }
    void Swap(CComPtr &other) noexcept { std::swap(ptr_, other.ptr_); }

    T *Get() const { return ptr_; }
    T *operator->() const { return ptr_; }
    explicit operator bool() const { return ptr_ != nullptr; }

    template <class Q>
    HRESULT As(CComPtr<Q> &out) const
    {
        if (!ptr_) {
            out = nullptr;
            return E_POINTER;
        }
        return ptr_->QueryInterface(__uuidof(Q), out.PutVoid());
    }
    HRESULT QueryInto(REFIID iid, void **out) const
    {
        return ptr_ ? ptr_->QueryInterface(iid, out) : E_POINTER;
    }

private:
    void AddRefIfSet()
    {
        if (ptr_)
            ptr_->AddRef();
    }
    T *ptr_ = nullptr;
};

}  // namespace rv
