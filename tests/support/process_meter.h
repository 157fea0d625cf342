#pragma once
// What the process holds, for leak checks: kernel handles (under Wine every kind but events,
// see process_meter.cpp), the bytes in use in its heaps,
// and its private bytes (the commit charge; under Wine, of the pages it has touched).
//
// Private bytes keep the heaps' high-water mark: blocks freed after a busy spell leave
// their pages committed, so after a run they stay above where they began without any
// leak. The heaps' bytes in use go back exactly; they are the figure a leak check holds
// tight, with private bytes held to a looser bound.
#include <windows.h>

#include <cstdint>
#include <string>

namespace rvtest {

struct ProcessUsage {
    DWORD handles = 0;
    std::int64_t heap_bytes = 0;
    std::int64_t private_bytes = 0;
};

ProcessUsage MeasureProcess();

// The drift from `before` to `after` as text, e.g. "handles +2, heap +1 KiB, private +40 KiB".
std::string DescribeDrift(const ProcessUsage &before, const ProcessUsage &after);

// What a leak check allows: a little slack for the loader's and the heap's own bookkeeping,
// far below one leaked frame buffer, camera, event or thread.
struct DriftLimit {
    long handles = 4;
    std::int64_t heap_bytes = 64 << 10;
    std::int64_t private_bytes = 4 << 20;
};

bool WithinLimit(const ProcessUsage &before, const ProcessUsage &after, const DriftLimit &limit);

}  // namespace rvtest
