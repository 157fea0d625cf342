/*
 * Keeps the soak's picture of the registry in step with the library. Enumerate makes the library
 * call and then RefreshSlots, which matches cameras to readers by serial number and retires
 * replaced handles to the stale list that StaleHandle draws from. One mutex guards that list, the
 * held buffers and the failures, while the slots' own fields are atomics that can be read without
 * it.
 */
#include "soak_model.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace soak {
namespace {

// Beyond this many stale handles the oldest is dropped.
constexpr std::size_t kStaleKept = 64;
constexpr std::size_t kFailuresPrinted = 40;

}  // namespace

int Model::SlotOfSerial(const char *serial)
{
    // Comparing a std::string with a null pointer is undefined, so null is answered first.
    if (!serial)
        return -1;
    const auto &readers = SoakReaders();
    for (int i = 0; i < kReaders; ++i) {
        if (readers[static_cast<std::size_t>(i)].serial == serial)
            return i;
    }
    return -1;
}

void Model::Enumerate(CallWatch &watch, const camera_device_filter *filter, unsigned count)
{
    // The window stays open through RefreshSlots, so a quiet snapshot also means that the slots
    // were not being changed by an enumeration.
    OpWindow::Scope scope(registry);
    watch.Begin("camera_device_enumerate", nullptr, count, 10000);
    api.camera_device_enumerate(filter, count);
    watch.End();
    counters.calls.fetch_add(1, std::memory_order_relaxed);
    counters.enumerations.fetch_add(1, std::memory_order_relaxed);
    RefreshSlots(watch);
}

void Model::RefreshSlots(CallWatch &watch)
{
    // Held across the library calls, so concurrent refreshes cannot interleave. The mutex is not
    // recursive: calling Fail in here would deadlock.
    std::lock_guard lock(mutex_);
    std::array<camera *, kReaders> found = {};
    watch.Begin("camera_device_count", nullptr, 0, 10000);
    const int count = api.camera_device_count();
    watch.End();
    for (int i = 0; i < count; ++i) {
        watch.Begin("camera_get_by_index", nullptr, i, 10000);
        camera *handle = api.camera_get_by_index(i);
        watch.End();
        if (!handle)
            continue;
        watch.Begin("camera_get_serialnumber", handle, 0, 10000);
        const int slot = SlotOfSerial(api.camera_get_serialnumber(handle));
        watch.End();
        if (slot >= 0)
            found[static_cast<std::size_t>(slot)] = handle;
    }
    // An address the heap handed to a new camera is no longer stale.
    std::erase_if(stale_, [&](camera *h) { return std::find(found.begin(), found.end(), h) != found.end(); });
    for (int i = 0; i < kReaders; ++i) {
        camera *old = slots[static_cast<std::size_t>(i)].current.exchange(found[static_cast<std::size_t>(i)]);
        if (old && old != found[static_cast<std::size_t>(i)]) {
            // Removing the address first keeps it in the list once and makes it the newest entry.
            stale_.erase(std::remove(stale_.begin(), stale_.end(), old), stale_.end());
            stale_.push_back(old);
            if (stale_.size() > kStaleKept)
                stale_.erase(stale_.begin());
        }
        // A new or vanished camera starts as closed; an unchanged handle keeps its belief.
        if (found[static_cast<std::size_t>(i)] != old)
            slots[static_cast<std::size_t>(i)].belief = 0;
    }
}

camera *Model::StaleHandle(std::mt19937_64 &rng)
{
    std::lock_guard lock(mutex_);
    if (stale_.empty())
        return nullptr;
    return stale_[rng() % stale_.size()];
}

bool Model::IsRegistered(const camera *handle, CallWatch &watch)
{
    // The registry can change between the count and the lookups, so the answer is firm only if no
    // enumeration or cleanup overlapped it.
    watch.Begin("camera_device_count", nullptr, 0, 10000);
    const int count = api.camera_device_count();
    watch.End();
    for (int i = 0; i < count; ++i) {
        watch.Begin("camera_get_by_index", nullptr, i, 10000);
        const camera *registered = api.camera_get_by_index(i);
        watch.End();
        if (registered == handle)
            return true;
    }
    return false;
}

bool Model::ClaimBuffer(const void *buffer)
{
    std::lock_guard lock(mutex_);
    // insert reports false in second when the buffer is already in the set, meaning that another
    // claim still holds it.
    return held_.insert(buffer).second;
}

void Model::ReleaseBuffer(const void *buffer)
{
    std::lock_guard lock(mutex_);
    held_.erase(buffer);
}

void Model::Fail(const char *format, ...)
{
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // Counted before the lock is taken. Messages past the print limit are still stored, and text
    // beyond 511 characters is cut.
    counters.failures.fetch_add(1);
    std::lock_guard lock(mutex_);
    if (failures_.size() < kFailuresPrinted) {
        std::fprintf(stderr, "soak: FAILURE: %s\n", text);
        std::fflush(stderr);
    }
    failures_.push_back(text);
}

std::vector<std::string> Model::Failures()
{
    std::lock_guard lock(mutex_);
    return failures_;
}

}  // namespace soak
