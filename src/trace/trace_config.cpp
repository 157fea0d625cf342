#include "trace/trace_config.h"

#include <cstring>

namespace rv::trace {
namespace {

constexpr wchar_t kConfigKey[] = L"SOFTWARE\\Ravenel\\Tracing";
constexpr DWORD kValueBytes = 520;

class RegistryKey {
public:
    RegistryKey() = default;
    ~RegistryKey()
    {
        if (key_)
            RegCloseKey(key_);
    }
    RegistryKey(const RegistryKey &) = delete;
    RegistryKey &operator=(const RegistryKey &) = delete;

    bool Open(REGSAM access)
    {
        key_ = nullptr;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kConfigKey, 0, access, &key_) == ERROR_SUCCESS)
            return true;
        key_ = nullptr;
        return false;
    }
    // The value's bytes, whatever its type; false when missing or larger than the buffer.
    bool Read(const wchar_t *name, unsigned char (&data)[kValueBytes], DWORD &size) const
    {
        std::memset(data, 0, sizeof data);
        size = kValueBytes;
        return RegQueryValueExW(key_, name, nullptr, nullptr, data, &size) == ERROR_SUCCESS;
    }
    // The first four bytes, little-endian.
    bool ReadNumber(const wchar_t *name, int &value) const
    {
        unsigned char data[kValueBytes];
        DWORD size = 0;
        if (!Read(name, data, size) || size < 4)
            return false;
        std::memcpy(&value, data, 4);
        return true;
    }

private:
    HKEY key_ = nullptr;
};

}  // namespace

bool ReadTraceConfig(TraceConfig &config)
{
    config = TraceConfig{};
    RegistryKey key;
    if (!key.Open(KEY_READ) && !key.Open(KEY_READ | KEY_WOW64_32KEY))
        return false;

    int do_trace = 0;
    if (!key.ReadNumber(L"DoTrace", do_trace) || do_trace == 0)
        return false;
    int new_file_always = 1;
    config.recreate = !(key.ReadNumber(L"NewFileAlways", new_file_always) && new_file_always == 0);
    if (!key.ReadNumber(L"Verbosity", config.verbosity))
        config.verbosity = 0;

    unsigned char data[kValueBytes];
    DWORD size = 0;
    if (!key.Read(L"TracePath", data, size))
        return false;
    // The stored terminator may be missing: the text ends at the first NUL or the data's end.
    const std::size_t units = size / sizeof(wchar_t);
    std::size_t length = 0;
    const auto *text = reinterpret_cast<const wchar_t *>(data);
    while (length < units && text[length])
        ++length;
    if (length == 0 || length >= sizeof config.path / sizeof config.path[0])
        return false;
    std::memcpy(config.path, text, length * sizeof(wchar_t));
    config.path[length] = L'\0';
    return true;
}

}  // namespace rv::trace
