/*
 * Keeps the open device sets in one mutex-guarded map from handle to shared owner: opening adds an
 * entry, finding copies the owner out, closing drops the map's share. Callers then read the set
 * without the lock, which works because it is const once opened.
 */
#include "devtree/device_info_set.h"

#include <map>
#include <mutex>

namespace rvsim {

namespace {

std::mutex g_setsMutex;
std::map<HDEVINFO, std::shared_ptr<const DeviceInfoSet>> g_sets;

}  // namespace

const DeviceInfoMember *DeviceInfoSet::MemberOf(DEVINST node) const
{
    for (const DeviceInfoMember &member : members) {
        if (member.node == node)
            return &member;
    }
    return nullptr;
}

HDEVINFO OpenDeviceInfoSet(std::unique_ptr<DeviceInfoSet> set)
{
    // The object's address is a handle no other open set can have.
    std::shared_ptr<const DeviceInfoSet> shared(std::move(set));
    HDEVINFO handle = const_cast<DeviceInfoSet *>(shared.get());
    std::lock_guard lock(g_setsMutex);
    g_sets.emplace(handle, std::move(shared));
    return handle;
}

std::shared_ptr<const DeviceInfoSet> FindDeviceInfoSet(HDEVINFO handle)
{
    std::lock_guard lock(g_setsMutex);
    const auto it = g_sets.find(handle);
    return it == g_sets.end() ? nullptr : it->second;
}

bool CloseDeviceInfoSet(HDEVINFO handle)
{
    // Declared before the lock so that it is destroyed after it: if this was the last owner, the
    // set is freed with the mutex already released.
    std::shared_ptr<const DeviceInfoSet> closing;
    std::lock_guard lock(g_setsMutex);
    const auto it = g_sets.find(handle);
    if (it == g_sets.end())
        return false;
    closing = std::move(it->second);
    g_sets.erase(it);
    return true;
}

}  // namespace rvsim
