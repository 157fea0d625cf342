#pragma once
// This process's own account, as a SID string for a security descriptor's owner: the
// account the library trusts beside SYSTEM and the administrators.
#include <windows.h>
#include <sddl.h>

#include <string>

namespace rvtest {

// Empty when the process token cannot be read.
inline std::wstring ThisAccountSid()
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return {};
    alignas(8) BYTE user[SECURITY_MAX_SID_SIZE + sizeof(TOKEN_USER)];
    DWORD size = 0;
    const bool read = GetTokenInformation(token, TokenUser, user, sizeof user, &size);
    CloseHandle(token);
    wchar_t *text = nullptr;
    if (!read || !ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER *>(user)->User.Sid, &text))
        return {};
    const std::wstring sid = text;
    LocalFree(text);
    return sid;
}

}  // namespace rvtest
