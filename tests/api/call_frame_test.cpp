#include <gtest/gtest.h>

#include <thread>

#include "api/globals.h"
#include "discovery/device_enumerator.h"
#include "rvuvc.h"
#include "support/test_cameras.h"

// The call's reference keeps a camera alive while another thread's registry change drops
// it, and the call's release is what destroys it.
TEST(CallFrame, CameraRemovedDuringACallIsDestroyedWhenTheCallEnds)
{
    rv::g_cameraMap.Clear();
    camera *cam = rvtest::MakeCamera("removed-during-call");
    rv::g_cameraMap.Add(cam);
    camera *during = nullptr;
    {
        camera *held = rv::g_cameraMap.Lookup(cam);  // what the call frame does first
        ASSERT_EQ(held, cam);
        std::thread([] { rv::g_cameraMap.Clear(); }).join();
        EXPECT_EQ(camera_get_vid(cam), 0);       // unregistered now
        during = held;
        EXPECT_STREQ(during->Identity().device_path, "removed-during-call");
        EXPECT_EQ(held->Release(), 0u);          // the last reference
    }
}

TEST(CallFrame, RegisteredHandleReachesItsCamera)
{
    rv::g_cameraMap.Clear();
    camera *cam = rvtest::MakeCamera("reachable", 0x1ACE, 0x000B, 0x0100);
    rv::g_cameraMap.Add(cam);
    EXPECT_EQ(camera_get_by_vid_pid(0x1ACE, 0x000B), cam);
    EXPECT_EQ(camera_get_vid(cam), 0x1ACE);
    EXPECT_EQ(camera_get_pid(cam), 0x000B);
    EXPECT_EQ(camera_get_revision(cam), 0x0100);
    EXPECT_EQ(camera_get_filename(cam), cam->Identity().filename);
    EXPECT_EQ(camera_get_serialnumber(cam), cam->Identity().serialnumber);
    EXPECT_EQ(rvtest::References(cam), 1);  // every call dropped its reference again
    rv::g_cameraMap.Clear();
}
