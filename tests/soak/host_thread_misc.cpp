// Identity, the registry, the user count, the entry points that do nothing, and handles
// the registry does not hold.
#include <climits>
#include <cstring>

#include "host_thread.h"

namespace soak {
namespace {

// Memory that looks like nothing the library ever made.
alignas(16) unsigned char g_made_up_camera[2048];

// A null text matches nothing; the pointer is tested first because comparing a std::string with a
// null char pointer is undefined.
bool SameText(const char *a, const std::string &b) { return a && b == a; }

}  // namespace

// Two generic lambdas, one for texts and one for numbers, run each getter on the same handle and
// compare the answer with the reader's entry in SoakReaders(). The snapshots in the Context from
// Take serve all seven calls, so one enumeration during the method mutes the comparisons that
// follow it.
void HostThread::DoIdentity(int slot)
{
    const Context c = Take(slot);
    if (!c.handle)
        return Idle();
    const SoakReader &expected = SoakReaders()[static_cast<std::size_t>(slot)];
    // Read the texts at once: they are valid only while the camera stays registered, and the
    // comparison counts only if no enumeration overlapped it.
    const auto text = [&](const char *name, auto getter, const std::string &want) {
        const char *got = Call(name, c.handle, 0, 10000, [&] { return getter(c.handle); });
        // Null passes as a match: it is the answer DoBadHandle demands for an unregistered handle,
        // and the camera may have left the registry since Take.
        const bool matches = !got || SameText(got, want);
        const std::string copy = got ? std::string(got) : std::string("(null)");
        if (!matches && SameCamera(c))
            model_.Fail("%s(reader %d) answered \"%s\", expected \"%s\"", name, slot, copy.c_str(), want.c_str());
    };
    const auto number = [&](const char *name, auto getter, unsigned short want) {
        const unsigned short got = Call(name, c.handle, 0, 10000, [&] { return getter(c.handle); });
        // Zero passes for the same reason as a null text: it is the answer for a handle that is no
        // longer registered.
        if (got != 0 && got != want && SameCamera(c))
            model_.Fail("%s(reader %d) answered %04x, expected %04x", name, slot, got, want);
    };
    text("camera_get_filename", api_.camera_get_filename, expected.filename);
    text("camera_get_serialnumber", api_.camera_get_serialnumber, expected.serial);
    text("camera_get_product_name", api_.camera_get_product_name, expected.product_name);
    text("camera_get_manufacturer_name", api_.camera_get_manufacturer_name, expected.manufacturer_name);
    number("camera_get_vid", api_.camera_get_vid, expected.vid);
    number("camera_get_pid", api_.camera_get_pid, expected.pid);
    number("camera_get_revision", api_.camera_get_revision, expected.revision);
}

// Runs from DoInitCleanup too, between its init and its cleanup. The checks at the top hold
// whatever other threads do to the registry; only the last one depends on a quiet window.
void HostThread::DoRegistryQueries()
{
    const int count = Call("camera_device_count", nullptr, 0, 10000, [&] { return api_.camera_device_count(); });
    // Fewer cameras than readers is no failure, since DoEnumerate sometimes filters readers out of
    // the registry.
    if (count < 0 || count > kReaders)
        model_.Fail("camera_device_count answered %d with %d readers attached", count, kReaders);
    // Past either end: never a camera, whatever the registry holds.
    static const int outside[] = {-1, INT_MIN, kReaders, INT_MAX};
    const int index = outside[rng_() % 4];
    if (camera *h = Call("camera_get_by_index", nullptr, index, 10000, [&] { return api_.camera_get_by_index(index); }))
        model_.Fail("camera_get_by_index(%d) answered %p", index, static_cast<void *>(h));
    // Relies on no entry of SoakReaders() carrying ffff:ffff.
    if (camera *h = Call("camera_get_by_vid_pid", nullptr, 0xFFFF, 10000,
                         [&] { return api_.camera_get_by_vid_pid(0xFFFF, 0xFFFF); }))
        model_.Fail("camera_get_by_vid_pid(ffff, ffff) answered %p", static_cast<void *>(h));

    const int slot = PickSlot();
    const SoakReader &r = SoakReaders()[static_cast<std::size_t>(slot)];
    // Taken before the lookup, so that one window covers the lookup and both getters; an
    // enumeration between them could leave the handle naming nothing or another camera.
    const std::uint64_t before = model_.registry.Snapshot();
    camera *h = Call("camera_get_by_vid_pid", nullptr, r.vid, 10000, [&] { return api_.camera_get_by_vid_pid(r.vid, r.pid); });
    // A null answer is not a failure: an enumeration may have dropped this reader.
    if (h) {
        const unsigned short vid = Call("camera_get_vid", h, 0, 10000, [&] { return api_.camera_get_vid(h); });
        const unsigned short pid = Call("camera_get_pid", h, 0, 10000, [&] { return api_.camera_get_pid(h); });
        if (OpWindow::Quiet(before, model_.registry.Snapshot()) && (vid != r.vid || pid != r.pid))
            model_.Fail("camera_get_by_vid_pid(%04x, %04x) answered a camera of %04x:%04x", r.vid, r.pid, vid, pid);
    }
}

// Draws one of five filter shapes and leaves the call itself to Model::Enumerate. Narrow filters
// are rare because they make handles stale for all threads.
void HostThread::DoEnumerate()
{
    const auto &readers = SoakReaders();
    // Host threads enumerate now and then, not at the pace of their other calls: every
    // enumeration that lets a reader's camera go makes its handles stale.
    const ULONGLONG now = GetTickCount64();
    // The limit is per thread, as the time is a member. A step that comes too early returns
    // without making a call.
    if (now - last_enumeration_ms_ < 250)
        return;
    // Stamped before the call, so the time the enumeration takes counts towards the 250 ms.
    last_enumeration_ms_ = now;
    camera_device_filter all[kReaders];
    // The filter is initialised with the product ID first and the vendor ID second; swapping them
    // would make the filtered cases drop the readers they mean to keep.
    for (int i = 0; i < kReaders; ++i)
        all[i] = camera_device_filter{readers[static_cast<std::size_t>(i)].pid, readers[static_cast<std::size_t>(i)].vid};
    // Of 40 draws, 1 keeps only the first reader, 1 drops all, 2 pass a null filter with a huge
    // count, 4 name all the readers and the other 32 pass no filter. So about 1 in 20 enumerations
    // removes cameras on purpose.
    switch (rng_() % 40) {
    case 0:   // only the first reader passes: the others leave the registry
        model_.Enumerate(watch_, all, 1);
        break;
    case 1:   // a filter that lets nothing pass: every camera leaves
        model_.Enumerate(watch_, all, 0);
        break;
    case 2:   // a null filter plays no part, whatever the count
    case 3:
        model_.Enumerate(watch_, nullptr, 0xFFFFFFFFu);
        break;
    case 4:
    case 5:
    case 6:
    case 7:
        model_.Enumerate(watch_, all, kReaders);
        break;
    default:
        model_.Enumerate(watch_, nullptr, 0);
        break;
    }
}

void HostThread::DoInitCleanup()
{
    // The soak holds a user of its own for the whole run, so a balanced pair never empties
    // the registry.
    CallVoid("camera_init", nullptr, 0, 10000, [&] { api_.camera_init(); });
    // Half of the pairs do some work while the extra user is held, so other threads' calls get
    // more chance to fall between init and cleanup.
    if (rng_() % 2 == 0)
        DoRegistryQueries();
    // Marks the cleanup in the registry window that the Quiet checks of other threads consult. It
    // is opened only after the queries, whose own check reads the same window, and lasts until the
    // method returns.
    OpWindow::Scope scope(model_.registry);
    CallVoid("camera_cleanup", nullptr, 0, 10000, [&] { api_.camera_cleanup(); });
}

// Draws a handle, an output pointer and a value independently, then passes them to one of fourteen
// functions. One check at the end serves them all: the answer must be 0 and the output untouched,
// whatever the arguments were.
void HostThread::DoEntryPoint()
{
    // Read straight from the slot, without Take, because the expected answer does not depend on
    // the handle. It may be null even on the first branch, when the slot has no camera at the
    // moment.
    camera *h = rng_() % 2 ? model_.slots[static_cast<std::size_t>(PickSlot())].current.load() : nullptr;
    int canary = 0x5A5A5A5A;
    int *out = rng_() % 2 ? &canary : nullptr;
    const int value = static_cast<int>(rng_());
    int result = 0;
    switch (rng_() % 14) {
    case 0: result = Call("camera_get_frame_interval", h, 0, 10000, [&] { return api_.camera_get_frame_interval(h, out); }); break;
    case 1: result = Call("camera_set_frame_interval", h, 0, 10000, [&] { return api_.camera_set_frame_interval(h, value); }); break;
    case 2: result = Call("camera_get_controls", h, 0, 10000, [&] { return api_.camera_get_controls(h, out); }); break;
    case 3: result = Call("camera_get_control_info", h, 0, 10000, [&] { return api_.camera_get_control_info(h, value, out); }); break;
    case 4: result = Call("camera_get_control", h, 0, 10000, [&] { return api_.camera_get_control(h, value, out); }); break;
    case 5: result = Call("camera_set_control", h, 0, 10000, [&] { return api_.camera_set_control(h, value, value); }); break;
    case 6: result = Call("camera_button_state", h, 0, 10000, [&] { return api_.camera_button_state(h); }); break;
    // The longest possible time-out: the call must return at once all the same, and one that
    // really waited would overrun the 10 seconds given to the watch.
    case 7: result = Call("camera_wait_for_button", h, 0, 10000, [&] { return api_.camera_wait_for_button(h, 0xFFFFFFFFu); }); break;
    case 8: result = Call("camera_xu_get_flip", h, 0, 10000, [&] { return api_.camera_xu_get_flip(h); }); break;
    case 9: result = Call("camera_xu_set_flip", h, 0, 10000, [&] { return api_.camera_xu_set_flip(h, value); }); break;
    case 10: result = Call("camera_xu_get_mirror", h, 0, 10000, [&] { return api_.camera_xu_get_mirror(h); }); break;
    case 11: result = Call("camera_xu_set_mirror", h, 0, 10000, [&] { return api_.camera_xu_set_mirror(h, value); }); break;
    case 12: result = Call("camera_xu_set_leds_mode", h, 0, 10000, [&] { return api_.camera_xu_set_leds_mode(h, value); }); break;
    default: result = Call("camera_xu_set_leds", h, 0, 10000, [&] { return api_.camera_xu_set_leds(h, value); }); break;
    }
    // When out was null the canary was not passed to the call, and only the result is tested.
    if (result != 0 || canary != 0x5A5A5A5A)
        model_.Fail("an entry point that does nothing answered %d or wrote its argument", result);
}

// Draws a handle, then one of twenty calls, and checks that the call is refused in its own way: -1
// for most, -2 for open, null for texts, 0 for numbers and for set_format. Where a call takes a
// destination, that must be unchanged too.
void HostThread::DoBadHandle()
{
    model_.counters.bad_handle_calls.fetch_add(1, std::memory_order_relaxed);
    camera *h = nullptr;
    // Must precede the IsRegistered check below, so that the quiet window covers both that answer
    // and the call judged by it.
    const std::uint64_t before = model_.registry.Snapshot();
    // True while the handle has to be refused. It stays true for the handles that cannot be a
    // camera, and only the stale ones can clear it.
    bool strict = true;
    // The default takes two of the six draws, so a third of the handles are stale ones.
    switch (rng_() % 6) {
    case 0: h = nullptr; break;
    case 1: h = reinterpret_cast<camera *>(g_made_up_camera); break;
    case 2: {
        // One byte past a real camera: never an address the registry holds.
        camera *live = model_.slots[static_cast<std::size_t>(PickSlot())].current.load();
        // The slot may be empty just now; the made-up memory then stands in, again one byte on.
        h = reinterpret_cast<camera *>(reinterpret_cast<char *>(live ? live : reinterpret_cast<camera *>(g_made_up_camera)) + 1);
        break;
    }
    // The start of the last 4 KB of the address space, 0xFFFFF000 in a 32-bit process. User code
    // has no memory there, so a library that read through the handle would fault.
    case 3: h = reinterpret_cast<camera *>(~static_cast<UINT_PTR>(0xFFF)); break;
    default:
        h = model_.StaleHandle(rng_);
        // A stale address may have been given to a new camera; only a handle that is not
        // registered before the call, with no enumeration until after it, must be refused.
        strict = h == nullptr || !model_.IsRegistered(h, watch_);
        break;
    }
    // The call is made while the argument was_refused is evaluated, so the snapshot in here is
    // taken after it has returned and the window spans the whole call.
    const auto refused = [&](bool was_refused, const char *name) {
        if (!was_refused && strict && OpWindow::Quiet(before, model_.registry.Snapshot()))
            model_.Fail("%s accepted the unregistered handle %p", name, static_cast<void *>(h));
    };
    // Serves three calls below: as the sentinel for get_image, as the frame that was never lent
    // and as the flash destination. The fill pattern shows whether anything was written.
    unsigned char bytes[16];
    std::memset(bytes, 0x3C, sizeof bytes);
    const auto bytes_untouched = [&] {
        for (unsigned char b : bytes) {
            if (b != 0x3C)
                return false;
        }
        return true;
    };
    switch (rng_() % 20) {
    case 0: refused(Call("camera_open", h, 0, 15000, [&] { return api_.camera_open(h); }) == -2, "camera_open"); break;
    // It returns nothing to judge; the watch's bound of 15 seconds is the only check.
    case 1: CallVoid("camera_close", h, 0, 15000, [&] { api_.camera_close(h); }); break;
    case 2: refused(Call("camera_start_capture", h, 3, 10000, [&] { return api_.camera_start_capture(h, 3); }) == -1, "camera_start_capture"); break;
    case 3: refused(Call("camera_stop_capture", h, 0, 10000, [&] { return api_.camera_stop_capture(h); }) == -1, "camera_stop_capture"); break;
    case 4: {
        void *buffer = bytes;
        const int result = Call("camera_get_image", h, 5, 10010, [&] { return api_.camera_get_image(h, 5, &buffer); });
        refused(result == -1 && buffer == bytes, "camera_get_image");
        // A stale address that now names a new camera can deliver a real frame. It goes straight
        // back to the same handle, or that camera would stay one buffer short.
        if (result > 0 && buffer && buffer != bytes)
            Call("camera_put_image", h, 0, 10000, [&] { return api_.camera_put_image(h, buffer); });
        break;
    }
    case 5:
        // A buffer the library never lent goes only to a handle that cannot be live.
        refused(Call("camera_put_image", h, 0, 10000, [&] { return api_.camera_put_image(h, strict ? bytes : nullptr); }) == -1,
                "camera_put_image");
        break;
    case 6: refused(Call("camera_flush", h, 0, 10000, [&] { return api_.camera_flush(h); }) == -1, "camera_flush"); break;
    case 7: {
        camera_format format;
        // memset also fills any padding, so the memcmp below compares known bytes only.
        std::memset(&format, 0x3C, sizeof format);
        const camera_format copy = format;
        const int result = Call("camera_get_format", h, 0, 10000, [&] { return api_.camera_get_format(h, &format); });
        refused(result == -1 && std::memcmp(&format, &copy, sizeof format) == 0, "camera_get_format");
        break;
    }
    case 8: {
        if (!strict)
            break;   // a live camera of another reader would take another reader's geometry
        camera_format format = {0, 640, 480, 0x3C3C, 0x3C3C};
        const camera_format copy = format;
        const int result = Call("camera_set_format", h, 0, 10000, [&] { return api_.camera_set_format(h, &format); });
        // For this call the expected answer to an unregistered handle is 0, so the unchanged
        // struct is the other half of the check.
        refused(result == 0 && std::memcmp(&format, &copy, sizeof format) == 0, "camera_set_format");
        break;
    }
    case 9: refused(Call("camera_xu_sensor_read", h, 0, 10000, [&] { return api_.camera_xu_sensor_read(h, 0x0100); }) == -1, "camera_xu_sensor_read"); break;
    // 0x80FF is the last scratch register of DoSharedSensor, so a write that does land on a live
    // camera upsets no thread's book. That is why this case needs no test of strict.
    case 10: refused(Call("camera_xu_sensor_write", h, 0, 10000, [&] { return api_.camera_xu_sensor_write(h, 0x80FF, 1); }) == -1, "camera_xu_sensor_write"); break;
    case 11: {
        const int result = Call("camera_xu_flash_read", h, 16, 20000, [&] { return api_.camera_xu_flash_read(h, 0, 16, bytes); });
        refused(result == -1 && bytes_untouched(), "camera_xu_flash_read");
        break;
    }
    case 12: refused(Call("camera_xu_get_finger", h, 0, 10000, [&] { return api_.camera_xu_get_finger(h); }) == -1, "camera_xu_get_finger"); break;
    case 13:
        // The finger register belongs to thread 0. A write from another thread that reached a live
        // camera would make that thread's book wrong.
        if (strict)
            refused(Call("camera_xu_set_finger", h, 0, 10000, [&] { return api_.camera_xu_set_finger(h, 1); }) == -1, "camera_xu_set_finger");
        break;
    case 14: refused(!Call("camera_get_filename", h, 0, 10000, [&] { return api_.camera_get_filename(h); }), "camera_get_filename"); break;
    case 15: refused(!Call("camera_get_product_name", h, 0, 10000, [&] { return api_.camera_get_product_name(h); }), "camera_get_product_name"); break;
    case 16: refused(!Call("camera_get_manufacturer_name", h, 0, 10000, [&] { return api_.camera_get_manufacturer_name(h); }), "camera_get_manufacturer_name"); break;
    case 17: refused(!Call("camera_get_serialnumber", h, 0, 10000, [&] { return api_.camera_get_serialnumber(h); }), "camera_get_serialnumber"); break;
    case 18: refused(Call("camera_get_vid", h, 0, 10000, [&] { return api_.camera_get_vid(h); }) == 0, "camera_get_vid"); break;
    default: refused(Call("camera_get_revision", h, 0, 10000, [&] { return api_.camera_get_revision(h); }) == 0, "camera_get_revision"); break;
    }
}

}  // namespace soak
