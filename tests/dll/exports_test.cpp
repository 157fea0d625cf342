// The simulator DLL driven as a host drives it: every export resolved by name.
#include <gtest/gtest.h>

#include <cstring>

#include "rvuvc.h"
#include "support/paths.h"

namespace {

// Drives the library through runtime lookup instead of the import library, so a missing or renamed
// export fails a test by name. A Library object holds the loaded module for one test, and RESOLVE
// turns each export into a typed local pointer that the test then calls. The first two tests check
// answers that need no camera: per-export values for unknown handles, and zero from entry points
// that ignore their arguments. The last one loads and frees both builds directly, without the
// wrapper. Resolved pointers are usable only while their module stays loaded, so the Library comes
// first in a test.
class Library {
public:
    // The simulator variant finds rvsim.dll beside itself.
    Library() : module_(LoadLibraryExW(rvtest::SimDllPath().c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH)) {}
    ~Library()
    {
        if (module_)
            FreeLibrary(module_);
    }
    HMODULE Get() const { return module_; }
    template <class Fn>
    Fn *Resolve(const char *name) const
    {
        // A name that is not exported gives null here, which RESOLVE turns into a test failure.
        // The step through void * keeps compilers from warning about a cast between unrelated
        // function types.
        return reinterpret_cast<Fn *>(reinterpret_cast<void *>(GetProcAddress(module_, name)));
    }

private:
    HMODULE module_;
};

// The local pointer takes the export's own name and hides the header's declaration, so later calls
// read normally but go through the DLL. The :: is needed because the plain name already means the
// new variable inside its own initializer.
#define RESOLVE(lib, name) auto *name = lib.Resolve<decltype(::name)>(#name); ASSERT_NE(name, nullptr) << #name

// Handles the registry never held: null and addresses of memory the caller owns.
std::vector<camera *> UnregisteredHandles()
{
    // Static, so the addresses still point at real memory after the function returns.
    static char storage[4096];
    return {nullptr, reinterpret_cast<camera *>(storage), reinterpret_cast<camera *>(storage + 8),
            reinterpret_cast<camera *>(0x12345678)};
}

}  // namespace

TEST(Exports, UnregisteredHandlesGetEachExportsOwnValue)
{
    Library lib;
    ASSERT_NE(lib.Get(), nullptr);
    RESOLVE(lib, camera_open);
    RESOLVE(lib, camera_close);
    RESOLVE(lib, camera_start_capture);
    RESOLVE(lib, camera_stop_capture);
    RESOLVE(lib, camera_get_image);
    RESOLVE(lib, camera_put_image);
    RESOLVE(lib, camera_flush);
    RESOLVE(lib, camera_get_format);
    RESOLVE(lib, camera_set_format);
    RESOLVE(lib, camera_xu_sensor_read);
    RESOLVE(lib, camera_xu_sensor_write);
    RESOLVE(lib, camera_xu_flash_read);
    RESOLVE(lib, camera_xu_get_finger);
    RESOLVE(lib, camera_xu_set_finger);
    RESOLVE(lib, camera_get_filename);
    RESOLVE(lib, camera_get_vid);
    RESOLVE(lib, camera_get_pid);
    RESOLVE(lib, camera_get_revision);
    RESOLVE(lib, camera_get_product_name);
    RESOLVE(lib, camera_get_manufacturer_name);
    RESOLVE(lib, camera_get_serialnumber);

    for (camera *h : UnregisteredHandles()) {
        SCOPED_TRACE(reinterpret_cast<uintptr_t>(h));
        // Out records and buffers are filled with a pattern that must survive.
        camera_format format;
        // Filling whole records, padding included, lets memcmp compare them byte for byte later.
        std::memset(&format, 0xA5, sizeof format);
        camera_format untouched = format;
        unsigned char bytes[16];
        std::memset(bytes, 0x5A, sizeof bytes);
        void *image = bytes;

        EXPECT_EQ(camera_open(h), -2);
        // Returns nothing to check; the test only needs it to come back without a crash.
        camera_close(h);
        EXPECT_EQ(camera_start_capture(h, 3), -1);
        EXPECT_EQ(camera_stop_capture(h), -1);
        EXPECT_EQ(camera_get_image(h, 10, &image), -1);
        EXPECT_EQ(image, static_cast<void *>(bytes));  // not written
        EXPECT_EQ(camera_put_image(h, bytes), -1);
        EXPECT_EQ(camera_flush(h), -1);
        EXPECT_EQ(camera_get_format(h, &format), -1);
        // Answers 0 even for an unknown handle, unlike camera_get_format, so only the comparison
        // below shows that the record was left alone.
        EXPECT_EQ(camera_set_format(h, &format), 0);
        EXPECT_EQ(std::memcmp(&format, &untouched, sizeof format), 0);
        EXPECT_EQ(camera_xu_sensor_read(h, 0xF000), -1);
        EXPECT_EQ(camera_xu_sensor_write(h, 0xF000, 1), -1);
        EXPECT_EQ(camera_xu_flash_read(h, 0, 8, bytes), -1);
        EXPECT_EQ(camera_xu_get_finger(h), -1);
        EXPECT_EQ(camera_xu_set_finger(h, 1), -1);
        for (unsigned char b : bytes)
            EXPECT_EQ(b, 0x5A);
        EXPECT_EQ(camera_get_filename(h), nullptr);
        EXPECT_EQ(camera_get_vid(h), 0);
        EXPECT_EQ(camera_get_pid(h), 0);
        EXPECT_EQ(camera_get_revision(h), 0);
        EXPECT_EQ(camera_get_product_name(h), nullptr);
        EXPECT_EQ(camera_get_manufacturer_name(h), nullptr);
        EXPECT_EQ(camera_get_serialnumber(h), nullptr);
    }
}

TEST(Exports, EntryPointsAnswerZeroWhateverTheyAreGiven)
{
    Library lib;
    ASSERT_NE(lib.Get(), nullptr);
    // Their arguments are never read, so any values do, including wild pointers.
    using Any = int(WINAPI *)(void *, void *, void *);
    const char *names[] = {"camera_get_frame_interval", "camera_set_frame_interval", "camera_get_controls",
                           "camera_get_control_info", "camera_get_control", "camera_set_control",
                           "camera_button_state", "camera_wait_for_button", "camera_xu_get_flip",
                           "camera_xu_set_flip", "camera_xu_get_mirror", "camera_xu_set_mirror",
                           "camera_xu_set_leds_mode", "camera_xu_set_leds"};
    for (const char *name : names) {
        auto fn = reinterpret_cast<Any>(reinterpret_cast<void *>(GetProcAddress(lib.Get(), name)));
        ASSERT_NE(fn, nullptr) << name;
        EXPECT_EQ(fn(nullptr, nullptr, nullptr), 0) << name;
        EXPECT_EQ(fn(reinterpret_cast<void *>(0xDEAD), reinterpret_cast<void *>(1), reinterpret_cast<void *>(-1)), 0)
            << name;
    }
}

TEST(Exports, BothVariantsLoadAndUnloadRepeatedly)
{
    for (const std::wstring &path : {rvtest::SimDllPath(), rvtest::ProductDllPath()}) {
        for (int i = 0; i < 5; ++i) {
            HMODULE module = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
            ASSERT_NE(module, nullptr);
            auto *count = reinterpret_cast<decltype(camera_device_count) *>(
                reinterpret_cast<void *>(GetProcAddress(module, "camera_device_count")));
            ASSERT_NE(count, nullptr);
            // Nothing has been enumerated since this load, so the count is zero.
            EXPECT_EQ(count(), 0);
            EXPECT_TRUE(FreeLibrary(module));
        }
    }
}
