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

ReaderUseMark Judge(HANDLE existing)
{
    return OwnerOf(existing, SE_KERNEL_OBJECT) == ObjectOwner::Foreign ? ReaderUseMark::Foreign
                                                                         : ReaderUseMark::InUse;
}

}  // namespace

std::wstring ReaderUseMarkName(const char *key)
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
    if (name.size() > kMaxObjectName) {
        wchar_t hash[20];
        std::swprintf(hash, 20, L"#%016llx", static_cast<unsigned long long>(HashOf(key)));
        name.resize(kMaxObjectName - 17);
        name += hash;
    }
    return name;
}

ReaderUseMark TakeReaderUseMark(const char *key, CUniqueHandle &mutex)
{
    mutex.Reset();
    const std::wstring name = ReaderUseMarkName(key);
    CObjectSecurity security(CObjectSecurity::Owner::ProcessUser, kEverybodyReadsTheOwner);
    if (!security.Attributes())
        return ReaderUseMark::InUse;
    CUniqueHandle created(CreateMutexW(security.Attributes(), TRUE, name.c_str()));
    const DWORD error = GetLastError();
    if (created && error != ERROR_ALREADY_EXISTS) {
        mutex = std::move(created);
        return ReaderUseMark::Taken;
    }
    if (created)
        return Judge(created.Get());
    // An object this account may not open: its owner still tells whose it is (a squatter
    // may deny even that, which no trusted mark does).
    if (error != ERROR_ACCESS_DENIED)
        return ReaderUseMark::InUse;
    CUniqueHandle existing(OpenMutexW(READ_CONTROL, FALSE, name.c_str()));
    return existing ? Judge(existing.Get()) : ReaderUseMark::Foreign;
}

}  // namespace rv
