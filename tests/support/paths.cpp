/*
 * Derives the DLL paths from the location of the running executable, so the working directory does
 * not matter.
 */
#include "support/paths.h"

namespace rvtest {

std::wstring SelfPath()
{
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    return path;
}

std::wstring BuildDir()
{
    // C:\out\tests\a.exe is cut to C:\out\tests, then to C:\out.
    std::wstring self = SelfPath();
    self.resize(self.find_last_of(L'\\'));   // drop the file name
    self.resize(self.find_last_of(L'\\'));   // drop "tests"
    return self;
}

std::wstring SimDllPath() { return BuildDir() + L"\\sim\\rvuvc.dll"; }
std::wstring ProductDllPath() { return BuildDir() + L"\\bin\\rvuvc.dll"; }

}  // namespace rvtest
