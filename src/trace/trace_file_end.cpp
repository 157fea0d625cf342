#include "trace/trace_file_end.h"

#include <cstdint>
#include <cwchar>
#include <new>

namespace rv::trace {

struct SharedFileEnd {
    HANDLE mapping;
    volatile LONGLONG *end;
};

namespace {

// Kernel object names may not hold backslashes and are limited in length, so the file is
// named by a hash of its full path (case folded: the file system ignores case).
std::uint64_t HashFileName(const wchar_t *file_name)
{
    wchar_t full[MAX_PATH * 2] = {};
    const DWORD n = GetFullPathNameW(file_name, MAX_PATH * 2, full, nullptr);
    if (n == 0 || n >= MAX_PATH * 2)
        lstrcpynW(full, file_name, MAX_PATH * 2);
    const int length = lstrlenW(full);
    wchar_t upper[MAX_PATH * 2] = {};
    if (LCMapStringW(LOCALE_INVARIANT, LCMAP_UPPERCASE, full, length, upper, MAX_PATH * 2) != length)
        lstrcpynW(upper, full, MAX_PATH * 2);
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (int i = 0; i < length; ++i) {
        hash ^= static_cast<std::uint16_t>(upper[i]);
        hash *= 0x100000001b3ull;
    }
    return hash;
}

void ObjectName(const wchar_t *file_name, const wchar_t *suffix, wchar_t (&name)[64])
{
    std::swprintf(name, 64, L"Local\\rvuvc.trace.%016llx.%ls",
                  static_cast<unsigned long long>(HashFileName(file_name)), suffix);
}

LONGLONG FileSize(HANDLE file)
{
    LARGE_INTEGER size = {};
    return GetFileSizeEx(file, &size) ? size.QuadPart : 0;
}

}  // namespace

TraceStartSerialiser::TraceStartSerialiser(const wchar_t *file_name)
{
    wchar_t name[64];
    ObjectName(file_name, L"start", name);
    mutex_ = CreateMutexW(nullptr, FALSE, name);
    if (mutex_) {
        const DWORD wait = WaitForSingleObject(mutex_, 2000);
        owned_ = wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED;
    }
}

TraceStartSerialiser::~TraceStartSerialiser()
{
    if (owned_)
        ReleaseMutex(mutex_);
    if (mutex_)
        CloseHandle(mutex_);
}

SharedFileEnd *OpenSharedFileEnd(const wchar_t *file_name, HANDLE file, bool emptied)
{
    wchar_t name[64];
    ObjectName(file_name, L"end", name);
    HANDLE mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                        sizeof(LONGLONG), name);
    if (!mapping)
        return nullptr;
    const bool created = GetLastError() != ERROR_ALREADY_EXISTS;
    void *view = MapViewOfFile(mapping, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, sizeof(LONGLONG));
    auto *end = view ? new (std::nothrow) SharedFileEnd{mapping, static_cast<volatile LONGLONG *>(view)} : nullptr;
    if (!end) {
        if (view)
            UnmapViewOfFile(view);
        CloseHandle(mapping);
        return nullptr;
    }
    const LONGLONG size = FileSize(file);
    if (created || emptied) {
        InterlockedExchange64(end->end, size);
    } else {
        // Someone may have written the file without the shared end (an older library);
        // never reserve below what is already there.
        LONGLONG seen = *end->end;
        while (seen < size) {
            const LONGLONG before = InterlockedCompareExchange64(end->end, size, seen);
            if (before == seen)
                break;
            seen = before;
        }
    }
    return end;
}

void CloseSharedFileEnd(SharedFileEnd *end)
{
    if (!end)
        return;
    UnmapViewOfFile(const_cast<LONGLONG *>(end->end));
    CloseHandle(end->mapping);
    delete end;
}

LONGLONG ReserveFileRange(SharedFileEnd *end, DWORD size) { return InterlockedExchangeAdd64(end->end, size); }

LONGLONG CurrentFileEnd(const SharedFileEnd *end) { return *end->end; }

}  // namespace rv::trace
