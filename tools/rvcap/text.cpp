/*
 * Converts between UTF-8 and UTF-16 and puts Win32 error codes into words. Each conversion calls
 * Windows twice, first for the length and then to fill a string of that size. The input length is
 * passed explicitly, so no terminator is counted.
 */
#include "text.h"

#include <windows.h>

namespace rvcap {

std::wstring Widen(const std::string &utf8)
{
    // Windows rejects an input length of 0, so empty text is answered here.
    if (utf8.empty())
        return {};
    int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), length);
    return wide;
}

std::string Narrow(const std::wstring &utf16)
{
    if (utf16.empty())
        return {};
    int length = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), nullptr, 0,
                                     nullptr, nullptr);
    std::string narrow(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), narrow.data(), length,
                        nullptr, nullptr);
    return narrow;
}

std::string SystemMessage(unsigned long error)
{
    wchar_t buffer[512] = {};
    DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0,
                                  buffer, sizeof buffer / sizeof buffer[0], nullptr);
    std::wstring text(buffer, length);
    // "Access is denied." and its line break become "Access is denied", which can stand inside a
    // longer sentence.
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L'.' ||
                             text.back() == L' '))
        text.pop_back();
    // A code the system has no text for gives a length of 0 and ends up here.
    if (text.empty())
        return "error " + std::to_string(error);
    return Narrow(text);
}

}  // namespace rvcap
