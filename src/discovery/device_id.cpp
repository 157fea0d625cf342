#include "discovery/device_id.h"

#include <cwchar>

namespace rv {

namespace {

constexpr std::size_t kWorkChars = 259;
constexpr std::size_t kSerialChars = sizeof(CDeviceId::serial) / sizeof(wchar_t) - 1;

int HexDigit(wchar_t c)
{
    if (c >= L'0' && c <= L'9')
        return c - L'0';
    if (c >= L'a' && c <= L'f')
        return c - L'a' + 10;
    return -1;  // the work copy is lower case already
}

// At most four hexadecimal digits directly after the marker. Unlike a scanf conversion
// this takes no blanks, sign or "0x" before the digits: the marker is followed by the
// number or it carries none.
int ReadMarker(const wchar_t *work, const wchar_t *marker)
{
    const wchar_t *found = std::wcsstr(work, marker);
    if (!found)
        return -1;
    const wchar_t *digits = found + std::wcslen(marker);
    int value = 0;
    int count = 0;
    for (; count < 4 && HexDigit(digits[count]) >= 0; ++count)
        value = value * 16 + HexDigit(digits[count]);
    return count == 0 ? -1 : value;
}

}  // namespace

CDeviceId ParseDeviceId(const wchar_t *text)
{
    CDeviceId id;
    if (!text)
        return id;

    // The copy stops at the first NUL, so of a multi-string only the first string counts.
    wchar_t work[kWorkChars + 1] = {};
    for (std::size_t i = 0; i < kWorkChars && text[i] != L'\0'; ++i) {
        const wchar_t c = text[i];
        work[i] = (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c + (L'a' - L'A')) : c;
    }

    id.vid = ReadMarker(work, L"vid_");
    id.pid = ReadMarker(work, L"pid_");
    id.revision = ReadMarker(work, L"rev_");

    const wchar_t *open = std::wcschr(work, L'{');
    const wchar_t *close = open ? std::wcschr(open, L'}') : nullptr;
    if (open && close) {
        // A braced text too long for the field keeps its first 63 characters: the field
        // stays terminated, and every process cuts the same text the same way, so the
        // key text built from it (and the lock it names) is still one per device.
        std::size_t length = static_cast<std::size_t>(close - open) + 1;
        if (length > kSerialChars) {
            length = kSerialChars;
            if (IS_HIGH_SURROGATE(open[length - 1]))
                --length;  // never keep half of a surrogate pair
        }
        std::wmemcpy(id.serial, open, length);
        id.serial[length] = L'\0';
    }
    return id;
}

}  // namespace rv
