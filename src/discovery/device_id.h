#pragma once
// ParseDeviceId: the USB identity inside a device installer identifier such as
// USB\VID_1ACE&PID_000D&REV_0100&MI_00 or USB\VID_1ACE&PID_000D\{0000a1b2}. Independent of
// the device installer, so it is tested on texts alone.
#include <windows.h>

namespace rv {

struct CDeviceId {
    int vid = -1;       // -1: no "vid_" marker followed by a hexadecimal digit
    int pid = -1;
    int revision = -1;
    // The braced text, lower case, braces included; empty when there is none. A braced
    // text longer than the field is cut to its first 63 characters (see the .cpp).
    wchar_t serial[64] = {};
};

// Reads only the first string of a multi-string, and at most its first 259 characters.
CDeviceId ParseDeviceId(const wchar_t *text);

}  // namespace rv
