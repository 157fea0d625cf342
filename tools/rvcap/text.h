#pragma once
// UTF-8 inside rvcap, UTF-16 at the Windows calls that take names and paths.
#include <string>

namespace rvcap {

std::wstring Widen(const std::string &utf8);
std::string Narrow(const std::wstring &utf16);
// The system's sentence for a Win32 error code, without the line break.
std::string SystemMessage(unsigned long error);

}  // namespace rvcap
