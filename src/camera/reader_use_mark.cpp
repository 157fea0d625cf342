#include "camera/reader_use_mark.h"

#include <cstdint>
#include <cstdio>

#include "common/object_security.h"

namespace rv {
namespace {

constexpr std::size_t kMaxObjectName = MAX_PATH - 1;

std::wstring Widen(const char *utf8)
{
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8, -1, nullptr, 0);
    if (n <= 1)
        return {};
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8, -1, wide.data(), n);
    wide.resize(static_cast<std::size_t>(n - 1));
    return wide;
}

std::uint64_t HashOf(const char *text)
{
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (const char *p = text; *p; ++p) {
        hash ^= static_cast<unsigned char>(*p);
        hash *= 0x100000001b3ull;
    }
    return hash;
}

// Only this account, SYSTEM and Administrators may wait on or release the mark; anybody
// may read its owner, which is what tells a trusted mark from a squatter's.
constexpr wchar_t kEverybodyReadsTheOwner[] = L"(A;;0x00020000;;;WD)";   // READ_CONTROL

// Who stands at one of the key's names.
enum class NameHolder {
    Nobody,
    Trusted,    // a trusted process's mark
    Squatter,   // another account's mutex, or an object of another kind
    Unknown,    // the system would not say: taken as a trusted mark, never as free
};

NameHolder Judge(HANDLE existing)
{
    return OwnerOf(existing, SE_KERNEL_OBJECT) == ObjectOwner::Foreign ? NameHolder::Squatter : NameHolder::Trusted;
}

// Every trusted mark is a mutex that lets anybody read its owner: an object that is not a
// mutex, or that hides its owner, is a squatter's.
NameHolder HolderOf(const std::wstring &name)
{
    CUniqueHandle existing(OpenMutexW(READ_CONTROL, FALSE, name.c_str()));
    if (existing)
        return Judge(existing.Get());
    switch (GetLastError()) {
    case ERROR_FILE_NOT_FOUND:
        return NameHolder::Nobody;
    case ERROR_ACCESS_DENIED:
    case ERROR_INVALID_HANDLE:   // another kind of object under the name
        return NameHolder::Squatter;
    default:
        return NameHolder::Unknown;
    }
}

// Creates the mark at the name if it is free (Nobody, and `mutex` set); otherwise tells
// who stands there.
NameHolder Claim(const std::wstring &name, SECURITY_ATTRIBUTES *security, CUniqueHandle &mutex)
{
    CUniqueHandle created(CreateMutexW(security, TRUE, name.c_str()));
    const DWORD error = GetLastError();
    if (created && error != ERROR_ALREADY_EXISTS) {
        mutex = std::move(created);
        return NameHolder::Nobody;
    }
    if (created)
        return Judge(created.Get());
    if (error == ERROR_INVALID_HANDLE)
        return NameHolder::Squatter;
    if (error != ERROR_ACCESS_DENIED)
        return NameHolder::Unknown;
    // An object this account may not take (a trusted mark of another trusted account
    // among them): its owner still tells whose it is. One gone meanwhile is passed over as
    // a squatter's: the look at every name afterwards keeps that sound.
    const NameHolder holder = HolderOf(name);
    return holder == NameHolder::Nobody ? NameHolder::Squatter : holder;
}

// Whether a trusted mark stands at any of the key's names but `own`.
bool AnotherMarkStands(const char *key, int own)
{
    for (int index = 0; index < kReaderUseMarkNames; ++index) {
        if (index == own)
            continue;
        const NameHolder holder = HolderOf(ReaderUseMarkName(key, index));
        if (holder == NameHolder::Trusted || holder == NameHolder::Unknown)
            return true;
    }
    return false;
}

}  // namespace

std::wstring ReaderUseMarkName(const char *key, int index)
{
    std::wstring name = L"Global\\";
    for (wchar_t c : Widen(key)) {
        if (c == L'\\')
            name += L"%5C";
        else if (c == L'%')
            name += L"%25";
        else
            name += c;
    }
    const std::wstring fallback = index == 0 ? std::wstring() : L"%#" + std::to_wstring(index);
    if (name.size() + fallback.size() > kMaxObjectName) {
        wchar_t hash[20];
        std::swprintf(hash, 20, L"#%016llx", static_cast<unsigned long long>(HashOf(key)));
        name.resize(kMaxObjectName - fallback.size() - 17);
        name += hash;
    }
    return name + fallback;
}

ReaderUseMark TakeReaderUseMark(const char *key, CUniqueHandle &mutex)
{
    mutex.Reset();
    CObjectSecurity security(CObjectSecurity::Owner::ProcessUser, kEverybodyReadsTheOwner);
    if (!security.Attributes())
        return ReaderUseMark::InUse;
    int taken = 0;
    for (;; ++taken) {
        if (taken == kReaderUseMarkNames)
            return ReaderUseMark::Unmarked;
        const NameHolder holder = Claim(ReaderUseMarkName(key, taken), security.Attributes(), mutex);
        if (holder == NameHolder::Nobody)
            break;
        if (holder != NameHolder::Squatter)
            return ReaderUseMark::InUse;
    }
    if (AnotherMarkStands(key, taken)) {
        ReleaseMutex(mutex.Get());
        mutex.Reset();
        return ReaderUseMark::InUse;
    }
    return taken == 0 ? ReaderUseMark::Taken : ReaderUseMark::TakenPastSquatter;
}

}  // namespace rv
