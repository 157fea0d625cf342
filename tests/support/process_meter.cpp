#include "support/process_meter.h"

#include <psapi.h>

#include <cstdio>

namespace rvtest {

ProcessUsage MeasureProcess()
{
    ProcessUsage usage;
    GetProcessHandleCount(GetCurrentProcess(), &usage.handles);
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
    char text[96];
    std::snprintf(text, sizeof text, "handles %+ld, private %+lld KiB",
                  static_cast<long>(after.handles) - static_cast<long>(before.handles),
                  static_cast<long long>((after.private_bytes - before.private_bytes) / 1024));
    return text;
}

bool WithinLimit(const ProcessUsage &before, const ProcessUsage &after, const DriftLimit &limit)
{
    return static_cast<long>(after.handles) - static_cast<long>(before.handles) <= static_cast<long>(limit.handles) &&
           after.private_bytes - before.private_bytes <= limit.private_bytes;
}

}  // namespace rvtest
