/*
 * Brackets a buffer with no-access pages and records the faults raised by touching them. Each
 * buffer enters its two guard ranges in one process-wide table; OnException finds the faulting
 * address there, files a hit under the owner and opens the page, and Hits picks out one buffer's
 * entries. Bytes between the data and a guard cannot fault, so they are compared with the fill
 * instead.
 */
#include "support/guarded_buffer.h"

#include <algorithm>
#include <mutex>

namespace rvtest {
namespace {

struct GuardRegion {
    const GuardedBuffer *owner;
    unsigned char *begin;
    unsigned char *end;
};

// Process-wide: the handler sees faults of every thread, the library's workers included.
struct GuardTable {
    std::mutex mutex;
    std::vector<GuardRegion> regions;
    std::vector<std::pair<const GuardedBuffer *, GuardHit>> hits;
    PVOID handler = nullptr;
};

GuardTable &Table()
{
    static GuardTable table;
    return table;
}

std::size_t PageSize()
{
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwPageSize;
}

LONG CALLBACK OnException(EXCEPTION_POINTERS *info)
{
    const EXCEPTION_RECORD *record = info->ExceptionRecord;
    if (record->ExceptionCode != EXCEPTION_ACCESS_VIOLATION || record->NumberParameters < 2)
        return EXCEPTION_CONTINUE_SEARCH;
    auto *address = reinterpret_cast<unsigned char *>(record->ExceptionInformation[1]);
    GuardTable &table = Table();
    std::lock_guard lock(table.mutex);
    for (const GuardRegion &region : table.regions) {
        if (address >= region.begin && address < region.end) {
            // For an access violation the first parameter is 1 for a write, and the second is the
            // address touched.
            table.hits.push_back({region.owner, GuardHit{address, record->ExceptionInformation[0] == 1}});
            DWORD old = 0;
            // Rounds down to the page start: with 4096-byte pages 0x21234 becomes 0x21000. The
            // page stays open afterwards, so later touches of it are not recorded.
            auto *page = reinterpret_cast<unsigned char *>(reinterpret_cast<UINT_PTR>(address) & ~(PageSize() - 1));
            VirtualProtect(page, PageSize(), PAGE_READWRITE, &old);
            return EXCEPTION_CONTINUE_EXECUTION;
        }
    }
    return EXCEPTION_CONTINUE_SEARCH;
}

}  // namespace

GuardedBuffer::GuardedBuffer(std::size_t size, Placement placement, unsigned char fill) : size_(size), fill_(fill)
{
    const std::size_t page = PageSize();
    // Rounds up: 5000 bytes take 2 pages of 4096. A size of 0 still gets one page.
    pages_ = std::max<std::size_t>(1, (size + page - 1) / page);
    base_ = static_cast<unsigned char *>(
        VirtualAlloc(nullptr, (pages_ + 2) * page, MEM_RESERVE | MEM_COMMIT, PAGE_NOACCESS));
    if (!base_)
        return;
    DWORD old = 0;
    VirtualProtect(base_ + page, pages_ * page, PAGE_READWRITE, &old);
    std::fill(base_ + page, base_ + page + pages_ * page, fill_);
    // For 5000 bytes in 2 pages, AgainstEnd starts the data 3192 bytes in, so that its last byte
    // touches the trailing guard.
    data_ = placement == Placement::AgainstEnd ? base_ + page + pages_ * page - size : base_ + page;

    GuardTable &table = Table();
    std::lock_guard lock(table.mutex);
    // One handler serves all buffers; the first one installs it, ahead of the handlers already
    // present.
    if (!table.handler)
        table.handler = AddVectoredExceptionHandler(1, OnException);
    table.regions.push_back({this, base_, base_ + page});
    table.regions.push_back({this, base_ + page + pages_ * page, base_ + (pages_ + 2) * page});
}

GuardedBuffer::~GuardedBuffer()
{
    GuardTable &table = Table();
    {
        std::lock_guard lock(table.mutex);
        // The ranges leave the table before the memory is released, since a later allocation may
        // reuse these addresses.
        std::erase_if(table.regions, [this](const GuardRegion &r) { return r.owner == this; });
        std::erase_if(table.hits, [this](const auto &hit) { return hit.first == this; });
    }
    if (base_)
        VirtualFree(base_, 0, MEM_RELEASE);
}

std::vector<GuardHit> GuardedBuffer::Hits() const
{
    GuardTable &table = Table();
    std::lock_guard lock(table.mutex);
    std::vector<GuardHit> mine;
    for (const auto &[owner, hit] : table.hits) {
        if (owner == this)
            mine.push_back(hit);
    }
    return mine;
}

bool GuardedBuffer::SlackUntouched() const
{
    if (!base_)
        return false;
    const std::size_t page = PageSize();
    const unsigned char *first = base_ + page;
    const unsigned char *last = first + pages_ * page;
    const auto is_fill = [this](unsigned char b) { return b == fill_; };
    // One of the two ranges is empty unless the size is 0: the data touches either the start or
    // the end of the pages.
    return std::all_of(first, static_cast<const unsigned char *>(data_), is_fill) &&
           std::all_of(static_cast<const unsigned char *>(data_ + size_), last, is_fill);
}

bool GuardedBuffer::DataUntouched() const
{
    return base_ && std::all_of(data_, data_ + size_, [this](unsigned char b) { return b == fill_; });
}

}  // namespace rvtest
