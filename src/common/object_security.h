#pragma once
// Security of what the library shares with the machine: descriptors that grant access
// only to the process's own account, SYSTEM and Administrators (never inherited from a
// folder), and the test of who made an object that existed before the library asked.
#include <windows.h>
#include <accctrl.h>

#include <memory>

namespace rv {

// A security descriptor, in the SECURITY_ATTRIBUTES form CreateFile, CreateMutex and
// CreateFileMapping take, never inheritable. Empty (Attributes() null) when it could not
// be built; callers then refuse rather than fall back to default security.
class CObjectSecurity {
public:
    enum class Owner { Default, ProcessUser };
    // extra_aces: SDDL access entries for others, appended to the three full-access ones.
    explicit CObjectSecurity(Owner owner = Owner::Default, const wchar_t *extra_aces = L"");
    ~CObjectSecurity();
    CObjectSecurity(const CObjectSecurity &) = delete;
    CObjectSecurity &operator=(const CObjectSecurity &) = delete;

    SECURITY_ATTRIBUTES *Attributes() { return attributes_.lpSecurityDescriptor ? &attributes_ : nullptr; }

private:
    SECURITY_ATTRIBUTES attributes_{};
};

// How an existing object's owner stands to this process.
enum class ObjectOwner {
    ThisAccount,      // the process's own user
    ServiceOrAdmin,   // SYSTEM, LocalService, NetworkService or Administrators
    // No owner recorded: Wine's default security. Windows records one on every object
    // (the creator's default owner, whatever descriptor it passed), so nobody can make
    // such an object there; under Wine it is what an older copy of the library made.
    Unrecorded,
    Foreign,          // anybody else, or an owner that cannot be read
};

ObjectOwner OwnerOf(HANDLE object, SE_OBJECT_TYPE type);

// The process's user SID as SDDL text ("S-1-5-..."), or empty.
std::unique_ptr<wchar_t, decltype(&LocalFree)> ProcessUserSidText();

}  // namespace rv
