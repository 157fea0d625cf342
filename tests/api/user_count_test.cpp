/*
 * Checks through the exports that the camera registry empties only when a cleanup takes the global
 * init count from 1 to 0.
 */
#include <gtest/gtest.h>

#include "api/globals.h"
#include "rvuvc.h"
#include "support/test_cameras.h"

namespace {

class UserCount : public testing::Test {
protected:
    void SetUp() override
    {
        // Map and count are globals that outlive a test; leftovers would upset the exact counts
        // expected below.
        rv::g_cameraMap.Clear();
        rv::g_initCount = 0;
        rv::g_cameraMap.Add(rvtest::MakeCamera("one"));
        rv::g_cameraMap.Add(rvtest::MakeCamera("two"));
    }
    void TearDown() override
    {
        rv::g_cameraMap.Clear();
        rv::g_initCount = 0;
    }
};

}  // namespace

TEST_F(UserCount, CleanupWithoutInitKeepsTheRegistry)
{
    camera_cleanup();
    camera_cleanup();
    EXPECT_EQ(rv::g_initCount, 0);
    EXPECT_EQ(camera_device_count(), 2);
    camera_init();  // the count did not go negative: one init, one cleanup empties it
    camera_cleanup();
    EXPECT_EQ(camera_device_count(), 0);
}

TEST_F(UserCount, OnlyTheLastUsersCleanupEmptiesTheRegistry)
{
    camera_init();
    camera_init();
    // Two inits made the count 2; this cleanup leaves 1, so both cameras stay until the next.
    camera_cleanup();
    EXPECT_EQ(camera_device_count(), 2);
    camera_cleanup();
    EXPECT_EQ(camera_device_count(), 0);
    EXPECT_EQ(camera_get_by_index(0), nullptr);
}
