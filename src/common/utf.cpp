#include "common/utf.h"

#include <cstring>

namespace rv {

bool WideToUtf8Field(const wchar_t *text, char *dest, std::size_t width)
{
    if (width == 0)
        return false;
    std::memset(dest, 0, width);
    if (!text)
        return true;
    const int room = static_cast<int>(width);
    if (WideCharToMultiByte(CP_UTF8, 0, text, -1, dest, room, nullptr, nullptr) > 0)
        return true;

    // Too long for the field: take as many whole UTF-16 characters as fit, never half of
    // a surrogate pair, so the cut text is still valid UTF-8.
    std::memset(dest, 0, width);
    std::size_t used = 0;
    for (const wchar_t *p = text; *p;) {
        const int units = (IS_HIGH_SURROGATE(p[0]) && IS_LOW_SURROGATE(p[1])) ? 2 : 1;
        char piece[8];
        const int n = WideCharToMultiByte(CP_UTF8, 0, p, units, piece, sizeof piece, nullptr, nullptr);
        if (n <= 0 || used + static_cast<std::size_t>(n) > width - 1)
            break;
        std::memcpy(dest + used, piece, static_cast<std::size_t>(n));
        used += static_cast<std::size_t>(n);
        p += units;
    }
    return false;
}

bool EqualsIgnoringAsciiCase(const char *a, const char *b)
{
    auto lower = [](unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; };
    for (;; ++a, ++b) {
        if (lower(static_cast<unsigned char>(*a)) != lower(static_cast<unsigned char>(*b)))
            return false;
        if (*a == '\0')
            return true;
    }
}

}  // namespace rv
