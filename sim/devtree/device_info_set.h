#pragma once
// Device information sets: the snapshot of devices that SetupDiGetClassDevsW hands out,
// kept alive by its handle until SetupDiDestroyDeviceInfoList. A handle that was never
// opened, or was destroyed already, is found by nothing.
#include <windows.h>
#include <cfgmgr32.h>
#include <setupapi.h>

#include <memory>
#include <vector>

#include "machine/machine.h"

namespace rvsim {

struct DeviceInfoMember {
    std::shared_ptr<Reader> reader;
    DEVINST node = 0;
};

struct DeviceInfoSet {
    std::vector<DeviceInfoMember> members;  // in device-installer order

    // The member whose device node is node, or null.
    const DeviceInfoMember *MemberOf(DEVINST node) const;
};

HDEVINFO OpenDeviceInfoSet(std::unique_ptr<DeviceInfoSet> set);
// Shared so that a set destroyed on one thread stays whole for a call using it on another.
std::shared_ptr<const DeviceInfoSet> FindDeviceInfoSet(HDEVINFO handle);
bool CloseDeviceInfoSet(HDEVINFO handle);

}  // namespace rvsim
