#pragma once
// What enumeration found out about one reader: filled in before the camera is registered,
// handed to the camera's constructor, and never changed afterwards, so any thread that
// reaches the camera may read it without a lock.
#include <cstdint>

namespace rv {

struct CCameraIdentity {
    std::uint16_t vid = 0;
    std::uint16_t pid = 0;
    // 0xFFFF when the hardware id carries no revision.
    std::uint16_t revision = 0;
    // "vid&pid&rev&serial" in lower-case hexadecimal; names the reader's "in use" mutex.
    char filename[128] = {};
    // The first capture interface's path; finds the reader's DirectShow device.
    char device_path[128] = {};
    char manufacturer_name[64] = {};
    char product_name[64] = {};
    char serialnumber[64] = {};
};

}  // namespace rv
