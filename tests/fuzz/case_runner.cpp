/*
 * Runs one fuzz case against the loaded camera library and records each answer or memory write
 * that breaks its rules. Round configures the simulator, starts one host thread per program
 * thread, and RunThread walks the shared step list, leaving RunStep to sort each step to the group
 * that knows its legal answers. The threads share the handles seen so far, the count of library
 * users, the frames on loan and the failure list, each under a lock or an atomic. Library calls go
 * through Call with a time bound, apart from one last count. After the threads are joined, Round
 * closes the cameras and drops the remaining users, so that a second Round starts from an empty
 * registry.
 */
#include "case_runner.h"

#include <objbase.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <future>
#include <set>
#include <thread>

#include "support/guarded_buffer.h"

namespace fuzz {
namespace {

// The literal does not fit a signed 32-bit int, so the cast turns it into a negative number;
// IsXuResult accepts it for reads and writes alike.
constexpr int kNoResultInTime = static_cast<int>(0x80070102);
constexpr int kNoWorker = static_cast<int>(0x80004005);
// Bounds are for hangs, not for speed: each is the longest the library may take by its own
// limits (the 300 ms open retry, 2000 ms for a worker's answer, the caller's time-out), with
// seconds to spare for a loaded machine.
constexpr DWORD kSlackMs = 8000;
// Counted twice in the bound of every XU call, and once more for each 8-byte chunk of a flash
// read.
constexpr DWORD kXuRequestMs = 2000;

// Readable, zero-filled memory that is no camera: the target of the made-up handles w0, w4 and so
// on, and the base of the off-by-one handle while no camera has been seen.
alignas(16) unsigned char g_made_up_camera[2048];

// Addresses of the frames on loan, across all threads of the process. It takes no lock itself, so
// callers hold frames_mutex around each use of the returned reference.
std::set<const void *> &FramesHeld()
{
    static std::set<const void *> held;
    return held;
}
// May be held when mutex_ is taken, because RunFrameStep calls Fail under it. Code that takes both
// must keep that order, or two threads can deadlock.
std::mutex frames_mutex;

// The answers a registered or unregistered handle may give to an XU request; callers check
// separately that an unregistered one gives exactly -1.
bool IsXuResult(int result, bool write)
{
    if (result == -1 || result == kNoResultInTime || result == kNoWorker)
        return true;
    // A write succeeds with 0 alone, while a read hands back one byte, so 255 is a good read and
    // 256 is a failure.
    return write ? result == 0 : result >= 0 && result <= 255;
}

// Where a pointer argument points: a slot of `size` bytes against a guard page, null, or
// a slot one byte off its alignment just past a guard page (its leading byte must keep its
// fill).
class OutSlot {
public:
    // Kind 1 is the null pointer and kind 2 the misaligned slot; every other value gives the plain
    // slot at the end of its buffer. For 8 bytes and kind 2 the buffer has 9 bytes and the pointer
    // starts at its second.
    OutSlot(long long kind, std::size_t size)
        : misaligned_(kind == 2),
          buffer_(size + (misaligned_ ? 1 : 0), misaligned_ ? rvtest::GuardedBuffer::Placement::AgainstStart
                                                           : rvtest::GuardedBuffer::Placement::AgainstEnd),
          pointer_(kind == 1 ? nullptr : buffer_.Data() + (misaligned_ ? 1 : 0))
    {
    }
    unsigned char *Pointer() const { return pointer_; }
    // The guard checks of the buffer do not cover the spare byte in front of a misaligned slot,
    // since it belongs to the buffer's data; it is compared with the fill value here.
    bool Clean() const { return buffer_.Clean() && (!misaligned_ || buffer_.Data()[0] == 0xCD); }
    // Nothing written into the slot itself either.
    bool Untouched() const { return Clean() && buffer_.DataUntouched(); }

private:
    // Must stay declared before buffer_ and pointer_: members are initialised in declaration
    // order, and both initialisers read it.
    bool misaligned_;
    rvtest::GuardedBuffer buffer_;
    unsigned char *pointer_;
};

}  // namespace

// Keeps a reference to the caller's list of watches and fills it, so that list must outlive the
// runner. The watches are added once here and reused by every Round.
CaseRunner::CaseRunner(const Case &c, const rvtest::RvuvcApi &api, const rvtest::RvsimApi &sim,
                       soak::Watchdog &watchdog, std::vector<soak::CallWatch *> &watches)
    : case_(c), api_(api), sim_(sim), watches_(watches)
{
    for (const auto &reader : c.readers) {
        for (const KeyValue &kv : reader) {
            // Both flags are for the whole machine: one such reader relaxes the matching check for
            // handles of all readers, because a step's handle is not traced back to its reader.
            crossed_replies_ = crossed_replies_ || (kv.key == "xu_reply" && kv.value == "selector");
            // Odd capabilities (bits that are no whole bytes) and image sizes that disagree
            // with their dimensions are reported as the device announces them.
            odd_image_sizes_ = odd_image_sizes_ || kv.key == "image_size_delta" || kv.key == "odd_formats";
        }
    }
    // The bound is inclusive on purpose: a case of two threads gets "thread 0", "thread 1" and,
    // last, "tidy", which Round picks with watches_.back().
    for (int i = 0; i <= c.Threads(); ++i)
        watches_.push_back(&watchdog.Add(i < c.Threads() ? "thread " + std::to_string(i) : "tidy"));
}

// Formats before it takes mutex_, so the lock covers only the append. It must be called with
// mutex_ free. A message longer than 511 characters is cut off, not overrun.
void CaseRunner::Fail(const char *format, ...)
{
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    std::lock_guard lock(mutex_);
    failures_.push_back(text);
}

// Returns a copy made under the lock, so the crash handler and the watchdog can use it while the
// case's threads still add failures.
std::vector<std::string> CaseRunner::Failures()
{
    std::lock_guard lock(mutex_);
    return failures_;
}

// False means only that the simulator refused the machine description and nothing was run. Wrong
// answers are recorded through Fail and still end in true.
bool CaseRunner::Round()
{
    const std::string description = case_.Description(ProcessToken());
    if (sim_.rvsim_configure(description.c_str()) != 0) {
        Fail("description: refused: %s", sim_.rvsim_last_error());
        return false;
    }
    // The simulator computes each finger's master print once and keeps it for the process;
    // asking for the ground truth computes it now, so that the first round does not leave
    // the second with less to allocate.
    for (int i = 0; i < sim_.rvsim_reader_count(); ++i) {
        // The record is thrown away; only the computation behind it is wanted.
        unsigned char record[4096];
        sim_.rvsim_truth_iso(i, record, static_cast<int>(sizeof record));
    }
    const int thread_count = case_.Threads();
    std::vector<Thread> threads(static_cast<std::size_t>(thread_count));
    // A promise can be fulfilled once, so each round needs a new one, made before any thread can
    // wait on its future.
    open_gate_ = std::promise<void>();
    gate_ = open_gate_.get_future().share();
    // Holds all threads at the start until the last has been created; without it the first could
    // finish its steps before the others exist, and few calls would overlap.
    std::promise<void> go;
    std::shared_future<void> started = go.get_future().share();
    std::vector<std::thread> running;
    for (int i = 0; i < thread_count; ++i) {
        // The threads keep this reference. It stays valid because the vector got its full size
        // above and does not grow.
        Thread &t = threads[static_cast<std::size_t>(i)];
        t.index = i;
        t.watch = watches_[static_cast<std::size_t>(i)];
        // The shared future is captured by value, since each thread should wait on its own copy; t
        // is by reference and outlives the thread, which is joined below.
        running.emplace_back([this, &t, started] {
            CoInitializeEx(nullptr, COINIT_MULTITHREADED);
            started.wait();
            RunThread(t);
            CoUninitialize();
        });
    }
    go.set_value();
    for (auto &t : running)
        t.join();

    // Everything the host took is given back, as a careful host ends.
    Thread tidy;
    // One past the last program thread, paired with the extra watch, so that a hang while tidying
    // is reported as "tidy" and not as a thread of the program.
    tidy.index = thread_count;
    tidy.watch = watches_.back();
    // Brings back readers that the program unplugged and did not plug in again; the answer does
    // not matter for one that is already there.
    for (int i = 0; i < static_cast<int>(case_.readers.size()); ++i)
        sim_.rvsim_plug(i);
    const int count = Call(tidy, "camera_device_count", nullptr, 0, kSlackMs, [&] { return api_.camera_device_count(); });
    for (int i = 0; i < count; ++i) {
        camera *h = Call(tidy, "camera_get_by_index", nullptr, i, kSlackMs, [&] { return api_.camera_get_by_index(i); });
        // The export returns nothing, so the lambda supplies a 0 for Call to pass on. The bound
        // comes to 28000 ms.
        Call(tidy, "camera_close", h, 0, 20000 + kSlackMs, [&] { api_.camera_close(h); return 0; });
    }
    // One user more than the program left, so that the last cleanup empties the registry.
    Call(tidy, "camera_init", nullptr, 0, kSlackMs, [&] { api_.camera_init(); return 0; });
    // Takes the users the program left behind and resets the counter for the next round in one
    // step.
    const int users = inits_.exchange(0);
    // Inclusive, to match the camera_init just above: with 2 users left over, 3 cleanups run and
    // the third is the last user leaving.
    for (int i = 0; i <= users; ++i)
        Call(tidy, "camera_cleanup", nullptr, 0, 20000 + kSlackMs, [&] { api_.camera_cleanup(); return 0; });
    const int left = api_.camera_device_count();
    if (left != 0)
        Fail("camera_cleanup: the registry holds %d cameras after the last user left", left);
    // The handles of this round belong to a registry that is now empty; left in the list, they
    // would be offered to the next round's s-tokens and change its course.
    std::lock_guard lock(mutex_);
    seen_.clear();
    return true;
}

// Every thread reads the whole step list and runs just its own steps, in program order. Between
// threads only the gate imposes an order.
void CaseRunner::RunThread(Thread &thread)
{
    // A gate in the program holds the other threads back until thread 0 has passed it: a
    // host sets its camera up before its threads share it.
    const bool gated = std::any_of(case_.steps.begin(), case_.steps.end(), [](const Step &s) { return s.op == "gate"; });
    if (gated && thread.index != 0)
        gate_.wait();
    for (const Step &step : case_.steps) {
        if (step.thread != thread.index)
            continue;
        if (step.op == "gate") {
            // A gate listed for another thread is passed over here, as that thread has already
            // waited before its first step.
            if (thread.index == 0)
                open_gate_.set_value();
            continue;
        }
        RunStep(thread, step);
    }
    // When the gate step belongs to some other thread, thread 0 reaches its end without opening
    // it. It is opened now, or the waiting threads would block forever and Round could not join
    // them.
    if (gated && thread.index == 0 && gate_.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
        open_gate_.set_value();
    Tidy(thread);
}

// Gives back what the thread still holds at its end. Frames left in FramesHeld would make the next
// round report a reused address as held by another caller.
void CaseRunner::Tidy(Thread &thread)
{
    for (const HeldFrame &frame : thread.held)
        GiveBack(thread, frame);
    thread.held.clear();
}

void CaseRunner::GiveBack(Thread &thread, const HeldFrame &frame)
{
    {
        // The address leaves the set before the library gets the buffer back. In the other order
        // the library could lend it to another thread at once, whose insert would then fail and
        // report a double loan that never was.
        std::lock_guard lock(frames_mutex);
        FramesHeld().erase(frame.buffer);
    }
    const int result = Call(thread, "camera_put_image", frame.handle, 0, kSlackMs,
                            [&] { return api_.camera_put_image(frame.handle, frame.buffer); });
    // A refusal is legal too, because the program may have stopped or closed the camera since the
    // frame was lent.
    if (result != 0 && result != -1)
        Fail("camera_put_image: answered %d for a frame it lent", result);
}

// Prints under mutex_ so that lines of different threads do not mix, and flushes so that the line
// is out even if the process dies in the next call.
void CaseRunner::Note(const Thread &thread, const char *name, const camera *handle, long long detail, long long result)
{
    std::lock_guard lock(mutex_);
    std::printf("  [%d] %s(%p, %lld) -> %lld\n", thread.index, name, static_cast<const void *>(handle), detail, result);
    std::fflush(stdout);
}

// Keeps each handle once, in the order of first sight, so an s-token's number means the same
// position until Round clears the list. Null is dropped.
void CaseRunner::Remember(camera *handle)
{
    if (!handle)
        return;
    std::lock_guard lock(mutex_);
    if (std::find(seen_.begin(), seen_.end(), handle) == seen_.end())
        seen_.push_back(handle);
}

// Turns a step's handle token, a letter and an optional number, into a pointer. An unknown letter
// or an empty token gives null, and a missing number counts as 0. The i-form makes a library call
// of its own, so it can hang or fail like any step.
camera *CaseRunner::Resolve(Thread &thread, const std::string &token)
{
    const int n = token.size() > 1 ? std::atoi(token.c_str() + 1) : 0;
    switch (token[0]) {
    case 'i': {
        camera *h = Call(thread, "camera_get_by_index", nullptr, n, kSlackMs, [&] { return api_.camera_get_by_index(n); });
        Remember(h);
        return h;
    }
    case 's': {
        std::lock_guard lock(mutex_);
        // The number wraps round the list: with 3 handles seen, s4 is the second. The handle may
        // be stale, as its camera can have been closed or dropped since.
        return seen_.empty() ? nullptr : seen_[static_cast<std::size_t>(n) % seen_.size()];
    }
    case 'w': {
        switch (n % 4) {
        case 0: return reinterpret_cast<camera *>(g_made_up_camera);
        // The start of the topmost page of the address space, as opposed to the very low address
        // of the next case; neither is memory a host can own.
        case 1: return reinterpret_cast<camera *>(~static_cast<UINT_PTR>(0xFFF));
        case 2: return reinterpret_cast<camera *>(static_cast<UINT_PTR>(0x10));
        default: {
            // One byte past a camera the host has seen: never an address the registry holds.
            std::lock_guard lock(mutex_);
            char *base = seen_.empty() ? reinterpret_cast<char *>(g_made_up_camera) : reinterpret_cast<char *>(seen_[0]);
            return reinterpret_cast<camera *>(base + 1);
        }
        }
    }
    default: return nullptr;
    }
}

// The order of the tests matters. Steps that need no handle come first, since Resolve may call the
// library, and the later prefix tests rely on longer names having been dealt with above them.
void CaseRunner::RunStep(Thread &thread, const Step &step)
{
    const std::string &op = step.op;
    const int readers = static_cast<int>(case_.readers.size());
    if (op == "exit") {
        if (before_exit)
            before_exit();
        // Does not return, and the other threads are ended wherever they stand, perhaps inside a
        // library call. Hence the hook must have written the results by now.
        ExitProcess(0);
    }
    if (op == "pause") {
        // Capped at one second, so a mutated number cannot make a pause look like a hang.
        Sleep(static_cast<DWORD>(std::clamp(step.a, 0ll, 1000ll)));
        return;
    }
    if (op == "unplug" || op == "plug") {
        // The max keeps the division valid on a machine without readers. With 2 readers, a step
        // value of 5 means reader 1.
        const int reader = static_cast<int>(step.a % std::max(readers, 1));
        const int result = op == "unplug" ? sim_.rvsim_unplug(reader) : sim_.rvsim_plug(reader);
        if (result != 0)
            Fail("%s: the simulator refused reader %d", op.c_str(), reader);
        return;
    }
    if (op == "camera_init" || op == "camera_cleanup" || op == "camera_device_enumerate" ||
        op == "camera_device_count" || op == "camera_get_by_index" || op == "camera_get_by_vid_pid")
        return RunRegistryStep(thread, step);

    camera *handle = Resolve(thread, step.handle);
    if (op == "camera_open" || op == "camera_close" || op == "camera_start_capture" || op == "camera_stop_capture" ||
        op == "camera_flush")
        return RunStreamStep(thread, step, handle);
    if (op == "camera_get_image" || op == "camera_put_image")
        return RunFrameStep(thread, step, handle);
    if (op == "camera_get_format" || op == "camera_set_format")
        return RunFormatStep(thread, step, handle);
    // Only the sensor, flash and finger requests have real answers to check. The flip, mirror and
    // LED exports share the prefix camera_xu_ but fall through to RunEntryPointStep.
    if (op.rfind("camera_xu_sensor", 0) == 0 || op == "camera_xu_flash_read" || op == "camera_xu_get_finger" ||
        op == "camera_xu_set_finger")
        return RunXuStep(thread, step, handle);
    // The image, format and lookup getters have returned above, so past these four exclusions the
    // prefix leaves only ids and texts.
    if (op.rfind("camera_get_", 0) == 0 && op != "camera_get_frame_interval" && op != "camera_get_controls" &&
        op != "camera_get_control_info" && op != "camera_get_control")
        return RunIdentityStep(thread, step, handle);
    return RunEntryPointStep(thread, step, handle);
}

// Covers the steps that act on the registry as a whole. The enumerate and cleanup branches open a
// window in registry_, by which RunIdentityStep learns that a camera may have gone while it read a
// text.
void CaseRunner::RunRegistryStep(Thread &thread, const Step &step)
{
    const std::string &op = step.op;
    const int readers = static_cast<int>(case_.readers.size());
    if (op == "camera_init") {
        // What the program does not undo stays in this counter, and Round matches it with cleanups
        // at the end.
        inits_.fetch_add(1);
        Call(thread, "camera_init", nullptr, 0, kSlackMs, [&] { api_.camera_init(); return 0; });
    } else if (op == "camera_cleanup") {
        soak::OpWindow::Scope scope(registry_);
        // Only a user this host counted leaves; a cleanup without one must change nothing.
        int users = inits_.load();
        // A failed exchange reloads users, so the loop ends either with one user taken or at 0.
        // Two threads that race for a single user cannot both take it, and the count never goes
        // negative.
        while (users > 0 && !inits_.compare_exchange_weak(users, users - 1)) {
        }
        Call(thread, "camera_cleanup", nullptr, 0, 20000 + kSlackMs, [&] { api_.camera_cleanup(); return 0; });
    } else if (op == "camera_device_enumerate") {
        soak::OpWindow::Scope scope(registry_);
        // Value 1 passes a real filter; value 2 passes null with the largest count, and any other
        // value null with count 0.
        if (step.a == 1) {
            // A filter of b entries between guard pages: read no further than its count.
            const unsigned entries = static_cast<unsigned>(std::clamp(step.b, 0ll, 16ll));
            // At least one entry is allocated even for a count of 0, when null is passed in its
            // place.
            rvtest::GuardedBuffer filter(std::max(1u, entries) * sizeof(camera_device_filter));
            auto *f = reinterpret_cast<camera_device_filter *>(filter.Data());
            for (unsigned i = 0; i < entries; ++i) {
                const auto &keys = case_.readers[i % case_.readers.size()];
                // These ids stand unless the reader's description has its own, which are parsed as
                // hexadecimal. More entries than readers start again at the first: with 2 readers,
                // entry 2 repeats reader 0.
                f[i] = {0x000D, 0};
                for (const KeyValue &kv : keys) {
                    if (kv.key == "vid")
                        f[i].vid = static_cast<unsigned short>(std::strtoul(kv.value.c_str(), nullptr, 16));
                    if (kv.key == "pid")
                        f[i].pid = static_cast<unsigned short>(std::strtoul(kv.value.c_str(), nullptr, 16));
                }
            }
            if (entries == 0)
                std::memset(filter.Data(), 0xCD, filter.Size());
            Call(thread, "camera_device_enumerate", nullptr, entries, 20000 + kSlackMs,
                 [&] { api_.camera_device_enumerate(entries ? f : nullptr, entries); return 0; });
            if (!filter.Clean())
                Fail("camera_device_enumerate: touched memory beyond a filter of %u entries", entries);
        } else {
            // With a null filter the count must not be trusted: reading even one entry would
            // fault, and the child reports that as a crash.
            const unsigned count = step.a == 2 ? 0xFFFFFFFFu : 0u;
            Call(thread, "camera_device_enumerate", nullptr, count, 20000 + kSlackMs,
                 [&] { api_.camera_device_enumerate(nullptr, count); return 0; });
        }
    } else if (op == "camera_device_count") {
        const int count = Call(thread, "camera_device_count", nullptr, 0, kSlackMs, [&] { return api_.camera_device_count(); });
        // Other threads may plug, unplug or enumerate meanwhile, so only the range can be checked
        // and not an exact number.
        if (count < 0 || count > readers)
            Fail("camera_device_count: answered %d on a machine of %d readers", count, readers);
    } else if (op == "camera_get_by_index") {
        const int index = static_cast<int>(step.a);
        camera *h = Call(thread, "camera_get_by_index", nullptr, index, kSlackMs, [&] { return api_.camera_get_by_index(index); });
        if (index < 0 && h)
            Fail("camera_get_by_index: answered %p for index %d", static_cast<void *>(h), index);
        Remember(h);
    } else {
        // Kept for a nonzero b, as a pair to look up that was not taken from a camera. With b at 0
        // the pair is read from the camera at index a.
        unsigned short vid = 0xFFFF;
        unsigned short pid = 0xFFFF;
        if (step.b == 0) {
            camera *at = Resolve(thread, "i" + std::to_string(step.a));
            vid = Call(thread, "camera_get_vid", at, 0, kSlackMs, [&] { return api_.camera_get_vid(at); });
            pid = Call(thread, "camera_get_pid", at, 0, kSlackMs, [&] { return api_.camera_get_pid(at); });
        }
        camera *h = Call(thread, "camera_get_by_vid_pid", nullptr, vid, kSlackMs, [&] { return api_.camera_get_by_vid_pid(vid, pid); });
        Remember(h);
    }
}

void CaseRunner::RunStreamStep(Thread &thread, const Step &step, camera *handle)
{
    const std::string &op = step.op;
    // Null and made-up handles are never registered: each export must answer its value for
    // an unregistered handle. A stale one may name a new camera at the same address.
    const bool unregistered = step.handle[0] == 'n' || step.handle[0] == 'w';
    if (op == "camera_open") {
        // Twice the 20 second allowance of the other calls, plus slack: 48000 ms.
        const int result = Call(thread, "camera_open", handle, 0, 2 * 20000 + kSlackMs, [&] { return api_.camera_open(handle); });
        // Any code from -3 to 1 is legal for a handle that may be registered, but an unregistered
        // one must get exactly -2.
        if (result < -3 || result > 1 || (unregistered && result != -2))
            Fail("camera_open: answered %d (handle %s)", result, step.handle.c_str());
        // An answer of 1 is legal but does not count as an opened camera.
        if (result == 0)
            reached_.opened.fetch_add(1, std::memory_order_relaxed);
    } else if (op == "camera_close") {
        Call(thread, "camera_close", handle, 0, 20000 + kSlackMs, [&] { api_.camera_close(handle); return 0; });
    } else {
        const unsigned buffers = static_cast<unsigned>(step.a);
        // The three exports share one set of legal answers, 0 or -1, and so one check; only
        // camera_start_capture uses the step's value.
        const int result = Call(thread, op.c_str(), handle, step.a, 20000 + kSlackMs, [&] {
            if (op == "camera_start_capture")
                return api_.camera_start_capture(handle, buffers);
            if (op == "camera_stop_capture")
                return api_.camera_stop_capture(handle);
            return api_.camera_flush(handle);
        });
        if ((result != 0 && result != -1) || (unregistered && result != -1))
            Fail("%s: answered %d (handle %s)", op.c_str(), result, step.handle.c_str());
    }
}

void CaseRunner::RunFrameStep(Thread &thread, const Step &step, camera *handle)
{
    const bool unregistered = step.handle[0] == 'n' || step.handle[0] == 'w';
    if (step.op == "camera_put_image") {
        // Also taken when the thread holds no frame, so a put step always exercises the library.
        if (step.a < 0 || thread.held.empty()) {
            // A buffer the library never lent: refused, and not a byte of it touched.
            rvtest::GuardedBuffer foreign(64);
            // A negative value passes real memory that the library did not lend; otherwise the
            // pointer is null.
            void *buffer = step.a < 0 ? foreign.Data() : nullptr;
            const int result = Call(thread, "camera_put_image", handle, 0, kSlackMs,
                                    [&] { return api_.camera_put_image(handle, buffer); });
            if (result != -1 || !foreign.DataUntouched() || !foreign.Clean())
                Fail("camera_put_image: answered %d for a buffer it never lent%s", result,
                     foreign.DataUntouched() && foreign.Clean() ? "" : ", and touched it");
            return;
        }
        // Wraps the step's value into the frames held: 5 with 3 frames picks index 2. The frame
        // goes back through the handle that lent it, whatever handle the step names.
        const std::size_t index = static_cast<std::size_t>(step.a) % thread.held.size();
        const HeldFrame frame = thread.held[index];
        // Taken off the list first, so that Tidy does not give the same frame back a second time.
        thread.held.erase(thread.held.begin() + static_cast<std::ptrdiff_t>(index));
        GiveBack(thread, frame);
        return;
    }

    const unsigned timeout = static_cast<unsigned>(step.a);
    OutSlot out(step.b, sizeof(void *));
    // The address of a local object, which the library cannot hand out as a buffer; finding it
    // afterwards shows that the slot was not written. It is copied with memcpy because the slot
    // may be misaligned.
    void *const sentinel = &out;
    if (out.Pointer())
        std::memcpy(out.Pointer(), &sentinel, sizeof sentinel);
    const ULONGLONG started = GetTickCount64();
    const int result = Call(thread, "camera_get_image", handle, timeout, timeout + 20000 + kSlackMs,
                            [&] { return api_.camera_get_image(handle, timeout, reinterpret_cast<void **>(out.Pointer())); });
    const ULONGLONG elapsed = GetTickCount64() - started;
    if (!out.Clean())
        Fail("camera_get_image: touched memory beside the buffer pointer it was given");
    // With a null slot this stays the sentinel, so the checks below see a call that handed out
    // nothing.
    void *buffer = sentinel;
    if (out.Pointer())
        std::memcpy(&buffer, out.Pointer(), sizeof buffer);
    if (result == CAMERA_IMAGE_TIMEOUT || result == -1) {
        if (unregistered && result != -1)
            Fail("camera_get_image: answered %d for handle %s", result, step.handle.c_str());
        // The tick counter is coarse, hence the slack below the time-out.
        if (result == CAMERA_IMAGE_TIMEOUT && elapsed + 32 < timeout)
            Fail("camera_get_image: timed out after %llu ms of %u", static_cast<unsigned long long>(elapsed), timeout);
        if (buffer != sentinel && buffer != nullptr)
            Fail("camera_get_image: answered %d but handed out %p", result, buffer);
        return;
    }
    // Past the time-out and -1, only a positive length from a handle that may be registered is
    // left as a legal answer.
    if (result <= 0 || unregistered) {
        Fail("camera_get_image: answered %d (handle %s)", result, step.handle.c_str());
        return;
    }
    if (!out.Pointer() || buffer == sentinel || !buffer) {
        Fail("camera_get_image: answered %d without handing out a buffer", result);
        return;
    }
    {
        std::lock_guard lock(frames_mutex);
        // The insert fails if the address is already on loan to any thread, which means that one
        // buffer was lent twice.
        if (!FramesHeld().insert(buffer).second)
            Fail("camera_get_image: handed out %p, which another caller holds", buffer);
    }
    // The frame is as long as the answer says: every page of it is readable, and its last
    // four bytes carry the sequence number its first four do.
    const auto *bytes = static_cast<const volatile unsigned char *>(buffer);
    unsigned sum = 0;
    // One read per 4096 bytes touches every page; for 10000 bytes these are offsets 0, 4096 and
    // 8192, and then the last byte, 9999. The volatile pointer keeps the compiler from dropping
    // the reads.
    for (int i = 0; i < result; i += 4096)
        sum += bytes[i];
    sum += bytes[result - 1];
    (void)sum;
    // Below 8 bytes the first and last four would overlap and the comparison would prove nothing.
    if (result >= 8) {
        std::uint32_t head = 0;
        std::uint32_t tail = 0;
        std::memcpy(&head, buffer, 4);
        std::memcpy(&tail, static_cast<const unsigned char *>(buffer) + result - 4, 4);
        if (head != tail)
            Fail("camera_get_image: a frame of %d bytes starts with sequence number %u and ends with %u", result, head,
                 tail);
    }
    reached_.frames.fetch_add(1, std::memory_order_relaxed);
    // The thread owns the frame from here on, until a put step or Tidy returns it through the
    // handle stored with it.
    thread.held.push_back(HeldFrame{handle, buffer, result});
}

void CaseRunner::RunFormatStep(Thread &thread, const Step &step, camera *handle)
{
    const bool unregistered = step.handle[0] == 'n' || step.handle[0] == 'w';
    OutSlot out(step.b, sizeof(camera_format));
    const bool set = step.op == "camera_set_format";
    // Filled with values that no real format has, so that any field the library writes shows up in
    // the comparisons below.
    camera_format format = {0xA5A5A5A5u, -7, -7, -7, -7};
    if (set) {
        // The reader's own, a size no reader offers, and the sizes of hostile capabilities.
        static const int kGeometries[][2] = {{640, 480}, {320, 240}, {100, 100}, {-1, 0x7FFFFFFF},
                                             {0, 0}, {-640, 480}, {0x7FFFFFFF, 0x7FFFFFFF}, {65536, 65536}};
        // The mask keeps the index within the 8 entries: a step value of 9 picks 320 by 240.
        format.width = kGeometries[step.a & 7][0];
        format.height = kGeometries[step.a & 7][1];
        // Tests the value itself and not its masked form, so 8 still sends the fixed 640 by 480.
        // If the query fails or reports no size, 0 sends that too.
        if (step.a == 0) {
            // As a host does it: the geometry the camera reports, whatever the reader offers.
            camera_format current = {};
            if (Call(thread, "camera_get_format", handle, 0, 20000 + kSlackMs,
                     [&] { return api_.camera_get_format(handle, &current); }) == 0 &&
                current.width > 0 && current.height > 0) {
                format.width = current.width;
                format.height = current.height;
            }
        }
    }
    if (out.Pointer())
        std::memcpy(out.Pointer(), &format, sizeof format);
    auto *pointer = reinterpret_cast<camera_format *>(out.Pointer());
    const int result = Call(thread, step.op.c_str(), handle, step.a, 20000 + kSlackMs, [&] {
        return set ? api_.camera_set_format(handle, pointer) : api_.camera_get_format(handle, pointer);
    });
    if (!out.Clean())
        Fail("%s: touched memory beside the format record", step.op.c_str());
    // The two exports differ for an unregistered handle: setting a format must answer 0, getting
    // one must answer -1.
    if ((result != 0 && result != -1) || (unregistered && result != (set ? 0 : -1))) {
        Fail("%s: answered %d (handle %s)", step.op.c_str(), result, step.handle.c_str());
        return;
    }
    if (!out.Pointer())
        return;
    camera_format after;
    std::memcpy(&after, out.Pointer(), sizeof after);
    // The reserved field must survive both calls, but width and height only a set, since a get is
    // there to fill them in.
    if (after.reserved != 0xA5A5A5A5u || (set && (after.width != format.width || after.height != format.height)))
        Fail("%s: wrote a field it only reads", step.op.c_str());
    // An answer of 0 may leave the record as it was. It then holds this step's own filler, such as
    // a stride of -7, which must not be judged as the camera's answer.
    const bool untouched = std::memcmp(&after, &format, sizeof format) == 0;
    // A reader that announces an image size its dimensions do not give is reported as it
    // says (its frames never match and are never handed out).
    if (result == 0 && !unregistered && !untouched &&
        (after.width <= 0 || after.height <= 0 || after.stride < after.width ||
         (!odd_image_sizes_ && static_cast<long long>(after.stride) * after.height != after.image_size)))
        Fail("%s: answered 0 with %dx%d, stride %d, image size %d", step.op.c_str(), after.width, after.height,
             after.stride, after.image_size);
}

// Each branch makes one request and sets result and write; the common check at the end then
// applies the answer range for reads or writes. Only the flash read also compares data.
void CaseRunner::RunXuStep(Thread &thread, const Step &step, camera *handle)
{
    const std::string &op = step.op;
    const bool unregistered = step.handle[0] == 'n' || step.handle[0] == 'w';
    const int address = static_cast<int>(step.a);
    const int value = static_cast<int>(step.b);
    // Twice 2000 ms plus 8000 ms of slack, 12000 ms in all.
    const DWORD bound = 2 * kXuRequestMs + kSlackMs;
    int result = 0;
    bool write = false;
    if (op == "camera_xu_sensor_read") {
        result = Call(thread, op.c_str(), handle, address, bound, [&] { return api_.camera_xu_sensor_read(handle, address); });
    } else if (op == "camera_xu_sensor_write") {
        write = true;
        result = Call(thread, op.c_str(), handle, address, bound,
                      [&] { return api_.camera_xu_sensor_write(handle, address, value); });
    } else if (op == "camera_xu_get_finger") {
        result = Call(thread, op.c_str(), handle, 0, bound, [&] { return api_.camera_xu_get_finger(handle); });
    } else if (op == "camera_xu_set_finger") {
        write = true;
        result = Call(thread, op.c_str(), handle, step.a, bound,
                      [&] { return api_.camera_xu_set_finger(handle, static_cast<int>(step.a)); });
    } else {
        // The destination sits against a guard page: a byte past its length faults.
        const int length = static_cast<int>(step.b);
        // A length of 0 or below still gets a real one-byte destination, so a stray write can be
        // detected.
        rvtest::GuardedBuffer destination(static_cast<std::size_t>(std::max(length, 1)));
        // Rounds up to whole 8-byte requests: 20 bytes take 3 chunks, which raises the time bound
        // to 18000 ms, and length 0 takes none.
        const DWORD chunks = static_cast<DWORD>(std::max(length, 0) + 7) / 8;
        result = Call(thread, op.c_str(), handle, length, chunks * kXuRequestMs + bound,
                      [&] { return api_.camera_xu_flash_read(handle, address, length, destination.Data()); });
        if (!destination.Clean())
            Fail("camera_xu_flash_read: touched memory beyond a destination of %d bytes", length);
        if (length <= 0 && (result != -1 || !destination.DataUntouched()))
            Fail("camera_xu_flash_read: answered %d for length %d%s", result, length,
                 destination.DataUntouched() ? "" : " and wrote into the destination");
        // No machine describes flash contents, so every reader holds the default bytes: a
        // successful read hands over exactly those. A unit that answers for the other
        // selector hands over a well-formed reply of wrong bytes, which no host can tell.
        if (length > 0 && result >= 0 && !crossed_replies_) {
            // Expected content by address, which wraps at 16 bits: address 0 holds 11, address 1
            // holds 48, and 0x10000 equals address 0 again.
            const auto flash_byte = [](unsigned a) { return static_cast<unsigned char>(((a & 0xFFFF) * 37 + 11) & 0xFF); };
            // A successful read answers with the first byte of its last chunk. For address 0x100
            // and length 20 that chunk starts at 0x110, where the flash holds 91.
            const unsigned last_chunk = static_cast<unsigned>(address) + 8 * (chunks - 1);
            if (result != flash_byte(last_chunk))
                Fail("camera_xu_flash_read: answered %d for address %04x, length %d; the last chunk starts with %d",
                     result, address & 0xFFFF, length, flash_byte(last_chunk));
            for (int i = 0; i < length; ++i) {
                const unsigned char want = flash_byte(static_cast<unsigned>(address) + static_cast<unsigned>(i));
                if (destination.Data()[i] != want) {
                    Fail("camera_xu_flash_read: answered %d but byte %d of address %04x is %02x, the flash holds %02x",
                         result, i, address & 0xFFFF, destination.Data()[i], want);
                    // One wrong byte is enough; going on would fill the failure list with up to
                    // one line per byte.
                    break;
                }
            }
        }
    }
    if (!IsXuResult(result, write) || (unregistered && result != -1))
        Fail("%s: answered %d (handle %s)", op.c_str(), result, step.handle.c_str());
    if (result >= 0)
        reached_.xu.fetch_add(1, std::memory_order_relaxed);
}

// Ids are plain numbers, and only an unregistered handle has a fixed answer, 0. Texts are pointers
// into memory that the host does not own, so they are copied first and judged only if the registry
// stood still meanwhile.
void CaseRunner::RunIdentityStep(Thread &thread, const Step &step, camera *handle)
{
    const std::string &op = step.op;
    const bool unregistered = step.handle[0] == 'n' || step.handle[0] == 'w';
    if (op == "camera_get_vid" || op == "camera_get_pid" || op == "camera_get_revision") {
        const unsigned short value = Call(thread, op.c_str(), handle, 0, kSlackMs, [&] {
            return op == "camera_get_vid" ? api_.camera_get_vid(handle)
                   : op == "camera_get_pid" ? api_.camera_get_pid(handle)
                                            : api_.camera_get_revision(handle);
        });
        if (unregistered && value != 0)
            Fail("%s: answered %04x for handle %s", op.c_str(), value, step.handle.c_str());
        return;
    }
    const std::size_t width = op == "camera_get_filename" ? 128 : 64;
    // Taken before the call, so that a cleanup or enumeration overlapping the call or the copy
    // shows up in the comparison below.
    const std::uint64_t before = registry_.Snapshot();
    const char *text = Call(thread, op.c_str(), handle, 0, kSlackMs, [&] {
        return op == "camera_get_filename"       ? api_.camera_get_filename(handle)
               : op == "camera_get_product_name" ? api_.camera_get_product_name(handle)
               : op == "camera_get_manufacturer_name" ? api_.camera_get_manufacturer_name(handle)
                                                      : api_.camera_get_serialnumber(handle);
    });
    // Null is accepted for any handle, as the camera may have left the registry.
    if (!text) {
        return;
    }
    if (unregistered) {
        Fail("%s: answered a text for handle %s", op.c_str(), step.handle.c_str());
        return;
    }
    char copy[129] = {};
    // Copies the full width whether or not a terminator comes earlier, so a shorter field could
    // fault here. The array has one byte more than the largest width and stays terminated.
    std::memcpy(copy, text, width);
    // Only while nothing could have taken the camera out of the registry is the text
    // the host's to read.
    if (!soak::OpWindow::Quiet(before, registry_.Snapshot()))
        return;
    const std::size_t length = strnlen(copy, width);
    // strnlen gives the width itself when it finds no terminator, so a text may have at most 127
    // or 63 bytes.
    if (length == width) {
        Fail("%s: a text without its terminator in %u bytes", op.c_str(), static_cast<unsigned>(width));
        return;
    }
    // MB_ERR_INVALID_CHARS makes the conversion return 0 for malformed input. An empty text is
    // left out because the function also fails for a length of 0.
    if (length > 0 && MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, copy, static_cast<int>(length), nullptr, 0) <= 0)
        Fail("%s: \"%s\" is not valid UTF-8", op.c_str(), copy);
}

// These exports share one rule whatever the handle, null and made-up ones included: answer 0 and
// leave the argument untouched. No handle check is therefore needed.
void CaseRunner::RunEntryPointStep(Thread &thread, const Step &step, camera *handle)
{
    const std::string &op = step.op;
    OutSlot out(step.b, sizeof(int));
    int *pointer = reinterpret_cast<int *>(out.Pointer());
    const int value = static_cast<int>(step.a);
    const int result = Call(thread, op.c_str(), handle, 0, kSlackMs, [&] {
        if (op == "camera_get_frame_interval") return api_.camera_get_frame_interval(handle, pointer);
        if (op == "camera_set_frame_interval") return api_.camera_set_frame_interval(handle, value);
        if (op == "camera_get_controls") return api_.camera_get_controls(handle, pointer);
        if (op == "camera_get_control_info") return api_.camera_get_control_info(handle, value, pointer);
        if (op == "camera_get_control") return api_.camera_get_control(handle, value, pointer);
        if (op == "camera_set_control") return api_.camera_set_control(handle, value, value);
        if (op == "camera_button_state") return api_.camera_button_state(handle);
        if (op == "camera_wait_for_button") return api_.camera_wait_for_button(handle, static_cast<unsigned>(value));
        if (op == "camera_xu_get_flip") return api_.camera_xu_get_flip(handle);
        if (op == "camera_xu_set_flip") return api_.camera_xu_set_flip(handle, value);
        if (op == "camera_xu_get_mirror") return api_.camera_xu_get_mirror(handle);
        if (op == "camera_xu_set_mirror") return api_.camera_xu_set_mirror(handle, value);
        if (op == "camera_xu_set_leds_mode") return api_.camera_xu_set_leds_mode(handle, value);
        if (op == "camera_xu_set_leds") return api_.camera_xu_set_leds(handle, value);
        // Reached when no name above matches, so a misspelt operation in a case is reported
        // instead of passing as a tested call.
        return -12345;
    });
    if (result == -12345)
        Fail("%s: not an operation of the fuzzer", op.c_str());
    else if (result != 0 || !out.Untouched())
        Fail("%s: answered %d or touched its argument", op.c_str(), result);
}

}  // namespace fuzz
