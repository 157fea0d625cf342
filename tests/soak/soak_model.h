#pragma once
// What the soak's threads share: the readers' current and retired handles, windows that
// tell a thread whether anything could have changed under one of its calls, the counters
// of the summary and the list of failures found.
#include <windows.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "soak_machine.h"
#include "support/host_library.h"
#include "watchdog.h"

namespace soak {

constexpr int kNoResultInTime = static_cast<int>(0x80070102);
constexpr int kNoWorker = static_cast<int>(0x80004005);
constexpr int kReaders = 3;

// Counts the operations of one kind that have begun and ended. Two snapshots taken around
// a call that are equal and show nothing in flight prove that no such operation overlapped
// the call.
class OpWindow {
public:
    std::uint64_t Snapshot() const { return value_.load(std::memory_order_acquire); }
    static bool Quiet(std::uint64_t before, std::uint64_t after)
    {
        return before == after && (before >> 32) == (before & 0xFFFFFFFFu);
    }
    void Begin() { value_.fetch_add(std::uint64_t{1} << 32, std::memory_order_acq_rel); }
    void End() { value_.fetch_add(1, std::memory_order_acq_rel); }

    class Scope {
    public:
        explicit Scope(OpWindow &window) : window_(window) { window_.Begin(); }
        ~Scope() { window_.End(); }
        Scope(const Scope &) = delete;
        Scope &operator=(const Scope &) = delete;

    private:
        OpWindow &window_;
    };

private:
    std::atomic<std::uint64_t> value_{0};
};

struct Counters {
    std::atomic<std::uint64_t> calls{0};
    std::atomic<std::uint64_t> frames{0};
    std::atomic<std::uint64_t> short_frames{0};
    std::atomic<std::uint64_t> image_timeouts{0};
    std::atomic<std::uint64_t> sensor_reads{0};
    std::atomic<std::uint64_t> checked_reads{0};
    std::atomic<std::uint64_t> sensor_writes{0};
    std::atomic<std::uint64_t> flash_reads{0};
    std::atomic<std::uint64_t> xu_no_result{0};
    std::atomic<std::uint64_t> opens{0};
    std::atomic<std::uint64_t> bad_handle_calls{0};
    std::atomic<std::uint64_t> enumerations{0};
    std::atomic<std::uint64_t> unplugs{0};
    std::atomic<std::uint64_t> replugs{0};
    std::atomic<std::uint64_t> refused_frames{0};   // camera_put_image answered -1
    std::atomic<std::uint64_t> failures{0};
};

// One simulated reader as the soak sees it.
struct Slot {
    std::atomic<camera *> current{nullptr};   // its camera in the registry, as last seen
    OpWindow stream;                           // operations that may start, stop or replace its stream
    std::atomic<int> belief{0};                // 0 closed, 1 open, 2 capturing, 3 being opened: steers the choice of calls only
    std::atomic<bool> plugged{true};
};

class Model {
public:
    Model(const rvtest::RvuvcApi &api, const rvtest::RvsimApi &sim) : api(api), sim(sim) {}

    const rvtest::RvuvcApi &api;
    const rvtest::RvsimApi &sim;
    std::array<Slot, kReaders> slots;
    OpWindow registry;   // enumerations: they may retire handles and reuse their addresses
    Counters counters;
    std::atomic<bool> stop{false};

    // An enumeration and the refresh of the slots after it, inside the registry window.
    void Enumerate(CallWatch &watch, const camera_device_filter *filter, unsigned count);
    // Re-reads the registry after an enumeration: each camera is matched to its reader by
    // its serial number; replaced handles are kept as stale ones.
    void RefreshSlots(CallWatch &watch);
    // A handle that was registered once and has been replaced since, or null.
    camera *StaleHandle(std::mt19937_64 &rng);
    // Whether `handle` is in the registry now, asked through the exports.
    bool IsRegistered(const camera *handle, CallWatch &watch);
    // The reader a serial number names, or -1.
    static int SlotOfSerial(const char *serial);

    // Frame buffers held by the soak's threads right now: the library must never hand one
    // buffer to two callers. Claim answers false when the buffer is held already.
    bool ClaimBuffer(const void *buffer);
    void ReleaseBuffer(const void *buffer);

    // Records a failure; the first ones are printed as they are found.
    void Fail(const char *format, ...) __attribute__((format(printf, 2, 3)));
    std::vector<std::string> Failures();

private:
    std::mutex mutex_;
    std::vector<camera *> stale_;
    std::set<const void *> held_;
    std::vector<std::string> failures_;
};

}  // namespace soak
