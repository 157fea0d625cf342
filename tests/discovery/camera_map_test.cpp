/*
 * Checks the camera map's reference counts and its merge, which brings a registry up to date from
 * a freshly enumerated map. Cameras are made without a reference and the map takes the first one
 * when it adds them. Lookup hands its caller a further reference to release, while GetByIndex
 * hands out a bare pointer. Merge keeps the registered object of a device found again, drops
 * devices that vanished and appends new ones, and the fresh map keeps its own references until it
 * is cleared or destroyed.
 */
#include <gtest/gtest.h>

#include <thread>

#include "discovery/camera_map.h"
#include "support/test_cameras.h"

using rvtest::CameraWatch;
using rvtest::MakeCamera;

namespace {

// Builds a fresh map as enumeration would: cameras added and referenced only by the map.
void Fill(rv::CRvCameraMap &map, std::initializer_list<const char *> paths)
{
    // Add answers a positive number on success and -1 on refusal. A failed ASSERT returns from
    // Fill only, so the calling test goes on.
    for (const char *path : paths)
        ASSERT_GT(map.Add(MakeCamera(path)), 0);
}

std::vector<std::string> Paths(rv::CRvCameraMap &map)
{
    std::vector<std::string> paths;
    // GetByIndex adds no reference, so nothing is released here.
    for (int i = 0; i < map.Count(); ++i)
        paths.push_back(map.GetByIndex(i)->Identity().device_path);
    return paths;
}

}  // namespace

TEST(CameraMap, AddRefusesNullAndDuplicatePathWithoutReference)
{
    rv::CRvCameraMap map;
    EXPECT_EQ(map.Add(nullptr), -1);
    EXPECT_EQ(map.Add(MakeCamera("a")), 1);
    // Kept in a variable because the map refuses it, which leaves the test to destroy it.
    camera *duplicate = MakeCamera("a");
    EXPECT_EQ(map.Add(duplicate), -1);
    EXPECT_EQ(map.Count(), 1);
    // Never referenced: the creator's reference is the first, and its release destroys it.
    EXPECT_EQ(duplicate->AddRef(), 1u);
    EXPECT_EQ(duplicate->Release(), 0u);
}

TEST(CameraMap, LookupsCompareAddressesAndIdentity)
{
    rv::CRvCameraMap map;
    camera *first = MakeCamera("a", 0x1ACE, 0x0B);
    camera *second = MakeCamera("b", 0x1ACE, 0x0B);
    map.Add(first);
    map.Add(second);
    EXPECT_EQ(map.GetByIndex(-1), nullptr);
    EXPECT_EQ(map.GetByIndex(2), nullptr);
    EXPECT_EQ(map.GetByIndex(1), second);
    EXPECT_EQ(map.GetByVendorProduct(0x1ACE, 0x0B), first);  // the first registered wins
    // The same numbers with vendor and product swapped must not match.
    EXPECT_EQ(map.GetByVendorProduct(0x0B, 0x1ACE), nullptr);
    EXPECT_EQ(map.Lookup(nullptr), nullptr);

    // A real camera whose address was never added, so Lookup must miss it.
    camera stranger;
    EXPECT_EQ(map.Lookup(&stranger), nullptr);
    camera *found = map.Lookup(second);
    ASSERT_EQ(found, second);
    EXPECT_EQ(rvtest::References(second), 2);  // the map's and the caller's
    found->Release();
}

TEST(CameraMap, MergeWithEmptyFreshMapReleasesEverything)
{
    rv::CRvCameraMap registry(rv::CRvCameraMap::Kind::Registry);
    Fill(registry, {"a", "b"});
    // The watch holds a reference of its own and is set up before the merge, since afterwards
    // index 0 no longer leads to this camera.
    CameraWatch watch(registry.GetByIndex(0));
    rv::CRvCameraMap fresh;
    registry.Merge(fresh);
    EXPECT_EQ(registry.Count(), 0);
    EXPECT_TRUE(watch.ReleaseAndCheckDestroyed());
}

TEST(CameraMap, MergeFindingEveryDeviceAgainKeepsObjectsAndDropsDuplicates)
{
    rv::CRvCameraMap registry(rv::CRvCameraMap::Kind::Registry);
    Fill(registry, {"a", "b", "c"});
    // Bare addresses without references, kept to show that the merge leaves the same objects in
    // place.
    std::vector<camera *> before = {registry.GetByIndex(0), registry.GetByIndex(1), registry.GetByIndex(2)};
    {
        rv::CRvCameraMap fresh;
        Fill(fresh, {"c", "a", "b"});
        // Index 1 is "a" here, because this map was filled in the order c, a, b.
        CameraWatch fresh_a(fresh.GetByIndex(1));
        registry.Merge(fresh);
        EXPECT_EQ(fresh_a.OtherReferences(), 1);  // only the fresh map holds it
        // Drops the duplicate's last reference besides the watch's, so the watch's release then
        // destroys it.
        fresh.Clear();
        EXPECT_TRUE(fresh_a.ReleaseAndCheckDestroyed());
    }
    ASSERT_EQ(registry.Count(), 3);
    for (int i = 0; i < 3; ++i) {
        // The registry keeps its own order a, b, c, whatever order the devices were found in.
        EXPECT_EQ(registry.GetByIndex(i), before[static_cast<size_t>(i)]);
        EXPECT_EQ(rvtest::References(registry.GetByIndex(i)), 1);
    }
}

TEST(CameraMap, MergeRemovesAdjacentVanishedAndAppendsNew)
{
    // Survivors keep the registry's order and new devices follow in the order found. In the second
    // case b goes, a and c stay in place although c was found first, and n is appended: a, c, n.
    struct Case {
        std::initializer_list<const char *> registered, found;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {{"a", "b", "c", "d"}, {"a", "d"}, {"a", "d"}},            // two adjacent vanished
        {{"a", "b", "c"}, {"n", "c", "a"}, {"a", "c", "n"}},       // one between survivors, one new
        {{"a", "b"}, {"b", "x", "y"}, {"b", "x", "y"}},            // head vanished, two new in order
        {{}, {"p", "q"}, {"p", "q"}},                              // first enumeration
    };
    for (const Case &c : cases) {
        rv::CRvCameraMap registry(rv::CRvCameraMap::Kind::Registry);
        Fill(registry, c.registered);
        rv::CRvCameraMap fresh;
        Fill(fresh, c.found);
        registry.Merge(fresh);
        EXPECT_EQ(Paths(registry), c.expected);
        for (int i = 0; i < registry.Count(); ++i) {
            // Survivors: the registry's reference only; new ones: the registry's and the fresh map's.
            camera *cam = registry.GetByIndex(i);
            // The fresh map is still alive here, so a newly added camera counts 2 and a survivor
            // 1.
            EXPECT_GE(rvtest::References(cam), 1);
            EXPECT_LE(rvtest::References(cam), 2);
        }
    }
}

TEST(CameraMap, LookedUpCameraOutlivesMergeThatRemovesIt)
{
    rv::CRvCameraMap registry(rv::CRvCameraMap::Kind::Registry);
    Fill(registry, {"gone", "kept"});
    camera *held = registry.Lookup(registry.GetByIndex(0));
    ASSERT_NE(held, nullptr);
    // Three references now exist: the registry's, the one from Lookup and the watch's. The merge
    // takes away the first, which is why the release further down answers 1.
    CameraWatch watch(held);

    // Merging on another thread mimics an enumeration while this thread still uses the camera. The
    // join makes sure the merge is complete before the checks.
    std::thread other([&] {
        rv::CRvCameraMap fresh;
        Fill(fresh, {"kept"});
        registry.Merge(fresh);
    });
    other.join();

    EXPECT_EQ(registry.Count(), 1);
    EXPECT_EQ(registry.Lookup(held), nullptr);  // no longer registered
    EXPECT_STREQ(held->Identity().device_path, "gone");    // but alive for the holder
    EXPECT_EQ(held->Release(), 1u);             // the caller's release leaves the watcher's
    EXPECT_TRUE(watch.ReleaseAndCheckDestroyed());
}
