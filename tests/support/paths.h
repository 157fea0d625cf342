#pragma once
// Where the built binaries are, seen from a test executable in <build>/tests.
#include <windows.h>

#include <string>

namespace rvtest {

std::wstring BuildDir();              // <build>, as a Windows path
std::wstring SimDllPath();            // <build>\sim\rvuvc.dll
std::wstring ProductDllPath();        // <build>\bin\rvuvc.dll
std::wstring SelfPath();              // this test executable

}  // namespace rvtest
