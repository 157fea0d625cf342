/*
 * Feeds wide device-ID strings to the parser and compares the vendor, product and revision numbers
 * and the braced serial it returns. A table covers marker spelling, digit limits and length cuts,
 * and two separate tests cover a surrogate pair at the cut and a null pointer. An absent number is
 * expected as -1 and an absent serial as an empty string.
 */
#include <gtest/gtest.h>

#include <string>

#include "discovery/device_id.h"

using rv::CDeviceId;
using rv::ParseDeviceId;

namespace {

// The numbers are signed so that -1 can mean absent and stay distinct from a parsed zero, as in
// the row where PID_0000D yields 0.
struct IdCase {
    const char *name;
    std::wstring text;
    int vid, pid, revision;
    std::wstring serial;
};

// 72 characters with its braces, so a cut to 63 loses the closing brace and leaves the opening one
// with 62 letters.
const std::wstring kLongBraced = L"{" + std::wstring(70, L'A') + L"}";

// Digits are read until the first non-hex character: VID_0x12 gives 0, while PID_-1 has no digit
// and gives -1. With 252 filler characters the marker ends at 256, so only three digits lie within
// the 259 characters read and the result is 0x1AC.
const IdCase kIdCases[] = {
    {"hardware id", L"USB\\VID_1ACE&PID_000D&REV_0100&MI_00", 0x1ACE, 0x000D, 0x0100, L""},
    {"upper-case markers, no revision", L"USB\\VID_01AB&PID_00CD&MI_00", 0x01AB, 0x00CD, -1, L""},
    {"lower-case text", L"usb\\vid_01ab&pid_00cd&rev_0002", 0x01AB, 0x00CD, 0x0002, L""},
    {"parent with braced serial", L"USB\\VID_1ACE&PID_000B\\{A1B2c3D4}", 0x1ACE, 0x000B, -1, L"{a1b2c3d4}"},
    {"no braces", L"USB\\VID_1ACE&PID_000B\\5&2b4d3c1a&0&1", 0x1ACE, 0x000B, -1, L""},
    {"opening brace only", L"USB\\VID_1ACE&PID_000B\\{abc", 0x1ACE, 0x000B, -1, L""},
    {"closing brace before opening", L"USB\\VID_1ACE&PID_000B\\}x{abc}", 0x1ACE, 0x000B, -1, L"{abc}"},
    {"first braced text wins", L"X\\VID_1&PID_2\\{one}{two}", 0x1, 0x2, -1, L"{one}"},
    {"markers followed by no hex digit", L"USB\\VID_&PID_XYZ&REV_ 12", -1, -1, -1, L""},
    {"no prefix, sign or blank taken", L"USB\\VID_0x12&PID_-1&REV_+1", 0, -1, -1, L""},
    {"at most four digits", L"USB\\VID_1ACE5&PID_0000D", 0x1ACE, 0x0000, -1, L""},
    {"fewer than four digits", L"USB\\VID_AC&PID_d&REV_1g", 0xAC, 0xD, 0x1, L""},
    {"first occurrence of a marker", L"USB\\VID_0001&VID_0002&PID_0003", 0x1, 0x3, -1, L""},
    {"no markers at all", L"ROOT\\IMAGE\\0000", -1, -1, -1, L""},
    {"empty text", L"", -1, -1, -1, L""},
    {"multi-string: only the first string",
     std::wstring(L"USB\\VID_1ACE&MI_00") + L'\0' + L"USB\\VID_1ACE&PID_000B&REV_0100{ser}" + L'\0', 0x1ACE, -1, -1,
     L""},
    {"over-long braced serial keeps its first 63 characters", L"USB\\VID_1ACE&PID_000D\\" + kLongBraced, 0x1ACE,
     0x000D, -1, L"{" + std::wstring(62, L'a')},
    {"serial of exactly 63 characters fits whole", L"USB\\VID_1&PID_2\\{" + std::wstring(61, L'B') + L"}", 1, 2,
     -1, L"{" + std::wstring(61, L'b') + L"}"},
    {"markers beyond 259 characters are not seen", std::wstring(256, L'x') + L"VID_1ACE&PID_000D", -1, -1, -1, L""},
    {"marker cut at character 259", std::wstring(252, L'x') + L"VID_1ACE&PID_000D", 0x1AC, -1, -1, L""},
    {"closing brace beyond 259 characters", L"{" + std::wstring(258, L'z') + L"}", -1, -1, -1, L""},
    {"non-ASCII letters are kept", L"USB\\VID_1&PID_2\\{\u00C9T\u00C9}", 1, 2, -1, L"{\u00C9t\u00C9}"},
};

}  // namespace

TEST(ParseDeviceId, Table)
{
    for (const IdCase &c : kIdCases) {
        SCOPED_TRACE(c.name);
        const CDeviceId id = ParseDeviceId(c.text.c_str());
        EXPECT_EQ(id.vid, c.vid);
        EXPECT_EQ(id.pid, c.pid);
        EXPECT_EQ(id.revision, c.revision);
        EXPECT_EQ(std::wstring(id.serial), c.serial);
    }
}

TEST(ParseDeviceId, CutNeverSplitsASurrogatePair)
{
    // 62 characters of the braced text, then a pair that would straddle the cut.
    std::wstring text = L"{" + std::wstring(61, L'a') + L"\U0001F600b}";
    // The pair takes positions 62 and 63 counted from zero. A plain cut to 63 would keep its first
    // half alone, so 62 characters are expected.
    const CDeviceId id = ParseDeviceId(text.c_str());
    EXPECT_EQ(std::wstring(id.serial), L"{" + std::wstring(61, L'a'));
}

TEST(ParseDeviceId, NullTextIsAbsentEverything)
{
    const CDeviceId id = ParseDeviceId(nullptr);
    EXPECT_EQ(id.vid, -1);
    EXPECT_EQ(id.pid, -1);
    EXPECT_EQ(id.revision, -1);
    EXPECT_EQ(id.serial[0], L'\0');
}
