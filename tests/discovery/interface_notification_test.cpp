// The simulated configuration manager's device-interface notifications behave as the
// system's: a registration for the capture class hears of a reader's removal and arrival
// with its interface path, on a thread that is not the one that unplugged it, before the
// unplug returns; after unregistering it hears nothing more.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "camera/sim_machine.h"
#include "rvsim.h"
#include "rvsim_seam.h"

namespace {

struct Heard {
    CM_NOTIFY_ACTION action;
    std::wstring link;
    DWORD thread;
};

DWORD CALLBACK Record(HCMNOTIFICATION, PVOID context, CM_NOTIFY_ACTION action, PCM_NOTIFY_EVENT_DATA data, DWORD)
{
    static_cast<std::vector<Heard> *>(context)->push_back(
        {action, data->u.DeviceInterface.SymbolicLink, GetCurrentThreadId()});
    return ERROR_SUCCESS;
}

TEST(InterfaceNotifications, RemovalAndArrivalReachARegistrationUntilItIsGone)
{
    rvtest::ConfigureMachine({rvtest::SimReader(1)});
    std::vector<Heard> heard;
    CM_NOTIFY_FILTER filter = {};
    filter.cbSize = sizeof filter;
    filter.FilterType = CM_NOTIFY_FILTER_TYPE_DEVICEINTERFACE;
    filter.u.DeviceInterface.ClassGuid = KSCATEGORY_CAPTURE;
    HCMNOTIFICATION registration = nullptr;
    ASSERT_EQ(rvsim_CM_Register_Notification(&filter, &heard, &Record, &registration), CR_SUCCESS);

    ASSERT_EQ(rvsim_unplug(0), 0);
    ASSERT_EQ(rvsim_unplug(0), 0);  // gone already: nothing more to tell
    ASSERT_EQ(rvsim_plug(0), 0);
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[0].action, CM_NOTIFY_ACTION_DEVICEINTERFACEREMOVAL);
    EXPECT_EQ(heard[1].action, CM_NOTIFY_ACTION_DEVICEINTERFACEARRIVAL);
    for (const Heard &h : heard) {
        EXPECT_EQ(h.link, rvtest::SimReader(1).path);
        EXPECT_NE(h.thread, GetCurrentThreadId());
    }

    ASSERT_EQ(rvsim_CM_Unregister_Notification(registration), CR_SUCCESS);
    ASSERT_EQ(rvsim_unplug(0), 0);
    EXPECT_EQ(heard.size(), 2u);
    EXPECT_EQ(rvsim_CM_Unregister_Notification(registration), CR_INVALID_DATA);
    rvsim_plug(0);

    filter.cbSize = sizeof filter - 1;
    EXPECT_EQ(rvsim_CM_Register_Notification(&filter, &heard, &Record, &registration), CR_INVALID_DATA);
}

}  // namespace
