#pragma once
// What the process holds, for leak checks: kernel handles and private bytes (the commit
// charge; under Wine, of the pages the process has touched).
#include <windows.h>

#include <cstdint>
#include <string>

namespace rvtest {

struct ProcessUsage {
    DWORD handles = 0;
    std::int64_t private_bytes = 0;
};

ProcessUsage MeasureProcess();

// The drift from `before` to `after` as text, e.g. "handles +2, private +40 KiB".
std::string DescribeDrift(const ProcessUsage &before, const ProcessUsage &after);

// The limits a leak check allows: the heap and the loader keep a little slack of their own
// (lookaside lists, thread bookkeeping), far below what one leaked frame buffer, event or
// thread per cycle would add up to.
struct DriftLimit {
    DWORD handles = 4;
    std::int64_t private_bytes = 1 << 20;
};

bool WithinLimit(const ProcessUsage &before, const ProcessUsage &after, const DriftLimit &limit);

}  // namespace rvtest
