/*
 * Creates folders, writes whole files and builds path strings, with UTF-8 outside and wide strings
 * at the Windows calls. Both public writers go through WriteBytes, and system errors there and in
 * EnsureDirectory end in FailToWrite, which throws. The path helpers do not throw the file
 * failure.
 */
#include "files.h"

#include <windows.h>

#include <cstdio>

#include "failures.h"
#include "text.h"
#include "unique_handle.h"

namespace rvcap {
namespace {

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// Both temporary strings live until the call ends, and Fail has formatted them by then.
[[noreturn]] void FailToWrite(const std::string &path, DWORD error)
{
    Fail(Exit::kFileWrite, path.c_str(), SystemMessage(error).c_str());
}

// CREATE_ALWAYS empties an existing file at once, so its old content is gone even if the write
// then fails.
void WriteBytes(const std::string &path, const void *bytes, DWORD length)
{
    std::wstring wide = Widen(path);
    rv::CUniqueHandle file(CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                       FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file)
        FailToWrite(path, GetLastError());
    DWORD written = 0;
    if (!WriteFile(file.Get(), bytes, length, &written, nullptr) || written != length) {
        // The order matters: the error is saved before later calls can replace it, and the handle
        // is closed before the deletion because the file was opened without sharing.
        DWORD error = GetLastError();
        file.Reset();
        DeleteFileW(wide.c_str());
        FailToWrite(path, error);
    }
}

}  // namespace

// For C:\a\b the prefixes are C:, which is skipped, then C:\a and C:\a\b. An empty path does
// nothing.
void EnsureDirectory(const std::string &dir)
{
    std::wstring wide = Widen(dir);
    // Each prefix that ends before a separator, then the whole path; prefixes that exist
    // already (drive roots included) are passed over.
    for (size_t i = 1; i <= wide.size(); ++i) {
        if (i < wide.size() && !IsSeparator(wide[i]))
            continue;
        std::wstring prefix = wide.substr(0, i);
        if (prefix.empty() || prefix.back() == L':')
            continue;
        DWORD attributes = GetFileAttributesW(prefix.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
            continue;
        // ERROR_ALREADY_EXISTS is accepted because another process may create the folder after the
        // attribute test.
        if (!CreateDirectoryW(prefix.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
            FailToWrite(Narrow(prefix), GetLastError());
    }
}

std::string JoinPath(const std::string &dir, const std::string &name)
{
    if (dir.empty())
        return name;
    char last = dir.back();
    return (last == '\\' || last == '/') ? dir + name : dir + "\\" + name;
}

void WriteBinaryFile(const std::string &path, const std::vector<unsigned char> &bytes)
{
    WriteBytes(path, bytes.data(), static_cast<DWORD>(bytes.size()));
}

void WriteTextFile(const std::string &path, const std::string &text)
{
    WriteBytes(path, text.data(), static_cast<DWORD>(text.size()));
}

// Padding keeps text order equal to number order up to 9999.
std::string NumberedFileName(const char *stem, unsigned number, const char *extension)
{
    char name[64];
    std::snprintf(name, sizeof name, "%s-%04u.%s", stem, number, extension);
    return name;
}

std::string FullPath(const std::string &path)
{
    std::wstring wide = Widen(path);
    wchar_t full[MAX_PATH * 2] = {};
    DWORD length = GetFullPathNameW(wide.c_str(), sizeof full / sizeof full[0], full, nullptr);
    // When the buffer is too small, the call returns the size it needs, so such a path comes back
    // unresolved.
    if (length == 0 || length >= sizeof full / sizeof full[0])
        return path;
    return Narrow(full);
}

}  // namespace rvcap
