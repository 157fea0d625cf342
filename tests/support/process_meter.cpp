#include "support/process_meter.h"

#include <psapi.h>

#include <cstdio>
#include <vector>

namespace rvtest {
namespace {

std::int64_t HeapBytesInUse()
{
    std::vector<HANDLE> heaps(GetProcessHeaps(0, nullptr) + 16);
    heaps.resize(GetProcessHeaps(static_cast<DWORD>(heaps.size()), heaps.data()));
    std::int64_t total = 0;
    for (HANDLE heap : heaps) {
        if (!HeapLock(heap))
            continue;
        PROCESS_HEAP_ENTRY entry = {};
        while (HeapWalk(heap, &entry)) {
            if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY)
                total += entry.cbData;
        }
        HeapUnlock(heap);
    }
    return total;
}

}  // namespace

ProcessUsage MeasureProcess()
{
    ProcessUsage usage;
    GetProcessHandleCount(GetCurrentProcess(), &usage.handles);
    usage.heap_bytes = HeapBytesInUse();
    PROCESS_MEMORY_COUNTERS_EX counters = {};
    counters.cb = sizeof counters;
    // On Windows both counters are the process's commit charge; Wine keeps PagefileUsage up
    // to date (for the pages the process has touched) and leaves PrivateUsage at 0.
    if (GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS *>(&counters),
                             sizeof counters))
        usage.private_bytes = static_cast<std::int64_t>(counters.PrivateUsage ? counters.PrivateUsage
                                                                                 : counters.PagefileUsage);
    return usage;
}

std::string DescribeDrift(const ProcessUsage &before, const ProcessUsage &after)
{
    char text[128];
    std::snprintf(text, sizeof text, "handles %+ld, heap %+lld KiB, private %+lld KiB",
                  static_cast<long>(after.handles) - static_cast<long>(before.handles),
                  static_cast<long long>((after.heap_bytes - before.heap_bytes) / 1024),
                  static_cast<long long>((after.private_bytes - before.private_bytes) / 1024));
    return text;
}

bool WithinLimit(const ProcessUsage &before, const ProcessUsage &after, const DriftLimit &limit)
{
    return static_cast<long>(after.handles) - static_cast<long>(before.handles) <= limit.handles &&
           after.heap_bytes - before.heap_bytes <= limit.heap_bytes &&
           after.private_bytes - before.private_bytes <= limit.private_bytes;
}

}  // namespace rvtest
