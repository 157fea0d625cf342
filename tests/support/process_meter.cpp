#include "support/process_meter.h"

#include <psapi.h>
#include <winternl.h>

#include <cstdio>
#include <cwchar>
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

bool IsEvent(HANDLE handle)
{
    alignas(8) unsigned char buffer[512];
    ULONG written = 0;
    if (NtQueryObject(handle, ObjectTypeInformation, buffer, sizeof buffer, &written) != 0)
        return false;
    const UNICODE_STRING &name = reinterpret_cast<const PUBLIC_OBJECT_TYPE_INFORMATION *>(buffer)->TypeName;
    return name.Length == 5 * sizeof(WCHAR) && std::wcsncmp(name.Buffer, L"Event", 5) == 0;
}

// Wine answers GetProcessHandleCount with 0 whatever the process holds, so a leak check
// built on it alone would pass with any number leaked: there the handle values are tried
// one by one, each a question about this process alone (the system's handle table, which
// lists every process's, is slow to ask under load). Events are left out: Wine's filter
// graph never closes its completion event, so every capture graph built and released
// leaves one behind, which is the platform's and not ours; every other kind is counted.
DWORD HandleCount()
{
    DWORD count = 0;
    if (GetProcessHandleCount(GetCurrentProcess(), &count) && count != 0)
        return count;
    // Handle values are handed out lowest free first, so past the highest in use comes a
    // long run of free ones: the probing ends after 1024 of them.
    constexpr ULONG_PTR kFreeRunAtTheEnd = 1024 * 4;
    ULONG_PTR last_in_use = 0;
    for (ULONG_PTR value = 4; value <= last_in_use + kFreeRunAtTheEnd; value += 4) {
        const HANDLE handle = reinterpret_cast<HANDLE>(value);
        DWORD flags = 0;
        if (!GetHandleInformation(handle, &flags))
            continue;
        last_in_use = value;
        if (!IsEvent(handle))
            ++count;
    }
    return count;
}

}  // namespace

ProcessUsage MeasureProcess()
{
    ProcessUsage usage;
    usage.handles = HandleCount();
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
