#pragma once
// UniqueHandle: owns one kernel handle and closes it. Both "no handle" conventions of
// Win32 (null and INVALID_HANDLE_VALUE) count as empty.
#include <windows.h>

#include <utility>

namespace rv {

class UniqueHandle {
public:
    UniqueHandle() = default;
    explicit UniqueHandle(HANDLE h) : h_(h) {}
    UniqueHandle(UniqueHandle &&other) noexcept : h_(std::exchange(other.h_, nullptr)) {}
    UniqueHandle &operator=(UniqueHandle &&other) noexcept
    {
        if (this != &other)
            Reset(std::exchange(other.h_, nullptr));
        return *this;
    }
    UniqueHandle(const UniqueHandle &) = delete;
    UniqueHandle &operator=(const UniqueHandle &) = delete;
    ~UniqueHandle() { Reset(); }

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
