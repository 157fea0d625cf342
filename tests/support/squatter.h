#pragma once
// Kernel objects made first under a name by another local user. Wine runs every process as
// one user: an explicit owner in the object's descriptor stands in for another one.
#include <windows.h>
#include <sddl.h>

#include <string>

#include "common/unique_handle.h"

namespace rvtest {

// The SID of an ordinary user account that is not this process's.
inline constexpr wchar_t kAnotherUser[] = L"S-1-5-21-1-2-3-1001";

enum class SquatKind { Mutex, Event };

// An object of that kind made under `name` with the descriptor `sddl` (owner and DACL), held
// by this process; empty when it could not be made or the name was taken already.
inline rv::CUniqueHandle Squat(const std::wstring &name, const std::wstring &sddl, SquatKind kind = SquatKind::Mutex)
{
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr))
        return {};
    SECURITY_ATTRIBUTES attributes = {sizeof attributes, descriptor, FALSE};
    rv::CUniqueHandle squatter(kind == SquatKind::Mutex ? CreateMutexW(&attributes, TRUE, name.c_str())
                                                       : CreateEventW(&attributes, TRUE, FALSE, name.c_str()));
    const bool made = squatter && GetLastError() != ERROR_ALREADY_EXISTS;
    LocalFree(descriptor);
    return made ? std::move(squatter) : rv::CUniqueHandle();
}

inline std::wstring WideOf(const std::string &ascii) { return std::wstring(ascii.begin(), ascii.end()); }

// Name `index` of the "in use" mark of a key with neither a backslash nor a percent sign, as
// every process of the machine spells it: the key's own name, then the key's fallbacks.
inline std::wstring UseMarkName(const std::string &key, int index = 0)
{
    const std::wstring name = L"Global\\" + WideOf(key);
    return index == 0 ? name : name + L"%#" + std::to_wstring(index);
}

}  // namespace rvtest
