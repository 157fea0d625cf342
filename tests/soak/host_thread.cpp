// The host thread's loop and the calls that open, close and steer a reader's stream.
#include "host_thread.h"

#include <objbase.h>

namespace soak {
namespace {

constexpr DWORD kCallBound = 10000;      // any call: far above every limit the library has
constexpr DWORD kOpenCloseBound = 15000; // two opens with a worker start each, and the pause

}  // namespace

HostThread::HostThread(Model &model, CallWatch &watch, int index, std::uint64_t seed)
    : model_(model), watch_(watch), api_(model.api), index_(index), rng_(seed)
{
    for (auto &reader : books_) {
        for (RegisterBook &book : reader)
            book.possible.set(0);   // every register starts at 00
    }
}

void HostThread::Run()
{
    // Opening a camera needs a COM apartment on the calling thread.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    while (!model_.stop.load(std::memory_order_relaxed))
        Step();
    PutBackAll();
    if (SUCCEEDED(com))
        CoUninitialize();
}

// The reader is gone for now: give the others a moment instead of spinning.
void HostThread::Idle() { Sleep(1); }

int HostThread::PickSlot() { return static_cast<int>(rng_() % kReaders); }

HostThread::Context HostThread::Take(int slot)
{
    Context c;
    c.slot = slot;
    c.registry_before = model_.registry.Snapshot();
    c.stream_before = model_.slots[static_cast<std::size_t>(slot)].stream.Snapshot();
    c.handle = model_.slots[static_cast<std::size_t>(slot)].current.load();
    return c;
}

void HostThread::Step()
{
    if (!held_.empty() && (held_.size() >= 3 || rng_() % 3 == 0)) {
        PutBack(rng_() % held_.size());
        return;
    }
    const int slot = PickSlot();
    const int belief = model_.slots[static_cast<std::size_t>(slot)].belief.load();
    struct Choice {
        int weight;
        void (HostThread::*action)(int);
    };
    const Choice choices[] = {
        {belief == 0 ? 30 : 2, &HostThread::DoOpen},
        {1, &HostThread::DoClose},
        {belief == 1 ? 25 : 1, &HostThread::DoStart},
        {1, &HostThread::DoStop},
        {2, &HostThread::DoFlush},
        {belief == 1 ? 10 : 2, &HostThread::DoFormat},
        {belief == 2 ? 40 : 4, &HostThread::DoGetImage},
        {20, &HostThread::DoOwnSensor},
        {5, &HostThread::DoSharedSensor},
        {4, &HostThread::DoFinger},
        {8, &HostThread::DoFlash},
        {6, &HostThread::DoIdentity},
    };
    struct Plain {
        int weight;
        void (HostThread::*action)();
    };
    const Plain plain[] = {
        {3, &HostThread::DoRegistryQueries}, {1, &HostThread::DoEnumerate}, {1, &HostThread::DoInitCleanup},
        {2, &HostThread::DoEntryPoint},      {6, &HostThread::DoBadHandle},
    };
    int total = 0;
    for (const Choice &c : choices)
        total += c.weight;
    for (const Plain &p : plain)
        total += p.weight;
    int pick = static_cast<int>(rng_() % static_cast<unsigned>(total));
    for (const Choice &c : choices) {
        if (pick < c.weight) {
            (this->*c.action)(slot);
            return;
        }
        pick -= c.weight;
    }
    for (const Plain &p : plain) {
        if (pick < p.weight) {
            (this->*p.action)();
            return;
        }
        pick -= p.weight;
    }
}

void HostThread::DoOpen(int slot)
{
    const Context c = Take(slot);
    if (!c.handle)
        return Idle();
    Slot &s = model_.slots[static_cast<std::size_t>(slot)];
    // One thread opens a closed reader; the others go on. Now and then a thread opens an
    // open one, which closes it and opens it afresh.
    int closed = 0;
    if (!s.belief.compare_exchange_strong(closed, 3) && rng_() % 8 != 0)
        return;
    int result;
    {
        OpWindow::Scope scope(s.stream);
        result = Call("camera_open", c.handle, 0, kOpenCloseBound, [&] { return api_.camera_open(c.handle); });
    }
    model_.counters.opens.fetch_add(1, std::memory_order_relaxed);
    // 1 comes back when another thread opened the camera between the close and the second
    // open of the retry; -2 when the handle went stale under the call.
    if (result != 0 && result != 1 && result != -1 && result != -2 && result != -3)
        model_.Fail("camera_open(reader %d) answered %d", slot, result);
    if (result == -2 && SameCamera(c) && model_.IsRegistered(c.handle, watch_) && SameCamera(c))
        model_.Fail("camera_open(reader %d) answered -2 for a registered handle", slot);
    s.belief = result == 0 || result == 1 ? 1 : 0;
}

void HostThread::DoClose(int slot)
{
    // Rarely: each close costs the reader its stream until someone opens and starts it.
    if (rng_() % 4 != 0)
        return;
    const Context c = Take(slot);
    if (!c.handle)
        return Idle();
    Slot &s = model_.slots[static_cast<std::size_t>(slot)];
    OpWindow::Scope scope(s.stream);
    CallVoid("camera_close", c.handle, 0, kOpenCloseBound, [&] { api_.camera_close(c.handle); });
    s.belief = 0;
}

void HostThread::DoStart(int slot)
{
    const Context c = Take(slot);
    if (!c.handle)
        return Idle();
    Slot &s = model_.slots[static_cast<std::size_t>(slot)];
    // Mostly as a host does it: choose the geometry, then start. A start without one on a
    // camera that never had one captures nothing until it is stopped and given one.
    if (rng_() % 5 != 0)
        DoFormat(slot, true);
    // Now and then no buffer at all: every sample is dropped until the next start.
    const unsigned buffers = rng_() % 50 == 0 ? 0u : 1u + static_cast<unsigned>(rng_() % 6);
    int result;
    {
        OpWindow::Scope scope(s.stream);
        result = Call("camera_start_capture", c.handle, buffers, kCallBound,
                      [&] { return api_.camera_start_capture(c.handle, buffers); });
    }
    if (result != 0 && result != -1)
        model_.Fail("camera_start_capture(reader %d, %u) answered %d", slot, buffers, result);
    if (result == 0)
        s.belief = 2;
    else if (s.belief == 2)
        s.belief = 1;
}

void HostThread::DoStop(int slot)
{
    const Context c = Take(slot);
    if (!c.handle)
        return Idle();
    Slot &s = model_.slots[static_cast<std::size_t>(slot)];
    int result;
    {
        OpWindow::Scope scope(s.stream);
        result = Call("camera_stop_capture", c.handle, 0, kCallBound, [&] { return api_.camera_stop_capture(c.handle); });
    }
    if (result != 0 && result != -1)
        model_.Fail("camera_stop_capture(reader %d) answered %d", slot, result);
    if (result == 0 && s.belief == 2)
        s.belief = 1;
}

void HostThread::DoFlush(int slot)
{
    const Context c = Take(slot);
    if (!c.handle)
        return Idle();
    int result;
    {
        OpWindow::Scope scope(model_.slots[static_cast<std::size_t>(slot)].stream);
        result = Call("camera_flush", c.handle, 0, kCallBound, [&] { return api_.camera_flush(c.handle); });
    }
    // Always 0 for a registered camera.
    if (result != 0 && result != -1)
        model_.Fail("camera_flush(reader %d) answered %d", slot, result);
    if (result == -1 && SameCamera(c) && model_.IsRegistered(c.handle, watch_) && SameCamera(c))
        model_.Fail("camera_flush(reader %d) answered -1 for a registered camera", slot);
}

void HostThread::DoFormat(int slot) { DoFormat(slot, rng_() % 2 == 0); }

void HostThread::DoFormat(int slot, bool set)
{
    const Context c = Take(slot);
    if (!c.handle)
        return Idle();
    const Geometry g = SoakReaders()[static_cast<std::size_t>(slot)].stream;
    const int stride = g.bits / 8 * g.width;
    if (set) {
        camera_format format = {0xA5A5A5A5u, g.width, g.height, -7, -7};
        int result;
        {
            OpWindow::Scope scope(model_.slots[static_cast<std::size_t>(slot)].stream);
            result = Call("camera_set_format", c.handle, g.width, kCallBound,
                          [&] { return api_.camera_set_format(c.handle, &format); });
        }
        const bool same = SameCamera(c);
        if (result != 0 && result != -1)
            model_.Fail("camera_set_format(reader %d) answered %d", slot, result);
        if (format.reserved != 0xA5A5A5A5u || format.width != g.width || format.height != g.height)
            model_.Fail("camera_set_format(reader %d) changed a field it only reads", slot);
        const bool untouched = format.stride == -7 && format.image_size == -7;
        const bool filled = format.stride == stride && format.image_size == g.ImageSize();
        if (result == 0 && same && !untouched && !filled)
            model_.Fail("camera_set_format(reader %d) answered 0 with stride %d, image size %d", slot, format.stride,
                        format.image_size);
        return;
    }
    camera_format format = {0x5A5A5A5Au, -7, -7, -7, -7};
    const int result =
        Call("camera_get_format", c.handle, 0, kCallBound, [&] { return api_.camera_get_format(c.handle, &format); });
    const bool same = SameCamera(c);
    if (result != 0 && result != -1)
        model_.Fail("camera_get_format(reader %d) answered %d", slot, result);
    if (format.reserved != 0x5A5A5A5Au)
        model_.Fail("camera_get_format(reader %d) wrote the first field", slot);
    const bool untouched = format.width == -7 && format.height == -7 && format.stride == -7 && format.image_size == -7;
    const bool stream = format.width == g.width && format.height == g.height && format.stride == stride &&
                        format.image_size == g.ImageSize();
    if (same && !untouched && !stream)
        model_.Fail("camera_get_format(reader %d) answered %d with %dx%d, stride %d, image size %d", slot, result,
                    format.width, format.height, format.stride, format.image_size);
}

}  // namespace soak
