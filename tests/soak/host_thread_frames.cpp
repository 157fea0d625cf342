// Frames: taking them, checking that each is whole and in order, holding them a while and
// giving them back.
#include <cstring>

#include "host_thread.h"

namespace soak {
namespace {

std::uint32_t Le32(const unsigned char *p)
{
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

bool IsStreamSize(int length)
{
    for (const SoakReader &r : SoakReaders()) {
        if (r.stream.ImageSize() == length)
            return true;
    }
    return false;
}

}  // namespace

std::uint64_t HostThread::Digest(const void *buffer, int length)
{
    // A sample of the bytes, spread over the whole frame and both of its ends.
    const auto *p = static_cast<const unsigned char *>(buffer);
    std::uint64_t h = 1469598103934665603ull;
    const auto mix = [&h](unsigned char b) { h = (h ^ b) * 1099511628211ull; };
    for (int i = 0; i < length; i += 509)
        mix(p[i]);
    for (int i = length > 16 ? length - 16 : 0; i < length; ++i)
        mix(p[i]);
    return h;
}

void HostThread::DoGetImage(int slot)
{
    const Context c = Take(slot);
    if (!c.handle)
        return Idle();
    static const unsigned timeouts[] = {0, 1, 5, 20, 50, 100, 250, 500};
    const unsigned timeout = timeouts[rng_() % (sizeof timeouts / sizeof timeouts[0])];
    unsigned char sentinel_target = 0;
    void *const sentinel = &sentinel_target;
    void *buffer = sentinel;
    const ULONGLONG started = GetTickCount64();
    const int result = Call("camera_get_image", c.handle, timeout, timeout + 10000,
                            [&] { return api_.camera_get_image(c.handle, timeout, &buffer); });
    const ULONGLONG elapsed = GetTickCount64() - started;
    const std::uint64_t stream_after = model_.slots[static_cast<std::size_t>(slot)].stream.Snapshot();
    const std::uint64_t registry_after = model_.registry.Snapshot();
    const bool same = OpWindow::Quiet(c.registry_before, registry_after);

    if (result == CAMERA_IMAGE_TIMEOUT) {
        model_.counters.image_timeouts.fetch_add(1, std::memory_order_relaxed);
        // Every wait uses the whole time-out; the tick counter is coarse, hence the slack.
        if (elapsed + 32 < timeout)
            model_.Fail("camera_get_image(reader %d, %u ms) timed out after %llu ms", slot, timeout,
                        static_cast<unsigned long long>(elapsed));
        if (buffer != nullptr && buffer != sentinel)
            model_.Fail("camera_get_image(reader %d) timed out but handed out %p", slot, buffer);
        return;
    }
    if (result == -1) {
        if (buffer != nullptr && buffer != sentinel)
            model_.Fail("camera_get_image(reader %d) failed but handed out %p", slot, buffer);
        return;
    }
    if (result <= 0 || (same ? result != SoakReaders()[static_cast<std::size_t>(slot)].stream.ImageSize()
                             : !IsStreamSize(result))) {
        model_.Fail("camera_get_image(reader %d) answered %d", slot, result);
        return;
    }
    if (!buffer || buffer == sentinel) {
        model_.Fail("camera_get_image(reader %d) answered %d without a buffer", slot, result);
        return;
    }
    if (!model_.ClaimBuffer(buffer)) {
        model_.Fail("camera_get_image(reader %d) handed out %p, which another caller holds", slot, buffer);
        return;
    }
    model_.counters.frames.fetch_add(1, std::memory_order_relaxed);
    CheckFrame(c, stream_after, registry_after, buffer, result);
    held_.push_back(HeldFrame{slot, c.handle, buffer, result, Digest(buffer, result), registry_after});
}

void HostThread::CheckFrame(const Context &c, std::uint64_t stream_after, std::uint64_t registry_after, void *buffer,
                            int length)
{
    const auto *bytes = static_cast<const unsigned char *>(buffer);
    const std::uint32_t seq = Le32(bytes);
    bool whole = seq >= 1 && Le32(bytes + length - 4) == seq;
    if (!whole && seq >= 1) {
        // A sample shorter than the frame is queued as it is and the rest of the buffer keeps
        // older bytes: whole as delivered if its own last four bytes carry its number.
        for (const Geometry &g : SoakReaders()[static_cast<std::size_t>(c.slot)].formats) {
            if (g.ImageSize() < length && Le32(bytes + g.ImageSize() - 4) == seq) {
                whole = true;
                model_.counters.short_frames.fetch_add(1, std::memory_order_relaxed);
                break;
            }
        }
    }
    if (!whole)
        model_.Fail("torn frame from reader %d: %d bytes, head %u, tail %u", c.slot, length, seq,
                    Le32(bytes + length - 4));

    // The queue hands frames out oldest first, so one thread's frames of one camera carry
    // rising numbers, as long as nothing restarted the stream or replaced the camera between
    // them.
    FrameTrack &track = tracks_[static_cast<std::size_t>(c.slot)];
    const bool quiet = OpWindow::Quiet(c.stream_before, stream_after) && OpWindow::Quiet(c.registry_before, registry_after);
    if (track.valid && quiet && track.handle == c.handle && track.stream_window == stream_after &&
        track.registry_window == registry_after && seq <= track.seq)
        model_.Fail("reader %d handed out frame %u after frame %u", c.slot, seq, track.seq);
    track = FrameTrack{c.handle, stream_after, registry_after, seq, quiet};
}

void HostThread::PutBack(std::size_t held_index)
{
    const HeldFrame frame = held_[held_index];
    held_.erase(held_.begin() + static_cast<std::ptrdiff_t>(held_index));
    // The buffer is the caller's until it is given back: the library must not touch it.
    if (Digest(frame.buffer, frame.length) != frame.digest)
        model_.Fail("frame buffer %p of reader %d changed while the caller held it", frame.buffer, frame.slot);
    model_.ReleaseBuffer(frame.buffer);
    // Given back to the handle it came from, whatever became of it: a closed camera takes
    // its buffer back though it answers -1; a stale handle answers -1 and the buffer of the
    // camera that went is freed; a camera that took over the address refuses a buffer it
    // never lent.
    const int result = Call("camera_put_image", frame.handle, 0, 10000,
                            [&] { return api_.camera_put_image(frame.handle, frame.buffer); });
    if (result != 0 && result != -1)
        model_.Fail("camera_put_image(reader %d) answered %d", frame.slot, result);
    if (result != 0)
        model_.counters.refused_frames.fetch_add(1, std::memory_order_relaxed);
}

void HostThread::PutBackAll()
{
    while (!held_.empty())
        PutBack(held_.size() - 1);
}

}  // namespace soak
