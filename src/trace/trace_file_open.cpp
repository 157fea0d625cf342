/*
 * Opens the trace file first and judges it afterwards through the open handle, so that the checks
 * and the later writes concern the same file. OpenTraceFile creates or opens it, Unsuitable
 * returns the first reason against it, and only a file without one is emptied and handed out. The
 * path helpers bring the requested name and the handle's final path into one form for comparison.
 * Refusals come back as text, which the two Tell functions can pass to a debugger.
 */
#include "trace/trace_file_open.h"

#include <cwchar>

#include "common/object_security.h"
#include "common/unique_handle.h"
#include "common/utf.h"

namespace rv::trace {
namespace {

// "\\?\C:\x" and "\\?\UNC\server\x", as the final path of a handle reads, in the form of
// "C:\x" and "\\server\x".
std::wstring WithoutLongPathPrefix(const std::wstring &path)
{
    // The UNC form is tested first because it also begins with the shorter prefix, which alone
    // would leave "UNC\server\x".
    if (path.compare(0, 8, L"\\\\?\\UNC\\") == 0)
        return L"\\\\" + path.substr(8);
    if (path.compare(0, 4, L"\\\\?\\") == 0)
        return path.substr(4);
    return path;
}

std::wstring FullPath(const wchar_t *name)
{
    wchar_t full[MAX_PATH * 2];
    const DWORD n = GetFullPathNameW(name, MAX_PATH * 2, full, nullptr);
    // When the buffer is too small the call returns the size it needs, so n at or above the
    // capacity counts as a failure and gives the empty path.
    return n > 0 && n < MAX_PATH * 2 ? WithoutLongPathPrefix(full) : std::wstring();
}

std::wstring FinalPath(HANDLE file)
{
    wchar_t final_path[MAX_PATH * 2];
    const DWORD n = GetFinalPathNameByHandleW(file, final_path, MAX_PATH * 2, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    return n > 0 && n < MAX_PATH * 2 ? WithoutLongPathPrefix(final_path) : std::wstring();
}

bool SamePath(const std::wstring &a, const std::wstring &b)
{
    // An empty a is never the same path, so two failed lookups do not pass as a match. Case is
    // ignored.
    return !a.empty() && CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                                              static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

std::string Utf8(const std::wstring &text)
{
    // A path from FinalPath has at most 519 units of at most three UTF-8 bytes each: 1557 bytes
    // and a terminator fit in these 1560.
    char bytes[MAX_PATH * 6];
    WideToUtf8Field(text.c_str(), bytes);
    return bytes;
}

std::string Win32Error(const char *what, DWORD error) { return std::string(what) + " (error " + std::to_string(error) + ")"; }

// Why the open file may not be written, or empty when it may.
std::string Unsuitable(HANDLE file, const wchar_t *name, bool existed)
{
    BY_HANDLE_FILE_INFORMATION info = {};
    if (!GetFileInformationByHandle(file, &info))
        return Win32Error("its file information cannot be read", GetLastError());
    if (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY))
        return "it is a link or a folder, not a plain file";
    if (info.nNumberOfLinks != 1)
        return "it is a file with " + std::to_string(info.nNumberOfLinks) + " names (a hard link)";
    const std::wstring final_path = FinalPath(file);
    // The open does not follow a link at the last part of the name, but it does follow links among
    // the folders above it; those show up here as a different final path.
    if (!SamePath(final_path, FullPath(name)))
        return "it leads to another file, " + Utf8(final_path);
    if (existed && OwnerOf(file, SE_FILE_OBJECT) == ObjectOwner::Foreign)
        return "it belongs to another account";
    return {};
}

}  // namespace

HANDLE OpenTraceFile(const wchar_t *name, bool recreate, std::string &refusal)
{
    refusal.clear();
    CObjectSecurity security;
    if (!security.Attributes()) {
        refusal = Win32Error("no security descriptor for the trace file", GetLastError());
        return INVALID_HANDLE_VALUE;
    }
    // The link itself is opened, never what it points to; nothing is emptied before the
    // handle has been looked at.
    CUniqueHandle file(CreateFileW(name, GENERIC_WRITE | FILE_READ_ATTRIBUTES | READ_CONTROL,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE, security.Attributes(), OPEN_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN | FILE_FLAG_OPEN_REPARSE_POINT,
                                  nullptr));
    // Read before another call can replace it. After a successful OPEN_ALWAYS it is
    // ERROR_ALREADY_EXISTS when the file was there before, and only then is the owner checked.
    const DWORD error = GetLastError();
    if (!file) {
        refusal = Utf8(name) + ": " + Win32Error("cannot be opened", error);
        return INVALID_HANDLE_VALUE;
    }
    const std::string why = Unsuitable(file.Get(), name, error == ERROR_ALREADY_EXISTS);
    if (!why.empty()) {
        refusal = Utf8(name) + ": " + why;
        return INVALID_HANDLE_VALUE;
    }
    if (recreate) {
        LARGE_INTEGER start = {};
        // Emptying goes through the handle just checked, not through the name, which could lead to
        // another file by now.
        if (!SetFilePointerEx(file.Get(), start, nullptr, FILE_BEGIN) || !SetEndOfFile(file.Get())) {
            refusal = Utf8(name) + ": " + Win32Error("cannot be emptied", GetLastError());
            return INVALID_HANDLE_VALUE;
        }
    }
    return file.Release();
}

void TellTracingRefused(const std::string &why) { TellTracing("tracing is off: " + why); }

void TellTracing(const std::string &what)
{
    const std::string line = "rvuvc: " + what + "\n";
    OutputDebugStringA(line.c_str());
}

}  // namespace rv::trace
