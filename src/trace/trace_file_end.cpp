/*
 * Keeps the end offset of a trace file in a named shared mapping, so that several processes can
 * append to one file without a common lock. The name is derived from the file's path, so whoever
 * opens the same path in the session meets the same counter. A new mapping reads zero, which
 * stands for an end not yet published: one side publishes the real end, the others wait for it,
 * and only then do reservations give valid offsets.
 */
#include "trace/trace_file_end.h"

#include <cstdint>
#include <cwchar>
#include <new>

#include "common/object_security.h"
#include "common/unique_handle.h"
#include "common/utf.h"

namespace rv::trace {

// The handle closes itself, but the view does not: CloseSharedFileEnd must unmap it before
// deleting the struct.
struct CSharedFileEnd {
    CUniqueHandle mapping;
    volatile LONGLONG *end;
};

namespace {

// Kernel object names may not hold backslashes and are limited in length, so the file is
// named by a hash of its full path (case folded: the file system ignores case).
std::uint64_t HashFileName(const wchar_t *file_name)
{
    // The full path makes relative and absolute spellings of a file agree; if it cannot be formed
    // or does not fit, the name is hashed as given.
    wchar_t full[MAX_PATH * 2] = {};
    const DWORD n = GetFullPathNameW(file_name, MAX_PATH * 2, full, nullptr);
    if (n == 0 || n >= MAX_PATH * 2)
        lstrcpynW(full, file_name, MAX_PATH * 2);
    const int length = lstrlenW(full);
    wchar_t upper[MAX_PATH * 2] = {};
    if (LCMapStringW(LOCALE_INVARIANT, LCMAP_UPPERCASE, full, length, upper, MAX_PATH * 2) != length)
        lstrcpynW(upper, full, MAX_PATH * 2);
    // FNV-1a, fed one UTF-16 unit per step instead of one byte. Processes sharing a file must all
    // compute it alike, or each would count its own end.
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (int i = 0; i < length; ++i) {
        hash ^= static_cast<std::uint16_t>(upper[i]);
        hash *= 0x100000001b3ull;
    }
    return hash;
}

void ObjectName(const wchar_t *file_name, wchar_t (&name)[64])
{
    std::swprintf(name, 64, L"Local\\rvuvc.trace.%016llx.end", static_cast<unsigned long long>(HashFileName(file_name)));
}

std::string BelongsToAnotherAccount(const wchar_t *name)
{
    char text[64];
    WideToUtf8Field(name, text);
    return std::string("the shared end ") + text + " belongs to another account: ignored";
}

}  // namespace

CSharedFileEndOpening OpenSharedFileEnd(const wchar_t *file_name)
{
    CSharedFileEndOpening opening;
    wchar_t name[64];
    ObjectName(file_name, name);
    CObjectSecurity security(CObjectSecurity::Owner::ProcessUser);
    if (!security.Attributes())
        return opening;
    CUniqueHandle mapping(
        CreateFileMappingW(INVALID_HANDLE_VALUE, security.Attributes(), PAGE_READWRITE, 0, sizeof(LONGLONG), name));
    // Read at once, before another call overwrites it: creation also succeeds when the name
    // exists, and only this code tells the two apart.
    const DWORD error = GetLastError();
    const bool created = mapping && error != ERROR_ALREADY_EXISTS;
    if (!mapping) {
        if (error == ERROR_ACCESS_DENIED)
            opening.ignored = BelongsToAnotherAccount(name);
        return opening;
    }
    if (!created) {
        // A joined object may have been made by someone else, so its owner is checked before its
        // contents are used.
        const ObjectOwner owner = OwnerOf(mapping.Get(), SE_KERNEL_OBJECT);
        if (owner != ObjectOwner::ThisAccount && owner != ObjectOwner::Unrecorded) {
            opening.ignored = BelongsToAnotherAccount(name);
            return opening;
        }
    }
    void *view = MapViewOfFile(mapping.Get(), FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, sizeof(LONGLONG));
    if (!view)
        return opening;
    opening.end = new (std::nothrow) CSharedFileEnd{std::move(mapping), static_cast<volatile LONGLONG *>(view)};
    if (!opening.end) {
        // When the allocation fails the initializer is not run, so the local handle still owns the
        // mapping and only the view needs releasing.
        UnmapViewOfFile(view);
        return opening;
    }
    opening.created = created;
    return opening;
}

void CloseSharedFileEnd(CSharedFileEnd *end)
{
    if (!end)
        return;
    UnmapViewOfFile(const_cast<LONGLONG *>(end->end));
    delete end;
}

void PublishFileEnd(CSharedFileEnd *end, LONGLONG file_end) { InterlockedExchange64(end->end, file_end); }

// Exchanging 0 for 0 changes nothing and yields an atomic read, which a plain 64-bit load is not
// in a 32-bit process.
LONGLONG PublishedEnd(const CSharedFileEnd *end) { return InterlockedCompareExchange64(end->end, 0, 0); }

bool WaitForPublishedEnd(const CSharedFileEnd *end, DWORD timeout_ms)
{
    const ULONGLONG deadline = GetTickCount64() + timeout_ms;
    while (PublishedEnd(end) == 0) {
        // Tested after the value, so a timeout of 0 still succeeds when the end is already
        // published.
        if (GetTickCount64() >= deadline)
            return false;
        Sleep(1);
    }
    return true;
}

// Returns the end before the addition: at 100, a request for 40 gets offset 100 and the next
// caller gets 140.
LONGLONG ReserveFileRange(CSharedFileEnd *end, DWORD size) { return InterlockedExchangeAdd64(end->end, size); }

}  // namespace rv::trace
