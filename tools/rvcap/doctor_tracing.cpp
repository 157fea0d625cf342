// The tracing configuration as the library reads it when a host loads it: the key
// HKLM\SOFTWARE\Ravenel\Tracing in the 64-bit view, else in the 32-bit one; DoTrace not 0
// switches it on; TracePath (at most 259 characters, not empty) is the folder, which must
// exist. Values are read into 520 bytes whatever their type; a number is the first four
// bytes, and a value shorter than that counts as missing. Doctor reads them by these same
// rules, and then tries what the library will try: writing into the folder.
#include <windows.h>

#include <cstring>
#include <string>

#include "doctor_machine.h"
#include "text.h"
#include "unique_handle.h"

namespace rvcap {
namespace {

constexpr wchar_t kTracingKey[] = L"SOFTWARE\\Ravenel\\Tracing";
constexpr DWORD kValueBytes = 520;
constexpr size_t kLongestPath = 259;

class TracingKey {
public:
    TracingKey()
    {
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kTracingKey, 0, KEY_READ, &key_) == ERROR_SUCCESS) {
            view_ = "64-bit view";
        } else if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kTracingKey, 0, KEY_READ | KEY_WOW64_32KEY, &key_) == ERROR_SUCCESS) {
            view_ = "32-bit view";
        } else {
            key_ = nullptr;
        }
    }
    ~TracingKey()
    {
        if (key_)
            RegCloseKey(key_);
    }
    TracingKey(const TracingKey &) = delete;
    TracingKey &operator=(const TracingKey &) = delete;

    bool Found() const { return key_ != nullptr; }
    const char *View() const { return view_; }

    bool Number(const wchar_t *name, int &value) const
    {
        unsigned char data[kValueBytes] = {};
        DWORD size = kValueBytes;
        if (RegQueryValueExW(key_, name, nullptr, nullptr, data, &size) != ERROR_SUCCESS || size < 4)
            return false;
        std::memcpy(&value, data, 4);
        return true;
    }

    // The text up to its first NUL or the data's end; false when the value is missing.
    bool Text(const wchar_t *name, std::wstring &text) const
    {
        wchar_t data[kValueBytes / sizeof(wchar_t)] = {};
        DWORD size = kValueBytes;
        if (RegQueryValueExW(key_, name, nullptr, nullptr, reinterpret_cast<BYTE *>(data), &size) != ERROR_SUCCESS)
            return false;
        size_t length = 0;
        while (length < size / sizeof(wchar_t) && data[length])
            ++length;
        text.assign(data, length);
        return true;
    }

private:
    HKEY key_ = nullptr;
    const char *view_ = "";
};

// Whether this account can create a file in FOLDER: a file of its own, never one that is
// there already, gone again when closed.
bool CanWriteInto(const std::wstring &folder, DWORD &error)
{
    const wchar_t last = folder.empty() ? L'\\' : folder.back();
    const std::wstring probe = folder + (last == L'\\' || last == L'/' ? L"" : L"\\") + L"rvcap-doctor-" +
                               std::to_wstring(GetCurrentProcessId()) + L".probe";
    rv::CUniqueHandle file(CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
    error = file ? ERROR_SUCCESS : GetLastError();
    return static_cast<bool>(file);
}

Check Off(const std::string &why)
{
    return Check{"tracing", Verdict::kOk, "off: " + why, "", {{"on", 0}}};
}

}  // namespace

Check TracingCheck()
{
    const std::string where = "HKLM\\SOFTWARE\\Ravenel\\Tracing";
    TracingKey key;
    if (!key.Found())
        return Off(where + " is in neither registry view");
    int do_trace = 0;
    if (!key.Number(L"DoTrace", do_trace))
        return Off(std::string("DoTrace is missing (") + where + ", " + key.View() + ")");
    if (do_trace == 0)
        return Off(std::string("DoTrace is 0 (") + where + ", " + key.View() + ")");

    Check check{"tracing", Verdict::kWarning, "", "", {{"on", 0}}};
    std::wstring path;
    if (!key.Text(L"TracePath", path) || path.empty() || path.size() > kLongestPath) {
        const char *why = path.size() > kLongestPath ? "longer than 259 characters" : "missing or empty";
        check.found = std::string("off: DoTrace is set but TracePath is ") + why + " (" + key.View() + ")";
        check.advice = "the library writes no trace: set TracePath to an existing folder of at most 259 characters";
        return check;
    }
    int recreate = 1;
    int verbosity = 0;
    if (!key.Number(L"Verbosity", verbosity))
        verbosity = 0;
    const bool continued = key.Number(L"NewFileAlways", recreate) && recreate == 0;
    const std::string folder = Narrow(path);
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        check.verdict = Verdict::kFailure;
        check.found = "on into " + folder + ", which is not an existing folder (" + key.View() + ")";
        check.advice = "the library writes no trace: create the folder " + folder + " or correct TracePath";
        return check;
    }
    DWORD error = 0;
    if (!CanWriteInto(path, error)) {
        check.verdict = Verdict::kFailure;
        check.found = "on into " + folder + ", where this account cannot create a file (" + SystemMessage(error) + ")";
        check.advice = "the library writes no trace: give the host's account (a service's too) write access to " + folder;
        return check;
    }
    check.verdict = Verdict::kOk;
    check.found = "on into " + folder + " (writable), verbosity " + std::to_string(verbosity) +
                  (continued ? ", files continued" : ", a new file at every start") + " (" + key.View() + ")";
    check.values = {{"on", 1}, {"verbosity", static_cast<double>(verbosity)}};
    return check;
}

}  // namespace rvcap
