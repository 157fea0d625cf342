// camera_device_enumerate over the simulated device tree, driven through the exports with
// the machine described as a host test would describe it.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "api/call_frame.h"
#include "api/globals.h"
#include "discovery/live_cameras.h"
#include "rvsim.h"
#include "rvuvc.h"
#include "rvuvc_build_settings.h"
#include "support/test_cameras.h"

namespace {

constexpr unsigned short kMaker = RVUVC_MAKER_VID;

// The mask keeps the result to four digits, which fit the buffer, and turns a value of -1 into
// ffff.
std::string Hex4(unsigned value)
{
    char text[8];
    std::snprintf(text, sizeof text, "%04x", value & 0xFFFF);
    return text;
}

// Descriptions are written with MAKER standing for the maker's vendor ID, so they hold
// whatever the build sets it to.
std::string WithMaker(std::string text)
{
    // Each pass searches from the start again. The loop ends because the four hex digits put in
    // can never form another MAKER.
    for (std::size_t at; (at = text.find("MAKER")) != std::string::npos;)
        text.replace(at, 5, Hex4(kMaker));
    return text;
}

std::string Repeat(const std::string &piece, int times)
{
    std::string text;
    for (int i = 0; i < times; ++i)
        text += piece;
    return text;
}

// Holds its own copies of the strings, so a snapshot stays valid after the registry has changed or
// the camera has been destroyed.
struct Identity {
    unsigned vid, pid, revision;
    std::string serial, product, manufacturer, filename;
    std::optional<std::string> path = std::nullopt;  // checked only where given
};

// The identity a maker's reader gets: the model's name, the maker's name.
Identity Maker(unsigned pid, const std::string &serial, const std::string &product)
{
    // The filename is the vendor, product and revision in four hex digits each, then the serial,
    // joined by ampersands. A serial of {00000002} with pid 0x000C therefore ends in
    // &000c&0100&{00000002}. The path stays unset and is not compared.
    return {kMaker, pid, 0x0100, serial, product, "Ravenel, Inc.",
            Hex4(kMaker) + "&" + Hex4(pid) + "&0100&" + serial, std::nullopt};
}

// Takes a snapshot in registry order, which the tests compare position by position. Everything
// comes through the exports except the device path, which is read from the camera object itself.
std::vector<Identity> Registered()
{
    std::vector<Identity> cameras;
    for (int i = 0; i < camera_device_count(); ++i) {
        camera *h = camera_get_by_index(i);
        cameras.push_back({camera_get_vid(h), camera_get_pid(h), camera_get_revision(h), camera_get_serialnumber(h),
                           camera_get_product_name(h), camera_get_manufacturer_name(h), camera_get_filename(h),
                           std::string(h->Identity().device_path)});
    }
    return cameras;
}

// The pointers carry no reference. They serve to compare identity and order, and one of them may
// outlive its camera once a reader is gone.
std::vector<camera *> Handles()
{
    std::vector<camera *> handles;
    for (int i = 0; i < camera_device_count(); ++i)
        handles.push_back(camera_get_by_index(i));
    return handles;
}

// The registry and the simulated machine are shared by the whole process. Clearing the registry on
// both sides of a test keeps cameras from leaking into the live counts, and the teardown puts back
// a machine with a single default reader for whatever runs next.
class Enumeration : public testing::Test {
protected:
    void SetUp() override { rv::g_cameraMap.Clear(); }
    void TearDown() override
    {
        rv::g_cameraMap.Clear();
        rvsim_configure("[reader]\n");
    }
    // The return type has to be void because ASSERT_EQ leaves the function with a plain return.
    // The simulator's own error text is added to the failure message.
    static void Configure(const std::string &description)
    {
        ASSERT_EQ(rvsim_configure(WithMaker(description).c_str()), 0) << rvsim_last_error();
    }
};

// The filter of one case: absent (null), or entries of which the first `count` are given.
struct Filter {
    // A null filter and an empty one mean opposite things to the enumeration: null takes every
    // device, while a filter with a count of zero takes none. The flag keeps the two apart.
    bool null = true;
    std::vector<camera_device_filter> entries;
    unsigned count = 0;
};
// The count can be set even without a filter, so a case can show that it has no effect when the
// pointer is null.
Filter NoFilter(unsigned count = 0) { return {true, {}, count}; }
// Without an explicit count all entries are given. A smaller count leaves real entries behind it,
// which shows that the enumeration stops at the count: two entries with a count of 1 select only
// the first one's device.
Filter Entries(std::vector<camera_device_filter> entries, std::optional<unsigned> count = std::nullopt)
{
    const unsigned n = count ? *count : static_cast<unsigned>(entries.size());
    return {false, std::move(entries), n};
}

// The expected identities are listed in enumeration order, not in the order of the filter entries.
struct EnumerationCase {
    const char *name;
    std::string description;
    Filter filter;
    std::vector<Identity> expected;
};

// The first and third readers share product 000b under different vendors, so a filter has to match
// both IDs to tell them apart. Only the first sets a serial, in upper case, and it is expected
// back in lower case. The others get one from their position, {00000002} and {00000003}.
const char kThreeReaders[] = R"(
[reader]
pid = 000b
serial = {0000A1B2}
[reader]
pid = 000c
[reader]
vid = 2b7e
pid = 000b
friendly_name = Northwind HD Webcam
manufacturer = Northwind Imaging
)";

const Identity kM1 = Maker(0x000B, "{0000a1b2}", "Tessaly M1 Reader");
const Identity kM2 = Maker(0x000C, "{00000002}", "Tessaly M2 Reader");
const Identity kWebcam = {0x2B7E, 0x000B, 0x0100, "{00000003}", "Northwind HD Webcam", "Northwind Imaging",
                          "2b7e&000b&0100&{00000003}", std::nullopt};

// A missing revision of -1 is expected as 0xFFFF, its low 16 bits. In the UTF-8 case thirty
// two-byte characters make 60 bytes and one three-byte character fills 63; the second would pass
// the limit and is dropped whole. For names, the maker's table comes first, then the friendly
// name, then the device description. Skipped readers still use up a position, so the one after two
// skipped readers has serial {00000003}.
std::vector<EnumerationCase> Cases()
{
    const std::string long_text(300, 'x');
    // The prefix is 8 characters once the escapes are resolved, so 119 letters bring the path to
    // exactly 127 bytes. That length is expected to be kept, and the same path with one more
    // letter makes the reader be skipped.
    const std::string path127 = "\\\\?\\usb#" + std::string(127 - 8, 'p');
    return {
        // Filters.
        {"null filter, count 5: everything", kThreeReaders, NoFilter(5), {kM1, kM2, kWebcam}},
        {"filter on the maker's M1", kThreeReaders, Entries({{0x000B, kMaker}}), {kM1}},
        {"vid and pid swapped in the entry", kThreeReaders, Entries({{kMaker, 0x000B}}), {}},
        {"filter not null, count 0", kThreeReaders, Entries({{0x000B, kMaker}}, 0u), {}},
        {"two entries, enumeration order", kThreeReaders, Entries({{0x000B, 0x2B7E}, {0x000C, kMaker}}),
         {kM2, kWebcam}},
        {"only the first count entries", kThreeReaders, Entries({{0x000C, kMaker}, {0x000B, 0x2B7E}}, 1u), {kM2}},

        // Identifiers.
        {"upper-case markers, no revision, upper-case serial",
         "[reader]\nhardware_id = USB\\VID_01AB&PID_00CD&MI_00\nparent_id = USB\\VID_01AB&PID_00CD\\{ABCDEF12}\n",
         NoFilter(),
         {{0x01AB, 0x00CD, 0xFFFF, "{abcdef12}", "USB Camera", "Generic", "01ab&00cd&ffff&{abcdef12}"}}},
        {"parent without braces", "[reader]\nserial = none\n", NoFilter(),
         {Maker(0x000D, "", "Tessaly M3 Reader")}},
        {"multi-string hardware ID: the first string counts",
         "[reader]\nhardware_id = USB\\VID_MAKER&PID_000B&REV_0200&MI_00|USB\\VID_MAKER&PID_000C&MI_00\n", NoFilter(),
         {{kMaker, 0x000B, 0x0200, "{00000001}", "Tessaly M3 Reader", "Ravenel, Inc.",
           Hex4(kMaker) + "&000b&0200&{00000001}"}}},
        {"maker test and model from the parent, IDs from the device",
         "[reader]\nvid = 2b7e\npid = 0001\nparent_vid = MAKER\nparent_pid = 000e\n", NoFilter(),
         {{0x2B7E, 0x0001, 0x0100, "{00000001}", "Tessaly M4 Reader", "Ravenel, Inc.",
           "2b7e&0001&0100&{00000001}"}}},
        {"maker's device under another maker's parent", "[reader]\nparent_vid = 2b7e\n", NoFilter(),
         {{kMaker, 0x000D, 0x0100, "{00000001}", "USB Camera", "Generic",
           Hex4(kMaker) + "&000d&0100&{00000001}"}}},
        {"over-long braced serial keeps 63 characters",
         "[reader]\nserial = {" + std::string(70, 'S') + "}\n", NoFilter(),
         {Maker(0x000D, "{" + std::string(62, 's'), "Tessaly M3 Reader")}},

        // Names and their fallbacks.
        {"another maker without friendly name or manufacturer",
         "[reader]\nvid = 2b7e\nfriendly_name = none\nmanufacturer = none\n", NoFilter(),
         {{0x2B7E, 0x000D, 0x0100, "{00000001}", "USB Video Device", "", "2b7e&000d&0100&{00000001}"}}},
        {"another maker without any name",
         "[reader]\nvid = 2b7e\nfriendly_name = none\ndevice_desc = none\nmanufacturer = none\n", NoFilter(),
         {{0x2B7E, 0x000D, 0x0100, "{00000001}", "", "", "2b7e&000d&0100&{00000001}"}}},
        {"friendly name too long for the property buffer",
         "[reader]\nvid = 2b7e\nfriendly_name = " + long_text + "\nmanufacturer = " + long_text + "\n", NoFilter(),
         {{0x2B7E, 0x000D, 0x0100, "{00000001}", "USB Video Device", "", "2b7e&000d&0100&{00000001}"}}},
        {"maker's model not in the table keeps the friendly name", "[reader]\npid = 0010\n", NoFilter(),
         {Maker(0x0010, "{00000001}", "USB Camera")}},
        {"maker's model not in the table, device description",
         "[reader]\npid = 0010\nfriendly_name = none\n", NoFilter(), {Maker(0x0010, "{00000001}", "USB Video Device")}},
        {"names cut after their last whole UTF-8 character",
         "[reader]\nvid = 2b7e\nfriendly_name = " + Repeat("\xC3\xA9", 30) + Repeat("\xE2\x82\xAC", 2) +
             "\nmanufacturer = " + std::string(80, 'm') + "\n",
         NoFilter(),
         {{0x2B7E, 0x000D, 0x0100, "{00000001}", Repeat("\xC3\xA9", 30) + "\xE2\x82\xAC", std::string(63, 'm'),
           "2b7e&000d&0100&{00000001}"}}},

        // Devices that are not taken.
        {"disabled", "[reader]\nstate = disabled\n", NoFilter(), {}},
        {"not started", "[reader]\nstate = stopped\n", NoFilter(), {}},
        {"status unknown", "[reader]\nstate = unknown\n", NoFilter(), {}},
        {"no parent", "[reader]\nparent = no\n", NoFilter(), {}},
        {"parent without USB IDs", "[reader]\nparent_id = ROOT\\IMAGE\\0000\n", NoFilter(), {}},
        {"no interface detail", "[reader]\ninterface = no\n", NoFilter(), {}},
        {"hardware ID without product digits", "[reader]\nhardware_id = USB\\VID_MAKER&PID_&MI_00\n", NoFilter(), {}},
        {"hardware ID too long for the property buffer",
         "[reader]\nhardware_id = USB\\VID_MAKER&PID_000D&MI_00&" + long_text + "\n", NoFilter(), {}},
        {"skipped devices leave the others alone",
         "[reader]\nstate = disabled\n[reader]\npid = 000b\nparent = no\n[reader]\npid = 000c\n", NoFilter(),
         {Maker(0x000C, "{00000003}", "Tessaly M2 Reader")}},

        // Paths.
        {"duplicate paths: the first device is kept",
         "[reader]\npid = 000b\npath = \\\\?\\same\n[reader]\npid = 000c\npath = \\\\?\\same\n", NoFilter(),
         {[] { Identity m = Maker(0x000B, "{00000001}", "Tessaly M1 Reader"); m.path = "\\\\?\\same"; return m; }()}},
        {"path of 127 bytes fits", "[reader]\npath = " + path127 + "\n", NoFilter(),
         {[&] { Identity m = Maker(0x000D, "{00000001}", "Tessaly M3 Reader"); m.path = path127; return m; }()}},
        {"path too long for the camera is skipped", "[reader]\npath = " + path127 + "q\n[reader]\npid = 000b\n",
         NoFilter(), {Maker(0x000B, "{00000002}", "Tessaly M1 Reader")}},
    };
}

// Uses EXPECT throughout so that one run shows each field that differs, not just the first.
void ExpectIdentity(const Identity &actual, const Identity &expected)
{
    EXPECT_EQ(actual.vid, expected.vid);
    EXPECT_EQ(actual.pid, expected.pid);
    EXPECT_EQ(actual.revision, expected.revision);
    EXPECT_EQ(actual.serial, expected.serial);
    EXPECT_EQ(actual.product, expected.product);
    EXPECT_EQ(actual.manufacturer, expected.manufacturer);
    EXPECT_EQ(actual.filename, expected.filename);
    // Most expectations leave the path unset. It is compared where the path is the point of the
    // case, as with duplicates or the longest path that fits.
    if (expected.path) {
        EXPECT_EQ(actual.path, *expected.path);
    }
}

}  // namespace

TEST_F(Enumeration, DescriptionsAgainstTheRegistry)
{
    for (const EnumerationCase &c : Cases()) {
        SCOPED_TRACE(c.name);
        // Enumeration keeps cameras it already knows, so without this a case could find objects
        // left by the one before. The zero count that follows gives the leak check at the end of
        // the loop a clean starting point.
        rv::g_cameraMap.Clear();
        ASSERT_EQ(rvtest::LiveCameras(), 0);
        Configure(c.description);
        // For a filter that is present with a count of 0, the pointer is still non-null, because
        // those cases hold at least one entry.
        camera_device_enumerate(c.filter.null ? nullptr : c.filter.entries.data(), c.filter.count);

        const std::vector<Identity> actual = Registered();
        // Stops here on a mismatch, since the loop below indexes both vectors by the same
        // position.
        ASSERT_EQ(actual.size(), c.expected.size());
        for (std::size_t i = 0; i < actual.size(); ++i) {
            SCOPED_TRACE(i);
            ExpectIdentity(actual[i], c.expected[i]);
        }
        // Cameras built for skipped devices and duplicates are gone again.
        EXPECT_EQ(rvtest::LiveCameras(), static_cast<long>(c.expected.size()));
    }
}

TEST_F(Enumeration, DefaultReaderPathIsTheInterfacePath)
{
    // Two identical readers differ only by position. The second one is examined, so the 0002 in
    // the expected path proves that the number follows the reader and is not a constant.
    Configure("[reader]\n[reader]\n");
    camera_device_enumerate(nullptr, 0);
    ASSERT_EQ(camera_device_count(), 2);
    const std::string vp = "vid_" + Hex4(kMaker) + "&pid_000d";
    EXPECT_EQ(std::string(camera_get_by_index(1)->Identity().device_path),
              "\\\\?\\usb#" + vp + "&mi_00#7&1a2b3c&0&0002#{65e8773d-8f56-11d0-a3b9-00a0c9223196}\\global");
}

TEST_F(Enumeration, EnumeratingTwiceKeepsObjectsAndHandles)
{
    Configure(kThreeReaders);
    camera_device_enumerate(nullptr, 0);
    const std::vector<camera *> first = Handles();
    ASSERT_EQ(first.size(), 3u);
    camera_device_enumerate(nullptr, 0);
    // Compares the pointers as well as their order, so replacing a camera with an equal new object
    // would fail.
    EXPECT_EQ(Handles(), first);
    EXPECT_EQ(rvtest::LiveCameras(), 3);  // the second walk's duplicates are destroyed
    for (camera *h : first)
        EXPECT_EQ(rvtest::References(h), 1);  // the registry's reference alone
}

TEST_F(Enumeration, FilterWithNoEntriesEmptiesTheRegistry)
{
    Configure(kThreeReaders);
    camera_device_enumerate(nullptr, 0);
    ASSERT_EQ(camera_device_count(), 3);
    // This entry would match the M1 if it were read. With a count of 0 it is not, and the three
    // registered cameras must all go, unlike with a null pointer and the same count.
    const camera_device_filter unused{0x000B, kMaker};
    camera_device_enumerate(&unused, 0);
    EXPECT_EQ(camera_device_count(), 0);
    EXPECT_EQ(rvtest::LiveCameras(), 0);
}

TEST_F(Enumeration, UnavailableDeviceSetChangesNothing)
{
    Configure(kThreeReaders);
    camera_device_enumerate(nullptr, 0);
    const std::vector<camera *> before = Handles();
    // The new description also has a reader, yet neither it nor the loss of the old three may
    // show. Failing to get the device set is not the same as finding it empty, so the registry has
    // to stay as it was.
    Configure("[machine]\ndevice_set = unavailable\n[reader]\n");
    camera_device_enumerate(nullptr, 0);
    EXPECT_EQ(Handles(), before);
    EXPECT_EQ(rvtest::LiveCameras(), 3);
}

TEST_F(Enumeration, UnpluggedReaderLeavesWhileAHeldCallKeepsItUsable)
{
    Configure(kThreeReaders);
    camera_device_enumerate(nullptr, 0);
    const std::vector<camera *> before = Handles();
    ASSERT_EQ(before.size(), 3u);
    {
        // The reference an exported call holds for its duration.
        rv::CCameraCallRef call(before[1]);
        // The reference is taken while the reader is still registered. After the removal below,
        // the same handle would no longer be found.
        ASSERT_EQ(call.Get(), before[1]);

        ASSERT_EQ(rvsim_unplug(1), 0);
        camera_device_enumerate(nullptr, 0);
        // The survivors close up and keep their order, so the webcam moves from index 2 to index
        // 1.
        EXPECT_EQ(Handles(), (std::vector<camera *>{before[0], before[2]}));
        EXPECT_EQ(camera_get_pid(before[1]), 0);  // a new call no longer finds it

        // The call in progress still has its camera, whole.
        EXPECT_EQ(rvtest::References(call.Get()), 1);
        // Reads the object directly, because the exports look the handle up in the registry and
        // the camera is no longer there.
        EXPECT_EQ(call.Get()->Identity().pid, 0x000C);
        EXPECT_EQ(std::string(call.Get()->Identity().filename), kM2.filename);
        // Two registered cameras and the one that only the call holds.
        EXPECT_EQ(rvtest::LiveCameras(), 3);
    }
    EXPECT_EQ(rvtest::LiveCameras(), 2);  // destroyed when the call dropped it

    // Plugged in again it is a new camera, after the survivors.
    ASSERT_EQ(rvsim_plug(1), 0);
    camera_device_enumerate(nullptr, 0);
    const std::vector<Identity> after = Registered();
    ASSERT_EQ(after.size(), 3u);
    EXPECT_EQ(camera_get_by_index(0), before[0]);
    EXPECT_EQ(camera_get_by_index(1), before[2]);
    // The returning reader is recognised by its identity, not by its pointer: the old object has
    // been freed, and the allocator may or may not hand out the same address. Its serial is
    // unchanged because it kept its place in the description.
    ExpectIdentity(after[2], kM2);
}

TEST_F(Enumeration, ConcurrentEnumerationsEndConsistent)
{
    Configure(kThreeReaders);
    // Set by either worker and read after both have been joined, so it is atomic.
    std::atomic<bool> failed{false};
    auto enumerate = [&] {
        for (int i = 0; i < 40; ++i) {
            camera_device_enumerate(nullptr, 0);
            // Whatever the interleaving, the registry never holds one device twice.
            std::set<std::string> paths;
            // Lookup returns the camera with a reference held, which keeps it alive while its path
            // is read even if the other thread removes it. Each one found must be released, or the
            // live count at the end would be too high. The walk ends at the first index that gives
            // no registered camera.
            for (int j = 0; camera *h = rv::g_cameraMap.Lookup(camera_get_by_index(j)); ++j) {
                if (!paths.insert(h->Identity().device_path).second)
                    failed = true;
                h->Release();
            }
        }
    };
    std::thread a(enumerate);
    std::thread b(enumerate);
    // Removes and restores the M2 while both workers enumerate. Each round ends with the reader
    // plugged in, so the machine is complete again when the loop is done.
    for (int i = 0; i < 40; ++i) {
        rvsim_unplug(1);
        std::this_thread::yield();
        rvsim_plug(1);
    }
    a.join();
    b.join();
    EXPECT_FALSE(failed);
    // The last walk to finish may have seen the machine while the M2 was out, so fewer than three
    // cameras is a valid result here.
    EXPECT_LE(camera_device_count(), 3);

    // With the workers gone and all readers present, this enumeration has nothing to race with and
    // must arrive at exactly three.
    camera_device_enumerate(nullptr, 0);
    const std::vector<Identity> last = Registered();
    ASSERT_EQ(last.size(), 3u);
    // The vendor ID goes in the upper 16 bits, since the M1 and the webcam share product 0x000B
    // and would otherwise count as one.
    std::set<unsigned> pids;
    for (const Identity &id : last)
        pids.insert(id.pid | (id.vid << 16));
    EXPECT_EQ(pids.size(), 3u);
    // Shows that no camera built during the competing walks was left behind.
    EXPECT_EQ(rvtest::LiveCameras(), 3);
}
