/*
 * Reads the account from the process token, then uses its SID in two ways: as text inside an SDDL
 * string that becomes a descriptor, and in binary to classify an object's owner. When the token
 * cannot be read, no descriptor is built and no object counts as ThisAccount. Nothing is cached,
 * so each use opens the token again.
 */
#include "common/object_security.h"

#include <aclapi.h>
#include <sddl.h>

#include <cwchar>
#include <string>

namespace rv {
namespace {

// The process token's user, in a buffer of its own.
class CProcessUser {
public:
    CProcessUser()
    {
        HANDLE token = nullptr;
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
            return;
        DWORD size = 0;
        // A failed call may still store the size it needed, so size is zeroed to mark the failure.
        if (!GetTokenInformation(token, TokenUser, buffer_, sizeof buffer_, &size))
            size = 0;
        CloseHandle(token);
        valid_ = size != 0;
    }
    PSID Sid() const { return valid_ ? reinterpret_cast<const TOKEN_USER *>(buffer_)->User.Sid : nullptr; }

private:
    // The Sid pointer in TOKEN_USER refers to SID bytes further on in this same buffer, so a
    // copied object would point into the original.
    alignas(8) BYTE buffer_[SECURITY_MAX_SID_SIZE + sizeof(TOKEN_USER)] = {};
    bool valid_ = false;
};

bool IsServiceOrAdmin(PSID sid)
{
    for (WELL_KNOWN_SID_TYPE type :
         {WinLocalSystemSid, WinLocalServiceSid, WinNetworkServiceSid, WinBuiltinAdministratorsSid})
        if (IsWellKnownSid(sid, type))
            return true;
    return false;
}

}  // namespace

std::unique_ptr<wchar_t, decltype(&LocalFree)> ProcessUserSidText()
{
    std::unique_ptr<wchar_t, decltype(&LocalFree)> text(nullptr, &LocalFree);
    const CProcessUser user;
    wchar_t *converted = nullptr;
    if (user.Sid() && ConvertSidToStringSidW(user.Sid(), &converted))
        text.reset(converted);
    return text;
}

CObjectSecurity::CObjectSecurity(Owner owner, const wchar_t *extra_aces)
{
    const auto user = ProcessUserSidText();
    if (!user)
        return;
    // Protected: nothing is inherited from the folder or directory the object lives in.
    std::wstring sddl;
    // Without an O: part the system takes the token's default owner, which can be Administrators
    // rather than the user.
    if (owner == Owner::ProcessUser)
        sddl += std::wstring(L"O:") + user.get();
    sddl += std::wstring(L"D:P(A;;GA;;;SY)(A;;GA;;;BA)(A;;GA;;;") + user.get() + L")" + extra_aces;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr))
        return;
    // Filled in only on success: until then the null descriptor makes Attributes() return null.
    attributes_.nLength = sizeof attributes_;
    attributes_.lpSecurityDescriptor = descriptor;
    attributes_.bInheritHandle = FALSE;
}

CObjectSecurity::~CObjectSecurity()
{
    if (attributes_.lpSecurityDescriptor)
        LocalFree(attributes_.lpSecurityDescriptor);
}

ObjectOwner OwnerOf(HANDLE object, SE_OBJECT_TYPE type)
{
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(object, type, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr, &descriptor) !=
        ERROR_SUCCESS)
        return ObjectOwner::Foreign;
    ObjectOwner result = ObjectOwner::Foreign;
    const CProcessUser user;
    if (!owner)
        result = ObjectOwner::Unrecorded;
    else if (user.Sid() && EqualSid(owner, user.Sid()))
        result = ObjectOwner::ThisAccount;
    else if (IsValidSid(owner) && IsServiceOrAdmin(owner))
        result = ObjectOwner::ServiceOrAdmin;
    // owner points into descriptor, so this is freed only after the last comparison.
    LocalFree(descriptor);
    return result;
}

}  // namespace rv
