#pragma once
// CUniqueHandle: owns one kernel handle and closes it. Both "no handle" conventions of
// Win32 (null and INVALID_HANDLE_VALUE) count as empty.
#include <windows.h>

#include <utility>

namespace rv {

class CUniqueHandle {
public:
    CUniqueHandle() = default;
    explicit CUniqueHandle(HANDLE h) : h_(h) {}
    CUniqueHandle(CUniqueHandle &&other) noexcept : h_(std::exchange(other.h_, nullptr)) {}
    CUniqueHandle &operator=(CUniqueHandle &&other) noexcept
    {
        if (this != &other)
            Reset(std::exchange(other.h_, nullptr));
        return *this;
    }
    CUniqueHandle(const CUniqueHandle &) = delete;
    CUniqueHandle &operator=(const CUniqueHandle &) = delete;
    ~CUniqueHandle() { Reset(); }

    void Reset(HANDLE h = nullptr)
    {
        HANDLE old = std::exchange(h_, h);
        if (IsValid(old))
            CloseHandle(old);
    }
    HANDLE Release() { return std::exchange(h_, nullptr); }
    HANDLE Get() const { return h_; }
    explicit operator bool() const { return IsValid(h_); }

private:
    static bool IsValid(HANDLE h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }
    HANDLE h_ = nullptr;
};

}  // namespace rv
