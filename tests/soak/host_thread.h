#pragma once
// One host thread of the soak: calls the exports at random on the three readers and checks
// every answer against what the library documents and what the thread knows.
#include <windows.h>

#include <array>
#include <bitset>
#include <cstdint>
#include <random>
#include <vector>

#include "soak_model.h"
#include "watchdog.h"

namespace soak {

// Registers owned by one thread on every reader: only it writes them, so every value it
// reads back must be one it could have left there.
constexpr int kOwnedRegisters = 16;
constexpr int kFingerIndex = kOwnedRegisters;   // the finger register, owned by thread 0
constexpr int kFingerOwner = 0;

class HostThread {
public:
    HostThread(Model &model, CallWatch &watch, int index, std::uint64_t seed);
    void Run();

    static int OwnedRegister(int thread, int i) { return 0x0100 + thread * kOwnedRegisters + i; }

private:
    // What the thread knows of one register it owns: the values it may hold now.
    struct RegisterBook {
        std::bitset<256> possible;
        bool tainted = false;   // a write was abandoned: it may still land at any time
    };
    // The last frame this thread took from a reader, for the order check.
    struct FrameTrack {
        const camera *handle = nullptr;
        std::uint64_t stream_window = 0;
        std::uint64_t registry_window = 0;
        std::uint32_t seq = 0;
        bool valid = false;
    };
    struct HeldFrame {
        int slot;
        camera *handle;
        void *buffer;
        int length;
        std::uint64_t digest;
        std::uint64_t registry_window;   // when it was taken
    };
    // A flash destination, checked again before it is reused: nothing may write into it
    // after the call that was given it has returned.
    struct FlashBuffer {
        std::array<unsigned char, 80> bytes;
        std::array<unsigned char, 80> after_return;
        bool armed = false;
    };
    // The state around one call on a reader's handle.
    struct Context {
        int slot;
        camera *handle;
        std::uint64_t registry_before;
        std::uint64_t stream_before;
    };

    template <class Fn>
    auto Call(const char *name, const camera *handle, long long detail, DWORD bound_ms, Fn &&fn)
    {
        watch_.Begin(name, handle, detail, bound_ms);
        auto result = fn();
        watch_.End();
        model_.counters.calls.fetch_add(1, std::memory_order_relaxed);
        return result;
    }
    template <class Fn>
    void CallVoid(const char *name, const camera *handle, long long detail, DWORD bound_ms, Fn &&fn)
    {
        watch_.Begin(name, handle, detail, bound_ms);
        fn();
        watch_.End();
        model_.counters.calls.fetch_add(1, std::memory_order_relaxed);
    }

    Context Take(int slot);
    // No enumeration overlapped the call: the handle named this reader's camera throughout,
    // or was unregistered throughout.
    bool SameCamera(const Context &c) const { return OpWindow::Quiet(c.registry_before, model_.registry.Snapshot()); }

    void Step();
    int PickSlot();
    void Idle();

    // Open, close, stream.
    void DoOpen(int slot);
    void DoClose(int slot);
    void DoStart(int slot);
    void DoStop(int slot);
    void DoFlush(int slot);
    void DoFormat(int slot);
    void DoFormat(int slot, bool set);
    // Frames.
    void DoGetImage(int slot);
    void CheckFrame(const Context &c, std::uint64_t stream_after, std::uint64_t registry_after, void *buffer,
                    int length);
    void PutBack(std::size_t held_index);
    void PutBackAll();
    // Extension unit.
    void DoOwnSensor(int slot);
    void DoSharedSensor(int slot);
    void DoFinger(int slot);
    void DoFlash(int slot);
    void WriteOutcome(const Context &c, int index, int value, int result, bool same_camera);
    void ReadOutcome(const Context &c, int index, int reg, int result, bool same_camera);
    // Everything else.
    void DoIdentity(int slot);
    void DoRegistryQueries();
    void DoEnumerate();
    void DoInitCleanup();
    void DoEntryPoint();
    void DoBadHandle();

    bool XuResultValid(int result, bool is_write) const;
    static std::uint64_t Digest(const void *buffer, int length);

    Model &model_;
    CallWatch &watch_;
    const rvtest::RvuvcApi &api_;
    int index_;
    std::mt19937_64 rng_;
    std::array<std::array<RegisterBook, kOwnedRegisters + 1>, kReaders> books_;
    std::array<FrameTrack, kReaders> tracks_;
    std::vector<HeldFrame> held_;
    std::array<FlashBuffer, 4> flash_;
    std::size_t next_flash_ = 0;
    ULONGLONG last_enumeration_ms_ = 0;
};

}  // namespace soak
