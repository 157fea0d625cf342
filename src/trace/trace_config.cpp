#include "trace/trace_config.h"

#include <cstring>
#include <cwchar>

namespace rv::trace {
namespace {

constexpr wchar_t kConfigKey[] = L"SOFTWARE\\Ravenel\\Tracing";
constexpr DWORD kValueBytes = 520;

class CRegistryKey {
public:
    CRegistryKey() = default;
    ~CRegistryKey()
    {
        if (key_)
            RegCloseKey(key_);
    }
    CRegistryKey(const CRegistryKey &) = delete;
    CRegistryKey &operator=(const CRegistryKey &) = delete;

    bool Open(REGSAM access)
    {
        key_ = nullptr;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kConfigKey, 0, access, &key_) == ERROR_SUCCESS)
            return true;
        key_ = nullptr;
        return false;
    }
    // The value's bytes (at most kValueBytes) and type; false when missing or larger.
    bool Read(const wchar_t *name, unsigned char *data, DWORD &size, DWORD &type) const
    {
        std::memset(data, 0, kValueBytes);
        size = kValueBytes;
        return RegQueryValueExW(key_, name, nullptr, &type, data, &size) == ERROR_SUCCESS;
    }
    // Only a REG_DWORD of four bytes is a number: the text "0" must not read as 0x30.
    bool ReadNumber(const wchar_t *name, int &value) const
    {
        unsigned char data[kValueBytes];
        DWORD size = 0, type = REG_NONE;
        if (!Read(name, data, size, type) || type != REG_DWORD || size != 4)
            return false;
        std::memcpy(&value, data, 4);
        return true;
    }
    // A REG_SZ, or a REG_EXPAND_SZ expanded, that fits; false otherwise.
    bool ReadText(const wchar_t *name, wchar_t (&text)[kTracePathUnits]) const
    {
        wchar_t stored[kValueBytes / sizeof(wchar_t) + 1];
        DWORD size = 0, type = REG_NONE;
        if (!Read(name, reinterpret_cast<unsigned char *>(stored), size, type) ||
            (type != REG_SZ && type != REG_EXPAND_SZ))
            return false;
        // The stored terminator may be missing: the text ends at the first NUL or the data's end.
        const std::size_t length = wcsnlen(stored, size / sizeof(wchar_t));
        if (length >= kTracePathUnits)
            return false;
        stored[length] = L'\0';
        if (type == REG_SZ) {
            std::memcpy(text, stored, (length + 1) * sizeof(wchar_t));
            return true;
        }
        const DWORD n = ExpandEnvironmentStringsW(stored, text, kTracePathUnits);
        return n > 0 && n <= kTracePathUnits;
    }

private:
    HKEY key_ = nullptr;
};

}  // namespace

bool IsAbsolutePath(const wchar_t *path)
{
    const bool drive = ((path[0] >= L'A' && path[0] <= L'Z') || (path[0] >= L'a' && path[0] <= L'z')) &&
                       path[1] == L':' && path[2] == L'\\';
    const bool unc = path[0] == L'\\' && path[1] == L'\\';
    return drive || unc;
}

bool ReadTraceConfig(CTraceConfig &config, std::string &refusal)
{
    config = CTraceConfig{};
    refusal.clear();
    CRegistryKey key;
    if (!key.Open(KEY_READ) && !key.Open(KEY_READ | KEY_WOW64_32KEY))
        return false;

    int do_trace = 0;
    if (!key.ReadNumber(L"DoTrace", do_trace) || do_trace == 0)
        return false;
    int new_file_always = 1;
    config.recreate = !(key.ReadNumber(L"NewFileAlways", new_file_always) && new_file_always == 0);
    if (!key.ReadNumber(L"Verbosity", config.verbosity))
        config.verbosity = 0;

    if (!key.ReadText(L"TracePath", config.path) || config.path[0] == L'\0')
        return false;
    // A relative folder would follow the host's current folder, which nobody configured.
    if (!IsAbsolutePath(config.path)) {
        refusal = "the trace folder is not an absolute path";
        return false;
    }
    return true;
}

}  // namespace rv::trace
