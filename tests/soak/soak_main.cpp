// The soak: N host threads call every export at random on three simulated readers while
// another thread unplugs, replugs and enumerates; every answer is checked as it comes, and
// at the end the process must hold no more handles and memory than before, once the
// registry is empty again. One summary line; exit code 0 only when nothing was found.
//
//   soak.exe [--seconds N] [--threads N] [--seed N] [--max-handles N] [--max-heap-kib N]
//            [--max-private-kib N]
#include <objbase.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host_thread.h"
#include "plug_thread.h"
#include "soak_machine.h"
#include "soak_model.h"
#include "support/finished_mark.h"
#include "support/host_library.h"
#include "support/process_meter.h"
#include "watchdog.h"

namespace {

struct Options {
    int seconds = 60;
    int threads = 8;
    std::uint64_t seed = 0;
    long max_handles = 8;
    long long max_heap_kib = 512;
    long long max_private_kib = 16384;
};

bool ParseOptions(int argc, char **argv, Options &o)
{
    // Without --seed the random sequences differ from run to run. PrintSummary prints the seed in
    // use, and passing it back gives the threads the same sequences, though not the same
    // interleaving.
    o.seed = GetTickCount64();
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Each option takes a value, so a name standing last is an error, and so is an unknown
        // name further down.
        if (i + 1 >= argc)
            return false;
        const char *value = argv[++i];
        if (arg == "--seconds")
            o.seconds = std::atoi(value);
        else if (arg == "--threads")
            o.threads = std::atoi(value);
        else if (arg == "--seed")
            o.seed = std::strtoull(value, nullptr, 0);
        else if (arg == "--max-handles")
            o.max_handles = std::atol(value);
        else if (arg == "--max-heap-kib")
            o.max_heap_kib = std::atoll(value);
        else if (arg == "--max-private-kib")
            o.max_private_kib = std::atoll(value);
        else
            return false;
    }
    // atoi answers 0 for text that is not a number, so "--seconds abc" is refused here as well as
    // zero and negative values.
    return o.seconds > 0 && o.threads > 0 && o.threads <= 64;
}

// Owns the shared model, the watchdog and the thread objects for the whole run. Phase may be
// called repeatedly: the host and plug objects, their random state and the counters carry over, so
// the summary covers the warm-up phase too.
class Soak {
public:
    Soak(const rvtest::HostLibrary &lib, const Options &options)
        : options_(options), api_(lib.Api()), model_(lib.Api(), lib.Sim()), watchdog_([this] { PrintSummary("hang"); }),
          main_watch_(watchdog_.Add("main"))
    {
        // Each host gets its own seed, so no two replay the same sequence: with --seed 5, host 0
        // starts from 5, host 1 from 1000008 and host 2 from 2000011.
        for (int i = 0; i < options.threads; ++i)
            hosts_.push_back(std::make_unique<soak::HostThread>(model_, watchdog_.Add("host " + std::to_string(i)), i,
                                                                options.seed + 1000003ull * static_cast<unsigned>(i)));
        plug_ = std::make_unique<soak::PlugThread>(model_, watchdog_.Add("plug"), options.seed ^ 0x9E3779B97F4A7C15ull);
        // Started last, once the main, host and plug watches have all been added.
        watchdog_.Start();
    }

    // Runs the threads for `seconds`, then brings every reader back, closes every camera,
    // checks that each reader opens again and empties the registry.
    void Phase(int seconds)
    {
        main_watch_.Begin("camera_init", nullptr, 0, 10000);
        api_.camera_init();
        main_watch_.End();
        // Fills the slots' current handles before the first host thread starts.
        model_.Enumerate(main_watch_, nullptr, 0);
        std::vector<std::thread> threads;
        for (auto &host : hosts_)
            threads.emplace_back([&host] { host->Run(); });
        threads.emplace_back([this] { plug_->Run(); });
        Sleep(static_cast<DWORD>(seconds) * 1000);
        // The order matters: the flag ends the thread loops, the joins leave this thread alone
        // with the model, and only then is the flag cleared, so that the next Phase's loops run at
        // all. Settle relies on no other soak thread making calls.
        model_.stop = true;
        for (std::thread &t : threads)
            t.join();
        model_.stop = false;
        Settle();
    }

    // Also the watchdog's callback for a hang, so it may run while the threads are still counting.
    // Each counter is loaded on its own, and the figures of such a summary need not agree exactly
    // with each other. The drift text is empty until main sets it.
    void PrintSummary(const char *how)
    {
        const soak::Counters &c = model_.counters;
        std::printf("soak %s: %d s x %d threads, seed %llu: calls %llu, frames %llu (short %llu, waits timed out %llu), "
                    "sensor reads %llu (checked %llu), writes %llu, flash reads %llu, opens %llu, enumerations %llu, "
                    "faults injected %llu (unplugs %llu, replugs %llu, bad handles %llu), xu without result %llu, "
                    "frames refused back %llu, failures %llu%s\n",
                    how, options_.seconds, options_.threads, static_cast<unsigned long long>(options_.seed),
                    U(c.calls), U(c.frames), U(c.short_frames), U(c.image_timeouts), U(c.sensor_reads),
                    U(c.checked_reads), U(c.sensor_writes), U(c.flash_reads), U(c.opens), U(c.enumerations),
                    U(c.unplugs) + U(c.replugs) + U(c.bad_handle_calls), U(c.unplugs), U(c.replugs),
                    U(c.bad_handle_calls), U(c.xu_no_result), U(c.refused_frames), U(c.failures),
                    drift_text_.c_str());
        std::fflush(stdout);
    }

    soak::Model &Model() { return model_; }
    void SetDriftText(std::string text) { drift_text_ = std::move(text); }
    void StopWatchdog() { watchdog_.Stop(); }
    std::string SlowestCalls() const { return watchdog_.SlowestCalls(8); }

private:
    static unsigned long long U(const std::atomic<std::uint64_t> &v) { return v.load(); }

    // Brings the machine back to a fixed state after the threads have been joined: all readers
    // plugged, each one opened and closed once more, then an empty registry. main measures right
    // after this, so both measurements are taken in the same state.
    void Settle()
    {
        for (int slot = 0; slot < soak::kReaders; ++slot) {
            if (!model_.slots[static_cast<std::size_t>(slot)].plugged) {
                model_.sim.rvsim_plug(slot);
                model_.slots[static_cast<std::size_t>(slot)].plugged = true;
            }
        }
        model_.Enumerate(main_watch_, nullptr, 0);
        for (int slot = 0; slot < soak::kReaders; ++slot) {
            // Null means that the enumeration just made found no camera with this reader's serial
            // number.
            camera *h = model_.slots[static_cast<std::size_t>(slot)].current.load();
            if (!h) {
                model_.Fail("reader %d is not registered after it was plugged in and enumerated", slot);
                continue;
            }
            // A host may have stopped at any point and left the camera capturing or open, so it is
            // stopped and closed whatever the slot's belief says.
            Timed("camera_stop_capture", h, [&] { api_.camera_stop_capture(h); });
            Timed("camera_close", h, [&] { api_.camera_close(h); });
            // Nothing of the run may keep the reader: it opens again at once.
            int opened = 0;
            Timed("camera_open", h, [&] { opened = api_.camera_open(h); });
            if (opened != 0)
                model_.Fail("reader %d does not open again after the run: camera_open answered %d", slot, opened);
            Timed("camera_close", h, [&] { api_.camera_close(h); });
        }
        main_watch_.Begin("camera_cleanup", nullptr, 0, 15000);
        api_.camera_cleanup();
        main_watch_.End();
        const int left = api_.camera_device_count();
        if (left != 0)
            model_.Fail("the registry holds %d cameras after the last camera_cleanup", left);
        // With the registry empty this sets each slot's current handle to null and its belief to
        // 0, and moves the old handles to the stale list. The next Phase therefore does not start
        // with handles from this one.
        model_.RefreshSlots(main_watch_);
    }

    // Brackets one library call with the main thread's watch, so that a call which does not return
    // is reported under its name. The callable runs before Timed returns, which is why the lambdas
    // may capture locals by reference.
    template <class Fn>
    void Timed(const char *name, const camera *h, Fn &&fn)
    {
        main_watch_.Begin(name, h, 0, 15000);
        fn();
        main_watch_.End();
    }

    // The declaration order is needed: main_watch_ is obtained from watchdog_, and the host and
    // plug objects refer to model_ and to watches. Members are destroyed in reverse, so the thread
    // objects go before what they refer to.
    Options options_;
    const rvtest::RvuvcApi &api_;
    soak::Model model_;
    soak::Watchdog watchdog_;
    soak::CallWatch &main_watch_;
    std::vector<std::unique_ptr<soak::HostThread>> hosts_;
    std::unique_ptr<soak::PlugThread> plug_;
    std::string drift_text_;
};

}  // namespace

int main(int argc, char **argv)
{
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        std::fprintf(stderr, "usage: soak [--seconds N] [--threads N] [--seed N] [--max-handles N] "
                             "[--max-heap-kib N] [--max-private-kib N]\n");
        return 2;
    }
    // Used only for the last printed line; the pass or fail limits compare against the later
    // baseline.
    const rvtest::ProcessUsage before_load = rvtest::MeasureProcess();
    auto lib = std::make_unique<rvtest::HostLibrary>();
    if (!lib->Ok()) {
        std::fprintf(stderr, "soak: %s\n", lib->Error().c_str());
        return 2;
    }
    if (lib->Sim().rvsim_configure(soak::SoakDescription().c_str()) != 0) {
        std::fprintf(stderr, "soak: the simulator refused the machine: %s\n", lib->Sim().rvsim_last_error());
        return 2;
    }
    // Each reader's finger is computed once per process and kept, like the other things
    // made once; asking for its ground truth makes it now, before the baseline.
    for (int reader = 0; reader < lib->Sim().rvsim_reader_count(); ++reader)
        lib->Sim().rvsim_truth_iso(reader, nullptr, 0);
    // Keeps the multithreaded apartment alive on the main thread across both phases, until the
    // matching CoUninitialize below.
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);

    rvtest::ProcessUsage baseline, end;
    {
        Soak soak(*lib, options);
        // A short first phase lets everything that is made once per process (thread pools,
        // COM and heap bookkeeping, the simulator's objects) exist before the baseline.
        soak.Phase(options.seconds >= 20 ? 3 : 1);
        // Taken after a full Phase has emptied the registry, as the end measurement is, so open
        // cameras do not count as drift.
        baseline = rvtest::MeasureProcess();
        soak.Phase(options.seconds);
        end = rvtest::MeasureProcess();
        // Positive drift is growth: 210 handles at the baseline and 215 at the end give +5, which
        // the default limit of 8 allows. A fall is negative and passes.
        const long handle_drift = static_cast<long>(end.handles) - static_cast<long>(baseline.handles);
        const std::int64_t heap_drift = end.heap_bytes - baseline.heap_bytes;
        const std::int64_t private_drift = end.private_bytes - baseline.private_bytes;
        char text[192];
        std::snprintf(text, sizeof text, "; drift after the registry emptied: handles %+ld, heap %+lld KiB, private %+lld KiB",
                      handle_drift, static_cast<long long>(heap_drift / 1024),
                      static_cast<long long>(private_drift / 1024));
        soak.SetDriftText(text);
        if (handle_drift > options.max_handles)
            soak.Model().Fail("the process holds %ld more handles than before the run", handle_drift);
        // The division drops the fraction, so with the default limit of 512 a growth of 525311
        // bytes still counts as 512 KiB and passes, while 525312 bytes makes 513 and fails.
        if (heap_drift / 1024 > options.max_heap_kib)
            soak.Model().Fail("the process's heaps hold %lld KiB more than before the run",
                              static_cast<long long>(heap_drift / 1024));
        // The commit charge keeps the heaps' high-water mark, hence its looser bound.
        if (private_drift / 1024 > options.max_private_kib)
            soak.Model().Fail("the process holds %lld KiB more private memory than before the run",
                              static_cast<long long>(private_drift / 1024));
        soak.StopWatchdog();
        // Printed after the drift checks, so that the failures they record are in its count, as
        // they are in the exit code.
        soak.PrintSummary("done");
        std::printf("soak: longest calls: %s\n", soak.SlowestCalls().c_str());
        const bool ok = soak.Model().counters.failures.load() == 0;
        CoUninitialize();
        lib.reset();
        // The verdict is already fixed at this point; usage after unloading is printed for
        // information and cannot fail the run.
        const rvtest::ProcessUsage unloaded = rvtest::MeasureProcess();
        std::printf("soak: after unloading the DLLs: %s against before loading them\n",
                    rvtest::DescribeDrift(before_load, unloaded).c_str());
        rvtest::MarkFinished(ok ? 0 : 1);
        return ok ? 0 : 1;
    }
}
