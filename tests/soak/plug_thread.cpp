/*
 * Until the stop flag is set, a loop sleeps for a random time, picks a reader and unplugs it,
 * replugs it or only enumerates. Unplug and Replug make the simulator call inside the slot's
 * stream window, so a thread comparing snapshots of that window can see that a change overlapped
 * its own call. The registry is read again only when Model::Enumerate runs afterwards.
 */
#include "plug_thread.h"

#include <windows.h>

namespace soak {

void PlugThread::Unplug(int slot)
{
    Slot &s = model_.slots[static_cast<std::size_t>(slot)];
    OpWindow::Scope scope(s.stream);
    watch_.Begin("rvsim_unplug", nullptr, slot, 10000);
    if (model_.sim.rvsim_unplug(slot) != 0)
        model_.Fail("rvsim_unplug(%d) refused", slot);
    watch_.End();
    s.plugged = false;
    model_.counters.unplugs.fetch_add(1, std::memory_order_relaxed);
}

void PlugThread::Replug(int slot)
{
    Slot &s = model_.slots[static_cast<std::size_t>(slot)];
    OpWindow::Scope scope(s.stream);
    watch_.Begin("rvsim_plug", nullptr, slot, 10000);
    if (model_.sim.rvsim_plug(slot) != 0)
        model_.Fail("rvsim_plug(%d) refused", slot);
    watch_.End();
    s.plugged = true;
    model_.counters.replugs.fetch_add(1, std::memory_order_relaxed);
}

void PlugThread::Run()
{
    while (!model_.stop.load(std::memory_order_relaxed)) {
        Sleep(50 + static_cast<DWORD>(rng_() % 400));
        const int slot = static_cast<int>(rng_() % kReaders);
        const bool plugged = model_.slots[static_cast<std::size_t>(slot)].plugged.load();
        // Two draws in six try an unplug, two try a replug and two only enumerate. A draw that
        // does not fit the plugged state does nothing this round.
        switch (rng_() % 6) {
        case 0:
            // Unplugged and left registered for a while: calls meet a camera whose device is
            // gone.
            if (plugged)
                Unplug(slot);
            break;
        case 1:
            if (plugged) {
                Unplug(slot);
                model_.Enumerate(watch_, nullptr, 0);
            }
            break;
        case 2:
        case 3:
            if (!plugged) {
                Replug(slot);
                model_.Enumerate(watch_, nullptr, 0);
            }
            break;
        default:
            model_.Enumerate(watch_, nullptr, 0);
            break;
        }
    }
}

}  // namespace soak
