// The description a process starts with: the file RVSIM_READERS names, read once when the
// machine is first used.
#include <vector>

#include "common/unique_handle.h"
#include "machine/machine.h"

namespace rvsim {

namespace {

// A description is a page of text; anything much larger is not one.
constexpr DWORD kMaxDescriptionBytes = 1 << 20;

std::string Utf8(const std::wstring &text)
{
    // With -1 as the length the count includes the terminating NUL, so 1 means an empty text and 0
    // a failed conversion.
    const int needed = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    if (needed <= 1)
        return {};
    std::string utf8(static_cast<std::size_t>(needed), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, utf8.data(), needed, nullptr, nullptr);
    // Drops the NUL the conversion wrote, since std::string keeps its own.
    utf8.pop_back();
    return utf8;
}

std::string Win32Reason(DWORD code) { return "Win32 error " + std::to_string(code); }

}  // namespace

bool LoadMachineDescriptionFile(const std::wstring &path, MachineDescription &out, std::string &error)
{
    const std::string name = Utf8(path);
    rv::CUniqueHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        error = name + ": cannot open (" + Win32Reason(GetLastError()) + ")";
        return false;
    }
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file.Get(), &size)) {
        error = name + ": cannot read its size (" + Win32Reason(GetLastError()) + ")";
        return false;
    }
    // Checked before the buffer is allocated; it also keeps the size within the DWORD that
    // ReadFile takes.
    if (size.QuadPart > kMaxDescriptionBytes) {
        error = name + ": larger than a description can be (" + std::to_string(kMaxDescriptionBytes) + " bytes)";
        return false;
    }
    std::string text(static_cast<std::size_t>(size.QuadPart), '\0');
    DWORD read = 0;
    // An empty file skips the read and parses to a machine without readers. A read that returns
    // fewer bytes than the size counts as a failure.
    if (!text.empty() && (!ReadFile(file.Get(), text.data(), static_cast<DWORD>(text.size()), &read, nullptr) ||
                          read != text.size())) {
        error = name + ": cannot read (" + Win32Reason(GetLastError()) + ")";
        return false;
    }
    std::string reason;
    // The folder keeps its trailing separator: C:\sim\a.txt gives C:\sim\, and a bare file name
    // gives an empty folder.
    const std::size_t separator = path.find_last_of(L"\\/");
    const std::wstring folder = separator == std::wstring::npos ? std::wstring() : path.substr(0, separator + 1);
    if (!ParseMachineDescription(text, out, reason, folder)) {
        error = name + ": " + reason;
        return false;
    }
    return true;
}

bool StartupMachineDescription(MachineDescription &out, std::string &error)
{
    wchar_t small[MAX_PATH];
    // Returns 0 for an unset or empty variable, the length without the NUL when the value fits,
    // and the needed size with the NUL when it does not.
    DWORD length = GetEnvironmentVariableW(L"RVSIM_READERS", small, MAX_PATH);
    if (length == 0) {
        out = DefaultMachineDescription();
        return true;
    }
    std::wstring path;
    if (length < MAX_PATH) {
        path.assign(small, length);
    } else {
        std::vector<wchar_t> large(length);
        // From here length no longer counts the NUL, which is what assign needs.
        length = GetEnvironmentVariableW(L"RVSIM_READERS", large.data(), length);
        path.assign(large.data(), length);
    }
    MachineDescription parsed;
    if (!LoadMachineDescriptionFile(path, parsed, error)) {
        error = "RVSIM_READERS: " + error;
        // A bad file gives a machine with no readers, not the default one, so the mistake shows.
        out = {};
        return false;
    }
    out = std::move(parsed);
    return true;
}

}  // namespace rvsim
